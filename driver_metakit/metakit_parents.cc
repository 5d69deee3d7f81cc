// Parent links of the Metakit driver: the parent records and holder chains
// that tie a held node to the vertices holding it, the parent and holder
// queries, detaching a node or a vertex, the detach-state flags the core
// reads for its events, and the collection engine's freeing of rows.
// Guarded operations refuse bad IDs with their failure result.
#include <stddef.h>

#include "metakit_links.h"
#include "vd_metakit_format.h"
#include "vd_metakit_storage.h"

namespace {

// Takes vertex out of the holder chain that starts at head (linked through
// nextinparent); false when it is not on it.
bool RemoveFromChain(const c4_View& vertices, c4_IntRef head, int vertex) {
  // head refers to the owner's cell, so assigning it relinks the node or record the chain hangs
  // from. In the chain 7, 4, 9, taking out 4 stops with prev 7 and writes 9 into row 7's link;
  // taking out 7 finds prev still -1 and writes 4 into head. The removed vertex keeps its own
  // nextinparent value.
  int prev = -1;
  vd_MetakitChain chain(vertices, vd_mkNextInParent);
  for (int v = chain.Step(head); v >= 0; v = chain.Next(v)) {
    if (v == vertex) {
      int after = vd_mkRowIn(vertices, vd_mkNextInParent(vertices[v]));
      if (prev < 0)
        head = after;
      else
        vd_mkNextInParent(vertices[prev]) = after;
      return true;
    }
    prev = v;
  }
  return false;
}

}  // namespace

// ---- Parent records ---------------------------------------------------------

namespace {

// Chains at least this long get an index: below it a walk is as quick.
constexpr int kLongParentChain = 32;

}  // namespace

// A node row taken or freed is another node, or none: its index is stale.
void vd_MetakitStorageImpl::ParentIndexRows::RowTaken(int space, int row) {
  // The space must be tested because row numbers repeat across the views: row 5 of the parent
  // records has nothing to do with node 5, whose index has to survive.
  if (space == VD_FRFREENODES) storage.DropParentIndex(row);
}

void vd_MetakitStorageImpl::ParentIndexRows::RowFreed(int space, int row) {
  if (space == VD_FRFREENODES) storage.DropParentIndex(row);
}

// Null means the chain has no index and has to be walked. The pointer leads into parentIndexes, so
// it is good until the node's entry is dropped; callers look it up again after a step that may
// drop it.
vd_MetakitStorageImpl::ParentIndex* vd_MetakitStorageImpl::FindParentIndex(int childID) {
  if (parentIndexes.empty()) return nullptr;
  auto found = parentIndexes.find(childID);
  return found == parentIndexes.end() ? nullptr : &found->second;
}

// Builds the index from the chain as it stands, replacing what was there. For records 3, 8, 5 in
// chain order, prevOf becomes 3 to -1, 8 to 3 and 5 to 8, and tail becomes 5. An empty chain
// leaves tail at -1.
void vd_MetakitStorageImpl::IndexParentChain(int childID) {
  ParentIndex& index = parentIndexes[childID];
  index = ParentIndex();
  int prev = -1;
  vd_MetakitChain records(parentsView, vd_mkNext);
  for (int r = records.Step(vd_mkParentID(nodesView[childID])); r >= 0; r = records.Next(r)) {
    // A damaged chain naming a parent twice: the walk finds the first.
    index.recordOf.emplace(static_cast<int>(vd_mkNodeID(parentsView[r])), r);
    index.prevOf[r] = prev;
    prev = r;
  }
  index.tail = prev;
}

// Returns the record by which parentID holds childID, or -1; predecessor gets the record before
// it, -1 for the first in the chain, and is left untouched when nothing is found. With an index, a
// parent missing from recordOf is answered -1 without a walk, so whoever links or unlinks a record
// must update the index too.
int vd_MetakitStorageImpl::FindParentRecord(int childID, int parentID, int* predecessor) {
  if (ParentIndex* index = FindParentIndex(childID)) {
    auto found = index->recordOf.find(parentID);
    if (found == index->recordOf.end()) return -1;
    const int r = found->second;
    auto prev = index->prevOf.find(r);
    // An index hit counts only if the row still exists, still names this parent and has a known
    // predecessor. A wrong predecessor would make UnlinkParentRecord relink the wrong row.
    if (r < parentsView.GetSize() && static_cast<int>(vd_mkNodeID(parentsView[r])) == parentID &&
        prev != index->prevOf.end()) {
      if (predecessor) *predecessor = prev->second;
      return r;
    }
    // Not what the chain holds: walk it as if there were no index.
    DropParentIndex(childID);
  }
  int prev = -1;
  vd_MetakitChain records(parentsView, vd_mkNext);
  for (int r = records.Step(vd_mkParentID(nodesView[childID])); r >= 0; r = records.Next(r)) {
    if (static_cast<int>(vd_mkNodeID(parentsView[r])) == parentID) {
      if (predecessor) *predecessor = prev;
      return r;
    }
    prev = r;
  }
  return -1;
}

// The predecessor must be the one FindParentRecord gave for this same record: below 0 the node's
// own cell is rewritten, otherwise the predecessor's link. The row is freed last because its link
// and parent ID are read on the way.
void vd_MetakitStorageImpl::UnlinkParentRecord(int childID, int record, int predecessor) {
  NoteLinksChanged();
  int after = vd_mkRowIn(parentsView, vd_mkNext(parentsView[record]));
  if (predecessor < 0)
    vd_mkParentID(nodesView[childID]) = after;
  else
    vd_mkNext(parentsView[predecessor]) = after;
  if (ParentIndex* index = FindParentIndex(childID)) {
    // When two records name the same parent, recordOf holds the first of them. The entry is erased
    // only if it points at the record going away, so unlinking the second leaves the first
    // findable.
    auto named = index->recordOf.find(vd_mkNodeID(parentsView[record]));
    if (named != index->recordOf.end() && named->second == record) index->recordOf.erase(named);
    index->prevOf.erase(record);
    // The follower inherits the predecessor; without a follower the predecessor becomes the tail.
    // Unlinking 8 from 3, 8, 5 sets prevOf of 5 to 3, while unlinking 5 moves tail back to 8.
    if (after >= 0)
      index->prevOf[after] = predecessor;
    else
      index->tail = predecessor;
  }
  Free(VD_FRFREEPARENTS, record);
}

void vd_MetakitStorageImpl::AddParentLink(int childID, int parentID, int vertexID) {
  NoteLinksChanged();
  c4_RowRef c = nodesView[childID];
  c4_RowRef v = verticesView[vertexID];
  // Parent -1 stands for the node's detached chain: the vertex is pushed at its head, and neither
  // the occurrence count nor the node's flags change. It shares the nextinparent cell with the
  // holder chains, so a vertex can be on one of these chains at a time.
  if (parentID == -1) {
    vd_mkNextInParent(v) = vd_mkRowIn(verticesView, vd_mkDetachedVertices(c));
    vd_mkDetachedVertices(c) = vertexID;
    return;
  }
  int last = -1;
  int found = -1;
  bool longChain = false;
  if (ParentIndex* index = FindParentIndex(childID)) {
    found = FindParentRecord(childID, parentID, nullptr);
    // The lookup drops an index that disagrees with the chain.
    if (FindParentIndex(childID) == index) last = index->tail;
  }
  // Reached without an index, or after the lookup above dropped a stale one. The walk either finds
  // the parent's record or ends with last on the final record, where a new one is to be appended.
  if (found < 0 && !FindParentIndex(childID)) {
    int steps = 0;
    vd_MetakitChain records(parentsView, vd_mkNext);
    for (int r = records.Step(vd_mkParentID(c)); r >= 0 && found < 0;
         r = records.Next(r), ++steps) {
      if (static_cast<int>(vd_mkNodeID(parentsView[r])) == parentID)
        found = r;
      else
        last = r;
    }
    // Matters only when the parent was not found, so steps is then the full chain length: 31
    // records stay unindexed, 32 get an index once the new record is linked in.
    longChain = steps >= kLongParentChain;
  }
  // A parent that already holds the node keeps its one record: the count goes up and the vertex
  // goes to the head of the holder chain. With count 2 and chain 9, 4, adding 12 gives count 3 and
  // chain 12, 9, 4.
  if (found >= 0) {
    c4_RowRef record = parentsView[found];
    vd_mkCount(record) = vd_mkCountIn(verticesView, vd_mkCount(record)) + 1;
    vd_mkNextInParent(v) = vd_mkRowIn(verticesView, vd_mkVertexChain(record));
    vd_mkVertexChain(record) = vertexID;
  } else {
    // A damaged parent free list hands out nothing: then no link is made
    // at all rather than a count without a record.
    int record = NewParentRecord(parentID, vertexID);
    if (record < 0) return;
    vd_mkNextInParent(v) = -1;
    // New records go to the end, which keeps the chain in the order the parents came to hold the
    // node. DriverGetParentID relies on this when asked for the latest parent.
    if (last < 0)
      vd_mkParentID(c) = record;
    else
      vd_mkNext(parentsView[last]) = record;
    if (ParentIndex* index = FindParentIndex(childID)) {
      index->recordOf.emplace(parentID, record);
      index->prevOf[record] = last;
      index->tail = record;
    } else if (longChain) {
      IndexParentChain(childID);
    }
  }
  // A real parent ends the detached state, and clearing VD_RFREPORTED with it lets a later
  // detachment count as new. The reference count grows by one per holding vertex, not per parent.
  vd_mkFlags(c) = vd_mkFlags(c) & ~(VD_RFDETACHED | VD_RFREPORTED);
  vd_mkRefCount(c) = vd_mkCountIn(verticesView, vd_mkRefCount(c)) + 1;
}

// Takes one holder off the books of childID; parentID -1 means the detached chain. kHolderStop
// ends the work in both callers. kHolderNotOnChain, which only the detached chain yields, still
// lets RemoveParentLink mark an orphan but makes RemoveParentLinkNotify stop.
vd_MetakitStorageImpl::HolderRemoval vd_MetakitStorageImpl::RemoveHolder(int childID, int parentID,
                                                                         int vertexID) {
  if (!IsNodeInUse(childID) || parentID < -1 || parentID >= nodesView.GetSize()) return kHolderStop;
  NoteLinksChanged();
  NoteCutNode(childID);
  c4_RowRef c = nodesView[childID];
  if (parentID == -1) {
    return RemoveFromChain(verticesView, vd_mkDetachedVertices(c), vertexID) ? kHolderRemoved
                                                                             : kHolderNotOnChain;
  }
  int refCount = vd_mkCountIn(verticesView, vd_mkRefCount(c));
  if (refCount > 0) vd_mkRefCount(c) = refCount - 1;
  int predecessor = -1;
  int r = FindParentRecord(childID, parentID, &predecessor);
  if (r < 0) return kHolderStop;
  c4_RowRef record = parentsView[r];
  const int count = vd_mkCountIn(verticesView, vd_mkCount(record));
  // The last holder takes the whole record with it, so no holder chain needs editing. From 3 the
  // count drops to 2 and the vertex is taken out of the record's chain.
  if (count < 2) {
    UnlinkParentRecord(childID, r, predecessor);
    return kHolderRemoved;
  }
  vd_mkCount(record) = count - 1;
  return RemoveFromChain(verticesView, vd_mkVertexChain(record), vertexID) ? kHolderRemoved
                                                                           : kHolderStop;
}

// True only at the change from held to detached: a node with a parent record left, or one already
// flagged, gives false, so the follow-up is not repeated. VD_RFREPORTED is cleared so that
// DriverIsNewlyDetachedNode picks the node up.
bool vd_MetakitStorageImpl::MarkIfOrphaned(int childID) {
  c4_RowRef c = nodesView[childID];
  int flags = vd_mkFlags(c);
  if (static_cast<int>(vd_mkParentID(c)) != -1 || (flags & VD_RFDETACHED)) return false;
  vd_mkFlags(c) = (flags | VD_RFDETACHED) & ~VD_RFREPORTED;
  return true;
}

void vd_MetakitStorageImpl::RemoveParentLink(int childID, int parentID, int vertexID) {
  if (RemoveHolder(childID, parentID, vertexID) == kHolderStop) return;
  MarkIfOrphaned(childID);
}

void vd_MetakitStorageImpl::RemoveParentLinkNotify(int childID, int parentID, int vertexID,
                                                   bool collect) {
  if (RemoveHolder(childID, parentID, vertexID) != kHolderRemoved) return;
  if (MarkIfOrphaned(childID)) FollowUpOrphan(childID, collect);
}

// An orphan with neither detached holders nor a reference is left to the collector, now or,
// through needsGC, later. One that is still held is reported instead; without collect its reported
// flag stays off and it goes on reading as newly detached.
void vd_MetakitStorageImpl::FollowUpOrphan(int childID, bool collect) {
  c4_RowRef c = nodesView[childID];
  if (static_cast<int>(vd_mkDetachedVertices(c)) == -1 && !IsReferencedNode(childID)) {
    if (collect)
      DriverDoGC(VD_GCRAUTOMATIC);
    else
      needsGC = true;
    return;
  }
  if (!collect) return;
  vd_mkFlags(c) = vd_mkFlags(c) | VD_RFREPORTED;
  ReportDetachedNode(childID);
}

void vd_MetakitStorageImpl::ReportDetachedNode(int nodeID) {
  // VD_RFREPORTED lives in the row, VD_FLAGDETACHREPORTED on the node object. A node without a
  // referenced object therefore has its row flagged by FollowUpOrphan but queues no report.
  if (!HasCallbacks(VD_ECDETNODE)) return;
  vd_NodeImpl* node = FindReferencedNode(nodeID);
  if (node == nullptr || node->HasFlags(VD_FLAGDETACHREPORTED)) return;
  // Set first: a callback that detaches again must not report twice.
  node->SetFlags(VD_FLAGDETACHREPORTED);
  QueueReport(VD_ECDETNODE, node);
}

void vd_MetakitStorageImpl::DropHolderLink(int childID, int vertexID) {
  if (!IsNodeInUse(childID)) return;
  NoteLinksChanged();
  NoteCutNode(childID);
  c4_RowRef v = verticesView[vertexID];
  // The vertex's own flag tells which chain it is on: detached vertices hang from the node
  // directly, the others from the record of the parent named in their node ID cell.
  if (vd_mkFlags(v) & VD_RFDETACHED) {
    RemoveFromChain(verticesView, vd_mkDetachedVertices(nodesView[childID]), vertexID);
    return;
  }
  int predecessor = -1;
  int r = FindParentRecord(childID, vd_mkNodeID(v), &predecessor);
  if (r < 0) return;
  c4_RowRef record = parentsView[r];
  int count = vd_mkCountIn(verticesView, vd_mkCount(record)) - 1;
  vd_mkCount(record) = count;
  if (count <= 0)
    UnlinkParentRecord(childID, r, predecessor);
  else
    RemoveFromChain(verticesView, vd_mkVertexChain(record), vertexID);
}

// ---- Parent and holder queries ---------------------------------------------

bool vd_MetakitStorageImpl::DriverIsParentOf(int parentID, int nodeID) try {
  if (!IsNodeInUse(nodeID)) return false;
  return FindParentRecord(nodeID, parentID, nullptr) >= 0;
} catch (const std::bad_alloc&) {
  return OutOfMemory(false);
}

// Walks the parent's vertex list for the nth vertex holding nodeID. The type is tested first
// because the row cell of a scalar vertex indexes a value and may equal nodeID by chance. In a
// list of text, node 7, node 3, node 7, the second holder of 7 gets rank 4. rank is untouched on
// failure.
int vd_MetakitStorageImpl::NthHolderInParent(int parentID, int nodeID, int nth, int* rank) {
  if (nth < 1) return -1;
  int position = 1;
  int seen = 0;
  vd_MetakitChain list(verticesView, vd_mkNext);
  for (int v = list.Step(vd_mkFirstVertex(nodesView[parentID])); v >= 0;
       v = list.Next(v), ++position) {
    c4_RowRef row = verticesView[v];
    if (static_cast<int>(vd_mkVertexType(row)) != VD_VTNODE ||
        static_cast<int>(vd_mkRow(row)) != nodeID)
      continue;
    if (++seen == nth) {
      if (rank) *rank = position;
      return v;
    }
  }
  return -1;
}

int vd_MetakitStorageImpl::DriverRankInParent(int parentID, int nodeID, int nth) try {
  if (!IsNodeInUse(parentID) || !IsNodeInUse(nodeID)) return -1;
  int rank = -1;
  if (NthHolderInParent(parentID, nodeID, nth, &rank) < 0) return -1;
  return rank;
} catch (const std::bad_alloc&) {
  return OutOfMemory(VD_MKNONE);
}

int vd_MetakitStorageImpl::DriverVertexIDWithNode(int parentID, int nodeID, int nth) try {
  if (!IsNodeInUse(parentID) || !IsNodeInUse(nodeID)) return -1;
  return NthHolderInParent(parentID, nodeID, nth, nullptr);
} catch (const std::bad_alloc&) {
  return OutOfMemory(VD_MKNONE);
}

vd_VertexImpl* vd_MetakitStorageImpl::DriverGetVertexRefFromParent(int parentID, int nodeID,
                                                                   int nth) try {
  if (!IsNodeInUse(parentID) || !IsNodeInUse(nodeID)) return nullptr;
  // Asking the node's parent records first avoids walking a possibly long vertex list for a node
  // the parent does not hold.
  if (!DriverIsParentOf(parentID, nodeID)) return nullptr;
  int v = NthHolderInParent(parentID, nodeID, nth, nullptr);
  return v < 0 ? nullptr : GetVertex(v);
} catch (const std::bad_alloc&) {
  return OutOfMemory<vd_VertexImpl*>(nullptr);
}

vd_VertexImpl* vd_MetakitStorageImpl::DriverGetVertexRefFromNthParent(int parentRank, int nodeID,
                                                                      int nth) try {
  if (parentRank < 1 || !IsNodeInUse(nodeID)) return nullptr;
  vd_MetakitChain records(parentsView, vd_mkNext);
  int r = records.Step(vd_mkParentID(nodesView[nodeID]));
  for (int position = 1; r >= 0 && position < parentRank; ++position) r = records.Next(r);
  if (r < 0) return nullptr;
  return DriverGetVertexRefFromParent(vd_mkNodeID(parentsView[r]), nodeID, nth);
} catch (const std::bad_alloc&) {
  return OutOfMemory<vd_VertexImpl*>(nullptr);
}

vd_NodeImpl* vd_MetakitStorageImpl::DriverGetParent(int nodeID, int nth) try {
  if (!IsNodeInUse(nodeID)) return nullptr;
  int parentID = DriverGetParentID(nodeID, nth);
  if (parentID == -2) return nullptr;
  vd_NodeImpl* parent = nullptr;
  if (!DriverGetNode(parentID, parent)) return nullptr;
  return parent;
} catch (const std::bad_alloc&) {
  return OutOfMemory<vd_NodeImpl*>(nullptr);
}

int vd_MetakitStorageImpl::DriverGetParentID(int nodeID, int nth) try {
  if (!IsNodeInUse(nodeID)) return -2;
  // Asking for parents 1, 2, 3 in turn would walk from the head each time; the cursor makes each
  // call one step. It is used only for the same node, with linkEdits unchanged and a position not
  // past nth: from position 4, nth 5 takes one step, while nth 3 starts over. The remaining step
  // allowance is carried along, so resuming does not extend the walk's bound.
  const ChainCursor& cursor = parentCursor;
  const bool resume = nth >= 1 && cursor.node == nodeID && cursor.edits == linkEdits &&
                      cursor.at >= 1 && cursor.at <= nth;
  vd_MetakitChain records(parentsView, vd_mkNext,
                          resume ? cursor.stepsLeft : parentsView.GetSize());
  int r = resume ? cursor.record : records.Step(vd_mkParentID(nodesView[nodeID]));
  if (r < 0) return -2;
  if (nth < 1) {
    // The parent that came to hold the node last.
    for (int next = records.Next(r); next >= 0; next = records.Next(r)) r = next;
    return vd_mkNodeID(parentsView[r]);
  }
  for (int position = resume ? cursor.at : 1; r >= 0 && position < nth; ++position)
    r = records.Next(r);
  if (r < 0) return -2;
  parentCursor = ChainCursor();
  parentCursor.node = nodeID;
  parentCursor.at = nth;
  parentCursor.record = r;
  parentCursor.stepsLeft = records.StepsLeft();
  parentCursor.edits = linkEdits;
  return vd_mkNodeID(parentsView[r]);
} catch (const std::bad_alloc&) {
  return OutOfMemory(VD_MKNONE);
}

int vd_MetakitStorageImpl::DriverParentCount(int nodeID) try {
  // Counts records, hence parents, while DriverOccurrenceCount counts holding vertices. A node
  // held twice by one parent and once by another has 2 parents and 3 occurrences. Here -2 marks a
  // bad ID, and 0 a node without parents.
  if (!IsNodeInUse(nodeID)) return -2;
  int count = 0;
  vd_MetakitChain records(parentsView, vd_mkNext);
  for (int r = records.Step(vd_mkParentID(nodesView[nodeID])); r >= 0; r = records.Next(r)) ++count;
  return count;
} catch (const std::bad_alloc&) {
  return OutOfMemory(0);
}

int vd_MetakitStorageImpl::DriverOccurrenceCount(int nodeID) try {
  if (!IsNodeInUse(nodeID)) return -2;
  return vd_mkCountIn(verticesView, vd_mkRefCount(nodesView[nodeID]));
} catch (const std::bad_alloc&) {
  return OutOfMemory(0);
}

int vd_MetakitStorageImpl::DriverOccurrenceCount(int nodeID, int parentID) try {
  if (!IsNodeInUse(nodeID) || !IsNodeInUse(parentID)) return -2;
  int r = FindParentRecord(nodeID, parentID, nullptr);
  return r < 0 ? 0 : vd_mkCountIn(verticesView, vd_mkCount(parentsView[r]));
} catch (const std::bad_alloc&) {
  return OutOfMemory(0);
}

int vd_MetakitStorageImpl::DriverParentRank(int nodeID, int parentID) try {
  if (!IsNodeInUse(nodeID) || !IsNodeInUse(parentID)) return -2;
  // The index keeps no positions, so the rank needs a walk. Ranks start at 1 and match the nth of
  // DriverGetParentID; -2 covers both a bad ID and a node that is not a parent.
  int position = 1;
  vd_MetakitChain records(parentsView, vd_mkNext);
  for (int r = records.Step(vd_mkParentID(nodesView[nodeID])); r >= 0;
       r = records.Next(r), ++position) {
    if (static_cast<int>(vd_mkNodeID(parentsView[r])) == parentID) return position;
  }
  return -2;
} catch (const std::bad_alloc&) {
  return OutOfMemory(VD_MKNONE);
}

// ---- Detach state -----------------------------------------------------------

// In use and detached, from one read of the flags cell.
static bool IsDetachedRow(const c4_View& view, int row) {
  if (row < 0 || row >= view.GetSize()) return false;
  int flags = vd_mkFlags(view[row]);
  return (flags & VD_RFINUSE) != 0 && (flags & VD_RFDETACHED) != 0;
}

bool vd_MetakitStorageImpl::DriverIsDetachedNode(int nodeID) try {
  return IsDetachedRow(nodesView, nodeID);
} catch (const std::bad_alloc&) {
  return OutOfMemory(false);
}

bool vd_MetakitStorageImpl::DriverIsDetachedVertex(int vertexID) try {
  return IsDetachedRow(verticesView, vertexID);
} catch (const std::bad_alloc&) {
  return OutOfMemory(false);
}

void vd_MetakitStorageImpl::DriverMarkDetachReportedNode(int nodeID) try {
  if (!IsNodeInUse(nodeID)) return;
  c4_RowRef n = nodesView[nodeID];
  int flags = vd_mkFlags(n);
  // The reported flag is set only on top of the detached one, so marking an attached node leaves
  // it unchanged and its next detachment still shows as new.
  if (flags & VD_RFDETACHED) vd_mkFlags(n) = flags | VD_RFREPORTED;
} catch (const std::bad_alloc&) {
  OutOfMemory();
}

void vd_MetakitStorageImpl::DriverMarkDetachReportedVertex(int vertexID) try {
  if (!IsVertexInUse(vertexID)) return;
  c4_RowRef v = verticesView[vertexID];
  int flags = vd_mkFlags(v);
  if (flags & VD_RFDETACHED) vd_mkFlags(v) = flags | VD_RFREPORTED;
} catch (const std::bad_alloc&) {
  OutOfMemory();
}

bool vd_MetakitStorageImpl::DriverIsNewlyDetachedNode(int nodeID) try {
  if (!IsNodeInUse(nodeID)) return false;
  int flags = vd_mkFlags(nodesView[nodeID]);
  return (flags & VD_RFDETACHED) && !(flags & VD_RFREPORTED);
} catch (const std::bad_alloc&) {
  return OutOfMemory(false);
}

bool vd_MetakitStorageImpl::DriverIsNewlyDetachedVertex(int vertexID) try {
  if (!IsVertexInUse(vertexID)) return false;
  int flags = vd_mkFlags(verticesView[vertexID]);
  return (flags & VD_RFDETACHED) && !(flags & VD_RFREPORTED);
} catch (const std::bad_alloc&) {
  return OutOfMemory(false);
}

// The core walks detached chains one call per step, so these hand out only
// vertices that hold the chain's node: a damaged link into some other chain
// or list, where a cycle could not be told, ends the walk instead.

int vd_MetakitStorageImpl::DriverFirstDetachedVertexID(int nodeID) try {
  if (!IsNodeInUse(nodeID)) return -1;
  CutLoopsOf(nodeID);
  const int first = vd_mkDetachedVertices(nodesView[nodeID]);
  return vd_mkHoldsNode(verticesView, first, nodeID) ? first : -1;
} catch (const std::bad_alloc&) {
  return OutOfMemory(VD_MKNONE);
}

int vd_MetakitStorageImpl::DriverNextDetachedVertexID(int vertexID) try {
  if (!IsVertexInUse(vertexID)) return -1;
  c4_RowRef v = verticesView[vertexID];
  CutLoopsOf(vd_mkRow(v));
  const int next = vd_mkNextInParent(v);
  // A vertex linked to itself does hold the right node and would pass the test below, so it has to
  // be caught here.
  if (next == vertexID) return -1;
  return vd_mkHoldsNode(verticesView, next, vd_mkRow(v)) ? next : -1;
} catch (const std::bad_alloc&) {
  return OutOfMemory(VD_MKNONE);
}

// ---- Detaching --------------------------------------------------------------

bool vd_MetakitStorageImpl::DriverDetachNode(int nodeID) try {
  if (!IsNodeInUse(nodeID)) return false;
  EntryScope entry(this);
  c4_RowRef n = nodesView[nodeID];
  // A node already detached counts as success and is not touched again.
  if (vd_mkFlags(n) & VD_RFDETACHED) return true;
  NoteLinksChanged();
  vd_MetakitChain records(parentsView, vd_mkNext);
  int r = records.Step(vd_mkParentID(n));
  while (r >= 0) {
    c4_RowRef record = parentsView[r];
    // A record naming no node in use has no list to take holders out of.
    int parentID = vd_mkNodeID(record);
    const bool parentInUse = IsNodeInUse(parentID);
    // A row reference must be bound to something, so without a usable parent p stands on the
    // node's own row. Every write through p is guarded by parentInUse; dropping a guard would
    // corrupt the node being detached.
    c4_RowRef p = nodesView[parentInUse ? parentID : nodeID];
    if (parentInUse)
      vd_mkVertexCount(p) = vd_mkCountIn(verticesView, vd_mkVertexCount(p)) -
                            vd_mkCountIn(verticesView, vd_mkCount(record));
    vd_MetakitChain holders(verticesView, vd_mkNextInParent);
    int holder = holders.Step(vd_mkVertexChain(record));
    while (holder >= 0) {
      c4_RowRef h = verticesView[holder];
      // The following holder is fetched before the body changes this one: nextinparent is cleared
      // below and then reused by AddParentLink for the detached chain.
      int nextHolder = holders.Next(holder);
      // Takes the holder out of the parent's doubly linked vertex list. Where a neighbour is
      // missing, the parent's first or last vertex cell is moved instead.
      int next = vd_mkRowIn(verticesView, vd_mkNext(h));
      int prev = vd_mkRowIn(verticesView, vd_mkPrev(h));
      if (prev >= 0)
        vd_mkNext(verticesView[prev]) = next;
      else if (parentInUse)
        vd_mkFirstVertex(p) = next;
      if (next >= 0)
        vd_mkPrev(verticesView[next]) = prev;
      else if (parentInUse)
        vd_mkLastVertex(p) = prev;
      vd_mkFlags(h) = vd_mkFlags(h) | VD_RFDETACHED;
      vd_mkNext(h) = -1;
      vd_mkPrev(h) = -1;
      vd_mkNextInParent(h) = -1;
      vd_mkNodeID(h) = -1;
      NoteCutVertex(holder);
      // A vertex still referenced must stay reachable from its node, so it moves to the detached
      // chain. The others are on no list any more and wait for the collector.
      if (IsReferencedVertex(holder))
        AddParentLink(nodeID, -1, holder);
      else
        needsGC = true;
      holder = nextHolder;
    }
    int nextRecord = records.Next(r);
    Free(VD_FRFREEPARENTS, r);
    r = nextRecord;
  }
  NoteCutNode(nodeID);
  // The records are already freed, so the count, the chain head and the index that described them
  // go too. The detached chain built above stays. Setting VD_RFREPORTED at once keeps an
  // explicitly detached node from reading as newly detached.
  vd_mkRefCount(n) = 0;
  vd_mkParentID(n) = -1;
  DropParentIndex(nodeID);
  vd_mkFlags(n) = vd_mkFlags(n) | VD_RFDETACHED | VD_RFREPORTED;
  if (!IsReferencedNode(nodeID)) needsGC = true;
  DriverDoGC(VD_GCRAUTOMATIC);
  return true;
} catch (const std::bad_alloc&) {
  return OutOfMemory(false);
}

bool vd_MetakitStorageImpl::DriverDetachVertex(int vertexID) try {
  if (!IsVertexInUse(vertexID)) return false;
  EntryScope entry(this);
  c4_RowRef v = verticesView[vertexID];
  if (vd_mkFlags(v) & VD_RFDETACHED) return true;
  if (static_cast<int>(vd_mkNodeID(v)) == -1) return false;
  NoteLinksChanged();
  // Type and child are copied out before UnlinkVertex works on the row, so the steps after it do
  // not depend on what it leaves there.
  bool holdsNode = static_cast<int>(vd_mkVertexType(v)) == VD_VTNODE;
  int childID = vd_mkRow(v);
  UnlinkVertex(vertexID, -2);
  NoteCutVertex(vertexID);
  bool held = IsReferencedVertex(vertexID);
  // A held holder stays on its node's detached chain, as DriverDetachNode
  // leaves it, so that the node's holders can still be walked and the
  // collector keeps the node.
  if (holdsNode && held && IsNodeInUse(childID)) AddParentLink(childID, -1, vertexID);
  vd_mkFlags(v) = vd_mkFlags(v) | VD_RFDETACHED | VD_RFREPORTED;
  if (!held) needsGC = true;
  DriverDoGC(VD_GCRAUTOMATIC);
  return true;
} catch (const std::bad_alloc&) {
  return OutOfMemory(false);
}

// ---- Freeing for the core's collection engine --------------------------------

void vd_MetakitStorageImpl::DriverFreeNode(int nodeID) try {
  if (!IsNodeInUse(nodeID)) return;
  NoteLinksChanged();
  vd_MetakitChain records(parentsView, vd_mkNext);
  int r = records.Step(vd_mkParentID(nodesView[nodeID]));
  while (r >= 0) {
    // The next record is read first because Free gives the row up, and its link cell with it.
    int next = records.Next(r);
    Free(VD_FRFREEPARENTS, r);
    r = next;
  }
  Free(VD_FRFREENODES, nodeID);
} catch (const std::bad_alloc&) {
  OutOfMemory();
}

void vd_MetakitStorageImpl::DriverFreeVertex(int vertexID) try {
  if (!IsVertexInUse(vertexID)) return;
  NoteLinksChanged();
  c4_RowRef v = verticesView[vertexID];
  // For a node vertex this cell is the child's node ID, for any other type the row of its value.
  // The child's link or the value is let go before the vertex row is freed, as DropHolderLink
  // still reads the vertex's flags, parent and chain link.
  int row = vd_mkRow(v);
  int type = static_cast<int>(vd_mkVertexType(v));
  if (type == VD_VTNODE) {
    if (!IsUnreachableNodeID(row)) DropHolderLink(row, vertexID);
  } else {
    ReleaseScalarValue(type, row);
  }
  Free(VD_FRFREEVERTICES, vertexID);
} catch (const std::bad_alloc&) {
  OutOfMemory();
}
