// In-memory columns: arrays of ints and doubles, and item columns (strings
// and byte blocks) whose bytes live in chunks that never move, so a pointer
// handed out stays valid until its own cell changes. Cells past the end of an
// array are defaults: growing a view costs nothing until a cell is written.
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

namespace mk_internal {

// A stored piece of a column: size 0 means none. Position is relative to the
// storage's header.
struct DiskRef {
  int64_t size = 0;
  int64_t position = 0;
};

// Item bytes as stored: for strings the text and its NUL (empty: no bytes).
// Items are kept in pages of rows made at the first item of a page, so that
// a column read a block at a time costs memory for the rows read only.
class ItemStore {
 public:
  struct Item {
    const char* data;
    uint32_t size;
    uint32_t chunk;
  };

  ItemStore() = default;
  ItemStore(const ItemStore&) = delete;
  ItemStore& operator=(const ItemStore&) = delete;

  int64_t Count() const { return count_; }
  const char* Data(int64_t row) const {
    const Item* item = Find(row);
    return item ? item->data : nullptr;
  }
  uint32_t Size(int64_t row) const {
    const Item* item = Find(row);
    return item ? item->size : 0;
  }

  // Copies the bytes in before the old value is released, so data may point
  // at this store's own items.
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
  struct Chunk {
    std::unique_ptr<char[]> bytes;
    size_t capacity = 0;
    size_t used = 0;
    size_t live = 0;
  };
  static constexpr uint32_t kNoChunk = 0xFFFFFFFFu;
  static constexpr size_t kChunkSize = 64 * 1024;

  static constexpr int kPageShift = 12;
  static constexpr int64_t kPageRows = int64_t(1) << kPageShift;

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

// Cell buffers are malloc'ed, so that a growing column is resized in place
// where the allocator can (large blocks are remapped rather than copied).
struct FreeCells {
  void operator()(void* cells) const { std::free(cells); }
};
template <typename T>
using CellBuffer = std::unique_ptr<T[], FreeCells>;

// Uninitialised room for n cells; throws std::bad_alloc like new[].
template <typename T>
CellBuffer<T> NewCells(size_t n) {
  void* cells = std::malloc((n > 0 ? n : 1) * sizeof(T));
  if (!cells) throw std::bad_alloc();
  return CellBuffer<T>(static_cast<T*>(cells));
}

// A plain array of cells that can also take over a buffer filled elsewhere
// (a column read from its file), so that loading costs no second copy.
template <typename T>
class CellArray {
 public:
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() { return cells_.get(); }
  const T* data() const { return cells_.get(); }
  T& operator[](size_t i) { return cells_[i]; }
  const T& operator[](size_t i) const { return cells_[i]; }
  // New cells are 0. Out of memory, it throws std::bad_alloc and the array
  // is unchanged.
  void resize(size_t n) {
    if (n > capacity_) {
      size_t capacity = capacity_ * 2 > n ? capacity_ * 2 : n;
      void* grown = std::realloc(cells_.get(), capacity * sizeof(T));
      if (!grown) throw std::bad_alloc();
      (void)cells_.release();  // realloc took it
      cells_.reset(static_cast<T*>(grown));
      capacity_ = capacity;
    }
    if (n > size_) std::memset(cells_.get() + size_, 0, (n - size_) * sizeof(T));
    size_ = n;
  }
  void Adopt(CellBuffer<T> cells, size_t n) {
    cells_ = std::move(cells);
    size_ = capacity_ = n;
  }

 private:
  CellBuffer<T> cells_;
  size_t size_ = 0, capacity_ = 0;
};

class FileSource;

// Committed int or double cells still in the file: decoded a block of rows at
// a time into an array whose untouched pages cost no memory.
template <typename T>
struct PendingCells {
  static constexpr int64_t kBlockRows = 4096;
  DiskRef ref;
  int width = 0;       // bits per stored value
  int64_t stored = 0;  // rows the stored column has
  int64_t rows = 0;    // of those, the rows still to read; later ones are defaults
  CellBuffer<T> cells;
  std::vector<bool> loaded;  // by block
  int64_t blocksLeft = 0;
  // Rows of the leading blocks all read: cell reads below it may go straight
  // to the array.
  int64_t readPrefix = 0;
};

// Which of a column's committed rows changed since its last commit, so that
// a commit may write just those: for int and double columns the blocks of
// rows, for item columns the rows themselves while they are few. With `all`
// set (a column never committed, one whose committed rows were cut off, or
// an item column with many changes) the commit writes the column whole and
// nothing is tracked.
struct ChangedRows {
  static constexpr int kShift = 9;  // 512 rows a block
  static constexpr int kWordShift = kShift + 6;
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
  CellArray<int32_t> ints;
  CellArray<double> doubles;
  ItemStore items;
  // Where the committed version of the column lies (dirty columns: stale).
  DiskRef data, sizes, memo;
  std::vector<LargeItem> large;  // by row: the committed memo list
  // Entries of the committed memo list when large mirrors it exactly (rows
  // cut off drop entries); -1 when it does not.
  int64_t memoEntries = 0;

  // What is still in the file; source is null once everything is in memory.
  std::shared_ptr<FileSource> source;
  std::unique_ptr<PendingCells<int32_t>> pendingInts;
  std::unique_ptr<PendingCells<double>> pendingDoubles;
  int64_t itemRows = 0;        // rows of the pending item column
  bool inlinePending = false;  // some inline items not read yet
  bool memoPending = false;    // memo list not read yet
  // Where each block of rows starts in the data column (one more at the
  // end), once the sizes column has been checked, and which blocks are read.
  std::vector<int64_t> inlineOffsets;
  std::vector<bool> inlineRead;
  int64_t inlineBlocksLeft = 0;
  int64_t unreadLarge = 0;  // large items in state kUnread

  bool Pending() const { return source != nullptr; }
  int32_t Int(int64_t row) {
    if (row >= 0 && row < int64_t(ints.size())) return ints[size_t(row)];
    return pendingInts ? PendingInt(row) : 0;
  }
  double Double(int64_t row) {
    if (row >= 0 && row < int64_t(doubles.size())) return doubles[size_t(row)];
    return pendingDoubles ? PendingDouble(row) : 0.0;
  }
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
  // block of its row: the rest is read when the column is read whole (the
  // commit, or reads and writes reaching most of its blocks).
  bool SetInt(int64_t row, int32_t value, int64_t viewRows) {
    return SetArrayCell(&pendingInts, &ints, row, value, viewRows);
  }
  bool SetDouble(int64_t row, double value, int64_t viewRows) {
    return SetArrayCell(&pendingDoubles, &doubles, row, value, viewRows);
  }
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
  int32_t PendingInt(int64_t row);
  double PendingDouble(int64_t row);
  // A cell of a column still read block by block; 0 past its rows or when
  // its block cannot be read.
  template <typename T>
  T PendingCell(std::unique_ptr<PendingCells<T>>* pending, CellArray<T>* cells, int64_t row);
  template <typename T>
  bool SetArrayCell(std::unique_ptr<PendingCells<T>>* pending, CellArray<T>* cells, int64_t row,
                    T value, int64_t viewRows);
  bool OpenInline();
  bool ReadSizes(int64_t block, int32_t* lengths, int64_t* rows);
  bool LoadInlineBlock(int64_t block);
  bool ReadLarge(LargeItem* item);
  void PlaceItem(int64_t row, uint32_t chunk, size_t offset, uint32_t size);
  template <typename T>
  bool LoadBlock(PendingCells<T>* pending, int64_t block);
  template <typename T>
  bool FinishCells(std::unique_ptr<PendingCells<T>>* pending, CellArray<T>* cells);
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
