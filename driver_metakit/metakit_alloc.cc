// Row allocation of the Metakit driver: free lists headed in the format rows,
// growth by VD_MKGROWTH rows when a list runs dry, the allocation statistics
// and the hash code. Rows are never deleted; a freed row is pushed onto the
// front of its list, so the row freed last is handed out next.
#include <iterator>

#include "metakit_links.h"
#include "vd_metakit_format.h"
#include "vd_metakit_storage.h"

// Indexed by free-list row: VD_FRFREENODES heads the first, the rest follow.
const vd_MetakitStorageImpl::RowSpace vd_MetakitStorageImpl::rowSpaces[] = {
    {VD_FRFREENODES, &vd_MetakitStorageImpl::nodesView, VD_SPNODE},
    {VD_FRFREEVERTICES, &vd_MetakitStorageImpl::verticesView, VD_SPVERTEX},
    {VD_FRFREEDOUBLES, &vd_MetakitStorageImpl::doublesView, VD_SPDOUBLE},
    {VD_FRFREESTRINGS, &vd_MetakitStorageImpl::stringsView, VD_SPSTRING},
    {VD_FRFREEBINARY, &vd_MetakitStorageImpl::bytesView, VD_SPBINARY},
    {VD_FRFREENAMES, &vd_MetakitStorageImpl::namesView, VD_SPNAME},
    {VD_FRFREEPARENTS, &vd_MetakitStorageImpl::parentsView, -1},
};

const vd_MetakitStorageImpl::RowSpace& vd_MetakitStorageImpl::RowSpaceOf(int freeListRow) {
  const int i = freeListRow - VD_FRFREENODES;
  constexpr int count = static_cast<int>(std::size(VD_MKFREELISTS));
  return rowSpaces[i >= 0 && i < count ? i : count - 1];
}

void vd_MetakitStorageImpl::Grow(int freeListRow) {
  NoteLinksChanged();
  const RowSpace& space = RowSpaceOf(freeListRow);
  c4_View& view = this->*space.view;
  const int oldSize = view.GetSize();
  if (oldSize > VD_MKMAXROWS - VD_MKGROWTH) return;  // full: the list stays empty
  const int newSize = oldSize + VD_MKGROWTH;
  view.SetSize(newSize);
  SetFormatRow(freeListRow, oldSize);
  // New rows read 0 in every cell, so their flags already say "free".
  for (int row = oldSize; row < newSize; ++row) {
    vd_mkNext(view[row]) = row + 1 < newSize ? row + 1 : VD_MKNONE;
    for (vd_MetakitRowListener* listener : rowListeners) listener->RowFreed(freeListRow, row);
  }
  if (space.statistic >= 0) statistics[space.statistic][VD_SSAVAIL] = newSize;
}

int vd_MetakitStorageImpl::Take(int freeListRow) {
  NoteLinksChanged();
  const RowSpace& space = RowSpaceOf(freeListRow);
  c4_View& view = this->*space.view;
  int row = FormatRow(freeListRow);
  if (row == VD_MKNONE) {
    Grow(freeListRow);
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
  for (vd_MetakitRowListener* listener : rowListeners) listener->RowTaken(freeListRow, row);
  if (space.statistic >= 0) {
    ++statistics[space.statistic][VD_SSUSED];
    ++statistics[space.statistic][VD_SSALLOC];
  }
  return row;
}

void vd_MetakitStorageImpl::MarkFreeRow(int freeListRow, int row, int next) {
  c4_RowRef cells = FreeListView(freeListRow)[row];
  vd_mkSetCell(vd_mkNext, cells, next);
  vd_mkSetCell(vd_mkFlags, cells, 0);
  if (freeListRow == VD_FRFREENODES) {
    vd_mkSetCell(vd_mkFirstVertex, cells, VD_MKNONE);
    vd_mkSetCell(vd_mkParentID, cells, VD_MKNONE);
  } else if (freeListRow == VD_FRFREEPARENTS) {
    vd_mkSetCell(vd_mkCount, cells, 0);
  }
}

bool vd_MetakitStorageImpl::Free(int freeListRow, int row) {
  const RowSpace& space = RowSpaceOf(freeListRow);
  const c4_View& view = this->*space.view;
  if (row < 0 || row >= view.GetSize()) return false;
  const bool wasInUse = IsRowInUse(view, row);
  NoteLinksChanged();
  MarkFreeRow(freeListRow, row, FormatRow(freeListRow));
  SetFormatRow(freeListRow, row);
  for (vd_MetakitRowListener* listener : rowListeners) listener->RowFreed(freeListRow, row);
  if (wasInUse && space.statistic >= 0) {
    --statistics[space.statistic][VD_SSUSED];
    ++statistics[space.statistic][VD_SSFREED];
  }
  return wasInUse;
}

void vd_MetakitStorageImpl::RebuildValueFreeLists() {
  // Pushing from the top down leaves each list in ascending order; a damaged
  // link of the old list is not followed, so it does not survive.
  for (int freeListRow : VD_MKVALUEFREELISTS) {
    const c4_View& view = FreeListView(freeListRow);
    SetFormatRow(freeListRow, VD_MKNONE);
    for (int row = view.GetSize() - 1; row >= 0; --row)
      if (!IsRowInUse(view, row)) Free(freeListRow, row);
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

// ---- Allocation -------------------------------------------------------------

int vd_MetakitStorageImpl::DriverNewNode() try {
  const int node = Take(VD_FRFREENODES);
  if (node < 0) return VD_MKNONE;
  c4_RowRef row = nodesView[node];
  vd_mkFlags(row) = VD_RFNEW;
  vd_mkUserData(row) = 0;
  vd_mkNext(row) = VD_MKNONE;
  vd_mkVertexCount(row) = 0;
  vd_mkFirstVertex(row) = VD_MKNONE;
  vd_mkLastVertex(row) = VD_MKNONE;
  vd_mkParentID(row) = VD_MKNONE;
  vd_mkRefCount(row) = 0;
  vd_mkDetachedVertices(row) = VD_MKNONE;
  NoteCutNode(node);  // nothing may come to hold it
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
  const c4_View* view = nullptr;  // integers take no rows
  for (const RowSpace& space : rowSpaces)
    if (space.statistic == spaceIndex) view = &(this->*space.view);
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
