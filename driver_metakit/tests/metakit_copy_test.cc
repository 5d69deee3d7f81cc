// Copying a Metakit storage into another and destroying one: the target gets
// exactly the source's rows and stays uncommitted, its old handles and names
// go, a copy onto itself is refused, and a file is removed only when its
// storage opened it validly with the rights to change and write it.
#include <string>
#include <vector>

#include "metakit_test_support.h"

namespace {

using vd_mktest::Exists;
using vd_mktest::Open;
using vd_mktest::OpenedStorage;
using vd_mktest::ReadBytes;

class MetakitCopy : public vd_mktest::TempDirTest {};

// Makes a committed storage with `nodes` nodes in use and the given names.
void MakeGraph(const char* name, int nodes, const std::vector<const char*>& names) {
  OpenedStorage s = Open(name);
  ASSERT_TRUE(s.handle.IsValid());
  for (int i = 1; i < nodes; ++i) ASSERT_GE(s.impl->DriverNewNode(), 0);
  for (const char* text : names) ASSERT_GE(s.impl->DriverAddName(text), 0);
  s.handle.MarkUnstable();
  ASSERT_TRUE(s.handle.Commit());
}

std::vector<std::vector<int>> IntRows(const c4_View& view, std::vector<const c4_IntProp*> props) {
  std::vector<std::vector<int>> rows;
  for (int row = 0; row < view.GetSize(); ++row) {
    std::vector<int> cells;
    for (const c4_IntProp* prop : props) cells.push_back((*prop)(view[row]));
    rows.push_back(cells);
  }
  return rows;
}

std::vector<std::vector<int>> NodeRows(const c4_View& nodes) {
  return IntRows(
      nodes, {&vd_mkFirstVertex, &vd_mkLastVertex, &vd_mkVertexCount, &vd_mkParentID, &vd_mkFlags,
              &vd_mkNext, &vd_mkRefCount, &vd_mkUserData, &vd_mkDetachedVertices});
}

TEST_F(MetakitCopy, TargetGetsExactlyTheSourceRowsAndStaysUncommitted) {
  MakeGraph("src.db", 3, {"shared"});
  MakeGraph("dst.db", 200, {"mine"});
  OpenedStorage source = Open("src.db");
  OpenedStorage target = Open("dst.db", VD_PERMALL, VD_COMMITATCLOSE);
  vd_Node oldRoot;
  ASSERT_TRUE(target.handle.GetRootNode(oldRoot));
  const std::string targetFile = ReadBytes("dst.db");
  ASSERT_NE(source.impl->DriverHashCode(), target.impl->DriverHashCode());

  ASSERT_TRUE(source.handle.CopyTo(target.handle, false));

  EXPECT_EQ(target.peer.Nodes().GetSize(), 128);
  EXPECT_EQ(NodeRows(target.peer.Nodes()), NodeRows(source.peer.Nodes()));
  EXPECT_EQ(target.peer.Names().GetSize(), source.peer.Names().GetSize());
  for (int row = 0; row < VD_FRCOUNT; ++row)
    EXPECT_EQ(target.peer.FormatRow(row), source.peer.FormatRow(row)) << row;
  EXPECT_EQ(target.impl->DriverGetRootNodeID(), source.impl->DriverGetRootNodeID());
  EXPECT_EQ(target.impl->DriverHashCode(), source.impl->DriverHashCode());
  // The name table was reloaded from the copied names.
  EXPECT_EQ(target.peer.NameID("shared"), 0);
  EXPECT_EQ(target.peer.NameID("mine"), -1);
  // Statistics are those of the copied rows.
  int used = -1;
  ASSERT_TRUE(target.impl->DriverGetStatistic(VD_SPNODE, VD_SSUSED, used));
  EXPECT_EQ(used, 3);
  // The target keeps its state; its old handles are gone.
  EXPECT_EQ(target.impl->GetState(), VD_COMMITATCLOSE);
  EXPECT_FALSE(oldRoot.IsValid());
  // Nothing was written to the target's file by the copy.
  EXPECT_FALSE(target.handle.IsStable());
  EXPECT_TRUE(ReadBytes("dst.db") == targetFile);
}

TEST_F(MetakitCopy, CommittedCopyHoldsTheSourceRowsOnDisk) {
  MakeGraph("src.db", 3, {"a", "b"});
  MakeGraph("dst.db", 200, {});
  {
    OpenedStorage source = Open("src.db");
    OpenedStorage target = Open("dst.db");
    ASSERT_TRUE(source.handle.CopyTo(target.handle, true));
    EXPECT_TRUE(target.handle.IsStable());
  }
  c4_Storage copy("dst.db", 0);
  c4_Storage original("src.db", 0);
  EXPECT_EQ(NodeRows(copy.GetAs(VD_MKVIEW_NODES)), NodeRows(original.GetAs(VD_MKVIEW_NODES)));
  c4_View names = copy.GetAs(VD_MKVIEW_NAMES);
  ASSERT_EQ(names.GetSize(), 128);
  EXPECT_STREQ(vd_mkName(names[1]), "b");
}

TEST_F(MetakitCopy, CopyOntoItselfIsRefusedAndChangesNothing) {
  MakeGraph("self.db", 3, {"n"});
  OpenedStorage s = Open("self.db");
  vd_Node root;
  ASSERT_TRUE(s.handle.GetRootNode(root));
  EXPECT_FALSE(s.impl->DriverCopyTo(s.impl));
  EXPECT_FALSE(s.handle.CopyTo(s.handle, false));
  EXPECT_TRUE(root.IsValid());
  EXPECT_TRUE(s.handle.IsStable());
  EXPECT_EQ(s.peer.NameID("n"), 0);
}

TEST_F(MetakitCopy, CopyIntoAnInvalidTargetIsRefused) {
  MakeGraph("src.db", 3, {});
  vd_mktest::WriteBytes("bad.db", ReadBytes(vd_mktest::FixturePath("bad/truncated.mk")));
  OpenedStorage source = Open("src.db");
  OpenedStorage target = Open("bad.db");
  ASSERT_NE(target.impl, nullptr);
  EXPECT_FALSE(source.impl->DriverCopyTo(target.impl));
  EXPECT_FALSE(source.impl->DriverCopyTo(nullptr));
}

// ---- Destroying -------------------------------------------------------------

TEST_F(MetakitCopy, DeleteRemovesTheFileAndTheNameStartsANewStorage) {
  {
    MakeGraph("gone.db", 5, {"x"});
    OpenedStorage s = Open("gone.db");
    vd_Node root;
    ASSERT_TRUE(s.handle.GetRootNode(root));
    // Delete empties its handle; this one keeps the object to look at.
    vd_Storage keep = s.handle;
    EXPECT_TRUE(s.handle.Delete());
    EXPECT_FALSE(Exists("gone.db"));
    EXPECT_FALSE(root.IsValid());
    EXPECT_FALSE(s.impl->DriverIsValid());
    s.impl->DriverDestroy();  // a second destroy finds nothing to do
  }
  OpenedStorage again = Open("gone.db");
  ASSERT_TRUE(again.handle.IsValid());
  int used = -1;
  ASSERT_TRUE(again.impl->DriverGetStatistic(VD_SPNODE, VD_SSUSED, used));
  EXPECT_EQ(used, 1);
  EXPECT_EQ(again.peer.NameID("x"), -1);
}

TEST_F(MetakitCopy, DestroyLeavesAFileItMayNotWrite) {
  MakeGraph("keep.db", 2, {});
  for (int permissions : {VD_PERMALL & ~VD_PERMCOMMIT, VD_PERMALL & ~VD_PERMMODIFY}) {
    OpenedStorage s = Open("keep.db", permissions);
    ASSERT_TRUE(s.impl->DriverIsValid()) << permissions;
    const std::string before = ReadBytes("keep.db");  // after the stamp
    // The driver checks for itself, whoever calls it.
    s.impl->DriverDestroy();
    EXPECT_FALSE(s.impl->DriverIsValid());
    EXPECT_TRUE(ReadBytes("keep.db") == before) << permissions;
  }
}

TEST_F(MetakitCopy, DeleteOfAStorageThatFailedToOpenKeepsTheFile) {
  const std::string fixture = ReadBytes(vd_mktest::FixturePath("bad/header-damaged.mk"));
  vd_mktest::WriteBytes("damaged.db", fixture);
  OpenedStorage s = Open("damaged.db");
  ASSERT_FALSE(s.handle.IsValid());
  s.impl->DriverDestroy();
  EXPECT_TRUE(s.handle.Delete());
  EXPECT_TRUE(ReadBytes("damaged.db") == fixture);
}

// Whatever the target's collector knew of its old rows goes with them: after
// a full pass on the target and a copy of a bigger storage into it, the
// collections that follow free and hand out only rows of the copy.
TEST_F(MetakitCopy, CollectionsAfterACopyWorkOnTheCopiedRows) {
  OpenedStorage source = Open("src.db");
  OpenedStorage target = Open("dst.db");
  {
    vd_Node root, child;
    ASSERT_TRUE(source.handle.GetRootNode(root));
    int rank = 0;
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(root.AddNode("copied", VD_IOLAST, rank, child));
    target.handle.DoGC();
  }
  ASSERT_TRUE(source.handle.CopyTo(target.handle, false));
  vd_Node root;
  ASSERT_TRUE(target.handle.GetRootNode(root));
  int rank = 0;
  for (int round = 0; round < 3; ++round) {
    vd_Node child, grandchild;
    for (int i = 0; i < 200; ++i) {
      ASSERT_TRUE(root.AddNode("new", VD_IOLAST, rank, child)) << round << " " << i;
      ASSERT_TRUE(child.AddNode("below", VD_IOLAST, rank, grandchild)) << round << " " << i;
    }
    child = grandchild = vd_Node();
    for (int i = 0; i < 150; ++i) ASSERT_TRUE(root.DetachVertexByRank(100)) << round << " " << i;
  }
  EXPECT_EQ(root.VertexCount(), 450);
  // The root's list, walked link by link, holds only vertices in use.
  int walked = 0;
  for (int v = target.impl->DriverFirstVertexID(target.impl->DriverGetRootNodeID());
       v >= 0 && walked <= 450; v = target.impl->DriverNextVertexID(v), ++walked)
    ASSERT_NE(vd_mkFlags(target.peer.Vertices()[v]) & VD_RFINUSE, 0) << "vertex " << v;
  EXPECT_EQ(walked, 450);
  const c4_View* views[] = {&target.peer.Nodes(), &target.peer.Vertices(), &target.peer.Parents()};
  const int heads[] = {VD_FRFREENODES, VD_FRFREEVERTICES, VD_FRFREEPARENTS};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE("free list " + std::to_string(heads[i]));
    const c4_View& view = *views[i];
    std::vector<bool> listed(static_cast<size_t>(view.GetSize()), false);
    for (int r = target.peer.FormatRow(heads[i]); r >= 0; r = vd_mkNext(view[r])) {
      ASSERT_LT(r, view.GetSize());
      ASSERT_FALSE(listed[static_cast<size_t>(r)]) << "row " << r << " twice";
      ASSERT_EQ(vd_mkFlags(view[r]) & VD_RFINUSE, 0) << "row " << r << " in use";
      listed[static_cast<size_t>(r)] = true;
    }
    for (int r = 0; r < view.GetSize(); ++r)
      EXPECT_TRUE(listed[static_cast<size_t>(r)] || (vd_mkFlags(view[r]) & VD_RFINUSE) != 0)
          << "free row " << r << " off the list";
  }
  target.handle.MarkUnstable();
  ASSERT_TRUE(target.handle.Commit());
  root = vd_Node();
  target = OpenedStorage();
  target = Open("dst.db");
  ASSERT_TRUE(target.handle.GetRootNode(root));
  EXPECT_EQ(root.VertexCount(), 450);
}

}  // namespace
