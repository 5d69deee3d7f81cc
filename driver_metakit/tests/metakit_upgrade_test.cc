// Upgrades of files in the layouts 1.0 to 1.3, built here through the
// Metakit layer with the older description strings: what each step leaves
// in the rows, refusal without the upgrade permission or with damaged marker
// rows, and that a file whose upgrade stops part way says which layout it is.
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "metakit_test_support.h"

namespace {

using vd_mktest::Open;
using vd_mktest::OpenedStorage;
using vd_mktest::ReadBytes;

// Builds small storage files in layouts 1.0 to 1.3 directly through Metakit, then opens them by
// name with the driver, so that the open itself runs the upgrade. Results are checked twice:
// through the test peer and driver calls while the storage is open, and through a second, plain
// Metakit open once the driver's handle has gone out of scope. Tests of refusals and of a
// read-only open compare the file's bytes before and after. The last test cuts the upgrade off
// after a growing number of syncs and compares the stamped version with the columns found on disk.
// The row numbers in the expectations come from the builders, so a change to a builder must be
// carried into the tests that use it.
class MetakitUpgrade : public vd_mktest::TempDirTest {};

using Cells = std::initializer_list<std::pair<const char*, int>>;

// Writes integer cells of one row, by column name.
void Put(c4_View& view, int row, Cells cells) {
  // The view only ever grows here, and cells that are not named keep their value, or zero in a new
  // row. The marker damage tests depend on this: a second Put on marker 2 replaces one cell and
  // leaves the others intact.
  if (view.GetSize() <= row) view.SetSize(row + 1);
  for (const auto& cell : cells) c4_IntProp(cell.first)(view[row]) = cell.second;
}

// GetAs creates a view that the file lacks, so calling SetSize(0) on the result is enough to put
// an empty view with the old columns into the file.
c4_View Layout(c4_Storage& storage, int minor, int view) {
  return storage.GetAs(VD_MKLAYOUTS[minor][view]);
}

// Format rows of an older file: only up to the root row, as old files have.
void PutFormatRows(c4_Storage& storage, int minor, int root, std::vector<int> freeHeads) {
  c4_View rows = storage.GetAs(VD_MKVIEW_FORMATROWS);
  rows.SetSize(VD_FROLDCOUNT);
  // Rows not set below stay at -1.
  for (int row = 0; row < VD_FROLDCOUNT; ++row) vd_mkFirst(rows[row]) = -1;
  vd_mkFirst(rows[VD_FRFORMATMAJOR]) = 1;
  vd_mkFirst(rows[VD_FRFORMATMINOR]) = minor;
  // The seven free list heads lie in consecutive rows: nodes, vertices, doubles, strings, binary,
  // names, parents. freeHeads is indexed unchecked, so callers must pass at least seven values; -1
  // means an empty list.
  for (int i = 0; i < 7; ++i) vd_mkFirst(rows[VD_FRFREENODES + i]) = freeHeads[i];
  // An arbitrary value that must survive the upgrade; ExpectStampedCurrentFormat and the 1.0 test
  // look for it again.
  vd_mkFirst(rows[VD_FRHASHCODE]) = 4711;
  vd_mkFirst(rows[VD_FRUNUSED11]) = 0;
  vd_mkFirst(rows[VD_FRROOTNODE]) = root;
}

// 1.0: used columns everywhere; root 0 holds an integer vertex and a vertex
// holding node 3; node 1 has a used value other than 1.
void Build10(const char* name) {
  c4_Storage storage(name, 1);
  // The heads match the rows with used 0 below: node 2, vertex 1, double 1, string 0 and parent
  // record 0. Binary and names have no free row, hence -1.
  PutFormatRows(storage, 0, 0, {2, 1, 1, 0, -1, -1, 0});
  Layout(storage, 0, VD_MKMARKERS).SetSize(0);
  c4_View nodes = Layout(storage, 0, VD_MKNODES);
  // The root's vertex list runs 0, 2; vertex row 1 lies between them but is free and belongs to no
  // list.
  Put(nodes, 0,
      {{"used", 1},
       {"firstVertex", 0},
       {"lastVertex", 2},
       {"vertexCount", 2},
       {"parentID", -1},
       {"next", -1}});
  Put(nodes, 1,
      {{"used", 2}, {"firstVertex", -1}, {"lastVertex", -1}, {"parentID", -1}, {"next", -1}});
  Put(nodes, 2, {{"used", 0}, {"firstVertex", -1}, {"parentID", -1}, {"next", -1}});
  // parentID is a row of the parents view, not a node: parent record 1 below names node 0 as the
  // parent, with count 1.
  Put(nodes, 3,
      {{"used", 1},
       {"firstVertex", -1},
       {"lastVertex", -1},
       {"parentID", 1},
       {"refCount", 1},
       {"next", -1}});
  c4_View vertices = Layout(storage, 0, VD_MKVERTICES);
  // For an integer vertex, row carries the integer itself; for the node vertex in row 2 it is the
  // number of the node held.
  Put(vertices, 0,
      {{"used", 1},
       {"nameID", 0},
       {"nodeID", 0},
       {"vertexType", VD_VTINT},
       {"row", 5},
       {"next", 2},
       {"prev", -1}});
  Put(vertices, 1, {{"used", 0}, {"next", -1}});
  Put(vertices, 2,
      {{"used", 1},
       {"nameID", 0},
       {"nodeID", 0},
       {"vertexType", VD_VTNODE},
       {"row", 3},
       {"next", -1},
       {"prev", 0}});
  c4_View doubles = Layout(storage, 0, VD_MKDOUBLES);
  // No vertex refers to the double, string and binary rows. They are there so that each view has
  // used values to turn into flags, with free and used rows in different positions.
  Put(doubles, 0, {{"used", 1}, {"next", -1}});
  Put(doubles, 1, {{"used", 0}, {"next", -1}});
  c4_View strings = Layout(storage, 0, VD_MKSTRINGS);
  Put(strings, 0, {{"used", 0}, {"next", -1}});
  Put(strings, 1, {{"used", 1}, {"next", -1}});
  c4_View bytes = Layout(storage, 0, VD_MKBYTES);
  Put(bytes, 0, {{"used", 1}, {"next", -1}});
  c4_View names = Layout(storage, 0, VD_MKNAMES);
  Put(names, 0, {{"used", 1}, {"next", -1}});
  vd_mkName(names[0]) = "a";
  c4_View parents = Layout(storage, 0, VD_MKPARENTS);
  Put(parents, 0, {{"used", 0}, {"next", -1}});
  Put(parents, 1, {{"used", 1}, {"nodeID", 0}, {"count", 1}, {"next", -1}});
  ASSERT_TRUE(storage.Commit());
}

// 1.1: parent 0 lists v3, v0, v4, v1, v2; v0 (rank 2) and v2 (rank 5) hold
// node 1, the others hold integers.
void Build11(const char* name) {
  c4_Storage storage(name, 1);
  // No row is free in this file, so all heads are -1.
  PutFormatRows(storage, 1, 0, {-1, -1, -1, -1, -1, -1, -1});
  Layout(storage, 1, VD_MKMARKERS).SetSize(0);
  c4_View nodes = Layout(storage, 1, VD_MKNODES);
  Put(nodes, 0,
      {{"flags", 1}, {"firstVertex", 3}, {"lastVertex", 2}, {"vertexCount", 5}, {"parentID", -1}});
  Put(nodes, 1,
      {{"flags", 1}, {"firstVertex", -1}, {"lastVertex", -1}, {"parentID", 0}, {"refCount", 2}});
  c4_View vertices = Layout(storage, 1, VD_MKVERTICES);
  // List order differs from row order, so ranks can't be read off row numbers. For example v0
  // stands second, with prev 3 and next 4, and v2 stands last, with prev 1 and next -1.
  const int order[] = {3, 0, 4, 1, 2};
  for (int rank = 0; rank < 5; ++rank) {
    const int v = order[rank];
    const bool holder = v == 0 || v == 2;
    Put(vertices, v,
        {{"flags", 1},
         {"nodeID", 0},
         {"nameID", 0},
         {"vertexType", holder ? VD_VTNODE : VD_VTINT},
         {"row", holder ? 1 : 1000 + v},
         {"next", rank < 4 ? order[rank + 1] : -1},
         {"prev", rank > 0 ? order[rank - 1] : -1}});
  }
  c4_View names = Layout(storage, 1, VD_MKNAMES);
  Put(names, 0, {{"flags", 1}, {"next", -1}});
  vd_mkName(names[0]) = "h";
  c4_View parents = Layout(storage, 1, VD_MKPARENTS);
  // One parent record covers both holders of node 1: count 2 matches the node's refCount and the
  // vertices v0 and v2.
  Put(parents, 0, {{"flags", 1}, {"nodeID", 0}, {"count", 2}, {"next", -1}});
  for (int view : {VD_MKDOUBLES, VD_MKSTRINGS, VD_MKBYTES}) Layout(storage, 1, view).SetSize(0);
  ASSERT_TRUE(storage.Commit());
}

// 1.2: three node rows, one of them free, and no detachedvertices column.
void Build12(const char* name) {
  c4_Storage storage(name, 1);
  // Node row 2 is the one free row and so the head of the node free list.
  PutFormatRows(storage, 2, 0, {2, -1, -1, -1, -1, -1, -1});
  Layout(storage, 2, VD_MKMARKERS).SetSize(0);
  c4_View nodes = Layout(storage, 2, VD_MKNODES);
  Put(nodes, 0, {{"flags", 13}, {"firstVertex", -1}, {"lastVertex", -1}, {"parentID", -1}});
  Put(nodes, 1, {{"flags", 13}, {"firstVertex", -1}, {"lastVertex", -1}, {"parentID", -1}});
  Put(nodes, 2, {{"flags", 0}, {"next", -1}});
  // The remaining views get no rows but must exist in their 1.2 form, so that the upgrade meets a
  // complete old file.
  for (int view : {VD_MKVERTICES, VD_MKDOUBLES, VD_MKSTRINGS, VD_MKBYTES, VD_MKNAMES, VD_MKPARENTS})
    Layout(storage, 2, view).SetSize(0);
  ASSERT_TRUE(storage.Commit());
}

// 1.3: root 0 holds one integer vertex; markers x (node 1), an unused one,
// and y (node 2). Vertex row 1 is free.
void Build13(const char* name, std::function<void(c4_View&)> damage = {}) {
  c4_Storage storage(name, 1);
  PutFormatRows(storage, 3, 0, {-1, 1, -1, -1, -1, -1, -1});
  c4_View markers = Layout(storage, 3, VD_MKMARKERS);
  Put(markers, 0, {{"flags", 1}, {"nameID", 0}, {"root", 1}, {"userData", 7}, {"next", -1}});
  // The unused marker has the same name and root as marker 2. An upgrade that ignored flags would
  // give the root four vertices instead of the three the test expects.
  Put(markers, 1, {{"flags", 0}, {"nameID", 1}, {"root", 2}, {"next", -1}});
  Put(markers, 2, {{"flags", 1}, {"nameID", 1}, {"root", 2}, {"next", -1}});
  // Runs after the markers are complete and before the commit, so the damage ends up in a normally
  // committed file. An empty function leaves the markers as they are.
  if (damage) damage(markers);
  c4_View nodes = Layout(storage, 3, VD_MKNODES);
  // nodeMarkers is a column that layout 1.4 no longer has; LayoutVersionOnDisk uses its presence
  // to tell 1.3 from 1.4.
  Put(nodes, 0,
      {{"flags", 13},
       {"firstVertex", 0},
       {"lastVertex", 0},
       {"vertexCount", 1},
       {"parentID", -1},
       {"detachedvertices", -1},
       {"nodeMarkers", 5}});
  // The nodes that the markers name start with no parent record; the upgrade has to give them one.
  for (int node : {1, 2})
    Put(nodes, node,
        {{"flags", 13},
         {"firstVertex", -1},
         {"lastVertex", -1},
         {"parentID", -1},
         {"detachedvertices", -1}});
  c4_View vertices = Layout(storage, 3, VD_MKVERTICES);
  Put(vertices, 0,
      {{"flags", 1},
       {"nodeID", 0},
       {"nameID", 0},
       {"vertexType", VD_VTINT},
       {"row", 9},
       {"next", -1},
       {"prev", -1},
       {"nextinparent", -1}});
  Put(vertices, 1, {{"flags", 0}, {"next", -1}});
  c4_View names = Layout(storage, 3, VD_MKNAMES);
  Put(names, 0, {{"flags", 1}, {"next", -1}});
  Put(names, 1, {{"flags", 1}, {"next", -1}});
  vd_mkName(names[0]) = "x";
  vd_mkName(names[1]) = "y";
  for (int view : {VD_MKDOUBLES, VD_MKSTRINGS, VD_MKBYTES, VD_MKPARENTS})
    Layout(storage, 3, view).SetSize(0);
  ASSERT_TRUE(storage.Commit());
}

// Free rows are included, so the result has one cell per row and its index is the row number.
std::vector<int> Column(const c4_View& view, const c4_IntProp& prop) {
  std::vector<int> cells;
  for (int row = 0; row < view.GetSize(); ++row) cells.push_back(prop(view[row]));
  return cells;
}

// The description Metakit keeps for a view, e.g. "nodeID:I,count:I".
std::string StoredLayout(const char* file, const char* view) {
  // Mode 0 opens the file read-only, so looking at the layout can't change what is being tested.
  c4_Storage storage(file, 0);
  const char* description = storage.Description(view);
  return description != nullptr ? description : "(absent)";
}

// The bracketed column list of a description string.
std::string ColumnsOf(const char* description) {
  // Expects one outer pair of brackets with the closing one as the last character. For
  // "V[a:I,b:I]", open is 1 and the size 10, so 7 characters from position 2 are taken: "a:I,b:I".
  std::string text = description;
  const size_t open = text.find('[');
  return text.substr(open + 1, text.size() - open - 2);
}

void ExpectCurrentLayout(const char* file) {
  // Each pair gives the name under which a view is stored and the description the driver uses now.
  // The marker view isn't listed; the 1.3 test looks at it separately.
  const char* const views[][2] = {
      {"VandrelNodes", VD_MKVIEW_NODES},     {"VandrelVertices", VD_MKVIEW_VERTICES},
      {"VandrelDoubles", VD_MKVIEW_DOUBLES}, {"VandrelStrings", VD_MKVIEW_STRINGS},
      {"VandrelBinary", VD_MKVIEW_BYTES},    {"VandrelNames", VD_MKVIEW_NAMES},
      {"VandrelParents", VD_MKVIEW_PARENTS}};
  for (const auto& view : views)
    EXPECT_EQ(StoredLayout(file, view[0]), ColumnsOf(view[1])) << view[0];
}

void ExpectStampedCurrentFormat(const char* file) {
  c4_Storage storage(file, 0);
  c4_View rows = storage.GetAs(VD_MKVIEW_FORMATROWS);
  // The builders write just VD_FROLDCOUNT rows, so the upgrade must have added the rest. This is
  // an ASSERT because the lines below index those rows.
  ASSERT_EQ(rows.GetSize(), VD_FRCOUNT);
  EXPECT_EQ(vd_mkFirst(rows[VD_FRFORMATMINOR]), 4);
  // These are literal numbers, so when the driver stamps different ones, this helper must change
  // with it.
  EXPECT_EQ(vd_mkFirst(rows[VD_FRLIBMAJOR]), 1);
  EXPECT_EQ(vd_mkFirst(rows[VD_FRLIBMINOR]), 0);
  EXPECT_EQ(vd_mkFirst(rows[VD_FRLIBSTATUS]), 0);
  EXPECT_EQ(vd_mkFirst(rows[VD_FRLIBITERATION]), 11);
  EXPECT_EQ(vd_mkFirst(rows[VD_FRHASHCODE]), 4711);
}

TEST_F(MetakitUpgrade, From10UsedRowsGetTheInUseFlag) {
  Build10("u.db");
  {
    // The inner scope closes the storage before the two helpers below open the same file again.
    OpenedStorage s = Open("u.db");
    ASSERT_TRUE(s.handle.IsValid());
    // Node 1 had used 2 and ends with flag 0, like the free node 2: just the value 1 counts as in
    // use.
    EXPECT_EQ(Column(s.peer.Nodes(), vd_mkFlags), (std::vector<int>{1, 0, 0, 1}));
    EXPECT_EQ(Column(s.peer.Vertices(), vd_mkFlags), (std::vector<int>{1, 0, 1}));
    EXPECT_EQ(Column(s.peer.Doubles(), vd_mkFlags), (std::vector<int>{1, 0}));
    EXPECT_EQ(Column(s.peer.Strings(), vd_mkFlags), (std::vector<int>{0, 1}));
    EXPECT_EQ(Column(s.peer.Bytes(), vd_mkFlags), (std::vector<int>{1}));
    EXPECT_EQ(Column(s.peer.Names(), vd_mkFlags), (std::vector<int>{1}));
    EXPECT_EQ(Column(s.peer.Parents(), vd_mkFlags), (std::vector<int>{0, 1}));
    // The later steps ran too: holder chain, detached holders column.
    EXPECT_EQ(vd_mkVertexChain(s.peer.Parents()[1]), 2);
    // Rows that are not in use get the empty chain value too, here nodes 1 and 2.
    EXPECT_EQ(Column(s.peer.Nodes(), vd_mkDetachedVertices), (std::vector<int>{-1, -1, -1, -1}));
    EXPECT_EQ(s.peer.NameID("a"), 0);
    EXPECT_EQ(s.impl->DriverHashCode(), 4711);
  }
  ExpectStampedCurrentFormat("u.db");
  ExpectCurrentLayout("u.db");
}

TEST_F(MetakitUpgrade, From11HolderChainsFollowListOrder) {
  Build11("u.db");
  OpenedStorage s = Open("u.db");
  ASSERT_TRUE(s.handle.IsValid());
  // The parent record points to the first holder, v0; its nextinparent leads to v2, whose -1 ends
  // the chain. The other vertices hold integers and stay outside it.
  EXPECT_EQ(vd_mkVertexChain(s.peer.Parents()[0]), 0);
  EXPECT_EQ(Column(s.peer.Vertices(), vd_mkNextInParent), (std::vector<int>{2, -1, -1, -1, -1}));
  // The last argument selects the occurrence, counted from 1: the first holder of node 1 has rank
  // 2 in the root's list, the second rank 5.
  EXPECT_EQ(s.impl->DriverRankInParent(0, 1, 1), 2);
  EXPECT_EQ(s.impl->DriverRankInParent(0, 1, 2), 5);
}

TEST_F(MetakitUpgrade, ReadOnlyOpenUpgradesInMemoryAndLeavesTheFile) {
  Build11("u.db");
  const std::string before = ReadBytes("u.db");
  {
    // With the commit permission missing the open still succeeds, and the upgraded rows exist in
    // memory alone.
    OpenedStorage s = Open("u.db", VD_PERMALL & ~VD_PERMCOMMIT);
    ASSERT_TRUE(s.handle.IsValid());
    EXPECT_EQ(s.peer.FormatRow(VD_FRFORMATMINOR), 4);
    EXPECT_EQ(s.impl->DriverRankInParent(0, 1, 2), 5);
  }
  // Comparing inside EXPECT_TRUE keeps a failure from printing the whole binary file.
  EXPECT_TRUE(ReadBytes("u.db") == before);
}

TEST_F(MetakitUpgrade, From12EveryNodeGetsAnEmptyDetachedHolderChain) {
  Build12("u.db");
  {
    OpenedStorage s = Open("u.db");
    ASSERT_TRUE(s.handle.IsValid());
    // The free row 2 is filled as well, so it doesn't keep a 0, which would read as vertex 0.
    EXPECT_EQ(Column(s.peer.Nodes(), vd_mkDetachedVertices), (std::vector<int>{-1, -1, -1}));
  }
  ExpectCurrentLayout("u.db");
}

TEST_F(MetakitUpgrade, From13MarkersBecomeVerticesOfTheRoot) {
  Build13("u.db");
  {
    OpenedStorage s = Open("u.db");
    ASSERT_TRUE(s.handle.IsValid());
    vd_MetakitStorageImpl* d = dynamic_cast<vd_MetakitStorageImpl*>(s.impl);
    // One integer vertex was there already, and the two used markers add one each.
    ASSERT_EQ(d->DriverVertexCount(0), 3);
    // Ranks count from 1. The old vertex keeps rank 1, and the markers follow in row order: x at
    // 2, y at 3.
    const int x = d->DriverVertexIDByRank(0, 2);
    const int y = d->DriverVertexIDByRank(0, 3);
    EXPECT_EQ(d->DriverVertexNameID(x), 0);
    EXPECT_EQ(d->DriverVertexNameID(y), 1);
    int held = -1;
    ASSERT_TRUE(d->DriverGetVertexNodeValue(x, held));
    EXPECT_EQ(held, 1);
    ASSERT_TRUE(d->DriverGetVertexNodeValue(y, held));
    EXPECT_EQ(held, 2);
    // Being held by a root vertex makes these nodes attached: one parent, which is node 0, one
    // occurrence there, and neither the detached nor the reported flag left over from their old
    // flags.
    for (int node : {1, 2}) {
      EXPECT_FALSE(d->DriverIsDetachedNode(node)) << node;
      EXPECT_EQ(vd_mkFlags(s.peer.Nodes()[node]) & (VD_RFDETACHED | VD_RFREPORTED), 0);
      EXPECT_EQ(d->DriverParentCount(node), 1);
      EXPECT_EQ(d->DriverGetParentID(node, 1), 0);
      EXPECT_EQ(d->DriverOccurrenceCount(node, 0), 1);
    }
    // The marker's user data has no place in the new vertex.
    int userData = -1;
    ASSERT_TRUE(d->DriverGetVertexUserData(x, userData));
    EXPECT_EQ(userData, 0);
  }
  c4_Storage storage("u.db", 0);
  // Read with the old description, since the current layout has none for markers. GetAs gives an
  // empty view for an absent one, so this holds whether the view was emptied or removed.
  EXPECT_EQ(storage.GetAs(VD_MKVIEW_MARKERS_M1).GetSize(), 0);
  EXPECT_EQ(StoredLayout("u.db", "VandrelNodes"), ColumnsOf(VD_MKVIEW_NODES));
}

// ---- Refusals -------------------------------------------------------------

TEST_F(MetakitUpgrade, WithoutUpgradePermissionOldFilesAreRefusedUnchanged) {
  // The index is the minor version that the builder writes. Build13 needs the lambda because
  // default arguments don't apply when a function is called through std::function.
  const std::function<void(const char*)> builders[] = {Build10, Build11, Build12,
                                                       [](const char* n) { Build13(n); }};
  for (int minor = 0; minor < 4; ++minor) {
    const std::string name = "old" + std::to_string(minor) + ".db";
    builders[minor](name.c_str());
    const std::string before = ReadBytes(name);
    {
      OpenedStorage s = Open(name.c_str(), VD_PERMALL & ~VD_PERMUPGRADE);
      EXPECT_FALSE(s.handle.IsValid()) << minor;
    }
    EXPECT_TRUE(ReadBytes(name) == before) << minor;
  }
}

// One way to spoil a marker: the integer column to overwrite, the value to put there, and a label
// for test names and messages.
struct MarkerDamage {
  const char* what;
  const char* column;
  int value;
};

// Printed in test names as its label, not as raw bytes (which hold addresses
// and change from build to build).
void PrintTo(const MarkerDamage& c, std::ostream* os) { *os << c.what; }

// A fixture of its own, because TEST_P needs the parameter interface in addition to the temporary
// directory.
class MetakitUpgradeMarkers : public vd_mktest::TempDirTest,
                              public ::testing::WithParamInterface<MarkerDamage> {};

// Marker 2 is the last one, with a valid marker before it. Unchanged bytes show that the valid
// marker was not converted and saved before the bad one was found.
TEST_P(MetakitUpgradeMarkers, DamagedMarkerIsRefusedBeforeAnyStep) {
  const MarkerDamage& c = GetParam();
  Build13("m.db", [&c](c4_View& markers) { Put(markers, 2, {{c.column, c.value}}); });
  const std::string before = ReadBytes("m.db");
  {
    OpenedStorage s = Open("m.db");
    EXPECT_FALSE(s.handle.IsValid()) << c.what;
  }
  EXPECT_TRUE(ReadBytes("m.db") == before) << c.what;
}

// Build13 writes nodes 0 to 2 and names 0 and 1, so root 3 and nameID 2 are the first values out
// of range, and the negative ones lie below it.
INSTANTIATE_TEST_SUITE_P(Markers, MetakitUpgradeMarkers,
                         ::testing::Values(MarkerDamage{"root past the nodes", "root", 3},
                                           MarkerDamage{"negative root", "root", -1},
                                           MarkerDamage{"name past the names", "nameID", 2},
                                           MarkerDamage{"negative name", "nameID", -4}));

TEST_F(MetakitUpgrade, MarkersWithoutARootNodeAreRefused) {
  Build13("m.db");
  // The patch comes before the bytes are read, so the comparison is with the patched file. With
  // root -1 there is no node whose vertices the markers could become.
  vd_mktest::PatchFormatRow("m.db", VD_FRROOTNODE, -1);
  const std::string before = ReadBytes("m.db");
  {
    OpenedStorage s = Open("m.db");
    EXPECT_FALSE(s.handle.IsValid());
  }
  EXPECT_TRUE(ReadBytes("m.db") == before);
}

// ---- An upgrade that stops part way ---------------------------------------

// The layout each minor version names, told apart by its columns.
int LayoutVersionOnDisk(const char* file) {
  // The order of the checks matters: a 1.0 file lacks nextinparent as well, so it must be
  // recognised by its used column first. Each later check relies on the earlier versions being
  // ruled out.
  const std::string nodes = StoredLayout(file, "VandrelNodes");
  const std::string vertices = StoredLayout(file, "VandrelVertices");
  if (nodes.find("used") != std::string::npos) return 0;
  if (vertices.find("nextinparent") == std::string::npos) return 1;
  if (nodes.find("detachedvertices") == std::string::npos) return 2;
  if (nodes.find("nodeMarkers") != std::string::npos) return 3;
  return 4;
}

TEST_F(MetakitUpgrade, StoppedUpgradeLeavesTheVersionOfTheLayoutOnDisk) {
  Build10("base.db");
  const std::string original = ReadBytes("base.db");
  std::vector<int> versionsSeen;
  // The range must reach past the syncs a full upgrade needs, or version 4 never appears. Several
  // budgets in a row may leave the same version.
  for (int budget = 0; budget < 40; ++budget) {
    // Each round starts from the untouched 1.0 bytes, so that no progress carries over from the
    // previous budget.
    vd_mktest::WriteBytes("cut.db", original);
    {
      // The order of declaration matters: s closes first, then the normal file opener returns, and
      // faults goes last, because the file layer keeps a pointer to it. Whether the open succeeded
      // isn't checked, since either result is possible here.
      vd_mktest::FileFaults faults;
      faults.syncsLeft = budget;
      vd_mktest::ScopedFileFaults scoped(&faults);
      OpenedStorage s = Open("cut.db");
    }
    c4_Storage storage("cut.db", 0);
    ASSERT_TRUE(storage.Strategy().IsValid()) << budget;
    // The version row and the columns must reach the disk together. If a step saved one without
    // the other, a stop between them would show here as a mismatch.
    const int minor = vd_mkFirst(storage.GetAs(VD_MKVIEW_FORMATROWS)[VD_FRFORMATMINOR]);
    EXPECT_EQ(minor, LayoutVersionOnDisk("cut.db")) << "budget " << budget;
    // Only changes are recorded, so equal neighbours collapse, while a fall back to an older
    // version at a larger budget would add an entry and fail the comparison below.
    if (versionsSeen.empty() || versionsSeen.back() != minor) versionsSeen.push_back(minor);
  }
  // Every intermediate layout was reached by some budget.
  EXPECT_EQ(versionsSeen, (std::vector<int>{0, 1, 2, 3, 4}));
}

}  // namespace
