// Copying one Metakit storage into another, row for row, and destroying a
// storage's file. A copy never writes the target's file: the target is left
// open on the copied rows, unstable, for its owner to commit. Destroying
// removes only a file that this storage opened validly with the rights to
// change and write it.
#include <cstring>

#include "vd_metakit_format.h"
#include "vd_metakit_storage.h"

namespace {

// Makes target a row-for-row copy of source.
void CopyView(const c4_View& source, c4_View& target) {
  const int rows = source.GetSize();
  target.SetSize(rows);
  for (int row = 0; row < rows; ++row) target.SetAt(row, source[row]);
}

}  // namespace

bool vd_MetakitStorageImpl::DriverCopyTo(vd_StorageImpl* target) try {
  // A copy onto itself would cut every handle loose and change nothing.
  if (target == nullptr || target == this) return false;
  if (std::strcmp(target->GetDriver(), VD_METAKIT) != 0) return false;
  auto* copy = dynamic_cast<vd_MetakitStorageImpl*>(target);
  if (copy == nullptr) return false;
  if (!DriverIsValid() || !copy->DriverIsValid()) return false;

  copy->CleanUp();
  // The clean-up's commit fires the target's callbacks, which may have
  // deleted either storage; the caller holds both.
  if (!IsValid() || !copy->IsValid()) return false;
  CopyView(nodesView, copy->nodesView);
  CopyView(verticesView, copy->verticesView);
  CopyView(doublesView, copy->doublesView);
  CopyView(stringsView, copy->stringsView);
  CopyView(bytesView, copy->bytesView);
  CopyView(namesView, copy->namesView);
  CopyView(formatRowsView, copy->formatRowsView);
  CopyView(parentsView, copy->parentsView);
  // Reopen the target's views on the copied rows without the stamp and its
  // commit: the copy stays uncommitted until the target's owner commits.
  copy->AttachViews(copy->GetState(), (copy->GetPermissions() & VD_PERMINITIALIZE) != 0);
  return true;
} catch (const std::bad_alloc&) {
  return OutOfMemory(false);
}

void vd_MetakitStorageImpl::DriverDestroy() try {
  const int permissions = GetPermissions();
  const bool mayRemoveFile =
      DriverIsValid() && (permissions & VD_PERMMODIFY) != 0 && (permissions & VD_PERMCOMMIT) != 0;
  CleanUp();
  // Removed while the writer lock is still held, so that no other open can
  // take the file in between and then write to a file without a name; and
  // only while its name still names it, from any working directory, so that
  // no other file goes in its place.
  if (mayRemoveFile && metakitStorage != nullptr) metakitStorage->Strategy().RemoveFile();
  metakitStorage.reset();
  parentsView = markersView = nodesView = verticesView = c4_View();
  doublesView = stringsView = namesView = bytesView = c4_View();
  formatRowsView = c4_View();
} catch (const std::bad_alloc&) {
  OutOfMemory();
}
