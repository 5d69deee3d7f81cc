// check_node_build.cc: node1 and node4 to node16: building nodes and
// vertices, 256 of each, values of every kind set and read by name and by
// rank through the typed overloads and through vd_Value, and what handles
// answer once their storage is closed or deleted.
#include <cstdio>

#include "check_node.h"

namespace node_checks {

namespace {

// Node10 to Node13 and Node15 write this double through ApplyCycleValue, while Node14 and Node16
// pass literals of their own. ReadCycleValue is given no double, so changing the constant leaves
// no argument to keep in step at the reading calls.
const double kDouble = 3.145678;

}  // namespace

// Ten children share the name "n1" and a single handle, which each add binds to the newest child.
// The count of 10 in step 4 shows that a repeated name appends another vertex instead of replacing
// the earlier one.
int Node1() {
  const CheckReport check{"node1", 1};
  vd_Storage storage;
  vd_Node root;
  vd_Node node;
  int rank = 0;
  // Its step 0 line keeps the check's old misspelt name.
  if (!OpenFreshStorage("foo.db", storage)) return FailLine(1, "test nod1 failed (step 0)\n");
  if (!storage.IsValid()) return check.Fail("1");
  if (!GetValidRoot(storage, root)) return check.Fail("2");
  for (int i = 0; i < 10; ++i) {
    // Root and child are compared in both orders, so == has to answer the same whichever handle
    // stands on the left.
    if (!root.AddNode("n1", VD_IOLAST, rank, node) || !node.IsValid() || node.IsRoot() ||
        root == node || node == root) {
      return FailStep(check, "3.%d", i);
    }
  }
  if (root.VertexCount() != 10) return check.Fail("4");
  storage.Delete();
  if (storage.IsValid()) return check.Fail("5");
  // The root handle is still held here, after Delete and after the storage handle is given up, and
  // it must report itself invalid instead of keeping the storage usable.
  storage = invalidStorage;
  if (root.IsValid()) return check.Fail("4");
  return 0;
}

// Writes 256 vertices named "f", commits, closes and reopens the file, and expects to count them
// again. The second half depends on the reopened file, so nothing between the commit and the
// reopen may delete or empty it.
int Node4() {
  const CheckReport check{"node4", 4};
  vd_Storage storage;
  vd_Node root;
  int rank = 0;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  if (root.VertexCount() != 0) return check.Fail("3");
  // pass starts at 1 so that it equals the expected count after each add: the first add must give
  // 1 and the last 256.
  for (int pass = 1; pass <= 256; ++pass) {
    if (!root.AddVertex("f", VD_IOLAST, rank, 34)) return FailStep(check, "4.%d.1", pass);
    if (root.VertexCount() != pass) return FailStep(check, "4.%d.2", pass);
  }
  storage.Commit();
  // Giving up the handle closes the storage before the reopen. Assigning the new vd_Storage
  // directly would construct it first, while the old one was still open on the same file. Root was
  // fetched from the closed storage, so it must turn invalid even though its handle still exists.
  storage = invalidStorage;
  if (root.IsValid()) return check.Fail("5");
  // Opened with the plain constructor and not with OpenFreshStorage, because the contents written
  // above have to be there for step 8.
  storage = vd_Storage("foo.db", VD_METAKIT);
  if (!storage.IsValid()) return check.Fail("6");
  if (!storage.GetRootNode(root) || !root.IsValid()) return check.Fail("7");
  if (!root.IsRoot()) return check.Fail("7");
  if (root.VertexCount() != 256) return check.Fail("8");
  storage.Delete();
  if (storage.IsValid()) return check.Fail("9");
  storage = invalidStorage;
  if (root.IsValid()) return check.Fail("10");
  // An invalid root must not go on answering with the count it had before the delete.
  if (root.VertexCount() == 256) return check.Fail("11");
  return 0;
}

// Turns an integer vertex into one that holds a node. SetNthNode works on the first "f" in place,
// so root still counts 1 vertex afterwards, and the node it hands back is empty with root as its
// parent.
int Node5() {
  const CheckReport check{"node5", 5};
  vd_Storage storage;
  vd_Node root;
  vd_Node node;
  vd_Node parent;
  int rank = 0;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  if (!root.AddVertex("f", VD_IOLAST, rank, 33)) return check.Fail("3");
  if (root.VertexCount() != 1) return check.Fail("4");
  if (!root.SetNthNode("f", 1, node)) return check.Fail("5");
  if (!node.IsValid()) return check.Fail("6");
  if (node.VertexCount() != 0) return check.Fail("7");
  if (root.VertexCount() != 1) return check.Fail("8");
  if (!node.GetParent(1, parent)) return check.Fail("9");
  if (!parent.IsValid()) return check.Fail("10");
  if (!Same(parent, root)) return check.Fail("11");
  storage.Delete();
  if (storage.IsValid()) return check.Fail("12");
  storage = invalidStorage;
  if (root.IsValid()) return check.Fail("13");
  if (node.IsValid() || parent.IsValid()) return check.Fail("13");
  // Asking an invalid node for its parent has to fail by returning false; the step counts a true
  // result as the failure.
  if (node.GetParent(1, parent)) return check.Fail("14");
  return 0;
}

// Repeats the in-place conversion one level down, giving the chain root, node, inner. Both
// vertices are named "f", which shows that names are looked up within their own node. The single
// Delete must then invalidate the handles at all three depths.
int Node6() {
  const CheckReport check{"node6", 6};
  vd_Storage storage;
  vd_Node root;
  vd_Node node;
  vd_Node inner;
  int rank = 0;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  if (!root.AddVertex("f", VD_IOLAST, rank, 33)) return check.Fail("3");
  if (root.VertexCount() != 1) return check.Fail("4");
  if (!root.SetNthNode("f", 1, node)) return check.Fail("5");
  if (!node.IsValid()) return check.Fail("6");
  if (node.VertexCount() != 0) return check.Fail("7");
  if (root.VertexCount() != 1) return check.Fail("8");
  if (!node.AddVertex("f", VD_IOLAST, rank, 33)) return check.Fail("9");
  if (node.VertexCount() != 1) return check.Fail("10");
  if (!node.SetNthNode("f", 1, inner)) return check.Fail("11");
  if (!inner.IsValid()) return check.Fail("12");
  if (inner.VertexCount() != 0) return check.Fail("13");
  storage.Delete();
  if (storage.IsValid()) return check.Fail("14");
  if (root.IsValid() || node.IsValid() || inner.IsValid()) return check.Fail("14");
  return 0;
}

// Runs the same handles through two storages on one file name. The first storage is deleted while
// root, node and parent still refer to it; they must go invalid, then be usable again once they
// are bound to objects of the second storage.
int Node7() {
  const CheckReport check{"node7", 7};
  vd_Storage storage;
  vd_Storage second;
  vd_Node root;
  vd_Node node;
  vd_Node parent;
  vd_Vertex vertex;
  int rank = 0;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  if (!root.AddVertex("f1", VD_IOFIRST, rank, 0)) return check.Fail("3");
  if (!root.SetNthNode("f1", 1, node)) return check.Fail("4");
  if (!node.IsValid()) return check.Fail("5");
  if (!node.GetParent(1, parent)) return check.Fail("6");
  if (!parent.IsValid()) return check.Fail("7");
  if (!Same(parent, root)) return check.Fail("8");
  storage.Delete();
  if (storage.IsValid()) return check.Fail("9");
  if (root.IsValid() || node.IsValid() || parent.IsValid()) return check.Fail("10");
  // A separate handle is used for the second storage, so the first one stays in scope, deleted but
  // not reset, while the file is created anew.
  if (!OpenFreshStorage("foo.db", second)) return check.Fail("11.0");
  if (!second.IsValid()) return check.Fail("11");
  if (!GetValidRoot(second, root)) return check.Fail("12");
  if (!root.AddNodeRef("f1", VD_IOFIRST, rank, node, vertex) || !node.IsValid() ||
      !vertex.IsValid()) {
    return check.Fail("13");
  }
  if (!node.GetParent(1, parent)) return check.Fail("14");
  if (!parent.IsValid()) return check.Fail("15");
  if (!Same(parent, root)) return check.Fail("16");
  // GetNode gives the node that contains the vertex, here root, and not the child node that is the
  // vertex's value. Get is the call that reads the value.
  if (!vertex.GetNode(parent) || !parent.IsValid() || !Same(parent, root)) {
    return check.Fail("17");
  }
  second.Delete();
  if (second.IsValid()) return check.Fail("18");
  if (root.IsValid() || node.IsValid() || parent.IsValid() || vertex.IsValid()) {
    return check.Fail("19");
  }
  return 0;
}

// Holds 256 child handles at once, one per array slot, so adding a later child must work while all
// the earlier ones are still referenced. Each child is checked for rank, emptiness and parent
// straight after its add.
int Node8() {
  const CheckReport check{"node8", 8};
  vd_Storage storage;
  vd_Node root;
  vd_Node parent;
  vd_Node nodes[256];
  int rank = 0;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  for (int i = 0; i < 256; ++i) {
    if (!root.AddNode(NameOf("n%d", i), VD_IOLAST, rank, nodes[i])) {
      return FailStep(check, "3.1.%d", i);
    }
    if (!nodes[i].IsValid()) return FailStep(check, "3.2.%d", i);
    if (rank != i + 1) return FailStep(check, "3.3.%d", i);
    if (root.VertexCount() != i + 1) return FailStep(check, "3.4.%d", i);
    if (nodes[i].VertexCount() != 0) return FailStep(check, "3.5.%d", i);
    if (!nodes[i].GetParent(1, parent)) return FailStep(check, "3.6.%d", i);
    if (!parent.IsValid()) return FailStep(check, "3.7.%d", i);
    if (!Same(parent, root)) return FailStep(check, "3.8.%d", i);
  }
  storage.Delete();
  if (storage.IsValid()) return check.Fail("4");
  if (root.IsValid() || parent.IsValid()) return check.Fail("5");
  return 0;
}

// Compares two ways of reaching one node: the handle returned when rank 22 is converted, and the
// one read back from that rank. Build256 counts names from 0, so rank 22 is the vertex "f21",
// which held the value 21 before the conversion.
int Node9() {
  const CheckReport check{"node9", 9};
  vd_Storage storage;
  vd_Node root;
  vd_Node node;
  vd_Node parent;
  vd_Node read;
  int rank = 0;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  // The first label is the one for a wrong rank and the second for a wrong count. Here they are
  // 3.2 and 3.3; Node10 to Node14 pass them the other way round, so the same step number means
  // different things in those checks.
  if (int f = Build256(check, root, rank, "f%d", "3.2", "3.3")) return f;
  if (!root.SetNodeByRank(22, node)) return check.Fail("4");
  if (!node.IsValid()) return check.Fail("5");
  if (root.VertexCount() != 256) return check.Fail("6");
  if (!node.GetParent(1, parent)) return check.Fail("7");
  if (!parent.IsValid()) return check.Fail("8");
  if (!Same(parent, root)) return check.Fail("9");
  if (!root.GetVertexByRank(22, read)) return check.Fail("10");
  if (!read.IsValid()) return check.Fail("11");
  if (!Same(read, node)) return check.Fail("12");
  storage.Delete();
  if (storage.IsValid()) return check.Fail("13");
  if (root.IsValid() || node.IsValid() || parent.IsValid() || read.IsValid()) {
    return check.Fail("14");
  }
  return 0;
}

// Writes by name and occurrence, then reads the same way through vd_Value, which carries the kind
// and the value together. Doubles are compared by kind only; the other kinds are compared by
// content too.
int Node10() {
  const CheckReport check{"node10", 10};
  vd_Storage storage;
  vd_Node root;
  int rank = 0;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  if (int f = Build256(check, root, rank, "f1", "3.3", "3.2")) return f;
  for (int j = 0; j < 256; ++j) {
    // Each vertex is named "f1", so the nth occurrence of the name is also the vertex at rank n.
    // That is why n serves both SetNthVertex and VertexTypeByRank: j = 0 addresses occurrence 1 at
    // rank 1.
    const int n = j + 1;
    const vd_VertexType type = CycleType(j);
    // ApplyCycleValue calls the lambda with the value of the kind that j selects. The parameter
    // pack lets one lambda reach each SetNthVertex overload, including those that take more than
    // one argument for a value.
    if (!ApplyCycleValue(j, j, kDouble,
                         [&](auto... value) { return root.SetNthVertex("f1", n, value...); })) {
      return FailStep(check, "4.1.%d", j);
    }
    if (root.VertexTypeByRank(n) != type) return FailStep(check, "4.2.%d", j);
    vd_Value value;
    if (!root.GetNthVertex("f1", n, value)) return FailStep(check, "4.3.%d", j);
    if (value.vertexType != type) return FailStep(check, "4.4.%d", j);
    if (type == VD_VTINT && value.integerValue != j) {
      return FailLine(10, "test node10 failed (step 4.5.%d, %d)\n", j, value.integerValue);
    }
    if (type == VD_VTSTRING && !TextEquals(value.stringValue, kHelloThere)) {
      // The string may be null when the comparison fails, and printing a null pointer with %s is
      // undefined, so the message substitutes a text.
      return FailLine(10, "test node10 failed (step 4.5.%d, %s)\n", j,
                      value.stringValue != nullptr ? value.stringValue : "(null)");
    }
    if (type == VD_VTBINARY) {
      if (!BytesAreHelloThere(value.bytesValue, value.bytesLength)) {
        return FailStep(check, "4.5.%d", j);
      }
      if (value.bytesLength != kHelloThereBytes) return FailStep(check, "4.6.%d", j);
    }
  }
  storage.Delete();
  if (storage.IsValid()) return check.Fail("5");
  return 0;
}

// Writes as Node10 does but reads through the typed overloads, where the output variable's type
// selects the kind, so no vd_Value is involved.
int Node11() {
  const CheckReport check{"node11", 11};
  vd_Storage storage;
  vd_Node root;
  int rank = 0;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  if (int f = Build256(check, root, rank, "f1", "3.3", "3.2")) return f;
  for (int j = 0; j < 256; ++j) {
    const int n = j + 1;
    if (!ApplyCycleValue(j, j, kDouble,
                         [&](auto... value) { return root.SetNthVertex("f1", n, value...); })) {
      return FailStep(check, "4.1.%d", j);
    }
    if (root.VertexTypeByRank(n) != CycleType(j)) return FailStep(check, "4.2.%d", j);
    // The lambda takes its outputs by reference, since GetNthVertex has to fill variables that
    // ReadCycleValue then inspects. The switch only turns the outcome into this check's step
    // number. An outcome with no case would drop out of the switch and pass, so a new CycleRead
    // value needs a case in each of these switches.
    switch (
        ReadCycleValue(j, j, [&](auto&... out) { return root.GetNthVertex("f1", n, out...); })) {
      case CycleRead::kOk:
        break;
      case CycleRead::kReadFailed:
        return FailStep(check, "4.3.%d", j);
      case CycleRead::kValueWrong:
        return FailStep(check, "4.4.%d", j);
      case CycleRead::kLengthWrong:
        return FailStep(check, "4.5.%d", j);
    }
  }
  storage.Delete();
  if (storage.IsValid()) return check.Fail("5");
  return 0;
}

// Writes by name and reads by rank. The names differ, "f0" to "f255", so each is occurrence 1 of
// its name while its rank is j + 1: "f5" is written as ("f5", 1) and read at rank 6.
int Node12() {
  const CheckReport check{"node12", 12};
  vd_Storage storage;
  vd_Node root;
  int rank = 0;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  if (int f = Build256(check, root, rank, "f%d", "3.3", "3.2")) return f;
  for (int j = 0; j < 256; ++j) {
    const NameOf name("f%d", j);
    if (!ApplyCycleValue(j, j, kDouble,
                         [&](auto... value) { return root.SetNthVertex(name, 1, value...); })) {
      return FailStep(check, "4.1.%d", j);
    }
    if (root.VertexTypeByRank(j + 1) != CycleType(j)) return FailStep(check, "4.2.%d", j);
    switch (
        ReadCycleValue(j, j, [&](auto&... out) { return root.GetVertexByRank(j + 1, out...); })) {
      case CycleRead::kOk:
        break;
      case CycleRead::kReadFailed:
        return FailStep(check, "4.3.%d", j);
      case CycleRead::kValueWrong:
        return FailStep(check, "4.4.%d", j);
      case CycleRead::kLengthWrong:
        return FailStep(check, "4.5.%d", j);
    }
  }
  storage.Delete();
  if (storage.IsValid()) return check.Fail("5");
  return 0;
}

// Combines the distinct names of Node12 with the vd_Value reads of Node10, this time fetching the
// value by rank.
int Node13() {
  const CheckReport check{"node13", 13};
  vd_Storage storage;
  vd_Node root;
  int rank = 0;
  if (int f = OpenWithRoot(check, "foo.db", storage, root, "0", "0", "1")) return f;
  // Root is fetched a second time into the handle OpenWithRoot already filled. The labels passed
  // to that call end at 1, which leaves step 2 for this fetch.
  if (!GetValidRoot(storage, root)) return check.Fail("2");
  if (int f = Build256(check, root, rank, "f%d", "3.3", "3.2")) return f;
  for (int j = 0; j < 256; ++j) {
    const NameOf name("f%d", j);
    const vd_VertexType type = CycleType(j);
    if (!ApplyCycleValue(j, j, kDouble,
                         [&](auto... value) { return root.SetNthVertex(name, 1, value...); })) {
      return FailStep(check, "4.1.%d", j);
    }
    if (root.VertexTypeByRank(j + 1) != type) return FailStep(check, "4.2.%d", j);
    vd_Value value;
    if (!root.GetVertexByRank(j + 1, value)) return FailStep(check, "4.3.%d", j);
    switch (type) {
      case VD_VTINT:
        if (value.vertexType != type) return FailStep(check, "4.4.%d", j);
        if (value.integerValue != j) return FailStep(check, "4.5.%d", j);
        break;
      // A wrong kind is reported as 4.5 for a double and as 4.4 for the other kinds, so a 4.5 line
      // has to be read together with the kind that j selects.
      case VD_VTDOUBLE:
        if (value.vertexType != type) return FailStep(check, "4.5.%d", j);
        break;
      case VD_VTSTRING:
        if (value.vertexType != type) return FailStep(check, "4.4.%d", j);
        if (!TextEquals(value.stringValue, kHelloThere)) return FailStep(check, "4.5.%d", j);
        break;
      default:
        if (value.vertexType != type) return FailStep(check, "4.4.%d", j);
        if (value.bytesLength != kHelloThereBytes) return FailStep(check, "4.5.%d", j);
        if (!BytesAreHelloThere(value.bytesValue, value.bytesLength)) {
          return FailStep(check, "4.6.%d", j);
        }
        break;
    }
  }
  storage.Delete();
  if (storage.IsValid()) return check.Fail("5");
  return 0;
}

// The reverse of Node12: values are written by rank and read back by name and occurrence. With one
// shared name, rank j + 1 and occurrence j + 1 of "f1" must be the same vertex.
int Node14() {
  const CheckReport check{"node14", 14};
  vd_Storage storage;
  vd_Node root;
  int rank = 0;
  if (int f = OpenWithRoot(check, "foo.db", storage, root, "0", "0", "1")) return f;
  if (!GetValidRoot(storage, root)) return check.Fail("2");
  if (int f = Build256(check, root, rank, "f1", "3.3", "3.2")) return f;
  for (int j = 0; j < 256; ++j) {
    if (!ApplyCycleValue(j, j, 3.14567,
                         [&](auto... value) { return root.SetVertexByRank(j + 1, value...); })) {
      return FailStep(check, "4.1.%d", j);
    }
    if (root.VertexTypeByRank(j + 1) != CycleType(j)) return FailStep(check, "4.2.%d", j);
    switch (ReadCycleValue(j, j,
                           [&](auto&... out) { return root.GetNthVertex("f1", j + 1, out...); })) {
      case CycleRead::kOk:
        break;
      case CycleRead::kReadFailed:
        return FailStep(check, "4.3.%d", j);
      case CycleRead::kValueWrong:
        return FailStep(check, "4.4.%d", j);
      case CycleRead::kLengthWrong:
        return FailStep(check, "4.5.%d", j);
    }
  }
  storage.Delete();
  if (storage.IsValid()) return check.Fail("5");
  return 0;
}

// Adds each vertex with its final value instead of overwriting an integer first, so the typed
// AddVertex overloads are what is exercised.
int Node15() {
  const CheckReport check{"node15", 15};
  vd_Storage storage;
  vd_Node root;
  int rank = 0;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  for (int i = 0; i < 256; ++i) {
    if (!ApplyCycleValue(i, i, kDouble, [&](auto... value) {
          return root.AddVertex("f1", VD_IOLAST, rank, value...);
        })) {
      return FailStep(check, "3.1.%d", i);
    }
    // The read uses the rank that the add has just stored through the captured variable. A wrong
    // rank from AddVertex would therefore show up as a failed or wrong read.
    switch (
        ReadCycleValue(i, i, [&](auto&... out) { return root.GetVertexByRank(rank, out...); })) {
      case CycleRead::kOk:
        break;
      case CycleRead::kReadFailed:
        return FailStep(check, "3.2.%d", i);
      case CycleRead::kValueWrong:
        return FailStep(check, "3.3.%d", i);
      case CycleRead::kLengthWrong:
        return FailStep(check, "3.4.%d", i);
    }
  }
  storage.Delete();
  if (storage.IsValid()) return check.Fail("4");
  return 0;
}

// Covers the AddVertexRef overloads, which also return a handle to the new vertex. Only the
// handle, rank and count are checked; the values are not read back.
int Node16() {
  const CheckReport check{"node16", 16};
  vd_Storage storage;
  vd_Node root;
  vd_Vertex vertex;
  int rank = 0;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  for (int i = 1; i <= 256; ++i) {
    // i is the rank and count expected after the add, while k, one less, selects the kind and
    // appears in the labels, so labels start at 0 as in the other checks.
    const int k = i - 1;
    if (!ApplyCycleValue(k, k, 3.16, [&](auto... value) {
          // The vertex handle follows the expanded value arguments, because each overload takes it
          // last, whatever number of arguments the value needs.
          return root.AddVertexRef("f1", VD_IOLAST, rank, value..., vertex);
        })) {
      return FailStep(check, "3.1.%d", k);
    }
    if (!vertex.IsValid()) return FailStep(check, "3.2.%d", k);
    if (rank != i) return FailStep(check, "3.3.%d", k);
    if (root.VertexCount() != i) return FailStep(check, "3.4.%d", k);
  }
  storage.Delete();
  if (storage.IsValid()) return check.Fail("4");
  return 0;
}

}  // namespace node_checks
