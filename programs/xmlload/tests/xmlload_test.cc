// xmlload_test.cc: runs the built xmlload program in a scratch directory and
// checks its command line (file, "-", standard input, default "foo.db"), its
// messages and exit statuses, and what it leaves in the storage.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "vandrel.h"

namespace {

class XmlLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "xmlload-XXXXXX").string();
    ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  void Write(const std::string& name, const std::string& text) {
    std::ofstream(Path(name), std::ios::binary) << text;
  }

  // Runs xmlload in the scratch directory with the given arguments (already
  // quoted for the shell) and standard input from stdinFile, or from
  // /dev/null when it is empty; returns the exit status.
  int Run(const std::string& arguments, const std::string& stdinFile = "") {
    std::string command = "cd '" + dir_ + "' && '" XMLLOAD_PATH "' " + arguments + " < " +
                          (stdinFile.empty() ? std::string("/dev/null") : "'" + stdinFile + "'") +
                          " 2> '" + Path("stderr.txt") + "'";
    int status = system(command.c_str());
    stderr_ = Read(Path("stderr.txt"));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The names of the root node's vertices, blank-separated; skips the test
  // when the storage cannot be opened.
  std::string RootVertices(const std::string& storageFile) {
    vd_Storage storage(Path(storageFile).c_str(), VD_METAKIT);
    vd_Node root;
    if (!storage.IsValid() || !storage.GetRootNode(root)) return "<no storage>";
    std::string names;
    for (int rank = 1; rank <= root.VertexCount(); rank++) {
      if (rank > 1) names += " ";
      names += root.VertexName(rank) ? root.VertexName(rank) : "?";
    }
    return names;
  }

  bool StoragesWork() {
    vd_Storage probe(Path("probe.db").c_str(), VD_METAKIT);
    vd_Node root;
    return probe.IsValid() && probe.GetRootNode(root);
  }

  std::string dir_;
  std::string stderr_;
};

#define REQUIRE_STORAGES() \
  if (!StoragesWork()) GTEST_SKIP() << "no storage can be opened with the Metakit driver"

TEST_F(XmlLoad, MissingInputFileIsStatus99AndOpensNoStorage) {
  EXPECT_EQ(Run("missing.xml"), 99);
  EXPECT_EQ(stderr_, "Could not obtain input file. Aborting.\n");
  EXPECT_FALSE(std::filesystem::exists(Path("foo.db")));
}

TEST_F(XmlLoad, UnopenableStorageIsStatus99) {
  Write("doc.xml", "<doc/>");
  EXPECT_EQ(Run("doc.xml no/such/dir/x.db"), 99);
  EXPECT_EQ(stderr_, "Storage \"no/such/dir/x.db\" is invalid. Aborting.\n");
}

TEST_F(XmlLoad, FileIntoDefaultStorage) {
  REQUIRE_STORAGES();
  Write("doc.xml", "<doc><a/></doc>");
  EXPECT_EQ(Run("doc.xml"), 0);
  EXPECT_EQ(stderr_, "");
  EXPECT_EQ(RootVertices("foo.db"), "doc");
}

TEST_F(XmlLoad, StandardInputByDashOrByDefault) {
  REQUIRE_STORAGES();
  Write("doc.xml", "<fromstdin/>");
  EXPECT_EQ(Run("- other.db", Path("doc.xml")), 0);
  EXPECT_EQ(RootVertices("other.db"), "fromstdin");
  EXPECT_EQ(Run("", Path("doc.xml")), 0);
  EXPECT_EQ(RootVertices("foo.db"), "fromstdin");
}

TEST_F(XmlLoad, EmptyInputCommitsUnchanged) {
  REQUIRE_STORAGES();
  Write("empty.xml", "");
  EXPECT_EQ(Run("empty.xml s.db"), 0);
  EXPECT_EQ(stderr_, "");
  EXPECT_EQ(RootVertices("s.db"), "");
}

TEST_F(XmlLoad, LoadingTwiceAddsTwoVertices) {
  REQUIRE_STORAGES();
  Write("doc.xml", "<doc/>");
  EXPECT_EQ(Run("doc.xml s.db"), 0);
  EXPECT_EQ(Run("doc.xml s.db"), 0);
  EXPECT_EQ(RootVertices("s.db"), "doc doc");
}

TEST_F(XmlLoad, ParseErrorIsReportedAndWhatCameBeforeIsKept) {
  REQUIRE_STORAGES();
  Write("bad.xml", "<doc><kept/>\n<broken></doc>\n");
  EXPECT_EQ(Run("bad.xml s.db"), 0);
  EXPECT_EQ(stderr_.rfind("Error: Error: Input following XML expression (line 2, column ", 0), 0u)
      << stderr_;
  vd_Storage storage(Path("s.db").c_str(), VD_METAKIT);
  vd_Node root, doc;
  ASSERT_TRUE(storage.GetRootNode(root));
  ASSERT_TRUE(root.GetVertex("doc", doc));
  EXPECT_TRUE(doc.Exists("kept"));
  EXPECT_TRUE(doc.Exists("broken"));
}

TEST_F(XmlLoad, UnreadableInputIsStatus99AndMakesNoStorage) {
  std::filesystem::create_directory(Path("adir"));
  EXPECT_EQ(Run("adir s.db"), 99);  // a directory opens but cannot be read
  EXPECT_EQ(stderr_, "Could not obtain input file. Aborting.\n");
  EXPECT_FALSE(std::filesystem::exists(Path("s.db")));
}

// The last element carries an attribute longer than a read block, so its
// start tag arrives only with the last piece of input.
TEST_F(XmlLoad, LargeLastTokenIsLoaded) {
  REQUIRE_STORAGES();
  Write("doc.xml", "<doc><first/><last big=\"" + std::string(10000, 'x') + "\"/></doc>");
  EXPECT_EQ(Run("doc.xml s.db"), 0);
  EXPECT_EQ(stderr_, "");
  vd_Storage storage(Path("s.db").c_str(), VD_METAKIT);
  vd_Node root, doc;
  ASSERT_TRUE(storage.GetRootNode(root));
  ASSERT_TRUE(root.GetVertex("doc", doc));
  EXPECT_TRUE(doc.Exists("first"));
  EXPECT_TRUE(doc.Exists("last"));
}

}  // namespace
