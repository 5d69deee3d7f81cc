// The rows of the Metakit driver's views and their free lists, headed in the
// format rows: one table of the row spaces, growth by VD_MKGROWTH rows when a
// list runs dry, taking and freeing. Rows are never deleted; a freed row is
// pushed onto the front of its list, so the row freed last is handed out
// next. Listeners hear of every row taken and freed.
#include <iterator>

#include "metakit_links.h"
#include "metakit_rows.h"
#include "vd_metakit_format.h"
#include "vd_metakit_storage.h"

vd_MetakitRows::vd_MetakitRows(const std::array<c4_View*, kSpaces>& views, c4_View& formatRows,
                               int (&statistics)[kStatSpaces][kStats], long& edits,
                               const Listeners& listeners)
    : spaces{{VD_FRFREENODES, views[0], VD_SPNODE},       {VD_FRFREEVERTICES, views[1], VD_SPVERTEX},
             {VD_FRFREEDOUBLES, views[2], VD_SPDOUBLE},   {VD_FRFREESTRINGS, views[3], VD_SPSTRING},
             {VD_FRFREEBINARY, views[4], VD_SPBINARY},    {VD_FRFREENAMES, views[5], VD_SPNAME},
             {VD_FRFREEPARENTS, views[6], -1}},
      formatRows(formatRows),
      statistics(statistics),
      edits(edits),
      listeners(listeners) {
  static_assert(kSpaces == static_cast<int>(std::size(VD_MKFREELISTS)));
}

// Indexed by free-list row: VD_FRFREENODES heads the first, the rest follow.
const vd_MetakitRows::Space& vd_MetakitRows::SpaceOf(int freeListRow) const {
  const int i = freeListRow - VD_FRFREENODES;
  return spaces[i >= 0 && i < kSpaces ? i : kSpaces - 1];
}

const vd_MetakitRows::Space* vd_MetakitRows::SpaceOfStatistic(int statistic) const {
  for (const Space& space : spaces)
    if (space.statistic == statistic) return &space;
  return nullptr;
}

int vd_MetakitRows::Head(int freeListRow) const { return vd_mkFormatRow(formatRows, freeListRow); }

void vd_MetakitRows::SetHead(int freeListRow, int row) {
  vd_mkSetFormatRow(formatRows, freeListRow, row);
}

void vd_MetakitRows::Grow(int freeListRow) {
  ++edits;
  const Space& space = SpaceOf(freeListRow);
  c4_View& view = *space.view;
  const int oldSize = view.GetSize();
  if (oldSize > VD_MKMAXROWS - VD_MKGROWTH) return;  // full: the list stays empty
  const int newSize = oldSize + VD_MKGROWTH;
  view.SetSize(newSize);
  SetHead(freeListRow, oldSize);
  // New rows read 0 in every cell, so their flags already say "free".
  for (int row = oldSize; row < newSize; ++row) {
    vd_mkNext(view[row]) = row + 1 < newSize ? row + 1 : VD_MKNONE;
    for (vd_MetakitRowListener* listener : listeners)
      if (listener != nullptr) listener->RowFreed(freeListRow, row);
  }
  if (space.statistic >= 0) statistics[space.statistic][VD_SSAVAIL] = newSize;
}

int vd_MetakitRows::Take(int freeListRow) {
  ++edits;
  const Space& space = SpaceOf(freeListRow);
  c4_View& view = *space.view;
  int row = Head(freeListRow);
  if (row == VD_MKNONE) {
    Grow(freeListRow);
    row = Head(freeListRow);
  }
  // A head that names no free row means the list is damaged: handing it out
  // would overwrite a live row, so refuse instead. (The in-use tests are
  // vd_mkIsRowInUse's, written out: every row taken passes here twice.)
  const int rows = view.GetSize();
  if (row < 0 || row >= rows || (vd_mkFlags(view[row]) & VD_RFINUSE) != 0) return VD_MKNONE;
  // So does a link to anything but another free row: the list ends there,
  // and the next allocation grows the view.
  int next = vd_mkNext(view[row]);
  if (next != VD_MKNONE &&
      (next == row || next < 0 || next >= rows || (vd_mkFlags(view[next]) & VD_RFINUSE) != 0))
    next = VD_MKNONE;
  SetHead(freeListRow, next);
  for (vd_MetakitRowListener* listener : listeners)
    if (listener != nullptr) listener->RowTaken(freeListRow, row);
  if (space.statistic >= 0) {
    ++statistics[space.statistic][VD_SSUSED];
    ++statistics[space.statistic][VD_SSALLOC];
  }
  return row;
}

int vd_MetakitRows::TakeRun(int freeListRow, int count, int* rows, int* sizes) {
  const Space& space = SpaceOf(freeListRow);
  c4_View& view = *space.view;
  auto takenEarlier = [&](int row, int taken) {
    for (int i = 0; i < taken; ++i)
      if (rows[i] == row) return true;
    return false;
  };
  // The head is read once and written once: between the Takes it is the
  // link each leaves.
  int row = Head(freeListRow);
  int taken = 0;
  for (; taken < count; ++taken) {
    ++edits;
    if (row == VD_MKNONE) {
      SetHead(freeListRow, row);
      Grow(freeListRow);
      row = Head(freeListRow);
    }
    const int size = view.GetSize();
    if (row < 0 || row >= size || (vd_mkFlags(view[row]) & VD_RFINUSE) != 0 ||
        takenEarlier(row, taken))
      break;
    int next = vd_mkNext(view[row]);
    if (next != VD_MKNONE && (next == row || next < 0 || next >= size ||
                              (vd_mkFlags(view[next]) & VD_RFINUSE) != 0 ||
                              takenEarlier(next, taken)))
      next = VD_MKNONE;
    rows[taken] = row;
    sizes[taken] = size;
    for (vd_MetakitRowListener* listener : listeners)
      if (listener != nullptr) listener->RowTaken(freeListRow, row);
    if (space.statistic >= 0) {
      ++statistics[space.statistic][VD_SSUSED];
      ++statistics[space.statistic][VD_SSALLOC];
    }
    row = next;
  }
  SetHead(freeListRow, row);
  return taken;
}

bool vd_MetakitRows::CanTake(int freeListRow, int count) const {
  const c4_View& view = View(freeListRow);
  const int head = Head(freeListRow);
  if (head != VD_MKNONE && (head < 0 || head >= view.GetSize() || vd_mkIsRowInUse(view, head)))
    return false;
  return count >= 0 && view.GetSize() <= VD_MKMAXROWS - 2 * VD_MKGROWTH - count;
}

void vd_MetakitRows::MarkFree(int freeListRow, int row, int next) {
  c4_RowRef cells = View(freeListRow)[row];
  vd_mkSetCell(vd_mkNext, cells, next);
  vd_mkSetCell(vd_mkFlags, cells, 0);
  if (freeListRow == VD_FRFREENODES) {
    vd_mkSetCell(vd_mkFirstVertex, cells, VD_MKNONE);
    vd_mkSetCell(vd_mkParentID, cells, VD_MKNONE);
  } else if (freeListRow == VD_FRFREEPARENTS) {
    vd_mkSetCell(vd_mkCount, cells, 0);
  }
}

bool vd_MetakitRows::Free(int freeListRow, int row) {
  const Space& space = SpaceOf(freeListRow);
  const c4_View& view = *space.view;
  if (row < 0 || row >= view.GetSize()) return false;
  const bool wasInUse = vd_mkIsRowInUse(view, row);
  ++edits;
  MarkFree(freeListRow, row, Head(freeListRow));
  SetHead(freeListRow, row);
  for (vd_MetakitRowListener* listener : listeners)
    if (listener != nullptr) listener->RowFreed(freeListRow, row);
  if (wasInUse && space.statistic >= 0) {
    --statistics[space.statistic][VD_SSUSED];
    ++statistics[space.statistic][VD_SSFREED];
  }
  return wasInUse;
}

void vd_MetakitRows::ResetList(int freeListRow) { SetHead(freeListRow, VD_MKNONE); }

void vd_MetakitRows::RelinkFrom(int freeListRow, int head) {
  ResetList(freeListRow);
  SetHead(freeListRow, head);
}

void vd_MetakitRows::Repair() {
  for (int freeListRow : VD_MKFREELISTS) {
    const c4_View& view = View(freeListRow);
    const int head = Head(freeListRow);
    if (head != VD_MKNONE && (head < 0 || head >= view.GetSize() || vd_mkIsRowInUse(view, head)))
      ResetList(freeListRow);
  }
}

// ---- The driver's use of its rows --------------------------------------------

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

bool vd_MetakitStorageImpl::RepairFormatRows() {
  rows.Repair();
  const int root = FormatRow(VD_FRROOTNODE);
  return root == VD_MKNONE || IsRowInUse(nodesView, root);
}
