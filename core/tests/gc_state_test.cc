// Collection state bytes and the mark-and-sweep engine over the driver
// interface, on small graphs of the in-memory test driver: what is freed,
// and what must never be (the root, held nodes, nodes a live node holds).
#include <gtest/gtest.h>

#include "fake_driver.h"
#include "vandrel_impl.h"

namespace {

using vd_test::FakeStorage;
using vd_test::kFakeDriverName;

// Builds small graphs through the driver calls of the in-memory storage, runs a full or partial
// collection and checks which nodes and vertices are still in use. Each test opens a storage named
// after itself and looks up the implementation by that name, so it can work through both the
// public handle and the raw pointer. Tests detach vertices at driver level and register the
// detached IDs themselves before they collect.
class GCStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vd_test::UseFakeDriver();
    // State 0 sets none of the bits of VD_DEFAULTSTATE, VD_AUTOGC and VD_OPENGC among them, so
    // collections are left to the explicit calls in the tests.
    storage = vd_Storage(Name(), kFakeDriverName, 0);
    fake = FakeStorage::Find(Name());
  }
  const char* Name() const {
    return ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  vd_Node NodeHandle(int id) {
    vd_Node node;
    storage.GetNodeFromID(vd_NodeUniqueID(id, 0), node);
    return node;
  }

  vd_Storage storage;
  FakeStorage* fake = nullptr;
};

// An ID past the end grows the array to exactly that ID plus VD_GCSTATESLACK, here for 5 and then
// 300, and keeps the marks already set. Reads outside the array answer false without growing it,
// and registering a negative ID changes nothing.
TEST_F(GCStateTest, ArrayGrowsOnDemandAndReadsClearOutsideIt) {
  EXPECT_FALSE(fake->IsUnreachableNodeID(5));
  EXPECT_FALSE(fake->IsUnreachableNodeID(-1));
  fake->RegisterUnreachableNodeID(-1);
  EXPECT_EQ(0, fake->StateCount());
  fake->RegisterUnreachableNodeID(5);
  EXPECT_EQ(5 + VD_GCSTATESLACK, fake->StateCount());
  EXPECT_TRUE(fake->IsUnreachableNodeID(5));
  for (int bit = 1; bit <= 128; bit <<= 1)
    EXPECT_EQ(bit == VD_GCSNODEUNREACHABLE ? 5 : -1, fake->FirstGCEntity(bit)) << bit;
  fake->RegisterUnreachableNodeID(300);
  EXPECT_EQ(300 + VD_GCSTATESLACK, fake->StateCount());
  EXPECT_TRUE(fake->IsUnreachableNodeID(5));
}

TEST_F(GCStateTest, BitsCombineAndWalksFindThemInOrder) {
  fake->RegisterGCState(2, VD_GCSNODEREACHABLE | VD_GCSNODEUNREACHABLE);
  EXPECT_TRUE(fake->IsGCState(2, 5));
  // 7 also asks for bit 2, which was not set, so a match needs all the bits asked for, not just
  // one of them.
  EXPECT_FALSE(fake->IsGCState(2, 7));
  fake->RegisterUnreachableNodeID(7);
  fake->RegisterUnreachableNodeID(3);
  EXPECT_EQ(2, fake->FirstUnreachableNodeID());
  EXPECT_EQ(3, fake->NextUnreachableNodeID(2));
  EXPECT_EQ(7, fake->NextUnreachableNodeID(3));
  EXPECT_EQ(-1, fake->NextUnreachableNodeID(7));
  // A start before or past the array ends the walk with -1 instead of starting over at the first
  // mark.
  EXPECT_EQ(-1, fake->NextUnreachableNodeID(-5));
  EXPECT_EQ(-1, fake->NextGCEntity(fake->StateCount() + 10, 4));
  fake->UnregisterGCState(2, VD_GCSNODEUNREACHABLE);
  EXPECT_EQ(3, fake->FirstUnreachableNodeID());
  fake->UnregisterGCState(-3, 0xFF);
  fake->UnregisterGCState(100000, 0xFF);
}

TEST_F(GCStateTest, PartialCollectionOfAnEmptyArrayDoesNothing) {
  int stamp = storage.GetTimeStamp();
  EXPECT_FALSE(fake->NewPartialGC(true));
  EXPECT_EQ(stamp, storage.GetTimeStamp());
}

// root -a-> n1 -b-> n2; root -c-> n2. Dropping a frees n1 and b only.
TEST_F(GCStateTest, FullCollectionFreesWhatNoLongerHangsFromTheRoot) {
  int root = fake->rootID;
  int n1 = fake->DriverNewNode();
  int n2 = fake->DriverNewNode();
  int a = fake->AppendVertex(root, "a", VD_VTNODE, n1);
  int b = fake->AppendVertex(n1, "b", VD_VTNODE, n2);
  fake->AppendVertex(root, "c", VD_VTNODE, n2);
  fake->DriverDetachVertex(a);
  fake->RegisterUnreachableVertexID(a);
  fake->NewFullGC();
  EXPECT_FALSE(fake->NodeUsed(n1));
  EXPECT_FALSE(fake->VertexUsed(a));
  EXPECT_FALSE(fake->VertexUsed(b));
  EXPECT_TRUE(fake->NodeUsed(n2));
  EXPECT_TRUE(fake->NodeUsed(root));
}

// A detached vertex d holds n3, which the root also holds: d is garbage,
// n3 is not, though it has only one parent.
TEST_F(GCStateTest, NodeHeldByALiveParentSurvivesItsDetachedHolder) {
  int root = fake->rootID;
  int n3 = fake->DriverNewNode();
  fake->AppendVertex(root, "e", VD_VTNODE, n3);
  int d = fake->AppendVertex(root, "d", VD_VTNODE, n3);
  fake->DriverDetachVertex(d);
  fake->RegisterUnreachableVertexID(d);
  fake->NewFullGC();
  EXPECT_FALSE(fake->VertexUsed(d));
  EXPECT_TRUE(fake->NodeUsed(n3));
  EXPECT_EQ(1, fake->DriverParentCount(n3));
}

// A chain held only by an unreachable node goes, down to its last node.
TEST_F(GCStateTest, UnreachableChainGoesToItsEnd) {
  int root = fake->rootID;
  int n1 = fake->DriverNewNode();
  int n2 = fake->DriverNewNode();
  int n3 = fake->DriverNewNode();
  int a = fake->AppendVertex(root, "a", VD_VTNODE, n1);
  fake->AppendVertex(n1, "b", VD_VTNODE, n2);
  fake->AppendVertex(n2, "c", VD_VTNODE, n3);
  fake->AppendVertex(n3, "v", VD_VTINT, 7);
  fake->DriverDetachVertex(a);
  fake->RegisterUnreachableVertexID(a);
  fake->NewFullGC();
  EXPECT_FALSE(fake->NodeUsed(n1));
  EXPECT_FALSE(fake->NodeUsed(n2));
  EXPECT_FALSE(fake->NodeUsed(n3));
  int used = 0;
  // Each vertex still in use adds 1. All of them hung from a, so the plain value v must go along
  // with the node links.
  for (size_t v = 0; v < fake->vertices.size(); ++v) used += fake->VertexUsed(static_cast<int>(v));
  EXPECT_EQ(0, used);
}

TEST_F(GCStateTest, HeldNodesAndTheRootAreNeverFreed) {
  int root = fake->rootID;
  int n4 = fake->DriverNewNode();
  int a = fake->AppendVertex(root, "a", VD_VTNODE, n4);
  // Once a is detached, this handle is all that keeps n4 alive.
  vd_Node held = NodeHandle(n4);
  ASSERT_TRUE(held.IsValid());
  fake->DriverDetachVertex(a);
  // Stale marks, as left by an earlier release of these IDs.
  fake->RegisterUnreachableNodeID(n4);
  fake->RegisterUnreachableNodeID(root);
  fake->NewFullGC();
  EXPECT_TRUE(fake->NodeUsed(n4));
  EXPECT_TRUE(fake->NodeUsed(root));
  EXPECT_TRUE(held.IsValid());
}

struct DetachLog {
  int nodes = 0;
};

// clientData must be the DetachLog given to DeclareCallback, since the cast is unchecked.
void OnDetachedNode(void* clientData, const vd_RefCount&, void*) {
  ++static_cast<DetachLog*>(clientData)->nodes;
}

// The first collection finds n5 without an attached parent but held by a handle, so it reports the
// node and sets VD_FLAGDETACHREPORTED. Marking the same vertex again must not lead to a second
// report.
TEST_F(GCStateTest, NewlyDetachedHeldNodeIsReportedOnce) {
  int root = fake->rootID;
  int n5 = fake->DriverNewNode();
  int a = fake->AppendVertex(root, "a", VD_VTNODE, n5);
  vd_Node held = NodeHandle(n5);
  DetachLog log;
  storage.DeclareCallback(VD_ECDETNODE, OnDetachedNode, &log);
  fake->DriverDetachVertex(a);
  fake->RegisterUnreachableVertexID(a);
  int stamp = storage.GetTimeStamp();
  fake->NewPartialGC(true);
  EXPECT_EQ(1, log.nodes);
  EXPECT_TRUE(storage.HasOccurredSince(stamp, VD_ECDETNODE));
  EXPECT_TRUE(fake->FindReferencedNode(n5)->HasFlags(VD_FLAGDETACHREPORTED));
  fake->RegisterUnreachableVertexID(a);
  fake->NewPartialGC(true);
  EXPECT_EQ(1, log.nodes);
  // log is a local, while storage belongs to the fixture and outlives the test body, so a callback
  // left in place would point at a dead object.
  storage.DeleteCallback(VD_ECDETNODE, OnDetachedNode, &log);
}

// n1 stays reachable through b while a is garbage, so the run meets both a live node and something
// to free before the marks are checked.
TEST_F(GCStateTest, FullCollectionLeavesNoMarksBehind) {
  int n1 = fake->DriverNewNode();
  int a = fake->AppendVertex(fake->rootID, "a", VD_VTNODE, n1);
  fake->AppendVertex(fake->rootID, "b", VD_VTNODE, n1);
  fake->DriverDetachVertex(a);
  fake->RegisterUnreachableVertexID(a);
  fake->NewFullGC();
  // Stale reachable or scanned marks would keep or skip reused IDs later.
  for (int bit = 1; bit <= 128; bit <<= 1) EXPECT_EQ(-1, fake->FirstGCEntity(bit)) << bit;
  EXPECT_TRUE(fake->NodeUsed(n1));
}

}  // namespace
