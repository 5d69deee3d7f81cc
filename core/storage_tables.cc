// storage_tables.cc: a storage's node, vertex and name tables. They keep at
// most one implementation object per node or vertex ID, held without a
// reference, and cache the driver's name records. Every member is a no-op
// with its not-found result when its table is missing or already deleted.
#include <cstdint>
#include <cstdlib>
#include <new>

#include "internal/node_objects.h"
#include "vandrel_impl.h"
#include "vd_hashtable.h"

namespace {

// IDOf reverses this cast, so the two must change together.
vd_HashKey IDKey(int id) { return vd_WordKey(static_cast<vd_HashWord>(id)); }

// The name table keeps the ID itself in the pointer-sized value slot, not an address, so deleting
// an entry leaves no other object to free.
int NameIDOf(const vd_HashEntry* entry) {
  return static_cast<int>(reinterpret_cast<intptr_t>(entry->value));
}

int IDOf(const vd_HashEntry* entry) { return static_cast<int>(entry->key.word); }

}  // namespace

void vd_StorageImpl::InitializeNameHash() { nameTable = vd_NewHashTable(VD_HASHTEXTKEYS); }

void vd_StorageImpl::InitializeNodeHash() { nodeTable = new (std::nothrow) vd_NodeObjectTable; }

void vd_StorageImpl::InitializeVertexHash() { vertexTable = vd_NewHashTable(VD_HASHONEWORDKEYS); }

vd_NodeImpl* vd_StorageImpl::FindOrCreateNode(int nodeID) {
  return FindOrCreateNode(nodeID, nullptr);
}

vd_NodeImpl* vd_StorageImpl::FindOrCreateNode(int nodeID, bool* created) {
  if (created) *created = false;
  if (!nodeTable) return nullptr;
  bool isNew = false;
  vd_NodeImpl** cell = nodeTable->Enter(nodeID, &isNew);
  if (!cell) return nullptr;
  if (!isNew) return *cell;
  vd_NodeImpl* node = new (std::nothrow) vd_NodeImpl(this, nodeID);
  if (!node) {
    nodeTable->Remove(nodeID);
    return nullptr;
  }
  *cell = node;
  if (created) *created = true;
  return node;
}

bool vd_StorageImpl::ManyNodeObjects() const { return nodeTable && nodeTable->IsLarge(); }

void vd_StorageImpl::PrefetchNode(int nodeID) const {
  if (nodeTable) nodeTable->Prefetch(nodeID);
}

void vd_StorageImpl::PrefetchNodeObject(int nodeID) const {
  vd_NodeImpl* node = nodeTable ? nodeTable->Object(nodeID) : nullptr;
  if (node) __builtin_prefetch(node, 1);
}

// The driver is asked about the ID before the table is touched, so an ID it rejects gets no
// object.
vd_NodeImpl* vd_StorageImpl::FindNode(int nodeID) {
  if (!IsValid() || !DriverIsValidNodeID(nodeID)) return nullptr;
  return FindOrCreateNode(nodeID);
}

vd_VertexImpl* vd_StorageImpl::GetVertex(int vertexID) {
  if (!IsValid() || !DriverIsValidVertexID(vertexID)) return nullptr;
  return FindOrCreateVertex(vertexID);
}

// One enter finds the object or makes its entry; the object comes from the
// memory of the last one released when there is some.
vd_VertexImpl* vd_StorageImpl::FindOrCreateVertex(int vertexID) {
  if (!vertexTable) return nullptr;
  int isNew = 0;
  vd_HashEntry* entry = vd_EnterHashEntry(vertexTable, IDKey(vertexID), &isNew);
  if (!entry) return nullptr;
  if (!isNew) return static_cast<vd_VertexImpl*>(entry->value);
  vd_VertexImpl* vertex = nullptr;
  if (spareVertexMemory) {
    vertex = new (spareVertexMemory) vd_VertexImpl(this, vertexID);
    // Cleared at once, because the new vertex now lives there; left set, it would have the next
    // vertex built over this one.
    spareVertexMemory = nullptr;
  } else {
    vertex = new (std::nothrow) vd_VertexImpl(this, vertexID);
  }
  if (!vertex) {
    // Here the entry exists before the object. Left behind, it would make IsReferencedVertex
    // answer true, and later calls would return its value instead of trying again.
    vd_DeleteHashEntry(entry);
    return nullptr;
  }
  entry->value = vertex;
  return vertex;
}

void vd_StorageImpl::StoreNode(int nodeID, vd_NodeImpl* node) {
  vd_NodeImpl** cell = nodeTable ? nodeTable->Enter(nodeID, nullptr) : nullptr;
  if (cell) *cell = node;
}

void vd_StorageImpl::StoreVertex(int vertexID, vd_VertexImpl* vertex) {
  vd_HashEntry* entry = vd_EnterHashEntry(vertexTable, IDKey(vertexID), nullptr);
  if (entry) entry->value = vertex;
}

void vd_StorageImpl::ForgetNode(int nodeID) {
  if (!nodeTable) return;
  vd_NodeImpl* node = nodeTable->Object(nodeID);
  if (!nodeTable->Remove(nodeID)) return;
  if (node) node->SetStorage(nullptr);
  DriverNodeObjectGone(nodeID);
}

void vd_StorageImpl::ForgetVertex(int vertexID) {
  vd_HashEntry* entry = vd_LookupHashEntry(vertexTable, IDKey(vertexID));
  if (!entry) return;
  vd_VertexImpl* vertex = static_cast<vd_VertexImpl*>(entry->value);
  vd_DeleteHashEntry(entry);
  if (vertex) vertex->SetStorage(nullptr);
  DriverVertexObjectGone(vertexID);
}

vd_NodeImpl* vd_StorageImpl::FindReferencedNode(int nodeID) {
  return nodeTable ? nodeTable->Object(nodeID) : nullptr;
}

vd_VertexImpl* vd_StorageImpl::FindReferencedVertex(int vertexID) {
  vd_HashEntry* entry = vd_LookupHashEntry(vertexTable, IDKey(vertexID));
  return entry ? static_cast<vd_VertexImpl*>(entry->value) : nullptr;
}

bool vd_StorageImpl::IsReferencedNode(int nodeID) {
  return nodeTable && nodeTable->Contains(nodeID);
}

bool vd_StorageImpl::IsReferencedVertex(int vertexID) {
  return vd_LookupHashEntry(vertexTable, IDKey(vertexID)) != nullptr;
}

// A walk of the node objects keeps the next slot in the cursor's bucket
// index; its table stays NULL, which no walk of a hash table has.
int vd_StorageImpl::FirstReferencedNodeID(vd_HashSearch* search) {
  if (!nodeTable || !search) return -1;
  search->table = nullptr;
  search->nextEntry = nullptr;
  search->nextBucket = 0;
  return NextReferencedNodeID(search);
}

int vd_StorageImpl::NextReferencedNodeID(vd_HashSearch* search) {
  if (!nodeTable || !search || search->table || search->nextBucket < 0) return -1;
  const long slot = nodeTable->NextEntry(search->nextBucket);
  search->nextBucket = slot < 0 ? -1 : static_cast<int>(slot + 1);
  return slot < 0 ? -1 : nodeTable->IDAt(slot);
}

int vd_StorageImpl::FirstReferencedVertexID(vd_HashSearch* search) {
  if (!vertexTable || !search) return -1;
  vd_HashEntry* entry = vd_FirstHashEntry(vertexTable, search);
  return entry ? IDOf(entry) : -1;
}

int vd_StorageImpl::NextReferencedVertexID(vd_HashSearch* search) {
  if (!vertexTable || !search || search->table != vertexTable) return -1;
  vd_HashEntry* entry = vd_NextHashEntry(search);
  return entry ? IDOf(entry) : -1;
}

int vd_StorageImpl::InternName(const char* name, bool create) {
  if (!name || !nameTable) return -1;
  vd_HashEntry* entry = vd_LookupHashEntry(nameTable, name);
  if (entry) return NameIDOf(entry);
  if (!create || !IsValid()) return -1;
  int nameID = DriverAddName(name);
  if (nameID < 0) return -1;
  entry = vd_EnterHashEntry(nameTable, name, nullptr);
  // Without an entry the name is stored but not cached; the next lookup
  // would add it again, so report failure rather than a duplicate.
  if (!entry) return -1;
  entry->value = reinterpret_cast<void*>(static_cast<intptr_t>(nameID));
  IndexNameID(vd_HashEntryText(entry), -1, nameID);
  return nameID;
}

void vd_StorageImpl::AddNameToNameHash(const char* name, int nameID) {
  if (!name) return;
  int isNew = 0;
  vd_HashEntry* entry = vd_EnterHashEntry(nameTable, name, &isNew);
  if (!entry) return;
  const int oldID = isNew ? -1 : NameIDOf(entry);
  entry->value = reinterpret_cast<void*>(static_cast<intptr_t>(nameID));
  IndexNameID(vd_HashEntryText(entry), oldID, nameID);
}

// An entry given another ID no longer answers for its old one.
void vd_StorageImpl::IndexNameID(const char* text, int oldID, int nameID) {
  if (oldID >= 0 && static_cast<size_t>(oldID) < namesByID.size() && namesByID[oldID] == text)
    namesByID[oldID] = nullptr;
  if (nameID < 0) return;
  try {
    if (static_cast<size_t>(nameID) >= namesByID.size()) namesByID.resize(nameID + 1, nullptr);
  } catch (const std::bad_alloc&) {
    return;  // the name is then found by walking the table
  }
  namesByID[nameID] = text;
}

const char* vd_StorageImpl::NameFromNameID(int nameID) {
  if (!nameTable || nameID < 0) return nullptr;
  if (static_cast<size_t>(nameID) < namesByID.size() && namesByID[nameID])
    return namesByID[nameID];
  vd_HashSearch search;
  for (vd_HashEntry* entry = vd_FirstHashEntry(nameTable, &search); entry;
       entry = vd_NextHashEntry(&search)) {
    if (NameIDOf(entry) == nameID) return vd_HashEntryText(entry);
  }
  return nullptr;
}

// One walk per table, each entry deleted as the walk hands it out: a walk
// begun again after every deletion scanned the emptied buckets over and over,
// which made closing with many objects held quadratic.
void vd_StorageImpl::HashCleanup() {
  vd_HashSearch search;
  if (nodeTable) {
    for (long slot = nodeTable->NextEntry(0); slot >= 0; slot = nodeTable->NextEntry(slot + 1)) {
      vd_NodeImpl* node = nodeTable->ObjectAt(slot);
      nodeTable->RemoveAt(slot);
      if (!node) continue;
      node->SetStorage(nullptr);
      // No handle will ever release an object that none holds.
      if (node->RefCount() <= 0) delete node;
    }
    nodeTable->ReleaseIfEmpty();
  }
  if (vertexTable) {
    for (vd_HashEntry* entry = vd_FirstHashEntry(vertexTable, &search); entry;
         entry = vd_NextHashEntry(&search)) {
      vd_VertexImpl* vertex = static_cast<vd_VertexImpl*>(entry->value);
      vd_DeleteHashEntry(entry);
      if (!vertex) continue;
      vertex->SetStorage(nullptr);
      if (vertex->RefCount() <= 0) delete vertex;
    }
  }
  if (nameTable) {
    for (vd_HashEntry* entry = vd_FirstHashEntry(nameTable, &search); entry;
         entry = vd_NextHashEntry(&search))
      vd_DeleteHashEntry(entry);
  }
  namesByID.clear();
}
