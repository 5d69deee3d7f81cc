// Tests of the vertex-ID cache: over randomised sequences of adds, moves
// (within a node and between nodes), renames, detaches and value changes, a
// storage whose nodes cache vertex positions and one with caching turned off
// (state bit 128) must both answer every lookup as a plain model says.
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "node_test_driver.h"
#include "vandrel.h"

namespace {

using vd_test::kNodeTestDriverName;

// One vertex of the model: its name and the int it holds (values are unique,
// so they identify vertices).
struct ModelVertex {
  std::string name;
  int value;
};
using ModelList = std::vector<ModelVertex>;

const char* const kNames[] = {"a", "b", "c", "d"};

// The same graph in one storage: the root and one detached node kept by a
// handle, between which vertices move.
struct Graph {
  vd_Storage storage;
  vd_Node nodes[2];

  Graph(const std::string& name, int state) {
    storage = vd_Storage(name.c_str(), kNodeTestDriverName, state);
    storage.GetRootNode(nodes[0]);
    storage.CreateDetachedNode(nodes[1]);
  }
};

class CacheModel {
 public:
  explicit CacheModel(unsigned seed) : random(seed) {}

  // Checks every lookup the operations offer against the model, twice, so
  // that the second round is answered from whatever the first cached.
  void CheckAgainstModel(const Graph& graph, const std::string& where) {
    for (int round = 0; round < 2; ++round) {
      for (int n = 0; n < 2; ++n) CheckNode(graph.nodes[n], lists[n], where);
    }
  }

  void CheckNode(const vd_Node& node, const ModelList& list, const std::string& where) {
    ASSERT_EQ(node.VertexCount(), static_cast<int>(list.size())) << where;
    for (size_t i = 0; i < list.size(); ++i) {
      int rank = static_cast<int>(i) + 1;
      int value = -1;
      ASSERT_TRUE(node.GetVertexByRank(rank, value)) << where << " rank " << rank;
      ASSERT_EQ(value, list[i].value) << where << " rank " << rank;
      ASSERT_STREQ(node.VertexName(rank), list[i].name.c_str()) << where;
    }
    for (const char* name : kNames) {
      int nth = 0;
      for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].name != name) continue;
        ++nth;
        int value = -1;
        ASSERT_TRUE(node.GetNthVertex(name, nth, value)) << where;
        ASSERT_EQ(value, list[i].value) << where << " " << name << nth;
        ASSERT_EQ(node.VertexRank(name, nth), static_cast<int>(i) + 1)
            << where << " " << name << nth;
      }
      ASSERT_EQ(node.VertexCountWithName(name), nth) << where;
      ASSERT_FALSE(node.Exists(name, nth + 1)) << where;
      ASSERT_EQ(node.VertexRank(name, nth + 1), -1) << where;
    }
    ASSERT_EQ(node.VertexRank("a", 0), -1) << where;
    int none = 0;
    ASSERT_FALSE(node.GetVertexByRank(0, none)) << where;
    ASSERT_FALSE(node.GetVertexByRank(static_cast<int>(list.size()) + 1, none)) << where;
  }

  // Runs one random operation on both graphs and the model; returns a
  // description for failure messages.
  std::string Step(Graph& cached, Graph& uncached) {
    int n = Pick(2);
    ModelList& list = lists[n];
    int count = static_cast<int>(list.size());
    int choice = count == 0 ? 0 : Pick(6);
    switch (choice) {
      case 0:
      case 1:
        return Add(cached, uncached, n);
      case 2:
        return MoveWithin(cached, uncached, n);
      case 3:
        return MoveAcross(cached, uncached, n);
      case 4: {
        int rank = Pick(count) + 1;
        const char* name = kNames[Pick(4)];
        EXPECT_TRUE(cached.nodes[n].RenameVertex(rank, name));
        EXPECT_TRUE(uncached.nodes[n].RenameVertex(rank, name));
        list[rank - 1].name = name;
        return "rename " + std::to_string(rank) + " to " + name;
      }
      default:
        return Detach(cached, uncached, n);
    }
  }

  // Gives node n `count` vertices at the end before the random steps, so
  // that the node starts wide enough to keep an index of its list.
  void Fill(Graph& cached, Graph& uncached, int n, int count) {
    for (int i = 0; i < count; ++i) {
      const char* name = kNames[Pick(4)];
      int value = nextValue++;
      for (Graph* graph : {&cached, &uncached}) {
        int rank = 0;
        EXPECT_TRUE(graph->nodes[n].AddVertex(name, VD_IOLAST, rank, value));
      }
      lists[n].push_back(ModelVertex{name, value});
    }
  }

  ModelList lists[2];

 private:
  int Pick(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random); }

  std::string Add(Graph& cached, Graph& uncached, int n) {
    ModelList& list = lists[n];
    int count = static_cast<int>(list.size());
    const char* name = kNames[Pick(4)];
    int value = nextValue++;
    vd_InsertOrder io;
    int rank = 0;
    int position;  // 0-based place in the model
    switch (count == 0 ? Pick(2) : Pick(5)) {
      case 0:
        io = VD_IOLAST, position = count;
        break;
      case 1:
        io = VD_IOFIRST, position = 0;
        break;
      case 2:
        io = VD_IOAT, rank = Pick(count + 1) + 1, position = rank - 1;
        break;
      case 3:
        io = VD_IOBEFORE, rank = Pick(count + 1) + 1, position = rank - 1;
        break;
      default:
        io = VD_IOAFTER, rank = Pick(count) + 1, position = rank;
        break;
    }
    int cachedRank = rank, uncachedRank = rank;
    EXPECT_TRUE(cached.nodes[n].AddVertex(name, io, cachedRank, value));
    EXPECT_TRUE(uncached.nodes[n].AddVertex(name, io, uncachedRank, value));
    EXPECT_EQ(cachedRank, position + 1);
    EXPECT_EQ(uncachedRank, position + 1);
    list.insert(list.begin() + position, ModelVertex{name, value});
    return "add " + std::string(name) + " io " + std::to_string(io) + " rank " +
           std::to_string(rank);
  }

  // Where a move by (io, r) of a vertex leaves it among `others` vertices
  // (the target's list without it): the 0-based position.
  static int MovedPosition(vd_InsertOrder io, int r, int others, int from) {
    // from: the vertex's old 0-based position in this list, or -1.
    int countWith = from >= 0 ? others + 1 : others;
    switch (io) {
      case VD_IOFIRST:
        return 0;
      case VD_IOLAST:
        return others;
      case VD_IOAT:
        if (r == 1) return 0;
        if (r < 0 || r > countWith) return others;
        return r - 1;
      default:  // VD_IOAFTER
        if (r == 0) return 0;
        if (r < 0 || r >= countWith) return others;
        return r;
    }
  }

  vd_InsertOrder PickMoveOrder(int& r, int countWith) {
    switch (Pick(4)) {
      case 0:
        return VD_IOFIRST;
      case 1:
        return VD_IOLAST;
      case 2:
        r = Pick(countWith + 2) + 1;  // past the end too
        return VD_IOAT;
      default:
        r = Pick(countWith + 1);  // 0 to count
        return VD_IOAFTER;
    }
  }

  std::string MoveWithin(Graph& cached, Graph& uncached, int n) {
    ModelList& list = lists[n];
    int count = static_cast<int>(list.size());
    int from = Pick(count);
    int r = 0;
    vd_InsertOrder io = PickMoveOrder(r, count);
    for (Graph* graph : {&cached, &uncached}) {
      vd_Vertex vertex;
      EXPECT_TRUE(graph->nodes[n].GetVertexRefByRank(from + 1, vertex));
      EXPECT_TRUE(graph->nodes[n].MoveVertex(vertex, io, r));
    }
    ModelVertex moved = list[from];
    list.erase(list.begin() + from);
    int to = MovedPosition(io, r, count - 1, from);
    list.insert(list.begin() + to, moved);
    return "move within " + std::to_string(from + 1) + " io " + std::to_string(io) + " r " +
           std::to_string(r);
  }

  std::string MoveAcross(Graph& cached, Graph& uncached, int n) {
    int target = 1 - n;
    ModelList& source = lists[n];
    ModelList& list = lists[target];
    int from = Pick(static_cast<int>(source.size()));
    int count = static_cast<int>(list.size());
    int r = 0;
    vd_InsertOrder io = PickMoveOrder(r, count);
    for (Graph* graph : {&cached, &uncached}) {
      vd_Vertex vertex;
      EXPECT_TRUE(graph->nodes[n].GetVertexRefByRank(from + 1, vertex));
      EXPECT_TRUE(graph->nodes[target].MoveVertex(vertex, io, r));
    }
    ModelVertex moved = source[from];
    source.erase(source.begin() + from);
    list.insert(list.begin() + MovedPosition(io, r, count, -1), moved);
    return "move across " + std::to_string(from + 1) + " io " + std::to_string(io) + " r " +
           std::to_string(r);
  }

  std::string Detach(Graph& cached, Graph& uncached, int n) {
    ModelList& list = lists[n];
    int position = Pick(static_cast<int>(list.size()));
    if (Pick(2) == 0) {
      EXPECT_TRUE(cached.nodes[n].DetachVertexByRank(position + 1));
      EXPECT_TRUE(uncached.nodes[n].DetachVertexByRank(position + 1));
    } else {
      const std::string name = list[position].name;
      int nth = 0;
      for (int i = 0; i <= position; ++i) nth += list[i].name == name ? 1 : 0;
      EXPECT_TRUE(cached.nodes[n].DetachVertex(name.c_str(), nth));
      EXPECT_TRUE(uncached.nodes[n].DetachVertex(name.c_str(), nth));
    }
    list.erase(list.begin() + position);
    return "detach " + std::to_string(position + 1);
  }

  std::mt19937 random;
  int nextValue = 100;
};

// Seeds, and the number of vertices each node starts with: narrow nodes
// keep no index, wide ones keep one through adds, moves and detaches.
class VertexIDCacheModel : public ::testing::TestWithParam<std::tuple<unsigned, int>> {
 protected:
  void SetUp() override { vd_test::UseNodeTestDriver(); }
};

TEST_P(VertexIDCacheModel, CachedAndUncachedNodesAnswerAsTheModel) {
  unsigned seed = std::get<0>(GetParam());
  int startWith = std::get<1>(GetParam());
  std::string base = "cache-model-" + std::to_string(seed) + "-" + std::to_string(startWith);
  Graph cached(base + "-on", VD_DEFAULTSTATE);
  Graph uncached(base + "-off", VD_DEFAULTSTATE | VD_NOVERTEXCACHE);
  ASSERT_TRUE(cached.nodes[1].IsValid());
  ASSERT_TRUE(uncached.nodes[1].IsValid());
  // Priming on every flush must not change any answer either.
  if (seed % 2) cached.nodes[0].SetAdvisoryCachingPolicy(true, VD_CACHEBYNAME);
  CacheModel model(seed);
  for (int n = 0; n < 2; ++n) model.Fill(cached, uncached, n, startWith);
  model.CheckAgainstModel(cached, "filled, cached");
  for (int step = 0; step < 300; ++step) {
    std::string what = model.Step(cached, uncached);
    std::string where =
        "seed " + std::to_string(seed) + " step " + std::to_string(step) + " (" + what + ")";
    model.CheckAgainstModel(cached, where + " cached");
    model.CheckAgainstModel(uncached, where + " uncached");
    // One failing step is enough to read; the rest would repeat it.
    if (::testing::Test::HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, VertexIDCacheModel,
                         ::testing::Combine(::testing::Values(1u, 2u, 3u, 17u, 2024u),
                                            ::testing::Values(0, 100)));

// --- Cache edge cases on a small node --------------------------------------------

class VertexIDCacheEdges : public ::testing::Test {
 protected:
  void SetUp() override {
    vd_test::UseNodeTestDriver();
    name = std::string("cache-edges-") +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    storage = vd_Storage(name.c_str(), kNodeTestDriverName);
    ASSERT_TRUE(storage.GetRootNode(root));
    for (const char* vertexName : {"a", "b", "a", "a"}) {
      int rank = 0;
      ASSERT_TRUE(root.AddVertex(vertexName, VD_IOLAST, rank, value++));
    }
  }
  std::string name;
  vd_Storage storage;
  vd_Node root;
  int value = 1;
};

TEST_F(VertexIDCacheEdges, PrimedCacheAnswersEveryOccurrenceAndRank) {
  root.PreCache();
  EXPECT_EQ(root.VertexRank("a", 1), 1);
  EXPECT_EQ(root.VertexRank("b", 1), 2);
  EXPECT_EQ(root.VertexRank("a", 2), 3);
  EXPECT_EQ(root.VertexRank("a", 3), 4);
  EXPECT_EQ(root.VertexRank("a", 4), -1);
  int got = 0;
  EXPECT_TRUE(root.GetVertexByRank(4, got));
  EXPECT_EQ(got, 4);
}

TEST_F(VertexIDCacheEdges, AddingInFrontIsSeenByLookupsCachedBefore) {
  EXPECT_EQ(root.VertexRank("b"), 2);  // cached
  int got = 0;
  EXPECT_TRUE(root.GetVertexByRank(1, got));
  int rank = 0;
  ASSERT_TRUE(root.AddVertex("b", VD_IOFIRST, rank, 99));
  EXPECT_EQ(rank, 1);
  EXPECT_TRUE(root.GetVertexByRank(1, got));
  EXPECT_EQ(got, 99);
  EXPECT_EQ(root.VertexRank("b", 1), 1);
  EXPECT_EQ(root.VertexRank("b", 2), 3);
}

TEST_F(VertexIDCacheEdges, RenameThroughTheVertexIsSeenByTheNode) {
  EXPECT_EQ(root.VertexRank("b"), 2);  // cached in the node
  vd_Vertex b;
  ASSERT_TRUE(root.GetVertexRef("b", b));
  ASSERT_TRUE(b.Rename("z"));
  EXPECT_EQ(root.VertexRank("b"), -1);
  EXPECT_EQ(root.VertexRank("z"), 2);
}

TEST_F(VertexIDCacheEdges, DetachThroughTheVertexIsSeenByTheNode) {
  int got = 0;
  EXPECT_TRUE(root.GetVertexByRank(2, got));  // cached
  vd_Vertex b;
  ASSERT_TRUE(root.GetVertexRefByRank(2, b));
  ASSERT_TRUE(b.Detach());
  EXPECT_TRUE(root.GetVertexByRank(2, got));
  EXPECT_EQ(got, 3);
  EXPECT_EQ(root.VertexRank("a", 2), 2);
}

TEST_F(VertexIDCacheEdges, PolicyBitsComeBackAsTheOldPolicy) {
  EXPECT_EQ(root.SetAdvisoryCachingPolicy(true, 1), 0);
  EXPECT_EQ(root.SetAdvisoryCachingPolicy(true, 2), 1);
  EXPECT_EQ(root.GetAdvisoryCachingPolicy(), 3);
  EXPECT_EQ(root.SetAdvisoryCachingPolicy(false, 1), 3);
  EXPECT_EQ(root.GetAdvisoryCachingPolicy(), 2);
  EXPECT_EQ(invalidNode.SetAdvisoryCachingPolicy(true, 1), 0);
}

}  // namespace
