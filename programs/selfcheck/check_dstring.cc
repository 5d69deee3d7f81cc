// check_dstring.cc: the vd_DString group (dstring1 to dstring5): appending,
// reading back, and shortening a dynamic string. An empty string, also one
// shortened to nothing, gives a null pointer; SetLength never lengthens.
#include <cstring>
#include <memory>

#include "selfcheck.h"
#include "vd_dstring.h"

namespace {

bool Equals(const char* text, const char* expected) {
  return text != nullptr && std::strcmp(text, expected) == 0;
}

int DString1() {
  std::unique_ptr<vd_DString> text(new vd_DString());
  return 0;
}

int DString2() {
  const CheckReport check{"dstring2", 2};
  std::unique_ptr<vd_DString> text(new vd_DString());
  text->Append("hello", -1);
  if (!Equals(text->Get(), "hello")) return check.Fail("1");
  return 0;
}

int DString3() {
  const CheckReport check{"dstring3", 3};
  std::unique_ptr<vd_DString> text(new vd_DString());
  text->Append("hello", -1);
  text->Append(", ", -1);
  text->Append("goodbye", -1);
  if (!Equals(text->Get(), "hello, goodbye")) return check.Fail("1");
  return 0;
}

// Steps 1 to 7 (dstring4) build "hello, goodbye" piece by piece; steps 8 to
// 14 (dstring5 only) shorten and rebuild it.
int AppendAndShorten(const CheckReport& check, bool shorten) {
  std::unique_ptr<vd_DString> text(new vd_DString());
  if (text->Get() != nullptr) return check.Fail("1");
  text->Append("hello", -1);
  if (text->Get() == nullptr) return check.Fail("2");
  if (!Equals(text->Get(), "hello")) return check.Fail("3");
  text->Append(", ", -1);
  if (text->Get() == nullptr) return check.Fail("4");
  if (!Equals(text->Get(), "hello, ")) return check.Fail("5");
  text->Append("goodbye", -1);
  if (text->Get() == nullptr) return check.Fail("6");
  if (!Equals(text->Get(), "hello, goodbye")) return check.Fail("7");
  if (!shorten) return 0;

  text->SetLength(0);
  if (text->Get() != nullptr) return check.Fail("8");
  text->SetLength(5);
  if (text->Length() != 0) return check.Fail("9");
  text->Append("hello", -1);
  if (text->Length() != 5) return check.Fail("10");
  if (text->Get() == nullptr) return check.Fail("11");
  if (!Equals(text->Get(), "hello")) return check.Fail("12");
  text->SetLength(3);
  if (text->Get() == nullptr || text->Length() != 3) return check.Fail("13");
  if (!Equals(text->Get(), "hel")) return check.Fail("14");
  return 0;
}

int DString4() { return AppendAndShorten(CheckReport{"dstring4", 4}, false); }
int DString5() { return AppendAndShorten(CheckReport{"dstring5", 5}, true); }

}  // namespace

int RunDStringChecks() {
  static const SelfCheck checks[] = {DString1, DString2, DString3, DString4, DString5};
  return RunCheckGroup("Running vd_DString tests: ", checks);
}
