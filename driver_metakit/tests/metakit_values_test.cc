// Vertex values and user data through the driver operations: the five types
// recorded and read back (also after reopening), replacements in place and
// across types, counting by value (a node only of this storage), user data,
// replacements that set off no collection or event halfway, and values read
// by rank along a walk.
#include <string.h>

#include <string>
#include <vector>

#include "metakit_graph_test_support.h"

namespace {

using vd_mkgraph::Graph;
using vd_mkgraph::ParentFault;

class MetakitValues : public vd_mktest::TempDirTest {};

// Holds vertex IDs, one per value type, except child: that is the ID of the node the node vertex
// points to. Plain IDs are enough to find the same values again after the file is reopened.
struct FiveValues {
  int integer, real, text, bytes, node, child;
};

// A zero byte near the front and 255 near the end mean the bytes can't be handled as text: a read
// that stopped at a zero would lose the rest.
const unsigned char kBytes[] = {0, 1, 2, 255, 7};

// Puts one vertex of each type under the root, all with the name "v". Except for the integer and
// node vertices, which have helpers, a vertex is built in two calls: DriverAddVertex links it into
// the list, then DriverDefineVertex gives it a name, a type and the row of a value stored by a
// DriverAdd call.
FiveValues AddFive(Graph& g) {
  int root = g.Root();
  int name = g.Name("v");
  FiveValues f;
  f.integer = g.AddInt(root, name, -1);
  int rank = 0;
  f.real = g.driver->DriverAddVertex(root, VD_IOLAST, rank);
  // -2.25 has an exact binary form, so ExpectFive can compare with == and needs no tolerance.
  g.driver->DriverDefineVertex(f.real, name, VD_VTDOUBLE, g.driver->DriverAddDouble(-2.25));
  f.text = g.driver->DriverAddVertex(root, VD_IOLAST, rank);
  g.driver->DriverDefineVertex(f.text, name, VD_VTSTRING,
                               g.driver->DriverAddString("h\xc3\xa9llo"));
  f.bytes = g.driver->DriverAddVertex(root, VD_IOLAST, rank);
  g.driver->DriverDefineVertex(f.bytes, name, VD_VTBINARY, g.driver->DriverAddBinary(kBytes, 5));
  f.child = g.driver->DriverNewNode();
  f.node = g.AddHolder(root, name, f.child);
  // User data goes on one node and one vertex, with a positive and a negative number. The integer
  // vertex is left alone on purpose: ExpectFive reads it to see the default of 0.
  g.driver->DriverSetNodeUserData(f.child, 41);
  g.driver->DriverSetVertexUserData(f.text, -9);
  return f;
}

// Checks what AddFive stored, using nothing but the IDs in f and the driver of g. That is why the
// same call works on the Graph that wrote the values and on a second one opened on the same file.
void ExpectFive(Graph& g, const FiveValues& f) {
  int i = 0;
  EXPECT_TRUE(g.driver->DriverGetVertex(f.integer, i));
  EXPECT_EQ(i, -1);
  double d = 0;
  EXPECT_TRUE(g.driver->DriverGetVertex(f.real, d));
  EXPECT_EQ(d, -2.25);
  const char* text = nullptr;
  EXPECT_TRUE(g.driver->DriverGetVertex(f.text, text));
  EXPECT_STREQ(text, "h\xc3\xa9llo");
  const void* bytes = nullptr;
  int length = 0;
  EXPECT_TRUE(g.driver->DriverGetVertex(f.bytes, bytes, length));
  // A wrong length has to stop here, since the memcmp below reads five bytes. ASSERT returns from
  // this helper alone; the calling test carries on.
  ASSERT_EQ(length, 5);
  EXPECT_EQ(memcmp(bytes, kBytes, 5), 0);
  vd_NodeImpl* node = nullptr;
  EXPECT_TRUE(g.driver->DriverGetVertex(f.node, node));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->GetUniqueID(), f.child);
  // Starts at a number that is no node ID, so a call that returned true without writing its output
  // would fail the comparison.
  int nodeID = -5;
  EXPECT_TRUE(g.driver->DriverGetVertexNodeValue(f.node, nodeID));
  EXPECT_EQ(nodeID, f.child);
  int user = 0;
  EXPECT_TRUE(g.driver->DriverGetNodeUserData(f.child, user));
  EXPECT_EQ(user, 41);
  EXPECT_TRUE(g.driver->DriverGetVertexUserData(f.text, user));
  EXPECT_EQ(user, -9);
  // user still holds -9 from the read before, so 0 here shows that a vertex without user data has
  // a 0 written to the output, not merely left there.
  EXPECT_TRUE(g.driver->DriverGetVertexUserData(f.integer, user));
  EXPECT_EQ(user, 0);
}

TEST_F(MetakitValues, FiveTypesReadBackBeforeAndAfterReopen) {
  FiveValues f;
  {
    // The block ends the first Graph before the second one opens the same file. What the second
    // reads therefore comes from the commit, not from state kept in memory.
    Graph g("five.db");
    f = AddFive(g);
    ExpectFive(g, f);
    g.CommitAndClose();
  }
  Graph g("five.db");
  ExpectFive(g, f);
}

TEST_F(MetakitValues, TypedReadsOfAnotherTypeFailAndLeaveTheOutput) {
  Graph g("types.db");
  FiveValues f = AddFive(g);
  // i is handed to several failing reads in a row and checked again at the end of the test. A
  // single write by one of them would show as something other than 123.
  int i = 123;
  EXPECT_FALSE(g.driver->DriverGetVertex(f.real, i));
  EXPECT_EQ(i, 123);
  double d = 4.5;
  EXPECT_FALSE(g.driver->DriverGetVertex(f.integer, d));
  EXPECT_EQ(d, 4.5);
  // The outputs start with recognisable contents, because a failed read must leave the caller's
  // variables as they were. Here the pointer still has to lead to "keep".
  const char* text = "keep";
  EXPECT_FALSE(g.driver->DriverGetVertex(f.bytes, text));
  EXPECT_STREQ(text, "keep");
  const void* bytes = nullptr;
  int length = 3;
  EXPECT_FALSE(g.driver->DriverGetVertex(f.text, bytes, length));
  EXPECT_EQ(length, 3);
  vd_NodeImpl* node = nullptr;
  EXPECT_FALSE(g.driver->DriverGetVertex(f.integer, node));
  EXPECT_FALSE(g.driver->DriverGetVertexNodeValue(f.integer, i));
  // From here on the IDs themselves are bad: 100000 lies far past the rows in use and -1 lies
  // before the first. Both ends must be refused without touching the output.
  EXPECT_FALSE(g.driver->DriverGetVertexRow(100000, i));
  EXPECT_FALSE(g.driver->DriverGetDouble(100000, d));
  EXPECT_FALSE(g.driver->DriverGetString(-1, text));
  EXPECT_FALSE(g.driver->DriverGetBinary(-1, bytes, length));
  EXPECT_FALSE(g.driver->DriverGetNodeUserData(100000, i));
  EXPECT_FALSE(g.driver->DriverSetVertexUserData(-1, 1));
  EXPECT_EQ(i, 123);
}

TEST_F(MetakitValues, ValueRecordsCarryEveryType) {
  Graph g("records.db");
  FiveValues f = AddFive(g);
  // Pairs each vertex with the type its record must report; the type then selects which value
  // field is checked.
  struct {
    int vertex;
    vd_VertexType type;
  } cases[] = {{f.integer, VD_VTINT},
               {f.real, VD_VTDOUBLE},
               {f.text, VD_VTSTRING},
               {f.bytes, VD_VTBINARY},
               {f.node, VD_VTNODE}};
  for (const auto& c : cases) {
    vd_ValueImpl* record = nullptr;
    // This overload hands out a new vd_ValueImpl that the caller owns, hence the delete at the end
    // of each round.
    ASSERT_TRUE(g.driver->DriverGetVertex(c.vertex, record));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->vertexType, c.type);
    switch (c.type) {
      case VD_VTINT:
        EXPECT_EQ(record->integerValue, -1);
        break;
      case VD_VTDOUBLE:
        EXPECT_EQ(record->doubleValue, -2.25);
        break;
      case VD_VTSTRING:
        EXPECT_STREQ(record->stringValue, "h\xc3\xa9llo");
        break;
      case VD_VTBINARY:
        EXPECT_EQ(record->bytesLength, 5);
        EXPECT_EQ(memcmp(record->bytesValue, kBytes, 5), 0);
        break;
      // With the five cases above, only VD_VTNODE gets here.
      default:
        ASSERT_NE(record->nodeValue, nullptr);
        EXPECT_EQ(record->nodeValue->GetUniqueID(), f.child);
    }
    delete record;
  }
  // A vertex whose value row is gone hands out nothing.
  vd_mkRow(g.peer.Vertices()[f.real]) = 100000;
  // The row cell was overwritten behind the driver's back, so the vertex still says VD_VTDOUBLE
  // while its row leads nowhere. The read has to notice this before it hands out a record, and the
  // pointer stays null.
  vd_ValueImpl* record = nullptr;
  EXPECT_FALSE(g.driver->DriverGetVertex(f.real, record));
  EXPECT_EQ(record, nullptr);
}

TEST_F(MetakitValues, SameTypeIsOverwrittenInPlaceOtherTypesMoveRows) {
  Graph g("replace.db");
  FiveValues f = AddFive(g);
  // The row number is kept to tell the two outcomes apart: the same row after a string replaces a
  // string, and a freed row once an integer does.
  int stringRow = g.VertexCell(vd_mkRow, f.text);
  ASSERT_TRUE(g.driver->DriverSetVertex(f.text, "other"));
  EXPECT_EQ(g.VertexCell(vd_mkRow, f.text), stringRow);
  const char* text = nullptr;
  g.driver->DriverGetVertex(f.text, text);
  EXPECT_STREQ(text, "other");

  int doublesAllocated = 0;
  g.driver->DriverGetStatistic(VD_SPDOUBLE, VD_SSALLOC, doublesAllocated);
  ASSERT_TRUE(g.driver->DriverSetVertex(f.integer, 17));
  // For an integer vertex the row cell holds the number itself, not the row of a stored value.
  // That is why 17 is expected in it.
  EXPECT_EQ(g.VertexCell(vd_mkRow, f.integer), 17);
  // Going from integer to double needs a row in the table of doubles, so the allocation count must
  // rise by exactly one from the figure taken above.
  ASSERT_TRUE(g.driver->DriverSetVertex(f.integer, 0.5));
  int after = 0;
  g.driver->DriverGetStatistic(VD_SPDOUBLE, VD_SSALLOC, after);
  EXPECT_EQ(after, doublesAllocated + 1);
  EXPECT_EQ(g.driver->DriverVertexType(f.integer), VD_VTDOUBLE);

  ASSERT_TRUE(g.driver->DriverSetVertex(f.text, 3));
  // The string row the vertex left behind is released: its flags are 0, its text is emptied, and
  // it becomes the head of the free string list, which makes it the next candidate for reuse.
  EXPECT_EQ(vd_mkFlags(g.peer.Strings()[stringRow]), 0);
  EXPECT_STREQ(static_cast<const char*>(vd_mkString(g.peer.Strings()[stringRow])), "");
  EXPECT_EQ(g.peer.FormatRow(VD_FRFREESTRINGS), stringRow);

  int bytesRow = g.VertexCell(vd_mkRow, f.bytes);
  // Two bytes replace five. A change of length is still the same type, so the row must stay while
  // the stored length drops to 2.
  const unsigned char shorter[] = {9, 9};
  ASSERT_TRUE(g.driver->DriverSetVertex(f.bytes, shorter, 2));
  EXPECT_EQ(g.VertexCell(vd_mkRow, f.bytes), bytesRow);
  const void* bytes = nullptr;
  int length = 0;
  g.driver->DriverGetVertex(f.bytes, bytes, length);
  EXPECT_EQ(length, 2);

  // A node value replaced by a string: the child loses its holder.
  ASSERT_TRUE(g.driver->DriverSetVertex(f.node, "now text"));
  // f.node was the child's single holder, so its parent count falls from 1 to 0 and the child
  // becomes detached.
  EXPECT_EQ(g.driver->DriverParentCount(f.child), 0);
  EXPECT_TRUE(g.driver->DriverIsDetachedNode(f.child));
}

TEST_F(MetakitValues, SettingTheSameNodeAgainKeepsTheRecordCount) {
  Graph g("samenode.db");
  int root = g.Root();
  int name = g.Name("h");
  int child = g.AddChild(root, name);
  int second = g.AddHolder(root, name, child);
  // The vertex drops its reference and takes the same one again. The count for root has to come
  // out at 2, as the two holders before: 1 would mean the new link was lost, 3 that the old one
  // stayed.
  ASSERT_TRUE(g.driver->DriverSetVertexToNode(second, child));
  EXPECT_EQ(g.driver->DriverOccurrenceCount(child, root), 2);
  EXPECT_EQ(ParentFault(g, child), "");
}

// The old value goes first; a collection or a detach event it sets off waits
// until the new value is recorded, so it can neither free the node the
// vertex is about to hold nor report a node that is held again at once.
int detachEvents = 0;
// Ignores its arguments and counts in a file-level variable, so a test that uses it must set
// detachEvents to 0 first.
void CountDetach(void*, const vd_RefCount&, void*) { ++detachEvents; }

TEST_F(MetakitValues, ReplacementCollectsOnlyOnceTheNewValueIsRecorded) {
  Graph g("nomidway.db", VD_AUTOGC);
  int root = g.Root();
  int name = g.Name("h");
  int child = g.AddChild(root, name);
  int holder = g.List(root)[0];

  // Marks a collection as due, so the replacement below has a reason to collect. For a moment the
  // child has no holder, and a collection run right then would free it.
  g.driver->DriverSetNeedsGC(true);
  ASSERT_TRUE(g.driver->DriverSetVertexToNode(holder, child));
  EXPECT_NE(g.NodeFlags(child) & VD_RFINUSE, 0);
  EXPECT_EQ(g.driver->DriverGetParentID(child, 1), root);
  EXPECT_EQ(ParentFault(g, child), "");

  // Nothing holds the fresh node until the vertex is written, so a collection between dropping the
  // old value and recording the new one would take it. The flag is raised again so that this
  // second replacement meets the same danger.
  int fresh = g.driver->DriverNewNode();
  g.driver->DriverSetNeedsGC(true);
  ASSERT_TRUE(g.driver->DriverSetVertexToNode(holder, fresh));
  EXPECT_NE(g.NodeFlags(fresh) & VD_RFINUSE, 0);
  EXPECT_EQ(ParentFault(g, fresh), "");
  // The old child, held by nothing now, went in the collection that ran
  // after the new value was in place.
  EXPECT_EQ(g.NodeFlags(child), 0);
}

TEST_F(MetakitValues, ReplacementReportsNoDetachForANodeHeldAgain) {
  Graph g("noreport.db");
  int root = g.Root();
  int name = g.Name("h");
  int child = g.AddChild(root, name);
  int holder = g.List(root)[0];
  // The handle keeps the child in existence after its last holder is gone, so that its flags can
  // still be read at the end. This graph is opened without VD_AUTOGC, which leaves detach events
  // as the one thing under test.
  vd_Node heldChild = g.HoldNode(child);
  detachEvents = 0;
  // Registered after the graph is built, so only the replacements below can raise the count.
  ASSERT_TRUE(g.handle().DeclareCallback(VD_ECDETNODE, CountDetach, nullptr));
  ASSERT_TRUE(g.driver->DriverSetVertexToNode(holder, child));
  EXPECT_EQ(detachEvents, 0);
  EXPECT_EQ(g.NodeFlags(child) & VD_RFDETACHED, 0);
  // Replacing it for good reports it once, after the new value is in.
  ASSERT_TRUE(g.driver->DriverSetVertex(holder, 5));
  EXPECT_EQ(detachEvents, 1);
  EXPECT_EQ(g.NodeFlags(child) & (VD_RFDETACHED | VD_RFREPORTED), VD_RFDETACHED | VD_RFREPORTED);
  // heldChild and the graph are destroyed when the test ends, heldChild first. With the callback
  // gone, nothing that happens then reaches the counter.
  g.handle().DeleteCallback(VD_ECDETNODE, CountDetach, nullptr);
}

// One search value and the count expected for it. upToIndex is a position in the test's ids
// vector, not a vertex ID; the loop translates it.
struct CountCase {
  const char* what;
  vd_Value value;
  int upToIndex;  // -1: whole node
  int expected;
};

// The root's list, by index in ids, is: 0 integer 5, 1 string "5", 2 integer 5, 3 bytes 1 2 3, 4
// zero bytes, 5 the double 0.1 + 0.2. The values look alike across types on purpose, so that a
// comparison ignoring the type would count too many.
TEST_F(MetakitValues, CountingByValueComparesByType) {
  Graph g("count.db");
  int root = g.Root();
  int name = g.Name("c");
  std::vector<int> ids;
  ids.push_back(g.AddInt(root, name, 5));
  int rank = 0;
  int text = g.driver->DriverAddVertex(root, VD_IOLAST, rank);
  g.driver->DriverDefineVertex(text, name, VD_VTSTRING, g.driver->DriverAddString("5"));
  ids.push_back(text);
  ids.push_back(g.AddInt(root, name, 5));
  // Same length and same first two bytes: comparing lengths or a prefix would wrongly call them
  // equal.
  const unsigned char b1[] = {1, 2, 3}, b2[] = {1, 2, 4};
  for (const void* bytes : {static_cast<const void*>(b1), static_cast<const void*>(nullptr)}) {
    int v = g.driver->DriverAddVertex(root, VD_IOLAST, rank);
    g.driver->DriverDefineVertex(v, name, VD_VTBINARY,
                                 g.driver->DriverAddBinary(bytes, bytes ? 3 : 0));
    ids.push_back(v);
  }
  int real = g.driver->DriverAddVertex(root, VD_IOLAST, rank);
  // In binary floating point 0.1 + 0.2 is slightly more than 0.3. The later cases use this: the
  // same sum matches, the literal 0.3 does not.
  g.driver->DriverDefineVertex(real, name, VD_VTDOUBLE, g.driver->DriverAddDouble(0.1 + 0.2));
  ids.push_back(real);

  auto make = [](vd_VertexType type) {
    vd_Value v;
    v.vertexType = type;
    return v;
  };
  std::vector<CountCase> cases;
  vd_Value five = make(VD_VTINT);
  five.integerValue = 5;
  cases.push_back({"int 5 in the whole node", five, -1, 2});
  // The limit is inclusive. Up to index 2 the two integers at 0 and 2 count and the string between
  // them does not, giving 2; up to index 0 the first integer counts itself, giving 1.
  cases.push_back({"int 5 up to its second holder", five, 2, 2});
  cases.push_back({"int 5 up to its first holder", five, 0, 1});
  vd_Value str = make(VD_VTSTRING);
  str.stringValue = "5";
  cases.push_back({"string 5", str, -1, 1});
  vd_Value bytes = make(VD_VTBINARY);
  bytes.bytesLength = 3;
  bytes.bytesValue = b2;
  cases.push_back({"bytes differing in the last byte", bytes, -1, 0});
  bytes.bytesValue = b1;
  // push_back copies the record, so pointing bytesValue at b1 now does not change the case queued
  // just before with b2.
  cases.push_back({"equal bytes", bytes, -1, 1});
  vd_Value none = make(VD_VTBINARY);
  none.bytesLength = 0;
  none.bytesValue = nullptr;
  cases.push_back({"zero bytes", none, -1, 1});
  vd_Value real3 = make(VD_VTDOUBLE);
  real3.doubleValue = 0.1 + 0.2;
  cases.push_back({"double", real3, -1, 1});
  real3.doubleValue = 0.3;
  cases.push_back({"a double not equal by ==", real3, -1, 0});
  cases.push_back({"unknown type", make(static_cast<vd_VertexType>(7)), -1, 0});
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.what);
    // -1 is passed on as it stands and asks for the whole node; other indexes become the ID of the
    // last vertex to count.
    int upTo = c.upToIndex < 0 ? -1 : ids[c.upToIndex];
    EXPECT_EQ(g.driver->DriverVertexCountWithValue(root, upTo, c.value), c.expected);
  }
}

TEST_F(MetakitValues, CountingByNodeMatchesOnlyANodeOfThisStorage) {
  Graph g("mine.db");
  Graph other("theirs.db");
  int root = g.Root();
  int name = g.Name("h");
  int child = g.AddChild(root, name);
  // The other storage has a node with the same ID.
  int twin = other.AddChild(other.Root(), other.Name("h"));
  // Both graphs were built by the same steps, so the IDs agree. The test depends on it: with
  // different IDs, a count of 0 for the foreign node would not show that the storage is compared
  // as well.
  ASSERT_EQ(twin, child);

  vd_Value mine;
  mine.vertexType = VD_VTNODE;
  mine.nodeValue = g.HoldNode(child);
  EXPECT_EQ(g.driver->DriverVertexCountWithValue(root, -1, mine), 1);
  vd_Value theirs;
  theirs.vertexType = VD_VTNODE;
  theirs.nodeValue = other.HoldNode(twin);
  EXPECT_EQ(g.driver->DriverVertexCountWithValue(root, -1, theirs), 0);
  // A node value with no node set must match nothing, even though the root does hold a vertex of
  // node type.
  vd_Value empty;
  empty.vertexType = VD_VTNODE;
  EXPECT_EQ(g.driver->DriverVertexCountWithValue(root, -1, empty), 0);
}

TEST_F(MetakitValues, UserDataIsWrittenAndKept) {
  Graph g("user.db");
  int root = g.Root();
  int v = g.AddInt(root, g.Name("u"), 1);
  EXPECT_TRUE(g.driver->DriverSetNodeUserData(root, 0));  // already 0
  EXPECT_TRUE(g.driver->DriverSetNodeUserData(root, -77));
  EXPECT_TRUE(g.driver->DriverSetVertexUserData(v, 1 << 30));
  int out = 0;
  EXPECT_TRUE(g.driver->DriverGetNodeUserData(root, out));
  EXPECT_EQ(out, -77);
  EXPECT_TRUE(g.driver->DriverGetVertexUserData(v, out));
  EXPECT_EQ(out, 1 << 30);
  // A vertex allocated on a freed row starts with user data 0.
  int loose = g.driver->DriverNewVertex(0);
  // A number other than 0 is written before the row is freed, so that a leftover would be visible
  // in the vertex that takes the row next.
  g.driver->DriverSetVertexUserData(loose, 12);
  g.peer.FreeVertexRecord(loose);
  // The row must really be reused. On another row the 0 read below would say nothing about
  // clearing old user data.
  ASSERT_EQ(g.driver->DriverNewVertex(0), loose);
  EXPECT_TRUE(g.driver->DriverGetVertexUserData(loose, out));
  EXPECT_EQ(out, 0);
}

// A replacement whose new value row cannot be had (its free list names a row
// in use) fails and leaves the old value as it was, of whatever type.
TEST_F(MetakitValues, ReplacementWithoutANewValueRowKeepsTheOldValue) {
  Graph g("norow.db");
  FiveValues f = AddFive(g);
  int inUse[3] = {g.VertexCell(vd_mkRow, f.real), g.VertexCell(vd_mkRow, f.text),
                  g.VertexCell(vd_mkRow, f.bytes)};
  const int lists[3] = {VD_FRFREEDOUBLES, VD_FRFREESTRINGS, VD_FRFREEBINARY};
  for (int i = 0; i < 3; ++i) vd_mkFirst(g.peer.FormatRows()[lists[i]]) = inUse[i];
  for (int vertex : {f.integer, f.real, f.text, f.bytes, f.node}) {
    SCOPED_TRACE("vertex " + std::to_string(vertex));
    const int type = g.VertexCell(vd_mkVertexType, vertex);
    const int row = g.VertexCell(vd_mkRow, vertex);
    if (type != VD_VTDOUBLE) {
      EXPECT_FALSE(g.driver->DriverSetVertex(vertex, 3.5));
    }
    if (type != VD_VTSTRING) {
      EXPECT_FALSE(g.driver->DriverSetVertex(vertex, "new"));
    }
    if (type != VD_VTBINARY) {
      EXPECT_FALSE(g.driver->DriverSetVertex(vertex, kBytes, 2));
    }
    EXPECT_EQ(g.VertexCell(vd_mkVertexType, vertex), type);
    EXPECT_EQ(g.VertexCell(vd_mkRow, vertex), row);
  }
  double real = 0;
  const char* text = nullptr;
  const void* bytes = nullptr;
  int length = 0;
  vd_NodeImpl* node = nullptr;
  EXPECT_TRUE(g.driver->DriverGetVertex(f.real, real));
  EXPECT_EQ(real, -2.25);
  EXPECT_TRUE(g.driver->DriverGetVertex(f.text, text));
  EXPECT_STREQ(text, "h\xc3\xa9llo");
  EXPECT_TRUE(g.driver->DriverGetVertex(f.bytes, bytes, length));
  EXPECT_EQ(length, 5);
  EXPECT_TRUE(g.driver->DriverGetVertex(f.node, node));
  EXPECT_EQ(ParentFault(g, f.child), "");
  EXPECT_EQ(g.Parents(f.child), std::vector<int>{g.Root()});
}

// --- Values read by rank along a walk -------------------------------------------

// One value of each type, and a way to set it at a rank and to compare a
// value read with it.
struct WalkValue {
  vd_VertexType type;
  int integer;
  double real;
  const char* text;
  int bytesLength;  // of kBytes
};

const WalkValue kWalkValues[] = {{VD_VTINT, 7, 0, nullptr, 0},
                                 {VD_VTDOUBLE, 0, 1.5, nullptr, 0},
                                 {VD_VTSTRING, 0, 0, "abc", 0},
                                 {VD_VTBINARY, 0, 0, nullptr, 3},
                                 {VD_VTNODE, 0, 0, nullptr, 0}};
// What a vertex of each type becomes when replaced.
const WalkValue kReplacements[] = {{VD_VTINT, -40, 0, nullptr, 0},
                                   {VD_VTDOUBLE, 0, -0.25, nullptr, 0},
                                   {VD_VTSTRING, 0, 0, "replaced", 0},
                                   {VD_VTBINARY, 0, 0, nullptr, 5},
                                   {VD_VTNODE, 0, 0, nullptr, 0}};

bool SetByRank(const vd_Node& node, int rank, const WalkValue& v, const vd_Node& held) {
  switch (v.type) {
    case VD_VTINT:
      return node.SetVertexByRank(rank, v.integer);
    case VD_VTDOUBLE:
      return node.SetVertexByRank(rank, v.real);
    case VD_VTSTRING:
      return node.SetVertexByRank(rank, v.text);
    case VD_VTBINARY:
      return node.SetVertexByRank(rank, static_cast<const void*>(kBytes), v.bytesLength);
    default:
      return node.SetVertexByRank(rank, held);
  }
}

void ExpectValue(const vd_Value& read, const WalkValue& v, const vd_Node& held,
                 const std::string& where) {
  ASSERT_EQ(read.vertexType, v.type) << where;
  switch (v.type) {
    case VD_VTINT:
      EXPECT_EQ(read.integerValue, v.integer) << where;
      break;
    case VD_VTDOUBLE:
      EXPECT_EQ(read.doubleValue, v.real) << where;
      break;
    case VD_VTSTRING:
      EXPECT_STREQ(read.stringValue, v.text) << where;
      break;
    case VD_VTBINARY:
      ASSERT_EQ(read.bytesLength, v.bytesLength) << where;
      EXPECT_EQ(memcmp(read.bytesValue, kBytes, size_t(v.bytesLength)), 0) << where;
      break;
    default:
      EXPECT_EQ(read.nodeValue, held) << where;
  }
}

// A walk by rank reads a value from what its step to the vertex read: a value
// replaced after the walk reached it (by any type, with the rank still known
// to the node) reads as replaced, by name and by rank, and the walk goes on
// from there.
TEST_F(MetakitValues, ValuesByRankAreTheCurrentOnesAfterTheWalkReachedThem) {
  const int count = static_cast<int>(sizeof kWalkValues / sizeof kWalkValues[0]);
  for (int rank = 1; rank <= count; ++rank) {
    for (const WalkValue& replacement : kReplacements) {
      const std::string where =
          "rank " + std::to_string(rank) + " replaced by type " + std::to_string(replacement.type);
      SCOPED_TRACE(where);
      vd_mktest::OpenedStorage s = vd_mktest::Open(("walk" + where + ".db").c_str());
      vd_Node root, held, other;
      ASSERT_TRUE(s.handle.GetRootNode(root));
      ASSERT_TRUE(s.handle.CreateDetachedNode(held));
      ASSERT_TRUE(s.handle.CreateDetachedNode(other));
      for (const WalkValue& v : kWalkValues) {
        int added = 0;
        ASSERT_TRUE(root.AddVertex("v", VD_IOLAST, added, 0));
        ASSERT_TRUE(SetByRank(root, added, v, held));
      }
      vd_Value read;
      for (int r = 1; r <= rank; ++r) {
        ASSERT_TRUE(root.GetVertexByRank(r, read));
        ExpectValue(read, kWalkValues[r - 1], held, "walk to the rank");
      }
      ASSERT_TRUE(SetByRank(root, rank, replacement, other));
      ASSERT_TRUE(root.GetNthVertex("v", rank, read));
      ExpectValue(read, replacement, other, "the replaced vertex by name");
      ASSERT_TRUE(root.GetVertexByRank(rank, read));
      ExpectValue(read, replacement, other, "the replaced rank");
      if (rank < count) {
        ASSERT_TRUE(root.GetVertexByRank(rank + 1, read));
        ExpectValue(read, kWalkValues[rank], held, "the rank after");
      }
      for (int r = 1; r <= count; ++r) {
        ASSERT_TRUE(root.GetVertexByRank(r, read));
        ExpectValue(read, r == rank ? replacement : kWalkValues[r - 1],
                    r == rank ? other : held, "a second walk");
      }
    }
  }
}

}  // namespace
