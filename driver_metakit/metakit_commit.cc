// Commit of a Metakit storage: collect first when the state asks for it, then
// write the file. The storage is reported stable only when Metakit says the
// write succeeded; a failed or impossible write leaves it unstable.
#include "vd_metakit_storage.h"

bool vd_MetakitStorageImpl::DriverCommit() try {
  if (IsStable()) return true;
  EntryScope entry(this);
  NoteLinksChanged();  // the collection and the repair of list heads
  DriverDoGC(VD_GCRBEFORECOMMIT);
  if (metakitStorage == nullptr || outOfMemory) return false;
  // A file whose format rows the open would refuse loses everything in it.
  if (!RepairFormatRows()) return false;
  if (!metakitStorage->Commit(false)) return false;
  MarkStable();
  return true;
} catch (const std::bad_alloc&) {
  return OutOfMemory(false);
}
