// c4_Storage: opening a file (its structure only, under the locks of
// file_lock.h: columns are read on first use), the description, GetAs
// restructuring and the entry to Commit. A file that is not a sound storage,
// or that another writer holds, is refused and from then on never read or
// written.
#include <algorithm>
#include <cstring>
#include <new>

#include "internal/mk_format.h"
#include "internal/mk_storage_data.h"

namespace mk_internal {

StorageData::StorageData(const char* fileName, int mode) {
  writable = mode >= 1;
  OpenResult result = OpenResult::kFailed;
  std::shared_ptr<FileLayer> opened = fileName ? OpenFile(fileName, writable, &result) : nullptr;
  if (!opened) return;  // missing (read-only) or unopenable: invalid, nothing created
  // A writer holds its lock until it closes; a reader holds the state lock
  // while it reads the structure, so that no commit changes the file under
  // it, and the readers' lock until it closes, so that commits leave its
  // state's columns where they lie.
  if (writable && !opened->Lock(LockByte::kWriter, LockMode::kExclusive, false)) return;
  ScopedFileLock reading(writable ? nullptr : opened.get(), LockByte::kState, LockMode::kShared,
                         true);
  if (!writable && !reading.Held()) return;
  int64_t size = opened->Size();
  if (size < 0 || size > kMaxPosition) return;
  try {
    source = std::make_shared<FileSource>();
    source->file = opened;
    source->owner = this;
    if (!LoadStructure(source, size, &views, &disk, this) ||
        !CheckRollbackRecord(opened.get(), size)) {
      for (ViewData* v : views) {
        v->storage = nullptr;
        v->DecRef();
      }
      views.clear();
      source.reset();
      return;
    }
    if (!writable && (!opened->Lock(LockByte::kReaders, LockMode::kShared, true) ||
                      (disk.hasCommit && !opened->Lock(StateSlot(disk.tocRef.position,
                                                                 disk.tocRef.size),
                                                       LockMode::kShared, true)))) {
      for (ViewData* v : views) {
        v->storage = nullptr;
        v->DecRef();
      }
      views.clear();
      source.reset();
      return;
    }
    file = opened;
    // Readers already open may hold states older than the one read here,
    // whose space this storage cannot know.
    if (writable) readersBeforeOpen = OthersMayRead();
  } catch (const std::bad_alloc&) {
    return;
  }
  strategy.file_ = file.get();
  SetValid(true);
}

bool StorageData::CheckRollbackRecord(FileLayer* opened, int64_t size) {
  OpenResult result = OpenResult::kFailed;
  std::unique_ptr<FileLayer> side = opened->OpenSideFile(false, &result);
  if (result == OpenResult::kMissing) return true;
  if (!side) return false;
  const int64_t length = side->Size();
  // A record holds less than the file it rolls back.
  if (length < 0 || length > 2 * kMaxPosition) return false;
  std::string bytes(size_t(length), '\0');
  if (length > 0 && !side->Read(0, &bytes[0], bytes.size())) return false;
  RollbackRecord record;
  bool applies = record.Decode(bytes) && disk.hasCommit &&
                 record.Shows(disk.base, size, disk.tocRef.position, disk.tocRef.size, disk.toc);
  for (const SavedRange& r : record.ranges)
    applies = applies && r.position >= disk.base + kMarkSize &&
              r.position + int64_t(r.bytes.size()) <= size - kTailSize;
  if (!writable) {
    if (applies) source->overlay = std::move(record.ranges);
    return true;
  }
  // Played back before the record goes, so that a crash in between plays
  // it back again; a record left behind could one day match a later state.
  if (applies) {
    for (const SavedRange& r : record.ranges)
      if (!opened->Write(r.position, r.bytes.data(), r.bytes.size())) return false;
    if (!opened->Sync()) return false;
  }
  return side->RemoveName();
}

StorageData::~StorageData() {
  // A side file without a live record goes; one with a live record stays
  // for the next open to settle.
  if (rollbackFile && !rollbackLive && !rollbackNeeded) rollbackFile->RemoveName();
  // Views may outlive the storage and still read what the file holds.
  if (source) source->owner = nullptr;
  for (ViewData* v : views) {
    v->storage = nullptr;
    v->DecRef();
  }
  ForgetDroppedViews();
}

void StorageData::ForgetDroppedViews() {
  for (ViewData* v : dropped) v->DecRef();
  dropped.clear();
}

ViewData* StorageData::FindView(const std::string& name) const {
  for (ViewData* v : views)
    if (NamesEqual(v->name, name)) return v;
  return nullptr;
}

c4_View StorageData::GetAs(const char* text) {
  std::string name;
  std::vector<PropertyDecl> props;
  bool hasBrackets = false;
  if (!text || !ParseViewDescription(text, true, &name, &props, &hasBrackets)) return c4_View();
  ViewData* view = FindView(name);
  // Columns about to leave the structure still hold committed large items
  // that the next commit must not overwrite before it lands: where they lie
  // is learnt first. (A failure fails the storage, which then commits no more.)
  if (!hasBrackets) {
    if (view) {
      if (writable) LearnLargeItems();
      // Its data goes at the next commit; until then it is kept, with this
      // storage's reference, for a GetAs that names it again. Handles on the
      // view then keep it in memory only: what it still reads from the file
      // is read now.
      if (view->refs > 1) {
        for (auto& c : view->columns) c->Materialise();
        view->ColumnsChanged();
      }
      views.erase(std::find(views.begin(), views.end(), view));
      view->storage = nullptr;
      dropped.push_back(view);
      structureChanged = true;
    }
    return c4_View();
  }
  bool namedAgain = false;
  if (!view) {
    // Named again before the commit: the dropped view comes back, at the end
    // of the list as any added view, with its rows and values.
    auto again = std::find_if(dropped.begin(), dropped.end(),
                              [&name](const ViewData* v) { return NamesEqual(v->name, name); });
    if (again != dropped.end()) {
      view = *again;
      dropped.erase(again);
      view->storage = this;
      view->name = name;  // a new entry of the description, as given
      views.push_back(view);
      structureChanged = true;
      namedAgain = true;
    }
  }
  if (!view) {
    view = new ViewData(this);
    view->IncRef();
    view->name = name;
    for (const PropertyDecl& p : props) {
      const char* spelling;
      view->AddColumn(InternFolded(p.name.c_str(), &spelling), p.type, p.name.c_str(), false);
    }
    views.push_back(view);
    structureChanged = true;
    return c4_View(view);
  }

  bool same = NamesEqual(view->name, name) && int(props.size()) == view->NumDescribed();
  for (size_t i = 0; same && i < props.size(); ++i) {
    const Column& c = *view->columns[i];
    // A view named again is a new entry: its properties as spelt now.
    same = (namedAgain ? c.name == props[i].name : NamesEqual(c.name, props[i].name)) &&
           c.type == props[i].type;
  }
  if (same) return c4_View(view);
  if (writable) LearnLargeItems();

  // Restructure: named properties in the new order (keeping values where the
  // name and type match), the others become temporary until the next commit.
  std::vector<std::unique_ptr<Column>> old = std::move(view->columns);
  std::vector<std::unique_ptr<Column>> fresh;
  for (const PropertyDecl& p : props) {
    const char* spelling;
    int id = InternFolded(p.name.c_str(), &spelling);
    auto match = std::find_if(old.begin(), old.end(), [id](const std::unique_ptr<Column>& c) {
      return c && c->prop == id;
    });
    std::unique_ptr<Column> column;
    if (match != old.end() && (*match)->type == p.type) {
      column = std::move(*match);
    } else {
      if (match != old.end()) match->reset();  // same name, other type: the old values go
      column = std::make_unique<Column>();
      column->prop = id;
      column->type = p.type;
    }
    column->name = p.name;
    column->temporary = false;
    fresh.push_back(std::move(column));
  }
  for (auto& c : old)
    if (c) {
      c->temporary = true;
      fresh.push_back(std::move(c));
    }
  view->columns = std::move(fresh);
  view->ColumnsChanged();
  view->name = name;
  view->dirty = true;
  structureChanged = true;
  return c4_View(view);
}

}  // namespace mk_internal

bool c4_Strategy::FileIdentity(unsigned long long* device, unsigned long long* inode) const {
  mk_internal::FileIdentity identity;
  if (!file_ || !file_->Identity(&identity)) return false;
  *device = identity.device;
  *inode = identity.inode;
  return true;
}

bool c4_Strategy::RemoveFile() { return file_ && file_->RemoveName(); }

namespace mk_internal {

void FailStorage(StorageData* storage) {
  if (!storage) return;
  if (storage->source) storage->source->Fail();
  storage->SetValid(false);
}

}  // namespace mk_internal

namespace {

// The strategy of a storage that could not even be set up: invalid.
c4_Strategy* NoStorageStrategy() {
  static c4_Strategy strategy;
  return &strategy;
}

}  // namespace

// Out of memory, the storage is invalid and has no data: every call then
// does nothing and fails.
c4_Storage::c4_Storage(const char* fileName, int mode) : data_(nullptr) {
  try {
    data_ = new mk_internal::StorageData(fileName, mode);
  } catch (const std::bad_alloc&) {
    data_ = nullptr;
  }
  strategy_ = data_ ? &data_->strategy : NoStorageStrategy();
}

c4_Storage::~c4_Storage() { delete data_; }

const char* c4_Storage::Description(const char* name) {
  if (!data_) return name ? nullptr : "";
  std::string& out = data_->description;
  return mk_internal::GuardStorage(data_, name ? nullptr : "", [&]() -> const char* {
    out.clear();
    if (!name) {
      for (size_t i = 0; i < data_->views.size(); ++i)
        out += (i ? "," : "") + data_->views[i]->Describe();
      return out.c_str();
    }
    mk_internal::ViewData* view = data_->FindView(name);
    if (!view) return nullptr;
    out = view->Describe();
    out = out.substr(view->name.size() + 1, out.size() - view->name.size() - 2);
    return out.c_str();
  });
}

c4_View c4_Storage::GetAs(const char* description) {
  if (data_) {
    try {
      return data_->GetAs(description);
    } catch (const std::bad_alloc&) {
      // Part way through a restructuring the views may be half changed.
      mk_internal::FailStorage(data_);
      for (mk_internal::ViewData* view : data_->views) view->AfterOutOfMemory();
    }
  }
  return c4_View();
}

bool c4_Storage::Commit(bool) {
  if (!data_) return false;
  try {
    if (!data_->Commit()) return false;
    data_->ForgetDroppedViews();
    return true;
  } catch (const std::bad_alloc&) {
    // The file is cut back to the committed state where it can be; the
    // storage itself is done with.
    data_->AfterFailedCommit();
    mk_internal::FailStorage(data_);
    return false;
  }
}
