// The node, vertex and name tables: one object per ID shared by every
// handle, objects leaving with their last handle, names cached without
// asking the driver twice, and the clean-up that cuts every object loose.
#include <gtest/gtest.h>

#include "fake_driver.h"
#include "vd_hashtable.h"
#include "vandrel_impl.h"

namespace {

using vd_test::FakeStorage;
using vd_test::kFakeDriverName;

// Each test begins with a storage that holds its root and one child node, joined by a vertex named
// "child". The tests then reach past the public handles to the driver object, since the table
// functions are called on it.
class StorageTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vd_test::UseFakeDriver();
    storage = vd_Storage("tables.fake", kFakeDriverName);
    // The storage has to be opened first: the driver object is looked up under the name it was
    // opened with.
    fake = FakeStorage::Find("tables.fake");
    child = fake->DriverNewNode();
    // This is the first name the tests store, and NameIDZeroIsANameLikeAnyOther depends on that
    // when it expects ID 0.
    fake->AppendVertex(fake->rootID, "child", VD_VTNODE, child);
  }
  // The result of the lookup is dropped, so a test that relies on the handle has to check IsValid
  // itself. A storage part of 0 is enough here, because the search goes by the ID.
  vd_Node NodeHandle(int id) {
    vd_Node node;
    storage.GetNodeFromID(vd_NodeUniqueID(id, 0), node);
    return node;
  }

  vd_Storage storage;
  FakeStorage* fake = nullptr;
  int child = -1;
};

TEST_F(StorageTablesTest, LookupsShareOneObjectPerNode) {
  vd_Node a = NodeHandle(child);
  vd_Node b = NodeHandle(child);
  ASSERT_TRUE(a.IsValid());
  EXPECT_TRUE(a == b);
  // Two handles on one object make a count of 2; had each lookup built its own object, each count
  // would be 1.
  EXPECT_EQ(2, a.RefCount());
  EXPECT_EQ(fake->FindOrCreateNode(child), fake->FindReferencedNode(child));
}

TEST_F(StorageTablesTest, LastHandleTakesTheObjectOutOfTheTable) {
  {
    // The inner block ends this handle's life, and with it the only reference, before the table is
    // looked at again.
    vd_Node a = NodeHandle(child);
    EXPECT_TRUE(fake->IsReferencedNode(child));
  }
  EXPECT_FALSE(fake->IsReferencedNode(child));
  bool created = false;
  vd_NodeImpl* fresh = fake->FindOrCreateNode(child, &created);
  EXPECT_TRUE(created);
  // FindOrCreateNode puts an object in the table without counting a reference; a count comes only
  // with a handle. The call below therefore finds the object although nothing holds it.
  EXPECT_EQ(0, fresh->RefCount());
  fake->FindOrCreateNode(child, &created);
  EXPECT_FALSE(created);
}

TEST_F(StorageTablesTest, FindNodeRefusesIDsTheDriverRejects) {
  EXPECT_EQ(nullptr, fake->FindNode(999));
  EXPECT_EQ(nullptr, fake->FindNode(-1));
  vd_Node node;
  EXPECT_FALSE(storage.GetNodeFromID(vd_NodeUniqueID(999, 0), node));
  vd_Vertex vertex;
  EXPECT_FALSE(storage.GetVertexFromID(vd_VertexUniqueID(999, 0), vertex));
  // A refused lookup must not leave an object behind in the table, or the next search for 999
  // would succeed.
  EXPECT_FALSE(fake->IsReferencedNode(999));
}

TEST_F(StorageTablesTest, InternNameCreatesOnlyWhenAsked) {
  int calls = fake->addNameCalls;
  EXPECT_EQ(-1, fake->InternName("fresh", false));
  EXPECT_EQ(calls, fake->addNameCalls);
  // The size of the driver's name list is one past its last index, so no name can have this ID
  // yet.
  EXPECT_EQ(nullptr, fake->NameFromNameID(static_cast<int>(fake->names.size())));
  int id = fake->InternName("fresh", true);
  ASSERT_GE(id, 0);
  // One driver call made the name. The two repeats below, with and without permission to create,
  // must be answered from the table and leave the counter here.
  EXPECT_EQ(calls + 1, fake->addNameCalls);
  EXPECT_STREQ("fresh", fake->NameFromNameID(id));
  EXPECT_EQ(id, fake->InternName("fresh", true));
  EXPECT_EQ(id, fake->InternName("fresh", false));
  EXPECT_EQ(calls + 1, fake->addNameCalls);
  EXPECT_EQ(-1, fake->InternName(nullptr, true));
}

TEST_F(StorageTablesTest, NameIDZeroIsANameLikeAnyOther) {
  // The first stored name has ID 0, which the table keeps as a null value.
  EXPECT_EQ(0, fake->InternName("child", false));
  EXPECT_STREQ("child", fake->NameFromNameID(0));
}

TEST_F(StorageTablesTest, LoadedNamesAreFoundWithoutTheDriver) {
  fake->AddNameToNameHash("stored", 41);
  int calls = fake->addNameCalls;
  EXPECT_EQ(41, fake->InternName("stored", true));
  EXPECT_EQ(calls, fake->addNameCalls);
  EXPECT_STREQ("stored", fake->NameFromNameID(41));
  // A name loaded again under another ID answers for that one only.
  fake->AddNameToNameHash("stored", 43);
  EXPECT_EQ(nullptr, fake->NameFromNameID(41));
  EXPECT_STREQ("stored", fake->NameFromNameID(43));
  EXPECT_EQ(nullptr, fake->NameFromNameID(42));
}

TEST_F(StorageTablesTest, CleanupCutsEveryObjectLooseAndEmptiesTheWalks) {
  vd_Node root;
  ASSERT_TRUE(storage.GetRootNode(root));
  vd_Node node = NodeHandle(child);
  vd_HashSearch search;
  EXPECT_GE(fake->FirstReferencedNodeID(&search), 0);
  // Both handles are still in scope here, so their objects are cut off while referenced, not
  // released in the usual way.
  fake->HashCleanup();
  EXPECT_FALSE(root.IsValid());
  EXPECT_FALSE(node.IsValid());
  EXPECT_EQ(-1, fake->FirstReferencedNodeID(&search));
  EXPECT_EQ(-1, fake->FirstReferencedVertexID(&search));
  // The name was found under ID 0 before the clean-up, so -1 shows that the name table was emptied
  // along with the other two.
  EXPECT_EQ(-1, fake->InternName("child", false));
  // The storage itself is still valid and makes new objects.
  vd_Node again;
  EXPECT_TRUE(storage.GetRootNode(again));
  EXPECT_TRUE(again.IsValid());
  // The old handle still refers to its cut-off object, so it differs from the new one although
  // both were made for the same root.
  EXPECT_FALSE(again == root);
}

TEST_F(StorageTablesTest, WalkOfReferencedNodesListsEachHeldNode) {
  vd_Node root;
  ASSERT_TRUE(storage.GetRootNode(root));
  vd_Node node = NodeHandle(child);
  vd_HashSearch search;
  int seenRoot = 0, seenChild = 0, total = 0;
  // The walk ends at -1, and 0 has to pass as an ID, hence the test for >= 0.
  for (int id = fake->FirstReferencedNodeID(&search); id >= 0;
       id = fake->NextReferencedNodeID(&search)) {
    ++total;
    seenRoot += id == fake->rootID;
    seenChild += id == child;
  }
  // The total catches a node listed twice or an extra one, which the two separate counters could
  // miss.
  EXPECT_EQ(2, total);
  EXPECT_EQ(1, seenRoot);
  EXPECT_EQ(1, seenChild);
}

}  // namespace

// A vertex object made from a released one's memory starts as a new one:
// no count, user data or flags of the old vertex, and the old ID has no entry.
TEST_F(StorageTablesTest, ReleasedVertexObjectLeavesNothingToTheNextOne) {
  int first = fake->AppendVertex(child, "a", VD_VTINT, 1);
  int second = fake->AppendVertex(child, "b", VD_VTINT, 2);
  {
    vd_VertexImpl* object = fake->GetVertex(first);
    ASSERT_NE(nullptr, object);
    // The handle takes the first reference and drops it at the end of the block, which releases
    // the object. User data and flags are set before that, so leftovers would show in the next
    // object.
    vd_Vertex held{vd_RefCount(object)};
    ASSERT_TRUE(held.IsValid());
    held.SetTransientUserData(&first);
    object->SetFlags(4);
  }
  EXPECT_FALSE(fake->IsReferencedVertex(first));
  vd_VertexImpl* next = fake->GetVertex(second);
  ASSERT_NE(nullptr, next);
  EXPECT_EQ(0, next->RefCount());
  EXPECT_EQ(nullptr, next->GetTransientUserData());
  EXPECT_FALSE(next->HasFlags(4));
  EXPECT_EQ(second, next->GetUniqueID());
  EXPECT_EQ(next, fake->FindReferencedVertex(second));
  EXPECT_FALSE(fake->IsReferencedVertex(first));
  // The count goes from 0 to 1, so the new object is counted from a clean start.
  vd_Vertex wrapped{vd_RefCount(next)};
  EXPECT_EQ(1, wrapped.RefCount());
}
