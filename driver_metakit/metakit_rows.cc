// The rows of the Metakit driver's views and their free lists, headed in the
// format rows: one table of the row spaces, growth by VD_MKGROWTH rows when a
// list runs dry, taking and freeing. Rows are never deleted; a freed row is
// pushed onto the front of its list, so the row freed last is handed out
// next. Listeners hear of every row taken and freed.
#include <iterator>

#include "metakit_links.h"
#include "vd_metakit_format.h"
#include "vd_metakit_storage.h"

// Indexed by free-list row: VD_FRFREENODES heads the first, the rest follow.
const vd_MetakitStorageImpl::RowSpace vd_MetakitStorageImpl::rowSpaces[7] = {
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
  constexpr int count = static_cast<int>(std::size(rowSpaces));
  static_assert(std::size(rowSpaces) == std::size(VD_MKFREELISTS));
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
    ResetList(freeListRow);
    for (int row = view.GetSize() - 1; row >= 0; --row)
      if (!IsRowInUse(view, row)) Free(freeListRow, row);
  }
}

void vd_MetakitStorageImpl::ResetList(int freeListRow) { SetFormatRow(freeListRow, VD_MKNONE); }

void vd_MetakitStorageImpl::RelinkFrom(int freeListRow, int head) {
  ResetList(freeListRow);
  SetFormatRow(freeListRow, head);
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
