// The free-row set against a plain ordered set: members, and the next and
// previous member from any row, over rows that span many words and groups.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "metakit_row_set.h"

namespace {

int NextIn(const std::set<int>& set, int row) {
  auto it = set.upper_bound(row);
  return it == set.end() ? -1 : *it;
}

int PreviousIn(const std::set<int>& set, int row) {
  auto it = set.lower_bound(row);
  return it == set.begin() ? -1 : *--it;
}

TEST(MetakitRowSet, AgreesWithAnOrderedSet) {
  // Sparse sets make the scans cross empty words and groups; dense ones
  // keep them inside a word.
  for (int rows : {1, 63, 64, 65, 4096, 4097, 300000}) {
    for (int percent : {0, 1, 50, 100}) {
      SCOPED_TRACE(std::to_string(rows) + " rows, " + std::to_string(percent) + "%");
      std::mt19937 random(static_cast<unsigned>(rows + percent));
      vd_MetakitRowSet set;
      std::set<int> expected;
      for (int r = 0; r < rows; ++r)
        if (static_cast<int>(random() % 100) < percent) {
          set.Insert(r);
          expected.insert(r);
        }
      // Some members go again, as rows are taken from a free list.
      for (int i = 0; i < rows / 4; ++i) {
        int r = static_cast<int>(random() % static_cast<unsigned>(rows));
        set.Erase(r);
        expected.erase(r);
      }
      for (int probe = 0; probe < 2000; ++probe) {
        int r = static_cast<int>(random() % static_cast<unsigned>(rows + 130)) - 65;
        ASSERT_EQ(set.Contains(r), expected.count(r) == 1) << r;
        ASSERT_EQ(set.Next(r), NextIn(expected, r)) << r;
        ASSERT_EQ(set.Previous(r), PreviousIn(expected, r)) << r;
      }
      EXPECT_EQ(set.Next(-1), expected.empty() ? -1 : *expected.begin());
      EXPECT_EQ(set.Previous(rows + 1000), expected.empty() ? -1 : *expected.rbegin());
    }
  }
}

}  // namespace
