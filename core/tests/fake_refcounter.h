// fake_refcounter.h: a stand-in implementation object for tests of the handle
// layer. It reports a chosen kind and validity and counts its releases
// instead of freeing itself, so a test can look at it after the last handle
// has gone. The test owns it; it must outlive every handle on it.
#ifndef VD_TESTS_FAKE_REFCOUNTER_H
#define VD_TESTS_FAKE_REFCOUNTER_H

#include "vandrel.h"

class FakeRefCounter : public vd_RefCounter {
 public:
  explicit FakeRefCounter(vd_RefKind kind, bool valid = true) : kind(kind), valid(valid) {}
  FakeRefCounter(const FakeRefCounter& other) = default;
  FakeRefCounter& operator=(const FakeRefCounter& other) = default;

  void NotReferenced() override { ++releases; }
  bool IsValid() const override { return valid; }
  vd_RefKind Kind() const override { return kind; }

  vd_RefKind kind;
  bool valid;
  int releases = 0;  // calls of NotReferenced
};

#endif  // VD_TESTS_FAKE_REFCOUNTER_H
