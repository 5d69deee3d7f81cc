// Vertex lists of the Metakit driver: placing a new vertex by insert order,
// lookups by rank and by name, ranks and counts, stepping through a node's
// list, vertex facts, renaming and moves. Operations marked guarded in the
// driver interface refuse bad IDs; the others trust IDs the core validated.
// Links read from the file are trusted only as far as metakit_links.h allows.
#include <stddef.h>

#include <algorithm>

#include "metakit_links.h"
#include "vd_metakit_format.h"
#include "vd_metakit_storage.h"

namespace {

// Whether vertex is in use on nodeID's list: what a vertex must be before
// another is linked next to it, so that a damaged end link never splices a
// free row or another node's list into this one.
bool IsListMember(const c4_View& vertices, int vertexID, int nodeID) {
  if (vertexID < 0 || vertexID >= vertices.GetSize()) return false;
  c4_RowRef v = vertices[vertexID];
  return (vd_mkFlags(v) & VD_RFINUSE) != 0 && static_cast<int>(vd_mkNodeID(v)) == nodeID;
}

// The cells of a vertex row just taken for nodeID, before it is linked: an
// int vertex without name or value until DriverDefineVertex, or at once the
// vertex it becomes. Each cell is written once (cell writes dominate a load);
// the list links are written where the vertex is placed.
void StartVertexRow(c4_RowRef v, int nodeID, vd_VertexType type = VD_VTINT, int nameID = -1,
                    int row = -1) {
  vd_mkNodeID(v) = nodeID;
  vd_mkVertexType(v) = type;
  vd_mkRow(v) = row;
  vd_mkFlags(v) = VD_RFINUSE;
  vd_mkNameID(v) = nameID;
  // Seldom anything but 0, which a grown row already reads: a column of
  // zeros keeps no array, and writing 0 into it took the slow way each time.
  vd_mkSetCell(vd_mkUserData, v, 0);
  vd_mkNextInParent(v) = -1;
}

// Links vertexID into the list of node n after the vertex after, or at the
// front for -2.
void LinkVertex(const c4_View& vertices, c4_RowRef n, int vertexID, int after) {
  c4_RowRef v = vertices[vertexID];
  if (after == -2) {
    int first = vd_mkRowIn(vertices, vd_mkFirstVertex(n));
    vd_mkNext(v) = first;
    vd_mkPrev(v) = -1;
    if (first >= 0) vd_mkPrev(vertices[first]) = vertexID;
    vd_mkFirstVertex(n) = vertexID;
    if (static_cast<int>(vd_mkLastVertex(n)) < 0) vd_mkLastVertex(n) = vertexID;
  } else {
    c4_RowRef p = vertices[after];
    int next = vd_mkRowIn(vertices, vd_mkNext(p));
    vd_mkNext(v) = next;
    if (next >= 0) vd_mkPrev(vertices[next]) = vertexID;
    vd_mkNext(p) = vertexID;
    vd_mkPrev(v) = after;
    if (static_cast<int>(vd_mkLastVertex(n)) == after) vd_mkLastVertex(n) = vertexID;
  }
}

}  // namespace

// ---- Placing a new vertex -------------------------------------------------

int vd_MetakitStorageImpl::DriverAddVertex(int nodeID, vd_InsertOrder io, int& rank) try {
  // A node that is not in use would get a vertex on a free row.
  if (!IsNodeInUse(nodeID)) return -1;
  const int vertexID = Take(VD_FRFREEVERTICES);
  if (vertexID < 0) return -1;
  c4_RowRef v = verticesView[vertexID];
  StartVertexRow(v, nodeID);

  c4_RowRef n = nodesView[nodeID];
  const int count = DriverVertexCount(nodeID);
  int after = -2;  // -2: to the front; else the vertex to follow
  int newRank = rank;
  switch (io) {
    case VD_IOFIRST:
      newRank = 1;
      break;
    case VD_IOLAST:
      after = vd_mkLastVertex(n);
      newRank = count + 1;
      if (after < 0)
        after = -2;
      else if (!IsListMember(verticesView, after, nodeID))
        after = -3;
      break;
    case VD_IOAT:
    case VD_IOBEFORE:
      if (rank != 1) {
        after = DriverVertexIDByRank(nodeID, rank - 1);
        if (after < 0) after = -3;
      }
      break;
    case VD_IOAFTER:
      after = DriverVertexIDByRank(nodeID, rank);
      if (after < 0) after = -3;
      newRank = rank + 1;
      break;
    default:
      after = -3;
      break;
  }
  if (after == -3) {
    vd_mkPrev(v) = VD_MKNONE;
    Free(VD_FRFREEVERTICES, vertexID);
    return -1;
  }

  LinkVertex(verticesView, n, vertexID, after);
  vd_mkVertexCount(n) = count + 1;
  rank = newRank;
  return vertexID;
} catch (const std::bad_alloc&) {
  return OutOfMemory(VD_MKNONE);
}

// Where DriverAddVertex would append to n's list: after its last vertex, or
// -2 (the front) for a list empty at both ends; -3 for anything else (a
// damaged end), which the single steps handle.
static int AppendPoint(const c4_View& vertices, c4_RowRef n, int nodeID) {
  const int last = vd_mkLastVertex(n);
  if (last < 0) return vd_mkRowIn(vertices, vd_mkFirstVertex(n)) == VD_MKNONE ? -2 : -3;
  return IsListMember(vertices, last, nodeID) ? last : -3;
}

bool vd_MetakitStorageImpl::DriverCanAppendStrings(int nodeID, int count) try {
  if (count < 0 || !IsNodeInUse(nodeID)) return false;
  return AppendPoint(verticesView, nodesView[nodeID], nodeID) != -3 &&
         CanTake(VD_FRFREEVERTICES, count) && CanTake(VD_FRFREESTRINGS, count);
} catch (const std::bad_alloc&) {
  return OutOfMemory(false);
}

// DriverAddVertex at the end, DriverAddString and DriverDefineVertex, the
// same rows taken in the same order and the cells left as they leave them,
// with the node's end carried from one vertex to the next instead of read
// again for each. After the first vertex the rows are taken a batch at a
// time, each list's head read and written once a batch; the node's last
// vertex and count, which each step would write in turn, are written once
// the run ends.
int vd_MetakitStorageImpl::DriverAppendStrings(int nodeID, int count, const int* nameIDs,
                                               const char* const* texts, int* vertexIDs,
                                               int* ranks) {
  // The caller has asked DriverCanAppendStrings; a node no longer in use
  // (the one check that is cheap) still gets the single steps.
  if (!IsNodeInUse(nodeID))
    return vd_AppendStringsOneByOne(this, nodeID, count, nameIDs, texts, vertexIDs, ranks);
  int made = 0;
  try {
    c4_RowRef n = nodesView[nodeID];
    int after = AppendPoint(verticesView, n, nodeID);
    // After the first vertex: the list's count and end as the single steps
    // would have written them, and the link the old end carried on to (none
    // but in a damaged list), which each new end takes over.
    int listCount = 0, tailNext = VD_MKNONE;
    bool pending = false;
    auto writeEnd = [&] {
      if (!pending) return;
      vd_mkLastVertex(n) = after;
      vd_mkVertexCount(n) = listCount;
      pending = false;
    };
    constexpr int kBatch = 64;
    int vertexRows[kBatch], stringRows[kBatch], sizes[kBatch], stringSizes[kBatch];
    while (made < count) {
      // The first vertex on its own: it is linked where the list's end
      // says, with the links checked against the view as it is then.
      int wanted = 1, vertices = 0, strings = 0;
      if (!pending) {
        vertexRows[0] = Take(VD_FRFREEVERTICES);
        sizes[0] = verticesView.GetSize();
        vertices = vertexRows[0] >= 0 ? 1 : 0;
        stringRows[0] = vertices > 0 ? Take(VD_FRFREESTRINGS) : VD_MKNONE;
        strings = stringRows[0] >= 0 ? 1 : 0;
      } else {
        wanted = std::min(count - made, kBatch);
        vertices = rows.TakeRun(VD_FRFREEVERTICES, wanted, vertexRows, sizes);
        strings = rows.TakeRun(VD_FRFREESTRINGS, vertices, stringRows, stringSizes);
      }
      for (int i = 0; i < vertices; ++i, ++made) {
        const int vertexID = vertexRows[i];
        const int row = i < strings ? stringRows[i] : VD_MKNONE;
        c4_RowRef v = verticesView[vertexID];
        if (row < 0)
          StartVertexRow(v, nodeID);
        else
          StartVertexRow(v, nodeID, VD_VTSTRING, nameIDs[made], row);
        // Counted as DriverAddVertex counts, clamped to the view as its
        // row was taken.
        const int cell = pending ? listCount : static_cast<int>(vd_mkVertexCount(n));
        const int vertexCount = cell < 0 ? 0 : std::min(cell, sizes[i]);
        if (!pending) {
          LinkVertex(verticesView, n, vertexID, after);
          tailNext = vd_mkNext(v);
        } else {
          // As LinkVertex after the list's end, `after`.
          vd_mkNext(v) = tailNext;
          if (tailNext >= 0) vd_mkPrev(verticesView[tailNext]) = vertexID;
          vd_mkNext(verticesView[after]) = vertexID;
          vd_mkPrev(v) = after;
        }
        listCount = vertexCount + 1;
        ranks[made] = listCount;
        after = vertexID;
        pending = true;
        if (row < 0) {
          writeEnd();
          DriverDetachVertex(vertexID);
          DriverSetNeedsGC(true);
          return made;
        }
        vd_mkFlags(stringsView[row]) = VD_MKROWINUSE;
        vd_mkString(stringsView[row]) = texts[made] != nullptr ? texts[made] : "";
        vertexIDs[made] = vertexID;
      }
      if (vertices < wanted) break;
    }
    writeEnd();
    return made;
  } catch (const std::bad_alloc&) {
    return OutOfMemory(made);
  }
}

bool vd_MetakitStorageImpl::DriverCanAppendNode(int parentID) try {
  if (!IsNodeInUse(parentID)) return false;
  return AppendPoint(verticesView, nodesView[parentID], parentID) != -3 &&
         CanTake(VD_FRFREEVERTICES, 1) && CanTake(VD_FRFREENODES, 1) &&
         CanTake(VD_FRFREEPARENTS, 1);
} catch (const std::bad_alloc&) {
  return OutOfMemory(false);
}

// DriverAddVertex at the end, DriverNewNode and DriverDefineVertex with the
// new node: the rows taken in the same order and left as those steps leave
// them, each cell written once. A new node has no parents yet, so its first
// parent record starts its chain.
int vd_MetakitStorageImpl::DriverAppendNode(int parentID, int nameID, int& vertexID,
                                            int& rank) try {
  c4_RowRef p = nodesView[parentID];
  const int after = AppendPoint(verticesView, p, parentID);
  vertexID = Take(VD_FRFREEVERTICES);
  const int count = DriverVertexCount(parentID);  // clamped to the grown view
  const int nodeID = Take(VD_FRFREENODES);
  const int record = NewParentRecord(parentID, vertexID);
  // DriverCanAppendNode said none of these is refused.
  if (vertexID < 0 || nodeID < 0 || record < 0) return -1;
  NoteLinksChanged();

  // Held by the new vertex through the new record.
  StartNodeRow(nodeID, VD_RFNEW & ~(VD_RFDETACHED | VD_RFREPORTED), record, 1);

  StartVertexRow(verticesView[vertexID], parentID, VD_VTNODE, nameID, nodeID);
  LinkVertex(verticesView, p, vertexID, after);
  vd_mkVertexCount(p) = count + 1;
  rank = count + 1;
  return nodeID;
} catch (const std::bad_alloc&) {
  return OutOfMemory(VD_MKNONE);
}

// ---- Ranks, lookups and counts ------------------------------------------

int vd_MetakitStorageImpl::DriverVertexRank(int nodeID, int vertexID) try {
  if (vertexID == -1) return DriverVertexCount(nodeID) + 1;
  int rank = 1;
  vd_MetakitChain list(verticesView, vd_mkNext);
  for (int v = list.Step(vd_mkFirstVertex(nodesView[nodeID])); v >= 0; v = list.Next(v)) {
    if (v == vertexID) return rank;
    ++rank;
  }
  return -1;
} catch (const std::bad_alloc&) {
  return OutOfMemory(VD_MKNONE);
}

int vd_MetakitStorageImpl::DriverVertexIDByName(int nodeID, int nameID, int nth, int& rank) try {
  if (nth < 1) return -1;
  int position = 1;
  int seen = 0;
  vd_MetakitChain list(verticesView, vd_mkNext);
  for (int v = list.Step(vd_mkFirstVertex(nodesView[nodeID])); v >= 0;
       v = list.Next(v), ++position) {
    if (static_cast<int>(vd_mkNameID(verticesView[v])) != nameID) continue;
    if (++seen == nth) {
      rank = position;
      return v;
    }
  }
  return -1;
} catch (const std::bad_alloc&) {
  return OutOfMemory(VD_MKNONE);
}

// What the rank lookup that reached vertexID tells the core (see StepFacts);
// only this file's lookups tell them.
MK_CELL_INLINE void vd_MetakitStorageImpl::TellStepFacts(int vertexID) {
  c4_RowRef row = verticesView[vertexID];
  stepFacts.type = vd_mkVertexType(row);
  stepFacts.stored = vd_mkRow(row);
  stepFacts.vertexID = vertexID;
}

int vd_MetakitStorageImpl::DriverVertexIDByRank(int nodeID, int rank) try {
  const int count = DriverVertexCount(nodeID);
  if (rank < 1 || rank > count) return -1;
  vd_MetakitChain list(verticesView, vd_mkNext);
  int v = list.Step(vd_mkFirstVertex(nodesView[nodeID]));
  if (rank == 1 && ManyNodeObjects()) PrefetchNodeValues(v, count);
  for (int step = 1; step < rank && v >= 0; ++step) v = list.Next(v);
  if (v >= 0 && stepFacts.asked) TellStepFacts(v);
  return v;
} catch (const std::bad_alloc&) {
  return OutOfMemory(VD_MKNONE);
}

// A walk by rank starts at rank 1 and goes on to the node values of the
// list, whose nodes lie anywhere in the storage: their table lookups are
// started here, for the first vertices of the list, and their objects a
// couple of steps later, once the lookups have arrived, so that those cold
// reads overlap the walk's own. Reads only; a damaged link ends it early.
void vd_MetakitStorageImpl::PrefetchNodeValues(int first, int count) {
  constexpr int kAhead = 64;
  if (count > kAhead) count = kAhead;
  heldAheadCount = 0;
  for (int v = first; v >= 0 && count > 0; --count) {
    c4_RowRef row = verticesView[v];
    if (static_cast<int>(vd_mkVertexType(row)) == VD_VTNODE) {
      const int held = vd_mkRow(row);
      PrefetchNode(held);
      if (heldAheadCount < kHeldAhead) heldAhead[heldAheadCount++] = held;
    }
    v = vd_mkRowIn(verticesView, vd_mkNext(row));
  }
  heldAheadSteps = 2;
}

void vd_MetakitStorageImpl::PrefetchHeldObjects() {
  if (--heldAheadSteps > 0) return;
  for (int i = 0; i < heldAheadCount; ++i) PrefetchNodeObject(heldAhead[i]);
  heldAheadCount = 0;
}

// The core sizes walks and caches by this count.
int vd_MetakitStorageImpl::DriverVertexCount(int nodeID) try {
  return vd_mkCountIn(verticesView, vd_mkVertexCount(nodesView[nodeID]));
} catch (const std::bad_alloc&) {
  return OutOfMemory(0);
}

// Shared walk of the two counts: vertices whose column equals wanted, or the
// occurrence number of upTo among them (upTo itself always counts).
static int CountInList(const c4_View& vertices, int first, const c4_IntProp& column, int wanted,
                       int upTo) {
  int count = 0;
  vd_MetakitChain list(vertices, vd_mkNext);
  for (int v = list.Step(first); v >= 0; v = list.Next(v)) {
    if (v == upTo) return count + 1;
    if (static_cast<int>(column(vertices[v])) == wanted) ++count;
  }
  return count;
}

int vd_MetakitStorageImpl::DriverVertexCountWithName(int nodeID, int vertexID, int nameID) try {
  return CountInList(verticesView, vd_mkFirstVertex(nodesView[nodeID]), vd_mkNameID, nameID,
                     vertexID);
} catch (const std::bad_alloc&) {
  return OutOfMemory(0);
}

int vd_MetakitStorageImpl::DriverVertexCountWithType(int nodeID, int vertexID, vd_VertexType type) try {
  return CountInList(verticesView, vd_mkFirstVertex(nodesView[nodeID]), vd_mkVertexType, type,
                     vertexID);
} catch (const std::bad_alloc&) {
  return OutOfMemory(0);
}

// ---- Stepping through a list ---------------------------------------------

vd_VertexImpl* vd_MetakitStorageImpl::DriverNextVertex(int count, int vertexID) try {
  if (!IsVertexInUse(vertexID) || count < 1) return nullptr;
  int v = vertexID;
  for (int step = 0; step < count; ++step) {
    v = vd_mkNext(verticesView[v]);
    if (!IsVertexInUse(v)) return nullptr;
  }
  return GetVertex(v);
} catch (const std::bad_alloc&) {
  return OutOfMemory<vd_VertexImpl*>(nullptr);
}

vd_VertexImpl* vd_MetakitStorageImpl::DriverPrevVertex(int count, int vertexID) try {
  if (!IsVertexInUse(vertexID) || count < 1) return nullptr;
  int v = vertexID;
  for (int step = 0; step < count; ++step) {
    v = vd_mkPrev(verticesView[v]);
    if (!IsVertexInUse(v)) return nullptr;
  }
  return GetVertex(v);
} catch (const std::bad_alloc&) {
  return OutOfMemory<vd_VertexImpl*>(nullptr);
}

// The core walks lists one call per step; see ListSuccessor.
int vd_MetakitStorageImpl::DriverNextVertexID(int vertexID) try {
  if (!vd_mkIsRowInUse(verticesView, vertexID)) return -1;
  const int nodeID = vd_mkNodeID(verticesView[vertexID]);
  if (!ListLoopLookedAt(nodeID)) CutListLoopOf(nodeID);
  if (heldAheadCount > 0) PrefetchHeldObjects();
  const int next = ListSuccessor(vertexID);
  if (next >= 0 && stepFacts.asked) TellStepFacts(next);
  return next;
} catch (const std::bad_alloc&) {
  return OutOfMemory(VD_MKNONE);
}

int vd_MetakitStorageImpl::DriverPrevVertexID(int vertexID) try {
  if (!IsVertexInUse(vertexID)) return -1;
  return vd_mkRowIn(verticesView, vd_mkPrev(verticesView[vertexID]));
} catch (const std::bad_alloc&) {
  return OutOfMemory(VD_MKNONE);
}

int vd_MetakitStorageImpl::DriverFirstVertexID(int nodeID) try {
  CutListLoopOf(nodeID);
  return vd_mkRowIn(verticesView, vd_mkFirstVertex(nodesView[nodeID]));
} catch (const std::bad_alloc&) {
  return OutOfMemory(VD_MKNONE);
}

int vd_MetakitStorageImpl::DriverLastVertexID(int nodeID) try {
  return vd_mkRowIn(verticesView, vd_mkLastVertex(nodesView[nodeID]));
} catch (const std::bad_alloc&) {
  return OutOfMemory(VD_MKNONE);
}

// ---- Containment and validity ----------------------------------------------

vd_NodeImpl* vd_MetakitStorageImpl::DriverNodeOfVertex(int vertexID) try {
  if (!IsVertexInUse(vertexID)) return nullptr;
  vd_NodeImpl* node = nullptr;
  if (!DriverGetNode(vd_mkNodeID(verticesView[vertexID]), node)) return nullptr;
  return node;
} catch (const std::bad_alloc&) {
  return OutOfMemory<vd_NodeImpl*>(nullptr);
}

int vd_MetakitStorageImpl::DriverContainingNodeID(int vertexID) try {
  if (!IsVertexInUse(vertexID)) return -2;
  return vd_mkRowIn(nodesView, vd_mkNodeID(verticesView[vertexID]));
} catch (const std::bad_alloc&) {
  return OutOfMemory(VD_MKNONE);
}

// Asked on nearly every call, so the flags cell is read once.
bool vd_MetakitStorageImpl::DriverIsValidNodeID(int nodeID) try {
  if (nodeID < 0 || nodeID >= nodesView.GetSize()) return false;
  int flags = vd_mkFlags(nodesView[nodeID]);
  if ((flags & VD_RFINUSE) == 0) return false;
  if ((flags & VD_RFDETACHED) == 0) return true;
  return DriverIsRootNodeID(nodeID) || IsReferencedNode(nodeID);
} catch (const std::bad_alloc&) {
  return OutOfMemory(false);
}

bool vd_MetakitStorageImpl::DriverIsValidVertexID(int vertexID) try {
  if (vertexID < 0 || vertexID >= verticesView.GetSize()) return false;
  int flags = vd_mkFlags(verticesView[vertexID]);
  if ((flags & VD_RFINUSE) == 0) return false;
  if ((flags & VD_RFDETACHED) == 0) return true;
  return IsReferencedVertex(vertexID);
} catch (const std::bad_alloc&) {
  return OutOfMemory(false);
}

// ---- Vertex facts ---------------------------------------------------------

bool vd_MetakitStorageImpl::DriverRenameVertex(int vertexID, int nameID) try {
  vd_mkNameID(verticesView[vertexID]) = nameID;
  return true;
} catch (const std::bad_alloc&) {
  return OutOfMemory(false);
}

// A type cell outside the five types is damage: no value is read through it.
vd_VertexType vd_MetakitStorageImpl::DriverVertexType(int vertexID) try {
  const int type = vd_mkVertexType(verticesView[vertexID]);
  if (type < VD_VTNODE || type > VD_VTBINARY) return VD_VTUNKNOWN;
  return static_cast<vd_VertexType>(type);
} catch (const std::bad_alloc&) {
  return OutOfMemory(VD_VTUNKNOWN);
}

int vd_MetakitStorageImpl::DriverVertexNodeID(int vertexID) try {
  return vd_mkRowIn(nodesView, vd_mkNodeID(verticesView[vertexID]));
} catch (const std::bad_alloc&) {
  return OutOfMemory(VD_MKNONE);
}

const char* vd_MetakitStorageImpl::DriverVertexName(int vertexID) try {
  const char* name = nullptr;
  if (!DriverGetName(vd_mkNameID(verticesView[vertexID]), name)) return nullptr;
  return name;
} catch (const std::bad_alloc&) {
  return OutOfMemory<const char*>("");
}

int vd_MetakitStorageImpl::DriverVertexNameID(int vertexID) try {
  return vd_mkNameID(verticesView[vertexID]);
} catch (const std::bad_alloc&) {
  return OutOfMemory(VD_MKNONE);
}

bool vd_MetakitStorageImpl::DriverGetNode(int nodeID, vd_NodeImpl*& node, bool& created) try {
  if (!IsNodeInUse(nodeID)) return false;
  node = FindOrCreateNode(nodeID, &created);
  return true;
} catch (const std::bad_alloc&) {
  return OutOfMemory(false);
}

bool vd_MetakitStorageImpl::DriverGetNode(int nodeID, vd_NodeImpl*& node) try {
  if (ManyNodeObjects()) PrefetchNode(nodeID);  // overlaps the row check's read
  if (!vd_mkIsRowInUse(nodesView, nodeID)) return false;
  node = FindOrCreateNode(nodeID);
  return true;
} catch (const std::bad_alloc&) {
  return OutOfMemory(false);
}

bool vd_MetakitStorageImpl::DriverGetName(int nameID, const char*& name) try {
  if (!IsRowInUse(namesView, nameID)) return false;
  name = vd_mkName(namesView[nameID]);
  return true;
} catch (const std::bad_alloc&) {
  return OutOfMemory(false);
}

// ---- Moves ------------------------------------------------------------------

void vd_MetakitStorageImpl::UnlinkVertex(int vertexID, int targetNodeID) {
  NoteLinksChanged();
  c4_RowRef v = verticesView[vertexID];
  int oldNode = vd_mkRowIn(nodesView, vd_mkNodeID(v));
  int next = vd_mkRowIn(verticesView, vd_mkNext(v));
  int prev = vd_mkRowIn(verticesView, vd_mkPrev(v));
  if (oldNode >= 0) {
    c4_RowRef n = nodesView[oldNode];
    if (static_cast<int>(vd_mkFirstVertex(n)) == vertexID) vd_mkFirstVertex(n) = next;
    if (static_cast<int>(vd_mkLastVertex(n)) == vertexID) vd_mkLastVertex(n) = prev;
    vd_mkVertexCount(n) = DriverVertexCount(oldNode) - 1;
  }
  if (next >= 0) vd_mkPrev(verticesView[next]) = prev;
  if (prev >= 0) vd_mkNext(verticesView[prev]) = next;
  if (static_cast<int>(vd_mkVertexType(v)) == VD_VTNODE && oldNode != targetNodeID) {
    RemoveParentLink(vd_mkRow(v), oldNode, vertexID);
    vd_mkNextInParent(v) = -1;
  }
  vd_mkNodeID(v) = -1;
  vd_mkNext(v) = -1;
  vd_mkPrev(v) = -1;
}

void vd_MetakitStorageImpl::InsertVertexAfter(int vertexID, int nodeID, int afterVertexID) {
  // The holder link of a node value is handed over by MoveVertexInto, which
  // alone knows whether the vertex came from another node.
  NoteLinksChanged();
  c4_RowRef v = verticesView[vertexID];
  c4_RowRef n = nodesView[nodeID];
  vd_mkVertexCount(n) = DriverVertexCount(nodeID) + 1;
  vd_mkNodeID(v) = nodeID;
  vd_mkPrev(v) = afterVertexID;
  if (afterVertexID < 0) {
    vd_mkNext(v) = vd_mkRowIn(verticesView, vd_mkFirstVertex(n));
    vd_mkFirstVertex(n) = vertexID;
  } else {
    c4_RowRef a = verticesView[afterVertexID];
    vd_mkNext(v) = vd_mkRowIn(verticesView, vd_mkNext(a));
    vd_mkNext(a) = vertexID;
  }
  int next = vd_mkNext(v);
  if (next >= 0)
    vd_mkPrev(verticesView[next]) = vertexID;
  else
    vd_mkLastVertex(n) = vertexID;
  vd_mkFlags(v) = vd_mkFlags(v) & ~(VD_RFDETACHED | VD_RFREPORTED);
}

bool vd_MetakitStorageImpl::MoveVertexInto(int vertexID, int nodeID, int afterVertexID) {
  if (afterVertexID == vertexID) return false;  // would lose the list
  c4_RowRef v = verticesView[vertexID];
  bool changesHolder = static_cast<int>(vd_mkVertexType(v)) == VD_VTNODE &&
                       static_cast<int>(vd_mkNodeID(v)) != nodeID;
  UnlinkVertex(vertexID, nodeID);
  InsertVertexAfter(vertexID, nodeID, afterVertexID);
  if (changesHolder) AddParentLink(vd_mkRow(v), nodeID, vertexID);
  return true;
}

bool vd_MetakitStorageImpl::DriverMoveVertexToFirst(int vertexID, int nodeID) try {
  if (!IsVertexInUse(vertexID) || !IsNodeInUse(nodeID)) return false;
  return MoveVertexInto(vertexID, nodeID, -1);
} catch (const std::bad_alloc&) {
  return OutOfMemory(false);
}

bool vd_MetakitStorageImpl::DriverMoveVertexToLast(int vertexID, int nodeID) try {
  if (!IsVertexInUse(vertexID) || !IsNodeInUse(nodeID)) return false;
  // The last vertex after the unlinking: when the vertex itself is last, the
  // one before it.
  int last = vd_mkRowIn(verticesView, vd_mkLastVertex(nodesView[nodeID]));
  if (last == vertexID) last = vd_mkRowIn(verticesView, vd_mkPrev(verticesView[vertexID]));
  if (last >= 0 && !IsListMember(verticesView, last, nodeID)) return false;
  return MoveVertexInto(vertexID, nodeID, last);
} catch (const std::bad_alloc&) {
  return OutOfMemory(false);
}

bool vd_MetakitStorageImpl::DriverMoveVertexAfter(int vertexID, int afterVertexID, int /*rank*/) try {
  if (!IsVertexInUse(vertexID) || !IsVertexInUse(afterVertexID)) return false;
  c4_RowRef a = verticesView[afterVertexID];
  if (vd_mkFlags(a) & VD_RFDETACHED) return false;
  int target = vd_mkNodeID(a);
  if (!IsNodeInUse(target)) return false;
  return MoveVertexInto(vertexID, target, afterVertexID);
} catch (const std::bad_alloc&) {
  return OutOfMemory(false);
}
