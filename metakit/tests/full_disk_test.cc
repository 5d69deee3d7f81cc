// Growing commits on real files that run out of room: under a file-size limit
// at every length the commit passes, and on a small file system filled up
// (where the test may mount one). A commit that fails leaves the file as the
// old state; one that succeeds, or a retry once there is room, leaves the new.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "mk4.h"
#include "test_support.h"

namespace {

using mk_test::Table;

c4_IntProp pA("a");
c4_StringProp pS("s");

// "old", "new", or what else the file holds.
std::string StateOf(const std::string& path, const Table& before, const Table& after) {
  c4_Storage s(path.c_str(), 0);
  if (!s.Strategy().IsValid()) return "refused";
  Table t = mk_test::DumpStorage(s);
  if (mk_test::Difference(after, t).empty()) return "new";
  if (mk_test::Difference(before, t).empty()) return "old";
  return "neither: " + mk_test::Difference(after, t);
}

Table Dump(const std::string& path) {
  c4_Storage s(path.c_str(), 0);
  return mk_test::DumpStorage(s);
}

// A file-size limit for its life, with SIGXFSZ ignored so that a write past
// the limit fails with EFBIG instead of ending the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    set_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }
  bool set() const { return set_; }

 private:
  rlimit saved_;
  void (*previous_)(int);
  bool set_ = false;
};

void Grow(c4_Storage& s, int round) {
  c4_View v = s.GetAs("t[a:I,s:S]");
  const int row = v.GetSize();
  v.SetSize(row + 1 + round % 3);
  pA(v[row]) = round;
  pS(v[row]) = std::string(size_t(40 + (round * 97) % 400), char('a' + round % 26)).c_str();
}

TEST(FileSizeLimit, AGrowingCommitCutAtEveryLength) {
  mk_test::TempDir dir;
  const std::string path = dir.Path("db");
  // Small, so that the lengths to try are few: each try syncs a real file.
  auto change = [](c4_Storage& s) {
    c4_View v = s.GetAs("t[a:I,s:S]");
    v.SetSize(v.GetSize() + 1);
    pS(v[v.GetSize() - 1]) = "a row that does not fit";
  };
  {
    c4_Storage s(path.c_str(), 1);
    change(s);
    ASSERT_TRUE(s.Commit(false));
  }
  const std::string start = mk_test::ReadFile(path);
  const Table before = Dump(path);
  {
    c4_Storage s(path.c_str(), 1);
    change(s);
    ASSERT_TRUE(s.Commit(false));
  }
  const Table after = Dump(path);
  const size_t grown = mk_test::ReadFile(path).size();
  ASSERT_GT(grown, start.size());

  int failed = 0;
  for (size_t limit = start.size(); limit <= grown; ++limit) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    mk_test::WriteFile(path, start);
    c4_Storage s(path.c_str(), 1);
    ASSERT_TRUE(s.Strategy().IsValid());
    change(s);
    bool ok;
    {
      FileSizeLimit cut(limit);
      ASSERT_TRUE(cut.set());
      ok = s.Commit(false);
    }
    const std::string state = StateOf(path, before, after);
    if (ok) {
      EXPECT_EQ("new", state);
    } else {
      ++failed;
      EXPECT_EQ("old", state);
      EXPECT_EQ(start.size(), mk_test::ReadFile(path).size()) << "cut back to its old length";
      ASSERT_TRUE(s.Commit(false)) << "with the limit gone";
      EXPECT_EQ("new", StateOf(path, before, after));
    }
  }
  EXPECT_EQ(int(grown - start.size()), failed) << "every length short of the end fails";
}

// Fills the file system with one-page files; returns their names.
std::vector<std::string> Fill(const mk_test::TempDir& dir, const std::string& sub) {
  std::vector<std::string> fillers;
  const std::string page(4096, 'f');
  for (int i = 0; i < 10000; ++i) {
    const std::string name = dir.Path(sub + "/fill" + std::to_string(i));
    FILE* out = std::fopen(name.c_str(), "wb");
    if (!out) break;
    const bool whole = std::fwrite(page.data(), 1, page.size(), out) == page.size();
    const bool closed = std::fclose(out) == 0;
    fillers.push_back(name);
    if (!whole || !closed) break;
  }
  return fillers;
}

// A small file system of its own, unmounted at the end.
class SmallFileSystem {
 public:
  SmallFileSystem(const std::string& point, const char* options) : point_(point) {
    if (::geteuid() != 0) {
      why_ = "mounting a file system needs root";
      return;
    }
    if (::mkdir(point.c_str(), 0700) != 0 ||
        ::mount("tmpfs", point.c_str(), "tmpfs", 0, options) != 0) {
      why_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(point_.c_str(), MNT_DETACH);
    ::rmdir(point_.c_str());
  }
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

 private:
  std::string point_;
  std::string why_;
  bool mounted_ = false;
};

TEST(FullFileSystem, GrowingCommitsUntilTheDiskIsFull) {
  mk_test::TempDir dir;
  SmallFileSystem fs(dir.Path("small"), "size=512k");
  if (!fs.mounted()) GTEST_SKIP() << fs.why();
  const std::string path = dir.Path("small/db");
  // Fill the file system with one-page files, then free a few pages at a
  // time for the storage to grow into.
  std::vector<std::string> fillers = Fill(dir, "small");
  ASSERT_LT(fillers.size(), 10000u) << "the file system does not fill up";
  auto freePages = [&](int pages) {
    for (int i = 0; i < pages && !fillers.empty(); ++i) {
      ::unlink(fillers.back().c_str());
      fillers.pop_back();
    }
  };
  freePages(3);

  Table committed;
  int failed = 0, succeeded = 0;
  for (int round = 0; round < 400 && !fillers.empty(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    c4_Storage s(path.c_str(), 1);
    ASSERT_TRUE(s.Strategy().IsValid());
    Grow(s, round);
    const Table after = mk_test::DumpStorage(s);
    bool ok = s.Commit(false);
    if (!ok) {
      ++failed;
      const std::string state = StateOf(path, committed, after);
      ASSERT_EQ("old", state);
    }
    while (!ok && !fillers.empty()) {
      freePages(1 + round % 2);
      ok = s.Commit(false);
    }
    if (!ok) break;
    ++succeeded;
    ASSERT_EQ("new", StateOf(path, committed, after));
    committed = after;
  }
  EXPECT_GT(failed, 5);
  EXPECT_GT(succeeded, 5);
}

// The case a full disk cuts short: the new tail of a growing commit lies
// across a page boundary, the page before it is the file's last, and no page
// is left for the one after.
TEST(FullFileSystem, ATailAcrossTheLastFreePageBoundary) {
  constexpr int64_t kPage = 4096;
  auto change = [](c4_Storage& s, int length) {
    c4_View t = s.GetAs("t[a:I,s:S]");
    t.SetSize(2);
    pS(t[1]) = std::string(size_t(length), 'n').c_str();
  };
  // Find a change whose commit ends 8 bytes into the next page, from a file
  // that ends inside the page before.
  std::string start;
  int length = -1;
  {
    mk_test::MemoryFiles files;
    files.Create("db", "");
    {
      c4_Storage s("db", 1);
      c4_View pad = s.GetAs("pad[s:S]"), t = s.GetAs("t[a:I,s:S]");
      pad.SetSize(1);
      pS(pad[0]) = std::string(2900, 'p').c_str();
      t.SetSize(1);
      pS(t[0]) = "first";
      ASSERT_TRUE(s.Commit(false));
    }
    start = files["db"].current;
    ASSERT_LT(int64_t(start.size()), kPage - 16);
    for (int l = 1; l < 2000 && length < 0; ++l) {
      files.Create("db", start);
      c4_Storage s("db", 1);
      change(s, l);
      ASSERT_TRUE(s.Commit(false));
      if (int64_t(files["db"].current.size()) == kPage + 8) length = l;
    }
  }
  ASSERT_GT(length, 0);

  mk_test::TempDir dir;
  SmallFileSystem fs(dir.Path("small"), "size=64k");
  if (!fs.mounted()) GTEST_SKIP() << fs.why();
  const std::string path = dir.Path("small/db");
  mk_test::WriteFile(path, start);
  const Table before = Dump(path);
  std::vector<std::string> fillers = Fill(dir, "small");
  ASSERT_LT(fillers.size(), 10000u);
  Table after;
  {
    c4_Storage s(path.c_str(), 1);
    change(s, length);
    after = mk_test::DumpStorage(s);
    EXPECT_FALSE(s.Commit(false));
    EXPECT_EQ("old", StateOf(path, before, after));
    EXPECT_EQ(start.size(), mk_test::ReadFile(path).size());
    // The last filler is the one that did not fit.
    for (size_t i = 0; i < 2 && i < fillers.size(); ++i)
      ::unlink(fillers[fillers.size() - 1 - i].c_str());
    EXPECT_TRUE(s.Commit(false)) << "with a page free";
  }
  EXPECT_EQ("new", StateOf(path, before, after));
}

}  // namespace
