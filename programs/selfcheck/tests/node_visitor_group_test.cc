// node_visitor_group_test.cc: the graphs the node-visitor group builds, seen
// through a driver that wraps the built-in one under its name and counts, for
// each storage it opens, the vertices added with a vertex handle (as AddNodeRef
// adds them) and their names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

#include "child_process.h"
#include "selfcheck.h"
#include "vandrel_impl.h"

namespace {

struct AddedVertices {
  int count = 0;
  bool allNamedF = true;
};

// One record per storage the wrapping driver opened, in opening order.
std::vector<std::unique_ptr<AddedVertices>> opened;

void CountAdded(void* clientData, const vd_RefCount& subject, void*) {
  AddedVertices* added = static_cast<AddedVertices*>(clientData);
  ++added->count;
  const char* name = vd_Vertex(subject).Name();
  if (!name || std::strcmp(name, "f") != 0) added->allNamedF = false;
}

vd_StorageImpl* CountingConstructor(const char* name, int state, int permissions) {
  vd_StorageImpl* storage = vd_MetakitStorageConstructor(name, state, permissions);
  if (storage) {
    opened.push_back(std::make_unique<AddedVertices>());
    storage->AddCallback(VD_ECADDVERTEX, CountAdded, opened.back().get());
  }
  return storage;
}

class NodeVisitorGroup : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(directory.path().empty());
    ASSERT_EQ(getcwd(previous, sizeof previous), previous);
    ASSERT_EQ(chdir(directory.path().c_str()), 0);
    ASSERT_TRUE(vd_UnregisterStorageFunctions(VD_METAKIT));
    ASSERT_TRUE(
        vd_RegisterStorageFunctions(CountingConstructor, vd_MetakitStorageVersionInfo, VD_METAKIT));
  }
  void TearDown() override {
    vd_UnregisterStorageFunctions(VD_METAKIT);
    vd_RegisterStorageFunctions(vd_MetakitStorageConstructor, vd_MetakitStorageVersionInfo,
                                VD_METAKIT);
    ASSERT_EQ(chdir(previous), 0);
  }

  TemporaryDirectory directory;
  char previous[4096];
};

// nodevisitor7, 8 and 9 build root -> "f" children holding "f" grandchildren
// made by AddNodeRef, each of which adds one vertex through a vertex handle;
// the other checks add their nodes with AddNode alone.
TEST_F(NodeVisitorGroup, LastThreeChecksBuildGrandchildrenWithAddNodeRef) {
  ASSERT_EQ(0, RunNodeVisitorChecks());
  std::vector<const AddedVertices*> built;
  for (const auto& each : opened)
    if (each->count > 0) built.push_back(each.get());
  ASSERT_EQ(3u, built.size());
  for (const AddedVertices* graph : built) {
    EXPECT_EQ(256, graph->count);
    EXPECT_TRUE(graph->allNamedF);
  }
}

}  // namespace
