// check_refcount.cc: the vd_Refcount group (refcount1 to refcount4): how
// storage handles share, count and give up their references, how empty and
// destroyed handles compare, and that a second open of a name gives the same
// storage. Its failure lines keep the form "test refcountN failed, step L".
#include "selfcheck.h"

namespace {

// x == y in these checks means that operator!= says false.
bool Same(const vd_RefCount& x, const vd_RefCount& y) { return !(x != y); }

int RefCount1() {
  const CheckReport check{"refcount1", 1};
  vd_Storage s;
  vd_Storage t;
  if (!OpenFreshStorage("foo.db", s)) return check.FailComma("0");
  if (!s.IsValid()) return check.FailComma("1");
  if (s.RefCount() != 1) return check.FailComma("2");
  if (t.IsValid()) return check.FailComma("3");
  t = s;
  if (!t.IsValid()) return check.FailComma("4");
  if (s.RefCount() != 2 || t.RefCount() != 2) return check.FailComma("5");
  if (!Same(s, t) || !Same(t, s)) return check.FailComma("6");

  // Delete empties the handle it was called on; t keeps its reference on
  // the destroyed storage.
  s.Delete();
  if (s.IsValid() || t.IsValid()) return check.FailComma("7");
  if (t.RefCount() != 1 || s.RefCount() != -1) return check.FailComma("8");
  if (!Same(t, s) || !Same(s, t) || !Same(s, invalidStorage) || !Same(t, invalidStorage)) {
    return check.FailComma("9");
  }

  t.Delete();
  if (s.IsValid() || t.IsValid()) return check.FailComma("10");
  if (t.RefCount() != -1 || s.RefCount() != -1) return check.FailComma("11");
  if (!Same(t, s) || !Same(s, t)) return check.FailComma("12");
  return 0;
}

int RefCount2() {
  const CheckReport check{"refcount2", 2};
  vd_Storage a;
  vd_Storage b;
  vd_Storage c;
  if (a.RefCount() != -1 || b.RefCount() != -1 || c.RefCount() != -1) {
    return check.FailComma("1");
  }
  a = b;
  if (a.RefCount() != -1 || b.RefCount() != -1 || c.RefCount() != -1) {
    return check.FailComma("2");
  }
  return 0;
}

bool Counts(const vd_Storage& d, int dCount, const vd_Storage& a, int aCount, const vd_Storage& b,
            int bCount, const vd_Storage& c, int cCount) {
  return d.RefCount() == dCount && a.RefCount() == aCount && b.RefCount() == bCount &&
         c.RefCount() == cCount;
}

int RefCount3() {
  const CheckReport check{"refcount3", 3};
  vd_Storage a;
  vd_Storage b;
  vd_Storage c;
  vd_Storage d;
  if (!Same(a, b) || !Same(a, c)) return check.FailComma("1");
  if (a.RefCount() != -1 || b.RefCount() != -1 || c.RefCount() != -1) {
    return check.FailComma("2");
  }
  a = b;
  if (a.RefCount() != -1 || b.RefCount() != -1 || c.RefCount() != -1) {
    return check.FailComma("3");
  }

  if (!OpenFreshStorage("foo.db", d)) return check.FailComma("4.0");
  if (!d.IsValid() || d.RefCount() != 1) return check.FailComma("4");
  if (a.RefCount() != -1 || b.RefCount() != -1 || c.RefCount() != -1) {
    return check.FailComma("5");
  }

  // Each assignment moves one reference onto the storage.
  a = d;
  if (!Counts(d, 2, a, 2, b, -1, c, -1)) return check.FailComma("6");
  b = a;
  if (!Counts(d, 3, a, 3, b, 3, c, -1)) return check.FailComma("7");
  c = b;
  if (!Counts(d, 4, a, 4, b, 4, c, 4)) return check.FailComma("8");
  if (!Same(d, a) || !Same(d, b) || !Same(d, c)) return check.FailComma("9");

  // ... and assigning the empty handle gives it back.
  d = invalidStorage;
  if (!Counts(d, -1, a, 3, b, 3, c, 3)) return check.FailComma("10");
  a = invalidStorage;
  if (!Counts(d, -1, a, -1, b, 2, c, 2)) return check.FailComma("11");
  b = invalidStorage;
  if (!Counts(d, -1, a, -1, b, -1, c, 1)) return check.FailComma("12");

  c.Delete();
  if (!Counts(d, -1, a, -1, b, -1, c, -1)) return check.FailComma("13");
  return 0;
}

int RefCount4() {
  const CheckReport check{"refcount4", 4};
  vd_Storage a;
  vd_Storage b;
  vd_Storage c;
  if (!Same(a, b) || !Same(a, c)) return check.FailComma("1");
  if (a.RefCount() != -1 || b.RefCount() != -1 || c.RefCount() != -1) {
    return check.FailComma("2");
  }
  a = b;
  if (a.RefCount() != -1 || b.RefCount() != -1 || c.RefCount() != -1) {
    return check.FailComma("3");
  }

  // One storage per name: both opens give the same object, one reference each.
  vd_Storage s1("foo.db", VD_METAKIT);
  vd_Storage s2("foo.db", VD_METAKIT);
  if (!s1.IsValid() || !s2.IsValid() || !Same(s1, s2) || s1.RefCount() != 2 || s2.RefCount() != 2) {
    return check.FailComma("4");
  }

  a = s1;
  b = s2;
  if (!Counts(s1, 4, a, 4, s2, 4, b, 4) || c.RefCount() != -1 || !Same(a, b)) {
    return check.FailComma("5");
  }

  s1.Delete();
  if (s1.IsValid() || s2.IsValid() || a.IsValid() || b.IsValid()) {
    return check.FailComma("6");
  }
  if (!Counts(s1, -1, a, 3, s2, 3, b, 3) || c.RefCount() != -1 || !Same(a, b)) {
    return check.FailComma("7");
  }
  return 0;
}

}  // namespace

int RunRefCountChecks() {
  static const SelfCheck checks[] = {RefCount1, RefCount2, RefCount3, RefCount4};
  return RunCheckGroup("Running vd_Refcount tests: ", checks);
}
