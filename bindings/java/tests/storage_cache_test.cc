// storage_cache_test.cc: the Java binding's table of open storages on real
// Metakit files in a scratch directory: lowest-free registration, growth,
// generations that never repeat for an entry (also across the wrap past the
// largest int), clearing of entries whose storage was deleted elsewhere, and
// the walk of valid entries from any starting index.
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "storage_cache.h"

namespace vdjava {
namespace {

class StorageCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vdjava_cache_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory = pattern;
    ASSERT_EQ(chdir(directory.c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir("/"), 0);
    std::string command = "rm -rf '" + directory + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }

  static vd_Storage Open(const char* name) { return vd_Storage(name, VD_METAKIT, VD_DEFAULTSTATE); }

  std::string directory;
};

TEST_F(StorageCacheTest, RegistrationTakesLowestFreeEntryWithNextGeneration) {
  StorageCache cache;
  vd_Storage storage = Open("a.db");
  ASSERT_TRUE(storage.IsValid());
  EXPECT_EQ(cache.Add(storage), 0);
  EXPECT_EQ(cache.Add(storage), 1);
  ASSERT_EQ(cache.Clear(0, 0), CacheStatus::kOk);
  EXPECT_EQ(cache.Add(storage), 0);
  int generation = -1;
  ASSERT_EQ(cache.GenerationOf(0, generation), CacheStatus::kOk);
  EXPECT_EQ(generation, 2);
}

TEST_F(StorageCacheTest, GrowsBy128AndKeepsEarlierPairs) {
  StorageCache cache;
  vd_Storage storage = Open("a.db");
  for (int i = 0; i < StorageCache::kGrowth; ++i) ASSERT_EQ(cache.Add(storage), i);
  EXPECT_EQ(cache.Capacity(), 128);
  EXPECT_EQ(cache.Add(storage), 128);
  EXPECT_EQ(cache.Capacity(), 256);
  vd_Storage found;
  EXPECT_EQ(cache.Get(5, 5, found), CacheStatus::kOk);
  EXPECT_TRUE(found == storage);
}

TEST_F(StorageCacheTest, ResolutionFailuresNameTheirCause) {
  StorageCache cache;
  vd_Storage storage = Open("a.db");
  ASSERT_EQ(cache.Add(storage), 0);
  ASSERT_EQ(cache.Add(storage), 1);
  ASSERT_EQ(cache.Clear(1, 1), CacheStatus::kOk);
  struct Case {
    int index;
    int generation;
    CacheStatus status;
    const char* message;
  } cases[] = {
      {-1, 0, CacheStatus::kNegativeIndex, "negative index"},
      {INT_MIN, 0, CacheStatus::kNegativeIndex, "negative index"},
      {5000, 0, CacheStatus::kIndexOutOfRange, "index out of range"},
      {1, 1, CacheStatus::kInvalidStorage, "invalid storage"},
      {2, 0, CacheStatus::kInvalidStorage, "invalid storage"},
      {0, 7, CacheStatus::kIncorrectGeneration, "incorrect generation counter"},
  };
  for (const Case& c : cases) {
    vd_Storage found;
    CacheStatus status = cache.Get(c.index, c.generation, found);
    EXPECT_EQ(status, c.status) << c.index << "/" << c.generation;
    EXPECT_STREQ(CacheStatusMessage(status), c.message);
    EXPECT_FALSE(found.IsValid());
  }
}

// Deleting through one entry must not leave the other holding the deleted
// storage forever: that reference kept the name's storage object alive, so
// the name could not be opened again.
TEST_F(StorageCacheTest, ClearsEntryWhoseStorageWasDeletedThroughAnother) {
  StorageCache cache;
  {
    vd_Storage storage = Open("d.db");
    ASSERT_EQ(cache.Add(storage), 0);
    ASSERT_EQ(cache.Add(storage), 1);
  }
  vd_Storage first;
  ASSERT_EQ(cache.Get(0, 0, first), CacheStatus::kOk);
  ASSERT_TRUE(first.Delete());
  ASSERT_EQ(cache.Clear(0, 0), CacheStatus::kOk);
  vd_Storage second;
  EXPECT_EQ(cache.Get(1, 1, second), CacheStatus::kInvalidStorage);
  EXPECT_EQ(cache.Clear(1, 0), CacheStatus::kIncorrectGeneration);
  EXPECT_EQ(cache.Clear(1, 1), CacheStatus::kOk);
  EXPECT_EQ(cache.Clear(1, 1), CacheStatus::kInvalidStorage);
  vd_Storage reopened = Open("d.db");
  EXPECT_TRUE(reopened.IsValid());
}

TEST_F(StorageCacheTest, ClearingTheLastEntryClosesTheStorage) {
  StorageCache cache;
  {
    vd_Storage storage = Open("c.db");
    vd_Node root;
    ASSERT_TRUE(storage.GetRootNode(root));
    int rank = 0;
    ASSERT_TRUE(root.AddVertex("kept", VD_IOLAST, rank, 42));
    ASSERT_EQ(cache.Add(storage), 0);
  }
  {
    vd_StorageVisitor before;  // holds what it visits: let it go first
    EXPECT_FALSE(before.IsDone());
  }
  ASSERT_EQ(cache.Clear(0, 0), CacheStatus::kOk);
  vd_StorageVisitor after;
  EXPECT_TRUE(after.IsDone());
  vd_Storage reopened = Open("c.db");
  vd_Node root;
  ASSERT_TRUE(reopened.GetRootNode(root));
  int value = 0;
  EXPECT_TRUE(root.GetVertex("kept", value));  // committed at close
  EXPECT_EQ(value, 42);
}

TEST_F(StorageCacheTest, GenerationsWrapWithoutRepeatingAnEntrysLast) {
  StorageCache cache;
  vd_Storage storage = Open("a.db");
  cache.SetNextGeneration(INT_MAX - 1);
  ASSERT_EQ(cache.Add(storage), 0);  // INT_MAX - 1
  ASSERT_EQ(cache.Add(storage), 1);  // INT_MAX
  int generation = 0;
  ASSERT_EQ(cache.GenerationOf(1, generation), CacheStatus::kOk);
  EXPECT_EQ(generation, INT_MAX);
  ASSERT_EQ(cache.Add(storage), 2);  // wrapped to 0
  ASSERT_EQ(cache.GenerationOf(2, generation), CacheStatus::kOk);
  EXPECT_EQ(generation, 0);

  // Entry 3 last had generation 5; when the counter comes round to 5 again
  // the entry gets 6, so that objects of its old registration stay stale.
  cache.SetNextGeneration(5);
  ASSERT_EQ(cache.Add(storage), 3);
  ASSERT_EQ(cache.Clear(3, 5), CacheStatus::kOk);
  cache.SetNextGeneration(5);
  ASSERT_EQ(cache.Add(storage), 3);
  vd_Storage found;
  EXPECT_EQ(cache.Get(3, 5, found), CacheStatus::kIncorrectGeneration);
  EXPECT_EQ(cache.Get(3, 6, found), CacheStatus::kOk);
}

TEST_F(StorageCacheTest, NextValidWalksFromAnyStart) {
  StorageCache cache;
  vd_Storage storage = Open("a.db");
  for (int i = 0; i < 4; ++i) ASSERT_EQ(cache.Add(storage), i);
  ASSERT_EQ(cache.Clear(0, 0), CacheStatus::kOk);
  ASSERT_EQ(cache.Clear(2, 2), CacheStatus::kOk);
  struct Case {
    int last;
    int next;
  } cases[] = {{-1, 1}, {-2, 1},   {INT_MIN, 1}, {1, 3},
               {3, -1}, {127, -1}, {128, -1},    {INT_MAX, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(cache.NextValid(c.last), c.next) << "after " << c.last;
  }
}

}  // namespace
}  // namespace vdjava
