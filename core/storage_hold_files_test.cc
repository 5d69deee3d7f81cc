// Node and vertex changes whose event callback drops the last handle of the
// storage, on real files of the built-in driver: the change completes, the
// storage closes (committing) only once the change is done, and nothing reads
// a closed storage (the sanitizer build catches any such read).
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "scratch_directory.h"
#include "vandrel.h"

namespace {

namespace fs = std::filesystem;

// Empties the storage handle it is given; with no other handle left, that
// starts the storage's close inside the firing.
void DropStorage(void* clientData, const vd_RefCount&, void*) {
  *static_cast<vd_Storage*>(clientData) = invalidStorage;
}

// A graph of root -> "kid" (K, holding x=1), root -> "other" (O) and a
// vertex "v" = 5 on the root, each handle kept by the test, in a temporary
// directory.
class StorageHoldFiles : public vd_test::ScratchDirectoryTest {
 protected:
  void SetUp() override {
    ScratchDirectoryTest::SetUp();
    if (HasFatalFailure()) return;
    storage = vd_Storage("graph.db", VD_METAKIT);
    ASSERT_TRUE(storage.IsValid());
    ASSERT_TRUE(storage.GetRootNode(root));
    int rank = 0;
    ASSERT_TRUE(root.AddNodeRef("kid", VD_IOLAST, rank, kid, kidVertex));
    ASSERT_TRUE(root.AddNode("other", VD_IOLAST, rank, other));
    ASSERT_TRUE(kid.AddVertexRef("x", VD_IOLAST, rank, 1, x));
    ASSERT_TRUE(root.AddVertexRef("v", VD_IOLAST, rank, 5, v));
    ASSERT_TRUE(storage.Commit());
  }


 public:  // what each case's change works on
  vd_Storage storage;
  vd_Node root, kid, other;
  vd_Vertex kidVertex, x, v;
};

struct DroppingCase {
  const char* name;  // the test's name
  int code;          // the event whose callback drops the storage
  std::function<bool(StorageHoldFiles&)> change;
  // What the reopened file shows when the change was committed at close.
  std::function<bool(vd_Node& root)> committed;
};

class StorageHoldCases : public StorageHoldFiles,
                         public ::testing::WithParamInterface<DroppingCase> {};

// Each change fires more than one event or reads the storage after its first
// one, so a close inside the firing would leave it reading freed memory.
TEST_P(StorageHoldCases, ChangeOutlivesCallbackThatDropsTheLastStorageHandle) {
  const DroppingCase& each = GetParam();
  ASSERT_TRUE(storage.DeclareCallback(each.code, DropStorage, &storage));
  EXPECT_TRUE(each.change(*this));
  // The storage closed once the change was done: its handles answer so.
  EXPECT_FALSE(storage.IsValid());
  EXPECT_FALSE(root.IsValid());

  vd_Storage reopened("graph.db", VD_METAKIT);
  ASSERT_TRUE(reopened.IsValid());
  vd_Node reopenedRoot;
  ASSERT_TRUE(reopened.GetRootNode(reopenedRoot));
  EXPECT_TRUE(each.committed(reopenedRoot));
}

const DroppingCase kDroppingCases[] = {
    {"AddNodeRefAtTheNewNodesEvent", VD_ECADDNODE,
     [](StorageHoldFiles& f) {
       int rank = 0;
       vd_Node added;
       vd_Vertex holder;
       return f.root.AddNodeRef("added", VD_IOLAST, rank, added, holder);
     },
     [](vd_Node& root) { return root.VertexCountWithName("added") == 1; }},
    {"AddVertexRefAtTheNewVertexsEvent", VD_ECADDVERTEX,
     [](StorageHoldFiles& f) {
       int rank = 0;
       vd_Vertex added;
       return f.root.AddVertexRef("w", VD_IOFIRST, rank, 7, added);
     },
     [](vd_Node& root) { return root.VertexCountWithName("w") == 1; }},
    {"NodeDetachAtItsDetachEvent", VD_ECDETNODE,
     [](StorageHoldFiles& f) { return f.kid.Detach(); },
     [](vd_Node& root) { return root.VertexCountWithName("kid") == 0; }},
    {"VertexDetachAtTheNodesChangeEvent", VD_ECMODNODE,
     [](StorageHoldFiles& f) { return f.v.Detach(); },
     [](vd_Node& root) { return root.VertexCountWithName("v") == 0; }},
    {"VertexSetUserDataAtItsChangeEvent", VD_ECMODVERTEX,
     [](StorageHoldFiles& f) { return f.v.SetUserData(42); },
     [](vd_Node& root) {
       int value = 0;
       return root.GetVertexUserData("v", 1, value) && value == 42;
     }},
    {"NodeSetUserDataAtItsChangeEvent", VD_ECMODNODE,
     [](StorageHoldFiles& f) { return f.root.SetUserData(9); },
     [](vd_Node& root) {
       int value = 0;
       return root.GetUserData(value) && value == 9;
     }},
    {"MoveIntoAnotherNodeAtTheTargetsChangeEvent", VD_ECMODNODE,
     [](StorageHoldFiles& f) { return f.other.MoveVertex(f.x, VD_IOLAST, 0); },
     [](vd_Node& root) {
       vd_Node target;
       return root.GetVertex("other", target) &&
              target.VertexCountWithName("x") == 1;
     }},
    {"MoveOfADetachedVertexAtItsAttachEvent", VD_ECATTVERTEX,
     [](StorageHoldFiles& f) {
       return f.v.Detach() && f.other.MoveVertex(f.v, VD_IOFIRST, 0);
     },
     [](vd_Node& root) {
       vd_Node target;
       return root.GetVertex("other", target) &&
              target.VertexCountWithName("v") == 1;
     }},
};

INSTANTIATE_TEST_SUITE_P(
    Changes, StorageHoldCases, ::testing::ValuesIn(kDroppingCases),
    [](const ::testing::TestParamInfo<DroppingCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
