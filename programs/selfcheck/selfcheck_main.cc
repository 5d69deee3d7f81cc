// selfcheck_main.cc: the entry of the self-check program: the command line
// and the fixed run order of the ten groups. The exit status is the number of
// the first failing check, 0 when all pass or none was selected, 99 when no
// argument was given.
#include <cstdio>
#include <cstring>

#include "selfcheck.h"

namespace {

struct CheckGroup {
  char letter;
  int bit;
  int (*run)();
};

// Run order. The bits are those of the group mask, which is why they do not
// follow the run order.
const CheckGroup kGroups[] = {
    {'d', 0x001, RunDStringChecks},     {'r', 0x100, RunRefCountChecks},
    {'s', 0x002, RunStorageChecks},     {'n', 0x004, RunNodeChecks},
    {'v', 0x008, RunVertexChecks},      {'S', 0x040, RunStorageVisitorChecks},
    {'N', 0x020, RunNodeVisitorChecks}, {'V', 0x010, RunVertexVisitorChecks},
    {'c', 0x080, RunCallbackChecks},    {'D', 0x200, RunDetachChecks},
};

const int kAllGroups = -1;

// Judges each argument by its first character. "a" and "none" end parsing;
// an unknown first character (the empty argument too) is reported and
// cancels every group, so a typo never runs a partial selection.
int ParseGroupFlags(const char* programName, int count, char* const* arguments) {
  int mask = 0;
  for (int i = 0; i < count; ++i) {
    const char* argument = arguments[i];
    if (argument[0] == 'a') return kAllGroups;
    if (std::strcmp(argument, "none") == 0) return 0;
    const CheckGroup* selected = nullptr;
    for (const CheckGroup& group : kGroups) {
      if (argument[0] == group.letter) selected = &group;
    }
    if (selected == nullptr) {
      std::fprintf(stderr, "%s: illegal option %s\n", programName, argument);
      return 0;
    }
    mask |= selected->bit;
  }
  return mask;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 1) {
    std::fprintf(stderr, "%s: usage: %s test1 test2 test3 ..\n", argv[0], argv[0]);
    return 99;
  }
  int mask = ParseGroupFlags(argv[0], argc - 1, argv + 1);
  for (const CheckGroup& group : kGroups) {
    if ((mask & group.bit) == 0) continue;
    int failed = group.run();
    if (failed != 0) return failed;
  }
  return 0;
}
