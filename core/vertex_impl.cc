// vertex_impl.cc: the vertex object: construction and release, reading its
// value, name, rank and neighbours, and changing its value, name, user data
// and place. It keeps no cache; every answer comes from the driver. Changes
// reach the driver first, then mark, stamp and fire with this object as the
// subject of the vertex events; a new value and a detachment go through the
// storage's steps that the node's setters share.
#include "internal/node_internal.h"
#include "vandrel_impl.h"

vd_VertexImpl::vd_VertexImpl(vd_StorageImpl* owner, int id) : vertexID(id), storage(owner) {}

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
  return storage && storage->IsValid() && storage->DriverIsValidVertexID(vertexID);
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
  return s->DriverVertexCountWithName(nodeID, vertexID, s->DriverVertexNameID(vertexID));
}

int vd_VertexImpl::TotalCountWithName() const {
  vd_StorageImpl* s = vd_ReadableStorage(storage);
  if (!s) return -1;
  int nodeID = s->DriverVertexNodeID(vertexID);
  if (nodeID < 0) return -1;
  return s->DriverVertexCountWithName(nodeID, -1, s->DriverVertexNameID(vertexID));
}

int vd_VertexImpl::CountWithType() const {
  vd_StorageImpl* s = vd_ReadableStorage(storage);
  if (!s) return -1;
  int nodeID = s->DriverVertexNodeID(vertexID);
  if (nodeID < 0) return -1;
  return s->DriverVertexCountWithType(nodeID, vertexID, s->DriverVertexType(vertexID));
}

int vd_VertexImpl::TotalCountWithType() const {
  vd_StorageImpl* s = vd_ReadableStorage(storage);
  if (!s) return -1;
  int nodeID = s->DriverVertexNodeID(vertexID);
  if (nodeID < 0) return -1;
  return s->DriverVertexCountWithType(nodeID, -1, s->DriverVertexType(vertexID));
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

bool vd_VertexImpl::Set(int value) {
  return storage && storage->ChangeVertexValue(vertexID, vd_IntValue(value), -1,
                                               vd_StorageImpl::kNoRule, nullptr);
}

bool vd_VertexImpl::Set(double value) {
  return storage && storage->ChangeVertexValue(vertexID, vd_DoubleValue(value), -1,
                                               vd_StorageImpl::kNoRule, nullptr);
}

bool vd_VertexImpl::Set(const char* value) {
  return storage && storage->ChangeVertexValue(vertexID, vd_TextValue(value), -1,
                                               vd_StorageImpl::kNoRule, nullptr);
}

bool vd_VertexImpl::Set(const void* bytes, int length) {
  return storage && storage->ChangeVertexValue(vertexID, vd_BytesValue(bytes, length), -1,
                                               vd_StorageImpl::kNoRule, nullptr);
}

bool vd_VertexImpl::SetToNode(int nodeID) {
  return storage && storage->ChangeVertexValue(vertexID, vd_NodeValue(), nodeID,
                                               // Only the vertex refuses the node it already holds.
                                               vd_StorageImpl::kRefusesHeldNode, nullptr);
}

vd_NodeImpl* vd_VertexImpl::SetNode() const {
  vd_NodeImpl* node = nullptr;
  if (storage)
    storage->ChangeVertexValue(vertexID, vd_NodeValue(), -1, vd_StorageImpl::kNoRule, &node);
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
  if (!vd_ModifiableStorage(storage)) return false;
  int nodeID = storage->DriverContainingNodeID(vertexID);
  // No such vertex, or one already detached: nothing happens, and one
  // detachment stays one event.
  if (nodeID < 0 || storage->DriverIsDetachedVertex(vertexID)) return true;
  return storage->DetachVertexOfNode(nodeID, vertexID, vd_StorageImpl::kReportsDetachedNode);
}

bool vd_VertexImpl::SetUserData(int value) {
  vd_StorageInUse s = vd_ModifiableStorage(storage);
  if (!s || !s->DriverSetVertexUserData(vertexID, value)) return false;
  return vd_VertexUserDataChanged(s, this);
}
