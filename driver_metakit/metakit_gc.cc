// Garbage collector of the Metakit driver: mark from the root and from what
// handles hold, sweep every unmarked node, vertex, value and parent record
// onto the free lists, then flag (and report to handles) what has just
// become detached. Marking uses two explicit stacks, never recursion.
#include <stdio.h>
#include <stddef.h>

#include "metakit_links.h"
#include "vd_metakit_format.h"
#include "vd_metakit_storage.h"

bool vd_MetakitStorageImpl::DriverNeedsGC() { return needsGC; }

void vd_MetakitStorageImpl::DriverSetNeedsGC(bool value) { needsGC = value; }

void vd_MetakitStorageImpl::DriverDoGC(int reason) try {
  const bool always = reason == VD_GCREXPLICIT || reason == VD_GCRRELEASE;
  if (!always && (GetState() & reason) != reason) return;
  if (metakitStorage == nullptr || markStack == nullptr || nextMarkStack == nullptr) return;
  if (reason == VD_GCRAUTOMATIC && !needsGC) return;
  // Its reports reach callbacks once the collection is over.
  EntryScope entry(this);
  NoteLinksChanged();
  // DoGC and the collection before a commit look at the whole storage; the
  // others only below what was cut off since the last pass, which frees the
  // same rows.
  bool whole = reason == VD_GCREXPLICIT || reason == VD_GCRBEFORECOMMIT;
  // Requests for automatic collection made while collecting do nothing.
  const bool automatic = (GetState() & VD_AUTOGC) != 0;
  SetState(GetState() & ~VD_AUTOGC);
  do {
    needsGC = false;
    if (whole || !CollectCutOff()) {
      CollectAll();
      // What a full pass leaves for another is its own doing, not noted.
      whole = true;
    }
  } while (needsGC);
  if (automatic) SetState(GetState() | VD_AUTOGC);
  // Walks that resume where they stood must not resume across its changes.
  NoteLinksChanged();
} catch (const std::bad_alloc&) {
  OutOfMemory();
}

void vd_MetakitStorageImpl::CollectAll() {
  if (!detachBitsChecked) RepairDetachBits();
  BeginFullPass();
  MarkReachable();
  Sweep();
  EndFullSweep();
  DetectNewlyDetached();
}

void vd_MetakitStorageImpl::CollectAtOpen() {
  // The same request as a detach makes, which collects only when something
  // asked for it: right after opening nothing has. The hook reads no row, so
  // that opening costs the same in every state; the detach bits of a damaged
  // file are put right by the first full pass instead.
  DriverDoGC(VD_GCRAUTOMATIC);
}

void vd_MetakitStorageImpl::RepairDetachBits() {
  // Rows whose detach bit disagrees with their links (a damaged writer) get
  // it set, since validity tests, visitors and detection rely on it.
  detachBitsChecked = true;
  int root = FormatRow(VD_FRROOTNODE);
  for (int v = 0; v < verticesView.GetSize(); ++v) {
    if (!IsVertexInUse(v)) continue;
    c4_RowRef row = verticesView[v];
    int flags = vd_mkFlags(row);
    if (static_cast<int>(vd_mkNodeID(row)) == -1 && !(flags & VD_RFDETACHED))
      vd_mkFlags(row) = flags | VD_RFDETACHED | VD_RFREPORTED;
  }
  for (int n = 0; n < nodesView.GetSize(); ++n) {
    if (!IsNodeInUse(n) || n == root) continue;
    c4_RowRef row = nodesView[n];
    int flags = vd_mkFlags(row);
    if (static_cast<int>(vd_mkParentID(row)) == -1 && !(flags & VD_RFDETACHED))
      vd_mkFlags(row) = flags | VD_RFDETACHED | VD_RFREPORTED;
  }
}

// ---- Mark ---------------------------------------------------------------------

void vd_MetakitStorageImpl::PushMark(vd_IntStack& stack, int nodeID) {
  // A work list that cannot grow would leave reachable rows unmarked; marking
  // every row in use instead makes this pass free nothing.
  if (!stack.Push(nodeID)) MarkAllInUse();
}

void vd_MetakitStorageImpl::MarkAllInUse() {
  for (int n = 0; n < nodesView.GetSize(); ++n)
    if (IsNodeInUse(n)) MarkNode(n);
  for (int v = 0; v < verticesView.GetSize(); ++v)
    if (IsVertexInUse(v)) MarkVertex(v);
}

bool vd_MetakitStorageImpl::IsMarkedNode(int nodeID) const {
  return nodeID >= 0 && static_cast<size_t>(nodeID) < nodeMarks.size() &&
         nodeMarks[static_cast<size_t>(nodeID)];
}

bool vd_MetakitStorageImpl::IsMarkedVertex(int vertexID) const {
  return vertexID >= 0 && static_cast<size_t>(vertexID) < vertexMarks.size() &&
         vertexMarks[static_cast<size_t>(vertexID)];
}

void vd_MetakitStorageImpl::MarkNode(int nodeID) {
  if (nodeID >= 0 && static_cast<size_t>(nodeID) < nodeMarks.size())
    nodeMarks[static_cast<size_t>(nodeID)] = true;
}

void vd_MetakitStorageImpl::MarkVertex(int vertexID) {
  if (vertexID >= 0 && static_cast<size_t>(vertexID) < vertexMarks.size())
    vertexMarks[static_cast<size_t>(vertexID)] = true;
}

void vd_MetakitStorageImpl::MarkReachable() {
  nodeMarks.assign(static_cast<size_t>(nodesView.GetSize()), false);
  vertexMarks.assign(static_cast<size_t>(verticesView.GetSize()), false);
  markStack->Reset();
  nextMarkStack->Reset();
  MarkRoots();
  MarkHeldVertices();
  PropagateMarks();
}

void vd_MetakitStorageImpl::MarkRoots() {
  int rows = nodesView.GetSize();
  for (int n = 0; n < rows; ++n)
    if (IsNodeInUse(n) && IsReferencedNode(n)) PushMark(*markStack, n);
  int root = FormatRow(VD_FRROOTNODE);
  if (root >= 0) PushMark(*markStack, root);
}

void vd_MetakitStorageImpl::MarkHeldVertices() {
  int rows = verticesView.GetSize();
  for (int v = 0; v < rows; ++v) {
    if (!IsVertexInUse(v) || !IsReferencedVertex(v)) continue;
    c4_RowRef row = verticesView[v];
    MarkVertex(v);
    if (static_cast<int>(vd_mkVertexType(row)) == VD_VTNODE) PushMark(*markStack, vd_mkRow(row));
  }
}

void vd_MetakitStorageImpl::PropagateMarks() {
  bool markedSome = true;
  while (markedSome) {
    markedSome = false;
    int n;
    while (markStack->Pop(&n)) {
      // A link to a free row is not followed: marking it would keep it off
      // the rebuilt free list.
      if (!IsNodeInUse(n)) continue;
      c4_RowRef node = nodesView[n];
      if (IsMarkedNode(n)) continue;
      MarkNode(n);
      markedSome = true;
      vd_MetakitChain list(verticesView, vd_mkNext);
      for (int v = list.Step(vd_mkFirstVertex(node)); v >= 0; v = list.Next(v)) {
        // Nor is a list link to a free row, for the same reason.
        if (!IsVertexInUse(v)) break;
        c4_RowRef row = verticesView[v];
        int vertexFlags = vd_mkFlags(row);
        if (vertexFlags & VD_RFDETACHED)
          fprintf(stderr, "Inconsistent state: detached vertex %d in node %d\n", v, n);
        MarkVertex(v);
        if (static_cast<int>(vd_mkVertexType(row)) != VD_VTNODE) continue;
        int child = vd_mkRow(row);
        if (IsNodeInUse(child) && (vd_mkFlags(nodesView[child]) & VD_RFDETACHED))
          fprintf(stderr, "Inconsistent state: detached node %d in vertex %d\n", child, v);
        PushMark(*nextMarkStack, child);
      }
    }
    markStack.swap(nextMarkStack);
  }
}

// ---- Sweep -----------------------------------------------------------------------

void vd_MetakitStorageImpl::Sweep() {
  SweepValues();
  SweepNodes();
  SweepVertices();
  RebuildValueFreeLists();
}

void vd_MetakitStorageImpl::SweepValues() {
  for (int v = verticesView.GetSize() - 1; v >= 0; --v) {
    c4_RowRef row = verticesView[v];
    int flags = vd_mkFlags(row);
    if (!(flags & VD_RFINUSE) || IsMarkedVertex(v)) continue;
    if (static_cast<int>(vd_mkVertexType(row)) != VD_VTNODE) {
      ReleaseVertexValue(v);
      continue;
    }
    int child = vd_mkRow(row);
    if (IsNodeInUse(child) && IsMarkedNode(child))
      RemoveParentLinkNotify(child, vd_mkNodeID(row), v, false);
  }
}

void vd_MetakitStorageImpl::DetachSurvivor(int vertexID, int nodeID) {
  // The vertex outlives its node because a handle holds it: it becomes a
  // detached vertex as DriverDetachVertex makes one, left unreported so that
  // detection reports it, and a node value moves to the held node's detached
  // chain (that node is marked: the held vertex marked it).
  c4_RowRef v = verticesView[vertexID];
  if (static_cast<int>(vd_mkVertexType(v)) == VD_VTNODE) {
    int child = vd_mkRow(v);
    if (IsNodeInUse(child)) {
      bool orphaned =
          RemoveHolder(child, nodeID, vertexID) == kHolderRemoved && MarkIfOrphaned(child);
      AddParentLink(child, -1, vertexID);
      if (orphaned) FollowUpOrphan(child, true);
    }
  }
  vd_mkNodeID(v) = -1;
  vd_mkNext(v) = -1;
  vd_mkPrev(v) = -1;
  vd_mkFlags(v) = (vd_mkFlags(v) | VD_RFDETACHED) & ~VD_RFREPORTED;
}

void vd_MetakitStorageImpl::SweepNodes() {
  ResetList(VD_FRFREENODES);
  for (int n = nodesView.GetSize() - 1; n >= 0; --n) {
    if (IsMarkedNode(n)) continue;
    c4_RowRef node = nodesView[n];
    int flags = vd_mkFlags(node);
    if (flags & VD_RFINUSE) {
      vd_MetakitChain records(parentsView, vd_mkNext);
      for (int r = records.Step(vd_mkParentID(node)); r >= 0; r = records.Next(r))
        vd_mkFlags(parentsView[r]) = 0;
      vd_MetakitChain list(verticesView, vd_mkNext);
      int v = list.Step(vd_mkFirstVertex(node));
      while (v >= 0) {
        int next = vd_mkNext(verticesView[v]);
        if (IsMarkedVertex(v))
          DetachSurvivor(v, n);
        else
          vd_mkNodeID(verticesView[v]) = -1;
        v = list.Step(next);
      }
    }
    Free(VD_FRFREENODES, n);
  }
  ResetList(VD_FRFREEPARENTS);
  for (int r = parentsView.GetSize() - 1; r >= 0; --r)
    if (!(vd_mkFlags(parentsView[r]) & VD_MKROWINUSE)) Free(VD_FRFREEPARENTS, r);
}

void vd_MetakitStorageImpl::SweepVertices() {
  ResetList(VD_FRFREEVERTICES);
  for (int v = verticesView.GetSize() - 1; v >= 0; --v)
    if (!IsMarkedVertex(v)) Free(VD_FRFREEVERTICES, v);
}

// ---- Detect ------------------------------------------------------------------------

void vd_MetakitStorageImpl::DetectNewlyDetached() {
  DetectDetachedNodes();
  DetectDetachedVertices();
}

void vd_MetakitStorageImpl::DetectDetachedNodes() {
  for (int n = 0; n < nodesView.GetSize(); ++n) DetectDetachedNode(n);
}

void vd_MetakitStorageImpl::DetectDetachedNode(int n) {
  if (n < 0 || n >= nodesView.GetSize()) return;
  c4_RowRef node = nodesView[n];
  int flags = vd_mkFlags(node);
  if (!(flags & VD_RFINUSE) || (flags & VD_RFREPORTED) ||
      static_cast<int>(vd_mkParentID(node)) != -1 ||
      static_cast<int>(vd_mkDetachedVertices(node)) != -1)
    return;
  vd_mkFlags(node) = flags | VD_RFDETACHED | VD_RFREPORTED;
  ReportDetachedNode(n);
}

void vd_MetakitStorageImpl::DetectDetachedVertices() {
  for (int v = 0; v < verticesView.GetSize(); ++v) DetectDetachedVertex(v);
}

void vd_MetakitStorageImpl::DetectDetachedVertex(int v) {
  if (v < 0 || v >= verticesView.GetSize()) return;
  c4_RowRef row = verticesView[v];
  int flags = vd_mkFlags(row);
  if (!(flags & VD_RFINUSE) || (flags & VD_RFREPORTED) || static_cast<int>(vd_mkNodeID(row)) != -1)
    return;
  vd_mkFlags(row) = flags | VD_RFDETACHED | VD_RFREPORTED;
  vd_VertexImpl* vertex = FindReferencedVertex(v);
  if (vertex == nullptr || vertex->HasFlags(VD_FLAGDETACHREPORTED)) return;
  vertex->SetFlags(VD_FLAGDETACHREPORTED);
  QueueReport(VD_ECDETVERTEX, vertex);
}

// ---- Reports -----------------------------------------------------------------

void vd_MetakitStorageImpl::QueueReport(int code, vd_EntityImpl* subject) {
  if (entryDepth == 0) {
    CauseEventInternal(code, subject, nullptr);
    return;
  }
  pendingReports.push_back({code, subject, vd_RefCount(subject)});
}

void vd_MetakitStorageImpl::DeliverReports() {
  if (pendingReports.empty()) return;
  // A callback may drop the last handle of the storage: it lives until every
  // report is out, and the subjects go before it.
  vd_RefCount keepStorage(RefCount() > 0 ? this : nullptr);
  std::vector<PendingReport> reports;
  reports.swap(pendingReports);
  for (const PendingReport& report : reports)
    CauseEventInternal(report.code, report.subject, nullptr);
}
