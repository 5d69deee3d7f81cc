// Reading a storage from a file image: the mark chain, the TOC, the view
// directories and every column. Each offset, size and count is checked against
// the image before use; anything unsound refuses the whole file.
#include <cstring>
#include <new>

#include "mk_format.h"
#include "mk_storage_data.h"

namespace mk_internal {

namespace {

// Cells taken into memory for columns whose size on disk does not bound them
// (a memo list can name a far row): a cap so that a small hostile file cannot
// make the reader allocate without limit.
constexpr int64_t kFreeCellBudget = int64_t(1) << 22;
constexpr int64_t kCellsPerFileByte = 16;

class Loader {
 public:
  Loader(const uint8_t* image, int64_t size, int64_t base, bool bigEndian)
      : image_(image), end_(size), base_(base), bigEndian_(bigEndian),
        cellBudget_(kFreeCellBudget + kCellsPerFileByte * size) {}

  std::vector<DiskRef> used;

  // The bytes of a reference, or null when it lies outside the file.
  bool Locate(const DiskRef& ref, const uint8_t** bytes) {
    *bytes = nullptr;
    if (ref.size == 0) return true;
    if (ref.position < kMarkSize || base_ + ref.position + ref.size > end_) return false;
    *bytes = image_ + base_ + ref.position;
    used.push_back(ref);
    return true;
  }

  bool ReadRef(ByteReader* in, DiskRef* ref) { return in->Ref(&ref->size, &ref->position); }

  bool Spend(int64_t cells) {
    cellBudget_ -= cells;
    return cellBudget_ >= 0;
  }

  bool IntColumn(const DiskRef& ref, int64_t rows, std::vector<int32_t>* out) {
    const uint8_t* bytes;
    if (!Locate(ref, &bytes)) return false;
    int width = WidthFromSize(rows, ref.size);
    if (width < 0) return false;
    if (width == 0) return true;  // all zero: nothing kept
    if (!Spend(rows)) return false;
    out->resize(size_t(rows));
    UnpackInts(bytes, rows, width, bigEndian_, out->data());
    return true;
  }

  bool DoubleColumn(const DiskRef& ref, int64_t rows, std::vector<double>* out) {
    const uint8_t* bytes;
    if (!Locate(ref, &bytes) || ref.size != 8 * rows || !Spend(rows)) return false;
    out->resize(size_t(rows));
    if (bigEndian_ == kHostBigEndian) {
      std::memcpy(out->data(), bytes, size_t(ref.size));
      return true;
    }
    for (int64_t r = 0; r < rows; ++r) {
      uint8_t swapped[8];
      for (int k = 0; k < 8; ++k) swapped[k] = bytes[8 * r + 7 - k];
      std::memcpy(&(*out)[size_t(r)], swapped, 8);
    }
    return true;
  }

  bool ItemColumn(ByteReader* dir, int64_t rows, Column* column) {
    if (!ReadRef(dir, &column->data)) return false;
    const uint8_t* data;
    if (!Locate(column->data, &data)) return false;
    if (column->data.size > 0) {
      if (!ReadRef(dir, &column->sizes)) return false;
      std::vector<int32_t> sizes;
      if (!IntColumn(column->sizes, rows, &sizes)) return false;
      int64_t total = 0;
      for (int32_t s : sizes) {
        if (s < 0) return false;
        total += s;
      }
      if (total != column->data.size) return false;
      uint32_t chunk = column->items.AddLoadedChunk(data, size_t(column->data.size));
      column->items.Reserve(rows);
      int64_t offset = 0;
      for (int64_t r = 0; r < rows; ++r) {
        PlaceItem(column, r, chunk, offset, uint32_t(sizes[size_t(r)]));
        offset += sizes[size_t(r)];
      }
    }
    if (!ReadRef(dir, &column->memo)) return false;
    const uint8_t* memo;
    if (!Locate(column->memo, &memo)) return false;
    return MemoList(memo, column->memo.size, rows, column);
  }

 private:
  void PlaceItem(Column* column, int64_t row, uint32_t chunk, int64_t offset, uint32_t size) {
    if (column->type == 'S' && size > 0) {
      // A string is the bytes up to its first NUL, kept with that NUL.
      const char* bytes = column->items.ChunkBytes(chunk) + offset;
      const void* nul = std::memchr(bytes, 0, size);
      if (!nul) {
        std::string terminated(bytes, size);
        column->items.Set(row, terminated.c_str(), size + 1);
        return;
      }
      size = uint32_t(static_cast<const char*>(nul) - bytes);
      size = size == 0 ? 0 : size + 1;
    }
    column->items.PlaceLoaded(row, chunk, size_t(offset), size);
  }

  bool MemoList(const uint8_t* memo, int64_t size, int64_t rows, Column* column) {
    struct Entry {
      int64_t row;
      DiskRef ref;
      const uint8_t* bytes;
    };
    std::vector<Entry> entries;
    ByteReader in(memo, size_t(size));
    int64_t row = -1, total = 0;
    while (!in.AtEnd()) {
      int64_t gap;
      Entry e;
      if (!in.Count(&gap) || !ReadRef(&in, &e.ref) || !Locate(e.ref, &e.bytes)) return false;
      row += 1 + gap;
      if (row >= rows) return false;
      e.row = row;
      total += e.ref.size;
      entries.push_back(e);
      column->largeItems.push_back(e.ref);
    }
    if (entries.empty()) return true;
    if (column->items.Count() < row + 1 && !Spend(row + 1 - column->items.Count())) return false;
    column->items.Reserve(row + 1);
    std::string joined;
    joined.reserve(size_t(total));
    for (const Entry& e : entries) joined.append(reinterpret_cast<const char*>(e.bytes), size_t(e.ref.size));
    uint32_t chunk = column->items.AddLoadedChunk(reinterpret_cast<const uint8_t*>(joined.data()), joined.size());
    int64_t offset = 0;
    for (const Entry& e : entries) {
      PlaceItem(column, e.row, chunk, offset, uint32_t(e.ref.size));
      offset += e.ref.size;
    }
    return true;
  }

  const uint8_t* image_;
  int64_t end_;
  int64_t base_;
  bool bigEndian_;
  int64_t cellBudget_;
};

bool LoadView(Loader* loader, const std::string& viewText, const DiskRef& dirRef, ViewData* view) {
  std::vector<PropertyDecl> props;
  bool hasBrackets = false;
  if (!ParseViewDescription(viewText, false, &view->name, &props, &hasBrackets)) return false;
  view->directory = dirRef;
  const uint8_t* dirBytes;
  if (dirRef.size == 0 || !loader->Locate(dirRef, &dirBytes)) return false;
  ByteReader dir(dirBytes, size_t(dirRef.size));
  int64_t reserved, rows;
  if (!dir.Varint(&reserved) || reserved != 0 || !dir.Count(&rows) || rows > kMaxRows) return false;
  view->rows = rows;
  for (const PropertyDecl& p : props) {
    const char* spelling;
    int id = InternFolded(p.name.c_str(), &spelling);
    view->AddColumn(id, p.type, p.name.c_str(), false);
  }
  if (rows > 0) {
    for (auto& column : view->columns) {
      bool ok;
      switch (column->type) {
        case 'I':
          ok = loader->ReadRef(&dir, &column->data) && loader->IntColumn(column->data, rows, &column->ints);
          break;
        case 'D':
          ok = loader->ReadRef(&dir, &column->data) && loader->DoubleColumn(column->data, rows, &column->doubles);
          break;
        default:
          ok = loader->ItemColumn(&dir, rows, column.get());
          break;
      }
      if (!ok) return false;
    }
  }
  for (auto& column : view->columns) column->dirty = false;
  view->dirty = false;
  view->ColumnsChanged();  // the arrays are filled and clean now
  return dir.AtEnd();
}

}  // namespace

bool LoadImage(const uint8_t* image, int64_t size, std::vector<ViewData*>* views, DiskState* disk,
               StorageData* owner) {
  disk->fileEnd = size;
  if (size == 0) return true;  // a new storage
  if (size > kMaxPosition) return false;
  auto readMark = [&](int64_t at, uint8_t* out) {
    if (at < 0 || at + kMarkSize > size) return false;
    std::memcpy(out, image + at, kMarkSize);
    return true;
  };
  CommitLocation location = FindCommit(size, readMark);
  if (location.emptyAtHeader) {
    // A first commit that did not finish: still the new, empty storage.
    disk->bigEndian = location.bigEndian;
    disk->chainMarks = location.chainMarks;
    return true;
  }
  if (!location.found) return false;
  const int64_t base = location.base;
  DiskRef tocRef{location.tocLength, location.tocPosition};
  if (tocRef.position < kMarkSize || base + tocRef.position + tocRef.size > size) return false;

  Loader loader(image, size, base, location.bigEndian);
  const uint8_t* tocBytes;
  if (!loader.Locate(tocRef, &tocBytes)) return false;
  ByteReader toc(tocBytes, size_t(tocRef.size));
  int64_t reserved, descLength, rootRows;
  const uint8_t* descBytes;
  if (!toc.Varint(&reserved) || reserved != 0 || !toc.Count(&descLength) ||
      !toc.Bytes(size_t(descLength), &descBytes) || !toc.Count(&rootRows) || rootRows != 1)
    return false;
  std::vector<std::string> viewTexts;
  if (!SplitRootDescription(std::string(reinterpret_cast<const char*>(descBytes), size_t(descLength)), &viewTexts))
    return false;

  std::vector<ViewData*> loaded;
  bool ok = true;
  try {
    for (const std::string& viewText : viewTexts) {
      DiskRef dirRef;
      ViewData* view = new ViewData(owner);
      view->IncRef();
      loaded.push_back(view);
      if (!loader.ReadRef(&toc, &dirRef) || !LoadView(&loader, viewText, dirRef, view)) {
        ok = false;
        break;
      }
      for (ViewData* other : loaded)
        if (other != view && NamesEqual(other->name, view->name)) ok = false;
      if (!ok) break;
    }
  } catch (const std::bad_alloc&) {
    ok = false;  // too large for this process: refused like a damaged file
  }
  if (ok && !toc.AtEnd()) ok = false;
  if (!ok) {
    for (ViewData* v : loaded) {
      v->storage_ = nullptr;
      v->DecRef();
    }
    return false;
  }

  *views = loaded;
  disk->hasCommit = true;
  disk->bigEndian = location.bigEndian;
  disk->base = base;
  disk->toc.assign(reinterpret_cast<const char*>(tocBytes), size_t(tocRef.size));
  disk->tocRef = tocRef;
  disk->chainMarks = location.chainMarks;
  uint8_t expectedSkip[kMarkSize];
  EncodeSkipMark(expectedSkip, size - kTailSize - base);
  disk->tailSkipOk = size - kTailSize >= base && std::memcmp(image + size - kTailSize, expectedSkip, kMarkSize) == 0;
  disk->used = std::move(loader.used);
  return true;
}

}  // namespace mk_internal
