// Visitor search through the driver operations: the node walk (what it
// skips, bad start IDs, no objects for skipped rows) and every vertex walk
// with its filters and detach choices, including walks over the holders of a
// node with and without a parent, and walks whose node has gone.
#include <algorithm>
#include <memory>
#include <vector>

#include "metakit_graph_test_support.h"

namespace {

using vd_mkgraph::Graph;

class MetakitSearch : public vd_mktest::TempDirTest {};

struct Walk {
  vd_VisitMethod method;
  int filter = 0;
  int nameID = -1;
  int node = -2;
  int parent = -2;
  vd_VertexType type = VD_VTUNKNOWN;
  vd_DetachChoice choice = VD_DCATTACHED;
};

std::vector<int> Visit(Graph& g, const Walk& w) {
  std::vector<int> ids;
  int at = -1;
  while (ids.size() < 10000) {
    vd_VertexImpl* next = g.driver->DriverFindNextVertex(at, w.method, w.filter, w.nameID, w.node,
                                                         w.parent, w.type, w.choice);
    if (next == nullptr) break;
    at = next->GetUniqueID();
    ids.push_back(at);
    // Wrapped and dropped as a visitor does, so that no object stays behind
    // to count as held.
    { vd_Vertex dropped{vd_RefCount(next)}; }
  }
  return ids;
}

std::vector<int> Nodes(Graph& g) {
  std::vector<int> ids;
  for (vd_NodeImpl* n = g.driver->DriverFindNextNode(-2); n != nullptr;
       n = g.driver->DriverFindNextNode(ids.back())) {
    ids.push_back(n->GetUniqueID());
    { vd_Node dropped{vd_RefCount(n)}; }
  }
  return ids;
}

TEST_F(MetakitSearch, NodeWalkSkipsDetachedNodesNothingHolds) {
  Graph g("nodes.db");
  int root = g.Root();
  EXPECT_EQ(Nodes(g), std::vector<int>{root});
  int name = g.Name("n");
  int child = g.AddChild(root, name);
  int loose = g.driver->DriverNewNode();
  int heldLoose = g.driver->DriverNewNode();
  vd_Node held = g.HoldNode(heldLoose);
  EXPECT_EQ(Nodes(g), (std::vector<int>{root, child, heldLoose}));
  // The skipped row got no object: it is still not a valid node.
  EXPECT_FALSE(g.driver->DriverIsValidNodeID(loose));
  // Detaching the root leaves it in the walk.
  g.driver->DriverDetachNode(root);
  EXPECT_EQ(Nodes(g).front(), root);
}

TEST_F(MetakitSearch, NodeWalkFromABadIDEnds) {
  Graph g("badnode.db");
  EXPECT_EQ(g.driver->DriverFindNextNode(-5), nullptr);
  EXPECT_EQ(g.driver->DriverFindNextNode(100000), nullptr);
  EXPECT_EQ(g.driver->DriverFindNextNode(g.peer.Nodes().GetSize()), nullptr);
  // A free row inside the view is a position like any other.
  int child = g.AddChild(g.Root(), g.Name("n"));
  vd_NodeImpl* after = g.driver->DriverFindNextNode(child - 1);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->GetUniqueID(), child);
}

class SearchGraph : public MetakitSearch {
 protected:
  void SetUp() override {
    MetakitSearch::SetUp();
    g = std::make_unique<Graph>("walks.db");
    root = g->Root();
    a = g->Name("a");
    b = g->Name("b");
    node = g->AddChild(root, a);
    int rank = 0;
    va = g->AddInt(node, a, 1, VD_IOLAST);
    vb = g->driver->DriverAddVertex(node, VD_IOFIRST, rank);
    g->driver->DriverDefineVertex(vb, b, VD_VTSTRING, g->driver->DriverAddString("x"));
    vc = g->AddInt(node, b, 3, VD_IOLAST);
  }
  void TearDown() override {
    g.reset();
    MetakitSearch::TearDown();
  }
  std::unique_ptr<Graph> g;
  int root = -1, a = -1, b = -1, node = -1, va = -1, vb = -1, vc = -1;
};

TEST_F(SearchGraph, NodeWalkFollowsRanksRandomWalkFollowsIDs) {
  Walk inNode{VD_VMNODE};
  inNode.node = node;
  EXPECT_EQ(Visit(*g, inNode), (std::vector<int>{vb, va, vc}));
  Walk random{VD_VMNODERANDOM};
  random.node = node;
  EXPECT_EQ(Visit(*g, random), (std::vector<int>{va, vb, vc}));
  Walk none{VD_VMNODE};
  EXPECT_TRUE(Visit(*g, none).empty());
  Walk unknown{static_cast<vd_VisitMethod>(5)};
  EXPECT_TRUE(Visit(*g, unknown).empty());
  Walk zero{VD_VMUNKNOWN};
  EXPECT_TRUE(Visit(*g, zero).empty());
}

TEST_F(SearchGraph, FiltersSelectByNameTypeOrBoth) {
  struct {
    const char* what;
    int filter;
    int nameID;
    vd_VertexType type;
    std::vector<int> storage;  // VD_VMSTORAGE, ascending IDs
    std::vector<int> inNode;   // VD_VMNODE, rank order
  } cases[] = {
      {"no filter", 0, b, VD_VTSTRING, {0, va, vb, vc}, {vb, va, vc}},
      {"name a", VD_VFNAME, a, VD_VTUNKNOWN, {0, va}, {va}},
      {"name b", VD_VFNAME, b, VD_VTUNKNOWN, {vb, vc}, {vb, vc}},
      {"type int", VD_VFTYPE, -1, VD_VTINT, {va, vc}, {va, vc}},
      {"name b and int", VD_VFNAME | VD_VFTYPE, b, VD_VTINT, {vc}, {vc}},
      {"a name nobody has", VD_VFNAME, 999, VD_VTUNKNOWN, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Walk storage{VD_VMSTORAGE, c.filter, c.nameID, -2, -2, c.type};
    std::vector<int> expected = c.storage;
    // Vertex 0 is the holder of node in the root.
    for (int& id : expected)
      if (id == 0) id = g->List(root)[0];
    EXPECT_EQ(Visit(*g, storage), expected);
    Walk inNode{VD_VMNODE, c.filter, c.nameID, node, -2, c.type};
    EXPECT_EQ(Visit(*g, inNode), c.inNode);
  }
}

TEST_F(SearchGraph, StorageWalkShowsDetachedVerticesOnlyWhileHeld) {
  int loose = g->driver->DriverNewVertex(a);
  Walk all{VD_VMSTORAGE};
  std::vector<int> seen = Visit(*g, all);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), loose), 0);
  ASSERT_TRUE(g->driver->DriverDetachVertex(va));  // without a handle
  seen = Visit(*g, all);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), va), 0);

  vd_Vertex held = g->HoldVertex(vc);
  ASSERT_TRUE(g->driver->DriverDetachVertex(vc));
  seen = Visit(*g, all);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), vc), 1);
  Walk random{VD_VMNODERANDOM};
  random.node = node;
  EXPECT_EQ(Visit(*g, random), std::vector<int>{vb});
}

TEST_F(SearchGraph, NodeWalksEndWhenTheirNodeIsGone) {
  Walk inNode{VD_VMNODE};
  inNode.node = node;
  // Continuing from a vertex that has moved to another node ends the walk.
  g->driver->DriverMoveVertexToLast(vb, root);
  EXPECT_EQ(
      g->driver->DriverFindNextVertex(vb, VD_VMNODE, 0, -1, node, -2, VD_VTUNKNOWN, VD_DCATTACHED),
      nullptr);
  int gone = g->driver->DriverNewNode();
  g->peer.FreeNodeRecord(gone);
  Walk random{VD_VMNODERANDOM};
  random.node = gone;
  EXPECT_TRUE(Visit(*g, random).empty());
  inNode.node = gone;
  EXPECT_TRUE(Visit(*g, inNode).empty());
  inNode.node = 100000;
  EXPECT_TRUE(Visit(*g, inNode).empty());
  EXPECT_EQ(
      g->driver->DriverFindNextVertex(100000, VD_VMSTORAGE, 0, -1, -2, -2, VD_VTUNKNOWN, VD_DCBOTH),
      nullptr);
}

// A node held by a detached vertex d (no handle on it) and by attached
// vertices a1 in P1 and a2, a3 in P2, P2 coming to hold it after P1.
class HolderWalks : public MetakitSearch {
 protected:
  void SetUp() override {
    MetakitSearch::SetUp();
    g = std::make_unique<Graph>("holders.db");
    int root = g->Root();
    h = g->Name("h");
    other = g->Name("other");
    p1 = g->AddChild(root, h);
    p2 = g->AddChild(root, h);
    child = g->AddChild(p1, h);
    a1 = g->List(p1)[0];
    a2 = g->AddHolder(p2, h, child);
    a3 = g->AddHolder(p2, other, child);
    d = g->driver->DriverNewVertex(h);
    g->driver->DriverSetVertexToNode(d, child);
  }
  void TearDown() override {
    g.reset();
    MetakitSearch::TearDown();
  }
  std::vector<int> Holders(int parent, vd_DetachChoice choice, int nameID = -1) {
    Walk w{VD_VMPARENTVERTEX, 0, nameID, child, parent, VD_VTNODE, choice};
    return Visit(*g, w);
  }
  std::unique_ptr<Graph> g;
  int h = -1, other = -1, p1 = -1, p2 = -1, child = -1;
  int a1 = -1, a2 = -1, a3 = -1, d = -1;
};

TEST_F(HolderWalks, DetachChoicesSelectTheChains) {
  // d lies on the detached chain but no handle holds it: passed over.
  EXPECT_TRUE(Holders(-2, VD_DCDETACHED).empty());
  EXPECT_EQ(Holders(-2, VD_DCATTACHED), (std::vector<int>{a1, a3, a2}));
  EXPECT_EQ(Holders(-2, VD_DCBOTH), (std::vector<int>{a1, a3, a2}));
  EXPECT_TRUE(Holders(-2, static_cast<vd_DetachChoice>(3)).empty());
}

TEST_F(HolderWalks, HeldDetachedHoldersComeFirst) {
  // Give d an object the way a program gets one: it was made while d was
  // in a node, then d was detached.
  int rank = 0;
  int e = g->driver->DriverAddVertex(p1, VD_IOLAST, rank);
  g->driver->DriverDefineVertex(e, h, VD_VTNODE, child);
  vd_Vertex heldE = g->HoldVertex(e);
  ASSERT_TRUE(heldE.IsValid());
  ASSERT_TRUE(g->driver->DriverDetachVertex(e));
  EXPECT_EQ(Holders(-2, VD_DCDETACHED), std::vector<int>{e});
  EXPECT_EQ(Holders(-2, VD_DCBOTH), (std::vector<int>{e, a1, a3, a2}));
  EXPECT_EQ(Holders(-2, VD_DCATTACHED), (std::vector<int>{a1, a3, a2}));
  // When its handle goes, the walk passes e over instead of ending at it.
  heldE = vd_Vertex();
  EXPECT_EQ(Holders(-2, VD_DCBOTH), (std::vector<int>{a1, a3, a2}));
}

TEST_F(HolderWalks, WalkInOneParentGivesItsHoldersUnderEveryChoice) {
  for (vd_DetachChoice choice : {VD_DCDETACHED, VD_DCATTACHED, VD_DCBOTH}) {
    EXPECT_EQ(Holders(p2, choice), (std::vector<int>{a3, a2}));
    EXPECT_EQ(Holders(p1, choice), std::vector<int>{a1});
  }
  EXPECT_EQ(Holders(p2, VD_DCBOTH, other), std::vector<int>{a3});
  EXPECT_EQ(Holders(-2, VD_DCATTACHED, h), (std::vector<int>{a1, a2}));
  EXPECT_TRUE(Holders(g->Root(), VD_DCBOTH).empty());
}

TEST_F(HolderWalks, HolderWalkRefusesAStartThatHoldsSomethingElse) {
  EXPECT_EQ(g->driver->DriverFindNextVertex(a1, VD_VMPARENTVERTEX, 0, -1, g->Root(), -2, VD_VTNODE,
                                            VD_DCBOTH),
            nullptr);
  int gone = g->driver->DriverNewNode();
  g->peer.FreeNodeRecord(gone);
  EXPECT_EQ(
      g->driver->DriverFindNextVertex(-1, VD_VMPARENTVERTEX, 0, -1, gone, -2, VD_VTNODE, VD_DCBOTH),
      nullptr);
}

}  // namespace
