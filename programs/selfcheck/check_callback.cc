// check_callback.cc: the callback group (callback1, 2, 5, 6, 7, 8): counting
// callbacks on a fresh storage pin down which operations fire the add-node,
// detach-node, add-vertex, detach-vertex and vertex-modified events, how
// often a callback declared several times runs, and that deleting or closing
// a storage fires none of them.
#include <cstdio>

#include "selfcheck.h"

namespace {

// The event counters, reset by every check.
int ean = 0;  // add-node
int edn = 0;  // detach-node
int eav = 0;  // add-vertex
int edv = 0;  // detach-vertex
// Raised only by CheckedCountModifyVertex, and so only where that callback is declared.
int emv = 0;  // vertex-modified

// The counters are shared by all checks in this group, so each check calls this before it opens
// its storage.
void ResetEventCounters() { ean = edn = eav = edv = emv = 0; }

// emv is not compared; callback7 tests it on its own.
bool ExpectEventCounts(int addNode, int detachNode, int addVertex, int detachVertex) {
  // The expected numbers are totals since the last reset, not the events of the latest step, so
  // each check carries running sums forward.
  if (ean == addNode && edn == detachNode && eav == addVertex && edv == detachVertex) {
    return true;
  }
  std::fprintf(stderr, "Expected: ean %d edn %d eav %d edv %d, found: %d %d %d %d\n", addNode,
               detachNode, addVertex, detachVertex, ean, edn, eav, edv);
  return false;
}

bool NoEvents() { return ExpectEventCounts(0, 0, 0, 0); }

// The plain counters ignore their arguments. The client data serves only to tell several
// declarations of one function apart.
void CountAddNode(void*, const vd_RefCount&, void*) { ++ean; }
void CountDetachNode(void*, const vd_RefCount&, void*) { ++edn; }
void CountAddVertex(void*, const vd_RefCount&, void*) { ++eav; }
void CountDetachVertex(void*, const vd_RefCount&, void*) { ++edv; }

// The checked counters count only a subject that still belongs to a valid
// storage, which catches events fired on half-dismantled objects.
template <class Handle>
bool SubjectHasStorage(const vd_RefCount& subject) {
  // The subject arrives as a bare reference, so the caller picks the handle type that fits the
  // event: vd_Node for node events, vd_Vertex for vertex events. The storage is asked for its
  // validity only after GetStorage has filled it in.
  Handle handle(subject);
  vd_Storage storage;
  return handle.GetStorage(storage) && storage.IsValid();
}

// An event whose subject has no valid storage is not counted, so where an event is expected it
// shows as a total that is one too low.
void CheckedCountAddNode(void*, const vd_RefCount& subject, void*) {
  if (SubjectHasStorage<vd_Node>(subject)) ++ean;
}
void CheckedCountDetachNode(void*, const vd_RefCount& subject, void*) {
  if (SubjectHasStorage<vd_Node>(subject)) ++edn;
}
void CheckedCountAddVertex(void*, const vd_RefCount& subject, void*) {
  if (SubjectHasStorage<vd_Vertex>(subject)) ++eav;
}
void CheckedCountDetachVertex(void*, const vd_RefCount& subject, void*) {
  if (SubjectHasStorage<vd_Vertex>(subject)) ++edv;
}
void CheckedCountModifyVertex(void*, const vd_RefCount& subject, void*) {
  if (SubjectHasStorage<vd_Vertex>(subject)) ++emv;
}

// Marker values that are never dereferenced. A function declared with kClientData0 and again with
// kClientData1 makes two declarations; kClientData3 is used only to delete a declaration that was
// never made.
void* const kClientData0 = nullptr;
void* const kClientData1 = reinterpret_cast<void*>(1);
void* const kClientData3 = reinterpret_cast<void*>(3);

bool IsValidRoot(const vd_Node& root) { return root.IsValid() && root.IsRoot(); }

// The base case: with no callback declared, opening and deleting a storage must leave the counters
// at zero. Like the other checks it returns 0 on success.
int Callback1() {
  const CheckReport check{"callback1", 1};
  ResetEventCounters();
  vd_Storage storage;
  if (!OpenFreshStorage("foo.db", storage)) return check.Fail("0");
  if (!NoEvents()) return check.Fail("1");
  storage.Delete();
  // Letting go of the handle is part of the test, as dropping the last hold on a deleted storage
  // must not raise a counter either.
  storage = invalidStorage;
  if (!NoEvents()) return check.Fail("2");
  return 0;
}

// Declares both node callbacks but adds no node, so each expected total is zero: fetching the root
// is not an add, and deleting the storage does not report the root as detached.
int Callback2() {
  const CheckReport check{"callback2", 2};
  ResetEventCounters();
  vd_Storage storage;
  vd_Node root;
  if (!OpenFreshStorage("foo.db", storage)) return check.Fail("0");
  if (!NoEvents()) return check.Fail("1");
  // Declared after the opening, so events from creating the storage itself would not be seen here.
  storage.DeclareCallback(VD_ECADDNODE, CountAddNode, kClientData0);
  storage.DeclareCallback(VD_ECDETNODE, CountDetachNode, kClientData0);
  if (!storage.GetRootNode(root) || !IsValidRoot(root)) return check.Fail("2");
  if (!NoEvents()) return check.Fail("3");
  storage.Delete();
  storage = invalidStorage;
  if (!NoEvents()) return check.Fail("8");
  return 0;
}

// One round of callback5 from a step s on: an integer vertex "foo" goes
// first (s), SetNodeByRank puts a new node in it (s + 1), the add-node count
// is checked (s + 2), the node is detached (s + 3) and the detach counted
// (s + 4), and the vertex that held it must be gone (s + 5).
int NodeRound(const CheckReport& check, const vd_Node& root, int step, int value,
              bool testDetachedState, int addNodes, int detachNodes) {
  char label[16];
  // Turns an offset into the label of the failing step: a round from step 24 that fails at offset
  // 3 reports "27".
  auto fail = [&](int offset) {
    std::snprintf(label, sizeof label, "%d", step + offset);
    return check.Fail(label);
  };
  // AddVertex fills in the rank of the new vertex, and SetNodeByRank uses it to replace that
  // vertex's integer with a node.
  int rank = 0;
  vd_Node other;
  if (!root.AddVertex("foo", VD_IOFIRST, rank, value)) return fail(0);
  if (!root.SetNodeByRank(rank, other) || !other.IsValid()) return fail(1);
  // addNodes is the total after this round's add, while detachNodes is the total before its
  // detach; hence the + 1 further down.
  if (!ExpectEventCounts(addNodes, detachNodes, 0, 0)) return fail(2);
  if (!other.Detach() || !other.IsValid() || (testDetachedState && !other.IsDetached())) {
    return fail(3);
  }
  if (!ExpectEventCounts(addNodes, detachNodes + 1, 0, 0)) return fail(4);
  // Cleared so that the validity test on the next line judges the lookup and not the node left
  // from before. The lookup must fail and leave the handle invalid.
  other = invalidNode;
  if (root.GetNthVertex("foo", 1, other) || other.IsValid()) return fail(5);
  return 0;
}

// Follows running totals of add-node and detach-node events through the ways a node can come and
// go: created detached, added, detached, removed with its vertex, or put in place of a value. It
// ends at 9 adds and 7 detaches.
int Callback5() {
  const CheckReport check{"callback5", 5};
  ResetEventCounters();
  vd_Storage storage;
  vd_Node root;
  vd_Node child;
  vd_Node other;
  int rank = 0;
  if (!OpenFreshStorage("foo.db", storage)) return check.Fail("0");
  if (!NoEvents()) return check.Fail("1");
  if (!storage.GetRootNode(root) || !IsValidRoot(root)) return check.Fail("2");
  if (!NoEvents()) return check.Fail("3");
  storage.DeclareCallback(VD_ECADDNODE, CountAddNode, kClientData0);
  storage.DeclareCallback(VD_ECDETNODE, CountDetachNode, kClientData0);

  // A node created without a parent still counts as added, so the first total is 1.
  if (!storage.CreateDetachedNode(other) || !other.IsValid() || other.IsRoot()) {
    return check.Fail("4");
  }
  if (!ExpectEventCounts(1, 0, 0, 0)) {
    std::fprintf(stderr, "test callback5 failed (step 5) %d %d\n", ean, edn);
    return check.number;
  }

  if (!root.AddNode("n2", VD_IOLAST, rank, child)) return check.Fail("6.0");
  if (!child.IsValid()) return check.Fail("6.1");
  if (child.IsDetached()) return check.Fail("6.2");
  if (!ExpectEventCounts(2, 0, 0, 0)) return check.Fail("7");

  if (!child.Detach() || !child.IsValid() || !child.IsDetached()) {
    return check.Fail("8");
  }
  if (!ExpectEventCounts(2, 1, 0, 0)) {
    // The count is wrong, so the two comparisons below find out which way: (2, 0) means the event
    // did not come, (2, 2) that it came twice. Each comparison that does not match prints its own
    // line of expected and found values.
    check.Fail("9");
    if (ExpectEventCounts(2, 0, 0, 0)) {
      std::fputs("Missing detach node callback\n", stderr);
    }
    if (ExpectEventCounts(2, 2, 0, 0)) {
      std::fputs("Additional detach node callback\n", stderr);
    }
    return check.number;
  }

  // Detaching the root, which has no parent, fires nothing.
  if (!root.Detach() || !root.IsValid() || !root.IsDetached()) {
    return check.Fail("10");
  }
  if (!ExpectEventCounts(2, 1, 0, 0)) return check.Fail("11");
  // Fetching the root again must give a node that still reports itself detached, so the state
  // belongs to the node and not to the handle.
  if (!storage.GetRootNode(root) || !IsValidRoot(root) || !root.IsDetached()) {
    return check.Fail("12");
  }
  if (!ExpectEventCounts(2, 1, 0, 0)) return check.Fail("13");

  // The root is detached by now, yet it still takes new nodes, and adding one is counted as usual.
  if (!root.AddNode("foo", VD_IOFIRST, rank, other) || !other.IsValid()) {
    return check.Fail("14");
  }
  if (!ExpectEventCounts(3, 1, 0, 0)) return check.Fail("15");
  // Detaching the vertex detaches the node it held.
  if (!root.DetachVertex("foo", 1) || !other.IsValid() || !other.IsDetached()) {
    return check.Fail("16");
  }
  if (!ExpectEventCounts(3, 2, 0, 0)) return check.Fail("17");

  if (!root.AddVertex("foo", VD_IOFIRST, rank, 32)) return check.Fail("18");
  // Putting a node into an existing integer vertex counts as one add, from 3 to 4. No vertex event
  // is expected, as no vertex callback is declared here.
  if (!root.SetNthNode("foo", 1, other) || !other.IsValid()) {
    return check.Fail("19");
  }
  if (!ExpectEventCounts(4, 2, 0, 0)) return check.Fail("20");
  if (!other.Detach() || !other.IsValid() || !other.IsDetached()) {
    return check.Fail("21");
  }
  if (!ExpectEventCounts(4, 3, 0, 0)) return check.Fail("22");
  other = invalidNode;
  if (root.GetNthVertex("foo", 1, other) || other.IsValid()) {
    return check.Fail("23");
  }

  // Uses labels 24 to 29. The add raises the total from 4 to 5 and the detach raises the other
  // from 3 to 4.
  if (int failed = NodeRound(check, root, 24, 32, true, 5, 3)) return failed;

  // A second declaration of the same function is called as well...
  storage.DeclareCallback(VD_ECADDNODE, CountAddNode, kClientData1);
  // One add now runs the counter twice, from 5 to 7. Detaching has a single declaration and goes
  // from 4 to 5. This is the one round that does not ask the node whether it is detached.
  if (int failed = NodeRound(check, root, 30, 34, false, 7, 4)) return failed;
  // ... until it is deleted; deleting one never declared changes nothing.
  storage.DeleteCallback(VD_ECADDNODE, CountAddNode, kClientData1);
  // Back to one declaration: adds go from 7 to 8, detaches from 5 to 6.
  if (int failed = NodeRound(check, root, 36, 34, true, 8, 5)) return failed;
  // The function matches a live declaration but the client data does not, so the kClientData0 one
  // must stay. The next round proves it by still counting, from 8 to 9.
  storage.DeleteCallback(VD_ECADDNODE, CountAddNode, kClientData3);
  if (int failed = NodeRound(check, root, 42, 34, true, 9, 6)) return failed;

  storage.Delete();
  storage = invalidStorage;
  // Deleting the storage leaves the totals of the last round, 9 adds and 7 detaches.
  if (!ExpectEventCounts(9, 7, 0, 0)) return check.Fail("48");
  return 0;
}

// Phases of callback6, each of 32 iterations. A phase's labels are its
// number followed by .0 to .3; detach phases print the count label with a
// comma before the iteration ("4.2,%d").
const int kRounds = 32;

// Appends 32 integer vertices named "foo" for a later phase to detach. A null vertex selects
// AddVertex; otherwise AddVertexRef is used and the caller's handle ends up on the last one added.
// addVertex is the total before the phase, and detachVertex must not move during it.
int AddPhase(const CheckReport& check, int phase, const vd_Node& root, vd_Vertex* vertex,
             int addVertex, int detachVertex) {
  char label[16];
  for (int i = 0; i < kRounds; ++i) {
    int rank = 0;
    bool added = vertex == nullptr ? root.AddVertex("foo", VD_IOLAST, rank, 34)
                                   : root.AddVertexRef("foo", VD_IOLAST, rank, 34, *vertex);
    std::snprintf(label, sizeof label, "%d.1", phase);
    if (!added) return check.FailAt(label, i);
    // AddVertex fires no add-vertex event, AddVertexRef exactly one.
    int expectedAdds = vertex == nullptr ? addVertex : addVertex + i + 1;
    // The sum allows one event per AddVertexRef, so a phase with a handle needs exactly one
    // add-vertex declaration in force. Phase 5 runs with two but passes no handle, and expects
    // none. The node counters stay 0 because callback6 declares no node callback.
    if (!ExpectEventCounts(0, 0, expectedAdds, detachVertex)) {
      std::snprintf(label, sizeof label, "%d.2", phase);
      return check.FailAt(label, i);
    }
  }
  return 0;
}

// Detaches the first vertex 32 times while vertex holds it; every
// declaration counts one detach-vertex event per detach (perDetach).
int DetachPhase(const CheckReport& check, int phase, const vd_Node& root, vd_Vertex& vertex,
                bool byRank, int addVertex, int detachVertex, int perDetach,
                const char* lastLabel) {
  char label[16];
  for (int i = 0; i < kRounds; ++i) {
    // The first vertex is fetched in each round because the one before it has just been removed
    // and the next has moved up. The handle must be held across the detach, since that is what
    // makes the event fire.
    bool found = byRank ? root.GetVertexRefByRank(1, vertex) : root.GetVertexRef("foo", 1, vertex);
    if (!found || !vertex.IsValid() || vertex.IsDetached()) {
      std::snprintf(label, sizeof label, "%d.0", phase);
      return check.FailAt(label, i);
    }
    bool detached = byRank ? root.DetachVertexByRank(1) : root.DetachVertex("foo", 1);
    if (!detached) {
      std::snprintf(label, sizeof label, "%d.1", phase);
      return check.FailAt(label, i);
    }
    // detachVertex is the total before the phase. With 32 before and two events per detach, the
    // first round expects 34 and the last one 96.
    if (!ExpectEventCounts(0, 0, addVertex, detachVertex + perDetach * (i + 1))) {
      std::fprintf(stderr, "test %s failed (step %d.2,%d)\n", check.name, phase, i);
      return check.number;
    }
    // The handle must outlive the vertex's place in the tree: still valid, but now reporting
    // itself detached.
    if (!vertex.IsValid() || !vertex.IsDetached()) {
      std::snprintf(label, sizeof label, "%d.%s", phase, lastLabel);
      return check.FailAt(label, i);
    }
  }
  return 0;
}

// Pairs each add phase with a detach phase that removes the same 32 vertices, so each pair starts
// from an empty root. The totals given to a phase are those the one before it left: detaches run
// 32, 96, 128, 160, 192, and adds reach 32, 64 and 96 in phases 7, 11 and 13. Changing a phase
// means changing the numbers of those after it.
int Callback6() {
  const CheckReport check{"callback6", 6};
  ResetEventCounters();
  vd_Storage storage;
  vd_Node root;
  vd_Vertex vertex;
  if (!OpenFreshStorage("foo.db", storage)) return check.Fail("0");
  if (!NoEvents()) return check.Fail("1");
  storage.DeclareCallback(VD_ECADDVERTEX, CountAddVertex, kClientData0);
  storage.DeclareCallback(VD_ECDETVERTEX, CountDetachVertex, kClientData0);
  if (!storage.GetRootNode(root) || !IsValidRoot(root)) return check.Fail("2");

  if (int f = AddPhase(check, 3, root, nullptr, 0, 0)) return f;
  if (int f = DetachPhase(check, 4, root, vertex, false, 0, 0, 1, "3")) return f;

  // Releases the last detached vertex, so that the next phase starts without holding one.
  vertex = invalidVertex;
  // From here each function is declared twice, so the 32 detaches of phase 6 count 64 events and
  // take the total from 32 to 96.
  storage.DeclareCallback(VD_ECADDVERTEX, CountAddVertex, kClientData1);
  storage.DeclareCallback(VD_ECDETVERTEX, CountDetachVertex, kClientData1);
  if (int f = AddPhase(check, 5, root, nullptr, 0, 32)) return f;
  if (int f = DetachPhase(check, 6, root, vertex, false, 0, 32, 2, "3")) return f;

  vertex = invalidVertex;
  // Deletes only the declarations made with kClientData1. Phase 8 then expects one event per
  // detach again, from 96 to 128.
  storage.DeleteCallback(VD_ECADDVERTEX, CountAddVertex, kClientData1);
  storage.DeleteCallback(VD_ECDETVERTEX, CountDetachVertex, kClientData1);
  // The first phase to ask for a handle on each new vertex, and so the first in which add-vertex
  // events appear, from 0 to 32.
  if (int f = AddPhase(check, 7, root, &vertex, 0, 96)) return f;
  if (int f = DetachPhase(check, 8, root, vertex, false, 32, 96, 1, "1")) return f;

  vertex = invalidVertex;
  if (int f = AddPhase(check, 9, root, nullptr, 32, 128)) return f;
  // Finds and detaches by rank instead of by name; the events must be the same, from 128 to 160.
  if (int f = DetachPhase(check, 10, root, vertex, true, 32, 128, 1, "3")) return f;

  vertex = invalidVertex;
  // Neither function was ever declared with kClientData3, so phases 11 and 12 must count on as
  // before: adds from 32 to 64, detaches from 160 to 192.
  storage.DeleteCallback(VD_ECADDVERTEX, CountAddVertex, kClientData3);
  storage.DeleteCallback(VD_ECDETVERTEX, CountDetachVertex, kClientData3);
  if (int f = AddPhase(check, 11, root, &vertex, 32, 160)) return f;
  if (int f = DetachPhase(check, 12, root, vertex, false, 64, 160, 1, "3")) return f;

  vertex = invalidVertex;
  // These 32 vertices are left in place, so that detaching the root and deleting the storage are
  // tried with vertices still there.
  if (int f = AddPhase(check, 13, root, &vertex, 64, 192)) return f;

  // Detaching the root detaches none of its vertices.
  root.Detach();
  if (!ExpectEventCounts(0, 0, 96, 192)) {
    std::fprintf(stderr, "test callback6 failed (step 14), %d %d\n", eav, edv);
    return check.number;
  }
  storage.Delete();
  storage = invalidStorage;
  // The storage went away with 32 vertices attached, one of them still held by the handle, and
  // none may be reported as detached.
  if (!ExpectEventCounts(0, 0, 96, 192)) return check.Fail("15");
  return 0;
}

// Uses the checked counters for all five events and shows that vertex events depend on handles: 32
// vertices are added without one and 32 with one, and then both halves are detached from the
// front.
int Callback7() {
  const CheckReport check{"callback7", 7};
  ResetEventCounters();
  vd_Storage storage;
  vd_Node root;
  vd_Vertex vertex;
  vd_Vertex lastAdded;
  int rank = 0;
  if (!OpenFreshStorage("foo.db", storage)) return check.Fail("0");
  if (!NoEvents()) return check.Fail("1");
  storage.DeclareCallback(VD_ECADDNODE, CheckedCountAddNode, kClientData0);
  storage.DeclareCallback(VD_ECDETNODE, CheckedCountDetachNode, kClientData0);
  storage.DeclareCallback(VD_ECADDVERTEX, CheckedCountAddVertex, kClientData0);
  storage.DeclareCallback(VD_ECDETVERTEX, CheckedCountDetachVertex, kClientData0);
  storage.DeclareCallback(VD_ECMODVERTEX, CheckedCountModifyVertex, kClientData0);

  if (!storage.GetRootNode(root) || !IsValidRoot(root)) return check.Fail("2");
  if (!NoEvents()) return check.Fail("3");
  // Detached at the start, so that all that follows happens under a detached root and must still
  // be reported as usual.
  if (!root.Detach() || !root.IsValid() || !root.IsDetached()) {
    return check.Fail("4");
  }
  if (!NoEvents()) return check.Fail("5");

  for (int i = 0; i < kRounds; ++i) {
    if (!root.AddVertex("foo", VD_IOLAST, rank, 34)) return check.FailAt("5.1", i);
    if (!NoEvents()) return check.FailAt("5.2", i);
  }
  // These follow the 32 vertices above, so ranks 33 to 64 are the ones added through a handle.
  // lastAdded moves along and finally holds the last of them.
  for (int i = 0; i < kRounds; ++i) {
    if (!root.AddVertexRef("foo", VD_IOLAST, rank, 34, lastAdded)) {
      return check.FailAt("6.1", i);
    }
    if (!ExpectEventCounts(0, 0, i + 1, 0)) return check.FailAt("6.2", i);
  }

  // Rank 11 lies in the first half, added without a handle, so the change must be reported for a
  // vertex fetched later too.
  if (!root.GetVertexRefByRank(11, vertex) || !vertex.IsValid()) {
    return check.Fail("7");
  }
  // Replaces the integer with a double, which must fire one modified event.
  if (!vertex.Set(34.45)) return check.Fail("8");
  if (emv != 1) return check.Fail("9");

  // No handle holds the first 32 vertices: their detaching is not reported.
  vertex = invalidVertex;
  for (int i = 0; i < kRounds; ++i) {
    if (!root.DetachVertexByRank(1)) return check.FailAt("10.0", i);
    if (!ExpectEventCounts(0, 0, 32, 0)) return check.FailAt("10.1", i);
  }
  // The second half moved to the front as the first was removed. Each vertex is now held while it
  // is detached and so gives one event. The last is held by lastAdded as well and still counts
  // once, so events do not multiply with handles.
  for (int i = 0; i < kRounds; ++i) {
    if (!root.GetVertexRefByRank(1, vertex) || !vertex.IsValid() || vertex.IsDetached()) {
      return check.FailAt("11.0", i);
    }
    if (!root.DetachVertexByRank(1)) return check.FailAt("11.1", i);
    if (!vertex.IsDetached() || !vertex.IsValid()) return check.FailAt("11.2", i);
    if (!ExpectEventCounts(0, 0, 32, i + 1)) return check.FailAt("11.3", i);
  }

  // Unlike in callback1, the handles are kept while the storage is deleted; the totals must not
  // move even so.
  storage.Delete();
  if (!ExpectEventCounts(0, 0, 32, 32)) return check.Fail("12");
  return 0;
}

// Covers a vertex held inside a node that nobody holds: cutting the node off must report the
// vertex and not the node. Only the two detach events are declared, so the add counters stay 0.
int Callback8() {
  const CheckReport check{"callback8", 8};
  ResetEventCounters();
  vd_Storage storage;
  vd_Node root;
  vd_Node child;
  vd_Node container;
  vd_Vertex vertex;
  int rank = 0;
  if (!OpenFreshStorage("foo.db", storage)) return check.Fail("0");
  if (!NoEvents()) return check.Fail("1");
  storage.DeclareCallback(VD_ECDETNODE, CheckedCountDetachNode, kClientData0);
  storage.DeclareCallback(VD_ECDETVERTEX, CheckedCountDetachVertex, kClientData0);

  if (!storage.GetRootNode(root) || !IsValidRoot(root)) return check.Fail("2");
  if (!root.AddNode("n2", VD_IOLAST, rank, child) || !child.IsValid() || child.IsRoot() ||
      child.IsDetached()) {
    return check.Fail("3");
  }
  // The handle on "v" is the only one kept through the cut below.
  if (!child.AddVertexRef("v", VD_IOLAST, rank, 12, vertex) || !vertex.IsValid() ||
      vertex.IsDetached()) {
    return check.Fail("4.0");
  }
  // Confirms that the vertex sits in "n2" before the cut. This also makes container a second
  // handle on that node.
  if (!vertex.GetNode(container) || !container.IsValid() || container != child) {
    return check.Fail("4.1");
  }

  // With no handle on "n2", cutting it off makes it unreachable: its held
  // vertex is reported detached once, the node itself not at all.
  child = invalidNode;
  // Both handles must go: container refers to the same node as child, and either one alone would
  // keep "n2" held.
  container = invalidNode;
  // "n2" was the root's only vertex, so none may remain.
  if (!root.DetachVertex("n2", 1) || root.VertexCount() != 0) {
    return check.Fail("5");
  }
  if (!ExpectEventCounts(0, 0, 0, 1)) return check.Fail("6.0");
  // The held vertex must stay usable although the node around it has been cut off.
  if (!vertex.IsValid() || !vertex.IsDetached()) return check.Fail("6.1");

  // The vertex was already reported once, and deleting the storage must not report it again.
  storage.Delete();
  if (!ExpectEventCounts(0, 0, 0, 1)) return check.Fail("7");
  return 0;
}

}  // namespace

// Hands the group to RunCheckGroup and returns its result. A new check must be added to this list
// to run, and it needs the SelfCheck signature and a reset of the counters at its start.
int RunCallbackChecks() {
  static const SelfCheck checks[] = {Callback1, Callback2, Callback5,
                                     Callback6, Callback7, Callback8};
  return RunCheckGroup("Running callback tests: ", checks);
}
