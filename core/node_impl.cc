// node_impl.cc: the node object itself: construction and release, validity,
// small accessors, the name and rank lookups every vertex operation uses, and
// the vertex-ID cache. Cache entries always describe the node's current list:
// every change of ranks or names flushes them before anything new is cached.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "internal/node_internal.h"
#include "vandrel_impl.h"
#include "internal/vertex_ranks.h"

namespace {

// Nodes of at least this many vertices keep an index of their list; below
// it a walk along the list costs about what a probe does, and the index's
// memory would outweigh the time it spares.
constexpr int kWideNode = 64;

// An open-addressing map from 64-bit keys to ints in one array: no
// allocation per entry, and a lookup touches one or two slots.
class FlatMap {
 public:
  int Find(uint64_t key) const {
    if (slots.empty()) return -1;
    for (size_t i = Hash(key) & mask;; i = (i + 1) & mask) {
      if (slots[i].key == key) return slots[i].value;
      if (slots[i].key == kEmpty) return -1;
    }
  }
  // Enters key with value; an existing key keeps its value. Returns the
  // value the key has.
  int Enter(uint64_t key, int value) {
    if (2 * (used + 1) > slots.size()) Grow();
    size_t i = Hash(key) & mask;
    while (slots[i].key != kEmpty) {
      if (slots[i].key == key) return slots[i].value;
      i = (i + 1) & mask;
    }
    slots[i].key = key;
    slots[i].value = value;
    ++used;
    return value;
  }
  void Set(uint64_t key, int value) {
    if (2 * (used + 1) > slots.size()) Grow();
    size_t i = Hash(key) & mask;
    while (slots[i].key != kEmpty && slots[i].key != key) i = (i + 1) & mask;
    if (slots[i].key == kEmpty) ++used;
    slots[i].key = key;
    slots[i].value = value;
  }
  void Reserve(size_t entries) {
    while (2 * entries > slots.size()) Grow();
  }

 private:
  static constexpr uint64_t kEmpty = ~uint64_t(0);
  struct Slot {
    uint64_t key = kEmpty;
    int value = 0;
  };
  static size_t Hash(uint64_t key) {
    key *= 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(key ^ (key >> 29));
  }
  void Grow() {
    std::vector<Slot> old;
    old.swap(slots);
    slots.resize(old.empty() ? 64 : 2 * old.size());
    mask = slots.size() - 1;
    used = 0;
    for (const Slot& slot : old)
      if (slot.key != kEmpty) Enter(slot.key, slot.value);
  }

  std::vector<Slot> slots;
  size_t mask = 0;
  size_t used = 0;
};

uint64_t NameKey(int nameID, int nth) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(nameID)) << 32) | static_cast<uint32_t>(nth);
}

uint64_t IDKey(int id) { return static_cast<uint32_t>(id); }

}  // namespace

// The index of a wide node's list as it is: vertex IDs by rank and ranks by
// vertex ID, and vertex IDs by (name ID, occurrence) and occurrences by name.
// An edit in the middle moves the occurrences after it, so it leaves the
// name part to be made again from the ranks at the next lookup by name.
struct vd_NodeImpl::WideCache {
  vd_VertexRanks ranks;
  FlatMap byName;
  FlatMap nameCount;
  bool namesCurrent = true;

  void Append(int vertexID, int nameID) {
    ranks.Insert(ranks.Size() + 1, vertexID);
    if (namesCurrent) AddName(vertexID, nameID);
  }
  void AddName(int vertexID, int nameID) {
    if (nameID < 0) return;
    int nth = nameCount.Find(IDKey(nameID)) + 1;
    if (nth < 1) nth = 1;
    nameCount.Set(IDKey(nameID), nth);
    byName.Enter(NameKey(nameID, nth), vertexID);
  }
  void MakeNames(vd_StorageImpl* s) {
    byName = FlatMap();
    nameCount = FlatMap();
    byName.Reserve(static_cast<size_t>(ranks.Size()));
    ranks.ForEach([&](int vertexID) { AddName(vertexID, s->DriverVertexNameID(vertexID)); });
    namesCurrent = true;
  }
};

// A program may hold an object for every node: on 64-bit systems it takes
// the allocator's 64-byte blocks (past 56 bytes it would take 80).
static_assert(sizeof(void*) != 8 || sizeof(vd_NodeImpl) <= 56, "node objects grew");

vd_NodeImpl::vd_NodeImpl(vd_StorageImpl* owner, int id)
    : cachePopulated(false),
      cachingPolicy(0),
      nodeID(id),
      storage(owner),
      wideCache(nullptr),
      lastRank(0),
      lastVertexID(-1) {}

vd_NodeImpl::~vd_NodeImpl() {
  if (storage) {
    // The collection below fires detach events, whose callbacks may drop
    // the storage's last handle.
    vd_StorageInUse owner(storage);
    owner->ForgetNode(nodeID);
    storage = nullptr;
    if (owner->IsValid() && owner->DriverIsDetachedNode(nodeID) &&
        nodeID != owner->DriverGetRootNodeID()) {
      owner->RegisterUnreachableNodeID(nodeID);
      bool mayModify = (owner->GetPermissions() & VD_PERMMODIFY) != 0;
      if (owner->GetState() & VD_AUTOGC) {
        if (mayModify) {
          owner->DriverDoGC(VD_GCRRELEASE);
          owner->MarkUnstable();
        }
      } else if (mayModify) {
        owner->DriverSetNeedsGC(true);
      }
    }
  }
  delete wideCache;
  wideCache = nullptr;
}

bool vd_NodeImpl::IsValid() const {
  return storage && storage->IsValid() && storage->DriverIsValidNodeID(nodeID);
}

vd_RefKind vd_NodeImpl::Kind() const { return VD_RKNODE; }

vd_StorageImpl* vd_NodeImpl::GetStorage() const { return storage; }

int vd_NodeImpl::GetUniqueID() const { return storage ? nodeID : VD_NODENOTFOUND; }

bool vd_NodeImpl::IsRoot() const {
  vd_StorageImpl* s = vd_ReadableStorage(storage);
  return s && s->DriverGetRootNodeID() == nodeID;
}

int vd_NodeImpl::GetNodeID() const { return nodeID; }

void vd_NodeImpl::SetStorage(vd_StorageImpl* owner) { storage = owner; }

int vd_NodeImpl::GetFirstVertexID() const {
  vd_StorageImpl* s = vd_ReadableStorage(storage);
  return s ? s->DriverFirstVertexID(nodeID) : -1;
}

int vd_NodeImpl::GetLastVertexID() const {
  vd_StorageImpl* s = vd_ReadableStorage(storage);
  return s ? s->DriverLastVertexID(nodeID) : -1;
}

void vd_NodeImpl::NoteNodeAttached(vd_StorageImpl* owner, int heldNodeID) {
  // A detachment reported earlier is over once the node is attached again, so
  // the next one is reported, whichever path attached it.
  vd_NodeImpl* held = owner->FindReferencedNode(heldNodeID);
  if (held && !owner->DriverIsDetachedNode(heldNodeID)) held->ClearFlags(VD_FLAGDETACHREPORTED);
}

// --- Lookups ----------------------------------------------------------------

int vd_NodeImpl::LookupVertexByName(const char* name, int nth, bool create, bool cacheAnswer) {
  vd_StorageImpl* s = vd_ReadableStorage(storage);
  if (!s || !name) return -1;
  int nameID = s->InternName(name, create);
  if (nameID < 0) return -1;
  PrepareWideCache(s, cacheAnswer);
  PrepareNameIndex(s);
  int vertexID = GetCachedVertexIDByName(nameID, nth);
  if (vertexID >= 0) return vertexID;
  // An index describes the whole list: what it lacks does not exist.
  if (wideCache) return -1;
  int rank = -1;
  vertexID = s->DriverVertexIDByName(nodeID, nameID, nth, rank);
  if (vertexID < 0) return -1;
  if (cacheAnswer) {
    CacheVertexIDByName(nameID, nth, vertexID);
    CacheVertexIDByRank(rank, vertexID);
    CacheVertexRankByID(vertexID, rank);
  }
  return vertexID;
}

int vd_NodeImpl::LookupVertexByRank(int rank, bool cacheAnswer) {
  vd_StorageImpl* s = vd_ReadableStorage(storage);
  if (!s) return -1;
  // A narrow node has no index to keep: its count alone, asked once per
  // step of a walk, without the index's bookkeeping.
  int count = wideCache ? -1 : s->DriverVertexCount(nodeID);
  if (count < 0 || count >= kWideNode) count = PrepareWideCache(s, cacheAnswer);
  if (wideCache) {
    const int vertexID = GetCachedVertexIDByRank(rank);
    return vertexID >= 0 ? vertexID : -1;
  }
  if (rank >= 1 && rank == lastRank && lastVertexID >= 0) return lastVertexID;
  // A walk by rank has the rank before cached: one step from there rather
  // than a walk from the first vertex, which made such a walk quadratic.
  int vertexID;
  s->stepFacts.vertexID = -1;
  if (lastRank >= 1 && rank == lastRank + 1 && rank <= count)
    vertexID = s->DriverNextVertexID(lastVertexID);
  else
    vertexID = s->DriverVertexIDByRank(nodeID, rank);
  if (vertexID < 0) return -1;
  // Only the rank's entry: the reverse one, which a rank walk never reads,
  // doubled the cost of every step.
  if (cacheAnswer && s->CachingVertexIDs()) {
    lastRank = rank;
    lastVertexID = vertexID;
    cachePopulated = true;
  }
  return vertexID;
}

// --- Caching policy and priming ---------------------------------------------

int vd_NodeImpl::SetAdvisoryCachingPolicy(bool set, int bits) {
  int old = cachingPolicy;
  cachingPolicy = set ? (old | bits) : (old & ~bits);
  return old;
}

int vd_NodeImpl::GetAdvisoryCachingPolicy() const { return cachingPolicy; }

void vd_NodeImpl::PreCache() { PreCache(VD_CACHEBYNAME | VD_CACHEBYRANK); }

// Priming makes the index of a wide node, which holds every kind of entry; a
// narrow node has nothing to prime.
void vd_NodeImpl::PreCache(int policy) {
  vd_StorageImpl* s = vd_ReadableStorage(storage);
  if (policy == 0 || !s) return;
  PrepareWideCache(s, true);
}

int vd_NodeImpl::PrepareWideCache(vd_StorageImpl* s, bool mayMake) {
  const int count = s->DriverVertexCount(nodeID);
  if (wideCache) {
    const int indexed = wideCache->ranks.Size();
    if (indexed == count) return count;
    // A vertex moved onto the end from elsewhere leaves the list as it was
    // with one more at the end: the index learns it rather than starting
    // again. Anything else makes a new index.
    int last = s->DriverLastVertexID(nodeID);
    if (count == indexed + 1 && last >= 0 && indexed > 0 &&
        s->DriverPrevVertexID(last) == wideCache->ranks.Last() &&
        wideCache->ranks.RankOf(last) < 0) {
      wideCache->Append(last, s->DriverVertexNameID(last));
      return count;
    }
    delete wideCache;
    wideCache = nullptr;
  }
  if (!mayMake || count < kWideNode || !s->CachingVertexIDs()) return count;
  WideCache* index = new (std::nothrow) WideCache;
  if (!index) return count;
  index->ranks.Reserve(static_cast<size_t>(count));
  index->byName.Reserve(static_cast<size_t>(count));
  // A sound list holds the node's count of vertices; a damaged one may loop
  // or end early, and an index that does not hold the count is not kept.
  int rank = 1;
  for (int vertexID = GetFirstVertexID(); vertexID != -1 && rank <= count;
       vertexID = s->DriverNextVertexID(vertexID), ++rank)
    index->Append(vertexID, s->DriverVertexNameID(vertexID));
  if (index->ranks.Size() != count) {
    delete index;
    return count;
  }
  wideCache = index;
  lastRank = 0;
  lastVertexID = -1;
  cachePopulated = true;
  return count;
}

void vd_NodeImpl::PrepareNameIndex(vd_StorageImpl* s) {
  if (wideCache && !wideCache->namesCurrent) wideCache->MakeNames(s);
}

// A wide node's index names the vertex the new one follows: the driver then
// appends the vertex and moves it after that one, where placing it by rank
// would walk the list up to the rank.
int vd_NodeImpl::PlaceNewVertex(vd_StorageImpl* s, vd_InsertOrder io, int& rank) {
  int afterRank = 0;
  if (io == VD_IOAFTER) afterRank = rank;
  if (io == VD_IOAT || io == VD_IOBEFORE) afterRank = rank - 1;
  if (afterRank >= 1 && wideCache) PrepareWideCache(s, false);
  const int after = afterRank >= 1 && wideCache ? wideCache->ranks.At(afterRank) : -1;
  if (after < 0) return s->DriverAddVertex(nodeID, io, rank);
  const bool last = afterRank == wideCache->ranks.Size();
  int appendedRank = 0;
  int vertexID = s->DriverAddVertex(nodeID, VD_IOLAST, appendedRank);
  // A damaged end link refuses the append; the placement by rank may not.
  if (vertexID < 0) return s->DriverAddVertex(nodeID, io, rank);
  if (!last && !s->DriverMoveVertexAfter(vertexID, after, afterRank)) {
    s->DriverDetachVertex(vertexID);
    s->DriverSetNeedsGC(true);
    return -1;
  }
  rank = afterRank + 1;
  return vertexID;
}

void vd_NodeImpl::NoteInsertedVertex(int rank, int vertexID) {
  // The index holds the list before the insert: one vertex fewer, and the
  // new vertex's predecessor at rank - 1.
  vd_StorageImpl* s = vd_ReadableStorage(storage);
  if (wideCache && s && s->CachingVertexIDs() &&
      wideCache->ranks.Size() + 1 == s->DriverVertexCount(nodeID) && rank >= 1 &&
      s->DriverPrevVertexID(vertexID) == (rank == 1 ? -1 : wideCache->ranks.At(rank - 1)) &&
      wideCache->ranks.Insert(rank, vertexID)) {
    wideCache->namesCurrent = false;
    return;
  }
  FlushCache();
}

vd_NodeImpl::IndexAside::IndexAside(vd_NodeImpl* node)
    : index(nullptr), stamp(node && node->storage ? node->storage->GetTimeStamp() : INT_MAX) {
  if (!node) return;
  index = node->wideCache;
  node->wideCache = nullptr;
  node->DropCache();
}

vd_NodeImpl::IndexAside::~IndexAside() { delete index; }

void vd_NodeImpl::IndexAside::Return(vd_NodeImpl* node, int removedVertexID) {
  if (!node) return;
  vd_StorageImpl* s = vd_ReadableStorage(node->storage);
  // A saturated stamp no longer tells whether something changed.
  if (index && s && !node->wideCache && stamp < INT_MAX && s->GetTimeStamp() == stamp) {
    const int rank = index->ranks.RankOf(removedVertexID);
    if (rank >= 1 && index->ranks.Erase(rank) == removedVertexID &&
        index->ranks.Size() == s->DriverVertexCount(node->nodeID)) {
      node->DropCache();
      index->namesCurrent = false;
      node->wideCache = index;
      node->cachePopulated = true;
      index = nullptr;
      return;
    }
  }
  node->FlushCache();
}

// --- The cache --------------------------------------------------------------

void vd_NodeImpl::DropCache() {
  delete wideCache;
  wideCache = nullptr;
  lastRank = 0;
  lastVertexID = -1;
  cachePopulated = false;
}

void vd_NodeImpl::FlushCache() {
  DropCache();
  if (cachingPolicy != 0) PreCache();
}

int vd_NodeImpl::GetCachedVertexIDByName(int nameID, int nth) const {
  if (nameID < 0 || nth < 1 || !wideCache) return -1;
  return wideCache->byName.Find(NameKey(nameID, nth));
}

int vd_NodeImpl::GetCachedVertexIDByRank(int rank) const {
  if (rank < 1) return -1;
  if (wideCache) {
    return wideCache->ranks.At(rank);
  }
  return rank == lastRank ? lastVertexID : -1;
}

int vd_NodeImpl::GetCachedVertexRankByID(int vertexID) const {
  if (vertexID < 0 || !wideCache) return -1;
  return wideCache->ranks.RankOf(vertexID);
}

// An index holds every entry of the list it was made from, and a narrow
// node keeps no names: such a write has nothing to add.
void vd_NodeImpl::CacheVertexIDByName(int, int, int) {}

void vd_NodeImpl::CacheVertexIDByRank(int rank, int vertexID) {
  if (!storage || !storage->CachingVertexIDs()) return;
  if (rank < 1 || vertexID < 0) return;
  if (wideCache) {
    if (rank == wideCache->ranks.Size() + 1 && wideCache->ranks.RankOf(vertexID) < 0 &&
        storage->DriverVertexCount(nodeID) == rank)
      wideCache->Append(vertexID, storage->DriverVertexNameID(vertexID));
    return;
  }
  lastRank = rank;
  lastVertexID = vertexID;
  cachePopulated = true;
}

void vd_NodeImpl::CacheVertexRankByID(int, int) {}
