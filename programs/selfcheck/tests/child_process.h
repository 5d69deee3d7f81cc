// child_process.h: test helpers that run a program in a directory of its own
// and collect its standard error and exit status, and make and remove the
// temporary directories the tests work in. POSIX only; for tests.
#ifndef VD_SELFCHECK_CHILD_PROCESS_H
#define VD_SELFCHECK_CHILD_PROCESS_H

#include <string>
#include <vector>

struct ChildResult {
  int status;          // exit status, or -1 when the child did not exit
  std::string errors;  // everything it wrote to standard error
  std::string output;  // everything it wrote to standard output
};

// Runs program with the given arguments in directory; argv[0] is program.
ChildResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& directory);

// A new empty directory under the system's temporary directory, removed
// with everything in it when the object goes.
class TemporaryDirectory {
 public:
  TemporaryDirectory();
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  const std::string& path() const { return path_; }
  // The names of the entries it holds, sorted.
  std::vector<std::string> Entries() const;

 private:
  std::string path_;
};

#endif  // VD_SELFCHECK_CHILD_PROCESS_H
