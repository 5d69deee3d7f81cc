// Shared helpers of the layer's tests: fixture paths, temporary directories,
// a small JSON reader for the fixture dumps, a storage-to-table dump that
// compares exactly (doubles by bit pattern), and an in-memory file layer that
// can fail or simulate a crash at any write.
#ifndef VANDREL_METAKIT_TESTS_TEST_SUPPORT_H
#define VANDREL_METAKIT_TESTS_TEST_SUPPORT_H

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "internal/file_layer.h"
#include "mk4.h"

namespace mk_test {

std::string FixturePath(const std::string& relative);  // under .../fixtures/metakit/
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);

// A fresh directory, removed with its contents at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

// JSON values, enough for the fixture dumps. Numbers keep their text so that
// doubles convert exactly.
struct Json {
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
  bool boolean = false;
  std::string text;  // number text, or the string's bytes
  std::vector<Json> items;
  std::vector<std::pair<std::string, Json>> members;
  const Json& operator[](const std::string& key) const;
};
bool ParseJson(const std::string& text, Json* out);

// One cell as compared in tests: ints by value, doubles by bits, strings and
// bytes by their bytes.
struct Cell {
  char type = 'I';
  int64_t number = 0;  // int value or double bits
  std::string bytes;
  bool operator==(const Cell& o) const {
    return type == o.type && number == o.number && bytes == o.bytes;
  }
};
std::string ToString(const Cell& cell);
Cell IntCell(int32_t v);
Cell DoubleCell(double v);
Cell StringCell(const std::string& s);
Cell BytesCell(const std::string& b);

struct TableView {
  std::string name;
  std::vector<std::pair<std::string, char>> columns;
  std::vector<std::vector<Cell>> rows;
};
struct Table {
  std::string description;
  std::vector<TableView> views;
};

// Everything a storage holds, read through the public API.
Table DumpStorage(c4_Storage& storage);
// The expectation of a fixture dump; false when the JSON does not parse.
bool TableFromJson(const Json& json, Table* out);
// Empty when equal, else where they first differ.
std::string Difference(const Table& expected, const Table& actual);

// A file held in memory with a durable image (what survives a crash) and the
// writes made since the last sync. It can be told to fail the nth write or
// sync from now on (or only that one), to cut that write short, or to hold
// no more than a given number of bytes, or to lose power after a number of
// operations. A failed sync is taken at its worst, as a kernel that marks the
// pages of a failed writeback clean: the writes it should have made durable
// may reach the disk or not until the next sync, and never after it, though
// reads still show them.
class MemoryFile {
 public:
  std::string durable;
  std::string current;
  struct Write {
    int64_t position;
    std::string bytes;
    int64_t truncateTo = -1;  // a truncation instead of a write
  };
  std::vector<Write> pending;   // since the last sync, in order
  std::vector<Write> doubtful;  // made before a failed sync, since the last one that worked
  int writes = 0;
  int syncs = 0;
  // Every write's length, -1 for a sync, -2 a truncation, in order: also
  // those of the side file that holds the rollback record, which count and
  // fail as this file's own do; sideOps lists where they are in ops.
  std::vector<int64_t> ops;
  std::vector<size_t> sideOps;
  int failAfterOps = -1;     // operations (writes + syncs) allowed before failing; -1 never
  int shortBytes = -1;       // the failing write still transfers this many bytes first
  bool transient = false;    // only the failing operation fails, the later ones work
  int failCount = 1;         // with transient: this many fail in a row (counted down)
  // Operations after which the power goes: every later one fails and
  // transfers nothing, so durable and the unsynced writes are what a
  // restart finds. -1 never.
  int lossAfterOps = -1;
  bool readerOpen = false;  // a reader holds the file: the readers' lock is not free
  bool full = false;         // after the failing one, writes fail and syncs work, as on a full disk
  bool failing = false;
  int64_t capacity = -1;  // writes are cut at this length and fail, as on a full disk; -1 none

  // The file a crash now would leave when only the doubtful and pending
  // writes whose bit is set in `keep` reached the disk.
  std::string CrashImage(const std::vector<bool>& keep) const;
  size_t Unsynced() const { return doubtful.size() + pending.size(); }
};

// Installs an opener under which every name opens the shared MemoryFile of
// that name; restores the POSIX opener at destruction.
class MemoryFiles {
 public:
  MemoryFiles();
  ~MemoryFiles();
  MemoryFile& operator[](const std::string& name) { return *files_[name]; }
  bool Has(const std::string& name) const { return files_.count(name) > 0; }
  // A file of those bytes, without a side file (name + "-rollback").
  void Create(const std::string& name, const std::string& bytes);
  // The same, with a side file holding record unless it is empty.
  void CreateWithRecord(const std::string& name, const std::string& bytes,
                        const std::string& record);
  void Remove(const std::string& name) { files_.erase(name); }
  std::shared_ptr<MemoryFile> Shared(const std::string& name) { return files_[name]; }

 private:
  std::map<std::string, std::shared_ptr<MemoryFile>> files_;
};

// What a crash leaves: a file, and its side file with the rollback record
// (empty: none).
struct Image {
  std::string file, side;
};

// The images a crash now would leave of the file name and its side file:
// with none of their unsynced writes kept, with all, and with `mixes`
// random choices.
std::vector<Image> CrashImages(MemoryFiles& files, const std::string& name, int mixes,
                               std::mt19937* random);

// What an image opens as, read-only (reading through a record it finds),
// and, with a record beside it, once more after a writer's open has played
// it back. *why is empty unless the image is refused, or the two differ.
Table OpenImage(MemoryFiles& files, const Image& image, std::string* why);

}  // namespace mk_test

#endif  // VANDREL_METAKIT_TESTS_TEST_SUPPORT_H
