// Changes whose event callback drops the last handle of the storage, or
// deletes it, on real files of the built-in driver: node and vertex changes,
// the storage's own operations and the collections that releases, DoGC,
// commits and root changes run. The change completes, the storage closes
// (committing) only once the change is done, and nothing reads a closed or
// freed storage (the sanitizer build catches any such read).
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

// Deletes the storage through the handle it is given, which empties it.
void DeleteStorage(void* clientData, const vd_RefCount&, void*) {
  static_cast<vd_Storage*>(clientData)->Delete();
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
  // Run before the callback is declared.
  std::function<void(StorageHoldFiles&)> prepare = nullptr;
  vd_EventCallback callback = DropStorage;
  bool succeeds = true;  // the change's own result
};

// Printed in test names as its label, not as raw bytes (which hold addresses
// and change from build to build).
void PrintTo(const DroppingCase& c, std::ostream* os) { *os << c.name; }

// A detached node K, held by nothing once prepared, whose vertex x a handle
// still holds: collecting K detaches x, and the collector reports that.
void LeaveHeldVertexInUnheldDetachedNode(StorageHoldFiles& f) {
  f.kid.Detach();
  f.kidVertex = invalidVertex;
  f.kid = invalidNode;
}

// Modified since the last commit, so that a commit flips the stable flag.
void Modify(StorageHoldFiles& f) { f.root.SetUserData(3); }

bool HasNoVertexV(vd_Node& root) { return root.VertexCountWithName("v") == 0; }
bool KeepsVertexV(vd_Node& root) { return root.VertexCountWithName("v") == 1; }
bool HasNoKid(vd_Node& root) { return root.VertexCountWithName("kid") == 0; }
bool IsTheOtherNode(vd_Node& root) { return root.VertexCount() == 0; }

class StorageHoldCases : public StorageHoldFiles,
                         public ::testing::WithParamInterface<DroppingCase> {};

// Each change fires more than one event or reads the storage after its first
// one, so a close inside the firing would leave it reading freed memory.
TEST_P(StorageHoldCases, ChangeOutlivesCallbackThatDropsTheLastStorageHandle) {
  const DroppingCase& each = GetParam();
  if (each.prepare) each.prepare(*this);
  ASSERT_TRUE(storage.DeclareCallback(each.code, each.callback, &storage));
  EXPECT_EQ(each.succeeds, each.change(*this));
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
    {"NodeDetachAtItsDetachEvent", VD_ECDETNODE, [](StorageHoldFiles& f) { return f.kid.Detach(); },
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
       return root.GetVertex("other", target) && target.VertexCountWithName("x") == 1;
     }},
    {"MoveOfADetachedVertexAtItsAttachEvent", VD_ECATTVERTEX,
     [](StorageHoldFiles& f) { return f.v.Detach() && f.other.MoveVertex(f.v, VD_IOFIRST, 0); },
     [](vd_Node& root) {
       vd_Node target;
       return root.GetVertex("other", target) && target.VertexCountWithName("v") == 1;
     }},
    // The collector's detach events, reached from outside node operations.
    {"ReleaseOfADetachedNodeAtTheCollectionsDetachEvent", VD_ECDETVERTEX,
     [](StorageHoldFiles& f) {
       f.kid = invalidNode;  // VD_AUTOGC: collects at once
       return true;
     },
     HasNoKid,
     [](StorageHoldFiles& f) {
       f.kid.Detach();
       f.kidVertex = invalidVertex;
     }},
    {"ReleaseOfADetachedVertexAtTheCollectionsDetachEvent", VD_ECDETVERTEX,
     [](StorageHoldFiles& f) {
       f.kidVertex = invalidVertex;  // the last holder of the detached K
       return true;
     },
     HasNoKid,
     [](StorageHoldFiles& f) {
       f.kid.Detach();
       f.kid = invalidNode;
     }},
    {"DoGCAtTheCollectionsDetachEvent", VD_ECDETVERTEX,
     [](StorageHoldFiles& f) {
       f.storage.DoGC();
       return true;
     },
     HasNoKid,
     [](StorageHoldFiles& f) {
       f.storage.SetState(VD_COMMITATCLOSE);
       LeaveHeldVertexInUnheldDetachedNode(f);
     }},
    {"DoGCAtTheCollectionsDetachEventThatDeletes", VD_ECDETVERTEX,
     [](StorageHoldFiles& f) {
       f.storage.DoGC();
       return true;
     },
     HasNoVertexV,
     [](StorageHoldFiles& f) {
       f.storage.SetState(VD_COMMITATCLOSE);
       LeaveHeldVertexInUnheldDetachedNode(f);
     },
     DeleteStorage},
    {"CommitCollectingFirstAtTheDetachEvent", VD_ECDETVERTEX,
     [](StorageHoldFiles& f) { return f.storage.Commit(); }, HasNoKid,
     [](StorageHoldFiles& f) {
       f.storage.SetState(VD_COMMITATCLOSE | VD_GCBEFORECOMMIT);
       LeaveHeldVertexInUnheldDetachedNode(f);
     }},
    {"SetRootNodeCollectingTheOldRootAtTheDetachEvent", VD_ECDETVERTEX,
     [](StorageHoldFiles& f) {
       f.root = invalidNode;
       return f.storage.SetRootNode(f.other);
     },
     IsTheOtherNode},
    // The storage-changed event inside the storage's own operations.
    {"SetRootNodeAtTheStorageChangedEvent", VD_ECCHANGESTG,
     [](StorageHoldFiles& f) { return f.storage.SetRootNode(f.other); }, IsTheOtherNode},
    {"CreateDetachedNodeAtTheStorageChangedEvent", VD_ECCHANGESTG,
     [](StorageHoldFiles& f) {
       vd_Node created;
       return f.storage.CreateDetachedNode(created);
     },
     KeepsVertexV},
    {"CreateDetachedVertexAtTheStorageChangedEvent", VD_ECCHANGESTG,
     [](StorageHoldFiles& f) {
       vd_Vertex created;
       return f.storage.CreateDetachedVertex("w", 3, created);
     },
     KeepsVertexV},
    {"CommitAtTheStorageChangedEvent", VD_ECCHANGESTG,
     [](StorageHoldFiles& f) { return f.storage.Commit(); },
     [](vd_Node& root) {
       int value = 0;
       return root.GetUserData(value) && value == 3;
     },
     Modify},
    {"DeleteAtTheStorageChangedEvent", VD_ECCHANGESTG,
     [](StorageHoldFiles& f) { return f.storage.Delete(); }, HasNoVertexV, Modify},
    // A callback that deletes the storage inside the storage's operations.
    {"CommitAtTheStorageChangedEventThatDeletes", VD_ECCHANGESTG,
     [](StorageHoldFiles& f) { return f.storage.Commit(); }, HasNoVertexV, Modify, DeleteStorage},
    {"SetRootNodeAtTheStorageChangedEventThatDeletes", VD_ECCHANGESTG,
     [](StorageHoldFiles& f) {
       f.root = invalidNode;
       return f.storage.SetRootNode(f.other);
     },
     HasNoVertexV, nullptr, DeleteStorage},
    {"CreateDetachedNodeAtTheStorageChangedEventThatDeletes", VD_ECCHANGESTG,
     [](StorageHoldFiles& f) {
       vd_Node created;
       return f.storage.CreateDetachedNode(created);
     },
     HasNoVertexV, nullptr, DeleteStorage, false},
    {"CreateDetachedVertexAtTheStorageChangedEventThatDeletes", VD_ECCHANGESTG,
     [](StorageHoldFiles& f) {
       vd_Vertex created;
       return f.storage.CreateDetachedVertex("w", 2.5, created);
     },
     HasNoVertexV, nullptr, DeleteStorage, false},
    {"DeleteAtTheStorageChangedEventThatDeletes", VD_ECCHANGESTG,
     [](StorageHoldFiles& f) { return f.storage.Delete(); }, HasNoVertexV, Modify, DeleteStorage},
    {"ReleaseOfADetachedNodeAtTheCollectionsDetachEventThatDeletes", VD_ECDETVERTEX,
     [](StorageHoldFiles& f) {
       f.kid = invalidNode;
       return true;
     },
     HasNoVertexV,
     [](StorageHoldFiles& f) {
       f.kid.Detach();
       f.kidVertex = invalidVertex;
     },
     DeleteStorage},
    {"CopyToATargetWhoseCleanUpCommitDeletesIt", VD_ECCHANGESTG,
     [](StorageHoldFiles& f) {
       vd_Storage source("source.db", VD_METAKIT);
       return source.CopyTo(f.storage, false);
     },
     HasNoVertexV, Modify, DeleteStorage, false},
};

INSTANTIATE_TEST_SUITE_P(Changes, StorageHoldCases, ::testing::ValuesIn(kDroppingCases),
                         [](const ::testing::TestParamInfo<DroppingCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
