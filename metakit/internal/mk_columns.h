// In-memory columns: ints and doubles in blocks of rows, each block at the
// width its values need, and item columns (strings and byte blocks) whose
// bytes live in chunks that never move, so a pointer handed out stays valid
// until its own cell changes. Cells past the blocks are defaults: growing a
// view costs nothing until a cell is written.
// A column read from a file keeps its committed cells there until they are
// used: ints and doubles a block of rows at a time, items a column at a time
// with each large item on its own; a file that turns out unsound or
// unreadable then fails the storage and the column reads as defaults.
#ifndef VANDREL_METAKIT_MK_COLUMNS_H
#define VANDREL_METAKIT_MK_COLUMNS_H

// Only the Metakit layer and its tests include this header: a satellite that
// does stops here.
#ifndef VD_METAKIT_INTERNALS
#error "metakit/internal/ is private to the Metakit layer: include mk4.h"
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "mk4.h"

namespace mk_internal {

// A stored piece of a column: size 0 means none. Position is relative to the
// storage's header.
struct DiskRef {
  int64_t size = 0;
  int64_t position = 0;
};

// Item bytes as stored: for strings the text and its NUL (empty: no bytes).
// Items are kept in pages of rows made at the first item of a page, so that
// a column read a block at a time costs memory for the rows read only. A row
// takes 8 bytes: its chunk, its offset there and its size (an item of 64 KB
// or more has a chunk of its own, which ends where the item does).
class ItemStore {
 public:
  ItemStore() = default;
  ItemStore(const ItemStore&) = delete;
  ItemStore& operator=(const ItemStore&) = delete;

  int64_t Count() const { return count_; }
  const char* Data(int64_t row) const {
    const Item* item = Find(row);
    return item && item->chunk != kNoChunk ? chunks_[item->chunk].bytes.get() + item->offset
                                           : nullptr;
  }
  uint32_t Size(int64_t row) const {
    const Item* item = Find(row);
    return item ? SizeOf(*item) : 0;
  }

  // Copies the bytes in before the old value is released, so data may point
  // at this store's own items. Throws std::bad_alloc when out of memory, or
  // of chunk numbers.
  void Set(int64_t row, const char* data, uint32_t size);
  void Truncate(int64_t rows);
  void Clear();

  // Loading: one chunk for a block of bytes, filled by the caller, then
  // items pointing into it.
  uint32_t AddLoadedChunk(size_t size, char** bytes);
  const char* ChunkBytes(uint32_t chunk) const { return chunks_[chunk].bytes.get(); }
  void PlaceLoaded(int64_t row, uint32_t chunk, size_t offset, uint32_t size);
  void Reserve(int64_t rows);

 private:
  struct Item {
    uint64_t chunk : 22;
    uint64_t offset : 26;
    uint64_t size : 16;  // kToChunkEnd: up to the end of the chunk's bytes
  };
  struct Chunk {
    std::unique_ptr<char[]> bytes;
    size_t capacity = 0;
    size_t used = 0;
    size_t live = 0;
  };
  static_assert(sizeof(Item) == 8, "a row's item slot is one word");
  static constexpr uint32_t kNoChunk = (1u << 22) - 1;
  static constexpr size_t kMaxOffset = (size_t(1) << 26) - 1;
  static constexpr uint32_t kToChunkEnd = 0xFFFF;
  static constexpr size_t kChunkSize = 64 * 1024;

  static constexpr int kPageShift = 12;
  static constexpr int64_t kPageRows = int64_t(1) << kPageShift;

  uint32_t SizeOf(const Item& item) const {
    if (item.chunk == kNoChunk) return 0;
    if (item.size != kToChunkEnd) return uint32_t(item.size);
    return uint32_t(chunks_[item.chunk].used - item.offset);
  }
  static Item Empty() { return Item{kNoChunk, 0, 0}; }
  uint32_t NewChunk(size_t capacity);
  void Release(const Item& item);
  void Grow(int64_t rows);
  const Item* Find(int64_t row) const {
    if (row < 0 || row >= count_) return nullptr;
    const Item* page = pages_[size_t(row >> kPageShift)].get();
    return page ? page + (row & (kPageRows - 1)) : nullptr;
  }
  Item& At(int64_t row);  // within Count(); makes the page

  std::vector<std::unique_ptr<Item[]>> pages_;
  int64_t count_ = 0;
  std::vector<Chunk> chunks_;
  std::vector<uint32_t> freeChunks_;
  uint32_t current_ = kNoChunk;
};

constexpr int64_t kCellBlockRows = int64_t(1) << kCellBlockShift;

// The blocks of an int or double column (see CellBlock), covering rows
// [0, Rows()). A block's cells have room for every row of it below Rows(),
// and are zero past them, so that rows added later read as defaults.
// Changes that need memory throw std::bad_alloc and leave the cells as they
// were.
class CellBlocks {
 public:
  CellBlocks() = default;
  CellBlocks(const CellBlocks&) = delete;
  CellBlocks& operator=(const CellBlocks&) = delete;
  ~CellBlocks() { Clear(); }

  int64_t Rows() const { return rows_; }
  // The table and the rows it covers for the inline path: none until a
  // block of a column read from a file is used, so that an open costs
  // nothing per row.
  CellBlock* Table() { return table_; }
  int64_t TableRows() const { return unmade_ ? 0 : rows_; }
  CellBlock& Block(int64_t index) {
    if (unmade_) MakeTable();
    return table_[size_t(index)];
  }
  // Only once the table is made (every block read, for instance).
  const CellBlock& Block(int64_t index) const { return table_[size_t(index)]; }
  int64_t Unread() const { return unread_; }
  // Whether a block is still in the file, without making the table.
  bool BlockUnread(int64_t index) const {
    return unmade_ || table_[size_t(index)].width == kUnreadBlock;
  }

  // A column of rows cells still in the file: every block unread.
  void SetUnread(int64_t rows);
  // Rows up to rows are covered; new ones are defaults.
  void Cover(int64_t rows);
  // Rows from rows on are cut off; the block holding the cut must be in
  // memory when the cut is inside it.
  void Truncate(int64_t rows);
  void Clear();

  // Cell i of a block in memory.
  static int32_t IntAt(const CellBlock& block, int64_t i);
  // Sets cell i of an int block in memory, widening the block to what the
  // value needs; row is the column row, for the room the block needs.
  void SetIntAt(int64_t row, int32_t value);
  void SetDoubleAt(int64_t row, double value);
  // A block read from the file: room for its covered rows at width, zero
  // past the first `filled` bytes, which the caller fills; the block is then
  // in memory.
  void* Fill(int64_t index, int width, size_t filled);

  // Cells of a block in memory as 32-bit values, n from the first.
  static void Unpack(const CellBlock& block, int64_t n, int32_t* out);

 private:
  int64_t RowsOf(int64_t index) const;
  void MakeTable();
  // Room in the table for n blocks, the new room unread.
  void Reserve(size_t n);
  // Puts a block with cells at index; FreeFrom frees those from first on.
  void Hold(size_t index, const CellBlock& block);
  void FreeFrom(size_t first);
  // Fresh zeroed cells for capacity rows at width.
  static void* NewCells(int64_t capacity, int width);
  // Makes the block's cells hold the rows it covers, at width at least
  // its own.
  void Reshape(int64_t index, int width);

  CellBlock* table_ = nullptr;  // count_ blocks in room_ slots
  size_t count_ = 0, room_ = 0;
  std::vector<uint64_t> held_;  // a bit for each block that has cells
  int64_t rows_ = 0;
  int64_t unread_ = 0;
  bool unmade_ = false;  // every block unread, and no table yet
};

class FileSource;

// Which of a column's committed rows changed since its last commit, so that
// a commit may write just those: for int and double columns the blocks of
// rows, for item columns the rows themselves while they are few. With `all`
// set (a column never committed, one whose committed rows were cut off, or
// an item column with many changes) the commit writes the column whole and
// nothing is tracked.
struct ChangedRows {
  static constexpr int kShift = kChangedShift;  // 512 rows a block
  static constexpr int kWordShift = kChangedWordShift;
  static constexpr size_t kFewItems = 64;
  bool all = true;
  std::vector<unsigned long long> bits;  // a bit per block, as CellSlot::changed
  std::vector<int64_t> items;            // item rows, in the order of their changes

  // Rows below this may be marked through the bits as they are.
  int64_t Covered() const { return int64_t(bits.size()) << kWordShift; }
  void Cover(int64_t rows) {
    const size_t words = size_t((rows + (int64_t(1) << kWordShift) - 1) >> kWordShift);
    if (!all && words > bits.size()) bits.resize(words, 0);
  }
  void Mark(int64_t row) {
    if (all || row < 0) return;
    Cover(row + 1);
    bits[size_t(row >> kWordShift)] |= 1ull << ((row >> kShift) & 63);
  }
  bool Marked(int64_t block) const {
    return all || (size_t(block >> 6) < bits.size() &&
                   (bits[size_t(block >> 6)] >> (block & 63) & 1) != 0);
  }
  void MarkItem(int64_t row) {
    if (all) return;
    if (items.size() < kFewItems)
      items.push_back(row);
    else
      MarkAll();
  }
  void MarkAll() {
    all = true;
    std::vector<unsigned long long>().swap(bits);
    std::vector<int64_t>().swap(items);
  }
  // After a commit wrote the column: nothing changed since.
  void Reset() {
    all = false;
    std::fill(bits.begin(), bits.end(), 0);
    items.clear();
  }
};

// A large item of an item column as its memo list has it: where its bytes lie
// in the committed state, and whether the cell still holds them.
struct LargeItem {
  enum State : uint8_t { kUnread, kRead, kChanged };
  int64_t row;
  DiskRef ref;
  State state;
};

// One property of a view and its cells. Exactly one of the three containers
// is used, by type. The cells are read through the accessors below, which
// fetch what the file still holds.
struct Column {
  int prop = -1;  // folded-name id of the property registry
  char type = 'I';
  std::string name;  // the stored spelling
  bool temporary = false;
  // Some cell of the committed rows differs from the committed state, or the
  // column has never been committed.
  bool dirty = true;
  // For item columns: some cell that is or was stored inline (not as a large
  // item) changed, so the data and sizes columns must be written again.
  bool inlineChanged = true;
  // The rows whose cells changed since the last commit.
  ChangedRows changed;
  CellBlocks cells;  // int and double columns
  ItemStore items;
  // Where the committed version of the column lies (dirty columns: stale).
  DiskRef data, sizes, memo;
  std::vector<LargeItem> large;  // by row: the committed memo list
  // Entries of the committed memo list when large mirrors it exactly (rows
  // cut off drop entries); -1 when it does not.
  int64_t memoEntries = 0;

  // What is still in the file; source is null once everything is in memory.
  std::shared_ptr<FileSource> source;
  // Where the unread int or double blocks lie: the committed column as the
  // file was opened, of storedRows cells at storedWidth bits.
  DiskRef stored;
  int storedWidth = 0;
  int64_t storedRows = 0;
  int64_t itemRows = 0;        // rows of the pending item column
  bool inlinePending = false;  // some inline items not read yet
  bool memoPending = false;    // memo list not read yet
  // Where each block of rows starts in the data column (one more at the
  // end), once the sizes column has been checked, and which blocks are read.
  std::vector<int64_t> inlineOffsets;
  std::vector<bool> inlineRead;
  int64_t inlineBlocksLeft = 0;
  int64_t unreadLarge = 0;  // large items in state kUnread
  // A bit per int or double block: one of its cells was read on its own;
  // the last cells so read, as stored.
  std::vector<uint64_t> readOnce;
  struct CellReadAlone {
    int64_t row = -1;
    uint8_t bytes[8];
  };
  static constexpr int kReadAloneCells = 4;
  CellReadAlone readAlone[kReadAloneCells];
  int nextReadAlone = 0;

  bool Pending() const { return source != nullptr; }
  // 0 past the blocks or when the cell's block cannot be read.
  int32_t Int(int64_t row);
  double Double(int64_t row);
  // Item bytes as stored (null and 0 for no bytes).
  const char* ItemData(int64_t row) {
    if (source && !FetchItem(row)) return nullptr;
    return items.Data(row);
  }
  uint32_t ItemSize(int64_t row) {
    if (source && !FetchItem(row)) return 0;
    return items.Size(row);
  }
  // An item write; the bytes may be this column's own. Whether the item is
  // stored inline is judged at committedRows, the view's committed row
  // count: only a commit that keeps that count keeps the inline column, and
  // rows added meanwhile may be cut off again before it.
  void SetItem(int64_t row, const char* bytes, uint32_t size, int64_t committedRows);
  // Everything the file holds into memory; false when the file fails, and
  // the column then holds defaults.
  bool Materialise();
  // Before a cell write: what the write needs in memory (the memo list of an
  // item column; int and double writes read their own block in SetInt and
  // SetDouble).
  bool PrepareWrite();
  // Int and double cell writes below viewRows, the view's row count; true
  // when the cell changed. A cell of a column still in the file costs the
  // block of its row; rows past the blocks cost nothing to read.
  bool SetInt(int64_t row, int32_t value, int64_t viewRows);
  bool SetDouble(int64_t row, double value, int64_t viewRows);
  // The memo list, so that its large items' places are known.
  bool LoadMemo();
  // Every inline item.
  bool LoadInline();
  // What the file still holds of one cell; false when the file fails.
  bool FetchItem(int64_t row);

  void Truncate(int64_t rows);
  void ResetCell(int64_t row, int64_t committedRows);

  // The int and double cells of rows [0, rows) as the file stores them, for
  // the commit once it has read the column whole; rows past the cells held
  // are defaults. IntWidth: the smallest width that holds them all.
  int IntWidth(int64_t rows) const;
  // Rows [first, end) at width into out, zeroed, of (end - first) * width
  // bits rounded up to bytes; first * width is a multiple of 8.
  void PackIntRows(int64_t first, int64_t end, int width, bool bigEndian, uint8_t* out) const;
  // Rows [first, end), 8 bytes each, into out.
  void EncodeDoubleRows(int64_t first, int64_t end, bool bigEndian, uint8_t* out) const;

 private:
  // The block of row in memory, reading it from the file if need be; false
  // when that fails (the column then holds defaults).
  bool BlockInMemory(int64_t row) {
    const int64_t index = row >> kCellBlockShift;
    return cells.Block(index).width != kUnreadBlock || LoadCellBlock(index);
  }
  bool LoadCellBlock(int64_t index);
  // The stored bytes of row's cell, read on their own, when its block is
  // still in the file and need not be loaded yet (see lazy_columns.cc).
  bool ReadCellAlone(int64_t row, uint8_t* bytes);
  void NoteCellChange(int64_t row);
  bool OpenInline();
  bool ReadSizes(int64_t block, int32_t* lengths, int64_t* rows);
  bool LoadInlineBlock(int64_t block);
  bool ReadLarge(LargeItem* item);
  void PlaceItem(int64_t row, uint32_t chunk, size_t offset, uint32_t size);
  bool Fail();
  void DropSourceWhenDone();
};

// The property registry: names interned once per process, so that a column is
// found by comparing integers. Thread-safe.
int InternFolded(const char* name, const char** spelling);
const char* FoldedName(int id);

bool NamesEqual(const std::string& a, const std::string& b);

}  // namespace mk_internal

#endif  // VANDREL_METAKIT_MK_COLUMNS_H
