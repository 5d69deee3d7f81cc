// A set of row indexes as a two-level bitmap: membership, the next and the
// previous member in a few word scans, whatever the number of rows. The
// collector keeps the free rows of a view in one to relink its free list in
// ascending order without walking the view. The words are kept in pages of
// 4,096 rows made by the first member in them, so that a set costs what its
// members span, not the view.
#ifndef VD_METAKIT_ROW_SET_H
#define VD_METAKIT_ROW_SET_H

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <vector>

class vd_MetakitRowSet {
 public:
  void Clear() {
    pages_.clear();
    summary_.clear();
  }
  // Room for rows 0 .. rows - 1 (no page is made); members stay.
  void Reserve(int rows) {
    size_t pages = (static_cast<size_t>(rows) + kPageRows - 1) / kPageRows;
    if (pages > pages_.size()) {
      pages_.resize(pages);
      summary_.resize(pages, 0);
    }
  }
  bool Contains(int row) const {
    if (row < 0) return false;
    size_t w = static_cast<size_t>(row) / 64;
    return ((Word(w) >> (row % 64)) & 1) != 0;
  }
  void Insert(int row) {
    if (row < 0) return;
    Reserve(row + 1);
    size_t w = static_cast<size_t>(row) / 64;
    std::unique_ptr<uint64_t[]>& page = pages_[w / 64];
    if (!page) page.reset(new uint64_t[64]());
    page[w % 64] |= uint64_t{1} << (row % 64);
    summary_[w / 64] |= uint64_t{1} << (w % 64);
  }
  void Erase(int row) {
    if (!Contains(row)) return;
    size_t w = static_cast<size_t>(row) / 64;
    uint64_t& word = pages_[w / 64][w % 64];
    word &= ~(uint64_t{1} << (row % 64));
    if (word == 0) summary_[w / 64] &= ~(uint64_t{1} << (w % 64));
  }
  // The smallest member greater than row (row -1: the smallest); -1 when none.
  int Next(int row) const {
    if (row < -1) row = -1;
    size_t start = static_cast<size_t>(row + 1);
    size_t w = start / 64;
    if (w >= Words()) return -1;
    uint64_t bits = Word(w) & (~uint64_t{0} << (start % 64));
    if (bits) return static_cast<int>(w * 64 + Low(bits));
    size_t word = NextWord(w);
    return word == kNone ? -1 : static_cast<int>(word * 64 + Low(Word(word)));
  }
  // The greatest member less than row; -1 when none.
  int Previous(int row) const {
    if (row <= 0) return -1;
    size_t end = static_cast<size_t>(row - 1);
    size_t w = end / 64;
    if (w >= Words()) {
      w = Words();
      if (w == 0) return -1;
      size_t word = PreviousWord(w);
      return word == kNone ? -1 : static_cast<int>(word * 64 + High(Word(word)));
    }
    uint64_t bits = Word(w) & (~uint64_t{0} >> (63 - end % 64));
    if (bits) return static_cast<int>(w * 64 + High(bits));
    size_t word = PreviousWord(w);
    return word == kNone ? -1 : static_cast<int>(word * 64 + High(Word(word)));
  }

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);
  static constexpr size_t kPageRows = 64 * 64;  // a page: the words of one summary word
  static int Low(uint64_t bits) { return __builtin_ctzll(bits); }
  static int High(uint64_t bits) { return 63 - __builtin_clzll(bits); }
  size_t Words() const { return pages_.size() * 64; }
  uint64_t Word(size_t w) const {
    if (w / 64 >= pages_.size()) return 0;
    const uint64_t* page = pages_[w / 64].get();
    return page ? page[w % 64] : 0;
  }
  // The first non-empty word after word w.
  size_t NextWord(size_t w) const {
    size_t start = w + 1;
    size_t g = start / 64;
    if (g >= summary_.size()) return kNone;
    uint64_t bits = start % 64 ? summary_[g] & (~uint64_t{0} << (start % 64)) : summary_[g];
    while (!bits) {
      if (++g >= summary_.size()) return kNone;
      bits = summary_[g];
    }
    return g * 64 + static_cast<size_t>(Low(bits));
  }
  // The last non-empty word before word w.
  size_t PreviousWord(size_t w) const {
    if (w == 0) return kNone;
    size_t end = w - 1;
    size_t g = end / 64;
    uint64_t bits = summary_[g] & (~uint64_t{0} >> (63 - end % 64));
    while (!bits) {
      if (g == 0) return kNone;
      bits = summary_[--g];
    }
    return g * 64 + static_cast<size_t>(High(bits));
  }

  std::vector<std::unique_ptr<uint64_t[]>> pages_;  // page p: rows 4096 p .. 4096 p + 4095
  std::vector<uint64_t> summary_;  // bit w % 64 of page w / 64: word w not 0
};

#endif  // VD_METAKIT_ROW_SET_H
