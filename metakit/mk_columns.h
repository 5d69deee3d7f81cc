// In-memory columns: plain arrays of ints and doubles, and item columns (strings
// and byte blocks) whose bytes live in chunks that never move, so a pointer
// handed out stays valid until its own cell changes. Cells past the end of an
// array are defaults: growing a view costs nothing until a cell is written.
#ifndef VANDREL_METAKIT_MK_COLUMNS_H
#define VANDREL_METAKIT_MK_COLUMNS_H

#include <cstdint>
#include <memory>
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

  int64_t Count() const { return int64_t(items_.size()); }
  const char* Data(int64_t row) const { return row < Count() ? items_[size_t(row)].data : nullptr; }
  uint32_t Size(int64_t row) const { return row < Count() ? items_[size_t(row)].size : 0; }

  // Copies the bytes in before the old value is released, so data may point
  // at this store's own items.
  void Set(int64_t row, const char* data, uint32_t size);
  void Truncate(int64_t rows);
  void Clear();

  // Loading: one chunk for a block of bytes, then items pointing into it.
  uint32_t AddLoadedChunk(const uint8_t* bytes, size_t size);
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

  uint32_t NewChunk(size_t capacity);
  void Release(const Item& item);
  void Grow(int64_t rows);

  std::vector<Item> items_;
  std::vector<Chunk> chunks_;
  std::vector<uint32_t> freeChunks_;
  uint32_t current_ = kNoChunk;
};

// One property of a view and its cells. Exactly one of the three containers
// is used, by type.
struct Column {
  int prop = -1;  // folded-name id of the property registry
  char type = 'I';
  std::string name;  // the stored spelling
  bool temporary = false;
  bool dirty = true;  // must be written at the next commit
  std::vector<int32_t> ints;
  std::vector<double> doubles;
  ItemStore items;
  // Where the committed version of the column lies (dirty columns: stale).
  DiskRef data, sizes, memo;
  std::vector<DiskRef> largeItems;

  void Truncate(int64_t rows);
  void ResetCell(int64_t row);
};

// The property registry: names interned once per process, so that a column is
// found by comparing integers. Thread-safe.
int InternFolded(const char* name, const char** spelling);
const char* FoldedName(int id);

bool NamesEqual(const std::string& a, const std::string& b);

}  // namespace mk_internal

#endif  // VANDREL_METAKIT_MK_COLUMNS_H
