// A set of row indexes as a two-level bitmap: membership, the next and the
// previous member in a few word scans, whatever the number of rows. The
// collector keeps the free rows of a view in one to relink its free list in
// ascending order without walking the view.
#ifndef VD_METAKIT_ROW_SET_H
#define VD_METAKIT_ROW_SET_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

class vd_MetakitRowSet {
 public:
  void Clear() {
    words_.clear();
    summary_.clear();
  }
  // Room for rows 0 .. rows - 1; members stay.
  void Reserve(int rows) {
    size_t words = (static_cast<size_t>(rows) + 63) / 64;
    if (words > words_.size()) words_.resize(words, 0);
    size_t groups = (words_.size() + 63) / 64;
    if (groups > summary_.size()) summary_.resize(groups, 0);
  }
  bool Contains(int row) const {
    if (row < 0) return false;
    size_t w = static_cast<size_t>(row) / 64;
    return w < words_.size() && ((words_[w] >> (row % 64)) & 1) != 0;
  }
  void Insert(int row) {
    if (row < 0) return;
    Reserve(row + 1);
    size_t w = static_cast<size_t>(row) / 64;
    words_[w] |= uint64_t{1} << (row % 64);
    summary_[w / 64] |= uint64_t{1} << (w % 64);
  }
  void Erase(int row) {
    if (!Contains(row)) return;
    size_t w = static_cast<size_t>(row) / 64;
    words_[w] &= ~(uint64_t{1} << (row % 64));
    if (words_[w] == 0) summary_[w / 64] &= ~(uint64_t{1} << (w % 64));
  }
  // The smallest member greater than row (row -1: the smallest); -1 when none.
  int Next(int row) const {
    if (row < -1) row = -1;
    size_t start = static_cast<size_t>(row + 1);
    size_t w = start / 64;
    if (w >= words_.size()) return -1;
    uint64_t bits = words_[w] & (~uint64_t{0} << (start % 64));
    if (bits) return static_cast<int>(w * 64 + Low(bits));
    size_t word = NextWord(w);
    return word == kNone ? -1 : static_cast<int>(word * 64 + Low(words_[word]));
  }
  // The greatest member less than row; -1 when none.
  int Previous(int row) const {
    if (row <= 0) return -1;
    size_t end = static_cast<size_t>(row - 1);
    size_t w = end / 64;
    if (w >= words_.size()) {
      w = words_.size();
      if (w == 0) return -1;
      size_t word = PreviousWord(w);
      return word == kNone ? -1 : static_cast<int>(word * 64 + High(words_[word]));
    }
    uint64_t bits = words_[w] & (~uint64_t{0} >> (63 - end % 64));
    if (bits) return static_cast<int>(w * 64 + High(bits));
    size_t word = PreviousWord(w);
    return word == kNone ? -1 : static_cast<int>(word * 64 + High(words_[word]));
  }

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);
  static int Low(uint64_t bits) { return __builtin_ctzll(bits); }
  static int High(uint64_t bits) { return 63 - __builtin_clzll(bits); }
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

  std::vector<uint64_t> words_;    // bit r % 64 of word r / 64: row r
  std::vector<uint64_t> summary_;  // bit w % 64 of group w / 64: word w not 0
};

#endif  // VD_METAKIT_ROW_SET_H
