// node_impl.cc: the node object itself: construction and release, validity,
// small accessors, the name and rank lookups every vertex operation uses, and
// the vertex-ID cache. Cache entries always describe the node's current list:
// every change of ranks or names flushes them before anything new is cached.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "node_internal.h"
#include "vandrel_impl.h"
#include "vd_hashtable.h"

namespace {

// Slots of the by-rank cache at its first write: most nodes hold fewer.
constexpr size_t kFirstRankSlots = 16;

// A vertex-ID cache key: two words.
struct CacheKey {
  vd_HashWord words[2];
  CacheKey(int first, int second) : words{first, second} {}
};

int WordOf(const vd_HashEntry* entry) {
  return static_cast<int>(reinterpret_cast<intptr_t>(entry->value));
}

void* ValueWord(int value) {
  return reinterpret_cast<void*>(static_cast<intptr_t>(value));
}

void FreeTable(vd_HashTable* table) {
  if (!table) return;
  vd_DeleteHashTable(table);
  std::free(table);
}

}  // namespace

vd_NodeImpl::vd_NodeImpl(vd_StorageImpl* owner, int id)
    : cachingPolicy(0),
      nodeID(id),
      storage(owner),
      vertexIDCache(nullptr),
      cachePopulated(false) {}

vd_NodeImpl::~vd_NodeImpl() {
  if (storage) {
    vd_StorageImpl* owner = storage;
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
  FreeTable(vertexIDCache);
  vertexIDCache = nullptr;
}

bool vd_NodeImpl::IsValid() const {
  return storage && storage->IsValid() && storage->DriverIsValidNodeID(nodeID);
}

vd_RefKind vd_NodeImpl::Kind() const { return VD_RKNODE; }

vd_StorageImpl* vd_NodeImpl::GetStorage() const { return storage; }

int vd_NodeImpl::GetUniqueID() const {
  return storage ? nodeID : VD_NODENOTFOUND;
}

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
  if (held && !owner->DriverIsDetachedNode(heldNodeID))
    held->ClearFlags(VD_FLAGDETACHREPORTED);
}

// --- Lookups ----------------------------------------------------------------

int vd_NodeImpl::LookupVertexByName(const char* name, int nth, bool create,
                                    bool cacheAnswer) {
  vd_StorageImpl* s = vd_ReadableStorage(storage);
  if (!s || !name) return -1;
  int nameID = s->InternName(name, create);
  if (nameID < 0) return -1;
  int vertexID = GetCachedVertexIDByName(nameID, nth);
  if (vertexID >= 0) return vertexID;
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
  int vertexID = GetCachedVertexIDByRank(rank);
  if (vertexID >= 0) return vertexID;
  // A walk by rank has the rank before cached: one step from there rather
  // than a walk from the first vertex, which made such a walk quadratic.
  int previous = rank > 1 ? GetCachedVertexIDByRank(rank - 1) : -1;
  if (previous >= 0 && rank <= s->DriverVertexCount(nodeID))
    vertexID = s->DriverNextVertexID(previous);
  else
    vertexID = s->DriverVertexIDByRank(nodeID, rank);
  if (vertexID < 0) return -1;
  // Only the rank's entry: the reverse one, which a rank walk never reads,
  // doubled the cost of every step.
  if (cacheAnswer) CacheVertexIDByRank(rank, vertexID);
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

void vd_NodeImpl::PreCache(int policy) {
  vd_StorageImpl* s = vd_ReadableStorage(storage);
  if (policy == 0 || !s || !s->CachingVertexIDs()) return;
  // Occurrences seen so far, per name ID.
  vd_HashTable* seen = vd_NewHashTable(VD_HASHONEWORDKEYS);
  if (!seen) return;
  // A sound list holds the node's count of vertices; a damaged one may loop,
  // and priming must end all the same.
  const int count = s->DriverVertexCount(nodeID);
  int rank = 1;
  for (int vertexID = GetFirstVertexID(); vertexID != -1 && rank <= count;
       vertexID = s->DriverNextVertexID(vertexID), ++rank) {
    if (policy & VD_CACHEBYNAME) {
      int nameID = s->DriverVertexNameID(vertexID);
      int isNew = 0;
      vd_HashEntry* entry = vd_EnterHashEntry(
          seen, vd_WordKey(static_cast<vd_HashWord>(nameID)), &isNew);
      if (entry) {
        int occurrence = isNew ? 1 : WordOf(entry) + 1;
        entry->value = ValueWord(occurrence);
        CacheVertexIDByName(nameID, occurrence, vertexID);
      }
    }
    if (policy & VD_CACHEBYRANK) {
      CacheVertexIDByRank(rank, vertexID);
      CacheVertexRankByID(vertexID, rank);
    }
  }
  FreeTable(seen);
}

// --- The cache --------------------------------------------------------------

void vd_NodeImpl::FlushCache() {
  if (cachePopulated) {
    // Dropped whole; the next write makes a fresh table.
    FreeTable(vertexIDCache);
    vertexIDCache = nullptr;
    vertexIDsByRank.clear();
  }
  cachePopulated = false;
  if (cachingPolicy != 0) PreCache();
}

namespace {

int ReadCache(vd_HashTable* cache, int first, int second) {
  if (!cache) return -1;
  CacheKey key(first, second);
  vd_HashEntry* entry = vd_LookupHashEntry(cache, key.words);
  return entry ? WordOf(entry) : -1;
}

}  // namespace

int vd_NodeImpl::GetCachedVertexIDByName(int nameID, int nth) const {
  if (nameID < 0 || nth < 1) return -1;
  return ReadCache(vertexIDCache, nth, nameID);
}

int vd_NodeImpl::GetCachedVertexIDByRank(int rank) const {
  if (rank < 1 || static_cast<size_t>(rank) > vertexIDsByRank.size())
    return -1;
  return vertexIDsByRank[static_cast<size_t>(rank) - 1];
}

int vd_NodeImpl::GetCachedVertexRankByID(int vertexID) const {
  if (vertexID < 0) return -1;
  return ReadCache(vertexIDCache, vertexID, VD_CACHEKEYVERTEX);
}

namespace {

// Writes one entry; the first write of a key wins. False when nothing could
// be written.
bool WriteCache(vd_HashTable*& cache, int first, int second, int value) {
  if (!cache) {
    cache = vd_NewHashTable(2);
    if (!cache) return false;
  }
  CacheKey key(first, second);
  int isNew = 0;
  vd_HashEntry* entry = vd_EnterHashEntry(cache, key.words, &isNew);
  if (!entry) return false;
  if (isNew) entry->value = ValueWord(value);
  return true;
}

}  // namespace

void vd_NodeImpl::CacheVertexIDByName(int nameID, int nth, int vertexID) {
  if (!storage || !storage->CachingVertexIDs()) return;
  if (nameID < 0 || nth < 1 || vertexID < 0) return;
  if (WriteCache(vertexIDCache, nth, nameID, vertexID)) cachePopulated = true;
}

void vd_NodeImpl::CacheVertexIDByRank(int rank, int vertexID) {
  if (!storage || !storage->CachingVertexIDs()) return;
  if (rank < 1 || vertexID < 0) return;
  size_t index = static_cast<size_t>(rank) - 1;
  if (index >= vertexIDsByRank.size()) {
    // Grown by doubling from a small start, not a slot at a time: a walk
    // by rank would otherwise reallocate at each of a node's first ranks.
    size_t wanted = std::max<size_t>(
        {index + 1, 2 * vertexIDsByRank.size(), kFirstRankSlots});
    vertexIDsByRank.resize(wanted, -1);
  }
  // The first write of a rank wins, as in the table.
  if (vertexIDsByRank[index] < 0) vertexIDsByRank[index] = vertexID;
  cachePopulated = true;
}

void vd_NodeImpl::CacheVertexRankByID(int vertexID, int rank) {
  if (!storage || !storage->CachingVertexIDs()) return;
  if (vertexID < 0 || rank < 1) return;
  if (WriteCache(vertexIDCache, vertexID, VD_CACHEKEYVERTEX, rank))
    cachePopulated = true;
}
