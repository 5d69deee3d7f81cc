// check_support.cc: the failure lines, fresh-storage opening and value cycle
// of check_support.h. Lines go to standard error, as all of the program's.
#include "check_support.h"

#include <cstdarg>
#include <cstdio>

const char* const kHelloThere = "hello there";

// Formats the label first and then reports it through Fail. A label longer than 63 characters is
// cut, since vsnprintf keeps room for the terminator.
int FailStep(const CheckReport& check, const char* labelFormat, ...) {
  char label[64];
  va_list arguments;
  va_start(arguments, labelFormat);
  std::vsnprintf(label, sizeof label, labelFormat, arguments);
  va_end(arguments);
  return check.Fail(label);
}

// Hands number back so that a caller can print and return in one statement.
int FailLine(int number, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  return number;
}

bool GetValidRoot(const vd_Storage& storage, vd_Node& root) {
  return storage.GetRootNode(root) && root.IsValid() && root.IsRoot();
}

// Stops at the first failing step and reports that step's label; zero means that storage and root
// are both ready.
int OpenWithRoot(const CheckReport& check, const char* name, vd_Storage& storage, vd_Node& root,
                 const char* openLabel, const char* validLabel, const char* rootLabel) {
  if (!OpenFreshStorage(name, storage)) return check.Fail(openLabel);
  if (!storage.IsValid()) return check.Fail(validLabel);
  if (!GetValidRoot(storage, root)) return check.Fail(rootLabel);
  return 0;
}

vd_VertexType CycleType(int k) {
  // For example, k = 7 leaves 2 and gives a double. Remainder 4 and negative remainders fall to
  // binary.
  switch (k % 5) {
    case 0:
    case 1:
      return VD_VTINT;
    case 2:
      return VD_VTDOUBLE;
    case 3:
      return VD_VTSTRING;
    default:
      return VD_VTBINARY;
  }
}

bool BytesAreHelloThere(const void* bytes, int length) {
  if (bytes == nullptr || length < 0) return false;
  // Compares no more than the shorter length, so a length of 0 matches.
  const int compared = length < kHelloThereBytes ? length : kHelloThereBytes;
  return std::memcmp(bytes, kHelloThere, compared) == 0;
}

NameOf::NameOf(const char* format, int number) { std::snprintf(text, sizeof text, format, number); }
