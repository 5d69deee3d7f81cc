// Opening a Metakit storage file: a new file is initialised as the file
// format says, every permission bit does what it should, the version
// messages, refused and damaged files (invalid storage, file unchanged),
// commit results, the root row and the version getter.
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "metakit_test_support.h"

namespace {

using vd_mktest::Exists;
using vd_mktest::FixturePath;
using vd_mktest::Open;
using vd_mktest::OpenedStorage;
using vd_mktest::ReadBytes;

class MetakitOpen : public vd_mktest::TempDirTest {};

// Compares every view of the dump with the file, except the hash code row,
// which is an address and differs from run to run.
void ExpectFileMatchesDump(const char* name, const std::string& dumpPath) {
  // The ASSERT checks in this helper return from the helper alone, so a calling test goes on after
  // a fatal failure here.
  vd_mktest::IntDump dump;
  ASSERT_TRUE(vd_mktest::ReadIntDump(dumpPath, &dump)) << dumpPath;
  // Mode 0 opens the file read-only through Metakit itself, so the comparison sees the bytes on
  // disk and none of the driver's in-memory rows. Callers must have closed their storage first.
  c4_Storage storage(name, 0);
  ASSERT_TRUE(storage.Strategy().IsValid());
  EXPECT_EQ(std::string(storage.Description()), dump.description);
  for (const vd_mktest::IntView& view : dump.views) {
    // Builds the Metakit description for reading the view with integer columns: a view V with
    // columns a and b gives "V[a:I,b:I]".
    std::string description = view.name + "[";
    for (size_t i = 0; i < view.columns.size(); ++i)
      description += (i ? "," : "") + view.columns[i] + ":I";
    description += "]";
    auto rows = vd_mktest::ReadIntRows(storage, description.c_str(), view.columns);
    // The row counts must agree before the loop, which indexes both row lists with the same
    // number.
    ASSERT_EQ(rows.size(), view.rows.size()) << view.name;
    for (size_t row = 0; row < rows.size(); ++row) {
      if (view.name == "VandrelUnused" && row == VD_FRHASHCODE) continue;
      EXPECT_EQ(rows[row], view.rows[row]) << view.name << " row " << row;
    }
  }
}

TEST_F(MetakitOpen, NewFileIsInitialisedLikeTheFixtureOnceCommitted) {
  {
    // The inner scope closes the storage before the file is compared with the dump.
    OpenedStorage s = Open("new.db");
    ASSERT_TRUE(s.handle.IsValid());
    EXPECT_TRUE(s.handle.IsStable());
    EXPECT_EQ(s.impl->DriverGetRootNodeID(), 0);
    EXPECT_EQ(s.peer.Nodes().GetSize(), VD_MKGROWTH);
    // A new storage reports itself stable although its root exists only in memory. Without this
    // mark the commit would have nothing to write and the root would not reach the file.
    s.handle.MarkUnstable();
    ASSERT_TRUE(s.handle.Commit());
  }
  ExpectFileMatchesDump("new.db", FixturePath("project-new.json"));
}

TEST_F(MetakitOpen, FirstOpenCommitsOnlyTheStampedFormatRows) {
  {
    // The test asks for no commit here, so what the file holds afterwards was written by the open
    // itself.
    OpenedStorage s = Open("first.db");
    ASSERT_TRUE(s.handle.IsValid());
  }
  ExpectFileMatchesDump("first.db", FixturePath("project-first-open.json"));
  // The root made at the first open was never committed: made again.
  OpenedStorage again = Open("first.db");
  ASSERT_TRUE(again.handle.IsValid());
  EXPECT_EQ(again.impl->DriverGetRootNodeID(), 0);
  // The root took row 0 again, so the list of free nodes now starts at row 1.
  EXPECT_EQ(again.peer.FormatRow(VD_FRFREENODES), 1);
}

TEST_F(MetakitOpen, HashCodeIsSetOnceAndKept) {
  int first = 0;
  {
    OpenedStorage s = Open("hash.db");
    first = s.impl->DriverHashCode();
    EXPECT_EQ(first, s.peer.FormatRow(VD_FRHASHCODE));
    // The mark makes Commit write. The second open below then has to find the same code in the
    // file instead of making a new one.
    s.handle.MarkUnstable();
    ASSERT_TRUE(s.handle.Commit());
  }
  OpenedStorage again = Open("hash.db");
  EXPECT_EQ(again.impl->DriverHashCode(), first);
}

TEST_F(MetakitOpen, FilesMadeOneAfterAnotherGetDifferentHashCodes) {
  // Each storage is closed before the next is made, so the driver objects
  // tend to share one address.
  std::vector<int> codes;
  // The handle goes out of scope at the end of each pass, so eight storages exist one after
  // another and not side by side. A code taken from the object's address alone could therefore
  // repeat.
  for (int i = 0; i < 8; ++i) {
    const std::string name = "h" + std::to_string(i) + ".db";
    OpenedStorage s = Open(name.c_str());
    codes.push_back(s.impl->DriverHashCode());
  }
  for (size_t i = 0; i < codes.size(); ++i)
    for (size_t j = i + 1; j < codes.size(); ++j) EXPECT_NE(codes[i], codes[j]) << i << " " << j;
}

TEST_F(MetakitOpen, StateMinusOneIsStoredAsTheDefault) {
  // The state is passed as -1 and read back as VD_DEFAULTSTATE, while an explicit state such as
  // VD_COMMITATCLOSE comes back unchanged.
  OpenedStorage s = Open("state.db", VD_PERMALL, -1);
  EXPECT_EQ(s.impl->GetState(), VD_DEFAULTSTATE);
  OpenedStorage other = Open("state2.db", VD_PERMALL, VD_COMMITATCLOSE);
  EXPECT_EQ(other.impl->GetState(), VD_COMMITATCLOSE);
}

// ---- Permissions ------------------------------------------------------------

// Metakit makes a missing file when opening it for writing; an open that
// fails must not leave that file behind.
TEST_F(MetakitOpen, FailedOpenOfAMissingFileLeavesNoFile) {
  // Each mask keeps the commit permission, so Metakit may create the file, but lacks the
  // initialize or the upgrade permission, so the open has to fail after that.
  for (int permissions :
       {VD_PERMALL & ~VD_PERMINITIALIZE, VD_PERMCOMMIT | VD_PERMUPGRADE | VD_PERMMODIFY,
        VD_PERMALL & ~VD_PERMUPGRADE}) {
    OpenedStorage s = Open("missing.db", permissions);
    // A refused open still yields a driver object; only its validity tells that the open failed.
    // The same name serves every pass, so a file left by one would change the next.
    ASSERT_NE(s.impl, nullptr);
    EXPECT_FALSE(s.handle.IsValid()) << permissions;
    EXPECT_FALSE(s.impl->DriverIsValid());
    EXPECT_FALSE(Exists("missing.db")) << permissions;
  }
}

TEST_F(MetakitOpen, WithoutInitializeAFileWithoutRootFails) {
  // This fixture has its format rows stamped but no committed root, so opening it would mean
  // making one, which needs VD_PERMINITIALIZE.
  vd_mktest::WriteBytes("noroot.db", ReadBytes(FixturePath("project-first-open.mk")));
  const std::string before = ReadBytes("noroot.db");
  OpenedStorage s = Open("noroot.db", VD_PERMALL & ~VD_PERMINITIALIZE);
  EXPECT_FALSE(s.handle.IsValid());
  // Comparing inside EXPECT_TRUE keeps a failure from printing the whole binary content, which
  // EXPECT_EQ would do.
  EXPECT_TRUE(ReadBytes("noroot.db") == before);
}

TEST_F(MetakitOpen, WithoutCommitTheFileIsNeverWritten) {
  vd_mktest::MakeStorageFile("ro.db");
  const std::string before = ReadBytes("ro.db");
  {
    OpenedStorage s = Open("ro.db", VD_PERMALL & ~VD_PERMCOMMIT);
    ASSERT_TRUE(s.handle.IsValid());
    // Changes in memory still succeed without the commit permission; only writing them is refused.
    // The new node also gives the commits below something to lose.
    EXPECT_GE(s.impl->DriverNewNode(), 0);
    s.handle.MarkUnstable();
    EXPECT_FALSE(s.handle.Commit());
    // Even the driver's own commit reports the refused write.
    EXPECT_FALSE(s.impl->DriverCommit());
    // A refused commit must leave the storage unstable, since the new node was not saved.
    EXPECT_FALSE(s.handle.IsStable());
  }
  EXPECT_TRUE(ReadBytes("ro.db") == before);
}

// Read-only, a missing file cannot be opened, so there is nothing to make.
TEST_F(MetakitOpen, WithoutCommitAMissingFileFailsAndIsNotCreated) {
  OpenedStorage s = Open("memory.db", VD_PERMALL & ~VD_PERMCOMMIT);
  EXPECT_FALSE(s.handle.IsValid());
  EXPECT_FALSE(Exists("memory.db"));
}

// The upgrade permission is required even when the file already has the current format.
TEST_F(MetakitOpen, WithoutUpgradeACurrentFileDoesNotOpen) {
  vd_mktest::MakeStorageFile("cur.db");
  const std::string before = ReadBytes("cur.db");
  OpenedStorage s = Open("cur.db", VD_PERMALL & ~VD_PERMUPGRADE);
  EXPECT_FALSE(s.handle.IsValid());
  EXPECT_TRUE(ReadBytes("cur.db") == before);
}

TEST_F(MetakitOpen, EveryOpenWithUpgradeStampsTheLibraryVersion) {
  vd_mktest::MakeStorageFile("stamp.db");
  // The second pass repeats the check on a file already stamped once, so stamping cannot depend on
  // the file being new.
  for (int open = 0; open < 2; ++open) {
    // Overwrites each format row from VD_FRLIBMAJOR through VD_FRLIBITERATION with 99, so the
    // values expected below can only come from the next open.
    for (int row = VD_FRLIBMAJOR; row <= VD_FRLIBITERATION; ++row)
      vd_mktest::PatchFormatRow("stamp.db", row, 99);
    {
      // Opening and closing must be enough to write the stamp; the test itself commits nothing.
      OpenedStorage s = Open("stamp.db");
      ASSERT_TRUE(s.handle.IsValid());
    }
    int major = 0, minor = 0, iteration = 0;
    // Starts from a value other than the expected VD_RSALPHA, so a getter that left the output
    // alone would be noticed.
    vd_ReleaseStatus status = VD_RSPATCH;
    ASSERT_TRUE(vd_MetakitStorageVersionInfo("stamp.db", major, minor, status, iteration));
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 0);
    EXPECT_EQ(status, VD_RSALPHA);
    EXPECT_EQ(iteration, 11);
  }
}

// ---- Format versions ----------------------------------------------------

struct VersionCase {
  // Both numbers are written straight into the format rows of an otherwise valid file, so the
  // version is the sole reason for refusal.
  int major;
  int minor;
  const char* message;  // what the open writes to standard error
};

// Printed in test names as its label, not as raw bytes (which hold addresses
// and change from build to build).
void PrintTo(const VersionCase& c, std::ostream* os) {
  *os << "version " << c.major << "." << c.minor;
}

class MetakitOpenVersion : public vd_mktest::TempDirTest,
                           public ::testing::WithParamInterface<VersionCase> {};

TEST_P(MetakitOpenVersion, UnknownVersionsAreRefusedWithTheirMessage) {
  const VersionCase& c = GetParam();
  vd_mktest::MakeStorageFile("v.db");
  vd_mktest::PatchFormatRow("v.db", VD_FRFORMATMAJOR, c.major);
  vd_mktest::PatchFormatRow("v.db", VD_FRFORMATMINOR, c.minor);
  // Taken after the patches, because the refused open has to preserve the altered file, not the
  // one first made.
  const std::string before = ReadBytes("v.db");
  ::testing::internal::CaptureStderr();
  {
    // The storage is closed before the captured text is fetched, so output from closing would also
    // break the exact match.
    OpenedStorage s = Open("v.db");
    EXPECT_FALSE(s.handle.IsValid());
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
  EXPECT_TRUE(ReadBytes("v.db") == before);
}

// The major number decides first: 2.4 and 0.4 get the mismatch warning. With major 1 the minor is
// judged, so 1.6, 1.5 and the negative 1.-1 get the other message.
INSTANTIATE_TEST_SUITE_P(
    Versions, MetakitOpenVersion,
    ::testing::Values(VersionCase{2, 4,
                                  "**Warning**: version mismatch: storage version 2.4, "
                                  "expected version: 1.X. ABORTING\n"},
                      VersionCase{0, 4,
                                  "**Warning**: version mismatch: storage version 0.4, "
                                  "expected version: 1.X. ABORTING\n"},
                      VersionCase{1, 6, "Expected version 1.4 or earlier, got 1.6. ABORTING\n"},
                      // 1.5 opens read-only only (below): a commit would drop the columns
                      // a newer layout added.
                      VersionCase{1, 5, "Expected version 1.4 or earlier, got 1.5. ABORTING\n"},
                      VersionCase{1, -1, "Expected version 1.4 or earlier, got 1.-1. ABORTING\n"}));

// A store that never commits may read format 1.5 as 1.4, with no upgrade
// step and no message; 1.6 and later stay unknown whatever the permissions.
TEST_F(MetakitOpen, ReadOnlyOpenReadsFormatOneFiveAndLeavesItUnchanged) {
  {
    OpenedStorage s = Open("v.db");
    ASSERT_TRUE(s.handle.IsValid());
    vd_Node root;
    ASSERT_TRUE(s.handle.GetRootNode(root));
    int rank = 0;
    // Adding a vertex through the node handle marks the storage unstable by itself, so the commit
    // below writes it without a MarkUnstable call.
    ASSERT_TRUE(root.AddVertex("kept", VD_IOLAST, rank, 41));
    ASSERT_TRUE(s.handle.Commit());
  }
  // Only the version number changes; the rows keep the layout just written, so the value 41 must
  // still be readable.
  vd_mktest::PatchFormatRow("v.db", VD_FRFORMATMINOR, 5);
  const std::string before = ReadBytes("v.db");
  // Neither mask contains VD_PERMCOMMIT. The second shows that the modify and upgrade permissions
  // do not bring back the refusal or rewrite the version.
  for (int permissions : {0, VD_PERMMODIFY | VD_PERMUPGRADE}) {
    SCOPED_TRACE(permissions);
    ::testing::internal::CaptureStderr();
    {
      OpenedStorage s = Open("v.db", permissions);
      ASSERT_TRUE(s.handle.IsValid());
      vd_Node root;
      ASSERT_TRUE(s.handle.GetRootNode(root));
      int value = 0;
      EXPECT_TRUE(root.GetVertex("kept", value));
      EXPECT_EQ(41, value);
    }
    EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
    EXPECT_TRUE(ReadBytes("v.db") == before);
  }
  vd_mktest::PatchFormatRow("v.db", VD_FRFORMATMINOR, 6);
  ::testing::internal::CaptureStderr();
  {
    OpenedStorage s = Open("v.db", 0);
    EXPECT_FALSE(s.handle.IsValid());
  }
  EXPECT_EQ("Expected version 1.4 or earlier, got 1.6. ABORTING\n",
            ::testing::internal::GetCapturedStderr());
}

// ---- Damaged and foreign files --------------------------------------------

class MetakitOpenFile : public vd_mktest::TempDirTest,
                        public ::testing::WithParamInterface<const char*> {};

TEST_P(MetakitOpenFile, DamagedOrForeignFileGivesAnInvalidStorageUnchanged) {
  const std::string fixture = ReadBytes(FixturePath(GetParam()));
  vd_mktest::WriteBytes("bad.db", fixture);
  {
    OpenedStorage s = Open("bad.db");
    ASSERT_NE(s.impl, nullptr);
    EXPECT_FALSE(s.handle.IsValid());
    // Commit on the invalid storage must report failure and, as the comparison below shows, must
    // not write to the damaged file.
    EXPECT_FALSE(s.handle.Commit());
  }
  EXPECT_TRUE(ReadBytes("bad.db") == fixture);
  int major, minor, iteration;
  vd_ReleaseStatus status;
  // The version getter reads the file by its own route, so it has to reject the same fixtures
  // independently of the open.
  EXPECT_FALSE(vd_MetakitStorageVersionInfo("bad.db", major, minor, status, iteration));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MetakitOpenFile,
                         ::testing::Values("bad/random-bytes.mk", "bad/truncated.mk",
                                           "bad/header-damaged.mk", "bad/tail-damaged.mk",
                                           "bad/root-past-end.mk", "bad/column-past-end.mk",
                                           // a sound Metakit file of another program
                                           "several-views.mk"));

// A zero-length file is a new storage to Metakit: it opens only where a new
// file may be initialised.
TEST_F(MetakitOpen, ZeroLengthFileOpensOnlyWithInitialize) {
  vd_mktest::WriteBytes("zero.db", "");
  {
    // The refused open comes first, while the file is still empty; the open with all permissions
    // at the end may fill it.
    OpenedStorage s = Open("zero.db", VD_PERMALL & ~VD_PERMINITIALIZE);
    EXPECT_FALSE(s.handle.IsValid());
  }
  EXPECT_TRUE(ReadBytes("zero.db") == "");
  OpenedStorage s = Open("zero.db");
  EXPECT_TRUE(s.handle.IsValid());
}

struct DamagedRowCase {
  const char* what;
  // The format row to overwrite and the value put there; the rest of the file stays sound.
  int row;
  int value;
};

void PrintTo(const DamagedRowCase& c, std::ostream* os) { *os << c.what; }

class MetakitOpenDamagedRow : public vd_mktest::TempDirTest,
                              public ::testing::WithParamInterface<DamagedRowCase> {};

TEST_P(MetakitOpenDamagedRow, OutOfRangeFormatRowIsRefused) {
  const DamagedRowCase& c = GetParam();
  vd_mktest::MakeStorageFile("d.db");
  vd_mktest::PatchFormatRow("d.db", c.row, c.value);
  const std::string before = ReadBytes("d.db");
  {
    OpenedStorage s = Open("d.db");
    EXPECT_FALSE(s.handle.IsValid()) << c.what;
  }
  EXPECT_TRUE(ReadBytes("d.db") == before) << c.what;
}

// Row numbers are checked against the state of their rows as well as the view size: node 5 exists
// but is free, and node 0 exists but is in use, so neither fits where it is put.
INSTANTIATE_TEST_SUITE_P(
    Rows, MetakitOpenDamagedRow,
    ::testing::Values(DamagedRowCase{"root past the node rows", VD_FRROOTNODE, 128},
                      DamagedRowCase{"root is a free node", VD_FRROOTNODE, 5},
                      DamagedRowCase{"root below -1", VD_FRROOTNODE, -7},
                      DamagedRowCase{"node free list past the end", VD_FRFREENODES, 4000},
                      DamagedRowCase{"node free list starts at the root", VD_FRFREENODES, 0},
                      DamagedRowCase{"vertex free list in an empty view", VD_FRFREEVERTICES, 0},
                      DamagedRowCase{"parent free list negative", VD_FRFREEPARENTS, -3}));

TEST_F(MetakitOpen, ShortFormatRowsAreRefused) {
  vd_mktest::MakeStorageFile("short.db");
  {
    c4_Storage storage("short.db", 1);
    // Cuts the view so that row VD_FRLIBMAJOR and everything after it are gone. The commit and the
    // end of the scope put this on disk before the driver opens the file.
    storage.GetAs(VD_MKVIEW_FORMATROWS).SetSize(VD_FRLIBMAJOR);
    ASSERT_TRUE(storage.Commit());
  }
  OpenedStorage s = Open("short.db");
  EXPECT_FALSE(s.handle.IsValid());
}

// A view of default rows takes a few bytes however many rows it claims, so a
// small file can name more rows than the driver's row numbers and collectors
// cope with: such a file is refused before anything is read or written.
TEST_F(MetakitOpen, ViewsPastTheRowLimitAreRefusedAtOnce) {
  const struct {
    const char* view;
    int rows;
  } kCases[] = {
      {VD_MKVIEW_VERTICES, INT32_MAX},       {VD_MKVIEW_VERTICES, VD_MKMAXROWS + 1},
      {VD_MKVIEW_STRINGS, VD_MKMAXROWS + 1}, {VD_MKVIEW_BYTES, VD_MKMAXROWS + 1},
      {VD_MKVIEW_PARENTS, VD_MKMAXROWS + 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.view) + " of " + std::to_string(c.rows) + " rows");
    std::filesystem::remove("huge.db");
    vd_mktest::MakeStorageFile("huge.db");
    {
      c4_Storage storage("huge.db", 1);
      storage.GetAs(c.view).SetSize(c.rows);
      ASSERT_TRUE(storage.Commit());
    }
    const std::string before = ReadBytes("huge.db");
    ASSERT_LT(before.size(), 4096u) << "only views of default cells stay this small";
    {
      OpenedStorage s = Open("huge.db");
      EXPECT_FALSE(s.handle.IsValid());
    }
    EXPECT_TRUE(ReadBytes("huge.db") == before);
  }
}

// At the limit a view opens, and a full view refuses to grow: the operation
// that needs a row fails, and the rest of the storage goes on working.
TEST_F(MetakitOpen, AViewAtTheRowLimitOpensAndRefusesToGrow) {
  vd_mktest::MakeStorageFile("full.db");
  {
    c4_Storage storage("full.db", 1);
    storage.GetAs(VD_MKVIEW_VERTICES).SetSize(VD_MKMAXROWS);
    ASSERT_TRUE(storage.Commit());
  }
  {
    OpenedStorage s = Open("full.db", VD_PERMALL, VD_DEFAULTSTATE & ~VD_OPENGC);
    ASSERT_TRUE(s.handle.IsValid());
    vd_Node root;
    ASSERT_TRUE(s.handle.GetRootNode(root));
    int rank = 0;
    EXPECT_FALSE(root.AddVertex("x", VD_IOLAST, rank, 5));
    EXPECT_EQ(VD_MKMAXROWS, s.peer.Vertices().GetSize());
    EXPECT_GE(s.impl->DriverNewNode(), 0);
    s.handle.MarkUnstable();
    EXPECT_TRUE(s.handle.Commit());
  }
  c4_Storage storage("full.db", 0);
  EXPECT_EQ(VD_MKMAXROWS, storage.GetAs(VD_MKVIEW_VERTICES).GetSize());
}

// ---- Commit -------------------------------------------------------------

TEST_F(MetakitOpen, CommitWritesChangesAndMarksStable) {
  {
    OpenedStorage s = Open("c.db");
    const int node = s.impl->DriverNewNode();
    // Row 0 belongs to the root, so the first new node gets row 1, which is read back by number
    // below.
    ASSERT_EQ(node, 1);
    // The cell is written past the driver, which cannot notice the change; hence the explicit mark
    // before committing.
    vd_mkUserData(s.peer.Nodes()[node]) = 42;
    s.handle.MarkUnstable();
    EXPECT_TRUE(s.impl->DriverCommit());
    EXPECT_TRUE(s.handle.IsStable());
  }
  c4_Storage storage("c.db", 0);
  c4_View nodes = storage.GetAs(VD_MKVIEW_NODES);
  EXPECT_EQ(vd_mkUserData(nodes[1]), 42);
  EXPECT_EQ(vd_mkFlags(nodes[1]), VD_RFNEW);
}

// Another process opening the file after the commit sees the committed
// rows, and nothing of what came after.
TEST_F(MetakitOpen, AnotherProcessSeesTheCommittedRows) {
  OpenedStorage s = Open("shared.db");
  const int node = s.impl->DriverNewNode();
  vd_mkUserData(s.peer.Nodes()[node]) = 1234;
  s.handle.MarkUnstable();
  ASSERT_TRUE(s.handle.Commit());
  vd_mkUserData(s.peer.Nodes()[node]) = 99;  // not committed

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child shares the parent's table of open storages, so it reads
    // the file through Metakit itself.
    c4_Storage reader("shared.db", 0);
    c4_View nodes = reader.GetAs(VD_MKVIEW_NODES);
    // The order matters: the view size is checked before the node's row is read, so a failed open
    // or a short view gives false instead of an access past the end.
    const bool seen = reader.Strategy().IsValid() && node < nodes.GetSize() &&
                      vd_mkUserData(nodes[node]) == 1234 && vd_mkFlags(nodes[node]) == VD_RFNEW;
    // _exit ends the child without running destructors or test teardown, which would otherwise act
    // on the parent's open storage and temporary directory. The result travels in the exit code.
    _exit(seen ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(MetakitOpen, FailedWriteIsReportedAndLeavesTheStorageUnstable) {
  // Declared before the storage so that it is destroyed after it: closing the file still finds the
  // fault object alive.
  vd_mktest::FileFaults faults;
  vd_mktest::ScopedFileFaults scoped(&faults);
  OpenedStorage s = Open("full.db");
  ASSERT_TRUE(s.handle.IsValid());
  const std::string before = ReadBytes("full.db");
  ASSERT_EQ(s.impl->DriverNewNode(), 1);
  s.handle.MarkUnstable();
  faults.failing = true;
  // The driver's commit and the handle's commit are both tried, and neither may clear the unstable
  // mark or alter the file.
  EXPECT_FALSE(s.impl->DriverCommit());
  EXPECT_FALSE(s.handle.Commit());
  EXPECT_FALSE(s.handle.IsStable());
  EXPECT_TRUE(ReadBytes("full.db") == before);
  // Once the disk takes writes again the same changes are committed.
  faults.failing = false;
  EXPECT_TRUE(s.handle.Commit());
  EXPECT_TRUE(s.handle.IsStable());
  c4_Storage storage("full.db", 0);
  EXPECT_EQ(vd_mkFlags(storage.GetAs(VD_MKVIEW_NODES)[1]), VD_RFNEW);
}

TEST_F(MetakitOpen, CommitOfAStableStorageDoesNotTouchTheFile) {
  vd_mktest::MakeStorageFile("s.db");
  OpenedStorage s = Open("s.db");
  // Read after the open, because opening with the upgrade permission stamps the library version
  // and may itself change the file.
  const std::string before = ReadBytes("s.db");
  s.impl->DriverNewNode();  // a change nobody reported
  // DriverNewNode does not mark the storage unstable, so the commit succeeds without writing and
  // the new node is not saved.
  EXPECT_TRUE(s.impl->DriverCommit());
  EXPECT_TRUE(ReadBytes("s.db") == before);
}

TEST_F(MetakitOpen, CommitOfAnInvalidStorageFails) {
  OpenedStorage s = Open("none.db", VD_PERMALL & ~VD_PERMINITIALIZE);
  ASSERT_NE(s.impl, nullptr);
  // Without the mark, the commit could return true simply because a stable storage has nothing to
  // write.
  s.impl->MarkUnstable();
  EXPECT_FALSE(s.impl->DriverCommit());
  EXPECT_FALSE(s.impl->IsStable());
}

// ---- Root node ------------------------------------------------------------

TEST_F(MetakitOpen, RootMovesOnlyToANodeInUse) {
  OpenedStorage s = Open("root.db");
  EXPECT_TRUE(s.impl->DriverIsRootNodeID(0));
  EXPECT_FALSE(s.impl->DriverIsRootNodeID(-1));
  // Covers a negative ID, a free row, the first index past the rows of a new file, and one far
  // beyond. After each refusal the root must still be 0.
  for (int refused : {-1, 5, VD_MKGROWTH, 100000}) {
    EXPECT_FALSE(s.impl->DriverSetRootNodeID(refused)) << refused;
    EXPECT_EQ(s.impl->DriverGetRootNodeID(), 0);
  }
  const int node = s.impl->DriverNewNode();
  EXPECT_TRUE(s.impl->DriverSetRootNodeID(node));
  EXPECT_EQ(s.impl->DriverGetRootNodeID(), node);
  EXPECT_TRUE(s.impl->DriverIsRootNodeID(node));
  EXPECT_FALSE(s.impl->DriverIsRootNodeID(0));
}

// ---- Version getter -------------------------------------------------------

TEST_F(MetakitOpen, VersionInfoReadsTheStampAndWritesOutputsOnlyOnSuccess) {
  // The value -5 stands for "not written": if it survives a failed call, the getter left its
  // output alone.
  int major = -5, minor = -5, iteration = -5;
  vd_ReleaseStatus status = VD_RSPATCH;
  EXPECT_FALSE(vd_MetakitStorageVersionInfo("absent.db", major, minor, status, iteration));
  EXPECT_FALSE(Exists("absent.db"));
  EXPECT_EQ(major, -5);

  vd_mktest::MakeStorageFile("ver.db");
  ASSERT_TRUE(vd_MetakitStorageVersionInfo("ver.db", major, minor, status, iteration));
  EXPECT_EQ(major, 1);
  EXPECT_EQ(minor, 0);
  EXPECT_EQ(status, VD_RSALPHA);
  EXPECT_EQ(iteration, 11);

  // A release status that names no letter of "ab.p" is a damaged row.
  vd_mktest::PatchFormatRow("ver.db", VD_FRLIBSTATUS, 9);
  // The successful call above stored 1 here, so the marker has to be set again before the next
  // failure is checked.
  major = -5;
  EXPECT_FALSE(vd_MetakitStorageVersionInfo("ver.db", major, minor, status, iteration));
  EXPECT_EQ(major, -5);
}

}  // namespace
