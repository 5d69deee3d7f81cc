// selfcheck.h: what the parts of the self-check program share: the ten group
// drivers, the fresh-storage helper nearly every check starts from, the loop
// that runs one group's checks, and the printing of a check's failure line.
// Everything the program prints goes to standard error; nothing here is
// meant for use outside the program.
#ifndef VD_SELFCHECK_H
#define VD_SELFCHECK_H

#include "vandrel.h"

// A check returns 0 when every step passed, else its own number, which
// becomes the program's exit status.
typedef int (*SelfCheck)();

// Prints the group's header, then a "." after every passing check and a
// newline after the last; stops at the first failing check and returns its
// number, with nothing more printed.
int RunCheckGroup(const char* header, const SelfCheck* checks, int count);

template <int N>
int RunCheckGroup(const char* header, const SelfCheck (&checks)[N]) {
  return RunCheckGroup(header, checks, N);
}

// Deletes whatever storage file of that name exists and leaves in out a new,
// empty storage under the built-in driver. The caller must hold no other
// handle of that name, or the delete takes that storage with it. Always true.
bool OpenFreshStorage(const char* name, vd_Storage& out);

// The failure line of one check. Each member prints its line on standard
// error and returns the check's number, so a step reads
// `if (!ok) return check.Fail("2.1");`.
struct CheckReport {
  const char* name;
  int number;

  // "test <name> failed (step <label>)\n"
  int Fail(const char* label) const;
  // "test <name> failed (step <label>.<index>)\n", for steps in a loop.
  int FailAt(const char* label, int index) const;
  // "test <name> failed, step <label>\n", the older form a few checks keep.
  int FailComma(const char* label) const;
};

// The group drivers, in the program's run order.
int RunDStringChecks();
int RunRefCountChecks();
int RunStorageChecks();
int RunNodeChecks();
int RunVertexChecks();
int RunStorageVisitorChecks();
int RunNodeVisitorChecks();
int RunVertexVisitorChecks();
int RunCallbackChecks();
int RunDetachChecks();

#endif  // VD_SELFCHECK_H
