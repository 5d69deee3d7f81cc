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

// An empty piece passes whatever its position. Any other counts its position from base, keeps
// clear of the first kMarkSize bytes and stops at or before end.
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

// Ties the cells a file can make the program allocate to the file's size. A negative budget is
// filled before the charge: with end at 1 MiB it becomes 4194304 + 16 * 1048576 = 20971520 cells.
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

// A block is read as the file has it, the stored width kept: straight into
// the block where the file's order is the machine's.
bool Column::LoadCellBlock(int64_t index) {
  const int width = storedWidth;
  const int64_t first = index << kCellBlockShift;
  const int64_t rows = std::min(kCellBlockRows, storedRows - first);
  const int64_t bytes = (rows * width + 7) / 8;
  if (rows <= 0 || bytes > kCellBlockRows * 8) return Fail();
  const int64_t at = first * width / 8;
  try {
    if (width <= 8 || source->bigEndian == kHostBigEndian) {
      uint8_t* out = static_cast<uint8_t*>(cells.Fill(index, width, size_t(bytes)));
      if (!source->Read(stored, at, out, size_t(bytes))) return Fail();
      // Rows past the column read as defaults if it grows: no stray bits.
      const int64_t tail = (rows * width) % 8;
      if (tail != 0) out[bytes - 1] = uint8_t(out[bytes - 1] & ((1u << tail) - 1));
    } else {
      uint8_t buffer[kCellBlockRows * 8];
      if (!source->Read(stored, at, buffer, size_t(bytes))) return Fail();
      uint8_t* out = static_cast<uint8_t*>(cells.Fill(index, width, 0));
      if (width == 64) {
        for (int64_t r = 0; r < rows; ++r)
          for (int k = 0; k < 8; ++k) out[8 * r + k] = buffer[8 * r + 7 - k];
      } else {
        int32_t values[kCellBlockRows];
        UnpackInts(buffer, rows, width, source->bigEndian, values);
        PackIntsAtWidth(values, rows, width, kHostBigEndian, out);
      }
    }
  } catch (const std::bad_alloc&) {
    return Fail();
  }
  DropSourceWhenDone();
  return true;
}

// A first read in a block still in the file reads the bytes of its cell
// only: a change in a large graph reads one row in each of many blocks, and
// a whole block of 16 bits or more costs 2 to 8 KB read into fresh memory.
// The last few cells so read are kept, since a reader often reads a cell
// twice; a read of another cell in the same block loads the block. A reader
// going along the column loads each block at once: the block before is in
// memory. Narrower blocks are small: loaded at once.
bool Column::ReadCellAlone(int64_t row, uint8_t* bytes) {
  const int64_t index = row >> kCellBlockShift;
  if (storedWidth < 16 || !cells.BlockUnread(index)) return false;
  const size_t size = size_t(storedWidth / 8);
  for (const CellReadAlone& kept : readAlone)
    if (kept.row == row) {
      std::memcpy(bytes, kept.bytes, size);
      return true;
    }
  if (index > 0 && !cells.BlockUnread(index - 1)) return false;
  const size_t word = size_t(index >> 6);
  const uint64_t bit = uint64_t(1) << (index & 63);
  if (word >= readOnce.size()) {
    try {
      readOnce.resize(size_t(((cells.Rows() + kCellBlockRows - 1) >> kCellBlockShift) + 63) / 64);
    } catch (const std::bad_alloc&) {
      return false;  // the block then
    }
    if (word >= readOnce.size()) return false;
  }
  if (readOnce[word] & bit) return false;
  // Rows past the stored ones, in the last stored block, are defaults.
  if (row >= storedRows) {
    std::memset(bytes, 0, size);
  } else if (!source->Read(stored, row * storedWidth / 8, bytes, size)) {
    Fail();
    std::memset(bytes, 0, size);
    return true;
  }
  readOnce[word] |= bit;
  CellReadAlone& kept = readAlone[nextReadAlone];
  nextReadAlone = (nextReadAlone + 1) % kReadAloneCells;
  kept.row = row;
  std::memcpy(kept.bytes, bytes, size);
  return true;
}

int32_t Column::Int(int64_t row) {
  if (row < 0 || row >= cells.Rows()) return 0;
  uint8_t bytes[8];
  if (ReadCellAlone(row, bytes)) {
    int32_t value;
    UnpackInts(bytes, 1, storedWidth, source ? source->bigEndian : kHostBigEndian, &value);
    return value;
  }
  if (!BlockInMemory(row)) return 0;
  return CellBlocks::IntAt(cells.Block(row >> kCellBlockShift), row & kCellBlockMask);
}

double Column::Double(int64_t row) {
  if (row < 0 || row >= cells.Rows()) return 0.0;
  uint8_t bytes[8];
  if (ReadCellAlone(row, bytes)) {
    if (source && source->bigEndian != kHostBigEndian) std::reverse(bytes, bytes + 8);
    double value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
  }
  if (!BlockInMemory(row)) return 0.0;
  const CellBlock& block = cells.Block(row >> kCellBlockShift);
  return block.width == 64 ? static_cast<const double*>(block.cells)[row & kCellBlockMask] : 0.0;
}

// The inline writes that follow mark through the bits: they must reach
// every row of the blocks.
void Column::NoteCellChange(int64_t row) {
  dirty = true;
  changed.Mark(row);
  changed.Cover(cells.Rows());
}

// A first change past the blocks covers the whole view, so that later
// writes of the column take the inline path.
bool Column::SetInt(int64_t row, int32_t value, int64_t viewRows) {
  if (row < 0) return false;
  if (row >= cells.Rows()) {
    if (value == 0) return false;
    cells.Cover(std::max(viewRows, row + 1));
  }
  if (!BlockInMemory(row)) return false;
  if (CellBlocks::IntAt(cells.Block(row >> kCellBlockShift), row & kCellBlockMask) == value)
    return false;
  cells.SetIntAt(row, value);
  NoteCellChange(row);
  return true;
}

bool Column::SetDouble(int64_t row, double value, int64_t viewRows) {
  if (row < 0) return false;
  if (row >= cells.Rows()) {
    const double zero = 0.0;
    if (std::memcmp(&zero, &value, sizeof value) == 0) return false;
    cells.Cover(std::max(viewRows, row + 1));
  }
  if (!BlockInMemory(row)) return false;
  const double old = Double(row);
  if (std::memcmp(&old, &value, sizeof value) == 0) return false;
  cells.SetDoubleAt(row, value);
  NoteCellChange(row);
  return true;
}

int Column::IntWidth(int64_t rows) const {
  const int64_t end = std::min(rows, cells.Rows());
  int best = 0;
  int32_t values[kCellBlockRows];
  for (int64_t first = 0; first < end; first += kCellBlockRows) {
    const CellBlock& block = cells.Block(first >> kCellBlockShift);
    if (block.width <= best) continue;  // its values fit what is needed already
    const int64_t n = std::min(kCellBlockRows, end - first);
    CellBlocks::Unpack(block, n, values);
    int32_t lo = 0, hi = 0;
    for (int64_t r = 0; r < n; ++r) {
      lo = std::min(lo, values[r]);
      hi = std::max(hi, values[r]);
    }
    best = std::max(best, WidthForRange(lo, hi));
  }
  return best;
}

void Column::PackIntRows(int64_t first, int64_t end, int width, bool bigEndian,
                         uint8_t* out) const {
  end = std::min(end, cells.Rows());
  int32_t values[kCellBlockRows];
  for (int64_t row = first; row < end;) {
    const CellBlock& block = cells.Block(row >> kCellBlockShift);
    const int64_t i = row & kCellBlockMask;
    const int64_t n = std::min(kCellBlockRows - i, end - row);
    uint8_t* to = out + (row - first) * width / 8;
    if (block.width == 0) {
      // defaults: out is zeroed
    } else if (block.width == width && (width <= 8 || bigEndian == kHostBigEndian)) {
      const int64_t bytes = (n * width + 7) / 8;
      std::memcpy(to, static_cast<const uint8_t*>(block.cells) + i * width / 8, size_t(bytes));
      const int64_t tail = (n * width) % 8;
      if (tail != 0) to[bytes - 1] = uint8_t(to[bytes - 1] & ((1u << tail) - 1));
    } else {
      UnpackInts(static_cast<const uint8_t*>(block.cells) + i * block.width / 8, n, block.width,
                 kHostBigEndian, values);
      PackIntsAtWidth(values, n, width, bigEndian, to);
    }
    row += n;
  }
}

void Column::EncodeDoubleRows(int64_t first, int64_t end, bool bigEndian, uint8_t* out) const {
  end = std::min(end, cells.Rows());
  for (int64_t row = first; row < end;) {
    const CellBlock& block = cells.Block(row >> kCellBlockShift);
    const int64_t i = row & kCellBlockMask;
    const int64_t n = std::min(kCellBlockRows - i, end - row);
    uint8_t* to = out + 8 * (row - first);
    const uint8_t* from = static_cast<const uint8_t*>(block.cells) + 8 * i;
    if (block.width != 64) {
      // defaults: out is zeroed
    } else if (bigEndian == kHostBigEndian) {
      std::memcpy(to, from, size_t(8 * n));
    } else {
      for (int64_t r = 0; r < n; ++r)
        for (int k = 0; k < 8; ++k) to[8 * r + k] = from[8 * r + 7 - k];
    }
    row += n;
  }
}

// ---- items ----

void Column::PlaceItem(int64_t row, uint32_t chunk, size_t offset, uint32_t size) {
  // Records a loaded item as a slice of its chunk. A string's size counts its NUL: the bytes a, b,
  // NUL, c are kept as size 3, and a string that starts with NUL becomes size 0, an empty cell.
  if (type == 'S' && size > 0) {
    // A string is the bytes up to its first NUL, kept with that NUL.
    const char* bytes = items.ChunkBytes(chunk) + offset;
    const void* nul = std::memchr(bytes, 0, size);
    if (!nul) {
      // The next item may follow directly in the chunk, leaving no room for a NUL, so this string
      // is set from a terminated copy.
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

constexpr int64_t kItemBlockRows = 4096;

}  // namespace

// The sizes of one block of rows, unpacked.
bool Column::ReadSizes(int64_t block, int32_t* lengths, int64_t* rows) {
  // lengths must have room for kItemBlockRows values; *rows tells how many were filled, which can
  // be fewer in the last block.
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
    // offsets[b] is where block b starts in the data column, and the last entry is the total:
    // blocks of 100 and 40 bytes give 0, 100, 140, and data.size must then be 140.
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
    // Set after the checks have passed: LoadInline and FetchItem take an empty inlineOffsets to
    // mean that this has not run.
    inlineOffsets = std::move(offsets);
    inlineRead.assign(size_t(blocks), false);
    inlineBlocksLeft = blocks;
    items.Reserve(itemRows);
  } catch (const std::bad_alloc&) {
    return Fail();
  }
  return true;
}

// Reads the sizes again, since OpenInline kept just the block starts, and loads the block's bytes
// as one chunk that its items share. The caller tests inlineRead first, or inlineBlocksLeft would
// be counted down twice.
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

// Parses the list of large items: the row gap since the last one, then size and position. Gaps of
// 0 and 2 give rows 0 and 3. Rows thus strictly ascend, which the binary searches in FetchItem and
// SetItem depend on.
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
    // A few bytes of memo can name a very high row, so the item rows up to it are charged first:
    // with no items yet, row 999999 costs 1000000 cells.
    if (row >= 0 && items.Count() < row + 1 && !source->Spend(row + 1 - items.Count()))
      return Fail();
    unreadLarge = int64_t(large.size());
  } catch (const std::bad_alloc&) {
    return Fail();
  }
  return true;
}

// On false, Fail has cleared large, so item dangles.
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

// The order matters: an inline block places all its rows, so loaded after the large item it would
// put the inline entry over it. Rows from itemRows on have no inline block to read.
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
  if (source && cells.Unread() == 0 && !inlinePending && !memoPending && unreadLarge == 0)
    source.reset();
}

bool Column::Fail() {
  if (source) source->Fail();
  source.reset();
  cells.Clear();
  items.Clear();
  large.clear();
  memoEntries = -1;
  inlinePending = memoPending = false;
  inlineOffsets.clear();
  inlineRead.clear();
  readOnce.clear();
  for (CellReadAlone& kept : readAlone) kept.row = -1;
  unreadLarge = 0;
  return false;
}

bool Column::Materialise() {
  if (!source) return true;
  for (int64_t b = 0; cells.Unread() > 0 && b << kCellBlockShift < cells.Rows(); ++b)
    if (cells.Block(b).width == kUnreadBlock && !LoadCellBlock(b)) return false;
  if (inlinePending && !LoadInline()) return false;
  if (memoPending && !LoadMemo()) return false;
  for (LargeItem& item : large)
    if (item.state == LargeItem::kUnread && !ReadLarge(&item)) return false;
  DropSourceWhenDone();
  return true;
}

bool Column::PrepareWrite() {
  if (!source || type == 'I' || type == 'D') return true;
  // An item write reads the block of its row (SetItem); the commit reads
  // the rest when it must write the inline items again.
  if (memoPending && !LoadMemo()) return false;
  DropSourceWhenDone();
  return true;
}

void Column::Truncate(int64_t rows) {
  if (source && (inlinePending || memoPending || unreadLarge > 0)) Materialise();
  // Rows cut off inside a block read as defaults if they come back: the
  // block is needed in memory to forget them.
  if (rows < cells.Rows() && (rows & kCellBlockMask) != 0 && !BlockInMemory(rows)) return;
  cells.Truncate(rows);
  DropSourceWhenDone();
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
