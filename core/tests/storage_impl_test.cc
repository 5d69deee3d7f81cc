// Opening, sharing, committing, copying, destroying and closing storages,
// against the in-memory test driver: what reaches the driver and when, and
// that invalid storages never reach it.
#include <string>

#include <gtest/gtest.h>

#include "fake_driver.h"
#include "vandrel_impl.h"

namespace {

using vd_test::FakeStorage;
using vd_test::kFakeDriverName;
using vd_test::NextFakeOpen;

// Each test opens storages by name on the fake driver, acts through vd_Storage handles and then
// looks behind them. FakeStorage::Find gives the live object of a name, whose counters and
// switches the test reads or sets; LastClosed gives the record left after a close. NextFakeOpen's
// options act on opening, so a test sets them before it constructs the handle, and TearDown
// restores the defaults for the next test. Where a block ends, its handle goes and the storage
// normally closes, so close records are read after the block.
class StorageImplTest : public ::testing::Test {
 protected:
  void SetUp() override { vd_test::UseFakeDriver(); }
  void TearDown() override { NextFakeOpen() = vd_test::FakeOpenOptions(); }
};

TEST_F(StorageImplTest, OpeningANameTwiceSharesOneStorageAndIgnoresTheSecondMask) {
  // The second open names a driver that does not exist and still succeeds, because an open name is
  // found without its driver being needed. Its state and mask are dropped as well, so both handles
  // report VD_COMMITATCLOSE and VD_PERMMODIFY.
  vd_Storage first("shared.fake", kFakeDriverName, VD_COMMITATCLOSE, VD_PERMMODIFY);
  vd_Storage second("shared.fake", "no such driver", VD_AUTOGC, VD_PERMALL);
  EXPECT_TRUE(first == second);
  EXPECT_EQ(2, first.RefCount());
  EXPECT_EQ(VD_COMMITATCLOSE, second.GetState());
  EXPECT_EQ(VD_PERMMODIFY, second.GetPermissions());

  // Assigning an empty handle gives up one reference: the count goes from 2 to 1 and the storage
  // must stay open. The next assignment takes away the last one, which closes it.
  first = vd_Storage();
  EXPECT_NE(nullptr, FakeStorage::Find("shared.fake"));
  second = vd_Storage();
  EXPECT_EQ(nullptr, FakeStorage::Find("shared.fake"));
}

TEST_F(StorageImplTest, UnknownDriverGivesAnEmptyHandleAndLeavesTheNameFree) {
  vd_Storage unknown("free.fake", "no such driver");
  // A count of -1 means the handle holds no storage object at all. A handle on a storage that is
  // merely invalid still counts 1, as the broken.fake test below shows.
  EXPECT_EQ(-1, unknown.RefCount());
  EXPECT_EQ(nullptr, unknown.GetName());
  EXPECT_EQ(-1, unknown.GetState());
  EXPECT_EQ(0, unknown.GetPermissions());
  EXPECT_TRUE(unknown.Delete());

  // Would fail if the refused open had left an entry under this name for later opens to share.
  vd_Storage known("free.fake", kFakeDriverName);
  EXPECT_TRUE(known.IsValid());
}

TEST_F(StorageImplTest, ConstructorFailureLeavesNoEntry) {
  // With constructorFails the driver yields no object, so the handle is empty. That differs from
  // storeOpens = false, where an object exists but is invalid.
  NextFakeOpen().constructorFails = true;
  vd_Storage failed("ctorfail.fake", kFakeDriverName);
  EXPECT_EQ(-1, failed.RefCount());
  NextFakeOpen().constructorFails = false;
  vd_Storage opened("ctorfail.fake", kFakeDriverName);
  EXPECT_TRUE(opened.IsValid());
}

TEST_F(StorageImplTest, NewStorageHasDefaultStateAndOpenStamp) {
  vd_Storage storage("stamp.fake", kFakeDriverName);
  EXPECT_EQ(VD_DEFAULTSTATE, storage.GetState());
  EXPECT_EQ(VD_PERMALL, storage.GetPermissions());
  EXPECT_TRUE(storage.IsStable());
  EXPECT_STREQ("stamp.fake", storage.GetName());
  EXPECT_STREQ(kFakeDriverName, storage.GetDriver());
  // Opening is itself a stamped event: the stamp stands at 1 afterwards, and the same 1 is
  // recorded for VD_TSOPENED.
  EXPECT_EQ(1, storage.GetTimeStamp());
  EXPECT_EQ(storage.GetTimeStamp(), storage.GetTimeStampFor(VD_TSOPENED));
}

TEST_F(StorageImplTest, OpenStorageWalkVisitsEachOpenStorageOnce) {
  vd_Storage a("walk-a.fake", kFakeDriverName);
  vd_Storage b("walk-b.fake", kFakeDriverName);
  int seenA = 0, seenB = 0;
  for (vd_StorageImpl* s = vd_StorageImpl::GetFirstStorageImpl(); s;
       s = vd_StorageImpl::GetNextStorageImpl(s)) {
    // Adds 1 on a match and 0 otherwise. Counting by name rather than in total lets the walk meet
    // other open storages without upsetting the test, while a double visit would show as 2.
    seenA += std::string(s->GetName()) == "walk-a.fake";
    seenB += std::string(s->GetName()) == "walk-b.fake";
  }
  EXPECT_EQ(1, seenA);
  EXPECT_EQ(1, seenB);
  EXPECT_EQ(nullptr, vd_StorageImpl::GetNextStorageImpl(nullptr));
}

TEST_F(StorageImplTest, CommitMarksStableOnlyWhenTheDriverSucceeds) {
  vd_Storage storage("commit.fake", kFakeDriverName);
  // This pointer adds no reference to the storage, so it may be used only while a handle keeps the
  // storage open.
  FakeStorage* fake = FakeStorage::Find("commit.fake");
  storage.MarkUnstable();
  // Fails first and succeeds second: the storage has to stay unstable after the failure, so that
  // the retry still has changes to commit.
  fake->commitSucceeds = false;
  EXPECT_FALSE(storage.Commit());
  EXPECT_FALSE(storage.IsStable());
  fake->commitSucceeds = true;
  EXPECT_TRUE(storage.Commit());
  EXPECT_TRUE(storage.IsStable());
  EXPECT_EQ(storage.GetTimeStamp(), storage.GetTimeStampFor(VD_TSCOMMITTED));
}

TEST_F(StorageImplTest, CommitNeedsTheCommitPermission) {
  vd_Storage storage("nocommit.fake", kFakeDriverName, -1, VD_PERMALL & ~VD_PERMCOMMIT);
  storage.MarkUnstable();
  EXPECT_FALSE(storage.Commit());
  // Zero calls show that the missing permission is noticed before the driver is asked; the storage
  // was marked unstable, so a commit would have had something to write.
  EXPECT_EQ(0, FakeStorage::Find("nocommit.fake")->commitCalls);
}

struct CommitAtCloseCase {
  // Doubles as the storage's name, and must differ between cases because LastClosed finds the
  // close record by it.
  const char* name;
  int state;
  int permissions;
  bool modified;
  // How many commits the driver should have seen by the time the storage has closed.
  int commits;
};

// Printed in test names as its label, not as raw bytes (which hold addresses
// and change from build to build).
void PrintTo(const CommitAtCloseCase& c, std::ostream* os) { *os << c.name; }

class CommitAtCloseTest : public StorageImplTest,
                          public ::testing::WithParamInterface<CommitAtCloseCase> {};

TEST_P(CommitAtCloseTest, CommitsOnlyWithBitPermissionAndChanges) {
  const CommitAtCloseCase& c = GetParam();
  {
    vd_Storage storage(c.name, kFakeDriverName, c.state, c.permissions);
    if (c.modified) storage.MarkUnstable();
  }
  // The fake object went with the block's handle, so its counters are read from the record it
  // left.
  const FakeStorage::CloseRecord* record = FakeStorage::LastClosed(c.name);
  ASSERT_NE(nullptr, record);
  EXPECT_EQ(c.commits, record->commitCalls);
}

// The first row has the bit, the permission and a change, and commits once. Each other row lacks
// just one of them: cac-2 the change, cac-3 the permission, cac-4 the bit.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommitAtCloseTest,
    ::testing::Values(CommitAtCloseCase{"cac-1.fake", VD_COMMITATCLOSE, VD_PERMALL, true, 1},
                      CommitAtCloseCase{"cac-2.fake", VD_COMMITATCLOSE, VD_PERMALL, false, 0},
                      CommitAtCloseCase{"cac-3.fake", VD_COMMITATCLOSE, VD_PERMALL & ~VD_PERMCOMMIT,
                                        true, 0},
                      CommitAtCloseCase{"cac-4.fake", VD_AUTOGC, VD_PERMALL, true, 0}));

TEST_F(StorageImplTest, CloseCollectsOnceWithTheAutomaticReason) {
  { vd_Storage storage("closegc.fake", kFakeDriverName); }
  const FakeStorage::CloseRecord* record = FakeStorage::LastClosed("closegc.fake");
  ASSERT_NE(nullptr, record);
  // One entry per collection the driver was asked for; closing asks for one even though nothing
  // was changed.
  ASSERT_EQ(1u, record->gcReasons.size());
  EXPECT_EQ(VD_GCRAUTOMATIC, record->gcReasons[0]);
}

// --- The storage-changed event of the commit at close. ------------------------

struct ChangeLog {
  int calls = 0;
  // Starts at -1 because the event itself carries 0 or 1, so a callback that never ran can be told
  // apart.
  long lastData = -1;
  // Starts at -2 because -1 is already the count an empty handle reports.
  int refCountSeen = -2;
  vd_Storage* keep = nullptr;  // where a callback keeps the storage
};

void OnStorageChanged(void* clientData, const vd_RefCount& subject, void* eventData) {
  ChangeLog* log = static_cast<ChangeLog*>(clientData);
  ++log->calls;
  // The pointer argument carries a number, not an address: 0 when the storage turned unstable, 1
  // when a commit made it stable.
  log->lastData = reinterpret_cast<long>(eventData);
  // Copy and drop the subject, as a binding would: this used to start a
  // second close of the storage being closed.
  vd_Storage copy(subject);
  log->refCountSeen = copy.RefCount();
  // The copy stored here outlives the callback, so a storage that was closing gains a holder
  // again.
  if (log->keep) *log->keep = copy;
}

TEST_F(StorageImplTest, CommitAtCloseDeliversTheEventAndClosesOnce) {
  ChangeLog log;
  {
    vd_Storage storage("nested.fake", kFakeDriverName, VD_COMMITATCLOSE);
    ASSERT_TRUE(storage.DeclareCallback(VD_ECCHANGESTG, OnStorageChanged, &log));
    storage.MarkUnstable();
    // MarkUnstable fires the first event, with data 0. The commit at the end of the block fires
    // the second, with data 1, which gives the 2 calls checked below.
    EXPECT_EQ(1, log.calls);
    EXPECT_EQ(0, log.lastData);
  }
  EXPECT_EQ(2, log.calls);
  EXPECT_EQ(1, log.lastData);
  EXPECT_EQ(nullptr, FakeStorage::Find("nested.fake"));
  const FakeStorage::CloseRecord* record = FakeStorage::LastClosed("nested.fake");
  ASSERT_NE(nullptr, record);
  EXPECT_EQ(1, record->commitCalls);
}

TEST_F(StorageImplTest, CallbackKeepingTheStorageAtCloseKeepsItOpen) {
  ChangeLog log;
  // Declared outside the block so that it can still hold the storage after the block's own handle
  // has gone.
  vd_Storage kept;
  {
    vd_Storage storage("resurrect.fake", kFakeDriverName, VD_COMMITATCLOSE);
    storage.DeclareCallback(VD_ECCHANGESTG, OnStorageChanged, &log);
    storage.MarkUnstable();
    // Set only after MarkUnstable, whose event also runs the callback. Set earlier, kept would
    // already hold the storage, and the end of the block would not drop the last handle or start
    // the commit at close.
    log.keep = &kept;
  }
  // The callback's handle holds the committed storage; it is still usable.
  ASSERT_TRUE(kept.IsValid());
  EXPECT_TRUE(kept.IsStable());
  EXPECT_EQ(1, kept.RefCount());
  FakeStorage* fake = FakeStorage::Find("resurrect.fake");
  ASSERT_NE(nullptr, fake);
  EXPECT_EQ(1, fake->commitCalls);
  // With keep cleared, the callback can no longer store the storage. The second close finds it
  // stable, so commitCalls stays at 1.
  log.keep = nullptr;
  kept = vd_Storage();
  EXPECT_EQ(nullptr, FakeStorage::Find("resurrect.fake"));
  EXPECT_EQ(1, FakeStorage::LastClosed("resurrect.fake")->commitCalls);
}

// --- Invalid storages never reach their driver. ------------------------------

TEST_F(StorageImplTest, StoreThatFailedToOpenRefusesEverythingButItsFields) {
  NextFakeOpen().storeOpens = false;
  {
    vd_Storage storage("broken.fake", kFakeDriverName, VD_COMMITATCLOSE);
    // Only broken.fake is meant to fail; broken-target.fake, opened further down, has to be valid.
    NextFakeOpen().storeOpens = true;
    FakeStorage* fake = FakeStorage::Find("broken.fake");
    ASSERT_NE(nullptr, fake);
    EXPECT_FALSE(storage.IsValid());
    EXPECT_EQ(1, storage.RefCount());
    EXPECT_STREQ("broken.fake", storage.GetName());
    EXPECT_EQ(VD_COMMITATCLOSE, storage.GetState());

    // Tries to give the close something to commit, as VD_COMMITATCLOSE is set. The record read
    // after the block must still show no commit.
    storage.MarkUnstable();
    EXPECT_FALSE(storage.Commit());
    vd_Node root;
    EXPECT_FALSE(storage.GetRootNode(root));
    // An arbitrary starting value: a refused call must leave its output argument as it was.
    int value = 7;
    EXPECT_FALSE(storage.GetStatistic(VD_SPNODE, VD_SSUSED, value));
    EXPECT_EQ(7, value);
    EXPECT_FALSE(storage.NeedsGC());
    storage.DoGC();
    EXPECT_FALSE(storage.DeclareCallback(VD_ECADDNODE, OnStorageChanged, nullptr));
    EXPECT_EQ(-1, storage.GetTimeStamp());
    EXPECT_EQ(-1, storage.GetTimeStampFor(VD_TSOPENED));
    vd_Node detached;
    EXPECT_FALSE(storage.CreateDetachedNode(detached));
    // A valid partner, tried as target and then as source, so that both refusals can only come
    // from the broken storage.
    vd_Storage other("broken-target.fake", kFakeDriverName);
    EXPECT_FALSE(storage.CopyTo(other, false));
    EXPECT_FALSE(other.CopyTo(storage, false));

    EXPECT_EQ(0, fake->commitCalls);
    EXPECT_EQ(0, fake->copyCalls);
    EXPECT_TRUE(fake->gcReasons.empty());
  }
  const FakeStorage::CloseRecord* record = FakeStorage::LastClosed("broken.fake");
  ASSERT_NE(nullptr, record);
  EXPECT_EQ(0, record->commitCalls);
  // A valid storage is collected once as it closes; an invalid one is not collected at all.
  EXPECT_TRUE(record->gcReasons.empty());
}

// --- Delete and destroy. -------------------------------------------------------

struct DeleteCase {
  const char* name;
  int permissions;
  bool storeOpens;
  // The expected number of destroyCalls. Delete returns true in every case, so only this count
  // tells whether the store was removed.
  int storeRemovals;
};

void PrintTo(const DeleteCase& c, std::ostream* os) { *os << c.name; }

class DeleteTest : public StorageImplTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteTest, RemovesTheStoreOnlyWhenOpenedForChangeAndWriting) {
  const DeleteCase& c = GetParam();
  NextFakeOpen().storeOpens = c.storeOpens;
  vd_Storage storage(c.name, kFakeDriverName, 0, c.permissions);
  NextFakeOpen().storeOpens = true;
  // Keeps the deleted object alive. Delete empties just the handle it is called on, while this one
  // still counts 1 and gives the name, yet compares equal to invalidStorage.
  vd_Storage copy = storage;
  EXPECT_TRUE(storage.Delete());
  EXPECT_EQ(-1, storage.RefCount());
  EXPECT_FALSE(copy.IsValid());
  EXPECT_STREQ(c.name, copy.GetName());
  EXPECT_TRUE(copy == invalidStorage);
  // Looked up before the name is opened again, so it can only be the deleted storage's object.
  FakeStorage* fake = FakeStorage::Find(c.name);
  ASSERT_NE(nullptr, fake);
  EXPECT_EQ(c.storeRemovals, fake->destroyCalls);
  // The name is free at once: opening it meanwhile makes a new storage.
  vd_Storage again(c.name, kFakeDriverName);
  EXPECT_TRUE(again.IsValid());
  EXPECT_FALSE(again == copy);
  EXPECT_EQ(1, again.RefCount());
  EXPECT_EQ(1, copy.RefCount());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeleteTest,
    ::testing::Values(DeleteCase{"del-all.fake", VD_PERMALL, true, 1},
                      DeleteCase{"del-nocommit.fake", VD_PERMALL & ~VD_PERMCOMMIT, true, 0},
                      DeleteCase{"del-nomodify.fake", VD_PERMALL & ~VD_PERMMODIFY, true, 0},
                      DeleteCase{"del-unopened.fake", VD_PERMALL, false, 0}));

TEST_F(StorageImplTest, DeleteCommitsFirstUnderCommitAtClose) {
  vd_Storage storage("del-commit.fake", kFakeDriverName, VD_COMMITATCLOSE);
  storage.MarkUnstable();
  EXPECT_TRUE(storage.Delete());
  // No other handle exists, so Delete also closes the storage and its record can be read at once.
  EXPECT_EQ(1, FakeStorage::LastClosed("del-commit.fake")->commitCalls);
  EXPECT_EQ(1, FakeStorage::LastClosed("del-commit.fake")->destroyCalls);
}

TEST_F(StorageImplTest, DestroyTwiceRemovesTheStoreOnce) {
  vd_Storage storage("destroy2.fake", kFakeDriverName);
  FakeStorage* fake = FakeStorage::Find("destroy2.fake");
  // Called on the driver object because vd_Storage::Delete would empty the handle, and a second
  // call through it would not get here. The handle keeps the object alive across both calls.
  fake->Destroy();
  fake->Destroy();
  EXPECT_EQ(1, fake->destroyCalls);
  EXPECT_FALSE(storage.IsValid());
}

TEST_F(StorageImplTest, EmptyHandleDeleteIsTrue) {
  vd_Storage empty;
  EXPECT_TRUE(empty.Delete());
}

// --- Copying. --------------------------------------------------------------------

struct CopyCase {
  const char* label;
  int sourcePermissions;
  int targetPermissions;
  bool copies;
};

void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.label; }

class CopyTest : public StorageImplTest, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(CopyTest, NeedsSourceAndTargetPermissions) {
  const CopyCase& c = GetParam();
  std::string sourceName = std::string("copy-src-") + c.label;
  std::string targetName = std::string("copy-dst-") + c.label;
  vd_Storage source(sourceName.c_str(), kFakeDriverName, 0, c.sourcePermissions);
  vd_Storage target(targetName.c_str(), kFakeDriverName, 0, c.targetPermissions);
  // Taken before the copy, so that HasOccurredSince reports only a copy made after this point.
  int sourceStamp = source.GetTimeStamp();
  EXPECT_EQ(c.copies, source.CopyTo(target, false));
  EXPECT_EQ(c.copies ? 1 : 0, FakeStorage::Find(sourceName.c_str())->copyCalls);
  // A finished copy changes the target and, with false passed for the commit, leaves it unstable.
  // A refused one leaves it as stable as it was when opened.
  EXPECT_EQ(!c.copies, target.IsStable());
  EXPECT_EQ(c.copies, source.HasOccurredSince(sourceStamp, VD_TSCOPIEDFROM));
  EXPECT_EQ(c.copies, target.HasOccurredSince(0, VD_TSCOPYRECEIVED));
}

// The source needs VD_PERMCOPYSOURCE; the target needs both VD_PERMCOPYTARGET and VD_PERMMODIFY.
// Each refused row takes away one of the three.
INSTANTIATE_TEST_SUITE_P(
    Cases, CopyTest,
    ::testing::Values(CopyCase{"ok", VD_PERMALL, VD_PERMALL, true},
                      CopyCase{"notarget", VD_PERMALL, VD_PERMALL & ~VD_PERMCOPYTARGET, false},
                      CopyCase{"nomodify", VD_PERMALL, VD_PERMALL & ~VD_PERMMODIFY, false},
                      CopyCase{"nosource", VD_PERMALL & ~VD_PERMCOPYSOURCE, VD_PERMALL, false}));

TEST_F(StorageImplTest, CopyOntoItselfIsRefused) {
  vd_Storage storage("selfcopy.fake", kFakeDriverName);
  EXPECT_FALSE(storage.CopyTo(storage, false));
  EXPECT_EQ(0, FakeStorage::Find("selfcopy.fake")->copyCalls);
}

TEST_F(StorageImplTest, CopyWithCommitCommitsTheTarget) {
  vd_Storage source("copyc-src.fake", kFakeDriverName);
  vd_Storage target("copyc-dst.fake", kFakeDriverName);
  EXPECT_TRUE(source.CopyTo(target, true));
  EXPECT_TRUE(target.IsStable());
  EXPECT_EQ(1, FakeStorage::Find("copyc-dst.fake")->commitCalls);
}

// --- Root node. --------------------------------------------------------------------

TEST_F(StorageImplTest, RefusedRootChangeLeavesTheStorageStable) {
  vd_Storage storage("root.fake", kFakeDriverName);
  FakeStorage* fake = FakeStorage::Find("root.fake");
  vd_Node root;
  ASSERT_TRUE(storage.GetRootNode(root));
  // The driver refuses the change, so neither the stable flag nor the time stamp may move.
  fake->rootChangeSucceeds = false;
  int stamp = storage.GetTimeStamp();
  EXPECT_FALSE(storage.SetRootNode(root));
  EXPECT_TRUE(storage.IsStable());
  EXPECT_EQ(stamp, storage.GetTimeStamp());
  fake->rootChangeSucceeds = true;
  // The node is already the root, yet setting it again counts as a change: the storage turns
  // unstable and VD_TSROOTSET is stamped.
  EXPECT_TRUE(storage.SetRootNode(root));
  EXPECT_FALSE(storage.IsStable());
  EXPECT_EQ(storage.GetTimeStamp(), storage.GetTimeStampFor(VD_TSROOTSET));
}

TEST_F(StorageImplTest, RootOfAnotherStorageIsRefused) {
  vd_Storage storage("rootmine.fake", kFakeDriverName);
  vd_Storage other("rootother.fake", kFakeDriverName);
  vd_Node foreign;
  ASSERT_TRUE(other.GetRootNode(foreign));
  EXPECT_FALSE(storage.SetRootNode(foreign));
  EXPECT_FALSE(storage.SetRootNode(vd_Node()));
}

TEST_F(StorageImplTest, NewRootLeavingTheOldOneUnheldAsksForACollection) {
  vd_Storage storage("oldroot.fake", kFakeDriverName, VD_AUTOGC);
  FakeStorage* fake = FakeStorage::Find("oldroot.fake");
  // Built directly in the driver, so that the test never makes a handle for the old root, which
  // would hold it and keep it from being collected.
  int other = fake->DriverNewNode();
  fake->AppendVertex(fake->rootID, "child", VD_VTNODE, other);
  vd_Node child;
  ASSERT_TRUE(storage.GetNodeFromID(vd_NodeUniqueID(other, 0), child));
  // Forgets earlier collections, so that the single entry expected below belongs to SetRootNode.
  fake->gcReasons.clear();
  ASSERT_TRUE(storage.SetRootNode(child));
  // The old root is detached (nothing holds it) and has no object.
  EXPECT_TRUE(fake->needsGC);
  ASSERT_EQ(1u, fake->gcReasons.size());
  EXPECT_EQ(VD_GCRAUTOMATIC, fake->gcReasons[0]);
}

TEST_F(StorageImplTest, NodeHandlesBecomeInvalidWhenTheStorageCloses) {
  vd_Node root;
  {
    vd_Storage storage("closenodes.fake", kFakeDriverName);
    ASSERT_TRUE(storage.GetRootNode(root));
    EXPECT_TRUE(root.IsValid());
  }
  EXPECT_FALSE(root.IsValid());
  EXPECT_TRUE(root == invalidNode);
}

// --- Detached creation. ----------------------------------------------------------

struct AddLog {
  int calls = 0;
  bool subjectValid = false;
};

void OnAdded(void* clientData, const vd_RefCount& subject, void*) {
  AddLog* log = static_cast<AddLog*>(clientData);
  ++log->calls;
  // Sampled during the event, since the subject need not outlive the callback.
  log->subjectValid = subject.IsValid();
}

TEST_F(StorageImplTest, DetachedNodeIsReportedAndSurvivesItsEvent) {
  vd_Storage storage("detnode.fake", kFakeDriverName);
  AddLog log;
  storage.DeclareCallback(VD_ECADDNODE, OnAdded, &log);
  vd_Node node;
  ASSERT_TRUE(storage.CreateDetachedNode(node));
  EXPECT_EQ(1, log.calls);
  EXPECT_TRUE(log.subjectValid);
  EXPECT_TRUE(node.IsValid());
  // Only the caller's handle is left; whatever held the node during its event has let go.
  EXPECT_EQ(1, node.RefCount());
}

TEST_F(StorageImplTest, DetachedVertexFromARecordDispatchesOnItsType) {
  vd_Storage storage("detvertex.fake", kFakeDriverName);
  AddLog log;
  storage.DeclareCallback(VD_ECADDVERTEX, OnAdded, &log);
  vd_Vertex vertex;
  vd_Value value;
  // A record of unknown type is refused before anything is created, so no event fires.
  value.vertexType = VD_VTUNKNOWN;
  EXPECT_FALSE(storage.CreateDetachedVertex("v", value, vertex));
  EXPECT_EQ(0, log.calls);
  value.vertexType = VD_VTINT;
  value.integerValue = 32;
  ASSERT_TRUE(storage.CreateDetachedVertex("v", value, vertex));
  EXPECT_EQ(1, log.calls);
  EXPECT_TRUE(vertex.IsValid());
  EXPECT_EQ(1, vertex.RefCount());
  // A null name, a null string, null data with length 3 and a negative length are each refused
  // without an event, so calls stays at 1. The cast picks the string overload.
  EXPECT_FALSE(storage.CreateDetachedVertex(nullptr, 1, vertex));
  EXPECT_FALSE(storage.CreateDetachedVertex("s", static_cast<const char*>(nullptr), vertex));
  EXPECT_FALSE(storage.CreateDetachedVertex("b", nullptr, 3, vertex));
  EXPECT_FALSE(storage.CreateDetachedVertex("b", "xy", -1, vertex));
  EXPECT_EQ(1, log.calls);
}

TEST_F(StorageImplTest, DetachedVertexMayNotHoldANodeOfAnotherStorage) {
  vd_Storage storage("detmine.fake", kFakeDriverName);
  vd_Storage other("detother.fake", kFakeDriverName);
  vd_Node foreign;
  ASSERT_TRUE(other.GetRootNode(foreign));
  vd_Vertex vertex;
  EXPECT_FALSE(storage.CreateDetachedVertex("n", foreign, vertex));
  EXPECT_FALSE(vertex.IsValid());
  vd_Node mine;
  ASSERT_TRUE(storage.GetRootNode(mine));
  // The same call with a node of this storage succeeds, so the refusal above is due to the node's
  // owner.
  EXPECT_TRUE(storage.CreateDetachedVertex("n", mine, vertex));
}

}  // namespace
