// Commits that write a few changed int and double rows where the committed
// state holds them: every way of changing a cell reaches the file, columns
// that must be written whole still are, a reader open keeps its state, the
// playback of a rollback record survives faults of its own, and the side
// file that holds the record is made safely.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "internal/file_layer.h"
#include "mk4.h"
#include "test_support.h"

namespace {

using mk_test::MemoryFile;
using mk_test::MemoryFiles;

c4_IntProp pN("n");
c4_DoubleProp pD("d");

constexpr int kRows = 5000;
constexpr char kLayout[] = "w[n:I,d:D]";

// What the storage should hold.
struct Model {
  std::vector<int> n;
  std::vector<double> d;
};

Model Start() {
  Model m;
  for (int r = 0; r < kRows; ++r) {
    m.n.push_back(r * 3);  // 16 bits wide
    m.d.push_back(r / 9.0);
  }
  return m;
}

void Fill(c4_Storage& s, const Model& m) {
  c4_View v = s.GetAs(kLayout);
  v.SetSize(int(m.n.size()));
  for (size_t r = 0; r < m.n.size(); ++r) {
    pN(v[int(r)]) = m.n[r];
    pD(v[int(r)]) = m.d[r];
  }
}

::testing::AssertionResult Holds(c4_Storage& s, const Model& m) {
  c4_View v = s.GetAs(kLayout);
  if (v.GetSize() != int(m.n.size()))
    return ::testing::AssertionFailure() << v.GetSize() << " rows";
  for (int r = 0; r < v.GetSize(); ++r)
    if (pN(v[r]) != m.n[size_t(r)] || pD(v[r]) != m.d[size_t(r)])
      return ::testing::AssertionFailure()
             << "row " << r << ": " << int(pN(v[r])) << ", " << double(pD(v[r]));
  return ::testing::AssertionSuccess();
}

struct Change {
  const char* name;
  std::function<void(c4_View&, Model*)> apply;
  bool grows = false;  // the column no longer fits its place
};

void PrintTo(const Change& c, std::ostream* out) { *out << c.name; }

void SetN(c4_View& v, Model* m, int row, int value) {
  pN(v[row]) = value;
  m->n[size_t(row)] = value;
}

const Change kChanges[] = {
    // After the first write the column takes the inline path, which must
    // mark its rows too.
    {"IntsWrittenSlowlyThenInline",
     [](c4_View& v, Model* m) {
       SetN(v, m, 10, -1);
       SetN(v, m, 4321, 77);
       SetN(v, m, kRows - 1, 9);
     }},
    {"DoublesWrittenSlowlyThenInline",
     [](c4_View& v, Model* m) {
       pD(v[3]) = -2.5, m->d[3] = -2.5;
       pD(v[4000]) = 1e300, m->d[4000] = 1e300;
     }},
    {"RowCopied",
     [](c4_View& v, Model* m) {
       v.SetAt(2, v[4500]);
       m->n[2] = m->n[4500];
       m->d[2] = m->d[4500];
     }},
    {"RowsCutAndGrownBack",
     [](c4_View& v, Model* m) {
       v.SetSize(100);
       v.SetSize(kRows);
       for (int r = 100; r < kRows; ++r) m->n[size_t(r)] = 0, m->d[size_t(r)] = 0;
     }},
    {"ValueTooWideForTheColumn", [](c4_View& v, Model* m) { SetN(v, m, 7, 1 << 20); }, true},
    {"MostRowsChanged",
     [](c4_View& v, Model* m) {
       for (int r = 0; r < kRows; r += 100) SetN(v, m, r, -r);
     }},
};

class InPlaceRows : public ::testing::TestWithParam<Change> {
 protected:
  std::string Path() const { return dir_.Path("rows.mk"); }
  mk_test::TempDir dir_;
};

TEST_P(InPlaceRows, EveryChangeReachesTheFile) {
  Model model = Start();
  {
    c4_Storage s(Path().c_str(), 1);
    Fill(s, model);
    ASSERT_TRUE(s.Commit());
  }
  const size_t before = mk_test::ReadFile(Path()).size();
  {
    c4_Storage s(Path().c_str(), 1);
    c4_View v = s.GetAs(kLayout);
    GetParam().apply(v, &model);
    ASSERT_TRUE(s.Commit());
    // The writer's own rows still in the file read right after the commit,
    // and a second commit builds on the first.
    EXPECT_TRUE(Holds(s, model));
    SetN(v, &model, 2500, 5);
    ASSERT_TRUE(s.Commit());
  }
  EXPECT_FALSE(mk_test::FileExists(Path() + "-rollback"));
  const size_t after = mk_test::ReadFile(Path()).size();
  // Rows go where they lie, and a column written whole that no gap holds
  // goes over its committed copy when it fits there: the file grows by
  // directories, TOCs and small pieces only (under 10,000 bytes, a column).
  if (GetParam().grows)
    EXPECT_GT(after, before + 10000);
  else
    EXPECT_LT(after, before + 10000);
  c4_Storage r(Path().c_str(), 0);
  EXPECT_TRUE(Holds(r, model));
}

INSTANTIATE_TEST_SUITE_P(Changes, InPlaceRows, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<Change>& info) {
                           return std::string(info.param.name);
                         });

// Items: a few changed ones are written on their own, named in the memo
// list over the old inline bytes of their rows; the column's data stays.
c4_StringProp pS("s");
c4_BytesProp pB("b");
constexpr char kItems[] = "i[s:S,b:B]";

struct Items {
  std::vector<std::string> s, b;
};

struct ItemChange {
  const char* name;
  std::function<void(c4_View&, Items*)> apply;
};

void PrintTo(const ItemChange& c, std::ostream* out) { *out << c.name; }

void SetItem(c4_View& v, Items* m, int row, const std::string& s, const std::string& b) {
  pS(v[row]) = s.c_str();
  pB(v[row]) = c4_Bytes(b.data(), int(b.size()));
  m->s[size_t(row)] = s;
  m->b[size_t(row)] = b;
}

const ItemChange kItemChanges[] = {
    {"FewChanged",
     [](c4_View& v, Items* m) {
       SetItem(v, m, 0, "first", std::string("\0\1", 2));
       SetItem(v, m, 2500, "a longer text than the row had", "bytes");
       SetItem(v, m, 4999, "x", "y");
     }},
    {"ChangedTwiceAndBack",
     [](c4_View& v, Items* m) {
       const std::string s = m->s[8], b = m->b[8];
       SetItem(v, m, 8, "other", "other");
       SetItem(v, m, 8, s, b);
       SetItem(v, m, 10, "changed", "changed");
     }},
    {"LargeItemMadeSmall",
     [](c4_View& v, Items* m) { SetItem(v, m, 3, "small again", "small again"); }},
    {"ItemEmptied", [](c4_View& v, Items* m) { SetItem(v, m, 9, "", ""); }},
    {"ManyChanged",
     [](c4_View& v, Items* m) {
       for (int r = 0; r < 100; ++r) SetItem(v, m, r * 50, "many " + std::to_string(r), "m");
     }},
};

class InPlaceItems : public ::testing::TestWithParam<ItemChange> {
 protected:
  std::string Path() const { return dir_.Path("items.mk"); }
  mk_test::TempDir dir_;
};

::testing::AssertionResult HoldsItems(c4_Storage& st, const Items& m) {
  c4_View v = st.GetAs(kItems);
  if (v.GetSize() != int(m.s.size())) return ::testing::AssertionFailure() << v.GetSize();
  for (int r = 0; r < v.GetSize(); ++r) {
    const c4_Bytes b = pB(v[r]);
    if (std::string(pS(v[r])) != m.s[size_t(r)] ||
        std::string(reinterpret_cast<const char*>(b.Contents()), size_t(b.Size())) !=
            m.b[size_t(r)])
      return ::testing::AssertionFailure() << "row " << r << ": " << (const char*)pS(v[r]);
  }
  return ::testing::AssertionSuccess();
}

TEST_P(InPlaceItems, ReadBackBeforeAndAfterTheColumnIsWrittenWhole) {
  Items model;
  for (int r = 0; r < kRows; ++r) {
    model.s.push_back("row " + std::to_string(r));
    model.b.push_back(std::string(size_t(r % 7), char(r)));
  }
  model.s[3] = std::string(20000, 'L');  // stored as a large item
  {
    c4_Storage st(Path().c_str(), 1);
    c4_View v = st.GetAs(kItems);
    v.SetSize(kRows);
    for (int r = 0; r < kRows; ++r) SetItem(v, &model, r, model.s[size_t(r)], model.b[size_t(r)]);
    ASSERT_TRUE(st.Commit());
  }
  const size_t before = mk_test::ReadFile(Path()).size();
  {
    c4_Storage st(Path().c_str(), 1);
    c4_View v = st.GetAs(kItems);
    GetParam().apply(v, &model);
    ASSERT_TRUE(st.Commit());
    EXPECT_TRUE(HoldsItems(st, model));
  }
  // The data column (50,000 bytes) stays, or is written over its copy.
  EXPECT_LT(mk_test::ReadFile(Path()).size(), before + 10000);
  {
    c4_Storage r(Path().c_str(), 0);
    EXPECT_TRUE(HoldsItems(r, model));
  }
  // Another row: the columns are written whole, from what the file holds.
  {
    c4_Storage st(Path().c_str(), 1);
    c4_View v = st.GetAs(kItems);
    v.SetSize(kRows + 1);
    model.s.push_back("");
    model.b.push_back("");
    ASSERT_TRUE(st.Commit());
  }
  c4_Storage r(Path().c_str(), 0);
  EXPECT_TRUE(HoldsItems(r, model));
}

INSTANTIATE_TEST_SUITE_P(Changes, InPlaceItems, ::testing::ValuesIn(kItemChanges),
                         [](const ::testing::TestParamInfo<ItemChange>& info) {
                           return std::string(info.param.name);
                         });

// A reader reads its state's rows when it first uses them, so rows are
// written where they lie only while no reader is open.
TEST(InPlaceRowsWithReaders, AReaderOpenKeepsReadingItsState) {
  mk_test::TempDir dir;
  const std::string path = dir.Path("rows.mk");
  const Model start = Start();
  c4_Storage w(path.c_str(), 1);
  Fill(w, start);
  ASSERT_TRUE(w.Commit());
  c4_Storage r(path.c_str(), 0);
  ASSERT_TRUE(r.Strategy().IsValid());
  pN(w.GetAs(kLayout)[4000]) = -1;
  ASSERT_TRUE(w.Commit());
  EXPECT_TRUE(Holds(r, start));
}

// A crash between a commit's rows and its switch leaves the file showing the
// old state with new rows in it, and a live record beside it. Played back by
// the next writer's open, whatever of the playback fails, it opens as the old
// state.
TEST(InPlaceRowsPlayback, SurvivesFaultsOfItsOwn) {
  MemoryFiles files;
  // The cut-short image: the first commit, then the second one stopped by a
  // power loss just before its switch.
  Model old = Start(), changed;
  files.Create("db", "");
  {
    c4_Storage s("db", 1);
    Fill(s, old);
    ASSERT_TRUE(s.Commit(false));
  }
  const std::string start = files["db"].current;
  changed = old;
  std::vector<int64_t> ops;
  std::vector<size_t> sideOps;
  {
    c4_Storage s("db", 1);
    c4_View v = s.GetAs(kLayout);
    SetN(v, &changed, 1000, -7);
    SetN(v, &changed, 4999, -8);
    files["db"].ops.clear();
    files["db"].sideOps.clear();
    ASSERT_TRUE(s.Commit(false));
    ops = files["db"].ops;
    sideOps = files["db"].sideOps;
  }
  ASSERT_FALSE(sideOps.empty());
  // The switch is the fourth operation on the file from its end; the side
  // file's follow it.
  std::vector<size_t> onFile;
  for (size_t i = 0; i < ops.size(); ++i)
    if (std::find(sideOps.begin(), sideOps.end(), i) == sideOps.end()) onFile.push_back(i);
  ASSERT_GE(onFile.size(), 4u);
  const size_t switchAt = onFile[onFile.size() - 4];
  ASSERT_EQ(8, ops[switchAt]);
  mk_test::Image cut;
  {
    files.Create("db", start);
    c4_Storage s("db", 1);
    c4_View v = s.GetAs(kLayout);
    pN(v[1000]) = -7;
    pN(v[4999]) = -8;
    files["db"].lossAfterOps = int(switchAt);
    EXPECT_FALSE(s.Commit(false));
    cut = mk_test::Image{files["db"].durable, files["db-rollback"].durable};
  }
  ASSERT_FALSE(cut.side.empty());
  ASSERT_NE(start, cut.file) << "the rows must be in the file";
  // Another program that knows no record sees the old state with the new
  // rows in it, never a refused file.
  {
    files.Create("probe", cut.file);
    c4_Storage other("probe", 0);
    ASSERT_TRUE(other.Strategy().IsValid());
    EXPECT_FALSE(Holds(other, old));
  }
  mk_test::Table expected;
  {
    files.Create("expect", "");
    c4_Storage e("expect", 1);
    Fill(e, old);
    expected = mk_test::DumpStorage(e);
  }
  std::mt19937 random(25);
  int faults = 0;
  for (int at = 0;; ++at) {
    bool reached = false;
    for (bool transient : {false, true}) {
      SCOPED_TRACE("operation " + std::to_string(at) + (transient ? " fails once" : " fails"));
      files.CreateWithRecord("db", cut.file, cut.side);
      MemoryFile& f = files["db"];
      f.ops.clear();
      f.failAfterOps = at;
      f.transient = transient;
      {
        c4_Storage s("db", 1);
        reached = reached || f.failAfterOps < 0;
        if (s.Strategy().IsValid()) {
          EXPECT_TRUE(Holds(s, old));
        }
      }
      f.failAfterOps = -1;
      f.failing = false;
      for (const mk_test::Image& image : mk_test::CrashImages(files, "db", 4, &random)) {
        std::string why;
        const mk_test::Table t = mk_test::OpenImage(files, image, &why);
        ASSERT_EQ("", why);
        EXPECT_EQ("", mk_test::Difference(expected, t));
      }
      ++faults;
    }
    if (!reached) break;  // the playback no longer reaches the failing operation
  }
  EXPECT_GT(faults, 4);
}

// A column written over its committed copy keeps megabytes of old bytes in
// its record, which pass through memory a piece at a time. A switch that
// fails puts them back from the record at once; at every power loss of that
// commit the file opens as the old state, and a program that knows no
// record sees the old state once they are back.
TEST(InPlaceRowsPlayback, ALargeColumnGoesBackAfterAFailedSwitch) {
  constexpr int kBig = 600000;  // cells of 32 bits: 2.4 MB, three pieces
  constexpr char kBigLayout[] = "b[big:I]";
  c4_IntProp pBig("big");
  auto fill = [&](c4_Storage& s, int salt) {
    c4_View v = s.GetAs(kBigLayout);
    v.SetSize(kBig);
    for (int r = 0; r < kBig; ++r) pBig(v[r]) = r * 3000 + salt;  // every row changes
  };
  MemoryFiles files;
  mk_test::Table expectOld, expectNew;
  for (int salt : {1, 2}) {
    files.Create("expect", "");
    c4_Storage e("expect", 1);
    fill(e, salt);
    (salt == 1 ? expectOld : expectNew) = mk_test::DumpStorage(e);
  }
  files.Create("db", "");
  {
    c4_Storage s("db", 1);
    fill(s, 1);
    ASSERT_TRUE(s.Commit(false));
  }
  const std::string start = files["db"].current;
  std::vector<int64_t> ops;
  std::vector<size_t> sideOps;
  {
    c4_Storage s("db", 1);
    fill(s, 2);
    files["db"].ops.clear();
    files["db"].sideOps.clear();
    ASSERT_TRUE(s.Commit(false));
    ops = files["db"].ops;
    sideOps = files["db"].sideOps;
  }
  int64_t recorded = 0;
  for (size_t i : sideOps) recorded += std::max<int64_t>(ops[i], 0);
  ASSERT_GT(recorded, 4 * kBig) << "the column goes over its copy";
  std::vector<size_t> onFile;
  for (size_t i = 0; i < ops.size(); ++i)
    if (std::find(sideOps.begin(), sideOps.end(), i) == sideOps.end()) onFile.push_back(i);
  ASSERT_GE(onFile.size(), 4u);
  const size_t switchAt = onFile[onFile.size() - 4];
  ASSERT_EQ(8, ops[switchAt]);
  for (int loss = 0;; ++loss) {
    SCOPED_TRACE("power lost after " + std::to_string(loss) + " operations");
    files.Create("db", start);
    MemoryFile& f = files["db"];
    {
      c4_Storage s("db", 1);
      fill(s, 2);
      f.failAfterOps = int(switchAt);
      f.transient = true;
      f.lossAfterOps = loss;
      EXPECT_FALSE(s.Commit(false));
      if (f.lossAfterOps > 0) {
        // No power loss: the old bytes are back, and the next commit works.
        EXPECT_TRUE(f.current == start) << "the old bytes must be back";
        f.lossAfterOps = -1;
        EXPECT_TRUE(s.Commit(false));
      }
    }
    const mk_test::Image image{f.durable,
                               files.Has("db-rollback") ? files["db-rollback"].durable : ""};
    std::string why;
    const mk_test::Table t = mk_test::OpenImage(files, image, &why);
    ASSERT_EQ("", why);
    if (f.lossAfterOps != -1) {
      EXPECT_EQ("", mk_test::Difference(expectOld, t));
      continue;
    }
    EXPECT_EQ("", mk_test::Difference(expectNew, t));
    break;
  }
}

// ---- the side file ----

std::unique_ptr<mk_internal::FileLayer> OpenWritable(const std::string& path) {
  mk_internal::OpenResult result;
  return mk_internal::OpenPosixFile(path.c_str(), true, &result);
}

bool CanCreateSide(mk_internal::FileLayer* file) {
  mk_internal::OpenResult result;
  return file->OpenSideFile(true, &result) != nullptr;
}

TEST(RollbackSideFile, LiesBesideTheFileItselfWithItsPermissions) {
  mk_test::TempDir dir;
  const std::string real = dir.Path("real.mk"), link = dir.Path("link.mk");
  mk_test::WriteFile(real, "");
  ASSERT_EQ(0, ::chmod(real.c_str(), 0640));
  ASSERT_EQ(0, ::symlink("real.mk", link.c_str()));
  const mode_t mask = ::umask(077);
  {
    auto file = OpenWritable(link);
    ASSERT_TRUE(file);
    EXPECT_TRUE(CanCreateSide(file.get()));
  }
  ::umask(mask);
  struct stat st;
  ASSERT_EQ(0, ::lstat((real + "-rollback").c_str(), &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(0640u, st.st_mode & 0777);
  EXPECT_FALSE(mk_test::FileExists(link + "-rollback"));
}

TEST(RollbackSideFile, IsNeverMadeWhereAnotherOpenCouldMissIt) {
  mk_test::TempDir dir;
  const std::string path = dir.Path("db.mk");
  mk_test::WriteFile(path, "");
  auto file = OpenWritable(path);
  ASSERT_TRUE(file);
  // A name planted where the side file goes is neither followed nor taken.
  const std::string target = dir.Path("target");
  mk_test::WriteFile(target, "keep");
  ASSERT_EQ(0, ::symlink(target.c_str(), (path + "-rollback").c_str()));
  EXPECT_FALSE(CanCreateSide(file.get()));
  mk_internal::OpenResult result;
  EXPECT_EQ(nullptr, file->OpenSideFile(false, &result));
  EXPECT_EQ(mk_internal::OpenResult::kFailed, result);
  EXPECT_EQ("keep", mk_test::ReadFile(target));
  ASSERT_EQ(0, ::unlink((path + "-rollback").c_str()));
  // A second name of the file (a hard link) would not find the record.
  ASSERT_EQ(0, ::link(path.c_str(), dir.Path("other.mk").c_str()));
  EXPECT_FALSE(CanCreateSide(file.get()));
  ASSERT_EQ(0, ::unlink(dir.Path("other.mk").c_str()));
  // Nor does a forked child make one for its parent's file.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(CanCreateSide(file.get()) ? 1 : 0);
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(mk_test::FileExists(path + "-rollback"));
  EXPECT_TRUE(CanCreateSide(file.get()));
}

// A storage with a second name commits, writing its changes whole.
TEST(RollbackSideFile, AFileWithTwoNamesCommitsWithoutOne) {
  mk_test::TempDir dir;
  const std::string path = dir.Path("db.mk");
  Model model = Start();
  {
    c4_Storage s(path.c_str(), 1);
    Fill(s, model);
    ASSERT_TRUE(s.Commit());
  }
  ASSERT_EQ(0, ::link(path.c_str(), dir.Path("other.mk").c_str()));
  const size_t before = mk_test::ReadFile(path).size();
  {
    c4_Storage s(path.c_str(), 1);
    c4_View v = s.GetAs(kLayout);
    SetN(v, &model, 3, 4);
    ASSERT_TRUE(s.Commit());
  }
  EXPECT_GT(mk_test::ReadFile(path).size(), before);
  c4_Storage r(dir.Path("other.mk").c_str(), 0);
  EXPECT_TRUE(Holds(r, model));
}

}  // namespace
