// check_frame_test.cc: the frame every group shares: the progress a group
// prints, how it stops at the first failing check, the exact failure lines,
// and fresh storages. Runs in a temporary directory; standard error is
// captured through a temporary file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "child_process.h"
#include "selfcheck.h"

namespace {

// Collects what the code under test writes to standard error.
class StandardErrorCapture {
 public:
  // Swaps descriptor 2 itself, so text sent through stderr and raw writes to 2 both land in the
  // file. The flush comes first so that text buffered earlier still reaches the real standard
  // error.
  StandardErrorCapture() : file_(std::tmpfile()) {
    std::fflush(stderr);
    saved_ = dup(2);
    dup2(fileno(file_), 2);
  }
  ~StandardErrorCapture() {
    Restore();
    std::fclose(file_);
  }
  // Reading ends the capture: whatever is written afterwards goes to the real standard error
  // again. A second call returns the same text, since the file is rewound each time.
  std::string Text() {
    Restore();
    std::string text;
    std::rewind(file_);
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) {
      text.append(buffer, n);
    }
    return text;
  }

 private:
  void Restore() {
    // A negative saved_ means the descriptor is already back, so the destructor can call this
    // again after Text() without closing anything twice.
    if (saved_ < 0) return;
    // Must precede the dup2, or text still buffered in stderr would escape to the restored
    // descriptor and be missing from the file.
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
  }
  std::FILE* file_;
  int saved_;
};

// Shared by the plain functions below, which have no other way to report that they ran. A test
// that reads it sets it to 0 first.
int checksRun = 0;
int Pass() {
  ++checksRun;
  return 0;
}
int FailAsFour() {
  ++checksRun;
  return CheckReport{"storage4", 4}.Fail("2.1");
}

TEST(CheckGroup, PassingGroupPrintsHeaderOneDotPerCheckAndNewline) {
  const SelfCheck checks[] = {Pass, Pass, Pass, Pass, Pass};
  checksRun = 0;
  StandardErrorCapture capture;
  EXPECT_EQ(RunCheckGroup("Running vd_DString tests: ", checks), 0);
  EXPECT_EQ(capture.Text(), "Running vd_DString tests: .....\n");
  EXPECT_EQ(checksRun, 5);
}

TEST(CheckGroup, StopsAtFirstFailureWithoutNewlineAndReturnsItsNumber) {
  const SelfCheck checks[] = {Pass, Pass, FailAsFour, Pass};
  checksRun = 0;
  StandardErrorCapture capture;
  EXPECT_EQ(RunCheckGroup("Running vd_Storage tests: ", checks), 4);
  EXPECT_EQ(capture.Text(), "Running vd_Storage tests: ..test storage4 failed (step 2.1)\n");
  // Two passes plus the failing check make 3; a group that went on to the last Pass would give 4.
  EXPECT_EQ(checksRun, 3);
}

TEST(CheckGroup, FailingFirstCheckPrintsNoDot) {
  const SelfCheck checks[] = {FailAsFour, Pass};
  StandardErrorCapture capture;
  EXPECT_EQ(RunCheckGroup("H: ", checks), 4);
  EXPECT_EQ(capture.Text(), "H: test storage4 failed (step 2.1)\n");
}

TEST(CheckReport, FailureLinesHaveTheirFixedForms) {
  struct Case {
    int (*print)();
    const char* expected;
    int status;
  };
  const Case cases[] = {
      {[] {
         return CheckReport{"callback5", 5}.Fail("6.1");
       },
       "test callback5 failed (step 6.1)\n", 5},
      {[] {
         return CheckReport{"callback6", 6}.FailAt("3.1", 7);
       },
       "test callback6 failed (step 3.1.7)\n", 6},
      {[] {
         return CheckReport{"refcount3", 3}.FailComma("4.0");
       },
       "test refcount3 failed, step 4.0\n", 3},
      {[] {
         return CheckReport{"vvisitor31", 31}.Fail("0");
       },
       "test vvisitor31 failed (step 0)\n", 31},
  };
  for (const Case& c : cases) {
    // Made anew for each case, so the text compared holds that case's line alone.
    StandardErrorCapture capture;
    EXPECT_EQ(c.print(), c.status);
    EXPECT_EQ(capture.Text(), c.expected);
  }
}

class FreshStorage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(directory.path().empty());
    ASSERT_EQ(getcwd(previous, sizeof previous), previous);
    ASSERT_EQ(chdir(directory.path().c_str()), 0);
  }
  // Runs before the members are destroyed, so the process has left the temporary directory by the
  // time it is removed.
  void TearDown() override { ASSERT_EQ(chdir(previous), 0); }

  TemporaryDirectory directory;
  char previous[4096];
};

// A committed file of the name is thrown away: the new root is empty.
TEST_F(FreshStorage, StartsEmptyEvenWhenTheFileHeldData) {
  {
    // The inner block destroys this storage and its node before the same file is opened again
    // below.
    vd_Storage storage("foo.db", VD_METAKIT);
    vd_Node root;
    int rank = 0;
    ASSERT_TRUE(storage.GetRootNode(root));
    ASSERT_TRUE(root.AddVertex("foo", VD_IOLAST, rank, 42));
    ASSERT_TRUE(storage.Commit());
  }
  vd_Storage fresh;
  EXPECT_TRUE(OpenFreshStorage("foo.db", fresh));
  ASSERT_TRUE(fresh.IsValid());
  EXPECT_EQ(fresh.RefCount(), 1);
  vd_Node root;
  ASSERT_TRUE(fresh.GetRootNode(root));
  EXPECT_EQ(root.VertexCount(), 0);
  EXPECT_EQ(directory.Entries(), std::vector<std::string>{"foo.db"});
  fresh.Delete();
}

TEST_F(FreshStorage, MakesTheFileWhenThereWasNone) {
  vd_Storage fresh;
  EXPECT_TRUE(OpenFreshStorage("bar.db", fresh));
  EXPECT_TRUE(fresh.IsValid());
  vd_Node root;
  ASSERT_TRUE(fresh.GetRootNode(root));
  EXPECT_EQ(root.VertexCount(), 0);
  fresh.Delete();
  // Delete() is expected to have taken bar.db away, leaving the directory with no entry.
  EXPECT_TRUE(directory.Entries().empty());
}

}  // namespace
