// The rows and free lists on a bare Metakit storage: no driver around them.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "metakit_links.h"
#include "metakit_rows.h"
#include "mk4.h"
#include "scratch_directory.h"
#include "vd_metakit_format.h"

namespace {

// Records what the rows tell it, as (+row) for taken and (-1 - row) for freed.
struct Heard final : vd_MetakitRowListener {
  void RowTaken(int space, int row) override { events.emplace_back(space, row); }
  // Subtracting from -1 keeps row 0 distinct: taken it records 0, freed it records -1, while row 2
  // freed records -3.
  void RowFreed(int space, int row) override { events.emplace_back(space, -1 - row); }
  std::vector<std::pair<int, int>> events;
};

// Builds a vd_MetakitRows over the views of a fresh storage, so the tests can read flags, links
// and list heads straight from the views after each call, and see the statistics and listener
// events it reports.
class MetakitRows : public vd_test::ScratchDirectoryTest {
 protected:
  void SetUp() override {
    vd_test::ScratchDirectoryTest::SetUp();
    storage = std::make_unique<c4_Storage>("rows.mk", 1);
    nodes = storage->GetAs(VD_MKVIEW_NODES);
    vertices = storage->GetAs(VD_MKVIEW_VERTICES);
    doubles = storage->GetAs(VD_MKVIEW_DOUBLES);
    strings = storage->GetAs(VD_MKVIEW_STRINGS);
    bytes = storage->GetAs(VD_MKVIEW_BYTES);
    names = storage->GetAs(VD_MKVIEW_NAMES);
    parents = storage->GetAs(VD_MKVIEW_PARENTS);
    format = storage->GetAs(VD_MKVIEW_FORMATROWS);
    format.SetSize(VD_FRFREEPARENTS + 1);
    // Every list has to start out empty. A new Metakit row reads as 0, which as a head would name
    // row 0 of a view that has no rows yet.
    for (int row = 0; row < format.GetSize(); ++row) vd_mkFirst(format[row]) = VD_MKNONE;
    rows = std::make_unique<vd_MetakitRows>(
        std::array<c4_View*, vd_MetakitRows::kSpaces>{&nodes, &vertices, &doubles, &strings,
                                                      &bytes, &names, &parents},
        format, statistics, edits, vd_MetakitRows::Listeners{&heard, nullptr});
  }
  void TearDown() override {
    // The rows object works through pointers to the views and the format rows, so it goes before
    // the storage they belong to, and the storage closes its file before the base class tears
    // down.
    rows.reset();
    storage.reset();
    vd_test::ScratchDirectoryTest::TearDown();
  }
  int Head(int freeListRow) { return vd_mkFirst(format[freeListRow]); }

  std::unique_ptr<c4_Storage> storage;
  c4_View nodes, vertices, doubles, strings, bytes, names, parents, format;
  // Starts at zero, so the counts the tests expect are totals since SetUp.
  int statistics[vd_MetakitRows::kStatSpaces][vd_MetakitRows::kStats] = {};
  long edits = 0;
  Heard heard;
  std::unique_ptr<vd_MetakitRows> rows;
};

TEST_F(MetakitRows, TakeGrowsAnEmptyListAndFreeHandsTheLastFreedRowOutNext) {
  const int first = rows->Take(VD_FRFREESTRINGS);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(strings.GetSize(), VD_MKGROWTH);
  EXPECT_EQ(Head(VD_FRFREESTRINGS), 1);
  // Take leaves this flag to its caller here; Free is expected to clear it back to 0.
  vd_mkFlags(strings[first]) = VD_MKROWINUSE;
  const int second = rows->Take(VD_FRFREESTRINGS);
  EXPECT_EQ(second, 1);
  vd_mkFlags(strings[second]) = VD_MKROWINUSE;

  EXPECT_TRUE(rows->Free(VD_FRFREESTRINGS, first));
  EXPECT_FALSE(rows->Free(VD_FRFREESTRINGS, VD_MKGROWTH));  // no such row
  EXPECT_EQ(vd_mkFlags(strings[first]), 0);
  // After two takes the head was 2. Freeing row 0 puts it in front, so it links to 2 and is the
  // next row handed out.
  EXPECT_EQ(vd_mkNext(strings[first]), 2);
  EXPECT_EQ(rows->Take(VD_FRFREESTRINGS), first);

  const int* stats = statistics[VD_SPSTRING];
  // Still the full growth with two rows in use: this counts the rows of the view, not those left
  // on the list. Used is three takes less one free, 2.
  EXPECT_EQ(stats[VD_SSAVAIL], VD_MKGROWTH);
  EXPECT_EQ(stats[VD_SSALLOC], 3);
  EXPECT_EQ(stats[VD_SSFREED], 1);
  EXPECT_EQ(stats[VD_SSUSED], 2);
  EXPECT_GT(edits, 0);
  // Growth tells of every new row, then the takes and the free in order.
  ASSERT_EQ(heard.events.size(), static_cast<size_t>(VD_MKGROWTH + 4));
  // New rows are reported as freed, starting with row 0 as -1. The four later events are take,
  // take, free, take, so the free sits at VD_MKGROWTH + 2.
  EXPECT_EQ(heard.events[0], std::make_pair(int{VD_FRFREESTRINGS}, -1));
  EXPECT_EQ(heard.events[VD_MKGROWTH], std::make_pair(int{VD_FRFREESTRINGS}, first));
  EXPECT_EQ(heard.events[VD_MKGROWTH + 2], std::make_pair(int{VD_FRFREESTRINGS}, -1 - first));
}

TEST_F(MetakitRows, FreeRowsReadAsAFullPassLeavesThemAndParentsKeepNoStatistics) {
  const int node = rows->Take(VD_FRFREENODES);
  vd_mkFlags(nodes[node]) = VD_RFINUSE;
  vd_mkFirstVertex(nodes[node]) = 7;
  vd_mkParentID(nodes[node]) = 3;
  const int record = rows->Take(VD_FRFREEPARENTS);
  vd_mkFlags(parents[record]) = VD_MKROWINUSE;
  vd_mkCount(parents[record]) = 2;

  EXPECT_TRUE(rows->Free(VD_FRFREENODES, node));
  // Links return to VD_MKNONE, not 0, since 0 is a valid row; a count, as in the parents row
  // below, returns to 0.
  EXPECT_EQ(vd_mkFirstVertex(nodes[node]), VD_MKNONE);
  EXPECT_EQ(vd_mkParentID(nodes[node]), VD_MKNONE);
  EXPECT_TRUE(rows->Free(VD_FRFREEPARENTS, record));
  EXPECT_EQ(vd_mkCount(parents[record]), 0);
  EXPECT_EQ(Head(VD_FRFREEPARENTS), record);
  EXPECT_EQ(statistics[VD_SPNODE][VD_SSFREED], 1);
  EXPECT_EQ(rows->SpaceOfStatistic(VD_SPINT), nullptr);
  EXPECT_EQ(rows->SpaceOf(VD_FRFREEPARENTS).statistic, -1);
}

TEST_F(MetakitRows, DamagedHeadsAreRefusedAndRepairEndsThem) {
  rows->Take(VD_FRFREEVERTICES);
  vd_mkFlags(vertices[0]) = VD_RFINUSE;
  // A head naming a row in use, and one past the view.
  vd_mkFirst(format[VD_FRFREEVERTICES]) = 0;
  vd_mkFirst(format[VD_FRFREENAMES]) = 5;
  // A damaged head makes Take fail rather than grow the view; only an empty list leads to growth.
  EXPECT_EQ(rows->Take(VD_FRFREEVERTICES), VD_MKNONE);
  rows->Repair();
  EXPECT_EQ(Head(VD_FRFREEVERTICES), VD_MKNONE);
  // The names view never grew, so row 5 lies outside it.
  EXPECT_EQ(Head(VD_FRFREENAMES), VD_MKNONE);
  // The next take grows the view past the damage.
  EXPECT_EQ(rows->Take(VD_FRFREEVERTICES), VD_MKGROWTH);

  rows->RelinkFrom(VD_FRFREEDOUBLES, 4);
  EXPECT_EQ(Head(VD_FRFREEDOUBLES), 4);
  rows->ResetList(VD_FRFREEDOUBLES);
  EXPECT_EQ(Head(VD_FRFREEDOUBLES), VD_MKNONE);
}

}  // namespace
