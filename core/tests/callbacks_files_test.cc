// What event callbacks see and what events leave behind, on real files of the
// built-in driver: a node's vertex positions are true in every callback, the
// storage-changed one included; a refused add allocates nothing; and firing an
// event that no callback matches still releases the objects made for it.
#include <string>

#include <gtest/gtest.h>

#include "scratch_directory.h"
#include "vandrel.h"

namespace {

// A storage-changed callback that reads and writes the root by rank, as a
// program reacting to the first change since a commit would.
struct RankReader {
  vd_Node root;
  int calls = 0;
  std::string nameAtRankOne;
  bool wroteRankOne = false;
};

void ReadAndWriteRankOne(void* clientData, const vd_RefCount&, void*) {
  RankReader* reader = static_cast<RankReader*>(clientData);
  ++reader->calls;
  const char* name = reader->root.VertexName(1);
  reader->nameAtRankOne = name ? name : "";
  reader->wroteRankOne = reader->root.SetVertexByRank(1, 99);
}

// The root holds n (node N, held), b = 2 and c = 3, each vertex held, with
// the root's cache primed by rank; committed, so the next change flips the
// stable flag.
class CallbackViews : public vd_test::ScratchDirectoryTest {
 protected:
  void SetUp() override {
    ScratchDirectoryTest::SetUp();
    if (HasFatalFailure()) return;
    storage = vd_Storage("views.db", VD_METAKIT);
    ASSERT_TRUE(storage.IsValid());
    ASSERT_TRUE(storage.GetRootNode(root));
    int rank = 0;
    ASSERT_TRUE(root.AddNodeRef("n", VD_IOLAST, rank, child, childVertex));
    ASSERT_TRUE(root.AddVertexRef("b", VD_IOLAST, rank, 2, b));
    ASSERT_TRUE(root.AddVertexRef("c", VD_IOLAST, rank, 3, c));
    ASSERT_TRUE(storage.Commit());
    for (int r = 1; r <= 3; ++r) ASSERT_NE(nullptr, root.VertexName(r));
  }

 public:
  vd_Storage storage;
  vd_Node root, child;
  vd_Vertex childVertex, b, c;
};

struct ViewCase {
  const char* name;
  bool (*change)(CallbackViews&);
  const char* firstAfter;  // the root's first vertex once changed
};

// Printed in test names as its label, not as raw bytes (which hold addresses
// and change from build to build).
void PrintTo(const ViewCase& c, std::ostream* os) { *os << c.name; }

const ViewCase kViewCases[] = {
    {"DetachVertexByName", [](CallbackViews& f) { return f.root.DetachVertex("n"); }, "b"},
    {"DetachVertexByRank", [](CallbackViews& f) { return f.root.DetachVertexByRank(1); }, "b"},
    {"DetachFirstVertexWithNode",
     [](CallbackViews& f) { return f.root.DetachFirstVertexWithNode(f.child); }, "b"},
    {"DetachTheNodeFromItsParents", [](CallbackViews& f) { return f.child.Detach(); }, "b"},
    {"DetachThroughTheVertex", [](CallbackViews& f) { return f.childVertex.Detach(); }, "b"},
    {"AddVertexInFront",
     [](CallbackViews& f) {
       int rank = 0;
       return f.root.AddVertex("z", VD_IOFIRST, rank, 7);
     },
     "z"},
};

class CallbackViewCases : public CallbackViews, public ::testing::WithParamInterface<ViewCase> {};

TEST_P(CallbackViewCases, StorageChangedCallbackReadsAndWritesTheNewRanks) {
  const ViewCase& each = GetParam();
  RankReader reader;
  reader.root = root;
  ASSERT_TRUE(storage.DeclareCallback(VD_ECCHANGESTG, ReadAndWriteRankOne, &reader));
  ASSERT_TRUE(each.change(*this));
  ASSERT_EQ(1, reader.calls);
  EXPECT_EQ(each.firstAfter, reader.nameAtRankOne);
  EXPECT_TRUE(reader.wroteRankOne);
  // The write reached the vertex now first, not the one that was.
  int value = 0;
  EXPECT_TRUE(root.GetVertexByRank(1, value));
  EXPECT_EQ(99, value);
  EXPECT_STREQ(each.firstAfter, root.VertexName(1));
  EXPECT_EQ(VD_VTNODE, childVertex.Type());
  storage.DeleteCallback(VD_ECCHANGESTG, ReadAndWriteRankOne, &reader);
}

INSTANTIATE_TEST_SUITE_P(Changes, CallbackViewCases, ::testing::ValuesIn(kViewCases),
                         [](const ::testing::TestParamInfo<ViewCase>& info) {
                           return std::string(info.param.name);
                         });

int Statistic(const vd_Storage& storage, vd_Space space, vd_SpaceStat stat) {
  int value = -1;
  EXPECT_TRUE(storage.GetStatistic(space, stat, value));
  return value;
}

TEST_F(CallbackViews, RefusedNodeAddsAllocateNoNode) {
  const int usedBefore = Statistic(storage, VD_SPNODE, VD_SSUSED);
  const int allocatedBefore = Statistic(storage, VD_SPNODE, VD_SSALLOC);
  struct Placement {
    vd_InsertOrder io;
    int rank;
  } refused[] = {{VD_IONONE, 0}, {VD_IOAT, 9}, {VD_IOBEFORE, 7}, {VD_IOAFTER, 5}};
  for (const Placement& each : refused) {
    SCOPED_TRACE(each.io);
    int rank = each.rank;
    vd_Node node;
    vd_Vertex vertex;
    EXPECT_FALSE(root.AddNode("refused", each.io, rank, node));
    rank = each.rank;
    EXPECT_FALSE(root.AddNodeRef("refused", each.io, rank, node, vertex));
    EXPECT_FALSE(node.IsValid());
  }
  EXPECT_EQ(usedBefore, Statistic(storage, VD_SPNODE, VD_SSUSED));
  EXPECT_EQ(allocatedBefore, Statistic(storage, VD_SPNODE, VD_SSALLOC));
  EXPECT_FALSE(storage.NeedsGC());
  EXPECT_TRUE(storage.IsStable());
  EXPECT_EQ(3, root.VertexCount());
}

void Ignore(void*, const vd_RefCount&, void*) {}

// Code 40 shares mask bit 8 with the node-modified event, so that event is
// fired, on a node object made for it, and finds no callback of its code.
TEST_F(CallbackViews, UnmatchedEventLeavesNoObjectThatKeepsANode) {
  int rank = 0;
  vd_Node kid;
  vd_Vertex x;
  ASSERT_TRUE(root.AddNode("kid", VD_IOLAST, rank, kid));
  ASSERT_TRUE(kid.AddVertexRef("x", VD_IOLAST, rank, 1, x));
  kid = invalidNode;  // no handle holds the node K any more
  ASSERT_TRUE(storage.DeclareCallback(40, Ignore, nullptr));
  // The move fires node-modified on K's object, made for the event.
  ASSERT_TRUE(root.MoveVertex(x, VD_IOLAST, 0));
  const int usedBefore = Statistic(storage, VD_SPNODE, VD_SSUSED);
  ASSERT_TRUE(root.DetachVertex("kid"));
  storage.DoGC();
  EXPECT_EQ(usedBefore - 1, Statistic(storage, VD_SPNODE, VD_SSUSED));
}

}  // namespace
