// check_support.h: helpers the node, vertex and vertex-visitor groups share:
// failure lines with formatted labels or of an irregular form, handle
// sameness, and the five-kind value cycle (int, int, double, string, bytes)
// that many checks write and read back. Nothing here keeps state.
#ifndef VD_SELFCHECK_CHECK_SUPPORT_H
#define VD_SELFCHECK_CHECK_SUPPORT_H

#include <cstring>

#include "selfcheck.h"

// "test <name> failed (step <label>)\n", the label made from a printf format,
// as in FailStep(check, "3.1.%d", i). Returns the check's number.
int FailStep(const CheckReport& check, const char* labelFormat, ...)
    __attribute__((format(printf, 2, 3)));

// Prints a whole line of the check's own irregular form and returns number.
int FailLine(int number, const char* format, ...) __attribute__((format(printf, 2, 3)));

// "x is y" in the checks: operator!= says false.
inline bool Same(const vd_RefCount& x, const vd_RefCount& y) { return !(x != y); }

inline bool TextEquals(const char* text, const char* expected) {
  return text != nullptr && std::strcmp(text, expected) == 0;
}

// Opens a fresh storage of name (openLabel), requires it valid (validLabel)
// and takes its root, which must be valid and the root (rootLabel).
int OpenWithRoot(const CheckReport& check, const char* name, vd_Storage& storage, vd_Node& root,
                 const char* openLabel = "0", const char* validLabel = "1",
                 const char* rootLabel = "2");

bool GetValidRoot(const vd_Storage& storage, vd_Node& root);

// The value cycle: position k chooses its kind by k mod 5.
extern const char* const kHelloThere;  // "hello there"
const int kHelloThereBytes = 12;       // with its terminating zero byte

vd_VertexType CycleType(int k);

// Calls op with the value of the cycle for k: op(intValue), op(doubleValue),
// op(kHelloThere) or op(bytes, 12), so one generic lambda sets or adds it
// through whichever overload the kind needs.
template <class Op>
bool ApplyCycleValue(int k, int intValue, double doubleValue, Op op) {
  switch (CycleType(k)) {
    case VD_VTINT:
      return op(intValue);
    case VD_VTDOUBLE:
      return op(doubleValue);
    case VD_VTSTRING:
      return op(kHelloThere);
    default:
      return op(static_cast<const void*>(kHelloThere), kHelloThereBytes);
  }
}

// Bytes read back equal "hello there" and its zero byte as far as the block
// reaches; a block of another length is the length test's to report.
bool BytesAreHelloThere(const void* bytes, int length);

enum class CycleRead { kOk, kReadFailed, kValueWrong, kLengthWrong };

// Reads through the typed getter of the cycle's kind for k, read(out...)
// being a generic lambda, and compares with the cycle's value (intValue for
// ints; doubles are read but not compared).
template <class Read>
CycleRead ReadCycleValue(int k, int intValue, Read read) {
  switch (CycleType(k)) {
    case VD_VTINT: {
      int value = intValue + 1;
      if (!read(value)) return CycleRead::kReadFailed;
      return value == intValue ? CycleRead::kOk : CycleRead::kValueWrong;
    }
    case VD_VTDOUBLE: {
      double value = 0;
      return read(value) ? CycleRead::kOk : CycleRead::kReadFailed;
    }
    case VD_VTSTRING: {
      const char* value = nullptr;
      if (!read(value)) return CycleRead::kReadFailed;
      return TextEquals(value, kHelloThere) ? CycleRead::kOk : CycleRead::kValueWrong;
    }
    default: {
      const void* bytes = nullptr;
      int length = 0;
      if (!read(bytes, length)) return CycleRead::kReadFailed;
      if (!BytesAreHelloThere(bytes, length)) return CycleRead::kValueWrong;
      return length == kHelloThereBytes ? CycleRead::kOk : CycleRead::kLengthWrong;
    }
  }
}

// A name made from a format and one number ("f%d", "g%d").
struct NameOf {
  char text[32];
  NameOf(const char* format, int number);
  operator const char*() const { return text; }
};

#endif  // VD_SELFCHECK_CHECK_SUPPORT_H
