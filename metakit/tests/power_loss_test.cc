// Power losses after failed syncs. A run of commits meets two failing
// operations in a row at one of its syncs (a commit mark's sync and the write
// that would put the old mark back, say), then the power goes at one of the
// next operations. A kernel marks the pages of a failed writeback clean, so
// what was written before a failed sync may be on the disk or not; whichever
// it is, what a restart finds must open as a state the run committed or was
// committing, never as a refused or mixed file.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "mk4.h"
#include "test_support.h"

namespace {

using mk_test::MemoryFile;
using mk_test::MemoryFiles;
using mk_test::Table;

c4_IntProp pA("a");
c4_StringProp pS("s");
c4_BytesProp pB("b");

constexpr int kSteps = 6;

c4_IntProp pN("n");

// Rows of changing count and lengths: the commits run in place and growing,
// and reuse the space earlier states left; and a long column of which each
// commit changes a row or two, written where they lie.
void Step(c4_Storage& s, int step) {
  c4_View w = s.GetAs("w[n:I]");
  if (w.GetSize() == 0) {
    w.SetSize(2000);
    for (int r = 0; r < 2000; ++r) pN(w[r]) = r % 50;
  } else {
    pN(w[(step * 700) % 2000]) = step;
    if (step % 2) pN(w[1999 - step]) = 60 + step;
  }
  c4_View v = s.GetAs("t[a:I,s:S,b:B]");
  v.SetSize(3 + (step * 5) % 4);
  for (int r = 0; r < v.GetSize(); ++r) {
    if ((r + step) % 3 == 0) continue;
    const std::string text(size_t(10 + (step * 37 + r * 53) % 120), char('a' + (step + r) % 26));
    pA(v[r]) = step * 100 + r;
    pS(v[r]) = text.c_str();
    pB(v[r]) = c4_Bytes(text.data(), int(text.size()) / 2);
  }
}

struct Workload {
  std::string start;
  std::vector<Table> states;  // the start's, then each step's
  std::vector<int64_t> ops;   // of the run without faults
};

Workload MakeWorkload(MemoryFiles& files, bool reader) {
  Workload w;
  files.Create("db", "");
  {
    c4_Storage s("db", 1);
    Step(s, kSteps);
    EXPECT_TRUE(s.Commit(false));
    w.states.push_back(mk_test::DumpStorage(s));
  }
  w.start = files["db"].current;
  files["db"].readerOpen = reader;
  c4_Storage s("db", 1);
  files["db"].ops.clear();
  for (int step = 0; step < kSteps; ++step) {
    Step(s, step);
    EXPECT_TRUE(s.Commit(false));
    w.states.push_back(mk_test::DumpStorage(s));
  }
  w.ops = files["db"].ops;
  // Without a reader the run writes rows in place.
  EXPECT_EQ(reader, files["db"].sideOps.empty());
  return w;
}

// "a state" or why the image is none.
std::string StateOf(MemoryFiles& files, const Workload& w, const mk_test::Image& image) {
  std::string why;
  const Table t = mk_test::OpenImage(files, image, &why);
  if (!why.empty()) return why;
  for (const Table& state : w.states)
    if (mk_test::Difference(state, t).empty()) return "a state";
  return "neither: " + mk_test::Difference(w.states.back(), t);
}

void PowerLossesAfterFailedSyncs(bool reader) {
  MemoryFiles files;
  const Workload w = MakeWorkload(files, reader);
  std::mt19937 random(22);
  int runs = 0;
  for (int failAt = 0; failAt < int(w.ops.size()); ++failAt) {
    if (w.ops[size_t(failAt)] >= 0) continue;  // at syncs only
    for (int loss = 2; loss < 42; ++loss) {
      SCOPED_TRACE("ops " + std::to_string(failAt) + " and " + std::to_string(failAt + 1) +
                   " fail, power lost after " + std::to_string(failAt + loss));
      files.Create("db", w.start);
      MemoryFile& f = files["db"];
      f.readerOpen = reader;
      {
        c4_Storage s("db", 1);
        ASSERT_TRUE(s.Strategy().IsValid());
        f.failAfterOps = failAt;
        f.transient = true;
        f.failCount = 2;
        f.lossAfterOps = failAt + loss;
        for (int step = 0; step < kSteps; ++step) {
          Step(s, step);
          s.Commit(false);
        }
      }
      for (const mk_test::Image& image : mk_test::CrashImages(files, "db", 4, &random))
        ASSERT_EQ("a state", StateOf(files, w, image));
      ++runs;
    }
  }
  EXPECT_GT(runs, 10 * 40);
}

TEST(PowerLoss, AfterTwoFailingOperationsAtEachSync) { PowerLossesAfterFailedSyncs(false); }

TEST(PowerLoss, AfterTwoFailingOperationsAtEachSyncWithAReaderOpen) {
  PowerLossesAfterFailedSyncs(true);
}

}  // namespace
