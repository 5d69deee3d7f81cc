// check_storage_visitor.cc: the vd_StorageVisitor group (svisitor1,
// svisitor2): sixteen storages open at once are each visited exactly once, a
// copied visitor goes on independently, visitors on the same storage compare
// equal, and destroyed storages are not visited. No other storage may be open.
#include <cstdio>

#include "selfcheck.h"

namespace {

const int kStorageCount = 16;

// Opens "foo0.db" to "foo15.db" fresh into slots; labels 1.0, 1.1 and 1.2.
int OpenSixteen(const CheckReport& check, vd_Storage (&slots)[kStorageCount]) {
  for (int i = 0; i < kStorageCount; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "foo%d.db", i);
    vd_Storage opened;
    if (!OpenFreshStorage(name, opened)) return check.FailAt("1.0", i);
    if (!opened.IsValid()) return check.FailAt("1.1", i);
    slots[i] = opened;
    if (!slots[i].IsValid()) return check.FailAt("1.2", i);
  }
  return 0;
}

int DeleteSixteen(const CheckReport& check, const char* label, vd_Storage (&slots)[kStorageCount]) {
  for (int i = 0; i < kStorageCount; ++i) {
    slots[i].Delete();
    if (slots[i].IsValid()) return check.FailAt(label, i);
  }
  return 0;
}

int SVisitor1() {
  const CheckReport check{"svisitor1", 1};
  vd_Storage slots[kStorageCount];
  if (int failed = OpenSixteen(check, slots)) return failed;

  vd_StorageVisitor visitor;
  if (visitor.IsDone()) return check.Fail("2");
  vd_Storage s;
  int visited = 0;
  for (; visited < kStorageCount; ++visited) {
    if (!visitor.CurrentStorage(s)) return check.FailAt("3.1", visited);
    if (!s.IsValid()) return check.FailAt("3.2", visited);
    visitor.NextStorage(s);
  }
  if (!visitor.IsDone()) {
    std::fprintf(stderr, "test svisitor1 failed (step 4, i = %d)\n", visited);
    return check.number;
  }

  if (int failed = DeleteSixteen(check, "5", slots)) return failed;
  // s may still hold a destroyed storage; destroyed storages are not visited.
  vd_StorageVisitor after;
  if (!after.IsDone()) return check.Fail("6");
  return 0;
}

int SVisitor2() {
  const CheckReport check{"svisitor2", 2};
  vd_Storage slots[kStorageCount];
  if (int failed = OpenSixteen(check, slots)) return failed;

  vd_StorageVisitor a;
  if (a.IsDone()) return check.Fail("2");
  vd_Storage s;
  for (int i = 0; i < 3; ++i) {
    if (!a.CurrentStorage(s)) return check.FailAt("3", i);
    a.NextStorage(s);
  }

  // b starts where a stands and must walk the rest on its own.
  vd_StorageVisitor b(a);
  if (a.IsDone()) return check.Fail("5");
  int visited = 3;
  for (; !a.IsDone(); ++visited) {
    if (!a.CurrentStorage(s)) return check.FailAt("4", visited);
    a.NextStorage(s);
  }
  if (visited != kStorageCount) return check.Fail("5");

  if (b.IsDone()) return check.Fail("7");
  visited = 3;
  for (; !b.IsDone(); ++visited) {
    if (!b.CurrentStorage(s)) return check.FailAt("6", visited);
    b.NextStorage(s);
  }
  if (visited != kStorageCount) return check.Fail("7");
  if (a != b) return check.Fail("8");

  // Two fresh visitors walked side by side stand on the same storage.
  vd_StorageVisitor c;
  vd_StorageVisitor d;
  if (c.IsDone()) return check.Fail("10");
  vd_Storage s2;
  vd_Storage s3;
  visited = 0;
  while (!d.IsDone()) {
    if (!c.CurrentStorage(s2) || !d.CurrentStorage(s3)) {
      return check.FailAt("9.1", visited);
    }
    if (c != d) return check.FailAt("9.2", visited);
    if (!(c == d)) return check.FailAt("9.3", visited);
    c.NextStorage(s2);
    d.NextStorage(s3);
    ++visited;
    if (c.IsDone()) break;
  }
  if (visited != kStorageCount) return check.Fail("10");

  return DeleteSixteen(check, "11", slots);
}

}  // namespace

int RunStorageVisitorChecks() {
  static const SelfCheck checks[] = {SVisitor1, SVisitor2};
  return RunCheckGroup("Running vd_StorageVisitor tests: ", checks);
}
