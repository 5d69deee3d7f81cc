// registry.cc: the process-wide registry of storage drivers: driver names,
// matched byte for byte, to each driver's constructor and version getter. Made
// on first use with the built-in driver under VD_METAKIT and never freed. A name
// is registered only together with its record; the registry never calls a driver.
#include <new>

#include "vandrel.h"
#include "vandrel_impl.h"
#include "vd_hashtable.h"

namespace {

struct DriverRecord {
  vd_StorageConstructor constructor;
  vd_StorageVersionGetter versionGetter;
};

bool registryInitialized = false;
vd_HashTable* registry = nullptr;  // driver name -> DriverRecord*

// A record whose allocation fails takes its entry with it, so that the name
// stays free for a retry instead of existing with no functions.
bool EnterDriver(const char* driverName, vd_StorageConstructor constructor,
                 vd_StorageVersionGetter versionGetter) {
  int isNew = 0;
  vd_HashEntry* entry = vd_EnterHashEntry(registry, driverName, &isNew);
  if (!entry || !isNew) return false;
  DriverRecord* record = new (std::nothrow) DriverRecord;
  if (!record) {
    vd_DeleteHashEntry(entry);
    return false;
  }
  record->constructor = constructor;
  record->versionGetter = versionGetter;
  entry->value = record;
  return true;
}

const DriverRecord* FindDriver(const char* driverName) {
  if (!driverName) return nullptr;
  vd_HashEntry* entry = vd_LookupHashEntry(registry, driverName);
  return entry ? static_cast<const DriverRecord*>(entry->value) : nullptr;
}

}  // namespace

void vd_InitializeStorageRegistry() {
  if (registryInitialized) return;
  registry = vd_NewHashTable(VD_HASHTEXTKEYS);
  if (!registry) return;  // the heap is exhausted: try again at the next call
  registryInitialized = true;
  EnterDriver(VD_METAKIT, vd_MetakitStorageConstructor, vd_MetakitStorageVersionInfo);
}

bool vd_RegisterStorageFunctions(vd_StorageConstructor constructor,
                                 vd_StorageVersionGetter versionGetter, const char* driverName) {
  vd_InitializeStorageRegistry();
  // A driver that cannot build a storage, or has no name to be asked for by,
  // would only stand in the way of a real one.
  if (!constructor || !driverName || !*driverName) return false;
  return EnterDriver(driverName, constructor, versionGetter);
}

bool vd_UnregisterStorageFunctions(const char* driverName) {
  vd_InitializeStorageRegistry();
  if (!driverName) return false;
  vd_HashEntry* entry = vd_LookupHashEntry(registry, driverName);
  if (!entry) return false;
  delete static_cast<DriverRecord*>(entry->value);
  vd_DeleteHashEntry(entry);
  return true;
}

vd_StorageConstructor vd_GetStorageConstructor(const char* driverName) {
  vd_InitializeStorageRegistry();
  const DriverRecord* record = FindDriver(driverName);
  return record ? record->constructor : nullptr;
}

vd_StorageVersionGetter vd_GetStorageVersionGetter(const char* driverName) {
  vd_InitializeStorageRegistry();
  const DriverRecord* record = FindDriver(driverName);
  return record ? record->versionGetter : nullptr;
}

bool vd_NamedDriverExists(const char* driverName) {
  vd_InitializeStorageRegistry();
  return driverName && vd_LookupHashEntry(registry, driverName) != nullptr;
}
