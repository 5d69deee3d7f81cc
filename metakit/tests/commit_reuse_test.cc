// Columns assigned again with the values they already hold keep their place
// on disk at the next commit, as do columns with a few changed rows (written
// where they lie): the file does not grow by them, they are read back
// intact, and later commits never place new pieces over them.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "mk4.h"
#include "test_support.h"

namespace {

c4_IntProp pA("a"), pK("k");
c4_DoubleProp pD("d");
c4_StringProp pS("s");

constexpr int kRows = 20000;

int AValue(int r) { return r * 40503; }  // 32-bit wide: 80,000 bytes on disk
double DValue(int r) { return r / 3.0; }
std::string SValue(int r) { return "row " + std::to_string(r); }

long long SizeOf(const std::string& path) { return (long long)mk_test::ReadFile(path).size(); }

void Fill(const std::string& path) {
  c4_Storage storage(path.c_str(), 1);
  c4_View v = storage.GetAs("v[a:I,d:D,s:S,k:I]");
  v.SetSize(kRows);
  for (int r = 0; r < kRows; ++r) {
    pA(v[r]) = AValue(r);
    pD(v[r]) = DValue(r);
    pS(v[r]) = SValue(r).c_str();
    pK(v[r]) = r;
  }
  ASSERT_TRUE(storage.Commit());
}

void ExpectContents(const std::string& path, int changedRow, int k) {
  c4_Storage storage(path.c_str(), 0);
  ASSERT_TRUE(storage.Strategy().IsValid());
  c4_View v = storage.GetAs("v[a:I,d:D,s:S,k:I]");
  ASSERT_EQ(kRows, v.GetSize());
  for (int r = 0; r < kRows; ++r) {
    ASSERT_EQ(r == changedRow ? -1 : AValue(r), pA(v[r])) << r;
    ASSERT_EQ(DValue(r), pD(v[r])) << r;
    ASSERT_EQ(SValue(r), std::string(pS(v[r]))) << r;
    ASSERT_EQ(r == 0 ? k : r, pK(v[r])) << r;
  }
}

struct Rewrite {
  const char* name;
  std::function<void(c4_View&)> apply;
  int changedRow;     // row whose a became -1, or -1 for none
  long long minimum;  // bounds of the file's growth at the commit
  long long maximum;
};

void PrintTo(const Rewrite& rewrite, std::ostream* out) { *out << rewrite.name; }

class CommitReuse : public ::testing::TestWithParam<Rewrite> {
 protected:
  std::string Path() const { return dir_.Path("reuse.mk"); }
  mk_test::TempDir dir_;
};

TEST_P(CommitReuse, EqualColumnsKeepTheirPlaceAndChangedOnesMove) {
  Fill(Path());
  const long long before = SizeOf(Path());
  {
    c4_Storage storage(Path().c_str(), 1);
    c4_View v = storage.GetAs("v[a:I,d:D,s:S,k:I]");
    GetParam().apply(v);
    ASSERT_TRUE(storage.Commit());
  }
  const long long growth = SizeOf(Path()) - before;
  EXPECT_GE(growth, GetParam().minimum);
  EXPECT_LE(growth, GetParam().maximum);
  ExpectContents(Path(), GetParam().changedRow, 0);

  // Later commits reuse the freed space; the kept columns must survive them.
  for (int k = 1; k <= 3; ++k) {
    {
      c4_Storage storage(Path().c_str(), 1);
      pK(storage.GetAs("v[a:I,d:D,s:S,k:I]")[0]) = k;
      ASSERT_TRUE(storage.Commit());
    }
    ExpectContents(Path(), GetParam().changedRow, k);
  }
}

const Rewrite kRewrites[] = {
    {"EveryColumnAssignedItsOwnValues",
     [](c4_View& v) {
       for (int r = 0; r < kRows; ++r) {
         pA(v[r]) = AValue(r);
         pD(v[r]) = DValue(r);
         pS(v[r]) = SValue(r).c_str();
       }
     },
     -1, 0, 1000},
    // The changed row is written where it lies: the file does not grow.
    {"OneIntChangedAmongEqualOnes",
     [](c4_View& v) {
       for (int r = 0; r < kRows; ++r) pA(v[r]) = r == 7 ? -1 : AValue(r);
       for (int r = 0; r < kRows; ++r) pD(v[r]) = DValue(r);
     },
     7, 0, 1000},
    {"RowCopiesOfEqualRows",
     [](c4_View& v) {
       for (int r = 0; r < kRows; ++r) v.SetAt(r, v[r]);  // the same row: marks nothing
       v.SetSize(kRows + 1);
       v.SetSize(kRows);  // every column marked, none changed
     },
     -1, 0, 1000},
};

INSTANTIATE_TEST_SUITE_P(Cases, CommitReuse, ::testing::ValuesIn(kRewrites),
                         [](const ::testing::TestParamInfo<Rewrite>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
