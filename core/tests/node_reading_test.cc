// Tests of what nodes and vertices answer about themselves against the
// in-memory node test driver: parents, ranks and names in parents, neighbours
// and counts of a vertex, detached creation, and the fixed results of empty
// handles, which leave handles passed by reference as they were.
#include <string>

#include <gtest/gtest.h>

#include "node_test_driver.h"
#include "vandrel.h"

namespace {

using vd_test::kNodeTestDriverName;

// root: s "one", kid -> K, t 2, kid2 -> K, n 3; P (a node in root): k -> K.
class NodeReading : public ::testing::Test {
 protected:
  // Builds the tree from the calls below, whose order fixes the ranks in root: "s" 1, "kid" 2, "t"
  // 3, "kid2" 4, "n" 5 and "p" 6. The tests use these numbers directly, so a new vertex belongs at
  // the end.
  void SetUp() override {
    vd_test::UseNodeTestDriver();
    name = std::string("node-reading-") +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    storage = vd_Storage(name.c_str(), kNodeTestDriverName);
    ASSERT_TRUE(storage.GetRootNode(root));
    int rank = 0;
    ASSERT_TRUE(root.AddVertex("s", VD_IOLAST, rank, "one"));
    ASSERT_TRUE(root.AddNode("kid", VD_IOLAST, rank, kid));
    ASSERT_TRUE(root.AddVertex("t", VD_IOLAST, rank, "two"));
    ASSERT_TRUE(root.AddVertex("kid2", VD_IOLAST, rank, kid));
    ASSERT_TRUE(root.AddVertex("n", VD_IOLAST, rank, 3));
    ASSERT_TRUE(root.AddNode("p", VD_IOLAST, rank, parent));
    ASSERT_TRUE(parent.AddVertex("k", VD_IOLAST, rank, kid));
  }
  std::string name;
  vd_Storage storage;
  vd_Node root, kid, parent;
};

TEST_F(NodeReading, ParentsRanksAndNamesInParents) {
  // Parents are counted once each, occurrences once per holding vertex: root holds kid twice and
  // the other parent once, so 2 parents and 3 occurrences.
  EXPECT_EQ(kid.ParentCount(), 2);
  EXPECT_EQ(kid.OccurrenceCount(), 3);
  EXPECT_EQ(kid.OccurrenceCount(root), 2);
  EXPECT_EQ(kid.OccurrenceCount(parent), 1);
  EXPECT_EQ(kid.ParentRank(root), 1);
  EXPECT_EQ(kid.ParentRank(parent), 2);
  EXPECT_EQ(kid.GetRankInParent(), 2);
  // The arguments are the parent's rank and the occurrence within it. The second occurrence in the
  // first parent is "kid2" at rank 4; the call without arguments answers for the first of each,
  // "kid" at rank 2.
  EXPECT_EQ(kid.GetRankInParent(1, 2), 4);
  EXPECT_EQ(kid.GetRankInParent(parent, 1), 1);
  // There is only one occurrence in this parent, so asking for the second gives the same error
  // value as asking about a node that is no parent.
  EXPECT_EQ(kid.GetRankInParent(parent, 2), -2);
  EXPECT_EQ(kid.GetRankInParent(kid, 1), -2);  // not a parent
  EXPECT_STREQ(kid.GetNameInParent(), "kid");
  EXPECT_STREQ(kid.GetNameInParent(root, 2), "kid2");
  EXPECT_EQ(kid.GetNameInParent(3, 1), nullptr);
  vd_Node first;
  ASSERT_TRUE(kid.GetParent(first));
  EXPECT_TRUE(first == root);
  vd_Vertex holder;
  ASSERT_TRUE(kid.GetVertexRefFromParent(parent, 1, holder));
  EXPECT_STREQ(holder.Name(), "k");
  ASSERT_TRUE(kid.GetVertexRefFromParent(1, 2, holder));
  EXPECT_STREQ(holder.Name(), "kid2");
  EXPECT_EQ(root.ParentCount(), 0);
  EXPECT_TRUE(root.IsDetached());
  EXPECT_FALSE(kid.IsDetached());
}

TEST_F(NodeReading, VertexNeighboursAndCounts) {
  vd_Vertex first, third, v;
  ASSERT_TRUE(root.GetVertexRefByRank(1, first));
  // Two steps on from rank 1 is rank 3, the vertex "t".
  ASSERT_TRUE(first.Next(2, third));
  EXPECT_STREQ(third.Name(), "t");
  EXPECT_TRUE(third.Prev(2, v));
  EXPECT_TRUE(v == first);
  vd_Vertex kept = v;
  // Nothing lies in front of rank 1. The call fails, and v must still be the handle it was before.
  EXPECT_FALSE(first.Prev(1, v));
  EXPECT_TRUE(v == kept);
  // Counts vertices of the same type up to and including this one: "s" is the first string and "t"
  // the second.
  EXPECT_EQ(third.CountWithType(), 2);  // second string
  EXPECT_EQ(third.TotalCountWithType(), 2);
  EXPECT_EQ(first.CountWithName(), 1);
  EXPECT_EQ(root.VertexCountWithType(VD_VTSTRING), 2);
  // The vertices "kid", "kid2" and "p" hold nodes. Only the first two hold kid, which is why the
  // count by value below is 2.
  EXPECT_EQ(root.VertexCountWithType(VD_VTNODE), 3);
  vd_Value value;
  value.vertexType = VD_VTNODE;
  value.nodeValue = kid;
  EXPECT_EQ(root.VertexCountWithValue(value), 2);
  value.vertexType = VD_VTSTRING;
  value.stringValue = nullptr;  // compared with nothing, not dereferenced
  EXPECT_EQ(root.VertexCountWithValue(value), 0);
  vd_Node node;
  ASSERT_TRUE(third.GetNode(node));
  EXPECT_TRUE(node == root);
  vd_Vertex again;
  ASSERT_TRUE(root.GetVertexRef("t", again));
  EXPECT_TRUE(again == third);
  // Both handles, third and again, refer to the same vertex, and looking it up a second time
  // shared it instead of making another.
  EXPECT_EQ(third.RefCount(), 2);
}

TEST_F(NodeReading, DetachedCreationAndPlacement) {
  vd_Node loose;
  ASSERT_TRUE(storage.CreateDetachedNode(loose));
  EXPECT_TRUE(loose.IsDetached());
  EXPECT_FALSE(loose.IsRoot());
  vd_Vertex vertex;
  ASSERT_TRUE(storage.CreateDetachedVertex("free", loose, vertex));
  EXPECT_TRUE(vertex.IsDetached());
  // Outside a node a vertex has no position, so rank and counts answer -1, not 0.
  EXPECT_EQ(vertex.Rank(), -1);
  EXPECT_EQ(vertex.CountWithName(), -1);
  vd_Node none;
  EXPECT_FALSE(vertex.GetNode(none));
  EXPECT_TRUE(loose.IsDetached());  // held only by a detached vertex
  // The move into root attaches the vertex and, through it, the node it holds. Root goes from six
  // vertices to seven.
  ASSERT_TRUE(root.MoveVertex(vertex, VD_IOAT, 2));
  EXPECT_EQ(vertex.Rank(), 2);
  EXPECT_FALSE(loose.IsDetached());
  EXPECT_EQ(root.VertexCount(), 7);
  vd_Vertex refused;
  EXPECT_FALSE(storage.CreateDetachedVertex("bad", static_cast<const char*>(nullptr), refused));
  EXPECT_FALSE(storage.CreateDetachedVertex(nullptr, 1, refused));
  // Neither failed call filled the handle passed by reference.
  EXPECT_FALSE(refused.IsValid());
}

TEST(EmptyNodeHandle, AnswersFixedResultsAndLeavesOutputsAlone) {
  vd_Node empty;
  vd_Node out = empty;
  vd_Vertex vertexOut;
  // Markers that no failed call may overwrite: rank and value are passed by reference and checked
  // again after the calls.
  int value = 17, rank = 4;
  EXPECT_FALSE(empty.AddVertex("a", VD_IOLAST, rank, 1));
  EXPECT_EQ(rank, 4);
  EXPECT_FALSE(empty.AddNode("a", VD_IOLAST, rank, out));
  EXPECT_FALSE(empty.GetVertex("a", value));
  EXPECT_EQ(value, 17);
  EXPECT_FALSE(empty.GetVertexRef("a", vertexOut));
  EXPECT_FALSE(vertexOut.IsValid());
  EXPECT_EQ(empty.VertexType("a"), VD_VTUNKNOWN);
  EXPECT_EQ(empty.VertexName(1), nullptr);
  EXPECT_EQ(empty.VertexRank("a"), -1);
  EXPECT_EQ(empty.VertexCount(), 0);
  EXPECT_TRUE(empty.IsDetached());
  EXPECT_FALSE(empty.IsRoot());
  // An empty handle gives the error value -2, whereas a valid root, which merely has no parents,
  // gives 0.
  EXPECT_EQ(empty.ParentCount(), -2);
  EXPECT_EQ(empty.OccurrenceCount(), -2);
  EXPECT_EQ(empty.GetRankInParent(), -2);
  EXPECT_EQ(empty.GetNameInParent(), nullptr);
  EXPECT_FALSE(empty.Detach());
  EXPECT_FALSE(empty.SetUserData(1));
  EXPECT_EQ(empty.GetAdvisoryCachingPolicy(), 0);
  vd_Vertex emptyVertex;
  EXPECT_EQ(emptyVertex.Rank(), -1);
  EXPECT_EQ(emptyVertex.Type(), VD_VTUNKNOWN);
  EXPECT_TRUE(emptyVertex.IsDetached());
  // Detached but not detachable: an empty handle reports itself as detached, yet Detach fails,
  // unlike on a valid vertex that is already detached.
  EXPECT_FALSE(emptyVertex.Detach());
  EXPECT_FALSE(emptyVertex.Get(value));
  EXPECT_EQ(value, 17);
}

}  // namespace
