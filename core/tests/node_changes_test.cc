// Tests of changes made through vd_Node and vd_Vertex against the in-memory
// node test driver: the order of driver, stable flag, stamps and events; one
// event per detachment; the attach events of every setter; new nodes that
// survive a collection inside the change; arguments and driver refusals that
// must leave everything as it was; and vertex moves by offset.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "node_test_driver.h"
#include "vandrel.h"

namespace {

using vd_test::kNodeTestDriverName;
using vd_test::NodeTestStorage;

// One callback call, flattened to plain numbers. Keeping the subject as a handle instead would
// hold a reference of its own and disturb the reference counts and releases that tests here
// measure.
struct Event {
  int code;
  long subject;  // the subject's temporary ID
  // The callback's last argument as a number; a null pointer is recorded as 0.
  long data;
};

// Record is a plain function with no fixture to write to, so the list is a function-local static
// shared by the tests of the process. It outlives each test, so a test must clear it, usually
// through Listen, before it counts anything.
std::vector<Event>& Events() {
  static std::vector<Event> events;
  return events;
}

// The callback is handed no event code of its own, so Listen registers this function once per code
// and passes the code as the client pointer. The casts here undo the ones made there; a
// registration with any other client data would be logged under a wrong code.
void Record(void* code, const vd_RefCount& subject, void* data) {
  Events().push_back({static_cast<int>(reinterpret_cast<intptr_t>(code)), subject.GetTemporaryUID(),
                      static_cast<long>(reinterpret_cast<intptr_t>(data))});
}

// Counts from the last clear of the list onward, so a test that needs the events of one step
// clears the list just before that step.
int CountOf(int code) {
  int count = 0;
  for (const Event& e : Events()) count += e.code == code ? 1 : 0;
  return count;
}

// The codes Listen registers for. An event whose code is missing here is not logged, so a test
// that expects an empty list says nothing about it.
const int kAllCodes[] = {VD_ECADDNODE,   VD_ECDETNODE,   VD_ECATTNODE,
                         VD_ECMODNODE,   VD_ECADDVERTEX, VD_ECDETVERTEX,
                         VD_ECATTVERTEX, VD_ECMODVERTEX, VD_ECCHANGESTG};

// Fixture that opens a new storage on the in-memory driver for each test. Tests act through root
// and storage, then compare three views of the result: what the handles answer, what the driver's
// own tables and switches show, and what Record logged.
class NodeChanges : public ::testing::Test {
 protected:
  void SetUp() override { Open(VD_DEFAULTSTATE, VD_PERMALL); }

  // Can be called again inside a test to start over with other state bits or permissions. SetUp
  // has already opened one storage by then, so the second call replaces root, storage and driver
  // together; handles a test took from the earlier storage do not carry over.
  void Open(int state, int permissions) {
    vd_test::UseNodeTestDriver();
    // The old handles are dropped before the new storage is opened, the node before the storage it
    // belongs to.
    root = vd_Node();
    storage = vd_Storage();
    // The test's name and the running number keep storages apart: the second Open of a test called
    // X asks for "node-changes-X2", so it cannot meet the data of "node-changes-X1".
    name = std::string("node-changes-") +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() +
           std::to_string(++opened);
    storage = vd_Storage(name.c_str(), kNodeTestDriverName, state, permissions);
    // Looked up by name after the storage is opened, because the lookup finds the driver object
    // belonging to that name. The assertions that follow stop Open, not the test that called it.
    driver = vd_test::NodeTestStorageOf(name.c_str());
    ASSERT_NE(driver, nullptr);
    ASSERT_TRUE(storage.GetRootNode(root));
  }

  // Call this after the preparing changes, so that only later ones are logged. It registers on the
  // current storage, so it has to be called again after another Open.
  void Listen() {
    for (int code : kAllCodes)
      storage.DeclareCallback(code, Record, reinterpret_cast<void*>(static_cast<intptr_t>(code)));
    // Drops whatever earlier tests or earlier storages left in the shared list.
    Events().clear();
  }

  // Adds a vertex of each kind; "n" holds a new node.
  void AddFive() {
    // The order fixes the ranks that tests rely on: "i" is 1, "d" 2, "s" 3, "b" 4 and "n" 5.
    // Adding or reordering vertices here breaks the calls by rank and the expected count of 5.
    int rank = 0;
    ASSERT_TRUE(root.AddVertex("i", VD_IOLAST, rank, 7));
    ASSERT_TRUE(root.AddVertex("d", VD_IOLAST, rank, 2.5));
    ASSERT_TRUE(root.AddVertex("s", VD_IOLAST, rank, "text"));
    // The explicit length selects the overload for bytes, while the line for "s" takes the one for
    // text.
    ASSERT_TRUE(root.AddVertex("b", VD_IOLAST, rank, "\1\2\3", 3));
    // The fixture keeps a handle on the new node, so child can still be asked about its state
    // after "n" is detached or given another value.
    ASSERT_TRUE(root.AddNode("n", VD_IOLAST, rank, child));
  }

  // A storage of its own with AddFive's vertices and every callback
  // listening; target is "i", holder "n". With detach, holder is detached,
  // which leaves child detached and reported so.
  void OpenFive(bool detach, vd_Vertex& target, vd_Vertex& holder) {
    // Open does not reset child, so the handle on the previous storage's node is let go here
    // first.
    child = vd_Node();
    Open(VD_DEFAULTSTATE, VD_PERMALL);
    AddFive();
    ASSERT_TRUE(root.GetVertexRef("i", target));
    ASSERT_TRUE(root.GetVertexRef("n", holder));
    // Listening starts after the five adds, so they are not logged. The detachment further down is
    // logged, and callers clear the list before the change they measure.
    Listen();
    if (!detach) return;
    ASSERT_TRUE(holder.Detach());
    ASSERT_EQ(CountOf(VD_ECDETNODE), 1);
    ASSERT_TRUE(child.IsDetached());
  }

  std::string name;
  // Number of Open calls in this test, used to make storage names unique.
  int opened = 0;
  vd_Storage storage;
  vd_Node root;
  vd_Node child;
  // The driver's side of the current storage, used to switch on refusals and read its counters.
  // The fixture does not delete it, and each Open points it at the new storage's object.
  NodeTestStorage* driver = nullptr;
};

// --- Order of a change ----------------------------------------------------------

TEST_F(NodeChanges, StampsComeBeforeEventsAndTheStableFlagBeforeBoth) {
  // A storage that is already marked changed would not show the step from stable to changed, so
  // the test first makes sure it starts stable.
  ASSERT_TRUE(storage.IsStable());
  Listen();
  // What the add-vertex callback sees of the storage it is told about.
  struct Seen {
    // The defaults are values the checks reject: if the callback did not run, stable would still
    // be true and stamp -1, and both expectations would fail.
    const vd_Storage* storage;
    int stamp = -1;
    bool stable = true;
  };
  // Static because the callback is a lambda without captures, which is what converts to a plain
  // function pointer; such a lambda can reach static variables but not locals. The assignment that
  // follows resets it for each run of the test.
  static Seen seen;
  seen = Seen{&storage};
  // A second callback for the same code, next to Record from Listen. It samples the storage while
  // the change is still in progress, which can't be done after AddVertexRef has returned.
  storage.DeclareCallback(
      VD_ECADDVERTEX,
      [](void*, const vd_RefCount&, void*) {
        seen.stamp = seen.storage->GetTimeStampFor(VD_ECADDVERTEX);
        seen.stable = seen.storage->IsStable();
      },
      nullptr);
  int rank = 0;
  vd_Vertex vertex;
  ASSERT_TRUE(root.AddVertexRef("x", VD_IOLAST, rank, 1, vertex));
  EXPECT_FALSE(seen.stable);
  // The stamp read inside the callback equals the final one, so the event was stamped before it
  // was fired and nothing was stamped after it.
  EXPECT_EQ(seen.stamp, storage.GetTimeStamp());
  // Storage changed, then the vertex, then the node.
  ASSERT_GE(Events().size(), 3u);
  EXPECT_EQ(Events()[0].code, VD_ECCHANGESTG);
  EXPECT_EQ(Events()[1].code, VD_ECADDVERTEX);
  EXPECT_EQ(Events()[1].subject, vertex.GetTemporaryUID());
  EXPECT_EQ(Events().back().code, VD_ECMODNODE);
  EXPECT_EQ(Events().back().subject, root.GetTemporaryUID());
}

// The event needs a vertex handle as its subject, and this form of the call gives none out. The
// stamp for VD_ECADDVERTEX still advances, so code that polls stamps sees the add that callbacks
// don't report.
TEST_F(NodeChanges, AddVertexWithoutAHandleFiresNoAddVertex) {
  Listen();
  int rank = 0;
  ASSERT_TRUE(root.AddVertex("x", VD_IOLAST, rank, 1));
  EXPECT_EQ(CountOf(VD_ECADDVERTEX), 0);
  EXPECT_EQ(CountOf(VD_ECMODNODE), 1);
  EXPECT_EQ(storage.GetTimeStampFor(VD_ECADDVERTEX), storage.GetTimeStamp());
}

TEST_F(NodeChanges, AllFiveValueKindsReadBackAsWritten) {
  AddFive();
  int i = 0;
  double d = 0;
  const char* s = nullptr;
  const void* b = nullptr;
  int length = 0;
  vd_Node n;
  EXPECT_TRUE(root.GetVertex("i", i));
  EXPECT_EQ(i, 7);
  EXPECT_TRUE(root.GetVertex("d", d));
  EXPECT_EQ(d, 2.5);
  EXPECT_TRUE(root.GetVertex("s", s));
  EXPECT_STREQ(s, "text");
  EXPECT_TRUE(root.GetVertex("b", b, length));
  ASSERT_EQ(length, 3);
  EXPECT_EQ(static_cast<const char*>(b)[2], '\3');
  EXPECT_TRUE(root.GetVertex("n", n));
  EXPECT_TRUE(n == child);
  // The two references are the handles child and n; the vertex that holds the node adds none to
  // this count.
  EXPECT_EQ(child.RefCount(), 2);
  // A typed read of another type fails and leaves its output alone.
  i = 99;
  // "d" holds a double, so reading it as an int fails. The 99 set beforehand shows that the output
  // was not touched.
  EXPECT_FALSE(root.GetVertex("d", i));
  EXPECT_EQ(i, 99);
  vd_Value value;
  // A read into a vd_Value fills in the type and the member that goes with it. The 5 put here must
  // survive the read of a node, so a caller has to look at vertexType before using any other
  // member.
  value.integerValue = 5;
  ASSERT_TRUE(root.GetVertex("n", value));
  EXPECT_EQ(value.vertexType, VD_VTNODE);
  EXPECT_TRUE(value.nodeValue == child);
  EXPECT_EQ(value.integerValue, 5);
}

// Looking up an unknown name must not register that name with the driver, or plain queries would
// add to the stored data. The same holds for the two changing calls below, which fail because no
// such vertex exists.
TEST_F(NodeChanges, ReadingNeverMarksNorCreatesNames) {
  AddFive();
  // The commit makes the storage stable again after AddFive; without it the check of IsStable at
  // the end would fail whatever the lookups did.
  ASSERT_TRUE(storage.Commit());
  int before = driver->addNameCalls;
  int stamp = storage.GetTimeStamp();
  EXPECT_EQ(root.VertexRank("never"), -1);
  EXPECT_EQ(root.VertexType("never"), VD_VTUNKNOWN);
  EXPECT_FALSE(root.Exists("never"));
  EXPECT_EQ(root.VertexCountWithName("never"), 0);
  int out = 0;
  EXPECT_FALSE(root.GetVertexUserData("never", out));
  EXPECT_FALSE(root.SetVertexUserData("never", 1));
  EXPECT_FALSE(root.DetachVertex("never"));
  EXPECT_EQ(driver->addNameCalls, before);
  EXPECT_TRUE(storage.IsStable());
  EXPECT_EQ(storage.GetTimeStamp(), stamp);
}

// --- Arguments that are refused --------------------------------------------------

// Each case is one call that must fail and change nothing.
struct RefusedCall {
  const char* what;
  // Returns true when the call was accepted, which is the failing outcome for each entry. The
  // lambdas have no captures, so they convert to this plain pointer type.
  bool (*call)(const vd_Node& node, const vd_Vertex& vertex);
};

// The calls run against the five vertices of AddFive with a handle on "i". Casts on the null
// arguments choose the overload under test, since a bare nullptr would not say whether text or
// bytes is meant. VertexRank answers with a number, so its entry turns "not -1" into "accepted".
const RefusedCall kRefusedCalls[] = {
    {"AddVertex NULL name",
     [](const vd_Node& n, const vd_Vertex&) {
       int r = 0;
       return n.AddVertex(nullptr, VD_IOLAST, r, 1);
     }},
    {"AddVertex NULL text",
     [](const vd_Node& n, const vd_Vertex&) {
       int r = 0;
       return n.AddVertex("x", VD_IOLAST, r, static_cast<const char*>(nullptr));
     }},
    {"AddVertex NULL bytes with a length",
     [](const vd_Node& n, const vd_Vertex&) {
       int r = 0;
       return n.AddVertex("x", VD_IOLAST, r, static_cast<const void*>(nullptr), 4);
     }},
    {"AddVertex negative length",
     [](const vd_Node& n, const vd_Vertex&) {
       int r = 0;
       return n.AddVertex("x", VD_IOLAST, r, "abc", -1);
     }},
    {"AddVertex rank past the end",
     [](const vd_Node& n, const vd_Vertex&) {
       // The node has five vertices, so 99 is far beyond any place where a vertex could be
       // inserted.
       int r = 99;
       return n.AddVertex("x", VD_IOAT, r, 1);
     }},
    {"AddVertex VD_IONONE",
     [](const vd_Node& n, const vd_Vertex&) {
       int r = 1;
       return n.AddVertex("x", VD_IONONE, r, 1);
     }},
    {"AddVertex value of type 5",
     [](const vd_Node& n, const vd_Vertex&) {
       int r = 0;
       vd_Value v;
       v.vertexType = static_cast<vd_VertexType>(5);
       return n.AddVertex("x", VD_IOLAST, r, v);
     }},
    {"AddNode NULL name",
     [](const vd_Node& n, const vd_Vertex&) {
       int r = 0;
       vd_Node made;
       return n.AddNode(nullptr, VD_IOLAST, r, made);
     }},
    {"SetVertex NULL text",
     [](const vd_Node& n, const vd_Vertex&) {
       return n.SetVertex("i", static_cast<const char*>(nullptr));
     }},
    {"SetVertexByRank negative length",
     [](const vd_Node& n, const vd_Vertex&) { return n.SetVertexByRank(1, "abc", -3); }},
    {"SetVertex empty node",
     [](const vd_Node& n, const vd_Vertex&) { return n.SetVertex("i", invalidNode); }},
    {"RenameVertex NULL name",
     [](const vd_Node& n, const vd_Vertex&) { return n.RenameVertex(1, nullptr); }},
    {"VertexRank NULL name",
     [](const vd_Node& n, const vd_Vertex&) { return n.VertexRank(nullptr) != -1; }},
    {"DetachVertex NULL name",
     [](const vd_Node& n, const vd_Vertex&) { return n.DetachVertex(nullptr); }},
    {"SetVertexUserData NULL name",
     [](const vd_Node& n, const vd_Vertex&) { return n.SetVertexUserData(nullptr, 1); }},
    {"Vertex Set NULL text",
     [](const vd_Node&, const vd_Vertex& v) { return v.Set(static_cast<const char*>(nullptr)); }},
    {"Vertex Set NULL bytes",
     [](const vd_Node&, const vd_Vertex& v) {
       return v.Set(static_cast<const void*>(nullptr), 2);
     }},
    {"Vertex Rename NULL", [](const vd_Node&, const vd_Vertex& v) { return v.Rename(nullptr); }},
    {"Vertex Set value of type 7",
     [](const vd_Node&, const vd_Vertex& v) {
       vd_Value value;
       value.vertexType = static_cast<vd_VertexType>(7);
       return v.Set(value);
     }},
    {"Move vertex onto itself",
     [](const vd_Node&, const vd_Vertex& v) { return v.MoveVertex(v, VD_IOAT, 1); }},
};

TEST_F(NodeChanges, RefusedArgumentsChangeNothing) {
  AddFive();
  vd_Vertex vertex;
  ASSERT_TRUE(root.GetVertexRef("i", vertex));
  // Each case checks IsStable, which tells something only if the storage was stable when the loop
  // began.
  ASSERT_TRUE(storage.Commit());
  Listen();
  for (const RefusedCall& c : kRefusedCalls) {
    int stamp = storage.GetTimeStamp();
    // An equal count of name registrations after the call shows that the arguments were refused
    // before a new name such as "x" reached the driver.
    int names = driver->addNameCalls;
    EXPECT_FALSE(c.call(root, vertex)) << c.what;
    EXPECT_TRUE(storage.IsStable()) << c.what;
    EXPECT_EQ(storage.GetTimeStamp(), stamp) << c.what;
    EXPECT_EQ(driver->addNameCalls, names) << c.what;
    EXPECT_EQ(root.VertexCount(), 5) << c.what;
    // Asks the driver's own table rather than the node, so a vertex that was created but not
    // listed by the root would also be noticed.
    EXPECT_EQ(driver->AttachedVertexCount(), 5) << c.what;
  }
  EXPECT_TRUE(Events().empty());
  int i = 0;
  EXPECT_TRUE(root.GetVertex("i", i));
  EXPECT_EQ(i, 7);
}

TEST_F(NodeChanges, NodeOfAnotherStorageIsRefused) {
  AddFive();
  // A second storage on the same driver under another name. Its nodes are valid handles, so the
  // refusals below come from the difference in storage and not from an invalid argument.
  vd_Storage other(("other-" + name).c_str(), kNodeTestDriverName);
  vd_Node foreign;
  ASSERT_TRUE(other.GetRootNode(foreign));
  int rank = 0;
  vd_Vertex vertex;
  EXPECT_FALSE(root.SetVertex("i", foreign));
  EXPECT_FALSE(root.AddVertex("x", VD_IOLAST, rank, foreign));
  EXPECT_FALSE(root.AddVertexRef("x", VD_IOLAST, rank, foreign, vertex));
  EXPECT_FALSE(root.DetachFirstVertexWithNode(foreign));
  // A foreign node gets -2, a result of its own, so a caller can tell it from a node of this
  // storage that simply is not held, which counts 0.
  EXPECT_EQ(root.OccurrenceCount(foreign), -2);
  ASSERT_TRUE(root.GetVertexRef("i", vertex));
  EXPECT_FALSE(vertex.Set(foreign));
  vd_Vertex foreignVertex;
  // A vertex of the other storage, to try both forms of MoveVertex. At the end foreign must still
  // have this one vertex and root its five, so neither refused move took it out of its node.
  ASSERT_TRUE(foreign.AddVertexRef("f", VD_IOLAST, rank, 1, foreignVertex));
  EXPECT_FALSE(root.MoveVertex(foreignVertex, VD_IOLAST, 0));
  EXPECT_FALSE(vertex.MoveVertex(foreignVertex, VD_IOAT, 1));
  vd_Value value;
  value.vertexType = VD_VTNODE;
  value.nodeValue = foreign;
  EXPECT_EQ(root.VertexCountWithValue(value), 0);
  EXPECT_EQ(root.VertexCount(), 5);
  EXPECT_EQ(foreign.VertexCount(), 1);
}

// --- Driver refusals ----------------------------------------------------------------

TEST_F(NodeChanges, RefusedDefinitionLeavesNoHalfMadeVertex) {
  AddFive();
  ASSERT_TRUE(storage.Commit());
  Listen();
  // The driver now refuses to give a vertex its value, for the plain, handle and new-node forms of
  // the add alike.
  driver->refuseDefine = true;
  // Rank is both input and output. After a refused add it must still hold the caller's 2 and not
  // the place of a vertex that no longer exists.
  int rank = 2;
  vd_Vertex vertex;
  vd_Node node;
  EXPECT_FALSE(root.AddVertex("x", VD_IOAT, rank, 1));
  EXPECT_EQ(rank, 2);
  EXPECT_FALSE(root.AddVertex("x", VD_IOFIRST, rank, "t"));
  EXPECT_FALSE(root.AddVertexRef("x", VD_IOLAST, rank, 2.0, vertex));
  EXPECT_FALSE(root.AddVertex("x", VD_IOLAST, rank, child));
  EXPECT_FALSE(root.AddNode("x", VD_IOLAST, rank, node));
  EXPECT_FALSE(root.AddNodeRef("x", VD_IOLAST, rank, node, vertex));
  EXPECT_FALSE(vertex.IsValid());
  EXPECT_FALSE(node.IsValid());
  EXPECT_EQ(root.VertexCount(), 5);
  EXPECT_EQ(driver->AttachedVertexCount(), 5);
  // The first add aimed at rank 2. Had its vertex been left behind, this would read "x" and "d"
  // would have moved to rank 3.
  EXPECT_STREQ(root.VertexName(2), "d");
  EXPECT_TRUE(storage.IsStable());
  EXPECT_TRUE(Events().empty());
  // The new nodes of the refused adds are unheld and go with a collection.
  driver->refuseDefine = false;
  storage.DoGC();
  int usedNodes = 0;
  // Counts the driver's rows still in use after the collection. The nodes made for AddNode and
  // AddNodeRef have no handle and no holder, so they are gone and two rows remain.
  for (const NodeTestStorage::NodeRow& n : driver->nodes) usedNodes += n.used ? 1 : 0;
  EXPECT_EQ(usedNodes, 2);  // the root and child
  EXPECT_EQ(root.VertexCount(), 5);
}

// Each case: a driver switch and a change it makes fail.
struct DriverRefusal {
  const char* what;
  // A pointer to one of the driver's switches, so that each table entry names the step it makes
  // fail and one loop can turn any of them on and off.
  bool NodeTestStorage::*refuse;
  bool (*call)(const vd_Node& root, const vd_Vertex& vertex);
};

const DriverRefusal kDriverRefusals[] = {
    {"SetVertex", &NodeTestStorage::refuseSet,
     [](const vd_Node& n, const vd_Vertex&) { return n.SetVertex("i", 8); }},
    {"Vertex Set", &NodeTestStorage::refuseSet,
     [](const vd_Node&, const vd_Vertex& v) { return v.Set(1.5); }},
    {"SetNode", &NodeTestStorage::refuseSetToNode,
     [](const vd_Node& n, const vd_Vertex&) {
       vd_Node made;
       return n.SetNode("i", made);
     }},
    {"Vertex SetNode", &NodeTestStorage::refuseSetToNode,
     [](const vd_Node&, const vd_Vertex& v) {
       vd_Node made;
       return v.SetNode(made);
     }},
    {"RenameVertex", &NodeTestStorage::refuseRename,
     [](const vd_Node& n, const vd_Vertex&) { return n.RenameVertex(1, "z"); }},
    {"Vertex Rename", &NodeTestStorage::refuseRename,
     [](const vd_Node&, const vd_Vertex& v) { return v.Rename("z"); }},
    {"DetachVertex", &NodeTestStorage::refuseDetach,
     [](const vd_Node& n, const vd_Vertex&) { return n.DetachVertex("i"); }},
    {"Vertex Detach", &NodeTestStorage::refuseDetach,
     [](const vd_Node&, const vd_Vertex& v) { return v.Detach(); }},
    {"MoveVertex", &NodeTestStorage::refuseMove,
     [](const vd_Node& n, const vd_Vertex& v) { return n.MoveVertex(v, VD_IOLAST, 0); }},
    {"SetUserData", &NodeTestStorage::refuseUserData,
     [](const vd_Node& n, const vd_Vertex&) { return n.SetUserData(3); }},
    {"Vertex SetUserData", &NodeTestStorage::refuseUserData,
     [](const vd_Node&, const vd_Vertex& v) { return v.SetUserData(3); }},
};

TEST_F(NodeChanges, DriverRefusalsChangeNothing) {
  AddFive();
  vd_Vertex vertex;
  ASSERT_TRUE(root.GetVertexRef("i", vertex));
  ASSERT_TRUE(storage.Commit());
  Listen();
  for (const DriverRefusal& c : kDriverRefusals) {
    int stamp = storage.GetTimeStamp();
    // The switch is on for this one call and off again before the checks, so each failure belongs
    // to a single driver step and does not spill into the next case.
    driver->*(c.refuse) = true;
    EXPECT_FALSE(c.call(root, vertex)) << c.what;
    driver->*(c.refuse) = false;
    EXPECT_TRUE(storage.IsStable()) << c.what;
    EXPECT_EQ(storage.GetTimeStamp(), stamp) << c.what;
    EXPECT_EQ(root.VertexCount(), 5) << c.what;
    // "i" started at rank 1. The refused move to the end would have made this 5 and the refused
    // detachment would have removed it from the list.
    EXPECT_EQ(vertex.Rank(), 1) << c.what;
  }
  EXPECT_TRUE(Events().empty());
}

// --- New nodes and the collector ---------------------------------------------------

TEST_F(NodeChanges, NewNodeOfSetNodeSurvivesACollectionInsideTheChange) {
  AddFive();
  // Makes the driver collect at the moment an old node is released. That falls in the middle of
  // SetNode, when a new node not yet held by anything would be freed along with the garbage.
  driver->collectOnRelease = true;
  vd_Node made;
  // "n" held child; replacing it releases child, and the driver collects.
  ASSERT_TRUE(root.SetNode("n", made));
  EXPECT_GT(driver->collections, 0);
  EXPECT_TRUE(made.IsValid());
  // One reference, the handle made. Whatever protected the node during the change must have been
  // given back, or the count would be higher.
  EXPECT_EQ(made.RefCount(), 1);
  vd_Node held;
  ASSERT_TRUE(root.GetVertex("n", held));
  EXPECT_TRUE(held == made);
  EXPECT_FALSE(made.IsDetached());
  int rank = 0;
  EXPECT_TRUE(made.AddVertex("inside", VD_IOLAST, rank, 1));
  // The same by rank and through the vertex.
  vd_Node byRank;
  // Rank 5 is still "n", so this replaces made, and the vertex call below replaces byRank. Each
  // step thus releases a node and sets off another collection inside the change.
  ASSERT_TRUE(root.SetNodeByRank(5, byRank));
  EXPECT_TRUE(byRank.IsValid());
  vd_Vertex vertex;
  ASSERT_TRUE(root.GetVertexRefByRank(5, vertex));
  vd_Node throughVertex;
  ASSERT_TRUE(vertex.SetNode(throughVertex));
  EXPECT_TRUE(throughVertex.IsValid());
  EXPECT_EQ(throughVertex.RefCount(), 1);
  EXPECT_EQ(throughVertex.ParentCount(), 1);
}

TEST_F(NodeChanges, SetNodeFiresAddNodeThenModifiedVertex) {
  AddFive();
  vd_Vertex vertex;
  ASSERT_TRUE(root.GetVertexRef("i", vertex));
  Listen();
  vd_Node made;
  ASSERT_TRUE(vertex.SetNode(made));
  // Exactly two events: AddFive was not committed, so the storage already counts as changed and no
  // VD_ECCHANGESTG joins them. A change through the vertex does not report the root as modified
  // either.
  ASSERT_EQ(Events().size(), 2u);
  EXPECT_EQ(Events()[0].code, VD_ECADDNODE);
  EXPECT_EQ(Events()[0].subject, made.GetTemporaryUID());
  EXPECT_EQ(Events()[1].code, VD_ECMODVERTEX);
  EXPECT_EQ(Events()[1].subject, vertex.GetTemporaryUID());
}

// --- One detachment, one event ------------------------------------------------------

TEST_F(NodeChanges, DetachingAVertexTwiceReportsItOnce) {
  AddFive();
  vd_Vertex vertex;
  ASSERT_TRUE(root.GetVertexRef("n", vertex));
  Listen();
  ASSERT_TRUE(vertex.Detach());
  EXPECT_EQ(CountOf(VD_ECDETVERTEX), 1);
  EXPECT_EQ(CountOf(VD_ECDETNODE), 1);  // child lost its only holder
  EXPECT_TRUE(child.IsDetached());
  int stamp = storage.GetTimeStamp();
  // Committing makes the storage stable, so the second Detach can be seen to leave both the flag
  // and the stamp alone. It still returns true, because the vertex already is in the state asked
  // for.
  ASSERT_TRUE(storage.Commit());
  stamp = storage.GetTimeStamp();
  Events().clear();
  EXPECT_TRUE(vertex.Detach());
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(storage.GetTimeStamp(), stamp);
  EXPECT_TRUE(storage.IsStable());
}

TEST_F(NodeChanges, AttachedAgainTheNodeIsReportedDetachedAgain) {
  AddFive();
  vd_Vertex holder;
  ASSERT_TRUE(root.GetVertexRef("n", holder));
  Listen();
  ASSERT_TRUE(holder.Detach());
  ASSERT_EQ(CountOf(VD_ECDETNODE), 1);
  // Attached again by a path that fires no attach event ...
  ASSERT_TRUE(root.SetVertexByRank(1, child));
  EXPECT_FALSE(child.IsDetached());
  EXPECT_EQ(CountOf(VD_ECATTNODE), 0);
  // ... and detached again: a new detachment, reported.
  ASSERT_TRUE(root.DetachVertexByRank(1));
  EXPECT_EQ(CountOf(VD_ECDETNODE), 2);
}

// --- Attach events of the setters ----------------------------------------------

// Each case: one change that makes the root hold `child` again; target is the
// root's vertex "i" (rank 1), holder the vertex "n" that held child. The
// counts are those of a change made while child is detached; with child
// attached every case fires neither attach event.
struct AttachingChange {
  const char* what;
  bool (*change)(const vd_Node& root, const vd_Vertex& target, const vd_Vertex& holder,
                 const vd_Node& child);
  // Number of VD_ECATTNODE events expected when child starts out detached.
  int attachNodeEvents;
  int attachVertexEvents;
};

// Wraps a node in a vd_Value, so the table can run each setter in its generic form beside the
// typed one; both forms must report the same events.
vd_Value NodeValueOf(const vd_Node& node) {
  vd_Value value;
  value.vertexType = VD_VTNODE;
  value.nodeValue = node;
  return value;
}

// The table pins down a difference between setters that is easy to lose: setting by name reports
// the node attached, setting by rank or through the vertex does not. Moving the detached holder
// back reports the vertex but not the node it holds.
const AttachingChange kAttachingChanges[] = {
    {"Node SetVertex by name",
     [](const vd_Node& r, const vd_Vertex&, const vd_Vertex&, const vd_Node& c) {
       return r.SetVertex("i", c);
     },
     1, 0},
    {"Node SetNthVertex",
     [](const vd_Node& r, const vd_Vertex&, const vd_Vertex&, const vd_Node& c) {
       return r.SetNthVertex("i", 1, c);
     },
     1, 0},
    {"Node SetVertex by name, a vd_Value",
     [](const vd_Node& r, const vd_Vertex&, const vd_Vertex&, const vd_Node& c) {
       return r.SetVertex("i", NodeValueOf(c));
     },
     1, 0},
    {"Node SetVertexByRank",
     [](const vd_Node& r, const vd_Vertex&, const vd_Vertex&, const vd_Node& c) {
       return r.SetVertexByRank(1, c);
     },
     0, 0},
    {"Node SetVertexByRank, a vd_Value",
     [](const vd_Node& r, const vd_Vertex&, const vd_Vertex&, const vd_Node& c) {
       return r.SetVertexByRank(1, NodeValueOf(c));
     },
     0, 0},
    {"Vertex Set",
     [](const vd_Node&, const vd_Vertex& t, const vd_Vertex&, const vd_Node& c) {
       return t.Set(c);
     },
     0, 0},
    {"Vertex Set, a vd_Value",
     [](const vd_Node&, const vd_Vertex& t, const vd_Vertex&, const vd_Node& c) {
       return t.Set(NodeValueOf(c));
     },
     0, 0},
    {"Node AddVertex",
     [](const vd_Node& r, const vd_Vertex&, const vd_Vertex&, const vd_Node& c) {
       int rank = 0;
       return r.AddVertex("x", VD_IOLAST, rank, c);
     },
     0, 0},
    {"Node AddVertexRef",
     [](const vd_Node& r, const vd_Vertex&, const vd_Vertex&, const vd_Node& c) {
       int rank = 0;
       vd_Vertex made;
       return r.AddVertexRef("x", VD_IOFIRST, rank, c, made);
     },
     0, 0},
    {"Node MoveVertex of the holder",
     [](const vd_Node& r, const vd_Vertex&, const vd_Vertex& h, const vd_Node&) {
       return r.MoveVertex(h, VD_IOLAST, 0);
     },
     0, 1},
    {"Vertex MoveVertex of the holder",
     [](const vd_Node&, const vd_Vertex& t, const vd_Vertex& h, const vd_Node&) {
       return t.MoveVertex(h, VD_IOAFTER, 1);
     },
     0, 1},
};

TEST_F(NodeChanges, OnlyTheByNameSetterReportsADetachedNodeAttached) {
  for (const AttachingChange& c : kAttachingChanges) {
    for (bool detached : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (detached ? ", child detached" : ", child attached"));
      vd_Vertex target, holder;
      // Each case gets a storage of its own, since the change before it has altered the vertices.
      // The macro is needed because a failed ASSERT inside OpenFive returns from that helper
      // alone.
      ASSERT_NO_FATAL_FAILURE(OpenFive(detached, target, holder));
      int attachStamp = storage.GetTimeStampFor(VD_ECATTNODE);
      // With detached true, OpenFive has just logged its own detachment, which must not be counted
      // with the change.
      Events().clear();
      ASSERT_TRUE(c.change(root, target, holder, child));
      int nodeEvents = detached ? c.attachNodeEvents : 0;
      EXPECT_EQ(CountOf(VD_ECATTNODE), nodeEvents);
      EXPECT_EQ(CountOf(VD_ECATTVERTEX), detached ? c.attachVertexEvents : 0);
      if (nodeEvents > 0) {
        // Stamped with the change, and fired last: after the vertex heard of
        // its new value.
        EXPECT_EQ(storage.GetTimeStampFor(VD_ECATTNODE), storage.GetTimeStamp());
        ASSERT_GE(Events().size(), 2u);
        const Event& last = Events().back();
        EXPECT_EQ(last.code, VD_ECATTNODE);
        EXPECT_EQ(last.subject, child.GetTemporaryUID());
        EXPECT_EQ(last.data, 0);
        EXPECT_EQ(Events()[Events().size() - 2].code, VD_ECMODVERTEX);
      } else {
        // The paths that fire no attach event do not stamp it either, so the old stamp must still
        // be there.
        EXPECT_EQ(storage.GetTimeStampFor(VD_ECATTNODE), attachStamp);
      }
      EXPECT_FALSE(child.IsDetached());
      // Whichever path attached it, its next detachment is a new one.
      Events().clear();
      // Also covers the case where child has two holders, "n" and the changed vertex: losing both
      // in one Detach is one event for the node.
      ASSERT_TRUE(child.Detach());
      EXPECT_EQ(CountOf(VD_ECDETNODE), 1);
    }
  }
}

TEST_F(NodeChanges, AttachingADetachedNodeByNameIsStampedWithoutACallback) {
  vd_Vertex target, holder;
  ASSERT_NO_FATAL_FAILURE(OpenFive(true, target, holder));
  // Passes the same function and client pointer that Listen registered for this code. The stamp
  // must advance although nobody listens, and it equals the stamp of the modified vertex because
  // both belong to one change.
  ASSERT_TRUE(storage.DeleteCallback(VD_ECATTNODE, Record,
                                     reinterpret_cast<void*>(static_cast<intptr_t>(VD_ECATTNODE))));
  ASSERT_TRUE(root.SetVertex("i", child));
  EXPECT_EQ(CountOf(VD_ECATTNODE), 0);
  EXPECT_EQ(storage.GetTimeStampFor(VD_ECATTNODE), storage.GetTimeStamp());
  EXPECT_EQ(storage.GetTimeStampFor(VD_ECMODVERTEX), storage.GetTimeStamp());
}

// A callback of the attaching change that detaches the node again makes a
// new detachment, and it is reported, whichever setter attached the node.
TEST_F(NodeChanges, ADetachmentInsideTheAttachingChangeIsReported) {
  using Setter = bool (*)(const vd_Node& root, const vd_Vertex& target, const vd_Node& child);
  const struct {
    const char* what;
    Setter set;
  } kSetters[] = {
      {"by name",
       [](const vd_Node& r, const vd_Vertex&, const vd_Node& c) { return r.SetVertex("i", c); }},
      {"by rank", [](const vd_Node& r, const vd_Vertex&,
                     const vd_Node& c) { return r.SetVertexByRank(1, c); }},
      {"through the vertex",
       [](const vd_Node&, const vd_Vertex& t, const vd_Node& c) { return t.Set(c); }},
  };
  // Points at the node the callback should detach, or is null when the callback has nothing to do.
  // It is static so that the captureless lambda can reach it.
  static vd_Node* detachOnce = nullptr;
  for (const auto& setter : kSetters) {
    SCOPED_TRACE(setter.what);
    vd_Vertex target, holder;
    ASSERT_NO_FATAL_FAILURE(OpenFive(true, target, holder));
    storage.DeclareCallback(
        VD_ECMODVERTEX,
        [](void*, const vd_RefCount&, void*) {
          if (!detachOnce) return;
          vd_Node node = *detachOnce;
          // Cleared before Detach is called: if the detachment fires VD_ECMODVERTEX again, the
          // nested call returns at once and does not detach a second time.
          detachOnce = nullptr;
          node.Detach();
        },
        nullptr);
    detachOnce = &child;
    // Removes the detachment logged by OpenFive, so the one counted below can only come from
    // inside the setter.
    Events().clear();
    ASSERT_TRUE(setter.set(root, target, child));
    // A null pointer here proves that the callback ran; without this check a setter that fired no
    // event would fail less clearly further down.
    EXPECT_EQ(detachOnce, nullptr);
    EXPECT_TRUE(child.IsDetached());
    EXPECT_EQ(CountOf(VD_ECDETNODE), 1);
  }
}

TEST_F(NodeChanges, MovingADetachedVertexBackAttachesItAndItsNode) {
  AddFive();
  vd_Vertex holder;
  ASSERT_TRUE(root.GetVertexRef("n", holder));
  Listen();
  // The detachment has to be reported before the move, so that the events at the end show both
  // reports were armed again by attaching the vertex.
  ASSERT_TRUE(holder.Detach());
  EXPECT_TRUE(holder.IsDetached());
  Events().clear();
  ASSERT_TRUE(root.MoveVertex(holder, VD_IOFIRST, 0));
  EXPECT_FALSE(holder.IsDetached());
  EXPECT_EQ(holder.Rank(), 1);
  EXPECT_EQ(CountOf(VD_ECATTVERTEX), 1);
  EXPECT_EQ(storage.GetTimeStampFor(VD_ECATTVERTEX), storage.GetTimeStamp());
  Events().clear();
  ASSERT_TRUE(holder.Detach());
  EXPECT_EQ(CountOf(VD_ECDETVERTEX), 1);
  EXPECT_EQ(CountOf(VD_ECDETNODE), 1);
}

// Before the detachment, root has seven vertices, with child in "n" and "again", and other has
// one, "third". Losing the three that hold child leaves five and none. Both parents are reported
// once each, although root lost two vertices.
TEST_F(NodeChanges, DetachingANodeReportsItAndEachHeldVertexOnce) {
  AddFive();
  int rank = 0;
  vd_Vertex second;
  ASSERT_TRUE(root.AddVertexRef("again", VD_IOLAST, rank, child, second));
  vd_Node other;
  ASSERT_TRUE(root.AddNode("other", VD_IOLAST, rank, other));
  ASSERT_TRUE(other.AddVertex("third", VD_IOLAST, rank, child));
  Listen();
  ASSERT_TRUE(child.Detach());
  EXPECT_EQ(CountOf(VD_ECDETNODE), 1);
  EXPECT_EQ(CountOf(VD_ECDETVERTEX), 1);  // only "again" has a handle
  EXPECT_EQ(CountOf(VD_ECMODNODE), 2);    // both parents have objects
  EXPECT_EQ(root.VertexCount(), 5);
  EXPECT_EQ(other.VertexCount(), 0);
  EXPECT_TRUE(second.IsDetached());
  Events().clear();
  EXPECT_TRUE(child.Detach());  // no parents left: nothing to do
  EXPECT_TRUE(Events().empty());
}

// The root has no parents, so Detach has nothing to remove and succeeds without an event.
// IsDetached is true for it from the start and doesn't mean that it was deleted.
TEST_F(NodeChanges, RootDetachesAtOnceWithoutEvents) {
  Listen();
  EXPECT_TRUE(root.Detach());
  EXPECT_TRUE(Events().empty());
  EXPECT_TRUE(root.IsDetached());
  EXPECT_TRUE(root.IsRoot());
}

// --- Releasing detached objects ----------------------------------------------------

TEST_F(NodeChanges, ReleasingADetachedVertexUnderAutoGCCollects) {
  AddFive();
  {
    vd_Vertex vertex;
    ASSERT_TRUE(root.GetVertexRef("n", vertex));
    ASSERT_TRUE(vertex.Detach());
    // Gives up the last handle on the node, so the detached vertex is all that still holds it. The
    // driver's records are cleared after this, so what appears in them later comes from the vertex
    // going out of scope at the end of the block.
    child = vd_Node();
    driver->gcReasons.clear();
    driver->collections = 0;
  }
  // The vertex destructor asked for a collection and it ran.
  ASSERT_FALSE(driver->gcReasons.empty());
  EXPECT_EQ(driver->gcReasons.back(), VD_GCRAUTOMATIC);
  EXPECT_GT(driver->collections, 0);
  // The node that the vertex held went with it in the same collection.
  EXPECT_FALSE(driver->freedNodes.empty());
}

TEST_F(NodeChanges, ReleasingADetachedVertexWithoutAutoGCOnlyAsks) {
  // Starts over on a second storage, since the one from SetUp has VD_AUTOGC among its default
  // state bits.
  Open(VD_DEFAULTSTATE & ~VD_AUTOGC, VD_PERMALL);
  int rank = 0;
  {
    vd_Vertex vertex;
    ASSERT_TRUE(root.AddVertexRef("x", VD_IOLAST, rank, 1, vertex));
    ASSERT_TRUE(vertex.Detach());
    // Reset after Detach, which may have set it already, so that true below is the work of the
    // vertex's destructor. The empty list of reasons shows that the request was left pending and
    // no collection was started.
    driver->needsGC = false;
    driver->gcReasons.clear();
  }
  EXPECT_TRUE(driver->needsGC);
  EXPECT_TRUE(driver->gcReasons.empty());
}

// --- Moves by offset ---------------------------------------------------------------

// Five vertices v1..v5 in the root; A is the vertex at rank `aRank`, B the one
// at `bRank`; A.MoveVertex(B, io, offset) must give B the rank `bAfter`, or
// fail (bAfter 0).
struct OffsetMove {
  int aRank, bRank;
  vd_InsertOrder io;
  int offset;
  // Ranks start at 1, so 0 is free to stand for a refused move.
  int bAfter;
};

// Printed in test names by its fields, not as raw bytes.
void PrintTo(const OffsetMove& m, std::ostream* os) {
  *os << "a at " << m.aRank << ", b at " << m.bRank << ", order " << m.io << ", offset "
      << m.offset;
}

// WithParamInterface adds the parameter to the existing fixture, so these tests get the same
// storage, root and driver as the others.
class VertexOffsetMoves : public NodeChanges, public ::testing::WithParamInterface<OffsetMove> {};

TEST_P(VertexOffsetMoves, PutsTheOtherVertexWhereTheOffsetSays) {
  const OffsetMove& m = GetParam();
  for (int i = 1; i <= 5; ++i) {
    int rank = 0;
    ASSERT_TRUE(root.AddVertex(("v" + std::to_string(i)).c_str(), VD_IOLAST, rank, i));
  }
  vd_Vertex a, b;
  ASSERT_TRUE(root.GetVertexRefByRank(m.aRank, a));
  ASSERT_TRUE(root.GetVertexRefByRank(m.bRank, b));
  if (m.bAfter == 0) {
    EXPECT_FALSE(a.MoveVertex(b, m.io, m.offset));
    // A refused move must leave both vertices where they were, not take b out and then fail to put
    // it back.
    EXPECT_EQ(b.Rank(), m.bRank);
    EXPECT_EQ(a.Rank(), m.aRank);
  } else {
    EXPECT_TRUE(a.MoveVertex(b, m.io, m.offset));
    EXPECT_EQ(b.Rank(), m.bAfter);
  }
  EXPECT_EQ(root.VertexCount(), 5);
}

// VD_IOBEFORE aims at a's rank minus offset plus 1, and VD_IOAFTER at a's rank plus offset: a at 4
// with "before 2" gives 3, a at 2 with "after 1" gives 3. The rank of a is taken before b leaves
// the list, so b at 1 moved before a at 2 ends at rank 2. "Before 3" from rank 2 gives 0, which is
// refused.
INSTANTIATE_TEST_SUITE_P(
    Offsets, VertexOffsetMoves,
    ::testing::Values(OffsetMove{2, 5, VD_IOBEFORE, 1, 2}, OffsetMove{2, 5, VD_IOAFTER, 1, 3},
                      OffsetMove{2, 1, VD_IOBEFORE, 1, 2}, OffsetMove{4, 5, VD_IOBEFORE, 2, 3},
                      OffsetMove{2, 5, VD_IOAT, 0, 2}, OffsetMove{2, 5, VD_IOFIRST, 0, 1},
                      OffsetMove{2, 1, VD_IOLAST, 0, 5},
                      // In front of rank 1: refused, not "the end".
                      OffsetMove{2, 5, VD_IOBEFORE, 3, 0}, OffsetMove{1, 5, VD_IOBEFORE, 2, 0},
                      OffsetMove{2, 5, VD_IOBEFORE, 2147483647, 0},
                      // Far past the end, without wrapping: the end.
                      OffsetMove{2, 1, VD_IOAFTER, 2147483647, 5},
                      OffsetMove{2, 5, VD_IOAFTER, 0, 0}, OffsetMove{2, 5, VD_IOBEFORE, 0, 0},
                      OffsetMove{2, 5, VD_IOBEFORE, -4, 0}, OffsetMove{2, 5, VD_IONONE, 1, 0}));

}  // namespace
