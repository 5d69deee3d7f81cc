// vd_hashtable.h: the chained hash table that the core and the XML library share.
// Keys are texts (kind 0), one word (kind 1) or arrays of n words (kind n >= 2);
// every entry carries one pointer-sized word of client data that the table never
// reads or frees. Key words are pointer-sized, so pointers fit in keys; they are
// reduced to 32 bits only for hashing. No locks: one thread at a time per table.
#ifndef VD_HASHTABLE_H
#define VD_HASHTABLE_H

#include <stddef.h>
#include <stdint.h>

// One key word: an integer or a pointer value.
typedef intptr_t vd_HashWord;

// A key as handed to the lookups: for kind 0 the address of a NUL-terminated
// text, for kind 1 the key word itself (see vd_WordKey), for kind n the
// address of an array of n words.
typedef const void* vd_HashKey;

enum { VD_HASHTEXTKEYS = 0, VD_HASHONEWORDKEYS = 1, VD_HASHINLINEBUCKETS = 4 };

struct vd_HashTable;

// One entry: a single heap block with its key inside it. The entry's address
// stays the same for its whole life, also when the table grows.
struct vd_HashEntry {
  vd_HashEntry* next;     // next entry of the same bucket chain, NULL at the end
  vd_HashTable* table;    // the owning table
  vd_HashEntry** bucket;  // the bucket head whose chain holds the entry
  void* value;            // client data, NULL when the entry is created
  // The key: the word itself for kind 1; for kind 0 the text and its NUL, for
  // kind n the n words, running past the end of this union into the room
  // allocated for them.
  union {
    vd_HashWord word;
    char text[sizeof(vd_HashWord)];
  } key;
};

typedef vd_HashEntry* (*vd_HashLookupFunction)(vd_HashTable* table, vd_HashKey key);
typedef vd_HashEntry* (*vd_HashEnterFunction)(vd_HashTable* table, vd_HashKey key, int* isNew);

struct vd_HashTable {
  vd_HashEntry** bucketArray;  // inlineBuckets at first
  vd_HashEntry* inlineBuckets[VD_HASHINLINEBUCKETS];
  int bucketCount;  // 4 at first
  int entryCount;
  int growAt;      // entry count that grows the table
  int hashShift;   // right shift of the word hash
  int bucketMask;  // bucketCount - 1
  int keyKind;     // 0, 1 or n >= 2
  vd_HashLookupFunction lookupFn;
  vd_HashEnterFunction enterFn;
  vd_HashEntry* spareEntry;  // kind 1: the last deleted entry, for the next enter
};

// The cursor of a walk over a table.
struct vd_HashSearch {
  vd_HashTable* table;
  int nextBucket;           // index of the next bucket to scan
  vd_HashEntry* nextEntry;  // entry to hand out next; NULL: scan the next bucket
};

// Initialises a table in the caller's storage. A key kind below 0 leaves a
// table that answers every lookup and enter with NULL.
void vd_InitHashTable(vd_HashTable* table, int keyKind);

// A heap table, initialised; NULL when the heap is exhausted or the key kind
// is below 0. The caller frees it with free() after vd_DeleteHashTable.
vd_HashTable* vd_NewHashTable(int keyKind);

// Frees every entry and a heap bucket array; afterwards the table is empty,
// its lookups and enters answer NULL, and it is never filled again.
void vd_DeleteHashTable(vd_HashTable* table);

// Unlinks and frees one entry; its value is not touched. A one-word table
// keeps one deleted entry for its next enter (vd_DeleteHashTable frees it).
// Within a walk only the entry the walk has just handed out may be deleted.
void vd_DeleteHashEntry(vd_HashEntry* entry);

// Walks the table bucket by bucket; NULL at the end. The table must not gain
// entries during a walk (growth moves entries between buckets).
vd_HashEntry* vd_FirstHashEntry(vd_HashTable* table, vd_HashSearch* search);
vd_HashEntry* vd_NextHashEntry(vd_HashSearch* search);

// A heap text reporting the bucket occupancy, which the caller frees with
// free(); NULL for a NULL table or when the heap is exhausted.
char* vd_HashStats(vd_HashTable* table);

// The key word of a kind-1 table passed as a key.
inline vd_HashKey vd_WordKey(vd_HashWord word) { return reinterpret_cast<vd_HashKey>(word); }

// The entry for the key, or NULL (also for a NULL table, and for a NULL text
// or array key).
inline vd_HashEntry* vd_LookupHashEntry(vd_HashTable* table, vd_HashKey key) {
  return table ? table->lookupFn(table, key) : nullptr;
}

// The entry for the key, made with value NULL when missing; *isNew tells
// which (it may be NULL). NULL with *isNew 0 when no entry can be had: a NULL
// table, a NULL text or array key, a deleted table, or an exhausted heap.
inline vd_HashEntry* vd_EnterHashEntry(vd_HashTable* table, vd_HashKey key, int* isNew) {
  if (!table) {
    if (isNew) *isNew = 0;
    return nullptr;
  }
  return table->enterFn(table, key, isNew);
}

// The key of an entry as the lookups take it: the word itself for kind 1,
// the address of the key area inside the entry for the other kinds.
inline vd_HashKey vd_GetHashKey(const vd_HashEntry* entry) {
  if (entry->table->keyKind == VD_HASHONEWORDKEYS) return vd_WordKey(entry->key.word);
  return static_cast<vd_HashKey>(&entry->key);
}

// The key text of an entry of a kind-0 table.
inline const char* vd_HashEntryText(const vd_HashEntry* entry) { return entry->key.text; }

// The key words of an entry of a kind-n table.
inline const vd_HashWord* vd_HashEntryWords(const vd_HashEntry* entry) { return &entry->key.word; }

#endif  // VD_HASHTABLE_H
