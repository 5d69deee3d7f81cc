// check_node_detach.cc: node33 to node35, node37 to node40 and node43 to
// node49: detaching nodes and what automatic collection then does to the
// nodes they held, a chain of 256 nested nodes, moving vertices within,
// between and out of storages, parents and occurrence counts, unique
// identifiers, detached creation, user data and the vertex-position cache.
#include <cstdio>

#include "check_node.h"

namespace node_checks {

// Follows what keeps a detached node alive: first its own handle, then only the vertex that holds
// it, then nothing. Its 256 children are held in an array throughout, so they outlive it and end
// up without a parent.
int Node33() {
  const CheckReport check{"node33", 33};
  vd_Storage storage;
  vd_Node root;
  vd_Node node;
  vd_Node parent;
  vd_Vertex vertex;
  vd_Node children[256];
  int rank = 0;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  // The offset of -1 makes the value one less than the number in the name, so "f1" holds 0 and
  // rank 11 is "f11" with the value 10. The last argument is a whole line with two %d, for the
  // index and the reported rank.
  if (int f = NamedBuild(check, root, rank, -1, "test node33 failed (step 3.2.%d) %d\n")) {
    return f;
  }
  if (!root.SetNodeByRank(11, node)) return check.Fail("4");
  // This reference is taken before the detach because the vertex cannot be reached by rank
  // afterwards. It is what still leads to the node once the node handle is dropped.
  if (!root.GetVertexRefByRank(11, vertex) || !vertex.IsValid()) return check.Fail("5");
  if (!node.IsValid()) return check.Fail("6");
  for (int i = 0; i < 256; ++i) {
    if (!node.AddNode(NameOf("f%d", i + 1), VD_IOLAST, rank, children[i])) {
      return FailStep(check, "7.1.%d", i);
    }
    if (!children[i].IsValid()) return FailStep(check, "7.2.%d", i);
    if (node.VertexCount() != i + 1) return FailStep(check, "7.3.%d", i);
    if (rank != i + 1) return FailStep(check, "7.4.%d", i);
  }
  // parent has not been assigned before this line, so its staying invalid shows that the failed
  // GetParent stored nothing usable in it.
  if (!node.Detach() || !node.IsValid() || node.GetParent(1, parent) || parent.IsValid() ||
      !node.IsDetached()) {
    return check.Fail("8");
  }
  // The vertex handle still holds the node as its value, so dropping this handle must not collect
  // the node or disturb its children.
  node = invalidNode;
  for (int j = 0; j < 256; ++j) {
    if (!children[j].IsValid()) return FailStep(check, "9.%d", j);
  }
  if (!vertex.IsValid() || vertex.Type() != VD_VTNODE || !vertex.Get(node)) {
    return check.Fail("10");
  }
  if (!node.IsValid() || !node.IsDetached()) return check.Fail("11");
  // The detached vertex and node lose their last handles: VD_AUTOGC
  // collects them, and the children lose their only parent.
  vertex = invalidVertex;
  node = invalidNode;
  // Root had 256 vertices and lost the one at rank 11, which left together with the detached node.
  if (root.VertexCount() != 255) {
    return FailLine(33, "test node33 failed (step 12), %d %d\n", root.VertexCount(), 255);
  }
  // With VD_AUTOGC cleared, the 256 parentless children can be released without a collection after
  // each one. The flag is then set again and whatever is pending is collected in one pass. Only
  // this bit is changed, so the other state flags keep their values.
  storage.SetState(storage.GetState() & ~VD_AUTOGC);
  for (int i = 0; i < 256; ++i) {
    // Each child must already count as detached, since its only parent was collected above. It has
    // to be tested before the next line gives up the handle.
    if (!children[i].IsDetached()) return FailLine(33, "test node33 failed (step 13.%d\n", i);
    children[i] = invalidNode;
  }
  storage.SetState(storage.GetState() | VD_AUTOGC);
  if (storage.NeedsGC()) storage.DoGC();
  storage.Delete();
  if (storage.IsValid()) return check.Fail("14");
  return 0;
}

// Builds a chain of 256 nested nodes below root, each level with 256 vertices, 65536 in all, then
// cuts it in two places. The node made at rank 11 of one level becomes the level that the next
// pass fills.
int Node34() {
  const CheckReport check{"node34", 34};
  vd_Storage storage;
  vd_Node root;
  vd_Node made;
  vd_Node level22;
  vd_Node level55;
  int rank = 0;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  const vd_Node first = root;
  // current moves down the chain as levels are made, while first stays on root for the check in
  // step 11.
  vd_Node current = root;
  for (int i = 0; i < 256; ++i) {
    // The handle is taken at the top of the pass, before this level is filled. With root as level
    // 0, current at i = 22 is the node made in pass 21, so it lies 22 levels below root.
    if (i == 22) level22 = current;
    if (i == 55) level55 = current;
    for (int j = 1; j <= 256; ++j) {
      if (!current.AddVertex(NameOf("f%d", j), VD_IOLAST, rank, j - 1)) {
        return FailLine(34, "test node34 failed (step 3.1.%d.%d)\n", i, j - 1);
      }
      if (rank != j) return FailLine(34, "test node34 failed (step 3.2.%d.%d)\n", i, j - 1);
      if (current.VertexCount() != j) {
        return FailLine(34, "test node34 failed (step 3.3.%d.%d)\n", i, j - 1);
      }
    }
    if (!current.SetNodeByRank(11, made)) return FailStep(check, "4.%d", i);
    if (!made.IsValid()) return FailStep(check, "5.%d", i);
    current = made;
  }
  if (!level22.IsValid()) return check.Fail("6");
  if (!level55.IsValid()) return check.Fail("7");
  // The deeper node is detached first, while it is still a descendant of level22. The upper part
  // must be unaffected, so level22 is tested again before its own detach.
  if (!level55.Detach()) return check.Fail("8");
  if (!level22.IsValid()) return check.Fail("9");
  if (!level22.Detach()) return check.Fail("10");
  // Detaching level22 takes a vertex from level 21 and not from root, so root must still count all
  // 256.
  if (!first.IsValid() || first.VertexCount() != 256) return check.Fail("11");
  // No handle in this function refers to levels 22 to 54 after this. The part from level 55 down
  // was cut off before and still has handles at its top and at its deepest node.
  level22 = invalidNode;
  storage.Delete();
  if (storage.IsValid()) return check.Fail("12");
  return 0;
}

// Detaching the root node is expected to succeed and to leave it valid but detached, even though
// it has no parent to be removed from.
int Node35() {
  const CheckReport check{"node35", 35};
  vd_Storage storage;
  vd_Node root;
  int rank = 0;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  for (int i = 0; i < 256; ++i) {
    if (!root.AddVertex("f1", VD_IOLAST, rank, i)) return FailStep(check, "3.1.%d", i);
    if (rank != i + 1) return FailStep(check, "3.2.%d", i);
    if (root.VertexCount() != i + 1) return FailStep(check, "3.3.%d", i);
  }
  if (!root.Detach()) return check.Fail("4");
  if (!root.IsDetached()) return check.Fail("5");
  if (!root.IsValid()) return check.Fail("5");
  storage.Delete();
  if (storage.IsValid()) return check.Fail("6");
  return 0;
}

namespace {

// vertex is in node: GetNode succeeds with a valid handle equal to node and
// unequal to other.
bool HeldBy(const vd_Vertex& vertex, const vd_Node& node, const vd_Node& other, vd_Node& parent) {
  // GetNode has to come first, because the later tests read the handle it stores. parent belongs
  // to the caller and keeps referring to the holder afterwards.
  return vertex.GetNode(parent) && parent.IsValid() && Same(parent, node) && parent != other;
}

}  // namespace

// Moves one vertex from n1 to n2, within n2, and back to n1 at a chosen rank. After each move the
// same handle must remain valid and report its new rank and its new node, and the two counts must
// add up to 65.
int Node37() {
  const CheckReport check{"node37", 37};
  vd_Storage storage;
  vd_Node root;
  vd_Node n1;
  vd_Node n2;
  vd_Node parent;
  vd_Vertex vertex;
  int rank = 0;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  if (!root.AddNode("n1", VD_IOLAST, rank, n1) || !n1.IsValid()) return check.Fail("3");
  if (!root.AddNode("n2", VD_IOLAST, rank, n2)) return check.Fail("4");
  if (!n2.IsValid()) return check.Fail("4");
  if (n1.VertexCount() != 0 || n2.VertexCount() != 0) return check.Fail("5");
  // Added before the 32 integers, so the vertex starts at rank 1 and n1 ends with 33 vertices
  // against 32 in n2.
  if (!n1.AddVertexRef("f1", VD_IOLAST, rank, 37, vertex) || !vertex.IsValid()) {
    return check.Fail("6");
  }
  for (int i = 0; i < 32; ++i) {
    if (!n1.AddVertex("int", VD_IOLAST, rank, i)) return FailStep(check, "7.%d", i);
  }
  if (n1.VertexCount() != 33) return check.Fail("8");
  for (int i = 0; i < 32; ++i) {
    if (!n2.AddVertex("int", VD_IOLAST, rank, i)) return FailStep(check, "9.%d", i);
  }
  if (n2.VertexCount() != 32) return check.Fail("10");
  if (vertex.Rank() != 1) return check.Fail("11");
  if (!vertex.GetNode(parent) || !parent.IsValid()) return check.Fail("12");
  if (!Same(parent, n1)) return check.Fail("12");
  // The move takes the vertex out of n1 as well as appending it to n2: n1 goes from 33 to 32 and
  // n2 from 32 to 33, which makes the vertex's new rank 33.
  if (!n2.MoveVertex(vertex, VD_IOLAST, rank)) return check.Fail("13");
  if (n1.VertexCount() != 32) return check.Fail("14");
  if (n2.VertexCount() != 33) return check.Fail("15");
  if (!vertex.IsValid()) return check.Fail("16");
  if (!vertex.GetNode(parent)) return check.Fail("17");
  if (!parent.IsValid()) return check.Fail("18");
  if (!Same(parent, n2)) return check.Fail("19");
  if (!(parent != n1)) return check.Fail("20");
  if (vertex.Rank() != 33) return FailLine(37, "test node37 failed (step 21), %d\n", vertex.Rank());
  // With VD_IOAT the last argument is the wanted rank. This move stays inside n2, so its count
  // must remain 33 while the vertex goes from rank 33 to 17.
  if (!n2.MoveVertex(vertex, VD_IOAT, 17)) return check.Fail("22");
  if (n2.VertexCount() != 33 || vertex.Rank() != 17 || n1.VertexCount() != 32) {
    std::fprintf(stderr, "rank is %d expect 17\n", vertex.Rank());
    return check.Fail("22");
  }
  if (!HeldBy(vertex, n2, n1, parent)) return check.Fail("23");
  if (!n1.MoveVertex(vertex, VD_IOAT, 24) || n1.VertexCount() != 33 || vertex.Rank() != 24 ||
      n2.VertexCount() != 32) {
    return check.Fail("25");
  }
  if (!HeldBy(vertex, n1, n2, parent)) return check.Fail("26");
  storage.Delete();
  if (storage.IsValid() || n1.IsValid() || n2.IsValid() || vertex.IsValid()) {
    return check.Fail("27");
  }
  return 0;
}

// A vertex may move between nodes of one storage, whether it or the target is detached, but not
// into another storage. The refused move has to leave the vertex where it was.
int Node38() {
  const CheckReport check{"node38", 38};
  vd_Storage storage;
  vd_Storage another;
  vd_Node root;
  vd_Node n1;
  vd_Node n2;
  vd_Node parent;
  vd_Node otherRoot;
  vd_Vertex vertex;
  int rank = 0;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  if (!root.AddNode("n1", VD_IOLAST, rank, n1) || !n1.IsValid()) return check.Fail("3");
  if (!root.AddNode("n2", VD_IOLAST, rank, n2)) return check.Fail("4");
  if (!n2.IsValid()) return check.Fail("4");
  if (!n1.AddVertexRef("f", VD_IOLAST, rank, 27, vertex) || !vertex.IsValid()) {
    return check.Fail("5");
  }
  if (n1.VertexCount() != 1 || vertex.Rank() != 1) return check.Fail("6");
  // Whatever another.db held before does not matter: it is deleted below.
  another = vd_Storage("another.db", VD_METAKIT);
  if (!another.IsValid()) return check.Fail("7");
  if (!GetValidRoot(another, otherRoot)) return check.Fail("8");
  // Success here is the failure. The following tests confirm that the refusal changed nothing: the
  // vertex is still at rank 1 of n1, and n1 still counts 1.
  if (otherRoot.MoveVertex(vertex, VD_IOLAST, rank)) return check.Fail("9");
  if (!vertex.IsValid() || !vertex.GetNode(parent) || !parent.IsValid() || !(parent != otherRoot) ||
      !Same(parent, n1) || n1.VertexCount() != 1) {
    return check.Fail("10");
  }
  if (vertex.Rank() != 1) return check.Fail("10");
  another.Delete();
  if (another.IsValid() || otherRoot.IsValid()) return check.Fail("11");
  // parent still refers to n1 from the previous step. It is cleared so that the next test can tell
  // whether the failed GetNode left it invalid.
  parent = invalidNode;
  if (!vertex.Detach() || !vertex.IsValid() || vertex.GetNode(parent) || parent.IsValid()) {
    return check.Fail("12");
  }
  // A vertex that belongs to no node can be attached again with MoveVertex, using the same handle.
  if (!n2.MoveVertex(vertex, VD_IOLAST, rank)) return check.Fail("13");
  // The handle now goes to a second vertex "f". The first has moved to n2, so n1 is empty before
  // this add, and the new one gets rank 1 and brings the count to 1.
  if (!n1.AddVertexRef("f", VD_IOLAST, rank, 27, vertex) || !vertex.IsValid() ||
      !vertex.GetNode(parent) || !parent.IsValid() || !Same(parent, n1) || vertex.Rank() != 1 ||
      n1.VertexCount() != 1) {
    return check.Fail("14");
  }
  // n2 is detached but still held by its handle, and it must go on accepting vertices moved in
  // from the attached n1.
  if (!n2.Detach()) return check.Fail("15");
  if (!n2.IsValid()) return check.Fail("15");
  if (!n2.MoveVertex(vertex, VD_IOLAST, rank) || !vertex.IsValid() || !vertex.GetNode(parent) ||
      !parent.IsValid() || !Same(parent, n2)) {
    return check.Fail("16");
  }
  storage.Delete();
  if (storage.IsValid() || root.IsValid() || n1.IsValid() || n2.IsValid() || parent.IsValid()) {
    return check.Fail("19");
  }
  return 0;
}

// Separates two counts for a shared node. ParentCount counts the distinct nodes that hold it, and
// OccurrenceCount counts the vertices that hold it, in total or within one given parent.
int Node39() {
  const CheckReport check{"node39", 39};
  vd_Storage storage;
  vd_Node root;
  vd_Node n1;
  vd_Node n2;
  vd_Node n3;
  vd_Node parent;
  int rank = 0;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  if (!root.AddNode("n1", VD_IOLAST, rank, n1) || !n1.IsValid()) return check.Fail("3");
  if (!root.AddNode("n2", VD_IOLAST, rank, n2) || !n2.IsValid()) return check.Fail("4");
  if (!n1.AddNode("n3", VD_IOLAST, rank, n3) || !n3.IsValid()) return check.Fail("5");
  if (n3.ParentCount() != 1) return check.Fail("6");
  // Adding the existing node as a value links it under n2 as well, so n3 then has two parents.
  if (!n2.AddVertex("n3", VD_IOLAST, rank, n3) || !n3.IsValid() || n2.VertexCount() != 1 ||
      n3.ParentCount() != 2) {
    return check.Fail("7");
  }
  // Root holds n1 and n2 but not n3 itself, so it counts 0 occurrences: only direct parents
  // matter.
  if (n3.OccurrenceCount(n1) != 1 || n3.OccurrenceCount(n2) != 1 || n3.OccurrenceCount(root) != 0 ||
      n3.OccurrenceCount() != 2 || n3.ParentCount() != 2) {
    return check.Fail("8");
  }
  // Odd i adds to n1 and even i to n2, 16 each. With the one occurrence each had before, that
  // makes 17 and 17, 34 in total, while the number of parents stays at 2.
  for (int i = 0; i < 32; ++i) {
    if (i % 2 == 1) {
      if (!n1.AddVertex("n3", VD_IOLAST, rank, n3)) return FailStep(check, "9.1.%d", i);
    } else {
      if (!n2.AddVertex("n3", VD_IOLAST, rank, n3)) return FailStep(check, "9.2.%d", i);
    }
    if (n3.ParentCount() != 2) return FailStep(check, "9.3.%d", i);
  }
  if (n3.OccurrenceCount() != 34 || n3.OccurrenceCount(n1) != 17 || n3.OccurrenceCount(n2) != 17) {
    return check.Fail("10");
  }
  // Parents are numbered from 1 in the order in which they first received n3. A valid node that is
  // not a parent has the rank -2, although its occurrence count is 0.
  if (n3.ParentRank(n1) != 1 || n3.ParentRank(n2) != 2 || n3.ParentRank(root) != -2) {
    return check.Fail("11");
  }
  parent = invalidNode;
  if (!n3.GetParent(1, parent) || !parent.IsValid() || !Same(parent, n1) || !(parent != n2)) {
    return check.Fail("12");
  }
  parent = invalidNode;
  if (!n3.GetParent(2, parent) || !parent.IsValid() || !(parent != n1) || !Same(parent, n2)) {
    return check.Fail("13");
  }
  if (!n1.Detach() || !n1.IsValid()) return check.Fail("14");
  // Dropping the last handles of the detached n1 collects it, and with it
  // n3's occurrences in n1.
  n1 = invalidNode;
  parent = invalidNode;
  // OccurrenceCount answers -2 for the invalid n1 handle, unlike the 0 it gave for root, a valid
  // node that is no parent. With n1 gone, n2 moves up from parent rank 2 to 1.
  if (!n3.IsValid() || n3.OccurrenceCount() != 17 || n3.OccurrenceCount(n2) != 17 || n1.IsValid() ||
      n3.OccurrenceCount(n1) != -2 || n3.ParentCount() != 1 || !n3.GetParent(1, parent) ||
      !parent.IsValid() || !Same(parent, n2)) {
    return check.Fail("15");
  }
  // parent still refers to n2 from the step before. It has to be cleared here, or it would keep n2
  // alive after the n2 handle is dropped and n3 would not lose its last parent.
  parent = invalidNode;
  if (!n2.Detach() || !n2.IsValid() || !n2.IsDetached()) return check.Fail("16");
  n2 = invalidNode;
  if (!n3.IsValid()) return check.Fail("17");
  // Both parents are gone, so n3 has no occurrences and counts as detached. Its own handle is what
  // keeps it valid.
  if (!n3.IsDetached() || n3.OccurrenceCount() != 0) return check.Fail("17");
  storage.Delete();
  if (storage.IsValid() || root.IsValid() || n1.IsValid() || n2.IsValid() || n3.IsValid() ||
      parent.IsValid()) {
    return check.Fail("18");
  }
  return 0;
}

// Moves vertices whose value is a shared node and checks that the node's parents follow. A move
// changes which node holds an occurrence but not how many there are, so the total stays at 4 from
// step 9 on.
int Node40() {
  const CheckReport check{"node40", 40};
  vd_Storage storage;
  vd_Node root;
  vd_Node n1;
  vd_Node n2;
  vd_Node n3;
  vd_Node n4;
  vd_Node parent;
  vd_Vertex v;
  vd_Vertex w;
  int rank = 0;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  if (!root.AddNode("n1", VD_IOLAST, rank, n1) || !n1.IsValid()) return check.Fail("3");
  if (!root.AddNode("n2", VD_IOLAST, rank, n2) || !n2.IsValid()) return check.Fail("4");
  if (!n1.AddNode("n3", VD_IOLAST, rank, n3) || !n3.IsValid()) return check.Fail("5");
  if (n3.ParentCount() != 1) return check.Fail("6");
  if (!n2.AddVertex("n3", VD_IOLAST, rank, n3) || !n3.IsValid() || n2.VertexCount() != 1 ||
      n3.ParentCount() != 2) {
    return check.Fail("7");
  }
  if (!n2.AddVertexRef("n3", VD_IOLAST, rank, n3, v) || !v.IsValid() || n2.VertexCount() != 2 ||
      n3.ParentCount() != 2 || n3.OccurrenceCount() != 3 || v.Rank() != 2) {
    return check.Fail("8");
  }
  // Now n1 and n2 each hold n3 twice. The parent count stays at 2 because neither parent is new.
  if (!n1.AddVertexRef("n3", VD_IOLAST, rank, n3, w) || !w.IsValid() || n1.VertexCount() != 2 ||
      n3.ParentCount() != 2 || n3.OccurrenceCount() != 4 || w.Rank() != 2) {
    return check.Fail("9");
  }
  if (n3.OccurrenceCount(n1) != 2 || n3.OccurrenceCount(n2) != 2) return check.Fail("10");
  if (!root.AddNode("n4", VD_IOLAST, rank, n4) || !n4.IsValid() || root.VertexCount() != 3 ||
      n4.VertexCount() != 0) {
    return check.Fail("11");
  }
  // n1 keeps its first occurrence when w leaves, so it remains a parent, and n4 joins as the
  // third. The occurrences become 1 in n1, 2 in n2 and 1 in n4.
  if (!n4.MoveVertex(w, VD_IOLAST, rank) || !w.IsValid() || n4.VertexCount() != 1) {
    return check.Fail("12");
  }
  if (n3.ParentCount() != 3) return check.Fail("13");
  if (n3.OccurrenceCount() != 4) {
    return FailLine(40, "test node40 failed (step 14), %d\n", n3.OccurrenceCount());
  }
  if (n3.OccurrenceCount(n4) != 1) return check.Fail("15");
  if (n3.ParentCount() != 3 || n3.OccurrenceCount() != 4 || n3.OccurrenceCount(n4) != 1 ||
      n3.OccurrenceCount(n1) != 1 || !n3.GetParent(3, parent) || !parent.IsValid() ||
      !Same(parent, n4)) {
    return check.Fail("16");
  }
  // v leaves n2, which still has its first occurrence, so there are still three parents. The
  // occurrences are now 1, 1 and 2, and n1 is still parent 1.
  if (!n4.MoveVertex(v, VD_IOLAST, rank) || !v.IsValid() || n4.VertexCount() != 2) {
    return check.Fail("17");
  }
  if (n3.ParentCount() != 3 || n3.OccurrenceCount() != 4 || n3.OccurrenceCount(n4) != 2 ||
      n3.OccurrenceCount(n2) != 1 || !n3.GetParent(1, parent) || !parent.IsValid() ||
      !Same(parent, n1)) {
    return check.Fail("17");
  }
  storage.Delete();
  if (storage.IsValid() || root.IsValid() || n1.IsValid() || n2.IsValid() || n3.IsValid() ||
      n4.IsValid() || v.IsValid() || w.IsValid() || parent.IsValid()) {
    return check.Fail("18");
  }
  return 0;
}

// A node's unique identifier has to stay the same through 255 rounds of detaching it and adding it
// back under root.
int Node43() {
  const CheckReport check{"node43", 43};
  vd_Storage storage;
  vd_Node root;
  vd_Node node;
  vd_NodeUniqueID first;
  vd_NodeUniqueID again;
  int rank = 0;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  if (!root.AddNode("n", VD_IOLAST, rank, node) || !node.IsValid()) return check.Fail("3");
  node.GetUniqueID(first);
  for (int i = 0; i < 255; ++i) {
    // Between the detach and the next add, no parent holds the node. The node handle alone keeps
    // it from being collected, so it must not be released inside the loop.
    if (!node.Detach() || !node.IsValid()) return FailStep(check, "4.1.%d", i);
    if (!root.AddVertex("n", VD_IOLAST, rank, node) || !node.IsValid()) {
      return FailStep(check, "4.2.%d", i);
    }
    if (!node.GetUniqueID(again) || again != first) return FailStep(check, "4.3.%d", i);
  }
  storage.Delete();
  if (storage.IsValid() || root.IsValid() || node.IsValid()) return check.Fail("5");
  return 0;
}

namespace {

// The handle is tested only after the creation has succeeded. The new node must be an ordinary
// one, valid without being the storage's root.
bool MadeDetached(const vd_Storage& storage, vd_Node& node) {
  return storage.CreateDetachedNode(node) && node.IsValid() && !node.IsRoot();
}

}  // namespace

// One node is held both by root and by a detached node. Overwriting the value in root must remove
// that parent only and leave the detached holder as it was.
int Node44() {
  const CheckReport check{"node44", 44};
  vd_Storage storage;
  vd_Node root;
  vd_Node loose;
  vd_Node node;
  int rank = 0;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  if (!MadeDetached(storage, loose)) return check.Fail("3");
  if (!root.AddNode("n3", VD_IOLAST, rank, node) || !node.IsValid()) return check.Fail("4");
  if (!loose.AddVertex("n3", VD_IOLAST, rank, node)) return check.Fail("5");
  if (node.ParentCount() != 2 || root.VertexCount() != 1 || loose.VertexCount() != 1 ||
      node.VertexCount() != 0) {
    return check.Fail("6");
  }
  // The arguments are the name, the occurrence 1 and the new integer value 1. The vertex stays in
  // root, so the count is still 1, but it no longer holds the node, whose parents drop from 2 to
  // 1.
  if (!root.SetNthVertex("n3", 1, 1)) return check.Fail("7");
  if (node.ParentCount() != 1) return check.Fail("8");
  if (root.VertexCount() != 1) return check.Fail("9");
  if (loose.VertexCount() != 1) return check.Fail("10");
  storage.Delete();
  if (storage.IsValid()) return check.Fail("11");
  if (root.IsValid() || loose.IsValid() || node.IsValid()) return check.Fail("12");
  return 0;
}

// The same as Node44 with both holders detached and no root fetched, and with the value replaced
// by rank instead of by name. In SetVertexByRank(1, 1) the first 1 is the rank and the second the
// value.
int Node45() {
  const CheckReport check{"node45", 45};
  vd_Storage storage;
  vd_Node first;
  vd_Node second;
  vd_Node node;
  int rank = 0;
  if (!OpenFreshStorage("foo.db", storage) || !storage.IsValid()) return check.Fail("1");
  if (!MadeDetached(storage, first)) return check.Fail("2");
  if (!MadeDetached(storage, second)) return check.Fail("3");
  if (!first.AddNode("n3", VD_IOLAST, rank, node) || !node.IsValid()) return check.Fail("4");
  if (!second.AddVertex("n3", VD_IOLAST, rank, node)) return check.Fail("5");
  if (node.ParentCount() != 2 || first.VertexCount() != 1 || second.VertexCount() != 1 ||
      node.VertexCount() != 0) {
    return check.Fail("6");
  }
  if (!first.SetVertexByRank(1, 1)) return check.Fail("7");
  if (node.ParentCount() != 1) return check.Fail("8");
  if (first.VertexCount() != 1) return check.Fail("9");
  if (second.VertexCount() != 1) return check.Fail("10");
  storage.Delete();
  if (storage.IsValid()) return check.Fail("11");
  if (first.IsValid() || second.IsValid() || node.IsValid()) return check.Fail("12");
  return 0;
}

// One detached node holds the same child in three vertices. Detaching the child must take all
// three out, while the two that have handles live on outside any node.
int Node46() {
  const CheckReport check{"node46", 46};
  vd_Storage storage;
  vd_Node loose;
  vd_Node node;
  vd_Node read;
  vd_Vertex w;
  vd_Vertex v;
  int rank = 0;
  if (!OpenFreshStorage("foo.db", storage)) return check.Fail("0");
  if (!storage.IsValid()) return check.Fail("1");
  if (!MadeDetached(storage, loose)) return check.Fail("2");
  if (!loose.AddNodeRef("foo", VD_IOLAST, rank, node, w) || !w.IsValid() || !node.IsValid()) {
    return check.Fail("3");
  }
  if (!loose.AddVertex("foo", VD_IOLAST, rank, node)) return check.Fail("4");
  if (!loose.AddVertexRef("foo", VD_IOLAST, rank, node, v) || !v.IsValid()) {
    return check.Fail("5");
  }
  if (loose.VertexCount() != 3) return check.Fail("6");
  // The count of loose goes from 3 to 0 in this one call. The vertex added without a reference has
  // no handle here, so only w and v can be checked afterwards.
  if (!node.Detach() || !node.IsValid() || !node.IsDetached() || !w.IsValid() || !w.IsDetached() ||
      !v.IsValid() || !v.IsDetached() || loose.VertexCount() != 0) {
    return check.Fail("7");
  }
  // A detached vertex keeps its value, so both w and v must still lead to the same node.
  if (!w.Get(read) || !read.IsValid() || !Same(read, node)) return check.Fail("8");
  if (!v.Get(read) || !read.IsValid() || !Same(read, node)) return check.Fail("9");
  w = invalidVertex;
  if (!v.IsValid() || !v.IsDetached() || !node.IsValid() || !node.IsDetached()) {
    return check.Fail("10");
  }
  // No vertex handle refers to the node any more, but node and read still do, so it stays valid.
  v = invalidVertex;
  if (!node.IsValid()) return check.Fail("11");
  if (!node.IsDetached()) return check.Fail("11");
  storage.Delete();
  if (storage.IsValid() || loose.IsValid() || node.IsValid() || read.IsValid() || w.IsValid() ||
      v.IsValid()) {
    return check.Fail("12");
  }
  return 0;
}

// Checks user data together with IsStable, which must stay true after a commit and after a read,
// and turn false once user data is set.
int Node47() {
  const CheckReport check{"node47", 47};
  vd_Storage storage;
  vd_Node root;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  if (!storage.IsStable() || !storage.Commit() || !storage.IsStable()) return check.Fail("2.1");
  // Set to -1, a value neither read expects, so that a call which reports success without storing
  // anything is noticed. New user data must read as 0.
  int data = -1;
  if (!root.GetUserData(data) || data != 0) return check.Fail("3.0");
  if (!storage.IsStable()) return check.Fail("3.1");
  if (!root.SetUserData(101) || !root.GetUserData(data) || data != 101) return check.Fail("4.0");
  if (storage.IsStable()) return check.Fail("4.1");
  // Commit at close keeps the user data.
  storage = invalidStorage;
  // The storage handle was cleared first so that the file is closed before it is opened again.
  // Constructing the new storage in a single assignment would happen while the old one was still
  // open.
  storage = vd_Storage("foo.db", VD_METAKIT);
  if (!storage.IsValid()) return check.Fail("5");
  if (!GetValidRoot(storage, root)) return check.Fail("6");
  data = -1;
  if (!root.GetUserData(data) || data != 101) return check.Fail("7.0");
  if (!storage.IsStable()) return check.Fail("7.1");
  storage.Delete();
  return 0;
}

// AddNode creates a new node and binds the handle it is given to it; it does not attach the node
// the handle referred to before.
int Node48() {
  const CheckReport check{"node48", 48};
  vd_Storage storage;
  vd_Node a;
  vd_Node b;
  vd_Node c;
  vd_Node read;
  int rank = 0;
  if (!OpenFreshStorage("foo.db", storage)) return check.Fail("0");
  if (!storage.IsValid()) return check.Fail("1");
  if (!MadeDetached(storage, a) || !a.IsDetached()) return check.Fail("2");
  if (!MadeDetached(storage, b) || !b.IsDetached()) return check.Fail("3");
  if (!MadeDetached(storage, c) || !c.IsDetached()) return check.Fail("4");
  // These copies keep the original detached nodes alive and reachable, because AddNode below
  // rebinds b and c. Without them nothing could show that the originals were left alone.
  const vd_Node b0 = b;
  const vd_Node c0 = c;
  // With VD_IOAT rank is an input, the position wanted: 1 in the still empty a, then 2 to place
  // "n3" after "n2".
  rank = 1;
  if (!a.AddNode("n2", VD_IOAT, rank, b) || !a.IsDetached()) return check.Fail("5");
  if (!a.IsValid() || a.VertexCount() != 1 || b.IsDetached() || !b.IsValid() ||
      b.ParentCount() != 1) {
    return check.Fail("5");
  }
  if (!a.GetNthVertex("n2", 1, read) || !read.IsValid() || !Same(read, b)) return check.Fail("6");
  // The original b must still be valid and detached, and must differ from the node now held under
  // "n2".
  if (!(read != b0) || !b0.IsDetached() || !b0.IsValid()) return check.Fail("6");
  rank = 2;
  if (!a.AddNode("n3", VD_IOAT, rank, c) || !a.IsDetached() || !a.IsValid() ||
      a.VertexCount() != 2 || c.IsDetached()) {
    return check.Fail("7");
  }
  if (!c.IsValid() || c.ParentCount() != 1 || b.IsDetached() || !b.IsValid() ||
      b.ParentCount() != 1) {
    return check.Fail("7");
  }
  if (!a.GetNthVertex("n3", 1, read) || !read.IsValid() || !Same(read, c)) return check.Fail("8");
  if (!(read != c0) || !c0.IsDetached() || !c0.IsValid()) return check.Fail("8");
  storage.Delete();
  if (storage.IsValid() || a.IsValid() || b.IsValid() || c.IsValid() || b0.IsValid() ||
      c0.IsValid()) {
    return check.Fail("9");
  }
  return 0;
}

namespace {

// The ten adds of node49 (stepLabel.%d with i) and the reads and refusals
// that follow them: GetVertexRef of the first "f" with the value 0 at rank
// 1 (labels[0]), then GetVertexRefByRank refused at ranks 0, -1 and -2
// (labels[1] to labels[3]).
int AddAndLookUp(const CheckReport& check, const vd_Node& root, const char* stepLabel,
                 const char* const labels[4], vd_Vertex& first, vd_Vertex& refused) {
  int rank = 0;
  for (int i = 0; i < 10; ++i) {
    if (!root.AddVertex("f", VD_IOLAST, rank, i) || rank != i + 1 || root.VertexCount() != i + 1) {
      return FailStep(check, "%s.%d", stepLabel, i);
    }
  }
  // Starts at -1 so that the expected 0 has to come from Get and cannot be left over.
  int value = -1;
  if (!root.GetVertexRef("f", 1, first) || !first.IsValid() || !first.Get(value) || value != 0) {
    return check.Fail(labels[0]);
  }
  if (first.Rank() != 1) return check.Fail(labels[0]);
  const int refusedRanks[] = {0, -1, -2};
  for (int i = 0; i < 3; ++i) {
    // Ranks start at 1, so each of these must be refused with the handle left invalid and unequal
    // to the valid first. For i = 1 the rank is -1 and the label is labels[2], "6" in the first
    // run of Node49 and "16" in the second.
    if (root.GetVertexRefByRank(refusedRanks[i], refused) || refused.IsValid() ||
        first == refused) {
      return check.Fail(labels[i + 1]);
    }
    refused = invalidVertex;
  }
  return 0;
}

}  // namespace

// Runs the same adds and lookups twice, first with the state the storage opens with and then with
// VD_NOVERTEXCACHE set. Both runs must give the same results; only the labels differ.
int Node49() {
  const CheckReport check{"node49", 49};
  vd_Storage storage;
  vd_Node root;
  vd_Vertex first;
  vd_Vertex refused;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  if (root.VertexCount() != 0) return check.Fail("2");
  static const char* const kCached[4] = {"4", "5", "6", "7"};
  if (int f = AddAndLookUp(check, root, "3", kCached, first, refused)) return f;
  storage.Delete();
  if (storage.IsValid()) return check.Fail("8");
  if (root.IsValid() || first.IsValid() || refused.IsValid()) return check.Fail("8");
  if (!OpenFreshStorage("foo.db", storage)) return check.Fail("9");
  if (!storage.IsValid()) return check.Fail("10");
  // The flag is added to the current state, so the other flags keep their values. It is set before
  // the root is fetched and any vertex is added, so the whole second run happens with it on.
  storage.SetState(storage.GetState() | VD_NOVERTEXCACHE);
  if ((storage.GetState() & VD_NOVERTEXCACHE) == 0) return check.Fail("11.1");
  // The count of 0 shows that nothing of the first run is left in the new storage, so ranks start
  // again at 1.
  if (!GetValidRoot(storage, root) || root.VertexCount() != 0) return check.Fail("12");
  static const char* const kUncached[4] = {"14", "15", "16", "17"};
  if (int f = AddAndLookUp(check, root, "13", kUncached, first, refused)) return f;
  storage.Delete();
  return 0;
}

}  // namespace node_checks
