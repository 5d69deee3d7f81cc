// Columns read from their file on first use: int and double cells a block of
// rows at a time, the inline items and the memo list of an item column when
// the column is first used, each large item when its cell is. Every piece is
// checked as the reader checks it at open; a failure fails the storage and
// leaves the column holding defaults.
#include <algorithm>
#include <cstring>
#include <new>

#include "internal/mk_format.h"
#include "internal/mk_storage_data.h"

namespace mk_internal {

namespace {

// The free budget of cells and the share per byte of file: see Spend.
constexpr int64_t kFreeCellBudget = int64_t(1) << 22;
constexpr int64_t kCellsPerFileByte = 16;

}  // namespace

bool FileSource::Inside(const DiskRef& piece) const {
  return piece.size == 0 || (piece.size > 0 && piece.position >= kMarkSize &&
                             base + piece.position + piece.size <= end);
}

bool FileSource::Read(const DiskRef& piece, int64_t offset, void* out, size_t size) {
  if (failed) return false;
  if (!Inside(piece) || offset < 0 || offset + int64_t(size) > piece.size ||
      !file->Read(base + piece.position + offset, out, size)) {
    Fail();
    return false;
  }
  if (!overlay.empty()) Overlay(overlay, base + piece.position + offset, out, size);
  return true;
}

bool FileSource::Spend(int64_t cells) {
  if (cellBudget_ < 0) cellBudget_ = kFreeCellBudget + kCellsPerFileByte * end;
  cellBudget_ -= cells;
  if (cellBudget_ >= 0) return true;
  Fail();
  return false;
}

void FileSource::Fail() {
  failed = true;
  if (owner) owner->SetValid(false);
}

// ---- int and double cells ----

template <typename T>
bool Column::LoadBlock(PendingCells<T>* p, int64_t block) {
  constexpr int64_t kRows = PendingCells<T>::kBlockRows;
  try {
    if (!p->cells) p->cells = NewCells<T>(size_t(p->stored));
  } catch (const std::bad_alloc&) {
    return Fail();
  }
  const int64_t first = block * kRows;
  const int64_t rows = std::min(kRows, p->stored - first);
  // The whole column when it is one block: short columns are padded.
  const int64_t start = p->stored <= kRows ? 0 : first * p->width / 8;
  const int64_t bytes = p->stored <= kRows ? p->ref.size : (rows * p->width + 7) / 8;
  uint8_t buffer[kRows * sizeof(T)];
  if (bytes > int64_t(sizeof buffer) || !source->Read(p->ref, start, buffer, size_t(bytes)))
    return Fail();
  T* out = p->cells.get() + first;
  if constexpr (sizeof(T) == 4) {
    UnpackInts(buffer, rows, p->width, source->bigEndian, out);
  } else {
    if (source->bigEndian == kHostBigEndian) {
      std::memcpy(out, buffer, size_t(rows) * 8);
    } else {
      for (int64_t r = 0; r < rows; ++r) {
        uint8_t swapped[8];
        for (int k = 0; k < 8; ++k) swapped[k] = buffer[8 * r + 7 - k];
        std::memcpy(out + r, swapped, 8);
      }
    }
  }
  p->loaded[size_t(block)] = true;
  --p->blocksLeft;
  while (p->readPrefix < p->rows && p->loaded[size_t(p->readPrefix / kRows)])
    p->readPrefix = std::min(p->rows, (p->readPrefix / kRows + 1) * kRows);
  return true;
}

// A column whose reads have reached a quarter of its blocks is read whole,
// so that its cells take the inline path from then on; reads of a few cells
// stay a few blocks.
template <typename T>
bool MostlyRead(const PendingCells<T>& p) {
  const int64_t blocks = int64_t(p.loaded.size());
  return 4 * (blocks - p.blocksLeft) >= blocks;
}

template <typename T>
bool Column::FinishCells(std::unique_ptr<PendingCells<T>>* pending, CellArray<T>* cells) {
  PendingCells<T>& p = **pending;
  const int64_t blocks = (p.rows + PendingCells<T>::kBlockRows - 1) / PendingCells<T>::kBlockRows;
  for (int64_t b = 0; b < blocks; ++b)
    if (!p.loaded[size_t(b)] && !LoadBlock(&p, b)) return false;
  if (p.rows > 0) cells->Adopt(std::move(p.cells), size_t(p.rows));
  pending->reset();
  DropSourceWhenDone();
  return true;
}

template <typename T>
T Column::PendingCell(std::unique_ptr<PendingCells<T>>* pending, CellArray<T>* cells, int64_t row) {
  PendingCells<T>& p = **pending;
  if (row < 0 || row >= p.rows) return T(0);
  const int64_t block = row / PendingCells<T>::kBlockRows;
  if (!p.loaded[size_t(block)] && !LoadBlock(&p, block)) return T(0);
  const T value = p.cells[size_t(row)];
  if (MostlyRead(p)) FinishCells(pending, cells);
  return value;
}

// A written cell of a column still in the file stays in the block array, so
// the commit's whole read keeps it; a write past the stored rows reads the
// column whole, as those rows live in the plain array only. The plain array
// grows to the whole view at its first change, so that later writes of the
// column take the inline path.
template <typename T>
bool Column::SetArrayCell(std::unique_ptr<PendingCells<T>>* pending, CellArray<T>* cells,
                          int64_t row, T value, int64_t viewRows) {
  if (*pending && row >= 0 && row < (*pending)->rows) {
    PendingCells<T>& p = **pending;
    const int64_t block = row / PendingCells<T>::kBlockRows;
    if (!p.loaded[size_t(block)] && !LoadBlock(&p, block)) return false;
    T& cell = p.cells[size_t(row)];
    if (std::memcmp(&cell, &value, sizeof value) == 0) return false;
    cell = value;
    dirty = true;
    changed.Mark(row);
    if (MostlyRead(p)) FinishCells(pending, cells);
    changed.Cover(int64_t(cells->size()));
    return true;
  }
  const size_t at = size_t(row);
  const T old = at < cells->size() ? (*cells)[at] : T(0);
  if (std::memcmp(&old, &value, sizeof value) == 0) return false;
  if (*pending && !FinishCells(pending, cells)) return false;
  if (at >= cells->size()) cells->resize(size_t(viewRows));
  (*cells)[at] = value;
  dirty = true;
  changed.Mark(row);
  // The inline writes that follow mark through the bits: they must reach
  // every row of the array.
  changed.Cover(int64_t(cells->size()));
  return true;
}

int32_t Column::PendingInt(int64_t row) { return PendingCell(&pendingInts, &ints, row); }
double Column::PendingDouble(int64_t row) { return PendingCell(&pendingDoubles, &doubles, row); }

int Column::IntWidth(int64_t rows) const {
  const int64_t count = std::min<int64_t>(rows, int64_t(ints.size()));
  int32_t lo = 0, hi = 0;
  for (int64_t r = 0; r < count; ++r) {
    lo = std::min(lo, ints[size_t(r)]);
    hi = std::max(hi, ints[size_t(r)]);
  }
  return WidthForRange(lo, hi);
}

void Column::PackIntRows(int64_t first, int64_t end, int width, bool bigEndian,
                         uint8_t* out) const {
  const int64_t count = std::min<int64_t>(end, int64_t(ints.size())) - first;
  if (width > 0 && count > 0) PackIntsAtWidth(ints.data() + first, count, width, bigEndian, out);
}

void Column::EncodeDoubleRows(int64_t first, int64_t end, bool bigEndian, uint8_t* out) const {
  const int64_t count = std::min<int64_t>(end, int64_t(doubles.size())) - first;
  if (count <= 0) return;
  if (bigEndian == kHostBigEndian) {
    std::memcpy(out, doubles.data() + first, size_t(8 * count));
    return;
  }
  for (int64_t r = 0; r < count; ++r) {
    uint8_t raw[8];
    std::memcpy(raw, &doubles[size_t(first + r)], 8);
    for (int k = 0; k < 8; ++k) out[8 * r + k] = raw[7 - k];
  }
}

// ---- items ----

void Column::PlaceItem(int64_t row, uint32_t chunk, size_t offset, uint32_t size) {
  if (type == 'S' && size > 0) {
    // A string is the bytes up to its first NUL, kept with that NUL.
    const char* bytes = items.ChunkBytes(chunk) + offset;
    const void* nul = std::memchr(bytes, 0, size);
    if (!nul) {
      std::string terminated(bytes, size);
      items.Set(row, terminated.c_str(), size + 1);
      return;
    }
    size = uint32_t(static_cast<const char*>(nul) - bytes);
    size = size == 0 ? 0 : size + 1;
  }
  items.PlaceLoaded(row, chunk, offset, size);
}

namespace {

constexpr int64_t kItemBlockRows = PendingCells<int32_t>::kBlockRows;

}  // namespace

// The sizes of one block of rows, unpacked.
bool Column::ReadSizes(int64_t block, int32_t* lengths, int64_t* rows) {
  const int width = WidthFromSize(itemRows, sizes.size);
  if (width < 0) return Fail();
  const int64_t first = block * kItemBlockRows;
  *rows = std::min(kItemBlockRows, itemRows - first);
  // The whole column when it is one block: short columns are padded.
  const int64_t start = itemRows <= kItemBlockRows ? 0 : first * width / 8;
  const int64_t bytes = itemRows <= kItemBlockRows ? sizes.size : (*rows * width + 7) / 8;
  uint8_t buffer[kItemBlockRows * 4];
  if (bytes > int64_t(sizeof buffer) || !source->Read(sizes, start, buffer, size_t(bytes)))
    return Fail();
  UnpackInts(buffer, *rows, width, source->bigEndian, lengths);
  return true;
}

// Checks the sizes column once (no size negative, all adding up to the data
// column) and notes where each block's items start.
bool Column::OpenInline() {
  if (data.size == 0) {
    inlinePending = false;
    return true;
  }
  try {
    const int64_t blocks = (itemRows + kItemBlockRows - 1) / kItemBlockRows;
    std::vector<int64_t> offsets(size_t(blocks) + 1, 0);
    std::unique_ptr<int32_t[]> lengths(new int32_t[size_t(kItemBlockRows)]);
    for (int64_t b = 0; b < blocks; ++b) {
      int64_t rows;
      if (!ReadSizes(b, lengths.get(), &rows)) return false;
      int64_t total = 0;
      for (int64_t r = 0; r < rows; ++r) {
        if (lengths[size_t(r)] < 0) return Fail();
        total += lengths[size_t(r)];
      }
      offsets[size_t(b) + 1] = offsets[size_t(b)] + total;
    }
    if (offsets.back() != data.size) return Fail();
    inlineOffsets = std::move(offsets);
    inlineRead.assign(size_t(blocks), false);
    inlineBlocksLeft = blocks;
    items.Reserve(itemRows);
  } catch (const std::bad_alloc&) {
    return Fail();
  }
  return true;
}

bool Column::LoadInlineBlock(int64_t block) {
  try {
    std::unique_ptr<int32_t[]> lengths(new int32_t[size_t(kItemBlockRows)]);
    int64_t rows;
    if (!ReadSizes(block, lengths.get(), &rows)) return false;
    const int64_t start = inlineOffsets[size_t(block)],
                  size = inlineOffsets[size_t(block) + 1] - start;
    int64_t total = 0;
    for (int64_t r = 0; r < rows; ++r) total += lengths[size_t(r)];
    if (total != size) return Fail();  // the file changed since the sizes were checked
    if (size > 0) {
      char* bytes;
      const uint32_t chunk = items.AddLoadedChunk(size_t(size), &bytes);
      if (!source->Read(data, start, bytes, size_t(size))) return Fail();
      int64_t offset = 0;
      for (int64_t r = 0; r < rows; ++r) {
        PlaceItem(block * kItemBlockRows + r, chunk, size_t(offset), uint32_t(lengths[size_t(r)]));
        offset += lengths[size_t(r)];
      }
    }
  } catch (const std::bad_alloc&) {
    return Fail();
  }
  inlineRead[size_t(block)] = true;
  if (--inlineBlocksLeft == 0) inlinePending = false;
  return true;
}

bool Column::LoadInline() {
  if (!inlinePending) return true;
  if (inlineOffsets.empty() && !OpenInline()) return false;
  for (size_t b = 0; inlinePending && b < inlineRead.size(); ++b)
    if (!inlineRead[b] && !LoadInlineBlock(int64_t(b))) return false;
  return true;
}

bool Column::LoadMemo() {
  if (!memoPending) return true;
  memoPending = false;
  if (memo.size == 0) return true;
  try {
    std::vector<uint8_t> list(size_t(memo.size));
    if (!source->Read(memo, 0, list.data(), list.size())) return Fail();
    ByteReader in(list.data(), list.size());
    int64_t row = -1;
    memoEntries = 0;
    while (!in.AtEnd()) {
      int64_t gap;
      LargeItem item{0, DiskRef{}, LargeItem::kUnread};
      if (!in.Count(&gap) || !in.Ref(&item.ref.size, &item.ref.position) ||
          !source->Inside(item.ref))
        return Fail();
      row += 1 + gap;
      if (row >= itemRows) return Fail();
      item.row = row;
      if (item.ref.size == 0) {  // no bytes: an empty cell, which no rewrite keeps
        memoEntries = -1;
        continue;
      }
      large.push_back(item);
      source->largeItems.push_back(item.ref);
      if (memoEntries >= 0) ++memoEntries;
    }
    if (row >= 0 && items.Count() < row + 1 && !source->Spend(row + 1 - items.Count()))
      return Fail();
    unreadLarge = int64_t(large.size());
  } catch (const std::bad_alloc&) {
    return Fail();
  }
  return true;
}

bool Column::ReadLarge(LargeItem* item) {
  if (item->ref.size > int64_t(UINT32_MAX)) return Fail();
  try {
    char* bytes;
    const uint32_t chunk = items.AddLoadedChunk(size_t(item->ref.size), &bytes);
    if (!source->Read(item->ref, 0, bytes, size_t(item->ref.size))) return Fail();
    PlaceItem(item->row, chunk, 0, uint32_t(item->ref.size));
  } catch (const std::bad_alloc&) {
    return Fail();
  }
  item->state = LargeItem::kRead;
  --unreadLarge;
  return true;
}

bool Column::FetchItem(int64_t row) {
  if (inlinePending) {
    if (inlineOffsets.empty() && !OpenInline()) return false;
    const int64_t block = row / kItemBlockRows;
    if (inlinePending && row >= 0 && row < itemRows && !inlineRead[size_t(block)] &&
        !LoadInlineBlock(block))
      return false;
  }
  if (memoPending && !LoadMemo()) return false;
  if (unreadLarge > 0) {
    auto at = std::lower_bound(large.begin(), large.end(), row,
                               [](const LargeItem& item, int64_t r) { return item.row < r; });
    if (at != large.end() && at->row == row && at->state == LargeItem::kUnread && !ReadLarge(&*at))
      return false;
  }
  DropSourceWhenDone();
  return true;
}

void Column::SetItem(int64_t row, const char* bytes, uint32_t size, int64_t committedRows) {
  if (source && !FetchItem(row)) return;
  auto at = std::lower_bound(large.begin(), large.end(), row,
                             [](const LargeItem& item, int64_t r) { return item.row < r; });
  const bool inMemo = at != large.end() && at->row == row;
  LargeItem* committed = inMemo && at->state != LargeItem::kChanged ? &*at : nullptr;
  const uint32_t oldSize = items.Size(row);
  if (oldSize == size && (size == 0 || std::memcmp(items.Data(row), bytes, size) == 0)) return;
  // A row the memo list does not name holds its committed item inline, of
  // whatever length the file gave it.
  if ((!inMemo && oldSize > 0) || (size > 0 && !IsLargeItem(size, committedRows)))
    inlineChanged = true;
  if (committed) committed->state = LargeItem::kChanged;
  items.Set(row, bytes, size);
  dirty = true;
  changed.MarkItem(row);
}

// ---- the whole column ----

void Column::DropSourceWhenDone() {
  if (source && !pendingInts && !pendingDoubles && !inlinePending && !memoPending &&
      unreadLarge == 0)
    source.reset();
}

bool Column::Fail() {
  if (source) source->Fail();
  source.reset();
  pendingInts.reset();
  pendingDoubles.reset();
  ints = CellArray<int32_t>();
  doubles = CellArray<double>();
  items.Clear();
  large.clear();
  memoEntries = -1;
  inlinePending = memoPending = false;
  inlineOffsets.clear();
  inlineRead.clear();
  unreadLarge = 0;
  return false;
}

bool Column::Materialise() {
  if (!source) return true;
  if (pendingInts && !FinishCells(&pendingInts, &ints)) return false;
  if (pendingDoubles && !FinishCells(&pendingDoubles, &doubles)) return false;
  if (inlinePending && !LoadInline()) return false;
  if (memoPending && !LoadMemo()) return false;
  for (LargeItem& item : large)
    if (item.state == LargeItem::kUnread && !ReadLarge(&item)) return false;
  DropSourceWhenDone();
  return true;
}

bool Column::PrepareWrite() {
  if (!source || pendingInts || pendingDoubles) return true;
  // An item write reads the block of its row (SetItem); the commit reads
  // the rest when it must write the inline items again.
  if (memoPending && !LoadMemo()) return false;
  DropSourceWhenDone();
  return true;
}

void Column::Truncate(int64_t rows) {
  if (source && (inlinePending || memoPending || unreadLarge > 0)) Materialise();
  if (pendingInts) {
    pendingInts->rows = std::min(pendingInts->rows, rows);
    pendingInts->readPrefix = std::min(pendingInts->readPrefix, rows);
  }
  if (pendingDoubles) {
    pendingDoubles->rows = std::min(pendingDoubles->rows, rows);
    pendingDoubles->readPrefix = std::min(pendingDoubles->readPrefix, rows);
  }
  if (int64_t(ints.size()) > rows) ints.resize(size_t(rows));
  if (int64_t(doubles.size()) > rows) doubles.resize(size_t(rows));
  items.Truncate(rows);
  auto cut = std::remove_if(large.begin(), large.end(),
                            [rows](const LargeItem& i) { return i.row >= rows; });
  if (cut != large.end()) memoEntries = -1;
  large.erase(cut, large.end());
}

void Column::ResetCell(int64_t row, int64_t committedRows) {
  switch (type) {
    case 'I':
      SetInt(row, 0, row + 1);
      break;
    case 'D':
      SetDouble(row, 0.0, row + 1);
      break;
    default:
      SetItem(row, nullptr, 0, committedRows);
      break;
  }
}

}  // namespace mk_internal
