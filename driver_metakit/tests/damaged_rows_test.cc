// Sound Metakit files whose graph rows contradict each other: links past the
// view, cycles, links to free rows, IDs and counts out of range, crossed free
// lists and odd format rows. Each is either refused at open or opened and
// toured through every public operation without crashing, hanging or
// reaching outside a view (the sanitizer build checks the last).
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "metakit_damage_tour.h"
#include "metakit_test_support.h"

namespace {

using vd_graphtour::CellWrite;

const char kFile[] = "damaged.mk";

// Rows of the seed graph that the cases damage, read from the file itself.
struct Landmarks {
  // The row counts let a case write links just past a view. A row left at -1 was not found, and
  // the tests check the ones they depend on before any damage is written.
  int nodeRows = 0, vertexRows = 0, parentRows = 0;
  int root = -1;
  int rootFirst = -1, rootSecond = -1, rootLast = -1;
  int stringVertex = -1;  // a string value of the root
  int holder = -1;        // the root's first vertex holding a node
  int child = -1;         // the node it holds (held three times)
  int childRecord = -1;   // the child's first parent record
  int secondRecord = -1;  // and its second
  int freeVertex = -1, freeNode = -1, freeParent = -1, freeString = -1;
  // Per value view (doubles, strings, bytes, names): its rows, the head of
  // its free list and a row in use.
  int valueRows[4] = {0, 0, 0, 0};
  int freeValue[4] = {-1, -1, -1, -1};
  int usedValue[4] = {-1, -1, -1, -1};
};

using vd_graphtour::kBinary;
using vd_graphtour::kDoubles;
using vd_graphtour::kNames;
using vd_graphtour::kStrings;
// Index i means the same view in this table, in kValueFreeLists and in the three arrays of
// Landmarks: 0 doubles, 1 strings, 2 bytes, 3 names. A change of order has to be made in all of
// them, and in the tests that use a fixed index.
constexpr int kValueViews[4] = {kDoubles, kStrings, kBinary, kNames};
constexpr int kValueFreeLists[4] = {VD_FRFREEDOUBLES, VD_FRFREESTRINGS, VD_FRFREEBINARY,
                                    VD_FRFREENAMES};

// Reads the file through Metakit itself, read-only and without the driver. It follows links
// unchecked, so it must run on the sound seed graph, before WriteCells. The storage closes on
// return, which leaves the file free for the writes.
Landmarks Find(const char* name) {
  Landmarks at;
  c4_Storage storage(name, 0);
  c4_View nodes = storage.GetAs(VD_MKVIEW_NODES);
  c4_View vertices = storage.GetAs(VD_MKVIEW_VERTICES);
  c4_View parents = storage.GetAs(VD_MKVIEW_PARENTS);
  c4_View rows = storage.GetAs(VD_MKVIEW_FORMATROWS);
  at.nodeRows = nodes.GetSize();
  at.vertexRows = vertices.GetSize();
  at.parentRows = parents.GetSize();
  at.root = vd_mkFirst(rows[VD_FRROOTNODE]);
  at.freeNode = vd_mkFirst(rows[VD_FRFREENODES]);
  at.freeVertex = vd_mkFirst(rows[VD_FRFREEVERTICES]);
  at.freeParent = vd_mkFirst(rows[VD_FRFREEPARENTS]);
  at.freeString = vd_mkFirst(rows[VD_FRFREESTRINGS]);
  at.rootFirst = vd_mkFirstVertex(nodes[at.root]);
  at.rootSecond = vd_mkNext(vertices[at.rootFirst]);
  at.rootLast = vd_mkLastVertex(nodes[at.root]);
  // Nothing here limits the walk; it ends because the undamaged list ends in a negative link.
  for (int v = at.rootFirst; v >= 0; v = vd_mkNext(vertices[v])) {
    const int type = vd_mkVertexType(vertices[v]);
    if (type == VD_VTSTRING && at.stringVertex < 0) at.stringVertex = v;
    if (type == VD_VTNODE && at.holder < 0) at.holder = v;
  }
  for (int i = 0; i < 4; ++i) {
    c4_View values = storage.GetAs(vd_graphtour::kViews[kValueViews[i]]);
    at.valueRows[i] = values.GetSize();
    at.freeValue[i] = vd_mkFirst(rows[kValueFreeLists[i]]);
    // Stops at the first row in use, so usedValue is the lowest such row, or -1 if the view has
    // none.
    for (int r = 0; r < values.GetSize() && at.usedValue[i] < 0; ++r)
      if (vd_mkFlags(values[r]) & VD_RFINUSE) at.usedValue[i] = r;
  }
  at.child = vd_mkRow(vertices[at.holder]);
  at.childRecord = vd_mkParentID(nodes[at.child]);
  at.secondRecord = vd_mkNext(parents[at.childRecord]);
  return at;
}

// How a damaged file must come out.
enum Outcome { kRefused, kOpens };

// The damage is a function because the rows it writes to are known only after Find has read the
// seed graph. The name becomes part of the test name, so it has to be letters and digits only and
// unique within its table.
struct DamageCase {
  const char* name;
  Outcome outcome;
  std::function<std::vector<CellWrite>(const Landmarks&)> damage;
};

using vd_graphtour::kFormatRows;
using vd_graphtour::kNodes;
using vd_graphtour::kParents;
using vd_graphtour::kVertices;

// Damage inside lists, values and parent records must open and be coped with while reading.
// Refusal is expected where the root, a free-list head or a format number cannot be accepted.
const DamageCase kCases[] = {
    {"NextPastTheView", kOpens,
     [](const Landmarks& at) {
       // With 20 vertex rows the valid links are 0 to 19, and this writes 23.
       return std::vector<CellWrite>{{kVertices, at.rootFirst, "next", at.vertexRows + 3}};
     }},
    {"NextAtIntMax", kOpens,
     [](const Landmarks& at) {
       // A range check that adds to the link before comparing would overflow on this value.
       return std::vector<CellWrite>{{kVertices, at.rootSecond, "next", INT_MAX}};
     }},
    {"NextCycleInAList", kOpens,
     [](const Landmarks& at) {
       // Only the forward direction is closed; the first vertex's prev still says that the list
       // starts there.
       return std::vector<CellWrite>{{kVertices, at.rootLast, "next", at.rootFirst}};
     }},
    {"NextAndPrevCycleInAList", kOpens,
     [](const Landmarks& at) {
       // Both directions agree, so the ring is consistent in itself and comparing next with prev
       // shows nothing wrong.
       return std::vector<CellWrite>{{kVertices, at.rootLast, "next", at.rootFirst},
                                     {kVertices, at.rootFirst, "prev", at.rootLast}};
     }},
    {"VertexLinkedToItself", kOpens,
     [](const Landmarks& at) {
       return std::vector<CellWrite>{{kVertices, at.rootSecond, "next", at.rootSecond},
                                     {kVertices, at.rootSecond, "prev", at.rootSecond}};
     }},
    {"PrevPastTheView", kOpens,
     [](const Landmarks& at) {
       // A negative link other than -1: code that tests only for -1 as the end would index the
       // view with it.
       return std::vector<CellWrite>{{kVertices, at.rootLast, "prev", -7}};
     }},
    {"FirstVertexNamesAFreeRow", kOpens,
     [](const Landmarks& at) {
       // The row lies inside the view, so a range check alone lets it pass; only its flags show
       // that it is free.
       return std::vector<CellWrite>{{kNodes, at.root, "firstVertex", at.freeVertex}};
     }},
    {"LastVertexNamesAFreeRow", kOpens,
     [](const Landmarks& at) {
       // An append goes by this cell: DriverAddVertex with VD_IOLAST reads it, IsListMember
       // rejects the free row, and the call returns -1.
       return std::vector<CellWrite>{{kNodes, at.root, "lastVertex", at.freeVertex}};
     }},
    {"LastVertexInAnotherList", kOpens,
     [](const Landmarks& at) {
       // This vertex is in use but on the root's list, so only comparing its nodeID shows that the
       // child's list does not end there. Without that, an append to the child would splice into
       // the root's list.
       return std::vector<CellWrite>{{kNodes, at.child, "lastVertex", at.rootFirst}};
     }},
    {"VertexCountHuge", kOpens,
     [](const Landmarks& at) {
       // The test below expects the reported count to stay within the number of vertex rows,
       // whatever this cell says.
       return std::vector<CellWrite>{{kNodes, at.root, "vertexCount", INT_MAX}};
     }},
    {"VertexCountNegative", kOpens,
     [](const Landmarks& at) {
       return std::vector<CellWrite>{{kNodes, at.root, "vertexCount", INT_MIN}};
     }},
    {"NameIDPastTheView", kOpens,
     [](const Landmarks& at) {
       return std::vector<CellWrite>{{kVertices, at.rootFirst, "nameID", 1 << 30}};
     }},
    {"NameIDNegative", kOpens,
     [](const Landmarks& at) {
       return std::vector<CellWrite>{{kVertices, at.rootSecond, "nameID", -5}};
     }},
    {"StringRowPastTheView", kOpens,
     [](const Landmarks& at) {
       return std::vector<CellWrite>{{kVertices, at.stringVertex, "row", 1 << 20}};
     }},
    {"StringRowNamesAFreeRow", kOpens,
     [](const Landmarks& at) {
       // In range but free: DriverGetString has to fail on the flags, not on the row number.
       return std::vector<CellWrite>{{kVertices, at.stringVertex, "row", at.freeString}};
     }},
    {"VertexTypeUnknown", kOpens,
     [](const Landmarks& at) {
       // DriverVertexType reports such a cell as VD_VTUNKNOWN, and the typed reads match none of
       // their types.
       return std::vector<CellWrite>{{kVertices, at.rootFirst, "vertexType", 99}};
     }},
    {"NodeValuePastTheView", kOpens,
     [](const Landmarks& at) {
       return std::vector<CellWrite>{{kVertices, at.holder, "row", at.nodeRows + 1}};
     }},
    {"VertexNodeIDPastTheView", kOpens,
     [](const Landmarks& at) {
       // The root's list still reaches this vertex while the vertex itself names a node that does
       // not exist, so going from list to vertex works and going back must not.
       return std::vector<CellWrite>{{kVertices, at.rootFirst, "nodeID", at.nodeRows + 9}};
     }},
    {"ParentRecordLoopsToItself", kOpens,
     [](const Landmarks& at) {
       return std::vector<CellWrite>{{kParents, at.childRecord, "next", at.childRecord}};
     }},
    {"ParentRecordsLoop", kOpens,
     [](const Landmarks& at) {
       // A loop of two records, first to second to first, which a test for a record linked to
       // itself does not notice.
       return std::vector<CellWrite>{{kParents, at.secondRecord, "next", at.childRecord}};
     }},
    {"ParentIDPastTheView", kOpens,
     [](const Landmarks& at) {
       return std::vector<CellWrite>{{kNodes, at.child, "parentID", at.parentRows + 2}};
     }},
    {"ParentRecordNamesNoNode", kOpens,
     [](const Landmarks& at) {
       return std::vector<CellWrite>{{kParents, at.childRecord, "nodeID", -9}};
     }},
    {"ParentCountsOutOfRange", kOpens,
     [](const Landmarks& at) {
       // Counts at both ends of the int range: taking one from the first or adding one to the
       // others would overflow.
       return std::vector<CellWrite>{{kParents, at.childRecord, "count", INT_MIN},
                                     {kParents, at.secondRecord, "count", INT_MAX},
                                     {kNodes, at.child, "refCount", INT_MAX}};
     }},
    {"HolderChainLoops", kOpens,
     [](const Landmarks& at) {
       return std::vector<CellWrite>{{kVertices, at.holder, "nextinparent", at.holder}};
     }},
    {"HolderChainPastTheView", kOpens,
     [](const Landmarks& at) {
       return std::vector<CellWrite>{{kParents, at.childRecord, "vertexchain", at.vertexRows + 4}};
     }},
    {"DetachedChainNamesAttachedVertices", kOpens,
     [](const Landmarks& at) {
       // Two faults in one: the detached chain starts at a vertex that is on the root's list, and
       // that vertex links to itself, so the chain has no end either.
       return std::vector<CellWrite>{{kNodes, at.child, "detachedvertices", at.rootFirst},
                                     {kVertices, at.rootFirst, "nextinparent", at.rootFirst}};
     }},
    {"FreeListRunsIntoUsedRows", kOpens,
     [](const Landmarks& at) {
       // The heads are still free rows, so the file opens; the fault is met only when a second row
       // is taken from a list. Compare the next case, where the head itself is in use and the open
       // refuses.
       return std::vector<CellWrite>{{kVertices, at.freeVertex, "next", at.rootFirst},
                                     {kNodes, at.freeNode, "next", at.root},
                                     {kParents, at.freeParent, "next", at.childRecord}};
     }},
    {"FreeListHeadIsAUsedRow", kRefused,
     [](const Landmarks& at) {
       return std::vector<CellWrite>{{kFormatRows, VD_FRFREEVERTICES, "first", at.rootFirst}};
     }},
    {"FreeListHeadPastTheView", kRefused,
     [](const Landmarks& at) {
       // The number of rows is the first value past the view, the edge at which an off-by-one
       // check would fail.
       return std::vector<CellWrite>{{kFormatRows, VD_FRFREENODES, "first", at.nodeRows}};
     }},
    {"RootNamesAFreeRow", kRefused,
     [](const Landmarks& at) {
       return std::vector<CellWrite>{{kFormatRows, VD_FRROOTNODE, "first", at.freeNode}};
     }},
    {"RootNegative", kRefused,
     [](const Landmarks&) {
       return std::vector<CellWrite>{{kFormatRows, VD_FRROOTNODE, "first", -5}};
     }},
    {"FormatMinorTooNew", kRefused,
     [](const Landmarks&) {
       return std::vector<CellWrite>{{kFormatRows, VD_FRFORMATMINOR, "first", 99}};
     }},
    {"FormatMajorOdd", kRefused,
     [](const Landmarks&) {
       return std::vector<CellWrite>{{kFormatRows, VD_FRFORMATMAJOR, "first", INT_MIN}};
     }},
    {"FreeListHeadMarkedInUse", kRefused,
     [](const Landmarks& at) {
       // The format row is untouched here. The contradiction comes from the other side: the row it
       // names is flagged in use, and the open has to refuse that as well.
       return std::vector<CellWrite>{{kNodes, at.freeNode, "flags", VD_RFINUSE},
                                     {kNodes, at.freeNode, "firstVertex", at.rootFirst}};
     }},
};

// A free row of a value or name list that links on to a row in use, past
// the view, or to itself: allocation ends the list there and the collector
// chains it anew, so no commit writes a free-list head in use.
const DamageCase kValueListDamage[] = {
    {"ValueFreeListsRunIntoUsedRows", kOpens,
     [](const Landmarks& at) {
       // All four value views are damaged in one file, so a single case covers doubles, strings,
       // bytes and names.
       std::vector<CellWrite> writes;
       for (int i = 0; i < 4; ++i)
         writes.push_back({kValueViews[i], at.freeValue[i], "next", at.usedValue[i]});
       return writes;
     }},
    {"ValueFreeListsRunPastTheirViews", kOpens,
     [](const Landmarks& at) {
       std::vector<CellWrite> writes;
       for (int i = 0; i < 4; ++i)
         writes.push_back({kValueViews[i], at.freeValue[i], "next", at.valueRows[i] + 5});
       return writes;
     }},
    {"ValueFreeListsLinkToThemselves", kOpens,
     [](const Landmarks& at) {
       // Allocation that trusted this link would hand out the same row again and again.
       std::vector<CellWrite> writes;
       for (int i = 0; i < 4; ++i)
         writes.push_back({kValueViews[i], at.freeValue[i], "next", at.freeValue[i]});
       return writes;
     }},
};

// GoogleTest finds this by the type's namespace and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const DamageCase& damage, std::ostream* out) { *out << damage.name; }

class DamagedRowsTest : public vd_mktest::TempDirTest,
                        public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedRowsTest, IsRefusedOrToursWithinItsViews) {
  ASSERT_TRUE(vd_graphtour::MakeSeedGraph(kFile));
  // The order matters: landmarks are read from the sound file, then the damage is computed from
  // them and written.
  const Landmarks at = Find(kFile);
  // A landmark of -1 would turn a case into a write to row -1 and test something other than its
  // name says.
  ASSERT_GE(at.childRecord, 0);
  ASSERT_GE(at.secondRecord, 0);
  ASSERT_GE(at.stringVertex, 0);
  ASSERT_GE(at.freeVertex, 0);
  ASSERT_TRUE(vd_graphtour::WriteCells(kFile, GetParam().damage(at)));

  {
    // The block closes this storage before the tour opens the same file.
    vd_Storage storage(kFile, vd_graphtour::kDriver);
    ASSERT_EQ(storage.IsValid(), GetParam().outcome == kOpens);
    if (storage.IsValid()) {
      vd_Node root;
      ASSERT_TRUE(storage.GetRootNode(root));
      // These bounds hold for every case that opens, even when the count cells were set to INT_MAX
      // or INT_MIN: a reported count may not exceed the rows of its view.
      EXPECT_GE(root.VertexCount(), 0);
      EXPECT_LE(root.VertexCount(), at.vertexRows);
      EXPECT_LE(root.ParentCount(), at.parentRows);
    }
  }
  // Refused files are toured too, so the tour has to cope with a storage that does not open.
  vd_graphtour::TourFile(kFile);
  // Whatever the tour did and committed, the file still opens the same way.
  vd_Storage again(kFile, vd_graphtour::kDriver);
  // Compared with the expected outcome and not simply with true: a refused file must not become
  // valid, and an opened one must not be committed into a state that is refused.
  EXPECT_EQ(again.IsValid(), GetParam().outcome == kOpens);
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedRowsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DamageCase>& info) {
                           return std::string(info.param.name);
                         });

// A second table for the same fixture; the different prefix keeps its tests apart from those of
// kCases.
INSTANTIATE_TEST_SUITE_P(ValueFreeLists, DamagedRowsTest, ::testing::ValuesIn(kValueListDamage),
                         [](const ::testing::TestParamInfo<DamageCase>& info) {
                           return std::string(info.param.name);
                         });

// The same damage met by allocations alone, or after a collection: values in
// use keep their rows, new values get rows of their own, and the file the
// commit writes opens again with both.
class DamagedValueListTest : public vd_mktest::TempDirTest,
                             public ::testing::WithParamInterface<std::tuple<DamageCase, bool>> {};

TEST_P(DamagedValueListTest, NewValuesTakeNoRowInUse) {
  const DamageCase& damage = std::get<0>(GetParam());
  // Without a collection the allocation itself has to stop at the bad link; with one, the lists
  // are rebuilt before anything is allocated.
  const bool collect = std::get<1>(GetParam());
  ASSERT_TRUE(vd_graphtour::MakeSeedGraph(kFile));
  const Landmarks at = Find(kFile);
  // Each view needs both a free row to damage and a row in use to protect, otherwise the case
  // would prove nothing for that view.
  for (int i = 0; i < 4; ++i) {
    ASSERT_GE(at.freeValue[i], 0) << i;
    ASSERT_GE(at.usedValue[i], 0) << i;
  }
  ASSERT_TRUE(vd_graphtour::WriteCells(kFile, damage.damage(at)));
  static const unsigned char kNew[] = {9, 8, 7};
  {
    vd_mktest::OpenedStorage opened = vd_mktest::Open(kFile);
    const vd_Storage& storage = opened.handle;
    ASSERT_TRUE(storage.IsValid());
    vd_Node root;
    ASSERT_TRUE(storage.GetRootNode(root));
    if (collect) {
      storage.DoGC();
      // Each list now holds every free row of its view, in ascending order.
      c4_View* views[4] = {&opened.peer.Doubles(), &opened.peer.Strings(), &opened.peer.Bytes(),
                           &opened.peer.Names()};
      // The pointers above are in the order of kValueViews, so i picks the matching free list.
      for (int i = 0; i < 4; ++i) {
        const c4_View& view = *views[i];
        std::vector<int> expected, listed;
        for (int r = 0; r < view.GetSize(); ++r)
          if (!(vd_mkFlags(view[r]) & VD_RFINUSE)) expected.push_back(r);
        // The size limit ends the walk even on a loop, yet lets the list grow one longer than
        // expected so that the comparison fails. With 3 free rows a looping list stops at 4
        // entries.
        for (int r = opened.peer.FormatRow(kValueFreeLists[i]);
             r >= 0 && r < view.GetSize() && listed.size() <= expected.size();
             r = vd_mkNext(view[r]))
          listed.push_back(r);
        EXPECT_EQ(expected, listed) << "view " << kValueViews[i];
      }
    }
    // Several values of each type are added because the free head can serve the first one
    // properly; the following ones have to get past the damaged link.
    for (int i = 0; i < 3; ++i) {
      const std::string n = std::to_string(i);
      int rank = 0;
      ASSERT_TRUE(root.AddVertex(("d" + n).c_str(), VD_IOLAST, rank, 0.5 + i));
      ASSERT_TRUE(root.AddVertex(("s" + n).c_str(), VD_IOLAST, rank, ("new " + n).c_str()));
      // Lengths 1, 2 and 3, so that the byte values can be told apart by length after the reopen.
      ASSERT_TRUE(root.AddVertex(("b" + n).c_str(), VD_IOLAST, rank, kNew, i + 1));
    }
    ASSERT_TRUE(storage.Commit());
  }
  vd_Storage again(kFile, vd_graphtour::kDriver);
  ASSERT_TRUE(again.IsValid());
  vd_Node root;
  ASSERT_TRUE(again.GetRootNode(root));
  double real = 0;
  const char* text = nullptr;
  const void* bytes = nullptr;
  int length = 0;
  // These values come from the seed graph. Had a new value been given one of their rows, it would
  // show here instead.
  EXPECT_TRUE(root.GetVertex("double", real) && real == 2.5);
  EXPECT_TRUE(root.GetVertex("string", text) && std::string(text) == "text");
  ASSERT_TRUE(root.GetVertex("bytes", bytes, length));
  // The new byte values are at most three long, so an overwritten row already fails on the length.
  EXPECT_EQ(5, length);
  EXPECT_EQ(5, static_cast<const unsigned char*>(bytes)[4]);
  int integer = 0;
  EXPECT_TRUE(root.GetVertex("int", integer) && integer == 7);
  // Two new values sharing a row would both read back as the one written last, for example new 1
  // under both s0 and s1.
  for (int i = 0; i < 3; ++i) {
    const std::string n = std::to_string(i);
    EXPECT_TRUE(root.GetVertex(("d" + n).c_str(), real) && real == 0.5 + i);
    EXPECT_TRUE(root.GetVertex(("s" + n).c_str(), text) && std::string(text) == "new " + n);
    ASSERT_TRUE(root.GetVertex(("b" + n).c_str(), bytes, length));
    EXPECT_EQ(i + 1, length);
  }
}

// What the commit writes must pass the open's checks: a free-list head that
// names a row in use is ended (the collector finds its rows again), and a
// root that is no node in use is not written at all.
TEST_F(DamagedValueListTest, CommitNeverWritesFormatRowsTheOpenRefuses) {
  ASSERT_TRUE(vd_graphtour::MakeSeedGraph(kFile));
  const Landmarks at = Find(kFile);
  {
    vd_mktest::OpenedStorage opened = vd_mktest::Open(kFile);
    ASSERT_TRUE(opened.handle.IsValid());
    // The heads are spoiled in the open storage because a file carrying them would be refused
    // before Commit could be tried. Index 1 is the strings view; this head names a row in use, the
    // next one lies past its view.
    vd_mkFirst(opened.peer.FormatRows()[VD_FRFREESTRINGS]) = at.usedValue[1];
    vd_mkFirst(opened.peer.FormatRows()[VD_FRFREENODES]) = at.nodeRows + 1;
    opened.handle.MarkUnstable();
    EXPECT_TRUE(opened.handle.Commit());
  }
  {
    vd_mktest::OpenedStorage opened = vd_mktest::Open(kFile);
    ASSERT_TRUE(opened.handle.IsValid()) << "the heads were ended";
    // An ended head reads -1, an empty list. The free rows behind it are not lost for good, since
    // a collection chains them again.
    EXPECT_EQ(-1, opened.peer.FormatRow(VD_FRFREESTRINGS));
    EXPECT_EQ(-1, opened.peer.FormatRow(VD_FRFREENODES));
    vd_mkFirst(opened.peer.FormatRows()[VD_FRROOTNODE]) = at.freeNode;
    opened.handle.MarkUnstable();
    // A free list can be ended, but there is no harmless substitute for a root, so the commit has
    // to fail as a whole.
    EXPECT_FALSE(opened.handle.Commit());
  }
  vd_Storage again(kFile, vd_graphtour::kDriver);
  // The failed commit must have left the file as the earlier one wrote it, with the old root.
  EXPECT_TRUE(again.IsValid());
}

// Three kinds of damage, each with and without a collection, make six tests; the suffix keeps
// their names unique.
INSTANTIATE_TEST_SUITE_P(ValueFreeLists, DamagedValueListTest,
                         ::testing::Combine(::testing::ValuesIn(kValueListDamage),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<DamageCase, bool>>& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_AfterACollection" : "_Allocating");
                         });

// Damage a program's walk to the end would go round for ever: a visitor
// steps from where it stands and keeps no count, so each must end on its own.
const DamageCase kLoopingLinks[] = {
    {"NextBackToTheFirst", kOpens,
     [](const Landmarks& at) {
       return std::vector<CellWrite>{{kVertices, at.rootLast, "next", at.rootFirst}};
     }},
    {"NextAndPrevBackToTheFirst", kOpens,
     [](const Landmarks& at) {
       // Stepping backwards never finds a start either, so a visitor cannot rely on prev to notice
       // the ring.
       return std::vector<CellWrite>{{kVertices, at.rootLast, "next", at.rootFirst},
                                     {kVertices, at.rootFirst, "prev", at.rootLast}};
     }},
    {"DetachedHoldersLoop", kOpens,
     [](const Landmarks& at) {
       return std::vector<CellWrite>{{kNodes, at.child, "detachedvertices", at.holder},
                                     {kVertices, at.holder, "nextinparent", at.holder}};
     }},
    {"VertexLinkedToItself", kOpens,
     [](const Landmarks& at) {
       // The loop sits at the end of the list and never returns to the first vertex, so a check
       // for coming back to the start would not end the walk.
       return std::vector<CellWrite>{{kVertices, at.rootLast, "next", at.rootLast},
                                     {kVertices, at.rootLast, "prev", at.rootLast}};
     }},
    {"HolderLinkedToItself", kOpens,
     [](const Landmarks& at) {
       return std::vector<CellWrite>{{kVertices, at.holder, "nextinparent", at.holder}};
     }},
    {"HolderChainIntoTheList", kOpens,
     [](const Landmarks& at) {
       // The two vertices point at each other, so neither links to itself and a test for that
       // alone misses the loop.
       return std::vector<CellWrite>{{kVertices, at.holder, "nextinparent", at.rootFirst},
                                     {kVertices, at.rootFirst, "nextinparent", at.holder}};
     }},
    {"ParentRecordsLoop", kOpens,
     [](const Landmarks& at) {
       return std::vector<CellWrite>{{kParents, at.secondRecord, "next", at.childRecord}};
     }},
};

// Steps until the visitor is done, or kNoEnd when it is still going after
// far more steps than the seed graph has vertices.
constexpr int kNoEnd = 10000;

// The cap turns an endless visitor into a failed expectation instead of a hanging test. It counts
// steps, so it cannot interrupt a single call that never returns.
int StepsToEnd(vd_VertexVisitor& visitor) {
  vd_Vertex vertex;
  int steps = 0;
  while (!visitor.IsDone() && steps < kNoEnd) {
    visitor.CurrentVertexAndAdvance(vertex);
    ++steps;
  }
  return steps;
}

// The same count for nodes, since the two visitors advance through different calls.
int StepsToEnd(vd_NodeVisitor& visitor) {
  vd_Node node;
  int steps = 0;
  while (!visitor.IsDone() && steps < kNoEnd) {
    visitor.CurrentNodeAndAdvance(node);
    ++steps;
  }
  return steps;
}

class LoopingLinkTest : public vd_mktest::TempDirTest,
                        public ::testing::WithParamInterface<DamageCase> {};

TEST_P(LoopingLinkTest, VisitorsComeToAnEnd) {
  ASSERT_TRUE(vd_graphtour::MakeSeedGraph(kFile));
  const Landmarks at = Find(kFile);
  ASSERT_TRUE(vd_graphtour::WriteCells(kFile, GetParam().damage(at)));
  vd_Storage storage(kFile, vd_graphtour::kDriver);
  // The outcome field is not consulted in this test, so every case in kLoopingLinks has to be one
  // that opens.
  ASSERT_TRUE(storage.IsValid());
  vd_Node root, child;
  ASSERT_TRUE(storage.GetRootNode(root));
  ASSERT_TRUE(root.GetVertex("child", child));

  vd_VertexVisitor list(root);
  EXPECT_LT(StepsToEnd(list), kNoEnd);
  // A visitor limited to a name and a type has to pass over the vertices that do not match, and
  // must come to an end there as well.
  vd_VertexVisitor named(root, "again", VD_VTNODE);
  EXPECT_LT(StepsToEnd(named), kNoEnd);
  // Counts through the enum, so the values from VD_DCDETACHED to VD_DCBOTH have to be consecutive.
  for (int choice = VD_DCDETACHED; choice <= VD_DCBOTH; ++choice) {
    vd_VertexVisitor holders(child, vd_Node(), static_cast<vd_DetachChoice>(choice));
    EXPECT_LT(StepsToEnd(holders), kNoEnd) << "choice " << choice;
  }
  // The same holders walked with the root given as the node, to cover the visitor's narrower form
  // on the damaged chains.
  vd_VertexVisitor holdersInRoot(child, root, VD_DCATTACHED);
  EXPECT_LT(StepsToEnd(holdersInRoot), kNoEnd);
  // The parent records form a chain of their own, which the vertex visitors above are not asked to
  // list.
  vd_NodeVisitor parents(child);
  EXPECT_LT(StepsToEnd(parents), kNoEnd);
}

INSTANTIATE_TEST_SUITE_P(Cases, LoopingLinkTest, ::testing::ValuesIn(kLoopingLinks),
                         [](const ::testing::TestParamInfo<DamageCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
