// Access to the format rows (VandrelUnused) and the in-use guard shared by
// every driver operation. Reads outside the view answer -1 and writes outside
// it are dropped, so a short or missing view never reaches Metakit's
// unchecked row indexes.
#include "metakit_links.h"
#include "vd_metakit_format.h"
#include "vd_metakit_storage.h"

int vd_MetakitStorageImpl::FormatRow(int row) const { return vd_mkFormatRow(formatRowsView, row); }

void vd_MetakitStorageImpl::SetFormatRow(int row, int value) {
  vd_mkSetFormatRow(formatRowsView, row, value);
}

bool vd_MetakitStorageImpl::IsRowInUse(const c4_View& view, int row) {
  return vd_mkIsRowInUse(view, row);
}
