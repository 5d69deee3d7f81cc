// check_vertex_visitor_walks.cc: vvisitor1 to vvisitor18: vertex visitors
// made on a node, a vertex or a storage; validity, done state, equality,
// copies and assignment; walks in rank order, restarted, and walks whose
// vertices or node are detached under them.
#include "check_vertex_visitor.h"

namespace vertex_visitor_checks {

namespace {

// Closes each check that opens a storage, so its 0 is the check's pass result. The caller's
// visitor and node handles are still in scope during the delete. They go when the check returns,
// before a later check makes "foo.db" afresh, which needs that no handle of that name is left.
int DeleteAndEnd(const CheckReport& check, vd_Storage& storage, const char* label) {
  storage.Delete();
  // Delete must also turn the handle it was called on invalid; a handle that still reports valid
  // fails the check.
  if (storage.IsValid()) return check.Fail(label);
  return 0;
}

// One vertex "f1" = 32 in root, handed out as added (6), which must be
// valid (7).
int AddOne(const CheckReport& check, const vd_Node& root, vd_Vertex& added) {
  // AddVertexRef needs somewhere to put the rank, but it isn't tested here; Add256 does that.
  // Labels 6 and 7 are used up here, so callers go on from 8.
  int rank = 0;
  if (!root.AddVertexRef("f1", VD_IOLAST, rank, 32, added)) return check.Fail("6");
  if (!added.IsValid()) return check.Fail("7");
  return 0;
}

// 256 appends "f%d" of i = i: 6.1.%d (add), 6.2.%d (rank), 6.3.%d (count).
int Add256(const CheckReport& check, const vd_Node& root) {
  int rank = 0;
  for (int i = 0; i < 256; ++i) {
    if (!root.AddVertex(NameOf("f%d", i), VD_IOLAST, rank, i)) return FailStep(check, "6.1.%d", i);
    // Ranks count from 1 while i counts from 0: the first append (i = 0) must report rank 1 and
    // leave one vertex, the last (i = 255) rank 256. WalkInRankOrder relies on this pairing of
    // value i, name "f" plus i and rank i + 1.
    if (rank != i + 1) return FailStep(check, "6.2.%d", i);
    if (root.VertexCount() != i + 1) return FailStep(check, "6.3.%d", i);
  }
  return 0;
}

// The walk of vvisitor11 and vvisitor12 over those 256 vertices, in rank
// order: label.1.%d to label.7.%d per vertex, endLabel when it does not end
// after 256. The first vertex visited goes to first when given.
int WalkInRankOrder(const CheckReport& check, vd_VertexVisitor& visitor, const char* label,
                    const char* endLabel, vd_Vertex* first) {
  // The visitor must stand on the first vertex when it is passed in, because j starts at 0 and is
  // compared with the stored values. A CurrentVertex call beforehand does no harm, since it reads
  // without moving on.
  vd_Vertex vertex;
  int j = 0;
  while (!visitor.IsDone()) {
    if (!visitor.CurrentVertex(vertex)) return FailStep(check, "%s.1.%d", label, j);
    if (!vertex.IsValid()) return FailStep(check, "%s.2.%d", label, j);
    // Reading the last vertex must not end the walk. It ends at the NextVertex that follows,
    // otherwise a loop on IsDone would drop the vertex it had just read.
    if (visitor.IsDone()) return FailStep(check, "%s.3.%d", label, j);
    // -1 is none of the stored values 0 to 255, so a Get that reports success without writing a
    // value fails at the comparison below.
    int value = -1;
    if (!vertex.Get(value)) return FailStep(check, "%s.4.%d", label, j);
    if (value != j) return FailStep(check, "%s.5.%d", label, j);
    if (vertex.Rank() != j + 1) return FailStep(check, "%s.6.%d", label, j);
    if (!TextEquals(vertex.Name(), NameOf("f%d", j))) return FailStep(check, "%s.7.%d", label, j);
    // Kept as a handle so that vvisitor12 can send the finished visitor back to the start with
    // SetVertex.
    if (j == 0 && first != nullptr) *first = vertex;
    // The result is ignored because it is false on the step off the last vertex, as vvisitor8
    // tests. IsDone decides whether the loop goes on.
    visitor.NextVertex(vertex);
    ++j;
  }
  // Catches a walk that stops early, including one that is done before its first vertex and leaves
  // j at 0.
  if (j != 256) return check.Fail(endLabel);
  return 0;
}

// A child node "f1" of root holding one vertex "f1" = 32: 6, 7 and 8.
int AddChildWithVertex(const CheckReport& check, const vd_Node& root, vd_Node& child) {
  // Two levels are built: root's vertex "f1" has child as its value, and child holds its own "f1"
  // with 32. The visitors of the callers walk child, so they meet the inner vertex. Callers go on
  // from label 9.
  int rank = 0;
  if (!root.AddNode("f1", VD_IOLAST, rank, child)) return check.Fail("6");
  if (!child.IsValid()) return check.Fail("7");
  if (!child.AddVertex("f1", VD_IOLAST, rank, 32)) return check.Fail("8");
  return 0;
}

// Four conditions share one result, so vvisitor17 reports any of them under a single label. A node
// made this way hangs under no parent and must not pass for the root.
bool MadeDetached(const vd_Storage& storage, vd_Node& node) {
  return storage.CreateDetachedNode(node) && node.IsValid() && !node.IsRoot() && node.IsDetached();
}

}  // namespace

// Validity depends on what the visitor was made on, not on there being something to visit: root
// has no vertices here. The done state of the same setup is tested in vvisitor7.
int VVisitor1() {
  const CheckReport check{"vvisitor1", 1};
  vd_Storage storage;
  vd_Node root;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  vd_VertexVisitor visitor(root);
  if (!visitor.IsValid()) return check.Fail("6");
  return DeleteAndEnd(check, storage, "7");
}

int VVisitor2() {
  const CheckReport check{"vvisitor2", 2};
  vd_Storage storage;
  vd_Node root;
  vd_Vertex added;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  if (int f = AddOne(check, root, added)) return f;
  vd_VertexVisitor visitor(root);
  if (!visitor.IsValid()) return check.Fail("8");
  return DeleteAndEnd(check, storage, "9");
}

// A visitor made on an invalid node must be invalid and done at once, so that a loop on IsDone
// alone doesn't enter its body. No storage is opened, hence no delete at the end.
int VVisitor3() {
  const CheckReport check{"vvisitor3", 3};
  vd_Node empty;
  if (empty.IsValid()) return check.Fail("1");
  vd_VertexVisitor visitor(empty);
  if (visitor.IsValid()) return check.Fail("2");
  if (!visitor.IsDone()) return check.Fail("3");
  return 0;
}

// The same rule as in vvisitor3, for the constructor that takes a vertex.
int VVisitor4() {
  const CheckReport check{"vvisitor4", 4};
  vd_Vertex empty;
  if (empty.IsValid()) return check.Fail("1");
  vd_VertexVisitor visitor(empty);
  if (visitor.IsValid()) return check.Fail("2");
  if (!visitor.IsDone()) return check.Fail("3");
  return 0;
}

int VVisitor5() {
  const CheckReport check{"vvisitor5", 5};
  vd_Storage storage;
  vd_Node root;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  vd_VertexVisitor visitor(root);
  vd_VertexVisitor blank;
  if (!visitor.IsValid()) return check.Fail("6");
  if (blank.IsValid()) return check.Fail("7");
  // Equality and inequality are tested through both operators: == must be false before the
  // assignment, and != must be false after it.
  if (visitor == blank) return check.Fail("8");
  blank = visitor;
  if (!blank.IsValid()) return check.Fail("9");
  if (visitor != blank) return check.Fail("10");
  return DeleteAndEnd(check, storage, "11");
}

int VVisitor6() {
  const CheckReport check{"vvisitor6", 6};
  vd_Storage storage;
  vd_Node root;
  vd_Vertex added;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  if (int f = AddOne(check, root, added)) return f;
  // Starts from a vertex instead of a node; comparison and assignment must then behave as in
  // vvisitor5.
  vd_VertexVisitor visitor(added);
  vd_VertexVisitor blank;
  if (!visitor.IsValid()) return check.Fail("8");
  if (blank.IsValid()) return check.Fail("9");
  if (visitor == blank) return check.Fail("10");
  blank = visitor;
  if (!blank.IsValid()) return check.Fail("11");
  if (visitor != blank) return check.Fail("12");
  return DeleteAndEnd(check, storage, "13");
}

int VVisitor7() {
  const CheckReport check{"vvisitor7", 7};
  vd_Storage storage;
  vd_Node root;
  vd_Vertex vertex;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  vd_VertexVisitor visitor(root);
  if (!visitor.IsValid()) return check.Fail("6");
  // Valid and done together is the normal state over an empty node. CurrentVertex must then return
  // false and leave the caller's vertex invalid, and the failed read must not change the done
  // state.
  if (!visitor.IsDone()) return check.Fail("7");
  if (visitor.CurrentVertex(vertex)) return check.Fail("8");
  if (vertex.IsValid()) return check.Fail("9");
  if (!visitor.IsDone()) return check.Fail("10");
  return DeleteAndEnd(check, storage, "11");
}

int VVisitor8() {
  const CheckReport check{"vvisitor8", 8};
  vd_Storage storage;
  vd_Node root;
  vd_Vertex added;
  vd_Vertex vertex;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  if (int f = AddOne(check, root, added)) return f;
  vd_VertexVisitor visitor(root);
  if (!visitor.IsValid()) return check.Fail("8");
  if (visitor.IsDone()) return check.Fail("9");
  if (!visitor.CurrentVertex(vertex)) return check.Fail("10");
  if (!vertex.IsValid()) return check.Fail("11");
  if (visitor.IsDone()) return check.Fail("12");
  if (!Same(vertex, added)) return check.Fail("13");
  // With one vertex there is no next, so NextVertex returns false and the visitor becomes done.
  // The vertex passed in must keep its old handle, which is why it is compared with added once
  // more below. The visitor itself stays valid after the end.
  if (visitor.NextVertex(vertex)) return check.Fail("14");
  if (!visitor.IsDone()) return check.Fail("15");
  if (!Same(vertex, added)) return check.Fail("16");
  if (!visitor.IsValid()) return check.Fail("17");
  return DeleteAndEnd(check, storage, "18");
}

int VVisitor9() {
  const CheckReport check{"vvisitor9", 9};
  vd_Storage storage;
  vd_Node root;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  vd_VertexVisitor visitor(root);
  vd_VertexVisitor blank;
  if (!visitor.IsValid()) return check.Fail("6");
  if (blank.IsValid()) return check.Fail("7");
  if (visitor == blank) return check.Fail("8");
  // A blank visitor aimed with SetNode must equal one constructed on the same node.
  if (!blank.SetNode(root) || !blank.IsValid()) return check.Fail("9");
  if (visitor != blank) return check.Fail("10");
  return DeleteAndEnd(check, storage, "11");
}

int VVisitor10() {
  const CheckReport check{"vvisitor10", 10};
  vd_Storage storage;
  vd_Node root;
  vd_Vertex added;
  vd_Vertex one;
  vd_Vertex two;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  if (int f = AddOne(check, root, added)) return f;
  vd_VertexVisitor visitor(root);
  vd_VertexVisitor blank;
  if (!visitor.IsValid()) return check.Fail("8");
  if (blank.IsValid()) return check.Fail("9");
  if (visitor == blank) return check.Fail("10");
  // added is root's first and only vertex, so starting at it is the same position as starting at
  // root. The two visitors must therefore compare equal and yield the same vertex, although one
  // was set by node and the other by vertex.
  if (!blank.SetVertex(added)) return check.Fail("11");
  if (!blank.IsValid()) return check.Fail("12");
  if (visitor != blank) return check.Fail("13");
  if (!visitor.CurrentVertex(one)) return check.Fail("14");
  if (!one.IsValid()) return check.Fail("15");
  if (!blank.CurrentVertex(two)) return check.Fail("16");
  if (!two.IsValid()) return check.Fail("17");
  if (!Same(one, two) || !Same(one, added) || !Same(two, added)) return check.Fail("18");
  return DeleteAndEnd(check, storage, "19");
}

int VVisitor11() {
  const CheckReport check{"vvisitor11", 11};
  vd_Storage storage;
  vd_Node root;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  if (int f = Add256(check, root)) return f;
  vd_VertexVisitor visitor(root);
  if (int f = WalkInRankOrder(check, visitor, "7", "8", nullptr)) return f;
  return DeleteAndEnd(check, storage, "9");
}

int VVisitor12() {
  const CheckReport check{"vvisitor12", 12};
  vd_Storage storage;
  vd_Node root;
  vd_Vertex first;
  vd_Vertex vertex;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  if (int f = Add256(check, root)) return f;
  vd_VertexVisitor visitor(root);
  if (int f = WalkInRankOrder(check, visitor, "7", "8", &first)) return f;
  // The visitor is done at this point. SetVertex must bring it back to life at the given vertex,
  // and from the first one the whole walk of 256 must be repeatable.
  if (!visitor.SetVertex(first)) return check.Fail("9");
  if (visitor.IsDone()) return check.Fail("10");
  if (!visitor.CurrentVertex(vertex)) return check.Fail("11");
  if (!vertex.IsValid()) return check.Fail("12");
  if (!Same(vertex, first)) return check.Fail("13");
  if (visitor.IsDone()) return check.Fail("15");
  // The CurrentVertex above did not advance the visitor, so this walk still begins at value 0 and
  // rank 1.
  if (int f = WalkInRankOrder(check, visitor, "14", "15", nullptr)) return f;
  return DeleteAndEnd(check, storage, "16");
}

// Detaches each vertex just after the visitor has moved off it. Ranks close up as vertices go: at
// j = 2, "f0" and "f1" are gone, so "f2" still has value 2 but rank 1.
int VVisitor13() {
  const CheckReport check{"vvisitor13", 13};
  vd_Storage storage;
  vd_Node root;
  vd_Vertex current;
  vd_Vertex next;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  if (int f = Add256(check, root)) return f;
  if (root.VertexCount() != 256) return check.Fail("7");
  vd_VertexVisitor blank;
  blank.SetNode(root);
  int j = 0;
  while (!blank.IsDone()) {
    if (!blank.CurrentVertex(current)) return FailStep(check, "8.1.%d", j);
    if (!current.IsValid()) return FailStep(check, "8.2.%d", j);
    if (blank.IsDone()) return FailStep(check, "8.3.%d", j);
    int value = -1;
    if (!current.Get(value)) return FailStep(check, "8.4.%d", j);
    if (value != j) return FailStep(check, "8.5.%d", j);
    // Every vertex before it is detached already.
    if (current.Rank() != 1) return FailStep(check, "8.6.%d", j);
    if (!TextEquals(current.Name(), NameOf("f%d", j))) return FailStep(check, "8.7.%d", j);
    // Must come before the detach, so that the visitor steps on while the current vertex still has
    // its place in root. next is not used; the top of the loop reads the vertex again through
    // CurrentVertex.
    blank.NextVertex(next);
    current.Detach();
    // Lets go of the detached vertex before the next read fills current again.
    current = invalidVertex;
    ++j;
  }
  if (j != 256) return check.Fail("9");
  if (root.VertexCount() != 0) return check.Fail("10");
  // Root is empty by now, so aiming the visitor at it again must succeed and give a valid visitor
  // that is already done.
  if (!blank.SetNode(root)) return check.Fail("11");
  if (!blank.IsValid()) return check.Fail("12");
  if (!blank.IsDone()) return check.Fail("13");
  if (!blank.CurrentVertex(current)) return check.Fail("14");
  if (!current.IsValid()) return check.Fail("15");
  return DeleteAndEnd(check, storage, "16");
}

int VVisitor14() {
  const CheckReport check{"vvisitor14", 14};
  vd_Storage storage;
  vd_Node root;
  vd_Node child;
  vd_Vertex vertex;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  if (int f = AddChildWithVertex(check, root, child)) return f;
  vd_VertexVisitor blank;
  blank.SetNode(child);
  if (!blank.IsValid()) return check.Fail("9");
  if (blank.IsDone()) return check.Fail("10");
  if (!blank.CurrentVertex(vertex)) return check.Fail("11");
  // Cuts child off from root, not the inner vertex from child. The handles to both must stay
  // valid, and the visitor must keep its place and still return its current vertex.
  if (!child.Detach()) return check.Fail("12");
  if (!vertex.IsValid() || !child.IsValid()) return check.Fail("13");
  if (blank.IsDone()) return check.Fail("14");
  if (!blank.CurrentVertex(vertex)) return check.Fail("15");
  return DeleteAndEnd(check, storage, "16");
}

int VVisitor15() {
  const CheckReport check{"vvisitor15", 15};
  vd_Storage storage;
  vd_Node root;
  vd_Node child;
  vd_Vertex vertex;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  if (int f = AddChildWithVertex(check, root, child)) return f;
  vd_VertexVisitor blank;
  blank.SetNode(child);
  if (!blank.IsValid()) return check.Fail("9");
  if (blank.IsDone()) return check.Fail("10");
  if (!blank.CurrentVertex(vertex)) return check.Fail("11");
  // Here the visitor's current vertex itself is detached, without moving on first as vvisitor13
  // does. The visitor must not count as done and must still hand that vertex out.
  if (!vertex.Detach() || !vertex.IsDetached()) return check.Fail("12");
  if (!vertex.IsValid()) return check.Fail("13");
  if (blank.IsDone()) return check.Fail("14");
  if (!blank.CurrentVertex(vertex)) return check.Fail("15");
  return DeleteAndEnd(check, storage, "16");
}

int VVisitor16() {
  const CheckReport check{"vvisitor16", 16};
  vd_Storage storage;
  vd_Storage other;
  vd_Node root;
  vd_Node child;
  vd_Node node;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  if (int f = AddChildWithVertex(check, root, child)) return f;
  vd_VertexVisitor visitor(child);
  if (!visitor.IsValid()) return check.Fail("9");
  // The visitor must report back what it was made on: the node, the storage that node lives in,
  // and the visit method. With no filters given, the vertex filter reads 0 and the type filter
  // VD_VTUNKNOWN.
  if (!visitor.NodeVisited(node)) return check.Fail("10");
  if (!Same(node, child)) return check.Fail("11");
  if (!visitor.StorageVisited(other)) return check.Fail("12");
  if (!Same(other, storage)) return check.Fail("13");
  if (visitor.VisitMethod() != VD_VMNODE) return check.Fail("14");
  if (visitor.VisitFilter() != 0) return check.Fail("15");
  if (visitor.TypeFilter() != VD_VTUNKNOWN) return check.Fail("16");
  // Copying must carry over the method and both of these filters, not just the position.
  vd_VertexVisitor copy(visitor);
  if (copy.VisitMethod() != visitor.VisitMethod() || copy.VisitFilter() != visitor.VisitFilter() ||
      copy.TypeFilter() != visitor.TypeFilter()) {
    return check.Fail("17");
  }
  if (visitor.NameFilter() != nullptr && copy.NameFilter() != nullptr) return check.Fail("18");
  return DeleteAndEnd(check, storage, "19");
}

int VVisitor17() {
  const CheckReport check{"vvisitor17", 17};
  vd_Storage storage;
  vd_Node root;
  vd_Node loose;
  vd_Node other;
  int rank = 0;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  if (!root.AddVertex("n1f1", VD_IOLAST, rank, 32)) return check.Fail("6");
  if (!MadeDetached(storage, loose)) return check.Fail("7");
  if (!loose.AddVertex("n2f1", VD_IOLAST, rank, 32)) return check.Fail("11");
  if (!MadeDetached(storage, other)) return check.Fail("12");
  if (!other.AddVertex("n3f1", VD_IOLAST, rank, 32)) return check.Fail("16");
  // One vertex sits in root and one in each of two detached nodes. A storage walk must find all
  // three, including those that can't be reached from root.
  vd_VertexVisitor visitor(storage);
  if (!visitor.IsValid()) return check.Fail("17");
  if (visitor.VisitMethod() != VD_VMSTORAGE) return check.Fail("18");
  if (visitor.IsDone()) return check.Fail("19");
  if (!CountedWalk(visitor, 3)) return check.Fail("20");
  return DeleteAndEnd(check, storage, "21");
}

int VVisitor18() {
  const CheckReport check{"vvisitor18", 18};
  vd_Storage storage;
  vd_Node root;
  vd_Vertex vertex;
  int rank = 0;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  for (int i = 0; i < 15; ++i) {
    // All 15 vertices share the name "f", so they differ by value and rank alone; a repeated name
    // must add a vertex, not replace one.
    if (!root.AddVertex("f", VD_IOLAST, rank, i)) return FailStep(check, "6.%d", i);
  }
  vd_VertexVisitor visitor(root);
  if (!visitor.IsValid()) return check.Fail("7");
  // Takes the visitor 7 vertices into the walk, leaving 15 - 7 = 8 for the copies.
  if (int f = StrictWalk(check, visitor, 7, "8")) return f;
  // A copy starts where the original stands, not at the first vertex, hence the count of 8.
  vd_VertexVisitor copy(visitor);
  if (!copy.IsValid()) return check.Fail("9");
  if (!CountedWalk(copy, 8)) return check.Fail("10");
  // The copy is finished now, and assignment must give it the original's position again. Counting
  // 8 a second time also shows that walking the copy did not move the original.
  copy = visitor;
  if (!copy.IsValid() || copy.IsDone()) return check.Fail("11");
  if (!CountedWalk(copy, 8)) return check.Fail("12");
  return DeleteAndEnd(check, storage, "13");
}

}  // namespace vertex_visitor_checks
