// Allocation of the Metakit driver's nodes, vertices and values on the rows
// of metakit_rows.cc, the allocation statistics and the hash code.
#include "metakit_links.h"
#include "vd_metakit_format.h"
#include "vd_metakit_storage.h"

// ---- Allocation -------------------------------------------------------------

void vd_MetakitStorageImpl::StartNodeRow(int node, int flags, int parentRecord, int refCount) {
  c4_RowRef row = nodesView[node];
  vd_mkFlags(row) = flags;
  vd_mkSetCell(vd_mkUserData, row, 0);  // as for a new vertex (DriverAddVertex)
  vd_mkNext(row) = VD_MKNONE;
  vd_mkVertexCount(row) = 0;
  vd_mkFirstVertex(row) = VD_MKNONE;
  vd_mkLastVertex(row) = VD_MKNONE;
  vd_mkParentID(row) = parentRecord;
  vd_mkRefCount(row) = refCount;
  vd_mkDetachedVertices(row) = VD_MKNONE;
  NoteCutNode(node);
}

int vd_MetakitStorageImpl::DriverNewNode() try {
  const int node = Take(VD_FRFREENODES);
  if (node < 0) return VD_MKNONE;
  StartNodeRow(node, VD_RFNEW, VD_MKNONE, 0);  // nothing may come to hold it
  return node;
} catch (const std::bad_alloc&) {
  return OutOfMemory(VD_MKNONE);
}

int vd_MetakitStorageImpl::DriverNewVertex(int nameID) try {
  const int vertex = Take(VD_FRFREEVERTICES);
  if (vertex < 0) return VD_MKNONE;
  c4_RowRef row = verticesView[vertex];
  vd_mkNodeID(row) = VD_MKNONE;
  vd_mkVertexType(row) = VD_VTINT;
  vd_mkRow(row) = 0;
  vd_mkFlags(row) = VD_RFNEW;
  vd_mkNameID(row) = nameID;
  vd_mkUserData(row) = 0;
  vd_mkNext(row) = VD_MKNONE;
  vd_mkPrev(row) = VD_MKNONE;
  vd_mkNextInParent(row) = VD_MKNONE;
  NoteCutVertex(vertex);  // it starts in no node
  return vertex;
} catch (const std::bad_alloc&) {
  return OutOfMemory(VD_MKNONE);
}

// An integer needs no row: its stored form is the integer itself.
int vd_MetakitStorageImpl::DriverAddInt(int value) { return value; }

int vd_MetakitStorageImpl::DriverAddDouble(double value) try {
  const int row = Take(VD_FRFREEDOUBLES);
  if (row < 0) return VD_MKNONE;
  vd_mkFlags(doublesView[row]) = VD_MKROWINUSE;
  vd_mkDouble(doublesView[row]) = value;
  return row;
} catch (const std::bad_alloc&) {
  return OutOfMemory(VD_MKNONE);
}

int vd_MetakitStorageImpl::DriverAddString(const char* text) try {
  const int row = Take(VD_FRFREESTRINGS);
  if (row < 0) return VD_MKNONE;
  vd_mkFlags(stringsView[row]) = VD_MKROWINUSE;
  vd_mkString(stringsView[row]) = text != nullptr ? text : "";
  return row;
} catch (const std::bad_alloc&) {
  return OutOfMemory(VD_MKNONE);
}

int vd_MetakitStorageImpl::DriverAddBinary(const void* bytes, int length) try {
  const int row = Take(VD_FRFREEBINARY);
  if (row < 0) return VD_MKNONE;
  vd_mkFlags(bytesView[row]) = VD_MKROWINUSE;
  // No bytes, or a negative length, store zero bytes rather than read from
  // a null pointer.
  if (bytes == nullptr || length <= 0)
    vd_mkBytes(bytesView[row]) = c4_Bytes();
  else
    vd_mkBytes(bytesView[row]) = c4_Bytes(bytes, length);
  return row;
} catch (const std::bad_alloc&) {
  return OutOfMemory(VD_MKNONE);
}

int vd_MetakitStorageImpl::DriverAddName(const char* name) try {
  const int row = Take(VD_FRFREENAMES);
  if (row < 0) return VD_MKNONE;
  vd_mkFlags(namesView[row]) = VD_MKROWINUSE;
  vd_mkName(namesView[row]) = name != nullptr ? name : "";
  return row;
} catch (const std::bad_alloc&) {
  return OutOfMemory(VD_MKNONE);
}

int vd_MetakitStorageImpl::NewParentRecord(int parentNodeID, int vertexChain) {
  const int record = Take(VD_FRFREEPARENTS);
  if (record < 0) return VD_MKNONE;
  c4_RowRef row = parentsView[record];
  vd_mkFlags(row) = VD_MKROWINUSE;
  vd_mkNodeID(row) = parentNodeID;
  vd_mkCount(row) = 1;
  vd_mkNext(row) = VD_MKNONE;
  vd_mkVertexChain(row) = vertexChain;
  return record;
}

// ---- Freeing ----------------------------------------------------------------

bool vd_MetakitStorageImpl::ReleaseValue(int freeListRow, int row) {
  if (!IsRowInUse(FreeListView(freeListRow), row)) return false;
  Free(freeListRow, row);
  // The freed row keeps no value, so the file does not carry it.
  c4_RowRef cells = FreeListView(freeListRow)[row];
  if (freeListRow == VD_FRFREESTRINGS) vd_mkString(cells) = "";
  if (freeListRow == VD_FRFREEBINARY) vd_mkBytes(cells) = c4_Bytes();
  return true;
}

void vd_MetakitStorageImpl::ReleaseScalarValue(int vertexType, int row) {
  switch (vertexType) {
    case VD_VTDOUBLE:
      ReleaseValue(VD_FRFREEDOUBLES, row);
      break;
    case VD_VTSTRING:
      ReleaseValue(VD_FRFREESTRINGS, row);
      break;
    case VD_VTBINARY:
      ReleaseValue(VD_FRFREEBINARY, row);
      break;
    default:
      break;
  }
}

// ---- Statistics and hash code ---------------------------------------------

bool vd_MetakitStorageImpl::DriverGetStatistic(vd_Space space, vd_SpaceStat stat, int& value) try {
  const int spaceIndex = static_cast<int>(space);
  const int statIndex = static_cast<int>(stat);
  if (spaceIndex < 0 || spaceIndex >= VD_MKSPACECOUNT) return false;
  if (statIndex < 0 || statIndex >= VD_MKSTATCOUNT) return false;
  const vd_MetakitRows::Space* rowSpace = rows.SpaceOfStatistic(spaceIndex);
  const c4_View* view = rowSpace != nullptr ? rowSpace->view : nullptr;  // ints take no rows
  // Counted when first asked rather than at open: the count of rows in use
  // now, which the allocations and frees keep current from then on.
  if (view != nullptr && stat == VD_SSAVAIL) statistics[spaceIndex][VD_SSAVAIL] = view->GetSize();
  if (view != nullptr && stat == VD_SSUSED && !usedCounted[spaceIndex]) {
    int used = 0;
    for (int row = 0; row < view->GetSize(); ++row)
      if (IsRowInUse(*view, row)) ++used;
    statistics[spaceIndex][VD_SSUSED] = used;
    usedCounted[spaceIndex] = true;
  }
  value = statistics[spaceIndex][statIndex];
  return true;
} catch (const std::bad_alloc&) {
  return OutOfMemory(false);
}

int vd_MetakitStorageImpl::DriverHashCode() { return FormatRow(VD_FRHASHCODE); }
