// check_node_names.cc: node17 to node27 and node29 to node32: lookups by
// name, occurrence and rank, vertex names and types, detaching vertices by
// name and by rank, renaming, a node's rank and name in its parent, its
// storage and unique identifier, and names and nodes kept across a reopen.
#include <cstdio>

#include "check_node.h"

namespace node_checks {

namespace {

// Named build and, for i from 1 to 256, the int read of "f%d" of i must
// give i: 4.1.%d (read) and 4.2.%d (value), %d being i-1.
int BuildAndRead(const CheckReport& check, const vd_Node& root, int& rank) {
  // The offset 0 stores i itself under "f%d" of i, which is what the loop below expects. The other
  // callers pass -1 and get i-1.
  if (int f = NamedBuild(check, root, rank, 0)) return f;
  for (int i = 1; i <= 256; ++i) {
    // Starts at 0, a value outside 1 to 256, so a read that reports success without writing
    // anything still fails at 4.2.
    int value = 0;
    // Each name is used once in the build, so occurrence 1 is the only one to ask for.
    if (!root.GetNthVertex(NameOf("f%d", i), 1, value)) return FailStep(check, "4.1.%d", i - 1);
    if (value != i) return FailStep(check, "4.2.%d", i - 1);
  }
  return 0;
}

// Named build with values i-1 and the vertex at rank 25 made to hold a new
// node (4), which must be valid (5).
int BuildWithNodeAt25(const CheckReport& check, vd_Storage& storage, vd_Node& root, vd_Node& node) {
  // The rank is needed only as an output of the build. The callers work with the fixed rank 25
  // instead.
  int rank = 0;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  if (int f = NamedBuild(check, root, rank, -1)) return f;
  // This changes what the vertex holds, not its place or its name: rank 25 held the int 24 under
  // "f25" and now holds a node. Node29 relies on the rank staying 25 and Node30 on the name
  // staying "f25".
  if (!root.SetNodeByRank(25, node)) return check.Fail("4");
  if (!node.IsValid()) return check.Fail("5");
  return 0;
}

// The adds of node22 and node23: "f1" with the value cycle for k.
int AddCycle(const CheckReport& check, const vd_Node& root, int& rank, double doubleValue) {
  for (int j = 1; j <= 256; ++j) {
    // Ranks and counts start at 1, while the value cycle and the step labels start at 0.
    const int k = j - 1;
    // The value for k arrives with its own type. The generic argument pack forwards it unchanged,
    // so overload resolution picks the matching AddVertex for each kind of value.
    if (!ApplyCycleValue(k, k, doubleValue, [&](auto... value) {
          return root.AddVertex("f1", VD_IOLAST, rank, value...);
        })) {
      return FailStep(check, "3.1.%d", k);
    }
    // Adding at the end must give a rank equal to the new count. The third add has j = 3 and k =
    // 2, so rank and count must both be 3, and a mismatch is reported as 3.2.2 or 3.3.2.
    if (rank != j) return FailStep(check, "3.2.%d", k);
    if (root.VertexCount() != j) return FailStep(check, "3.3.%d", k);
  }
  return 0;
}

}  // namespace

int Node17() {
  const CheckReport check{"node17", 17};
  vd_Storage storage;
  vd_Node root;
  vd_Node node;
  vd_Node parent;
  vd_Vertex vertex;
  int rank = 0;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  // One call fills both handles, the new child node and the vertex that holds it, and both are
  // checked below.
  if (!root.AddNodeRef("f1", VD_IOFIRST, rank, node, vertex)) return check.Fail("3");
  if (!node.IsValid()) return check.Fail("4");
  if (!node.GetParent(1, parent)) return check.Fail("5");
  if (!parent.IsValid()) return check.Fail("6");
  // A valid parent is not enough: going up from the child must lead back to the very node it was
  // added to.
  if (!Same(root, parent)) return check.Fail("7");
  if (!vertex.IsValid()) return check.Fail("8");
  storage.Delete();
  if (storage.IsValid()) return check.Fail("9");
  return 0;
}

int Node18() {
  const CheckReport check{"node18", 18};
  vd_Storage storage;
  vd_Node root;
  int rank = 0;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  if (int f = BuildAndRead(check, root, rank)) return f;
  storage.Delete();
  if (storage.IsValid()) return check.Fail("5");
  return 0;
}

int Node19() {
  const CheckReport check{"node19", 19};
  vd_Storage storage;
  vd_Node root;
  int rank = 0;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  if (int f = BuildAndRead(check, root, rank)) return f;
  // Each pass removes one name, so the count must fall in step with k: after "f256" goes, 255
  // vertices are left.
  for (int k = 256; k >= 1; --k) {
    // Kept in a variable because the detach, the lookup and the failure message all use the same
    // text.
    const NameOf name("f%d", k);
    if (!root.DetachVertex(name, 1)) return FailStep(check, "5.1.%d", k);
    int value = 0;
    // Here success is the failure: a name just detached must no longer be found. The value read is
    // printed to show which vertex answered.
    if (root.GetNthVertex(name, 1, value)) {
      return FailLine(19, "test node19 failed (step 5.2.%d), %d %d %s\n", k, value,
                      root.VertexCount(), name.text);
    }
    if (root.VertexCount() != k - 1) {
      return FailLine(19, "test node19 failed (step 5.3.%d) %d\n", k, root.VertexCount());
    }
  }
  storage.Delete();
  if (storage.IsValid()) return check.Fail("6");
  return 0;
}

int Node20() {
  const CheckReport check{"node20", 20};
  vd_Storage storage;
  vd_Node root;
  int rank = 0;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  if (int f = BuildAndRead(check, root, rank)) return f;
  // The order matters when detaching by rank. Taking the last vertex first leaves the lower ranks
  // alone, so rank k still holds "f%d" of k. Going upward, removing rank 1 would move "f2" into
  // its place and the name check below would no longer match.
  for (int k = 256; k >= 1; --k) {
    if (!root.DetachVertexByRank(k)) return FailStep(check, "5.1.%d", k);
    int value = 0;
    // Looking up by name after detaching by rank shows that the rank removed the vertex expected,
    // not just some vertex.
    if (root.GetNthVertex(NameOf("f%d", k), 1, value)) {
      return FailLine(20, "test node20 failed (step 5.2.%d), %d, %d\n", k, value,
                      root.VertexCount());
    }
    if (root.VertexCount() != k - 1) return FailStep(check, "5.3.%d", k);
  }
  storage.Delete();
  if (storage.IsValid()) return check.Fail("6");
  return 0;
}

int Node21() {
  const CheckReport check{"node21", 21};
  vd_Storage storage;
  vd_Node root;
  vd_Vertex vertex;
  int rank = 0;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  if (int f = BuildAndRead(check, root, rank)) return f;
  for (int n = 256; n >= 1; --n) {
    const NameOf name("f%d", n);
    // A round trip: the name finds the vertex, and the vertex must then give the same name back.
    // The one handle is set again on each pass.
    if (!root.GetVertexRef(name, 1, vertex)) return FailStep(check, "5.1.%d", n);
    if (!vertex.IsValid()) return FailStep(check, "5.2.%d", n);
    const char* returned = vertex.Name();
    // Tested first, since the text is compared next and printed with %s on a mismatch.
    if (returned == nullptr) return FailStep(check, "5.3.%d", n);
    if (!TextEquals(returned, name)) {
      return FailLine(21, "test node21 failed (step 5.4.%d, %s %s)\n", n, name.text, returned);
    }
  }
  storage.Delete();
  if (storage.IsValid()) return check.Fail("6");
  return 0;
}

int Node22() {
  const CheckReport check{"node22", 22};
  vd_Storage storage;
  vd_Node root;
  int rank = 0;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  if (int f = AddCycle(check, root, rank, 3.22)) return f;
  for (int i = 1; i <= 256; ++i) {
    // All 256 vertices share the name "f1", so only the occurrence tells them apart, and it
    // follows the order of adding. Occurrence 5 was added with k = 4, so it is compared with
    // CycleType(4) and reported as 4.4.
    if (root.VertexType("f1", i) != CycleType(i - 1)) return FailStep(check, "4.%d", i - 1);
  }
  storage.Delete();
  if (storage.IsValid()) return check.Fail("5");
  return 0;
}

int Node23() {
  const CheckReport check{"node23", 23};
  vd_Storage storage;
  vd_Node root;
  int rank = 0;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  if (int f = AddCycle(check, root, rank, 3.23)) return f;
  for (int i = 0; i < 256; ++i) {
    // The same types as in Node22, reached by position alone. The loop counts from 0 to suit the
    // cycle, hence the 1 added for the rank.
    if (root.VertexTypeByRank(i + 1) != CycleType(i)) return FailStep(check, "4.%d", i);
  }
  storage.Delete();
  if (storage.IsValid()) return check.Fail("5");
  return 0;
}

namespace {

// VertexName(n) for n from 1 to 256 must be prefix%d of n: not NULL
// (nullLabel.%d), that name (nameLabel.%d), %d being n-1.
int CheckNames(const CheckReport& check, const vd_Node& root, const char* format,
               const char* nullLabel, const char* nameLabel) {
  // Node25 runs this three times, before the rename, after it and after the reopen, so the labels
  // passed in tell which stage failed. With "6.2" and n = 7, a wrong name is reported as 6.2.6.
  for (int n = 1; n <= 256; ++n) {
    const char* name = root.VertexName(n);
    if (name == nullptr) return FailStep(check, "%s.%d", nullLabel, n - 1);
    if (!TextEquals(name, NameOf(format, n))) return FailStep(check, "%s.%d", nameLabel, n - 1);
  }
  return 0;
}

}  // namespace

int Node24() {
  const CheckReport check{"node24", 24};
  vd_Storage storage;
  vd_Node root;
  int rank = 0;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  if (int f = NamedBuild(check, root, rank, -1)) return f;
  if (int f = CheckNames(check, root, "f%d", "4.1", "4.2")) return f;
  storage.Delete();
  if (storage.IsValid()) return check.Fail("5");
  return 0;
}

int Node25() {
  const CheckReport check{"node25", 25};
  vd_Storage storage;
  vd_Node root;
  int rank = 0;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  if (int f = NamedBuild(check, root, rank, -1)) return f;
  if (int f = CheckNames(check, root, "f%d", "4.1", "4.2")) return f;
  for (int n = 1; n <= 256; ++n) {
    // The vertex is chosen by rank and keeps that rank, which lets CheckNames walk the same
    // positions again with the new prefix.
    if (!root.RenameVertex(n, NameOf("g%d", n))) return FailStep(check, "5.%d", n - 1);
  }
  // Checked while the storage is still open, so that a rename that did not work is told apart from
  // one that was not saved.
  if (int f = CheckNames(check, root, "g%d", "6.1", "6.2")) return f;
  // The new names reach the file only through the commit at close.
  storage = invalidStorage;
  // The root handle belongs to the storage just closed and must turn invalid with it. It is filled
  // again from the reopened storage before its next use.
  if (root.IsValid()) return check.Fail("7");
  storage = vd_Storage("foo.db", VD_METAKIT);
  if (!storage.IsValid()) return check.Fail("8");
  if (!GetValidRoot(storage, root)) return check.Fail("9");
  // These names now come from the file, not from the vertices renamed above.
  if (int f = CheckNames(check, root, "g%d", "10.1", "10.2")) return f;
  storage.Delete();
  if (storage.IsValid()) return check.Fail("11");
  return 0;
}

int Node26() {
  const CheckReport check{"node26", 26};
  vd_Storage storage;
  vd_Node root;
  int rank = 0;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  if (int f = NamedBuild(check, root, rank, -1)) return f;
  for (int j = 1; j <= 256; ++j) {
    const int found = root.VertexRank(NameOf("f%d", j), 1);
    // The result -1 would fail the next test too. Testing it first gives a name that is not found
    // its own label, apart from a wrong rank.
    if (found == -1) return FailStep(check, "4.1.%d", j - 1);
    if (found != j) return FailStep(check, "4.2.%d", j - 1);
  }
  storage.Delete();
  if (storage.IsValid()) return check.Fail("5");
  return 0;
}

int Node27() {
  const CheckReport check{"node27", 27};
  vd_Storage storage;
  vd_Node root;
  int rank = 0;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  if (int f = NamedBuild(check, root, rank, -1)) return f;
  for (int d = 1; d <= 256; ++d) {
    if (!root.Exists(NameOf("f%d", d), 1)) return FailStep(check, "4.%d", d - 1);
  }
  // The names "g%d" were never added. Without this loop, an Exists that always answers true would
  // pass.
  for (int n = 1; n <= 256; ++n) {
    if (root.Exists(NameOf("g%d", n), 1)) return FailStep(check, "5.%d", n - 1);
  }
  storage.Delete();
  if (storage.IsValid()) return check.Fail("6");
  return 0;
}

int Node29() {
  const CheckReport check{"node29", 29};
  vd_Storage storage;
  vd_Node root;
  vd_Node node;
  if (int f = BuildWithNodeAt25(check, storage, root, node)) return f;
  const int rankInParent = node.GetRankInParent(1, 1);
  // Tested apart from the rank comparison, so that this result gets its own step label.
  if (rankInParent == -2) return check.Fail("6");
  if (rankInParent != 25) return check.Fail("7");
  // The root test is checked both ways: false for a node held by a vertex, true for the root.
  if (node.IsRoot()) return check.Fail("8");
  if (!root.IsRoot()) return check.Fail("9");
  storage.Delete();
  if (storage.IsValid()) return check.Fail("10");
  return 0;
}

int Node30() {
  const CheckReport check{"node30", 30};
  vd_Storage storage;
  vd_Node root;
  vd_Node node;
  if (int f = BuildWithNodeAt25(check, storage, root, node)) return f;
  const char* name = node.GetNameInParent(1, 1);
  if (name == nullptr) return check.Fail("6");
  // The name was given to the vertex when it held an int, and must still be there now that it
  // holds a node.
  if (!TextEquals(name, "f25")) return check.Fail("7");
  storage.Delete();
  if (storage.IsValid()) return check.Fail("8");
  return 0;
}

int Node31() {
  const CheckReport check{"node31", 31};
  vd_Storage storage;
  vd_Storage other;
  vd_Node root;
  vd_Node node;
  if (int f = BuildWithNodeAt25(check, storage, root, node)) return f;
  if (!root.GetStorage(other)) return check.Fail("6");
  if (!other.IsValid()) return check.Fail("7");
  if (!(other == storage)) return check.Fail("8");
  // A node below the root must lead to the same storage as the root itself does.
  if (!node.GetStorage(other)) return check.Fail("9");
  if (!other.IsValid()) return check.Fail("10");
  if (!(other == storage)) return check.Fail("11");
  storage.Delete();
  if (storage.IsValid()) return check.Fail("12");
  return 0;
}

int Node32() {
  const CheckReport check{"node32", 32};
  vd_Storage storage;
  vd_Node root;
  vd_Node node;
  vd_NodeUniqueID rootID;
  vd_NodeUniqueID nodeID;
  if (int f = BuildWithNodeAt25(check, storage, root, node)) return f;
  // Both identifiers are taken while the handles are still valid, since the storage is closed
  // right after the comparison.
  root.GetUniqueID(rootID);
  node.GetUniqueID(nodeID);
  if (rootID == nodeID) return check.Fail("6");
  storage = invalidStorage;
  // Closing the storage must invalidate every handle into it, the child node as well as the root.
  if (root.IsValid() || node.IsValid()) return check.Fail("7");
  storage = vd_Storage("foo.db", VD_METAKIT);
  if (!storage.IsValid()) return check.Fail("8");
  if (!GetValidRoot(storage, root)) return check.Fail("9");
  // Reading rank 25 into a node handle succeeds only if the file kept the node put there in place
  // of the int. This also makes the handle usable again after the close.
  if (!root.GetVertexByRank(25, node)) return check.Fail("10");
  if (!node.IsValid()) return check.Fail("11");
  storage.Delete();
  if (storage.IsValid()) return check.Fail("12");
  return 0;
}

}  // namespace node_checks
