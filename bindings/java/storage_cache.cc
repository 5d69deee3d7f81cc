// storage_cache.cc: the table of open storages behind the Java binding. It
// starts with 128 entries, grows by 128 and never shrinks; a reused entry
// always gets a generation it did not have before.
#include "storage_cache.h"

#include <limits.h>

#include <new>

namespace vdjava {

const char* CacheStatusMessage(CacheStatus status) {
  // Without a default label, a compiler can warn when a new status has no text. The return after
  // the switch covers values outside the enumeration.
  switch (status) {
    case CacheStatus::kOk:
      return "";
    case CacheStatus::kNegativeIndex:
      return "negative index";
    case CacheStatus::kIndexOutOfRange:
      return "index out of range";
    case CacheStatus::kInvalidStorage:
      return "invalid storage";
    case CacheStatus::kIncorrectGeneration:
      return "incorrect generation counter";
  }
  return "invalid storage";
}

StorageCache::StorageCache() : entries(kGrowth), nextGeneration(0) {}

int StorageCache::Capacity() const { return static_cast<int>(entries.size()); }

// A storage can become invalid while its entry is still registered; such an entry counts as free,
// so Add may take it over without a Clear.
bool StorageCache::IsFree(const Entry& entry) const {
  return !entry.registered || !entry.storage.IsValid();
}

// Has to pass before entries is indexed. With 128 entries, 127 is accepted and 128 is out of
// range.
CacheStatus StorageCache::Check(int index) const {
  if (index < 0) return CacheStatus::kNegativeIndex;
  if (index >= Capacity()) return CacheStatus::kIndexOutOfRange;
  return CacheStatus::kOk;
}

CacheStatus StorageCache::Get(int index, int generation, vd_Storage& storage) const {
  CacheStatus status = Check(index);
  if (status != CacheStatus::kOk) return status;
  const Entry& entry = entries[index];
  // Tested before the generation, so an old pair for an emptied entry gives kInvalidStorage, not
  // kIncorrectGeneration.
  if (IsFree(entry)) return CacheStatus::kInvalidStorage;
  if (entry.generation != generation) return CacheStatus::kIncorrectGeneration;
  storage = entry.storage;
  return CacheStatus::kOk;
}

CacheStatus StorageCache::GenerationOf(int index, int& generation) const {
  CacheStatus status = Check(index);
  if (status != CacheStatus::kOk) return status;
  const Entry& entry = entries[index];
  if (IsFree(entry)) return CacheStatus::kInvalidStorage;
  generation = entry.generation;
  return CacheStatus::kOk;
}

// From an empty table, two calls give (0, 0) and (1, 1); if entry 0 is then cleared, the next
// gives (0, 2).
int StorageCache::Add(const vd_Storage& storage) {
  int index = 0;
  while (index < Capacity() && !IsFree(entries[index])) ++index;
  if (index == Capacity()) {
    try {
      entries.resize(entries.size() + kGrowth);
    } catch (const std::bad_alloc&) {
      return -1;  // resize left the table as it was
    }
  }
  // Counting on past INT_MAX would be undefined: wrap to 0, and skip the one
  // generation this entry last had, so that its old objects stay stale.
  auto advance = [](int generation) { return generation == INT_MAX ? 0 : generation + 1; };
  // Taken only after the resize, which may move the entries.
  Entry& entry = entries[index];
  int generation = nextGeneration;
  // If the count has wrapped to 0 and this entry last had 0, it gets 1 and the next registration
  // starts from 2.
  if (entry.everUsed && generation == entry.generation) {
    generation = advance(generation);
  }
  nextGeneration = advance(generation);
  entry.storage = storage;
  entry.generation = generation;
  entry.registered = true;
  entry.everUsed = true;
  return index;
}

CacheStatus StorageCache::Clear(int index, int generation) {
  CacheStatus status = Check(index);
  if (status != CacheStatus::kOk) return status;
  Entry& entry = entries[index];
  if (!entry.registered) return CacheStatus::kInvalidStorage;
  if (entry.generation != generation) return CacheStatus::kIncorrectGeneration;
  // generation and everUsed are kept, since Add compares against them when the entry is reused.
  entry.registered = false;
  entry.storage = invalidStorage;
  return CacheStatus::kOk;
}

int StorageCache::NextValid(int lastIndex) const {
  // Also keeps INT_MAX away from the addition below.
  if (lastIndex >= Capacity()) return -1;
  int index = lastIndex < -1 ? 0 : lastIndex + 1;
  for (; index < Capacity(); ++index) {
    if (!IsFree(entries[index])) return index;
  }
  return -1;
}

void StorageCache::Reset() {
  // A fresh Entry clears everUsed too, so the next Add gives (0, 0) again; the capacity stays.
  for (Entry& entry : entries) entry = Entry();
  nextGeneration = 0;
}

void StorageCache::SetNextGeneration(int generation) { nextGeneration = generation; }

}  // namespace vdjava
