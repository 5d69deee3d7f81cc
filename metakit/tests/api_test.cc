// API behaviour the driver relies on: GetAs restructuring, temporary columns,
// row copies, sizes, cell semantics, handle lifetimes, read-only storages and
// byte order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "mk4.h"
#include "test_support.h"

namespace {

// These properties are bound to no view: a cell is found by the property's name, ignoring case, so
// pA also reaches a column spelt A.
c4_IntProp pA("a"), pN("n"), pFlags("flags");
c4_DoubleProp pD("d");
c4_StringProp pS("s");
c4_BytesProp pB("b");

// gtest builds a new fixture for each test, so each has its own directory, and the storages a test
// opens on Path() share one file.
class StorageTest : public ::testing::Test {
 protected:
  std::string Path() const { return dir_.Path("t.mk"); }
  mk_test::TempDir dir_;
};

TEST_F(StorageTest, GetAsAddsMissingViewsAtTheEndInCreationOrder) {
  c4_Storage s(Path().c_str(), 1);
  s.GetAs("t[a:I]");
  s.GetAs("u[s:S,d:D]");
  // GetAs finds the view by name ignoring case, sees the same properties in the same order and
  // returns it as it stands, so the first spelling stays in the description.
  c4_View t = s.GetAs("T[A:I]");  // equal ignoring case: nothing changes
  EXPECT_STREQ("t[a:I],u[s:S,d:D]", s.Description());
  EXPECT_STREQ("s:S,d:D", s.Description("U"));
  EXPECT_EQ(nullptr, s.Description("absent"));
  EXPECT_EQ(0, t.GetSize());
}

TEST_F(StorageTest, LenientDescriptionsAreNormalised) {
  c4_Storage s(Path().c_str(), 1);
  // A long type name is cut to its letter, a missing type becomes S, lower case is raised, and the
  // second a is dropped even though its type differs: the first one wins.
  s.GetAs("v[a:integer,b,c:s,a:D,d:d]");
  EXPECT_STREQ("v[a:I,b:S,c:S,d:D]", s.Description());
}

TEST_F(StorageTest, UnsupportedDescriptionsChangeNothing) {
  c4_Storage s(Path().c_str(), 1);
  // Each text is refused by the parser before GetAs looks at the views, so one storage can serve
  // the whole list: a text that got through would show in the description.
  for (const char* bad :
       {"v[a:L]", "v[sub[x:I]]", "[a:I]", "v[a:I", "v[a:I]x", "v[,]", "", "a,b"}) {
    c4_View v = s.GetAs(bad);
    EXPECT_EQ(0, v.GetSize()) << bad;
    EXPECT_STREQ("", s.Description()) << bad;
  }
}

TEST_F(StorageTest, RestructureKeepsValuesByNameAndFillsDefaults) {
  {
    c4_Storage s(Path().c_str(), 1);
    c4_View v = s.GetAs("t[a:I,s:S,d:D]");
    v.SetSize(3);
    for (int r = 0; r < 3; ++r) {
      pA(v[r]) = 10 + r;
      pS(v[r]) = "x";
      pD(v[r]) = 0.5 * r;
    }
    ASSERT_TRUE(s.Commit(false));
  }
  c4_Storage s(Path().c_str(), 1);
  // Taken before the restructuring to show that the columns are rearranged inside the same view
  // object, which both handles share.
  c4_View held = s.GetAs("t[a:I,s:S,d:D]");
  // d and a are found by name and keep their columns in the new order, B is new and starts empty,
  // and s, no longer named, becomes temporary.
  c4_View v = s.GetAs("T[d:D,B:B,A:I]");
  EXPECT_STREQ("T[d:D,B:B,A:I]", s.Description()) << "new spellings adopted";
  EXPECT_EQ(3, held.GetSize()) << "older handles see the new structure";
  EXPECT_EQ(12, pA(held[2]));
  EXPECT_EQ(0, pB(v[1]).operator c4_Bytes().Size());
  EXPECT_STREQ("x", pS(v[0])) << "dropped, still readable until the commit";
  ASSERT_TRUE(s.Commit(false));
  EXPECT_STREQ("", pS(v[0])) << "the commit removed it";
  c4_Storage again(Path().c_str(), 0);
  // Names match ignoring case, so asking in lower case for what was stored as T[d:D,B:B,A:I]
  // restructures nothing, and the values checked are those from the file: 10 + 1 and 0.5 * 2.
  c4_View w = again.GetAs("t[d:D,b:B,a:I]");
  EXPECT_EQ(3, w.GetSize());
  EXPECT_EQ(11, pA(w[1]));
  EXPECT_EQ(1.0, pD(w[2]));
}

TEST_F(StorageTest, PropertyPutBackBeforeTheCommitKeepsItsValues) {
  c4_Storage s(Path().c_str(), 1);
  c4_View v = s.GetAs("t[a:I,n:I]");
  v.SetSize(2);
  pN(v[1]) = 5;
  ASSERT_TRUE(s.Commit(false));
  // n only turns temporary here, with its values. The next GetAs finds it by name and type and
  // makes it a described column again, so the 5 survives the commit.
  s.GetAs("t[a:I]");
  s.GetAs("t[a:I,n:I]");
  ASSERT_TRUE(s.Commit(false));
  EXPECT_EQ(5, pN(v[1]));
  // This time a commit falls between the two calls and discards the temporary column, so there is
  // nothing left to put back.
  s.GetAs("t[a:I]");
  ASSERT_TRUE(s.Commit(false));
  s.GetAs("t[a:I,n:I]");
  EXPECT_EQ(0, pN(v[1])) << "after the commit it comes back with defaults";
}

TEST_F(StorageTest, SameNameWithAnotherTypeStartsFromDefaults) {
  c4_Storage s(Path().c_str(), 1);
  c4_View v = s.GetAs("t[a:I]");
  v.SetSize(1);
  pA(v[0]) = 9;
  // The int column named a is discarded at once, not kept as temporary, since one view cannot hold
  // two columns of the same name.
  s.GetAs("t[a:S]");
  EXPECT_STREQ("", c4_StringProp("a")(v[0]));
  // An int property finds no int column of that name and reads the default, just as for an absent
  // property.
  EXPECT_EQ(0, pA(v[0]));
  ASSERT_TRUE(s.Commit(false));
  c4_Storage again(Path().c_str(), 0);
  EXPECT_STREQ("t[a:S]", again.Description());
}

TEST_F(StorageTest, BareNameRemovesTheView) {
  {
    c4_Storage s(Path().c_str(), 1);
    c4_View t = s.GetAs("t[a:I]");
    t.SetSize(4);
    s.GetAs("u[a:I]");
    ASSERT_TRUE(s.Commit(false));
    // A bare name drops the view, matched ignoring case, and returns an empty handle that has
    // neither rows nor properties.
    c4_View gone = s.GetAs("T");
    EXPECT_EQ(0, gone.GetSize());
    EXPECT_EQ(0, gone.NumProperties());
    EXPECT_STREQ("u[a:I]", s.Description());
    ASSERT_TRUE(s.Commit(false));
  }
  // Reopened to show that the removal reached the file and not just the view list in memory.
  c4_Storage s(Path().c_str(), 0);
  EXPECT_STREQ("u[a:I]", s.Description());
}

TEST_F(StorageTest, ViewNamedAgainBeforeTheCommitKeepsItsRows) {
  {
    c4_Storage s(Path().c_str(), 1);
    c4_View t = s.GetAs("t[a:I,s:S]");
    t.SetSize(3);
    pA(t[2]) = 7;
    pS(t[1]) = "kept";
    s.GetAs("u[a:I]");
    ASSERT_TRUE(s.Commit(false));
    // The view leaves the list but is held aside until a commit succeeds, which is what lets the
    // next GetAs bring its rows back.
    s.GetAs("t");
    EXPECT_STREQ("u[a:I]", s.Description());
    c4_View again = s.GetAs("T[a:I,s:S]");
    // It returns at the end of the list, so u now comes first, and with the spelling T as given.
    EXPECT_STREQ("u[a:I],T[a:I,s:S]", s.Description());
    ASSERT_EQ(3, again.GetSize());
    EXPECT_EQ(7, pA(again[2]));
    EXPECT_STREQ("kept", pS(again[1]));
    EXPECT_EQ(3, t.GetSize()) << "handles taken before see the same view";
    ASSERT_TRUE(s.Commit(false));
    // Dropped and committed, it is gone: named again it starts empty.
    s.GetAs("u");
    ASSERT_TRUE(s.Commit(false));
    // The commit released the dropped view, so this u is a new one without rows.
    EXPECT_EQ(0, s.GetAs("u[a:I]").GetSize());
  }
  c4_Storage s(Path().c_str(), 0);
  // The u made last was not committed before the storage closed, so T stands alone in the file.
  EXPECT_STREQ("T[a:I,s:S]", s.Description());
  c4_View t = s.GetAs("T[a:I,s:S]");
  ASSERT_EQ(3, t.GetSize());
  EXPECT_EQ(7, pA(t[2]));
  EXPECT_STREQ("kept", pS(t[1]));
}

// A dropped view named again is a new entry of the description: it takes the
// spelling given, of the view and of its properties.
TEST_F(StorageTest, ViewNamedAgainTakesTheNewSpelling) {
  {
    c4_Storage s(Path().c_str(), 1);
    c4_View t = s.GetAs("t[a:I,s:S]");
    t.SetSize(1);
    pA(t[0]) = 4;
    ASSERT_TRUE(s.Commit(false));
    s.GetAs("t");
    // For a view named again, property names are compared exactly, so A against a counts as a
    // change and takes the restructuring path. Columns are still matched ignoring case, which
    // keeps the 4.
    c4_View again = s.GetAs("T[A:I,S:S]");
    EXPECT_STREQ("T[A:I,S:S]", s.Description());
    EXPECT_EQ(4, pA(again[0]));
    ASSERT_TRUE(s.Commit(false));
  }
  c4_Storage s(Path().c_str(), 0);
  EXPECT_STREQ("T[A:I,S:S]", s.Description());
  EXPECT_EQ(4, pA(s.GetAs("T[A:I,S:S]")[0]));
}

// Whether an item goes inline or on its own depends on the row count, and the
// one that counts is that of the commit that writes it: a view grown, a cell
// written, the view cut back to its committed rows, then committed, keeps
// what was written.
TEST_F(StorageTest, ItemsWrittenWhileGrownSurviveACutBackBeforeTheCommit) {
  // Lengths are in bytes of the one item in row 1. Rows 1 and 2 are both written at the committed
  // size, so committedRows must be at least 3.
  struct Case {
    const char* what;
    int committedRows, grownRows;
    size_t oldLength, newLength;
    bool bytes;
  } const kCases[] = {
      {"empty string, then one large only at the grown size", 3, 1000, 0, 2000, false},
      {"the same for bytes", 3, 1000, 0, 2000, true},
      {"an inline string replaced by one large only when grown", 3, 5000, 500, 300, false},
      {"an inline byte block replaced likewise", 3, 5000, 500, 300, true},
      {"a large item replaced by one inline at the committed size", 3, 1000, 10005, 2000, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // The case's index in the array names its file, cut0.mk to cut4.mk, so no case opens what
    // another one left.
    const std::string path = dir_.Path(std::string("cut") + std::to_string(&c - kCases) + ".mk");
    const std::string oldValue(c.oldLength, 'o'), newValue(c.newLength, 'n');
    // Writes to the s or the b column as the case asks, so that both kinds of item go through the
    // same steps.
    auto put = [&c](c4_View& v, int row, const std::string& value) {
      if (c.bytes)
        pB(v[row]) = c4_Bytes(value.data(), int(value.size()));
      else
        pS(v[row]) = value.c_str();
    };
    // Copies the value out with its size, so the comparison covers the length and does not depend
    // on the cell staying as it is.
    auto get = [&c](c4_View& v, int row) {
      if (!c.bytes) return std::string(pS(v[row]));
      c4_Bytes b = pB(v[row]);
      return std::string(reinterpret_cast<const char*>(b.Contents()), size_t(b.Size()));
    };
    {
      c4_Storage s(path.c_str(), 1);
      c4_View v = s.GetAs("t[s:S,b:B]");
      v.SetSize(c.committedRows);
      put(v, 1, oldValue);
      // Lies in the same column right after the item under test, so an item written with a wrong
      // length or place would show up here.
      put(v, 2, "neighbour");
      ASSERT_TRUE(s.Commit(false));
      v.SetSize(c.grownRows);
      // The order matters: the value is written while the view has grownRows rows, but the commit
      // that stores it sees committedRows. A choice between inline and separate made at the write
      // would be out of date by then.
      put(v, 1, newValue);
      v.SetSize(c.committedRows);
      ASSERT_TRUE(s.Commit(false));
      // Comparing inside EXPECT_TRUE makes a failure report the size read instead of printing up
      // to 2000 characters.
      EXPECT_TRUE(newValue == get(v, 1)) << get(v, 1).size() << " bytes read";
    }
    c4_Storage s(path.c_str(), 0);
    ASSERT_TRUE(s.Strategy().IsValid());
    c4_View v = s.GetAs("t[s:S,b:B]");
    ASSERT_EQ(c.committedRows, v.GetSize());
    EXPECT_TRUE(newValue == get(v, 1)) << get(v, 1).size() << " bytes read after reopening";
    EXPECT_EQ("neighbour", get(v, 2));
  }
}

// Default cells take no bytes on disk, so a large count costs a small file;
// every count that SetSize takes must read back.
TEST_F(StorageTest, LargeRowCountsOfDefaultCellsReadBack) {
  // 134,217,729 rows: at four bytes a cell they would take over 500 MB, but no cell is written, so
  // all keep the default.
  const int rows = (1 << 27) + 1;
  {
    c4_Storage s(Path().c_str(), 1);
    c4_View v = s.GetAs("v[a:I]");
    v.SetSize(rows);
    ASSERT_TRUE(s.Commit(false));
  }
  c4_Storage s(Path().c_str(), 0);
  ASSERT_TRUE(s.Strategy().IsValid());
  c4_View v = s.GetAs("v[a:I]");
  EXPECT_EQ(rows, v.GetSize());
  // The last row is the one a count cut short on the way to the file or back would lose.
  EXPECT_EQ(0, pA(v[rows - 1]));
}

TEST_F(StorageTest, AddPropertyMakesATemporaryColumn) {
  c4_Storage s(Path().c_str(), 1);
  c4_View v = s.GetAs("t[a:I]");
  v.SetSize(2);
  EXPECT_EQ(0, v.AddProperty(pA));
  EXPECT_EQ(1, v.AddProperty(pFlags));
  // Returns the index of the column already there, because FLAGS and flags are one property. A
  // second column would have given 2.
  EXPECT_EQ(1, v.AddProperty(c4_IntProp("FLAGS")));
  EXPECT_EQ(2, v.NumProperties());
  pFlags(v[1]) = 3;
  EXPECT_EQ(3, pFlags(v[1]));
  EXPECT_STREQ("t[a:I]", s.Description());
  ASSERT_TRUE(s.Commit(false));
  EXPECT_EQ(1, v.NumProperties()) << "the commit discards it";
  // With the column gone this reads the default, and reading does not add it again.
  EXPECT_EQ(0, pFlags(v[1]));
}

TEST_F(StorageTest, GetAsNamingATemporaryColumnKeepsItsValues) {
  {
    c4_Storage s(Path().c_str(), 1);
    c4_View v = s.GetAs("t[used:I]");
    v.SetSize(3);
    c4_IntProp used("used");
    used(v[2]) = 1;
    ASSERT_TRUE(s.Commit(false));
    v.AddProperty(pFlags);
    // Together with the next GetAs this renames a column: copy used into a temporary flags, then
    // describe the view with flags alone. GetAs turns flags into a described column with its
    // values, while used becomes temporary and goes at the commit.
    for (int r = 0; r < 3; ++r) pFlags(v[r]) = used(v[r]);
    s.GetAs("t[flags:I]");
    ASSERT_TRUE(s.Commit(false));
  }
  c4_Storage s(Path().c_str(), 0);
  c4_View v = s.GetAs("t[flags:I]");
  EXPECT_STREQ("t[flags:I]", s.Description());
  EXPECT_EQ(1, pFlags(v[2]));
  EXPECT_EQ(0, pFlags(v[1]));
}

TEST_F(StorageTest, ReadingAnAbsentPropertyGivesDefaultsAndAddsNothing) {
  c4_Storage s(Path().c_str(), 1);
  c4_View v = s.GetAs("t[a:I]");
  v.SetSize(1);
  EXPECT_EQ(0, pN(v[0]));
  EXPECT_EQ(0.0, pD(v[0]));
  EXPECT_STREQ("", pS(v[0]));
  // Still 1 after three reads of properties the view lacks.
  EXPECT_EQ(1, v.NumProperties());
  pN(v[0]) = 4;  // a write adds it as temporary
  EXPECT_EQ(2, v.NumProperties());
  EXPECT_EQ(4, pN(v[0]));
}

TEST_F(StorageTest, ShrinkingThenGrowingGivesDefaults) {
  c4_Storage s(Path().c_str(), 1);
  c4_View v = s.GetAs("t[a:I,s:S,d:D,b:B]");
  v.SetSize(5);
  pA(v[4]) = 1;
  pS(v[4]) = "gone";
  pD(v[4]) = 2.0;
  pB(v[4]) = c4_Bytes("xy", 2);
  // Cuts off row 4, which holds a value in each of the four columns. Growing back must not uncover
  // the old contents.
  v.SetSize(2);
  v.SetSize(5);
  EXPECT_EQ(0, pA(v[4]));
  EXPECT_STREQ("", pS(v[4]));
  EXPECT_EQ(0.0, pD(v[4]));
  EXPECT_EQ(0, c4_Bytes(pB(v[4])).Size());
  (&v[0])._seq->Resize(7);
  // The resize went through the sequence behind a row's address, and the handle sees it because
  // both refer to the same view.
  EXPECT_EQ(7, v.GetSize());
}

TEST_F(StorageTest, IndexesOutsideTheViewReadDefaultsAndDropWrites) {
  c4_Storage s(Path().c_str(), 1);
  c4_View v = s.GetAs("t[a:I,s:S]");
  v.SetSize(2);
  // With two rows, index 2 is the first one past the end. Writing there neither fails nor grows
  // the view, as the size check at the end confirms.
  pA(v[2]) = 5;
  pA(v[-1]) = 5;
  pS(v[1000]) = "x";
  EXPECT_EQ(0, pA(v[2]));
  EXPECT_EQ(0, pA(v[-1]));
  EXPECT_STREQ("", pS(v[-5]));
  EXPECT_EQ(2, v.GetSize());
}

TEST_F(StorageTest, CellValuesAreKeptExactly) {
  c4_Storage s(Path().c_str(), 1);
  c4_View v = s.GetAs("t[a:I,d:D,s:S,b:B]");
  v.SetSize(3);
  pA(v[0]) = INT32_MIN;
  pA(v[1]) = INT32_MAX;
  // A NaN whose quiet bit is clear: arithmetic on it could change the bits. It is therefore built
  // and checked with memcpy, and as bits, since a NaN does not compare equal even to itself.
  const uint64_t signallingNan = 0x7ff0000000000001ull;
  double nan;
  std::memcpy(&nan, &signallingNan, 8);
  pD(v[0]) = nan;
  pD(v[1]) = -0.0;
  // The std::string holds all 8 bytes, but c_str() hands over a C string that ends at the first
  // null, so "cut" is what gets stored.
  pS(v[0]) = std::string("cut\0here", 8).c_str();
  // A null pointer stores the empty string, as the check after reopening shows.
  pS(v[1]) = nullptr;
  pB(v[0]) = c4_Bytes("\0\1\0", 3);
  pA(v[2]) = pA(v[1]);  // one reference assigned to another copies the value
  pS(v[2]) = pS(v[0]);
  ASSERT_TRUE(s.Commit(false));
  c4_Storage again(Path().c_str(), 0);
  c4_View w = again.GetAs("t[a:I,d:D,s:S,b:B]");
  EXPECT_EQ(INT32_MIN, pA(w[0]));
  EXPECT_EQ(INT32_MAX, pA(w[2]));
  double back = pD(w[0]);
  uint64_t bits;
  std::memcpy(&bits, &back, 8);
  EXPECT_EQ(signallingNan, bits);
  back = pD(w[1]);
  // -0.0 == 0.0 is true, so only the sign bit tells whether the value came back exactly.
  EXPECT_TRUE(std::signbit(back));
  EXPECT_STREQ("cut", pS(w[0]));
  EXPECT_STREQ("cut", pS(w[2]));
  EXPECT_STREQ("", pS(w[1]));
  c4_Bytes b = pB(w[0]);
  ASSERT_EQ(3, b.Size());
  EXPECT_EQ(0, std::memcmp(b.Contents(), "\0\1\0", 3));
}

TEST_F(StorageTest, StringPointersStayValidWhileOtherCellsChange) {
  c4_Storage s(Path().c_str(), 1);
  c4_View v = s.GetAs("t[s:S,b:B]");
  v.SetSize(5000);
  pS(v[0]) = "first";
  // A raw pointer into the cell's storage. The loop below rewrites the other 4999 cells twenty
  // times with lengths from 0 to 299, so moving cell 0 to make room for them would leave it
  // dangling.
  const char* kept = pS(v[0]);
  c4_Bytes keptBytes = pB(v[0]);
  for (int round = 0; round < 20; ++round)
    for (int r = 1; r < 5000; ++r)
      pS(v[r]) = std::string(size_t(r % 300), 'a' + round % 26).c_str();
  EXPECT_STREQ("first", kept);
  ASSERT_TRUE(s.Commit(false));
  EXPECT_STREQ("first", kept) << "a commit moves nothing";
  (void)keptBytes;
}

TEST_F(StorageTest, SetAtCopiesByNameResetsMissingAndAddsExtras) {
  c4_Storage s(Path().c_str(), 1);
  c4_Storage other(dir_.Path("other.mk").c_str(), 1);
  // Differs from the target on purpose: S in another case, the columns in another order, no n, and
  // an extra column the target lacks.
  c4_View from = other.GetAs("f[S:S,a:I,extra:D]");
  c4_View to = s.GetAs("t[a:I,s:S,n:I]");
  from.SetSize(1);
  to.SetSize(2);
  pS(from[0]) = "copied";
  pA(from[0]) = 42;
  c4_DoubleProp extra("extra");
  extra(from[0]) = 2.5;
  pN(to[1]) = 7;
  (&to[1])._seq->SetAt(1, &from[0]);
  EXPECT_EQ(42, pA(to[1]));
  EXPECT_STREQ("copied", pS(to[1]));
  EXPECT_EQ(0, pN(to[1])) << "reset: the source lacks it";
  EXPECT_EQ(2.5, extra(to[1])) << "added as a temporary column";
  // The extra column is temporary, so the description does not list it.
  EXPECT_STREQ("t[a:I,s:S,n:I]", s.Description());
  to.SetAt(0, to[1]);  // within one view
  EXPECT_STREQ("copied", pS(to[0]));
  // Copying a row onto itself must leave it whole: clearing the target before reading the source
  // would lose the string.
  to.SetAt(0, to[0]);
  EXPECT_STREQ("copied", pS(to[0]));
}

TEST_F(StorageTest, UncommittedChangesAreGoneWhenTheStorageIsDestroyed) {
  {
    c4_Storage s(Path().c_str(), 1);
    c4_View v = s.GetAs("t[a:I]");
    v.SetSize(1);
    pA(v[0]) = 1;
    ASSERT_TRUE(s.Commit(false));
    // This write and the new view u follow the last commit, and closing the storage does not
    // commit, so the reopened file shows neither.
    pA(v[0]) = 2;
    s.GetAs("u[x:I]");
  }
  c4_Storage s(Path().c_str(), 0);
  EXPECT_STREQ("t[a:I]", s.Description());
  EXPECT_EQ(1, pA(s.GetAs("t[a:I]")[0]));
}

TEST_F(StorageTest, ViewsMayOutliveTheirStorage) {
  c4_View v;
  {
    c4_Storage s(Path().c_str(), 1);
    // The handle holds its own reference to the view. The storage's destructor detaches the view
    // and gives up just its own reference, so the rows stay readable.
    v = s.GetAs("t[a:I]");
    v.SetSize(3);
  }
  EXPECT_EQ(3, v.GetSize());
}

TEST_F(StorageTest, ReadOnlyStorageNeverWrites) {
  mk_test::MemoryFiles files;
  {
    c4_Storage s("rw", 1);
    c4_View v = s.GetAs("t[a:I]");
    v.SetSize(1);
    ASSERT_TRUE(s.Commit(false));
  }
  // Resets the counters after the setup's commit, so that they count what the read-only storage
  // does.
  files["rw"].writes = files["rw"].syncs = 0;
  const std::string before = files["rw"].current;
  {
    c4_Storage s("rw", 0);
    ASSERT_TRUE(s.Strategy().IsValid());
    // Restructuring, resizing and writing cells all work in memory on a read-only storage. It is
    // Commit that refuses, for either argument.
    c4_View v = s.GetAs("t[a:I,b:S]");
    v.SetSize(10);
    pA(v[3]) = 4;
    EXPECT_FALSE(s.Commit(false));
    EXPECT_FALSE(s.Commit(true));
  }
  EXPECT_EQ(0, files["rw"].writes);
  EXPECT_EQ(0, files["rw"].syncs);
  EXPECT_EQ(before, files["rw"].current);
}

TEST_F(StorageTest, CommitWithoutChangesWritesNothing) {
  mk_test::MemoryFiles files;
  c4_Storage s("f", 1);
  s.GetAs("t[a:I]").SetSize(2);
  ASSERT_TRUE(s.Commit(false));
  // Set to zero once the first commit is done, so the count covers the two commits that have
  // nothing to store.
  files["f"].writes = 0;
  EXPECT_TRUE(s.Commit(false));
  s.GetAs("T[A:I]");
  EXPECT_TRUE(s.Commit(false));
  EXPECT_EQ(0, files["f"].writes);
  // A new column changes the structure even though no cell was written, which is enough for the
  // commit to write.
  s.GetAs("t[a:I,b:B]");
  EXPECT_TRUE(s.Commit(false));
  EXPECT_GT(files["f"].writes, 0) << "a restructuring GetAs writes a new TOC";
}

TEST_F(StorageTest, AllViewsDroppedLeavesAnEmptyStructure) {
  {
    c4_Storage s(Path().c_str(), 1);
    s.GetAs("t[a:I]").SetSize(2);
    ASSERT_TRUE(s.Commit(false));
    s.GetAs("t");
    ASSERT_TRUE(s.Commit(false));
  }
  c4_Storage s(Path().c_str(), 0);
  // A file whose last view was dropped still opens as a valid storage, which an empty description
  // alone would not prove.
  EXPECT_TRUE(s.Strategy().IsValid());
  EXPECT_STREQ("", s.Description());
}

// A big-endian file written by hand: the header says LJ, numbers follow it,
// and commits keep that order.
TEST_F(StorageTest, BigEndianFilesAreReadAndKeptBigEndian) {
  // The pieces must add up to the offsets they refer to: 8 bytes of header, 4 of data, 4 of
  // directory at 12, 11 of TOC at 16, zeros up to 32, then two 8-byte marks, 48 in all. Lengths
  // are passed explicitly because the literals contain nulls, at which a plain conversion would
  // stop.
  std::string file("LJ\x1a\0\0\0\0\x30", 8);
  file += std::string("\x01\x2c\xff\xfe", 4);             // i: 300, -2 as 16 bits
  file += std::string("\x80\x82\x84\x88", 4);             // directory at 12
  file += std::string("\x80\x86v[i:I]\x81\x84\x8c", 11);  // TOC at 16
  file += std::string(32 - file.size(), '\0');
  file += std::string("\x80\0\0\0\0\0\0\x20", 8);    // skip to the header
  file += std::string("\x80\0\0\x0b\0\0\0\x10", 8);  // commit: 11 bytes at 16
  mk_test::WriteFile(Path(), file);
  c4_IntProp i("i");
  {
    c4_Storage s(Path().c_str(), 1);
    ASSERT_TRUE(s.Strategy().IsValid());
    c4_View v = s.GetAs("v[i:I]");
    ASSERT_EQ(2, v.GetSize());
    EXPECT_EQ(300, i(v[0]));
    // Checks that the sign is carried over when a 16-bit value is widened to an int.
    EXPECT_EQ(-2, i(v[1]));
    v.SetSize(3);
    // 70000 does not fit in 16 bits, so the column has to be rewritten with wider cells, still in
    // the file's byte order.
    i(v[2]) = 70000;
    s.GetAs("w[d:D]").SetSize(1);
    // The second GetAs returns the view the first one made, so this sets the row just added.
    pD(s.GetAs("w[d:D]")[0]) = 1.5;
    ASSERT_TRUE(s.Commit(false));
  }
  std::string after = mk_test::ReadFile(Path());
  EXPECT_EQ("LJ", after.substr(0, 2));
  // Looks for the bytes themselves, highest first: reading back alone would also succeed if the
  // commit had switched the whole file to the other order.
  EXPECT_NE(std::string::npos, after.find(std::string("\x3f\xf8\0\0\0\0\0\0", 8)))
      << "1.5 big-endian";
  EXPECT_NE(std::string::npos, after.find(std::string("\0\x01\x11\x70", 4))) << "70000 big-endian";
  c4_Storage s(Path().c_str(), 0);
  c4_View v = s.GetAs("v[i:I]");
  // The old value went through the widening to 32 bits, so it is checked along with the new one.
  EXPECT_EQ(300, i(v[0]));
  EXPECT_EQ(70000, i(v[2]));
  EXPECT_EQ(1.5, pD(s.GetAs("w[d:D]")[0]));
}

}  // namespace
