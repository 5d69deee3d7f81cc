// child_process.cc: running a program with its standard error and output
// captured through pipes, and temporary directories for tests.
#include "child_process.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace {

// Reads both pipes until both reach end of file, so that a child filling
// one pipe never blocks while the other is read.
void Drain(int errorFd, int outputFd, std::string& errors, std::string& output) {
  struct pollfd fds[2] = {{errorFd, POLLIN, 0}, {outputFd, POLLIN, 0}};
  std::string* sinks[2] = {&errors, &output};
  int open = 2;
  char buffer[4096];
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, a hang-up included, because data may still be waiting in the
      // pipe; the end shows as a read of 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else {
        // Drain closes the read ends itself, so the caller must not close them again after a
        // normal drain. The -1 makes poll pass over the entry.
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

}  // namespace

ChildResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& directory) {
  ChildResult result{-1, "", ""};
  int errorPipe[2];
  int outputPipe[2];
  if (pipe(errorPipe) != 0) return result;
  if (pipe(outputPipe) != 0) {
    close(errorPipe[0]);
    close(errorPipe[1]);
    return result;
  }
  std::vector<char*> argv;
  // The array only borrows the strings' buffers, so program and arguments must stay unchanged
  // until execv.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);

  pid_t child = fork();
  if (child == 0) {
    dup2(errorPipe[1], 2);
    dup2(outputPipe[1], 1);
    close(errorPipe[0]);
    close(errorPipe[1]);
    close(outputPipe[0]);
    close(outputPipe[1]);
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or be written twice. A relative program path is resolved from directory, as
    // the change comes first.
    if (chdir(directory.c_str()) != 0) _exit(127);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // While the parent held a write end open, Drain would never see end of file.
  close(errorPipe[1]);
  close(outputPipe[1]);
  if (child < 0) {
    close(errorPipe[0]);
    close(outputPipe[0]);
    return result;
  }
  // Comes before waitpid, since a child blocked on a full pipe would never exit. A child ended by
  // a signal keeps status -1.
  Drain(errorPipe[0], outputPipe[0], result.errors, result.output);
  int status = 0;
  if (waitpid(child, &status, 0) == child && WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  }
  return result;
}

TemporaryDirectory::TemporaryDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "selfcheck-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern then holds the real name. On failure path_ stays
  // empty, and the destructor removes nothing.
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TemporaryDirectory::Entries() const {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(path_, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no specified order; sorting lets tests compare against a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}
