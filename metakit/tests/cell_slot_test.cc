// Cell reads and writes through the inline fast path: each case changes what
// a view's cached cell arrays depend on (commit, reopen, resize, restructure,
// row copies, temporary columns) and then checks that reads see the current
// cells and that every write still reaches the next commit.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <memory>
#include <string>

#include "mk4.h"
#include "test_support.h"

namespace {

c4_IntProp pA("a"), pB("b");
c4_DoubleProp pD("d");

struct Step {
  const char* name;
  // Runs on a storage that holds v[a:I,d:D] with 4 rows where a = row + 1,
  // d = row / 2; returns the expected a and d of row 2 after commit and reopen.
  std::function<void(c4_Storage&, c4_View&, int* a, double* d)> run;
};

void PrintTo(const Step& step, std::ostream* out) { *out << step.name; }

class CellSlotTest : public ::testing::TestWithParam<Step> {
 protected:
  std::string Path() const { return dir_.Path("cells.mk"); }

  void Fill() {
    c4_Storage storage(Path().c_str(), 1);
    c4_View v = storage.GetAs("v[a:I,d:D]");
    v.SetSize(4);
    for (int r = 0; r < 4; ++r) {
      pA(v[r]) = r + 1;
      pD(v[r]) = r / 2.0;
    }
    ASSERT_TRUE(storage.Commit());
  }

  mk_test::TempDir dir_;
};

TEST_P(CellSlotTest, WritesReachTheNextCommitAndReadsSeeThem) {
  Fill();
  int a = 0;
  double d = 0;
  {
    c4_Storage storage(Path().c_str(), 1);
    c4_View v = storage.GetAs("v[a:I,d:D]");
    GetParam().run(storage, v, &a, &d);
    EXPECT_EQ(a, pA(v[2])) << "before commit";
    EXPECT_EQ(d, pD(v[2])) << "before commit";
    ASSERT_TRUE(storage.Commit());
  }
  c4_Storage storage(Path().c_str(), 0);
  c4_View v = storage.GetAs("v[a:I,d:D]");
  EXPECT_EQ(a, pA(v[2]));
  EXPECT_EQ(d, pD(v[2]));
}

const Step kSteps[] = {
    {"WriteToAFreshlyLoadedColumn",
     [](c4_Storage&, c4_View& v, int* a, double* d) {
       pA(v[2]) = 70;
       pD(v[2]) = 7.5;
       *a = 70, *d = 7.5;
     }},
    {"WriteAgainAfterACommit",
     [](c4_Storage& s, c4_View& v, int* a, double* d) {
       pA(v[2]) = 5;
       ASSERT_TRUE(s.Commit());
       pA(v[2]) = 6;  // the column is clean again: this write must mark it
       pD(v[2]) = -1;
       *a = 6, *d = -1;
     }},
    {"ShrinkAndGrowAgain",
     [](c4_Storage&, c4_View& v, int* a, double* d) {
       v.SetSize(1);
       EXPECT_EQ(0, pA(v[2]));  // past the end: the cut-off cells are gone
       v.SetSize(4);
       EXPECT_EQ(0, pA(v[2]));
       EXPECT_EQ(0, pA(v[1]));  // row 1 was cut off too
       pD(v[2]) = 3;
       *a = 0, *d = 3;
     }},
    {"GrowFarPastTheArrays",
     [](c4_Storage&, c4_View& v, int* a, double* d) {
       v.SetSize(100000);  // arrays reallocate at the next write
       pA(v[99999]) = 1;
       pA(v[2]) = 9;
       *a = 9, *d = 1;
     }},
    {"RestructureKeepsTheValues",
     [](c4_Storage& s, c4_View& v, int* a, double* d) {
       s.GetAs("v[d:D,b:I,a:I]");
       pA(v[2]) = 11;
       pB(v[2]) = 12;
       *a = 11, *d = 1;
     }},
    {"RowCopyThenWrite",
     [](c4_Storage&, c4_View& v, int* a, double* d) {
       v.SetAt(2, v[3]);
       pA(v[1]) = 8;
       *a = 4, *d = 1.5;
     }},
    {"TemporaryColumnBesideDescribedOnes",
     [](c4_Storage& s, c4_View& v, int* a, double* d) {
       pB(v[2]) = 13;  // temporary: gone after the commit
       EXPECT_EQ(13, pB(v[2]));
       ASSERT_TRUE(s.Commit());
       EXPECT_EQ(0, pB(v[2]));
       pA(v[2]) = 14;
       *a = 14, *d = 1;
     }},
    {"OutOfRangeAndMistypedWritesAreDropped",
     [](c4_Storage&, c4_View& v, int* a, double* d) {
       pA(v[4]) = 99;
       pA(v[-1]) = 99;
       c4_IntProp("d")(v[2]) = 99;  // d is a double column
       EXPECT_EQ(0, pA(v[4]));
       EXPECT_EQ(0, pA(v[-1]));
       EXPECT_EQ(0, c4_IntProp("d")(v[2]));
       EXPECT_EQ(4, v.GetSize());
       *a = 3, *d = 1;
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, CellSlotTest, ::testing::ValuesIn(kSteps),
                         [](const ::testing::TestParamInfo<Step>& info) {
                           return std::string(info.param.name);
                         });

TEST(CellSlotInMemory, ViewWithoutStorageReadsAndWritesAtEveryRow) {
  c4_View v;
  v.SetSize(3);
  for (int r = 0; r < 3; ++r) pA(v[r]) = 10 * r;
  c4_View copy = v;
  copy.SetSize(2);
  EXPECT_EQ(10, pA(v[1]));
  EXPECT_EQ(0, pA(v[2]));
  pD(v[1]) = 2.5;
  EXPECT_EQ(2.5, pD(copy[1]));
}

}  // namespace
