// Row allocation of the Metakit driver: free lists, growth by 128 rows, what
// a new row holds, freeing and releasing value rows, and the allocation
// statistics, in memory and recomputed when the file is opened again.
#include <cstring>
#include <vector>

#include "metakit_test_support.h"

namespace {

using vd_mktest::Open;
using vd_mktest::OpenedStorage;

// Each test opens a fresh "a.db" and works on two levels: it allocates through the driver's
// virtual calls on `s.impl`, then reads the raw view cells, list heads and free or release steps
// through `s.peer`. The free list of a view starts at a row number held in the format view, runs
// on through the rows' next cells and ends at -1. The exact row numbers expected depend on the
// order of calls in a test, as the root already holds node row 0 and a freed row goes to the front
// of its list.
class MetakitAlloc : public vd_mktest::TempDirTest {};

// A refused query fails the expectation but does not stop the test; the caller then gets -12345,
// which no expected count matches.
int Stat(vd_StorageImpl* storage, int space, int stat) {
  int value = -12345;
  EXPECT_TRUE(storage->DriverGetStatistic(static_cast<vd_Space>(space),
                                          static_cast<vd_SpaceStat>(stat), value));
  return value;
}

// (used, available, freed, allocated) of a space.
std::vector<int> Stats(vd_StorageImpl* storage, int space) {
  std::vector<int> out;
  for (int stat = 0; stat < VD_SSLAST; ++stat) out.push_back(Stat(storage, space, stat));
  return out;
}

// Row 0 has gone to the root, so the list starts at 1 and links upward to 127, whose next cell is
// -1.
TEST_F(MetakitAlloc, NewFileChainsTheFreeNodeRows) {
  OpenedStorage s = Open("a.db");
  c4_View& nodes = s.peer.Nodes();
  ASSERT_EQ(nodes.GetSize(), 128);
  EXPECT_EQ(vd_mkFlags(nodes[0]), VD_RFNEW);
  EXPECT_EQ(s.peer.FormatRow(VD_FRFREENODES), 1);
  for (int row = 1; row < 128; ++row) {
    EXPECT_EQ(vd_mkFlags(nodes[row]), 0) << row;
    EXPECT_EQ(vd_mkNext(nodes[row]), row < 127 ? row + 1 : -1) << row;
    // Growth writes only the links; the other cells keep Metakit's 0.
    EXPECT_EQ(vd_mkFirstVertex(nodes[row]), 0) << row;
    EXPECT_EQ(vd_mkParentID(nodes[row]), 0) << row;
  }
  // Making the root at open was the one allocation since.
  EXPECT_EQ(Stats(s.impl, VD_SPNODE), (std::vector<int>{1, 128, 0, 1}));
}

// With row 0 taken by the root, 127 calls hand out rows 1 to 127 and leave the list empty without
// growing the view. Only the next call grows it: it returns 128, the first of the added rows, and
// leaves 129 as the head. Used is then 129, the root and 128 new nodes.
TEST_F(MetakitAlloc, NodeViewGrowsBy128WhenTheFreeListRunsDry) {
  OpenedStorage s = Open("a.db");
  for (int expected = 1; expected < 128; ++expected) ASSERT_EQ(s.impl->DriverNewNode(), expected);
  EXPECT_EQ(s.peer.FormatRow(VD_FRFREENODES), -1);
  EXPECT_EQ(s.peer.Nodes().GetSize(), 128);
  EXPECT_EQ(s.impl->DriverNewNode(), 128);
  EXPECT_EQ(s.peer.Nodes().GetSize(), 256);
  EXPECT_EQ(s.peer.FormatRow(VD_FRFREENODES), 129);
  EXPECT_EQ(vd_mkNext(s.peer.Nodes()[255]), -1);
  EXPECT_EQ(Stats(s.impl, VD_SPNODE), (std::vector<int>{129, 256, 0, 129}));
}

// Links start at -1, because 0 is a valid row number, while counts and user data start at 0.
TEST_F(MetakitAlloc, NewNodeAndVertexRowsStartDetachedReportedAndUnlinked) {
  OpenedStorage s = Open("a.db");
  const int node = s.impl->DriverNewNode();
  c4_RowRef n = s.peer.Nodes()[node];
  EXPECT_EQ(vd_mkFlags(n), 13);
  EXPECT_EQ(vd_mkFirstVertex(n), -1);
  EXPECT_EQ(vd_mkLastVertex(n), -1);
  EXPECT_EQ(vd_mkVertexCount(n), 0);
  EXPECT_EQ(vd_mkParentID(n), -1);
  EXPECT_EQ(vd_mkRefCount(n), 0);
  EXPECT_EQ(vd_mkUserData(n), 0);
  EXPECT_EQ(vd_mkDetachedVertices(n), -1);

  // No name was added to this storage, so the 7 shows that the name ID is stored as given.
  const int vertex = s.impl->DriverNewVertex(7);
  ASSERT_EQ(vertex, 0);
  EXPECT_EQ(s.peer.Vertices().GetSize(), 128);
  c4_RowRef v = s.peer.Vertices()[vertex];
  EXPECT_EQ(vd_mkFlags(v), 13);
  EXPECT_EQ(vd_mkNameID(v), 7);
  EXPECT_EQ(vd_mkNodeID(v), -1);
  // An integer vertex keeps its value in the row cell itself, so type VD_VTINT with row 0 refers
  // to no value row.
  EXPECT_EQ(vd_mkVertexType(v), VD_VTINT);
  EXPECT_EQ(vd_mkRow(v), 0);
  EXPECT_EQ(vd_mkNext(v), -1);
  EXPECT_EQ(vd_mkPrev(v), -1);
  EXPECT_EQ(vd_mkNextInParent(v), -1);
  EXPECT_EQ(vd_mkUserData(v), 0);
}

// Eight vertices take rows 0 to 7 and leave 8 as the head. Freeing 5 puts it in front with a link
// to 8, and the next allocation takes 5 and restores 8 as the head. Freed and allocated are
// running totals that reuse does not lower: used goes from 8 - 1 = 7 to 9 - 1 = 8.
TEST_F(MetakitAlloc, FreedRowIsTheNextOneHandedOutAndStartsClean) {
  OpenedStorage s = Open("a.db");
  for (int i = 0; i < 8; ++i) s.impl->DriverNewVertex(0);
  c4_RowRef five = s.peer.Vertices()[5];
  // These cells are filled by hand so that values left from the earlier use can be told from the
  // starting values checked after reuse.
  vd_mkUserData(five) = 99;
  vd_mkNodeID(five) = 3;
  vd_mkNextInParent(five) = 6;
  s.peer.FreeVertexRecord(5);
  EXPECT_EQ(vd_mkFlags(five), 0);
  EXPECT_EQ(s.peer.FormatRow(VD_FRFREEVERTICES), 5);
  EXPECT_EQ(vd_mkNext(five), 8);
  EXPECT_EQ(Stats(s.impl, VD_SPVERTEX), (std::vector<int>{7, 128, 1, 8}));

  EXPECT_EQ(s.impl->DriverNewVertex(2), 5);
  EXPECT_EQ(vd_mkUserData(five), 0);
  EXPECT_EQ(vd_mkNodeID(five), -1);
  EXPECT_EQ(vd_mkNextInParent(five), -1);
  EXPECT_EQ(s.peer.FormatRow(VD_FRFREEVERTICES), 8);
  EXPECT_EQ(Stats(s.impl, VD_SPVERTEX), (std::vector<int>{8, 128, 1, 9}));
}

// A freed row keeps its user data cell; the node or vertex made on it next
// must still start at 0.
TEST_F(MetakitAlloc, RowsHandedOutAgainStartWithoutUserData) {
  OpenedStorage s = Open("a.db");
  const int holder = s.impl->DriverNewNode();
  const int node = s.impl->DriverNewNode();
  const int vertex = s.impl->DriverNewVertex(0);
  vd_mkUserData(s.peer.Nodes()[node]) = 99;
  vd_mkUserData(s.peer.Vertices()[vertex]) = -7;
  s.peer.FreeNodeRecord(node);
  s.peer.FreeVertexRecord(vertex);

  EXPECT_EQ(s.impl->DriverNewNode(), node);
  EXPECT_EQ(vd_mkUserData(s.peer.Nodes()[node]), 0);
  int rank = 0;
  // DriverAddVertex draws on the same free list as DriverNewVertex, so it must clear a reused row
  // as well.
  EXPECT_EQ(s.impl->DriverAddVertex(holder, VD_IOLAST, rank), vertex);
  EXPECT_EQ(vd_mkUserData(s.peer.Vertices()[vertex]), 0);
  // Rows fresh from growth read 0 as well.
  const int fresh = s.impl->DriverAddVertex(holder, VD_IOLAST, rank);
  EXPECT_NE(fresh, vertex);
  EXPECT_EQ(vd_mkUserData(s.peer.Vertices()[fresh]), 0);
  // Ranks count from 1, so the second vertex appended to the holder gets 2.
  EXPECT_EQ(rank, 2);
}

TEST_F(MetakitAlloc, FreeingANodeClearsItsLinksAndCountsOnlyRowsInUse) {
  OpenedStorage s = Open("a.db");
  const int node = s.impl->DriverNewNode();
  // 4 and 2 are only cell values here, no such rows being in use; freeing must reset both to -1.
  vd_mkFirstVertex(s.peer.Nodes()[node]) = 4;
  vd_mkParentID(s.peer.Nodes()[node]) = 2;
  s.peer.FreeNodeRecord(node);
  EXPECT_EQ(vd_mkFirstVertex(s.peer.Nodes()[node]), -1);
  EXPECT_EQ(vd_mkParentID(s.peer.Nodes()[node]), -1);
  EXPECT_EQ(s.peer.FormatRow(VD_FRFREENODES), node);
  EXPECT_EQ(Stats(s.impl, VD_SPNODE), (std::vector<int>{1, 128, 1, 2}));
}

TEST_F(MetakitAlloc, ValueRowsHoldCopiesAndReleaseOnlyRowsInUse) {
  OpenedStorage s = Open("a.db");
  char text[] = "hello";
  const int string = s.impl->DriverAddString(text);
  // Changing the caller's buffer after the call shows that the driver stored its own copy.
  text[0] = 'j';
  EXPECT_STREQ(vd_mkString(s.peer.Strings()[string]), "hello");
  // The zero bytes inside the data show that the length comes from the size argument and not from
  // a terminator.
  const unsigned char bytes[] = {0, 1, 0, 255};
  const int binary = s.impl->DriverAddBinary(bytes, 4);
  const int dbl = s.impl->DriverAddDouble(-2.5);
  const int name = s.impl->DriverAddName("colour");
  EXPECT_EQ(vd_mkFlags(s.peer.Strings()[string]), 1);
  EXPECT_EQ(vd_mkFlags(s.peer.Bytes()[binary]), 1);
  EXPECT_EQ(vd_mkFlags(s.peer.Doubles()[dbl]), 1);
  EXPECT_EQ(vd_mkFlags(s.peer.Names()[name]), 1);
  c4_Bytes stored = vd_mkBytes(s.peer.Bytes()[binary]);
  ASSERT_EQ(stored.Size(), 4);
  EXPECT_EQ(std::memcmp(stored.Contents(), bytes, 4), 0);
  // -2.5 is exact in binary, so comparing for equality is sound.
  EXPECT_EQ(static_cast<double>(vd_mkDouble(s.peer.Doubles()[dbl])), -2.5);
  EXPECT_STREQ(vd_mkName(s.peer.Names()[name]), "colour");

  EXPECT_TRUE(s.peer.ReleaseString(string));
  EXPECT_STREQ(vd_mkString(s.peer.Strings()[string]), "");
  EXPECT_FALSE(s.peer.ReleaseString(string));  // already free
  EXPECT_TRUE(s.peer.ReleaseBinary(binary));
  EXPECT_EQ(c4_Bytes(vd_mkBytes(s.peer.Bytes()[binary])).Size(), 0);
  EXPECT_TRUE(s.peer.ReleaseDouble(dbl));
  // -1 lies below the view, 128 is the first row past its 128 rows, and 5000 is far outside.
  for (int bad : {-1, 128, 5000}) {
    EXPECT_FALSE(s.peer.ReleaseDouble(bad));
    EXPECT_FALSE(s.peer.ReleaseString(bad));
    EXPECT_FALSE(s.peer.ReleaseBinary(bad));
  }
  // Refused releases count nothing: freed stays at 1 after the repeated and out-of-range calls.
  EXPECT_EQ(Stats(s.impl, VD_SPSTRING), (std::vector<int>{0, 128, 1, 1}));
  EXPECT_EQ(Stats(s.impl, VD_SPBINARY), (std::vector<int>{0, 128, 1, 1}));
  EXPECT_EQ(Stats(s.impl, VD_SPDOUBLE), (std::vector<int>{0, 128, 1, 1}));
  EXPECT_EQ(Stats(s.impl, VD_SPNAME), (std::vector<int>{1, 128, 0, 1}));
  // The row released last is reused first.
  EXPECT_EQ(s.impl->DriverAddString("again"), string);
}

// A null pointer wins over a positive length, and a negative length over a valid pointer; both
// still get a row, with an empty cell.
TEST_F(MetakitAlloc, NullOrEmptyValuesStoreEmptyCells) {
  OpenedStorage s = Open("a.db");
  const int string = s.impl->DriverAddString(nullptr);
  EXPECT_STREQ(vd_mkString(s.peer.Strings()[string]), "");
  const int binary = s.impl->DriverAddBinary(nullptr, 10);
  EXPECT_EQ(c4_Bytes(vd_mkBytes(s.peer.Bytes()[binary])).Size(), 0);
  const int negative = s.impl->DriverAddBinary("abc", -1);
  EXPECT_EQ(c4_Bytes(vd_mkBytes(s.peer.Bytes()[negative])).Size(), 0);
}

// The value itself is returned in place of a row number, so -1 here is the integer stored and not
// a failure. No view grows, hence four zeros.
TEST_F(MetakitAlloc, IntegersNeedNoRow) {
  OpenedStorage s = Open("a.db");
  EXPECT_EQ(s.impl->DriverAddInt(-7), -7);
  EXPECT_EQ(s.impl->DriverAddInt(-1), -1);
  EXPECT_EQ(Stats(s.impl, VD_SPINT), (std::vector<int>{0, 0, 0, 0}));
}

// A new record starts with a count of 1 for the node it is made for, and freeing it sets the count
// and flags to 0.
TEST_F(MetakitAlloc, ParentRecordsComeFromTheirOwnFreeList) {
  OpenedStorage s = Open("a.db");
  const int record = s.peer.NewParentRecord(4, 9);
  ASSERT_EQ(record, 0);
  c4_RowRef r = s.peer.Parents()[record];
  EXPECT_EQ(vd_mkFlags(r), 1);
  EXPECT_EQ(vd_mkNodeID(r), 4);
  EXPECT_EQ(vd_mkCount(r), 1);
  EXPECT_EQ(vd_mkNext(r), -1);
  EXPECT_EQ(vd_mkVertexChain(r), 9);
  s.peer.FreeParentRecord(record);
  EXPECT_EQ(vd_mkCount(r), 0);
  EXPECT_EQ(vd_mkFlags(r), 0);
  EXPECT_EQ(s.peer.FormatRow(VD_FRFREEPARENTS), record);
}

TEST_F(MetakitAlloc, DamagedFreeListIsNotHandedOut) {
  OpenedStorage s = Open("a.db");
  // A head naming the root (in use) would overwrite it.
  vd_mkFirst(s.peer.FormatRows()[VD_FRFREENODES]) = 0;
  EXPECT_EQ(s.impl->DriverNewNode(), -1);
  EXPECT_EQ(vd_mkFlags(s.peer.Nodes()[0]), VD_RFNEW);
  // 5000 lies past the 128 node rows, so the head must be checked against the view's size as well
  // as for a row in use.
  vd_mkFirst(s.peer.FormatRows()[VD_FRFREENODES]) = 5000;
  EXPECT_EQ(s.impl->DriverNewNode(), -1);
}

TEST_F(MetakitAlloc, StatisticsRefuseIndexesOutOfRange) {
  OpenedStorage s = Open("a.db");
  // A refused query must leave the caller's variable alone, which the 77 shows.
  int value = 77;
  const int cases[][2] = {{7, 0}, {-1, 0}, {0, VD_SSLAST}, {0, -1}, {100, 100}};
  for (const auto& c : cases) {
    EXPECT_FALSE(s.impl->DriverGetStatistic(static_cast<vd_Space>(c[0]),
                                            static_cast<vd_SpaceStat>(c[1]), value));
    EXPECT_EQ(value, 77);
  }
}

// Used and available are derived from the rows found in the file, while freed and allocated start
// again at 0 with each open. Two strings were added and one released, so used is 1 and the earlier
// release no longer shows.
TEST_F(MetakitAlloc, StatisticsAreRecomputedAtOpen) {
  {
    // The inner scope closes the first storage before the same file is opened again.
    OpenedStorage s = Open("a.db");
    s.impl->DriverNewNode();
    s.impl->DriverNewNode();
    s.impl->DriverNewVertex(0);
    s.impl->DriverAddString("x");
    s.impl->DriverAddString("y");
    s.impl->DriverAddDouble(1.0);
    s.impl->DriverAddName("n");
    s.peer.ReleaseString(0);
    s.handle.MarkUnstable();
    ASSERT_TRUE(s.handle.Commit());
  }
  OpenedStorage s = Open("a.db");
  EXPECT_EQ(Stats(s.impl, VD_SPNODE), (std::vector<int>{3, 128, 0, 0}));
  EXPECT_EQ(Stats(s.impl, VD_SPVERTEX), (std::vector<int>{1, 128, 0, 0}));
  EXPECT_EQ(Stats(s.impl, VD_SPSTRING), (std::vector<int>{1, 128, 0, 0}));
  EXPECT_EQ(Stats(s.impl, VD_SPDOUBLE), (std::vector<int>{1, 128, 0, 0}));
  EXPECT_EQ(Stats(s.impl, VD_SPNAME), (std::vector<int>{1, 128, 0, 0}));
  // No binary was ever added, so that view never grew and has 0 rows available instead of 128.
  EXPECT_EQ(Stats(s.impl, VD_SPBINARY), (std::vector<int>{0, 0, 0, 0}));
  // The root and two nodes came from the file, so this allocation makes used 4 but allocated only
  // 1.
  s.impl->DriverNewNode();
  EXPECT_EQ(Stats(s.impl, VD_SPNODE), (std::vector<int>{4, 128, 0, 1}));
}

}  // namespace
