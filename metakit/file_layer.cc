// POSIX implementation of the file layer, and the replaceable opener.
// Reads and writes loop over short transfers and EINTR until a call fails;
// Sync is fdatasync.
#include "internal/file_layer.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace mk_internal {

namespace {

class PosixFile : public FileLayer {
 public:
  PosixFile(int fd, const char* name) : fd_(fd), name_(name) {}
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
    while (::fdatasync(fd_) != 0) {
      if (errno != EINTR) return false;
    }
    return true;
  }

  bool Truncate(int64_t length) override {
    while (::ftruncate(fd_, off_t(length)) != 0) {
      if (errno != EINTR) return false;
    }
    return true;
  }

  bool Lock(LockByte byte, LockMode mode, bool wait) override {
    if (!LockDescriptor(fd_, byte, mode, wait)) return false;
    // The writer lock of a file that lost its name meanwhile (removed by the
    // storage that held the lock, or replaced) would guard nothing that
    // another open of the name could see.
    if (byte == LockByte::kWriter && !StillNamed()) {
      UnlockDescriptor(fd_, byte);
      return false;
    }
    return true;
  }

  void Unlock(LockByte byte) override { UnlockDescriptor(fd_, byte); }

 private:
  bool StillNamed() const {
    struct stat opened, named;
    return ::fstat(fd_, &opened) == 0 && ::stat(name_.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
  }

  int fd_;
  std::string name_;
};

FileOpener& Opener() {
  static FileOpener opener;
  return opener;
}

}  // namespace

std::unique_ptr<FileLayer> OpenPosixFile(const char* name, bool writable, OpenResult* result) {
  int fd = writable ? ::open(name, O_RDWR | O_CREAT | O_CLOEXEC, 0666)
                    : ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *result = errno == ENOENT ? OpenResult::kMissing : OpenResult::kFailed;
    return nullptr;
  }
  *result = OpenResult::kOpened;
  return std::unique_ptr<FileLayer>(new PosixFile(fd, name));
}

void SetFileOpener(FileOpener opener) { Opener() = std::move(opener); }

std::unique_ptr<FileLayer> OpenFile(const char* name, bool writable, OpenResult* result) {
  if (Opener()) return Opener()(name, writable, result);
  return OpenPosixFile(name, writable, result);
}

}  // namespace mk_internal
