// Advisory locks between the storages that open one file, in this process or
// in others. What they promise, for programs that use this layer on a local
// file system:
//
// - One writer. A storage opened for writing holds the writer lock, exclusive,
//   from its open to its close. A second open for writing, from any process
//   or from this one under any name of the file, finds it held and is refused
//   before it reads or writes a byte. The lock goes with its holder's open
//   file: when the storage closes or its process ends, crashed or not.
// - Whole states for readers. A read-only open holds the state lock, shared,
//   while it reads the file's structure; a commit holds it exclusive while it
//   checks the file and writes, up to its last sync, so an open waits for a
//   commit under way, and a commit for opens under way: each for at most
//   kLockWaitLimit, after which it fails, having written nothing. A
//   read-only storage reads its columns on first use, for as long as it is
//   open: from its open to its close it holds the readers' lock, shared,
//   and the slot byte of the state it read. A commit that cannot take the
//   readers' lock exclusive (some reader is open) keeps the space of every
//   state it replaced whose slot byte a reader holds; a writer that found
//   readers open at its own open, which may hold states it never knew,
//   appends all it writes past the file's end until no reader is open. A
//   reader therefore reads one committed state whole.
// - A commit writes only to a file that still has the name its storage
//   opened it by and still holds the committed state its storage read or
//   last wrote: it first checks the name, then the file's length, its mark
//   chain and its table of contents against that state, and on a difference
//   (the file removed or renamed over, or a program that ignores the locks
//   committed meanwhile) it writes nothing and fails.
//
// They do not keep out programs that take no lock (other Metakit programs
// take none), they do not hold across hosts where a file system does not
// share advisory locks between them (where a file system keeps no advisory
// locks at all, every lock is granted), and a descriptor inherited by a child
// process holds its lock too until the child closes it (the child itself
// takes, gives back and writes nothing: see file_layer.h).
//
// The locks are open-file-description locks on single bytes far past any
// position a storage uses, so they conflict between two opens of one process
// as between processes, and never cover data. The protocol as a whole, with
// the commit's steps: doc/commit-and-locking.md.
#ifndef VANDREL_METAKIT_FILE_LOCK_H
#define VANDREL_METAKIT_FILE_LOCK_H

// Only the Metakit layer and its tests include this header: a satellite that
// does stops here.
#ifndef VD_METAKIT_INTERNALS
#error "metakit/internal/ is private to the Metakit layer: include mk4.h"
#endif

#include <chrono>
#include <cstdint>

namespace mk_internal {

class FileLayer;

enum class LockByte { kWriter = 0, kState = 1, kReaders = 2 };
enum class LockMode { kShared, kExclusive };

// File offset of the byte each lock covers: beyond the 2^31 bytes a storage
// may reach, so no lock ever covers data, even where locks are mandatory.
constexpr int64_t kLockBytesStart = int64_t(1) << 32;
inline int64_t LockOffset(LockByte byte) { return kLockBytesStart + int64_t(byte); }

// How long an open or a commit waits for a lock that another storage holds
// (a reader in its open, a writer in its commit) before it fails, having
// written nothing.
constexpr std::chrono::milliseconds kLockWaitLimit{5000};

// The bytes that name the committed state a reader holds, one of kStateSlots
// chosen by where its TOC lies. A reader holds its state's byte, shared,
// from its open to its close; a commit reuses the space of an older state
// only while nobody holds that state's byte (two states may share one: both
// are then kept).
constexpr int kStateSlots = 64;
inline LockByte StateSlot(int64_t tocPosition, int64_t tocLength) {
  const uint64_t mixed = (uint64_t(tocPosition) * 0x9E3779B97F4A7C15u) ^ uint64_t(tocLength);
  return LockByte(16 + int((mixed >> 32) % kStateSlots));
}

// Takes the lock on an open descriptor. When another open holds a
// conflicting one: fails at once, or with wait set, waits for it up to
// kLockWaitLimit and then fails.
bool LockDescriptor(int descriptor, LockByte byte, LockMode mode, bool wait);
void UnlockDescriptor(int descriptor, LockByte byte);

// Holds a lock of a file layer for one scope.
class ScopedFileLock {
 public:
  ScopedFileLock(FileLayer* file, LockByte byte, LockMode mode, bool wait);
  ~ScopedFileLock();
  ScopedFileLock(const ScopedFileLock&) = delete;
  ScopedFileLock& operator=(const ScopedFileLock&) = delete;
  bool Held() const { return held_; }

 private:
  FileLayer* file_;
  LockByte byte_;
  bool held_;
};

}  // namespace mk_internal

#endif  // VANDREL_METAKIT_FILE_LOCK_H
