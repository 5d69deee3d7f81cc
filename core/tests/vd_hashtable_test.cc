// Tests of the chained hash table: text, one-word and array keys, bucket
// placement by the fixed hashes, growth, deletion during walks, the
// statistics text, and the NULL keys and closed tables that answer NULL.
#include "vd_hashtable.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// vd_DeleteHashTable releases what the table holds but not the struct itself, since it also serves
// tables on the stack. A table from vd_NewHashTable therefore needs a free as well, and in this
// order, because the first call still reads the struct.
struct TableDeleter {
  void operator()(vd_HashTable* table) const {
    vd_DeleteHashTable(table);
    free(table);
  }
};
typedef std::unique_ptr<vd_HashTable, TableDeleter> TablePtr;

// The check for null does not stop the test, so a failed allocation is reported here and the null
// table is still returned.
TablePtr NewTable(int keyKind) {
  TablePtr table(vd_NewHashTable(keyKind));
  EXPECT_NE(table, nullptr);
  return table;
}

// vd_HashStats hands over a text that the caller has to free; this holder does so even when an
// expectation fails. A null text prints as "<null>" and can be freed without harm.
struct StatsText {
  explicit StatsText(vd_HashTable* table) : text(vd_HashStats(table)) {}
  ~StatsText() { free(text); }
  std::string Str() const { return text ? text : "<null>"; }
  char* text;
};

// Each entry points at the head slot of its chain, so the distance from the start of the array is
// the bucket number. This holds after growth only because a rebuild also updates the field.
int BucketIndex(const vd_HashEntry* entry) {
  return static_cast<int>(entry->bucket - entry->table->bucketArray);
}

// Enters a key and checks whether it was new. isNew starts at -1, which is neither answer, so a
// call that forgets to set it fails.
vd_HashEntry* Enter(vd_HashTable* table, vd_HashKey key, int expectNew) {
  int isNew = -1;
  vd_HashEntry* entry = vd_EnterHashEntry(table, key, &isNew);
  EXPECT_NE(entry, nullptr);
  EXPECT_EQ(isNew, expectNew);
  return entry;
}

// Makes the i-th distinct key of a table of a given kind and keeps it alive.
class KeyMaker {
 public:
  explicit KeyMaker(int keyKind) : keyKind_(keyKind) {}
  vd_HashKey Key(int i) {
    if (keyKind_ == VD_HASHTEXTKEYS) {
      texts_.push_back("key-" + std::to_string(i));
      return texts_.back().c_str();
    }
    // A word is passed by value inside the key, so there is nothing to keep alive.
    if (keyKind_ == VD_HASHONEWORDKEYS) return vd_WordKey(i);
    // For the remaining kinds the number is the length of the key in words. With kind 2, key 3 is
    // {21, 22} and key 4 is {28, 29}: the first word already differs from key to key.
    std::unique_ptr<vd_HashWord[]> words(new vd_HashWord[keyKind_]);
    for (int w = 0; w < keyKind_; ++w) words[w] = i * 7 + w;
    arrays_.push_back(std::move(words));
    return arrays_.back().get();
  }

 private:
  int keyKind_;
  std::deque<std::string> texts_;  // a deque never moves its strings
  // The vector may move its pointers as it grows, but the word arrays stay where they are, so keys
  // handed out earlier remain usable.
  std::vector<std::unique_ptr<vd_HashWord[]>> arrays_;
};

TEST(HashTable, FreshTableHasFourInlineBucketsAndNoEntries) {
  vd_HashTable table;
  vd_InitHashTable(&table, VD_HASHTEXTKEYS);
  // The array pointer refers into the struct itself, so a small table must not be copied or moved
  // as plain memory.
  EXPECT_EQ(table.bucketArray, table.inlineBuckets);
  EXPECT_EQ(table.bucketCount, 4);
  EXPECT_EQ(table.entryCount, 0);
  // The limit is three entries per bucket, 3 * 4 = 12; reaching it makes the table grow.
  EXPECT_EQ(table.growAt, 12);
  EXPECT_EQ(table.hashShift, 28);
  EXPECT_EQ(table.bucketMask, 3);
  StatsText stats(&table);
  // With no entries there is nothing to average, and the distance must come out as 0.0 rather than
  // as a division by zero.
  EXPECT_EQ(stats.Str(),
            "0 entries in table, 4 buckets\n"
            "number of buckets with 0 entries: 4\n"
            "number of buckets with 1 entries: 0\n"
            "number of buckets with 2 entries: 0\n"
            "number of buckets with 3 entries: 0\n"
            "number of buckets with 4 entries: 0\n"
            "number of buckets with 5 entries: 0\n"
            "number of buckets with 6 entries: 0\n"
            "number of buckets with 7 entries: 0\n"
            "number of buckets with 8 entries: 0\n"
            "number of buckets with 9 entries: 0\n"
            "number of buckets with 10 or more entries: 0\n"
            "average search distance for entry: 0.0");
  // The struct is on the stack, so only its contents are released and free must not be called.
  vd_DeleteHashTable(&table);
}

TEST(HashTable, TextKeysAreCopiedAndMatchWholeTexts) {
  TablePtr table = NewTable(VD_HASHTEXTKEYS);
  char name[] = "alpha";
  vd_HashEntry* alpha = Enter(table.get(), name, 1);
  EXPECT_EQ(alpha->value, nullptr);
  EXPECT_STREQ(vd_HashEntryText(alpha), "alpha");
  EXPECT_NE(vd_HashEntryText(alpha), name);
  // For text keys the returned key is the address of the entry's own copy, so it is usable only as
  // long as the entry.
  EXPECT_EQ(vd_GetHashKey(alpha), static_cast<vd_HashKey>(vd_HashEntryText(alpha)));

  name[0] = 'A';  // the caller's text may change; the entry keeps its copy
  EXPECT_EQ(vd_LookupHashEntry(table.get(), "alpha"), alpha);
  EXPECT_EQ(vd_LookupHashEntry(table.get(), "Alpha"), nullptr);
  // A shorter text and a longer one with the same beginning must both miss, so the comparison has
  // to include the terminating NUL.
  EXPECT_EQ(vd_LookupHashEntry(table.get(), "alph"), nullptr);
  EXPECT_EQ(vd_LookupHashEntry(table.get(), "alphabet"), nullptr);

  int payload = 7;
  alpha->value = &payload;
  // Entering a key that is present returns the old entry and leaves its value alone, so a caller
  // must look at isNew before filling it in.
  EXPECT_EQ(Enter(table.get(), "alpha", 0), alpha);
  EXPECT_EQ(alpha->value, &payload);
  EXPECT_EQ(table->entryCount, 1);
}

TEST(HashTable, EmptyTextIsAKeyLikeAnyOther) {
  TablePtr table = NewTable(VD_HASHTEXTKEYS);
  vd_HashEntry* empty = Enter(table.get(), "", 1);
  // No bytes are added to the hash, so it stays 0 and gives bucket 0.
  EXPECT_EQ(BucketIndex(empty), 0);
  EXPECT_EQ(vd_LookupHashEntry(table.get(), ""), empty);
  EXPECT_EQ(Enter(table.get(), "", 0), empty);
}

TEST(HashTable, TextHashMultipliesByNineOverSignedBytes) {
  TablePtr table = NewTable(VD_HASHTEXTKEYS);
  KeyMaker filler(VD_HASHTEXTKEYS);
  // 768 entries grow the table to 1024 buckets, wide enough to tell a signed
  // byte from an unsigned one (they differ by a multiple of 256).
  for (int i = 0; i < 768; ++i) Enter(table.get(), filler.Key(i), 1);
  ASSERT_EQ(table->bucketCount, 1024);

  // The bucket is the hash masked with 1023: "ab" gives 971 unchanged, and -128 wraps to 896. The
  // text with \xff is written as two literals because the escape would otherwise take the "a" as
  // another hex digit.
  struct Case {
    const char* text;
    int bucket;
  } cases[] = {
      {"ab", 971},  // 9 * 97 + 98
      {"ba", 979},  // 9 * 98 + 97
      {"\xff"
       "a",
       88},                  // 9 * -1 + 97; unsigned bytes would give 344
      {"\x80", 1024 - 128},  // -128
  };
  // Four more entries stay far below the next limit of 3 * 1024 = 3072, so the table is not
  // rebuilt while the buckets are checked.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    vd_HashEntry* entry = Enter(table.get(), c.text, 1);
    EXPECT_EQ(BucketIndex(entry), c.bucket);
    EXPECT_EQ(vd_LookupHashEntry(table.get(), c.text), entry);
  }
}

TEST(HashTable, OneWordKeysFollowTheMultiplicativeHash) {
  TablePtr table = NewTable(VD_HASHONEWORDKEYS);
  std::vector<vd_HashEntry*> entries;
  for (int key = 0; key < 11; ++key) entries.push_back(Enter(table.get(), vd_WordKey(key), 1));
  // Eleven keys are one short of the limit, so these are positions in the first four buckets.
  // Neighbouring small keys share a bucket here.
  const int bucketsOfFour[11] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  for (int key = 0; key < 11; ++key)
    EXPECT_EQ(BucketIndex(entries[key]), bucketsOfFour[key]) << key;

  // The 12th key grows the table to 16 buckets and places every entry anew.
  entries.push_back(Enter(table.get(), vd_WordKey(11), 1));
  ASSERT_EQ(table->bucketCount, 16);
  const int bucketsOfSixteen[12] = {0, 0, 0, 1, 1, 2, 2, 3, 3, 3, 4, 4};
  for (int key = 0; key < 12; ++key) {
    // The pointers were taken before the rebuild, so this also shows that entries are linked into
    // the new array and not replaced.
    EXPECT_EQ(BucketIndex(entries[key]), bucketsOfSixteen[key]) << key;
    EXPECT_EQ(vd_GetHashKey(entries[key]), vd_WordKey(key));
    EXPECT_EQ(vd_LookupHashEntry(table.get(), vd_WordKey(key)), entries[key]);
  }
  EXPECT_EQ(vd_LookupHashEntry(table.get(), vd_WordKey(12)), nullptr);

  // Negative words hash as their 32-bit selves: -1 lands in the last bucket.
  EXPECT_EQ(BucketIndex(Enter(table.get(), vd_WordKey(-1), 1)), 15);
}

TEST(HashTable, OneWordKeysHoldWholePointers) {
  TablePtr table = NewTable(VD_HASHONEWORDKEYS);
  int first = 0, second = 0;
  // The address itself is the key, not the number stored there: both variables hold 0 and still
  // make two entries.
  vd_HashEntry* a = Enter(table.get(), &first, 1);
  vd_HashEntry* b = Enter(table.get(), &second, 1);
  EXPECT_NE(a, b);
  EXPECT_EQ(vd_LookupHashEntry(table.get(), &first), a);
  EXPECT_EQ(vd_GetHashKey(b), static_cast<vd_HashKey>(&second));
  // Where a word has only 32 bits there is no upper half to test.
  if (sizeof(vd_HashWord) > 4) {
    // Words equal in their low 32 bits are still different keys.
    vd_HashWord low = 5;
    // The 1 is widened before the shift, since shifting a 32-bit int by 32 is undefined. The hash
    // sees only the low half, so 5 and 4294967301 share a bucket and only the comparison of whole
    // words separates them.
    vd_HashWord high = low + (static_cast<vd_HashWord>(1) << 32);
    vd_HashEntry* lowEntry = Enter(table.get(), vd_WordKey(low), 1);
    vd_HashEntry* highEntry = Enter(table.get(), vd_WordKey(high), 1);
    EXPECT_NE(lowEntry, highEntry);
    EXPECT_EQ(vd_LookupHashEntry(table.get(), vd_WordKey(high)), highEntry);
    EXPECT_EQ(highEntry->key.word, high);
  }
}

// These two are never called; the keys only use their addresses.
void SomeCallback() {}
void OtherCallback() {}

TEST(HashTable, ArrayKeysHoldFunctionAndClientPointers) {
  // The shape of a callback-table key: event code, function, client data.
  TablePtr table = NewTable(3);
  int clientA = 0, clientB = 0;
  vd_HashWord key[3] = {16, reinterpret_cast<vd_HashWord>(&SomeCallback),
                        reinterpret_cast<vd_HashWord>(&clientA)};
  vd_HashEntry* entry = Enter(table.get(), key, 1);
  const vd_HashWord* stored = vd_HashEntryWords(entry);
  // The words are copied into the entry, so the caller's array may be reused or go out of scope.
  EXPECT_NE(stored, key);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(stored[i], key[i]);
  EXPECT_EQ(reinterpret_cast<void (*)()>(stored[1]), &SomeCallback);

  vd_HashWord same[3] = {key[0], key[1], key[2]};
  EXPECT_EQ(Enter(table.get(), same, 0), entry);

  // The first three rows each change one word, so a comparison that skipped that word would find
  // the entry. The last row keeps the sum, and so the hash, which leaves the decision to the
  // word-by-word comparison.
  struct Case {
    const char* what;
    vd_HashWord words[3];
  } others[] = {
      {"other code", {17, key[1], key[2]}},
      {"other function", {16, reinterpret_cast<vd_HashWord>(&OtherCallback), key[2]}},
      {"other client", {16, key[1], reinterpret_cast<vd_HashWord>(&clientB)}},
      // Same 32-bit sum of words, different words.
      {"words swapped", {key[1], 16, key[2]}},
  };
  for (const Case& c : others) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(vd_LookupHashEntry(table.get(), c.words), nullptr);
  }
  // The repeated enter and the failed lookups must not have added anything.
  EXPECT_EQ(table->entryCount, 1);
}

// The parameter is the key kind, so the same growth is tested for text, one-word and array keys.
class HashTableGrowth : public ::testing::TestWithParam<int> {};

TEST_P(HashTableGrowth, EntriesSurviveManyRebuildsAtFixedAddresses) {
  const int keyKind = GetParam();
  const int count = 200000;  // eight rebuilds: 4 to 262144 buckets
  TablePtr table = NewTable(keyKind);
  KeyMaker keys(keyKind);
  std::vector<vd_HashKey> keyList;
  std::vector<vd_HashEntry*> entries;
  struct Step {
    int entries;
    int buckets;
  };
  // A rebuild comes when the entries reach three times the buckets, and it multiplies the buckets
  // by four. So 11 entries stay in 4 buckets and the 12th makes 16; 47 stay there and the 48th
  // makes 64.
  const Step steps[] = {{11, 4},    {12, 16},    {47, 16},        {48, 64},
                        {192, 256}, {768, 1024}, {196608, 262144}};
  size_t nextStep = 0;
  for (int i = 0; i < count; ++i) {
    keyList.push_back(keys.Key(i));
    entries.push_back(Enter(table.get(), keyList.back(), 1));
    // The index is stored as the value, to prove after the rebuilds that each entry kept its own
    // data.
    entries.back()->value = reinterpret_cast<void*>(static_cast<intptr_t>(i));
    // The bound is tested first, because nextStep passes the end of the array once the last step
    // has been seen.
    if (nextStep < sizeof(steps) / sizeof(steps[0]) && steps[nextStep].entries == i + 1) {
      EXPECT_EQ(table->bucketCount, steps[nextStep].buckets) << "after " << i + 1;
      EXPECT_EQ(table->bucketMask, table->bucketCount - 1);
      nextStep++;
    }
  }
  // Without this check a step that was never reached would go unnoticed.
  EXPECT_EQ(nextStep, sizeof(steps) / sizeof(steps[0]));
  EXPECT_EQ(table->entryCount, count);
  // Four times as many buckets need two more bits of the hash, so each of the eight rebuilds
  // lowers the shift by 2: 28 - 16 = 12.
  EXPECT_EQ(table->hashShift, 28 - 2 * 8);
  for (int i = 0; i < count; ++i) {
    vd_HashEntry* entry = vd_LookupHashEntry(table.get(), keyList[i]);
    // An assertion stops at the first bad entry instead of printing up to 200000 failures.
    ASSERT_EQ(entry, entries[i]) << i;
    ASSERT_EQ(entry->value, reinterpret_cast<void*>(static_cast<intptr_t>(i)));
    ASSERT_EQ(entry->bucket, &table->bucketArray[BucketIndex(entry)]);
  }
  // Every entry sits in the chain its bucket field names.
  for (int i = 0; i < count; i += 997) {
    // Following the chain by hand does not depend on the lookup. Taking each 997th entry checks
    // 201 chains, which keeps the time short.
    bool found = false;
    for (vd_HashEntry* e = *entries[i]->bucket; e; e = e->next) found = found || e == entries[i];
    EXPECT_TRUE(found) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(KeyKinds, HashTableGrowth, ::testing::Values(0, 1, 2, 5),
                         [](const ::testing::TestParamInfo<int>& info) {
                           // Test names may hold only letters, digits and underscores, so the
                           // number gets a word in front.
                           return "Kind" + std::to_string(info.param);
                         });

TEST(HashTable, DeletedEntriesAreGoneAndTheTableNeverShrinks) {
  TablePtr table = NewTable(VD_HASHONEWORDKEYS);
  std::vector<vd_HashEntry*> entries;
  // Twenty keys pass the limit of 12 once and stay below 48, which gives 16 buckets.
  for (int key = 0; key < 20; ++key) entries.push_back(Enter(table.get(), vd_WordKey(key), 1));
  int payload = 0;
  entries[3]->value = &payload;
  // Keys 0, 1 and 2 share one chain of the 16-bucket table, so deletions
  // unlink entries at several positions of a chain.
  for (int key : {3, 0, 19, 1}) vd_DeleteHashEntry(entries[key]);
  // 20 - 4 = 16 entries are left. Growth is decided only on entering, so the bucket count stays as
  // it was.
  EXPECT_EQ(table->entryCount, 16);
  EXPECT_EQ(table->bucketCount, 16);
  for (int key = 0; key < 20; ++key) {
    bool deleted = key == 3 || key == 0 || key == 19 || key == 1;
    // The survivors must also keep their addresses, since callers may hold pointers to them.
    EXPECT_EQ(vd_LookupHashEntry(table.get(), vd_WordKey(key)), deleted ? nullptr : entries[key])
        << key;
  }
  // A deleted key can be entered again as a new entry.
  Enter(table.get(), vd_WordKey(3), 1);
  EXPECT_EQ(table->entryCount, 17);
}

// A one-word table hands its last deleted entry to the next enter: the
// entry must come back clean, in the new key's bucket, with the old key gone.
TEST(HashTable, EntryDeletedFromAOneWordTableStartsCleanUnderItsNextKey) {
  TablePtr table = NewTable(VD_HASHONEWORDKEYS);
  int payload = 0;
  vd_HashEntry* old = Enter(table.get(), vd_WordKey(5), 1);
  // A value left in the old entry would turn up under the next key if it were not cleared.
  old->value = &payload;
  Enter(table.get(), vd_WordKey(6), 1);
  vd_DeleteHashEntry(old);
  for (int key : {7, 8}) {  // the second enter finds no spare and allocates
    SCOPED_TRACE(key);
    vd_HashEntry* fresh = Enter(table.get(), vd_WordKey(key), 1);
    EXPECT_EQ(fresh->value, nullptr);
    EXPECT_EQ(fresh->key.word, key);
    EXPECT_EQ(fresh->table, table.get());
    EXPECT_EQ(vd_LookupHashEntry(table.get(), vd_WordKey(key)), fresh);
  }
  EXPECT_EQ(vd_LookupHashEntry(table.get(), vd_WordKey(5)), nullptr);
  // Keys 6, 7 and 8 remain: one entered before the deletion and two after it.
  EXPECT_EQ(table->entryCount, 3);
  // The walk follows the chains and not the hash, so it would find an entry still linked in its
  // old bucket or linked twice.
  std::set<vd_HashWord> walked;
  vd_HashSearch search;
  for (vd_HashEntry* e = vd_FirstHashEntry(table.get(), &search); e; e = vd_NextHashEntry(&search))
    walked.insert(e->key.word);
  EXPECT_EQ(walked, (std::set<vd_HashWord>{6, 7, 8}));
}

TEST(HashTable, WalkVisitsEveryEntryOnceInBucketOrder) {
  TablePtr table = NewTable(VD_HASHONEWORDKEYS);
  // Forty entries lie between the limits 12 and 48, so the walk crosses 16 buckets, some with
  // several entries and perhaps some with none.
  for (int key = 0; key < 40; ++key) Enter(table.get(), vd_WordKey(key), 1);
  vd_HashSearch search;
  std::set<vd_HashWord> seen;
  // Starts below the first bucket index, so the first entry passes the order check wherever it
  // sits.
  int lastBucket = -1;
  for (vd_HashEntry* e = vd_FirstHashEntry(table.get(), &search); e;
       e = vd_NextHashEntry(&search)) {
    // insert reports false for a word already in the set, which would mean an entry was visited
    // twice.
    EXPECT_TRUE(seen.insert(e->key.word).second);
    EXPECT_GE(BucketIndex(e), lastBucket);
    lastBucket = BucketIndex(e);
  }
  EXPECT_EQ(seen.size(), 40u);
  EXPECT_EQ(vd_NextHashEntry(&search), nullptr);  // stays at the end
}

TEST(HashTable, DeletingTheEntryJustHandedOutKeepsTheWalkWhole) {
  struct Case {
    const char* what;
    // Nine entries stay below the limit of 12 and use the inline buckets; 500 lie between 192 and
    // 768 and use 256 buckets on the heap.
    int entries;
    bool deleteAll;
  } cases[] = {
      {"every other entry, inline buckets", 9, false},
      {"every other entry, grown table", 500, false},
      {"every entry", 500, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TablePtr table = NewTable(VD_HASHTEXTKEYS);
    KeyMaker keys(VD_HASHTEXTKEYS);
    for (int i = 0; i < c.entries; ++i) Enter(table.get(), keys.Key(i), 1);
    vd_HashSearch search;
    std::set<std::string> visited, kept;
    int n = 0;
    for (vd_HashEntry* e = vd_FirstHashEntry(table.get(), &search); e;
         e = vd_NextHashEntry(&search)) {
      // The text belongs to the entry, so it has to be copied into the set before the entry is
      // deleted.
      EXPECT_TRUE(visited.insert(vd_HashEntryText(e)).second);
      // With deleteAll the counter is never touched. Otherwise entries 0, 2, 4 and so on are
      // deleted, so of nine entries five go and four stay.
      if (c.deleteAll || n++ % 2 == 0) {
        // After this call e may not be read again, so the walk has to go on without it.
        vd_DeleteHashEntry(e);
      } else {
        kept.insert(vd_HashEntryText(e));
      }
    }
    EXPECT_EQ(static_cast<int>(visited.size()), c.entries);
    EXPECT_EQ(table->entryCount, static_cast<int>(kept.size()));
    // A second walk shows that the chains are still whole after the deletions and hold just the
    // entries that were spared.
    std::set<std::string> left;
    for (vd_HashEntry* e = vd_FirstHashEntry(table.get(), &search); e;
         e = vd_NextHashEntry(&search))
      left.insert(vd_HashEntryText(e));
    EXPECT_EQ(left, kept);
  }
}

TEST(HashTable, StatisticsCountChainsWithAnOverflowLine) {
  // Keys 0 to 9 all hash to bucket 0 of four; key 10 to bucket 1.
  TablePtr table = NewTable(VD_HASHONEWORDKEYS);
  for (int key = 0; key < 11; ++key) Enter(table.get(), vd_WordKey(key), 1);
  // An entry in a chain of n takes (n + 1) / 2 steps on average, weighted by the chain's share of
  // the entries. The chain of ten adds 5.5 * 10/11 = 5.0 and the single entry 1 * 1/11 = 0.09,
  // which prints as 5.1.
  StatsText stats(table.get());
  EXPECT_EQ(stats.Str(),
            "11 entries in table, 4 buckets\n"
            "number of buckets with 0 entries: 2\n"
            "number of buckets with 1 entries: 1\n"
            "number of buckets with 2 entries: 0\n"
            "number of buckets with 3 entries: 0\n"
            "number of buckets with 4 entries: 0\n"
            "number of buckets with 5 entries: 0\n"
            "number of buckets with 6 entries: 0\n"
            "number of buckets with 7 entries: 0\n"
            "number of buckets with 8 entries: 0\n"
            "number of buckets with 9 entries: 0\n"
            "number of buckets with 10 or more entries: 1\n"
            // 10/11 * 11 * 0.5 + 1/11 * 2 * 0.5
            "average search distance for entry: 5.1");
}

TEST(HashTable, StatisticsOfALargeTableAccountForEveryBucket) {
  TablePtr table = NewTable(VD_HASHTEXTKEYS);
  KeyMaker keys(VD_HASHTEXTKEYS);
  // 5000 entries lie between the limits 3072 and 12288, which gives 4096 buckets.
  for (int i = 0; i < 5000; ++i) Enter(table.get(), keys.Key(i), 1);
  StatsText stats(table.get());
  ASSERT_NE(stats.text, nullptr);
  EXPECT_LT(strlen(stats.text), 900u);
  std::string text = stats.Str();
  // Searching backwards from position 0 can match only at the start, so this tests how the text
  // begins.
  EXPECT_EQ(text.rfind("5000 entries in table, 4096 buckets\n", 0), 0u) << text;
  int total = 0;
  size_t at = 0;
  // The colon leaves out the first line, and the last line says "entry", so only the bucket lines
  // match, including the one for 10 or more.
  while ((at = text.find("entries: ", at)) != std::string::npos) {
    at += strlen("entries: ");
    // atoi stops at the end of the line, so it reads just the count.
    total += atoi(text.c_str() + at);
  }
  // The lines add up to the number of buckets only if each bucket was counted once, long chains
  // included.
  EXPECT_EQ(total, 4096);
  EXPECT_NE(text.find("average search distance for entry: "), std::string::npos);
  EXPECT_NE(text.back(), '\n');
}

TEST(HashTable, NullKeysAndMissingTablesAnswerNull) {
  TablePtr texts = NewTable(VD_HASHTEXTKEYS);
  TablePtr arrays = NewTable(2);
  TablePtr words = NewTable(VD_HASHONEWORDKEYS);
  // Text and array keys are read through the pointer, so null cannot be a key and must be refused
  // before hashing.
  for (vd_HashTable* table : {texts.get(), arrays.get()}) {
    int isNew = -1;
    EXPECT_EQ(vd_EnterHashEntry(table, nullptr, &isNew), nullptr);
    // isNew is set to 0 on failure too, so a caller who tests only that flag does not take a null
    // entry for a new one.
    EXPECT_EQ(isNew, 0);
    EXPECT_EQ(vd_LookupHashEntry(table, nullptr), nullptr);
    EXPECT_EQ(table->entryCount, 0);
  }
  // For one-word keys the null word is the key 0.
  vd_HashEntry* zero = Enter(words.get(), nullptr, 1);
  EXPECT_EQ(vd_LookupHashEntry(words.get(), vd_WordKey(0)), zero);

  int isNew = -1;
  EXPECT_EQ(vd_EnterHashEntry(nullptr, "a", &isNew), nullptr);
  EXPECT_EQ(isNew, 0);
  EXPECT_EQ(vd_LookupHashEntry(nullptr, "a"), nullptr);
  EXPECT_EQ(vd_HashStats(nullptr), nullptr);
  vd_HashSearch search;
  EXPECT_EQ(vd_FirstHashEntry(nullptr, &search), nullptr);
  // Deleting nothing is allowed, both for entries and for tables.
  vd_DeleteHashEntry(nullptr);
  vd_DeleteHashTable(nullptr);
  // A negative kind is neither a known key form nor a length.
  EXPECT_EQ(vd_NewHashTable(-1), nullptr);
  // Entering with no isNew to fill is allowed.
  EXPECT_NE(vd_EnterHashEntry(texts.get(), "b", nullptr), nullptr);
}

TEST(HashTable, DeletedTableAnswersNothing) {
  for (int keyKind : {0, 1, 4}) {
    SCOPED_TRACE(keyKind);
    // On the stack the struct remains readable after the deletion, which is what lets the calls
    // below be tested.
    vd_HashTable table;
    vd_InitHashTable(&table, keyKind);
    KeyMaker keys(keyKind);
    std::vector<vd_HashKey> keyList;
    for (int i = 0; i < 100; ++i) {  // past the inline buckets, so a heap array is freed
      keyList.push_back(keys.Key(i));
      Enter(&table, keyList.back(), 1);
    }
    vd_DeleteHashTable(&table);
    // The keys belong to the KeyMaker and outlive the table, so they are still valid to look up
    // with.
    EXPECT_EQ(vd_LookupHashEntry(&table, keyList[0]), nullptr);
    int isNew = -1;
    EXPECT_EQ(vd_EnterHashEntry(&table, keyList[1], &isNew), nullptr);
    EXPECT_EQ(isNew, 0);
    vd_HashSearch search;
    EXPECT_EQ(vd_FirstHashEntry(&table, &search), nullptr);
    // The count is reset as well, so the struct does not claim entries that have been freed.
    EXPECT_EQ(table.entryCount, 0);
  }
}

}  // namespace
