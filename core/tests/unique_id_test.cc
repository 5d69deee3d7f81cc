// Tests of unique identifiers: the unassigned pair, what counts as assigned,
// equality across the node and vertex classes, and SetUniqueID, which needs a
// valid storage and tags the pair with that storage's identity.
#include "vandrel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_refcounter.h"

namespace {

TEST(UniqueIDTest, DefaultPairsAreUnassigned) {
  vd_CommonUniqueID common;
  vd_NodeUniqueID node;
  vd_VertexUniqueID vertex;
  // An initializer list needs one element type, so the three addresses are cast to the base class
  // they share.
  for (const vd_CommonUniqueID* id : {static_cast<const vd_CommonUniqueID*>(&common),
                                      static_cast<const vd_CommonUniqueID*>(&node),
                                      static_cast<const vd_CommonUniqueID*>(&vertex)}) {
    EXPECT_EQ(id->GetID(), VD_INVALIDUNIQUEID);
    EXPECT_EQ(id->GetSP(), 0);
    EXPECT_FALSE(id->IsAssigned());
  }
}

TEST(UniqueIDTest, AssignedNeedsAnIDAndAStoragePart) {
  struct Case {
    int id, storagePart;
    bool assigned;
  };
  // Only an ID of -1 or a storage part of 0 leaves a pair unassigned. Other negative numbers count
  // as assigned: {7, -3} and {-2, 5} both do, so a test such as "ID below zero" would get the last
  // row wrong.
  const std::vector<Case> cases = {
      {0, 5, true}, {7, -3, true}, {-1, 5, false}, {3, 0, false}, {-1, 0, false}, {-2, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + "," + std::to_string(c.storagePart));
    EXPECT_EQ(vd_CommonUniqueID(c.id, c.storagePart).IsAssigned(), c.assigned);
    EXPECT_EQ(vd_NodeUniqueID(c.id, c.storagePart).IsAssigned(), c.assigned);
    EXPECT_EQ(vd_VertexUniqueID(c.id, c.storagePart).IsAssigned(), c.assigned);
  }
}

TEST(UniqueIDTest, EqualityComparesBothPartsWhateverTheClass) {
  const vd_NodeUniqueID node(3, 9);
  const vd_VertexUniqueID vertex(3, 9);
  // Through base references a node ID and a vertex ID are compared by their two numbers alone; the
  // class plays no part in the result.
  const vd_CommonUniqueID& nodeBase = node;
  const vd_CommonUniqueID& vertexBase = vertex;
  EXPECT_TRUE(nodeBase == vertexBase);
  EXPECT_FALSE(nodeBase != vertexBase);
  EXPECT_TRUE(node == vd_NodeUniqueID(3, 9));
  // This pair and the next each differ from node in one part only, so a comparison that skipped
  // either part would fail here.
  EXPECT_FALSE(node == vd_NodeUniqueID(3, 8));
  EXPECT_FALSE(node == vd_NodeUniqueID(4, 9));
  EXPECT_TRUE(node != vd_NodeUniqueID(4, 9));
}

TEST(UniqueIDTest, NodeAndVertexIDsReadBackTheirIDPart) {
  vd_NodeUniqueID node(12, 4);
  vd_VertexUniqueID vertex(13, 4);
  EXPECT_EQ(static_cast<int>(node), 12);
  EXPECT_EQ(node.GetUniqueID(), 12);
  EXPECT_EQ(static_cast<int>(vertex), 13);
  EXPECT_EQ(vertex.GetUniqueID(), 13);
  // Each setter changes its own part, and GetUniqueID must read the new ID, not one kept from
  // construction.
  node.SetID(20);
  node.SetSP(-6);
  EXPECT_EQ(node.GetUniqueID(), 20);
  EXPECT_EQ(node.GetSP(), -6);
}

TEST(UniqueIDTest, CopiesAndAssignmentsTakeBothParts) {
  const vd_NodeUniqueID source(8, 2);
  vd_NodeUniqueID copy(source);
  vd_NodeUniqueID assigned;
  assigned = source;
  EXPECT_EQ(copy.GetID(), 8);
  EXPECT_EQ(copy.GetSP(), 2);
  EXPECT_TRUE(assigned == source);

  // Starting from (1, 1) and not from an unassigned pair shows that both old parts are
  // overwritten.
  vd_VertexUniqueID vertexAssigned(1, 1);
  vertexAssigned = vd_VertexUniqueID(5, 6);
  EXPECT_EQ(vertexAssigned.GetID(), 5);
  EXPECT_EQ(vertexAssigned.GetSP(), 6);
}

TEST(UniqueIDTest, SetUniqueIDIgnoresEmptyAndInvalidStorages) {
  // The second argument makes the counter report an invalid object. A handle on it is not empty,
  // so it tests a different refusal from the one for invalidStorage.
  FakeRefCounter deleted(VD_RKSTORAGE, false);
  const vd_Storage invalid{vd_RefCount(&deleted)};
  for (const vd_Storage* storage : {&invalidStorage, &invalid}) {
    // The starting pairs are assigned, so a partial write would show: if only the ID were set,
    // node would become (10, 7).
    vd_NodeUniqueID node(4, 7);
    vd_VertexUniqueID vertex(5, 8);
    node.SetUniqueID(10, *storage);
    vertex.SetUniqueID(11, *storage);
    EXPECT_TRUE(node == vd_NodeUniqueID(4, 7));
    EXPECT_TRUE(vertex == vd_VertexUniqueID(5, 8));
  }
}

TEST(UniqueIDTest, SetUniqueIDTagsThePairWithTheStoragesIdentity) {
  // The counters are declared before the handles, so they are destroyed after them and the handles
  // never point at a dead counter.
  FakeRefCounter first(VD_RKSTORAGE);
  FakeRefCounter second(VD_RKSTORAGE);
  const vd_Storage storage{vd_RefCount(&first)};
  // This copy holds the second reference on first. The count of 2 at the end is made up of storage
  // and this handle, both still alive.
  const vd_Storage sameStorage(storage);
  const vd_Storage otherStorage{vd_RefCount(&second)};

  vd_NodeUniqueID node;
  node.SetUniqueID(10, storage);
  EXPECT_EQ(node.GetID(), 10);
  EXPECT_TRUE(node.IsAssigned());

  vd_VertexUniqueID vertex;
  vertex.SetUniqueID(10, sameStorage);
  // The storage part comes from the storage object and not from the handle, so two handles on one
  // storage give the same tag.
  EXPECT_EQ(node.GetSP(), vertex.GetSP());

  vd_NodeUniqueID elsewhere;
  elsewhere.SetUniqueID(10, otherStorage);
  // ID 10 exists in both storages, and only the storage part keeps the two pairs apart.
  EXPECT_NE(node.GetSP(), elsewhere.GetSP());
  // The storage handle is taken by value: the call leaves no reference.
  EXPECT_EQ(first.RefCount(), 2);
}

}  // namespace
