// vertex_impl.cc: the vertex object: construction and release, reading its
// value, name, rank and neighbours, and changing its value, name, user data
// and place. It keeps no cache; every answer comes from the driver. Changes
// reach the driver first, then mark, stamp and fire with this object as the
// subject of the vertex events.
#include "node_internal.h"
#include "vandrel_impl.h"

vd_VertexImpl::vd_VertexImpl(vd_StorageImpl* owner, int id)
    : vertexID(id), storage(owner) {}

vd_VertexImpl::~vd_VertexImpl() { Retire(); }

vd_StorageImpl* vd_VertexImpl::Retire() {
  if (!storage) return nullptr;
  vd_StorageImpl* owner = storage;
  owner->ForgetVertex(vertexID);
  storage = nullptr;
  if (owner->IsValid() && (owner->GetPermissions() & VD_PERMMODIFY) &&
      owner->DriverIsDetachedVertex(vertexID)) {
    owner->RegisterUnreachableVertexID(vertexID);
    // An automatic collection runs only when it was asked for.
    owner->DriverSetNeedsGC(true);
    if (owner->GetState() & VD_AUTOGC) owner->DriverDoGC(VD_GCRAUTOMATIC);
  }
  return owner;
}

// The storage keeps one released object's memory for its next vertex object,
// so a walk that makes and drops one per step allocates none. The storage is
// held meanwhile: the collection's callbacks may drop its last handle, and it
// then closes (freeing the kept memory) only once this is done.
void vd_VertexImpl::NotReferenced() {
  vd_StorageInUse hold(storage);
  vd_StorageImpl* owner = Retire();
  if (owner && !owner->spareVertexMemory) {
    this->~vd_VertexImpl();
    owner->spareVertexMemory = this;
    return;
  }
  delete this;
}

bool vd_VertexImpl::IsValid() const {
  return storage && storage->IsValid() &&
         storage->DriverIsValidVertexID(vertexID);
}

vd_RefKind vd_VertexImpl::Kind() const { return VD_RKVERTEX; }

vd_StorageImpl* vd_VertexImpl::GetStorage() const { return storage; }

void vd_VertexImpl::SetStorage(vd_StorageImpl* owner) { storage = owner; }

int vd_VertexImpl::GetUniqueID() const { return storage ? vertexID : -1; }

// --- Reading ------------------------------------------------------------------

vd_VertexType vd_VertexImpl::Type() const {
  vd_StorageImpl* s = vd_ReadableStorage(storage);
  return s ? s->DriverVertexType(vertexID) : VD_VTUNKNOWN;
}

const char* vd_VertexImpl::Name() const {
  vd_StorageImpl* s = vd_ReadableStorage(storage);
  return s ? s->DriverVertexName(vertexID) : nullptr;
}

vd_NodeImpl* vd_VertexImpl::GetNode() const {
  vd_StorageImpl* s = vd_ReadableStorage(storage);
  return s ? s->DriverNodeOfVertex(vertexID) : nullptr;
}

vd_VertexImpl* vd_VertexImpl::Next(int n) const {
  vd_StorageImpl* s = vd_ReadableStorage(storage);
  return s ? s->DriverNextVertex(n, vertexID) : nullptr;
}

vd_VertexImpl* vd_VertexImpl::Prev(int n) const {
  vd_StorageImpl* s = vd_ReadableStorage(storage);
  return s ? s->DriverPrevVertex(n, vertexID) : nullptr;
}

int vd_VertexImpl::Rank() const {
  vd_StorageImpl* s = vd_ReadableStorage(storage);
  if (!s) return -1;
  int nodeID = s->DriverVertexNodeID(vertexID);
  return nodeID < 0 ? -1 : s->DriverVertexRank(nodeID, vertexID);
}

int vd_VertexImpl::CountWithName() const {
  vd_StorageImpl* s = vd_ReadableStorage(storage);
  if (!s) return -1;
  int nodeID = s->DriverVertexNodeID(vertexID);
  if (nodeID < 0) return -1;
  return s->DriverVertexCountWithName(nodeID, vertexID,
                                      s->DriverVertexNameID(vertexID));
}

int vd_VertexImpl::TotalCountWithName() const {
  vd_StorageImpl* s = vd_ReadableStorage(storage);
  if (!s) return -1;
  int nodeID = s->DriverVertexNodeID(vertexID);
  if (nodeID < 0) return -1;
  return s->DriverVertexCountWithName(nodeID, -1,
                                      s->DriverVertexNameID(vertexID));
}

int vd_VertexImpl::CountWithType() const {
  vd_StorageImpl* s = vd_ReadableStorage(storage);
  if (!s) return -1;
  int nodeID = s->DriverVertexNodeID(vertexID);
  if (nodeID < 0) return -1;
  return s->DriverVertexCountWithType(nodeID, vertexID,
                                      s->DriverVertexType(vertexID));
}

int vd_VertexImpl::TotalCountWithType() const {
  vd_StorageImpl* s = vd_ReadableStorage(storage);
  if (!s) return -1;
  int nodeID = s->DriverVertexNodeID(vertexID);
  if (nodeID < 0) return -1;
  return s->DriverVertexCountWithType(nodeID, -1,
                                      s->DriverVertexType(vertexID));
}

bool vd_VertexImpl::IsDetached() const {
  vd_StorageImpl* s = vd_ReadableStorage(storage);
  return s ? s->DriverIsDetachedVertex(vertexID) : true;
}

bool vd_VertexImpl::Get(vd_ValueImpl*& value) const {
  vd_StorageImpl* s = vd_ReadableStorage(storage);
  return s && s->DriverGetVertex(vertexID, value);
}

bool vd_VertexImpl::Get(vd_NodeImpl*& node) const {
  vd_StorageImpl* s = vd_ReadableStorage(storage);
  return s && s->DriverGetVertex(vertexID, node);
}

bool vd_VertexImpl::Get(int& value) const {
  vd_StorageImpl* s = vd_ReadableStorage(storage);
  return s && s->DriverGetVertex(vertexID, value);
}

bool vd_VertexImpl::Get(double& value) const {
  vd_StorageImpl* s = vd_ReadableStorage(storage);
  return s && s->DriverGetVertex(vertexID, value);
}

bool vd_VertexImpl::Get(const char*& value) const {
  vd_StorageImpl* s = vd_ReadableStorage(storage);
  return s && s->DriverGetVertex(vertexID, value);
}

bool vd_VertexImpl::Get(const void*& bytes, int& length) const {
  vd_StorageImpl* s = vd_ReadableStorage(storage);
  return s && s->DriverGetVertex(vertexID, bytes, length);
}

bool vd_VertexImpl::GetUserData(int& value) const {
  vd_StorageImpl* s = vd_ReadableStorage(storage);
  return s && s->DriverGetVertexUserData(vertexID, value);
}

// --- Changing -----------------------------------------------------------------

namespace {

// The tail of a value change the driver accepted.
bool ValueChanged(vd_StorageImpl* s, vd_VertexImpl* vertex, int reason) {
  s->MarkUnstable();
  s->RecordTimeStamp(VD_ECMODVERTEX);
  s->CauseEventInternal(VD_ECMODVERTEX, vertex, vd_EventData(reason));
  return true;
}

}  // namespace

bool vd_VertexImpl::Set(int value) {
  vd_StorageInUse s = vd_ModifiableStorage(storage);
  if (!s || !s->DriverSetVertex(vertexID, value)) return false;
  return ValueChanged(s, this, VD_ERMVMODVALUE);
}

bool vd_VertexImpl::Set(double value) {
  vd_StorageInUse s = vd_ModifiableStorage(storage);
  if (!s || !s->DriverSetVertex(vertexID, value)) return false;
  return ValueChanged(s, this, VD_ERMVMODVALUE);
}

bool vd_VertexImpl::Set(const char* value) {
  vd_StorageInUse s = vd_ModifiableStorage(storage);
  if (!s || !vd_AcceptableText(value) || !s->DriverSetVertex(vertexID, value))
    return false;
  return ValueChanged(s, this, VD_ERMVMODVALUE);
}

bool vd_VertexImpl::Set(const void* bytes, int length) {
  vd_StorageInUse s = vd_ModifiableStorage(storage);
  if (!s || !vd_AcceptableBytes(bytes, length) ||
      !s->DriverSetVertex(vertexID, vd_BytesForDriver(bytes), length))
    return false;
  return ValueChanged(s, this, VD_ERMVMODVALUE);
}

bool vd_VertexImpl::SetToNode(int nodeID) {
  vd_StorageInUse s = vd_ModifiableStorage(storage);
  if (!s || nodeID < 0) return false;
  if (s->DriverVertexType(vertexID) == VD_VTNODE) {
    int held = -2;
    // A vertex already holding the node is not set again.
    if (!s->DriverGetVertexNodeValue(vertexID, held) || held == -2 ||
        held == nodeID)
      return false;
  }
  if (!s->DriverSetVertexToNode(vertexID, nodeID)) return false;
  vd_NodeImpl::NoteNodeAttached(s, nodeID);
  return ValueChanged(s, this, VD_ERMVMODVALUE);
}

vd_NodeImpl* vd_VertexImpl::SetNode() const {
  vd_StorageInUse s = vd_ModifiableStorage(storage);
  if (!s) return nullptr;
  int newID = s->DriverNewNode();
  if (newID < 0) return nullptr;
  // The object, and its count, come before the driver releases the old
  // value: that release may collect, and an unheld new node would go with it.
  vd_NodeImpl* node = s->FindOrCreateNode(newID);
  if (!node) {
    s->DriverSetNeedsGC(true);
    return nullptr;
  }
  node->IncrRefCount();
  if (!s->DriverSetVertexToNode(vertexID, newID)) {
    // Cut loose first, so that its release neither collects nor marks.
    s->ForgetNode(newID);
    node->DecrRefCount();
    s->DriverSetNeedsGC(true);
    return nullptr;
  }
  s->MarkUnstable();
  s->RecordTimeStamp(VD_ECADDNODE | VD_ECMODVERTEX);
  vd_FireIfDeclared(s, VD_ECADDNODE, node, 0);
  s->CauseEventInternal(VD_ECMODVERTEX, const_cast<vd_VertexImpl*>(this),
                        vd_EventData(VD_ERMVMODVALUE));
  return node;
}

bool vd_VertexImpl::Rename(const char* name) const {
  vd_StorageInUse s = vd_ModifiableStorage(storage);
  if (!s || !name) return false;
  int nameID = s->InternName(name, true);
  if (nameID < 0 || !s->DriverRenameVertex(vertexID, nameID)) return false;
  // Flushed before any callback (the storage-changed one included) can look
  // the node up.
  int nodeID = s->DriverContainingNodeID(vertexID);
  vd_NodeImpl* node = nodeID >= 0 ? s->FindReferencedNode(nodeID) : nullptr;
  if (node) node->FlushCache();
  s->MarkUnstable();
  s->RecordTimeStamp(VD_ECMODNODE | VD_ECMODVERTEX);
  s->CauseEventInternal(VD_ECMODVERTEX, const_cast<vd_VertexImpl*>(this),
                        vd_EventData(VD_ERMVRENAME));
  // Looked up again: a callback may have released the node's last handle.
  node = nodeID >= 0 ? s->FindReferencedNode(nodeID) : nullptr;
  if (node) vd_FireIfDeclared(s, VD_ECMODNODE, node, VD_ERMNRENVERTEX);
  return true;
}

bool vd_VertexImpl::Detach() {
  vd_StorageInUse s = vd_ModifiableStorage(storage);
  if (!s) return false;
  int nodeID = s->DriverContainingNodeID(vertexID);
  // No such vertex, or one already detached: nothing happens, and one
  // detachment stays one event.
  if (nodeID < 0 || s->DriverIsDetachedVertex(vertexID))
    return true;
  int held = -1;
  if (s->DriverVertexType(vertexID) == VD_VTNODE &&
      !s->DriverGetVertexRow(vertexID, held))
    held = -1;
  // No stale position is seen by a callback that reads the node by rank:
  // dropped before the driver's change (its collection may fire events),
  // flushed once the list changed and before the storage-changed event.
  vd_NodeImpl* node = s->FindReferencedNode(nodeID);
  if (node) node->DropCache();
  if (!s->DriverDetachVertex(vertexID)) return false;
  node = s->FindReferencedNode(nodeID);
  if (node) node->FlushCache();
  s->MarkUnstable();
  bool heldDetached = held >= 0 && s->DriverIsDetachedNode(held);
  s->RecordTimeStamp(VD_ECMODNODE | VD_ECDETVERTEX |
                     (heldDetached ? VD_ECDETNODE : 0));
  if (node) vd_FireIfDeclared(s, VD_ECMODNODE, node, VD_ERMNDETVERTEX);
  if (!HasFlags(VD_FLAGDETACHREPORTED)) {
    SetFlags(VD_FLAGDETACHREPORTED);
    s->CauseEventInternal(VD_ECDETVERTEX, this, vd_EventData(0));
  }
  if (heldDetached && s->HasCallbacks(VD_ECDETNODE)) {
    vd_NodeImpl* heldNode = s->FindReferencedNode(held);
    if (heldNode && !heldNode->HasFlags(VD_FLAGDETACHREPORTED)) {
      heldNode->SetFlags(VD_FLAGDETACHREPORTED);
      s->CauseEventInternal(VD_ECDETNODE, heldNode, vd_EventData(0));
    }
  }
  return true;
}

bool vd_VertexImpl::SetUserData(int value) {
  vd_StorageInUse s = vd_ModifiableStorage(storage);
  if (!s || !s->DriverSetVertexUserData(vertexID, value)) return false;
  return ValueChanged(s, this, VD_ERMVUSERDATA);
}
