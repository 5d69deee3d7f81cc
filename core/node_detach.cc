// node_detach.cc: the node operations that take vertices out of the node or
// the node out of its parents, answer questions about parents, and read and
// write user data, and the storage's one detachment of a vertex from its
// node, which the vertex's own Detach shares. One detachment is reported
// once: a detach event is fired only for an object whose detach-reported bit
// is clear, and then sets it.
#include <climits>
#include <vector>

#include "internal/node_internal.h"
#include "vandrel_impl.h"

namespace {

// Fires a detach event on an object not yet told of its detachment.
void ReportDetached(vd_StorageImpl* s, int code, vd_EntityImpl* subject) {
  if (!subject || subject->HasFlags(VD_FLAGDETACHREPORTED)) return;
  // Set first: a callback that detaches again must not be told twice.
  subject->SetFlags(VD_FLAGDETACHREPORTED);
  s->CauseEventInternal(code, subject, vd_EventData(0));
}

}  // namespace

// --- Detaching vertices -------------------------------------------------------------

namespace {

// The node a vertex holds, or -1 for a vertex of another type.
int HeldNodeOf(vd_StorageImpl* s, int vertexID) {
  int held = -1;
  if (s->DriverVertexType(vertexID) != VD_VTNODE) return -1;
  if (!s->DriverGetVertexRow(vertexID, held)) return -1;
  return held;
}

}  // namespace

bool vd_StorageImpl::DetachVertexOfNode(int nodeID, int vertexID, int rules) {
  vd_StorageInUse s = vd_ModifiableStorage(this);
  if (!s || vertexID < 0) return false;
  // No stale position is seen by a callback: the cache is dropped before the
  // driver's change (its collection may fire events) and made true again
  // once the list changed, before the storage-changed event.
  // A wide node's index is set aside rather than dropped, and takes back
  // only the one vertex's removal.
  vd_NodeImpl::IndexAside aside(FindReferencedNode(nodeID));
  int held = (rules & kReportsDetachedNode) ? HeldNodeOf(this, vertexID) : -1;
  if (!DriverDetachVertex(vertexID)) return false;
  aside.Return(FindReferencedNode(nodeID), vertexID);
  MarkUnstable();
  bool heldDetached = held >= 0 && DriverIsDetachedNode(held);
  RecordTimeStamp(VD_ECMODNODE | VD_ECDETVERTEX | (heldDetached ? VD_ECDETNODE : 0));
  // Looked up again: a callback may have released the node's last handle.
  vd_FireIfDeclared(this, VD_ECMODNODE, FindReferencedNode(nodeID), VD_ERMNDETVERTEX);
  ReportDetached(this, VD_ECDETVERTEX, FindReferencedVertex(vertexID));
  if (heldDetached && HasCallbacks(VD_ECDETNODE))
    ReportDetached(this, VD_ECDETNODE, FindReferencedNode(held));
  return true;
}

bool vd_NodeImpl::DetachVertex(const char* name, int nth) {
  if (!vd_ModifiableStorage(storage)) return false;
  return storage->DetachVertexOfNode(nodeID, LookupVertexByName(name, nth, false, false),
                                     vd_StorageImpl::kReportsDetachedNode);
}

bool vd_NodeImpl::DetachVertexByRank(int rank) {
  if (!vd_ModifiableStorage(storage)) return false;
  return storage->DetachVertexOfNode(nodeID, LookupVertexByRank(rank, false),
                                     vd_StorageImpl::kReportsDetachedNode);
}

bool vd_NodeImpl::DetachFirstVertexWithNode(vd_NodeImpl* node) {
  vd_StorageImpl* s = vd_ModifiableStorage(storage);
  if (!s || !node || node->GetStorage() != s) return false;
  return s->DetachVertexOfNode(nodeID, s->DriverVertexIDWithNode(nodeID, node->GetNodeID(), 1),
                               // The held node is not asked whether it lost its last holder.
                               vd_StorageImpl::kNoRule);
}

bool vd_NodeImpl::Detach() {
  vd_StorageInUse s = vd_ModifiableStorage(storage);
  if (!s) return false;
  int parentCount = s->DriverParentCount(nodeID);
  if (parentCount == 0) return true;
  if (parentCount < 0) return false;
  std::vector<int> parents;
  parents.reserve(parentCount);
  for (int i = 1; i <= parentCount; ++i) parents.push_back(s->DriverGetParentID(nodeID, i));
  // Every parent's cache goes before any callback can look a parent up: the
  // driver's collection and the storage-changed event fire before the rest.
  for (int parentID : parents) {
    vd_NodeImpl* parent = s->FindReferencedNode(parentID);
    if (parent) parent->DropCache();
  }
  if (!s->DriverDetachNode(nodeID)) return false;
  for (int parentID : parents) {
    vd_NodeImpl* parent = s->FindReferencedNode(parentID);
    if (parent) parent->FlushCache();
  }
  s->MarkUnstable();
  s->RecordTimeStamp(VD_ECMODNODE | VD_ECDETVERTEX | VD_ECDETNODE);
  if (s->HasCallbacks(VD_ECDETNODE)) ReportDetached(s, VD_ECDETNODE, this);
  // A damaged file may link the chain in a cycle; it has no more members
  // than the storage has vertex rows.
  int vertexRows = 0;
  if (!s->DriverGetStatistic(VD_SPVERTEX, VD_SSAVAIL, vertexRows)) vertexRows = INT_MAX;
  for (int v = s->DriverFirstDetachedVertexID(nodeID), steps = 0; v != -1 && steps < vertexRows;
       v = s->DriverNextDetachedVertexID(v), ++steps)
    ReportDetached(s, VD_ECDETVERTEX, s->FindReferencedVertex(v));
  bool modifiedDeclared = s->HasCallbacks(VD_ECMODNODE);
  for (int parentID : parents) {
    vd_NodeImpl* parent = s->FindReferencedNode(parentID);
    if (!parent) continue;
    if (modifiedDeclared)
      s->CauseEventInternal(VD_ECMODNODE, parent, vd_EventData(VD_ERMNDETVERTEX));
  }
  return true;
}

bool vd_NodeImpl::IsDetached() const {
  vd_StorageImpl* s = vd_ReadableStorage(storage);
  return s ? s->DriverIsDetachedNode(nodeID) : true;
}

// --- Parents ----------------------------------------------------------------------

vd_NodeImpl* vd_NodeImpl::GetParent(int nth) const {
  vd_StorageImpl* s = vd_ReadableStorage(storage);
  return s ? s->DriverGetParent(nodeID, nth) : nullptr;
}

int vd_NodeImpl::ParentCount() const {
  vd_StorageImpl* s = vd_ReadableStorage(storage);
  return s ? s->DriverParentCount(nodeID) : VD_NODENOTFOUND;
}

int vd_NodeImpl::ParentRank(int parentID) const {
  vd_StorageImpl* s = vd_ReadableStorage(storage);
  return s ? s->DriverParentRank(nodeID, parentID) : VD_NODENOTFOUND;
}

int vd_NodeImpl::OccurrenceCount() const {
  vd_StorageImpl* s = vd_ReadableStorage(storage);
  return s ? s->DriverOccurrenceCount(nodeID) : VD_NODENOTFOUND;
}

int vd_NodeImpl::OccurrenceCount(int parentID) const {
  vd_StorageImpl* s = vd_ReadableStorage(storage);
  return s ? s->DriverOccurrenceCount(nodeID, parentID) : VD_NODENOTFOUND;
}

namespace {

// Whether parent is a node of s that holds the node nodeID.
bool HoldsNode(vd_StorageImpl* s, vd_NodeImpl* parent, int parentID, int nodeID) {
  return parent && parent->GetStorage() == s && s->DriverIsParentOf(parentID, nodeID);
}

}  // namespace

int vd_NodeImpl::GetRankInParent(int nth, int ith) const {
  vd_StorageImpl* s = vd_ReadableStorage(storage);
  if (!s) return VD_NODENOTFOUND;
  int parentID = s->DriverGetParentID(nodeID, nth);
  if (parentID < 0) return VD_NODENOTFOUND;
  int rank = s->DriverRankInParent(parentID, nodeID, ith);
  return rank < 0 ? VD_NODENOTFOUND : rank;
}

int vd_NodeImpl::GetRankInParent(vd_NodeImpl* parent, int ith) const {
  vd_StorageImpl* s = vd_ReadableStorage(storage);
  if (!s || !parent || !HoldsNode(s, parent, parent->GetNodeID(), nodeID)) return VD_NODENOTFOUND;
  int rank = s->DriverRankInParent(parent->GetNodeID(), nodeID, ith);
  return rank < 0 ? VD_NODENOTFOUND : rank;
}

const char* vd_NodeImpl::GetNameInParent(int nth, int ith) const {
  vd_StorageImpl* s = vd_ReadableStorage(storage);
  if (!s) return nullptr;
  int parentID = s->DriverGetParentID(nodeID, nth);
  if (parentID < 0) return nullptr;
  int vertexID = s->DriverVertexIDWithNode(parentID, nodeID, ith);
  return vertexID < 0 ? nullptr : s->DriverVertexName(vertexID);
}

const char* vd_NodeImpl::GetNameInParent(vd_NodeImpl* parent, int ith) const {
  vd_StorageImpl* s = vd_ReadableStorage(storage);
  if (!s || !parent || !HoldsNode(s, parent, parent->GetNodeID(), nodeID)) return nullptr;
  int vertexID = s->DriverVertexIDWithNode(parent->GetNodeID(), nodeID, ith);
  return vertexID < 0 ? nullptr : s->DriverVertexName(vertexID);
}

vd_VertexImpl* vd_NodeImpl::GetVertexRefFromParent(vd_NodeImpl* parent, int ith) const {
  vd_StorageImpl* s = vd_ReadableStorage(storage);
  if (!s || !parent || parent->GetStorage() != s) return nullptr;
  return s->DriverGetVertexRefFromParent(parent->GetNodeID(), nodeID, ith);
}

vd_VertexImpl* vd_NodeImpl::GetVertexRefFromParent(int parentRank, int ith) const {
  vd_StorageImpl* s = vd_ReadableStorage(storage);
  return s ? s->DriverGetVertexRefFromNthParent(parentRank, nodeID, ith) : nullptr;
}

// --- User data ------------------------------------------------------------------------

bool vd_NodeImpl::GetUserData(int& value) const {
  vd_StorageImpl* s = vd_ReadableStorage(storage);
  return s && s->DriverGetNodeUserData(nodeID, value);
}

bool vd_NodeImpl::SetUserData(int value) {
  vd_StorageInUse s = vd_ModifiableStorage(storage);
  if (!s || !s->DriverSetNodeUserData(nodeID, value)) return false;
  s->MarkUnstable();
  s->RecordTimeStamp(VD_ECMODNODE);
  vd_FireIfDeclared(s, VD_ECMODNODE, this, VD_ERMNUSERDATA);
  return true;
}

bool vd_NodeImpl::GetVertexUserData(const char* name, int nth, int& value) {
  vd_StorageImpl* s = vd_ReadableStorage(storage);
  int vertexID = LookupVertexByName(name, nth, false, true);
  return s && vertexID >= 0 && s->DriverGetVertexUserData(vertexID, value);
}

bool vd_NodeImpl::GetVertexUserDataByRank(int rank, int& value) {
  vd_StorageImpl* s = vd_ReadableStorage(storage);
  int vertexID = LookupVertexByRank(rank, true);
  return s && vertexID >= 0 && s->DriverGetVertexUserData(vertexID, value);
}

bool vd_NodeImpl::SetVertexUserData(const char* name, int nth, int value) {
  vd_StorageInUse s = vd_ModifiableStorage(storage);
  if (!s) return false;
  int vertexID = LookupVertexByName(name, nth, false, true);
  if (vertexID < 0 || !s->DriverSetVertexUserData(vertexID, value)) return false;
  return vd_VertexUserDataChanged(s, s->FindReferencedVertex(vertexID));
}

bool vd_NodeImpl::SetVertexUserDataByRank(int rank, int value) {
  vd_StorageInUse s = vd_ModifiableStorage(storage);
  if (!s) return false;
  int vertexID = LookupVertexByRank(rank, true);
  if (vertexID < 0 || !s->DriverSetVertexUserData(vertexID, value)) return false;
  return vd_VertexUserDataChanged(s, s->FindReferencedVertex(vertexID));
}
