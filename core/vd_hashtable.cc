// vd_hashtable.cc: the chained hash table of vd_hashtable.h: hashing, enter and
// lookup per key kind, growth by four, deletion, walks and the statistics text.
// All memory comes from malloc and goes back with free, as the callers expect.
#include "vd_hashtable.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

const int kInitialBucketCount = VD_HASHINLINEBUCKETS;
const int kInitialGrowAt = 3 * kInitialBucketCount;
const int kInitialHashShift = 28;
const int kGrowthFactor = 4;
const int kGrowthShiftStep = 2;  // log2 of kGrowthFactor
const int32_t kWordHashMultiplier = 1103515245;
const int kStatsTextSize = 900;
const int kStatsChainCounters = 10;

// Reduces a key word to the 32 bits that the hash uses. Words that fit in 32
// bits (the system's ids) hash as themselves; wider ones, such as pointers,
// fold their upper half in so that it counts.
uint32_t ReduceWord(vd_HashWord word) {
  uint64_t wide = static_cast<uint64_t>(word);
  if (word == static_cast<vd_HashWord>(static_cast<int32_t>(word))) {
    return static_cast<uint32_t>(wide);
  }
  return static_cast<uint32_t>(wide) ^ static_cast<uint32_t>(wide >> 32);
}

int WordBucket(const vd_HashTable* table, uint32_t reduced) {
  // 32-bit wrapping product, then an arithmetic shift of the signed value.
  int32_t product = static_cast<int32_t>(reduced * static_cast<uint32_t>(kWordHashMultiplier));
  return (product >> table->hashShift) & table->bucketMask;
}

int TextBucket(const vd_HashTable* table, const char* text) {
  uint32_t hash = 0;
  for (const signed char* p = reinterpret_cast<const signed char*>(text); *p; ++p) {
    hash = hash * 9 + static_cast<uint32_t>(static_cast<int32_t>(*p));
  }
  return static_cast<int>(hash & static_cast<uint32_t>(table->bucketMask));
}

uint32_t SumWords(const vd_HashWord* words, int count) {
  uint32_t sum = 0;
  for (int i = 0; i < count; ++i) sum += ReduceWord(words[i]);
  return sum;
}

// The key area of an entry, reached from the entry's own address because a
// text or array key runs past the end of the declared union.
char* KeyArea(vd_HashEntry* entry) {
  return reinterpret_cast<char*>(entry) + offsetof(vd_HashEntry, key);
}

const char* KeyArea(const vd_HashEntry* entry) {
  return reinterpret_cast<const char*>(entry) + offsetof(vd_HashEntry, key);
}

// The bucket index of an entry already in the table, from its stored key.
int EntryBucketIndex(const vd_HashTable* table, const vd_HashEntry* entry) {
  if (table->keyKind == VD_HASHTEXTKEYS) return TextBucket(table, KeyArea(entry));
  if (table->keyKind == VD_HASHONEWORDKEYS) return WordBucket(table, ReduceWord(entry->key.word));
  return WordBucket(table,
                    SumWords(reinterpret_cast<const vd_HashWord*>(KeyArea(entry)), table->keyKind));
}

// Allocates an entry with room for a key of `keyBytes` bytes, never less than
// the structure itself.
vd_HashEntry* AllocateEntry(size_t keyBytes) {
  size_t size = offsetof(vd_HashEntry, key) + keyBytes;
  if (size < sizeof(vd_HashEntry)) size = sizeof(vd_HashEntry);
  return static_cast<vd_HashEntry*>(malloc(size));
}

void Rebuild(vd_HashTable* table) {
  // Past these limits the counters would overflow int or the shift go
  // negative: the table stops growing and its chains grow longer instead.
  if (table->bucketCount > INT_MAX / kGrowthFactor || table->growAt > INT_MAX / kGrowthFactor ||
      table->hashShift < kGrowthShiftStep) {
    table->growAt = INT_MAX;
    return;
  }
  int newCount = table->bucketCount * kGrowthFactor;
  vd_HashEntry** newBuckets =
      static_cast<vd_HashEntry**>(calloc(static_cast<size_t>(newCount), sizeof(vd_HashEntry*)));
  if (!newBuckets) return;  // keep the old array; growth is tried again at the next enter

  vd_HashEntry** oldBuckets = table->bucketArray;
  int oldCount = table->bucketCount;
  table->bucketArray = newBuckets;
  table->bucketCount = newCount;
  table->growAt *= kGrowthFactor;
  table->hashShift -= kGrowthShiftStep;
  table->bucketMask = table->bucketMask * kGrowthFactor + (kGrowthFactor - 1);

  for (int i = 0; i < oldCount; ++i) {
    while (vd_HashEntry* entry = oldBuckets[i]) {
      oldBuckets[i] = entry->next;
      vd_HashEntry** head = &newBuckets[EntryBucketIndex(table, entry)];
      entry->bucket = head;
      entry->next = *head;
      *head = entry;
    }
  }
  if (oldBuckets != table->inlineBuckets) free(oldBuckets);
}

// Links a new entry at the head of its chain and grows the table when due.
void LinkNewEntry(vd_HashTable* table, vd_HashEntry* entry, int bucketIndex) {
  entry->table = table;
  entry->value = nullptr;
  entry->bucket = &table->bucketArray[bucketIndex];
  entry->next = *entry->bucket;
  *entry->bucket = entry;
  table->entryCount++;
  if (table->entryCount >= table->growAt) Rebuild(table);
}

vd_HashEntry* RefuseEnter(int* isNew) {
  if (isNew) *isNew = 0;
  return nullptr;
}

// --- kind 0: texts ---

vd_HashEntry* FindText(vd_HashTable* table, const char* text, int bucketIndex) {
  for (vd_HashEntry* entry = table->bucketArray[bucketIndex]; entry; entry = entry->next) {
    if (strcmp(KeyArea(entry), text) == 0) return entry;
  }
  return nullptr;
}

vd_HashEntry* LookupText(vd_HashTable* table, vd_HashKey key) {
  if (!key) return nullptr;
  const char* text = static_cast<const char*>(key);
  return FindText(table, text, TextBucket(table, text));
}

vd_HashEntry* EnterText(vd_HashTable* table, vd_HashKey key, int* isNew) {
  if (!key) return RefuseEnter(isNew);
  const char* text = static_cast<const char*>(key);
  int bucketIndex = TextBucket(table, text);
  if (vd_HashEntry* found = FindText(table, text, bucketIndex)) {
    if (isNew) *isNew = 0;
    return found;
  }
  if (table->entryCount == INT_MAX) return RefuseEnter(isNew);
  size_t textBytes = strlen(text) + 1;
  vd_HashEntry* entry = AllocateEntry(textBytes);
  if (!entry) return RefuseEnter(isNew);
  memcpy(KeyArea(entry), text, textBytes);
  LinkNewEntry(table, entry, bucketIndex);
  if (isNew) *isNew = 1;
  return entry;
}

// --- kind 1: one word ---

vd_HashEntry* FindWord(vd_HashTable* table, vd_HashWord word, int bucketIndex) {
  for (vd_HashEntry* entry = table->bucketArray[bucketIndex]; entry; entry = entry->next) {
    if (entry->key.word == word) return entry;
  }
  return nullptr;
}

vd_HashEntry* LookupWord(vd_HashTable* table, vd_HashKey key) {
  vd_HashWord word = reinterpret_cast<vd_HashWord>(key);
  return FindWord(table, word, WordBucket(table, ReduceWord(word)));
}

vd_HashEntry* EnterWord(vd_HashTable* table, vd_HashKey key, int* isNew) {
  vd_HashWord word = reinterpret_cast<vd_HashWord>(key);
  int bucketIndex = WordBucket(table, ReduceWord(word));
  if (vd_HashEntry* found = FindWord(table, word, bucketIndex)) {
    if (isNew) *isNew = 0;
    return found;
  }
  if (table->entryCount == INT_MAX) return RefuseEnter(isNew);
  // A storage's walk deletes one entry and enters the next at every step.
  vd_HashEntry* entry = table->spareEntry;
  if (entry)
    table->spareEntry = nullptr;
  else
    entry = AllocateEntry(sizeof(vd_HashWord));
  if (!entry) return RefuseEnter(isNew);
  entry->key.word = word;
  LinkNewEntry(table, entry, bucketIndex);
  if (isNew) *isNew = 1;
  return entry;
}

// --- kind n: arrays of n words ---

vd_HashEntry* FindWords(vd_HashTable* table, const vd_HashWord* words, int bucketIndex) {
  size_t bytes = static_cast<size_t>(table->keyKind) * sizeof(vd_HashWord);
  for (vd_HashEntry* entry = table->bucketArray[bucketIndex]; entry; entry = entry->next) {
    if (memcmp(KeyArea(entry), words, bytes) == 0) return entry;
  }
  return nullptr;
}

vd_HashEntry* LookupWords(vd_HashTable* table, vd_HashKey key) {
  if (!key) return nullptr;
  const vd_HashWord* words = static_cast<const vd_HashWord*>(key);
  return FindWords(table, words, WordBucket(table, SumWords(words, table->keyKind)));
}

vd_HashEntry* EnterWords(vd_HashTable* table, vd_HashKey key, int* isNew) {
  if (!key) return RefuseEnter(isNew);
  const vd_HashWord* words = static_cast<const vd_HashWord*>(key);
  int bucketIndex = WordBucket(table, SumWords(words, table->keyKind));
  if (vd_HashEntry* found = FindWords(table, words, bucketIndex)) {
    if (isNew) *isNew = 0;
    return found;
  }
  if (table->entryCount == INT_MAX) return RefuseEnter(isNew);
  size_t bytes = static_cast<size_t>(table->keyKind) * sizeof(vd_HashWord);
  vd_HashEntry* entry = AllocateEntry(bytes);
  if (!entry) return RefuseEnter(isNew);
  memcpy(KeyArea(entry), words, bytes);
  LinkNewEntry(table, entry, bucketIndex);
  if (isNew) *isNew = 1;
  return entry;
}

// --- a deleted or unusable table ---

vd_HashEntry* LookupNothing(vd_HashTable*, vd_HashKey) { return nullptr; }

vd_HashEntry* EnterNothing(vd_HashTable*, vd_HashKey, int* isNew) { return RefuseEnter(isNew); }

// Empty inline buckets and the initial sizes; the lookups are set apart.
void ResetBuckets(vd_HashTable* table) {
  table->bucketArray = table->inlineBuckets;
  for (int i = 0; i < VD_HASHINLINEBUCKETS; ++i) table->inlineBuckets[i] = nullptr;
  table->bucketCount = kInitialBucketCount;
  table->entryCount = 0;
  table->growAt = kInitialGrowAt;
  table->hashShift = kInitialHashShift;
  table->bucketMask = kInitialBucketCount - 1;
  table->spareEntry = nullptr;
}

}  // namespace

void vd_InitHashTable(vd_HashTable* table, int keyKind) {
  if (!table) return;
  ResetBuckets(table);
  table->keyKind = keyKind;
  if (keyKind == VD_HASHTEXTKEYS) {
    table->lookupFn = LookupText;
    table->enterFn = EnterText;
  } else if (keyKind == VD_HASHONEWORDKEYS) {
    table->lookupFn = LookupWord;
    table->enterFn = EnterWord;
  } else if (keyKind > VD_HASHONEWORDKEYS) {
    table->lookupFn = LookupWords;
    table->enterFn = EnterWords;
  } else {
    table->lookupFn = LookupNothing;
    table->enterFn = EnterNothing;
  }
}

vd_HashTable* vd_NewHashTable(int keyKind) {
  if (keyKind < 0) return nullptr;
  vd_HashTable* table = static_cast<vd_HashTable*>(malloc(sizeof(vd_HashTable)));
  if (table) vd_InitHashTable(table, keyKind);
  return table;
}

void vd_DeleteHashTable(vd_HashTable* table) {
  if (!table) return;
  for (int i = 0; i < table->bucketCount; ++i) {
    vd_HashEntry* entry = table->bucketArray[i];
    while (entry) {
      vd_HashEntry* next = entry->next;
      free(entry);
      entry = next;
    }
  }
  if (table->bucketArray != table->inlineBuckets) free(table->bucketArray);
  free(table->spareEntry);
  // Left empty as well as closed, so that a stray walk or second delete of
  // the structure finds nothing to touch.
  ResetBuckets(table);
  table->lookupFn = LookupNothing;
  table->enterFn = EnterNothing;
}

void vd_DeleteHashEntry(vd_HashEntry* entry) {
  if (!entry) return;
  vd_HashEntry** link = entry->bucket;
  while (*link && *link != entry) link = &(*link)->next;
  if (*link) *link = entry->next;
  vd_HashTable* table = entry->table;
  table->entryCount--;
  if (table->keyKind == VD_HASHONEWORDKEYS && !table->spareEntry) {
    table->spareEntry = entry;
    return;
  }
  free(entry);
}

vd_HashEntry* vd_FirstHashEntry(vd_HashTable* table, vd_HashSearch* search) {
  if (!search) return nullptr;
  search->table = table;
  search->nextBucket = 0;
  search->nextEntry = nullptr;
  return vd_NextHashEntry(search);
}

vd_HashEntry* vd_NextHashEntry(vd_HashSearch* search) {
  if (!search || !search->table) return nullptr;
  while (!search->nextEntry) {
    if (search->nextBucket >= search->table->bucketCount) return nullptr;
    search->nextEntry = search->table->bucketArray[search->nextBucket];
    search->nextBucket++;
  }
  vd_HashEntry* entry = search->nextEntry;
  search->nextEntry = entry->next;
  return entry;
}

char* vd_HashStats(vd_HashTable* table) {
  if (!table) return nullptr;
  int chainCounts[kStatsChainCounters] = {0};
  int overflowCount = 0;
  double averageDistance = 0.0;
  for (int i = 0; i < table->bucketCount; ++i) {
    int length = 0;
    for (vd_HashEntry* entry = table->bucketArray[i]; entry; entry = entry->next) length++;
    if (length < kStatsChainCounters) {
      chainCounts[length]++;
    } else {
      overflowCount++;
    }
    // An empty table has no distance; 0.0 stands in for the 0/0.
    if (table->entryCount > 0) {
      averageDistance += (static_cast<double>(length) / table->entryCount) * (length + 1) * 0.5;
    }
  }

  char* text = static_cast<char*>(malloc(kStatsTextSize));
  if (!text) return nullptr;
  int used = snprintf(text, kStatsTextSize, "%d entries in table, %d buckets\n", table->entryCount,
                      table->bucketCount);
  for (int i = 0; i < kStatsChainCounters; ++i) {
    used += snprintf(text + used, kStatsTextSize - used, "number of buckets with %d entries: %d\n",
                     i, chainCounts[i]);
  }
  used += snprintf(text + used, kStatsTextSize - used,
                   "number of buckets with %d or more entries: %d\n", kStatsChainCounters,
                   overflowCount);
  snprintf(text + used, kStatsTextSize - used, "average search distance for entry: %.1f",
           averageDistance);
  return text;
}
