// node_move.cc: nodes and vertices made outside every node, and the one place
// that puts a vertex into a node by insert order and rank, whether it comes
// from the same node, another node or the detached state. A move keeps the
// vertex's identity, value and handles; only its place changes.
#include <cstdio>
#include <new>

#include "internal/node_internal.h"
#include "vandrel_impl.h"

int vd_StorageImpl::GetNodeID(vd_Node node) const {
  vd_NodeImpl* object = node.NodeObject();
  return object ? object->GetNodeID() : -1;
}

// --- Detached creation --------------------------------------------------------

vd_NodeImpl* vd_StorageImpl::CreateDetachedNode() {
  if (!IsValid() || !(permissions & VD_PERMMODIFY)) return nullptr;
  int nodeID = DriverNewNode();
  if (nodeID < 0) return nullptr;
  vd_NodeImpl* node = FindOrCreateNode(nodeID);
  if (!node) {
    DriverSetNeedsGC(true);  // the unheld row goes to the collector
    return nullptr;
  }
  // The caller holds the storage (vd_Storage::CreateDetachedNode). A
  // storage-changed callback that deleted the storage, or copied onto it,
  // took the unheld object with it.
  MarkUnstable();
  if (!IsValid() || FindReferencedNode(nodeID) != node) return nullptr;
  return node;
}

vd_VertexImpl* vd_StorageImpl::NewDetachedVertex(const char* name, const vd_ValueImpl& value,
                                                 int heldNodeID) {
  if (!IsValid() || !(permissions & VD_PERMMODIFY) || !name || !vd_AcceptableValue(value) ||
      (value.vertexType == VD_VTNODE && heldNodeID < 0))
    return nullptr;
  int nameID = InternName(name, true);
  if (nameID < 0) return nullptr;
  int vertexID = DriverNewVertex(nameID);
  if (vertexID < 0) return nullptr;
  // Not through GetVertex: an unheld detached vertex is not valid yet.
  vd_VertexImpl* vertex = new (std::nothrow) vd_VertexImpl(this, vertexID);
  if (vertex) StoreVertex(vertexID, vertex);
  if (!vertex || !vd_WriteVertexValue(this, vertexID, value, heldNodeID)) {
    // Never handed out, so nothing would ever free the object: it goes now,
    // and the unheld row with the next collection.
    if (vertex) {
      ForgetVertex(vertexID);
      delete vertex;
    }
    DriverSetNeedsGC(true);
    return nullptr;
  }
  // As CreateDetachedNode: the caller holds the storage.
  MarkUnstable();
  if (!IsValid() || FindReferencedVertex(vertexID) != vertex) return nullptr;
  return vertex;
}

vd_VertexImpl* vd_StorageImpl::CreateDetachedVertex(const char* name, int value) {
  return NewDetachedVertex(name, vd_IntValue(value), -1);
}

vd_VertexImpl* vd_StorageImpl::CreateDetachedVertex(const char* name, double value) {
  return NewDetachedVertex(name, vd_DoubleValue(value), -1);
}

vd_VertexImpl* vd_StorageImpl::CreateDetachedVertex(const char* name, const char* value) {
  return NewDetachedVertex(name, vd_TextValue(value), -1);
}

vd_VertexImpl* vd_StorageImpl::CreateDetachedVertex(const char* name, const void* bytes,
                                                    int length) {
  return NewDetachedVertex(name, vd_BytesValue(bytes, length), -1);
}

vd_VertexImpl* vd_StorageImpl::CreateDetachedVertex(const char* name, vd_NodeImpl* node) {
  if (!node || node->GetStorage() != this) return nullptr;
  return NewDetachedVertex(name, vd_NodeValue(), node->GetUniqueID());
}

// --- Moving -------------------------------------------------------------------

namespace {

// Where a move puts the vertex: first, last, or after a vertex.
struct Placement {
  enum Kind { kRefused, kInPlace, kFirst, kLast, kAfter } kind;
  int after;      // kAfter: the vertex V follows
  int afterRank;  // its rank
};

Placement Refused() { return {Placement::kRefused, -1, -1}; }
Placement InPlace() { return {Placement::kInPlace, -1, -1}; }
Placement First() { return {Placement::kFirst, -1, -1}; }
Placement Last() { return {Placement::kLast, -1, -1}; }

Placement After(vd_StorageImpl* s, int nodeID, int rank) {
  int after = s->DriverVertexIDByRank(nodeID, rank);
  if (after < 0) return Refused();
  return {Placement::kAfter, after, rank};
}

// V is to end at rank r (VD_IOAT, VD_IOBEFORE).
Placement AtRank(vd_StorageImpl* s, int nodeID, int vertexID, bool inNode, int r) {
  if (r == 1) return First();
  if (r < 0 || r > s->DriverVertexCount(nodeID)) return Last();
  if (r == 0) return Refused();
  int before = s->DriverVertexIDByRank(nodeID, r - 1);
  if (before < 0) {
    std::fputs("no prev vertex found\n", stderr);
    return Refused();
  }
  if (inNode) {
    int current = s->DriverVertexRank(nodeID, vertexID);
    if (current == r) return InPlace();
    // Coming from above, V leaves a gap below rank r: follow the vertex now
    // at r.
    if (current < r) return After(s, nodeID, r);
  }
  return {Placement::kAfter, before, r - 1};
}

// V is to end right after the vertex now at rank r (VD_IOAFTER).
Placement AfterRank(vd_StorageImpl* s, int nodeID, int vertexID, bool inNode, int r) {
  if (r == 0) return First();
  if (r < 0 || r >= s->DriverVertexCount(nodeID)) return Last();
  int after = s->DriverVertexIDByRank(nodeID, r);
  if (after < 0) return Refused();
  if (inNode) {
    int current = s->DriverVertexRank(nodeID, vertexID);
    if (current == r + 1) return InPlace();
    if (current <= r) return After(s, nodeID, r + 1);
  }
  return {Placement::kAfter, after, r};
}

}  // namespace

bool vd_StorageImpl::MoveVertex(int nodeID, int vertexID, vd_InsertOrder io, int rank) {
  if (!IsValid() || !DriverIsValidNodeID(nodeID) || !DriverIsValidVertexID(vertexID)) return false;
  bool wasDetached = DriverIsDetachedVertex(vertexID);
  int formerNodeID = wasDetached ? -1 : DriverContainingNodeID(vertexID);
  bool fromElsewhere = formerNodeID != nodeID;

  Placement placement;
  switch (io) {
    case VD_IOFIRST:
      placement = First();
      break;
    case VD_IOLAST:
      placement = Last();
      break;
    case VD_IOAT:
    case VD_IOBEFORE:
      placement = AtRank(this, nodeID, vertexID, !fromElsewhere, rank);
      break;
    case VD_IOAFTER:
      placement = AfterRank(this, nodeID, vertexID, !fromElsewhere, rank);
      break;
    default:
      placement = Refused();
      break;
  }

  bool moved = false;
  switch (placement.kind) {
    case Placement::kRefused:
      return false;
    case Placement::kInPlace:
      return true;  // nothing moved, marked or fired
    case Placement::kFirst:
      moved = DriverMoveVertexToFirst(vertexID, nodeID);
      break;
    case Placement::kLast:
      moved = DriverMoveVertexToLast(vertexID, nodeID);
      break;
    case Placement::kAfter:
      moved = DriverMoveVertexAfter(vertexID, placement.after, placement.afterRank);
      break;
  }
  if (!moved) return false;

  // Flushed only once the list has changed: a node with a caching policy
  // primes its cache again at once, which must see the new order.
  if (fromElsewhere && formerNodeID >= 0) {
    vd_NodeImpl* former = FindReferencedNode(formerNodeID);
    if (former) former->FlushCache();
  }
  vd_NodeImpl* target = FindReferencedNode(nodeID);
  // Appending a vertex from elsewhere changes no rank of the target.
  if (target && !(io == VD_IOLAST && fromElsewhere)) target->FlushCache();
  MarkUnstable();
  if (wasDetached) {
    RecordTimeStamp(VD_ECATTVERTEX | VD_ECMODNODE);
    vd_VertexImpl* vertex = FindReferencedVertex(vertexID);
    if (vertex) {
      vertex->ClearFlags(VD_FLAGDETACHREPORTED);
      CauseEventInternal(VD_ECATTVERTEX, vertex, vd_EventData(0));
    }
    // The node the vertex holds, if any, came back with it.
    int held = -1;
    if (DriverGetVertexNodeValue(vertexID, held)) vd_NodeImpl::NoteNodeAttached(this, held);
  } else {
    RecordTimeStamp(VD_ECMODNODE);
  }
  if (HasCallbacks(VD_ECMODNODE)) {
    vd_NodeImpl* targetObject = FindNode(nodeID);
    if (targetObject)
      CauseEventInternal(VD_ECMODNODE, targetObject,
                         vd_EventData(fromElsewhere ? VD_ERMNMOVINVERTEX : VD_ERMNMOVVERTEX));
    if (fromElsewhere && formerNodeID >= 0) {
      vd_NodeImpl* formerObject = FindNode(formerNodeID);
      if (formerObject)
        CauseEventInternal(VD_ECMODNODE, formerObject, vd_EventData(VD_ERMNDETVERTEX));
    }
  }
  return true;
}

bool vd_NodeImpl::MoveVertex(int vertexID, vd_InsertOrder io, int rank) {
  vd_StorageInUse s = vd_ModifiableStorage(storage);
  return s && s->MoveVertex(nodeID, vertexID, io, rank);
}

bool vd_VertexImpl::MoveVertex(int otherID, int rank) const {
  vd_StorageInUse s = vd_ModifiableStorage(storage);
  if (!s || s->DriverIsDetachedVertex(vertexID)) return false;
  int nodeID = s->DriverContainingNodeID(vertexID);
  if (nodeID < 0) return false;
  return s->MoveVertex(nodeID, otherID, VD_IOAT, rank);
}
