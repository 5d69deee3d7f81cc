// Visitors over storages of the built-in driver on real files, in a temporary
// directory: every visit method in its order, the name and type filters and
// their combination, the detach choices of the walk over a node's holders
// with and without a parent, detached vertices in storage walks, storages
// kept open by a visitor, and collections while a walk holds its node.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scratch_directory.h"
#include "vandrel.h"

namespace {

namespace fs = std::filesystem;

// A storage with this graph, ranks in root order:
//   root: b="text" (added FIRST), a=1 (added LAST before b), kid -> K,
//         a=2.5, p1 -> P1, p2 -> P2
//   K: x=10
//   P1: t -> T (holder a1), y=3;  P2: t -> T (holder a2, a later parent)
//   d: a detached vertex holding T, kept by the fixture's handle.
class VisitorFiles : public vd_test::ScratchDirectoryTest {
 protected:
  void SetUp() override {
    ScratchDirectoryTest::SetUp();
    if (HasFatalFailure()) return;
    storage = vd_Storage("graph.db", VD_METAKIT);
    ASSERT_TRUE(storage.IsValid());
    ASSERT_TRUE(storage.GetRootNode(root));
    int rank = 0;
    ASSERT_TRUE(root.AddVertexRef("a", VD_IOLAST, rank, 1, aInt));
    ASSERT_TRUE(root.AddVertexRef("b", VD_IOFIRST, rank, "text", bText));
    ASSERT_TRUE(root.AddNodeRef("kid", VD_IOLAST, rank, kid, kidVertex));
    ASSERT_TRUE(root.AddVertexRef("a", VD_IOLAST, rank, 2.5, aDouble));
    ASSERT_TRUE(root.AddNode("p1", VD_IOLAST, rank, p1));
    ASSERT_TRUE(root.AddNode("p2", VD_IOLAST, rank, p2));
    ASSERT_TRUE(kid.AddVertex("x", VD_IOLAST, rank, 10));
    ASSERT_TRUE(p1.AddNodeRef("t", VD_IOLAST, rank, target, a1));
    ASSERT_TRUE(p1.AddVertex("y", VD_IOLAST, rank, 3));
    ASSERT_TRUE(p2.AddVertexRef("t", VD_IOLAST, rank, target, a2));
    ASSERT_TRUE(storage.CreateDetachedVertex("dt", target, detachedHolder));
  }

  static int IDOf(const vd_Vertex& vertex) {
    vd_VertexUniqueID id;
    return vertex.GetUniqueID(id) ? id.GetID() : -100;
  }
  static int IDOf(const vd_Node& node) {
    vd_NodeUniqueID id;
    return node.GetUniqueID(id) ? id.GetID() : -100;
  }
  static std::vector<int> IDs(const std::vector<vd_Vertex>& vertices) {
    std::vector<int> ids;
    for (const vd_Vertex& vertex : vertices) ids.push_back(IDOf(vertex));
    return ids;
  }
  static std::vector<int> Walk(vd_VertexVisitor visitor) {
    std::vector<int> ids;
    vd_Vertex vertex;
    while (visitor.CurrentVertexAndAdvance(vertex)) ids.push_back(IDOf(vertex));
    return ids;
  }
  // Every vertex of the storage that the walks may hand out, by ID.
  std::vector<vd_Vertex> AllVertices() {
    std::vector<vd_Vertex> all;
    for (const vd_Node& node : {root, kid, p1, p2}) {
      vd_Vertex vertex;
      for (int rank = 1; node.GetVertexRefByRank(rank, vertex); ++rank) all.push_back(vertex);
    }
    all.push_back(detachedHolder);
    return all;
  }

  fs::path directory, previous;
  vd_Storage storage;
  vd_Node root, kid, p1, p2, target;
  vd_Vertex aInt, bText, kidVertex, aDouble, a1, a2, detachedHolder;
};

TEST_F(VisitorFiles, NodeWalkFollowsRanksAndRandomWalkFollowsAllocation) {
  std::vector<int> byRank = Walk(vd_VertexVisitor(root));
  ASSERT_EQ(byRank.size(), 6u);
  EXPECT_EQ(byRank[0], IDOf(bText));
  EXPECT_EQ(byRank[1], IDOf(aInt));
  std::vector<int> byRow = Walk(vd_VertexVisitor(aInt, false, false, VD_VMNODERANDOM));
  std::vector<int> sorted = byRank;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(byRow, sorted);
  EXPECT_LT(IDOf(aInt), IDOf(bText));
}

TEST_F(VisitorFiles, StorageWalkVisitsEveryVertexOnceInIDOrder) {
  std::vector<int> expected = IDs(AllVertices());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Walk(vd_VertexVisitor(storage)), expected);
}

// Which vertices each filter selects, against a plain filter over all.
TEST_F(VisitorFiles, StorageWalkFiltersByNameTypeAndBoth) {
  struct Case {
    const char* name;
    vd_VertexType type;
  } cases[] = {{"a", VD_VTUNKNOWN}, {nullptr, VD_VTNODE}, {"a", VD_VTDOUBLE},
               {"t", VD_VTNODE},    {"a", VD_VTSTRING},   {nullptr, VD_VTBINARY}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name ? c.name : "(any)") + " / " + std::to_string(c.type));
    std::vector<int> expected;
    for (const vd_Vertex& vertex : AllVertices()) {
      if (c.name && std::string(vertex.Name()) != c.name) continue;
      if (c.type != VD_VTUNKNOWN && vertex.Type() != c.type) continue;
      expected.push_back(IDOf(vertex));
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Walk(vd_VertexVisitor(storage, c.name, c.type)), expected);
  }
}

TEST_F(VisitorFiles, NodeWalkFiltersWithinTheNode) {
  EXPECT_EQ(Walk(vd_VertexVisitor(root, "a", VD_VTUNKNOWN)),
            (std::vector<int>{IDOf(aInt), IDOf(aDouble)}));
  EXPECT_EQ(Walk(vd_VertexVisitor(root, "a", VD_VTDOUBLE)), (std::vector<int>{IDOf(aDouble)}));
  EXPECT_EQ(Walk(vd_VertexVisitor(root, nullptr, VD_VTNODE)).size(), 3u);
}

TEST_F(VisitorFiles, UnknownNameFilterIsDoneAtOnceAndEntersTheName) {
  vd_VertexVisitor visitor(storage, "no vertex has it", VD_VTUNKNOWN);
  EXPECT_TRUE(visitor.IsValid());
  EXPECT_TRUE(visitor.IsDone());
  EXPECT_STREQ(visitor.NameFilter(), "no vertex has it");
  vd_VertexVisitor inNode(root, "no vertex has it either", VD_VTUNKNOWN);
  EXPECT_TRUE(inNode.IsDone());
  EXPECT_STREQ(inNode.NameFilter(), "no vertex has it either");
}

TEST_F(VisitorFiles, VertexFormWithNameStartsAtTheFirstOfThatName) {
  vd_VertexVisitor sameName(aDouble, true, false);
  vd_Vertex first;
  ASSERT_TRUE(sameName.CurrentVertex(first));
  EXPECT_TRUE(first == aInt);
  EXPECT_EQ(Walk(sameName), (std::vector<int>{IDOf(aInt), IDOf(aDouble)}));
  vd_VertexVisitor itself(aDouble);
  ASSERT_TRUE(itself.CurrentVertex(first));
  EXPECT_TRUE(first == aDouble);
}

TEST_F(VisitorFiles, DetachedVertexShowsInStorageWalksOnlyWhileHeld) {
  int id = IDOf(detachedHolder);
  std::vector<int> held = Walk(vd_VertexVisitor(storage, "dt", VD_VTUNKNOWN));
  EXPECT_EQ(held, (std::vector<int>{id}));
  detachedHolder = invalidVertex;
  EXPECT_TRUE(Walk(vd_VertexVisitor(storage, "dt", VD_VTUNKNOWN)).empty());
}

// The holders of T: d (detached), a1 in P1, a2 in P2 (a later parent).
TEST_F(VisitorFiles, HolderWalksByParentAndDetachChoice) {
  int d = IDOf(detachedHolder), h1 = IDOf(a1), h2 = IDOf(a2);
  struct Case {
    const char* form;
    vd_Node parent;
    vd_DetachChoice choice;
    const char* name;
    std::vector<int> expected;
  } cases[] = {
      {"any parent, both", invalidNode, VD_DCBOTH, nullptr, {d, h1, h2}},
      {"any parent, attached", invalidNode, VD_DCATTACHED, nullptr, {h1, h2}},
      {"any parent, detached", invalidNode, VD_DCDETACHED, nullptr, {d}},
      {"in p2, any choice", p2, VD_DCDETACHED, nullptr, {h2}},
      {"in p1, both", p1, VD_DCBOTH, nullptr, {h1}},
      {"in kid, which holds none", kid, VD_DCBOTH, nullptr, {}},
      {"by name t", invalidNode, VD_DCBOTH, "t", {h1, h2}},
      {"by name dt", invalidNode, VD_DCBOTH, "dt", {d}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    vd_VertexVisitor visitor = c.name ? vd_VertexVisitor(target, c.parent, c.choice, c.name)
                                      : vd_VertexVisitor(target, c.parent, c.choice);
    EXPECT_EQ(visitor.VisitMethod(), VD_VMPARENTVERTEX);
    EXPECT_EQ(Walk(visitor), c.expected);
    vd_Node visited;
    ASSERT_TRUE(visitor.NodeVisited(visited));
    EXPECT_TRUE(visited == target);
  }
}

TEST_F(VisitorFiles, NodeVisitorChoices) {
  vd_Node loose;
  ASSERT_TRUE(storage.CreateDetachedNode(loose));
  std::vector<int> all, attached;
  vd_Node node;
  for (vd_NodeVisitor visitor(storage); visitor.CurrentNodeAndAdvance(node);)
    all.push_back(IDOf(node));
  for (vd_NodeVisitor visitor(kid); visitor.CurrentNodeAndAdvance(node);)
    attached.push_back(IDOf(node));
  std::vector<int> expectedAttached = {IDOf(root), IDOf(kid), IDOf(p1), IDOf(p2), IDOf(target)};
  std::sort(expectedAttached.begin(), expectedAttached.end());
  EXPECT_EQ(attached, expectedAttached);
  std::vector<int> expectedAll = expectedAttached;
  expectedAll.push_back(IDOf(loose));
  std::sort(expectedAll.begin(), expectedAll.end());
  EXPECT_EQ(all, expectedAll);
}

// With no commit at close, an uncommitted change survives the last other
// handle only while the storage stays open.
TEST_F(VisitorFiles, VisitorsKeepAStorageOpenAfterItsLastOtherHandleGoes) {
  storage.SetState(0);
  int rank = 0;
  ASSERT_TRUE(kid.AddVertex("uncommitted", VD_IOLAST, rank, 1));
  auto visitor = std::make_unique<vd_VertexVisitor>(kid);
  storage = invalidStorage;
  root = kid = p1 = p2 = target = invalidNode;
  aInt = bText = kidVertex = aDouble = a1 = a2 = detachedHolder = invalidVertex;

  auto stillThere = [] {
    vd_Storage again("graph.db", VD_METAKIT, 0);
    vd_VertexVisitor anywhere(again, "uncommitted", VD_VTUNKNOWN);
    return !anywhere.IsDone();
  };
  EXPECT_TRUE(stillThere());
  vd_Vertex vertex;
  EXPECT_TRUE(visitor->CurrentVertex(vertex));
  vertex = invalidVertex;
  visitor.reset();
  EXPECT_FALSE(stillThere());
}

// A walk over a detached node whose every other handle went: the collector
// must keep the node for the walk, and no new node may take its ID.
TEST_F(VisitorFiles, CollectionKeepsTheNodeOfAWalk) {
  vd_Node loose;
  ASSERT_TRUE(storage.CreateDetachedNode(loose));
  int rank = 0;
  ASSERT_TRUE(loose.AddVertex("first", VD_IOLAST, rank, 1));
  ASSERT_TRUE(loose.AddVertex("second", VD_IOLAST, rank, 2));
  int looseID = IDOf(loose);
  vd_VertexVisitor visitor(loose);
  loose = invalidNode;

  storage.DoGC();
  std::vector<vd_Node> fresh(4);
  for (vd_Node& node : fresh) {
    ASSERT_TRUE(storage.CreateDetachedNode(node));
    EXPECT_NE(IDOf(node), looseID);
  }
  vd_Node visited;
  ASSERT_TRUE(visitor.NodeVisited(visited));
  EXPECT_EQ(IDOf(visited), looseID);
  visited = invalidNode;
  vd_Vertex vertex;
  ASSERT_TRUE(visitor.CurrentVertex(vertex));
  EXPECT_STREQ(vertex.Name(), "first");
  ASSERT_TRUE(visitor.NextVertex(vertex));
  EXPECT_STREQ(vertex.Name(), "second");
  EXPECT_FALSE(visitor.NextVertex(vertex));
}

// A copy onto the storage replaces its rows: a walk over one of its old
// nodes ends instead of following whatever row the old ID names now.
TEST_F(VisitorFiles, CopyOntoTheStorageEndsItsWalks) {
  vd_Storage source("source.db", VD_METAKIT);
  vd_Node sourceRoot;
  ASSERT_TRUE(source.GetRootNode(sourceRoot));
  int rank = 0;
  for (int i = 0; i < 8; ++i) {
    vd_Node child;
    ASSERT_TRUE(sourceRoot.AddNode("n", VD_IOLAST, rank, child));
    ASSERT_TRUE(child.AddVertex("v", VD_IOLAST, rank, i));
  }
  vd_VertexVisitor overKid(kid);
  vd_VertexVisitor holders(target, p1, VD_DCBOTH);
  vd_NodeVisitor nodes(storage);
  ASSERT_FALSE(overKid.IsDone());
  ASSERT_TRUE(source.CopyTo(storage, false));

  vd_Vertex vertex;
  vd_Node node;
  EXPECT_FALSE(overKid.NextVertex(vertex));
  EXPECT_FALSE(overKid.NodeVisited(node));
  EXPECT_FALSE(holders.NextVertex(vertex));
  EXPECT_FALSE(holders.NodeVisited(node));
  EXPECT_FALSE(nodes.NextNode(node));
  // A fresh walk sees the copy.
  vd_VertexVisitor copied(storage, "v", VD_VTINT);
  int count = 0;
  while (copied.CurrentVertexAndAdvance(vertex)) ++count;
  EXPECT_EQ(count, 8);
}

}  // namespace

// A node walk judges every node the driver offers; the objects made for the
// nodes it passes over must go again. Left in the storage's table at count
// 0 they would count as held: never collected, never freed.
TEST_F(VisitorFiles, NodeWalkLeavesNoObjectForTheNodesItPassesOver) {
  int before = -1;
  ASSERT_TRUE(storage.GetStatistic(VD_SPNODE, VD_SSUSED, before));
  kid = invalidNode;
  kidVertex = invalidVertex;
  vd_Node node;
  std::vector<int> detachedOnly;
  for (vd_NodeVisitor visitor(storage, VD_DCDETACHED); visitor.CurrentNodeAndAdvance(node);)
    detachedOnly.push_back(IDOf(node));
  EXPECT_EQ(detachedOnly, (std::vector<int>{IDOf(root)}));
  node = invalidNode;

  ASSERT_TRUE(root.DetachVertex("kid"));
  storage.DoGC();
  int after = -1;
  ASSERT_TRUE(storage.GetStatistic(VD_SPNODE, VD_SSUSED, after));
  EXPECT_EQ(after, before - 1);
}

// vd_Storage's own node search, which the node walks use, with its protected
// member opened to the test.
class SearchingStorage : public vd_Storage {
 public:
  explicit SearchingStorage(const vd_Storage& storage) : vd_Storage(storage) {}
  using vd_Storage::FindNextNode;
};

TEST_F(VisitorFiles, NodeSearchLeavesNoObjectForTheNodesItRejects) {
  int before = -1;
  ASSERT_TRUE(storage.GetStatistic(VD_SPNODE, VD_SSUSED, before));
  kid = invalidNode;
  kidVertex = invalidVertex;
  {
    SearchingStorage searching(storage);
    // The detached search, which passes over kid, comes last: a later search
    // that hands kid out would wrap, and so free, an object left behind.
    for (vd_DetachChoice choice : {VD_DCBOTH, VD_DCATTACHED, VD_DCDETACHED}) {
      SCOPED_TRACE(choice);
      int matches = 0;
      vd_Node found;
      for (int after = VD_NODENOTFOUND; searching.FindNextNode(after, choice, found);
           after = IDOf(found))
        ++matches;
      // Root, kid, p1, p2 and the target; only the root counts as detached.
      EXPECT_EQ(matches, choice == VD_DCDETACHED ? 1 : 5);
    }
  }
  // Kid, passed over by the detached search, goes with its last vertex.
  ASSERT_TRUE(root.DetachVertex("kid"));
  storage.DoGC();
  int after = -1;
  ASSERT_TRUE(storage.GetStatistic(VD_SPNODE, VD_SSUSED, after));
  EXPECT_EQ(after, before - 1);
}
