// Tests of the blocked rank list of a wide node's index: random inserts and
// removals, bunched so that blocks split and empty, against a plain vector;
// and the refusals that keep it a list of distinct vertices.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/vertex_ranks.h"

namespace {

void ExpectSame(const vd_VertexRanks& ranks, const std::vector<int>& model,
                const std::string& where) {
  ASSERT_EQ(ranks.Size(), static_cast<int>(model.size())) << where;
  std::vector<int> walked;
  ranks.ForEach([&](int vertexID) { walked.push_back(vertexID); });
  ASSERT_EQ(walked, model) << where;
  for (size_t i = 0; i < model.size(); ++i) {
    ASSERT_EQ(ranks.At(static_cast<int>(i) + 1), model[i]) << where << " rank " << i + 1;
    ASSERT_EQ(ranks.RankOf(model[i]), static_cast<int>(i) + 1) << where << " id " << model[i];
  }
  ASSERT_EQ(ranks.Last(), model.empty() ? -1 : model.back()) << where;
  ASSERT_EQ(ranks.At(0), -1) << where;
  ASSERT_EQ(ranks.At(static_cast<int>(model.size()) + 1), -1) << where;
}

// Seeds: each run grows the list past several blocks with inserts bunched
// around one moving place, then empties most of it the same way.
class VertexRanksModel : public ::testing::TestWithParam<unsigned> {};

TEST_P(VertexRanksModel, AnswersAsAVectorThroughSplitsAndEmptiedBlocks) {
  std::mt19937 random(GetParam());
  auto pick = [&](int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random); };
  vd_VertexRanks ranks;
  std::vector<int> model;
  int nextID = 0;
  int focus = 1;
  for (int step = 0; step < 12000; ++step) {
    const bool growing = step < 7000;
    const int size = static_cast<int>(model.size());
    if (pick(50) == 0) focus = pick(size + 1) + 1;
    if (growing ? pick(10) < 8 : pick(10) < 2) {
      int rank = std::min(size + 1, std::max(1, focus + pick(9) - 4));
      // IDs far apart and out of order, as rows of a used file are.
      int id = (nextID++ * 7919) % 1000003;
      ASSERT_TRUE(ranks.Insert(rank, id)) << "step " << step;
      model.insert(model.begin() + (rank - 1), id);
    } else if (size > 0) {
      int rank = std::min(size, std::max(1, focus + pick(9) - 4));
      ASSERT_EQ(ranks.Erase(rank), model[rank - 1]) << "step " << step;
      model.erase(model.begin() + (rank - 1));
    }
    if (step % 1000 == 0) ExpectSame(ranks, model, "step " + std::to_string(step));
  }
  ExpectSame(ranks, model, "end");
  while (!model.empty()) {
    int rank = pick(static_cast<int>(model.size())) + 1;
    ASSERT_EQ(ranks.Erase(rank), model[rank - 1]);
    model.erase(model.begin() + (rank - 1));
  }
  ExpectSame(ranks, model, "emptied");
  // An emptied list takes vertices again.
  ASSERT_TRUE(ranks.Insert(1, 5));
  ASSERT_TRUE(ranks.Insert(1, 6));
  ExpectSame(ranks, {6, 5}, "refilled");
}

INSTANTIATE_TEST_SUITE_P(Seeds, VertexRanksModel, ::testing::Values(1u, 7u, 2024u));

TEST(VertexRanks, RefusesRanksOutsideTheListAndVerticesItHolds) {
  vd_VertexRanks ranks;
  EXPECT_FALSE(ranks.Insert(0, 1));
  EXPECT_FALSE(ranks.Insert(2, 1));
  EXPECT_FALSE(ranks.Insert(1, -1));
  EXPECT_EQ(ranks.Erase(1), -1);
  EXPECT_TRUE(ranks.Insert(1, 10));
  EXPECT_TRUE(ranks.Insert(2, 20));
  EXPECT_FALSE(ranks.Insert(1, 20));  // already held
  EXPECT_EQ(ranks.Erase(3), -1);
  EXPECT_EQ(ranks.RankOf(30), -1);
  ExpectSame(ranks, {10, 20}, "after refusals");
  // A removed vertex may come back elsewhere.
  EXPECT_EQ(ranks.Erase(1), 10);
  EXPECT_EQ(ranks.RankOf(10), -1);
  EXPECT_TRUE(ranks.Insert(2, 10));
  ExpectSame(ranks, {20, 10}, "moved");
}

}  // namespace
