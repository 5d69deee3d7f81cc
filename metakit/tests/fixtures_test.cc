// Files written by Metakit 2.4 itself: every good fixture reads back exactly as
// its JSON dump says, and every damaged one is refused without being read or
// written.
#include <gtest/gtest.h>

#include "mk4.h"
#include "test_support.h"

namespace {

using mk_test::FixturePath;

// Each name stands for two files, the storage name.mk and its dump name.json.
const char* const kGoodFixtures[] = {
    "ints-widths",
    "rows-1000",
    "rows-100000",
    "doubles",
    "empty-views",
    "strings",
    "bytes",
    "memo-threshold-1000-rows",
    "several-views",
    "stale-commits",
    "stale-commits-extend",
    "restructure-getas",
    "project-first-open",
    "project-new",
    "storage-after-foreign-bytes",
    "views-all-dropped",
};

class GoodFixture : public ::testing::TestWithParam<const char*> {};

// The JSON dump gives the expected table, and a fresh copy of the storage is opened once read-only
// (mode 0) and once read-write (mode 1). Each pass compares the content, asks for every view under
// its own structure, commits without a change and then compares the bytes.
TEST_P(GoodFixture, ReadsExactlyAsItsDump) {
  std::string base = GetParam();
  mk_test::Json json;
  ASSERT_TRUE(mk_test::ParseJson(mk_test::ReadFile(FixturePath(base + ".json")), &json)) << base;
  mk_test::Table expected;
  ASSERT_TRUE(mk_test::TableFromJson(json, &expected));
  for (int mode : {0, 1}) {
    mk_test::TempDir dir;
    std::string path = dir.Path("copy.mk");
    std::string original = mk_test::ReadFile(FixturePath(base + ".mk"));
    ASSERT_FALSE(original.empty());
    mk_test::WriteFile(path, original);
    {
      c4_Storage storage(path.c_str(), mode);
      ASSERT_TRUE(storage.Strategy().IsValid());
      EXPECT_EQ("", mk_test::Difference(expected, mk_test::DumpStorage(storage)))
          << base << " mode " << mode;
      for (const mk_test::TableView& tv : expected.views) {
        std::string text = tv.name + "[";
        for (size_t c = 0; c < tv.columns.size(); ++c)
          text += (c ? "," : "") + tv.columns[c].first + ":" + tv.columns[c].second;
        c4_View view = storage.GetAs((text + "]").c_str());
        ASSERT_EQ(int(tv.columns.size()), view.NumProperties()) << tv.name;
        for (int c = 0; c < view.NumProperties(); ++c) {
          EXPECT_EQ(tv.columns[size_t(c)].first, view.NthProperty(c).Name());
          EXPECT_EQ(tv.columns[size_t(c)].second, view.NthProperty(c).Type());
        }
      }
      // An unchanged commit writes nothing.
      EXPECT_EQ(mode == 1, storage.Commit(false));
    }
    // The storage is closed by now, so a write made while closing it would show as well. A true
    // result of Commit in mode 1 doesn't mean that anything was written.
    EXPECT_EQ(original, mk_test::ReadFile(path)) << "the file changed";
  }
}

// What this layer writes from a fixture's content reads back the same, after
// a rewrite of every column onto the original file (in its free space) and
// into a fresh file.
TEST_P(GoodFixture, RewrittenContentReadsBackTheSame) {
  std::string base = GetParam();
  mk_test::TempDir dir;
  // The first path starts as a copy of the fixture, with its existing pieces and free space; the
  // second doesn't exist yet and is created by opening it in mode 1.
  std::string onto = dir.Path("onto.mk"), fresh = dir.Path("fresh.mk");
  mk_test::WriteFile(onto, mk_test::ReadFile(FixturePath(base + ".mk")));
  mk_test::Table before;
  {
    c4_Storage source(onto.c_str(), 1);
    c4_Storage target(fresh.c_str(), 1);
    before = mk_test::DumpStorage(source);
    for (const mk_test::TableView& tv : before.views) {
      std::string viewText = tv.name + "[";
      for (size_t c = 0; c < tv.columns.size(); ++c)
        viewText += (c ? "," : "") + tv.columns[c].first + ":" + tv.columns[c].second;
      viewText += "]";
      c4_View from = source.GetAs(viewText.c_str());
      c4_View to = target.GetAs(viewText.c_str());
      to.SetSize(from.GetSize());
      for (int r = 0; r < from.GetSize(); ++r) to.SetAt(r, from[r]);
      // Touch every row of the source so that every column is rewritten.
      for (int r = 0; r < from.GetSize(); ++r) from.SetAt(r, to[r]);
    }
    EXPECT_TRUE(source.Commit(false));
    EXPECT_TRUE(target.Commit(false));
  }
  for (const std::string& path : {onto, fresh}) {
    c4_Storage again(path.c_str(), 0);
    ASSERT_TRUE(again.Strategy().IsValid()) << path;
    EXPECT_EQ("", mk_test::Difference(before, mk_test::DumpStorage(again))) << base << " " << path;
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, GoodFixture, ::testing::ValuesIn(kGoodFixtures),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           // Googletest allows just letters, digits and underscores in these
                           // names, so "rows-1000" becomes "rows_1000". Two fixtures must not
                           // differ only in '-' against '_', since the names have to be unique.
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

// Files that Metakit 2.4 wrote in one commit: a fresh file with the same
// content is the same bytes up to the tail (which this layer pads to a
// multiple of 8 so that the commit mark is one aligned write).
const char* const kSingleCommitFixtures[] = {
    "ints-widths",   "rows-1000",
    "rows-100000",   "doubles",
    "empty-views",   "strings",
    "bytes",         "memo-threshold-1000-rows",
    "several-views", "project-first-open",
};

class SingleCommitFixture : public ::testing::TestWithParam<const char*> {};

// Copies every view of the fixture into a new storage, commits once and compares the files region
// by region. The header's length field and the first half of the tail are left out, since padding
// can change both.
TEST_P(SingleCommitFixture, FreshFileWithTheSameContentIsByteIdenticalUpToTheTail) {
  const std::string original = mk_test::ReadFile(FixturePath(std::string(GetParam()) + ".mk"));
  mk_test::TempDir dir;
  const std::string source = dir.Path("source.mk"), fresh = dir.Path("fresh.mk");
  mk_test::WriteFile(source, original);
  {
    c4_Storage from(source.c_str(), 0);
    c4_Storage to(fresh.c_str(), 1);
    // Views are created in the order of the dump, because the TOC names them in order and is part
    // of the bytes compared.
    for (const mk_test::TableView& tv : mk_test::DumpStorage(from).views) {
      std::string text = tv.name + "[";
      for (size_t c = 0; c < tv.columns.size(); ++c)
        text += (c ? "," : "") + tv.columns[c].first + ":" + tv.columns[c].second;
      text += "]";
      c4_View a = from.GetAs(text.c_str()), b = to.GetAs(text.c_str());
      b.SetSize(a.GetSize());
      for (int r = 0; r < a.GetSize(); ++r) b.SetAt(r, a[r]);
    }
    ASSERT_TRUE(to.Commit(false));
  }
  const std::string written = mk_test::ReadFile(fresh);
  // The tail is 16 bytes, two marks of 8, so this is the offset where the original's tail begins.
  // A 40-byte file has its pieces from 8, behind the header, up to 24.
  const size_t pieces = original.size() - 16;
  ASSERT_GE(written.size(), original.size());
  // Padding adds 0 to 7 bytes: pieces that end at 10131 make a file of 10147 bytes unpadded, and
  // 10152 with the tail moved up to 10136.
  EXPECT_LT(written.size(), original.size() + 8);
  EXPECT_EQ(original.substr(0, 4), written.substr(0, 4));
  EXPECT_TRUE(original.compare(8, pieces - 8, written, 8, pieces - 8) == 0) << "the pieces differ";
  // The mark holds the length and offset of the TOC, and neither changes when padding is put in
  // after the TOC.
  EXPECT_EQ(original.substr(original.size() - 8), written.substr(written.size() - 8))
      << "the commit mark";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SingleCommitFixture, ::testing::ValuesIn(kSingleCommitFixtures),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

const char* const kDamagedFixtures[] = {"random-bytes", "truncated",     "header-damaged",
                                        "tail-damaged", "root-past-end", "column-past-end"};

class DamagedFixture : public ::testing::TestWithParam<const char*> {};

TEST_P(DamagedFixture, IsRefusedAndLeftUntouched) {
  std::string original = mk_test::ReadFile(FixturePath(std::string("bad/") + GetParam() + ".mk"));
  // A zero-length file is a valid empty storage, so an empty original would not exercise refusal
  // at all.
  ASSERT_FALSE(original.empty());
  for (int mode : {0, 1}) {
    mk_test::TempDir dir;
    std::string path = dir.Path("bad.mk");
    mk_test::WriteFile(path, original);
    {
      c4_Storage storage(path.c_str(), mode);
      EXPECT_FALSE(storage.Strategy().IsValid());
      EXPECT_STREQ("", storage.Description());
      // Usable in memory, never written.
      c4_View v = storage.GetAs("t[a:I]");
      v.SetSize(3);
      c4_IntProp a("a");
      a(v[1]) = 7;
      EXPECT_EQ(7, a(v[1]));
      EXPECT_FALSE(storage.Commit(false));
    }
    EXPECT_EQ(original, mk_test::ReadFile(path));
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DamagedFixture, ::testing::ValuesIn(kDamagedFixtures),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

// An empty file is accepted in both modes, unlike a missing one, which read-only mode refuses.
// With nothing to write, Commit still tells the modes apart: false for 0 and true for 1.
TEST(NewStorage, ZeroLengthFileIsAValidEmptyStorage) {
  for (int mode : {0, 1}) {
    mk_test::TempDir dir;
    std::string path = dir.Path("zero.mk");
    mk_test::WriteFile(path, mk_test::ReadFile(FixturePath("bad/zero-length.mk")));
    c4_Storage storage(path.c_str(), mode);
    EXPECT_TRUE(storage.Strategy().IsValid());
    EXPECT_STREQ("", storage.Description());
    EXPECT_EQ(mode == 1, storage.Commit(false));
  }
}

TEST(NewStorage, MissingFileReadOnlyIsInvalidAndNotCreated) {
  mk_test::TempDir dir;
  std::string path = dir.Path("missing.mk");
  {
    c4_Storage storage(path.c_str(), 0);
    EXPECT_FALSE(storage.Strategy().IsValid());
    EXPECT_STREQ("", storage.Description());
    c4_View v = storage.GetAs("t[a:I]");
    v.SetSize(1);
    EXPECT_FALSE(storage.Commit(false));
  }
  EXPECT_FALSE(mk_test::FileExists(path));
}

TEST(NewStorage, MissingFileReadWriteIsCreatedEmptyAtOnce) {
  mk_test::TempDir dir;
  std::string path = dir.Path("new.mk");
  {
    c4_Storage storage(path.c_str(), 1);
    EXPECT_TRUE(storage.Strategy().IsValid());
    // Checked before the commit, since opening alone has to create the file.
    EXPECT_TRUE(mk_test::FileExists(path));
    EXPECT_TRUE(storage.Commit(false));  // no views: the file stays empty
  }
  EXPECT_EQ("", mk_test::ReadFile(path));
}

}  // namespace
