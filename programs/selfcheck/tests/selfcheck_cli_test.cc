// selfcheck_cli_test.cc: the command line of selfcheck and selfcheck_static:
// usage status, illegal options, "none", the fixed run order, letters given
// twice and words judged by their first letter. Each run starts in its own
// empty temporary directory; the groups' own results are not judged here.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "child_process.h"

namespace {

const char kDStringLine[] = "Running vd_DString tests: .....\n";

// The headers in run order.
const char* const kHeaders[] = {
    "Running vd_DString tests: ",     "Running vd_Refcount tests: ",
    "Running vd_Storage tests: ",     "Running vd_Node tests: ",
    "Running vd_Vertex tests: ",      "Running vd_StorageVisitor tests: ",
    "Running vd_NodeVisitor tests: ", "Running vd_VertexVisitor tests: ",
    "Running callback tests: ",       "Running detach tests: ",
};

// The headers that appear in the output, in the order they appear.
std::vector<std::string> HeadersIn(const std::string& errors) {
  std::vector<std::pair<size_t, std::string>> found;
  for (const char* header : kHeaders) {
    size_t at = errors.find(header);
    if (at != std::string::npos) found.emplace_back(at, header);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> headers;
  for (const auto& entry : found) headers.push_back(entry.second);
  return headers;
}

class SelfcheckCommandLine : public ::testing::TestWithParam<const char*> {
 protected:
  ChildResult Run(const std::vector<std::string>& arguments) {
    return RunProgram(GetParam(), arguments, directory.path());
  }
  std::string Program() const { return GetParam(); }

  TemporaryDirectory directory;
};

TEST_P(SelfcheckCommandLine, NoArgumentPrintsUsageExits99AndTouchesNoFile) {
  ChildResult result = Run({});
  EXPECT_EQ(result.status, 99);
  EXPECT_EQ(result.errors, Program() + ": usage: " + Program() + " test1 test2 test3 ..\n");
  EXPECT_EQ(result.output, "");
  EXPECT_TRUE(directory.Entries().empty());
}

// "none" ends parsing and cancels what came before it.
TEST_P(SelfcheckCommandLine, NoneRunsNothing) {
  const std::vector<std::vector<std::string>> cases = {
      {"none"}, {"d", "none"}, {"none", "d"}, {"s", "d", "none", "x"}};
  for (const auto& arguments : cases) {
    ChildResult result = Run(arguments);
    EXPECT_EQ(result.status, 0) << arguments.size();
    EXPECT_EQ(result.errors, "") << arguments.size();
  }
  EXPECT_TRUE(directory.Entries().empty());
}

// An unknown first character is reported with the whole argument and stops
// everything, also the groups named before it.
TEST_P(SelfcheckCommandLine, IllegalOptionIsReportedAndNothingRuns) {
  struct Case {
    std::vector<std::string> arguments;
    std::string reported;
  };
  const std::vector<Case> cases = {
      {{"x", "d"}, "x"},   {{"d", "x"}, "x"}, {{"d", "xyz", "r"}, "xyz"}, {{""}, ""},
      {{"d", "-a"}, "-a"}, {{"A"}, "A"},      {{"d", "n", "1"}, "1"},     {{"d", "x", "y"}, "x"},
      {{"x", "a"}, "x"},
  };
  for (const Case& c : cases) {
    ChildResult result = Run(c.arguments);
    EXPECT_EQ(result.status, 0) << c.reported;
    EXPECT_EQ(result.errors, Program() + ": illegal option " + c.reported + "\n") << c.reported;
  }
  EXPECT_TRUE(directory.Entries().empty());
}

TEST_P(SelfcheckCommandLine, LetterOrWordSelectsTheGroupOnce) {
  const std::vector<std::vector<std::string>> cases = {
      {"d"}, {"d", "d"}, {"dstring"}, {"d", "dummy", "d"}};
  for (const auto& arguments : cases) {
    ChildResult result = Run(arguments);
    EXPECT_EQ(result.status, 0) << arguments[0];
    EXPECT_EQ(result.errors, kDStringLine) << arguments[0];
  }
}

// Groups run in the fixed order, whatever the order of the arguments.
TEST_P(SelfcheckCommandLine, GroupsRunInFixedOrder) {
  ChildResult result = Run({"D", "d"});
  EXPECT_EQ(result.errors.rfind(kDStringLine, 0), 0u) << result.errors;
  EXPECT_EQ(HeadersIn(result.errors), (std::vector<std::string>{kHeaders[0], kHeaders[9]}));

  result = Run({"c", "S", "r"});
  EXPECT_EQ(HeadersIn(result.errors),
            (std::vector<std::string>{kHeaders[1], kHeaders[5], kHeaders[8]}));
}

// Case matters: "nodes" is the node group, "Node" the node-visitor group;
// only the exact "none" runs nothing.
TEST_P(SelfcheckCommandLine, FirstCharacterDecides) {
  struct Case {
    std::string argument;
    const char* header;
  };
  const std::vector<Case> cases = {
      {"nodes", kHeaders[3]},    {"nonesuch", kHeaders[3]}, {"Node", kHeaders[6]},
      {"Storage", kHeaders[5]},  {"storage", kHeaders[2]},  {"Vertex", kHeaders[7]},
      {"callback", kHeaders[8]}, {"Detach", kHeaders[9]},   {"refcount", kHeaders[1]},
      {"vertex", kHeaders[4]},
  };
  for (const Case& c : cases) {
    ChildResult result = Run({c.argument});
    EXPECT_EQ(HeadersIn(result.errors), std::vector<std::string>{c.header}) << c.argument;
  }
}

// "a" selects every group and ends parsing: a later illegal argument is not
// read. All ten groups pass, in run order.
TEST_P(SelfcheckCommandLine, AllRunsEveryGroupAndIgnoresLaterArguments) {
  ChildResult result = Run({"a", "x"});
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(result.errors.find("illegal option"), std::string::npos);
  EXPECT_EQ(HeadersIn(result.errors),
            std::vector<std::string>(std::begin(kHeaders), std::end(kHeaders)));
  EXPECT_EQ(result.output, "");
}

INSTANTIATE_TEST_SUITE_P(BothDeliverables, SelfcheckCommandLine,
                         ::testing::Values(SELFCHECK_PATH, SELFCHECK_STATIC_PATH));

}  // namespace
