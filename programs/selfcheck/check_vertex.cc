// check_vertex.cc: the vertex group (vertex1 to vertex15): adding vertices of
// every kind and reading them back through vd_Value and the typed getters,
// overwriting values, node-valued vertices, detaching, names and renaming,
// the containing node and storage, handle assignment, user data, and the
// stable state of the storage around vertex changes.
#include <cstdio>
#include <cstring>

#include "check_support.h"

namespace {

// The double that AddFiveKinds stores. The checks that read it back test that the read succeeds
// and, where they ask, that the type is right, but they never compare the number itself.
const double kDouble = 3.145678;

// The five-kind set: 256 appends to root named nameFormat of i (a fixed
// name needs no %d) with the value cycle for i; a failed add prints 6.1.%d.
int AddFiveKinds(const CheckReport& check, const vd_Node& root, const char* nameFormat) {
  // AddVertex writes the new vertex's rank here. This helper does not test it; Add256 is the one
  // that checks ranks and counts.
  int rank = 0;
  // 256 is 51 full cycles of five and one more, so the set holds 51 * 2 + 1 = 103 ints and 51 each
  // of doubles, strings and byte blocks. The readers rely on index i sitting at rank i + 1, so the
  // root must be empty at the start.
  for (int i = 0; i < 256; ++i) {
    const NameOf name(nameFormat, i);
    // The pack is one value for ints, doubles and strings, and a pointer with its length for
    // bytes, so overload resolution picks the AddVertex that fits the kind.
    if (!ApplyCycleValue(i, i, kDouble, [&](auto... value) {
          return root.AddVertex(name, VD_IOLAST, rank, value...);
        })) {
      return FailStep(check, "6.1.%d", i);
    }
  }
  return 0;
}

// 256 appends of name (nameFormat of i) = 23, or of the value i when
// valueIsIndex: add (label.1.%d), rank i+1 (label.2.%d), count i+1
// (label.3.%d).
int Add256(const CheckReport& check, const vd_Node& node, const char* nameFormat, const char* label,
           bool valueIsIndex = false) {
  // The rank and count tests below hold only if node has no vertices on entry; on a node that
  // already had one, the first add would fail at label.2.0.
  int rank = 0;
  for (int i = 0; i < 256; ++i) {
    // With a fixed name such as "f1" all 256 vertices share it, which is allowed here. The
    // temporary NameOf lives until the whole condition is evaluated, so the text outlasts the
    // call.
    if (!node.AddVertex(NameOf(nameFormat, i), VD_IOLAST, rank, valueIsIndex ? i : 23)) {
      return FailStep(check, "%s.1.%d", label, i);
    }
    // Appending must put each vertex last: for i = 0 the rank is 1, for i = 255 it is 256, and the
    // count has to agree at each step.
    if (rank != i + 1) return FailStep(check, "%s.2.%d", label, i);
    if (node.VertexCount() != i + 1) return FailStep(check, "%s.3.%d", label, i);
  }
  return 0;
}

// Ends a passing check: the storage is deleted and must then be invalid.
int DeleteAndEnd(const CheckReport& check, vd_Storage& storage, const char* label) {
  // The test goes through the same handle that asked for the deletion, so a handle that still
  // claims to be valid afterwards fails the check under label.
  storage.Delete();
  if (storage.IsValid()) return check.Fail(label);
  return 0;
}

// Reads the five-kind set back through the generic vd_Value, so both the reported type and the
// field belonging to that type are tested.
int Vertex1() {
  const CheckReport check{"vertex1", 1};
  vd_Storage storage;
  vd_Node root;
  vd_Vertex vertex;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  if (int f = AddFiveKinds(check, root, "f1")) return f;
  for (int j = 0; j < 256; ++j) {
    // Ranks start at 1 while the cycle index starts at 0. Index 8, for example, is at rank 9 and
    // holds a string, since 8 mod 5 is 3.
    if (!root.GetVertexRefByRank(j + 1, vertex)) return FailStep(check, "7.1.%d", j);
    if (!vertex.IsValid()) return FailStep(check, "7.2.%d", j);
    vd_Value value;
    if (!vertex.Get(value)) return FailStep(check, "7.3.%d", j);
    const vd_VertexType type = CycleType(j);
    if (value.vertexType != type) return FailStep(check, "7.4.%d", j);
    // Stays true for doubles, whose value is not compared; the type test above is what covers
    // them.
    bool expected = true;
    if (type == VD_VTINT) expected = value.integerValue == j;
    if (type == VD_VTSTRING) expected = TextEquals(value.stringValue, kHelloThere);
    if (type == VD_VTBINARY) {
      // The length has to be tested as well, because BytesAreHelloThere compares only as far as
      // the block reaches and would accept a shorter one.
      expected = value.bytesLength == kHelloThereBytes &&
                 BytesAreHelloThere(value.bytesValue, value.bytesLength);
    }
    if (!expected) return FailStep(check, "7.5.%d", j);
  }
  return DeleteAndEnd(check, storage, "8");
}

// Turns an integer vertex into a node with 256 vertices of its own, detaches it, and requires
// every handle into the detached part to stay valid. It then closes the storage with those handles
// still in scope.
int Vertex7() {
  const CheckReport check{"vertex7", 7};
  vd_Storage storage;
  vd_Node root;
  vd_Node child;
  vd_Vertex held;
  vd_Vertex inner;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  if (int f = Add256(check, root, "f1", "6")) return f;
  if (!root.GetVertexRefByRank(23, held)) return check.Fail("7");
  if (!held.IsValid()) return check.Fail("8");
  // SetNode replaces the integer 23 with a new node and hands it back in child. Add256 below then
  // needs that node to be empty, as its first add must get rank 1.
  if (!held.SetNode(child)) return check.Fail("9");
  if (!child.IsValid()) return check.Fail("10");
  if (int f = Add256(check, child, "f1", "11")) return f;
  if (!child.GetVertexRefByRank(23, inner)) return check.Fail("12");
  if (!inner.IsValid()) return check.Fail("13");
  // Detaching removes the vertex from root but must leave the handle usable, so validity and the
  // detached state are tested together.
  if (!held.Detach() || !held.IsValid() || !held.IsDetached()) return check.Fail("14");
  if (!root.IsValid()) return check.Fail("15");
  // One of the 256 vertices has left root. The 256 added to child do not count here, because
  // VertexCount covers the node's own vertices.
  if (root.VertexCount() != 255) return check.Fail("16");
  if (!held.IsValid()) return check.Fail("17");
  if (!child.IsValid()) return check.Fail("18");
  if (!inner.IsValid()) return check.Fail("19");
  if (!storage.IsValid()) return check.Fail("20");
  // The storage closes under the node and vertex handles still held.
  storage = invalidStorage;
  // The first storage handle has been given up, so the storage is opened again by name in order to
  // delete it.
  vd_Storage reopened("foo.db", VD_METAKIT);
  reopened.Delete();
  return 0;
}

// Reads the same set as Vertex1, but through the typed Get overloads of the vertex instead of
// vd_Value.
int Vertex2() {
  const CheckReport check{"vertex2", 2};
  vd_Storage storage;
  vd_Node root;
  vd_Vertex vertex;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  if (int f = AddFiveKinds(check, root, "f1")) return f;
  for (int j = 0; j < 256; ++j) {
    if (!root.GetVertexRefByRank(j + 1, vertex)) return FailStep(check, "7.1.%d", j);
    if (!vertex.IsValid()) return FailStep(check, "7.2.%d", j);
    // The getter writes straight into ReadCycleValue's locals, hence the references. The int local
    // starts at j + 1, so a Get that reports success without writing is caught as a wrong value.
    switch (ReadCycleValue(j, j, [&](auto&... out) { return vertex.Get(out...); })) {
      case CycleRead::kOk:
        break;
      case CycleRead::kValueWrong:
        // A wrong int or string prints 7.6, while wrong bytes share 7.5 with failed reads and
        // wrong lengths.
        if (CycleType(j) != VD_VTBINARY) return FailStep(check, "7.6.%d", j);
        return FailStep(check, "7.5.%d", j);
      case CycleRead::kReadFailed:
      case CycleRead::kLengthWrong:
        return FailStep(check, "7.5.%d", j);
    }
  }
  return DeleteAndEnd(check, storage, "8");
}

// Overwrites each vertex with another value of its own kind through the vertex handle and reads it
// back through root by rank, which shows that the change reached the stored vertex and not just
// the handle.
int Vertex3() {
  const CheckReport check{"vertex3", 3};
  static const char kGoodbye[] = "goodbye, now";
  const int kGoodbyeBytes = sizeof kGoodbye;  // 13, with the zero byte
  vd_Storage storage;
  vd_Node root;
  vd_Vertex vertex;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  if (int f = AddFiveKinds(check, root, "f1")) return f;
  for (int i = 1; i <= 256; ++i) {
    // i is the rank and j the cycle index, so the kind chosen here matches what AddFiveKinds
    // stored: rank 5 has j = 4 and holds bytes.
    const int j = i - 1;
    if (!root.GetVertexRefByRank(i, vertex)) return FailStep(check, "7.1.%d", j);
    if (!vertex.IsValid()) return FailStep(check, "7.2.%d", j);
    bool set = false;
    bool read = false;
    bool expected = true;
    switch (CycleType(j)) {
      case VD_VTINT: {
        set = vertex.Set(33);
        int value = 0;
        // A failed Set skips the read. The tests after the switch then run in the order set, read,
        // value, so the earliest failure is the one reported.
        read = set && root.GetVertexByRank(i, value);
        expected = value == 33;
        break;
      }
      case VD_VTDOUBLE: {
        set = vertex.Set(12.3456);
        double value = 0;
        read = set && root.GetVertexByRank(i, value);
        // expected keeps its initial true, because the double is read but not compared.
        break;
      }
      case VD_VTSTRING: {
        set = vertex.Set(kGoodbye);
        const char* value = nullptr;
        read = set && root.GetVertexByRank(i, value);
        expected = TextEquals(value, kGoodbye);
        break;
      }
      default: {
        // The new block has 13 bytes where the old one had 12, so a length left over from the
        // first value would be noticed.
        set = vertex.Set(static_cast<const void*>(kGoodbye), kGoodbyeBytes);
        const void* bytes = nullptr;
        int length = 0;
        read = set && root.GetVertexByRank(i, bytes, length);
        // The length is compared first, so memcmp runs only on a block that has all 13 bytes.
        expected = length == kGoodbyeBytes && bytes != nullptr &&
                   std::memcmp(bytes, kGoodbye, kGoodbyeBytes) == 0;
        break;
      }
    }
    if (!set) return FailStep(check, "7.5.%d", j);
    if (!read) return FailStep(check, "7.6.%d", j);
    if (!expected) return FailStep(check, "7.7.%d", j);
  }
  return DeleteAndEnd(check, storage, "8");
}

// Adds a node to root and reads it back through the vertex that holds it; both routes must lead to
// the same node.
int Vertex4() {
  const CheckReport check{"vertex4", 4};
  vd_Storage storage;
  vd_Node root;
  vd_Node made;
  vd_Node read;
  vd_Vertex vertex;
  int rank = 0;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  if (!root.AddNode("f1", VD_IOLAST, rank, made)) return check.Fail("6");
  if (!made.IsValid()) return check.Fail("7");
  // Adding a node counts as one vertex of its parent.
  if (root.VertexCount() != 1) return check.Fail("8");
  if (!root.GetVertexRefByRank(1, vertex)) return check.Fail("9");
  if (!vertex.IsValid()) return check.Fail("10");
  if (!vertex.Get(read)) return check.Fail("11");
  if (!read.IsValid()) return check.Fail("12");
  if (!Same(read, made)) return check.Fail("13");
  return DeleteAndEnd(check, storage, "13");
}

// The reverse of Vertex4: the vertex begins as the integer 23, becomes a node through SetNode, and
// the node is then read through root by rank.
int Vertex5() {
  const CheckReport check{"vertex5", 5};
  vd_Storage storage;
  vd_Node root;
  vd_Node made;
  vd_Node read;
  vd_Vertex vertex;
  int rank = 0;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  if (!root.AddVertexRef("f1", VD_IOLAST, rank, 23, vertex)) return check.Fail("6");
  if (!vertex.IsValid()) return check.Fail("7");
  if (!vertex.SetNode(made)) return check.Fail("8");
  if (!made.IsValid()) return check.Fail("9");
  // Changing the value to a node must reuse the vertex, so the count stays at 1.
  if (root.VertexCount() != 1) return check.Fail("10");
  if (!root.GetVertexByRank(1, read)) return check.Fail("11");
  if (!read.IsValid()) return check.Fail("12");
  if (!Same(read, made)) return check.Fail("13");
  return DeleteAndEnd(check, storage, "14");
}

// The plain case of Vertex7: detaches an integer vertex from the middle of root and expects 255
// left, with both the root and the vertex handle still valid.
int Vertex6() {
  const CheckReport check{"vertex6", 6};
  vd_Storage storage;
  vd_Node root;
  vd_Vertex vertex;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  if (int f = Add256(check, root, "f1", "6")) return f;
  if (!root.GetVertexRefByRank(23, vertex)) return check.Fail("7");
  if (!vertex.IsValid()) return check.Fail("8");
  if (!vertex.Detach()) return check.Fail("9");
  if (!root.IsValid()) return check.Fail("10");
  if (root.VertexCount() != 255) {
    return FailLine(6, "test vertex6 failed (step 11), %d %d\n", 255, root.VertexCount());
  }
  if (!vertex.IsValid()) return check.Fail("12");
  return DeleteAndEnd(check, storage, "13");
}

// Gives each vertex its own name, "f0" to "f255", and checks name, type and value together. Index
// 12, for example, is at rank 13, is named "f12" and holds a double.
int Vertex8() {
  const CheckReport check{"vertex8", 8};
  vd_Storage storage;
  vd_Node root;
  vd_Vertex vertex;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  if (int f = AddFiveKinds(check, root, "f%d")) return f;
  for (int j = 0; j < 256; ++j) {
    if (!root.GetVertexRefByRank(j + 1, vertex)) return FailStep(check, "7.1.%d", j);
    if (!vertex.IsValid()) return FailStep(check, "7.2.%d", j);
    const char* name = vertex.Name();
    // TextEquals would also reject a null name; testing it apart gives a missing name and a wrong
    // name different labels.
    if (name == nullptr) return FailStep(check, "7.3.%d", j);
    if (!TextEquals(name, NameOf("f%d", j))) return FailStep(check, "7.4.%d", j);
    if (vertex.Type() != CycleType(j)) return FailStep(check, "7.5.%d", j);
    switch (ReadCycleValue(j, j, [&](auto&... out) { return vertex.Get(out...); })) {
      case CycleRead::kOk:
        break;
      case CycleRead::kReadFailed:
        return FailStep(check, "7.6.%d", j);
      case CycleRead::kValueWrong:
      case CycleRead::kLengthWrong:
        return FailStep(check, "7.7.%d", j);
    }
  }
  return DeleteAndEnd(check, storage, "8");
}

// Renames every vertex from "f%d" to "g%d" and requires the new name both from root by rank and
// from the handle used for renaming.
int Vertex9() {
  const CheckReport check{"vertex9", 9};
  vd_Storage storage;
  vd_Node root;
  vd_Vertex vertex;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  if (int f = Add256(check, root, "f%d", "6")) return f;
  for (int i = 0; i < 256; ++i) {
    const NameOf newName("g%d", i);
    if (!root.GetVertexRefByRank(i + 1, vertex)) return FailStep(check, "7.1.%d", i);
    if (!vertex.IsValid()) return FailStep(check, "7.2.%d", i);
    // The old name is confirmed first, which also shows that renaming the earlier vertices left
    // this one alone.
    if (!TextEquals(vertex.Name(), NameOf("f%d", i))) return FailStep(check, "7.3.%d", i);
    if (!vertex.Rename(newName)) return FailStep(check, "7.4.%d", i);
    // Renaming must not move the vertex: the one at rank 5 goes from "f4" to "g4" and is still
    // found at rank 5.
    if (!TextEquals(root.VertexName(i + 1), newName)) return FailStep(check, "7.5.%d", i);
    if (!TextEquals(vertex.Name(), newName)) return FailStep(check, "7.6.%d", i);
  }
  return DeleteAndEnd(check, storage, "8");
}

// From each vertex, climbs to the containing node and to the storage, and requires them to be the
// same root and storage that the check opened.
int Vertex10() {
  const CheckReport check{"vertex10", 10};
  vd_Storage storage;
  vd_Storage other;
  vd_Node root;
  vd_Node parent;
  vd_Vertex vertex;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  if (int f = Add256(check, root, "f1", "6")) return f;
  for (int j = 0; j < 256; ++j) {
    if (!root.GetVertexRefByRank(j + 1, vertex)) return FailStep(check, "7.1.%d", j);
    if (!vertex.IsValid()) return FailStep(check, "7.2.%d", j);
    if (!vertex.GetNode(parent)) return FailStep(check, "7.3.%d", j);
    if (!parent.IsValid()) return FailStep(check, "7.4.%d", j);
    if (!Same(parent, root)) return FailStep(check, "7.5.%d", j);
    if (!vertex.GetStorage(other)) return FailStep(check, "7.9.%d", j);
    if (!other.IsValid()) return FailStep(check, "7.10.%d", j);
    if (!Same(other, storage)) return FailStep(check, "7.11.%d", j);
  }
  return DeleteAndEnd(check, storage, "8");
}

// Two handles to neighbouring vertices are read and written in turn 500000 times, so a write that
// strayed into the other vertex or got lost would break the running count.
int Vertex11() {
  const CheckReport check{"vertex11", 11};
  vd_Storage storage;
  vd_Node root;
  vd_Vertex first;
  vd_Vertex second;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  // Storing the index makes the first vertex 0 and the second 1, which is the state the loop
  // expects at k = 0.
  if (int f = Add256(check, root, "f1", "6", true)) return f;
  if (!root.GetVertexRefByRank(1, first)) return check.Fail("7");
  if (!first.IsValid()) return check.Fail("8");
  if (!root.GetVertexRefByRank(2, second)) return check.Fail("9");
  if (!second.IsValid()) return check.Fail("10");
  // At the start of pass k, first holds k and second k + 1; each is raised by one. Pass 0 turns 0
  // and 1 into 1 and 2, just what pass 1 requires.
  for (int k = 0; k < 500000; ++k) {
    int value = -1;
    if (!first.Get(value)) return FailStep(check, "11.1.%d", k);
    if (value != k) return FailStep(check, "11.2.%d", k);
    if (!first.Set(value + 1)) return FailStep(check, "11.3.%d", k);
    if (!first.Get(value)) return FailStep(check, "11.4.%d", k);
    if (value != k + 1) return FailStep(check, "11.5.%d", k);
    if (!second.Get(value)) return FailStep(check, "11.6.%d", k);
    if (value != k + 1) return FailStep(check, "11.7.%d", k);
    if (!second.Set(value + 1)) return FailStep(check, "11.8.%d", k);
    if (!second.Get(value)) return FailStep(check, "11.9.%d", k);
    if (value != k + 2) return FailStep(check, "11.10.%d", k);
  }
  return DeleteAndEnd(check, storage, "12");
}

// Looks up each vertex by name and position, then assigns invalidVertex to the handle, which must
// make it invalid; the next pass fills the same handle again.
int Vertex12() {
  const CheckReport check{"vertex12", 12};
  vd_Storage storage;
  vd_Node root;
  vd_Vertex vertex;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  if (int f = Add256(check, root, "f1", "6")) return f;
  for (int i = 0; i < 256; ++i) {
    // The number counts among the vertices named "f1". As all 256 bear that name, it equals the
    // rank here.
    if (!root.GetVertexRef("f1", i + 1, vertex)) return FailStep(check, "7.1.%d", i);
    if (!vertex.IsValid()) return FailStep(check, "7.2.%d", i);
    vertex = invalidVertex;
    if (vertex.IsValid()) return FailStep(check, "7.3.%d", i);
  }
  return DeleteAndEnd(check, storage, "8");
}

// Detaches the current vertex and adds a new one 255 times, so 256 vertices are created while at
// most one is attached to root at a time.
int Vertex13() {
  const CheckReport check{"vertex13", 13};
  vd_Storage storage;
  vd_Node root;
  vd_Vertex vertex;
  int rank = 0;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  if (!root.AddVertexRef("v", VD_IOLAST, rank, 42, vertex) || !vertex.IsValid()) {
    return check.Fail("5");
  }
  for (int i = 0; i < 255; ++i) {
    if (!vertex.Detach() || !vertex.IsValid()) return FailStep(check, "6.1.%d", i);
    // The new vertex replaces the only handle of the detached one.
    if (!root.AddVertexRef("v", VD_IOLAST, rank, 42, vertex) || !vertex.IsValid()) {
      return FailStep(check, "6.2.%d", i);
    }
  }
  storage.Delete();
  // Deleting the storage must invalidate the node and vertex handles too, not just the storage
  // handle.
  if (storage.IsValid() || root.IsValid() || vertex.IsValid()) return check.Fail("7");
  return 0;
}

// Sets a detached node as the value of an existing vertex, then deletes the storage and expects
// all four handles to become invalid.
int Vertex14() {
  const CheckReport check{"vertex14", 14};
  vd_Storage storage;
  vd_Node root;
  vd_Node loose;
  vd_Vertex vertex;
  int rank = 0;
  if (int f = OpenWithRoot(check, "foo.db", storage, root, "1")) return f;
  if (!storage.CreateDetachedNode(loose) || !loose.IsValid() || !loose.IsDetached()) {
    return check.Fail("3");
  }
  if (!root.AddVertexRef("v", VD_IOLAST, rank, 42, vertex) || !vertex.IsValid()) {
    return check.Fail("8");
  }
  // The integer 42 is replaced by the node that loose already refers to; no new node is requested,
  // unlike with SetNode.
  if (!vertex.Set(loose)) return check.Fail("9");
  storage.Delete();
  if (storage.IsValid() || root.IsValid() || loose.IsValid() || vertex.IsValid()) {
    return check.Fail("10");
  }
  return 0;
}

// Follows the stable state through adding, committing and setting user data, then reopens the
// storage to see that the user data was kept.
int Vertex15() {
  const CheckReport check{"vertex15", 15};
  vd_Storage storage;
  vd_Node root;
  vd_Vertex vertex;
  int rank = 0;
  int data = -1;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  // A freshly opened storage is already stable, and a commit with nothing to write must leave it
  // so.
  if (!storage.IsStable() || !storage.Commit() || !storage.IsStable()) return check.Fail("2.1");
  if (!root.AddVertexRef("v", VD_IOLAST, rank, 42, vertex) || !vertex.IsValid()) {
    return check.Fail("3.0");
  }
  if (storage.IsStable()) return check.Fail("3.1");
  if (!storage.Commit()) return check.Fail("3.2");
  // A new vertex has user data 0. As data starts at -1, a getter that writes nothing cannot pass.
  if (!vertex.GetUserData(data) || data != 0) return check.Fail("4.0");
  // Reading user data must not count as a change, so the storage is still stable after the commit.
  if (!storage.IsStable()) return check.Fail("4.1");
  if (!vertex.SetUserData(101)) return check.Fail("5.0");
  data = -1;
  // Setting user data does count as a change, so the storage must now be unstable.
  if (!vertex.GetUserData(data) || data != 101 || storage.IsStable()) return check.Fail("5.1");
  // Commit at close keeps the user data for the reopened storage.
  storage = invalidStorage;
  storage = vd_Storage("foo.db", VD_METAKIT);
  if (!storage.IsValid()) return check.Fail("6");
  // The handles are fetched afresh from the reopened storage, root first, since the vertex is
  // looked up through it.
  if (!GetValidRoot(storage, root)) return check.Fail("7");
  if (!root.GetVertexRef("v", 1, vertex) || !vertex.IsValid()) return check.Fail("8");
  data = -1;
  if (!vertex.GetUserData(data) || data != 101 || !storage.IsStable()) return check.Fail("9");
  storage.Delete();
  return 0;
}

}  // namespace

// Every check works on the name "foo.db", so they have to run one after another; Vertex7 comes
// second in the list.
int RunVertexChecks() {
  static const SelfCheck checks[] = {
      Vertex1, Vertex7,  Vertex2,  Vertex3,  Vertex4,  Vertex5,  Vertex6,  Vertex8,
      Vertex9, Vertex10, Vertex11, Vertex12, Vertex13, Vertex14, Vertex15,
  };
  return RunCheckGroup("Running vd_Vertex tests: ", checks);
}
