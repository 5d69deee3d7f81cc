// check_groups_test.cc: the node, vertex and vertex-visitor groups run in a
// temporary directory over storage files left by earlier runs: each group
// still passes, prints its header and one dot per check, and removes every
// file it opened, the node group's "another.db" included.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "child_process.h"
#include "selfcheck.h"

namespace {

// A committed storage of that name with a few vertices and a child node,
// as a failed or foreign run would leave it.
void LeaveStorageFile(const char* name) {
  vd_Storage storage(name, VD_METAKIT);
  vd_Node root;
  vd_Node child;
  int rank = 0;
  ASSERT_TRUE(storage.GetRootNode(root));
  ASSERT_TRUE(root.AddVertex("f", VD_IOLAST, rank, 1));
  ASSERT_TRUE(root.AddNode("n1", VD_IOLAST, rank, child));
  ASSERT_TRUE(child.AddVertex("f1", VD_IOLAST, rank, "hello"));
  ASSERT_TRUE(root.SetUserData(5));
  ASSERT_TRUE(storage.Commit());
}

struct Group {
  const char* what;
  int (*run)();
  const char* header;
  int checks;
};

// Printed in test names as its label, not as raw bytes (which hold addresses
// and change from build to build).
void PrintTo(const Group& c, std::ostream* os) { *os << c.what; }

class GroupOverLeftFiles : public ::testing::TestWithParam<Group> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(directory.path().empty());
    ASSERT_EQ(getcwd(previous, sizeof previous), previous);
    ASSERT_EQ(chdir(directory.path().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(previous), 0); }

  TemporaryDirectory directory;
  char previous[4096];
};

TEST_P(GroupOverLeftFiles, PassesPrintsOneDotPerCheckAndLeavesNoFile) {
  const Group& group = GetParam();
  LeaveStorageFile("foo.db");
  LeaveStorageFile("another.db");
  std::FILE* capture = std::tmpfile();
  std::fflush(stderr);
  const int saved = dup(2);
  dup2(fileno(capture), 2);
  const int status = group.run();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::string printed;
  std::rewind(capture);
  char buffer[256];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, capture)) > 0) printed.append(buffer, n);
  std::fclose(capture);

  EXPECT_EQ(status, 0) << printed;
  EXPECT_EQ(printed, std::string(group.header) + std::string(group.checks, '.') + "\n");
  // Only the node group opens another.db, and it deletes it.
  std::vector<std::string> left = directory.Entries();
  if (group.run != RunNodeChecks) {
    EXPECT_EQ(left, std::vector<std::string>{"another.db"});
  } else {
    EXPECT_TRUE(left.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Groups, GroupOverLeftFiles,
    ::testing::Values(Group{"node", RunNodeChecks, "Running vd_Node tests: ", 43},
                      Group{"vertex", RunVertexChecks, "Running vd_Vertex tests: ", 15},
                      Group{"vertexVisitor", RunVertexVisitorChecks,
                            "Running vd_VertexVisitor tests: ", 28}),
    [](const ::testing::TestParamInfo<Group>& info) { return std::string(info.param.what); });

}  // namespace
