// node_add.cc: the node operations that add vertices, give vertices new
// values or new nodes, and rename them. Each checks the modify permission and
// its arguments first, lets the driver accept the whole change, and only then
// marks the storage modified, keeps the vertex-ID cache true, stamps and
// fires. A refusal at any step leaves the node as it was.
#include "node_internal.h"
#include "vandrel_impl.h"

namespace {

vd_ValueImpl IntValue(int value) {
  vd_ValueImpl held;
  held.vertexType = VD_VTINT;
  held.integerValue = value;
  return held;
}

vd_ValueImpl DoubleValue(double value) {
  vd_ValueImpl held;
  held.vertexType = VD_VTDOUBLE;
  held.doubleValue = value;
  return held;
}

vd_ValueImpl TextValue(const char* value) {
  vd_ValueImpl held;
  held.vertexType = VD_VTSTRING;
  held.stringValue = value;
  return held;
}

vd_ValueImpl BytesValue(const void* bytes, int length) {
  vd_ValueImpl held;
  held.vertexType = VD_VTBINARY;
  held.bytesValue = bytes;
  held.bytesLength = length;
  return held;
}

vd_ValueImpl NodeValue() {
  vd_ValueImpl held;
  held.vertexType = VD_VTNODE;
  return held;
}

// Whether a program's value may reach the driver at all.
bool Acceptable(const vd_ValueImpl& held) {
  switch (held.vertexType) {
    case VD_VTNODE:
    case VD_VTINT:
    case VD_VTDOUBLE:
      return true;
    case VD_VTSTRING:
      return vd_AcceptableText(held.stringValue);
    case VD_VTBINARY:
      return vd_AcceptableBytes(held.bytesValue, held.bytesLength);
    default:
      return false;
  }
}

// The stored form of a new value for DriverDefineVertex; false when the
// driver could not store it.
bool StoreNewValue(vd_StorageImpl* s, const vd_ValueImpl& held,
                   int heldNodeID, int& stored) {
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
      stored = s->DriverAddBinary(vd_BytesForDriver(held.bytesValue),
                                  held.bytesLength);
      return stored >= 0;
    default:
      return false;
  }
}

}  // namespace

// --- Shared steps ------------------------------------------------------------

vd_NodeImpl* vd_NodeImpl::NewCountedNode() {
  vd_StorageImpl* s = storage;
  int newID = s->DriverNewNode();
  if (newID < 0) return nullptr;
  vd_NodeImpl* node = s->FindOrCreateNode(newID);
  if (!node) {
    // Nothing holds the new row; the collector takes it.
    s->DriverSetNeedsGC(true);
    return nullptr;
  }
  node->IncrRefCount();
  return node;
}

void vd_NodeImpl::DiscardNewNode(vd_NodeImpl* node) {
  // Cut loose before the last reference goes, so that its release neither
  // collects nor marks the storage for a change that did not happen; the
  // unheld row is left to the next collection.
  vd_StorageImpl* s = storage;
  s->ForgetNode(node->GetNodeID());
  node->DecrRefCount();
  s->DriverSetNeedsGC(true);
}

bool vd_NodeImpl::AddDefinedVertex(const char* name, vd_InsertOrder io,
                                   int& rank, const vd_ValueImpl& held,
                                   int heldNodeID, vd_NodeImpl** newNodeOut,
                                   vd_VertexImpl** vertexOut) {
  vd_StorageInUse s = vd_ModifiableStorage(storage);
  bool accepted = s && name && Acceptable(held) &&
                  (held.vertexType != VD_VTNODE || heldNodeID >= 0 ||
                   newNodeOut);
  int placedRank = rank;
  int vertexID = accepted ? s->DriverAddVertex(nodeID, io, placedRank) : -1;
  int nameID = vertexID >= 0 ? s->InternName(name, true) : -1;
  // A new node is made only once the placement is accepted, so a refused
  // rank or insert order allocates nothing.
  vd_NodeImpl* newNode = nullptr;
  if (nameID >= 0 && newNodeOut) {
    newNode = NewCountedNode();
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
  if (accepted)
    accepted = s->DriverDefineVertex(vertexID, nameID, held.vertexType, stored);
  if (!accepted) {
    if (newNode) DiscardNewNode(newNode);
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
  if (io != VD_IOLAST) FlushCache();
  // Only a cache in use learns the new vertex: a node being built is seldom
  // read while it grows, and a table made, filled and freed for each built
  // node cost a load some 7% of its time.
  if (cachePopulated) {
    CacheVertexIDByRank(placedRank, vertexID);
    CacheVertexRankByID(vertexID, placedRank);
  }
  s->MarkUnstable();
  if (held.vertexType == VD_VTNODE && !newNode)
    NoteNodeAttached(s, heldNodeID);
  s->RecordTimeStamp(VD_ECADDVERTEX | VD_ECMODNODE |
                     (newNode ? VD_ECADDNODE : 0));
  if (newNode) vd_FireIfDeclared(s, VD_ECADDNODE, newNode, 0);
  if (vertex) vd_FireIfDeclared(s, VD_ECADDVERTEX, vertex, 0);
  vd_FireIfDeclared(s, VD_ECMODNODE, this, VD_ERMNADDVERTEX);
  if (vertexOut) *vertexOut = vertex;
  if (newNodeOut) *newNodeOut = newNode;
  return true;
}

bool vd_NodeImpl::SetValue(int vertexID, const vd_ValueImpl& held) {
  vd_StorageInUse s = vd_ModifiableStorage(storage);
  if (!s || vertexID < 0 || !Acceptable(held)) return false;
  bool accepted = false;
  switch (held.vertexType) {
    case VD_VTINT:
      accepted = s->DriverSetVertex(vertexID, held.integerValue);
      break;
    case VD_VTDOUBLE:
      accepted = s->DriverSetVertex(vertexID, held.doubleValue);
      break;
    case VD_VTSTRING:
      accepted = s->DriverSetVertex(vertexID, held.stringValue);
      break;
    case VD_VTBINARY:
      accepted = s->DriverSetVertex(vertexID, vd_BytesForDriver(held.bytesValue),
                                    held.bytesLength);
      break;
    default:
      break;
  }
  if (!accepted) return false;
  s->MarkUnstable();
  s->RecordTimeStamp(VD_ECMODVERTEX);
  vd_VertexImpl* vertex = s->FindReferencedVertex(vertexID);
  if (vertex)
    s->CauseEventInternal(VD_ECMODVERTEX, vertex, vd_EventData(VD_ERMVMODVALUE));
  return true;
}

vd_NodeImpl* vd_NodeImpl::SetVertexToNewNode(int vertexID) {
  vd_StorageInUse s = vd_ModifiableStorage(storage);
  if (!s || vertexID < 0) return nullptr;
  // The object, and its count, come before the driver releases the old
  // value: that release may collect, and an unheld new node would go with it.
  vd_NodeImpl* node = NewCountedNode();
  if (!node) return nullptr;
  if (!s->DriverSetVertexToNode(vertexID, node->GetNodeID())) {
    DiscardNewNode(node);
    return nullptr;
  }
  s->MarkUnstable();
  s->RecordTimeStamp(VD_ECADDNODE | VD_ECMODVERTEX);
  vd_FireIfDeclared(s, VD_ECADDNODE, node, 0);
  vd_VertexImpl* vertex = s->FindReferencedVertex(vertexID);
  if (vertex)
    s->CauseEventInternal(VD_ECMODVERTEX, vertex, vd_EventData(VD_ERMVMODVALUE));
  return node;
}

// --- Setting by name ----------------------------------------------------------

bool vd_NodeImpl::SetNthVertex(const char* name, int nth, int value) {
  if (!vd_ModifiableStorage(storage)) return false;
  return SetValue(LookupVertexByName(name, nth, true, true), IntValue(value));
}

bool vd_NodeImpl::SetNthVertex(const char* name, int nth, double value) {
  if (!vd_ModifiableStorage(storage)) return false;
  return SetValue(LookupVertexByName(name, nth, true, true),
                  DoubleValue(value));
}

bool vd_NodeImpl::SetNthVertex(const char* name, int nth, const char* value) {
  // A refused value must not leave a new name record behind.
  if (!vd_ModifiableStorage(storage) || !vd_AcceptableText(value)) return false;
  return SetValue(LookupVertexByName(name, nth, true, true), TextValue(value));
}

bool vd_NodeImpl::SetNthVertex(const char* name, int nth, const void* bytes,
                               int length) {
  if (!vd_ModifiableStorage(storage) || !vd_AcceptableBytes(bytes, length))
    return false;
  return SetValue(LookupVertexByName(name, nth, true, true),
                  BytesValue(bytes, length));
}

bool vd_NodeImpl::SetNthVertexToNode(const char* name, int nth,
                                     int heldNodeID) {
  vd_StorageInUse s = vd_ModifiableStorage(storage);
  if (!s || heldNodeID < 0) return false;
  int vertexID = LookupVertexByName(name, nth, true, true);
  if (vertexID < 0) return false;
  bool wasDetached = s->DriverIsDetachedNode(heldNodeID);
  if (!s->DriverSetVertexToNode(vertexID, heldNodeID)) return false;
  s->MarkUnstable();
  s->RecordTimeStamp(wasDetached ? VD_ECMODVERTEX | VD_ECATTNODE
                                 : VD_ECMODVERTEX);
  vd_VertexImpl* vertex = s->FindReferencedVertex(vertexID);
  if (vertex)
    s->CauseEventInternal(VD_ECMODVERTEX, vertex, vd_EventData(VD_ERMVMODVALUE));
  if (wasDetached && s->HasCallbacks(VD_ECATTNODE)) {
    vd_NodeImpl* held = s->FindReferencedNode(heldNodeID);
    if (held) s->CauseEventInternal(VD_ECATTNODE, held, vd_EventData(0));
  }
  NoteNodeAttached(s, heldNodeID);
  return true;
}

vd_NodeImpl* vd_NodeImpl::SetNthNode(const char* name, int nth) {
  if (!vd_ModifiableStorage(storage)) return nullptr;
  return SetVertexToNewNode(LookupVertexByName(name, nth, true, true));
}

vd_NodeImpl* vd_NodeImpl::SetNode(const char* name) {
  return SetNthNode(name, 1);
}

// --- Setting by rank ------------------------------------------------------------

bool vd_NodeImpl::SetVertexByRank(int rank, int value) {
  if (!vd_ModifiableStorage(storage)) return false;
  return SetValue(LookupVertexByRank(rank, true), IntValue(value));
}

bool vd_NodeImpl::SetVertexByRank(int rank, double value) {
  if (!vd_ModifiableStorage(storage)) return false;
  return SetValue(LookupVertexByRank(rank, true), DoubleValue(value));
}

bool vd_NodeImpl::SetVertexByRank(int rank, const char* value) {
  if (!vd_ModifiableStorage(storage) || !vd_AcceptableText(value)) return false;
  return SetValue(LookupVertexByRank(rank, true), TextValue(value));
}

bool vd_NodeImpl::SetVertexByRank(int rank, const void* bytes, int length) {
  if (!vd_ModifiableStorage(storage) || !vd_AcceptableBytes(bytes, length))
    return false;
  return SetValue(LookupVertexByRank(rank, true), BytesValue(bytes, length));
}

bool vd_NodeImpl::SetVertexByRankToNode(int rank, int heldNodeID) {
  vd_StorageInUse s = vd_ModifiableStorage(storage);
  if (!s || heldNodeID < 0) return false;
  int vertexID = LookupVertexByRank(rank, true);
  if (vertexID < 0) return false;
  if (!s->DriverSetVertexToNode(vertexID, heldNodeID)) return false;
  s->MarkUnstable();
  s->RecordTimeStamp(VD_ECMODVERTEX);
  vd_VertexImpl* vertex = s->FindReferencedVertex(vertexID);
  if (vertex)
    s->CauseEventInternal(VD_ECMODVERTEX, vertex, vd_EventData(VD_ERMVMODVALUE));
  NoteNodeAttached(s, heldNodeID);
  return true;
}

vd_NodeImpl* vd_NodeImpl::SetNodeByRank(int rank) {
  if (!vd_ModifiableStorage(storage)) return nullptr;
  return SetVertexToNewNode(LookupVertexByRank(rank, true));
}

// --- Adding -------------------------------------------------------------------

bool vd_NodeImpl::AddVertex(const char* name, vd_InsertOrder io, int& rank,
                            int value) {
  return AddDefinedVertex(name, io, rank, IntValue(value), -1, nullptr,
                          nullptr);
}

bool vd_NodeImpl::AddVertex(const char* name, vd_InsertOrder io, int& rank,
                            double value) {
  return AddDefinedVertex(name, io, rank, DoubleValue(value), -1, nullptr,
                          nullptr);
}

bool vd_NodeImpl::AddVertex(const char* name, vd_InsertOrder io, int& rank,
                            const char* value) {
  return AddDefinedVertex(name, io, rank, TextValue(value), -1, nullptr,
                          nullptr);
}

bool vd_NodeImpl::AddVertex(const char* name, vd_InsertOrder io, int& rank,
                            const void* bytes, int length) {
  return AddDefinedVertex(name, io, rank, BytesValue(bytes, length), -1,
                          nullptr, nullptr);
}

bool vd_NodeImpl::AddVertexWithNode(const char* name, vd_InsertOrder io,
                                    int& rank, int heldNodeID) {
  return AddDefinedVertex(name, io, rank, NodeValue(), heldNodeID, nullptr,
                          nullptr);
}

vd_NodeImpl* vd_NodeImpl::AddNode(const char* name, vd_InsertOrder io,
                                  int& rank) {
  vd_NodeImpl* node = nullptr;
  AddDefinedVertex(name, io, rank, NodeValue(), -1, &node, nullptr);
  return node;
}

vd_VertexImpl* vd_NodeImpl::AddVertexRef(const char* name, vd_InsertOrder io,
                                         int& rank, int value) {
  vd_VertexImpl* vertex = nullptr;
  AddDefinedVertex(name, io, rank, IntValue(value), -1, nullptr, &vertex);
  return vertex;
}

vd_VertexImpl* vd_NodeImpl::AddVertexRef(const char* name, vd_InsertOrder io,
                                         int& rank, double value) {
  vd_VertexImpl* vertex = nullptr;
  AddDefinedVertex(name, io, rank, DoubleValue(value), -1, nullptr, &vertex);
  return vertex;
}

vd_VertexImpl* vd_NodeImpl::AddVertexRef(const char* name, vd_InsertOrder io,
                                         int& rank, const char* value) {
  vd_VertexImpl* vertex = nullptr;
  AddDefinedVertex(name, io, rank, TextValue(value), -1, nullptr, &vertex);
  return vertex;
}

vd_VertexImpl* vd_NodeImpl::AddVertexRef(const char* name, vd_InsertOrder io,
                                         int& rank, const void* bytes,
                                         int length) {
  vd_VertexImpl* vertex = nullptr;
  AddDefinedVertex(name, io, rank, BytesValue(bytes, length), -1, nullptr,
                   &vertex);
  return vertex;
}

vd_VertexImpl* vd_NodeImpl::AddVertexRefWithNode(const char* name,
                                                 vd_InsertOrder io, int& rank,
                                                 int heldNodeID) {
  vd_VertexImpl* vertex = nullptr;
  AddDefinedVertex(name, io, rank, NodeValue(), heldNodeID, nullptr, &vertex);
  return vertex;
}

vd_VertexImpl* vd_NodeImpl::AddNodeRef(const char* name, vd_InsertOrder io,
                                       int& rank, vd_NodeImpl*& node) {
  node = nullptr;
  vd_VertexImpl* vertex = nullptr;
  AddDefinedVertex(name, io, rank, NodeValue(), -1, &node, &vertex);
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
  if (vertex)
    s->CauseEventInternal(VD_ECMODVERTEX, vertex, vd_EventData(VD_ERMVRENAME));
  return true;
}
