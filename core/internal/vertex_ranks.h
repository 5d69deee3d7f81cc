// vertex_ranks.h: a wide node's vertex IDs in rank order, for the core's
// index of a node's list. The IDs are kept in blocks of a bounded size, so
// that an insert or a removal in the middle moves one block rather than the
// whole list; a vertex's rank comes from its block's start and its place in
// that block. A block splits in two when it outgrows kMaxBlock and is given
// up when it empties; after either, and after every insert or removal, only
// the blocks from the changed one on get new starts, so an edit costs a
// block's length plus the number of blocks. Internal to the core, and all
// inline: no symbol of it leaves the library.
#ifndef VD_VERTEX_RANKS_H
#define VD_VERTEX_RANKS_H

// Only the core's own files (and its tests) include this header.
#ifndef VD_CORE_INTERNALS
#error "core/internal/ is private to the graph core: include vandrel.h or vandrel_impl.h"
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

class vd_VertexRanks {
 public:
  int Size() const { return size; }
  // The vertex at rank (from 1), or -1 outside 1..Size().
  int At(int rank) const;
  // The rank of vertexID, or -1 when it is not held.
  int RankOf(int vertexID) const;
  // The vertex at the last rank, or -1 when empty.
  int Last() const;
  // Puts vertexID at rank (1..Size()+1), moving the later ones up by one;
  // false, changing nothing, for a rank outside that range or a vertex
  // already held (or a negative ID).
  bool Insert(int rank, int vertexID);
  // Takes out the vertex at rank, moving the later ones down by one; the
  // vertex taken, or -1 for a rank outside 1..Size().
  int Erase(int rank);
  void Reserve(size_t count);
  // Calls visit(vertexID) for each vertex in rank order.
  template <typename Visit>
  void ForEach(Visit visit) const {
    for (int number : order)
      for (int vertexID : blocks[number].ids) visit(vertexID);
  }

 private:
  static constexpr size_t kMaxBlock = 1024;

  // A vertex ID to its block's number: open addressing with linear probing
  // and backward-shift removal, no allocation per entry.
  class BlockOf {
   public:
    int Find(int vertexID) const;
    void Set(int vertexID, int number);
    void Remove(int vertexID);
    void Reserve(size_t count);

   private:
    struct Slot {
      int key = -1;
      int value = 0;
    };
    size_t Home(int key) const;
    void Grow(size_t slotCount);
    std::vector<Slot> slots;
    size_t used = 0;
  };

  struct Block {
    std::vector<int> ids;
    int start = 0;     // the ranks before this block
    int position = 0;  // index in order
  };

  // The block and the index in it that hold rank, for 1 <= rank <= size.
  void Locate(int rank, int* number, int* offset) const;
  // Recomputes starts and positions from order's index `from` on.
  void Renumber(size_t from);
  int NewBlock();

  std::vector<Block> blocks;  // by block number
  std::vector<int> order;     // block numbers in rank order
  std::vector<int> spare;     // numbers of emptied blocks
  BlockOf blockOf;
  int size = 0;
};

// --- Vertex to block ---------------------------------------------------------

inline size_t vd_VertexRanks::BlockOf::Home(int key) const {
  uint64_t hash = static_cast<uint32_t>(key) * 0x9E3779B97F4A7C15ull;
  return static_cast<size_t>(hash ^ (hash >> 29)) & (slots.size() - 1);
}

inline int vd_VertexRanks::BlockOf::Find(int vertexID) const {
  if (slots.empty() || vertexID < 0) return -1;
  for (size_t i = Home(vertexID);; i = (i + 1) & (slots.size() - 1)) {
    if (slots[i].key == vertexID) return slots[i].value;
    if (slots[i].key < 0) return -1;
  }
}

inline void vd_VertexRanks::BlockOf::Set(int vertexID, int number) {
  if (2 * (used + 1) > slots.size()) Grow(slots.empty() ? 64 : 2 * slots.size());
  size_t i = Home(vertexID);
  while (slots[i].key >= 0 && slots[i].key != vertexID) i = (i + 1) & (slots.size() - 1);
  if (slots[i].key < 0) ++used;
  slots[i].key = vertexID;
  slots[i].value = number;
}

inline void vd_VertexRanks::BlockOf::Remove(int vertexID) {
  if (slots.empty() || vertexID < 0) return;
  const size_t mask = slots.size() - 1;
  size_t i = Home(vertexID);
  while (slots[i].key != vertexID) {
    if (slots[i].key < 0) return;
    i = (i + 1) & mask;
  }
  // Backward shift: each later entry of the run moves into the hole when the
  // hole lies between its home and where it stands, so no lookup stops early.
  for (size_t j = (i + 1) & mask; slots[j].key >= 0; j = (j + 1) & mask) {
    size_t home = Home(slots[j].key);
    bool movable = i <= j ? (home <= i || home > j) : (home <= i && home > j);
    if (movable) {
      slots[i] = slots[j];
      i = j;
    }
  }
  slots[i] = Slot();
  --used;
}

inline void vd_VertexRanks::BlockOf::Reserve(size_t count) {
  size_t slotCount = slots.empty() ? 64 : slots.size();
  while (2 * count > slotCount) slotCount *= 2;
  if (slotCount > slots.size()) Grow(slotCount);
}

inline void vd_VertexRanks::BlockOf::Grow(size_t slotCount) {
  std::vector<Slot> old(slotCount);
  old.swap(slots);
  used = 0;
  for (const Slot& slot : old)
    if (slot.key >= 0) Set(slot.key, slot.value);
}

// --- Blocks ----------------------------------------------------------------------

inline void vd_VertexRanks::Locate(int rank, int* number, int* offset) const {
  // The last block whose start lies before rank.
  auto after = std::upper_bound(order.begin(), order.end(), rank - 1,
                                [this](int r, int n) { return r < blocks[n].start; });
  *number = *(after - 1);
  *offset = rank - 1 - blocks[*number].start;
}

inline void vd_VertexRanks::Renumber(size_t from) {
  int start = from == 0 ? 0 : blocks[order[from - 1]].start +
                                  static_cast<int>(blocks[order[from - 1]].ids.size());
  for (size_t i = from; i < order.size(); ++i) {
    Block& block = blocks[order[i]];
    block.start = start;
    block.position = static_cast<int>(i);
    start += static_cast<int>(block.ids.size());
  }
}

inline int vd_VertexRanks::NewBlock() {
  if (!spare.empty()) {
    int number = spare.back();
    spare.pop_back();
    return number;
  }
  blocks.emplace_back();
  return static_cast<int>(blocks.size()) - 1;
}

inline int vd_VertexRanks::At(int rank) const {
  if (rank < 1 || rank > size) return -1;
  int number = 0, offset = 0;
  Locate(rank, &number, &offset);
  return blocks[number].ids[static_cast<size_t>(offset)];
}

inline int vd_VertexRanks::RankOf(int vertexID) const {
  int number = blockOf.Find(vertexID);
  if (number < 0) return -1;
  const Block& block = blocks[number];
  auto found = std::find(block.ids.begin(), block.ids.end(), vertexID);
  if (found == block.ids.end()) return -1;
  return block.start + static_cast<int>(found - block.ids.begin()) + 1;
}

inline int vd_VertexRanks::Last() const {
  return size == 0 ? -1 : blocks[order.back()].ids.back();
}

inline bool vd_VertexRanks::Insert(int rank, int vertexID) {
  if (rank < 1 || rank > size + 1 || vertexID < 0 || blockOf.Find(vertexID) >= 0) return false;
  if (order.empty()) {
    order.push_back(NewBlock());
    blocks[order[0]].position = 0;
  }
  int number = 0, offset = 0;
  if (rank == size + 1) {
    number = order.back();
    offset = static_cast<int>(blocks[number].ids.size());
  } else {
    Locate(rank, &number, &offset);
  }
  std::vector<int>& ids = blocks[number].ids;
  ids.insert(ids.begin() + offset, vertexID);
  blockOf.Set(vertexID, number);
  ++size;
  size_t position = static_cast<size_t>(blocks[number].position);
  if (ids.size() > kMaxBlock) {
    // The second half becomes a block of its own, right after this one.
    int half = NewBlock();
    std::vector<int>& moved = blocks[half].ids;  // blocks no longer grows below
    std::vector<int>& kept = blocks[number].ids;
    moved.assign(kept.begin() + static_cast<long>(kept.size() / 2), kept.end());
    kept.resize(kept.size() / 2);
    for (int id : moved) blockOf.Set(id, half);
    order.insert(order.begin() + static_cast<long>(position) + 1, half);
  }
  Renumber(position);
  return true;
}

inline int vd_VertexRanks::Erase(int rank) {
  if (rank < 1 || rank > size) return -1;
  int number = 0, offset = 0;
  Locate(rank, &number, &offset);
  Block& block = blocks[number];
  int vertexID = block.ids[static_cast<size_t>(offset)];
  block.ids.erase(block.ids.begin() + offset);
  blockOf.Remove(vertexID);
  --size;
  size_t position = static_cast<size_t>(block.position);
  if (block.ids.empty()) {
    order.erase(order.begin() + static_cast<long>(position));
    std::vector<int>().swap(block.ids);
    spare.push_back(number);
  }
  Renumber(position);
  return vertexID;
}

inline void vd_VertexRanks::Reserve(size_t count) { blockOf.Reserve(count); }

#endif  // VD_VERTEX_RANKS_H
