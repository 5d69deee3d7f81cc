// gc_engine.cc: a mark-and-sweep collector over the driver interface and the
// collection state bytes. Nothing in the library calls it (the driver has
// its own collector); it is exported for drivers and programs. It never
// frees the root, a node or vertex that a handle holds, or a row not in use.
#include <climits>

#include "vandrel_impl.h"
#include "vd_hashtable.h"

namespace {

// Masks over a whole state byte.
constexpr int kMaybeBits = VD_GCSNODEMAYBEUNREACHABLE | VD_GCSVERTEXMAYBEUNREACHABLE;
constexpr int kUnreachableBits = VD_GCSNODEUNREACHABLE | VD_GCSVERTEXUNREACHABLE;
constexpr int kReachableBits = VD_GCSNODEREACHABLE | VD_GCSVERTEXREACHABLE;
constexpr int kAllBits = 0xFF;

}  // namespace

// In use: attached, the root, held by an object, or detached but not freed.
// Detached unheld rows are what the collector is for, so "valid" alone
// would never let it free a detached node.
#define VD_NODE_IN_USE(id) (DriverIsValidNodeID(id) || DriverIsDetachedNode(id))
#define VD_VERTEX_IN_USE(id) (DriverIsValidVertexID(id) || DriverIsDetachedVertex(id))

void vd_StorageImpl::NewFullGC() {
  if (NewPartialGC(true) && NewlyUnreachableEntities()) NewPartialGC(false);
  // Every mark is spent: leftover reachable or scanned marks would wrongly
  // keep or skip rows that the driver reuses for new nodes and vertices.
  for (int id = 0; id < gcStateCount; ++id) UnregisterGCState(id, kAllBits);
}

bool vd_StorageImpl::NewPartialGC(bool keep) {
  if (!gcStates || gcStateCount == 0) return false;
  // keep: forget only the maybe marks. Otherwise (the second pass of a full
  // collection) also the scanned marks, so that the IDs just marked
  // unreachable are spanned, while the reachable and unreachable marks that
  // pass starts from stay.
  int keepMask = keep ? (kAllBits & ~kMaybeBits) : (kReachableBits | kUnreachableBits);
  for (int id = 0; id < gcStateCount; ++id)
    gcStates[id] = static_cast<unsigned char>(gcStates[id] & keepMask);

  bool maybeLeft = SpanUnreachable();
  SweepUnreachable();

  int reported = 0;
  for (int id = 0; id < gcStateCount; ++id) {
    if (!DriverIsNewlyDetachedNode(id)) continue;
    DriverMarkDetachReportedNode(id);
    reported |= VD_ECDETNODE;
    vd_NodeImpl* node = FindReferencedNode(id);
    if (node && HasCallbacks(VD_ECDETNODE)) {
      node->SetFlags(VD_FLAGDETACHREPORTED);
      CauseEventInternal(VD_ECDETNODE, node, nullptr);
    }
  }
  for (int id = 0; id < gcStateCount; ++id) {
    if (!DriverIsNewlyDetachedVertex(id)) continue;
    DriverMarkDetachReportedVertex(id);
    reported |= VD_ECDETVERTEX;
    vd_VertexImpl* vertex = FindReferencedVertex(id);
    if (vertex) {
      vertex->SetFlags(VD_FLAGDETACHREPORTED);
      CauseEventInternal(VD_ECDETVERTEX, vertex, nullptr);
    }
  }
  RecordTimeStamp(reported);
  return maybeLeft;
}

bool vd_StorageImpl::SpanUnreachable() {
  bool markedNew = true;
  while (markedNew) {
    markedNew = false;
    for (int id = 0; id < gcStateCount; ++id) {
      if (IsUnreachableNodeID(id) && !IsScannedNodeID(id)) {
        SetScannedNodeID(id);
        if (VD_NODE_IN_USE(id)) {
          int count = DriverVertexCount(id);
          int vertexID = DriverFirstVertexID(id);
          for (int k = 0; k < count && vertexID >= 0; ++k) {
            if (IsReferencedVertex(vertexID)) {
              RegisterReachableVertexID(vertexID);
              SetScannedVertexID(vertexID);
            } else if (!IsUnreachableVertexID(vertexID)) {
              RegisterUnreachableVertexID(vertexID);
              markedNew = true;
            }
            vertexID = DriverNextVertexID(vertexID);
          }
        }
      }
      if (IsUnreachableVertexID(id) && !IsScannedVertexID(id)) {
        SetScannedVertexID(id);
        int heldID = -1;
        if (!VD_VERTEX_IN_USE(id) || DriverVertexType(id) != VD_VTNODE ||
            !DriverGetVertexRow(id, heldID) || heldID < 0)
          continue;
        bool reachable =
            IsReferencedNode(heldID) || IsReachableNodeID(heldID) || DriverIsRootNodeID(heldID);
        // A damaged file may link the chain in a cycle; it has no more
        // members than the storage has vertex rows.
        int vertexRows = 0;
        if (!DriverGetStatistic(VD_SPVERTEX, VD_SSAVAIL, vertexRows)) vertexRows = INT_MAX;
        for (int holder = DriverFirstDetachedVertexID(heldID), steps = 0;
             !reachable && holder >= 0 && steps < vertexRows;
             holder = DriverNextDetachedVertexID(holder), ++steps) {
          reachable = IsReferencedVertex(holder) || IsReachableVertexID(holder);
        }
        if (reachable) {
          RegisterReachableNodeID(heldID);
          UnregisterMaybeUnreachableNodeID(heldID);
          continue;
        }
        // Unreachable when every parent is; this covers the vertex's own
        // node, and a detached vertex, which is no parent's, counts for
        // nothing. Every parent is examined, the last one too.
        bool allParentsUnreachable = true;
        int parentCount = DriverParentCount(heldID);
        for (int rank = 1; rank <= parentCount; ++rank) {
          if (!IsUnreachableNodeID(DriverGetParentID(heldID, rank))) {
            allParentsUnreachable = false;
            break;
          }
        }
        if (allParentsUnreachable) {
          if (!IsUnreachableNodeID(heldID)) {
            RegisterUnreachableNodeID(heldID);
            UnregisterMaybeUnreachableNodeID(heldID);
            markedNew = true;
          }
        } else {
          RegisterMaybeUnreachableNodeID(heldID);
        }
      }
    }
  }
  for (int id = 0; id < gcStateCount; ++id) {
    if (IsMaybeUnreachableVertexID(id) && DriverIsValidVertexID(id)) return true;
    if (IsMaybeUnreachableNodeID(id) && DriverIsValidNodeID(id)) return true;
  }
  return false;
}

void vd_StorageImpl::SweepUnreachable() {
  for (int id = 0; id < gcStateCount; ++id) {
    if (!IsUnreachableVertexID(id)) continue;
    if (VD_VERTEX_IN_USE(id) && !IsReferencedVertex(id)) DriverFreeVertex(id);
    UnregisterUnreachableVertexID(id);
  }
  for (int id = 0; id < gcStateCount; ++id) {
    if (!IsUnreachableNodeID(id)) continue;
    if (VD_NODE_IN_USE(id) && !IsReferencedNode(id) && !DriverIsRootNodeID(id)) DriverFreeNode(id);
    UnregisterUnreachableNodeID(id);
  }
}

void vd_StorageImpl::SpanReachable() {
  vd_HashSearch search;
  for (int id = FirstReferencedNodeID(&search); id >= 0; id = NextReferencedNodeID(&search))
    RegisterReachableNodeID(id);
  for (int id = FirstReferencedVertexID(&search); id >= 0; id = NextReferencedVertexID(&search))
    RegisterReachableVertexID(id);
  RegisterReachableNodeID(DriverGetRootNodeID());

  bool changed = true;
  while (changed) {
    changed = false;
    for (int id = 0; id < gcStateCount; ++id) {
      if (IsReachableVertexID(id) && !IsScannedVertexID(id)) {
        SetScannedVertexID(id);
        changed = true;
        int heldID = -1;
        if (VD_VERTEX_IN_USE(id) && DriverVertexType(id) == VD_VTNODE &&
            DriverGetVertexRow(id, heldID) && heldID >= 0)
          RegisterReachableNodeID(heldID);
      }
      if (IsReachableNodeID(id) && !IsScannedNodeID(id)) {
        SetScannedNodeID(id);
        changed = true;
        if (!VD_NODE_IN_USE(id)) continue;
        int count = DriverVertexCount(id);
        int vertexID = DriverFirstVertexID(id);
        for (int k = 0; k < count && vertexID >= 0; ++k) {
          RegisterReachableVertexID(vertexID);
          vertexID = DriverNextVertexID(vertexID);
        }
      }
    }
  }
}

bool vd_StorageImpl::NewlyUnreachableEntities() {
  bool anyMaybe = false;
  for (int id = 0; id < gcStateCount; ++id) {
    if (gcStates[id] & kMaybeBits) anyMaybe = true;
    UnregisterGCState(id, kMaybeBits);
  }
  if (!anyMaybe) return false;
  SpanReachable();
  bool marked = false;
  for (int id = 0; id < gcStateCount; ++id) {
    if (!IsReachableNodeID(id) && !IsUnreachableNodeID(id) && VD_NODE_IN_USE(id)) {
      RegisterUnreachableNodeID(id);
      marked = true;
    }
    if (!IsReachableVertexID(id) && !IsUnreachableVertexID(id) && VD_VERTEX_IN_USE(id)) {
      RegisterUnreachableVertexID(id);
      marked = true;
    }
  }
  return marked;
}

#undef VD_NODE_IN_USE
#undef VD_VERTEX_IN_USE
