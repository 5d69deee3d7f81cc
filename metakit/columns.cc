// Int and double blocks, item chunks, column truncation and the
// process-wide property registry. Chunks are freed once no cell refers to
// them; their bytes never move.
#include "internal/mk_columns.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <unordered_map>

#include "internal/mk_format.h"

namespace mk_internal {

namespace {

// Room for rows cells of a block: a power of two, so that a block filled a
// row at a time is copied a few times only, and at least a byte's worth at
// every width.
int64_t CapacityFor(int64_t rows) {
  // Starts at 64 and doubles: 65 rows get room for 128 cells, 200 rows for 256.
  int64_t capacity = 64;
  while (capacity < rows) capacity *= 2;
  return capacity;
}

// width is in bits. Capacities are multiples of 64, so the division is exact even at width 1,
// where 64 cells take 8 bytes.
size_t BytesFor(int64_t capacity, int width) { return size_t(capacity * width / 8); }

// Zeroes cells from i to the end of the block's room.
void ZeroFrom(CellBlock* block, int64_t i) {
  if (!block->cells || i >= block->capacity) return;
  uint8_t* bytes = static_cast<uint8_t*>(block->cells);
  size_t bit = size_t(i) * size_t(block->width);
  if (bit % 8 != 0) {
    // Cells fill a byte from its low bits, so the mask keeps those before i. With width 1 and i =
    // 13, byte 1 is masked with 0x1f, which keeps cells 8 to 12, and whole bytes are cleared from
    // byte 2 on.
    bytes[bit / 8] = uint8_t(bytes[bit / 8] & ((1u << (bit % 8)) - 1));
    bit += 8 - bit % 8;
  }
  const size_t total = BytesFor(block->capacity, block->width);
  if (bit / 8 < total) std::memset(bytes + bit / 8, 0, total - bit / 8);
}

}  // namespace

// Records only how many blocks the rows need, rounded up; the table itself waits for MakeTable.
// Until then count_ is 0 although rows_ is not, so code that works on the table must test unmade_
// first.
void CellBlocks::SetUnread(int64_t rows) {
  Clear();
  rows_ = rows;
  unread_ = (rows + kCellBlockRows - 1) >> kCellBlockShift;
  unmade_ = rows > 0;
}

// Unread blocks are all zero bytes: a large table comes from fresh pages
// that cost nothing until a block of theirs is used.
void CellBlocks::MakeTable() {
  Reserve(size_t(unread_));
  count_ = size_t(unread_);
  unmade_ = false;
}

// Makes room for n table entries, growing by at least half so that repeated growth stays cheap.
// The table may move, so a CellBlock reference taken before the call is stale after it; the cells
// themselves stay where they are.
void CellBlocks::Reserve(size_t n) {
  if (n <= room_) return;
  const size_t room = std::max(n, room_ + room_ / 2);
  held_.resize((room + 63) / 64, 0);
  CellBlock* grown = table_ ? static_cast<CellBlock*>(std::realloc(table_, room * sizeof(CellBlock)))
                            : static_cast<CellBlock*>(std::calloc(room, sizeof(CellBlock)));
  if (!grown) throw std::bad_alloc();
  // realloc leaves the added entries undefined, whereas an entry without cells must be all zero to
  // count as unread.
  if (table_) std::memset(static_cast<void*>(grown + room_), 0, (room - room_) * sizeof(CellBlock));
  table_ = grown;
  room_ = room;
}

// Records a block that owns cells. The bit in held_ is what lets FreeFrom find it, so cells put
// into the table without it would leak. The previous cells are not freed here; Reshape does that
// itself before calling.
void CellBlocks::Hold(size_t index, const CellBlock& block) {
  table_[index] = block;
  held_[index / 64] |= uint64_t(1) << (index % 64);
}

// Frees the cells of blocks first and up by walking the set bits of held_, so a large table that
// is mostly unread is not scanned entry by entry. count_ and unread_ are left to the callers.
void CellBlocks::FreeFrom(size_t first) {
  for (size_t word = first / 64; word < held_.size(); ++word) {
    uint64_t bits = held_[word];
    // Spares the blocks before first that share its word: for first = 70 the shift is 6, and
    // blocks 64 to 69 keep their cells.
    if (word == first / 64) bits &= ~uint64_t(0) << (first % 64);
    while (bits != 0) {
      const size_t b = word * 64 + size_t(__builtin_ctzll(bits));
      bits &= bits - 1;
      std::free(table_[b].cells);
      table_[b] = CellBlock{};
      held_[word] &= ~(uint64_t(1) << (b % 64));
    }
  }
}

// Every block is full except possibly the last, which holds what remains of rows_.
int64_t CellBlocks::RowsOf(int64_t index) const {
  return std::min(kCellBlockRows, rows_ - (index << kCellBlockShift));
}

void* CellBlocks::NewCells(int64_t capacity, int width) {
  void* cells = std::calloc(BytesFor(capacity, width), 1);
  if (!cells) throw std::bad_alloc();
  return cells;
}

// New rows are defaults: their blocks start in memory, all zero, at the
// narrowest width.
void CellBlocks::Cover(int64_t rows) {
  if (rows <= rows_) return;
  // With the table unmade count_ is 0, and the loop below would make zero blocks in place of those
  // still to be read.
  if (unmade_) MakeTable();
  const size_t n = size_t((rows + kCellBlockRows - 1) >> kCellBlockShift);
  Reserve(n);
  if (count_ > 0) {
    // The last block's room grows first: room past its rows is harmless.
    CellBlock& last = table_[count_ - 1];
    const int64_t first = int64_t(count_ - 1) << kCellBlockShift;
    const int64_t need = std::min(kCellBlockRows, rows - first);
    // An unread last block has no cells to grow; Fill sizes it from rows_ when it is read. Where
    // the room already suffices nothing is written, because room past the rows is kept zero.
    if (last.cells && need > last.capacity) {
      const int64_t capacity = CapacityFor(need);
      void* grown = std::realloc(last.cells, BytesFor(capacity, last.width));
      if (!grown) throw std::bad_alloc();
      const size_t old = BytesFor(last.capacity, last.width);
      std::memset(static_cast<uint8_t*>(grown) + old, 0, BytesFor(capacity, last.width) - old);
      last.cells = grown;
      last.capacity = int(capacity);
    }
  }
  for (size_t b = count_; b < n; ++b) {
    const int64_t capacity = CapacityFor(std::min(kCellBlockRows, rows - (int64_t(b) << kCellBlockShift)));
    Hold(b, CellBlock{NewCells(capacity, 1), 1, int(capacity)});
    count_ = b + 1;  // a block made stays, should a later one fail
  }
  // Set last, so that running out of memory above leaves the old row count in force.
  rows_ = rows;
}

void CellBlocks::Truncate(int64_t rows) {
  if (rows >= rows_) return;
  if (unmade_) MakeTable();
  const size_t keep = size_t((rows + kCellBlockRows - 1) >> kCellBlockShift);
  // Dropped blocks that were never read must leave the unread count too. The loop ends early once
  // no unread block remains.
  for (size_t b = keep; b < count_ && unread_ > 0; ++b)
    if (table_[b].width == kUnreadBlock) --unread_;
  FreeFrom(keep);
  count_ = keep;
  rows_ = rows;
  if (keep > 0) ZeroFrom(&table_[keep - 1], rows & kCellBlockMask);
}

void CellBlocks::Clear() {
  // The cells go first, as their only pointers are in the table freed next.
  FreeFrom(0);
  std::free(table_);
  table_ = nullptr;
  held_.clear();
  count_ = room_ = 0;
  rows_ = unread_ = 0;
  unmade_ = false;
}

int32_t CellBlocks::IntAt(const CellBlock& block, int64_t i) {
  int32_t value = 0;
  ReadIntCell(block, unsigned(i), &value);
  return value;
}

void CellBlocks::Unpack(const CellBlock& block, int64_t n, int32_t* out) {
  if (block.width == kUnreadBlock)
    std::memset(out, 0, size_t(n) * sizeof(int32_t));
  else
    UnpackInts(static_cast<const uint8_t*>(block.cells), n, block.width, kHostBigEndian, out);
}

// Rewrites a block at another width. The values pass through 32-bit ints, so a block of doubles
// must not come here; SetIntAt only ever widens, and SetDoubleAt skips blocks already at 64. The
// new cells are allocated before the old are freed, so a failed allocation leaves the block as it
// was.
void CellBlocks::Reshape(int64_t index, int width) {
  CellBlock& block = table_[size_t(index)];
  const int64_t rows = RowsOf(index);
  const int64_t capacity = std::max<int64_t>(block.capacity, CapacityFor(rows));
  void* fresh = NewCells(capacity, width);
  if (block.width != kUnreadBlock) {
    int32_t values[kCellBlockRows];
    Unpack(block, rows, values);
    PackIntsAtWidth(values, rows, width, kHostBigEndian, static_cast<uint8_t*>(fresh));
  }
  std::free(block.cells);
  Hold(size_t(index), CellBlock{fresh, width, int(capacity)});
}

// The row must already be covered, since nothing here checks it. The write is first tried at the
// present width; only a value that does not fit makes the block wider.
void CellBlocks::SetIntAt(int64_t row, int32_t value) {
  const int64_t index = row >> kCellBlockShift;
  const unsigned i = unsigned(row) & kCellBlockMask;
  if (WriteIntCell(table_[size_t(index)], i, value)) return;
  // The range always includes 0, the default of new cells: -5 asks for the width of -5 to 0, and
  // 300 for that of 0 to 300.
  const int need = WidthForRange(std::min(value, 0), std::max(value, 0));
  if (need > table_[size_t(index)].width) Reshape(index, need);
  WriteIntCell(table_[size_t(index)], i, value);
}

void CellBlocks::SetDoubleAt(int64_t row, double value) {
  const int64_t index = row >> kCellBlockShift;
  if (table_[size_t(index)].width != 64) Reshape(index, 64);
  static_cast<double*>(table_[size_t(index)].cells)[row & kCellBlockMask] = value;
}

// Gives an unread block its cells and returns them for the caller to write the first filled bytes,
// which are left uninitialised. The rest is zeroed, which also covers rows added to the block
// since SetUnread.
void* CellBlocks::Fill(int64_t index, int width, size_t filled) {
  const int64_t capacity = CapacityFor(RowsOf(index));
  const size_t bytes = BytesFor(capacity, width);
  void* cells = std::malloc(bytes);
  if (!cells) throw std::bad_alloc();
  std::memset(static_cast<uint8_t*>(cells) + filled, 0, bytes - filled);
  Hold(size_t(index), CellBlock{cells, width, int(capacity)});
  --unread_;
  return cells;
}

uint32_t ItemStore::NewChunk(size_t capacity) {
  uint32_t index;
  if (!freeChunks_.empty()) {
    index = freeChunks_.back();
    freeChunks_.pop_back();
  } else {
    // kNoChunk stands for "no chunk", so it must never be handed out as an index.
    if (chunks_.size() >= kNoChunk) throw std::bad_alloc();
    index = uint32_t(chunks_.size());
    chunks_.emplace_back();
  }
  Chunk& c = chunks_[index];
  c.bytes.reset(new char[capacity]);
  c.capacity = capacity;
  c.used = 0;
  c.live = 0;
  return index;
}

void ItemStore::Release(const Item& item) {
  if (item.chunk == kNoChunk) return;
  Chunk& c = chunks_[item.chunk];
  // live counts the bytes that rows still refer to. The size of an item marked kToChunkEnd depends
  // on the chunk's used, so it is taken before used is reset.
  c.live -= SizeOf(item);
  // The current chunk is kept even when empty, as Set still appends to it; Set frees it on moving
  // to another.
  if (c.live == 0 && item.chunk != current_) {
    c.bytes.reset();
    c.capacity = c.used = 0;
    freeChunks_.push_back(uint32_t(item.chunk));
  }
}

void ItemStore::Grow(int64_t rows) {
  if (rows <= count_) return;
  // The count only once the pages are there: out of memory, nothing changes.
  const size_t pages = size_t((rows + kPageRows - 1) >> kPageShift);
  if (pages_.size() < pages) pages_.resize(pages);
  count_ = rows;
}

ItemStore::Item& ItemStore::At(int64_t row) {
  std::unique_ptr<Item[]>& page = pages_[size_t(row >> kPageShift)];
  if (!page) {
    page.reset(new Item[size_t(kPageRows)]);
    for (int64_t i = 0; i < kPageRows; ++i) page[size_t(i)] = Empty();
  }
  return page[size_t(row & (kPageRows - 1))];
}

void ItemStore::Reserve(int64_t rows) { Grow(rows); }

void ItemStore::Set(int64_t row, const char* data, uint32_t size) {
  Grow(row + 1);
  Item fresh = Empty();
  if (size > 0) {
    uint32_t chunk;
    // As only items up to a quarter chunk are appended, less than a quarter is left unused when a
    // chunk is given up.
    if (size > kChunkSize / 4) {
      chunk = NewChunk(size);  // big items get a chunk of their own
    } else {
      if (current_ == kNoChunk || chunks_[current_].capacity - chunks_[current_].used < size) {
        uint32_t previous = current_;
        current_ = NewChunk(kChunkSize);
        if (previous != kNoChunk && chunks_[previous].live == 0) {
          chunks_[previous].bytes.reset();
          freeChunks_.push_back(previous);
        }
      }
      chunk = current_;
    }
    Chunk& c = chunks_[chunk];
    std::memcpy(c.bytes.get() + c.used, data, size);
    // A size of kToChunkEnd or more does not fit the slot, which then says that the item runs to
    // the end of its chunk. Nothing may be appended behind such an item.
    fresh = Item{chunk, c.used, size >= kToChunkEnd ? kToChunkEnd : size};
    c.used += size;
    c.live += size;
  } else if (!Find(row)) {
    return;  // no page, so already empty
  }
  Item& slot = At(row);
  Item old = slot;
  slot = fresh;
  // Released only after the copy, so data may point into the row's own old bytes.
  Release(old);
}

void ItemStore::Truncate(int64_t rows) {
  if (rows >= count_) return;
  for (size_t p = size_t(rows >> kPageShift); p < pages_.size(); ++p) {
    if (!pages_[p]) continue;
    const int64_t first = int64_t(p) << kPageShift;
    // Items are released one by one because a chunk is freed only when its live count falls to 0.
    // In the page where the cut falls, the rows before it are skipped and the page stays.
    for (int64_t r = std::max(first, rows); r < std::min(first + kPageRows, count_); ++r) {
      Item& item = pages_[p][size_t(r - first)];
      Item old = item;
      item = Empty();
      Release(old);
    }
    if (first >= rows) pages_[p].reset();
  }
  count_ = rows;
  pages_.resize(size_t((rows + kPageRows - 1) >> kPageShift));
}

void ItemStore::Clear() {
  pages_.clear();
  count_ = 0;
  chunks_.clear();
  freeChunks_.clear();
  current_ = kNoChunk;
}

// Makes a chunk for the caller to fill through *bytes. It counts as full at once and never becomes
// current_, so Set appends nothing to it; live stays 0 until PlaceLoaded points rows at it.
uint32_t ItemStore::AddLoadedChunk(size_t size, char** bytes) {
  uint32_t chunk = NewChunk(size > 0 ? size : 1);
  chunks_[chunk].used = size;
  *bytes = chunks_[chunk].bytes.get();
  return chunk;
}

void ItemStore::PlaceLoaded(int64_t row, uint32_t chunk, size_t offset, uint32_t size) {
  Chunk& c = chunks_[chunk];
  if (size >= kToChunkEnd && offset == 0 && c.live == 0) {
    c.used = size;  // the chunk holds this item alone: it ends where the item does
  } else if (offset > kMaxOffset || (size >= kToChunkEnd && offset + size != c.used)) {
    // Out of what a row's slot can point at (a file with very long inline
    // items): the item gets bytes of its own.
    Set(row, c.bytes.get() + offset, size);
    return;
  }
  Grow(row + 1);
  if (size == 0 && !Find(row)) return;
  Item& slot = At(row);
  Item old = slot;
  slot = Empty();
  Release(old);
  if (size == 0) return;
  chunks_[chunk].live += size;
  slot = Item{chunk, offset, size >= kToChunkEnd ? kToChunkEnd : size};
}

// Folds ASCII letters only, whatever the locale. InternFolded folds the same way, so names equal
// here share an id.
bool NamesEqual(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
    if (x >= 'A' && x <= 'Z') x = (unsigned char)(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = (unsigned char)(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

namespace {

struct Registry {
  std::mutex mutex;
  std::unordered_map<std::string, int> folded;  // lower-case name -> id
  std::unordered_map<std::string, const char*> spellings;
  std::deque<std::string> storage;      // stable addresses
  std::deque<const char*> foldedNames;  // by id
};

Registry& TheRegistry() {
  static Registry* registry =
      new Registry;  // never destroyed: static properties outlive exit order
  return *registry;
}

}  // namespace

// Names that differ only in case get one id but keep their own spelling: if "Name" is the first
// name and gets id 0, "NAME" later also returns 0, with *spelling "NAME". A null name counts as
// the empty one.
int InternFolded(const char* name, const char** spelling) {
  Registry& r = TheRegistry();
  std::string exact = name ? name : "";
  std::string lower = exact;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  std::lock_guard<std::mutex> lock(r.mutex);
  auto s = r.spellings.find(exact);
  if (s == r.spellings.end()) {
    r.storage.push_back(exact);
    s = r.spellings.emplace(exact, r.storage.back().c_str()).first;
  }
  *spelling = s->second;
  auto f = r.folded.find(lower);
  if (f == r.folded.end()) {
    r.storage.push_back(lower);
    r.foldedNames.push_back(r.storage.back().c_str());
    f = r.folded.emplace(lower, int(r.foldedNames.size()) - 1).first;
  }
  return f->second;
}

// The pointer stays valid after the lock is released, since registered strings are never removed
// or moved. An unknown id gives an empty string.
const char* FoldedName(int id) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return id >= 0 && size_t(id) < r.foldedNames.size() ? r.foldedNames[size_t(id)] : "";
}

}  // namespace mk_internal
