// Shared helpers of the Metakit driver's tests: a temporary working directory
// per test, fixture paths and file bytes, a reader for the fixtures' JSON
// dumps, the peer that reaches the driver's views and internal operations,
// opening a storage by name, and a file layer that fails writes on demand.
// Test code only; it writes nothing outside its temporary directory.
#ifndef VD_METAKIT_TEST_SUPPORT_H
#define VD_METAKIT_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "internal/file_layer.h"
#include "mk4.h"
#include "scratch_directory.h"
#include "vandrel.h"
#include "vandrel_impl.h"
#include "vd_metakit_format.h"
#include "vd_metakit_storage.h"

// Friend of vd_MetakitStorageImpl: the rows and internal operations a test
// looks at. It borrows the storage and never outlives it.
class vd_MetakitStorageTestPeer {
 public:
  explicit vd_MetakitStorageTestPeer(vd_StorageImpl* storage)
      : storage_(dynamic_cast<vd_MetakitStorageImpl*>(storage)) {}

  bool IsMetakit() const { return storage_ != nullptr; }
  c4_Storage* Metakit() const { return storage_->metakitStorage.get(); }
  c4_View& Nodes() const { return storage_->nodesView; }
  c4_View& Vertices() const { return storage_->verticesView; }
  c4_View& Doubles() const { return storage_->doublesView; }
  c4_View& Strings() const { return storage_->stringsView; }
  c4_View& Bytes() const { return storage_->bytesView; }
  c4_View& Names() const { return storage_->namesView; }
  c4_View& Parents() const { return storage_->parentsView; }
  c4_View& FormatRows() const { return storage_->formatRowsView; }
  int FormatRow(int row) const { return storage_->FormatRow(row); }
  bool NeedsGC() const { return storage_->needsGC; }
  // Every collection a full pass, for comparing the two collectors.
  void SetFullCollectionsOnly(bool on) const { storage_->fullCollectionsOnly = on; }
  long CutOffPasses() const { return storage_->cutOffPasses; }

  void FreeNodeRecord(int node) const { storage_->Free(VD_FRFREENODES, node); }
  void FreeVertexRecord(int vertex) const { storage_->Free(VD_FRFREEVERTICES, vertex); }
  bool ReleaseDouble(int row) const { return storage_->ReleaseValue(VD_FRFREEDOUBLES, row); }
  bool ReleaseString(int row) const { return storage_->ReleaseValue(VD_FRFREESTRINGS, row); }
  bool ReleaseBinary(int row) const { return storage_->ReleaseValue(VD_FRFREEBINARY, row); }
  int NewParentRecord(int parent, int chain) const {
    return storage_->NewParentRecord(parent, chain);
  }
  void FreeParentRecord(int row) const { storage_->Free(VD_FRFREEPARENTS, row); }
  // The core's name table, as the driver loaded it.
  int NameID(const char* name) const { return storage_->InternName(name, false); }

 private:
  vd_MetakitStorageImpl* storage_;
};

namespace vd_mktest {

// The fixture files: $VD_FIXTURES, else the checkout's tests/fixtures.
inline std::string FixturePath(const std::string& relative) {
  const char* root = std::getenv("VD_FIXTURES");
  std::string base = root != nullptr ? std::string(root)
                                     : std::filesystem::path(__FILE__).parent_path().string() +
                                           "/../../tests/fixtures";
  return base + "/metakit/" + relative;
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// Every test runs in a fresh temporary directory, made current so that the
// storage names it uses are relative.
class TempDirTest : public vd_test::ScratchDirectoryTest {};

// A storage opened by name: the handle that keeps it open and its driver
// object (NULL when the open gave no object at all).
struct OpenedStorage {
  vd_Storage handle;
  vd_StorageImpl* impl = nullptr;
  vd_MetakitStorageTestPeer peer{nullptr};
};

inline OpenedStorage Open(const char* name, int permissions = VD_PERMALL, int state = -1) {
  OpenedStorage opened;
  opened.handle = vd_Storage(name, VD_METAKIT, state, permissions);
  // Opening an open name again returns the same object, borrowed.
  opened.impl = vd_StorageImpl::GetStorage(name, VD_METAKIT, state, permissions);
  opened.peer = vd_MetakitStorageTestPeer(opened.impl);
  return opened;
}

// Makes a committed 1.4 storage file of that name with a root node.
inline void MakeStorageFile(const char* name) {
  OpenedStorage opened = Open(name);
  ASSERT_TRUE(opened.handle.IsValid());
  opened.handle.MarkUnstable();
  ASSERT_TRUE(opened.handle.Commit());
}

// Writes value into format row `row` of an existing file, through Metakit.
inline void PatchFormatRow(const char* name, int row, int value) {
  c4_Storage storage(name, 1);
  c4_View rows = storage.GetAs(VD_MKVIEW_FORMATROWS);
  ASSERT_LT(row, rows.GetSize());
  vd_mkFirst(rows[row]) = value;
  ASSERT_TRUE(storage.Commit());
}

// ---- Failing writes ---------------------------------------------------------
// What the files opened while a ScopedFileFaults lives may do: with failing
// set every write and sync fails, as on a full disk; syncsLeft >= 0 lets
// only that many more syncs (and the writes before them) through.
struct FileFaults {
  bool failing = false;
  int syncsLeft = -1;
};

class FaultyFileLayer : public mk_internal::FileLayer {
 public:
  FaultyFileLayer(std::unique_ptr<mk_internal::FileLayer> inner, FileFaults* faults)
      : inner_(std::move(inner)), faults_(faults) {}
  int64_t Size() override { return inner_->Size(); }
  bool Read(int64_t position, void* buffer, size_t length) override {
    return inner_->Read(position, buffer, length);
  }
  bool Write(int64_t position, const void* buffer, size_t length) override {
    return !Refused() && inner_->Write(position, buffer, length);
  }
  bool Sync() override {
    if (Refused()) return false;
    if (faults_->syncsLeft > 0) --faults_->syncsLeft;
    return inner_->Sync();
  }
  // Shrinking takes no space: it works on a full disk too.
  bool Truncate(int64_t length) override { return inner_->Truncate(length); }
  bool Lock(mk_internal::LockByte byte, mk_internal::LockMode mode, bool wait) override {
    return inner_->Lock(byte, mode, wait);
  }
  void Unlock(mk_internal::LockByte byte) override { inner_->Unlock(byte); }

 private:
  bool Refused() const { return faults_->failing || faults_->syncsLeft == 0; }

  std::unique_ptr<mk_internal::FileLayer> inner_;
  FileFaults* faults_;
};

// Files opened during its life go through a FaultyFileLayer on faults.
class ScopedFileFaults {
 public:
  explicit ScopedFileFaults(FileFaults* faults) {
    mk_internal::SetFileOpener(
        [faults](const char* name, bool writable,
                 mk_internal::OpenResult* result) -> std::unique_ptr<mk_internal::FileLayer> {
          auto inner = mk_internal::OpenPosixFile(name, writable, result);
          if (!inner) return inner;
          return std::make_unique<FaultyFileLayer>(std::move(inner), faults);
        });
  }
  ~ScopedFileFaults() { mk_internal::SetFileOpener({}); }
  ScopedFileFaults(const ScopedFileFaults&) = delete;
  ScopedFileFaults& operator=(const ScopedFileFaults&) = delete;
};

// ---- A reader for the fixtures' JSON dumps ------------------------------
struct Json {
  enum Kind { kNull, kNumber, kString, kArray, kObject, kOther } kind = kNull;
  std::string text;  // a number's text, or a string's bytes
  std::vector<Json> items;
  std::vector<std::pair<std::string, Json>> members;

  const Json* Find(const std::string& key) const {
    for (const auto& member : members)
      if (member.first == key) return &member.second;
    return nullptr;
  }
};

class JsonReader {
 public:
  explicit JsonReader(const std::string& text) : text_(text) {}

  bool Read(Json* out) {
    if (!Value(out)) return false;
    Skip();
    return pos_ == text_.size();
  }

 private:
  void Skip() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }
  bool String(std::string* out) {
    if (text_[pos_] != '"') return false;
    ++pos_;
    while (pos_ < text_.size() && text_[pos_] != '"') {
      char c = text_[pos_++];
      if (c == '\\' && pos_ < text_.size()) {
        char escaped = text_[pos_++];
        switch (escaped) {
          case 'n':
            c = '\n';
            break;
          case 't':
            c = '\t';
            break;
          case 'r':
            c = '\r';
            break;
          case 'b':
            c = '\b';
            break;
          case 'f':
            c = '\f';
            break;
          case 'u':  // the fixtures read here use no \u escapes
            pos_ += 4;
            c = '?';
            break;
          default:
            c = escaped;
        }
      }
      out->push_back(c);
    }
    if (pos_ >= text_.size()) return false;
    ++pos_;
    return true;
  }
  bool Value(Json* out) {
    Skip();
    if (pos_ >= text_.size()) return false;
    const char c = text_[pos_];
    if (c == '{') {
      out->kind = Json::kObject;
      ++pos_;
      Skip();
      if (text_[pos_] == '}') return ++pos_, true;
      for (;;) {
        Skip();
        std::string key;
        if (!String(&key)) return false;
        Skip();
        if (text_[pos_++] != ':') return false;
        Json value;
        if (!Value(&value)) return false;
        out->members.emplace_back(key, value);
        Skip();
        if (text_[pos_] == ',') {
          ++pos_;
          continue;
        }
        if (text_[pos_] == '}') return ++pos_, true;
        return false;
      }
    }
    if (c == '[') {
      out->kind = Json::kArray;
      ++pos_;
      Skip();
      if (text_[pos_] == ']') return ++pos_, true;
      for (;;) {
        Json value;
        if (!Value(&value)) return false;
        out->items.push_back(value);
        Skip();
        if (text_[pos_] == ',') {
          ++pos_;
          continue;
        }
        if (text_[pos_] == ']') return ++pos_, true;
        return false;
      }
    }
    if (c == '"') {
      out->kind = Json::kString;
      return String(&out->text);
    }
    const size_t start = pos_;
    while (pos_ < text_.size() && std::strchr(",]} \n\r\t", text_[pos_]) == nullptr) ++pos_;
    out->text = text_.substr(start, pos_ - start);
    out->kind =
        (std::isdigit(static_cast<unsigned char>(c)) || c == '-') ? Json::kNumber : Json::kOther;
    return pos_ > start;
  }

  const std::string& text_;
  size_t pos_ = 0;
};

// One view of a fixture dump whose columns are all integers.
struct IntView {
  std::string name;
  std::vector<std::string> columns;
  std::vector<std::vector<long long>> rows;
};

struct IntDump {
  std::string description;
  std::vector<IntView> views;
};

inline bool ReadIntDump(const std::string& path, IntDump* out) {
  const std::string text = ReadBytes(path);
  Json json;
  if (!JsonReader(text).Read(&json) || json.kind != Json::kObject) return false;
  const Json* description = json.Find("description");
  const Json* views = json.Find("views");
  if (description == nullptr || views == nullptr) return false;
  out->description = description->text;
  for (const Json& view : views->items) {
    IntView parsed;
    parsed.name = view.Find("name")->text;
    for (const Json& column : view.Find("columns")->items)
      parsed.columns.push_back(column.Find("name")->text);
    for (const Json& row : view.Find("rows")->items) {
      std::vector<long long> cells;
      for (const Json& cell : row.items) cells.push_back(std::stoll(cell.text));
      parsed.rows.push_back(cells);
    }
    out->views.push_back(parsed);
  }
  return true;
}

// The integer cells of a view of an open Metakit storage, by column names.
inline std::vector<std::vector<long long>> ReadIntRows(c4_Storage& storage, const char* description,
                                                       const std::vector<std::string>& columns) {
  c4_View view = storage.GetAs(description);
  std::vector<c4_IntProp> props;
  for (const std::string& column : columns) props.emplace_back(column.c_str());
  std::vector<std::vector<long long>> rows;
  for (int row = 0; row < view.GetSize(); ++row) {
    std::vector<long long> cells;
    for (const c4_IntProp& prop : props) cells.push_back(prop(view[row]));
    rows.push_back(cells);
  }
  return rows;
}

}  // namespace vd_mktest

#endif  // VD_METAKIT_TEST_SUPPORT_H
