// POSIX implementation of the file layer, and the replaceable opener.
// Reads and writes loop over short transfers and EINTR until a call fails;
// Sync is fdatasync. The file's name is kept as an absolute path, so that
// the checks that it still names the file hold after a chdir.
#include "internal/file_layer.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

namespace mk_internal {

namespace {

class PosixFile : public FileLayer {
 public:
  PosixFile(int fd, std::string path) : fd_(fd), path_(std::move(path)), opener_(::getpid()) {}
  ~PosixFile() override { ::close(fd_); }

  int64_t Size() override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return -1;
    return int64_t(st.st_size);
  }

  bool Read(int64_t position, void* buffer, size_t length) override {
    char* p = static_cast<char*>(buffer);
    while (length > 0) {
      ssize_t n = ::pread(fd_, p, length, off_t(position));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n, position += n, length -= size_t(n);
    }
    return true;
  }

  bool Write(int64_t position, const void* buffer, size_t length) override {
    if (!OpenedHere()) return false;
    const char* p = static_cast<const char*>(buffer);
    while (length > 0) {
      ssize_t n = ::pwrite(fd_, p, length, off_t(position));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n, position += n, length -= size_t(n);
    }
    return true;
  }

  bool Sync() override {
    if (!OpenedHere()) return false;
    while (::fdatasync(fd_) != 0) {
      if (errno != EINTR) return false;
    }
    return true;
  }

  bool Truncate(int64_t length) override {
    if (!OpenedHere()) return false;
    while (::ftruncate(fd_, off_t(length)) != 0) {
      if (errno != EINTR) return false;
    }
    return true;
  }

  // A child shares its parent's open file, and with it the parent's locks:
  // a lock it took would be the parent's, and one it released would leave
  // the parent unguarded.
  bool Lock(LockByte byte, LockMode mode, bool wait) override {
    if (!OpenedHere() || !LockDescriptor(fd_, byte, mode, wait)) return false;
    // The writer lock of a file that lost its name meanwhile (removed by the
    // storage that held the lock, or replaced) would guard nothing that
    // another open of the name could see.
    if (byte == LockByte::kWriter && !StillNamed()) {
      UnlockDescriptor(fd_, byte);
      return false;
    }
    return true;
  }

  void Unlock(LockByte byte) override {
    if (OpenedHere()) UnlockDescriptor(fd_, byte);
  }

  bool Identity(FileIdentity* identity) override {
    struct stat opened;
    if (::fstat(fd_, &opened) != 0) return false;
    identity->device = uint64_t(opened.st_dev);
    identity->inode = uint64_t(opened.st_ino);
    return true;
  }

  bool StillNamed() override {
    struct stat opened, named;
    return ::fstat(fd_, &opened) == 0 && ::stat(path_.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
  }

  bool RemoveName() override {
    return OpenedHere() && StillNamed() && ::unlink(path_.c_str()) == 0;
  }

  std::unique_ptr<FileLayer> OpenSideFile(bool create, OpenResult* result) override;

 private:
  bool OpenedHere() const { return ::getpid() == opener_; }

  int fd_;
  std::string path_;  // absolute, so that a later chdir does not move it
  pid_t opener_;
};

// The name as the working directory of now resolves it; as given when that
// directory cannot be told.
std::string AbsolutePath(const char* name) {
  if (name[0] == '/') return name;
  std::string path(256, '\0');
  while (::getcwd(&path[0], path.size()) == nullptr) {
    if (errno != ERANGE) return name;
    path.resize(path.size() * 2);
  }
  path.resize(std::strlen(path.c_str()));
  if (path.empty() || path.back() != '/') path += '/';
  return path + name;
}

// The side file's name: the file's own, links resolved, so that every name
// of the file that a link leads to finds the same one.
bool SideName(const std::string& path, std::string* side) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return false;
  try {
    *side = std::string(resolved) + "-rollback";
  } catch (const std::bad_alloc&) {
    std::free(resolved);
    return false;
  }
  std::free(resolved);
  return true;
}

bool SyncDirectoryOf(const std::string& path) {
  const std::string directory = path.substr(0, path.rfind('/') + 1);
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

std::unique_ptr<FileLayer> PosixFile::OpenSideFile(bool create, OpenResult* result) {
  *result = OpenResult::kFailed;
  std::string side;
  struct stat opened;
  if (!SideName(path_, &side) || ::fstat(fd_, &opened) != 0) return nullptr;
  int fd = -1;
  if (create) {
    if (!OpenedHere() || opened.st_nlink != 1) return nullptr;
    fd = ::open(side.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    // The storage's permissions, whatever the umask.
    if (::fchmod(fd, opened.st_mode & 0777) != 0 || !SyncDirectoryOf(side)) {
      ::unlink(side.c_str());
      ::close(fd);
      return nullptr;
    }
  } else {
    fd = ::open(side.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) *result = OpenResult::kMissing;
      return nullptr;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return nullptr;
    }
  }
  try {
    std::unique_ptr<FileLayer> file(new PosixFile(fd, side));
    *result = OpenResult::kOpened;
    return file;
  } catch (const std::bad_alloc&) {
    if (create) ::unlink(side.c_str());
    ::close(fd);
    return nullptr;
  }
}

}  // namespace

std::unique_ptr<FileLayer> FileLayer::OpenSideFile(bool, OpenResult* result) {
  *result = OpenResult::kMissing;
  return nullptr;
}

std::unique_ptr<FileLayer> OpenPosixFile(const char* name, bool writable, OpenResult* result) {
  // Non-blocking, so that a FIFO without a writer does not hold the open;
  // the flag is cleared again for the regular file that alone is kept.
  const int flags = O_CLOEXEC | O_NONBLOCK | (writable ? O_RDWR | O_CREAT : O_RDONLY);
  int fd = ::open(name, flags, 0666);
  if (fd < 0) {
    *result = errno == ENOENT ? OpenResult::kMissing : OpenResult::kFailed;
    return nullptr;
  }
  struct stat opened;
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    ::close(fd);
    *result = OpenResult::kFailed;
    return nullptr;
  }
  try {
    std::unique_ptr<FileLayer> file(new PosixFile(fd, AbsolutePath(name)));
    *result = OpenResult::kOpened;
    return file;
  } catch (const std::bad_alloc&) {
    ::close(fd);  // else its locks would stay with the process
    *result = OpenResult::kFailed;
    return nullptr;
  }
}

namespace {

FileOpener& Opener() {
  static FileOpener opener;
  return opener;
}

}  // namespace

void SetFileOpener(FileOpener opener) { Opener() = std::move(opener); }

std::unique_ptr<FileLayer> OpenFile(const char* name, bool writable, OpenResult* result) {
  if (Opener()) return Opener()(name, writable, result);
  return OpenPosixFile(name, writable, result);
}

}  // namespace mk_internal
