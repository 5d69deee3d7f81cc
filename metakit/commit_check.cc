// The check a commit makes before it writes: that the file still has the
// name it was opened by, and still holds the committed state this storage
// read at open or wrote last. A program that ignores the locks (another
// Metakit program) may have committed meanwhile; writing over its state
// would lose it, so the commit is refused instead.
// Reads the tail marks and the TOC only: a few small reads per commit.
#include <string>

#include "internal/mk_format.h"
#include "internal/mk_storage_data.h"

namespace mk_internal {

bool StorageData::FileShowsKnownState() {
  // A file renamed over or removed meanwhile no longer holds what its name
  // shows to others; a commit into it would be lost on close.
  if (!file->StillNamed()) return false;
  const int64_t size = file->Size();
  if (size < 0 || size != disk.fileEnd) return false;
  FileLayer* f = file.get();
  auto readMark = [f, size](int64_t at, uint8_t* out) {
    return at >= 0 && at + kMarkSize <= size && f->Read(at, out, kMarkSize);
  };
  const CommitLocation location = FindCommit(size, readMark);
  if (!disk.hasCommit) return !location.found;
  if (!location.found || location.base != disk.base ||
      location.tocPosition != disk.tocRef.position || location.tocLength != disk.tocRef.size ||
      location.bigEndian != disk.bigEndian)
    return false;
  std::string toc(disk.toc.size(), '\0');
  return toc.empty() ||
         (f->Read(disk.base + disk.tocRef.position, &toc[0], toc.size()) && toc == disk.toc);
}

}  // namespace mk_internal
