// Tests of the three visitors against the in-memory test driver: what each
// setter selects and refuses, where a walk starts and how it steps and ends,
// copies that step independently, storages kept open by a visitor, and walks
// whose node or current item went away under them (a copy onto the storage).
// The driver's own search order and filters are tested on real files.
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_driver.h"
#include "vandrel.h"
#include "vandrel_impl.h"

namespace {

using vd_test::FakeStorage;
using vd_test::kFakeDriverName;

// A storage of the test driver with a small graph:
//   root(0) -- "kid" -> a(1) -- "leaf" -> b(2)
//   root    -- "n"   =  7
//   d(3): detached, held by the fixture's handle.
class VisitorGraph : public ::testing::Test {
 protected:
  void SetUp() override {
    vd_test::UseFakeDriver();
    // The running test's name is part of the storage name, so each test of the fixture builds its
    // graph in a storage of its own.
    name =
        std::string("visitors-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    storage = vd_Storage(name.c_str(), kFakeDriverName);
    fake = FakeStorage::Find(name.c_str());
    ASSERT_NE(fake, nullptr);
    // The graph is built straight through the driver. A vertex that holds a node stores that
    // node's ID, so the nodes have to exist before the vertices are appended.
    aID = fake->DriverNewNode();
    bID = fake->DriverNewNode();
    dID = fake->DriverNewNode();
    // The last argument is the vertex's value: the ID of the held node for VD_VTNODE, the number
    // itself for VD_VTINT.
    kidVertex = fake->AppendVertex(0, "kid", VD_VTNODE, aID);
    intVertex = fake->AppendVertex(0, "n", VD_VTINT, 7);
    leafVertex = fake->AppendVertex(aID, "leaf", VD_VTNODE, bID);
    ASSERT_TRUE(storage.GetRootNode(root));
    ASSERT_TRUE(Node(aID, a));
    ASSERT_TRUE(Node(bID, b));
    // d has no holder: only a live object makes it reachable by ID.
    d = vd_Node(vd_RefCount(fake->FindOrCreateNode(dID)));
    ASSERT_TRUE(d.IsValid());
  }

  bool Node(int id, vd_Node& out) { return storage.GetNodeFromID(vd_NodeUniqueID(id, 0), out); }
  bool Vertex(int id, vd_Vertex& out) {
    return storage.GetVertexFromID(vd_VertexUniqueID(id, 0), out);
  }
  // A handle that has no ID gives -100, which matches no node of the graph and also differs from
  // the -2 of a missing node, so it shows up as a mismatch in the compared lists.
  static int IDOf(const vd_Node& node) {
    vd_NodeUniqueID id;
    return node.GetUniqueID(id) ? id.GetID() : -100;
  }
  static int IDOf(const vd_Vertex& vertex) {
    vd_VertexUniqueID id;
    return vertex.GetUniqueID(id) ? id.GetID() : -100;
  }
  // Works on the caller's visitor, not on a copy: it starts wherever the visitor stands and leaves
  // it at its end, which is why tests can check IsDone afterwards.
  std::vector<int> Walk(vd_NodeVisitor& visitor) {
    std::vector<int> ids;
    vd_Node node;
    while (visitor.CurrentNodeAndAdvance(node)) ids.push_back(IDOf(node));
    return ids;
  }
  std::vector<int> Walk(vd_VertexVisitor& visitor) {
    std::vector<int> ids;
    vd_Vertex vertex;
    while (visitor.CurrentVertexAndAdvance(vertex)) ids.push_back(IDOf(vertex));
    return ids;
  }

  std::string name;
  vd_Storage storage;
  // Not owned, and of use only while the storage is open. Tests that let the storage close ask
  // FakeStorage::Find by name again instead of using this pointer.
  FakeStorage* fake = nullptr;
  int aID = -1, bID = -1, dID = -1;
  int kidVertex = -1, intVertex = -1, leafVertex = -1;
  // Each of these handles keeps the storage open, just as the storage handle does, so the tests of
  // a visitor that keeps it open must clear all of them first.
  vd_Node root, a, b, d;
};

// --- vd_StorageVisitor ------------------------------------------------------

TEST(StorageVisitor, IsDoneAtOnceWithNoStorageOpen) {
  // The visitor walks the open storages of the whole process, so a storage left open by an earlier
  // test would spoil this one; the assertion makes that cause visible.
  ASSERT_EQ(vd_StorageImpl::GetFirstStorageImpl(), nullptr);
  vd_StorageVisitor visitor;
  EXPECT_TRUE(visitor.IsDone());
  vd_Storage storage;
  EXPECT_FALSE(visitor.CurrentStorage(storage));
  EXPECT_FALSE(visitor.NextStorage(storage));
  EXPECT_FALSE(visitor.CurrentStorageAndAdvance(storage));
}

TEST(StorageVisitor, VisitsEveryOpenStorageOnceThenEnds) {
  vd_test::UseFakeDriver();
  vd_Storage one("storage-visit-1", kFakeDriverName);
  vd_Storage two("storage-visit-2", kFakeDriverName);
  vd_Storage three("storage-visit-3", kFakeDriverName);
  // The order of the walk is left open, so the names are collected sorted. A multiset rather than
  // a set keeps duplicates, so a storage visited twice would fail the comparison.
  std::multiset<std::string> seen;
  vd_StorageVisitor visitor;
  vd_Storage storage;
  while (visitor.CurrentStorageAndAdvance(storage)) seen.insert(storage.GetName());
  EXPECT_EQ(seen,
            (std::multiset<std::string>{"storage-visit-1", "storage-visit-2", "storage-visit-3"}));
  EXPECT_TRUE(visitor.IsDone());
  EXPECT_FALSE(visitor.NextStorage(storage));
}

TEST(StorageVisitor, KeepsItsStorageOpenAfterTheLastOtherHandleGoes) {
  vd_test::UseFakeDriver();
  auto storage = std::make_unique<vd_Storage>("storage-kept", kFakeDriverName);
  auto visitor = std::make_unique<vd_StorageVisitor>();
  storage.reset();
  ASSERT_NE(FakeStorage::Find("storage-kept"), nullptr);
  vd_Storage current;
  ASSERT_TRUE(visitor->CurrentStorage(current));
  EXPECT_STREQ(current.GetName(), "storage-kept");
  // The handle that CurrentStorage filled holds the storage open too. It has to go before the
  // visitor does, or the storage would still be found below.
  current = invalidStorage;
  visitor.reset();
  EXPECT_EQ(FakeStorage::Find("storage-kept"), nullptr);
}

TEST(StorageVisitor, EndsAtAStorageThatWasDeleted) {
  vd_test::UseFakeDriver();
  vd_Storage storage("storage-deleted", kFakeDriverName);
  vd_StorageVisitor visitor;
  vd_StorageVisitor copy(visitor);
  EXPECT_TRUE(copy == visitor);
  // The deletion goes through another handle, so the visitor and its copy must learn of it from
  // the storage they share, not from a call of their own.
  vd_Storage other(storage);
  ASSERT_TRUE(other.Delete());
  EXPECT_TRUE(visitor.IsDone());
  EXPECT_FALSE(visitor.IsValid());
  vd_Storage current;
  EXPECT_FALSE(copy.CurrentStorage(current));
}

// --- vd_NodeVisitor ---------------------------------------------------------

TEST(NodeVisitorDefaults, AreDoneWithEmptyHandles) {
  vd_NodeVisitor visitor;
  EXPECT_TRUE(visitor.IsDone());
  EXPECT_FALSE(visitor.IsValid());
  vd_Node node;
  EXPECT_FALSE(visitor.NextNode(node));
  EXPECT_FALSE(visitor.CurrentNode(node));
  EXPECT_TRUE(visitor == vd_NodeVisitor());
}

TEST_F(VisitorGraph, NodeVisitorFromAStorageVisitsDetachedNodesToo) {
  vd_NodeVisitor visitor(storage);
  EXPECT_EQ(Walk(visitor), (std::vector<int>{0, aID, bID, dID}));
  EXPECT_TRUE(visitor.IsDone());
}

TEST_F(VisitorGraph, NodeVisitorSetStorageWithoutChoiceVisitsAttachedAndRoot) {
  // The constructor and the setter choose differently when no detach choice is given: the
  // constructor would visit 0, 1, 2 and 3, while SetStorage replaces that walk with one that
  // leaves out the detached node 3.
  vd_NodeVisitor visitor(storage);
  ASSERT_TRUE(visitor.SetStorage(storage));
  EXPECT_EQ(Walk(visitor), (std::vector<int>{0, aID, bID}));
}

// The root, which no vertex holds, reports detached as well.
TEST_F(VisitorGraph, NodeVisitorDetachedChoiceSkipsAttachedNodes) {
  vd_NodeVisitor visitor(storage, VD_DCDETACHED);
  EXPECT_EQ(Walk(visitor), (std::vector<int>{0, dID}));
}

TEST_F(VisitorGraph, NodeVisitorUnknownChoiceIsDoneAtOnce) {
  // A value outside the enumeration still gives the visitor its storage, so it is valid, but it
  // selects no node, not even the root.
  vd_NodeVisitor visitor(storage, static_cast<vd_DetachChoice>(7));
  EXPECT_TRUE(visitor.IsValid());
  EXPECT_TRUE(visitor.IsDone());
}

TEST_F(VisitorGraph, NodeVisitorSetNodeStartsAtTheFirstNodeOfItsChoice) {
  // The node given supplies the storage and the detach choice, not the starting point. From b,
  // which is attached, the walk starts at the root; from d, which is detached, it visits only 0
  // and 3.
  vd_NodeVisitor fromThird(b);
  vd_Node first;
  ASSERT_TRUE(fromThird.CurrentNode(first));
  EXPECT_EQ(IDOf(first), 0);
  vd_NodeVisitor fromDetached(d);
  EXPECT_EQ(Walk(fromDetached), (std::vector<int>{0, dID}));
  vd_Vertex leaf;
  ASSERT_TRUE(Vertex(leafVertex, leaf));
  // A vertex passes on the state of the node it lies in: leaf is in a, which is attached, so the
  // detached node 3 is left out.
  vd_NodeVisitor fromVertex(leaf);
  EXPECT_EQ(Walk(fromVertex), (std::vector<int>{0, aID, bID}));
}

TEST_F(VisitorGraph, NodeVisitorSettersRefuseEmptyHandlesAndKeepTheWalk) {
  vd_NodeVisitor visitor(storage);
  // The copy records the selection and position before the refused calls; being equal at the end
  // shows that none of the four moved or ended the walk.
  vd_NodeVisitor before(visitor);
  EXPECT_FALSE(visitor.SetStorage(invalidStorage));
  EXPECT_FALSE(visitor.SetStorage(invalidStorage, VD_DCBOTH));
  EXPECT_FALSE(visitor.SetNode(invalidNode));
  EXPECT_FALSE(visitor.SetVertex(invalidVertex));
  EXPECT_TRUE(visitor == before);
}

TEST_F(VisitorGraph, NodeVisitorCopiesStepIndependently) {
  vd_NodeVisitor visitor(storage);
  vd_NodeVisitor copy(visitor);
  vd_Node node;
  // NextNode steps first and then hands out the node it reached, so the first call gives a and not
  // the root. The copy still stands on the root.
  ASSERT_TRUE(visitor.NextNode(node));
  EXPECT_EQ(IDOf(node), aID);
  EXPECT_TRUE(visitor != copy);
  ASSERT_TRUE(copy.CurrentNode(node));
  EXPECT_EQ(IDOf(node), 0);
  copy = visitor;
  EXPECT_TRUE(copy == visitor);
}

TEST_F(VisitorGraph, NodeVisitorAtTheEndKeepsItsLastNode) {
  vd_NodeVisitor visitor(storage, VD_DCDETACHED);
  vd_Node node;
  // The detached walk is 0, then 3, so this step reaches the last node. The next one fails, leaves
  // its output empty and marks the visitor done, yet d remains the current node.
  ASSERT_TRUE(visitor.NextNode(node));
  EXPECT_TRUE(node == d);
  vd_Node untouched;
  EXPECT_FALSE(visitor.NextNode(untouched));
  EXPECT_FALSE(untouched.IsValid());
  EXPECT_TRUE(visitor.IsDone());
  ASSERT_TRUE(visitor.CurrentNode(node));
  EXPECT_TRUE(node == d);
}

TEST_F(VisitorGraph, NodeVisitorKeepsItsStorageOpen) {
  auto visitor = std::make_unique<vd_NodeVisitor>(storage);
  root = a = b = d = invalidNode;
  storage = invalidStorage;
  ASSERT_NE(FakeStorage::Find(name.c_str()), nullptr);
  vd_Node node;
  EXPECT_TRUE(visitor->NextNode(node));
  // A node handle handed out by the visitor keeps the storage open as well, so it is cleared
  // before the visitor goes.
  node = invalidNode;
  visitor.reset();
  EXPECT_EQ(FakeStorage::Find(name.c_str()), nullptr);
}

// A copy onto the storage cuts every node object loose. The walk must end,
// not read the cut-loose node's ID (-2) and start over at the first node.
TEST_F(VisitorGraph, NodeVisitorEndsWhenItsCurrentNodeIsCutLooseByACopy) {
  vd_Storage source((name + "-source").c_str(), kFakeDriverName);
  vd_NodeVisitor visitor(storage);
  vd_Node node;
  ASSERT_TRUE(visitor.NextNode(node));
  // With this handle gone, the visitor's hold on the current node does not depend on the local
  // variable when the copy cuts the node loose.
  node = invalidNode;
  ASSERT_TRUE(source.CopyTo(storage, false));
  EXPECT_FALSE(visitor.NextNode(node));
  EXPECT_TRUE(visitor.IsDone());
}

// --- vd_VertexVisitor -------------------------------------------------------

TEST(VertexVisitorDefaults, AreDoneWithNoSelection) {
  vd_VertexVisitor visitor;
  EXPECT_TRUE(visitor.IsDone());
  EXPECT_EQ(visitor.VisitMethod(), VD_VMUNKNOWN);
  EXPECT_EQ(visitor.VisitFilter(), VD_VFNONE);
  EXPECT_EQ(visitor.TypeFilter(), VD_VTUNKNOWN);
  EXPECT_EQ(visitor.NameFilter(), nullptr);
  vd_Storage storage;
  vd_Vertex vertex;
  vd_Node node;
  EXPECT_FALSE(visitor.StorageVisited(storage));
  EXPECT_FALSE(visitor.VertexVisited(vertex));
  EXPECT_FALSE(visitor.NodeVisited(node));
  EXPECT_FALSE(visitor.NextVertex(vertex));
  EXPECT_TRUE(visitor == vd_VertexVisitor());
}

// What each setter records: one row per constructor form.
struct SelectionCase {
  const char* form;
  // Builds the visitor only when its row is run, so a failure falls under that row's trace. The
  // lambdas capture the test's handles by reference and must be called while those are alive.
  std::function<vd_VertexVisitor()> make;
  vd_VisitMethod method;
  int filterBits;
  // VD_VTUNKNOWN stands for no type filter. The walks over a node's holders report VD_VTNODE here
  // even though their filter bits lack VD_VFTYPE.
  vd_VertexType typeFilter;
  const char* nameFilter;  // NULL: none
};

TEST_F(VisitorGraph, EachVertexVisitorFormRecordsItsMethodAndFilters) {
  vd_Vertex leaf, kid;
  ASSERT_TRUE(Vertex(leafVertex, leaf));
  ASSERT_TRUE(Vertex(kidVertex, kid));
  // A null name or the type VD_VTUNKNOWN leaves its filter bit unset, so root with "n" and no type
  // gives VD_VFNAME alone. The forms that take a vertex read the filters from it: kid with both
  // flags true gives the name "kid" and the type VD_VTNODE.
  const SelectionCase cases[] = {
      {"storage", [&]() { return vd_VertexVisitor(storage); }, VD_VMSTORAGE, VD_VFNONE,
       VD_VTUNKNOWN, nullptr},
      {"storage, choice", [&]() { return vd_VertexVisitor(storage, VD_DCBOTH); }, VD_VMSTORAGE,
       VD_VFNONE, VD_VTUNKNOWN, nullptr},
      {"storage, name, type", [&]() { return vd_VertexVisitor(storage, "kid", VD_VTNODE); },
       VD_VMSTORAGE, VD_VFNAME | VD_VFTYPE, VD_VTNODE, "kid"},
      {"storage, choice, no name, type",
       [&]() { return vd_VertexVisitor(storage, VD_DCDETACHED, nullptr, VD_VTINT); }, VD_VMSTORAGE,
       VD_VFTYPE, VD_VTINT, nullptr},
      {"node", [&]() { return vd_VertexVisitor(a); }, VD_VMNODE, VD_VFNONE, VD_VTUNKNOWN, nullptr},
      {"node, name, no type", [&]() { return vd_VertexVisitor(root, "n", VD_VTUNKNOWN); },
       VD_VMNODE, VD_VFNAME, VD_VTUNKNOWN, "n"},
      {"vertex", [&]() { return vd_VertexVisitor(leaf); }, VD_VMNODE, VD_VFNONE, VD_VTUNKNOWN,
       nullptr},
      {"vertex, by name and type", [&]() { return vd_VertexVisitor(kid, true, true); }, VD_VMNODE,
       VD_VFNAME | VD_VFTYPE, VD_VTNODE, "kid"},
      {"vertex, by type, storage walk",
       [&]() { return vd_VertexVisitor(kid, false, true, VD_VMSTORAGE); }, VD_VMSTORAGE, VD_VFTYPE,
       VD_VTNODE, nullptr},
      {"holders of a, any parent", [&]() { return vd_VertexVisitor(a, invalidNode, VD_DCBOTH); },
       VD_VMPARENTVERTEX, VD_VFNONE, VD_VTNODE, nullptr},
      {"holders of b in a, by name",
       [&]() { return vd_VertexVisitor(b, a, VD_DCATTACHED, "leaf"); }, VD_VMPARENTVERTEX,
       VD_VFNAME, VD_VTNODE, "leaf"},
  };
  for (const SelectionCase& c : cases) {
    SCOPED_TRACE(c.form);
    vd_VertexVisitor visitor = c.make();
    EXPECT_TRUE(visitor.IsValid());
    EXPECT_EQ(visitor.VisitMethod(), c.method);
    EXPECT_EQ(visitor.VisitFilter(), c.filterBits);
    EXPECT_EQ(visitor.TypeFilter(), c.typeFilter);
    const char* nameFilter = visitor.NameFilter();
    if (c.nameFilter) {
      ASSERT_NE(nameFilter, nullptr);
      EXPECT_STREQ(nameFilter, c.nameFilter);
    } else {
      EXPECT_EQ(nameFilter, nullptr);
    }
    vd_Storage visited;
    EXPECT_TRUE(visitor.StorageVisited(visited));
    EXPECT_TRUE(visited == storage);
    vd_VertexVisitor copy(visitor);
    EXPECT_TRUE(copy == visitor);
  }
}

TEST_F(VisitorGraph, NameFilterEntersAMissingNameInTheNameTable) {
  vd_VertexVisitor visitor(storage, "nobody has this", VD_VTUNKNOWN);
  EXPECT_STREQ(visitor.NameFilter(), "nobody has this");
  EXPECT_GE(fake->InternName("nobody has this", false), 0);
}

TEST_F(VisitorGraph, NodeWalkStartsAtRankOneAndEndsAfterTheLast) {
  vd_VertexVisitor visitor(root);
  EXPECT_EQ(Walk(visitor), (std::vector<int>{kidVertex, intVertex}));
  EXPECT_TRUE(visitor.IsDone());
  vd_Vertex vertex;
  EXPECT_FALSE(visitor.NextVertex(vertex));
}

TEST_F(VisitorGraph, NodeWalkOverANodeWithoutVerticesIsDoneAtOnce) {
  vd_VertexVisitor visitor(b);
  EXPECT_TRUE(visitor.IsValid());
  // Valid and done are separate answers: the visitor has its storage and node, but there is no
  // vertex to stand on. NodeVisited therefore still gives b.
  EXPECT_TRUE(visitor.IsDone());
  vd_Node visited;
  ASSERT_TRUE(visitor.NodeVisited(visited));
  EXPECT_TRUE(visited == b);
}

TEST_F(VisitorGraph, VertexFormStartsAtTheVertexItself) {
  vd_Vertex second;
  // This is the second and last vertex of the root. A walk that began at rank 1 would show the kid
  // vertex as current, and would still have a vertex to step to at the end of the test.
  ASSERT_TRUE(Vertex(intVertex, second));
  vd_VertexVisitor visitor(second);
  vd_Vertex current;
  ASSERT_TRUE(visitor.CurrentVertex(current));
  EXPECT_TRUE(current == second);
  vd_Node visited;
  ASSERT_TRUE(visitor.NodeVisited(visited));
  EXPECT_TRUE(visited == root);
  EXPECT_FALSE(visitor.NextVertex(current));
}

TEST_F(VisitorGraph, VertexSettersRefuseEmptyAndDetachedVertices) {
  vd_VertexVisitor visitor(root);
  // The setters differ on refusal. The forms of SetVertex with filter flags, and SetStorage, leave
  // the walk as it was, which the comparison with this copy shows; the one-argument SetVertex and
  // SetNode end it.
  vd_VertexVisitor before(visitor);
  EXPECT_FALSE(visitor.SetVertex(invalidVertex, true, false));
  EXPECT_FALSE(visitor.SetVertex(invalidVertex, false, false, VD_VMNODERANDOM));
  EXPECT_FALSE(visitor.SetStorage(invalidStorage));
  EXPECT_TRUE(visitor == before);
  // The one-argument forms end the walk as well.
  EXPECT_FALSE(visitor.SetVertex(invalidVertex));
  EXPECT_TRUE(visitor.IsDone());
  // Starts a new walk after each refusal, so that the next IsDone can only come from the next
  // refused call.
  ASSERT_TRUE(visitor.SetNode(root));
  EXPECT_FALSE(visitor.SetNode(invalidNode));
  EXPECT_TRUE(visitor.IsDone());
  // A detached vertex is in no node to walk.
  vd_Vertex loose;
  ASSERT_TRUE(Vertex(intVertex, loose));
  // The handle was taken while the vertex still lay in the root, so it stays usable as a handle
  // although its vertex no longer has a node. The root keeps its kid vertex, so the walk set next
  // is not done by itself.
  fake->DriverDetachVertex(intVertex);
  ASSERT_TRUE(visitor.SetNode(root));
  EXPECT_FALSE(visitor.SetVertex(loose));
  EXPECT_TRUE(visitor.IsDone());
}

TEST_F(VisitorGraph, ParentWalkRefusesAParentOfAnotherStorage) {
  vd_Storage other((name + "-other").c_str(), kFakeDriverName);
  vd_Node otherRoot;
  ASSERT_TRUE(other.GetRootNode(otherRoot));
  vd_VertexVisitor visitor(root);
  // The refusal ends the walk but does not overwrite the selection: the method is still VD_VMNODE
  // from the constructor. Callers have to look at the result or at IsDone, not at the method.
  EXPECT_FALSE(visitor.SetParentVertex(a, otherRoot, VD_DCBOTH, nullptr));
  EXPECT_TRUE(visitor.IsDone());
  EXPECT_EQ(visitor.VisitMethod(), VD_VMNODE);
  EXPECT_FALSE(visitor.SetParentVertex(invalidNode, root, VD_DCBOTH, nullptr));
  EXPECT_TRUE(visitor.IsDone());
}

TEST_F(VisitorGraph, VertexVisitorCopiesStepIndependently) {
  vd_VertexVisitor visitor(root);
  vd_VertexVisitor copy = visitor;
  vd_Vertex vertex;
  ASSERT_TRUE(visitor.NextVertex(vertex));
  EXPECT_EQ(IDOf(vertex), intVertex);
  EXPECT_TRUE(copy != visitor);
  ASSERT_TRUE(copy.CurrentVertex(vertex));
  EXPECT_EQ(IDOf(vertex), kidVertex);
}

// The step that reaches the end still hands out the last vertex; after it
// the visitor is done, keeps that vertex as its current one and leaves the
// caller's handle alone.
TEST_F(VisitorGraph, CurrentVertexAndAdvanceHandsOutTheLastThenStops) {
  vd_VertexVisitor visitor(root);
  vd_Vertex vertex;
  ASSERT_TRUE(visitor.CurrentVertexAndAdvance(vertex));
  EXPECT_EQ(IDOf(vertex), kidVertex);
  ASSERT_TRUE(visitor.CurrentVertexAndAdvance(vertex));
  EXPECT_EQ(IDOf(vertex), intVertex);
  EXPECT_TRUE(visitor.IsDone());
  vd_Vertex other;
  // The output handle is given a different, valid vertex first; finding its ID unchanged shows
  // that the refused call wrote nothing to it.
  ASSERT_TRUE(Vertex(leafVertex, other));
  vertex = other;
  EXPECT_FALSE(visitor.CurrentVertexAndAdvance(vertex));
  EXPECT_EQ(IDOf(vertex), leafVertex);
  vd_Vertex last;
  ASSERT_TRUE(visitor.VertexVisited(last));
  EXPECT_EQ(IDOf(last), intVertex);
}

TEST_F(VisitorGraph, VertexVisitorKeepsItsStorageOpen) {
  // Node a is used because it holds a vertex, leaf, so the visitor has something to hand out once
  // every other handle is gone.
  auto visitor = std::make_unique<vd_VertexVisitor>(a);
  root = a = b = d = invalidNode;
  storage = invalidStorage;
  ASSERT_NE(FakeStorage::Find(name.c_str()), nullptr);
  vd_Vertex vertex;
  EXPECT_TRUE(visitor->CurrentVertex(vertex));
  vertex = invalidVertex;
  visitor.reset();
  EXPECT_EQ(FakeStorage::Find(name.c_str()), nullptr);
}

// A storage walk names no node: NodeVisited hands out an empty handle and
// makes no object for the ID -2.
TEST_F(VisitorGraph, NodeVisitedOfAStorageWalkMakesNoObject) {
  vd_VertexVisitor visitor(storage);
  // Starts as a valid handle, so the empty one found afterwards shows that NodeVisited cleared it.
  // The call still returns true, so success alone does not mean that there is a node.
  vd_Node visited = a;
  ASSERT_TRUE(visitor.NodeVisited(visited));
  EXPECT_FALSE(visited.IsValid());
  EXPECT_FALSE(fake->IsReferencedNode(VD_NODENOTFOUND));
}

// The walked node is held, so dropping every other handle does not let the
// collector free it and reuse its ID while the walk is on.
TEST_F(VisitorGraph, NodeWalkHoldsItsNodeWhileItLasts) {
  // Gives d a vertex, so that the walk stands on an item instead of being done at once.
  fake->AppendVertex(dID, "x", VD_VTINT, 1);
  auto visitor = std::make_unique<vd_VertexVisitor>(d);
  // This was the fixture's only handle on d, so the reference found next must be the visitor's.
  d = invalidNode;
  EXPECT_TRUE(fake->IsReferencedNode(dID));
  vd_Node visited;
  ASSERT_TRUE(visitor->NodeVisited(visited));
  EXPECT_EQ(IDOf(visited), dID);
  // The handle filled by NodeVisited counts as a reference too and would hide whether the visitor
  // released its own.
  visited = invalidNode;
  visitor.reset();
  EXPECT_FALSE(fake->IsReferencedNode(dID));
}

// After a copy onto the storage the node of the walk is cut loose, and its
// ID may name another node of the copy: the walk ends, and NodeVisited makes
// no object for the stale ID.
TEST_F(VisitorGraph, NodeWalkEndsWhenACopyCutsItsNodeLoose) {
  vd_Storage source((name + "-source").c_str(), kFakeDriverName);
  FakeStorage* sourceFake = FakeStorage::Find((name + "-source").c_str());
  ASSERT_NE(sourceFake, nullptr);
  // Together with the root these nodes fill the IDs 0 to 3, so the copy has a node under a's old
  // ID, with two vertices. A walk that went on by ID alone would step from rank 1 to the second
  // "other"; with a single vertex there it would end anyway and the test would show nothing.
  for (int i = 0; i < 3; ++i) sourceFake->DriverNewNode();
  sourceFake->AppendVertex(aID, "other", VD_VTINT, 5);
  sourceFake->AppendVertex(aID, "other", VD_VTINT, 6);

  vd_VertexVisitor visitor(a);
  vd_VertexVisitor parentWalk(b, a, VD_DCATTACHED);
  ASSERT_FALSE(visitor.IsDone());
  ASSERT_TRUE(source.CopyTo(storage, false));
  // The fixture's handles a and b still exist, but their objects were cut loose and no longer
  // stand under their old IDs in the storage.
  EXPECT_FALSE(fake->IsReferencedNode(aID));

  vd_Vertex vertex;
  EXPECT_FALSE(visitor.NextVertex(vertex));
  EXPECT_TRUE(visitor.IsDone());
  vd_Node visited;
  EXPECT_FALSE(visitor.NodeVisited(visited));
  // This walk is asked for its node before any step, the other one after a step: noticing that the
  // node is gone must not depend on NextVertex having run.
  EXPECT_FALSE(parentWalk.NodeVisited(visited));
  EXPECT_FALSE(parentWalk.NextVertex(vertex));
  // Checked again after the refused calls, since looking up either stale ID could have made a new
  // object for it.
  EXPECT_FALSE(fake->IsReferencedNode(aID));
  EXPECT_FALSE(fake->IsReferencedNode(bID));
}

}  // namespace
