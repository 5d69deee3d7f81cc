// The collector's footprint on a real file, in a temporary directory: a
// collection that frees nothing changes no stored cell, so the commit after it
// writes almost nothing and the file keeps its size.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "scratch_directory.h"
#include "vandrel.h"
#include "vd_metakit_format.h"

namespace {

namespace fs = std::filesystem;

long FileSize(const char* name) {
  struct stat info;
  return stat(name, &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

class CollectorFiles : public vd_test::ScratchDirectoryTest {
 protected:
};

TEST_F(CollectorFiles, CollectionThatFreesNothingLeavesTheFileAsItWas) {
  // The nodes fill their rows exactly, so no row is free and never used.
  constexpr int kNodes = 64 * VD_MKGROWTH;
  constexpr int kVerticesPerNode = 8;
  {
    vd_Storage storage("graph.db", VD_METAKIT);
    ASSERT_TRUE(storage.IsValid());
    vd_Node root;
    ASSERT_TRUE(storage.GetRootNode(root));
    int rank = 0;
    for (int n = 1; n < kNodes; ++n) {
      vd_Node child;
      ASSERT_TRUE(root.AddNode("child", VD_IOLAST, rank, child));
      for (int v = 0; v < kVerticesPerNode; ++v)
        ASSERT_TRUE(child.AddVertex("v", VD_IOLAST, rank, std::to_string(n * 16 + v).c_str()));
    }
    ASSERT_TRUE(storage.Commit());
  }
  long before = FileSize("graph.db");
  ASSERT_GT(before, 0);
  {
    vd_Storage storage("graph.db", VD_METAKIT);
    ASSERT_TRUE(storage.IsValid());
    storage.DoGC();
    ASSERT_TRUE(storage.Commit());
    int used = -1;
    ASSERT_TRUE(storage.GetStatistic(VD_SPNODE, VD_SSUSED, used));
    EXPECT_EQ(used, kNodes);
  }
  // Marks kept in the rows' flags had the commit write the flags columns
  // anew beside the old ones (some 14 kB here); what is left is the format
  // rows and the directory.
  EXPECT_LT(FileSize("graph.db") - before, 1024);
}

}  // namespace
