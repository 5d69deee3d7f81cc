// Commit: encodes changed columns, places them in space the committed state
// does not use (a column whose bytes came out unchanged keeps its place), and
// switches to the new state with one 8-byte write of the
// commit mark. At every instant the file's last mark leads to a complete
// committed state, so a crash leaves the old or the new one; a write or sync
// that fails before the switch leaves the file as it was, cut back to its old
// length. Writes and layout are linear in what changed.
#include <algorithm>
#include <cstring>
#include <functional>
#include <unordered_map>

#include "mk_format.h"
#include "mk_storage_data.h"

namespace mk_internal {

namespace {

constexpr int64_t kUnbounded = int64_t(1) << 62;
constexpr size_t kWriteRun = size_t(4) << 20;  // coalesce adjacent pieces up to this

// First-fit allocation over the free gaps, in logarithmic time per piece: a
// max-tree over gap sizes finds the lowest gap that is large enough.
class FreeSpace {
 public:
  explicit FreeSpace(std::vector<DiskRef> gaps) : gaps_(std::move(gaps)) {
    leaves_ = 1;
    while (leaves_ < gaps_.size()) leaves_ *= 2;
    tree_.assign(2 * leaves_, 0);
    for (size_t i = 0; i < gaps_.size(); ++i) tree_[leaves_ + i] = gaps_[i].size;
    for (size_t i = leaves_ - 1; i >= 1; --i) tree_[i] = std::max(tree_[2 * i], tree_[2 * i + 1]);
  }

  int64_t Allocate(int64_t size) {
    size_t node = 1;
    if (tree_[1] < size) return -1;
    while (node < leaves_) node = tree_[2 * node] >= size ? 2 * node : 2 * node + 1;
    DiskRef& gap = gaps_[node - leaves_];
    int64_t position = gap.position;
    gap.position += size;
    gap.size -= size;
    tree_[node] = gap.size;
    for (node /= 2; node >= 1; node /= 2) tree_[node] = std::max(tree_[2 * node], tree_[2 * node + 1]);
    return position;
  }

 private:
  std::vector<DiskRef> gaps_;
  std::vector<int64_t> tree_;
  size_t leaves_;
};

struct Piece {
  int64_t position;  // relative to the base
  std::string bytes;
  // An int column packed only when written: the packed columns of a big
  // commit together are nearly the size of the file.
  const Column* packLater = nullptr;
  int64_t rows = 0;
};

// What PackInts(values, count, rows) will write, in bytes.
int64_t PackedSize(const int32_t* values, int64_t count, int64_t rows) {
  int32_t lo = 0, hi = 0;
  for (int64_t r = 0; r < count; ++r) {
    if (values[r] < lo) lo = values[r];
    if (values[r] > hi) hi = values[r];
  }
  return SizeForWidth(rows, WidthForRange(lo, hi));
}

// The new layout of one column, applied only once the commit has succeeded.
struct ColumnLayout {
  Column* column;
  DiskRef data, sizes, memo;
  std::vector<DiskRef> largeItems;
};

// Says whether a range of the committed state holds exactly these bytes.
using SameOnDisk = std::function<bool(const DiskRef& committed, const std::string& bytes)>;

class Planner {
 public:
  Planner(FreeSpace* space, bool bigEndian, SameOnDisk sameOnDisk)
      : space_(space), bigEndian_(bigEndian), sameOnDisk_(std::move(sameOnDisk)) {}

  std::vector<Piece> pieces;
  std::vector<DiskRef> used;
  int64_t top = kMarkSize;
  bool overflow = false;

  DiskRef Place(std::string bytes) {
    DiskRef ref;
    if (Allocate(int64_t(bytes.size()), &ref)) pieces.push_back(Piece{ref.position, std::move(bytes)});
    return ref;
  }

  // Space for an int column whose bytes are made when the piece is written.
  DiskRef PlaceToPack(const Column* column, int64_t rows, int64_t size) {
    DiskRef ref;
    if (Allocate(size, &ref)) {
      Piece piece{ref.position, std::string()};
      piece.packLater = column;
      piece.rows = rows;
      pieces.push_back(std::move(piece));
    }
    return ref;
  }

  // A column written again with the bytes it already has on disk (every cell
  // assignment marks a column, even of an equal value) keeps its committed
  // range: nothing is written and no new space is taken, which keeps files
  // from growing by columns that did not change.
  DiskRef PlaceOrKeep(std::string bytes, const DiskRef& committed) {
    if (committed.size > 0 && committed.size == int64_t(bytes.size()) && sameOnDisk_(committed, bytes)) {
      used.push_back(committed);
      return committed;
    }
    return Place(std::move(bytes));
  }

  void Encode(Column* column, int64_t rows, ColumnLayout* out) {
    out->column = column;
    switch (column->type) {
      case 'I': {
        int64_t count = std::min<int64_t>(rows, int64_t(column->ints.size()));
        int64_t size = PackedSize(column->ints.data(), count, rows);
        if (column->data.size > 0 && column->data.size == size) {
          // It may hold what the file has: only its bytes can tell.
          std::string bytes;
          PackInts(column->ints.data(), count, rows, bigEndian_, &bytes);
          out->data = PlaceOrKeep(std::move(bytes), column->data);
        } else {
          out->data = PlaceToPack(column, rows, size);
        }
        return;
      }
      case 'D': {
        std::string bytes(size_t(8 * rows), '\0');
        int64_t count = std::min<int64_t>(rows, int64_t(column->doubles.size()));
        if (count == 0) {
          // all defaults
        } else if (bigEndian_ == kHostBigEndian) {
          std::memcpy(&bytes[0], column->doubles.data(), size_t(8 * count));
        } else {
          for (int64_t r = 0; r < count; ++r) {
            uint8_t raw[8];
            std::memcpy(raw, &column->doubles[size_t(r)], 8);
            for (int k = 0; k < 8; ++k) bytes[size_t(8 * r + k)] = char(raw[7 - k]);
          }
        }
        out->data = PlaceOrKeep(std::move(bytes), column->data);
        return;
      }
      default:
        EncodeItems(column, rows, out);
        return;
    }
  }

 private:
  // Space of that size in *ref; false when there is none to write (size 0,
  // or past what a file may hold, which sets overflow).
  bool Allocate(int64_t size, DiskRef* ref) {
    ref->size = size;
    if (size == 0) return false;
    ref->position = space_->Allocate(size);
    if (ref->position < 0 || ref->position + size > kMaxPosition) {
      overflow = true;
      ref->position = kMarkSize;
      return false;
    }
    top = std::max(top, ref->position + size);
    used.push_back(*ref);
    return true;
  }

  void EncodeItems(Column* column, int64_t rows, ColumnLayout* out) {
    const ItemStore& items = column->items;
    const int64_t count = std::min<int64_t>(rows, items.Count());
    std::vector<int32_t> sizes(size_t(count), 0);
    std::string data, memo;
    int64_t inlineBytes = 0;
    for (int64_t r = 0; r < count; ++r) {
      uint32_t size = items.Size(r);
      if (!IsLargeItem(size, rows)) inlineBytes += size;
    }
    data.reserve(size_t(inlineBytes));
    int64_t previousLarge = -1;
    for (int64_t r = 0; r < count; ++r) {
      uint32_t size = items.Size(r);
      if (size == 0) continue;
      if (IsLargeItem(size, rows)) {
        DiskRef ref = Place(std::string(items.Data(r), size));
        out->largeItems.push_back(ref);
        AppendVarint(&memo, r - previousLarge - 1);
        AppendRef(&memo, ref.size, ref.position);
        previousLarge = r;
      } else {
        data.append(items.Data(r), size);
        sizes[size_t(r)] = int32_t(size);
      }
    }
    bool hasData = !data.empty();
    out->data = PlaceOrKeep(std::move(data), column->data);
    if (hasData) {
      std::string packed;
      PackInts(sizes.data(), count, rows, bigEndian_, &packed);
      out->sizes = PlaceOrKeep(std::move(packed), column->sizes);
    }
    out->memo = Place(std::move(memo));
  }

  FreeSpace* space_;
  bool bigEndian_;
  SameOnDisk sameOnDisk_;
};

void AppendEntry(std::string* dir, const Column& column, const DiskRef& data, const DiskRef& sizes,
                 const DiskRef& memo) {
  AppendRef(dir, data.size, data.position);
  if (column.type == 'S' || column.type == 'B') {
    if (data.size > 0) AppendRef(dir, sizes.size, sizes.position);
    AppendRef(dir, memo.size, memo.position);
  }
}

// Free gaps relative to the base: [8, end-16) minus what the committed state
// and the mark chain use, then everything from the end on.
std::vector<DiskRef> FreeGaps(const DiskState& disk) {
  std::vector<DiskRef> taken = disk.used;
  for (int64_t mark : disk.chainMarks) taken.push_back(DiskRef{kMarkSize, mark - disk.base});
  std::sort(taken.begin(), taken.end(),
            [](const DiskRef& a, const DiskRef& b) { return a.position < b.position; });
  const int64_t relativeEnd = disk.fileEnd - disk.base;
  const int64_t limit = disk.hasCommit ? relativeEnd - kTailSize : kMarkSize;
  std::vector<DiskRef> gaps;
  int64_t cursor = kMarkSize;
  for (const DiskRef& t : taken) {
    if (t.size == 0) continue;
    int64_t start = std::min(t.position, limit);
    if (start > cursor) gaps.push_back(DiskRef{start - cursor, cursor});
    cursor = std::max(cursor, t.position + t.size);
  }
  if (limit > cursor) gaps.push_back(DiskRef{limit - cursor, cursor});
  int64_t tail = std::max<int64_t>(kMarkSize, relativeEnd);
  gaps.push_back(DiskRef{kUnbounded, tail});
  return gaps;
}

}  // namespace

bool StorageData::Commit() {
  if (!strategy.IsValid() || !writable || broken || !file) return false;
  bool changed = structureChanged;
  for (ViewData* v : views) changed = changed || v->dirty;
  auto dropTemporaries = [this] {
    for (ViewData* v : views) {
      auto& cols = v->columns;
      cols.erase(std::remove_if(cols.begin(), cols.end(), [](const std::unique_ptr<Column>& c) { return c->temporary; }),
                 cols.end());
      v->ColumnsChanged();
    }
  };
  // Nothing to write (a new file without views stays empty), unless the
  // committed state's mark was written without a sync that succeeded.
  const bool nothingNew = !changed || (!disk.hasCommit && views.empty());
  if (nothingNew) {
    dropTemporaries();
    structureChanged = false;
    if (!unsynced) return true;
  }
  // Readers opening meanwhile wait for the new state; a file that some
  // program ignoring the locks committed to is not ours to write over.
  ScopedFileLock committing(file.get(), LockByte::kState, LockMode::kExclusive, true);
  if (!committing.Held() || !FileShowsKnownState()) return false;
  if (nothingNew) return Resync();

  // Lay out children before parents: per view its columns, then its
  // directory; the TOC last.
  FreeSpace space(FreeGaps(disk));
  // Only ranges of the committed state may be kept: they are not free space.
  std::unordered_map<int64_t, int64_t> committedRanges;  // position -> size
  for (const DiskRef& r : disk.used)
    if (r.size > 0) committedRanges[r.position] = r.size;
  std::string onDisk;
  FileLayer* f = file.get();
  const int64_t committedBase = disk.base;
  auto sameOnDisk = [&](const DiskRef& committed, const std::string& bytes) {
    auto range = committedRanges.find(committed.position);
    if (!disk.hasCommit || range == committedRanges.end() || range->second != committed.size) return false;
    onDisk.resize(bytes.size());
    return f->Read(committedBase + committed.position, &onDisk[0], onDisk.size()) && onDisk == bytes;
  };
  Planner plan(&space, disk.bigEndian, sameOnDisk);
  std::vector<ColumnLayout> layouts;
  std::vector<DiskRef> directories(views.size());
  std::string toc;
  AppendVarint(&toc, 0);
  std::string description;
  for (size_t i = 0; i < views.size(); ++i) description += (i ? "," : "") + views[i]->Describe();
  AppendVarint(&toc, int64_t(description.size()));
  toc += description;
  AppendVarint(&toc, 1);
  for (size_t i = 0; i < views.size(); ++i) {
    ViewData* v = views[i];
    if (!v->dirty) {
      directories[i] = v->directory;
      for (auto& c : v->columns)
        if (!c->temporary) {
          plan.used.push_back(c->data);
          plan.used.push_back(c->sizes);
          plan.used.push_back(c->memo);
          plan.used.insert(plan.used.end(), c->largeItems.begin(), c->largeItems.end());
        }
      plan.used.push_back(v->directory);
    } else {
      std::string dir;
      AppendVarint(&dir, 0);
      AppendVarint(&dir, v->rows);
      for (auto& c : v->columns) {
        if (c->temporary) continue;
        ColumnLayout layout;
        layout.column = c.get();
        if (v->rows > 0 && c->dirty) {
          plan.Encode(c.get(), v->rows, &layout);
        } else if (v->rows > 0) {
          layout.data = c->data, layout.sizes = c->sizes, layout.memo = c->memo;
          layout.largeItems = c->largeItems;
          plan.used.push_back(c->data);
          plan.used.push_back(c->sizes);
          plan.used.push_back(c->memo);
          plan.used.insert(plan.used.end(), c->largeItems.begin(), c->largeItems.end());
        }
        if (v->rows > 0) AppendEntry(&dir, *c, layout.data, layout.sizes, layout.memo);
        layouts.push_back(std::move(layout));
      }
      directories[i] = plan.Place(std::move(dir));
    }
    AppendRef(&toc, directories[i].size, directories[i].position);
  }
  if (int64_t(toc.size()) > kMaxTocLength) return false;
  DiskRef tocRef = plan.Place(toc);
  if (plan.overflow) return false;

  const int64_t base = disk.base;
  const bool firstCommit = !disk.hasCommit;
  const int64_t startEnd = disk.fileEnd;
  const int64_t end = firstCommit ? std::max<int64_t>(startEnd, base + kMarkSize) : startEnd;

  // In place when everything fits below the tail and the tail's skip mark is
  // right; otherwise the file grows to a multiple of 8 past the new pieces.
  const bool inPlace = disk.hasCommit && disk.tailSkipOk && plan.top <= end - base - kTailSize;
  int64_t newEnd = end;
  if (!inPlace) {
    newEnd = std::max(base + plan.top + kTailSize, end + kTailSize);
    newEnd = (newEnd + 7) / 8 * 8;
    if (newEnd > kMaxPosition) return false;
  }

  // What a failure before the switch cuts the file back to: its length when
  // the old state was the last one written.
  const int64_t restoreEnd = startEnd;
  // A storage's first commit starts with its header alone: from then on the
  // mark chain of every intermediate file ends on that header, which reads as
  // the new, empty storage until the commit mark lands.
  if (firstCommit) {
    uint8_t provisional[kMarkSize];
    EncodeHeader(provisional, disk.bigEndian, 0);
    if (!file->Write(base, provisional, kMarkSize) || !file->Sync()) return FailBeforeSwitch(restoreEnd);
    disk.fileEnd = end;
  }

  bool ok = true;
  if (!inPlace) {
    // The file grows by the link back to the old tail alone, synced before
    // anything else: a write cut short leaves no mark the reader would take,
    // and is cut off again below; once the link is there, whatever of the
    // later writes lands, the file's last mark leads to the old state. The
    // skip mark to the header goes out with the pieces: it is read only once
    // the commit mark has replaced the link.
    uint8_t link[kMarkSize];
    EncodeSkipMark(link, newEnd - kMarkSize - end);
    ok = file->Write(newEnd - kMarkSize, link, kMarkSize) && file->Sync();
    std::string skip(kMarkSize, '\0');
    EncodeSkipMark(reinterpret_cast<uint8_t*>(&skip[0]), newEnd - kTailSize - base);
    plan.pieces.push_back(Piece{newEnd - kTailSize - base, std::move(skip)});
  }
  if (ok) {
    std::sort(plan.pieces.begin(), plan.pieces.end(),
              [](const Piece& a, const Piece& b) { return a.position < b.position; });
    std::string run;
    int64_t runStart = 0;
    auto flush = [&] {
      bool written = run.empty() || file->Write(base + runStart, run.data(), run.size());
      run.clear();
      return written;
    };
    for (Piece& p : plan.pieces) {
      if (!ok) break;
      if (p.packLater) {
        const Column* c = p.packLater;
        int64_t count = std::min<int64_t>(p.rows, int64_t(c->ints.size()));
        PackInts(c->ints.data(), count, p.rows, disk.bigEndian, &p.bytes);
      }
      if (!run.empty() && (p.position != runStart + int64_t(run.size()) || run.size() >= kWriteRun)) {
        ok = flush();
        if (!ok) break;
      }
      if (run.empty()) {
        runStart = p.position;
        if (p.bytes.size() >= kWriteRun) {
          ok = file->Write(base + p.position, p.bytes.data(), p.bytes.size());
          std::string().swap(p.bytes);
          continue;
        }
      }
      run += p.bytes;
      std::string().swap(p.bytes);  // each piece goes once written
    }
    ok = ok && flush() && file->Sync();
  }
  // The new state becomes the committed one.
  auto adopt = [&] {
    for (ColumnLayout& l : layouts) {
      l.column->data = l.data;
      l.column->sizes = l.sizes;
      l.column->memo = l.memo;
      l.column->largeItems = std::move(l.largeItems);
      l.column->dirty = false;
    }
    for (size_t i = 0; i < views.size(); ++i) {
      views[i]->directory = directories[i];
      views[i]->dirty = false;
      for (auto& c : views[i]->columns)
        if (!c->temporary) c->dirty = false;
    }
    dropTemporaries();
    structureChanged = false;
    disk.hasCommit = true;
    disk.toc = toc;
    disk.tocRef = tocRef;
    disk.used = std::move(plan.used);
  };

  const int64_t markAt = newEnd - kMarkSize;
  uint8_t previous[kMarkSize];
  if (!ok || !file->Read(markAt, previous, kMarkSize)) return FailBeforeSwitch(restoreEnd);

  uint8_t commitMark[kMarkSize];
  EncodeCommitMark(commitMark, tocRef.size, tocRef.position);
  if (!file->Write(markAt, commitMark, kMarkSize) || !file->Sync()) {
    // Whether the new mark, or part of it, reached the disk is not known:
    // the mark it replaces goes back, and once that is synced the commit
    // has not happened.
    if (file->Write(markAt, previous, kMarkSize) && file->Sync()) return FailBeforeSwitch(restoreEnd);
    // Where does the file stand now? Only the tail tells.
    const bool hadCommit = disk.hasCommit;
    const DiskRef oldToc = disk.tocRef;
    DiskRef found;
    if (!RescanTail(&found)) {
      broken = hadCommit;  // without a tail we know, no commit can be safe
      return false;
    }
    const bool isNew = found.position == tocRef.position && found.size == tocRef.size;
    const bool isOld = hadCommit ? found.position == oldToc.position && found.size == oldToc.size : found.size == 0;
    if (!isNew) {
      if (!isOld) broken = true;
      return false;
    }
    // The new state is what the file shows, but it may not be on the disk:
    // it is taken as the committed one, and the next commit writes and
    // syncs its mark again before it reports success.
    adopt();
    unsynced = true;
    return false;
  }

  // The commit is durable. The header's size field is informational (no
  // reader needs it), so a failure to rewrite it does not undo the commit.
  uint8_t header[kMarkSize];
  EncodeHeader(header, disk.bigEndian, newEnd - base);
  if (file->Write(base, header, kMarkSize)) file->Sync();
  adopt();
  unsynced = false;
  disk.fileEnd = newEnd;
  disk.chainMarks = {newEnd - kTailSize, newEnd - kMarkSize};
  disk.tailSkipOk = true;
  return true;
}

bool StorageData::FailBeforeSwitch(int64_t restoreEnd) {
  // Nothing of the new state is reachable. What this commit added past the
  // old end goes again, so that the file is the one last committed: a write
  // cut short may have left a partial mark at the end, which would hide
  // every state.
  int64_t size = file->Size();
  if (size > restoreEnd && file->Truncate(restoreEnd)) file->Sync();
  const bool hadCommit = disk.hasCommit;
  const DiskRef oldToc = disk.tocRef;
  DiskRef found;
  if (!RescanTail(&found)) {
    broken = hadCommit;
    return false;
  }
  const bool isOld = hadCommit ? found.position == oldToc.position && found.size == oldToc.size : found.size == 0;
  if (!isOld) broken = true;
  return false;
}

bool StorageData::Resync() {
  uint8_t mark[kMarkSize], header[kMarkSize];
  EncodeCommitMark(mark, disk.tocRef.size, disk.tocRef.position);
  EncodeHeader(header, disk.bigEndian, disk.fileEnd - disk.base);
  if (!file->Write(disk.fileEnd - kMarkSize, mark, kMarkSize) || !file->Sync()) return false;
  if (file->Write(disk.base, header, kMarkSize)) file->Sync();
  unsynced = false;
  return true;
}

void StorageData::AfterFailedCommit() {
  const DiskRef committed = disk.tocRef;
  DiskRef found;
  if (!file || !RescanTail(&found) || found.position != committed.position || found.size != committed.size)
    broken = disk.hasCommit;
}

bool StorageData::RescanTail(DiskRef* foundToc) {
  int64_t size = file->Size();
  if (size < 0) return false;
  FileLayer* f = file.get();
  auto readMark = [f, size](int64_t at, uint8_t* out) {
    return at >= 0 && at + kMarkSize <= size && f->Read(at, out, kMarkSize);
  };
  CommitLocation location = FindCommit(size, readMark);
  disk.fileEnd = size;
  if (!location.found) {
    // Only a storage that never committed may go on: everything in the
    // file is then its own debris.
    disk.chainMarks.clear();
    disk.tailSkipOk = false;
    *foundToc = DiskRef{};
    return !disk.hasCommit;
  }
  if (location.base != disk.base) return false;
  disk.chainMarks = location.chainMarks;
  *foundToc = DiskRef{location.tocLength, location.tocPosition};
  uint8_t mark[kMarkSize], expected[kMarkSize];
  EncodeSkipMark(expected, size - kTailSize - disk.base);
  disk.tailSkipOk = size - kTailSize >= disk.base && f->Read(size - kTailSize, mark, kMarkSize) &&
                    std::memcmp(mark, expected, kMarkSize) == 0;
  return true;
}

}  // namespace mk_internal
