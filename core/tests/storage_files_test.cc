// Storages on real files of the built-in driver, in a temporary directory:
// commit at close and its storage-changed event, reopening, what deleting
// removes, damaged files, and the version recorded in a file.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "scratch_directory.h"
#include "vandrel.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, not an error. Binary mode keeps the bytes
// unchanged, so two results can be compared to show that a file was not written.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class StorageFilesTest : public vd_test::ScratchDirectoryTest {
 protected:
  // Makes name holding root vertex "v" = value, committed and closed.
  void MakeFile(const char* name, int value) {
    // A failed ASSERT leaves only this helper: the failure is recorded, but the calling test goes
    // on.
    vd_Storage storage(name, VD_METAKIT);
    ASSERT_TRUE(storage.IsValid());
    vd_Node root;
    ASSERT_TRUE(storage.GetRootNode(root));
    int rank = 0;
    ASSERT_TRUE(root.AddVertex("v", VD_IOLAST, rank, value));
    ASSERT_TRUE(storage.Commit());
  }

  // The int of root vertex name in the file, or -1 when it has none.
  int ReadBack(const char* name, const char* vertexName) {
    // State 0 leaves out the commit at close, so reading back does not commit anything. A stored
    // -1 would look like a missing vertex, so the tests store other values.
    vd_Storage storage(name, VD_METAKIT, 0);
    vd_Node root;
    int value = -1;
    if (!storage.GetRootNode(root) || !root.GetVertex(vertexName, value)) return -1;
    return value;
  }
};

// Commit is not called here; the default state does it when the last handle goes. The inner scope
// closes the storage before ReadBack opens the same file.
TEST_F(StorageFilesTest, CommitAtCloseKeepsChangesForTheNextOpen) {
  {
    vd_Storage storage("close.db", VD_METAKIT);
    vd_Node root;
    ASSERT_TRUE(storage.GetRootNode(root));
    int rank = 0;
    ASSERT_TRUE(root.AddVertex("v", VD_IOLAST, rank, 42));
    EXPECT_FALSE(storage.IsStable());
  }
  EXPECT_EQ(42, ReadBack("close.db", "v"));
}

TEST_F(StorageFilesTest, WithoutCommitAtCloseOnlyCommittedChangesSurvive) {
  MakeFile("state0.db", 1);
  {
    vd_Storage storage("state0.db", VD_METAKIT, 0);
    vd_Node root;
    ASSERT_TRUE(storage.GetRootNode(root));
    int rank = 0;
    ASSERT_TRUE(root.AddVertex("w", VD_IOLAST, rank, 2));
  }
  // Finding v first shows that the file opens and reads, so the -1 for w means that the
  // uncommitted vertex was lost.
  EXPECT_EQ(1, ReadBack("state0.db", "v"));
  EXPECT_EQ(-1, ReadBack("state0.db", "w"));
}

TEST_F(StorageFilesTest, WithoutCommitPermissionTheFileIsNeverWritten) {
  MakeFile("readonly.db", 1);
  std::string before = ReadFile("readonly.db");
  {
    // Changes are still permitted, so the vertex is added in memory, but both the explicit commit
    // and the one at close must leave the file alone.
    vd_Storage storage("readonly.db", VD_METAKIT, VD_COMMITATCLOSE, VD_PERMALL & ~VD_PERMCOMMIT);
    ASSERT_TRUE(storage.IsValid());
    vd_Node root;
    ASSERT_TRUE(storage.GetRootNode(root));
    int rank = 0;
    ASSERT_TRUE(root.AddVertex("w", VD_IOLAST, rank, 2));
    EXPECT_FALSE(storage.Commit());
  }
  EXPECT_EQ(before, ReadFile("readonly.db"));
  EXPECT_EQ(-1, ReadBack("readonly.db", "w"));
}

// The last data starts at -1 so that an event carrying 0 can be told from no event at all.
struct ChangeEvents {
  int calls = 0;
  long lastData = -1;
};

// The data pointer carries a plain number, not an address. Copying the subject takes and drops a
// reference, which must also work while the storage is closing.
void CopyTheStorage(void* clientData, const vd_RefCount& subject, void* data) {
  ChangeEvents* events = static_cast<ChangeEvents*>(clientData);
  ++events->calls;
  events->lastData = reinterpret_cast<long>(data);
  vd_Storage copy(subject);
  EXPECT_TRUE(copy.IsValid());
}

TEST_F(StorageFilesTest, StorageChangedCallbackAtCloseSeesTheCommit) {
  // Declared outside the scope because the callback still writes here while the storage closes.
  // Adding the vertex makes call 1 with data 0, and the commit at close makes call 2 with data 1.
  ChangeEvents events;
  {
    vd_Storage storage("event.db", VD_METAKIT);
    ASSERT_TRUE(storage.DeclareCallback(VD_ECCHANGESTG, CopyTheStorage, &events));
    vd_Node root;
    ASSERT_TRUE(storage.GetRootNode(root));
    int rank = 0;
    ASSERT_TRUE(root.AddVertex("v", VD_IOLAST, rank, 7));
    EXPECT_EQ(1, events.calls);
    EXPECT_EQ(0, events.lastData);
  }
  EXPECT_EQ(2, events.calls);
  EXPECT_EQ(1, events.lastData);
  EXPECT_EQ(7, ReadBack("event.db", "v"));
}

struct DeleteFileCase {
  const char* label;
  int permissions;
  bool removed;
  // Whether a new writer can open the name while a handle of the deleted
  // storage is held: a writer deleted without the right to change keeps its
  // file, and the file's lock, until then.
  bool reopens;
};

// Printed in test names as its label, not as raw bytes (which hold addresses
// and change from build to build).
void PrintTo(const DeleteFileCase& c, std::ostream* os) { *os << c.label; }

class DeleteFileTest : public StorageFilesTest,
                       public ::testing::WithParamInterface<DeleteFileCase> {};

TEST_P(DeleteFileTest, RemovesOnlyAFileOpenedForChangeAndWriting) {
  MakeFile("doomed.db", 1);
  vd_Storage storage("doomed.db", VD_METAKIT, 0, GetParam().permissions);
  ASSERT_TRUE(storage.IsValid());
  // Read after the open, which may stamp the library version into the file.
  std::string before = ReadFile("doomed.db");
  vd_Storage other = storage;
  EXPECT_TRUE(storage.Delete());
  EXPECT_FALSE(other.IsValid());
  EXPECT_EQ(!GetParam().removed, fs::exists("doomed.db"));
  if (!GetParam().removed) {
    EXPECT_EQ(before, ReadFile("doomed.db"));
  }
  // The name is free at once, while a handle of the deleted storage is
  // still held: opening it makes a new storage.
  {
    vd_Storage again("doomed.db", VD_METAKIT);
    EXPECT_EQ(GetParam().reopens, again.IsValid());
    // Not shared with the deleted one (invalid handles compare equal).
    EXPECT_EQ(1, again.RefCount());
    EXPECT_EQ(1, other.RefCount());
  }
  EXPECT_FALSE(other.IsValid());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeleteFileTest,
    ::testing::Values(DeleteFileCase{"all", VD_PERMALL, true, true},
                      DeleteFileCase{"nocommit", VD_PERMALL & ~VD_PERMCOMMIT, false, true},
                      DeleteFileCase{"nomodify", VD_PERMALL & ~VD_PERMMODIFY, false, false}),
    [](const ::testing::TestParamInfo<DeleteFileCase>& info) {
      return std::string(info.param.label);
    });

TEST_F(StorageFilesTest, DamagedFileIsInvalidAndSurvivesCommitAndDelete) {
  const char* fixtures = getenv("VD_FIXTURES");
  if (!fixtures) GTEST_SKIP() << "VD_FIXTURES is not set";
  fs::path source = fs::path(fixtures) / "metakit" / "bad" / "header-damaged.mk";
  ASSERT_TRUE(fs::exists(source));
  fs::copy_file(source, "damaged.db");
  // Makes the copy writable, so that its survival is not just the effect of a read-only mode taken
  // over from the fixture.
  fs::permissions("damaged.db", fs::perms::owner_read | fs::perms::owner_write);
  std::string before = ReadFile("damaged.db");
  {
    vd_Storage storage("damaged.db", VD_METAKIT, VD_COMMITATCLOSE, VD_PERMALL & ~VD_PERMINITIALIZE);
    // A failed open still gives a handle with an object behind it: the count is 1, where an empty
    // handle would answer -1.
    EXPECT_EQ(1, storage.RefCount());
    EXPECT_FALSE(storage.IsValid());
    storage.MarkUnstable();
    EXPECT_FALSE(storage.Commit());
    vd_Node root;
    EXPECT_FALSE(storage.GetRootNode(root));
    EXPECT_EQ(-1, storage.GetTimeStamp());
    EXPECT_TRUE(storage.Delete());
  }
  ASSERT_TRUE(fs::exists("damaged.db"));
  EXPECT_EQ(before, ReadFile("damaged.db"));
}

TEST_F(StorageFilesTest, NewFileRecordsThisLibrarysVersion) {
  MakeFile("version.db", 1);
  // The literal has to change together with the library's version.
  EXPECT_STREQ("1.0a11", vd_Storage::storage_version("version.db", VD_METAKIT));
  EXPECT_EQ(nullptr, vd_Storage::storage_version("version.db", "no such driver"));
}

}  // namespace
