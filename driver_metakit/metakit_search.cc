// Visitor search of the Metakit driver: the next node of a node walk and the
// next vertex of a vertex walk after the one handed out last. The driver
// keeps no walk state; every step decides its match by row before making the
// one object it returns, and a walk whose start row is gone ends.
#include <stddef.h>

#include "metakit_links.h"
#include "vd_metakit_format.h"
#include "vd_metakit_storage.h"

vd_NodeImpl* vd_MetakitStorageImpl::DriverFindNextNode(int nodeID) try {
  if (metakitStorage == nullptr) return nullptr;
  // -2 starts the walk; any other ID must name a row of this storage (a walk
  // may hold an ID from before a copy replaced every row).
  if (nodeID != -2 && (nodeID < 0 || nodeID >= nodesView.GetSize())) return nullptr;
  int rows = nodesView.GetSize();
  for (int n = nodeID == -2 ? 0 : nodeID + 1; n < rows; ++n) {
    if (DriverIsValidNodeID(n)) {
      vd_NodeImpl* node = nullptr;
      return DriverGetNode(n, node) ? node : nullptr;
    }
  }
  return nullptr;
} catch (const std::bad_alloc&) {
  return OutOfMemory<vd_NodeImpl*>(nullptr);
}

bool vd_MetakitStorageImpl::IsVisitableVertex(int vertexID) {
  return DriverIsValidVertexID(vertexID);
}

bool vd_MetakitStorageImpl::PassesFilter(int vertexID, int filter, int nameID, vd_VertexType type) {
  c4_RowRef v = verticesView[vertexID];
  if ((filter & VD_VFNAME) && static_cast<int>(vd_mkNameID(v)) != nameID) return false;
  if ((filter & VD_VFTYPE) && static_cast<int>(vd_mkVertexType(v)) != type) return false;
  return true;
}

int vd_MetakitStorageImpl::NextVertexInNode(int vertexID, int nodeID) {
  CutLoopsOf(nodeID);
  if (vertexID == -1)
    return IsNodeInUse(nodeID) ? vd_mkRowIn(verticesView, vd_mkFirstVertex(nodesView[nodeID])) : -1;
  if (!IsVertexInUse(vertexID)) return -1;
  c4_RowRef v = verticesView[vertexID];
  if (static_cast<int>(vd_mkNodeID(v)) != nodeID) return -1;
  return ListSuccessor(vertexID);
}

// Walks that step from the vertex handed out last (node visitors, the
// core's list walks) keep no count, so a damaged next link leading back into
// the list would make them go round for ever; on a sound list the next
// vertex links back to this one.
int vd_MetakitStorageImpl::ListSuccessor(int vertexID) {
  const int next = vd_mkRowIn(verticesView, vd_mkNext(verticesView[vertexID]));
  if (next < 0 || static_cast<int>(vd_mkPrev(verticesView[next])) != vertexID) return -1;
  return next;
}

int vd_MetakitStorageImpl::NextHolder(int vertexID, int nodeID, int parentID, int nameID,
                                      vd_DetachChoice choice) {
  if (!IsNodeInUse(nodeID)) return -1;
  CutLoopsOf(nodeID);
  c4_RowRef n = nodesView[nodeID];
  if (vertexID != -1) {
    if (!IsVertexInUse(vertexID)) return -1;
    c4_RowRef v = verticesView[vertexID];
    if (static_cast<int>(vd_mkVertexType(v)) != VD_VTNODE ||
        static_cast<int>(vd_mkRow(v)) != nodeID)
      return -1;
  }
  // A detached holder whose object has gone waits on its chain for the
  // collector; it is passed over, not taken for the end of the walk.
  auto nameMatches = [&](int v) {
    return (nameID == -1 || static_cast<int>(vd_mkNameID(verticesView[v])) == nameID) &&
           IsVisitableVertex(v);
  };
  // First name match along a holder chain from the vertex cell names on; a
  // link to a vertex that does not hold the node ends the chain. The node's
  // chains that looped were cut above (CutLoopsOf), so a walk that steps on
  // from the holder it handed out ends.
  auto alongChain = [&](int cell) {
    vd_MetakitChain chain(verticesView, vd_mkNextInParent);
    for (int v = chain.Step(cell); vd_mkHoldsNode(verticesView, v, nodeID); v = chain.Next(v))
      if (nameMatches(v)) return v;
    return -1;
  };
  // The holder after v on its chain, or the chain's first when v is -1.
  auto after = [&](int head, int v) {
    return v == -1 ? head : static_cast<int>(vd_mkNextInParent(verticesView[v]));
  };
  const int recordHead = vd_mkParentID(n);
  // The attached holders, record by record, from record r and the holder
  // after v (-1: from the record's first) on. Record chains are short, and
  // counting the records from r on costs what finding r did: should one
  // loop after opening, the walk still passes each record once.
  // The step that finds a holder leaves where it stood in holderCursor, and
  // the next step from that holder takes the record and the count from there.
  auto alongRecords = [&](int r, int v, int records) {
    vd_MetakitChain recordChain(parentsView, vd_mkNext);
    for (r = recordChain.Step(r); r >= 0 && records > 0;) {
      int found = alongChain(after(vd_mkVertexChain(parentsView[r]), v));
      if (found >= 0) {
        holderCursor = ChainCursor();
        holderCursor.node = nodeID;
        holderCursor.at = found;
        holderCursor.record = r;
        holderCursor.recordsLeft = records;
        holderCursor.edits = linkEdits;
        return found;
      }
      --records;
      r = recordChain.Next(r);
      v = -1;
    }
    return -1;
  };
  auto countFrom = [&](int r) { return vd_mkRowsAfter(parentsView, vd_mkNext, recordHead, r) + 1; };
  auto attachedFromStart = [&]() {
    int r = vd_mkRowIn(parentsView, recordHead);
    return r < 0 ? -1 : alongRecords(r, -1, countFrom(r));
  };
  auto attachedFrom = [&](int v) {
    const ChainCursor& cursor = holderCursor;
    if (cursor.node == nodeID && cursor.at == v && cursor.edits == linkEdits)
      return alongRecords(cursor.record, v, cursor.recordsLeft);
    int r = FindParentRecord(nodeID, vd_mkNodeID(verticesView[v]), nullptr);
    return r < 0 ? -1 : alongRecords(r, v, countFrom(r));
  };
  auto detachedFrom = [&](int v) { return alongChain(after(vd_mkDetachedVertices(n), v)); };

  if (parentID != -2) {
    if (vertexID != -1) return alongChain(vd_mkNextInParent(verticesView[vertexID]));
    int r = FindParentRecord(nodeID, parentID, nullptr);
    return r < 0 ? -1 : alongChain(vd_mkVertexChain(parentsView[r]));
  }
  switch (choice) {
    case VD_DCDETACHED:
      return detachedFrom(vertexID);
    case VD_DCATTACHED:
      return vertexID == -1 ? attachedFromStart() : attachedFrom(vertexID);
    case VD_DCBOTH: {
      if (vertexID != -1 && !(vd_mkFlags(verticesView[vertexID]) & VD_RFDETACHED))
        return attachedFrom(vertexID);
      int found = detachedFrom(vertexID);
      return found >= 0 ? found : attachedFromStart();
    }
    default:
      return -1;
  }
}

vd_VertexImpl* vd_MetakitStorageImpl::DriverFindNextVertex(int vertexID, vd_VisitMethod method,
                                                           int filter, int nameID, int nodeID,
                                                           int parentID, vd_VertexType type,
                                                           vd_DetachChoice choice) try {
  if (metakitStorage == nullptr) return nullptr;
  if (vertexID < -1 || vertexID >= verticesView.GetSize()) return nullptr;
  int rows = verticesView.GetSize();
  int found = -1;
  switch (method) {
    case VD_VMSTORAGE:
      for (int v = vertexID + 1; v < rows && found < 0; ++v)
        if (IsVisitableVertex(v) && PassesFilter(v, filter, nameID, type)) found = v;
      break;
    case VD_VMNODE: {
      vd_MetakitChain list(verticesView, vd_mkNext);
      for (int v = list.Step(NextVertexInNode(vertexID, nodeID)); v >= 0 && found < 0;
           v = list.Step(ListSuccessor(v)))
        if (PassesFilter(v, filter, nameID, type)) found = v;
      break;
    }
    case VD_VMNODERANDOM:
      if (!IsNodeInUse(nodeID)) return nullptr;
      for (int v = vertexID + 1; v < rows && found < 0; ++v)
        if (IsVisitableVertex(v) && static_cast<int>(vd_mkNodeID(verticesView[v])) == nodeID &&
            PassesFilter(v, filter, nameID, type))
          found = v;
      break;
    case VD_VMPARENTVERTEX:
      found = NextHolder(vertexID, nodeID, parentID, nameID, choice);
      break;
    default:
      return nullptr;
  }
  // No sound walk comes back to the vertex it stepped from: a link of a
  // damaged file did, and the walk would go round it for ever.
  if (found < 0 || found == vertexID) return nullptr;
  // The storage walks checked their match as visitable, which is what
  // GetVertex would check again.
  bool checked = method == VD_VMSTORAGE || method == VD_VMNODERANDOM;
  return checked ? FindOrCreateVertex(found) : GetVertex(found);
} catch (const std::bad_alloc&) {
  return OutOfMemory<vd_VertexImpl*>(nullptr);
}
