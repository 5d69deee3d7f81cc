// The file operations a storage needs: size, positioned reads and writes, and
// a durable sync. The POSIX implementation is the default; tests install an
// opener that returns a failing or crash-simulating layer instead.
#ifndef VANDREL_METAKIT_FILE_LAYER_H
#define VANDREL_METAKIT_FILE_LAYER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace mk_internal {

class FileLayer {
 public:
  virtual ~FileLayer() = default;
  // The current length in bytes, or -1 on error.
  virtual int64_t Size() = 0;
  // All-or-nothing: false unless every byte was transferred.
  virtual bool Read(int64_t position, void* buffer, size_t length) = 0;
  virtual bool Write(int64_t position, const void* buffer, size_t length) = 0;
  // Makes every write so far durable.
  virtual bool Sync() = 0;
  // Whether another open storage may still read a committed state of the
  // file: its columns are read on first use, so a commit must then append
  // rather than reuse space an older state used. False where nothing tells
  // (the locks between storages answer it).
  virtual bool HasOtherReaders() { return false; }
};

enum class OpenResult { kOpened, kMissing, kFailed };

// Opens name for reading, or for reading and writing (creating it empty when
// missing). Sets *result; returns null unless it is kOpened.
using FileOpener =
    std::function<std::unique_ptr<FileLayer>(const char* name, bool writable, OpenResult* result)>;

std::unique_ptr<FileLayer> OpenPosixFile(const char* name, bool writable, OpenResult* result);

// Replaces the opener used by c4_Storage; an empty function restores the POSIX
// one. For tests: not synchronised with storages being opened on other threads.
void SetFileOpener(FileOpener opener);
std::unique_ptr<FileLayer> OpenFile(const char* name, bool writable, OpenResult* result);

}  // namespace mk_internal

#endif  // VANDREL_METAKIT_FILE_LAYER_H
