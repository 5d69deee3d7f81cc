// The advisory locks of file_lock.h as open-file-description locks (Linux
// F_OFD_SETLK): unlike classic record locks they conflict between two opens
// in one process, and closing some other descriptor of the file keeps them.
#include "internal/file_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/types.h>

#include "internal/file_layer.h"

namespace mk_internal {

static_assert(sizeof(off_t) >= 8, "the lock bytes lie past 2^32");

namespace {

bool SetLock(int descriptor, LockByte byte, short type, bool wait) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = off_t(LockOffset(byte));
  lock.l_len = 1;
  lock.l_pid = 0;  // required for open-file-description locks
  while (::fcntl(descriptor, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) != 0) {
    switch (errno) {
      case EINTR:
        continue;
      // A file system (or kernel) that keeps no such locks: there is nothing
      // to guard with, and refusing every open there would only lock users
      // out of their files.
      case ENOLCK:
      case EINVAL:
      case ENOSYS:
      case EOPNOTSUPP:
        return true;
      default:  // held by another open (EAGAIN, EACCES), or EDEADLK
        return false;
    }
  }
  return true;
}

}  // namespace

bool LockDescriptor(int descriptor, LockByte byte, LockMode mode, bool wait) {
  return SetLock(descriptor, byte, mode == LockMode::kShared ? F_RDLCK : F_WRLCK, wait);
}

void UnlockDescriptor(int descriptor, LockByte byte) { SetLock(descriptor, byte, F_UNLCK, false); }

ScopedFileLock::ScopedFileLock(FileLayer* file, LockByte byte, LockMode mode, bool wait)
    : file_(file), byte_(byte), held_(file != nullptr && file->Lock(byte, mode, wait)) {}

ScopedFileLock::~ScopedFileLock() {
  if (held_) file_->Unlock(byte_);
}

}  // namespace mk_internal
