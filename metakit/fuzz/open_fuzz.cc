// libFuzzer target: opens arbitrary bytes as a storage file, reads every cell
// of every view, and for files it accepts also commits a change onto a copy
// and reads that back. Inputs starting with 'W' are wrapped in a sound header
// and tail first, so that mutations reach the TOC and columns rather than
// dying at the marks. Any crash, leak or sanitizer report is a bug; bad input
// must only ever be refused.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "internal/file_layer.h"
#include "internal/mk_format.h"
#include "mk4.h"

namespace {

// The file under test lives in memory: no disk I/O per input.
class BufferFile : public mk_internal::FileLayer {
 public:
  explicit BufferFile(std::string* bytes) : bytes_(bytes) {}
  int64_t Size() override { return int64_t(bytes_->size()); }
  bool Read(int64_t position, void* buffer, size_t length) override {
    if (position < 0 || size_t(position) + length > bytes_->size()) return false;
    std::memcpy(buffer, bytes_->data() + position, length);
    return true;
  }
  bool Write(int64_t position, const void* buffer, size_t length) override {
    if (position < 0 || size_t(position) + length > (size_t(1) << 28)) return false;
    if (bytes_->size() < size_t(position) + length) bytes_->resize(size_t(position) + length);
    bytes_->replace(size_t(position), length, static_cast<const char*>(buffer), length);
    return true;
  }
  bool Sync() override { return true; }
  bool Truncate(int64_t length) override {
    if (length < 0 || size_t(length) > bytes_->size()) return false;
    bytes_->resize(size_t(length));
    return true;
  }

 private:
  std::string* bytes_;
};

std::string g_file;

// Reads are capped so that a view of a billion default rows costs no time.
constexpr long kMaxCellsRead = 1 << 20;

std::vector<std::string> SplitViews(const std::string& description) {
  std::vector<std::string> out;
  std::string current;
  int depth = 0;
  for (char c : description) {
    if (c == '[') ++depth;
    if (c == ']') --depth;
    if (c == ',' && depth == 0) {
      out.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) out.push_back(current);
  return out;
}

// A checksum of everything readable, so that reads cannot be optimised away
// and a commit can be compared with the state it wrote.
uint64_t ReadEverything(c4_Storage& storage, bool touch) {
  uint64_t sum = 0;
  long budget = kMaxCellsRead;
  for (const std::string& viewText : SplitViews(storage.Description())) {
    c4_View view = storage.GetAs(viewText.c_str());
    int rows = view.GetSize();
    sum = sum * 31 + uint64_t(rows);
    for (int p = 0; p < view.NumProperties(); ++p) {
      c4_Property prop = view.NthProperty(p);
      for (int r = 0; r < rows && budget > 0; ++r, --budget) {
        switch (prop.Type()) {
          case 'I':
            sum = sum * 31 + uint32_t(c4_IntProp(prop.Name())(view[r]));
            // Writing fills the column in memory: only for modest views.
            if (touch && r == rows - 1 && rows < (1 << 20))
              c4_IntProp(prop.Name())(view[r]) = int(sum);
            break;
          case 'D': {
            double d = c4_DoubleProp(prop.Name())(view[r]);
            uint64_t bits;
            std::memcpy(&bits, &d, 8);
            sum = sum * 31 + bits;
            break;
          }
          case 'S':
            sum = sum * 31 + std::strlen(c4_StringProp(prop.Name())(view[r]));
            break;
          default: {
            c4_Bytes b = c4_BytesProp(prop.Name())(view[r]);
            for (int i = 0; i < b.Size(); ++i) sum = sum * 31 + b.Contents()[i];
            break;
          }
        }
      }
    }
  }
  return sum;
}

// 'W', a 2-byte TOC length L, then the body: the file is a header, the body
// and a tail whose commit mark names the body's last L bytes as the TOC.
std::string Wrap(const uint8_t* data, size_t size) {
  size_t length = (size_t(data[1]) << 8 | data[2]);
  const char* body = reinterpret_cast<const char*>(data + 3);
  size_t n = size - 3;
  if (length > n) length = n;
  std::string file(8, '\0');
  file.append(body, n);
  file.resize((file.size() + 7) / 8 * 8, '\0');
  uint8_t mark[8];
  mk_internal::EncodeHeader(mark, false, int64_t(file.size() + 16));
  file.replace(0, 8, reinterpret_cast<char*>(mark), 8);
  mk_internal::EncodeSkipMark(mark, int64_t(file.size()));
  file.append(reinterpret_cast<char*>(mark), 8);
  mk_internal::EncodeCommitMark(mark, int64_t(length), int64_t(8 + n - length));
  file.append(reinterpret_cast<char*>(mark), 8);
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mk_internal::SetFileOpener([](const char*, bool, mk_internal::OpenResult* result) {
    *result = mk_internal::OpenResult::kOpened;
    return std::unique_ptr<mk_internal::FileLayer>(new BufferFile(&g_file));
  });
  if (size > 3 && data[0] == 'W')
    g_file = Wrap(data, size);
  else
    g_file.assign(reinterpret_cast<const char*>(data), size);
  const std::string original = g_file;
  bool valid;
  {
    c4_Storage storage("input", 0);
    valid = storage.Strategy().IsValid();
    ReadEverything(storage, false);
    storage.Commit(false);
  }
  if (g_file != original) __builtin_trap();  // read-only must never write
  if (!valid) return 0;
  uint64_t written;
  {
    c4_Storage storage("input", 1);
    if (!storage.Strategy().IsValid()) __builtin_trap();
    ReadEverything(storage, true);
    storage.GetAs("fuzzadded[x:I,s:S]").SetSize(2);
    written = ReadEverything(storage, false);
    if (!storage.Commit(false)) return 0;  // e.g. the file would pass 2 GiB
  }
  c4_Storage again("input", 0);
  if (!again.Strategy().IsValid() || ReadEverything(again, false) != written) __builtin_trap();
  return 0;
}
