// The file operations a storage needs: size, positioned reads and writes, and
// a durable sync. The POSIX implementation is the default; tests install an
// opener that returns a failing or crash-simulating layer instead.
// What a commit assumes of these operations: doc/commit-and-locking.md.
#ifndef VANDREL_METAKIT_FILE_LAYER_H
#define VANDREL_METAKIT_FILE_LAYER_H

// Only the Metakit layer and its tests include this header: a satellite that
// does stops here.
#ifndef VD_METAKIT_INTERNALS
#error "metakit/internal/ is private to the Metakit layer: include mk4.h"
#endif

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "internal/file_lock.h"

namespace mk_internal {

struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
};

enum class OpenResult { kOpened, kMissing, kFailed };

class FileLayer {
 public:
  virtual ~FileLayer() = default;
  // The current length in bytes, or -1 on error.
  virtual int64_t Size() = 0;
  // False unless every byte was transferred. A failed write may still have
  // transferred a prefix of the bytes, and grown the file by it (a full disk
  // or a file-size limit cuts a write short).
  virtual bool Read(int64_t position, void* buffer, size_t length) = 0;
  virtual bool Write(int64_t position, const void* buffer, size_t length) = 0;
  // Makes every write so far durable.
  virtual bool Sync() = 0;
  // Cuts the file back to length bytes; used only to shrink it.
  virtual bool Truncate(int64_t length) = 0;
  // The advisory locks of file_lock.h. A layer whose file no other storage
  // can reach (a test's memory file) grants them all.
  virtual bool Lock(LockByte, LockMode, bool /*wait*/) { return true; }
  virtual void Unlock(LockByte) {}
  // The device and inode of the open file, which tell two files apart
  // whatever names they are reached by; false for a layer without them.
  virtual bool Identity(FileIdentity* /*identity*/) { return false; }
  // Whether the name the file was opened by (from the working directory of
  // that open) still names this file, rather than another one or nothing.
  virtual bool StillNamed() { return true; }
  // Removes that name, provided it still names this file.
  virtual bool RemoveName() { return false; }
  // The side file that holds a commit's rollback record: this file's name,
  // symbolic links resolved, with "-rollback" appended. Opened for reading
  // when it exists; or created for writing, new (never through a link), with
  // this file's permissions, and its directory synced so that it survives a
  // power loss. Creation is refused where an open by another name could miss
  // the record (the file has more than one name), and as writes are, in
  // another process than the opener. Null unless *result is kOpened.
  virtual std::unique_ptr<FileLayer> OpenSideFile(bool create, OpenResult* result);
};

// Opens name for reading, or for reading and writing (creating it empty when
// missing). Sets *result; returns null unless it is kOpened. Anything but a
// regular file (a FIFO, a device, a directory) is refused, without waiting
// for a peer. A POSIX file is written, synced and locked only by the process
// that opened it: a forked child that inherits it may read it, but its
// writes, syncs and locks fail (and it releases no lock of its parent).
using FileOpener =
    std::function<std::unique_ptr<FileLayer>(const char* name, bool writable, OpenResult* result)>;

std::unique_ptr<FileLayer> OpenPosixFile(const char* name, bool writable, OpenResult* result);

// Replaces the opener used by c4_Storage; an empty function restores the POSIX
// one. For tests: not synchronised with storages being opened on other threads.
void SetFileOpener(FileOpener opener);
std::unique_ptr<FileLayer> OpenFile(const char* name, bool writable, OpenResult* result);

}  // namespace mk_internal

#endif  // VANDREL_METAKIT_FILE_LAYER_H
