// Long lists through the public interface on Metakit storages: edits in the
// middle of a wide node keep every rank, name and occurrence true (also when
// a callback edits the node again, and after reopening); the holders of a
// node held by many come in the order they came to hold it, with edits
// between the steps; and closing or deleting a storage while many node and
// vertex handles and names are held cuts every handle loose.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "metakit_test_support.h"

namespace {

class MetakitLongLists : public vd_mktest::TempDirTest {};

// --- Edits in the middle of a wide node ------------------------------------

const char* const kNames[] = {"a", "b", "c"};

struct Vertex {
  std::string name;
  int value;
};

// Checks the node against the model: count, and around `focus` plus a few
// random ranks; with full also every rank, name occurrence and rank by name.
void CheckNode(const vd_Node& node, const std::vector<Vertex>& model, int focus, bool full,
               std::mt19937& random, const std::string& where) {
  const int count = static_cast<int>(model.size());
  ASSERT_EQ(node.VertexCount(), count) << where;
  std::vector<int> ranks;
  if (full) {
    for (int r = 1; r <= count; ++r) ranks.push_back(r);
  } else {
    for (int r = focus - 3; r <= focus + 3; ++r)
      if (r >= 1 && r <= count) ranks.push_back(r);
    for (int i = 0; i < 3 && count > 0; ++i)
      ranks.push_back(std::uniform_int_distribution<int>(1, count)(random));
  }
  for (int r : ranks) {
    int value = -1;
    ASSERT_TRUE(node.GetVertexByRank(r, value)) << where << " rank " << r;
    ASSERT_EQ(value, model[r - 1].value) << where << " rank " << r;
  }
  if (!full) return;
  for (const char* name : kNames) {
    int nth = 0;
    for (int i = 0; i < count; ++i) {
      if (model[i].name != name) continue;
      ++nth;
      int value = -1;
      ASSERT_TRUE(node.GetNthVertex(name, nth, value)) << where << " " << name << nth;
      ASSERT_EQ(value, model[i].value) << where << " " << name << nth;
      ASSERT_EQ(node.VertexRank(name, nth), i + 1) << where << " " << name << nth;
    }
    ASSERT_FALSE(node.Exists(name, nth + 1)) << where << " " << name;
  }
}

// A callback that, armed, makes one more edit of the node from inside the
// event of the edit the test made, and keeps the model in step: after an
// insert it detaches at `rank`, after a detach it inserts there.
struct Reentry {
  std::vector<Vertex>* model = nullptr;
  int reason = -1;  // the event data that triggers it; -1: not armed
  int rank = 0;
  int nextValue = 1000000;
};

void EditAgain(void* data, const vd_RefCount& subject, void* eventData) {
  Reentry& reentry = *static_cast<Reentry*>(data);
  const int reason = static_cast<int>(reinterpret_cast<intptr_t>(eventData));
  if (reentry.reason < 0 || reason != reentry.reason) return;
  reentry.reason = -1;  // once: its own edit fires the event again
  vd_Node node(subject);
  std::vector<Vertex>& model = *reentry.model;
  const int rank = reentry.rank;
  if (rank < 1 || rank > static_cast<int>(model.size())) return;
  if (reason == VD_ERMNDETVERTEX) {
    int placed = rank;
    if (node.AddVertex("c", VD_IOAT, placed, reentry.nextValue))
      model.insert(model.begin() + (rank - 1), Vertex{"c", reentry.nextValue++});
  } else if (node.DetachVertexByRank(rank)) {
    model.erase(model.begin() + (rank - 1));
  }
}

// States: the default one (collections after each detach) and one without
// automatic collection.
class WideNodeEdits : public MetakitLongLists, public ::testing::WithParamInterface<int> {};

TEST_P(WideNodeEdits, RanksNamesAndOccurrencesStayTrueThroughEditsInTheMiddle) {
  const int state = GetParam();
  std::mt19937 random(static_cast<unsigned>(state) + 11);
  auto pick = [&](int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random); };
  std::vector<Vertex> model;
  int nextValue = 0;
  Reentry reentry;
  reentry.model = &model;
  {
    vd_Storage storage("wide.db", VD_METAKIT, state, VD_PERMALL);
    vd_Node root, wide;
    int rank = 0;
    ASSERT_TRUE(storage.GetRootNode(root));
    ASSERT_TRUE(root.AddNode("wide", VD_IOLAST, rank, wide));
    for (int i = 0; i < 3000; ++i) {
      const char* name = kNames[pick(3)];
      ASSERT_TRUE(wide.AddVertex(name, VD_IOLAST, rank, nextValue));
      model.push_back(Vertex{name, nextValue++});
    }
    CheckNode(wide, model, 1, true, random, "built");
    ASSERT_TRUE(storage.DeclareCallback(VD_ECMODNODE, EditAgain, &reentry));
    // Edits bunch around a place that moves now and then, so that one part
    // of the list grows or shrinks by far more than a block.
    int focus = 1500;
    for (int step = 0; step < 2500; ++step) {
      const int count = static_cast<int>(model.size());
      if (pick(400) == 0) focus = pick(count) + 1;
      focus = std::min(std::max(focus, 2), count - 1);
      const bool growing = (step / 500) % 2 == 0;
      std::string what;
      const int kind = pick(10);
      if (kind < (growing ? 8 : 1)) {
        // Insert near the focus: at, before or after a rank.
        const char* name = kNames[pick(3)];
        int r = focus + pick(7) - 3;
        r = std::min(std::max(r, 1), count);
        vd_InsertOrder io = pick(3) == 0 ? VD_IOAFTER : (pick(2) ? VD_IOAT : VD_IOBEFORE);
        int position = io == VD_IOAFTER ? r : r - 1;
        if (pick(20) == 0) {
          // From inside its event, a detach at the focus too.
          reentry.reason = VD_ERMNADDVERTEX;
          reentry.rank = focus;
        }
        // In the model first: the callback's detach comes after the insert.
        model.insert(model.begin() + position, Vertex{name, nextValue});
        int placed = r;
        ASSERT_TRUE(wide.AddVertex(name, io, placed, nextValue++)) << "step " << step;
        ASSERT_EQ(placed, position + 1) << "step " << step;
        reentry.reason = -1;
        what = "insert io " + std::to_string(io) + " at " + std::to_string(r);
      } else if (kind < 9) {
        int r = std::min(std::max(focus + pick(7) - 3, 1), count);
        if (pick(20) == 0) {
          // From inside its event, an insert at the focus.
          reentry.reason = VD_ERMNDETVERTEX;
          reentry.rank = focus;
        }
        // The callback runs after the detach: the model loses the vertex first.
        Vertex gone = model[r - 1];
        model.erase(model.begin() + (r - 1));
        if (pick(2)) {
          ASSERT_TRUE(wide.DetachVertexByRank(r)) << "step " << step;
        } else {
          int nth = 1;
          for (int i = 0; i < r - 1; ++i) nth += model[i].name == gone.name ? 1 : 0;
          ASSERT_TRUE(wide.DetachVertex(gone.name.c_str(), nth)) << "step " << step;
        }
        reentry.reason = -1;
        what = "detach " + std::to_string(r);
      } else {
        // A rename, which changes names but no rank.
        int r = std::min(std::max(focus + pick(7) - 3, 1), count);
        const char* name = kNames[pick(3)];
        ASSERT_TRUE(wide.RenameVertex(r, name)) << "step " << step;
        model[r - 1].name = name;
        what = "rename " + std::to_string(r);
      }
      const bool full = step % 250 == 249;
      CheckNode(wide, model, focus, full, random, "step " + std::to_string(step) + " " + what);
      if (HasFailure()) return;
    }
    CheckNode(wide, model, focus, true, random, "edited");
    ASSERT_TRUE(storage.DeleteCallback(VD_ECMODNODE, EditAgain, &reentry));
    ASSERT_TRUE(storage.Commit());
  }
  // Read back from the file, where no index has been made yet.
  vd_Storage storage("wide.db", VD_METAKIT, state, VD_PERMALL);
  vd_Node root, wide;
  ASSERT_TRUE(storage.GetRootNode(root));
  ASSERT_TRUE(root.GetNthVertex("wide", 1, wide));
  CheckNode(wide, model, 1, true, random, "reopened");
}

INSTANTIATE_TEST_SUITE_P(States, WideNodeEdits,
                         ::testing::Values(VD_DEFAULTSTATE, VD_COMMITATCLOSE));

// --- Holders of a node held by many ------------------------------------------

// The node's parents by GetParent, asked from the last rank down (each
// question a walk from the head of the chain) and put back in order.
std::vector<vd_Node> ParentsFromTheHead(const vd_Node& held) {
  std::vector<vd_Node> parents(static_cast<size_t>(held.ParentCount()));
  for (int k = held.ParentCount(); k >= 1; --k) EXPECT_TRUE(held.GetParent(k, parents[k - 1]));
  return parents;
}

// The holders the parent-vertex visitor hands out, one parent at a time.
std::vector<vd_Vertex> HoldersParentByParent(const vd_Node& held) {
  std::vector<vd_Vertex> holders;
  for (const vd_Node& parent : ParentsFromTheHead(held)) {
    vd_VertexVisitor visitor(held, parent, VD_DCATTACHED);
    vd_Vertex vertex;
    while (visitor.CurrentVertexAndAdvance(vertex)) holders.push_back(vertex);
  }
  return holders;
}

std::vector<vd_Vertex> AllHolders(const vd_Node& held) {
  std::vector<vd_Vertex> holders;
  vd_VertexVisitor visitor(held, invalidNode, VD_DCATTACHED);
  vd_Vertex vertex;
  while (visitor.CurrentVertexAndAdvance(vertex)) holders.push_back(vertex);
  return holders;
}

// A node held by 300 parents, every third with a second holder; parents[k]
// became a parent k-th.
struct HeldByMany {
  vd_Storage storage;
  vd_Node root, held;
  std::vector<vd_Node> parents;

  explicit HeldByMany(const char* file, bool build) {
    storage = vd_Storage(file, VD_METAKIT, VD_COMMITATCLOSE, VD_PERMALL);
    EXPECT_TRUE(storage.GetRootNode(root));
    if (!build) {
      EXPECT_TRUE(root.GetNthVertex("held", 1, held));
      for (int k = 1; k <= 300; ++k) {
        vd_Node parent;
        EXPECT_TRUE(root.GetNthVertex("p", k, parent));
        parents.push_back(parent);
      }
      return;
    }
    int rank = 0;
    EXPECT_TRUE(root.AddNode("held", VD_IOLAST, rank, held));
    for (int k = 0; k < 300; ++k) {
      vd_Node parent;
      EXPECT_TRUE(root.AddNode("p", VD_IOLAST, rank, parent));
      parents.push_back(parent);
    }
    // The parents come to hold it in an order of their own.
    for (int k = 0; k < 300; ++k) {
      const vd_Node& parent = parents[static_cast<size_t>((k * 7) % 300)];
      EXPECT_TRUE(parent.AddVertex("h", VD_IOLAST, rank, held));
      if (k % 3 == 0) {
        EXPECT_TRUE(parent.AddVertex("h2", VD_IOLAST, rank, held));
      }
    }
    EXPECT_TRUE(storage.Commit());
  }
};

TEST_F(MetakitLongLists, HoldersComeInTheOrderTheyCameToHoldBothWays) {
  for (bool reopened : {false, true}) {
    HeldByMany graph("held.db", !reopened);
    const vd_Node& held = graph.held;
    const std::string where = reopened ? "reopened" : "built";
    ASSERT_EQ(held.ParentCount(), 301) << where;  // the root first
    std::vector<vd_Node> expected = ParentsFromTheHead(held);
    EXPECT_EQ(expected[0], graph.root) << where;
    for (int k = 0; k < 300; ++k)
      EXPECT_EQ(expected[k + 1], graph.parents[static_cast<size_t>((k * 7) % 300)]) << where;
    for (int k = 1; k <= 301; ++k) {
      vd_Node parent;
      ASSERT_TRUE(held.GetParent(k, parent)) << where;
      EXPECT_EQ(parent, expected[k - 1]) << where << " parent " << k;
    }
    vd_Node none;
    EXPECT_FALSE(held.GetParent(302, none)) << where;
    std::vector<vd_Vertex> holders = AllHolders(held);
    EXPECT_EQ(holders.size(), 401u) << where;
    EXPECT_EQ(holders, HoldersParentByParent(held)) << where;
  }
}

TEST_F(MetakitLongLists, EditsBetweenStepsAreSeenByTheNextStep) {
  HeldByMany graph("edited.db", true);
  const vd_Node& held = graph.held;
  // GetParent: after rank 100, an earlier parent lets go and a new one comes
  // last; rank 101 is then the old rank 102.
  std::vector<vd_Node> before = ParentsFromTheHead(held);
  vd_Node parent;
  for (int k = 1; k <= 100; ++k) ASSERT_TRUE(held.GetParent(k, parent));
  vd_Node earlier = before[49];
  while (earlier.DetachFirstVertexWithNode(held)) {
  }
  vd_Node newcomer;
  int rank = 0;
  ASSERT_TRUE(graph.root.AddNode("late", VD_IOLAST, rank, newcomer));
  ASSERT_TRUE(newcomer.AddVertex("h", VD_IOLAST, rank, held));
  std::vector<vd_Node> after = before;
  after.erase(after.begin() + 49);
  after.push_back(newcomer);
  for (int k = 101; k <= static_cast<int>(after.size()); ++k) {
    ASSERT_TRUE(held.GetParent(k, parent)) << k;
    EXPECT_EQ(parent, after[k - 1]) << k;
  }
  EXPECT_EQ(ParentsFromTheHead(held), after);

  // The visitor: after half the holders, a later holder goes and a holder in
  // a new last parent comes; the walk goes on with what the lists now hold.
  std::vector<vd_Vertex> holders = AllHolders(held);
  vd_VertexVisitor visitor(held, invalidNode, VD_DCATTACHED);
  vd_Vertex vertex;
  std::vector<vd_Vertex> walked;
  for (size_t i = 0; i < holders.size() / 2; ++i) {
    ASSERT_TRUE(visitor.CurrentVertexAndAdvance(vertex));
    walked.push_back(vertex);
  }
  const vd_Vertex& later = holders[holders.size() - 10];
  ASSERT_TRUE(later.Detach());
  vd_Node lastParent;
  ASSERT_TRUE(graph.root.AddNode("later", VD_IOLAST, rank, lastParent));
  vd_Vertex added;
  ASSERT_TRUE(lastParent.AddVertexRef("h", VD_IOLAST, rank, held, added));
  while (visitor.CurrentVertexAndAdvance(vertex)) walked.push_back(vertex);
  std::vector<vd_Vertex> expected = holders;
  expected.erase(expected.end() - 10);
  expected.push_back(added);
  EXPECT_EQ(walked, expected);
  EXPECT_EQ(AllHolders(held), expected);
}

// --- Closing with many handles and names held ------------------------------------

TEST_F(MetakitLongLists, ClosingOrDeletingCutsLooseEveryHandleItHeld) {
  for (bool deleting : {false, true}) {
    std::vector<vd_Node> nodes;
    std::vector<vd_Vertex> vertices;
    vd_Storage storage(deleting ? "deleted.db" : "closed.db", VD_METAKIT);
    {
      vd_Node root;
      ASSERT_TRUE(storage.GetRootNode(root));
      vd_Node branch;
      int rank = 0;
      for (int k = 0; k < 20000; ++k) {
        if (k % 100 == 0) {
          ASSERT_TRUE(root.AddNode("b", VD_IOLAST, rank, branch));
        }
        vd_Node node;
        vd_Vertex vertex;
        ASSERT_TRUE(branch.AddNode("c", VD_IOLAST, rank, node));
        // Distinct names, and a handle on every other vertex.
        ASSERT_TRUE(node.AddVertexRef(("n" + std::to_string(k)).c_str(), VD_IOLAST, rank, k,
                                      vertex));
        nodes.push_back(node);
        if (k % 2 == 0) vertices.push_back(vertex);
      }
      ASSERT_TRUE(storage.Commit());
    }
    if (deleting)
      ASSERT_TRUE(storage.Delete());
    else
      storage = invalidStorage;
    for (const vd_Node& node : nodes) {
      ASSERT_FALSE(node.IsValid());
      ASSERT_EQ(node.VertexCount(), 0);
    }
    for (const vd_Vertex& vertex : vertices) ASSERT_FALSE(vertex.IsValid());
    // Dropping the handles afterwards frees the objects and touches nothing.
    nodes.clear();
    vertices.clear();
  }
  // The closed file holds what was committed.
  vd_Storage storage("closed.db", VD_METAKIT);
  vd_Node root, branch, node;
  ASSERT_TRUE(storage.GetRootNode(root));
  ASSERT_TRUE(root.GetNthVertex("b", 200, branch));
  ASSERT_TRUE(branch.GetNthVertex("c", 100, node));
  int value = -1;
  EXPECT_TRUE(node.GetNthVertex("n19999", 1, value));
  EXPECT_EQ(value, 19999);
}

}  // namespace
