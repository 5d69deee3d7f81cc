// The collector through the driver operations: it frees exactly what nothing
// reaches (cycles too) and keeps what handles hold, frees value rows with
// their vertices, rebuilds ascending free lists, runs only for the reasons
// the state allows, reports detachments once, and turns the held vertices of
// a freed node into sound detached vertices.
#include <string>
#include <vector>

#include "metakit_graph_test_support.h"

namespace {

using vd_mkgraph::FreeListFault;
using vd_mkgraph::Graph;
using vd_mkgraph::ListFault;
using vd_mkgraph::ParentFault;

class MetakitGC : public vd_mktest::TempDirTest {};

// Works on any view with a flags column. Tests ask about a row by its number even after a
// collection, because a freed row stays in the view with VD_RFINUSE cleared and later rows keep
// their numbers.
bool InUse(const c4_View& view, int row) { return (vd_mkFlags(view[row]) & VD_RFINUSE) != 0; }
bool NodeInUse(Graph& g, int node) { return InUse(g.peer.Nodes(), node); }
bool VertexInUse(Graph& g, int v) { return InUse(g.peer.Vertices(), v); }

// Every row in use unmarked, and the node, vertex and parent free lists
// complete and ascending.
void ExpectSweptClean(Graph& g) {
  // Free rows are checked for a leftover mark as well as rows in use, since the loop runs over the
  // whole view. Only nodes and vertices are looked at here; parent rows are checked through their
  // free list below.
  for (const c4_View* view : {&g.peer.Nodes(), &g.peer.Vertices()})
    for (int r = 0; r < view->GetSize(); ++r)
      EXPECT_EQ(vd_mkFlags((*view)[r]) & VD_RFMARK, 0) << "row " << r;
  // FreeListFault describes the first thing wrong as text, so an empty string means the list is
  // sound and a failure prints the reason.
  EXPECT_EQ(FreeListFault(g, g.peer.Nodes(), VD_FRFREENODES, true), "");
  EXPECT_EQ(FreeListFault(g, g.peer.Vertices(), VD_FRFREEVERTICES, true), "");
  EXPECT_EQ(FreeListFault(g, g.peer.Parents(), VD_FRFREEPARENTS, true), "");
}

// Events received, by code and subject ID.
struct Events {
  // Kept in order of delivery and with repeats, so a detachment reported twice counts as 2 and
  // does not pass for one.
  std::vector<std::pair<int, long>> seen;
  int Count(int code, long subject) const {
    int n = 0;
    for (const auto& e : seen)
      if (e.first == code && e.second == subject) ++n;
    return n;
  }
};
// The callbacks are declared with null client data and reach their Events through this pointer
// without testing it. It must therefore be set before anything can raise an event, and the
// callbacks must be deleted before it goes back to null.
Events* recording = nullptr;
void RecordDetachNode(void*, const vd_RefCount& subject, void*) {
  recording->seen.push_back({VD_ECDETNODE, subject.GetTemporaryUID()});
}
void RecordDetachVertex(void*, const vd_RefCount& subject, void*) {
  recording->seen.push_back({VD_ECDETVERTEX, subject.GetTemporaryUID()});
}

// Builds root -> a -> b -> a and cuts the root's entry. Reference counts alone would keep a and b
// alive, as each still has a parent, so only a collection that starts from what is reachable can
// free them.
TEST_F(MetakitGC, UnreachableCycleIsFreedWhole) {
  Graph g("cycle.db");
  int root = g.Root();
  int name = g.Name("c");
  int a = g.AddChild(root, name);
  int b = g.AddChild(a, name);
  g.AddHolder(b, name, a);
  // The vertex rows are noted now because the lists of a and b can no longer be asked for them
  // once the nodes are freed.
  int entry = g.List(root)[0];
  std::vector<int> vertices = {g.List(a)[0], g.List(b)[0]};
  ASSERT_TRUE(g.driver->DriverDetachVertex(entry));
  EXPECT_TRUE(NodeInUse(g, a));  // still held by b: not detached
  // VD_SSFREED is a running count, so the test compares it with its value just before the
  // collection: a and b make it grow by exactly 2.
  int freedBefore = 0;
  g.driver->DriverGetStatistic(VD_SPNODE, VD_SSFREED, freedBefore);
  g.driver->DriverDoGC(VD_GCREXPLICIT);
  EXPECT_FALSE(NodeInUse(g, a));
  EXPECT_FALSE(NodeInUse(g, b));
  for (int v : vertices) EXPECT_FALSE(VertexInUse(g, v));
  EXPECT_FALSE(VertexInUse(g, entry));
  int freed = 0;
  g.driver->DriverGetStatistic(VD_SPNODE, VD_SSFREED, freed);
  EXPECT_EQ(freed, freedBefore + 2);
  EXPECT_TRUE(NodeInUse(g, root));
  ExpectSweptClean(g);
}

// The same cycle, but a handle on a is now a starting point of its own: a stays through the handle
// and b stays through the vertex in a.
TEST_F(MetakitGC, CycleWithAHandleOnOneNodeSurvives) {
  Graph g("heldcycle.db");
  int root = g.Root();
  int name = g.Name("c");
  int a = g.AddChild(root, name);
  int b = g.AddChild(a, name);
  g.AddHolder(b, name, a);
  vd_Node heldA = g.HoldNode(a);
  ASSERT_TRUE(g.driver->DriverDetachVertex(g.List(root)[0]));
  g.driver->DriverDoGC(VD_GCREXPLICIT);
  EXPECT_TRUE(NodeInUse(g, a));
  EXPECT_TRUE(NodeInUse(g, b));
  EXPECT_EQ(ParentFault(g, a), "");
  EXPECT_EQ(ParentFault(g, b), "");
  // The root's entry was detached, so it no longer counts as a parent, and the only holder left is
  // the vertex in b.
  EXPECT_EQ(g.Parents(a), std::vector<int>{b});
  ExpectSweptClean(g);
}

TEST_F(MetakitGC, DetachedVertexGoesWithItsValueRow) {
  Graph g("value.db");
  // This vertex is made without being put in any node and no handle holds it, so the collection
  // must take it, and with it the row in the doubles view that only it refers to.
  int loose = g.driver->DriverNewVertex(g.Name("d"));
  int row = g.driver->DriverAddDouble(1.5);
  g.driver->DriverDefineVertex(loose, 0, VD_VTDOUBLE, row);
  int vertexFreed = 0, doubleFreed = 0;
  g.driver->DriverGetStatistic(VD_SPVERTEX, VD_SSFREED, vertexFreed);
  g.driver->DriverGetStatistic(VD_SPDOUBLE, VD_SSFREED, doubleFreed);
  g.driver->DriverDoGC(VD_GCREXPLICIT);
  EXPECT_FALSE(VertexInUse(g, loose));
  EXPECT_FALSE(InUse(g.peer.Doubles(), row));
  int after = 0;
  g.driver->DriverGetStatistic(VD_SPVERTEX, VD_SSFREED, after);
  EXPECT_EQ(after, vertexFreed + 1);
  g.driver->DriverGetStatistic(VD_SPDOUBLE, VD_SSFREED, after);
  EXPECT_EQ(after, doubleFreed + 1);
}

// The chain is handle -> detached vertex -> child. The child has no parent node at all, so it
// survives only if the collector follows the value of a held vertex that is itself detached.
TEST_F(MetakitGC, NodeHeldOnlyByAHeldDetachedVertexSurvives) {
  Graph g("chainheld.db");
  int root = g.Root();
  int name = g.Name("h");
  int child = g.AddChild(root, name);
  g.AddInt(child, name, 3);
  int holder = g.List(root)[0];
  vd_Vertex held = g.HoldVertex(holder);
  ASSERT_TRUE(g.driver->DriverDetachVertex(holder));
  g.driver->DriverDoGC(VD_GCREXPLICIT);
  EXPECT_TRUE(NodeInUse(g, child));
  EXPECT_TRUE(VertexInUse(g, holder));
  // A detached holder is not a parent; it is listed on the child's separate detached chain, which
  // must still name it after the collection.
  EXPECT_EQ(g.DetachedChain(child), std::vector<int>{holder});
  EXPECT_EQ(g.driver->DriverVertexCount(child), 1);
  // When the handle goes, the next collection takes both.
  held = vd_Vertex();
  g.driver->DriverDoGC(VD_GCREXPLICIT);
  EXPECT_FALSE(NodeInUse(g, child));
  EXPECT_FALSE(VertexInUse(g, holder));
  ExpectSweptClean(g);
}

TEST_F(MetakitGC, RunsOnlyForTheReasonsTheStateAllows) {
  // The needsGC column is the request for a collection and the state column the permission. An
  // explicit call needs neither, an automatic one needs both VD_AUTOGC and a request, and a
  // collection before commit needs only its state bit.
  struct {
    const char* what;
    int state;
    int reason;
    bool needsGC;
    bool collects;
  } cases[] = {
      {"explicit, empty state", 0, VD_GCREXPLICIT, false, true},
      {"automatic without the state bit", 0, VD_GCRAUTOMATIC, true, false},
      {"automatic with nothing asked", VD_AUTOGC, VD_GCRAUTOMATIC, false, false},
      {"automatic when asked", VD_AUTOGC, VD_GCRAUTOMATIC, true, true},
      {"before commit without the state bit", VD_AUTOGC, VD_GCRBEFORECOMMIT, true, false},
      {"before commit", VD_GCBEFORECOMMIT, VD_GCRBEFORECOMMIT, false, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string file = "reason" + std::to_string(n++) + ".db";
    Graph g(file.c_str(), c.state);
    // Nothing holds this node, so whether its row is still in use afterwards tells whether a
    // collection ran.
    int garbage = g.driver->DriverNewNode();
    // Set after the node is made, so that the request is what the table says whatever making the
    // node did to it.
    g.driver->DriverSetNeedsGC(c.needsGC);
    g.driver->DriverDoGC(c.reason);
    // In the second case, for example, the request is set but the state is 0: the garbage stays in
    // use, the left side is false and so is collects.
    EXPECT_EQ(!NodeInUse(g, garbage), c.collects);
    if (c.collects) {
      EXPECT_FALSE(g.driver->DriverNeedsGC());
      // The automatic bit is back after the collection.
      EXPECT_EQ(g.handle().GetState() & VD_AUTOGC, c.state & VD_AUTOGC);
    }
  }
}

TEST_F(MetakitGC, CommitCollectsFirstUnderGCBeforeCommit) {
  // The row number outlives the first block, so the same row can be looked up after the file is
  // closed and opened again.
  int garbage;
  {
    Graph g("commit.db", VD_GCBEFORECOMMIT);
    garbage = g.driver->DriverNewNode();
    g.CommitAndClose();
  }
  Graph g("commit.db");
  EXPECT_FALSE(NodeInUse(g, garbage));
}

TEST_F(MetakitGC, HeldNodeLeftWithoutHoldersIsReportedOnce) {
  for (bool withCallback : {false, true}) {
    SCOPED_TRACE(withCallback ? "with a callback" : "without a callback");
    Graph g(withCallback ? "report1.db" : "report0.db");
    Events events;
    recording = &events;
    if (withCallback) {
      ASSERT_TRUE(g.handle().DeclareCallback(VD_ECDETNODE, RecordDetachNode, nullptr));
    }
    int root = g.Root();
    int name = g.Name("h");
    // The child is left without a holder by the collection itself, when it frees middle, and not
    // by a detach call on its own vertex.
    int middle = g.AddChild(root, name);
    int child = g.AddChild(middle, name);
    vd_Node heldChild = g.HoldNode(child);
    ASSERT_TRUE(g.driver->DriverDetachVertex(g.List(root)[0]));
    g.driver->DriverDoGC(VD_GCREXPLICIT);
    EXPECT_FALSE(NodeInUse(g, middle));
    // Both bits are expected with and without a callback: the detachment counts as reported even
    // when nobody listens.
    EXPECT_EQ(g.NodeFlags(child) & (VD_RFDETACHED | VD_RFREPORTED), VD_RFDETACHED | VD_RFREPORTED);
    EXPECT_EQ(g.Parents(child), std::vector<int>{});
    EXPECT_EQ(events.Count(VD_ECDETNODE, heldChild.GetTemporaryUID()), withCallback ? 1 : 0);
    // The child is still held and still detached here, so a second pass meets it again and must
    // stay silent because of the reported bit.
    g.driver->DriverDoGC(VD_GCREXPLICIT);
    EXPECT_EQ(events.Count(VD_ECDETNODE, heldChild.GetTemporaryUID()), withCallback ? 1 : 0);
    // The callback goes before the pointer is cleared and before heldChild and the graph are
    // destroyed, so that no later release can call the recorder with a null pointer.
    if (withCallback) g.handle().DeleteCallback(VD_ECDETNODE, RecordDetachNode, nullptr);
    recording = nullptr;
  }
}

// A node freed while handles hold some of its vertices: each held vertex
// becomes a detached vertex with no links into freed rows, a node it holds
// loses the freed parent and, left without one, becomes detached; every
// detachment is reported once.
TEST_F(MetakitGC, HeldVerticesOfAFreedNodeBecomeSoundDetachedVertices) {
  Graph g("survivors.db");
  Events events;
  recording = &events;
  ASSERT_TRUE(g.handle().DeclareCallback(VD_ECDETNODE, RecordDetachNode, nullptr));
  ASSERT_TRUE(g.handle().DeclareCallback(VD_ECDETVERTEX, RecordDetachVertex, nullptr));
  int root = g.Root();
  int name = g.Name("v");
  int dying = g.AddChild(root, name);
  int first = g.AddInt(dying, name, 1);
  int child = g.AddChild(dying, name);
  // AddChild returns the new node, not the vertex holding it, so the holder is read from the list:
  // first is at index 0, this one at 1, last at 2 and the holder of shared at 3.
  int holder = g.List(dying)[1];
  int last = g.AddInt(dying, name, 3);
  int shared = g.AddChild(dying, name);  // also held from the root
  int sharedHolder = g.List(dying)[3];
  g.AddHolder(root, name, shared);
  vd_Vertex heldHolder = g.HoldVertex(holder);
  vd_Vertex heldLast = g.HoldVertex(last);
  vd_Vertex heldShared = g.HoldVertex(sharedHolder);
  vd_Node heldChild = g.HoldNode(child);
  // Index 0 is the entry for dying, the first child added; the root's second entry, which holds
  // shared, stays in place.
  ASSERT_TRUE(g.driver->DriverDetachVertex(g.List(root)[0]));

  g.driver->DriverDoGC(VD_GCREXPLICIT);
  EXPECT_FALSE(NodeInUse(g, dying));
  EXPECT_FALSE(VertexInUse(g, first));
  for (int v : {holder, last, sharedHolder}) {
    SCOPED_TRACE(v);
    ASSERT_TRUE(VertexInUse(g, v));
    EXPECT_EQ(g.VertexCell(vd_mkNodeID, v), -1);
    EXPECT_EQ(g.VertexCell(vd_mkNext, v), -1);
    EXPECT_EQ(g.VertexCell(vd_mkPrev, v), -1);
    EXPECT_EQ(g.VertexFlags(v) & (VD_RFDETACHED | VD_RFREPORTED), VD_RFDETACHED | VD_RFREPORTED);
    EXPECT_TRUE(g.driver->DriverIsDetachedVertex(v));
  }
  EXPECT_EQ(events.Count(VD_ECDETVERTEX, heldHolder.GetTemporaryUID()), 1);
  EXPECT_EQ(events.Count(VD_ECDETVERTEX, heldLast.GetTemporaryUID()), 1);
  EXPECT_EQ(events.Count(VD_ECDETVERTEX, heldShared.GetTemporaryUID()), 1);

  // The child held only from the freed node: no parent, detached, on its
  // detached chain with the surviving holder, reported once.
  EXPECT_TRUE(g.Parents(child).empty());
  // The stored count is 0 although heldChild is still held, so it does not include handles.
  EXPECT_EQ(g.NodeCell(vd_mkRefCount, child), 0);
  EXPECT_TRUE(g.driver->DriverIsDetachedNode(child));
  EXPECT_EQ(g.DetachedChain(child), std::vector<int>{holder});
  EXPECT_EQ(events.Count(VD_ECDETNODE, heldChild.GetTemporaryUID()), 1);
  // The shared node keeps its other parent only.
  EXPECT_EQ(g.Parents(shared), std::vector<int>{root});
  EXPECT_EQ(g.DetachedChain(shared), std::vector<int>{sharedHolder});
  EXPECT_EQ(ParentFault(g, shared), "");
  EXPECT_EQ(ParentFault(g, child), "");
  EXPECT_EQ(ListFault(g, root), "");
  ExpectSweptClean(g);

  g.driver->DriverDoGC(VD_GCREXPLICIT);
  // Three held vertices and one child node make 4 after two collections. The freed node and the
  // root's entry for it, which no handle held, add nothing.
  EXPECT_EQ(events.seen.size(), 4u);
  g.handle().DeleteCallback(VD_ECDETNODE, RecordDetachNode, nullptr);
  g.handle().DeleteCallback(VD_ECDETVERTEX, RecordDetachVertex, nullptr);
  recording = nullptr;

  // The survivors go in turn once their handles are dropped.
  heldHolder = vd_Vertex();
  heldLast = vd_Vertex();
  heldShared = vd_Vertex();
  // With holder and this handle both gone nothing reaches the child, while shared is still held
  // from the root and must outlive its detached holder.
  heldChild = vd_Node();
  g.driver->DriverDoGC(VD_GCREXPLICIT);
  for (int v : {holder, last, sharedHolder}) EXPECT_FALSE(VertexInUse(g, v));
  EXPECT_FALSE(NodeInUse(g, child));
  EXPECT_TRUE(NodeInUse(g, shared));
  EXPECT_EQ(ParentFault(g, shared), "");
  ExpectSweptClean(g);
}

TEST_F(MetakitGC, CollectedStorageReopensWithExactlyTheReachableGraph) {
  std::vector<int> kept, gone;
  {
    Graph g("reach.db");
    int root = g.Root();
    int name = g.Name("r");
    int a = g.AddChild(root, name);
    int b = g.AddChild(a, name);
    int c = g.AddChild(root, name);
    g.AddHolder(c, name, b);
    int x = g.AddChild(c, name);
    int y = g.AddChild(x, name);
    g.AddHolder(y, name, x);
    // The list of c holds b first and x second. Detaching the second entry leaves x and y holding
    // each other, so both belong in gone along with the 300 loose nodes.
    int xHolder = g.List(c)[1];
    ASSERT_TRUE(g.driver->DriverDetachVertex(xHolder));
    for (int i = 0; i < 300; ++i) g.driver->DriverNewNode();  // garbage
    g.driver->DriverDoGC(VD_GCREXPLICIT);
    kept = {root, a, c, b};
    gone = {x, y};
    ExpectSweptClean(g);
    g.CommitAndClose();
  }
  Graph g("reach.db");
  for (int n : kept) {
    EXPECT_TRUE(NodeInUse(g, n)) << n;
    EXPECT_EQ(ListFault(g, n), "");
  }
  for (int n : gone) EXPECT_FALSE(NodeInUse(g, n)) << n;
  int used = 0;
  g.driver->DriverGetStatistic(VD_SPNODE, VD_SSUSED, used);
  // The four are root, a, c and b; the count would also show any of the loose nodes that had been
  // written to the file as used.
  EXPECT_EQ(used, 4);
  // b keeps both parents, a first.
  EXPECT_EQ(ParentFault(g, kept[3]), "");
  // With kept as {root, a, c, b}, this expects a and then c, the order in which they came to hold
  // b, so neither the collection nor the reopening may reorder the parents.
  EXPECT_EQ(g.Parents(kept[3]), (std::vector<int>{kept[1], kept[2]}));
  ExpectSweptClean(g);
}

// Rows whose detach bit disagrees with their links, as a damaged writer
// leaves them: opening reads none of them (its cost does not grow with the
// file), and the first full pass sets their bits before it marks, so that
// what it keeps reads as detached and the rest is freed.
TEST_F(MetakitGC, FirstFullPassPutsDamagedDetachBitsRight) {
  int stray, held, orphanVertex;
  {
    Graph g("hook.db");
    int root = g.Root();
    stray = g.AddChild(root, g.Name("s"));
    held = g.AddChild(root, g.Name("t"));
    for (int node : {stray, held}) {
      vd_mkParentID(g.peer.Nodes()[node]) = -1;
      vd_mkRefCount(g.peer.Nodes()[node]) = 0;
    }
    vd_mkFirstVertex(g.peer.Nodes()[root]) = -1;
    vd_mkLastVertex(g.peer.Nodes()[root]) = -1;
    vd_mkVertexCount(g.peer.Nodes()[root]) = 0;
    orphanVertex = g.driver->DriverNewVertex(0);
    vd_mkFlags(g.peer.Vertices()[orphanVertex]) = VD_RFINUSE;
    g.CommitAndClose();
  }
  Graph g("hook.db", VD_OPENGC | VD_AUTOGC);
  EXPECT_EQ(g.NodeFlags(stray) & VD_RFDETACHED, 0);
  EXPECT_EQ(g.VertexFlags(orphanVertex) & VD_RFDETACHED, 0);
  vd_Node heldNode = g.HoldNode(held);
  g.driver->DriverDoGC(VD_GCREXPLICIT);
  EXPECT_FALSE(NodeInUse(g, stray));
  EXPECT_FALSE(VertexInUse(g, orphanVertex));
  EXPECT_TRUE(g.driver->DriverIsDetachedNode(held));
  ExpectSweptClean(g);
}

// What a callback does while a collection runs: it adds a vertex, changes the
// state and detaches more. It runs once the collection is over, still inside
// the call that set it off, so its vertex takes a row the sweep does not free
// and its state change stays.
struct CallbackWork {
  vd_Storage storage;
  vd_Node root;
  int calls = 0;
};
CallbackWork* working = nullptr;
void WorkInCallback(void*, const vd_RefCount&, void*) {
  ++working->calls;
  int rank = 0;
  EXPECT_TRUE(working->root.AddVertex("added", VD_IOLAST, rank, 7));
  working->storage.SetState(working->storage.GetState() | VD_GCBEFORECOMMIT);
  EXPECT_TRUE(working->root.DetachVertex("other"));
}

TEST_F(MetakitGC, CallbacksRunBetweenCollectionSteps) {
  {
    vd_mktest::OpenedStorage opened = vd_mktest::Open("callback.db");
    CallbackWork work;
    working = &work;
    work.storage = opened.handle;
    ASSERT_TRUE(opened.handle.GetRootNode(work.root));
    // The root holds p, p holds c through h; handles hold c and h, so that
    // freeing p leaves c detached, held by h only, and reported.
    vd_Node p, c, o;
    int rank = 0;
    ASSERT_TRUE(work.root.AddNode("p", VD_IOLAST, rank, p));
    ASSERT_TRUE(work.root.AddNode("other", VD_IOLAST, rank, o));
    ASSERT_TRUE(o.AddVertex("x", VD_IOLAST, rank, 1));
    ASSERT_TRUE(p.AddNode("h", VD_IOLAST, rank, c));
    vd_Vertex h;
    ASSERT_TRUE(p.GetVertexRefByRank(1, h));
    p = o = vd_Node();
    ASSERT_TRUE(opened.handle.DeclareCallback(VD_ECDETNODE, WorkInCallback, nullptr));
    ASSERT_TRUE(work.root.DetachVertex("p"));
    EXPECT_EQ(work.calls, 1);
    EXPECT_TRUE(c.IsDetached());
    EXPECT_NE(opened.handle.GetState() & VD_GCBEFORECOMMIT, 0);
    ASSERT_EQ(work.root.VertexCount(), 1);
    vd_Vertex added;
    ASSERT_TRUE(work.root.GetVertexRefByRank(1, added));
    EXPECT_TRUE(added.IsValid());
    int value = 0;
    EXPECT_TRUE(added.Get(value));
    EXPECT_EQ(value, 7);
    ASSERT_TRUE(opened.handle.DeleteCallback(VD_ECDETNODE, WorkInCallback, nullptr));
    opened.handle.MarkUnstable();
    ASSERT_TRUE(opened.handle.Commit());
    working = nullptr;
  }
  vd_mktest::OpenedStorage reopened = vd_mktest::Open("callback.db");
  vd_Node root;
  ASSERT_TRUE(reopened.handle.GetRootNode(root));
  ASSERT_EQ(root.VertexCount(), 1);
  vd_Vertex added;
  ASSERT_TRUE(root.GetVertexRefByRank(1, added));
  EXPECT_TRUE(added.Detach());
}

}  // namespace
