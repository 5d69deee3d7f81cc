// The advisory locks of file_lock.h as open-file-description locks (Linux
// F_OFD_SETLK): unlike classic record locks they conflict between two opens
// in one process, and closing some other descriptor of the file keeps them.
// A wait polls, with pauses growing to 20 ms, up to kLockWaitLimit.
#include "internal/file_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "internal/file_layer.h"

namespace mk_internal {

static_assert(sizeof(off_t) >= 8, "the lock bytes lie past 2^32");

namespace {

// Whether the failure of a lock request means that there is nothing to lock
// with: a file system (or kernel) that keeps no such locks. Refusing every
// open there would only lock users out of their files.
bool NoLocksHere(int error) {
  return error == ENOLCK || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

bool SetLock(int descriptor, LockByte byte, short type, bool wait) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = off_t(LockOffset(byte));
  lock.l_len = 1;
  lock.l_pid = 0;  // required for open-file-description locks
  // A waiting request asks again and again rather than block in the kernel,
  // so that a holder stopped in the middle (a reader in its open, a writer
  // in its commit) makes it fail at the bound instead of hang.
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + kLockWaitLimit;
  std::chrono::microseconds pause(200);
  while (::fcntl(descriptor, F_OFD_SETLK, &lock) != 0) {
    if (errno == EINTR) continue;
    if (NoLocksHere(errno)) return true;
    // Held by another open (EAGAIN, EACCES).
    if (!wait || (errno != EAGAIN && errno != EACCES) || Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(20000));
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
