// The memory of whole blocks read from the file: blocks handed out never
// overlap and keep what was written into them until given back, whatever the
// order of takes and releases; only the block sizes of whole int and double
// blocks come from it, and it takes back nothing it did not hand out.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "internal/mk_columns.h"

namespace {

struct Live {
  uint8_t* cells;
  size_t bytes;
  uint8_t tag;
};

bool Intact(const Live& live) {
  for (size_t i = 0; i < live.bytes; i += 512)
    if (live.cells[i] != live.tag) return false;
  return live.cells[live.bytes - 1] == live.tag;
}

TEST(LoadedCells, BlocksNeverOverlapAndKeepTheirBytesUntilGivenBack) {
  std::mt19937 random(7);
  std::vector<Live> live;
  std::map<uintptr_t, size_t> ranges;  // start -> bytes of the blocks live
  uint8_t tag = 0;
  for (int step = 0; step < 20000; ++step) {
    // Mostly takes in the first half, mostly releases in the second: runs
    // fill, empty and are mapped again.
    const bool take = live.empty() || random() % 100 < (step < 10000 ? 70u : 30u);
    if (take) {
      const size_t bytes = random() % 3 == 0 ? 8192 : 4096;
      uint8_t* cells = static_cast<uint8_t*>(mk_internal::TakeLoadedCells(bytes));
      ASSERT_NE(nullptr, cells) << "step " << step;
      const uintptr_t at = reinterpret_cast<uintptr_t>(cells);
      auto after = ranges.lower_bound(at);
      ASSERT_TRUE(after == ranges.end() || after->first >= at + bytes) << "step " << step;
      if (after != ranges.begin()) {
        auto before = std::prev(after);
        ASSERT_LE(before->first + before->second, at) << "step " << step;
      }
      ranges.emplace(at, bytes);
      std::memset(cells, ++tag, bytes);
      live.push_back({cells, bytes, tag});
    } else {
      const size_t i = random() % live.size();
      ASSERT_TRUE(Intact(live[i])) << "step " << step;
      ASSERT_TRUE(mk_internal::ReleaseLoadedCells(live[i].cells)) << "step " << step;
      ranges.erase(reinterpret_cast<uintptr_t>(live[i].cells));
      live[i] = live.back();
      live.pop_back();
    }
  }
  for (const Live& l : live) {
    EXPECT_TRUE(Intact(l));
    EXPECT_TRUE(mk_internal::ReleaseLoadedCells(l.cells));
  }
}

TEST(LoadedCells, OtherSizesAndOtherMemoryAreLeftToMalloc) {
  for (size_t bytes : {size_t(0), size_t(8), size_t(2048), size_t(4095), size_t(16384)})
    EXPECT_EQ(nullptr, mk_internal::TakeLoadedCells(bytes)) << bytes;
  void* other = std::malloc(4096);
  EXPECT_FALSE(mk_internal::ReleaseLoadedCells(other));
  std::free(other);
  EXPECT_FALSE(mk_internal::ReleaseLoadedCells(nullptr));
  void* block = mk_internal::TakeLoadedCells(4096);
  ASSERT_NE(nullptr, block);
  EXPECT_TRUE(mk_internal::ReleaseLoadedCells(block));
}

}  // namespace
