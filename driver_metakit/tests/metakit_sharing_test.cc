// Storages of one file shared between processes and names: a second writer
// is refused (in either order, and until the first closes or its process
// dies), other names of an open file give its storage and a name gives the
// file it names now (from any working directory), a forked child commits and
// removes nothing, a commit refuses a file another program changed, and
// opening and closing an unchanged file writes nothing at all.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "metakit_test_support.h"

namespace {

using vd_mktest::FixturePath;
using vd_mktest::ReadBytes;
using vd_mktest::WriteBytes;

class MetakitSharing : public vd_mktest::TempDirTest {};

constexpr int kReadOnly = VD_PERMALL & ~VD_PERMCOMMIT;

// A committed storage whose root holds one vertex, "before".
void MakeGraph(const char* name) {
  vd_Storage storage(name, VD_METAKIT);
  vd_Node root;
  ASSERT_TRUE(storage.GetRootNode(root));
  int rank = 0;
  ASSERT_TRUE(root.AddVertex("before", VD_IOLAST, rank, 1));
  ASSERT_TRUE(storage.Commit());
}

bool AddAndCommit(vd_Storage& storage, const char* vertex) {
  vd_Node root;
  int rank = 0;
  return storage.GetRootNode(root) && root.AddVertex(vertex, VD_IOLAST, rank, 2) &&
         storage.Commit();
}

// The names of the root's vertices, read through a read-only open.
std::vector<std::string> RootNames(const char* name) {
  std::vector<std::string> names;
  vd_Storage storage(name, VD_METAKIT, -1, kReadOnly);
  vd_Node root;
  if (!storage.GetRootNode(root)) return {"(no root)"};
  for (int rank = 1; rank <= root.VertexCount(); ++rank) names.push_back(root.VertexName(rank));
  return names;
}

// A forked child that runs body, and the two pipes by which it and the
// parent wait for each other's word. Forked before the parent opens the
// file: a child shares its parent's open descriptors, and with them their
// locks.
class Child {
 public:
  using Body = std::function<int(Child& self)>;
  explicit Child(const Body& body) {
    int down[2], up[2];
    if (::pipe(down) != 0 || ::pipe(up) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(down[1]);
      ::close(up[0]);
      hear_ = down[0], say_ = up[1];
      ::_exit(body(*this));
    }
    ::close(down[0]);
    ::close(up[1]);
    say_ = down[1], hear_ = up[0];
  }
  ~Child() {
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
    ::close(say_);
    ::close(hear_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Started() const { return pid_ > 0; }
  void Say() const { (void)!::write(say_, "x", 1); }
  bool Hear() const {
    char c;
    return ::read(hear_, &c, 1) == 1;
  }
  // The exit status, or 128 + the signal that ended it.
  int Wait() {
    int status = 0;
    waited_ = true;
    if (::waitpid(pid_, &status, 0) != pid_) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  void Kill() const { ::kill(pid_, SIGKILL); }

 private:
  pid_t pid_ = -1;
  int say_ = -1, hear_ = -1;
  bool waited_ = false;
};

// What the refused side of two writers checks: no storage, no commit, and
// not a byte of the file changed. 0 when all holds.
int RefusedAndUntouched(const char* name) {
  const std::string before = ReadBytes(name);
  {
    vd_Storage storage(name, VD_METAKIT);
    vd_Node root;
    if (storage.IsValid() || storage.GetRootNode(root)) return 3;
    if (AddAndCommit(storage, "refused")) return 4;
  }
  return ReadBytes(name) == before ? 0 : 5;
}

TEST_F(MetakitSharing, SecondProcessToOpenForWritingIsRefused) {
  MakeGraph("x.db");
  Child second([](Child& self) { return self.Hear() ? RefusedAndUntouched("x.db") : 2; });
  ASSERT_TRUE(second.Started());
  vd_Storage storage("x.db", VD_METAKIT);
  ASSERT_TRUE(storage.IsValid());
  second.Say();
  EXPECT_EQ(second.Wait(), 0);
  EXPECT_TRUE(AddAndCommit(storage, "first"));
  storage = invalidStorage;
  EXPECT_EQ(RootNames("x.db"), (std::vector<std::string>{"before", "first"}));
}

TEST_F(MetakitSharing, FirstProcessToOpenForWritingKeepsTheFileUntilItCloses) {
  MakeGraph("x.db");
  Child first([](Child& self) {
    vd_Storage storage("x.db", VD_METAKIT);
    if (!storage.IsValid()) return 2;
    self.Say();
    if (!self.Hear()) return 3;
    return AddAndCommit(storage, "first") ? 0 : 4;
  });
  ASSERT_TRUE(first.Started());
  ASSERT_TRUE(first.Hear());
  EXPECT_EQ(RefusedAndUntouched("x.db"), 0);
  first.Say();
  EXPECT_EQ(first.Wait(), 0);
  // Closed: the file is free again.
  vd_Storage storage("x.db", VD_METAKIT);
  EXPECT_TRUE(AddAndCommit(storage, "second"));
  storage = invalidStorage;
  EXPECT_EQ(RootNames("x.db"), (std::vector<std::string>{"before", "first", "second"}));
}

TEST_F(MetakitSharing, LockGoesWithAHolderThatCrashes) {
  MakeGraph("x.db");
  Child holder([](Child& self) {
    vd_Storage storage("x.db", VD_METAKIT);
    vd_Node root;
    int rank = 0;
    if (!storage.GetRootNode(root) || !root.AddVertex("lost", VD_IOLAST, rank, 3)) return 2;
    self.Say();
    self.Hear();  // killed while waiting, storage open and changed
    return 3;
  });
  ASSERT_TRUE(holder.Started());
  ASSERT_TRUE(holder.Hear());
  EXPECT_EQ(RefusedAndUntouched("x.db"), 0);
  holder.Kill();
  EXPECT_EQ(holder.Wait(), 128 + SIGKILL);
  vd_Storage storage("x.db", VD_METAKIT);
  EXPECT_TRUE(AddAndCommit(storage, "after"));
  storage = invalidStorage;
  EXPECT_EQ(RootNames("x.db"), (std::vector<std::string>{"before", "after"}));
}

TEST_F(MetakitSharing, OtherNamesOfAnOpenFileGiveItsStorage) {
  MakeGraph("x.db");
  MakeGraph("y.db");
  std::filesystem::create_directory("sub");
  std::filesystem::create_symlink("x.db", "soft.db");
  std::filesystem::create_hard_link("x.db", "hard.db");
  const std::string absolute = std::filesystem::absolute("x.db").string();
  vd_Storage first("x.db", VD_METAKIT);
  ASSERT_TRUE(first.IsValid());
  for (const std::string& name : {std::string("./x.db"), std::string("sub/../x.db"), absolute,
                                  std::string("soft.db"), std::string("hard.db")}) {
    for (int permissions : {VD_PERMALL, kReadOnly}) {
      vd_Storage other(name.c_str(), VD_METAKIT, -1, permissions);
      EXPECT_TRUE(other == first) << name;
      EXPECT_EQ(first.RefCount(), 2) << name;
      EXPECT_STREQ(other.GetName(), "x.db") << name;
    }
  }
  vd_Storage y("./y.db", VD_METAKIT);
  EXPECT_TRUE(y.IsValid());
  EXPECT_FALSE(y == first);

  // A handle of another name keeps the storage open and writes through it.
  vd_Storage other("./x.db", VD_METAKIT);
  first = invalidStorage;
  EXPECT_TRUE(AddAndCommit(other, "through-another-name"));
  other = invalidStorage;
  EXPECT_EQ(RootNames("hard.db"), (std::vector<std::string>{"before", "through-another-name"}));
}

// The root's names of the file as another working directory sees it.
std::vector<std::string> RootNamesIn(const char* directory, const char* name) {
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(directory);
  std::vector<std::string> names = RootNames(name);
  std::filesystem::current_path(before);
  return names;
}

TEST_F(MetakitSharing, ANameGivesTheStorageOfTheFileItNamesNow) {
  std::filesystem::create_directory("a");
  std::filesystem::create_directory("b");
  MakeGraph("a/x.db");
  MakeGraph("b/x.db");
  const std::string bAbsolute = std::filesystem::absolute("b/x.db").string();
  std::filesystem::current_path("a");
  vd_Storage first("x.db", VD_METAKIT);
  ASSERT_TRUE(first.IsValid());
  std::filesystem::current_path("../b");
  // The same relative name, and the absolute name of the other file, from
  // another working directory: the other file's storage.
  for (const std::string& name : {std::string("x.db"), bAbsolute}) {
    vd_Storage other(name.c_str(), VD_METAKIT);
    EXPECT_TRUE(other.IsValid()) << name;
    EXPECT_FALSE(other == first) << name;
    EXPECT_EQ(first.RefCount(), 1) << name;
    EXPECT_TRUE(AddAndCommit(other, "in-b")) << name;
  }
  EXPECT_TRUE(AddAndCommit(first, "in-a"));
  std::filesystem::current_path("..");
  first = invalidStorage;
  EXPECT_EQ(RootNames("a/x.db"), (std::vector<std::string>{"before", "in-a"}));
  EXPECT_EQ(RootNamesIn("b", "x.db"), (std::vector<std::string>{"before", "in-b", "in-b"}));

  // A name whose file was replaced gives the new file's storage.
  MakeGraph("x.db");
  MakeGraph("new.db");
  vd_Storage reader("x.db", VD_METAKIT, -1, kReadOnly);
  ASSERT_TRUE(reader.IsValid());
  {
    vd_Storage writer("new.db", VD_METAKIT);
    ASSERT_TRUE(AddAndCommit(writer, "new"));
  }
  std::filesystem::rename("new.db", "x.db");
  vd_Storage replaced("x.db", VD_METAKIT, -1, kReadOnly);
  EXPECT_FALSE(replaced == reader);
  EXPECT_EQ(RootNames("x.db"), (std::vector<std::string>{"before", "new"}));

  // Deleting removes the file the storage opened, from any directory.
  std::filesystem::current_path("a");
  vd_Storage doomed("x.db", VD_METAKIT);
  ASSERT_TRUE(doomed.IsValid());
  std::filesystem::current_path("..");
  EXPECT_TRUE(doomed.Delete());
  EXPECT_FALSE(std::filesystem::exists("a/x.db"));
  EXPECT_TRUE(std::filesystem::exists("x.db"));
}

TEST_F(MetakitSharing, AForkedChildCommitsAndRemovesNothingOfItsParent) {
  MakeGraph("x.db");
  vd_Storage storage("x.db", VD_METAKIT, VD_DEFAULTSTATE | VD_COMMITATCLOSE);
  vd_Node root;
  ASSERT_TRUE(storage.GetRootNode(root));
  int rank = 0;
  ASSERT_TRUE(root.AddVertex("pending", VD_IOLAST, rank, 2));
  const std::string before = ReadBytes("x.db");
  // A child that only ends closes its copy (static destructors, an
  // interpreter's shutdown), or deletes it.
  for (bool deletes : {false, true}) {
    Child child([&storage, &root, deletes](Child&) {
      root = invalidNode;
      if (deletes) return storage.Delete() && !storage.IsValid() ? 0 : 2;
      if (storage.Commit()) return 3;
      storage = invalidStorage;
      return 0;
    });
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(child.Wait(), 0) << deletes;
    EXPECT_TRUE(ReadBytes("x.db") == before) << deletes;
  }
  EXPECT_TRUE(storage.Commit());
  EXPECT_TRUE(AddAndCommit(storage, "later"));
  root = invalidNode;
  storage = invalidStorage;
  EXPECT_EQ(RootNames("x.db"), (std::vector<std::string>{"before", "pending", "later"}));
}

TEST_F(MetakitSharing, CommitRefusesAFileAnotherProgramCommittedTo) {
  MakeGraph("x.db");
  WriteBytes("other.db", ReadBytes("x.db"));
  vd_Storage storage("x.db", VD_METAKIT);  // commits at close by default
  vd_Node root;
  int rank = 0;
  ASSERT_TRUE(storage.GetRootNode(root));
  ASSERT_TRUE(root.AddVertex("mine", VD_IOLAST, rank, 2));
  // A program that takes no lock commits its own change to the file.
  {
    vd_Storage other("other.db", VD_METAKIT);
    ASSERT_TRUE(AddAndCommit(other, "theirs"));
  }
  WriteBytes("x.db", ReadBytes("other.db"));  // in place: the same file
  const std::string theirs = ReadBytes("x.db");
  EXPECT_FALSE(storage.Commit());
  EXPECT_FALSE(storage.IsStable());
  root = invalidNode;
  storage = invalidStorage;  // its commit at close is refused too
  EXPECT_EQ(ReadBytes("x.db"), theirs);
  EXPECT_EQ(RootNames("x.db"), (std::vector<std::string>{"before", "theirs"}));
}

// ---- Opening without writing ------------------------------------------------

struct FileCalls {
  int writes = 0;
  int syncs = 0;
};

// A real file whose writes and syncs are counted.
class CountingFile : public mk_internal::FileLayer {
 public:
  CountingFile(std::unique_ptr<mk_internal::FileLayer> inner, FileCalls* calls)
      : inner_(std::move(inner)), calls_(calls) {}
  int64_t Size() override { return inner_->Size(); }
  bool Read(int64_t position, void* buffer, size_t length) override {
    return inner_->Read(position, buffer, length);
  }
  bool Write(int64_t position, const void* buffer, size_t length) override {
    ++calls_->writes;
    return inner_->Write(position, buffer, length);
  }
  bool Sync() override {
    ++calls_->syncs;
    return inner_->Sync();
  }
  bool Truncate(int64_t length) override {
    ++calls_->writes;  // changes the file as a write does
    return inner_->Truncate(length);
  }
  bool Lock(mk_internal::LockByte byte, mk_internal::LockMode mode, bool wait) override {
    return inner_->Lock(byte, mode, wait);
  }
  void Unlock(mk_internal::LockByte byte) override { inner_->Unlock(byte); }

 private:
  std::unique_ptr<mk_internal::FileLayer> inner_;
  FileCalls* calls_;
};

class ScopedCounting {
 public:
  explicit ScopedCounting(FileCalls* calls) {
    mk_internal::SetFileOpener(
        [calls](const char* name, bool writable,
                mk_internal::OpenResult* result) -> std::unique_ptr<mk_internal::FileLayer> {
          auto inner = mk_internal::OpenPosixFile(name, writable, result);
          if (!inner) return inner;
          return std::make_unique<CountingFile>(std::move(inner), calls);
        });
  }
  ~ScopedCounting() { mk_internal::SetFileOpener({}); }
  ScopedCounting(const ScopedCounting&) = delete;
  ScopedCounting& operator=(const ScopedCounting&) = delete;
};

// Dated in the past, so that any write, however soon, shows in the time.
void BackDate(const char* name) {
  const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, name, times, 0), 0);
}

struct timespec ModificationTime(const char* name) {
  struct stat info = {};
  ::stat(name, &info);
  return info.st_mtim;
}

// Opens and closes the file through the Metakit layer for writing and, when
// it has views (a file without them is a new storage, which an open
// initialises), through the driver with every permission and with commit at
// close; expects no write, no sync, and the same bytes and time.
void ExpectOpenAndCloseChangeNothing(const char* name) {
  BackDate(name);
  const std::string bytes = ReadBytes(name);
  const struct timespec time = ModificationTime(name);
  FileCalls calls;
  {
    ScopedCounting counting(&calls);
    bool hasViews = false;
    {
      c4_Storage storage(name, 1);
      EXPECT_TRUE(storage.Strategy().IsValid());
      hasViews = storage.Description()[0] != '\0';
    }
    if (hasViews) {
      vd_Storage storage(name, VD_METAKIT, VD_DEFAULTSTATE, VD_PERMALL);
    }
  }
  EXPECT_EQ(calls.writes, 0);
  EXPECT_EQ(calls.syncs, 0);
  EXPECT_TRUE(ReadBytes(name) == bytes);
  const struct timespec after = ModificationTime(name);
  EXPECT_EQ(after.tv_sec, time.tv_sec);
  EXPECT_EQ(after.tv_nsec, time.tv_nsec);
}

TEST_F(MetakitSharing, OpeningAndClosingAnUnchangedFileWritesNothing) {
  for (const auto& entry : std::filesystem::directory_iterator(FixturePath(""))) {
    if (entry.path().extension() != ".mk") continue;
    SCOPED_TRACE(entry.path().filename().string());
    WriteBytes("fixture.db", ReadBytes(entry.path().string()));
    ExpectOpenAndCloseChangeNothing("fixture.db");
    std::filesystem::remove("fixture.db");
  }
  {
    SCOPED_TRACE("a graph file");
    MakeGraph("graph.db");
    ExpectOpenAndCloseChangeNothing("graph.db");
  }
  {
    // Stamped by another release of the library: stamped anew once, then
    // left alone.
    SCOPED_TRACE("a file stamped by another release");
    MakeGraph("older.db");
    vd_mktest::PatchFormatRow("older.db", VD_FRLIBITERATION, 10);
    { vd_Storage storage("older.db", VD_METAKIT); }
    vd_mktest::OpenedStorage opened = vd_mktest::Open("older.db", kReadOnly);
    EXPECT_EQ(opened.peer.FormatRow(VD_FRLIBITERATION), VD_MKSTAMPITERATION);
    opened = vd_mktest::OpenedStorage();
    ExpectOpenAndCloseChangeNothing("older.db");
  }
}

}  // namespace
