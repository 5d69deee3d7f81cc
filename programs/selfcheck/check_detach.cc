// check_detach.cc: the detach group (detach1 to detach8): when nodes and
// vertices become detached and attached again, what detaching a node does to
// the vertices that hold it, how parent and occurrence counts follow, what
// happens under a replaced root, and that handles of detached nodes and
// vertices stay valid until their storage is deleted.
#include <cstdio>

#include "selfcheck.h"

namespace {

// x == y in these checks means that operator!= says false.
bool Same(const vd_RefCount& x, const vd_RefCount& y) { return !(x != y); }

// Opens a fresh "foo.db" (0), requires it valid (1) and takes its root,
// which must be valid, the root and detached (rootLabel).
int OpenWithRoot(const CheckReport& check, const char* rootLabel, vd_Storage& storage,
                 vd_Node& root) {
  // OpenFreshStorage deletes what "foo.db" held and opens it again, and reports true without
  // looking at the result, so the IsValid step below is what notices an open that did not work.
  if (!OpenFreshStorage("foo.db", storage)) return check.Fail("0");
  if (!storage.IsValid()) return check.Fail("1");
  // Being the root and being detached go together here: detached is about no vertex holding the
  // node, and nothing holds the root of a new storage.
  if (!storage.GetRootNode(root) || !root.IsValid() || !root.IsRoot() || !root.IsDetached()) {
    return check.Fail(rootLabel);
  }
  return 0;
}

// For a vd_Node or a vd_Vertex.
template <class Handle>
bool ValidDetached(const Handle& handle, bool detached) {
  // An invalid handle gives false for either value of detached, so a negated call covers both a
  // lost handle and a wrong state.
  return handle.IsValid() && handle.IsDetached() == detached;
}

// Detaching what is already detached must succeed and change nothing, for the root, a free node
// and a node whose vertex has left. As in the other checks, 0 means passed and the first failing
// step returns check.number.
int Detach1() {
  const CheckReport check{"detach1", 1};
  vd_Storage storage;
  vd_Node root;
  vd_Node node;
  vd_Vertex vertex;
  int rank = 0;
  // A nonzero f is the check's number and its failure line is already printed, so it is passed on
  // as it is.
  if (int f = OpenWithRoot(check, "2", storage, root)) return f;
  if (!root.Detach() || !ValidDetached(root, true)) return check.Fail("3");
  if (!storage.CreateDetachedNode(node) || !node.IsValid() || node.IsRoot() || !node.IsDetached()) {
    return check.Fail("4");
  }
  if (!node.Detach() || !ValidDetached(node, true)) return check.Fail("5");
  if (!node.AddVertexRef("v", VD_IOLAST, rank, 0, vertex) || !vertex.IsValid()) {
    return check.Fail("6");
  }
  // Detaching the vertex takes it out of the node, so the node's vertex count falls from 1 to 0.
  // The node was never held by anything, so its parent and occurrence counts stay 0.
  if (!vertex.Detach() || !ValidDetached(vertex, true) || !ValidDetached(node, true) ||
      node.VertexCount() != 0 || node.OccurrenceCount() != 0 || node.ParentCount() != 0) {
    return check.Fail("7");
  }
  if (!node.Detach() || !ValidDetached(node, true) || !ValidDetached(vertex, true)) {
    return check.Fail("8");
  }
  // Dropping the last handles on a detached node and vertex must leave the storage itself usable.
  node = invalidNode;
  vertex = invalidVertex;
  if (!storage.IsValid()) return check.Fail("9");
  storage.Delete();
  if (storage.IsValid() || node.IsValid() || vertex.IsValid()) {
    return check.Fail("10");
  }
  return 0;
}

// Follows a root, a child and a vertex inside the child, detached from the innermost outwards, and
// requires that each step affects its own level and not the handles around it.
int Detach2() {
  const CheckReport check{"detach2", 2};
  vd_Storage storage;
  vd_Node root;
  vd_Node child;
  vd_Node node;
  vd_Vertex holder;
  vd_Vertex vertex;
  int rank = 0;
  if (int f = OpenWithRoot(check, "2", storage, root)) return f;
  if (!root.AddNodeRef("v1", VD_IOFIRST, rank, child, holder) || !child.IsValid() ||
      !holder.IsValid()) {
    return check.Fail("3");
  }
  // The root already has "v1", so the count after adding vertex i is i + 2: 2 for i = 0 and 11 for
  // i = 9. The repeated name "foo" must give a new vertex each time and not overwrite the earlier
  // one.
  for (int i = 0; i < 10; ++i) {
    if (!root.AddVertex("foo", VD_IOLAST, rank, i)) return check.FailAt("4.1", i);
    if (root.VertexCount() != i + 2) return check.FailAt("4.2", i);
  }
  // This "v1" belongs to the child and is separate from the root's "v1", which is the vertex that
  // holds the child.
  if (!child.AddVertexRef("v1", VD_IOFIRST, rank, 24, vertex) || !vertex.IsValid() ||
      child.VertexCount() != 1) {
    return check.Fail("5");
  }
  // Emptying the child does not detach it: holder still has it as value, so it stays attached and
  // the root keeps its 11 vertices.
  if (!vertex.Detach() || !ValidDetached(vertex, true) || !ValidDetached(child, false) ||
      !holder.IsValid() || !root.IsValid() || child.VertexCount() != 0 ||
      root.VertexCount() != 11) {
    return check.Fail("6");
  }
  // The vertex "v1" leaves the root but keeps the child as its value.
  if (!child.Detach() || !ValidDetached(child, true) || !holder.IsValid() || !holder.Get(node) ||
      !Same(node, child) || !root.IsValid() || root.VertexCount() != 10) {
    return check.Fail("7");
  }
  if (!root.Detach() || !ValidDetached(root, true)) return check.Fail("8");
  node = invalidNode;
  child = invalidNode;
  root = invalidNode;
  if (!storage.IsValid()) return check.Fail("9");
  storage.Delete();
  // holder and vertex were not reset above, so they show that deleting the storage invalidates
  // handles still in use.
  if (root.IsValid() || child.IsValid() || holder.IsValid() || vertex.IsValid()) {
    return check.Fail("10");
  }
  return 0;
}

// Detaches half of the root's ten children by hand and the other half by replacing the root, so
// both ways of becoming detached are compared on the same set.
int Detach3() {
  const CheckReport check{"detach3", 3};
  const int kNodes = 10;
  vd_Storage storage;
  vd_Node root;
  vd_Node nodes[kNodes];
  int rank = 0;
  if (int f = OpenWithRoot(check, "2", storage, root)) return f;
  for (int k = 0; k < kNodes; ++k) {
    if (!root.AddNode("foo", VD_IOLAST, rank, nodes[k]) || !nodes[k].IsValid()) {
      return check.FailAt("3", k);
    }
  }
  if (!root.IsValid() || root.VertexCount() != 10) return check.Fail("4");
  // Each Detach removes exactly one vertex from the root: 9 remain after i = 0 and 5 after i = 4.
  for (int i = 0; i < 5; ++i) {
    if (!nodes[i].Detach() || !ValidDetached(nodes[i], true) || !root.IsValid() ||
        root.VertexCount() != 9 - i) {
      return check.FailAt("5", i);
    }
  }
  for (int i = 5; i < kNodes; ++i) {
    if (!nodes[i].IsValid()) return check.FailAt("6", i);
  }
  // No vertex holds the root, so this has nothing to undo. It must not release the five children
  // still in it, which step 9.2 confirms.
  if (!root.Detach() || !ValidDetached(root, true)) return check.Fail("7");
  for (int k = 0; k < kNodes; ++k) {
    if (!nodes[k].IsValid()) return check.FailAt("8.1", k);
    if (k < 5 && !nodes[k].IsDetached()) return check.FailAt("8.2", k);
  }

  // The children left in the root stay attached while it is the root, even
  // with no handle on it.
  root = invalidNode;
  for (int k = 0; k < kNodes; ++k) {
    if (!nodes[k].IsValid()) return check.FailAt("9.1", k);
    if (k >= 5 && nodes[k].IsDetached()) return check.FailAt("9.2", k);
  }
  // The handle is reused for a new node, which does not become the root by being created; that
  // takes SetRootNode below.
  if (!storage.CreateDetachedNode(root) || !root.IsValid() || root.IsRoot() || !root.IsDetached()) {
    return check.Fail("10");
  }
  // The new root is still detached, because becoming the root does not put it into a vertex.
  if (!storage.SetRootNode(root) || !root.IsValid() || !root.IsRoot() || !root.IsDetached()) {
    return check.Fail("11");
  }
  // Replacing the unheld old root detaches what only it reached.
  for (int k = 0; k < kNodes; ++k) {
    if (!nodes[k].IsValid()) return check.FailAt("12.1", k);
    if (!nodes[k].IsDetached()) return check.FailAt("12.2", k);
  }
  // The handles are dropped before the storage goes, so that releasing ten detached nodes is
  // exercised while it is still open.
  for (vd_Node& node : nodes) node = invalidNode;
  if (!storage.IsValid()) return check.Fail("13");
  storage.Delete();
  return 0;
}

// Adds nine more vertices holding child, so that ten hold it (labels
// <label>.1 and <label>.2 with n - 1); the root's count goes from base + 2.
int HoldTenTimes(const CheckReport& check, const char* label, const vd_Node& root,
                 const vd_Node& child, int base) {
  // FailAt adds ".<index>" itself, so the buffers need only the step part: label "4" becomes
  // "4.1", and a failure at n = 2 prints step 4.1.1.
  char countLabel[16];
  char occurrenceLabel[16];
  std::snprintf(countLabel, sizeof countLabel, "%s.1", label);
  std::snprintf(occurrenceLabel, sizeof occurrenceLabel, "%s.2", label);
  // n is the number of holders after the add and starts at 2 because the caller has made the first
  // one. With base 0 the root's count runs from 2 to 10, with base 10 from 12 to 20.
  for (int n = 2; n <= 10; ++n) {
    int rank = 0;
    if (!root.AddVertex("foo", VD_IOLAST, rank, child) || root.VertexCount() != base + n) {
      return check.FailAt(countLabel, n - 1);
    }
    // The total and the count within the root must agree, since the root is the single parent.
    if (child.OccurrenceCount() != n || child.OccurrenceCount(root) != n) {
      return check.FailAt(occurrenceLabel, n - 1);
    }
  }
  return 0;
}

// One node held by ten vertices of the same parent, released first by a single Detach and then,
// with a second node, by replacing the root.
int Detach4() {
  const CheckReport check{"detach4", 4};
  vd_Storage storage;
  vd_Node root;
  vd_Node child;
  int rank = 0;
  if (int f = OpenWithRoot(check, "2", storage, root)) return f;
  if (!root.AddNode("foo", VD_IOLAST, rank, child) || !child.IsValid()) {
    return check.Fail("3");
  }
  if (int f = HoldTenTimes(check, "4", root, child, 0)) return f;
  // Ten "foo" vertices are already there, so the count runs from 11 for j = 0 to 20 for j = 9.
  for (int j = 0; j < 10; ++j) {
    if (!root.AddVertex("bar", VD_IOLAST, rank, j) || root.VertexCount() != j + 11) {
      return check.FailAt("5", j);
    }
  }
  // All ten holders leave the root at once; the "bar" vertices stay.
  if (!child.Detach() || !ValidDetached(child, true) || !root.IsValid() ||
      root.VertexCount() != 10) {
    return check.Fail("6");
  }
  child = invalidNode;
  // This creates a different node from the one just detached. Its vertex is number 11, after the
  // ten "bar" vertices, which is why HoldTenTimes gets base 10 below.
  if (!root.AddNode("foo", VD_IOLAST, rank, child) || !child.IsValid()) {
    return check.Fail("7");
  }
  if (int f = HoldTenTimes(check, "8", root, child, 10)) return f;
  // The root has no holders to lose, and its ten vertices go on holding the child, which therefore
  // stays attached.
  if (!root.Detach() || !ValidDetached(root, true) || !ValidDetached(child, false)) {
    return check.Fail("9");
  }
  // Reusing the variable gives up the handle on the old root, which must be unheld when
  // SetRootNode replaces it.
  if (!storage.CreateDetachedNode(root) || !root.IsValid() || root.IsRoot() || !root.IsDetached()) {
    return check.Fail("10");
  }
  if (!storage.SetRootNode(root) || !root.IsValid() || !root.IsRoot() || !root.IsDetached()) {
    return check.Fail("11");
  }
  // Nobody called Detach on this child; it lost its ten holders together with the old root.
  if (!ValidDetached(child, true)) return check.Fail("12");
  child = invalidNode;
  root = invalidNode;
  if (!storage.IsValid()) return check.Fail("13");
  storage.Delete();
  return 0;
}

// Keeps a handle on each vertex that holds t, to see the holders change state along with the node,
// and then takes them away one at a time.
int Detach5() {
  const CheckReport check{"detach5", 5};
  static const char* const kNames[] = {"v1", "v2", "v3", "v4", "v5"};
  vd_Storage storage;
  vd_Node root;
  vd_Node t;
  vd_Vertex holders[5];
  char label[16];
  int rank = 0;
  if (int f = OpenWithRoot(check, "2", storage, root)) return f;
  if (!root.AddNodeRef("v1", VD_IOLAST, rank, t, holders[0]) || !ValidDetached(holders[0], false) ||
      !ValidDetached(t, false)) {
    return check.Fail("3");
  }
  for (int i = 1; i < 5; ++i) {
    // Labels run on from step 3, so i = 1 to 4 gives steps 4 to 7.
    std::snprintf(label, sizeof label, "%d", 3 + i);
    if (!root.AddVertexRef(kNames[i], VD_IOLAST, rank, t, holders[i]) ||
        !ValidDetached(holders[i], false) || !ValidDetached(t, false)) {
      return check.Fail(label);
    }
  }
  // Occurrences count the holding vertices, parents count distinct nodes: five vertices in one
  // root give 5 and 1.
  if (t.OccurrenceCount() != 5 || t.ParentCount() != 1 || t.OccurrenceCount(root) != 5) {
    return check.Fail("8");
  }
  // Detach has to run before the holders are examined. Its result is kept so that one step can
  // judge the call, the five holders and the counts together.
  bool detached = t.Detach();
  bool holdersDetached = true;
  for (const vd_Vertex& holder : holders) {
    holdersDetached = holdersDetached && ValidDetached(holder, true);
  }
  if (!detached || !t.IsValid() || !holdersDetached || root.VertexCount() != 0 ||
      t.ParentCount() != 0 || t.OccurrenceCount() != 0) {
    return check.Fail("9");
  }

  // The node that was detached is put back under the same five names, as steps 10 to 14. The
  // handles are overwritten with the new vertices, and the counts must come out as they did the
  // first time.
  for (int i = 0; i < 5; ++i) {
    std::snprintf(label, sizeof label, "%d", 10 + i);
    if (!root.AddVertexRef(kNames[i], VD_IOLAST, rank, t, holders[i]) || !ValidDetached(t, false) ||
        !ValidDetached(holders[i], false)) {
      return check.Fail(label);
    }
  }
  if (t.OccurrenceCount() != 5 || t.ParentCount() != 1 || t.OccurrenceCount(root) != 5) {
    std::fprintf(stderr, "test detach5 failed (step 15) %d %d %d\n", t.OccurrenceCount(),
                 t.ParentCount(), t.OccurrenceCount(root));
    return check.number;
  }
  // t stays attached while any vertex still holds it.
  for (int i = 0; i < 4; ++i) {
    // i = 0 to 3 gives steps 16 to 19, which leaves step 20 for the last holder.
    std::snprintf(label, sizeof label, "%d", 16 + i);
    if (!holders[i].Detach() || !ValidDetached(holders[i], true) || !ValidDetached(t, false)) {
      return check.Fail(label);
    }
  }
  const vd_Vertex& v5 = holders[4];
  // With the fifth holder gone nothing has t as value any more, so here t itself must turn
  // detached.
  if (!v5.Detach() || !ValidDetached(v5, true) || !ValidDetached(t, true)) {
    check.Fail("20");
    if (!v5.IsValid()) std::fputs("v5 invalid\n", stderr);
    if (!v5.IsDetached()) std::fputs("v5 not detached\n", stderr);
    if (!t.IsValid()) std::fputs("t invalid\n", stderr);
    if (!t.IsDetached()) std::fputs("t not detached\n", stderr);
    return check.number;
  }
  if (!storage.IsValid()) return check.Fail("21");
  storage.Delete();
  return 0;
}

// Ten vertices of child take the root as value (label <label>.%d).
int RootHeldTenTimes(const CheckReport& check, const char* label, const vd_Node& root,
                     const vd_Node& child) {
  // The root is already the child's parent, so these vertices close a cycle. The root counts as
  // attached from the first one on, and after vertex i both occurrence counts are i + 1.
  for (int i = 0; i < 10; ++i) {
    int rank = 0;
    if (!child.AddVertex("f", VD_IOLAST, rank, root) || !ValidDetached(root, false) ||
        root.OccurrenceCount() != i + 1 || root.OccurrenceCount(child) != i + 1) {
      return check.FailAt(label, i);
    }
  }
  return 0;
}

// Puts the root into its own child, then breaks that cycle in two ways: once through the root's
// Detach, once by detaching the ten holding vertices singly.
int Detach6() {
  const CheckReport check{"detach6", 6};
  vd_Storage storage;
  vd_Node root;
  vd_Node child;
  int rank = 0;
  if (int f = OpenWithRoot(check, "3", storage, root)) return f;
  if (!root.AddNode("n", VD_IOLAST, rank, child) || !child.IsValid() || child.IsRoot() ||
      child.IsDetached()) {
    return check.Fail("4");
  }
  if (int f = RootHeldTenTimes(check, "5", root, child)) return f;
  // Unlike a root that nothing holds, this one has ten holders, and one Detach must clear them
  // while the root stays valid.
  if (!root.Detach() || !ValidDetached(root, true) || root.OccurrenceCount() != 0 ||
      root.OccurrenceCount(child) != 0 || root.ParentCount() != 0) {
    std::fprintf(stderr, "test detach6 failed (step 6) %d %d %d %d %d\n", root.IsValid(),
                 root.IsDetached(), root.OccurrenceCount(), root.OccurrenceCount(child),
                 root.ParentCount());
    return check.number;
  }
  // The helper expects the count to start again at 1, so it also confirms that the first ten
  // holders are really gone.
  if (int f = RootHeldTenTimes(check, "7", root, child)) return f;

  // f is both the rank of the vertex to take and the number still there. Ranks start at 1, so
  // going down from 10 takes the last vertex each time and needs no adjustment for ranks that
  // shift.
  for (int f = 10; f >= 1; --f) {
    vd_Vertex prev = invalidVertex;
    vd_Vertex next = invalidVertex;
    vd_Vertex vertex;
    if (!child.GetVertexRefByRank(f, vertex) || !ValidDetached(vertex, false) ||
        root.OccurrenceCount() != f || root.OccurrenceCount(child) != f ||
        root.ParentCount() != 1) {
      return check.FailAt("8.1", f);
    }
    if (f != 1) {
      // Next is asked only when Prev finds nothing. One neighbour is enough, and for f = 1 the
      // test is skipped because the vertex is alone in the child.
      bool hasNeighbour = vertex.Prev(1, prev) || vertex.Next(1, next);
      if (!hasNeighbour && Same(prev, invalidVertex) && Same(next, invalidVertex)) {
        return check.FailAt("8.2", f);
      }
    }
    // A detached vertex has no neighbours.
    prev = invalidVertex;
    next = invalidVertex;
    // Prev and Next must be asked after Detach, so the three results are stored in this order
    // before the condition reads them.
    bool detached = vertex.Detach();
    bool prevFound = vertex.Prev(1, prev);
    bool nextFound = vertex.Next(1, next);
    if (!detached || !ValidDetached(vertex, true) || child.VertexCount() != f - 1 ||
        root.OccurrenceCount() != f - 1 || root.OccurrenceCount(child) != f - 1 || prevFound ||
        nextFound || !Same(prev, invalidVertex) || !Same(next, invalidVertex)) {
      check.FailAt("8.3", f);
      // Most values are printed in pairs, the actual one followed by the expected one.
      std::fprintf(stderr, "%d 1 %d 1 %d %d %d %d %d %d %d 1 %d 1\n", vertex.IsValid(),
                   vertex.IsDetached(), child.VertexCount(), f - 1, root.OccurrenceCount(), f - 1,
                   root.OccurrenceCount(child), f - 1, Same(prev, invalidVertex),
                   Same(next, invalidVertex));
      return check.number;
    }
    // The child remains the one parent while any of its vertices holds the root: after f = 2 one
    // is left, after f = 1 none.
    int expectedParents = f > 1 ? 1 : 0;
    if (root.ParentCount() != expectedParents) {
      std::fprintf(stderr, "test detach6 failed (step 8.4.%d), %d\n", f, child.ParentCount());
      return check.number;
    }
  }
  storage.Delete();
  return 0;
}

// The shortest possible cycle: the root holds itself, so it is its own parent and no longer
// detached although it is still the root.
int Detach7() {
  const CheckReport check{"detach7", 7};
  vd_Storage storage;
  vd_Node root;
  vd_Node parent;
  int rank = 0;
  if (int f = OpenWithRoot(check, "3", storage, root)) return f;
  if (!root.AddVertex("frob", VD_IOLAST, rank, root) || root.IsDetached()) {
    return check.Fail("5");
  }
  // Parents are numbered from 1, and the single one must compare equal to the root.
  if (!root.GetParent(1, parent) || !parent.IsValid() || !Same(parent, root)) {
    return check.Fail("6");
  }
  storage.Delete();
  return 0;
}

// The "foo" vertex holds child: through the node, through the vertex handle,
// and the child is attached.
bool FooHoldsChild(const vd_Node& root, const vd_Vertex& vertex, const vd_Node& child) {
  vd_Node other;
  if (!root.GetNthVertex("foo", 1, other) || !other.IsValid() || !Same(other, child)) {
    return false;
  }
  // Cleared so that the second read cannot pass on the node left over from the first.
  other = invalidNode;
  return vertex.Get(other) && other.IsValid() && Same(other, child);
}

// Runs one child through the ways a vertex can gain and lose a value: by name, by vertex handle,
// by moving the vertex and by rank. The steps build on each other, so the vertex counts depend on
// their order.
int Detach8() {
  const CheckReport check{"detach8", 8};
  vd_Storage storage;
  vd_Node root;
  vd_Node child;
  vd_Node other;
  vd_Vertex vertex;
  int rank = 0;
  int value = 0;
  if (int f = OpenWithRoot(check, "3", storage, root)) return f;
  if (!root.AddVertex("foo", VD_IOLAST, rank, 12)) return check.Fail("5");
  // This handle stays on the "foo" vertex until step 22. Reading through it as well as by name
  // shows that both reach the same vertex.
  if (!root.GetVertexRef("foo", 1, vertex) || !vertex.IsValid()) {
    return check.Fail("6");
  }
  if (!vertex.Get(value) || value != 12) return check.Fail("7");
  if (!root.AddNode("froboz", VD_IOLAST, rank, child) || !ValidDetached(child, false)) {
    return check.Fail("8");
  }
  // Detaching the child takes "froboz" out of the root with it, so only "foo" remains.
  if (!child.Detach() || !ValidDetached(child, true) || root.VertexCount() != 1) {
    return check.Fail("9");
  }

  // Becoming a value in an attached node attaches the child; losing that
  // value detaches it again.
  if (!root.SetVertex("foo", child) || !ValidDetached(child, false) || root.VertexCount() != 1 ||
      !FooHoldsChild(root, vertex, child)) {
    return check.Fail("10");
  }
  value = 0;
  int directValue = 0;
  // Overwriting the node with an integer removes the child's last holder, while the vertex stays
  // in the root: the count is still 1 and both ways of reading give 33.
  if (!root.SetNthVertex("foo", 1, 33) || !ValidDetached(child, true) || root.VertexCount() != 1 ||
      !root.GetNthVertex("foo", 1, value) || value != 33 || !vertex.Get(directValue) ||
      directValue != 33) {
    return check.Fail("11");
  }
  // The same change as in step 10, made through the vertex handle this time; it must be visible by
  // name too.
  if (!vertex.Set(child) || !ValidDetached(vertex, false) || !ValidDetached(child, false) ||
      !FooHoldsChild(root, vertex, child)) {
    return check.Fail("12");
  }

  // A detached vertex keeps its value, and moving it back attaches both.
  if (!vertex.Detach() || !ValidDetached(vertex, true) || !ValidDetached(child, true) ||
      root.VertexCount() != 0 || !vertex.Get(other) || !other.IsValid() || !Same(other, child)) {
    return check.Fail("13");
  }
  // Expects the vertex to be detached with the child as its value and the root to be empty, since
  // it requires a count of exactly 1 afterwards. It captures by reference and so works on the
  // current vertex and child.
  auto moveBack = [&]() {
    vd_Node held;
    return root.MoveVertex(vertex, VD_IOLAST, rank) && ValidDetached(vertex, false) &&
           ValidDetached(child, false) && root.GetNthVertex("foo", 1, held) && held.IsValid() &&
           Same(held, child) && root.VertexCount() == 1;
  };
  if (!moveBack()) return check.Fail("14");
  // Losing its value detaches the child but not the vertex, which stays in the root holding 12.
  if (!root.SetNthVertex("foo", 1, 12) || !ValidDetached(child, true) ||
      !ValidDetached(vertex, false) || root.VertexCount() != 1) {
    return check.Fail("15");
  }
  other = invalidNode;
  if (!vertex.Set(child) || !ValidDetached(child, false) || !ValidDetached(vertex, false) ||
      !root.GetNthVertex("foo", 1, other) || !other.IsValid() || !Same(other, child)) {
    return check.Fail("16");
  }
  other = invalidNode;
  // Detaching by name must have the same effect as vertex.Detach in step 13: the handle stays
  // valid and still gives the child.
  if (!root.DetachVertex("foo", 1) || !ValidDetached(vertex, true) || !ValidDetached(child, true) ||
      !vertex.Get(other) || !other.IsValid() || !Same(other, child)) {
    return check.Fail("17");
  }
  if (!moveBack()) return check.Fail("18");

  other = invalidNode;
  // "foo" holds the child already, so a second vertex in the same root raises the occurrences to 2
  // and leaves the parents at 1.
  if (!root.AddVertex("bar", VD_IOLAST, rank, child) || !ValidDetached(child, false) ||
      child.ParentCount() != 1 || child.OccurrenceCount() != 2 ||
      child.OccurrenceCount(root) != 2 || root.VertexCount() != 2 ||
      !root.GetNthVertex("bar", 1, other) || !other.IsValid() || !Same(other, child)) {
    return check.Fail("19");
  }

  // SetNthNode and SetNodeByRank put a new node in the vertex and detach
  // the one it held.
  if (!root.AddNode("zop", VD_IOLAST, rank, child) || !ValidDetached(child, false) ||
      child.ParentCount() != 1 || child.OccurrenceCount() != 1 || !child.GetParent(1, other) ||
      !other.IsValid()) {
    return check.Fail("20");
  }
  // SetNthNode replaces child with the new node, so the old one is copied first; without this copy
  // there would be no handle left here to show that it became detached.
  other = child;
  if (!root.SetNthNode("zop", 1, child) || !ValidDetached(child, false) ||
      child.ParentCount() != 1 || child.OccurrenceCount() != 1 ||
      child.OccurrenceCount(root) != 1 || !ValidDetached(other, true)) {
    return check.Fail("21");
  }
  // Besides checking "zop", this moves vertex to it for the rank below and loads other with the
  // current node, which step 23 then expects to be displaced.
  if (!root.GetVertexRef("zop", 1, vertex) || !ValidDetached(vertex, false) || !vertex.Get(other) ||
      !ValidDetached(other, false) || !Same(other, child)) {
    return check.Fail("22");
  }
  if (!root.SetNodeByRank(vertex.Rank(), child) || !ValidDetached(child, false) ||
      child.ParentCount() != 1 || child.OccurrenceCount() != 1 ||
      child.OccurrenceCount(root) != 1 || !ValidDetached(other, true)) {
    return check.Fail("23");
  }
  storage.Delete();
  return 0;
}

}  // namespace

// Runs the checks in array order and stops at the first failure, returning that check's own number
// and not its position; 0 means that the whole group passed. Each check opens its own fresh
// storage, so none relies on what an earlier one left behind.
int RunDetachChecks() {
  static const SelfCheck checks[] = {Detach1, Detach2, Detach3, Detach4,
                                     Detach5, Detach6, Detach7, Detach8};
  return RunCheckGroup("Running detach tests: ", checks);
}
