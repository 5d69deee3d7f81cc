// node_add.cc: the node operations that add vertices, give vertices new
// values or new nodes, and rename them, and the storage's one change of an
// existing vertex's value, which the vertex's setters share. Each checks the
// modify permission and its arguments first, lets the driver accept the whole
// change, and only then marks the storage modified, keeps the vertex-ID cache
// true, stamps and fires. A refusal at any step leaves the node as it was.
#include "internal/node_internal.h"
#include "vandrel_impl.h"

namespace {

// The stored form of a new value for DriverDefineVertex; false when the
// driver could not store it.
bool StoreNewValue(vd_StorageImpl* s, const vd_ValueImpl& held, int heldNodeID, int& stored) {
  switch (held.vertexType) {
    case VD_VTNODE:
      stored = heldNodeID;
      return heldNodeID >= 0;
    case VD_VTINT:
      stored = s->DriverAddInt(held.integerValue);
      return true;  // an integer's stored form is any int
    case VD_VTDOUBLE:
      stored = s->DriverAddDouble(held.doubleValue);
      return stored >= 0;
    case VD_VTSTRING:
      stored = s->DriverAddString(held.stringValue);
      return stored >= 0;
    case VD_VTBINARY:
      stored = s->DriverAddBinary(vd_BytesForDriver(held.bytesValue), held.bytesLength);
      return stored >= 0;
    default:
      return false;
  }
}

}  // namespace

// --- Shared steps ------------------------------------------------------------

vd_NodeImpl* vd_StorageImpl::NewCountedNode() {
  int newID = DriverNewNode();
  if (newID < 0) return nullptr;
  vd_NodeImpl* node = FindOrCreateNode(newID);
  if (!node) {
    // Nothing holds the new row; the collector takes it.
    DriverSetNeedsGC(true);
    return nullptr;
  }
  node->IncrRefCount();
  return node;
}

void vd_StorageImpl::DiscardNewNode(vd_NodeImpl* node) {
  // Cut loose before the last reference goes, so that its release neither
  // collects nor marks the storage for a change that did not happen; the
  // unheld row is left to the next collection.
  ForgetNode(node->GetNodeID());
  node->DecrRefCount();
  DriverSetNeedsGC(true);
}

bool vd_NodeImpl::AddDefinedVertex(const char* name, vd_InsertOrder io, int& rank,
                                   const vd_ValueImpl& held, int heldNodeID,
                                   vd_NodeImpl** newNodeOut, vd_VertexImpl** vertexOut) {
  vd_StorageInUse s = vd_ModifiableStorage(storage);
  bool accepted = s && name && vd_AcceptableValue(held) &&
                  (held.vertexType != VD_VTNODE || heldNodeID >= 0 || newNodeOut);
  int placedRank = rank;
  int vertexID = accepted ? PlaceNewVertex(s, io, placedRank) : -1;
  int nameID = vertexID >= 0 ? s->InternName(name, true) : -1;
  // A new node is made only once the placement is accepted, so a refused
  // rank or insert order allocates nothing.
  vd_NodeImpl* newNode = nullptr;
  if (nameID >= 0 && newNodeOut) {
    newNode = s->NewCountedNode();
    heldNodeID = newNode ? newNode->GetNodeID() : -1;
  }
  int stored = 0;
  vd_VertexImpl* vertex = nullptr;
  accepted = nameID >= 0 && StoreNewValue(s, held, heldNodeID, stored);
  if (accepted && vertexOut) {
    vertex = s->GetVertex(vertexID);
    if (vertex) vertex->IncrRefCount();
    accepted = vertex != nullptr;
  }
  if (accepted) accepted = s->DriverDefineVertex(vertexID, nameID, held.vertexType, stored);
  if (!accepted) {
    if (newNode) s->DiscardNewNode(newNode);
    if (vertexID >= 0) {
      // Take the half-made vertex out; unheld, it goes to the collector.
      s->DriverDetachVertex(vertexID);
      s->DriverSetNeedsGC(true);
    }
    if (vertex) vertex->DecrRefCount();
    return false;
  }

  rank = placedRank;
  // The cache is true before the storage-changed event, the first that can
  // run a callback, fires.
  if (io != VD_IOLAST) NoteInsertedVertex(placedRank, vertexID);
  // Only a cache in use learns the new vertex: a node being built is seldom
  // read while it grows, and a table made, filled and freed for each built
  // node cost a load some 7% of its time.
  if (cachePopulated) {
    CacheVertexIDByRank(placedRank, vertexID);
    CacheVertexRankByID(vertexID, placedRank);
  }
  s->MarkUnstable();
  if (held.vertexType == VD_VTNODE && !newNode) NoteNodeAttached(s, heldNodeID);
  s->RecordTimeStamp(VD_ECADDVERTEX | VD_ECMODNODE | (newNode ? VD_ECADDNODE : 0));
  if (newNode) vd_FireIfDeclared(s, VD_ECADDNODE, newNode, 0);
  if (vertex) vd_FireIfDeclared(s, VD_ECADDVERTEX, vertex, 0);
  vd_FireIfDeclared(s, VD_ECMODNODE, this, VD_ERMNADDVERTEX);
  if (vertexOut) *vertexOut = vertex;
  if (newNodeOut) *newNodeOut = newNode;
  return true;
}

bool vd_WriteVertexValue(vd_StorageImpl* s, int vertexID, const vd_ValueImpl& held,
                         int heldNodeID) {
  switch (held.vertexType) {
    case VD_VTNODE:
      return s->DriverSetVertexToNode(vertexID, heldNodeID);
    case VD_VTINT:
      return s->DriverSetVertex(vertexID, held.integerValue);
    case VD_VTDOUBLE:
      return s->DriverSetVertex(vertexID, held.doubleValue);
    case VD_VTSTRING:
      return s->DriverSetVertex(vertexID, held.stringValue);
    case VD_VTBINARY:
      return s->DriverSetVertex(vertexID, vd_BytesForDriver(held.bytesValue), held.bytesLength);
    default:
      return false;
  }
}

bool vd_StorageImpl::ChangeVertexValue(int vertexID, const vd_ValueImpl& held, int heldNodeID,
                                       int rules, vd_NodeImpl** newNode) {
  vd_StorageInUse s = vd_ModifiableStorage(this);
  if (!s || vertexID < 0 || !vd_AcceptableValue(held)) return false;
  bool toNode = held.vertexType == VD_VTNODE;
  if (toNode && !newNode && heldNodeID < 0) return false;
  if ((rules & kRefusesHeldNode) && DriverVertexType(vertexID) == VD_VTNODE) {
    int current = -2;
    if (!DriverGetVertexNodeValue(vertexID, current) || current == -2 || current == heldNodeID)
      return false;
  }
  // Asked before the change, which attaches it.
  bool reattached =
      toNode && !newNode && (rules & kReportsAttachedNode) && DriverIsDetachedNode(heldNodeID);
  // The new node's object, and its count, come before the driver releases
  // the old value: that release may collect, and an unheld new node would go
  // with it.
  vd_NodeImpl* made = nullptr;
  if (toNode && newNode) {
    made = NewCountedNode();
    if (!made) return false;
    heldNodeID = made->GetNodeID();
  }
  if (!vd_WriteVertexValue(this, vertexID, held, heldNodeID)) {
    if (made) DiscardNewNode(made);
    return false;
  }
  // Before any callback runs: one that detaches the node again is then told.
  if (toNode && !made) vd_NodeImpl::NoteNodeAttached(this, heldNodeID);
  MarkUnstable();
  RecordTimeStamp(VD_ECMODVERTEX | (made ? VD_ECADDNODE : 0) | (reattached ? VD_ECATTNODE : 0));
  if (made) vd_FireIfDeclared(this, VD_ECADDNODE, made, 0);
  vd_VertexImpl* vertex = FindReferencedVertex(vertexID);
  if (vertex) CauseEventInternal(VD_ECMODVERTEX, vertex, vd_EventData(VD_ERMVMODVALUE));
  if (reattached) vd_FireIfDeclared(this, VD_ECATTNODE, FindReferencedNode(heldNodeID), 0);
  if (newNode) *newNode = made;
  return true;
}

// --- Setting by name ----------------------------------------------------------

bool vd_NodeImpl::SetNthVertex(const char* name, int nth, int value) {
  if (!vd_ModifiableStorage(storage)) return false;
  return storage->ChangeVertexValue(LookupVertexByName(name, nth, true, true), vd_IntValue(value),
                                    -1, vd_StorageImpl::kNoRule, nullptr);
}

bool vd_NodeImpl::SetNthVertex(const char* name, int nth, double value) {
  if (!vd_ModifiableStorage(storage)) return false;
  return storage->ChangeVertexValue(LookupVertexByName(name, nth, true, true),
                                    vd_DoubleValue(value), -1, vd_StorageImpl::kNoRule, nullptr);
}

bool vd_NodeImpl::SetNthVertex(const char* name, int nth, const char* value) {
  // A refused value must not leave a new name record behind.
  if (!vd_ModifiableStorage(storage) || !vd_AcceptableText(value)) return false;
  return storage->ChangeVertexValue(LookupVertexByName(name, nth, true, true), vd_TextValue(value),
                                    -1, vd_StorageImpl::kNoRule, nullptr);
}

bool vd_NodeImpl::SetNthVertex(const char* name, int nth, const void* bytes, int length) {
  if (!vd_ModifiableStorage(storage) || !vd_AcceptableBytes(bytes, length)) return false;
  return storage->ChangeVertexValue(LookupVertexByName(name, nth, true, true),
                                    vd_BytesValue(bytes, length), -1, vd_StorageImpl::kNoRule,
                                    nullptr);
}

bool vd_NodeImpl::SetNthVertexToNode(const char* name, int nth, int heldNodeID) {
  if (!vd_ModifiableStorage(storage) || heldNodeID < 0) return false;
  return storage->ChangeVertexValue(LookupVertexByName(name, nth, true, true), vd_NodeValue(),
                                    heldNodeID,
                                    // Only the by-name path reports a detached node attached again.
                                    vd_StorageImpl::kReportsAttachedNode, nullptr);
}

vd_NodeImpl* vd_NodeImpl::SetNthNode(const char* name, int nth) {
  if (!vd_ModifiableStorage(storage)) return nullptr;
  vd_NodeImpl* node = nullptr;
  storage->ChangeVertexValue(LookupVertexByName(name, nth, true, true), vd_NodeValue(), -1,
                             vd_StorageImpl::kNoRule, &node);
  return node;
}

vd_NodeImpl* vd_NodeImpl::SetNode(const char* name) { return SetNthNode(name, 1); }

// --- Setting by rank ------------------------------------------------------------

bool vd_NodeImpl::SetVertexByRank(int rank, int value) {
  if (!vd_ModifiableStorage(storage)) return false;
  return storage->ChangeVertexValue(LookupVertexByRank(rank, true), vd_IntValue(value), -1,
                                    vd_StorageImpl::kNoRule, nullptr);
}

bool vd_NodeImpl::SetVertexByRank(int rank, double value) {
  if (!vd_ModifiableStorage(storage)) return false;
  return storage->ChangeVertexValue(LookupVertexByRank(rank, true), vd_DoubleValue(value), -1,
                                    vd_StorageImpl::kNoRule, nullptr);
}

bool vd_NodeImpl::SetVertexByRank(int rank, const char* value) {
  if (!vd_ModifiableStorage(storage) || !vd_AcceptableText(value)) return false;
  return storage->ChangeVertexValue(LookupVertexByRank(rank, true), vd_TextValue(value), -1,
                                    vd_StorageImpl::kNoRule, nullptr);
}

bool vd_NodeImpl::SetVertexByRank(int rank, const void* bytes, int length) {
  if (!vd_ModifiableStorage(storage) || !vd_AcceptableBytes(bytes, length)) return false;
  return storage->ChangeVertexValue(LookupVertexByRank(rank, true), vd_BytesValue(bytes, length),
                                    -1, vd_StorageImpl::kNoRule, nullptr);
}

bool vd_NodeImpl::SetVertexByRankToNode(int rank, int heldNodeID) {
  if (!vd_ModifiableStorage(storage) || heldNodeID < 0) return false;
  return storage->ChangeVertexValue(LookupVertexByRank(rank, true), vd_NodeValue(), heldNodeID,
                                    // By rank a detached node is attached without an attach report.
                                    vd_StorageImpl::kNoRule, nullptr);
}

vd_NodeImpl* vd_NodeImpl::SetNodeByRank(int rank) {
  if (!vd_ModifiableStorage(storage)) return nullptr;
  vd_NodeImpl* node = nullptr;
  storage->ChangeVertexValue(LookupVertexByRank(rank, true), vd_NodeValue(), -1,
                             vd_StorageImpl::kNoRule, &node);
  return node;
}

// --- Adding -------------------------------------------------------------------

bool vd_NodeImpl::AddVertex(const char* name, vd_InsertOrder io, int& rank, int value) {
  return AddDefinedVertex(name, io, rank, vd_IntValue(value), -1, nullptr, nullptr);
}

bool vd_NodeImpl::AddVertex(const char* name, vd_InsertOrder io, int& rank, double value) {
  return AddDefinedVertex(name, io, rank, vd_DoubleValue(value), -1, nullptr, nullptr);
}

bool vd_NodeImpl::AddVertex(const char* name, vd_InsertOrder io, int& rank, const char* value) {
  return AddDefinedVertex(name, io, rank, vd_TextValue(value), -1, nullptr, nullptr);
}

bool vd_NodeImpl::AddVertex(const char* name, vd_InsertOrder io, int& rank, const void* bytes,
                            int length) {
  return AddDefinedVertex(name, io, rank, vd_BytesValue(bytes, length), -1, nullptr, nullptr);
}

bool vd_NodeImpl::AddVertexWithNode(const char* name, vd_InsertOrder io, int& rank,
                                    int heldNodeID) {
  return AddDefinedVertex(name, io, rank, vd_NodeValue(), heldNodeID, nullptr, nullptr);
}

vd_NodeImpl* vd_NodeImpl::AddNode(const char* name, vd_InsertOrder io, int& rank) {
  vd_NodeImpl* node = nullptr;
  AddDefinedVertex(name, io, rank, vd_NodeValue(), -1, &node, nullptr);
  return node;
}

vd_VertexImpl* vd_NodeImpl::AddVertexRef(const char* name, vd_InsertOrder io, int& rank,
                                         int value) {
  vd_VertexImpl* vertex = nullptr;
  AddDefinedVertex(name, io, rank, vd_IntValue(value), -1, nullptr, &vertex);
  return vertex;
}

vd_VertexImpl* vd_NodeImpl::AddVertexRef(const char* name, vd_InsertOrder io, int& rank,
                                         double value) {
  vd_VertexImpl* vertex = nullptr;
  AddDefinedVertex(name, io, rank, vd_DoubleValue(value), -1, nullptr, &vertex);
  return vertex;
}

vd_VertexImpl* vd_NodeImpl::AddVertexRef(const char* name, vd_InsertOrder io, int& rank,
                                         const char* value) {
  vd_VertexImpl* vertex = nullptr;
  AddDefinedVertex(name, io, rank, vd_TextValue(value), -1, nullptr, &vertex);
  return vertex;
}

vd_VertexImpl* vd_NodeImpl::AddVertexRef(const char* name, vd_InsertOrder io, int& rank,
                                         const void* bytes, int length) {
  vd_VertexImpl* vertex = nullptr;
  AddDefinedVertex(name, io, rank, vd_BytesValue(bytes, length), -1, nullptr, &vertex);
  return vertex;
}

vd_VertexImpl* vd_NodeImpl::AddVertexRefWithNode(const char* name, vd_InsertOrder io, int& rank,
                                                 int heldNodeID) {
  vd_VertexImpl* vertex = nullptr;
  AddDefinedVertex(name, io, rank, vd_NodeValue(), heldNodeID, nullptr, &vertex);
  return vertex;
}

vd_VertexImpl* vd_NodeImpl::AddNodeRef(const char* name, vd_InsertOrder io, int& rank,
                                       vd_NodeImpl*& node) {
  node = nullptr;
  vd_VertexImpl* vertex = nullptr;
  AddDefinedVertex(name, io, rank, vd_NodeValue(), -1, &node, &vertex);
  return vertex;
}

// --- Renaming -------------------------------------------------------------------

bool vd_NodeImpl::RenameVertex(int rank, const char* newName) {
  vd_StorageInUse s = vd_ModifiableStorage(storage);
  if (!s || !newName) return false;
  int vertexID = LookupVertexByRank(rank, false);
  if (vertexID < 0) return false;
  int nameID = s->InternName(newName, true);
  if (nameID < 0) return false;
  if (!s->DriverRenameVertex(vertexID, nameID)) return false;
  // Flushed and primed before any callback runs: a callback may change the
  // node again, after which this rank would no longer be true.
  FlushCache();
  CacheVertexIDByRank(rank, vertexID);
  CacheVertexRankByID(vertexID, rank);
  s->MarkUnstable();
  s->RecordTimeStamp(VD_ECMODNODE | VD_ECMODVERTEX);
  vd_FireIfDeclared(s, VD_ECMODNODE, this, VD_ERMNRENVERTEX);
  vd_VertexImpl* vertex = s->FindReferencedVertex(vertexID);
  if (vertex) s->CauseEventInternal(VD_ECMODVERTEX, vertex, vd_EventData(VD_ERMVRENAME));
  return true;
}
