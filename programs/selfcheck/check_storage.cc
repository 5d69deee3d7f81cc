// check_storage.cc: the vd_Storage group (storage1 to storage28, 21 checks):
// opening one name twice, handle equality, deleting, committing and closing
// with and without commit at close, several storages side by side, roots and
// their replacement, detached nodes and vertices, collection state, copying,
// and the version functions. Every check works in the current directory.
#include <cstdio>
#include <cstring>
#include <memory>

#include "selfcheck.h"

namespace {

// x == y in these checks means that operator!= says false, unless a step
// says operator==.
bool Same(const vd_RefCount& x, const vd_RefCount& y) { return !(x != y); }

// IsValid is asked first, so IsRoot is called only on a node that is valid.
bool ValidRoot(const vd_Node& node) { return node.IsValid() && node.IsRoot(); }

// Succeeds only when the call reports success and the handle filled in is then a valid root, so a
// check can cover all three conditions with one label.
bool GetValidRoot(const vd_Storage& storage, vd_Node& root) {
  return storage.GetRootNode(root) && ValidRoot(root);
}

// The null test has to come first, since strcmp must not be given a null pointer. A null text
// counts as a mismatch, and expected itself must not be null.
bool TextEquals(const char* text, const char* expected) {
  return text != nullptr && std::strcmp(text, expected) == 0;
}

// Opens the name and deletes it, leaving no file behind.
void DeleteStorageFile(const char* name) {
  // Neither the open nor the delete is tested, so trouble while clearing up does not fail the
  // calling check. The callers use this after the block with their own handles has ended.
  vd_Storage storage(name, VD_METAKIT);
  storage.Delete();
}

// The shortest life of a storage: opened, valid, deleted, invalid. It reports through FailComma,
// where the other checks of this group use Fail and FailAt.
int Storage1() {
  const CheckReport check{"storage1", 1};
  vd_Storage storage;
  if (!OpenFreshStorage("foo.db", storage)) return check.FailComma("0");
  if (!storage.IsValid()) return check.FailComma("1");
  storage.Delete();
  if (storage.IsValid()) return check.FailComma("2");
  return 0;
}

// A node handle that outlives the deletion of its storage must turn invalid, not keep the node
// usable.
int Storage2() {
  const CheckReport check{"storage2", 2};
  vd_Node root;
  vd_Storage storage;
  if (!OpenFreshStorage("foo.db", storage)) return check.Fail("0");
  if (!storage.IsValid()) return check.Fail("1");
  if (!GetValidRoot(storage, root)) return check.Fail("2");
  storage.Delete();
  if (storage.IsValid()) return check.Fail("3");
  // The storage is already deleted here, so this also shows that an emptied handle can take the
  // empty handle again.
  storage = invalidStorage;
  if (root.IsValid()) return check.Fail("3");
  return 0;
}

// Follows one vertex through commit, close and reopen. The root handle is kept across the close to
// show that it turns invalid, and is then filled again from the reopened storage.
int Storage4() {
  const CheckReport check{"storage4", 4};
  vd_Node root;
  vd_Storage storage;
  int rank = 0;
  if (!OpenFreshStorage("foo.db", storage)) return check.Fail("0");
  if (!storage.IsValid()) return check.Fail("1");
  if (!GetValidRoot(storage, root)) return check.Fail("2.0");
  if (!root.AddVertex("foo", VD_IOLAST, rank, 42)) return check.Fail("2.1");
  // The commit must come before the assignment below, because after it the handle no longer leads
  // to the storage.
  storage.Commit();
  // Closing cuts the node loose, whatever handle still holds it.
  storage = invalidStorage;
  if (root.IsValid()) return check.Fail("4");

  // Opened by the plain constructor and not by OpenFreshStorage, because the content committed
  // above has to be found again.
  storage = vd_Storage("foo.db", VD_METAKIT);
  if (!storage.IsValid()) return check.Fail("5");
  if (!GetValidRoot(storage, root)) return check.Fail("6");
  int value = 0;
  // Vertices of one name are numbered from 1, so the single "foo" is number 1. value starts at 0,
  // so a lookup that did not fill it in would not pass as 42.
  if (root.VertexCount() != 1 || !root.GetNthVertex("foo", 1, value) || value != 42) {
    return check.Fail("7");
  }
  storage.Delete();
  storage = invalidStorage;
  if (root.IsValid()) return check.Fail("8");
  return 0;
}

// Saves a vertex without calling Commit: the first block ends with commit at close switched on,
// and the second block must find the vertex in the reopened storage.
int Storage5() {
  const CheckReport check{"storage5", 5};
  int rank = 0;
  {
    // Locals are destroyed in reverse order of declaration, so storage stands before root to make
    // the node handle go first and the storage handle last.
    vd_Storage storage;
    vd_Node root;
    if (!OpenFreshStorage("foo.db", storage)) return check.Fail("0");
    if (!storage.IsValid()) return check.Fail("1");
    if (!GetValidRoot(storage, root)) return check.Fail("2");
    if (root.VertexCount() != 0) {
      // The count found belongs in this line, so it is printed directly and the check's number
      // returned by hand.
      std::fprintf(stderr, "test storage5 failed (step 2.a), 0 vs. %d\n", root.VertexCount());
      return check.number;
    }
    if (!root.AddVertex("foo", VD_IOLAST, rank, 42)) return check.Fail("3");
    if (root.VertexCount() != 1) {
      std::fprintf(stderr, "test storage5 failed (step 3.a), 1 vs. %d\n", root.VertexCount());
      return check.number;
    }
    int state = storage.GetState();
    // The flag must already be on in a freshly opened storage. Setting it once more with "or" must
    // leave it on and keep the other state bits.
    if ((state & VD_COMMITATCLOSE) == 0) return check.Fail("4");
    storage.SetState(state | VD_COMMITATCLOSE);
    if ((storage.GetState() & VD_COMMITATCLOSE) == 0) return check.Fail("5");
    // The root handle, then the storage handle go: the close commits.
  }
  {
    vd_Storage storage("foo.db", VD_METAKIT);
    vd_Node root;
    if (!storage.IsValid()) return check.Fail("6");
    if (!GetValidRoot(storage, root)) return check.Fail("7");
    int value = 0;
    bool found = root.GetNthVertex("foo", 1, value);
    // The three tests from here on only print which part went wrong, and more than one line may
    // appear. The combined test after them decides whether step 8 fails.
    if (root.VertexCount() != 1) {
      std::fprintf(stderr, "vertexcount != 1, %d\n", root.VertexCount());
    }
    if (!found) std::fputs("failed to get value of vertex foo\n", stderr);
    if (value != 42) std::fprintf(stderr, "expected value 42, got %d\n", value);
    if (root.VertexCount() != 1 || !found || value != 42) return check.Fail("8");
  }
  DeleteStorageFile("foo.db");
  return 0;
}

// Reaches one storage through four handles, two made by copying and one by a second open besides
// the first, and expects them to compare equal and to turn invalid together.
int Storage6() {
  const CheckReport check{"storage6", 6};
  vd_Node root;
  vd_Storage s;
  if (!OpenFreshStorage("foo.db", s)) return check.Fail("0");
  if (!s.IsValid()) return check.Fail("1");
  vd_Storage s2(s);
  if (!s2.IsValid()) return check.Fail("2");
  // operator== and operator!= are tested one by one, because Same looks at operator!= alone and
  // would not notice a wrong operator==.
  if (!(s2 == s)) return check.Fail("3");
  if (s != s2) return check.Fail("4");

  // A second open of the name gives the open storage back.
  vd_Storage s3("foo.db", VD_METAKIT);
  if (!s3.IsValid()) return check.Fail("5");
  if (!Same(s3, s)) return check.Fail("6");
  vd_Storage s4(s3);
  if (!s3.IsValid()) return check.Fail("7");
  if (!(s4 == s)) return check.Fail("8");
  if (s4 != s) return check.Fail("9");

  if (!GetValidRoot(s, root)) return check.Fail("10");
  // Storage and node handles can be compared with each other, but a storage must not equal even
  // its own root node.
  if (s == root || s2 == root || s3 == root || s4 == root) {
    return check.Fail("13");
  }
  s.Delete();
  // Only s was deleted, yet the other three handles must be invalid too, since they share its
  // storage.
  if (s.IsValid() || s2.IsValid() || s3.IsValid() || s4.IsValid()) {
    return check.Fail("14");
  }
  // These handles now refer to a storage that is already destroyed. Calling Delete on them must do
  // no harm and leave them invalid.
  s2.Delete();
  s3.Delete();
  s4.Delete();
  if (s.IsValid() || s2.IsValid() || s3.IsValid() || s4.IsValid() || root.IsValid()) {
    return check.Fail("15");
  }
  return 0;
}

// The counterpart of Storage5: with commit at close switched off and no call to Commit, a reopened
// storage must come back without the added vertex.
int Storage8() {
  const CheckReport check{"storage8", 8};
  vd_Node root;
  vd_Storage storage;
  int rank = 0;
  if (!OpenFreshStorage("foo.db", storage)) return check.Fail("0");
  if (!storage.IsValid()) return check.Fail("1");
  if (!GetValidRoot(storage, root) || root.VertexCount() != 0) {
    return check.Fail("2");
  }
  if (!root.AddVertex("foo", VD_IOLAST, rank, 42)) return check.Fail("3");
  // Clears this one bit and writes the rest of the state back as it was read.
  storage.SetState(storage.GetState() & ~VD_COMMITATCLOSE);
  if ((storage.GetState() & VD_COMMITATCLOSE) != 0) return check.Fail("4");
  // Without commit at close the vertex is lost with the close.
  storage = invalidStorage;
  if (root.IsValid()) return check.Fail("5");

  storage = vd_Storage("foo.db", VD_METAKIT);
  if (!storage.IsValid()) return check.Fail("6");
  int value = 0;
  // The lookup has to fail, and value must not have become 42 either, which catches a call that
  // reports failure but fills in the old number all the same.
  if (!GetValidRoot(storage, root) || root.VertexCount() != 0 ||
      root.GetNthVertex("foo", 1, value) || value == 42) {
    return check.Fail("7");
  }
  storage.Delete();
  if (storage.IsValid()) return check.Fail("8");
  return 0;
}

// Holds four storages open at once and checks that different names give different storages. The
// label tables run parallel to the names, so index 2 reports "3.0" for a failed open and "3.1" for
// an invalid handle.
int Storage9() {
  const CheckReport check{"storage9", 9};
  static const char* const kNames[] = {"foo1.db", "foo2.db", "foo3.db", "foo4.db"};
  static const char* const kOpenLabels[] = {"0", "2.0", "3.0", "4.0"};
  static const char* const kValidLabels[] = {"1", "2.1", "3.1", "4.1"};
  vd_Storage storages[4];
  for (int i = 0; i < 4; ++i) {
    if (!OpenFreshStorage(kNames[i], storages[i])) {
      return check.Fail(kOpenLabels[i]);
    }
    if (!storages[i].IsValid()) return check.Fail(kValidLabels[i]);
  }
  // Only the three pairs that include the first storage are compared.
  if (storages[0] == storages[1] || storages[0] == storages[2] || storages[0] == storages[3]) {
    return check.Fail("5");
  }
  for (vd_Storage& storage : storages) storage.Delete();
  return 0;
}

// The root of a reopened storage holds exactly one vertex "foo" with 42, or
// no vertex at all.
bool RootHoldsFoo42(const vd_Node& root) {
  int value = 0;
  return root.VertexCount() == 1 && root.GetNthVertex("foo", 1, value) && value == 42;
}

// Asks by count and by name, so a vertex that shows up in just one of the two ways is noticed.
bool RootIsEmpty(const vd_Node& root) {
  int value = 0;
  return root.VertexCount() == 0 && !root.GetNthVertex("foo", 1, value);
}

// Changes one of two open storages and checks, both before the close and after a reopen, that the
// other one stays empty.
int Storage10() {
  const CheckReport check{"storage10", 10};
  // The roots are declared outside the block so that they outlive both storages and can be tested
  // for validity afterwards.
  vd_Node root1;
  vd_Node root2;
  int rank = 0;
  {
    vd_Storage s1;
    vd_Storage s2;
    if (!OpenFreshStorage("foo1.db", s1)) return check.Fail("1.0");
    if (!s1.IsValid()) return check.Fail("1.1");
    if (!OpenFreshStorage("foo2.db", s2)) return check.Fail("2.0");
    if (!s2.IsValid()) return check.Fail("2.1");
    if (!GetValidRoot(s1, root1) || !GetValidRoot(s2, root2)) {
      return check.Fail("3");
    }
    if (root1.VertexCount() != 0 || root2.VertexCount() != 0) {
      return check.Fail("4");
    }
    // The new vertex must be visible in the first root and must not appear in the second.
    if (!root1.AddVertex("foo", VD_IOLAST, rank, 42) || !RootHoldsFoo42(root1) ||
        !RootIsEmpty(root2)) {
      return check.Fail("5");
    }
    // No Commit is called, so the vertex reaches the file only through commit at close, which
    // Storage5 expects to be on in a fresh storage.
    s2 = invalidStorage;
    s1 = invalidStorage;
  }
  if (root1.IsValid() || root2.IsValid()) return check.Fail("6");
  {
    vd_Storage s1("foo1.db", VD_METAKIT);
    vd_Storage s2("foo2.db", VD_METAKIT);
    if (!s1.IsValid() || !s2.IsValid()) return check.Fail("7");
    if (s1 == s2) return check.Fail("8");
    if (!GetValidRoot(s1, root1) || !RootHoldsFoo42(root1) || !GetValidRoot(s2, root2) ||
        !RootIsEmpty(root2)) {
      return check.Fail("9");
    }
  }
  DeleteStorageFile("foo1.db");
  DeleteStorageFile("foo2.db");
  return 0;
}

// Fetches the root twice and follows each node back to its storage. All the handles gained this
// way must compare equal to their counterparts in both directions.
int Storage13() {
  const CheckReport check{"storage13", 13};
  vd_Node r1;
  vd_Node r2;
  {
    vd_Storage s;
    if (!OpenFreshStorage("foo.db", s)) return check.Fail("0");
    if (!s.IsValid()) return check.Fail("1");
    if (!GetValidRoot(s, r1)) return check.Fail("2");
    if (!GetValidRoot(s, r2) || !Same(r1, r2) || !Same(r2, r1)) {
      return check.Fail("4");
    }
    vd_Storage t1;
    vd_Storage t2;
    // t1 and t2 are further handles on the storage of s, so they still refer to it when s deletes
    // it below.
    if (!r1.GetStorage(t1) || !r2.GetStorage(t2) || !t1.IsValid() || !t2.IsValid() ||
        !Same(t1, s) || !Same(s, t1) || !Same(t2, s) || !Same(s, t2) || !Same(t1, t2) ||
        !Same(t2, t1)) {
      return check.Fail("5");
    }
    s.Delete();
    if (s.IsValid()) return check.Fail("6");
  }
  if (r1.IsValid() || r2.IsValid()) return check.Fail("7");
  return 0;
}

// Exactly the expected one of the four nodes is the root; all are valid.
bool OnlyRoot(const vd_Node (&nodes)[4], int root) {
  // For root 2, nodes 0, 1 and 3 must answer false to IsRoot and node 2 must answer true. An
  // invalid node fails the test before IsRoot is asked.
  for (int i = 0; i < 4; ++i) {
    if (!nodes[i].IsValid() || nodes[i].IsRoot() != (i == root)) return false;
  }
  return true;
}

// Builds a chain of four nodes and moves the root down it one node at a time. Nodes above the new
// root must stay valid although they are no longer root.
int Storage14() {
  const CheckReport check{"storage14", 14};
  static const char* const kNames[] = {"n2", "n3", "n4"};
  static const char* const kAddLabels[] = {"3", "4", "5"};
  static const char* const kMoveLabels[] = {"6", "7", "8"};
  vd_Node nodes[4];  // the first root, then first, second and third below it
  int rank = 0;
  {
    vd_Storage storage;
    if (!OpenFreshStorage("foo.db", storage)) return check.Fail("0");
    if (!storage.IsValid()) return check.Fail("1");
    if (!GetValidRoot(storage, nodes[0])) return check.Fail("2");
    // Each new node hangs below the one before it: "n2" goes below the first root, "n3" below "n2"
    // and "n4" below "n3". None of them may count as root yet.
    for (int i = 0; i < 3; ++i) {
      if (!nodes[i].AddNode(kNames[i], VD_IOLAST, rank, nodes[i + 1]) || !nodes[i + 1].IsValid() ||
          nodes[i + 1].IsRoot()) {
        return check.Fail(kAddLabels[i]);
      }
    }
    // Starts at 1 because nodes[0] is the root already; the label index is therefore i - 1, so the
    // move to nodes[1] reports as step 6.
    for (int i = 1; i < 4; ++i) {
      if (!storage.SetRootNode(nodes[i]) || !OnlyRoot(nodes, i)) {
        return check.Fail(kMoveLabels[i - 1]);
      }
    }
    if (nodes[0] == nodes[1] || nodes[0] == nodes[2] || nodes[0] == nodes[3]) {
      return check.Fail("11");
    }
    storage.Delete();
    if (storage.IsValid()) return check.Fail("12");
  }
  // The array was declared outside the block, so all four handles still exist and must have become
  // invalid with the deletion, former roots included.
  for (const vd_Node& node : nodes) {
    if (node.IsValid()) return check.Fail("13");
  }
  return 0;
}

// The name must come back just as it was given to the open. The driver text is compared in full,
// so a library that reports any other text fails at step 2.
int Storage15() {
  const CheckReport check{"storage15", 15};
  vd_Storage storage;
  if (!OpenFreshStorage("foo.db", storage)) return check.Fail("0");
  if (!storage.IsValid()) return check.Fail("1");
  if (!TextEquals(storage.GetDriver(), "Metakit 2.4")) return check.Fail("2");
  if (!TextEquals(storage.GetName(), "foo.db")) return check.Fail("3");
  storage.Delete();
  if (storage.IsValid()) return check.Fail("4");
  return 0;
}

// The root handle is tested twice after the deletion: once while the emptied storage handle still
// exists, and once after that handle has been destroyed.
int Storage17() {
  const CheckReport check{"storage17", 17};
  vd_Node root;
  {
    vd_Storage storage;
    if (!OpenFreshStorage("foo.db", storage)) return check.Fail("0");
    if (!storage.IsValid()) return check.Fail("1");
    if (!GetValidRoot(storage, root)) return check.Fail("2");
    storage.Delete();
    if (storage.IsValid()) return check.Fail("3");
    if (root.IsValid()) return check.Fail("4");
  }
  if (root.IsValid()) return check.Fail("5");
  return 0;
}

// Neither dropping the root handle nor detaching the root may harm the storage.
int Storage18() {
  const CheckReport check{"storage18", 18};
  vd_Node root;
  {
    vd_Storage storage;
    if (!OpenFreshStorage("foo.db", storage)) return check.Fail("0");
    if (!storage.IsValid()) return check.Fail("1");
    if (!GetValidRoot(storage, root)) return check.Fail("2");
    // Gives up the node handle only; the root belongs to the storage, so it must be possible to
    // fetch it again.
    root = invalidNode;
    if (!storage.IsValid()) return check.Fail("3");
    if (!GetValidRoot(storage, root)) return check.Fail("4");
    if (!storage.IsValid()) return check.Fail("5");
    // A detached root stays valid and is still the root, so ValidRoot and IsDetached must both
    // hold.
    root.Detach();
    if (!storage.IsValid()) return check.Fail("6");
    if (!ValidRoot(root) || !root.IsDetached()) return check.Fail("7");
    storage.Delete();
    if (storage.IsValid()) return check.Fail("8");
    if (root.IsValid()) return check.Fail("9");
  }
  if (root.IsValid()) return check.Fail("10");
  return 0;
}

// The first block only creates two files and lets its handles go. The files must then open again
// by name, and deleting the first must leave the second usable.
int Storage19() {
  const CheckReport check{"storage19", 19};
  {
    vd_Storage s1;
    vd_Storage s2;
    if (!OpenFreshStorage("foo1.db", s1)) return check.Fail("1.0");
    if (!s1.IsValid()) return check.Fail("1.1");
    if (!OpenFreshStorage("foo2.db", s2)) return check.Fail("2.0");
    if (!s2.IsValid()) return check.Fail("2.1");
    if (s1 == s2) return check.Fail("3");
  }
  {
    vd_Storage t1("foo1.db", VD_METAKIT);
    if (!t1.IsValid()) return check.Fail("4");
    vd_Storage t2("foo1.db", VD_METAKIT);
    if (!t2.IsValid()) return check.Fail("5");
    if (!Same(t1, t2)) return check.Fail("6");
    // Deleting through t1 must empty t2 as well, because both opens gave the same storage.
    t1.Delete();
    if (t1.IsValid() || t2.IsValid()) return check.Fail("7");
  }
  vd_Storage t3("foo2.db", VD_METAKIT);
  if (!t3.IsValid()) return check.Fail("8");
  t3.Delete();
  if (t3.IsValid()) return check.Fail("9");
  return 0;
}

// Checks that a storage stays open as long as one handle is left, whichever handle opened it.
int Storage20() {
  const CheckReport check{"storage20", 20};
  {
    // Creates the file and closes it at the end of the block, so that the opens below start with
    // no handle on it.
    vd_Storage fresh;
    if (!OpenFreshStorage("foo.db", fresh)) return check.Fail("0");
  }
  vd_Storage s;
  // The handle lives on the heap so that the check can choose the moment of its destruction with
  // reset.
  std::unique_ptr<vd_Storage> heap(new vd_Storage("foo.db", VD_METAKIT));
  s = *heap;
  // Destroys the handle that opened the storage; the reference copied into s must keep it open.
  heap.reset();
  if (!s.IsValid()) return check.Fail("1");
  std::unique_ptr<vd_Storage> h(new vd_Storage("foo.db", VD_METAKIT));
  if (!h->IsValid()) return check.Fail("2");
  if (!Same(*h, s)) return check.Fail("3");
  h.reset();
  if (!s.IsValid()) return check.Fail("4");
  s.Delete();
  if (s.IsValid()) return check.Fail("5");
  return 0;
}

// Lets handles on one storage come and go in different orders: first an inner handle goes while
// the heap handle stays, then the heap handle goes while u stays.
int Storage21() {
  const CheckReport check{"storage21", 21};
  {
    vd_Storage fresh;
    if (!OpenFreshStorage("foo.db", fresh)) return check.Fail("0");
  }
  std::unique_ptr<vd_Storage> h(new vd_Storage("foo.db", VD_METAKIT));
  if (!h->IsValid()) return check.Fail("1");
  {
    vd_Storage t("foo.db", VD_METAKIT);
    if (!t.IsValid()) return check.Fail("2");
    if (t != *h) return check.Fail("3");
    if (!(t == *h)) return check.Fail("4");
    // Two handles that were never opened must be equal to each other, by operator== and by
    // operator!= in both directions.
    vd_Storage e;
    vd_Storage f;
    if (e.IsValid()) return check.Fail("5");
    if (f.IsValid()) return check.Fail("6");
    if (!(f == e)) return check.Fail("7");
    if (f != e || e != f) return check.Fail("8");
  }
  // The heap handle alone keeps the storage open.
  if (!h->IsValid()) return check.Fail("9");
  vd_Storage u("foo.db", VD_METAKIT);
  if (!u.IsValid() || !h->IsValid()) return check.Fail("10");
  // The roles change here: u was opened later and must now keep the storage open alone.
  h.reset();
  if (!u.IsValid()) return check.Fail("11");
  u.Delete();
  if (u.IsValid()) return check.Fail("12");
  return 0;
}

// Assigning the empty handle after Delete must be accepted and leave the handle invalid.
int Storage22() {
  const CheckReport check{"storage22", 22};
  vd_Storage storage;
  if (!OpenFreshStorage("foo.db", storage)) return check.Fail("0");
  if (!storage.IsValid()) return check.Fail("1");
  storage.Delete();
  if (storage.IsValid()) return check.Fail("2");
  storage = invalidStorage;
  if (storage.IsValid()) return check.Fail("3");
  return 0;
}

// Creates a node and vertices that belong to the storage but hang nowhere in its tree, and checks
// that deleting the storage makes their handles invalid too.
int Storage24() {
  const CheckReport check{"storage24", 24};
  vd_Node root;
  vd_Node node;
  vd_Vertex vertex;
  vd_Storage storage;
  if (!OpenFreshStorage("foo.db", storage)) return check.Fail("0");
  if (!storage.IsValid()) return check.Fail("1");
  if (!GetValidRoot(storage, root)) return check.Fail("3");
  // The new node must be neither the root nor equal to it, although both come from the same
  // storage.
  if (!storage.CreateDetachedNode(node) || !node.IsValid() || !node.IsDetached() || node == root ||
      node.IsRoot()) {
    return check.Fail("4");
  }
  if (node.VertexCount() != 0 || node.ParentCount() != 0) return check.Fail("5");
  // A node held only by a detached vertex stays detached.
  if (!storage.CreateDetachedVertex("foo", node, vertex) || !vertex.IsValid() ||
      !vertex.IsDetached() || !node.IsDetached()) {
    return check.Fail("6");
  }
  // Reuses the vertex handle, which gives up the vertex that held node. The node is still held by
  // its own handle, so steps 8 expect it to be valid and detached.
  if (!storage.CreateDetachedVertex("foo", 32, vertex) || !vertex.IsValid() ||
      !vertex.IsDetached()) {
    return check.Fail("7");
  }
  if (!node.IsValid()) return check.Fail("8");
  if (!node.IsDetached()) return check.Fail("8");
  if (!storage.CreateDetachedVertex("foo", 34.45, vertex) || !vertex.IsValid() ||
      !vertex.IsDetached()) {
    return check.Fail("9");
  }
  if (!storage.CreateDetachedVertex("foo", "hello there", vertex) || !vertex.IsValid() ||
      !vertex.IsDetached()) {
    return check.Fail("10");
  }
  // One deletion must reach the node and the last vertex, though both are detached.
  storage.Delete();
  if (storage.IsValid() || node.IsValid() || vertex.IsValid()) {
    return check.Fail("11");
  }
  return 0;
}

// Ten detached nodes, each replacing the last in the one handle, so nine go
// unheld (label <label>.%d).
int MakeDetachedNodes(const CheckReport& check, const char* label, const vd_Storage& storage) {
  vd_Node node;
  for (int i = 0; i < 10; ++i) {
    if (!storage.CreateDetachedNode(node) || !node.IsValid() || !node.IsDetached()) {
      return check.FailAt(label, i);
    }
  }
  // Zero means that all ten passed. Any other result comes from FailAt, and Storage26 returns it
  // as its own.
  return 0;
}

// Compares automatic with manual collection by making the same unheld nodes under each setting and
// asking NeedsGC afterwards.
int Storage26() {
  const CheckReport check{"storage26", 26};
  vd_Storage storage;
  if (!OpenFreshStorage("foo.db", storage)) return check.Fail("0");
  if (!storage.IsValid()) return check.Fail("1");
  // With automatic collection an unheld detached node goes at once.
  if (int f = MakeDetachedNodes(check, "3", storage)) return f;
  int state = storage.GetState();
  // The helper's own handle is gone once it returns, so the tenth node is unheld as well. Nothing
  // may be left to collect, and the automatic flag must be on from the start.
  if (storage.NeedsGC() || (state & VD_AUTOGC) == 0) return check.Fail("4");
  storage.SetState(state & ~VD_AUTOGC);
  int manual = storage.GetState();
  if ((manual & VD_AUTOGC) != 0 || (state & VD_AUTOGC) == 0) {
    return check.Fail("5");
  }
  if (int f = MakeDetachedNodes(check, "6", storage)) return f;
  // With the flag off the unheld nodes stay behind, so NeedsGC must say true until DoGC has run.
  if (!storage.NeedsGC()) return check.Fail("7");
  storage.DoGC();
  if (storage.NeedsGC()) return check.Fail("8");

  // This garbage is made while collection is still manual, and the flag is switched on only
  // afterwards, so the explicit DoGC below has something left to clear.
  if (int f = MakeDetachedNodes(check, "9", storage)) return f;
  manual = storage.GetState();
  storage.SetState(manual | VD_AUTOGC);
  int automatic = storage.GetState();
  // The exclusive or leaves a bit set where the two states differ: off before and on now gives 1,
  // which shows that SetState changed the flag.
  if ((automatic & VD_AUTOGC) == 0 || ((automatic ^ manual) & VD_AUTOGC) == 0) {
    return check.Fail("10");
  }
  storage.DoGC();
  if (storage.NeedsGC()) return check.Fail("11");
  storage.Delete();
  if (storage.IsValid()) return check.Fail("12");
  return 0;
}

// Fills a storage with 100 integers and 100 strings, commits it, copies it to a second storage and
// then reads the source back value by value.
int Storage27() {
  const CheckReport check{"storage27", 27};
  vd_Node root;
  vd_Node copyRoot;
  vd_Vertex vertex;
  vd_Storage src;
  vd_Storage dst;
  int rank = 0;
  if (!OpenFreshStorage("foo.db", src)) return check.Fail("0");
  if (!src.IsValid()) return check.Fail("1");
  if (!GetValidRoot(src, root)) return check.Fail("2");
  for (int i = 0; i < 100; ++i) {
    // The count is tested after each step: adding i = 0 must give 1 vertex and adding i = 99 must
    // give 100.
    if (!root.AddVertex("foo", VD_IOLAST, rank, i) || root.VertexCount() != i + 1) {
      return check.FailAt("3", i);
    }
  }
  for (int j = 0; j < 100; ++j) {
    // The 100 integers are already there, so the first "bar" makes 101 vertices and the last one
    // 200.
    if (!root.AddVertex("bar", VD_IOLAST, rank, "bar") || root.VertexCount() != 101 + j) {
      return check.FailAt("4", j);
    }
  }
  // The order matters: the storage must report unsaved changes before the commit and none after
  // it.
  if (src.IsStable() || !src.Commit() || !src.IsStable()) return check.Fail("5");

  // Copying leaves the source as it was and the target to be committed.
  OpenFreshStorage("bar.db", dst);
  if (!src.CopyTo(dst, false) || !src.IsStable() || dst.IsStable() || !dst.Commit() ||
      !dst.IsStable()) {
    return check.Fail("6");
  }
  if (!GetValidRoot(dst, copyRoot)) return check.Fail("7");
  // From here on the values are read through root, the source. Of the copy, only its root has been
  // checked.
  if (root.VertexCount() != 200) return check.Fail("8");
  for (int i = 0; i < 100; ++i) {
    int value = -1;
    // Numbers start at 1, so the value 0 sits at number 1 and 99 at number 100. value starts at
    // -1, which is none of the stored numbers.
    if (!root.GetVertexRef("foo", i + 1, vertex) || !vertex.IsValid() ||
        vertex.Type() != VD_VTINT || !vertex.Get(value) || value != i) {
      return check.FailAt("9", i);
    }
  }
  for (int l = 100; l < 200; ++l) {
    const char* text = nullptr;
    // The number counts among the "bar" vertices only: l = 100 asks for number 1 and l = 199 for
    // number 100.
    if (!root.GetVertexRef("bar", l - 99, vertex) || !vertex.IsValid() ||
        vertex.Type() != VD_VTSTRING || !vertex.Get(text) || !TextEquals(text, "bar")) {
      return check.FailAt("10", l);
    }
  }
  dst.Delete();
  src.Delete();
  return 0;
}

// Commits an empty storage, closes it and reads the version back from the file by name, which must
// match the version of the library that wrote it.
int Storage28() {
  const CheckReport check{"storage28", 28};
  {
    vd_Storage storage;
    if (!OpenFreshStorage("foo.db", storage)) return check.Fail("0");
    if (!storage.IsValid()) return check.Fail("1");
    // The commit makes sure that the file holds a saved storage before the version functions look
    // at it.
    if (!storage.Commit()) return check.Fail("2");
  }
  if (!TextEquals(vd_Storage::storage_version("foo.db", VD_METAKIT), vd_Storage::version())) {
    return check.Fail("3");
  }
  // Starting at -1 keeps a call that reports success without filling in the numbers from matching
  // a version of zero or more.
  int major = -1;
  int minor = -1;
  vd_ReleaseStatus status = VD_RSPATCH;
  int iteration = -1;
  if (!vd_Storage::storage_version_info("foo.db", VD_METAKIT, major, minor, status, iteration)) {
    return check.Fail("4");
  }
  if (major != vd_Storage::major_version() || minor != vd_Storage::minor_version() ||
      status != vd_Storage::release_status() || iteration != vd_Storage::release_iteration()) {
    return check.Fail("5");
  }
  DeleteStorageFile("foo.db");
  return 0;
}

}  // namespace

// The checks run from this table, so a new one has to be entered here as well as written. The
// result of RunCheckGroup is handed on unchanged.
int RunStorageChecks() {
  static const SelfCheck checks[] = {
      Storage1,  Storage2,  Storage4,  Storage5,  Storage6,  Storage8,  Storage9,
      Storage10, Storage13, Storage14, Storage15, Storage17, Storage18, Storage19,
      Storage20, Storage21, Storage22, Storage24, Storage26, Storage27, Storage28};
  return RunCheckGroup("Running vd_Storage tests: ", checks);
}
