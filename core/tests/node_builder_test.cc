// vd_NodeBuilder on the in-memory test driver: texts appended in runs through
// the driver's combined step end where a step of the driver was refused, and
// the refused text is not tried again on its own.
#include <gtest/gtest.h>

#include "fake_driver.h"
#include "vandrel_impl.h"
#include "vd_node_builder.h"

namespace {

using vd_test::FakeStorage;
using vd_test::kFakeDriverName;

const char* const kTexts[] = {"a", "1", "b", "2", "c", "3", "d", "4", "e", "5"};

struct Case {
  const char* what;
  int refuseStringInRun;  // -1: no combined step
  int added;              // texts appended
  int runs;               // combined steps taken
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

class NodeBuilderRuns : public ::testing::TestWithParam<Case> {};

TEST_P(NodeBuilderRuns, ARefusedStepEndsTheTexts) {
  const Case& c = GetParam();
  vd_test::UseFakeDriver();
  const std::string name = std::string("builder-") + std::to_string(c.refuseStringInRun);
  vd_Storage storage(name.c_str(), kFakeDriverName, 0);
  FakeStorage* fake = FakeStorage::Find(name.c_str());
  ASSERT_NE(fake, nullptr);
  fake->refuseStringInRun = c.refuseStringInRun;
  vd_Node root;
  ASSERT_TRUE(storage.GetRootNode(root));
  const int stamp = storage.GetTimeStamp();
  EXPECT_EQ(vd_NodeBuilder::AppendTexts(root, kTexts, 5), c.added);
  EXPECT_EQ(fake->appendRuns, c.runs);
  EXPECT_EQ(root.VertexCount(), c.added);  // the refused vertex was taken out again
  for (int rank = 1; rank <= c.added; rank++) {
    const char* value = nullptr;
    EXPECT_STREQ(root.VertexName(rank), kTexts[2 * (rank - 1)]);
    EXPECT_TRUE(root.GetVertexByRank(rank, value));
    EXPECT_STREQ(value, kTexts[2 * rank - 1]);
  }
  // One stamp per vertex appended, and the storage changed once.
  EXPECT_EQ(storage.GetTimeStamp(), stamp + (c.added > 0 ? c.added + 1 : 0));
}

INSTANTIATE_TEST_SUITE_P(Refusals, NodeBuilderRuns,
                         ::testing::Values(Case{"single steps", -1, 5, 0},
                                           Case{"first string refused", 0, 0, 1},
                                           Case{"third string refused", 2, 2, 1},
                                           Case{"none refused", 9, 5, 1}));

}  // namespace
