// check_frame.cc: what every group shares: the loop a group driver runs, the
// fresh storage a check starts from, and the failure lines. Output goes to
// standard error only, unbuffered, so a crash still shows how far a run got.
#include <cstdio>

#include "selfcheck.h"

int RunCheckGroup(const char* header, const SelfCheck* checks, int count) {
  std::fputs(header, stderr);
  for (int i = 0; i < count; ++i) {
    int failed = checks[i]();
    if (failed != 0) return failed;
    std::fputs(i + 1 < count ? "." : ".\n", stderr);
  }
  return 0;
}

bool OpenFreshStorage(const char* name, vd_Storage& out) {
  {
    vd_Storage previous(name, VD_METAKIT);
    previous.Delete();
  }
  vd_Storage fresh(name, VD_METAKIT);
  out = fresh;
  return true;
}

int CheckReport::Fail(const char* label) const {
  std::fprintf(stderr, "test %s failed (step %s)\n", name, label);
  return number;
}

int CheckReport::FailAt(const char* label, int index) const {
  std::fprintf(stderr, "test %s failed (step %s.%d)\n", name, label, index);
  return number;
}

int CheckReport::FailComma(const char* label) const {
  std::fprintf(stderr, "test %s failed, step %s\n", name, label);
  return number;
}
