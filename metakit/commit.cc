// Commit: encodes changed columns, places them in space the committed state
// does not use (columns, and large items, whose cells did not change keep
// their place, which the columns track in memory), and switches to the new
// state with one 8-byte write of the commit mark. At every instant the file's
// last mark leads to a complete committed state, so a crash leaves the old or
// the new one; a write or sync that fails before the switch leaves the file as
// it was, cut back to its old length. Writes and layout are linear in what
// changed. StorageData::Commit runs its phases in order; mk_storage_data.h
// says which of the storage's states each needs and changes.
#include <algorithm>
#include <cstring>

#include "internal/mk_format.h"
#include "internal/mk_storage_data.h"

namespace mk_internal {

namespace {

constexpr int64_t kUnbounded = int64_t(1) << 62;
// Adjacent pieces share writes of up to this many bytes, made in one buffer:
// what a commit needs beyond the cells it writes.
constexpr size_t kWriteRun = size_t(1) << 20;
constexpr size_t kMakeRun = kWriteRun;  // bytes of a column piece made at once
// Old bytes of a rollback record pass through memory this many at a time.
constexpr int64_t kRollbackPiece = int64_t(1) << 20;
// An in-place commit gives the space past both states back to the file
// system when that frees at least this much, and an eighth of the file.
constexpr int64_t kGiveBackMinimum = int64_t(64) << 10;
// A rewritten column that no gap below it holds goes over its committed
// copy from this size on; smaller ones cost little space where they go.
constexpr int64_t kOverCommittedMinimum = int64_t(4) << 10;

// First-fit allocation over the free gaps, in logarithmic time per piece: a
// max-tree over gap sizes finds the lowest gap that is large enough. The
// last gap, everything from the file's end on, is kept apart: what goes
// there grows the file.
class FreeSpace {
 public:
  FreeSpace() : FreeSpace(std::vector<DiskRef>()) {}
  explicit FreeSpace(std::vector<DiskRef> gaps) : gaps_(std::move(gaps)) {
    if (!gaps_.empty() && gaps_.back().size == kUnbounded) {
      end_ = gaps_.back().position;
      gaps_.pop_back();
    }
    leaves_ = 1;
    while (leaves_ < gaps_.size()) leaves_ *= 2;
    tree_.assign(2 * leaves_, 0);
    for (size_t i = 0; i < gaps_.size(); ++i) tree_[leaves_ + i] = gaps_[i].size;
    for (size_t i = leaves_ - 1; i >= 1; --i) tree_[i] = std::max(tree_[2 * i], tree_[2 * i + 1]);
  }

  int64_t Allocate(int64_t size) {
    if (!FitsBelowEnd(size)) {
      const int64_t position = end_;
      end_ += size;
      return position;
    }
    size_t node = 1;
    while (node < leaves_) node = tree_[2 * node] >= size ? 2 * node : 2 * node + 1;
    DiskRef& gap = gaps_[node - leaves_];
    int64_t position = gap.position;
    gap.position += size;
    gap.size -= size;
    tree_[node] = gap.size;
    for (node /= 2; node >= 1; node /= 2)
      tree_[node] = std::max(tree_[2 * node], tree_[2 * node + 1]);
    return position;
  }

  // Whether a gap before the file's end holds size bytes.
  bool FitsBelowEnd(int64_t size) const { return tree_[1] >= size; }
  // Where Allocate would place size bytes.
  int64_t FirstFit(int64_t size) const {
    if (!FitsBelowEnd(size)) return end_;
    size_t node = 1;
    while (node < leaves_) node = tree_[2 * node] >= size ? 2 * node : 2 * node + 1;
    return gaps_[node - leaves_].position;
  }

 private:
  std::vector<DiskRef> gaps_;
  std::vector<int64_t> tree_;
  size_t leaves_;
  int64_t end_ = kMarkSize;
};

// A piece of the new state. Column pieces are made only as they are written,
// a run at a time, from the cells they hold: a commit keeps no copy of a
// column, so a large one costs no more memory than a small one.
struct Piece {
  enum Kind : uint8_t {
    kBytes,      // bytes holds them
    kBorrowed,   // a large item's own bytes, which stay put while the commit runs
    kInts,       // an int column of rows cells at width
    kDoubles,    // a double column of rows cells
    kItemData,   // the inline items of an item column, count rows considered
    kItemSizes,  // their sizes, rows cells at width
  };
  int64_t position;  // relative to the base
  std::string bytes;
  Kind kind = kBytes;
  int64_t size = 0;  // for the kinds made when written
  const Column* column = nullptr;
  const char* borrowed = nullptr;
  int64_t first = 0;  // kInts, kDoubles: the first row written (rows: the end)
  int64_t rows = 0;
  int64_t count = 0;
  int width = 0;
  bool sameRows = false;  // item pieces: the view keeps its committed rows

  int64_t Size() const { return kind == kBytes ? int64_t(bytes.size()) : size; }
};

// Whether a commit of rows rows keeps row r's committed large item old (null:
// the row has none) where it lies, rather than store its bytes again.
bool KeepsLargeItem(const Column& column, const LargeItem* old, int64_t r, int64_t rows,
                    bool sameRows) {
  if (!old || old->state == LargeItem::kChanged) return false;
  // An item not read yet is as large as its stored bytes.
  const int64_t stored = old->state == LargeItem::kUnread ? old->ref.size : column.items.Size(r);
  return sameRows || IsLargeItem(stored, rows);
}

// Row r's bytes as such a commit stores them inline: 0 when it has none, or
// keeps or writes them as a large item. *next walks the committed large items
// as rows are asked for in order.
uint32_t InlineItemSize(const Column& column, int64_t r, int64_t rows, bool sameRows,
                        size_t* next) {
  const std::vector<LargeItem>& committed = column.large;
  const LargeItem* old = nullptr;
  if (*next < committed.size() && committed[*next].row == r) old = &committed[(*next)++];
  if (KeepsLargeItem(column, old, r, rows, sameRows)) return 0;
  const uint32_t size = column.items.Size(r);
  return IsLargeItem(size, rows) ? 0 : size;
}

// The new layout of one column, applied only once the commit has succeeded.
struct ColumnLayout {
  Column* column;
  DiskRef data, sizes, memo;
  std::vector<LargeItem> large;
};

class Planner {
 public:
  Planner() = default;
  explicit Planner(std::vector<DiskRef> gaps) : space_(std::move(gaps)) {}

  std::vector<Piece> pieces;
  // Rows written where the committed state holds them (see WriteRows).
  std::vector<Piece> patches;
  std::vector<DiskRef> used;
  int64_t top = kMarkSize;
  bool overflow = false;
  bool readFailed = false;  // a column's committed cells could not be read
  // Rows may be written where they lie, and a rewritten column over its
  // committed one rather than past the file's end.
  bool overCommitted = false;

  DiskRef Place(std::string bytes) { return Put(Bytes(std::move(bytes)), DiskRef{}); }

  // A piece that replaces a column's committed piece `old`: in a gap below
  // it, or, when it fits there, over that piece (written as a patch, whose
  // old bytes the rollback record keeps), else where space is.
  DiskRef PlaceOver(std::string bytes, const DiskRef& old) {
    return Put(Bytes(std::move(bytes)), old);
  }

  // Space for bytes that stay where they are until the piece is written.
  DiskRef PlaceBorrowed(const char* bytes, size_t size) {
    Piece piece = Made(Piece::kBorrowed, int64_t(size));
    piece.borrowed = bytes;
    return Put(std::move(piece), DiskRef{});
  }

  // Space for an int column whose bytes are made when the piece is written.
  DiskRef PlaceToPack(Column* column, int64_t rows, int width) {
    Piece piece = Made(Piece::kInts, SizeForWidth(rows, width));
    piece.column = column;
    piece.rows = rows;
    piece.width = width;
    return Put(std::move(piece), column->data);
  }

  // A committed piece that the new state keeps where it is.
  DiskRef Keep(const DiskRef& committed) {
    used.push_back(committed);
    return committed;
  }

  // An int or double column of a view that kept its rows, whose changed
  // rows are few and fit its stored width: those rows, as patches at their
  // place in the committed column, which the new state keeps. False when
  // the column is better written whole.
  bool WriteRows(Column* column, int64_t rows, ColumnLayout* out) {
    const ChangedRows& changed = column->changed;
    const DiskRef& data = column->data;
    if (changed.all || data.size == 0 || rows < 8) return false;
    int width = 64;
    if (column->type == 'I') {
      width = WidthFromSize(rows, data.size);
      if (width < 1) return false;
    } else if (column->type != 'D' || data.size != 8 * rows) {
      return false;
    }
    constexpr int64_t kBlockRows = int64_t(1) << ChangedRows::kShift;
    const int64_t blocks = (rows + kBlockRows - 1) / kBlockRows;
    int64_t marked = 0;
    for (int64_t b = 0; b < blocks; ++b) marked += changed.Marked(b) ? 1 : 0;
    // Most of the column changed: written whole, once, it costs less.
    if (2 * marked > blocks) return false;
    FileSource* source = column->source.get();
    std::vector<Piece> rowPatches;
    for (int64_t b = 0; b < blocks; ++b) {
      if (!changed.Marked(b)) continue;
      int64_t last = b + 1;
      while (last < blocks && changed.Marked(last)) ++last;
      const int64_t first = b * kBlockRows, end = std::min(rows, last * kBlockRows);
      b = last;
      // The rows are read now (their blocks stay in memory) and packed
      // when the patch is written.
      if (column->type == 'I') {
        int32_t lo = 0, hi = 0;
        for (int64_t r = first; r < end; ++r) {
          const int32_t v = column->Int(r);
          lo = std::min(lo, v), hi = std::max(hi, v);
        }
        if (WidthForRange(lo, hi) > width) return false;  // the column widens
      } else {
        for (int64_t r = first; r < end; ++r) column->Double(r);
      }
      const int64_t start = first * width / 8;
      Piece patch = Made(column->type == 'I' ? Piece::kInts : Piece::kDoubles,
                         (end * width + 7) / 8 - start);
      patch.position = data.position + start;
      patch.column = column;
      patch.first = first;
      patch.rows = end;
      patch.width = width;
      rowPatches.push_back(std::move(patch));
    }
    if (source && source->failed) {
      readFailed = true;
      return true;
    }
    out->column = column;
    out->data = Keep(data);
    for (Piece& p : rowPatches) patches.push_back(std::move(p));
    return true;
  }

  // committedRows: the rows of the view's committed state.
  void Encode(Column* column, int64_t rows, int64_t committedRows, ColumnLayout* out) {
    out->column = column;
    if (column->type != 'S' && column->type != 'B' && !column->Materialise()) {
      readFailed = true;
      return;
    }
    switch (column->type) {
      case 'I':
        out->data = PlaceToPack(column, rows, column->IntWidth(rows));
        return;
      case 'D': {
        Piece piece = Made(Piece::kDoubles, 8 * rows);
        piece.column = column;
        piece.rows = rows;
        out->data = Put(std::move(piece), column->data);
        return;
      }
      default:
        EncodeItems(column, rows, rows == committedRows, out);
        return;
    }
  }

 private:
  // Over the committed copy rather than into space above it: the file does
  // not grow, and pieces move only down, so that the space at its end can
  // be given back.
  bool OverCommitted(int64_t size, const DiskRef& old) const {
    return overCommitted && size >= kOverCommittedMinimum && size <= old.size &&
           space_.FirstFit(size) > old.position;
  }

  static Piece Bytes(std::string bytes) {
    Piece piece{0, std::move(bytes)};
    return piece;
  }
  static Piece Made(Piece::Kind kind, int64_t size) {
    Piece piece{0, std::string()};
    piece.kind = kind;
    piece.size = size;
    return piece;
  }

  // Places a piece that replaces the committed piece old (size 0: none).
  DiskRef Put(Piece piece, const DiskRef& old) {
    const int64_t size = piece.Size();
    if (OverCommitted(size, old)) {
      const DiskRef ref{size, old.position};
      used.push_back(ref);
      piece.position = ref.position;
      patches.push_back(std::move(piece));
      return ref;
    }
    DiskRef ref;
    if (Allocate(size, &ref)) {
      piece.position = ref.position;
      pieces.push_back(std::move(piece));
    }
    return ref;
  }

  // Space of that size in *ref; false when there is none to write (size 0,
  // or past what a file may hold, which sets overflow).
  bool Allocate(int64_t size, DiskRef* ref) {
    ref->size = size;
    if (size == 0) return false;
    ref->position = space_.Allocate(size);
    if (ref->position < 0 || ref->position + size > kMaxPosition) {
      overflow = true;
      ref->position = kMarkSize;
      return false;
    }
    top = std::max(top, ref->position + size);
    used.push_back(*ref);
    return true;
  }

  // A few changed items of a column that kept its rows, each written on its
  // own as a large item, whatever its length: the data and sizes columns
  // stay where they are (with the old bytes of those rows, which the memo
  // list overrides), and only the memo list is written again. False when
  // the column is better written whole, or an item is empty (an empty
  // large item is never written).
  bool ChangedItemsAsLarge(Column* column, int64_t rows, ColumnLayout* out) {
    const ChangedRows& changed = column->changed;
    if (changed.all || changed.items.empty() || column->data.size == 0) return false;
    if (!column->LoadMemo()) {
      readFailed = true;
      return true;
    }
    if (column->memoEntries != int64_t(column->large.size())) return false;
    std::vector<int64_t> changedRows = changed.items;
    std::sort(changedRows.begin(), changedRows.end());
    changedRows.erase(std::unique(changedRows.begin(), changedRows.end()), changedRows.end());
    for (int64_t r : changedRows) {
      if (r < 0 || r >= rows) return false;
      if (!column->FetchItem(r)) {
        readFailed = true;
        return true;
      }
      if (column->items.Size(r) == 0) return false;
    }
    const std::vector<LargeItem>& committed = column->large;
    for (const LargeItem& item : committed)
      if (item.state == LargeItem::kChanged &&
          !std::binary_search(changedRows.begin(), changedRows.end(), item.row))
        return false;  // a change not tracked: written whole
    std::string memo;
    int64_t previous = -1;
    size_t next = 0;
    auto add = [&](const LargeItem& item) {
      out->large.push_back(item);
      AppendVarint(&memo, item.row - previous - 1);
      AppendRef(&memo, item.ref.size, item.ref.position);
      previous = item.row;
    };
    auto addChanged = [&](int64_t r) {
      const ItemStore& items = column->items;
      add(LargeItem{r, PlaceBorrowed(items.Data(r), items.Size(r)), LargeItem::kRead});
    };
    for (const LargeItem& item : committed) {
      for (; next < changedRows.size() && changedRows[next] < item.row; ++next)
        addChanged(changedRows[next]);
      if (next < changedRows.size() && changedRows[next] == item.row) {
        addChanged(changedRows[next++]);
      } else {
        add(LargeItem{item.row, Keep(item.ref), item.state});
      }
    }
    for (; next < changedRows.size(); ++next) addChanged(changedRows[next]);
    out->column = column;
    out->data = Keep(column->data);
    out->sizes = Keep(column->sizes);
    out->memo = Place(std::move(memo));
    return true;
  }

  // Large items whose cells did not change keep their place (with the rows
  // changed, those that are still large); with the rows unchanged and no
  // inline item changed, so do the data and sizes columns, and the memo list
  // when no large item moved.
  void EncodeItems(Column* column, int64_t rows, bool sameRows, ColumnLayout* out) {
    if (sameRows && ChangedItemsAsLarge(column, rows, out)) return;
    if (!column->LoadMemo() || ((!sameRows || column->inlineChanged) && !column->LoadInline())) {
      readFailed = true;
      return;
    }
    const bool keepInline = sameRows && !column->inlineChanged;
    const ItemStore& items = column->items;
    const std::vector<LargeItem>& committed = column->large;
    int64_t count = std::min<int64_t>(rows, items.Count());
    if (!committed.empty())
      count = std::max<int64_t>(count, std::min<int64_t>(rows, committed.back().row + 1));
    std::string memo;
    int64_t inlineBytes = 0;
    uint32_t widest = 0;
    size_t next = 0;  // the first committed large item not passed yet
    int64_t previousLarge = -1;
    auto addLarge = [&](const LargeItem& item) {
      out->large.push_back(item);
      AppendVarint(&memo, item.row - previousLarge - 1);
      AppendRef(&memo, item.ref.size, item.ref.position);
      previousLarge = item.row;
    };
    for (int64_t r = 0; r < count; ++r) {
      const LargeItem* old = nullptr;
      if (next < committed.size() && committed[next].row == r) old = &committed[next++];
      if (KeepsLargeItem(*column, old, r, rows, sameRows)) {
        addLarge(LargeItem{r, Keep(old->ref), old->state});
        continue;
      }
      if (old && old->state != LargeItem::kChanged && !column->FetchItem(r)) {
        readFailed = true;  // it goes inline now: its bytes are needed
        return;
      }
      const uint32_t size = items.Size(r);
      if (size == 0) continue;
      if (IsLargeItem(size, rows)) {
        addLarge(LargeItem{r, PlaceBorrowed(items.Data(r), size), LargeItem::kRead});
      } else {
        inlineBytes += size;
        widest = std::max(widest, size);
      }
    }
    if (keepInline) {
      out->data = column->data.size > 0 ? Keep(column->data) : DiskRef{};
      out->sizes = column->data.size > 0 ? Keep(column->sizes) : DiskRef{};
    } else {
      // The inline items and their sizes are made as they are written.
      Piece data = Made(Piece::kItemData, inlineBytes);
      data.column = column;
      data.rows = rows;
      data.count = count;
      data.sameRows = sameRows;
      Piece sizes = data;
      sizes.kind = Piece::kItemSizes;
      sizes.width = WidthForRange(0, int32_t(widest));
      sizes.size = SizeForWidth(rows, sizes.width);
      out->data = Put(std::move(data), column->data);
      if (inlineBytes > 0) out->sizes = Put(std::move(sizes), column->sizes);
    }
    bool sameMemo = sameRows && column->memo.size > 0 && out->large.size() == committed.size() &&
                    column->memoEntries == int64_t(committed.size());
    for (size_t i = 0; sameMemo && i < committed.size(); ++i)
      sameMemo = committed[i].row == out->large[i].row &&
                 committed[i].ref.position == out->large[i].ref.position &&
                 committed[i].ref.size == out->large[i].ref.size;
    out->memo = sameMemo ? Keep(column->memo) : PlaceOver(std::move(memo), column->memo);
  }

  FreeSpace space_;
};

void AppendEntry(std::string* dir, const Column& column, const DiskRef& data, const DiskRef& sizes,
                 const DiskRef& memo) {
  AppendRef(dir, data.size, data.position);
  if (column.type == 'S' || column.type == 'B') {
    if (data.size > 0) AppendRef(dir, sizes.size, sizes.position);
    AppendRef(dir, memo.size, memo.position);
  }
}

// Free gaps relative to the base: [8, end-16) minus what the committed state,
// the mark chain and the states readers hold use, then everything from the
// end on; only the latter when every older state must stay intact.
std::vector<DiskRef> FreeGaps(const DiskState& disk, bool reuse, const std::vector<DiskRef>& held) {
  const int64_t relativeEnd = disk.fileEnd - disk.base;
  const DiskRef fromTheEnd{kUnbounded, std::max<int64_t>(kMarkSize, relativeEnd)};
  if (!reuse) return {fromTheEnd};
  std::vector<DiskRef> taken = disk.used;
  taken.insert(taken.end(), held.begin(), held.end());
  for (int64_t mark : disk.chainMarks) taken.push_back(DiskRef{kMarkSize, mark - disk.base});
  std::sort(taken.begin(), taken.end(),
            [](const DiskRef& a, const DiskRef& b) { return a.position < b.position; });
  const int64_t limit = disk.hasCommit ? relativeEnd - kTailSize : kMarkSize;
  std::vector<DiskRef> gaps;
  int64_t cursor = kMarkSize;
  for (const DiskRef& t : taken) {
    if (t.size == 0) continue;
    int64_t start = std::min(t.position, limit);
    if (start > cursor) gaps.push_back(DiskRef{start - cursor, cursor});
    cursor = std::max(cursor, t.position + t.size);
  }
  if (limit > cursor) gaps.push_back(DiskRef{limit - cursor, cursor});
  gaps.push_back(fromTheEnd);
  return gaps;
}

// Writes pieces in the order of their positions through one buffer of at
// most kWriteRun bytes: adjacent small pieces share a write, and the pieces
// made as they are written are made into it a run at a time.
class RunWriter {
 public:
  RunWriter(FileLayer* file, int64_t base, size_t expected) : file_(file), base_(base) {
    run_.reserve(expected);
  }

  // n zeroed bytes (n <= kWriteRun) at position at, for the caller to fill;
  // null when writing out the run before them failed.
  uint8_t* Room(int64_t at, size_t n) {
    if (!run_.empty() && (at != start_ + int64_t(run_.size()) || run_.size() + n > kWriteRun) &&
        !Flush())
      return nullptr;
    if (run_.empty()) start_ = at;
    const size_t used = run_.size();
    run_.resize(used + n, '\0');
    return reinterpret_cast<uint8_t*>(&run_[used]);
  }

  bool Add(int64_t at, const char* bytes, size_t n) {
    if (n == 0) return true;
    if (n >= kWriteRun) return Flush() && file_->Write(base_ + at, bytes, n);
    uint8_t* room = Room(at, n);
    if (!room) return false;
    std::memcpy(room, bytes, n);
    return true;
  }

  bool Flush() {
    const bool written = run_.empty() || file_->Write(base_ + start_, run_.data(), run_.size());
    run_.clear();
    return written;
  }

 private:
  FileLayer* file_;
  int64_t base_;
  int64_t start_ = 0;
  std::string run_;
};

// Rows of a column piece made at once: a megabyte of cells or fewer, and a
// multiple of 8 so that every run starts on a byte.
int64_t RowsPerRun(int width) { return int64_t(kMakeRun) * 8 / std::max(width, 8); }

// Makes the cells of rows [p.first, p.rows) at width a run of rows at a
// time; pack fills the bytes of rows [first, end), zeroed, at out.
template <typename Pack>
bool WriteCellRuns(const Piece& p, int width, RunWriter* writer, Pack pack) {
  const int64_t step = RowsPerRun(width);
  for (int64_t first = p.first; first < p.rows; first += step) {
    const int64_t end = std::min(p.rows, first + step);
    // The last run ends where the piece does (a column of a few rows may
    // take more bytes than its bits).
    const int64_t from = (first - p.first) * width / 8;
    const int64_t to = end == p.rows ? p.size : (end - p.first) * width / 8;
    uint8_t* out = writer->Room(p.position + from, size_t(to - from));
    if (!out) return false;
    pack(first, end, out);
  }
  return true;
}

bool WritePiece(const Piece& p, bool bigEndian, RunWriter* writer) {
  const Column* column = p.column;
  switch (p.kind) {
    case Piece::kBytes:
      return writer->Add(p.position, p.bytes.data(), p.bytes.size());
    case Piece::kBorrowed:
      return writer->Add(p.position, p.borrowed, size_t(p.size));
    case Piece::kInts:
      return WriteCellRuns(p, p.width, writer, [&](int64_t first, int64_t end, uint8_t* out) {
        column->PackIntRows(first, end, p.width, bigEndian, out);
      });
    case Piece::kDoubles:
      return WriteCellRuns(p, 64, writer, [&](int64_t first, int64_t end, uint8_t* out) {
        column->EncodeDoubleRows(first, end, bigEndian, out);
      });
    case Piece::kItemSizes: {
      size_t next = 0;
      int32_t sizes[kCellBlockRows];
      return WriteCellRuns(p, p.width, writer, [&](int64_t first, int64_t end, uint8_t* out) {
        for (int64_t r = first; r < end; r += kCellBlockRows) {
          const int64_t n = std::min(kCellBlockRows, end - r);
          for (int64_t i = 0; i < n; ++i)
            sizes[i] = r + i < p.count
                           ? int32_t(InlineItemSize(*column, r + i, p.rows, p.sameRows, &next))
                           : 0;
          PackIntsAtWidth(sizes, n, p.width, bigEndian, out + (r - first) * p.width / 8);
        }
      });
    }
    case Piece::kItemData: {
      size_t next = 0;
      int64_t at = p.position;
      for (int64_t r = 0; r < p.count; ++r) {
        const uint32_t size = InlineItemSize(*column, r, p.rows, p.sameRows, &next);
        if (size == 0) continue;
        if (!writer->Add(at, column->items.Data(r), size)) return false;
        at += size;
      }
      return at == p.position + p.size;
    }
  }
  return false;
}

}  // namespace

// Everything a commit decides before its first write: the pieces and where
// they go, the new layout to adopt once the switch has landed, and the
// file's geometry.
struct CommitPlan {
  Planner layout;
  std::vector<ColumnLayout> columns;
  std::vector<DiskRef> directories;  // one per view
  std::string toc;
  DiskRef tocRef;
  bool firstCommit = false;
  bool inPlace = false;
  bool reuse = false;      // space the old state does not use may be written
  bool inPlaceRows = false;  // layout.patches may hold rows written where they lie
  std::vector<DiskRef> held;  // the ranges of older states that readers hold
  bool shrinking = false;  // in place, the new tail low in the file; the switch cuts the file
  int64_t end = 0;                   // the old end; for a first commit just past the header
  int64_t newEnd = 0;                // the end once the commit has landed
  int64_t restoreEnd = 0;            // what a failure before the switch cuts the file back to
  uint8_t replaced[kMarkSize] = {};  // the mark that the switch overwrites
};

bool StorageData::Commit() {
  if (!MayCommit()) return false;
  // Nothing to write (a new file without views stays empty), unless the
  // committed state's mark was written without a sync that succeeded.
  const bool nothingNew = NothingToWrite();
  if (nothingNew) {
    DropTemporaryColumns();
    structureChanged = false;
    if (!unsynced && !rollbackLive && !rollbackNeeded) return true;
  }
  // Readers opening meanwhile wait for the new state; a file that some
  // program ignoring the locks committed to is not ours to write over.
  ScopedFileLock committing(file.get(), LockByte::kState, LockMode::kExclusive, true);
  if (!committing.Held() || !FileShowsKnownState()) return false;
  // Space the state before an unsynced one used is free only once the disk
  // is known to hold the mark the file shows: nothing is built on it before.
  if (unsynced && !Resync()) return false;
  // Nor before the rows of a failed commit are put back, and its record
  // given up: a state to come could look like the record's.
  if ((rollbackNeeded || rollbackLive) && !SettleRollback()) return false;
  if (nothingNew) return true;

  CommitPlan plan;
  if (!PlanLayout(&plan, true)) return false;
  if (!plan.layout.patches.empty() && !OpenRollbackFile()) {
    plan = CommitPlan();
    if (!PlanLayout(&plan, false)) return false;
  }
  if (!ChooseEnd(&plan)) return false;
  if (!WriteFirstHeader(plan) || !GrowFile(&plan) || !SaveRollback(&plan) ||
      !WritePieces(&plan) || !ReadReplacedMark(&plan))
    return FailBeforeSwitch(plan.restoreEnd);
  if (!SwitchMark(plan)) return RecoverFromFailedSwitch(&plan);
  rollbackNeeded = false;  // the new bytes belong to the state the file shows
  WriteHeaderSize(plan);
  AdoptLayout(&plan);
  AdoptTail(plan);
  // The record goes now that the new mark is durable; if it cannot, the
  // next commit gives it up before it writes.
  SettleRollback();
  return true;
}

bool StorageData::MayCommit() const { return strategy.IsValid() && writable && !broken && file; }

bool StorageData::NothingToWrite() const {
  bool changed = structureChanged;
  for (ViewData* v : views) changed = changed || v->dirty;
  return !changed || (!disk.hasCommit && views.empty());
}

void StorageData::DropTemporaryColumns() {
  for (ViewData* v : views) {
    auto& cols = v->columns;
    cols.erase(std::remove_if(cols.begin(), cols.end(),
                              [](const std::unique_ptr<Column>& c) { return c->temporary; }),
               cols.end());
    v->ColumnsChanged();
  }
}

bool StorageData::PlanLayout(CommitPlan* plan, bool inPlaceRows) {
  // Lay out children before parents: per view its columns, then its
  // directory; the TOC last.
  if (!LearnLargeItems()) return false;
  plan->reuse = MayReuse(&plan->held);
  // A reader may read any committed row at any time: rows are written where
  // they lie only when none is open (none can open until the commit ends).
  plan->inPlaceRows = inPlaceRows && disk.hasCommit && !OthersMayRead();
  plan->layout = Planner(FreeGaps(disk, plan->reuse, plan->held));
  Planner& layout = plan->layout;
  layout.overCommitted = plan->inPlaceRows;
  plan->directories.assign(views.size(), DiskRef{});
  std::string& toc = plan->toc;
  AppendVarint(&toc, 0);
  std::string description;
  for (size_t i = 0; i < views.size(); ++i) description += (i ? "," : "") + views[i]->Describe();
  AppendVarint(&toc, int64_t(description.size()));
  toc += description;
  AppendVarint(&toc, 1);
  for (size_t i = 0; i < views.size(); ++i) {
    ViewData* v = views[i];
    auto keepColumn = [&layout](const Column& c) {
      layout.used.push_back(c.data);
      layout.used.push_back(c.sizes);
      layout.used.push_back(c.memo);
      for (const LargeItem& item : c.large) layout.used.push_back(item.ref);
    };
    if (!v->dirty) {
      plan->directories[i] = v->directory;
      for (auto& c : v->columns)
        if (!c->temporary) keepColumn(*c);
      layout.used.push_back(v->directory);
    } else {
      std::string dir;
      AppendVarint(&dir, 0);
      AppendVarint(&dir, v->rows);
      for (auto& c : v->columns) {
        if (c->temporary) continue;
        ColumnLayout column;
        column.column = c.get();
        if (v->rows > 0 && (c->dirty || v->rows != v->committedRows)) {
          if (!plan->inPlaceRows || v->rows != v->committedRows ||
              !layout.WriteRows(c.get(), v->rows, &column))
            layout.Encode(c.get(), v->rows, v->committedRows, &column);
        } else if (v->rows > 0) {
          column.data = c->data, column.sizes = c->sizes, column.memo = c->memo;
          column.large = c->large;
          keepColumn(*c);
        }
        if (v->rows > 0) AppendEntry(&dir, *c, column.data, column.sizes, column.memo);
        plan->columns.push_back(std::move(column));
      }
      plan->directories[i] = layout.Place(std::move(dir));
    }
    AppendRef(&toc, plan->directories[i].size, plan->directories[i].position);
  }
  if (int64_t(toc.size()) > kMaxTocLength) return false;
  plan->tocRef = layout.Place(toc);
  if (layout.readFailed)
    for (ViewData* v : views) v->ColumnsChanged();  // a failed column's cells are gone
  return !layout.overflow && !layout.readFailed;
}

bool StorageData::ChooseEnd(CommitPlan* plan) const {
  const int64_t base = disk.base;
  plan->firstCommit = !disk.hasCommit;
  plan->restoreEnd = disk.fileEnd;  // its length when the old state was the last one written
  plan->end = plan->firstCommit ? std::max<int64_t>(disk.fileEnd, base + kMarkSize) : disk.fileEnd;
  // In place when everything fits below the tail and the tail's skip mark is
  // right; otherwise the file grows to a multiple of 8 past the new pieces.
  plan->inPlace =
      disk.hasCommit && disk.tailSkipOk && plan->layout.top <= plan->end - base - kTailSize;
  plan->newEnd = plan->end;
  if (plan->inPlace) {
    // With the new tail just past the highest piece of either state, the
    // file can end there once the new state is written.
    if (!plan->reuse) return true;
    int64_t high = plan->layout.top;
    const std::vector<DiskRef>* kept[] = {&disk.used, &plan->held};
    for (const std::vector<DiskRef>* ranges : kept)
      for (const DiskRef& r : *ranges)
        if (r.size > 0) high = std::max(high, r.position + r.size);
    for (int64_t mark : disk.chainMarks)
      if (mark < plan->end - kTailSize) high = std::max(high, mark + kMarkSize - base);
    const int64_t lowEnd = (base + high + kTailSize + 7) / 8 * 8;
    if (lowEnd + std::max(kGiveBackMinimum, plan->end / 8) <= plan->end) {
      plan->shrinking = true;
      plan->newEnd = lowEnd;
    }
    return true;
  }
  plan->newEnd = std::max(base + plan->layout.top + kTailSize, plan->end + kTailSize);
  plan->newEnd = (plan->newEnd + 7) / 8 * 8;
  return plan->newEnd <= kMaxPosition;
}

bool StorageData::WriteFirstHeader(const CommitPlan& plan) {
  // A storage's first commit starts with its header alone: from then on the
  // mark chain of every intermediate file ends on that header, which reads as
  // the new, empty storage until the commit mark lands.
  if (!plan.firstCommit) return true;
  uint8_t provisional[kMarkSize];
  EncodeHeader(provisional, disk.bigEndian, 0);
  if (!file->Write(disk.base, provisional, kMarkSize) || !file->Sync()) return false;
  disk.fileEnd = plan.end;
  return true;
}

bool StorageData::GrowFile(CommitPlan* plan) {
  if (plan->inPlace) return true;
  // The file grows by the link back to the old tail alone, synced before
  // anything else: a write cut short leaves no mark the reader would take,
  // and is cut off again on failure; once the link is there, whatever of the
  // later writes lands, the file's last mark leads to the old state. The
  // skip mark to the header goes out with the pieces: it is read only once
  // the commit mark has replaced the link.
  uint8_t link[kMarkSize];
  EncodeSkipMark(link, plan->newEnd - kMarkSize - plan->end);
  const bool linked = file->Write(plan->newEnd - kMarkSize, link, kMarkSize) && file->Sync();
  std::string skip(kMarkSize, '\0');
  EncodeSkipMark(reinterpret_cast<uint8_t*>(&skip[0]), plan->newEnd - kTailSize - disk.base);
  plan->layout.pieces.push_back(Piece{plan->newEnd - kTailSize - disk.base, std::move(skip)});
  return linked;
}

bool StorageData::OpenRollbackFile() {
  if (rollbackFile) return true;
  OpenResult result = OpenResult::kFailed;
  rollbackFile = file->OpenSideFile(true, &result);
  return rollbackFile != nullptr;
}

bool StorageData::SaveRollback(CommitPlan* plan) {
  std::vector<Piece>& patches = plan->layout.patches;
  if (patches.empty()) return true;
  RollbackRecord state;
  state.base = disk.base;
  state.tocPosition = disk.tocRef.position;
  state.tocSize = disk.tocRef.size;
  state.tocHash = HashBytes(disk.toc.data(), disk.toc.size());
  state.oldEnd = plan->restoreEnd;
  state.newEnd = plan->newEnd;
  std::vector<int64_t> sizes;
  for (const Piece& p : patches) sizes.push_back(p.Size());
  RecordEncoder record(state, sizes);
  rollbackPlaces.clear();
  // Whatever part of it lands is given up before the next commit.
  rollbackLive = true;
  // The old bytes go from the file to the record a piece at a time: a column
  // written over its committed copy may be large.
  std::string buffer;
  int64_t written = 0;
  auto flush = [this, &record, &written] {
    const std::string bytes = record.Take();
    if (!bytes.empty() && !rollbackFile->Write(written, bytes.data(), bytes.size())) return false;
    written += int64_t(bytes.size());
    return true;
  };
  for (const Piece& p : patches) {
    const int64_t position = disk.base + p.position, size = p.Size();
    record.BeginRange(position, size);
    rollbackPlaces.push_back(SavedPlace{position, size, record.Offset()});
    for (int64_t at = 0; at < size; at += kRollbackPiece) {
      buffer.resize(size_t(std::min(kRollbackPiece, size - at)));
      if (!file->Read(position + at, &buffer[0], buffer.size())) return false;
      record.Add(buffer.data(), buffer.size());
      if (!flush()) return false;
    }
  }
  record.Finish();
  if (!flush() || !rollbackFile->Sync()) return false;
  rollbackNeeded = true;
  for (Piece& p : patches) plan->layout.pieces.push_back(std::move(p));
  patches.clear();
  return true;
}

bool StorageData::SettleRollback() {
  if (rollbackNeeded) {
    // The record is whole and synced: rollbackNeeded is set only then.
    std::string buffer;
    for (const SavedPlace& r : rollbackPlaces)
      for (int64_t at = 0; at < r.size; at += kRollbackPiece) {
        buffer.resize(size_t(std::min(kRollbackPiece, r.size - at)));
        if (!rollbackFile->Read(r.offset + at, &buffer[0], buffer.size()) ||
            !file->Write(r.position + at, buffer.data(), buffer.size()))
          return false;
      }
    if (!file->Sync()) return false;
    rollbackNeeded = false;
  }
  if (rollbackLive) {
    if (!rollbackFile->Truncate(0) || !rollbackFile->Sync()) return false;
    rollbackLive = false;
  }
  return true;
}

bool StorageData::WritePieces(CommitPlan* plan) {
  const int64_t base = disk.base;
  std::vector<Piece>& pieces = plan->layout.pieces;
  if (plan->shrinking) {
    // The new tail goes out with the pieces, in space neither state uses;
    // it is the file's last 16 bytes only once the switch has cut the file.
    std::string tail(kTailSize, '\0');
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&tail[0]);
    EncodeSkipMark(bytes, plan->newEnd - kTailSize - base);
    EncodeCommitMark(bytes + kMarkSize, plan->tocRef.size, plan->tocRef.position);
    pieces.push_back(Piece{plan->newEnd - kTailSize - base, std::move(tail)});
  }
  std::sort(pieces.begin(), pieces.end(),
            [](const Piece& a, const Piece& b) { return a.position < b.position; });
  int64_t total = 0;
  for (const Piece& p : pieces) total += p.Size();
  RunWriter writer(file.get(), base, size_t(std::min<int64_t>(total, int64_t(kWriteRun))));
  for (Piece& p : pieces) {
    if (!WritePiece(p, disk.bigEndian, &writer)) return false;
    std::string().swap(p.bytes);  // each piece goes once written
  }
  return writer.Flush() && file->Sync();
}

bool StorageData::ReadReplacedMark(CommitPlan* plan) {
  return plan->shrinking || file->Read(plan->newEnd - kMarkSize, plan->replaced, kMarkSize);
}

bool StorageData::SwitchMark(const CommitPlan& plan) {
  // A shrinking commit switches by cutting the file to its new tail: the
  // old state's tail goes with the space past it.
  if (plan.shrinking) return file->Truncate(plan.newEnd) && file->Sync();
  uint8_t commitMark[kMarkSize];
  EncodeCommitMark(commitMark, plan.tocRef.size, plan.tocRef.position);
  return file->Write(plan.newEnd - kMarkSize, commitMark, kMarkSize) && file->Sync();
}

bool StorageData::RecoverFromFailedSwitch(CommitPlan* plan) {
  // Whether the new mark, or part of it, reached the disk is not known: the
  // mark it replaces goes back, and once that is synced the commit has not
  // happened.
  // A cut that failed has not happened, or has: no mark was replaced.
  if (!plan->shrinking && file->Write(plan->newEnd - kMarkSize, plan->replaced, kMarkSize) &&
      file->Sync())
    return FailBeforeSwitch(plan->restoreEnd);
  // Where does the file stand now? Only the tail tells. Whichever state it
  // shows, a sync failed since its mark was written: the disk may hold the
  // other one, so the next commit syncs the mark again before it plans.
  const bool hadCommit = disk.hasCommit;
  const DiskRef oldToc = disk.tocRef;
  DiskRef found;
  const bool known = RescanTail(&found);
  const bool isNew =
      known && found.position == plan->tocRef.position && found.size == plan->tocRef.size;
  const bool isOld =
      known && (hadCommit ? found.position == oldToc.position && found.size == oldToc.size
                          : found.size == 0);
  if (isNew) {
    // Taken as the committed state, though it may not be on the disk; the
    // rollback record stays live until it is.
    AdoptLayout(plan);
    unsynced = true;
    rollbackNeeded = false;
    return false;
  }
  if (!isOld) {
    // Neither state reads: the new mark landed torn and did not go back. A
    // growing commit left the old tail intact below the old end.
    if (plan->inPlace) {
      broken = known || hadCommit;
      return false;
    }
    FailBeforeSwitch(plan->restoreEnd);
    unsynced = hadCommit && !broken;
    return false;
  }
  // The old state, though the disk may hold the new mark: the rows written
  // in place go back only once the old mark is durable (the next commit).
  unsynced = hadCommit && !broken;
  return false;
}

void StorageData::WriteHeaderSize(const CommitPlan& plan) {
  // The commit is durable. The header's size field is informational (no
  // reader needs it), so a failure to rewrite it does not undo the commit.
  uint8_t header[kMarkSize];
  EncodeHeader(header, disk.bigEndian, plan.newEnd - disk.base);
  if (file->Write(disk.base, header, kMarkSize)) file->Sync();
}

void StorageData::AdoptLayout(CommitPlan* plan) {
  if (disk.hasCommit)
    replaced.push_back(
        ReplacedState{StateSlot(disk.tocRef.position, disk.tocRef.size), std::move(disk.used)});
  for (ColumnLayout& l : plan->columns) {
    l.column->data = l.data;
    l.column->sizes = l.sizes;
    l.column->memo = l.memo;
    l.column->large = std::move(l.large);
    l.column->memoEntries = int64_t(l.column->large.size());
    l.column->dirty = false;
    l.column->inlineChanged = false;
  }
  for (size_t i = 0; i < views.size(); ++i) {
    views[i]->directory = plan->directories[i];
    views[i]->committedRows = views[i]->rows;
    views[i]->dirty = false;
    for (auto& c : views[i]->columns)
      if (!c->temporary) {
        c->dirty = false;
        c->changed.Reset();
      }
  }
  DropTemporaryColumns();
  structureChanged = false;
  disk.hasCommit = true;
  disk.toc = plan->toc;
  disk.tocRef = plan->tocRef;
  disk.used = std::move(plan->layout.used);
}

void StorageData::AdoptTail(const CommitPlan& plan) {
  unsynced = false;
  disk.fileEnd = plan.newEnd;
  disk.chainMarks = {plan.newEnd - kTailSize, plan.newEnd - kMarkSize};
  disk.tailSkipOk = true;
}

bool StorageData::FailBeforeSwitch(int64_t restoreEnd) {
  // Nothing of the new state is reachable. What this commit added past the
  // old end goes again, so that the file is the one last committed: a write
  // cut short may have left a partial mark at the end, which would hide
  // every state.
  const int64_t size = file->Size();
  const bool cut = size <= restoreEnd || (file->Truncate(restoreEnd) && file->Sync());
  const bool hadCommit = disk.hasCommit;
  const DiskRef oldToc = disk.tocRef;
  DiskRef found;
  if (!RescanTail(&found)) {
    broken = hadCommit;
    return false;
  }
  const bool isOld =
      hadCommit ? found.position == oldToc.position && found.size == oldToc.size : found.size == 0;
  if (!isOld) broken = true;
  // Not cut back, the file ends in a mark of this commit whose sync failed.
  if (isOld && !cut && hadCommit) unsynced = true;
  // The new state cannot be read: the rows written in place go back now
  // (else before the next commit writes).
  if (isOld) SettleRollback();
  return false;
}

bool StorageData::Resync() {
  // The file's tail, written again as it stands (the file shows the known
  // state) and synced: its last mark, and the skip mark before it, which an
  // in-place commit keeps. The length goes again too: a cut (a shrinking
  // commit's switch) whose sync failed may not be on the disk either.
  uint8_t tail[kTailSize], header[kMarkSize];
  const int64_t length = std::min<int64_t>(kTailSize, disk.fileEnd - disk.base);
  const int64_t at = disk.fileEnd - length;
  if (!file->Truncate(disk.fileEnd) || !file->Read(at, tail, size_t(length)) ||
      !file->Write(at, tail, size_t(length)) || !file->Sync())
    return false;
  EncodeHeader(header, disk.bigEndian, disk.fileEnd - disk.base);
  if (file->Write(disk.base, header, kMarkSize)) file->Sync();
  unsynced = false;
  return true;
}

void StorageData::AfterFailedCommit() {
  const DiskRef committed = disk.tocRef;
  DiskRef found;
  if (!file || !RescanTail(&found) || found.position != committed.position ||
      found.size != committed.size)
    broken = disk.hasCommit;
}

bool StorageData::LearnLargeItems() {
  if (!disk.largeItemsPending) return true;
  for (ViewData* v : views)
    for (auto& c : v->columns)
      if (!c->LoadMemo()) return false;
  if (source) {
    disk.used.insert(disk.used.end(), source->largeItems.begin(), source->largeItems.end());
    source->largeItems = std::vector<DiskRef>();
  }
  disk.largeItemsPending = false;
  return true;
}

bool StorageData::OthersMayRead() {
  // Readers hold the readers' lock shared for as long as they are open; a
  // commit that can take it exclusive has none.
  if (!file->Lock(LockByte::kReaders, LockMode::kExclusive, false)) return true;
  file->Unlock(LockByte::kReaders);
  return false;
}

bool StorageData::MayReuse(std::vector<DiskRef>* held) {
  if (!OthersMayRead()) {
    // Nobody reads: no older state is held, nor will be.
    replaced.clear();
    readersBeforeOpen = false;
    return true;
  }
  if (readersBeforeOpen) return false;
  // A reader holds its state's byte for as long as it is open, and takes it
  // before the state lock that this commit holds goes: a byte free now
  // stays free for the state it names.
  auto unheld = [this, held](const ReplacedState& state) {
    if (file->Lock(state.slot, LockMode::kExclusive, false)) {
      file->Unlock(state.slot);
      return true;
    }
    held->insert(held->end(), state.used.begin(), state.used.end());
    return false;
  };
  replaced.erase(std::remove_if(replaced.begin(), replaced.end(), unheld), replaced.end());
  return true;
}

bool StorageData::RescanTail(DiskRef* foundToc) {
  int64_t size = file->Size();
  if (size < 0) return false;
  FileLayer* f = file.get();
  auto readMark = [f, size](int64_t at, uint8_t* out) {
    return at >= 0 && at + kMarkSize <= size && f->Read(at, out, kMarkSize);
  };
  CommitLocation location = FindCommit(size, readMark);
  disk.fileEnd = size;
  if (!location.found) {
    // Only a storage that never committed may go on: everything in the
    // file is then its own debris.
    disk.chainMarks.clear();
    disk.tailSkipOk = false;
    *foundToc = DiskRef{};
    return !disk.hasCommit;
  }
  if (location.base != disk.base) return false;
  disk.chainMarks = location.chainMarks;
  *foundToc = DiskRef{location.tocLength, location.tocPosition};
  uint8_t mark[kMarkSize], expected[kMarkSize];
  EncodeSkipMark(expected, size - kTailSize - disk.base);
  disk.tailSkipOk = size - kTailSize >= disk.base && f->Read(size - kTailSize, mark, kMarkSize) &&
                    std::memcmp(mark, expected, kMarkSize) == 0;
  return true;
}

}  // namespace mk_internal
