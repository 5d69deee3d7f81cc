// Commits under I/O faults: every write or sync of a commit failing, once or
// for good, every write cut short at every byte count, and the file held to
// every length it passes while it grows. After each, the file (and every mix
// of its unsynced writes that a power loss may keep) opens as the old or the
// new state, never as neither; a commit reported true is on the disk; and
// once the faults are gone, a retry reports true only with the new state
// written and synced.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mk4.h"
#include "test_support.h"

namespace {

using mk_test::MemoryFile;
using mk_test::MemoryFiles;
using mk_test::Table;

c4_IntProp pA("a");
c4_StringProp pS("s");
c4_BytesProp pB("b");

// The starting files: built through the layer, or a file Metakit wrote.
// Called while no other MemoryFiles is installed.
std::string Build(const std::function<void(c4_Storage&)>& steps) {
  MemoryFiles files;
  files.Create("db", "");
  {
    c4_Storage s("db", 1);
    steps(s);
  }
  return files["db"].current;
}

void SetRow(c4_View& v, int row, int a, const std::string& s) {
  pA(v[row]) = a;
  pS(v[row]) = s.c_str();
  pB(v[row]) = c4_Bytes(s.data(), int(s.size()) / 2);
}

// A committed storage whose next small change fits in the space a shorter
// string left free.
std::string WithFreeSpace() {
  return Build([](c4_Storage& s) {
    c4_View v = s.GetAs("t[a:I,s:S,b:B]");
    v.SetSize(4);
    for (int r = 0; r < 4; ++r) SetRow(v, r, r, std::string(60, char('a' + r)));
    s.Commit(false);
    SetRow(v, 1, 1, "");
    s.Commit(false);
  });
}

// A committed storage whose last commits dropped a large item that filled
// the file and then wrote low: the next commit can end the file below where
// that item lay.
std::string WithFreeSpaceAtTheEnd() {
  return Build([](c4_Storage& s) {
    c4_View v = s.GetAs("t[a:I,s:S,b:B]");
    v.SetSize(3);
    for (int r = 0; r < 3; ++r) SetRow(v, r, r, std::string(40, char('a' + r)));
    pB(v[2]) = c4_Bytes(std::string(120000, 'x').data(), 120000);
    s.Commit(false);
    pB(v[2]) = c4_Bytes("short", 5);
    s.Commit(false);
    // A row more: every column is written whole again, low in the file.
    v.SetSize(4);
    SetRow(v, 3, 5, "the new state's pieces all lie low");
    s.Commit(false);
  });
}

c4_IntProp pN("n");
c4_DoubleProp pD("d");

// A committed storage with columns long enough that a commit changing a few
// of their rows writes those rows where they lie.
std::string WithLongColumns() {
  return Build([](c4_Storage& s) {
    c4_View t = s.GetAs("t[a:I,s:S,b:B]");
    t.SetSize(2);
    for (int r = 0; r < 2; ++r) SetRow(t, r, r, "short");
    c4_View w = s.GetAs("w[n:I,d:D]");
    w.SetSize(1600);
    for (int r = 0; r < 1600; ++r) {
      pN(w[r]) = r % 100;
      pD(w[r]) = r / 7.0;
    }
    s.Commit(false);
    SetRow(t, 1, 1, "a change that leaves gaps for the next directories");
    s.Commit(false);
    SetRow(t, 1, 1, "short");
    s.Commit(false);
  });
}

enum class Kind { kFirst, kInPlace, kGrowing, kShrinking };

struct CommitCase {
  const char* name;
  Kind kind;
  std::function<std::string()> start;
  std::function<void(c4_Storage&)> change;
  bool reader = false;  // a reader holds the file: the commit appends
  bool rowsInPlace = false;  // the commit writes rows where they lie
};

const CommitCase kCases[] = {
    {"FirstCommitOfANewFile", Kind::kFirst, [] { return std::string(); },
     [](c4_Storage& s) {
       c4_View v = s.GetAs("t[a:I,s:S,b:B]");
       v.SetSize(3);
       for (int r = 0; r < 3; ++r) SetRow(v, r, 10 * r, "first " + std::to_string(r));
     }},
    {"InPlace", Kind::kInPlace, WithFreeSpace,
     [](c4_Storage& s) {
       c4_View v = s.GetAs("t[a:I,s:S,b:B]");
       SetRow(v, 1, 77, "fits in the gap");
     }},
    {"Growing", Kind::kGrowing, WithFreeSpace,
     [](c4_Storage& s) {
       c4_View v = s.GetAs("t[a:I,s:S,b:B]");
       v.SetSize(6);
       SetRow(v, 5, 5, std::string(150, 'z'));
       s.GetAs("u[k:I]").SetSize(3);
     }},
    {"GrowingWithAReaderOpen", Kind::kGrowing, WithFreeSpace,
     [](c4_Storage& s) {
       c4_View v = s.GetAs("t[a:I,s:S,b:B]");
       SetRow(v, 1, 77, "fits in the gap");
     },
     true},
    {"RowsInPlace", Kind::kInPlace, WithLongColumns,
     [](c4_Storage& s) {
       c4_View v = s.GetAs("w[n:I,d:D]");
       pN(v[3]) = -5;
       pD(v[1590]) = 0.25;
       pN(v[1599]) = 7;
     },
     false, true},
    {"ColumnOverItsCommittedCopy", Kind::kInPlace, WithLongColumns,
     [](c4_Storage& s) {
       c4_View v = s.GetAs("w[n:I,d:D]");
       for (int r = 0; r < 1600; r += 100) pD(v[r]) = -r;
     },
     false, true},
    {"RowsInPlaceGrowing", Kind::kGrowing, WithLongColumns,
     [](c4_Storage& s) {
       pN(s.GetAs("w[n:I,d:D]")[17]) = 99;
       c4_View v = s.GetAs("t[a:I,s:S,b:B]");
       SetRow(v, 0, 1, std::string(300, 'g'));
     },
     false, true},
    {"ShrinkingOnceSpaceIsFree", Kind::kShrinking, WithFreeSpaceAtTheEnd,
     [](c4_Storage& s) {
       c4_View v = s.GetAs("t[a:I,s:S,b:B]");
       SetRow(v, 1, 77, "changed, and the file gives back the space past both states");
     }},
    {"GrowingAFileMetakitWrote", Kind::kGrowing,
     [] { return mk_test::ReadFile(mk_test::FixturePath("doubles.mk")); },
     [](c4_Storage& s) {
       c4_View v = s.GetAs("added[a:I,s:S,b:B]");
       v.SetSize(2);
       SetRow(v, 0, 1, std::string(200, 'q'));
     }},
};

void PrintTo(const CommitCase& c, std::ostream* out) { *out << c.name; }

// What a fault did to the commit and the file.
struct Fault {
  int at = -1;          // operation that fails, -1 none
  int shortBytes = -1;  // bytes the failing write still transfers
  bool transient = false;
  bool full = false;  // later writes fail, syncs work
  int64_t capacity = -1;
  std::string Describe() const {
    if (capacity >= 0) return "capacity " + std::to_string(capacity);
    return std::string(transient ? "one-off"
                       : full    ? "full-disk"
                                 : "lasting") +
           " failure of operation " + std::to_string(at) +
           (shortBytes >= 0 ? " after " + std::to_string(shortBytes) + " bytes" : "");
  }
};

class CommitFaults : public ::testing::TestWithParam<CommitCase> {
 protected:
  void SetUp() override {
    start_ = GetParam().start();
    files_ = std::make_unique<MemoryFiles>();
    files_->Create("db", start_);
    (*files_)["db"].readerOpen = GetParam().reader;
    before_ = Open(start_, nullptr);
    c4_Storage s("db", 1);
    ASSERT_TRUE(s.Strategy().IsValid());
    GetParam().change(s);
    after_ = mk_test::DumpStorage(s);
    (*files_)["db"].ops.clear();
    (*files_)["db"].sideOps.clear();
    ASSERT_TRUE(s.Commit(false));
    ops_ = (*files_)["db"].ops;
    sideOps_ = (*files_)["db"].sideOps;
    if (GetParam().rowsInPlace)
      ASSERT_FALSE(sideOps_.empty()) << "the commit must write rows in place";
    else
      ASSERT_TRUE(sideOps_.empty());
    const size_t end = (*files_)["db"].current.size();
    switch (GetParam().kind) {
      case Kind::kFirst:
        ASSERT_GT(end, start_.size());
        break;
      case Kind::kInPlace:
        ASSERT_EQ(end, start_.size()) << "the change must fit in place";
        break;
      case Kind::kGrowing:
        ASSERT_GT(end, start_.size());
        break;
      case Kind::kShrinking:
        ASSERT_LT(end + 100000, start_.size()) << "the commit must give the space back";
        break;
    }
    grownEnd_ = int64_t(end);
  }

  Table Open(const std::string& image, bool* valid) {
    files_->Create("probe", image);
    c4_Storage s("probe", 0);
    if (valid) *valid = s.Strategy().IsValid();
    return mk_test::DumpStorage(s);
  }

  // "old", "new" or why it is neither.
  std::string StateOf(const mk_test::Image& image) {
    std::string why;
    Table t = mk_test::OpenImage(*files_, image, &why);
    if (!why.empty()) return why;
    if (mk_test::Difference(after_, t).empty()) return "new";
    if (mk_test::Difference(before_, t).empty()) return "old";
    return "neither: " + mk_test::Difference(after_, t);
  }

  // The durable file with its durable side file.
  mk_test::Image Durable() {
    const bool side = files_->Has("db-rollback");
    return mk_test::Image{(*files_)["db"].durable, side ? (*files_)["db-rollback"].durable : ""};
  }
  mk_test::Image Current() {
    const bool side = files_->Has("db-rollback");
    return mk_test::Image{(*files_)["db"].current, side ? (*files_)["db-rollback"].current : ""};
  }

  void Run(const Fault& fault) {
    SCOPED_TRACE(fault.Describe());
    files_->Create("db", start_);
    (*files_)["db"].readerOpen = GetParam().reader;
    c4_Storage s("db", 1);
    ASSERT_TRUE(s.Strategy().IsValid());
    GetParam().change(s);
    MemoryFile& f = (*files_)["db"];
    f.failAfterOps = fault.at;
    f.shortBytes = fault.shortBytes;
    f.transient = fault.transient;
    f.full = fault.full;
    f.capacity = fault.capacity;
    const bool ok = s.Commit(false);
    f.failAfterOps = -1;
    f.failing = false;
    f.capacity = -1;
    if (ok) {
      EXPECT_EQ("new", StateOf(Durable())) << "reported true";
    } else {
      const std::string now = StateOf(Current());
      EXPECT_TRUE(now == "old" || now == "new") << now;
      for (const mk_test::Image& image : mk_test::CrashImages(*files_, "db", 2, &random_)) {
        const std::string crash = StateOf(image);
        EXPECT_TRUE(crash == "old" || crash == "new") << crash << " after a crash";
      }
    }
    // With the faults gone the same storage commits, and means it.
    ASSERT_TRUE(s.Commit(false));
    EXPECT_EQ("new", StateOf(Durable())) << "after the retry";
    ++runs_;
  }

  std::unique_ptr<MemoryFiles> files_;
  std::string start_;
  Table before_, after_;
  std::vector<int64_t> ops_;  // of the commit without faults
  std::vector<size_t> sideOps_;
  int64_t grownEnd_ = 0;
  std::mt19937 random_{16};
  int runs_ = 0;
};

TEST_P(CommitFaults, EveryWriteAndSyncFailingOnceOrForGood) {
  for (int at = 0; at < int(ops_.size()) + 2; ++at)
    for (bool transient : {false, true}) Run(Fault{at, -1, transient, false, -1});
}

TEST_P(CommitFaults, EveryWriteCutShortAtEveryByteCount) {
  // A write is cut short once, or by a disk that is full from then on. The
  // switch to the new state is one aligned 8-byte write of the commit mark,
  // inside the file: a full disk does not cut it in place, and were it cut
  // with no write working after it, nothing could repair the mark there. Cut
  // short once, the commit puts back the mark it replaced; cut at the end of
  // a grown file that it cannot write to again, the file goes back to its
  // old length. A shrinking commit switches by cutting the file instead.
  // The switch is the fourth operation on the file from its end; the side
  // file's (the rollback record given up) may follow.
  std::vector<int> onFile;
  for (int at = 0; at < int(ops_.size()); ++at)
    if (std::find(sideOps_.begin(), sideOps_.end(), size_t(at)) == sideOps_.end())
      onFile.push_back(at);
  const int switchWrite = onFile[onFile.size() - 4];
  ASSERT_EQ(GetParam().kind == Kind::kShrinking ? -2 : 8, ops_[size_t(switchWrite)]);
  for (int at = 0; at < int(ops_.size()); ++at) {
    if (ops_[size_t(at)] < 0) continue;
    // Long writes (rows written in place, their rollback record) are cut at
    // every byte near their ends and at a stride between.
    const int length = int(ops_[size_t(at)]);
    for (int bytes = 0; bytes < length;
         bytes += length <= 512 || bytes < 64 || bytes >= length - 64 ? 1 : 61) {
      Run(Fault{at, bytes, true, false, -1});
      if (at != switchWrite || GetParam().kind != Kind::kInPlace)
        Run(Fault{at, bytes, false, true, -1});
    }
  }
  EXPECT_GT(runs_, 2 * int(ops_.size()));
}

TEST_P(CommitFaults, FileHeldToEveryLengthItPasses) {
  // A full disk or a file-size limit: writes past the length are cut there.
  for (int64_t capacity = int64_t(start_.size()); capacity <= grownEnd_; ++capacity)
    Run(Fault{-1, -1, false, false, capacity});
}

INSTANTIATE_TEST_SUITE_P(Commits, CommitFaults, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CommitCase>& info) {
                           return std::string(info.param.name);
                         });

// A failed sync of the commit mark is the case where the file shows the new
// state but the disk may not hold it: the next commit, even without
// changes, must write the mark again before it reports success.
TEST(CommitAfterAFailedSync, WritesTheMarkAgainBeforeReportingSuccess) {
  const std::string start = WithFreeSpace();
  MemoryFiles files;
  std::vector<int64_t> ops;
  {
    files.Create("dry", start);
    c4_Storage t("dry", 1);
    c4_View w = t.GetAs("t[a:I,s:S,b:B]");
    SetRow(w, 0, 99, "changed");
    ASSERT_TRUE(t.Commit(false));
    ops = files["dry"].ops;
  }
  files.Create("db", start);
  c4_Storage s("db", 1);
  c4_View v = s.GetAs("t[a:I,s:S,b:B]");
  SetRow(v, 0, 99, "changed");
  MemoryFile& f = files["db"];
  // Only the sync after the commit mark fails; the mark then cannot be put
  // back either, so the layer takes the state the file shows.
  ASSERT_EQ(-1, ops[ops.size() - 3]);
  f.failAfterOps = int(ops.size()) - 3;
  EXPECT_FALSE(s.Commit(false));
  f.failAfterOps = -1;
  f.failing = false;
  const std::string durableBefore = f.durable;
  ASSERT_TRUE(s.Commit(false));
  EXPECT_NE(durableBefore, f.durable) << "the retry wrote nothing";
  files.Create("probe", f.durable);
  c4_Storage r("probe", 0);
  EXPECT_EQ(99, pA(r.GetAs("t[a:I,s:S,b:B]")[0]));
}

}  // namespace
