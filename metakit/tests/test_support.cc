// Implementation of the shared test helpers (see test_support.h).
#include "test_support.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace mk_test {

// With the variable set to "/data", "a.json" becomes "/data/metakit/a.json". When neither it nor a
// compiled-in fallback gives a root, the path is relative to the working directory.
std::string FixturePath(const std::string& relative) {
  const char* root = std::getenv("VD_FIXTURES");
#ifdef VD_FIXTURES_FALLBACK
  if (!root || !*root) root = VD_FIXTURES_FALLBACK;
#endif
  return std::string(root ? root : "fixtures") + "/metakit/" + relative;
}

// A file that cannot be opened yields an empty string, just as an empty file does; FileExists
// tells the two apart.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream is flushed and closed when it goes out of scope, so the bytes can be read back as
// soon as this returns.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

TempDir::TempDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/mk_test_XXXXXX";
  // mkdtemp writes the chosen name over the X's in place, so it needs a writable, NUL-terminated
  // copy of the pattern.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  char* made = ::mkdtemp(buffer.data());
  dir_ = made ? made : "/tmp";
}

namespace {

// Removes what a test left below its directory, folders included.
void RemoveTree(const std::string& path) {
  // The entries go first because the final rmdir removes a directory only once it is empty.
  if (DIR* d = ::opendir(path.c_str())) {
    while (dirent* e = ::readdir(d)) {
      // Following ".." would carry the removal up into the parent directory.
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      const std::string entry = path + "/" + e->d_name;
      struct stat st;
      // lstat does not follow links, so a symbolic link to a directory is unlinked itself and what
      // it points to stays untouched.
      if (::lstat(entry.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        RemoveTree(entry);
      else
        ::unlink(entry.c_str());
    }
    ::closedir(d);
  }
  ::rmdir(path.c_str());
}

}  // namespace

TempDir::~TempDir() {
  // mkdtemp failed: never remove the fallback.
  if (dir_ != "/tmp") RemoveTree(dir_);
}

// ---- JSON ----

const Json& Json::operator[](const std::string& key) const {
  static const Json none;
  for (const auto& m : members)
    if (m.first == key) return m.second;
  return none;
}

namespace {

// Recursive descent over one shared cursor, i_. Value picks the method by the first character, and
// Object and Array call Value again for what they contain. A method that succeeds leaves the
// cursor just past what it consumed; after a failure, both the cursor and the output may be left
// partway.
class JsonParser {
 public:
  explicit JsonParser(const std::string& t) : t_(t) {}

  // Expects a fresh Json: text, items and members are appended to, not cleared first.
  bool Value(Json* out) {
    Space();
    if (i_ >= t_.size()) return false;
    char c = t_[i_];
    if (c == '{') return Object(out);
    if (c == '[') return Array(out);
    if (c == '"') {
      out->kind = Json::kString;
      return String(&out->text);
    }
    if (Word("true")) return out->kind = Json::kBool, out->boolean = true, true;
    // The boolean is not written here; it keeps the default false of a fresh value.
    if (Word("false")) return out->kind = Json::kBool, true;
    if (Word("null")) return out->kind = Json::kNull, true;
    // Takes the longest run of characters that can occur in a number and leaves conversion to
    // CellFromJson, which knows whether an integer or a double is wanted. An empty run means that
    // no value starts here.
    size_t start = i_;
    while (i_ < t_.size() && std::strchr("+-0123456789.eE", t_[i_])) ++i_;
    if (i_ == start) return false;
    out->kind = Json::kNumber;
    out->text = t_.substr(start, i_ - start);
    return true;
  }

  // Checked after the top-level value, so that trailing text, as in "{} x", makes the parse fail.
  bool Done() {
    Space();
    return i_ == t_.size();
  }

 private:
  void Space() {
    while (i_ < t_.size() && std::strchr(" \t\r\n", t_[i_])) ++i_;
  }
  // Moves the cursor only on a match, so Value can try one word after another from the same place.
  // Near the end of the text, compare looks at the shorter remainder, so "tru" simply does not
  // match.
  bool Word(const char* w) {
    size_t n = std::strlen(w);
    if (t_.compare(i_, n, w) != 0) return false;
    i_ += n;
    return true;
  }
  bool Object(Json* out) {
    out->kind = Json::kObject;
    ++i_;
    Space();
    // The empty object is handled before the loop, which insists on a key. A trailing comma, as in
    // {"a":1,}, therefore fails.
    if (i_ < t_.size() && t_[i_] == '}') return ++i_, true;
    for (;;) {
      Space();
      std::string key;
      // String skips the opening quote without looking at it, so its caller must have checked for
      // it.
      if (i_ >= t_.size() || t_[i_] != '"' || !String(&key)) return false;
      Space();
      if (i_ >= t_.size() || t_[i_++] != ':') return false;
      Json v;
      if (!Value(&v)) return false;
      // Members keep their order, and duplicate keys are all stored; a lookup finds the first.
      out->members.emplace_back(key, std::move(v));
      Space();
      if (i_ >= t_.size()) return false;
      if (t_[i_] == '}') return ++i_, true;
      if (t_[i_++] != ',') return false;
    }
  }
  bool Array(Json* out) {
    out->kind = Json::kArray;
    ++i_;
    Space();
    // As with objects, "[]" is accepted here, while "[1,]" fails because Value finds nothing to
    // parse at the bracket.
    if (i_ < t_.size() && t_[i_] == ']') return ++i_, true;
    for (;;) {
      Json v;
      if (!Value(&v)) return false;
      out->items.push_back(std::move(v));
      Space();
      if (i_ >= t_.size()) return false;
      if (t_[i_] == ']') return ++i_, true;
      if (t_[i_++] != ',') return false;
    }
  }
  bool Hex4(uint32_t* v) {
    if (i_ + 4 > t_.size()) return false;
    *v = uint32_t(std::strtoul(t_.substr(i_, 4).c_str(), nullptr, 16));
    i_ += 4;
    return true;
  }
  // Appends one code point in one to four bytes, with the high bits first. For example, 0x20AC
  // takes the three-byte branch and gives E2 82 AC.
  static void Utf8(uint32_t cp, std::string* out) {
    if (cp < 0x80) {
      out->push_back(char(cp));
    } else if (cp < 0x800) {
      out->push_back(char(0xC0 | (cp >> 6)));
      out->push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out->push_back(char(0xE0 | (cp >> 12)));
      out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
      out->push_back(char(0x80 | (cp & 0x3F)));
    } else {
      out->push_back(char(0xF0 | (cp >> 18)));
      out->push_back(char(0x80 | ((cp >> 12) & 0x3F)));
      out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
      out->push_back(char(0x80 | (cp & 0x3F)));
    }
  }
  // Starts on the opening quote and appends the decoded bytes to out. Running out of text before
  // the closing quote is a failure.
  bool String(std::string* out) {
    ++i_;
    while (i_ < t_.size()) {
      char c = t_[i_++];
      if (c == '"') return true;
      if (c != '\\') {
        out->push_back(c);
        continue;
      }
      if (i_ >= t_.size()) return false;
      char e = t_[i_++];
      switch (e) {
        case 'n':
          out->push_back('\n');
          break;
        case 't':
          out->push_back('\t');
          break;
        case 'r':
          out->push_back('\r');
          break;
        case 'b':
          out->push_back('\b');
          break;
        case 'f':
          out->push_back('\f');
          break;
        case 'u': {
          uint32_t cp;
          if (!Hex4(&cp)) return false;
          // Code points above 0xFFFF are written as two escapes, a high and a low surrogate. D83D
          // followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          if (cp >= 0xD800 && cp < 0xDC00 && t_.compare(i_, 2, "\\u") == 0) {
            i_ += 2;
            uint32_t low;
            if (!Hex4(&low)) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          Utf8(cp, out);
          break;
        }
        // Covers the quote, the backslash and the slash, which stand for themselves after a
        // backslash.
        default:
          out->push_back(e);
          break;
      }
    }
    return false;
  }

  // A reference, not a copy: the text must outlive the parser.
  const std::string& t_;
  size_t i_ = 0;
};

// Two digits make a byte. Testing i + 1 against the size keeps the empty string from underflowing
// and leaves out an unpaired last digit.
std::string FromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(char(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
  return out;
}

std::string ToHex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // The bytes are taken as unsigned: a negative char would index before the start of digits. 0xAF
  // gives "af".
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// The column's type letter decides which JSON kinds are accepted. The cell should be fresh,
// because Cell's equality compares number and bytes whatever the type, so a leftover in the unused
// field would count as a difference.
bool CellFromJson(const Json& j, char type, Cell* out) {
  out->type = type;
  switch (type) {
    case 'I':
      if (j.kind != Json::kNumber) return false;
      out->number = int32_t(std::strtoll(j.text.c_str(), nullptr, 10));
      return true;
    case 'D': {
      double d;
      if (j.kind == Json::kNumber) {
        d = std::strtod(j.text.c_str(), nullptr);
      } else if (j.kind == Json::kString && j.text == "Infinity") {
        d = HUGE_VAL;
      } else if (j.kind == Json::kString && j.text == "-Infinity") {
        d = -HUGE_VAL;
      } else if (j.kind == Json::kString && j.text.compare(0, 4, "NaN:") == 0) {
        // JSON has no literal for a NaN, so the dump spells out its 64 bits in hex. They go
        // straight into number, without passing through a double, so the exact pattern is kept.
        out->number = int64_t(std::strtoull(j.text.c_str() + 4, nullptr, 16));
        return true;
      } else {
        return false;
      }
      // Copies the bit pattern, not the value: 0.0 and -0.0 come out different, and two NaNs with
      // the same bits compare equal.
      std::memcpy(&out->number, &d, 8);
      return true;
    }
    case 'S':
      if (j.kind == Json::kString) {
        out->bytes = j.text;
        return true;
      }
      // The other form of a string cell, for bytes given in hex: {"hex":"00ff"} is the two bytes
      // 00 and FF. If the key is missing, the lookup returns a null value and the cell is refused.
      if (j.kind == Json::kObject && j["hex"].kind == Json::kString) {
        out->bytes = FromHex(j["hex"].text);
        return true;
      }
      return false;
    case 'B':
      if (j.kind != Json::kString) return false;
      out->bytes = FromHex(j.text);
      return true;
  }
  return false;
}

}  // namespace

// Succeeds only if a single value fills the whole text, apart from white space. After a failure,
// out may be partly filled.
bool ParseJson(const std::string& text, Json* out) {
  JsonParser p(text);
  return p.Value(out) && p.Done();
}

Cell IntCell(int32_t v) {
  Cell c;
  c.type = 'I';
  c.number = v;
  return c;
}
Cell DoubleCell(double v) {
  Cell c;
  c.type = 'D';
  std::memcpy(&c.number, &v, 8);
  return c;
}
Cell StringCell(const std::string& s) {
  Cell c;
  c.type = 'S';
  c.bytes = s;
  return c;
}
Cell BytesCell(const std::string& b) {
  Cell c;
  c.type = 'B';
  c.bytes = b;
  return c;
}

std::string ToString(const Cell& cell) {
  char buffer[64];
  switch (cell.type) {
    case 'I':
      std::snprintf(buffer, sizeof buffer, "%lld", (long long)cell.number);
      return buffer;
    case 'D':
      // Shows the bits, since two doubles that differ in the last bit could print alike as
      // decimals. 1.0 appears as D:3ff0000000000000.
      std::snprintf(buffer, sizeof buffer, "D:%016llx", (unsigned long long)cell.number);
      return buffer;
    default: {
      // Long contents are cut to keep messages readable, but the size printed in front is that of
      // the full cell.
      std::string shown = cell.bytes.size() > 40 ? cell.bytes.substr(0, 40) + "..." : cell.bytes;
      std::snprintf(buffer, sizeof buffer, "%c(%zu):", cell.type, cell.bytes.size());
      return buffer + ToHex(shown);
    }
  }
}

// Works from the storage's own description: it is split into views, each view into columns, and
// then the cells are read through properties built from those names and types.
Table DumpStorage(c4_Storage& storage) {
  Table t;
  t.description = storage.Description();
  int depth = 0;
  std::string viewText;
  std::vector<std::string> viewTexts;
  for (char c : t.description) {
    // Commas separate both views and columns; only those outside brackets end a view.
    // "a[x:I,y:S],b[z:D]" splits into "a[x:I,y:S]" and "b[z:D]".
    if (c == '[') ++depth;
    if (c == ']') --depth;
    if (c == ',' && depth == 0) {
      viewTexts.push_back(viewText);
      viewText.clear();
    } else {
      viewText.push_back(c);
    }
  }
  // No comma follows the last view, so it is added here. An empty description gives no views.
  if (!viewText.empty()) viewTexts.push_back(viewText);
  for (const std::string& s : viewTexts) {
    c4_View view = storage.GetAs(s.c_str());
    TableView tv;
    tv.name = s.substr(0, s.find('['));
    // The described columns only: temporary ones are not part of the state.
    std::string list = s.substr(s.find('[') + 1);
    // Drops the closing bracket, leaving "x:I,y:S". The loop below splits at every comma, so the
    // columns must be flat, without nested views.
    list.pop_back();
    size_t start = 0;
    while (start < list.size()) {
      size_t comma = list.find(',', start);
      if (comma == std::string::npos) comma = list.size();
      std::string prop = list.substr(start, comma - start);
      // A column ends in a colon and its type letter, so the name is all but the last two
      // characters: "x:I" gives "x" and 'I'.
      tv.columns.emplace_back(prop.substr(0, prop.size() - 2), prop.back());
      start = comma + 1;
    }
    for (int r = 0; r < view.GetSize(); ++r) {
      std::vector<Cell> row;
      for (const auto& col : tv.columns) {
        switch (col.second) {
          case 'I':
            row.push_back(IntCell(c4_IntProp(col.first.c_str())(view[r])));
            break;
          case 'D':
            row.push_back(DoubleCell(c4_DoubleProp(col.first.c_str())(view[r])));
            break;
          case 'S':
            row.push_back(
                StringCell(static_cast<const char*>(c4_StringProp(col.first.c_str())(view[r]))));
            break;
          default: {
            // The size is passed along so that zero bytes inside the value are kept, and the
            // contents are copied into the cell.
            c4_Bytes b = c4_BytesProp(col.first.c_str())(view[r]);
            row.push_back(BytesCell(
                std::string(reinterpret_cast<const char*>(b.Contents()), size_t(b.Size()))));
            break;
          }
        }
      }
      tv.rows.push_back(std::move(row));
    }
    t.views.push_back(std::move(tv));
  }
  return t;
}

// Returns false when a row's length differs from the number of columns or a cell does not suit its
// column's type. Views are appended, so out should start empty.
bool TableFromJson(const Json& json, Table* out) {
  out->description = json["description"].text;
  for (const Json& v : json["views"].items) {
    TableView tv;
    tv.name = v["name"].text;
    for (const Json& c : v["columns"].items)
      tv.columns.emplace_back(c["name"].text, c["type"].text[0]);
    for (const Json& r : v["rows"].items) {
      if (r.items.size() != tv.columns.size()) return false;
      std::vector<Cell> row;
      for (size_t i = 0; i < r.items.size(); ++i) {
        Cell cell;
        if (!CellFromJson(r.items[i], tv.columns[i].second, &cell)) return false;
        row.push_back(cell);
      }
      tv.rows.push_back(std::move(row));
    }
    out->views.push_back(std::move(tv));
  }
  return true;
}

// The checks go from the outside in: the counts and columns are known to match before cells are
// indexed, which keeps the loops within both tables.
std::string Difference(const Table& e, const Table& a) {
  if (e.description != a.description)
    return "description: expected " + e.description + ", got " + a.description;
  if (e.views.size() != a.views.size()) return "number of views";
  for (size_t v = 0; v < e.views.size(); ++v) {
    const TableView &ev = e.views[v], &av = a.views[v];
    std::string where = "view " + ev.name;
    if (ev.name != av.name) return where + ": name " + av.name;
    if (ev.columns != av.columns) return where + ": columns";
    if (ev.rows.size() != av.rows.size())
      return where + ": " + std::to_string(av.rows.size()) + " rows, expected " +
             std::to_string(ev.rows.size());
    for (size_t r = 0; r < ev.rows.size(); ++r)
      for (size_t c = 0; c < ev.columns.size(); ++c)
        if (!(ev.rows[r][c] == av.rows[r][c]))
          return where + " row " + std::to_string(r) + " column " + ev.columns[c].first +
                 ": expected " + ToString(ev.rows[r][c]) + ", got " + ToString(av.rows[r][c]);
  }
  return "";
}

// ---- memory files ----

namespace {

// Replays one recorded operation on an image. A truncation can shorten the image but never extends
// it.
void Apply(const MemoryFile::Write& w, std::string* image) {
  if (w.truncateTo >= 0) {
    if (image->size() > size_t(w.truncateTo)) image->resize(size_t(w.truncateTo));
    return;
  }
  // A write past the end fills the gap with zeros: two bytes at position 5 of a 3-byte image make
  // it 7 bytes long, with bytes 3 and 4 zero.
  if (image->size() < size_t(w.position) + w.bytes.size())
    image->resize(size_t(w.position) + w.bytes.size(), '\0');
  image->replace(size_t(w.position), w.bytes.size(), w.bytes);
}

}  // namespace

// The bits run through doubtful first and then pending: with two doubtful writes, keep[2] is the
// first pending one. That is also the order they were made in, so a later write covers an earlier
// one. Writes beyond the end of keep count as kept.
std::string MemoryFile::CrashImage(const std::vector<bool>& keep) const {
  std::string image = durable;
  size_t i = 0;
  for (const auto* list : {&doubtful, &pending})
    for (const Write& w : *list) {
      if (i >= keep.size() || keep[i]) Apply(w, &image);
      ++i;
    }
  return image;
}

namespace {

// One open handle on a MemoryFile; handles on the same file share its state. Writes and
// truncations change current at once and queue in pending, reads see current, and a sync that
// works replays pending onto durable.
class MemoryLayer : public mk_internal::FileLayer {
 public:
  // faults: the file whose fault settings and operation log this layer's
  // operations go by (a side file's are its storage file's).
  MemoryLayer(std::shared_ptr<MemoryFile> f, bool writable, MemoryFile* faults, MemoryFiles* files,
              std::string name)
      : f_(std::move(f)),
        writable_(writable),
        faults_(faults ? faults : f_.get()),
        files_(files),
        name_(std::move(name)) {}

  int64_t Size() override { return int64_t(f_->current.size()); }

  bool Read(int64_t position, void* buffer, size_t length) override {
    // A read is all or nothing. The negative case is tested first, as the conversion to size_t
    // would turn it into a huge position.
    if (position < 0 || size_t(position) + length > f_->current.size()) return false;
    std::memcpy(buffer, f_->current.data() + position, length);
    return true;
  }

  bool Write(int64_t position, const void* buffer, size_t length) override {
    // Counted and logged before any refusal, so failed attempts show up in writes and ops too.
    ++f_->writes;
    Log(int64_t(length));
    if (!writable_) return false;
    const Fate fate = Next();
    if (fate == Fate::kPowerLost) return false;
    bool ok = fate == Fate::kWorks;
    size_t transferred = ok ? length : 0;
    if (fate == Fate::kFailsHere && faults_->shortBytes >= 0)
      transferred = std::min(length, size_t(faults_->shortBytes));
    // With a capacity of 100, writing 20 bytes at position 90 transfers 10 and reports failure.
    if (f_->capacity >= 0 && int64_t(position + transferred) > f_->capacity) {
      transferred = size_t(std::max<int64_t>(0, f_->capacity - position));
      ok = false;
    }
    // A write that was cut short is recorded as well, so crash images can contain its partial
    // bytes.
    if (transferred > 0) {
      MemoryFile::Write w{position, std::string(static_cast<const char*>(buffer), transferred)};
      Apply(w, &f_->current);
      f_->pending.push_back(std::move(w));
    }
    return ok;
  }

  bool Sync() override {
    ++f_->syncs;
    Log(-1);
    // On a full disk, failing stays set after the first failure and Next would refuse the sync
    // too, so this case goes around it.
    const Fate fate = faults_->full && faults_->failing && !PowerLost() ? Fate::kWorks : Next();
    if (fate != Fate::kWorks) {
      // Later syncs apply only pending, so these writes do not reach durable through them. Write
      // A, a failed sync, write B and a good sync leave durable with B alone, while current has
      // both.
      f_->doubtful.insert(f_->doubtful.end(), f_->pending.begin(), f_->pending.end());
      f_->pending.clear();
      return false;
    }
    for (const MemoryFile::Write& w : f_->pending) Apply(w, &f_->durable);
    f_->pending.clear();
    f_->doubtful.clear();
    return true;
  }

  // Shrinking takes no space: it fails only as the failing operation itself
  // (or once the power is gone), not on a disk that is full.
  bool Truncate(int64_t length) override {
    if (!writable_ || length < 0) return false;
    Log(-2);
    const Fate fate = Next();
    if (fate == Fate::kFailsHere || fate == Fate::kPowerLost) return false;
    // Queued like a write, so a crash before the next sync may keep or lose it.
    MemoryFile::Write w{0, std::string(), length};
    Apply(w, &f_->current);
    f_->pending.push_back(std::move(w));
    return true;
  }

  // Nothing is recorded about locks taken; the one refusal is an exclusive lock on the readers'
  // byte while a test has set readerOpen.
  bool Lock(mk_internal::LockByte byte, mk_internal::LockMode mode, bool) override {
    return !(f_->readerOpen && byte == mk_internal::LockByte::kReaders &&
             mode == mk_internal::LockMode::kExclusive);
  }

  // Only a side file's name goes, at once: the records it may still hold
  // are never needed again.
  bool RemoveName() override {
    // A storage file is its own faults_, which is how the two kinds of file are told apart.
    // Removal drops the map entry, but this layer's shared pointer keeps the contents alive.
    if (faults_ == f_.get() || !files_->Has(name_)) return false;
    files_->Remove(name_);
    return true;
  }

  std::unique_ptr<mk_internal::FileLayer> OpenSideFile(bool create,
                                                       mk_internal::OpenResult* result) override {
    const std::string side = name_ + "-rollback";
    *result = mk_internal::OpenResult::kFailed;
    // A side file has no side file of its own.
    if (faults_ != f_.get()) return nullptr;
    if (create) {
      // Creation is exclusive: an existing side file makes it fail instead of being overwritten.
      if (!writable_ || files_->Has(side)) return nullptr;
      files_->Create(side, "");
    } else if (!files_->Has(side)) {
      *result = mk_internal::OpenResult::kMissing;
      return nullptr;
    }
    *result = mk_internal::OpenResult::kOpened;
    return std::unique_ptr<mk_internal::FileLayer>(
        new MemoryLayer(files_->Shared(side), create, f_.get(), files_, side));
  }

 private:
  // kFailsHere is the operation that sets off the failure and may transfer some bytes; kFails is
  // one that comes after it while failing is set.
  enum class Fate { kWorks, kFailsHere, kFails, kPowerLost };

  void Log(int64_t op) {
    // Taken before the operation is appended, so the size of ops is the index it is about to get.
    if (faults_ != f_.get()) faults_->sideOps.push_back(faults_->ops.size());
    faults_->ops.push_back(op);
  }

  bool PowerLost() const { return faults_->lossAfterOps == 0; }

  // Counts one write or sync and says whether it works.
  Fate Next() {
    MemoryFile* f = faults_;
    // Power loss is tested first, as it overrides the other settings. The countdown comes before
    // the failure tests, so failed operations use it up too: with lossAfterOps at 2, the third
    // call finds the power gone.
    if (PowerLost()) return Fate::kPowerLost;
    if (f->lossAfterOps > 0) --f->lossAfterOps;
    if (f->failing) return Fate::kFails;
    if (f->failAfterOps == 0) {
      f->failAfterOps = -1;
      f->failing = !f->transient;
      // Rearms the failure for the next operation. A failCount of 3 fails three in a row; on the
      // third it reaches 0, failAfterOps stays -1, and later operations work.
      if (f->transient && --f->failCount > 0) f->failAfterOps = 0;
      return Fate::kFailsHere;
    }
    if (f->failAfterOps > 0) --f->failAfterOps;
    return Fate::kWorks;
  }

  std::shared_ptr<MemoryFile> f_;
  bool writable_;
  // Not owned. For a side file it points to the storage file's MemoryFile, which must stay alive
  // as long as this layer is used.
  MemoryFile* faults_;
  MemoryFiles* files_;
  std::string name_;
};

}  // namespace

// The opener captures this object's address, so the object must stay in place while files are
// opened through it.
MemoryFiles::MemoryFiles() {
  mk_internal::SetFileOpener(
      [this](const char* name, bool writable,
             mk_internal::OpenResult* result) -> std::unique_ptr<mk_internal::FileLayer> {
        auto it = files_.find(name);
        if (it == files_.end()) {
          // A reader gets kMissing for an unknown name, while a writer creates an empty file under
          // it.
          if (!writable) {
            *result = mk_internal::OpenResult::kMissing;
            return nullptr;
          }
          it = files_.emplace(name, std::make_shared<MemoryFile>()).first;
        }
        *result = mk_internal::OpenResult::kOpened;
        return std::unique_ptr<mk_internal::FileLayer>(
            new MemoryLayer(it->second, writable, nullptr, this, name));
      });
}

MemoryFiles::~MemoryFiles() { mk_internal::SetFileOpener(nullptr); }

void MemoryFiles::Create(const std::string& name, const std::string& bytes) {
  // Puts a new object under the name, with default fault settings and nothing unsynced. Layers
  // already open on the old file keep that one.
  auto f = std::make_shared<MemoryFile>();
  f->durable = f->current = bytes;
  files_[name] = f;
  // A new file has no rollback record beside it, unless one is made next.
  files_.erase(name + "-rollback");
}

void MemoryFiles::CreateWithRecord(const std::string& name, const std::string& bytes,
                                   const std::string& record) {
  // Create erases any side file, so the record has to be added after it.
  Create(name, bytes);
  if (!record.empty()) Create(name + "-rollback", record);
}

std::vector<Image> CrashImages(MemoryFiles& files, const std::string& name, int mixes,
                               std::mt19937* random) {
  const MemoryFile& f = files[name];
  const std::string sideName = name + "-rollback";
  // Has is asked first because operator[] would insert an empty entry for a missing side file and
  // dereference it. The main file must exist for the same reason.
  const MemoryFile* side = files.Has(sideName) ? &files[sideName] : nullptr;
  const size_t unsynced = f.Unsynced(), sideUnsynced = side ? side->Unsynced() : 0;
  std::vector<Image> images;
  auto add = [&](const std::vector<bool>& keep, const std::vector<bool>& keepSide) {
    images.push_back(Image{f.CrashImage(keep), side ? side->CrashImage(keepSide) : ""});
  };
  // The false bits have to be spelled out, since CrashImage keeps whatever an empty vector leaves
  // unsaid.
  add(std::vector<bool>(unsynced, false), std::vector<bool>(sideUnsynced, false));
  add(std::vector<bool>(unsynced, true), std::vector<bool>(sideUnsynced, true));
  // With at most one unsynced write, the two images above already cover the possibilities, so no
  // random choices are drawn.
  for (int trial = 0; trial < mixes && unsynced + sideUnsynced > 1; ++trial) {
    std::vector<bool> keep(unsynced), keepSide(sideUnsynced);
    for (size_t i = 0; i < keep.size(); ++i) keep[i] = (*random)() % 2;
    for (size_t i = 0; i < keepSide.size(); ++i) keepSide[i] = (*random)() % 2;
    add(keep, keepSide);
  }
  return images;
}

Table OpenImage(MemoryFiles& files, const Image& image, std::string* why) {
  why->clear();
  // Replaces the probe file and its record, so nothing carries over from the image opened before.
  files.CreateWithRecord("probe", image.file, image.side);
  Table read;
  {
    // The read-only pass has to come first, while the record is still there. The inner scope
    // closes this storage before the writer opens the same name.
    c4_Storage s("probe", 0);
    if (!s.Strategy().IsValid()) {
      *why = "refused";
      return read;
    }
    read = DumpStorage(s);
  }
  if (image.side.empty()) return read;
  {
    c4_Storage w("probe", 1);
    if (!w.Strategy().IsValid()) {
      *why = "refused by a writer";
      return read;
    }
  }
  // Looked at after the writer has closed. A record still there means it was not played back and
  // removed.
  if (files.Has("probe-rollback")) {
    *why = "the writer left the record";
    return read;
  }
  c4_Storage again("probe", 0);
  // The first reading went through the record, this one through the file after playback; both must
  // give the same table.
  const std::string differs = Difference(read, DumpStorage(again));
  if (!again.Strategy().IsValid()) *why = "refused once played back";
  else if (!differs.empty()) *why = "played back, it reads otherwise: " + differs;
  return read;
}

}  // namespace mk_test
