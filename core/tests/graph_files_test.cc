// Graphs on real files of the built-in driver, reached only through vd_Storage,
// vd_Node and vd_Vertex, in a temporary directory: a graph with every value
// type, repeated names, every insert order, sets, renames, moves, detaches,
// parents and user data reads back the same after commit, close and reopen;
// node and vertex handles of a closed or deleted storage answer failures.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "scratch_directory.h"
#include "vandrel.h"

namespace {

namespace fs = std::filesystem;

class GraphFilesTest : public vd_test::ScratchDirectoryTest {
 protected:
};

std::string ValueText(const vd_Vertex& vertex, std::set<int>& pending) {
  switch (vertex.Type()) {
    case VD_VTNODE: {
      vd_Node node;
      vd_NodeUniqueID id;
      if (!vertex.Get(node) || !node.GetUniqueID(id)) return "node?";
      pending.insert(id.GetID());
      return "node " + std::to_string(id.GetID());
    }
    case VD_VTINT: {
      int value = 0;
      return vertex.Get(value) ? "int " + std::to_string(value) : "int?";
    }
    case VD_VTDOUBLE: {
      double value = 0;
      return vertex.Get(value) ? "double " + std::to_string(value) : "double?";
    }
    case VD_VTSTRING: {
      const char* value = nullptr;
      return vertex.Get(value) ? std::string("string ") + value : "string?";
    }
    case VD_VTBINARY: {
      const void* bytes = nullptr;
      int length = 0;
      if (!vertex.Get(bytes, length)) return "bytes?";
      return "bytes " + std::string(static_cast<const char*>(bytes), length);
    }
    default:
      return "unknown";
  }
}

// Everything reachable from the root, node by node in ID order: user data,
// parents, occurrences, and each vertex's name, rank, counts, user data and
// value. Two dumps are equal when the graphs read the same.
std::string Dump(const vd_Storage& storage) {
  vd_Node root;
  if (!storage.GetRootNode(root)) return "no root";
  std::set<int> pending, done;
  vd_NodeUniqueID rootID;
  root.GetUniqueID(rootID);
  pending.insert(rootID.GetID());
  std::string out;
  while (!pending.empty()) {
    int id = *pending.begin();
    pending.erase(pending.begin());
    if (!done.insert(id).second) continue;
    vd_Node node;
    if (!storage.GetNodeFromID(vd_NodeUniqueID(id, 0), node)) {
      out += "missing node " + std::to_string(id) + "\n";
      continue;
    }
    int userData = 0;
    node.GetUserData(userData);
    out += "node " + std::to_string(id) + " user " + std::to_string(userData) + " parents " +
           std::to_string(node.ParentCount()) + " held " + std::to_string(node.OccurrenceCount()) +
           "\n";
    for (int rank = 1; rank <= node.VertexCount(); ++rank) {
      vd_Vertex vertex;
      if (!node.GetVertexRefByRank(rank, vertex)) {
        out += "  missing rank " + std::to_string(rank) + "\n";
        continue;
      }
      int vertexData = 0;
      vertex.GetUserData(vertexData);
      out += "  " + std::to_string(vertex.Rank()) + " " + vertex.Name() + "#" +
             std::to_string(vertex.CountWithName()) + " user " + std::to_string(vertexData) + " " +
             ValueText(vertex, pending) + "\n";
    }
  }
  return out;
}

// Builds the graph: every value type, names repeated, every insert order,
// then changes of value, name, place and attachment.
void Build(const vd_Storage& storage) {
  vd_Node root;
  ASSERT_TRUE(storage.GetRootNode(root));
  int rank = 0;
  vd_Node kid, other, spare;
  vd_Vertex kept;
  ASSERT_TRUE(root.AddVertex("a", VD_IOLAST, rank, 1));
  ASSERT_TRUE(root.AddVertex("a", VD_IOLAST, rank, 2.25));
  ASSERT_TRUE(root.AddVertex("s", VD_IOFIRST, rank, "first"));
  ASSERT_EQ(rank, 1);
  rank = 2;
  ASSERT_TRUE(root.AddVertex("b", VD_IOAT, rank, "\0\1\2bytes", 8));
  rank = 2;
  ASSERT_TRUE(root.AddVertex("a", VD_IOBEFORE, rank, 3));
  rank = 1;
  ASSERT_TRUE(root.AddVertex("c", VD_IOAFTER, rank, 4));
  ASSERT_EQ(rank, 2);
  ASSERT_TRUE(root.AddNode("kid", VD_IOLAST, rank, kid));
  ASSERT_TRUE(root.AddNodeRef("other", VD_IOLAST, rank, other, kept));
  ASSERT_TRUE(kid.AddVertex("back", VD_IOLAST, rank, other));  // 2 parents
  ASSERT_TRUE(kid.AddVertex("again", VD_IOLAST, rank, other));
  ASSERT_TRUE(other.AddVertex("loop", VD_IOLAST, rank, root));
  ASSERT_TRUE(other.AddVertex("x", VD_IOLAST, rank, 10));
  ASSERT_TRUE(other.AddVertex("y", VD_IOLAST, rank, 11));
  ASSERT_TRUE(other.AddVertex("z", VD_IOLAST, rank, 12));
  // Sets, renames, user data.
  ASSERT_TRUE(root.SetNthVertex("a", 2, 42));
  ASSERT_TRUE(root.SetVertex("s", "changed"));
  ASSERT_TRUE(root.SetVertexByRank(1, 9.5));
  ASSERT_TRUE(root.RenameVertex(1, "renamed"));
  ASSERT_TRUE(kept.Rename("other2"));
  ASSERT_TRUE(kept.SetUserData(77));
  ASSERT_TRUE(root.SetUserData(-5));
  ASSERT_TRUE(kid.SetUserData(6));
  ASSERT_TRUE(root.SetVertexUserData("a", 1, 8));
  ASSERT_TRUE(root.SetNode("c", spare));
  ASSERT_TRUE(spare.AddVertex("in spare", VD_IOLAST, rank, "deep"));
  // Moves within a node, between nodes, by vertex offset.
  vd_Vertex x, z;
  ASSERT_TRUE(other.GetVertexRef("x", x));
  ASSERT_TRUE(other.GetVertexRef("z", z));
  ASSERT_TRUE(x.MoveVertex(z, VD_IOBEFORE, 1));
  ASSERT_TRUE(kid.MoveVertex(x, VD_IOFIRST, 0));
  vd_Vertex y;
  ASSERT_TRUE(other.GetVertexRef("y", y));
  ASSERT_TRUE(root.MoveVertex(y, VD_IOAT, 3));
  // Detaching a vertex, then a detached vertex moved back in.
  vd_Vertex gone;
  ASSERT_TRUE(kid.GetVertexRef("again", gone));
  ASSERT_TRUE(gone.Detach());
  ASSERT_TRUE(root.DetachVertex("a", 3));
  ASSERT_TRUE(other.MoveVertex(gone, VD_IOLAST, 0));
  // Parents of other: root, kid ("back") and other itself ("again").
  ASSERT_EQ(other.ParentCount(), 3);
}

TEST_F(GraphFilesTest, GraphReadsTheSameAfterCommitCloseAndReopen) {
  std::string before;
  {
    vd_Storage storage("graph.db", VD_METAKIT);
    ASSERT_TRUE(storage.IsValid());
    Build(storage);
    if (HasFatalFailure()) return;
    before = Dump(storage);
    ASSERT_TRUE(storage.Commit());
  }
  for (int state : {VD_DEFAULTSTATE, VD_DEFAULTSTATE | VD_NOVERTEXCACHE}) {
    vd_Storage storage("graph.db", VD_METAKIT, state);
    ASSERT_TRUE(storage.IsValid());
    EXPECT_EQ(Dump(storage), before) << "state " << state;
    // The same answers through names and occurrences.
    vd_Node root;
    ASSERT_TRUE(storage.GetRootNode(root));
    int value = 0;
    EXPECT_TRUE(root.GetNthVertex("a", 2, value));
    EXPECT_EQ(value, 42);
    EXPECT_EQ(root.VertexCountWithName("a"), 2);
    vd_Node other;
    ASSERT_TRUE(root.GetVertex("other2", other));
    EXPECT_EQ(other.ParentCount(), 3);
    EXPECT_EQ(other.OccurrenceCount(root), 1);
    EXPECT_EQ(other.OccurrenceCount(other), 1);
    vd_Vertex kept;
    ASSERT_TRUE(root.GetVertexRef("other2", kept));
    int userData = 0;
    EXPECT_TRUE(kept.GetUserData(userData));
    EXPECT_EQ(userData, 77);
  }
}

TEST_F(GraphFilesTest, CommitAtCloseNeedsTheCommitPermission) {
  {
    vd_Storage storage("perm.db", VD_METAKIT);
    vd_Node root;
    ASSERT_TRUE(storage.GetRootNode(root));
    int rank = 0;
    ASSERT_TRUE(root.AddVertex("kept", VD_IOLAST, rank, 1));
  }  // committed at close (VD_COMMITATCLOSE and the permission)
  {
    vd_Storage storage("perm.db", VD_METAKIT, VD_DEFAULTSTATE, VD_PERMALL & ~VD_PERMCOMMIT);
    vd_Node root;
    ASSERT_TRUE(storage.GetRootNode(root));
    int rank = 0;
    ASSERT_TRUE(root.AddVertex("lost", VD_IOLAST, rank, 2));
  }
  vd_Storage storage("perm.db", VD_METAKIT);
  vd_Node root;
  ASSERT_TRUE(storage.GetRootNode(root));
  EXPECT_TRUE(root.Exists("kept"));
  EXPECT_FALSE(root.Exists("lost"));
}

TEST_F(GraphFilesTest, HandlesOfAClosedOrDeletedStorageFail) {
  vd_Node root, kid;
  vd_Vertex vertex;
  for (bool deleted : {false, true}) {
    {
      vd_Storage storage("gone.db", VD_METAKIT);
      ASSERT_TRUE(storage.GetRootNode(root));
      int rank = 0;
      ASSERT_TRUE(root.AddNodeRef("kid", VD_IOLAST, rank, kid, vertex));
      if (deleted) {
        vd_Storage copy = storage;
        ASSERT_TRUE(storage.Delete());
        EXPECT_FALSE(copy.IsValid());
      }
    }
    int value = 0, rank = 0;
    vd_Node node;
    vd_Storage storage;
    EXPECT_FALSE(root.IsValid());
    EXPECT_FALSE(vertex.IsValid());
    EXPECT_EQ(root.VertexCount(), 0);
    EXPECT_EQ(root.VertexType("kid"), VD_VTUNKNOWN);
    EXPECT_EQ(root.VertexName(1), nullptr);
    EXPECT_FALSE(root.GetVertex("kid", node));
    EXPECT_FALSE(root.AddVertex("x", VD_IOLAST, rank, 1));
    EXPECT_FALSE(root.GetStorage(storage));
    EXPECT_TRUE(kid.IsDetached());
    EXPECT_EQ(vertex.Type(), VD_VTUNKNOWN);
    EXPECT_EQ(vertex.Name(), nullptr);
    EXPECT_EQ(vertex.Rank(), -1);
    EXPECT_FALSE(vertex.Get(value));
    EXPECT_FALSE(vertex.Set(3));
    vd_NodeUniqueID id;
    EXPECT_FALSE(root.GetUniqueID(id));
    // Invalid handles of one kind compare equal.
    EXPECT_TRUE(root == kid);
    EXPECT_TRUE(root == invalidNode);
    EXPECT_TRUE(vertex == invalidVertex);
  }
  EXPECT_FALSE(fs::exists("gone.db"));
}

}  // namespace
