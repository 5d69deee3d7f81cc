// Callbacks, the callback mask, firing, user event codes and time stamps:
// the rules programs rely on, and the hazards of callbacks that change the
// callback table or drop the storage while an event is being fired.
#include <climits>
#include <vector>

#include <gtest/gtest.h>

#include "fake_driver.h"
#include "vandrel_impl.h"

namespace {

using vd_test::FakeStorage;
using vd_test::kFakeDriverName;

struct Calls {
  int count = 0;
  std::vector<void*> data;
};

void Count(void* clientData, const vd_RefCount&, void* eventData) {
  Calls* calls = static_cast<Calls*>(clientData);
  ++calls->count;
  calls->data.push_back(eventData);
}

// Same work under a second function address, so one code and one client data can carry two
// distinct callbacks.
void CountToo(void* clientData, const vd_RefCount&, void* eventData) {
  Count(clientData, invalidRefCount, eventData);
}

class EventsTest : public ::testing::Test {
 protected:
  void SetUp() override { vd_test::UseFakeDriver(); }
  FakeStorage* Fake(const char* name) { return FakeStorage::Find(name); }
};

// A mask bit is the code's remainder brought into 0..31: 33 gives 1, -1 gives 31 rather than -1,
// and -32 and INT_MIN give 0 because both are multiples of 32.
TEST_F(EventsTest, MaskBitIsTheCodeModulo32AlsoForNegativeCodes) {
  vd_Storage storage("mask.fake", kFakeDriverName);
  FakeStorage* fake = Fake("mask.fake");
  Calls calls;
  struct {
    int code;
    int bitCode;
  } cases[] = {{VD_ECADDNODE, 1},
               {VD_ECADDVERTEX, 16},
               {VD_ECMODVERTEX, 0},
               {20, 20},
               {-1, 31},
               {-32, 0},
               {INT_MIN, 0},
               {33, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    ASSERT_TRUE(storage.DeclareCallback(c.code, Count, &calls));
    EXPECT_TRUE(fake->HasCallbacks(c.bitCode));
    // Three cases land on bit 0 and two on bit 1, so each round must remove its callback or a
    // later check would see the leftover.
    ASSERT_TRUE(storage.DeleteCallback(c.code, Count, &calls));
    EXPECT_FALSE(fake->HasCallbacks(c.bitCode));
  }
}

// A callback is identified by code, function and client data together. Declaring it twice still
// takes one deletion, after which causing the event returns true and runs nothing.
TEST_F(EventsTest, DuplicateTripleIsOneCallback) {
  vd_Storage storage("dup.fake", kFakeDriverName);
  Calls calls;
  storage.DeclareCallback(20, Count, &calls);
  storage.DeclareCallback(20, Count, &calls);
  vd_Node root;
  ASSERT_TRUE(storage.GetRootNode(root));
  EXPECT_TRUE(storage.CauseEvent(20, root, nullptr));
  EXPECT_EQ(1, calls.count);
  storage.DeleteCallback(20, Count, &calls);
  EXPECT_FALSE(Fake("dup.fake")->HasCallbacks(20));
  EXPECT_TRUE(storage.CauseEvent(20, root, nullptr));
  EXPECT_EQ(1, calls.count);
}

// Both codes map to bit 0, so deleting one must not simply clear the bit, or the stable-flag event
// would stop reaching its callback. The event data is null when the storage turns unstable and 1
// when the commit makes it stable again.
TEST_F(EventsTest, SharedBitStaysWhileAnotherCodeOfItRemains) {
  vd_Storage storage("bit0.fake", kFakeDriverName);
  Calls changed, detached;
  storage.DeclareCallback(VD_ECCHANGESTG, Count, &changed);
  storage.DeclareCallback(VD_ECDETVERTEX, Count, &detached);
  storage.DeleteCallback(VD_ECDETVERTEX, Count, &detached);
  EXPECT_TRUE(Fake("bit0.fake")->HasCallbacks(VD_ECCHANGESTG));
  storage.MarkUnstable();
  ASSERT_EQ(1, changed.count);
  EXPECT_EQ(nullptr, changed.data[0]);
  EXPECT_EQ(0, detached.count);
  EXPECT_TRUE(storage.Commit());
  ASSERT_EQ(2, changed.count);
  EXPECT_EQ(reinterpret_cast<void*>(1), changed.data[1]);
}

TEST_F(EventsTest, DeletingAnUndeclaredCallbackIsTrue) {
  vd_Storage storage("undeclared.fake", kFakeDriverName);
  EXPECT_TRUE(storage.DeleteCallback(21, Count, nullptr));
}

TEST_F(EventsTest, CauseEventTakesUserCodesOnly) {
  vd_Storage storage("usercodes.fake", kFakeDriverName);
  vd_Node root;
  ASSERT_TRUE(storage.GetRootNode(root));
  Calls calls;
  // 16 is VD_ECADDVERTEX: firing it would reach add-vertex callbacks.
  for (int code : {-1, 0, 1, 13, 16, 32, 256}) {
    // Declared first, so a code that was wrongly accepted would also show up in the count. 13 and
    // 32 sit just outside the range 14..31.
    storage.DeclareCallback(code, Count, &calls);
    EXPECT_FALSE(storage.CauseEvent(code, root, nullptr)) << code;
  }
  EXPECT_EQ(0, calls.count);
  // 20 is a user code, so the refusal here comes from the empty node handle.
  EXPECT_FALSE(storage.CauseEvent(20, vd_Node(), nullptr));
}

TEST_F(EventsTest, CauseEventWithoutCallbackFiresAndStampsNothing) {
  vd_Storage storage("nocb.fake", kFakeDriverName);
  vd_Node root;
  ASSERT_TRUE(storage.GetRootNode(root));
  int stamp = storage.GetTimeStamp();
  EXPECT_TRUE(storage.CauseEvent(20, root, nullptr));
  EXPECT_EQ(stamp, storage.GetTimeStamp());

  Calls a, b;
  storage.DeclareCallback(20, Count, &a);
  storage.DeclareCallback(20, Count, &b);
  int data = 5;
  EXPECT_TRUE(storage.CauseEvent(20, root, &data));
  EXPECT_EQ(1, a.count);
  EXPECT_EQ(1, b.count);
  EXPECT_EQ(&data, a.data[0]);
  // The fired event is the latest thing stamped, so bit 20 holds the current stamp; asking for bit
  // 31 as well must not change the answer.
  EXPECT_EQ(storage.GetTimeStamp(), storage.GetTimeStampFor(1 << 20));
  EXPECT_EQ(storage.GetTimeStamp(), storage.GetTimeStampFor(1 << 31 | 1 << 20));
}

// A callback that deletes another callback of the same code, and declares
// new ones (which grow the table), while the event is being fired.
struct Meddler {
  vd_Storage storage;
  Calls* victim;
  int calls = 0;
};

void Meddle(void* clientData, const vd_RefCount&, void*) {
  Meddler* m = static_cast<Meddler*>(clientData);
  ++m->calls;
  // Both victims are deleted because the table's order is not assumed: one may have run, the other
  // may still be waiting in the current firing.
  m->storage.DeleteCallback(22, CountToo, m->victim);
  m->storage.DeleteCallback(22, Count, m->victim);
  // The addresses serve only as distinct client data, giving 40 separate callbacks; Count must not
  // run on them, since it would treat each as a Calls.
  for (int i = 0; i < 40; ++i)
    m->storage.DeclareCallback(22, Count, reinterpret_cast<char*>(m) + 1000 + i);
}

TEST_F(EventsTest, CallbacksChangingTheTableDuringFiringAreSafe) {
  vd_Storage storage("meddle.fake", kFakeDriverName);
  vd_Node root;
  ASSERT_TRUE(storage.GetRootNode(root));
  Calls victim;
  Meddler meddler{storage, &victim};
  storage.DeclareCallback(22, Count, &victim);
  storage.DeclareCallback(22, Meddle, &meddler);
  storage.DeclareCallback(22, CountToo, &victim);
  // The fresh callbacks' client data is not a Calls; drop them before they
  // can be fired by a second event.
  EXPECT_TRUE(storage.CauseEvent(22, root, nullptr));
  EXPECT_EQ(1, meddler.calls);
  // Whichever of the two victims came before the meddler ran; the other
  // was deleted before its turn.
  EXPECT_LE(victim.count, 2);
  for (int i = 0; i < 40; ++i)
    storage.DeleteCallback(22, Count, reinterpret_cast<char*>(&meddler) + 1000 + i);
  storage.DeleteCallback(22, Meddle, &meddler);
  meddler.storage = vd_Storage();
}

// Overwriting the handle with an empty one releases its hold on the storage while the caller is
// still inside the firing.
void DropStorage(void* clientData, const vd_RefCount&, void*) {
  *static_cast<vd_Storage*>(clientData) = vd_Storage();
}

TEST_F(EventsTest, CallbackDroppingTheLastStorageHandleClosesAfterTheEvent) {
  vd_Storage* holder = new vd_Storage("drop.fake", kFakeDriverName);
  vd_Node root;
  ASSERT_TRUE(holder->GetRootNode(root));
  Calls alongside;
  holder->DeclareCallback(23, DropStorage, holder);
  holder->DeclareCallback(23, Count, &alongside);
  // The handle the event is caused through is the storage's only one, and
  // a callback empties it: the firing must finish on a live storage.
  EXPECT_TRUE(holder->CauseEvent(23, root, nullptr));
  EXPECT_EQ(1, alongside.count);
  // An emptied handle reports -1. The storage is gone once CauseEvent returns, and root, which
  // outlived it, turns invalid: a node handle does not keep its storage open.
  EXPECT_EQ(-1, holder->RefCount());
  EXPECT_EQ(nullptr, FakeStorage::Find("drop.fake"));
  EXPECT_FALSE(root.IsValid());
  delete holder;
}

// --- User event codes. ------------------------------------------------------

class EventCodesTest : public ::testing::Test {
 protected:
  // Defined codes belong to the process, not to a storage, so they would carry over into the next
  // test. Clearing 0..39 covers all of 14..31; the other codes just return false.
  void TearDown() override {
    for (int code = 0; code < 40; ++code) vd_Storage::UndefineEventCode(code);
  }
};

TEST_F(EventCodesTest, HandsOutTheLowestFreeCodeSkippingAddVertex) {
  std::vector<int> handedOut;
  int code = -1;
  while (vd_Storage::DefineEventCode(code)) handedOut.push_back(code);
  std::vector<int> expected = {14, 15, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
  EXPECT_EQ(expected, handedOut);
  code = 99;
  EXPECT_FALSE(vd_Storage::DefineEventCode(code));
  EXPECT_EQ(99, code);
  EXPECT_TRUE(vd_Storage::UndefineEventCode(14));
  EXPECT_TRUE(vd_Storage::DefineEventCode(code));
  EXPECT_EQ(14, code);
}

TEST_F(EventCodesTest, OnlyUserCodesAreDefinedOrUndefined) {
  int code = 0;
  ASSERT_TRUE(vd_Storage::DefineEventCode(code));
  EXPECT_TRUE(vd_Storage::IsEventCodeDefined(code));
  // 13 and 32 border the user range, 16 is the gap in it, and the INT limits stand for values far
  // outside.
  for (int other : {-1, 13, 16, 32, INT_MIN, INT_MAX}) {
    EXPECT_FALSE(vd_Storage::IsEventCodeDefined(other)) << other;
    EXPECT_FALSE(vd_Storage::UndefineEventCode(other)) << other;
  }
  EXPECT_TRUE(vd_Storage::UndefineEventCode(code));
  EXPECT_FALSE(vd_Storage::UndefineEventCode(code));
}

// --- Time stamps. ------------------------------------------------------------

TEST_F(EventsTest, TimeStampQueriesFollowTheRecordedBits) {
  vd_Storage storage("stamps.fake", kFakeDriverName);
  FakeStorage* fake = Fake("stamps.fake");
  int opened = storage.GetTimeStamp();
  EXPECT_EQ(opened, storage.GetTimeStampFor(VD_TSOPENED));
  EXPECT_FALSE(storage.HasOccurredSince(opened, VD_ECADDNODE));
  fake->RecordTimeStamp(0);
  EXPECT_EQ(opened, storage.GetTimeStamp());
  // One mask is one stamp, however many bits it has: both codes get opened + 1. The empty mask
  // before it took none.
  fake->RecordTimeStamp(VD_ECADDNODE | VD_ECADDVERTEX);
  EXPECT_EQ(opened + 1, storage.GetTimeStamp());
  EXPECT_TRUE(storage.HasOccurredSince(opened, VD_ECADDNODE));
  // One recorded bit in the mask is enough, though VD_ECDETNODE itself never occurred.
  EXPECT_TRUE(storage.HasOccurredSince(opened, VD_ECADDVERTEX | VD_ECDETNODE));
  EXPECT_FALSE(storage.HasOccurredSince(opened, VD_ECDETNODE));
  EXPECT_FALSE(storage.HasOccurredSince(opened, 0));
  EXPECT_EQ(0, storage.GetTimeStampFor(0));
  EXPECT_EQ(0, storage.GetTimeStampFor(VD_ECDETNODE));
  // A mask of -1 asks for every bit, so only the stamp decides: one beyond the current stamp or
  // below zero gives false, while 0 is a valid start.
  EXPECT_FALSE(storage.HasOccurredSince(storage.GetTimeStamp() + 1, -1));
  EXPECT_FALSE(storage.HasOccurredSince(-1, -1));
  EXPECT_TRUE(storage.HasOccurredSince(0, -1));
}

TEST_F(EventsTest, ChangingTheStableFlagStampsAndFiresOncePerFlip) {
  vd_Storage storage("flip.fake", kFakeDriverName);
  Calls calls;
  storage.DeclareCallback(VD_ECCHANGESTG, Count, &calls);
  int stamp = storage.GetTimeStamp();
  storage.MarkUnstable();
  // The storage is already unstable, so this is no flip: no call and no stamp.
  storage.MarkUnstable();
  EXPECT_EQ(1, calls.count);
  EXPECT_EQ(stamp + 1, storage.GetTimeStampFor(VD_ECCHANGESTG));
  // With a starting stamp of 10, MarkUnstable made 11, the commit's flip back to stable makes 12,
  // and the commit bit 13.
  EXPECT_TRUE(storage.Commit());
  // Stable flag first, then the commit bit: two recorded masks.
  EXPECT_EQ(stamp + 3, storage.GetTimeStamp());
  EXPECT_EQ(stamp + 2, storage.GetTimeStampFor(VD_ECCHANGESTG));
  EXPECT_EQ(stamp + 3, storage.GetTimeStampFor(VD_TSCOMMITTED));
}

// Reaches the counter directly to stand at its limit.
class SaturatingStorage : public FakeStorage {
 public:
  using FakeStorage::FakeStorage;
  void SetCounter(int value) { timeStamp = value; }
};

TEST(TimeStampCounterTest, SaturatesInsteadOfWrapping) {
  vd_test::UseFakeDriver();
  SaturatingStorage* storage = new SaturatingStorage("saturate.fake", -1, VD_PERMALL);
  // The temporary count ends with the lambda, which leaves handle as the only holder, so the
  // storage is freed with it.
  vd_Storage handle = [&] {
    vd_RefCount counted(storage);
    return vd_Storage(counted);
  }();
  // One step reaches INT_MAX and the second must stay there, because wrapping would make new
  // events look older than earlier ones. The later bit still gets its stamp, INT_MAX.
  storage->SetCounter(INT_MAX - 1);
  storage->RecordTimeStamp(VD_ECADDNODE);
  EXPECT_EQ(INT_MAX, handle.GetTimeStamp());
  storage->RecordTimeStamp(VD_ECDETNODE);
  EXPECT_EQ(INT_MAX, handle.GetTimeStamp());
  EXPECT_EQ(INT_MAX, handle.GetTimeStampFor(VD_ECDETNODE));
  EXPECT_TRUE(handle.HasOccurredSince(INT_MAX - 1, VD_ECDETNODE));
}

}  // namespace
