// Vertex lists through the driver operations: every insert order with every
// rank rule, lookups by name and rank, counts, stepping, validity, moves
// within and between nodes (holder links handed over), and the lists as
// they read after commit, close and reopen.
#include <memory>
#include <string>
#include <vector>

#include "metakit_graph_test_support.h"

namespace {

using vd_mkgraph::Graph;
using vd_mkgraph::ListFault;
using vd_mkgraph::ParentFault;

class MetakitVertexList : public vd_mktest::TempDirTest {};

// One insert into a list of three. Ranks count from 1. VD_IOAT and VD_IOBEFORE accept 1 to 4,
// where 4 appends; VD_IOAFTER accepts 1 to 3 and reports one more than it was given, so 2 becomes
// 3. VD_IOFIRST and VD_IOLAST ignore the rank passed in.
struct InsertCase {
  vd_InsertOrder io;
  int rank;
  int expectedRank;  // -1: refused
};

// A node of three vertices receives a fourth.
const InsertCase kInsertIntoThree[] = {
    {VD_IOFIRST, 0, 1},
    {VD_IOFIRST, 9, 1},
    {VD_IOLAST, 0, 4},
    {VD_IOLAST, -5, 4},
    {VD_IOAT, 1, 1},
    {VD_IOAT, 2, 2},
    {VD_IOAT, 3, 3},
    {VD_IOAT, 4, 4},
    {VD_IOAT, 5, -1},
    {VD_IOAT, 0, -1},
    {VD_IOAT, -1, -1},
    {VD_IOBEFORE, 1, 1},
    {VD_IOBEFORE, 3, 3},
    {VD_IOBEFORE, 4, 4},
    {VD_IOBEFORE, 5, -1},
    {VD_IOBEFORE, 0, -1},
    {VD_IOAFTER, 1, 2},
    {VD_IOAFTER, 2, 3},
    {VD_IOAFTER, 3, 4},
    {VD_IOAFTER, 0, -1},
    {VD_IOAFTER, 4, -1},
    {VD_IONONE, 1, -1},
    {static_cast<vd_InsertOrder>(6), 1, -1},
};

TEST_F(MetakitVertexList, InsertOrdersPlaceTheVertexAtTheRankTheyReport) {
  int caseNumber = 0;
  for (const InsertCase& c : kInsertIntoThree) {
    SCOPED_TRACE(testing::Message() << "io " << c.io << " rank " << c.rank);
    // A file of its own gives each case a list of exactly three vertices, untouched by the insert
    // before it.
    std::string file = "insert" + std::to_string(caseNumber++) + ".db";
    Graph g(file.c_str());
    int node = g.Root();
    int name = g.Name("x");
    std::vector<int> before;
    for (int i = 0; i < 3; ++i) before.push_back(g.AddInt(node, name, i));
    // Taken before the insert, so that the refused cases can show what happened to the vertex
    // record.
    int used = 0, freed = 0;
    g.driver->DriverGetStatistic(VD_SPVERTEX, VD_SSUSED, used);
    g.driver->DriverGetStatistic(VD_SPVERTEX, VD_SSFREED, freed);

    // The rank goes in as a request and comes out as the place taken, so the driver gets a copy
    // and c.rank stays available for comparison.
    int rank = c.rank;
    int vertex = g.driver->DriverAddVertex(node, c.io, rank);
    EXPECT_EQ(ListFault(g, node), "");
    if (c.expectedRank < 0) {
      EXPECT_EQ(vertex, -1);
      // A refused insert leaves the caller's rank and the list alone.
      EXPECT_EQ(rank, c.rank);
      EXPECT_EQ(g.List(node), before);
      int usedAfter = 0, freedAfter = 0;
      g.driver->DriverGetStatistic(VD_SPVERTEX, VD_SSUSED, usedAfter);
      g.driver->DriverGetStatistic(VD_SPVERTEX, VD_SSFREED, freedAfter);
      EXPECT_EQ(usedAfter, used);
      // A refusal still takes a vertex record and gives it back: the number in use is unchanged,
      // but one more has been freed.
      EXPECT_EQ(freedAfter, freed + 1);
      continue;
    }
    ASSERT_GE(vertex, 0);
    EXPECT_EQ(rank, c.expectedRank);
    EXPECT_EQ(g.driver->DriverVertexIDByRank(node, rank), vertex);
    EXPECT_EQ(g.driver->DriverVertexRank(node, vertex), rank);
    EXPECT_EQ(g.driver->DriverVertexCount(node), 4);
    // Compared for equality, not masked: a vertex linked into a node must carry no other flag,
    // such as a detached mark.
    EXPECT_EQ(g.VertexFlags(vertex), VD_RFINUSE);
    std::vector<int> expected = before;
    // Ranks start at 1 and vector positions at 0. For VD_IOAFTER with rank 2 the reported rank is
    // 3, so the new ID goes in at position 2, ahead of the old third vertex.
    expected.insert(expected.begin() + (rank - 1), vertex);
    EXPECT_EQ(g.List(node), expected);
  }
}

TEST_F(MetakitVertexList, EmptyNodeTakesOnlyRankOne) {
  Graph g("empty.db");
  int node = g.driver->DriverNewNode();
  // With no vertex in the list there is nothing to come after, so even rank 1 is refused for
  // VD_IOAFTER. VD_IOAT allows at most one past the count, which is 1 here, so 2 is refused as
  // well.
  int rank = 1;
  EXPECT_EQ(g.driver->DriverAddVertex(node, VD_IOAFTER, rank), -1);
  rank = 2;
  EXPECT_EQ(g.driver->DriverAddVertex(node, VD_IOAT, rank), -1);
  // Reset to 0 so that the 1 checked below must have been written by the insert. The single vertex
  // is then both first and last.
  rank = 0;
  int last = g.driver->DriverAddVertex(node, VD_IOLAST, rank);
  EXPECT_EQ(rank, 1);
  EXPECT_EQ(g.driver->DriverFirstVertexID(node), last);
  EXPECT_EQ(g.driver->DriverLastVertexID(node), last);
  EXPECT_EQ(ListFault(g, node), "");
}

TEST_F(MetakitVertexList, AddingToAFreeNodeRowIsRefused) {
  Graph g("free.db");
  int rank = 0;
  // Row 5 was never given to a node, -1 lies before the table and 100000 beyond it. A vertex must
  // not be linked to such a row.
  EXPECT_EQ(g.driver->DriverAddVertex(5, VD_IOLAST, rank), -1);
  EXPECT_EQ(g.driver->DriverAddVertex(-1, VD_IOLAST, rank), -1);
  EXPECT_EQ(g.driver->DriverAddVertex(100000, VD_IOLAST, rank), -1);
}

// A list of three for the lookup tests: v1 is named a with integer 1, v2 is named b with integer
// 2, and v3 is named a with double 3.5. Name and type divide the list differently, so a mix-up of
// the two changes the counts.
class NamedList : public MetakitVertexList {
 protected:
  void SetUp() override {
    // The base class is set up before the graph opens its file and torn down after the graph is
    // closed, so the graph lives entirely within the base fixture's lifetime.
    MetakitVertexList::SetUp();
    g = std::make_unique<Graph>("names.db");
    node = g->Root();
    a = g->Name("a");
    b = g->Name("b");
    v1 = g->AddInt(node, a, 1);
    v2 = g->AddInt(node, b, 2);
    int rank = 0;
    v3 = g->driver->DriverAddVertex(node, VD_IOLAST, rank);
    g->driver->DriverDefineVertex(v3, a, VD_VTDOUBLE, g->driver->DriverAddDouble(3.5));
  }
  void TearDown() override {
    g.reset();
    MetakitVertexList::TearDown();
  }
  std::unique_ptr<Graph> g;
  int node = -1, a = -1, b = -1, v1 = -1, v2 = -1, v3 = -1;
};

TEST_F(NamedList, LookupByNameCountsOccurrencesAndReportsTheRank) {
  int rank = 77;
  // The occurrence is counted among vertices with the name, but the rank reported is the place in
  // the whole list: the second a is v3, at rank 3.
  EXPECT_EQ(g->driver->DriverVertexIDByName(node, a, 2, rank), v3);
  EXPECT_EQ(rank, 3);
  // 77 can't be a rank in this list. It has to survive both failed lookups, for an occurrence too
  // many and for occurrence 0, since these also count from 1.
  rank = 77;
  EXPECT_EQ(g->driver->DriverVertexIDByName(node, a, 3, rank), -1);
  EXPECT_EQ(g->driver->DriverVertexIDByName(node, a, 0, rank), -1);
  EXPECT_EQ(rank, 77);
  EXPECT_EQ(g->driver->DriverVertexIDByName(node, b, 1, rank), v2);
  EXPECT_EQ(rank, 2);
}

TEST_F(NamedList, CountsWithNameAndTypeGiveOccurrenceNumbers) {
  // -1 counts over the whole node; a vertex ID counts up to and including that vertex. With the
  // vertex's own name the result is its occurrence number: 2 for v3, 1 for v1.
  EXPECT_EQ(g->driver->DriverVertexCountWithName(node, -1, a), 2);
  EXPECT_EQ(g->driver->DriverVertexCountWithName(node, v3, a), 2);
  EXPECT_EQ(g->driver->DriverVertexCountWithName(node, v1, a), 1);
  // The vertex given counts itself whatever its name.
  EXPECT_EQ(g->driver->DriverVertexCountWithName(node, v2, a), 2);
  EXPECT_EQ(g->driver->DriverVertexCountWithType(node, -1, VD_VTINT), 2);
  // The same rule holds for types. v3 is a double, yet it counts itself after the integers v1 and
  // v2, which gives 3.
  EXPECT_EQ(g->driver->DriverVertexCountWithType(node, v3, VD_VTINT), 3);
  EXPECT_EQ(g->driver->DriverVertexCountWithType(node, -1, VD_VTSTRING), 0);
}

TEST_F(NamedList, RanksAndStepsFollowTheList) {
  EXPECT_EQ(g->driver->DriverVertexRank(node, v2), 2);
  // For -1, meaning no vertex, the rank is one past the end: 4 in a list of three. A vertex of
  // another node gives -1 instead.
  EXPECT_EQ(g->driver->DriverVertexRank(node, -1), 4);
  int other = g->driver->DriverNewNode();
  int stranger = g->AddInt(other, a, 9);
  EXPECT_EQ(g->driver->DriverVertexRank(node, stranger), -1);
  EXPECT_EQ(g->driver->DriverVertexIDByRank(node, 0), -1);
  EXPECT_EQ(g->driver->DriverVertexIDByRank(node, 4), -1);

  // The first argument is the number of steps. One step from v1 reaches v2, two from v2 run off
  // the end, and zero steps give null rather than the starting vertex.
  vd_VertexImpl* next = g->driver->DriverNextVertex(1, v1);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->GetUniqueID(), v2);
  EXPECT_EQ(g->driver->DriverNextVertex(2, v2), nullptr);
  EXPECT_EQ(g->driver->DriverNextVertex(0, v1), nullptr);
  // Two steps back from v3 pass v2 and end at v1.
  vd_VertexImpl* prev = g->driver->DriverPrevVertex(2, v3);
  ASSERT_NE(prev, nullptr);
  EXPECT_EQ(prev->GetUniqueID(), v1);
  EXPECT_EQ(g->driver->DriverPrevVertex(1, v1), nullptr);
  EXPECT_EQ(g->driver->DriverNextVertexID(v3), -1);
  EXPECT_EQ(g->driver->DriverPrevVertexID(v2), v1);
  EXPECT_EQ(g->driver->DriverNextVertexID(-3), -1);
  EXPECT_EQ(g->driver->DriverContainingNodeID(v2), node);
  // An unreadable vertex row is reported here as -2, not as the -1 that the stepping calls above
  // return.
  EXPECT_EQ(g->driver->DriverContainingNodeID(100000), -2);
  vd_NodeImpl* container = g->driver->DriverNodeOfVertex(v2);
  ASSERT_NE(container, nullptr);
  EXPECT_EQ(container->GetUniqueID(), node);
}

TEST_F(NamedList, RenameAndFactsReadBack) {
  EXPECT_TRUE(g->driver->DriverRenameVertex(v1, b));
  EXPECT_EQ(g->driver->DriverVertexNameID(v1), b);
  EXPECT_STREQ(g->driver->DriverVertexName(v1), "b");
  EXPECT_EQ(g->driver->DriverVertexType(v3), VD_VTDOUBLE);
  EXPECT_EQ(g->driver->DriverVertexNodeID(v3), node);
  // The count by name must follow the rename: v1 has joined v2 under b, so it goes from 1 to 2.
  EXPECT_EQ(g->driver->DriverVertexCountWithName(node, -1, b), 2);
}

TEST_F(MetakitVertexList, ValidityOfNodeAndVertexIDs) {
  Graph g("valid.db");
  int root = g.Root();
  EXPECT_TRUE(g.driver->DriverIsValidNodeID(root));
  // A node row in use is not enough to be valid: something must refer to the node. First nothing
  // does, then the handle inside the block does; the child further down is valid through its
  // vertex in the root.
  int loose = g.driver->DriverNewNode();
  EXPECT_FALSE(g.driver->DriverIsValidNodeID(loose));
  {
    vd_Node held = g.HoldNode(loose);
    EXPECT_TRUE(g.driver->DriverIsValidNodeID(loose));
  }
  int child = g.AddChild(root, g.Name("c"));
  EXPECT_TRUE(g.driver->DriverIsValidNodeID(child));
  EXPECT_FALSE(g.driver->DriverIsValidNodeID(-1));
  EXPECT_FALSE(g.driver->DriverIsValidNodeID(127));  // a free row
  EXPECT_FALSE(g.driver->DriverIsValidNodeID(100000));
  // Created outside a node's list, so its ID is not valid although the record exists.
  int detached = g.driver->DriverNewVertex(0);
  EXPECT_FALSE(g.driver->DriverIsValidVertexID(detached));
  EXPECT_TRUE(g.driver->DriverIsValidVertexID(g.List(root)[0]));
  EXPECT_FALSE(g.driver->DriverIsValidVertexID(-1));
}

// ---- Moves -----------------------------------------------------------------

struct MoveCase {
  const char* what;
  int moved;  // index into the five vertices
  int kind;   // 0 to first, 1 to last, 2 after vertex `after`
  int after;
  // The list after the move, given as original positions. For "first after third", {1, 2, 0, 3, 4}
  // says that the old first vertex now stands third.
  std::vector<int> order;
};

TEST_F(MetakitVertexList, MovesWithinANodeReorderOnly) {
  // Several moves change nothing: first to first, last to last, and after its own predecessor.
  // There the vertex's neighbours are already the ones it should get, so unlinking and linking
  // again must restore the same list.
  const MoveCase cases[] = {
      {"middle to first", 2, 0, 0, {2, 0, 1, 3, 4}},
      {"first to first", 0, 0, 0, {0, 1, 2, 3, 4}},
      {"first to last", 0, 1, 0, {1, 2, 3, 4, 0}},
      {"last to last", 4, 1, 0, {0, 1, 2, 3, 4}},
      {"first after third", 0, 2, 2, {1, 2, 0, 3, 4}},
      {"last after first", 4, 2, 0, {0, 4, 1, 2, 3}},
      {"second after last", 1, 2, 4, {0, 2, 3, 4, 1}},
      {"after its predecessor", 3, 2, 2, {0, 1, 2, 3, 4}},
  };
  int n = 0;
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string file = "move" + std::to_string(n++) + ".db";
    Graph g(file.c_str());
    int node = g.Root();
    int name = g.Name("v");
    std::vector<int> ids;
    for (int i = 0; i < 5; ++i) ids.push_back(g.AddInt(node, name, i));
    // The first two calls name the target node; the third takes another vertex as its target, and
    // c.after is used there alone.
    bool moved = c.kind == 0   ? g.driver->DriverMoveVertexToFirst(ids[c.moved], node)
                 : c.kind == 1 ? g.driver->DriverMoveVertexToLast(ids[c.moved], node)
                               : g.driver->DriverMoveVertexAfter(ids[c.moved], ids[c.after], 0);
    EXPECT_TRUE(moved);
    std::vector<int> expected;
    for (int index : c.order) expected.push_back(ids[index]);
    EXPECT_EQ(g.List(node), expected);
    EXPECT_EQ(ListFault(g, node), "");
  }
}

TEST_F(MetakitVertexList, MoveAfterItselfOrADetachedVertexIsRefused) {
  Graph g("selfmove.db");
  int node = g.Root();
  int name = g.Name("v");
  int a = g.AddInt(node, name, 1);
  int b = g.AddInt(node, name, 2);
  // Belongs to no node, so there is no list in which another vertex could be placed after it.
  int loose = g.driver->DriverNewVertex(name);
  EXPECT_FALSE(g.driver->DriverMoveVertexAfter(a, a, 1));
  EXPECT_FALSE(g.driver->DriverMoveVertexAfter(b, loose, 1));
  EXPECT_FALSE(g.driver->DriverMoveVertexToFirst(a, 100000));
  EXPECT_FALSE(g.driver->DriverMoveVertexToLast(100000, node));
  // Comparing the full list shows that a refused move did not unlink the vertex first and leave it
  // out.
  EXPECT_EQ(g.List(node), (std::vector<int>{a, b}));
  EXPECT_EQ(ListFault(g, node), "");
}

TEST_F(MetakitVertexList, MovingAHolderWithinItsNodeKeepsTheParentRecord) {
  Graph g("holdmove.db");
  int root = g.Root();
  int name = g.Name("h");
  // Placed ahead of the holder, so that moving the holder to the front really changes the list.
  g.AddInt(root, name, 0);
  int child = g.AddChild(root, name);
  int holder = g.List(root)[1];
  // The row of the child's parent record. It must still be the same after the move: the link is
  // kept, not dropped and built anew, and the count stays 1.
  int record = g.NodeCell(vd_mkParentID, child);
  ASSERT_TRUE(g.driver->DriverMoveVertexToFirst(holder, root));
  EXPECT_EQ(g.NodeCell(vd_mkParentID, child), record);
  EXPECT_EQ(g.ParentCell(vd_mkCount, record), 1);
  EXPECT_EQ(g.NodeCell(vd_mkRefCount, child), 1);
  EXPECT_EQ(g.Chain(g.ParentCell(vd_mkVertexChain, record)), std::vector<int>{holder});
  EXPECT_EQ(ParentFault(g, child), "");
}

TEST_F(MetakitVertexList, MovingAHolderToAnotherNodeHandsTheLinkOver) {
  Graph g("handover.db");
  int root = g.Root();
  int name = g.Name("h");
  int p1 = g.AddChild(root, name);
  int p2 = g.AddChild(root, name);
  int child = g.AddChild(p1, name);
  g.AddHolder(p1, name, child);  // a second holder stays in p1
  // Of the two holders in p1 the first moves and the second stays, so p1 keeps its parent record
  // with a count of 1 while p2 gains one of its own.
  int moving = g.List(p1)[0];
  ASSERT_TRUE(g.driver->DriverMoveVertexToLast(moving, p2));
  EXPECT_EQ(g.Parents(child), (std::vector<int>{p1, p2}));
  EXPECT_EQ(g.driver->DriverOccurrenceCount(child, p1), 1);
  EXPECT_EQ(g.driver->DriverOccurrenceCount(child, p2), 1);
  // Without a parent the count runs over the child's parents: one holder in p1 and one in p2 make
  // 2.
  EXPECT_EQ(g.driver->DriverOccurrenceCount(child), 2);
  EXPECT_EQ(ParentFault(g, child), "");
  EXPECT_EQ(ListFault(g, p1), "");
  EXPECT_EQ(ListFault(g, p2), "");
  // Moving the last holder of p1 away frees p1's record.
  int staying = g.List(p1)[0];
  ASSERT_TRUE(g.driver->DriverMoveVertexAfter(staying, moving, 0));
  // The target vertex now lies in p2, so the move goes there without naming the node. Both holders
  // end up in p2, which makes its count 2.
  EXPECT_EQ(g.Parents(child), std::vector<int>{p2});
  EXPECT_EQ(g.driver->DriverOccurrenceCount(child, p2), 2);
  // A holder in p2 remains throughout this second move, so the child must not be marked as
  // detached on the way.
  EXPECT_EQ(g.NodeFlags(child) & VD_RFDETACHED, 0);
  EXPECT_EQ(ParentFault(g, child), "");
}

TEST_F(MetakitVertexList, MovingADetachedVertexInAttachesIt) {
  Graph g("attach.db");
  int root = g.Root();
  int name = g.Name("d");
  int child = g.driver->DriverNewNode();
  // The handle refers to the child while no node does, so that it can be examined in its detached
  // state.
  vd_Node heldChild = g.HoldNode(child);
  int loose = g.driver->DriverNewVertex(name);
  g.driver->DriverSetVertexToNode(loose, child);
  // A vertex outside a node's list doesn't make a parent. The child lists it in its detached chain
  // and stays flagged as detached itself.
  EXPECT_EQ(g.DetachedChain(child), std::vector<int>{loose});
  EXPECT_NE(g.NodeFlags(child) & VD_RFDETACHED, 0);
  ASSERT_TRUE(g.driver->DriverMoveVertexToFirst(loose, root));
  EXPECT_EQ(g.VertexFlags(loose), VD_RFINUSE);
  // Linking the vertex into root has to change both sides: the vertex loses its detached mark, and
  // the child swaps the chain entry for a parent record and drops its two detach flags.
  EXPECT_TRUE(g.DetachedChain(child).empty());
  EXPECT_EQ(g.Parents(child), std::vector<int>{root});
  EXPECT_EQ(g.NodeFlags(child) & (VD_RFDETACHED | VD_RFREPORTED), 0);
  EXPECT_EQ(ParentFault(g, child), "");
  EXPECT_EQ(ListFault(g, root), "");
}

TEST_F(MetakitVertexList, ListsReadTheSameAfterReopen) {
  std::vector<std::vector<int>> lists;
  std::vector<int> nodes;
  {
    Graph g("reopen.db");
    int root = g.Root();
    int name = g.Name("n");
    nodes = {root, g.AddChild(root, name), g.AddChild(root, name)};
    int rank = 1;
    // Both fills insert near the front, so list order differs from creation order. By value the
    // first child node reads 5 4 3 2 1 0. The second starts with 0 and takes the others right
    // after it, giving 0 5 4 3 2 1.
    for (int i = 0; i < 6; ++i) {
      g.AddInt(nodes[1], name, i, i % 2 ? VD_IOFIRST : VD_IOAT, rank);
      g.AddInt(nodes[2], name, i, i == 0 ? VD_IOLAST : VD_IOAFTER, 1);
    }
    // The 5 at the front of the first list moves to the end of the second, which becomes 0 5 4 3 2
    // 1 5. The commit thus also covers a list changed by a move between nodes.
    g.driver->DriverMoveVertexToLast(g.List(nodes[1])[0], nodes[2]);
    // The lists are saved as vertex IDs, so the comparison after reopening requires the IDs to be
    // the same as well as the order.
    for (int n : nodes) lists.push_back(g.List(n));
    g.CommitAndClose();
  }
  Graph g("reopen.db");
  for (size_t i = 0; i < nodes.size(); ++i) {
    EXPECT_EQ(g.List(nodes[i]), lists[i]);
    EXPECT_EQ(ListFault(g, nodes[i]), "");
  }
}

}  // namespace
