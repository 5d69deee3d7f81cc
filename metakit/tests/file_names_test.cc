// Which file a storage writes, on real files: a commit writes only while the
// name it was opened by still names its file (from any working directory
// since), nothing but a regular file opens, a forked child of the opener
// writes nothing, and a lock held by a stopped storage makes opens and
// commits fail at the wait's bound instead of hang.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "internal/file_lock.h"
#include "mk4.h"
#include "test_support.h"

namespace {

using mk_test::ReadFile;
using mk_test::TempDir;

c4_IntProp pN("n");

constexpr char kLayout[] = "v[n:I]";

// A file whose view v holds one row telling n.
void MakeFile(const std::string& path, int n) {
  c4_Storage storage(path.c_str(), 1);
  ASSERT_TRUE(storage.Strategy().IsValid());
  c4_View v = storage.GetAs(kLayout);
  v.SetSize(1);
  pN(v[0]) = n;
  ASSERT_TRUE(storage.Commit());
}

// The n of the file's one row, or -1.
int ValueIn(const std::string& path) {
  c4_Storage storage(path.c_str(), 0);
  c4_View v = storage.GetAs(kLayout);
  return storage.Strategy().IsValid() && v.GetSize() == 1 ? int(pN(v[0])) : -1;
}

void SetValue(c4_Storage& storage, int n) {
  c4_View v = storage.GetAs(kLayout);
  pN(v[0]) = n;
}

// A forked child running body; its exit status is the body's result.
pid_t Spawn(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  return pid;
}

// The child's exit status; a child still running after limit is killed and
// gives -1, so that a hang fails the test instead of stopping it.
int WaitFor(pid_t pid, std::chrono::milliseconds limit) {
  if (pid < 0) return -2;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunInChild(const std::function<int()>& body, std::chrono::milliseconds limit) {
  return WaitFor(Spawn(body), limit);
}

// Puts the working directory back when the scope ends.
class ScopedWorkingDirectory {
 public:
  explicit ScopedWorkingDirectory(const std::string& to) : before_(::open(".", O_RDONLY)) {
    EXPECT_EQ(::chdir(to.c_str()), 0);
  }
  ~ScopedWorkingDirectory() {
    EXPECT_EQ(::fchdir(before_), 0);
    ::close(before_);
  }
  ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
  ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

 private:
  int before_;
};

// ---- The name at commit ------------------------------------------------------

struct NameCase {
  const char* what;
  // Done to the directory while a writer of "db" (opened from a) is open.
  std::function<void(const TempDir&)> change;
  bool commits;
};

TEST(FileNames, CommitWritesOnlyWhileTheNameStillNamesTheFile) {
  const NameCase cases[] = {
      {"replaced by a rename",
       [](const TempDir& dir) {
         MakeFile(dir.Path("a/new"), 7);
         ASSERT_EQ(std::rename(dir.Path("a/new").c_str(), dir.Path("a/db").c_str()), 0);
       },
       false},
      {"removed", [](const TempDir& dir) { ASSERT_EQ(::unlink(dir.Path("a/db").c_str()), 0); },
       false},
      // The name is taken as the open found it, not from today's directory,
      // where "db" is another file.
      {"opened relative, working directory changed", [](const TempDir&) {}, true},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.Path("a").c_str(), 0777), 0);
    ASSERT_EQ(::mkdir(dir.Path("b").c_str(), 0777), 0);
    MakeFile(dir.Path("a/db"), 1);
    MakeFile(dir.Path("b/db"), 2);
    const std::string other = ReadFile(dir.Path("b/db"));
    {
      ScopedWorkingDirectory inA(dir.Path("a"));
      c4_Storage writer("db", 1);
      ASSERT_TRUE(writer.Strategy().IsValid());
      ScopedWorkingDirectory inB(dir.Path("b"));
      c.change(dir);
      const bool named = mk_test::FileExists(dir.Path("a/db"));
      const std::string bytes = named ? ReadFile(dir.Path("a/db")) : "";
      SetValue(writer, 3);
      EXPECT_EQ(writer.Commit(), c.commits);
      if (named && !c.commits) {
        EXPECT_EQ(ReadFile(dir.Path("a/db")), bytes);
      }
    }
    EXPECT_EQ(ReadFile(dir.Path("b/db")), other);
    if (c.commits) {
      EXPECT_EQ(ValueIn(dir.Path("a/db")), 3);
    }
  }
}

// ---- Odd files ---------------------------------------------------------------

TEST(FileNames, OnlyARegularFileOpensAndNothingWaitsForAPeer) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.Path("fifo").c_str(), 0666), 0);
  ASSERT_EQ(::mkdir(dir.Path("directory").c_str(), 0777), 0);
  for (const std::string& name : {dir.Path("fifo"), std::string("/dev/null"),
                                  std::string("/dev/zero"), dir.Path("directory")}) {
    for (int mode : {0, 1}) {
      SCOPED_TRACE(name + (mode ? " for writing" : " read-only"));
      // In a child: an open that waits for a peer would never return.
      const int status = RunInChild(
          [&name, mode] {
            c4_Storage storage(name.c_str(), mode);
            if (storage.Strategy().IsValid()) return 2;
            c4_View v = storage.GetAs(kLayout);
            v.SetSize(1);
            return storage.Commit() ? 3 : 0;
          },
          std::chrono::seconds(10));
      EXPECT_EQ(status, 0);
    }
  }
}

// ---- A forked child ----------------------------------------------------------

TEST(FileNames, AForkedChildWritesNothingAndLeavesItsParentsLocks) {
  TempDir dir;
  const std::string path = dir.Path("db");
  MakeFile(path, 1);
  c4_Storage writer(path.c_str(), 1);
  ASSERT_TRUE(writer.Strategy().IsValid());
  SetValue(writer, 2);
  const std::string before = ReadFile(path);
  // The child commits its copy of the pending change, then closes it.
  EXPECT_EQ(RunInChild(
                [&writer] {
                  if (writer.Commit()) return 2;
                  writer.~c4_Storage();
                  return 0;
                },
                std::chrono::seconds(10)),
            0);
  EXPECT_TRUE(ReadFile(path) == before);
  // The parent is still the one writer, and its commit lands.
  c4_Storage second(path.c_str(), 1);
  EXPECT_FALSE(second.Strategy().IsValid());
  EXPECT_TRUE(writer.Commit());
  EXPECT_EQ(ValueIn(path), 2);
}

// ---- Bounded lock waits ------------------------------------------------------

TEST(FileNames, OpensAndCommitsBehindAStoppedHolderFailAtTheBound) {
  TempDir dir;
  const std::string path = dir.Path("db");
  MakeFile(path, 1);
  const std::string before = ReadFile(path);
  // A storage stopped in the middle of its open or its commit holds the
  // state lock; this one never lets it go.
  const int holder = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_TRUE(mk_internal::LockDescriptor(holder, mk_internal::LockByte::kState,
                                          mk_internal::LockMode::kExclusive, false));
  // An open and a commit, each in its own process, wait at the same time.
  const pid_t reader = Spawn([&path] {
    c4_Storage storage(path.c_str(), 0);
    return storage.Strategy().IsValid() ? 2 : 0;
  });
  const pid_t committer = Spawn([&path] {
    c4_Storage writer(path.c_str(), 1);
    if (!writer.Strategy().IsValid()) return 3;
    SetValue(writer, 2);
    return writer.Commit() ? 2 : 0;
  });
  const auto limit = mk_internal::kLockWaitLimit + std::chrono::seconds(10);
  EXPECT_EQ(WaitFor(reader, limit), 0);
  EXPECT_EQ(WaitFor(committer, limit), 0);
  EXPECT_TRUE(ReadFile(path) == before);
  ::close(holder);
  EXPECT_EQ(ValueIn(path), 1);
}

}  // namespace
