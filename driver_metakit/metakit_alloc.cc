// Row allocation of the Metakit driver: free lists headed in the format rows,
// growth by VD_MKGROWTH rows when a list runs dry, the allocation statistics
// and the hash code. Rows are never deleted; a freed row is pushed onto the
// front of its list, so the row freed last is handed out next.
#include "metakit_links.h"
#include "vd_metakit_format.h"
#include "vd_metakit_storage.h"

void vd_MetakitStorageImpl::GrowView(c4_View& view, int freeListRow, int space) {
  NoteLinksChanged();
  const int oldSize = view.GetSize();
  if (oldSize > VD_MKMAXROWS - VD_MKGROWTH) return;  // full: the list stays empty
  const int newSize = oldSize + VD_MKGROWTH;
  view.SetSize(newSize);
  SetFormatRow(freeListRow, oldSize);
  // New rows read 0 in every cell, so their flags already say "free".
  for (int row = oldSize; row < newSize; ++row) {
    vd_mkNext(view[row]) = row + 1 < newSize ? row + 1 : VD_MKNONE;
    NoteFreedRow(freeListRow, row);
  }
  if (space >= 0) statistics[space][VD_SSAVAIL] = newSize;
}

int vd_MetakitStorageImpl::TakeFreeRow(c4_View& view, int freeListRow, int space) {
  NoteLinksChanged();
  int row = FormatRow(freeListRow);
  if (row == VD_MKNONE) {
    GrowView(view, freeListRow, space);
    row = FormatRow(freeListRow);
  }
  // A head that names no free row means the list is damaged: handing it out
  // would overwrite a live row, so refuse instead.
  if (row < 0 || row >= view.GetSize() || IsRowInUse(view, row)) return VD_MKNONE;
  // So does a link to anything but another free row: the list ends there,
  // and the next allocation grows the view.
  int next = vd_mkNext(view[row]);
  if (next != VD_MKNONE &&
      (next == row || next < 0 || next >= view.GetSize() || IsRowInUse(view, next)))
    next = VD_MKNONE;
  SetFormatRow(freeListRow, next);
  NoteTakenRow(freeListRow, row);
  return row;
}

void vd_MetakitStorageImpl::PushFreeRow(c4_View& view, int freeListRow, int row) {
  NoteLinksChanged();
  vd_mkSetCell(vd_mkNext, view[row], FormatRow(freeListRow));
  vd_mkSetCell(vd_mkFlags, view[row], 0);
  SetFormatRow(freeListRow, row);
  NoteFreedRow(freeListRow, row);
}

void vd_MetakitStorageImpl::RebuildValueFreeLists() {
  // Pushing from the top down leaves each list in ascending order; a damaged
  // link of the old list is not followed, so it does not survive.
  for (int freeListRow : VD_MKVALUEFREELISTS) {
    c4_View& view = FreeListView(freeListRow);
    SetFormatRow(freeListRow, VD_MKNONE);
    for (int row = view.GetSize() - 1; row >= 0; --row)
      if (!IsRowInUse(view, row)) PushFreeRow(view, freeListRow, row);
  }
}

c4_View& vd_MetakitStorageImpl::FreeListView(int freeListRow) {
  switch (freeListRow) {
    case VD_FRFREENODES:
      return nodesView;
    case VD_FRFREEVERTICES:
      return verticesView;
    case VD_FRFREEDOUBLES:
      return doublesView;
    case VD_FRFREESTRINGS:
      return stringsView;
    case VD_FRFREEBINARY:
      return bytesView;
    case VD_FRFREENAMES:
      return namesView;
    default:
      return parentsView;
  }
}

bool vd_MetakitStorageImpl::RepairFormatRows() {
  for (int freeListRow : VD_MKFREELISTS) {
    const c4_View& view = FreeListView(freeListRow);
    const int head = FormatRow(freeListRow);
    if (head != VD_MKNONE && (head < 0 || head >= view.GetSize() || IsRowInUse(view, head)))
      SetFormatRow(freeListRow, VD_MKNONE);
  }
  const int root = FormatRow(VD_FRROOTNODE);
  return root == VD_MKNONE || IsRowInUse(nodesView, root);
}

void vd_MetakitStorageImpl::GrowNodes() { GrowView(nodesView, VD_FRFREENODES, VD_SPNODE); }
void vd_MetakitStorageImpl::GrowVertices() {
  GrowView(verticesView, VD_FRFREEVERTICES, VD_SPVERTEX);
}
void vd_MetakitStorageImpl::GrowDoubles() { GrowView(doublesView, VD_FRFREEDOUBLES, VD_SPDOUBLE); }
void vd_MetakitStorageImpl::GrowStrings() { GrowView(stringsView, VD_FRFREESTRINGS, VD_SPSTRING); }
void vd_MetakitStorageImpl::GrowBinary() { GrowView(bytesView, VD_FRFREEBINARY, VD_SPBINARY); }
void vd_MetakitStorageImpl::GrowNames() { GrowView(namesView, VD_FRFREENAMES, VD_SPNAME); }
void vd_MetakitStorageImpl::GrowParents() { GrowView(parentsView, VD_FRFREEPARENTS, -1); }

// ---- Allocation -------------------------------------------------------------

int vd_MetakitStorageImpl::DriverNewNode() try {
  const int node = TakeFreeRow(nodesView, VD_FRFREENODES, VD_SPNODE);
  if (node < 0) return VD_MKNONE;
  c4_RowRef row = nodesView[node];
  vd_mkFlags(row) = VD_RFNEW;
  vd_mkUserData(row) = 0;
  vd_mkNext(row) = VD_MKNONE;
  vd_mkVertexCount(row) = 0;
  vd_mkFirstVertex(row) = VD_MKNONE;
  vd_mkLastVertex(row) = VD_MKNONE;
  vd_mkParentID(row) = VD_MKNONE;
  DropParentIndex(node);
  vd_mkRefCount(row) = 0;
  vd_mkDetachedVertices(row) = VD_MKNONE;
  NoteCutNode(node);  // nothing may come to hold it
  ++statistics[VD_SPNODE][VD_SSUSED];
  ++statistics[VD_SPNODE][VD_SSALLOC];
  return node;
} catch (const std::bad_alloc&) {
  return OutOfMemory(VD_MKNONE);
}

int vd_MetakitStorageImpl::DriverNewVertex(int nameID) try {
  const int vertex = TakeFreeRow(verticesView, VD_FRFREEVERTICES, VD_SPVERTEX);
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
  ++statistics[VD_SPVERTEX][VD_SSUSED];
  ++statistics[VD_SPVERTEX][VD_SSALLOC];
  return vertex;
} catch (const std::bad_alloc&) {
  return OutOfMemory(VD_MKNONE);
}

// An integer needs no row: its stored form is the integer itself.
int vd_MetakitStorageImpl::DriverAddInt(int value) { return value; }

int vd_MetakitStorageImpl::DriverAddDouble(double value) try {
  const int row = TakeFreeRow(doublesView, VD_FRFREEDOUBLES, VD_SPDOUBLE);
  if (row < 0) return VD_MKNONE;
  vd_mkFlags(doublesView[row]) = VD_MKROWINUSE;
  vd_mkDouble(doublesView[row]) = value;
  ++statistics[VD_SPDOUBLE][VD_SSUSED];
  ++statistics[VD_SPDOUBLE][VD_SSALLOC];
  return row;
} catch (const std::bad_alloc&) {
  return OutOfMemory(VD_MKNONE);
}

int vd_MetakitStorageImpl::DriverAddString(const char* text) try {
  const int row = TakeFreeRow(stringsView, VD_FRFREESTRINGS, VD_SPSTRING);
  if (row < 0) return VD_MKNONE;
  vd_mkFlags(stringsView[row]) = VD_MKROWINUSE;
  vd_mkString(stringsView[row]) = text != nullptr ? text : "";
  ++statistics[VD_SPSTRING][VD_SSUSED];
  ++statistics[VD_SPSTRING][VD_SSALLOC];
  return row;
} catch (const std::bad_alloc&) {
  return OutOfMemory(VD_MKNONE);
}

int vd_MetakitStorageImpl::DriverAddBinary(const void* bytes, int length) try {
  const int row = TakeFreeRow(bytesView, VD_FRFREEBINARY, VD_SPBINARY);
  if (row < 0) return VD_MKNONE;
  vd_mkFlags(bytesView[row]) = VD_MKROWINUSE;
  // No bytes, or a negative length, store zero bytes rather than read from
  // a null pointer.
  if (bytes == nullptr || length <= 0)
    vd_mkBytes(bytesView[row]) = c4_Bytes();
  else
    vd_mkBytes(bytesView[row]) = c4_Bytes(bytes, length);
  ++statistics[VD_SPBINARY][VD_SSUSED];
  ++statistics[VD_SPBINARY][VD_SSALLOC];
  return row;
} catch (const std::bad_alloc&) {
  return OutOfMemory(VD_MKNONE);
}

int vd_MetakitStorageImpl::DriverAddName(const char* name) try {
  const int row = TakeFreeRow(namesView, VD_FRFREENAMES, VD_SPNAME);
  if (row < 0) return VD_MKNONE;
  vd_mkFlags(namesView[row]) = VD_MKROWINUSE;
  vd_mkName(namesView[row]) = name != nullptr ? name : "";
  ++statistics[VD_SPNAME][VD_SSUSED];
  ++statistics[VD_SPNAME][VD_SSALLOC];
  return row;
} catch (const std::bad_alloc&) {
  return OutOfMemory(VD_MKNONE);
}

int vd_MetakitStorageImpl::NewParentRecord(int parentNodeID, int vertexChain) {
  const int record = TakeFreeRow(parentsView, VD_FRFREEPARENTS, -1);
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
// The node and vertex frees push rows that are already free too: the
// collector rebuilds those lists from scratch through them.

void vd_MetakitStorageImpl::FreeNodeRecord(int nodeID) {
  if (nodeID < 0 || nodeID >= nodesView.GetSize()) return;
  const bool wasInUse = IsNodeInUse(nodeID);
  DropParentIndex(nodeID);
  PushFreeRow(nodesView, VD_FRFREENODES, nodeID);
  vd_mkSetCell(vd_mkFirstVertex, nodesView[nodeID], VD_MKNONE);
  vd_mkSetCell(vd_mkParentID, nodesView[nodeID], VD_MKNONE);
  if (wasInUse) {
    --statistics[VD_SPNODE][VD_SSUSED];
    ++statistics[VD_SPNODE][VD_SSFREED];
  }
}

void vd_MetakitStorageImpl::FreeVertexRecord(int vertexID) {
  if (vertexID < 0 || vertexID >= verticesView.GetSize()) return;
  const bool wasInUse = IsVertexInUse(vertexID);
  PushFreeRow(verticesView, VD_FRFREEVERTICES, vertexID);
  if (wasInUse) {
    --statistics[VD_SPVERTEX][VD_SSUSED];
    ++statistics[VD_SPVERTEX][VD_SSFREED];
  }
}

void vd_MetakitStorageImpl::FreeDoubleRecord(int row) {
  if (row < 0 || row >= doublesView.GetSize()) return;
  PushFreeRow(doublesView, VD_FRFREEDOUBLES, row);
  --statistics[VD_SPDOUBLE][VD_SSUSED];
  ++statistics[VD_SPDOUBLE][VD_SSFREED];
}

void vd_MetakitStorageImpl::FreeStringRecord(int row) {
  if (row < 0 || row >= stringsView.GetSize()) return;
  PushFreeRow(stringsView, VD_FRFREESTRINGS, row);
  --statistics[VD_SPSTRING][VD_SSUSED];
  ++statistics[VD_SPSTRING][VD_SSFREED];
}

void vd_MetakitStorageImpl::FreeBinaryRecord(int row) {
  if (row < 0 || row >= bytesView.GetSize()) return;
  PushFreeRow(bytesView, VD_FRFREEBINARY, row);
  --statistics[VD_SPBINARY][VD_SSUSED];
  ++statistics[VD_SPBINARY][VD_SSFREED];
}

void vd_MetakitStorageImpl::FreeParentRecord(int row) {
  if (row < 0 || row >= parentsView.GetSize()) return;
  PushFreeRow(parentsView, VD_FRFREEPARENTS, row);
  vd_mkSetCell(vd_mkCount, parentsView[row], 0);
}

bool vd_MetakitStorageImpl::ReleaseDouble(int row) {
  if (!IsRowInUse(doublesView, row)) return false;
  FreeDoubleRecord(row);
  return true;
}

bool vd_MetakitStorageImpl::ReleaseString(int row) {
  if (!IsRowInUse(stringsView, row)) return false;
  FreeStringRecord(row);
  vd_mkString(stringsView[row]) = "";
  return true;
}

bool vd_MetakitStorageImpl::ReleaseBinary(int row) {
  if (!IsRowInUse(bytesView, row)) return false;
  FreeBinaryRecord(row);
  vd_mkBytes(bytesView[row]) = c4_Bytes();
  return true;
}

void vd_MetakitStorageImpl::ReleaseScalarValue(int vertexType, int row) {
  switch (vertexType) {
    case VD_VTDOUBLE:
      ReleaseDouble(row);
      break;
    case VD_VTSTRING:
      ReleaseString(row);
      break;
    case VD_VTBINARY:
      ReleaseBinary(row);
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
  const c4_View* views[VD_MKSPACECOUNT] = {&nodesView, &verticesView, &namesView, &stringsView,
                                           nullptr,    &doublesView,  &bytesView};
  const c4_View* view = views[spaceIndex];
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
