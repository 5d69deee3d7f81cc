// storage_impl.cc: the driver-independent half of vd_StorageImpl: the
// process-wide table of open storages (one object per open file under any of
// its names, and per name for a storage without a file), opening through
// the registry, state and stable flag, commit, copy, destroy, the root node
// and closing when the last handle goes. Every member refuses an invalid
// storage before it reaches the driver, so a store that failed to open is
// never asked for anything.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include <sys/stat.h>

#include "internal/node_internal.h"
#include "internal/storage_internal.h"
#include "vandrel_impl.h"
#include "internal/node_objects.h"
#include "vd_hashtable.h"
#include "vd_storage_close.h"

namespace {

// The open-storage table: file or name key (below) -> vd_StorageImpl*,
// uncounted. Made on first use together with the driver registry, never
// freed.
vd_HashTable* openStorages = nullptr;
bool firstUseDone = false;
vd_StorageClosedListener closedListener = nullptr;

char* CopyText(const char* text) {
  if (!text) return nullptr;
  size_t length = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(length));
  if (copy) std::memcpy(copy, text, length);
  return copy;
}

void DeleteTable(vd_HashTable*& table) {
  if (!table) return;
  vd_DeleteHashTable(table);
  std::free(table);
  table = nullptr;
}

// Keys of the open-storage table. A storage with a file is known by the
// file's identity, so that every name of that file, from any working
// directory, gives it, and a name that has come to name another file does
// not. A storage without a file (its open failed) is known by its name, made
// absolute with the working directory of its open. The prefixes keep the
// two kinds apart.
std::string IdentityKey(unsigned long long device, unsigned long long inode) {
  return "file " + std::to_string(device) + ":" + std::to_string(inode);
}

std::string NameKey(const char* name) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(name, error);
  return "name " + (error ? std::string(name) : absolute.lexically_normal().string());
}

vd_StorageImpl* FindOpenStorage(const std::string& key) {
  vd_HashEntry* entry = vd_LookupHashEntry(openStorages, key.c_str());
  return entry ? static_cast<vd_StorageImpl*>(entry->value) : nullptr;
}

// The open storage of the file that name names now, or of name itself.
vd_StorageImpl* FindOpenStorageOf(const char* name, const std::string& nameKey) {
  struct stat named;
  if (::stat(name, &named) == 0) {
    if (vd_StorageImpl* open = FindOpenStorage(IdentityKey(named.st_dev, named.st_ino)))
      return open;
  }
  return FindOpenStorage(nameKey);
}

// Takes the storage out of the table, wherever it is entered.
void ForgetOpenStorage(const vd_StorageImpl* storage) {
  if (!openStorages) return;
  vd_HashSearch search;
  for (vd_HashEntry* entry = vd_FirstHashEntry(openStorages, &search); entry;
       entry = vd_NextHashEntry(&search)) {
    if (entry->value == storage) {
      vd_DeleteHashEntry(entry);
      return;
    }
  }
}

}  // namespace

// Shared with GetStorageVersionInfo: the registry and the open-storage table
// come into being together, once per process.
void vd_StorageFirstUse() {
  if (firstUseDone) return;
  firstUseDone = true;
  vd_InitializeStorageRegistry();
  openStorages = vd_NewHashTable(VD_HASHTEXTKEYS);
}

vd_StorageImpl* vd_StorageImpl::GetStorage(const char* storageName, const char* driverName,
                                           int state, int permissions) {
  vd_StorageFirstUse();
  if (!openStorages || !storageName || !driverName) return nullptr;
  // An open file or name is shared whatever driver, state and permissions
  // are asked.
  const std::string nameKey = NameKey(storageName);
  if (vd_StorageImpl* open = FindOpenStorageOf(storageName, nameKey)) return open;

  vd_StorageConstructor construct = vd_GetStorageConstructor(driverName);
  vd_StorageImpl* storage = construct ? construct(storageName, state, permissions) : nullptr;
  if (!storage) return nullptr;
  unsigned long long device = 0, inode = 0;
  const std::string key =
      storage->DriverFileIdentity(device, inode) ? IdentityKey(device, inode) : nameKey;
  int isNew = 0;
  vd_HashEntry* entry = vd_EnterHashEntry(openStorages, key.c_str(), &isNew);
  // The name came to name an open storage's file while the driver opened
  // it: that storage is the file's. (The new object never had a handle.)
  if (!entry || !isNew) {
    delete storage;
    return entry ? static_cast<vd_StorageImpl*>(entry->value) : nullptr;
  }
  entry->value = storage;
  storage->RecordTimeStamp(VD_TSOPENED);
  return storage;
}

vd_StorageImpl* vd_StorageImpl::GetFirstStorageImpl() {
  if (!openStorages) return nullptr;
  vd_HashSearch search;
  for (vd_HashEntry* entry = vd_FirstHashEntry(openStorages, &search); entry;
       entry = vd_NextHashEntry(&search)) {
    if (entry->value) return static_cast<vd_StorageImpl*>(entry->value);
  }
  return nullptr;
}

vd_StorageImpl* vd_StorageImpl::GetNextStorageImpl(vd_StorageImpl* storage) {
  if (!openStorages || !storage) return nullptr;
  vd_HashSearch search;
  bool found = false;
  for (vd_HashEntry* entry = vd_FirstHashEntry(openStorages, &search); entry;
       entry = vd_NextHashEntry(&search)) {
    if (!entry->value) continue;
    if (found) return static_cast<vd_StorageImpl*>(entry->value);
    if (entry->value == storage) found = true;
  }
  return nullptr;
}

vd_StorageImpl::vd_StorageImpl(const char* storageName, const char* driverName, int permissions)
    : stable(true),
      nodeTable(nullptr),
      vertexTable(nullptr),
      nameTable(nullptr),
      callbackTable(nullptr),
      destroyed(false),
      gcStates(nullptr),
      gcStateCount(0),
      timeStamp(0),
      eventStamps(),
      driverName(CopyText(driverName)),
      closing(false),
      spareVertexMemory(nullptr),
      callbackMask(0),
      state(0),
      permissions(permissions),
      storageName(CopyText(storageName)) {
  InitializeNameHash();
  InitializeNodeHash();
  InitializeVertexHash();
  InitializeCallbackHash();
}

// The names go with the object, also when a driver deletes a storage that
// never reached the open-storage table.
vd_StorageImpl::~vd_StorageImpl() {
  delete nodeTable;
  nodeTable = nullptr;
  DeleteTable(vertexTable);
  DeleteTable(nameTable);
  DeleteTable(callbackTable);
  std::free(gcStates);
  gcStates = nullptr;
  gcStateCount = 0;
  std::free(driverName);
  std::free(storageName);
  ::operator delete(spareVertexMemory);
}

void vd_StorageImpl::NotReferenced() {
  // A storage-changed callback of the commit at close wraps this storage at
  // count 0 and drops it again; that must not start a second close.
  if (closing) return;
  closing = true;
  vd_CommitAtClose(this, false);
  // A callback kept a handle (or opened the name again): the storage stays
  // open, with its objects, and closes when that handle goes.
  if (RefCount() > 0) {
    closing = false;
    return;
  }
  HashCleanup();
  delete nodeTable;
  nodeTable = nullptr;
  DeleteTable(vertexTable);
  DeleteTable(nameTable);
  DeleteTable(callbackTable);
  if (IsValid()) DriverDoGC(VD_GCRAUTOMATIC);

  ForgetOpenStorage(this);
  // As a handle of this storage names it; the listener hears once the
  // object, its callbacks and its file are gone.
  const long uid = static_cast<long>(reinterpret_cast<intptr_t>(static_cast<vd_RefCounter*>(this)));
  vd_StorageClosedListener listener = closedListener;
  delete this;
  if (listener) listener(uid);
}

void vd_SetStorageClosedListener(vd_StorageClosedListener listener) { closedListener = listener; }

void vd_CommitAtClose(vd_StorageImpl* storage, bool evenIfStable) {
  if (!(storage->GetPermissions() & VD_PERMCOMMIT) || !(storage->GetState() & VD_COMMITATCLOSE))
    return;
  if (storage->IsStable() && !evenIfStable) return;
  if (!storage->IsValid() || !storage->DriverCommit()) return;
  storage->MarkStable();
  storage->RecordTimeStamp(VD_TSCOMMITTED);
}

void vd_StorageImpl::CleanUp() {
  vd_CommitAtClose(this, false);
  HashCleanup();
}

bool vd_StorageImpl::IsValid() const { return !destroyed && DriverIsValid(); }

vd_RefKind vd_StorageImpl::Kind() const { return VD_RKSTORAGE; }

int vd_StorageImpl::SetState(int newState) {
  int previous = state;
  state = newState;
  return previous;
}

int vd_StorageImpl::GetState() const { return state; }

int vd_StorageImpl::GetPermissions() const { return permissions; }

bool vd_StorageImpl::IsStable() const { return stable; }

bool vd_StorageImpl::IsUnstable() const { return !stable; }

void vd_StorageImpl::MarkUnstable() {
  if (!stable) return;
  stable = false;
  RecordTimeStamp(VD_ECCHANGESTG);
  if (HasCallbacks(VD_ECCHANGESTG))
    CauseEventInternal(VD_ECCHANGESTG, this, reinterpret_cast<void*>(0));
}

void vd_StorageImpl::MarkStable() {
  if (stable) return;
  stable = true;
  RecordTimeStamp(VD_ECCHANGESTG);
  if (HasCallbacks(VD_ECCHANGESTG))
    CauseEventInternal(VD_ECCHANGESTG, this, reinterpret_cast<void*>(1));
}

bool vd_StorageImpl::Commit() {
  if (!(permissions & VD_PERMCOMMIT) || !IsValid()) return false;
  // The collection before the commit and the stable flag fire events.
  vd_StorageInUse hold(this);
  if (!DriverCommit()) return false;
  MarkStable();
  RecordTimeStamp(VD_TSCOMMITTED);
  return true;
}

bool vd_StorageImpl::CopyTo(vd_StorageImpl* target) {
  // Copying onto itself would clear the source before reading it.
  if (!target || target == this) return false;
  if ((target->permissions & (VD_PERMMODIFY | VD_PERMCOPYTARGET)) !=
      (VD_PERMMODIFY | VD_PERMCOPYTARGET))
    return false;
  if (!(permissions & VD_PERMCOPYSOURCE)) return false;
  if (!IsValid() || !target->IsValid()) return false;
  // The target's clean-up commit fires its callbacks, which may drop or
  // delete either storage.
  vd_StorageInUse holdSource(this);
  vd_StorageInUse holdTarget(target);
  if (!DriverCopyTo(target)) return false;
  target->MarkUnstable();
  target->RecordTimeStamp(VD_TSCOPYRECEIVED);
  RecordTimeStamp(VD_TSCOPIEDFROM);
  return true;
}

void vd_StorageImpl::Destroy() {
  if (destroyed) return;
  // Only a store that opened, may be changed and was opened for writing is
  // removed: a read-only or unopened file is never unlinked.
  bool removeStore =
      (permissions & VD_PERMMODIFY) && (permissions & VD_PERMCOMMIT) && DriverIsValid();
  destroyed = true;
  if (removeStore) {
    DriverDestroy();
  } else {
    HashCleanup();
  }
  // Its name and file are free for a new storage at once, although this
  // one stays (invalid) until its last handle goes.
  ForgetOpenStorage(this);
}

const char* vd_StorageImpl::GetName() const { return storageName; }

const char* vd_StorageImpl::GetDriver() const { return driverName; }

void vd_StorageImpl::DoGC() {
  if (!(permissions & VD_PERMMODIFY) || !IsValid()) return;
  vd_StorageInUse hold(this);  // the collector fires detach events
  DriverDoGC(VD_GCREXPLICIT);
  MarkUnstable();
}

void vd_StorageImpl::DoPartialGC() {
  if (!(permissions & VD_PERMMODIFY) || !IsValid()) return;
  vd_StorageInUse hold(this);
  DriverDoGC(VD_GCRAUTOMATIC);
  MarkUnstable();
}

bool vd_StorageImpl::NeedsGC() { return IsValid() && DriverNeedsGC(); }

void vd_StorageImpl::SetNeedsGC(bool needsGC) {
  if (!(permissions & VD_PERMMODIFY) || !IsValid()) return;
  DriverSetNeedsGC(needsGC);
}

int vd_StorageImpl::GetRootNodeID() { return IsValid() ? DriverGetRootNodeID() : VD_NODENOTFOUND; }

bool vd_StorageImpl::IsRootNodeID(int nodeID) { return IsValid() && DriverIsRootNodeID(nodeID); }

bool vd_StorageImpl::SetRootNodeID(int nodeID) {
  if (!(permissions & VD_PERMMODIFY) || !IsValid()) return false;
  vd_StorageInUse hold(this);
  if (!DriverSetRootNodeID(nodeID)) return false;
  MarkUnstable();
  RecordTimeStamp(VD_TSROOTSET);
  return true;
}

vd_NodeImpl* vd_StorageImpl::GetRootNode() {
  if (!IsValid()) return nullptr;
  return FindOrCreateNode(DriverGetRootNodeID());
}

bool vd_StorageImpl::SetRootNode(vd_NodeImpl* node) {
  if (!(permissions & VD_PERMMODIFY) || !IsValid()) return false;
  // A node of another storage would name a row of the wrong file.
  if (!node || !node->IsValid() || node->GetStorage() != this) return false;
  vd_StorageInUse hold(this);
  int oldRootID = DriverGetRootNodeID();
  if (!DriverSetRootNodeID(node->GetUniqueID())) return false;
  MarkUnstable();
  RecordTimeStamp(VD_TSROOTSET);
  // A storage-changed callback may have deleted the storage.
  if (!IsValid()) return true;
  if (oldRootID >= 0 && DriverIsDetachedNode(oldRootID) && !IsReferencedNode(oldRootID)) {
    DriverSetNeedsGC(true);
    if (state & VD_AUTOGC) {
      DriverDoGC(VD_GCRAUTOMATIC);
      MarkUnstable();
    }
  }
  return true;
}

vd_VertexImpl* vd_StorageImpl::FindNextVertex(int vertexID, vd_VisitMethod method, int filter,
                                              int nameID, int nodeID, int parentID,
                                              vd_VertexType type, vd_DetachChoice choice) {
  if (!IsValid()) return nullptr;
  return DriverFindNextVertex(vertexID, method, filter, nameID, nodeID, parentID, type, choice);
}

vd_NodeImpl* vd_StorageImpl::FindNextNode(int nodeID) {
  return IsValid() ? DriverFindNextNode(nodeID) : nullptr;
}

bool vd_StorageImpl::GetStatistic(vd_Space space, vd_SpaceStat stat, int& value) {
  return IsValid() && DriverGetStatistic(space, stat, value);
}

int vd_StorageImpl::HashCode() { return IsValid() ? DriverHashCode() : 0; }
