// Reading a storage's structure from its file: the mark chain, the TOC and
// the view directories. Each offset, size and count is checked before use;
// anything unsound refuses the whole file. Column bytes are read on first use
// (lazy_columns.cc), where they are checked the same way.
#include <cstring>
#include <new>

#include "internal/mk_format.h"
#include "internal/mk_storage_data.h"

namespace mk_internal {

namespace {

// Checks references against the file and keeps a list of the accepted ones. The list starts with
// the TOC and ends up in DiskState::used, so every piece read through here is entered there.
class Loader {
 public:
  Loader(const DiskRef& tocRef, FileSource* source) : source_(source) { used.push_back(tocRef); }

  std::vector<DiskRef> used;

  // A reference that lies inside the file.
  bool Locate(const DiskRef& ref) {
    // An empty reference names no bytes: its position is not looked at and it is not listed in
    // used.
    if (ref.size == 0) return true;
    if (!source_->Inside(ref)) return false;
    used.push_back(ref);
    return true;
  }

  bool ReadRef(ByteReader* in, DiskRef* ref) {
    return in->Ref(&ref->size, &ref->position) && Locate(*ref);
  }

  FileSource* source() const { return source_; }

 private:
  FileSource* source_;
};

// Fills view from its description and its directory. The directory holds a zero, the row count,
// then references column by column in the order of the described properties, so one skipped or
// extra read would shift all that follow. On false the view is left half filled and LoadStructure
// drops it.
bool LoadView(Loader* loader, const std::string& viewText, const DiskRef& dirRef, ViewData* view) {
  std::vector<PropertyDecl> props;
  bool hasBrackets = false;
  if (!ParseViewDescription(viewText, false, &view->name, &props, &hasBrackets)) return false;
  view->directory = dirRef;
  // Locate accepts an empty reference, but a directory holds at least the zero and the row count,
  // so an empty one is refused here.
  if (dirRef.size == 0 || !loader->Locate(dirRef)) return false;
  std::vector<uint8_t> dirBytes(size_t(dirRef.size));
  if (!loader->source()->file->Read(loader->source()->base + dirRef.position, dirBytes.data(),
                                    dirBytes.size()))
    return false;
  ByteReader dir(dirBytes.data(), dirBytes.size());
  int64_t reserved, rows;
  if (!dir.Varint(&reserved) || reserved != 0 || !dir.Count(&rows) || rows > kMaxRows) return false;
  view->rows = rows;
  for (const PropertyDecl& p : props) {
    const char* spelling;
    int id = InternFolded(p.name.c_str(), &spelling);
    view->AddColumn(id, p.type, p.name.c_str(), false);
  }
  view->committedRows = rows;
  const std::shared_ptr<FileSource> source = view->storage->source;
  // A view without rows has no column references in its directory; the AtEnd check at the end then
  // demands that nothing follows the row count.
  if (rows > 0) {
    for (auto& column : view->columns) {
      Column* c = column.get();
      if (!loader->ReadRef(&dir, &c->data)) return false;
      switch (c->type) {
        case 'I': {
          int width = WidthFromSize(rows, c->data.size);
          if (width < 0) return false;
          if (width == 0) break;  // all zero: nothing kept
          c->stored = c->data, c->storedWidth = width, c->storedRows = rows;
          c->cells.SetUnread(rows);
          c->source = source;
          break;
        }
        case 'D': {
          // Doubles have one width only: 100 rows must take exactly 800 bytes.
          if (c->data.size != 8 * rows) return false;
          c->stored = c->data, c->storedWidth = 64, c->storedRows = rows;
          c->cells.SetUnread(rows);
          c->source = source;
          break;
        }
        default:
          // The sizes reference is present only when there are item bytes; reading it regardless
          // would swallow the memo reference. Width 0, fine for an int column, is refused here
          // along with unsound sizes.
          if (c->data.size > 0 &&
              (!loader->ReadRef(&dir, &c->sizes) || WidthFromSize(rows, c->sizes.size) <= 0))
            return false;
          if (!loader->ReadRef(&dir, &c->memo)) return false;
          c->itemRows = rows;
          c->inlinePending = c->data.size > 0;
          c->memoPending = c->memo.size > 0;
          if (c->inlinePending || c->memoPending) c->source = source;
          break;
      }
    }
  }
  // What was just loaded equals what is on disk. Columns start out dirty, so without this the next
  // commit would write them again.
  for (auto& column : view->columns) {
    column->dirty = column->inlineChanged = false;
    column->changed.Reset();
  }
  view->dirty = false;
  view->ColumnsChanged();  // the columns are set up and clean now
  return dir.AtEnd();
}

}  // namespace

// True with no views for an empty file or an unfinished first commit; hasCommit is then not set
// here. On false, views is untouched, though disk->fileEnd and the fields of source may already be
// set.
bool LoadStructure(const std::shared_ptr<FileSource>& source, int64_t size,
                   std::vector<ViewData*>* views, DiskState* disk, StorageData* owner) {
  disk->fileEnd = size;
  if (size == 0) return true;  // a new storage
  if (size > kMaxPosition) return false;
  FileLayer* file = source->file.get();
  // The bounds test lets FindCommit ask for a mark at any offset, even a negative one.
  auto readMark = [&](int64_t at, uint8_t* out) {
    return at >= 0 && at + kMarkSize <= size && file->Read(at, out, kMarkSize);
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
  // Set before any view is loaded, since LoadView adds this base to the directory's position.
  source->base = base;
  source->end = size;
  source->bigEndian = location.bigEndian;
  DiskRef tocRef{location.tocLength, location.tocPosition};
  // Positions count from base: with base 100, a TOC of 40 bytes at position 500 needs a file of at
  // least 640 bytes.
  if (tocRef.position < kMarkSize || base + tocRef.position + tocRef.size > size) return false;

  std::string tocText(size_t(tocRef.size), '\0');
  if (tocRef.size > 0 && !file->Read(base + tocRef.position, &tocText[0], tocText.size()))
    return false;
  // The reader and descBytes point into tocText, which therefore moves into disk only after
  // parsing is over.
  const uint8_t* tocBytes = reinterpret_cast<const uint8_t*>(tocText.data());
  Loader loader(tocRef, source.get());
  ByteReader toc(tocBytes, tocText.size());
  int64_t reserved, descLength, rootRows;
  const uint8_t* descBytes;
  if (!toc.Varint(&reserved) || reserved != 0 || !toc.Count(&descLength) ||
      !toc.Bytes(size_t(descLength), &descBytes) || !toc.Count(&rootRows) || rootRows != 1)
    return false;
  std::vector<std::string> viewTexts;
  if (!SplitRootDescription(
          std::string(reinterpret_cast<const char*>(descBytes), size_t(descLength)), &viewTexts))
    return false;

  std::vector<ViewData*> loaded;
  bool ok = true;
  try {
    for (const std::string& viewText : viewTexts) {
      DiskRef dirRef;
      std::unique_ptr<ViewData> fresh(new ViewData(owner));
      loaded.push_back(fresh.get());  // out of memory, fresh goes with it
      ViewData* view = fresh.release();
      // This reference passes to the caller with the list, or is dropped by the cleanup below.
      view->IncRef();
      if (!loader.ReadRef(&toc, &dirRef) || !LoadView(&loader, viewText, dirRef, view)) {
        ok = false;
        break;
      }
      // The name is known only once LoadView has parsed it, so duplicates are looked for
      // afterwards; two equal names refuse the file.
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
      // Detached first, so that nothing DecRef sets off can reach the owner through the view.
      v->storage = nullptr;
      v->DecRef();
    }
    return false;
  }

  *views = std::move(loaded);  // allocates nothing: out of memory here would leak the views
  disk->hasCommit = true;
  disk->bigEndian = location.bigEndian;
  disk->base = base;
  disk->toc = std::move(tocText);
  disk->tocRef = tocRef;
  disk->chainMarks = location.chainMarks;
  uint8_t expectedSkip[kMarkSize], tailSkip[kMarkSize];
  EncodeSkipMark(expectedSkip, size - kTailSize - base);
  // A tail that does not match only clears this flag; the load still succeeds.
  disk->tailSkipOk = size - kTailSize >= base &&
                     file->Read(size - kTailSize, tailSkip, kMarkSize) &&
                     std::memcmp(tailSkip, expectedSkip, kMarkSize) == 0;
  disk->used = std::move(loader.used);
  // LoadView located the memos without reading them, so used has no entries for anything named
  // inside them.
  disk->largeItemsPending = true;
  return true;
}

}  // namespace mk_internal
