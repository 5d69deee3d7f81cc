// xml_test_util.h: shared helpers of the XML library's tests: a scratch
// storage in a temporary directory (the test is skipped while storages cannot
// be opened), parsing and generating in one call, and a structural comparison
// of two graphs that also checks sharing and cycles.
#ifndef VD_XML_TEST_UTIL_H
#define VD_XML_TEST_UTIL_H

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <map>
#include <string>

#include "vandrel.h"
#include "vdxml.h"

namespace vdxml_test {

// A directory of its own under the system's temporary directory, removed at
// the end of the test.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vdxml-XXXXXX").string();
    path_ = mkdtemp(&pattern[0]) ? pattern : std::string();
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// A fixture with a fresh storage and its root node. Skips the test when the
// storage cannot be opened (the core is not there yet, or the driver fails).
class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    storage_ = vd_Storage(dir_.File("xml.db").c_str(), VD_METAKIT);
    if (!storage_.IsValid() || !storage_.GetRootNode(root_) || !root_.IsValid())
      GTEST_SKIP() << "no storage can be opened with the Metakit driver";
  }
  void TearDown() override {
    root_ = invalidNode;
    storage_ = invalidStorage;
  }

  // A new node held by a new last vertex of parent.
  vd_Node AddNode(const vd_Node& parent, const char* name) {
    vd_Node node;
    int rank = 0;
    EXPECT_TRUE(parent.AddNode(name, VD_IOLAST, rank, node)) << name;
    return node;
  }
  // A fresh node below the root to read into or write from.
  vd_Node Fresh(const char* name = "scratch") { return AddNode(root_, name); }

  ScratchDir dir_;
  vd_Storage storage_;
  vd_Node root_;
};

// Reads text into node in one piece; the parser's message when it fails.
inline std::string ParseInto(const vd_Node& node, const std::string& text, bool* ok = nullptr) {
  vd_XMLParser parser(node);
  std::string copy = text;
  bool parsed = parser.Parse(&copy[0], static_cast<unsigned int>(copy.size()));
  if (ok) *ok = parsed;
  return parsed ? std::string() : std::string(parser.ErrorString());
}

// Writes node under an element name; "" when nothing was written.
inline std::string GenerateOf(const vd_Node& node, const char* elementName = "root",
                              bool exportXML = false) {
  vd_XMLGenerator generator(node, const_cast<char*>(elementName), exportXML);
  char* text = generator.Generate();
  EXPECT_FALSE(generator.HasError()) << generator.ErrorString();
  return text ? std::string(text) : std::string();
}

// Writes node's vertices as a document, in export mode (plain XML).
inline std::string DocumentOf(const vd_Node& node) {
  vd_XMLGenerator generator(node, const_cast<char*>("document"), true);
  char* text = generator.GenerateDocument();
  EXPECT_FALSE(generator.HasError()) << generator.ErrorString();
  return text ? std::string(text) : std::string();
}

inline int IdOf(const vd_Node& node) {
  vd_NodeUniqueID uid;
  return node.GetUniqueID(uid) ? uid.GetID() : -1;
}

// Compares two graphs node by node: names, types, values, user data and
// order of every vertex, and that sharing and cycles map one to one. Fails
// the test with the path of the first difference.
class GraphComparer {
 public:
  bool Same(const vd_Node& a, const vd_Node& b, const std::string& path = "/") {
    int idA = IdOf(a), idB = IdOf(b);
    auto known = aToB_.find(idA);
    if (known != aToB_.end()) {
      if (known->second != idB) return Fail(path, "shared node maps to different nodes");
      return true;
    }
    if (bToA_.count(idB)) return Fail(path, "two nodes map to one");
    aToB_[idA] = idB;
    bToA_[idB] = idA;
    int userA = 0, userB = 0;
    a.GetUserData(userA);
    b.GetUserData(userB);
    if (userA != userB) return Fail(path, "node user data differs");
    int count = a.VertexCount();
    if (count != b.VertexCount())
      return Fail(
          path, "vertex count " + std::to_string(count) + " vs " + std::to_string(b.VertexCount()));
    for (int rank = 1; rank <= count; rank++) {
      const char *nameA = a.VertexName(rank), *nameB = b.VertexName(rank);
      std::string here = path + (nameA ? nameA : "?") + "[" + std::to_string(rank) + "]";
      if (!nameA || !nameB || strcmp(nameA, nameB) != 0)
        return Fail(here, std::string("name differs: ") + (nameB ? nameB : "(null)"));
      int type = a.VertexTypeByRank(rank);
      if (type != b.VertexTypeByRank(rank)) return Fail(here, "type differs");
      int vuA = 0, vuB = 0;
      a.GetVertexUserDataByRank(rank, vuA);
      b.GetVertexUserDataByRank(rank, vuB);
      if (vuA != vuB) return Fail(here, "vertex user data differs");
      switch (type) {
        case VD_VTNODE: {
          vd_Node childA, childB;
          if (!a.GetVertexByRank(rank, childA) || !b.GetVertexByRank(rank, childB))
            return Fail(here, "node cannot be had");
          if (!Same(childA, childB, here + "/")) return false;
          break;
        }
        case VD_VTINT: {
          int x = 0, y = 0;
          a.GetVertexByRank(rank, x);
          b.GetVertexByRank(rank, y);
          if (x != y) return Fail(here, std::to_string(x) + " vs " + std::to_string(y));
          break;
        }
        case VD_VTDOUBLE: {
          double x = 0, y = 0;
          a.GetVertexByRank(rank, x);
          b.GetVertexByRank(rank, y);
          if (!(x == y) && !(x != x && y != y)) return Fail(here, "double differs");
          break;
        }
        case VD_VTSTRING: {
          const char *x = nullptr, *y = nullptr;
          a.GetVertexByRank(rank, x);
          b.GetVertexByRank(rank, y);
          if (std::string(x ? x : "") != std::string(y ? y : ""))
            return Fail(here,
                        std::string("string \"") + (x ? x : "") + "\" vs \"" + (y ? y : "") + "\"");
          break;
        }
        case VD_VTBINARY: {
          const void *x = nullptr, *y = nullptr;
          int lx = 0, ly = 0;
          a.GetVertexByRank(rank, x, lx);
          b.GetVertexByRank(rank, y, ly);
          if (lx != ly || (lx > 0 && memcmp(x, y, lx) != 0)) return Fail(here, "bytes differ");
          break;
        }
        default:
          return Fail(here, "unknown type");
      }
    }
    return true;
  }

 private:
  bool Fail(const std::string& path, const std::string& what) {
    ADD_FAILURE() << "graphs differ at " << path << ": " << what;
    return false;
  }
  std::map<int, int> aToB_, bToA_;
};

// A compact text of a node's tree: vertices separated by blanks, "name:i5",
// "name:d0.5", "name:s'text'", "name:b<hex>", "name{...}" for nodes, and
// "name^" for a node already shown. User data shows as "!n" after a name.
inline void DumpInto(const vd_Node& node, std::map<int, bool>& seen, std::string& out) {
  seen[IdOf(node)] = true;
  int userData = 0;
  if (node.GetUserData(userData) && userData) out += "!" + std::to_string(userData);
  int count = node.VertexCount();
  for (int rank = 1; rank <= count; rank++) {
    if (rank > 1) out += " ";
    const char* name = node.VertexName(rank);
    out += name ? name : "?";
    int vertexUserData = 0;
    if (node.GetVertexUserDataByRank(rank, vertexUserData) && vertexUserData)
      out += "!" + std::to_string(vertexUserData);
    switch (node.VertexTypeByRank(rank)) {
      case VD_VTNODE: {
        vd_Node child;
        node.GetVertexByRank(rank, child);
        if (seen.count(IdOf(child))) {
          out += "^";
        } else {
          out += "{";
          DumpInto(child, seen, out);
          out += "}";
        }
        break;
      }
      case VD_VTINT: {
        int value = 0;
        node.GetVertexByRank(rank, value);
        out += ":i" + std::to_string(value);
        break;
      }
      case VD_VTDOUBLE: {
        double value = 0;
        node.GetVertexByRank(rank, value);
        char buffer[40];
        snprintf(buffer, sizeof buffer, "%g", value);
        out += std::string(":d") + buffer;
        break;
      }
      case VD_VTSTRING: {
        const char* value = nullptr;
        node.GetVertexByRank(rank, value);
        out += std::string(":s'") + (value ? value : "") + "'";
        break;
      }
      case VD_VTBINARY: {
        const void* bytes = nullptr;
        int length = 0;
        node.GetVertexByRank(rank, bytes, length);
        out += ":b";
        for (int i = 0; i < length; i++) {
          char hex[3];
          snprintf(hex, sizeof hex, "%02x", static_cast<const unsigned char*>(bytes)[i]);
          out += hex;
        }
        break;
      }
      default:
        out += ":?";
    }
  }
}

inline std::string Dump(const vd_Node& node) {
  std::map<int, bool> seen;
  std::string out;
  DumpInto(node, seen, out);
  return out;
}

}  // namespace vdxml_test

#endif  // VD_XML_TEST_UTIL_H
