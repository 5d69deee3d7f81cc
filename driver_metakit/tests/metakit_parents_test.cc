// Parent records and holder chains through the driver operations: counts,
// ranks and parent order, detaching nodes and vertices (with and without
// handles on the cut vertices), the detach-state flags, the freeing of
// holders for the collection engine, and the records after reopening.
#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "metakit_graph_test_support.h"

namespace {

using vd_mkgraph::Graph;
using vd_mkgraph::ListFault;
using vd_mkgraph::ParentFault;

// Small graphs are built through Graph, changed through the driver operations, and then checked
// both by the driver's answers and by the raw cells of the rows behind them. A held node leads to
// a list of parent records, one for each parent, and a record leads to a chain of that parent's
// vertices that hold the node. A detached node can still have holders, on a detached chain of its
// own. ListFault and ParentFault return an empty string when the links they examine agree. Row
// numbers are often saved before a change, because afterwards the links that led to them are gone.
class MetakitParents : public vd_mktest::TempDirTest {};

TEST_F(MetakitParents, TwoHoldersInOneParentShareOneRecord) {
  Graph g("two.db");
  int p = g.Root();
  int name = g.Name("h");
  int child = g.AddChild(p, name);
  int second = g.AddHolder(p, name, child);
  // AddChild returns the new node, not the vertex that holds it, so the first holder has to be
  // read from the parent's list.
  int first = g.List(p)[0];
  EXPECT_EQ(g.driver->DriverOccurrenceCount(child, p), 2);
  EXPECT_EQ(g.driver->DriverOccurrenceCount(child), 2);
  EXPECT_EQ(g.driver->DriverParentCount(child), 1);
  // Saved now because the record is looked at again after its last holder has gone, when the node
  // no longer leads to it.
  int record = g.NodeCell(vd_mkParentID, child);
  // The holder that came last heads the chain.
  EXPECT_EQ(g.Chain(g.ParentCell(vd_mkVertexChain, record)), (std::vector<int>{second, first}));

  // Giving a holder an integer value drops its link to the node: the count goes from 2 to 1 and
  // the record stays for second.
  g.driver->DriverSetVertex(first, 7);
  EXPECT_EQ(g.driver->DriverOccurrenceCount(child, p), 1);
  EXPECT_EQ(ParentFault(g, child), "");
  // The last holder goes, so the record is freed (its flags read 0) and the node becomes detached.
  g.driver->DriverSetVertex(second, 8);
  EXPECT_EQ(g.driver->DriverParentCount(child), 0);
  EXPECT_EQ(g.driver->DriverOccurrenceCount(child), 0);
  EXPECT_EQ(g.ParentCell(vd_mkFlags, record), 0);
  // Masking both bits and comparing with one of them checks two things at once: detached is set,
  // and reported is still clear.
  EXPECT_EQ(g.NodeFlags(child) & (VD_RFDETACHED | VD_RFREPORTED), VD_RFDETACHED);
  EXPECT_TRUE(g.driver->DriverIsNewlyDetachedNode(child));
}

// p1 holds the child first, then p2, then p1 once more. The later holder in p1 joins the record
// that p1 already has, so the order stays p1, p2.
TEST_F(MetakitParents, ParentsAreListedInTheOrderTheyCameToHold) {
  Graph g("order.db");
  int root = g.Root();
  int name = g.Name("h");
  int p1 = g.AddChild(root, name);
  int p2 = g.AddChild(root, name);
  int outsider = g.AddChild(root, name);
  int child = g.AddChild(p1, name);
  // An unrelated vertex in p2, so that the lookup of the first holder there has to count holders
  // of the child and not list positions.
  g.AddInt(p2, name, 0);
  int inP2 = g.AddHolder(p2, name, child);
  g.AddHolder(p1, name, child);

  EXPECT_EQ(g.driver->DriverParentRank(child, p2), 2);
  // A node that exists but does not hold the child has no rank, which is reported as -2, not 0.
  EXPECT_EQ(g.driver->DriverParentRank(child, outsider), -2);
  EXPECT_EQ(g.driver->DriverGetParentID(child, 1), p1);
  // Rank 0 asks for the last parent, here p2; rank 3 is past the two parents and gives -2.
  EXPECT_EQ(g.driver->DriverGetParentID(child, 0), p2);
  EXPECT_EQ(g.driver->DriverGetParentID(child, 3), -2);
  EXPECT_EQ(g.driver->DriverGetParentID(outsider, 1), root);
  EXPECT_TRUE(g.driver->DriverIsParentOf(p2, child));
  EXPECT_FALSE(g.driver->DriverIsParentOf(outsider, child));
  EXPECT_EQ(g.driver->DriverOccurrenceCount(child, outsider), 0);
  // An ID that names no node gives -2, which keeps it apart from the 0 of a real node that holds
  // the child nowhere.
  EXPECT_EQ(g.driver->DriverOccurrenceCount(child, 100000), -2);
  EXPECT_EQ(g.driver->DriverParentCount(100000), -2);

  vd_NodeImpl* parent = g.driver->DriverGetParent(child, 2);
  ASSERT_NE(parent, nullptr);
  EXPECT_EQ(parent->GetUniqueID(), p2);
  EXPECT_EQ(g.driver->DriverGetParent(child, 3), nullptr);
  vd_VertexImpl* holder = g.driver->DriverGetVertexRefFromNthParent(2, child, 1);
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(holder->GetUniqueID(), inP2);
  EXPECT_EQ(g.driver->DriverGetVertexRefFromNthParent(3, child, 1), nullptr);
  // Parent rank 0 finds nothing here, although DriverGetParentID takes it to mean the last parent.
  EXPECT_EQ(g.driver->DriverGetVertexRefFromNthParent(0, child, 1), nullptr);
  EXPECT_EQ(g.driver->DriverGetVertexRefFromParent(outsider, child, 1), nullptr);
  EXPECT_EQ(g.driver->DriverGetVertexRefFromParent(p2, child, 2), nullptr);
  EXPECT_EQ(ParentFault(g, child), "");
}

TEST_F(MetakitParents, RankInParentCountsOnlyHoldersOfTheNode) {
  Graph g("rank.db");
  int p = g.Root();
  int name = g.Name("h");
  int child = g.AddChild(p, name);
  int other = g.AddChild(p, name);
  int third = g.AddHolder(p, name, child);
  // The list is child, other, child. The second holder of child is therefore at rank 3, while
  // other is at rank 2 as its own first occurrence. Occurrences count from 1, so 0 fails like one
  // past the end.
  EXPECT_EQ(g.driver->DriverRankInParent(p, child, 1), 1);
  EXPECT_EQ(g.driver->DriverRankInParent(p, child, 2), 3);
  EXPECT_EQ(g.driver->DriverRankInParent(p, child, 3), -1);
  EXPECT_EQ(g.driver->DriverRankInParent(p, child, 0), -1);
  EXPECT_EQ(g.driver->DriverRankInParent(p, other, 1), 2);
  EXPECT_EQ(g.driver->DriverRankInParent(p, 100000, 1), -1);
  EXPECT_EQ(g.driver->DriverVertexIDWithNode(p, child, 2), third);
  EXPECT_EQ(g.driver->DriverVertexIDWithNode(p, child, 3), -1);
}

TEST_F(MetakitParents, DetachingANodeCutsEveryHolderAndKeepsTheHeldOnes) {
  Graph g("detach.db");
  int root = g.Root();
  int name = g.Name("h");
  int p1 = g.AddChild(root, name);
  int p2 = g.AddChild(root, name);
  int child = g.AddChild(p1, name);
  int keep = g.AddInt(p1, name, 5);
  int a = g.List(p1)[0];
  int b = g.AddHolder(p1, name, child);
  int c = g.AddHolder(p2, name, child);
  // Both parent records, for p1 and p2, are noted before the detachment, which resets the node's
  // link to them to -1.
  std::vector<int> records = {g.NodeCell(vd_mkParentID, child),
                              g.ParentCell(vd_mkNext, g.NodeCell(vd_mkParentID, child))};
  vd_Vertex holdA = g.HoldVertex(a);
  vd_Vertex holdC = g.HoldVertex(c);
  ASSERT_TRUE(holdA.IsValid());
  ASSERT_TRUE(holdC.IsValid());

  ASSERT_TRUE(g.driver->DriverDetachNode(child));
  // Four vertices lay in the two lists: a, keep and b in p1, and c in p2. Only keep is left.
  EXPECT_EQ(g.driver->DriverVertexCount(p1) + g.driver->DriverVertexCount(p2), 1);
  EXPECT_EQ(g.List(p1), std::vector<int>{keep});
  EXPECT_TRUE(g.List(p2).empty());
  for (int r : records) EXPECT_EQ(g.ParentCell(vd_mkFlags, r), 0);
  // DriverDetachNode leaves the node already marked as reported, whereas a node that loses its
  // last holder through DriverSetVertex is detached with that bit clear.
  EXPECT_EQ(g.NodeFlags(child) & (VD_RFDETACHED | VD_RFREPORTED), VD_RFDETACHED | VD_RFREPORTED);
  EXPECT_EQ(g.NodeCell(vd_mkRefCount, child), 0);
  EXPECT_EQ(g.NodeCell(vd_mkParentID, child), -1);
  // Only the held holders, the one cut last first.
  EXPECT_EQ(g.DetachedChain(child), (std::vector<int>{c, a}));
  for (int v : {a, b, c}) {
    // The three cut vertices end alike in their own rows, b included: in no node, detached but not
    // reported, and with the row cell still naming the child. The handles decide only which of
    // them are on the chain.
    EXPECT_EQ(g.VertexCell(vd_mkNodeID, v), -1);
    EXPECT_EQ(g.VertexFlags(v) & (VD_RFDETACHED | VD_RFREPORTED), VD_RFDETACHED);
    EXPECT_EQ(g.VertexCell(vd_mkRow, v), child);
  }
  EXPECT_TRUE(g.peer.NeedsGC());  // b has no handle
  EXPECT_EQ(ListFault(g, p1), "");
  EXPECT_EQ(ListFault(g, p2), "");
  EXPECT_EQ(g.driver->DriverFirstDetachedVertexID(child), c);
  EXPECT_EQ(g.driver->DriverNextDetachedVertexID(c), a);
  EXPECT_EQ(g.driver->DriverNextDetachedVertexID(a), -1);
}

TEST_F(MetakitParents, DetachingTwiceChangesNothing) {
  Graph g("twice.db");
  int root = g.Root();
  int name = g.Name("h");
  int child = g.AddChild(root, name);
  int holder = g.List(root)[0];
  // The handle puts the cut holder on the detached chain, so the comparisons below are made
  // against a chain with a member and not an empty one.
  vd_Vertex held = g.HoldVertex(holder);
  ASSERT_TRUE(g.driver->DriverDetachVertex(holder));
  int flags = g.VertexFlags(holder);
  std::vector<int> chain = g.DetachedChain(child);
  EXPECT_TRUE(g.driver->DriverDetachVertex(holder));
  EXPECT_EQ(g.VertexFlags(holder), flags);
  EXPECT_EQ(g.DetachedChain(child), chain);
  // Cutting its only holder has already detached the child, so even this first call finds a
  // detached node. It succeeds and must leave the chain as it was.
  ASSERT_TRUE(g.driver->DriverDetachNode(child));
  EXPECT_TRUE(g.driver->DriverDetachNode(child));
  EXPECT_EQ(g.DetachedChain(child), chain);
  EXPECT_FALSE(g.driver->DriverDetachVertex(100000));
  EXPECT_FALSE(g.driver->DriverDetachNode(-1));
}

TEST_F(MetakitParents, DetachingAVertexInNoNodeWithItsBitClearIsRefused) {
  Graph g("odd.db");
  int loose = g.driver->DriverNewVertex(g.Name("x"));
  // The flags are written by hand to get a contradictory row: in use and in no node, yet not
  // marked detached.
  vd_mkFlags(g.peer.Vertices()[loose]) = VD_RFINUSE;
  EXPECT_FALSE(g.driver->DriverDetachVertex(loose));
}

// A held holder detached on its own goes on the held node's detached chain,
// as DriverDetachNode leaves held holders, so that the holder walks and the
// collector still see it.
TEST_F(MetakitParents, DetachedHeldHolderJoinsTheDetachedChain) {
  Graph g("heldholder.db");
  int root = g.Root();
  int name = g.Name("h");
  int child = g.AddChild(root, name);
  int held = g.List(root)[0];
  int unheld = g.AddHolder(root, name, child);
  vd_Vertex handle = g.HoldVertex(held);

  // With no handle on it, the holder stays off the chain, is marked reported at once and leaves
  // work for the collector.
  ASSERT_TRUE(g.driver->DriverDetachVertex(unheld));
  EXPECT_TRUE(g.DetachedChain(child).empty());
  EXPECT_TRUE(g.peer.NeedsGC());
  EXPECT_EQ(g.VertexFlags(unheld) & (VD_RFDETACHED | VD_RFREPORTED), VD_RFDETACHED | VD_RFREPORTED);

  // Cleared so that the next check shows what detaching the held holder does by itself.
  g.driver->DriverSetNeedsGC(false);
  ASSERT_TRUE(g.driver->DriverDetachVertex(held));
  EXPECT_FALSE(g.peer.NeedsGC());
  EXPECT_EQ(g.DetachedChain(child), std::vector<int>{held});
  EXPECT_EQ(g.VertexCell(vd_mkRow, held), child);
  EXPECT_EQ(g.driver->DriverParentCount(child), 0);
  EXPECT_TRUE(g.driver->DriverIsDetachedNode(child));
  EXPECT_TRUE(g.List(root).empty());
  // The walk starts at -1, names no parent (-2) and asks for detached holders, so it can reach
  // held only through the child's detached chain.
  vd_VertexImpl* walked = g.driver->DriverFindNextVertex(-1, VD_VMPARENTVERTEX, 0, -1, child, -2,
                                                         VD_VTNODE, VD_DCDETACHED);
  ASSERT_NE(walked, nullptr);
  EXPECT_EQ(walked->GetUniqueID(), held);
}

TEST_F(MetakitParents, SettingADetachedVertexToANodeLeavesTheNodeAlone) {
  Graph g("loose.db");
  int root = g.Root();
  int name = g.Name("h");
  int child = g.AddChild(root, name);
  int refCount = g.NodeCell(vd_mkRefCount, child);
  int flags = g.NodeFlags(child);
  int loose = g.driver->DriverNewVertex(name);
  // A vertex that is already detached joins the chain when it is set to the node, even without a
  // handle. It does not count as a reference: the reference count and flags keep their earlier
  // values, and the node gains no parent record.
  ASSERT_TRUE(g.driver->DriverSetVertexToNode(loose, child));
  EXPECT_EQ(g.DetachedChain(child), std::vector<int>{loose});
  EXPECT_EQ(g.NodeCell(vd_mkRefCount, child), refCount);
  EXPECT_EQ(g.NodeFlags(child), flags);
  EXPECT_EQ(ParentFault(g, child), "");
}

TEST_F(MetakitParents, DetachFlagsForTheCore) {
  Graph g("flags.db");
  int root = g.Root();
  int name = g.Name("h");
  int child = g.AddChild(root, name);
  int holder = g.List(root)[0];
  EXPECT_FALSE(g.driver->DriverIsDetachedNode(child));
  EXPECT_FALSE(g.driver->DriverIsNewlyDetachedNode(child));
  g.driver->DriverMarkDetachReportedNode(child);  // attached: no effect
  EXPECT_EQ(g.NodeFlags(child) & VD_RFREPORTED, 0);
  // Overwriting the only holder detaches the node without reporting it, which is the state called
  // newly detached. Marking it reported ends that state but not the detachment.
  g.driver->DriverSetVertex(holder, 1);
  EXPECT_TRUE(g.driver->DriverIsNewlyDetachedNode(child));
  g.driver->DriverMarkDetachReportedNode(child);
  EXPECT_FALSE(g.driver->DriverIsNewlyDetachedNode(child));
  EXPECT_TRUE(g.driver->DriverIsDetachedNode(child));

  int loose = g.driver->DriverNewVertex(name);
  EXPECT_TRUE(g.driver->DriverIsDetachedVertex(loose));
  EXPECT_FALSE(g.driver->DriverIsNewlyDetachedVertex(loose));
  // A fresh vertex is detached but not newly so. The bits are set by hand, with reported left
  // clear, to reach the newly detached state.
  vd_mkFlags(g.peer.Vertices()[loose]) = VD_RFINUSE | VD_RFDETACHED;
  EXPECT_TRUE(g.driver->DriverIsNewlyDetachedVertex(loose));
  g.driver->DriverMarkDetachReportedVertex(loose);
  EXPECT_FALSE(g.driver->DriverIsNewlyDetachedVertex(loose));
  EXPECT_FALSE(g.driver->DriverIsDetachedVertex(-1));
  EXPECT_FALSE(g.driver->DriverIsNewlyDetachedNode(100000));
}

TEST_F(MetakitParents, FreeingAHolderDropsOnlyItsLink) {
  Graph g("free.db");
  int root = g.Root();
  int name = g.Name("h");
  int child = g.AddChild(root, name);
  int first = g.List(root)[0];
  int second = g.AddHolder(root, name, child);
  int loose = g.driver->DriverNewVertex(name);
  g.driver->DriverSetVertexToNode(loose, child);

  // The collection engine frees vertices that lie in no surviving list;
  // take second out of the list by hand first.
  vd_mkNext(g.peer.Vertices()[first]) = -1;
  // The last vertex and the count must be changed along with the next link, or the root's list
  // would still end at second and claim two vertices.
  vd_mkLastVertex(g.peer.Nodes()[root]) = first;
  vd_mkVertexCount(g.peer.Nodes()[root]) = 1;
  // Freeing second takes it off the record's chain, where it was the head as the later holder. The
  // chain must now start at first, and the count in the root falls from 2 to 1.
  g.driver->DriverFreeVertex(second);
  EXPECT_EQ(g.VertexFlags(second), 0);
  EXPECT_EQ(g.driver->DriverOccurrenceCount(child, root), 1);
  int record = g.NodeCell(vd_mkParentID, child);
  EXPECT_EQ(g.Chain(g.ParentCell(vd_mkVertexChain, record)), std::vector<int>{first});
  // A detached holder is unlinked in the same way, from the node's detached chain.
  g.driver->DriverFreeVertex(loose);
  EXPECT_TRUE(g.DetachedChain(child).empty());

  int doubles = g.driver->DriverAddDouble(2.5);
  int valued = g.driver->DriverNewVertex(name);
  g.driver->DriverDefineVertex(valued, name, VD_VTDOUBLE, doubles);
  // The vertex owns its row in the doubles view, so freeing the vertex must free that row as well.
  g.driver->DriverFreeVertex(valued);
  EXPECT_EQ(vd_mkFlags(g.peer.Doubles()[doubles]), 0);

  int orphan = g.driver->DriverNewNode();
  g.driver->DriverFreeNode(orphan);
  EXPECT_EQ(g.NodeFlags(orphan), 0);
  // The freed node row becomes the head of the free list for nodes.
  EXPECT_EQ(g.peer.FormatRow(VD_FRFREENODES), orphan);
}

TEST_F(MetakitParents, RecordsReadTheSameAfterReopen) {
  int p1, p2, child;
  std::vector<int> chain1;
  {
    Graph g("persist.db");
    int root = g.Root();
    int name = g.Name("h");
    p1 = g.AddChild(root, name);
    p2 = g.AddChild(root, name);
    // The child is held from p2 before p1, although p1 was made first, so the order read after
    // reopening must come from the records and not from when the parents were made.
    child = g.AddChild(p2, name);
    g.AddHolder(p1, name, child);
    g.AddHolder(p2, name, child);
    // The first record is the one for p2, whose chain has two holders; the third holder of the
    // child lies in p1.
    int r = g.NodeCell(vd_mkParentID, child);
    chain1 = g.Chain(g.ParentCell(vd_mkVertexChain, r));
    g.CommitAndClose();
  }
  Graph g("persist.db");
  EXPECT_EQ(g.Parents(child), (std::vector<int>{p2, p1}));
  EXPECT_EQ(g.driver->DriverOccurrenceCount(child, p2), 2);
  EXPECT_EQ(g.driver->DriverOccurrenceCount(child), 3);
  int r = g.NodeCell(vd_mkParentID, child);
  EXPECT_EQ(g.Chain(g.ParentCell(vd_mkVertexChain, r)), chain1);
  EXPECT_EQ(ParentFault(g, child), "");
}

// A node held from many parents keeps an index of its parent records: over
// random holders added and dropped, from parents old and new, the records
// must stay in the order the parents came to hold it, and survive the node's
// detachment and holders added again.
TEST_F(MetakitParents, ManyParentsKeepTheirOrderThroughChanges) {
  Graph g("many.db");
  int root = g.Root();
  int name = g.Name("h");
  std::vector<int> parents;
  for (int i = 0; i < 120; ++i) parents.push_back(g.AddChild(root, name));
  int child = g.AddChild(root, name);  // the root holds it throughout
  std::vector<int> order{root};
  // The root is not among the parents picked below, so its holder survives each step and the child
  // does not become detached during a round.
  std::map<int, std::vector<int>> holders{{root, {g.List(root).back()}}};
  // A fixed seed repeats the same steps on each run, so a reported round and step can be reached
  // again.
  std::mt19937 random(7);
  auto pick = [&](int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random); };
  auto check = [&](const std::string& where) {
    ASSERT_EQ(g.Parents(child), order) << where;
    ASSERT_EQ(ParentFault(g, child), "") << where;
    for (int k = 0; k < 5; ++k) {
      int p = parents[pick(static_cast<int>(parents.size()))];
      auto at = std::find(order.begin(), order.end(), p);
      // The model's position turned into a rank from 1: the root, at index 0, has rank 1. A parent
      // outside the order must give -2.
      int rank = at == order.end() ? -2 : static_cast<int>(at - order.begin()) + 1;
      ASSERT_EQ(g.driver->DriverParentRank(child, p), rank) << where;
      // Looking up a parent that never held the child adds an empty entry to the map, which gives
      // the expected count of 0.
      ASSERT_EQ(g.driver->DriverOccurrenceCount(child, p), static_cast<int>(holders[p].size()))
          << where;
      ASSERT_EQ(g.driver->DriverIsParentOf(p, child), rank > 0) << where;
    }
  };
  for (int round = 0; round < 2; ++round) {
    for (int step = 0; step < 600; ++step) {
      std::string where = "round " + std::to_string(round) + " step " + std::to_string(step);
      int p = parents[pick(static_cast<int>(parents.size()))];
      std::vector<int>& held = holders[p];
      // A parent with no holders has to gain one; otherwise two draws in three add a holder and
      // one drops one, so the number of holders tends to grow.
      if (held.empty() || pick(3) != 0) {
        held.push_back(g.AddHolder(p, name, child));
        // A parent that lost its last holder and comes back goes to the end of the order, not to
        // its old place.
        if (held.size() == 1) order.push_back(p);
      } else {
        int at = pick(static_cast<int>(held.size()));
        g.driver->DriverSetVertex(held[at], 0);
        held.erase(held.begin() + at);
        // The parent leaves the order only with its last holder; dropping one of several must not
        // move it.
        if (held.empty()) order.erase(std::find(order.begin(), order.end(), p));
      }
      check(where);
      // A failed assertion inside check returns from the lambda alone, so the test has to stop
      // itself here.
      if (HasFailure()) return;
    }
    // Cut from every parent while a handle keeps it, then held again.
    vd_Node keep;
    ASSERT_TRUE(g.handle().GetNodeFromID(vd_NodeUniqueID(child, 0), keep));
    ASSERT_TRUE(g.driver->DriverDetachNode(child));
    ASSERT_EQ(g.driver->DriverParentCount(child), 0);
    // The detachment cut the root's holder too, so the model starts empty. The parents themselves
    // remain, and the second round adds holders to the same ones.
    holders.clear();
    holders[root] = {g.AddHolder(root, name, child)};
    order = {root};
    // The order is the root alone at this point, so a record left over from before the detachment
    // would show up here.
    check("held again");
  }
}

}  // namespace
