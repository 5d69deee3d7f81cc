// Commit: encodes changed columns, places them in space the committed state
// does not use (a column whose bytes came out unchanged keeps its place), and
// switches to the new state with one 8-byte write of the
// commit mark. At every instant the file's last mark leads to a complete
// committed state, so a crash leaves the old or the new one. Writes and
// layout are linear in what changed.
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
};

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
    ref.size = int64_t(bytes.size());
    if (ref.size == 0) return ref;
    ref.position = space_->Allocate(ref.size);
    if (ref.position < 0 || ref.position + ref.size > kMaxPosition) {
      overflow = true;
      ref.position = kMarkSize;
      return ref;
    }
    top = std::max(top, ref.position + ref.size);
    used.push_back(ref);
    pieces.push_back(Piece{ref.position, std::move(bytes)});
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
        std::string bytes;
        int64_t count = std::min<int64_t>(rows, int64_t(column->ints.size()));
        PackInts(column->ints.data(), count, rows, bigEndian_, &bytes);
        out->data = PlaceOrKeep(std::move(bytes), column->data);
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
  if (!changed || (!disk.hasCommit && views.empty())) {
    dropTemporaries();
    structureChanged = false;
    return true;  // nothing to write; a new file without views stays empty
  }
  // Readers opening meanwhile wait for the new state; a file that some
  // program ignoring the locks committed to is not ours to write over.
  ScopedFileLock committing(file.get(), LockByte::kState, LockMode::kExclusive, true);
  if (!committing.Held() || !FileShowsKnownState()) return false;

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

  // A storage's first commit starts with its header alone: from then on the
  // mark chain of every intermediate file ends on that header, which reads as
  // the new, empty storage until the commit mark lands.
  const int64_t base = disk.base;
  if (!disk.hasCommit) {
    uint8_t provisional[kMarkSize];
    EncodeHeader(provisional, disk.bigEndian, 0);
    if (!file->Write(base, provisional, kMarkSize) || !file->Sync()) {
      DiskRef found;
      RescanTail(&found);
      return false;
    }
    disk.fileEnd = std::max<int64_t>(disk.fileEnd, base + kMarkSize);
  }
  const int64_t end = disk.fileEnd;

  // In place when everything fits below the tail and the tail's skip mark is
  // right; otherwise the file grows to a multiple of 8 past the new pieces.
  const bool inPlace = disk.hasCommit && disk.tailSkipOk && plan.top <= end - base - kTailSize;
  int64_t newEnd = end;
  if (!inPlace) {
    newEnd = std::max(base + plan.top + kTailSize, end + kTailSize);
    newEnd = (newEnd + 7) / 8 * 8;
    if (newEnd > kMaxPosition) return false;
  }
  uint8_t header[kMarkSize];
  EncodeHeader(header, disk.bigEndian, newEnd - base);

  bool ok = true;
  if (!inPlace) {
    // New tail first: a skip mark to the header, then a link back to the old
    // tail, so that until the commit mark lands the old state is what reads.
    uint8_t tail[kTailSize];
    EncodeSkipMark(tail, newEnd - kTailSize - base);
    EncodeSkipMark(tail + kMarkSize, newEnd - kMarkSize - end);
    ok = file->Write(newEnd - kTailSize, tail, kTailSize) && file->Sync();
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
      if (!run.empty() && (p.position != runStart + int64_t(run.size()) || run.size() >= kWriteRun)) {
        ok = flush();
        if (!ok) break;
      }
      if (run.empty()) {
        runStart = p.position;
        if (p.bytes.size() >= kWriteRun) {
          ok = file->Write(base + p.position, p.bytes.data(), p.bytes.size());
          continue;
        }
      }
      run += p.bytes;
    }
    ok = ok && flush() && file->Sync();
  }
  bool switched = false;
  if (ok) {
    uint8_t commitMark[kMarkSize];
    EncodeCommitMark(commitMark, tocRef.size, tocRef.position);
    switched = file->Write(newEnd - kMarkSize, commitMark, kMarkSize);
    ok = switched && file->Sync();
  }
  if (ok) ok = file->Write(base, header, kMarkSize) && file->Sync();

  if (!ok) {
    // Where does the file stand now? Only the tail tells.
    const bool hadCommit = disk.hasCommit;
    const DiskRef oldToc = disk.tocRef;
    DiskRef found;
    if (!RescanTail(&found)) {
      broken = hadCommit;  // without a tail we know, no commit can be safe
      return false;
    }
    bool isNew = switched && found.position == tocRef.position && found.size == tocRef.size;
    bool isOld = hadCommit && found.position == oldToc.position && found.size == oldToc.size;
    if (!isNew) {
      bool stillNew = !hadCommit && found.size == 0;  // nothing committed yet, nothing lost
      if (!isOld && !stillNew) broken = true;
      return false;
    }
  }

  // The new state is the committed one.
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
  if (ok) {
    disk.fileEnd = newEnd;
    disk.chainMarks = {newEnd - kTailSize, newEnd - kMarkSize};
    disk.tailSkipOk = true;
  }
  return ok;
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
