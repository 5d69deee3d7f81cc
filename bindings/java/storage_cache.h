// storage_cache.h: the Java binding's table of open storages. Java names a
// storage by (index, generation); each registration holds one counted
// reference on its storage until its entry is cleared or reused. The table
// takes no lock itself: the caller holds the binding's lock around every call.
#ifndef VDJAVA_STORAGE_CACHE_H
#define VDJAVA_STORAGE_CACHE_H

#include <vector>

#include "vandrel.h"

namespace vdjava {

// Why a (index, generation) pair does not resolve.
enum class CacheStatus {
  kOk,
  kNegativeIndex,
  kIndexOutOfRange,
  kInvalidStorage,
  kIncorrectGeneration
};

// The fixed text Java sees for a status other than kOk.
const char* CacheStatusMessage(CacheStatus status);

class StorageCache {
 public:
  static constexpr int kGrowth = 128;

  StorageCache();
  StorageCache(const StorageCache&) = delete;
  StorageCache& operator=(const StorageCache&) = delete;

  int Capacity() const;

  // Copies the entry's handle into storage when the entry is registered, its
  // storage valid and its generation the one given.
  CacheStatus Get(int index, int generation, vd_Storage& storage) const;

  // The generation of a registered entry whose storage is valid.
  CacheStatus GenerationOf(int index, int& generation) const;

  // Registers storage in the lowest free entry, growing the table by kGrowth
  // entries when none is free; -1 when the table cannot grow.
  int Add(const vd_Storage& storage);

  // Drops the registration that (index, generation) names, whether or not
  // its storage is still valid: a storage deleted through another entry must
  // not pin this one. Dropping the last reference closes the storage.
  CacheStatus Clear(int index, int generation);

  // The lowest index above lastIndex whose storage is valid, or -1; any
  // lastIndex below -1 starts from the beginning.
  int NextValid(int lastIndex) const;

  // Empties every entry and restarts generations at 0.
  void Reset();

  // The generation the next registration starts from; for tests of wrapping.
  void SetNextGeneration(int generation);

 private:
  struct Entry {
    vd_Storage storage;
    int generation = 0;
    bool registered = false;  // holds a registration, valid storage or not
    bool everUsed = false;    // generation names a past registration
  };

  bool IsFree(const Entry& entry) const;
  CacheStatus Check(int index) const;

  std::vector<Entry> entries;
  int nextGeneration;
};

}  // namespace vdjava

#endif  // VDJAVA_STORAGE_CACHE_H
