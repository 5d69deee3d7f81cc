// Commit atomicity and failure handling, over an in-memory file that fails at
// a chosen write or sync. After a failure at every point of many commits, the
// file as the process left it, and every mix of its unsynced writes (what a
// power loss may keep), must open as the old or the new committed state.
#include <gtest/gtest.h>

#include <random>

#include "mk4.h"
#include "test_support.h"

namespace {

using mk_test::MemoryFiles;
using mk_test::Table;

c4_IntProp pA("a"), pK("k");
c4_DoubleProp pD("d");
c4_StringProp pS("s");
c4_BytesProp pB("b");

// One deterministic batch of changes: small or large, growing or shrinking,
// sometimes restructuring, so that commits go both in place and growing.
void Mutate(c4_Storage& s, uint32_t seed) {
  std::mt19937 random(seed);
  c4_View t = s.GetAs(random() % 5 == 0 ? "t[a:I,s:S,d:D]" : "t[a:I,s:S,d:D,b:B]");
  c4_View u = s.GetAs("u[k:I]");
  if (random() % 3 == 0) t.SetSize(int(random() % 60));
  if (random() % 4 == 0) u.SetSize(int(random() % 2000));
  int changes = int(random() % 20);
  for (int c = 0; c < changes && t.GetSize() > 0; ++c) {
    int r = int(random() % uint32_t(t.GetSize()));
    pA(t[r]) = int(random());
    pS(t[r]) = std::string(random() % 7 == 0 ? 10001 + random() % 50 : random() % 40, char('a' + c))
                   .c_str();
    pD(t[r]) = double(random()) / 7;
    std::string bytes(random() % 30, char(c));
    pB(t[r]) = c4_Bytes(bytes.data(), int(bytes.size()));
  }
  for (int c = 0; c < changes && u.GetSize() > 0; ++c)
    pK(u[int(random() % uint32_t(u.GetSize()))]) = c;
  if (random() % 10 == 0) s.GetAs("extra[x:I]").SetSize(3);
  // Views of a library-written starting file change too.
  std::string description = s.Description();
  if (random() % 2 && !description.empty() && description[0] != 't') {
    c4_View first = s.GetAs(description.substr(0, description.find(']') + 1).c_str());
    first.SetSize(first.GetSize() + 1 + int(random() % 3));
  }
  if (random() % 12 == 0) s.GetAs("extra");
}

struct Outcome {
  bool valid;
  Table table;
};

Outcome Open(MemoryFiles& files, const std::string& image) {
  files.Create("probe", image);
  c4_Storage s("probe", 0);
  return Outcome{s.Strategy().IsValid(), mk_test::DumpStorage(s)};
}

// Fails the commit after `allowed` file operations; returns whether it
// succeeded.
bool CommitFailingAfter(MemoryFiles& files, c4_Storage& s, int allowed) {
  files["db"].failAfterOps = allowed;
  files["db"].failing = false;
  bool ok = s.Commit(false);
  files["db"].failAfterOps = -1;
  files["db"].failing = false;
  return ok;
}

void ExpectOldOrNew(MemoryFiles& files, const std::string& image, const Table& before,
                    const Table& after, const std::string& where) {
  Outcome o = Open(files, image);
  ASSERT_TRUE(o.valid) << where;
  std::string toOld = mk_test::Difference(before, o.table),
              toNew = mk_test::Difference(after, o.table);
  EXPECT_TRUE(toOld.empty() || toNew.empty())
      << where << ": neither state (" << toOld << " / " << toNew << ")";
}

class CrashSafety : public ::testing::TestWithParam<const char*> {};

TEST_P(CrashSafety, EveryFailurePointOfManyCommitsLeavesTheOldOrTheNewState) {
  MemoryFiles files;
  std::mt19937 random(2024);
  const std::string fixture = GetParam();
  files.Create("db",
               fixture.empty() ? "" : mk_test::ReadFile(mk_test::FixturePath(fixture + ".mk")));
  Table committed = Open(files, files["db"].current).table;
  int inPlace = 0, grown = 0;
  for (uint32_t round = 0; round < 40; ++round) {
    const std::string start = files["db"].current;
    Table after;
    {
      c4_Storage s("db", 1);
      Mutate(s, round);
      after = mk_test::DumpStorage(s);
    }
    for (int allowed = 0;; ++allowed) {
      files.Create("db", start);
      c4_Storage s("db", 1);
      ASSERT_TRUE(s.Strategy().IsValid());
      Mutate(s, round);
      bool ok = CommitFailingAfter(files, s, allowed);
      const mk_test::MemoryFile& f = files["db"];
      std::string where =
          "round " + std::to_string(round) + " after " + std::to_string(allowed) + " operations";
      if (ok) {
        ExpectOldOrNew(files, f.current, after, after, where + " (done)");
        (f.current.size() == start.size() ? inPlace : grown)++;
        break;
      }
      ExpectOldOrNew(files, f.current, committed, after, where);
      // A power loss keeps any subset of the writes since the last sync.
      for (int trial = 0; trial < 6 && f.Unsynced() > 0; ++trial) {
        std::vector<bool> keep(f.Unsynced());
        for (size_t i = 0; i < keep.size(); ++i)
          keep[i] = trial == 0 ? false : trial == 1 ? true : random() % 2;
        ExpectOldOrNew(files, f.CrashImage(keep), committed, after, where + " with lost writes");
      }
      ASSERT_LT(allowed, 100) << "the commit never succeeds";
    }
    committed = after;
  }
  EXPECT_GT(inPlace, 0);
  EXPECT_GT(grown, 0);
}

// From a new file, and onto files Metakit 2.4 wrote: several commits,
// reopened, the append-only mode's file and one after foreign bytes.
INSTANTIATE_TEST_SUITE_P(StartingFiles, CrashSafety,
                         ::testing::Values("", "stale-commits", "stale-commits-extend",
                                           "storage-after-foreign-bytes", "project-new"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = *info.param ? info.param : "new_file";
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

TEST(CommitFailure, FailedWriteReturnsFalseAndALaterCommitSucceeds) {
  MemoryFiles files;
  for (int allowed = 0; allowed < 12; ++allowed) {
    files.Create("db", "");
    Table first, second;
    {
      c4_Storage s("db", 1);
      Mutate(s, 1);
      ASSERT_TRUE(s.Commit(false));
      first = mk_test::DumpStorage(s);
      Mutate(s, 2);
      second = mk_test::DumpStorage(s);
      bool ok = CommitFailingAfter(files, s, allowed);
      Outcome o = Open(files, files["db"].current);
      if (!ok) {
        EXPECT_TRUE(mk_test::Difference(first, o.table).empty() ||
                    mk_test::Difference(second, o.table).empty());
      }
      EXPECT_TRUE(s.Commit(false)) << "retry after failing at " << allowed;
    }
    Outcome o = Open(files, files["db"].current);
    EXPECT_EQ("", mk_test::Difference(second, o.table)) << "failing at " << allowed;
  }
}

}  // namespace
