// node_objects.h: a storage's node objects by node ID. One array of slots,
// each an ID and its object, found by open addressing with linear probing:
// a lookup touches one or two slots of one array, and no entry is allocated
// on its own. A removed entry leaves a marker until the next growth, so that
// a walk by slot may remove the entry it has just handed out. The array
// grows (and sheds the markers) only when an entry is entered, so a walk
// must not enter any. Nothing is kept for nodes that have no object.
// A marker names the ID it was left by: an ID entered again takes the first
// free slot from its home, never one past its marker, so a lookup that meets
// its own ID's marker may stop there instead of crossing every marker after
// it (a run of removed consecutive IDs would otherwise be read whole).
#ifndef VD_NODE_OBJECTS_H
#define VD_NODE_OBJECTS_H

// Only the core's own files (and its tests) include this header.
#ifndef VD_CORE_INTERNALS
#error "core/internal/ is private to the graph core: include vandrel.h or vandrel_impl.h"
#endif

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

class vd_NodeImpl;

class vd_NodeObjectTable {
 public:
  vd_NodeObjectTable() = default;
  ~vd_NodeObjectTable() { FreeSlots(slots); }
  vd_NodeObjectTable(const vd_NodeObjectTable&) = delete;
  vd_NodeObjectTable& operator=(const vd_NodeObjectTable&) = delete;

  // Whether nodeID has an entry, and its object (which may be NULL).
  bool Contains(int nodeID) const { return Find(nodeID) >= 0; }
  vd_NodeImpl* Object(int nodeID) const {
    const long slot = Find(nodeID);
    return slot >= 0 ? slots[slot].object : nullptr;
  }
  // The object cell of nodeID's entry, made with NULL when missing (*isNew
  // tells which); NULL when the array cannot grow, or for a negative ID.
  vd_NodeImpl** Enter(int nodeID, bool* isNew);
  // Whether the slots outgrow what a processor's caches keep: only then do
  // lookups pay for being started ahead.
  bool IsLarge() const { return capacity * sizeof(Slot) > (size_t(1) << 20); }
  // Starts reading the slot where nodeID's lookup begins; changes nothing.
  void Prefetch(int nodeID) const {
    if (capacity != 0 && nodeID >= 0) __builtin_prefetch(&slots[Home(nodeID)]);
  }
  // Removes nodeID's entry; false when it had none.
  bool Remove(int nodeID);
  size_t Size() const { return live; }
  // Gives the array back once no entry is left (a storage cut everything
  // loose), so that later walks do not pass over its empty slots.
  void ReleaseIfEmpty() {
    if (live != 0) return;
    FreeSlots(slots);
    slots = nullptr;
    capacity = 0;
    shift = 60;
    removed = 0;
  }

  // A walk: the first slot at or after `slot` that holds an entry, or -1.
  long NextEntry(long slot) const {
    for (; slot >= 0 && static_cast<size_t>(slot) < capacity; ++slot)
      if (slots[slot].id >= 0) return slot;
    return -1;
  }
  int IDAt(long slot) const { return slots[slot].id; }
  vd_NodeImpl* ObjectAt(long slot) const { return slots[slot].object; }
  void RemoveAt(long slot) {
    slots[slot].id = MarkerOf(slots[slot].id);
    slots[slot].object = nullptr;
    --live;
    ++removed;
  }

 private:
  // Slot IDs: an entry's ID (>= 0), kEmpty, or a marker (any other
  // negative), which names its ID unless that is too large to be named.
  static constexpr int kEmpty = -1;
  static constexpr int kRemoved = -2;
  static int MarkerOf(int nodeID) { return nodeID <= INT_MAX - 3 ? -3 - nodeID : kRemoved; }
  struct Slot {
    int id = kEmpty;
    vd_NodeImpl* object = nullptr;
  };

  size_t Home(int nodeID) const {
    // Consecutive IDs take consecutive slots, so that a walk over nodes made
    // one after another (a tree's children, a build's order) reads the array
    // in order; each run of `capacity` IDs starts at its own place, drawn by
    // Fibonacci hashing, so that IDs far apart in steps of the capacity do
    // not meet.
    const uint64_t id = static_cast<uint32_t>(nodeID);
    const uint64_t run = id >> (64 - shift);
    return static_cast<size_t>((id + ((run * 0x9E3779B97F4A7C15ull) >> shift)) & (capacity - 1));
  }
  long Find(int nodeID) const {
    if (capacity == 0 || nodeID < 0) return -1;
    const int marker = MarkerOf(nodeID);
    for (size_t i = Home(nodeID);; i = (i + 1) & (capacity - 1)) {
      const int id = slots[i].id;
      if (id == nodeID) return static_cast<long>(i);
      if (id == kEmpty || (id == marker && marker != kRemoved)) return -1;
    }
  }
  bool Grow();
  // `count` empty slots, or NULL when memory is short. A large array is read at
  // random (a walk asks for nodes anywhere): it takes huge pages where the
  // system offers them, so that a lookup costs a cache miss and no page walk.
  static Slot* NewSlots(size_t count);
  static void FreeSlots(Slot* array) { std::free(array); }

  Slot* slots = nullptr;
  size_t capacity = 0;  // a power of two, or 0
  int shift = 60;       // 64 - log2(capacity) once there is an array
  size_t live = 0;
  size_t removed = 0;
};

inline vd_NodeObjectTable::Slot* vd_NodeObjectTable::NewSlots(size_t count) {
  constexpr size_t kHugePage = size_t(2) << 20;
  const size_t bytes = count * sizeof(Slot);
  void* memory = nullptr;
  if (posix_memalign(&memory, bytes >= kHugePage ? kHugePage : 64, bytes) != 0) return nullptr;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Before the slots are written, so that their pages come huge.
  if (bytes >= kHugePage) madvise(memory, bytes - bytes % kHugePage, MADV_HUGEPAGE);
#endif
  Slot* array = static_cast<Slot*>(memory);
  for (size_t i = 0; i < count; ++i) new (&array[i]) Slot();
  return array;
}

inline bool vd_NodeObjectTable::Grow() {
  // Room for twice the live entries; markers are dropped.
  size_t newCapacity = 16;
  int newShift = 60;
  while (newCapacity < 2 * (live + 1)) {
    newCapacity *= 2;
    --newShift;
  }
  Slot* fresh = NewSlots(newCapacity);
  if (!fresh) return false;
  Slot* old = slots;
  const size_t oldCapacity = capacity;
  slots = fresh;
  capacity = newCapacity;
  shift = newShift;
  removed = 0;
  for (size_t i = 0; i < oldCapacity; ++i) {
    if (old[i].id < 0) continue;
    size_t j = Home(old[i].id);
    while (slots[j].id != kEmpty) j = (j + 1) & (capacity - 1);
    slots[j] = old[i];
  }
  FreeSlots(old);
  return true;
}

inline vd_NodeImpl** vd_NodeObjectTable::Enter(int nodeID, bool* isNew) {
  if (isNew) *isNew = false;
  if (nodeID < 0) return nullptr;
  const long found = Find(nodeID);
  if (found >= 0) return &slots[found].object;
  // Three quarters full at most, markers counted, so that every probe meets
  // an empty slot soon: with IDs spread evenly by the hash, a few slots on.
  if (4 * (live + removed + 1) > 3 * capacity && !Grow()) return nullptr;
  size_t i = Home(nodeID);
  while (slots[i].id >= 0) i = (i + 1) & (capacity - 1);
  if (slots[i].id != kEmpty) --removed;
  slots[i].id = nodeID;
  slots[i].object = nullptr;
  ++live;
  if (isNew) *isNew = true;
  return &slots[i].object;
}

inline bool vd_NodeObjectTable::Remove(int nodeID) {
  const long slot = Find(nodeID);
  if (slot < 0) return false;
  RemoveAt(slot);
  return true;
}

#endif  // VD_NODE_OBJECTS_H
