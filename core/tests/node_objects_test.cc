// Tests of a storage's table of node objects: random enters and removals
// (through growth and the markers removals leave) against a map, walks that
// remove each entry they hand out, and the IDs it refuses.
#include <map>
#include <random>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "internal/node_objects.h"

namespace {

// Stand-ins for object addresses: the table never follows them.
vd_NodeImpl* Fake(int id) { return reinterpret_cast<vd_NodeImpl*>(static_cast<intptr_t>(id) * 16 + 8); }

void ExpectSame(const vd_NodeObjectTable& table, const std::map<int, vd_NodeImpl*>& model,
                const std::string& where) {
  ASSERT_EQ(table.Size(), model.size()) << where;
  std::map<int, vd_NodeImpl*> walked;
  for (long slot = table.NextEntry(0); slot >= 0; slot = table.NextEntry(slot + 1))
    ASSERT_TRUE(walked.emplace(table.IDAt(slot), table.ObjectAt(slot)).second) << where;
  ASSERT_EQ(walked, model) << where;
}

class NodeObjectTableModel : public ::testing::TestWithParam<unsigned> {};

TEST_P(NodeObjectTableModel, AnswersAsAMapThroughGrowthAndRemovals) {
  std::mt19937 random(GetParam());
  auto pick = [&](int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random); };
  vd_NodeObjectTable table;
  std::map<int, vd_NodeImpl*> model;
  for (int step = 0; step < 60000; ++step) {
    // IDs from a range that the table fills and empties by turns, so that
    // removals leave many markers between growths.
    const int range = step % 20000 < 10000 ? 5000 : 40000;
    const int id = pick(range);
    const bool growing = step % 6000 < 4000;
    if (pick(10) < (growing ? 7 : 3)) {
      bool isNew = false;
      vd_NodeImpl** cell = table.Enter(id, &isNew);
      ASSERT_NE(cell, nullptr);
      ASSERT_EQ(isNew, model.count(id) == 0) << "step " << step;
      if (isNew) {
        ASSERT_EQ(*cell, nullptr);
        *cell = Fake(id);
        model[id] = Fake(id);
      } else {
        ASSERT_EQ(*cell, model[id]);
      }
    } else {
      ASSERT_EQ(table.Remove(id), model.erase(id) == 1) << "step " << step;
    }
    ASSERT_EQ(table.Contains(id), model.count(id) == 1) << "step " << step;
    ASSERT_EQ(table.Object(id), model.count(id) ? model[id] : nullptr) << "step " << step;
    if (step % 5000 == 0) ExpectSame(table, model, "step " + std::to_string(step));
  }
  ExpectSame(table, model, "end");
  // A walk that removes every entry it hands out meets each once.
  std::set<int> met;
  for (long slot = table.NextEntry(0); slot >= 0; slot = table.NextEntry(slot + 1)) {
    ASSERT_TRUE(met.insert(table.IDAt(slot)).second);
    table.RemoveAt(slot);
  }
  ASSERT_EQ(met.size(), model.size());
  ExpectSame(table, {}, "emptied");
  table.ReleaseIfEmpty();
  EXPECT_EQ(table.NextEntry(0), -1);
  bool isNew = false;
  ASSERT_NE(table.Enter(7, &isNew), nullptr);
  EXPECT_TRUE(isNew);
  EXPECT_TRUE(table.Contains(7));
}

INSTANTIATE_TEST_SUITE_P(Seeds, NodeObjectTableModel, ::testing::Values(1u, 5u, 99u));

TEST(NodeObjectTable, KeepsAnEnteredNullAndRefusesNegativeIDs) {
  vd_NodeObjectTable table;
  EXPECT_FALSE(table.Contains(0));
  EXPECT_EQ(table.NextEntry(0), -1);
  bool isNew = true;
  EXPECT_EQ(table.Enter(-1, &isNew), nullptr);
  EXPECT_FALSE(isNew);
  EXPECT_FALSE(table.Remove(-1));
  // An entry whose object is still NULL counts as an entry.
  ASSERT_NE(table.Enter(0, &isNew), nullptr);
  EXPECT_TRUE(isNew);
  EXPECT_TRUE(table.Contains(0));
  EXPECT_EQ(table.Object(0), nullptr);
  EXPECT_EQ(table.Size(), 1u);
  EXPECT_TRUE(table.Remove(0));
  EXPECT_FALSE(table.Remove(0));
  EXPECT_EQ(table.Size(), 0u);
}

// A table of many entries takes its slots in one large block (on huge pages
// where the system has them); lookups ahead change nothing.
TEST(NodeObjectTable, ALargeTableFindsEveryEntry) {
  vd_NodeObjectTable table;
  constexpr int kEntries = 300000;
  for (int id = 0; id < kEntries; ++id) {
    table.Prefetch(id);
    vd_NodeImpl** cell = table.Enter(id * 3, nullptr);
    ASSERT_NE(cell, nullptr);
    *cell = Fake(id * 3);
  }
  ASSERT_EQ(table.Size(), static_cast<size_t>(kEntries));
  for (int id = 0; id < 3 * kEntries; ++id) {
    table.Prefetch(id);
    ASSERT_EQ(table.Object(id), id % 3 == 0 ? Fake(id) : nullptr) << id;
  }
  table.Prefetch(-1);
  EXPECT_FALSE(table.Contains(-1));
}

}  // namespace
