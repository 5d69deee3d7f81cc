// appending_test.cc: the built-in creator appends a document's nodes and texts
// in fewer steps than a creator of another class, which sees every call; both
// must leave the same storage behind: the same graph with the same node IDs,
// ranks, names, types, values, user data and parents, the same time stamps and
// statistics, the same events in the same order, and the same error results.
#include <gtest/gtest.h>

#include <stdint.h>

#include <algorithm>
#include <string>
#include <vector>

#include "xml_test_util.h"

namespace {

using vdxml_test::GraphComparer;
using vdxml_test::IdOf;
using vdxml_test::ScratchDir;

// Of another class than the built-in creator, so every node and vertex goes
// through its virtual calls one by one.
class OneByOneCreator : public vd_XMLNodeVertexCreator {
 public:
  explicit OneByOneCreator(vd_XMLParser* parser) : vd_XMLNodeVertexCreator(parser) {}
};

// Every element form the reader knows: ids, node and vertex user data,
// attributes (one, a few, more than the builder takes in one run), text,
// comments, CDATA, instructions, a namespace, vertex elements, back
// references, and a node wide enough to be indexed.
std::string Document() {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE doc>\n<!-- top -->\n"
      "<doc xmlns:p=\"urn:x\" lang=\"en\">\n"
      "  <rec __nodeid__=\"7\" __nodeuserdata__=\"5\" __vertexuserdata__=\"9\" id=\"1\" k=\"v\">\n"
      "    <name>Item &amp; one</name><p:price cur=\"EUR\">1.5</p:price>\n"
      "    <!-- c1 --><![CDATA[ raw <x> ]]><?pi some data?>\n"
      "    <__vertex__ name=\"i\" type=\"int\" value=\"21\" __vertexuserdata__=\"3\"/>\n"
      "    <__vertex__ name=\"s\" type=\"string\" length=\"4\">text</__vertex__>\n"
      "  </rec>\n"
      "  <__nodebackref__ __nodeid__=\"7\" __name__=\"again\"/>\n"
      "  <empty/><bare __vertexuserdata__=\"-4\"/>\n  <wide";
  for (int n = 0; n < 70; n++) text += " a" + std::to_string(n) + "=\"" + std::to_string(n) + "\"";
  text += "/>\n";
  for (int n = 0; n < 300; n++)
    text += "  <node id=\"" + std::to_string(n) + "\" lat=\"52." + std::to_string(n * 37) +
            "\" user=\"u" + std::to_string(n % 7) + "\">t" + std::to_string(n) + "</node>\n";
  return text + "</doc>\n";
}

// One storage read into, its events seen as they come.
struct Loaded {
  struct Event {
    int code;
    long data;
    int subjectKind;
    std::string name;  // the vertex's name, for vertex events
    bool operator==(const Event& other) const {
      return code == other.code && data == other.data && subjectKind == other.subjectKind &&
             name == other.name;
    }
  };
  std::vector<Event> events;
  std::string error;
  bool parsed = false;

  // One per event code listened to.
  struct Ear {
    Loaded* loaded;
    int code;
  };
  Ear ears[5];

  static void Record(void* clientData, const vd_RefCount& subject, void* eventData) {
    const Ear* ear = static_cast<const Ear*>(clientData);
    Event event{ear->code, static_cast<long>(reinterpret_cast<intptr_t>(eventData)), subject.Kind(),
                ""};
    if (subject.Kind() == VD_RKVERTEX) {
      vd_Vertex vertex(subject);
      event.name = vertex.Name() ? vertex.Name() : "?";
    }
    ear->loaded->events.push_back(event);
  }
};

constexpr int kCodes[] = {VD_ECADDNODE, VD_ECADDVERTEX, VD_ECMODNODE, VD_ECMODVERTEX,
                          VD_ECCHANGESTG};

// Reads text into a fresh node of storage (in pieces of `piece` bytes), with
// the built-in creator or one by one; events are recorded when listening.
void Load(vd_Storage& storage, const std::string& text, bool oneByOne, bool listening, size_t piece,
          Loaded& loaded) {
  vd_Node root, node;
  ASSERT_TRUE(storage.GetRootNode(root));
  int rank = 0;
  // A vertex before the read, so the node's list does not start empty.
  ASSERT_TRUE(root.AddNode("scratch", VD_IOLAST, rank, node));
  ASSERT_TRUE(node.AddVertex("before", VD_IOLAST, rank, 1));
  // A node whose cache is in use: what is appended to it must be cached too.
  ASSERT_STREQ(node.VertexName(1), "before");
  for (int i = 0; i < 5; i++) loaded.ears[i] = {&loaded, kCodes[i]};
  if (listening) {
    for (Loaded::Ear& ear : loaded.ears)
      ASSERT_TRUE(storage.DeclareCallback(ear.code, Loaded::Record, &ear)) << ear.code;
  }
  vd_XMLParser parser(node);
  OneByOneCreator creator(&parser);
  if (oneByOne) {
    ASSERT_TRUE(parser.SetNodeVertexCreator(&creator));
  }
  std::string copy = text;
  loaded.parsed = true;
  for (size_t at = 0; at < copy.size() && loaded.parsed; at += piece) {
    size_t length = std::min(piece, copy.size() - at);
    loaded.parsed = parser.Parse(&copy[at], static_cast<unsigned int>(length));
  }
  loaded.error = parser.ErrorString();
  if (listening)
    for (Loaded::Ear& ear : loaded.ears) storage.DeleteCallback(ear.code, Loaded::Record, &ear);
}

void ExpectSameStorages(vd_Storage& a, vd_Storage& b) {
  vd_Node rootA, rootB;
  ASSERT_TRUE(a.GetRootNode(rootA));
  ASSERT_TRUE(b.GetRootNode(rootB));
  GraphComparer comparer;
  EXPECT_TRUE(comparer.Same(rootA, rootB));
  EXPECT_EQ(a.GetTimeStamp(), b.GetTimeStamp());
  for (int bit = 0; bit < 32; bit++)
    EXPECT_EQ(a.GetTimeStampFor(1 << bit), b.GetTimeStampFor(1 << bit)) << "bit " << bit;
  for (int space = VD_SPNODE; space <= VD_SPBINARY; space++)
    for (int stat = VD_SSUSED; stat < VD_SSLAST; stat++) {
      int x = -1, y = -1;
      EXPECT_EQ(a.GetStatistic(vd_Space(space), vd_SpaceStat(stat), x),
                b.GetStatistic(vd_Space(space), vd_SpaceStat(stat), y));
      EXPECT_EQ(x, y) << "space " << space << " stat " << stat;
    }
}

// Node IDs, ranks and parents: the same nodes at the same places, each with
// the same parents and ranks there.
void ExpectSamePlaces(const vd_Node& a, const vd_Node& b, int depth = 0) {
  ASSERT_EQ(IdOf(a), IdOf(b));
  ASSERT_EQ(a.ParentCount(), b.ParentCount());
  for (int nth = 1; nth <= a.ParentCount(); nth++) {
    vd_Node parentA, parentB;
    ASSERT_TRUE(a.GetParent(nth, parentA) && b.GetParent(nth, parentB));
    EXPECT_EQ(IdOf(parentA), IdOf(parentB));
    EXPECT_EQ(a.GetRankInParent(nth, 1), b.GetRankInParent(nth, 1));
  }
  if (depth > 4) return;
  for (int rank = 1; rank <= a.VertexCount(); rank++) {
    vd_Node childA, childB;
    if (a.VertexTypeByRank(rank) == VD_VTNODE && a.GetVertexByRank(rank, childA) &&
        b.GetVertexByRank(rank, childB) && IdOf(childA) != IdOf(a))
      ExpectSamePlaces(childA, childB, depth + 1);
  }
}

struct Case {
  const char* what;
  std::string text;
  bool listening;
  size_t piece;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

class Appending : public ::testing::TestWithParam<Case> {};

TEST_P(Appending, BuiltInCreatorLeavesWhatOneByOneLeaves) {
  const Case& c = GetParam();
  ScratchDir dir;
  vd_Storage bulk(dir.File("bulk.db").c_str(), VD_METAKIT);
  vd_Storage single(dir.File("single.db").c_str(), VD_METAKIT);
  if (!bulk.IsValid() || !single.IsValid()) GTEST_SKIP() << "no storage";
  Loaded byBulk, bySingle;
  Load(bulk, c.text, false, c.listening, c.piece, byBulk);
  Load(single, c.text, true, c.listening, c.piece, bySingle);
  EXPECT_EQ(byBulk.parsed, bySingle.parsed);
  EXPECT_EQ(byBulk.error, bySingle.error);
  EXPECT_TRUE(byBulk.events == bySingle.events)
      << byBulk.events.size() << " events vs " << bySingle.events.size();
  if (c.listening) {
    EXPECT_GT(byBulk.events.size(), 1000u);
  }
  ExpectSameStorages(bulk, single);
  vd_Node rootA, rootB;
  ASSERT_TRUE(bulk.GetRootNode(rootA) && single.GetRootNode(rootB));
  ExpectSamePlaces(rootA, rootB);
  // Committed, both read back the same.
  ASSERT_TRUE(bulk.Commit());
  ASSERT_TRUE(single.Commit());
  ExpectSameStorages(bulk, single);
}

std::string Truncated() {
  std::string text = Document();
  return text.substr(0, text.size() / 2) + "<bad <x/>";
}

INSTANTIATE_TEST_SUITE_P(Documents, Appending,
                         ::testing::Values(Case{"whole document", Document(), false, 1 << 20},
                                           Case{"in pieces of 7 bytes", Document(), false, 7},
                                           Case{"with every event heard", Document(), true, 4096},
                                           Case{"malformed half way", Truncated(), false, 4096},
                                           Case{"malformed, heard", Truncated(), true, 4096}));

// A storage that may not be changed refuses the first node in both ways.
TEST(AppendingRefused, ReadOnlyStorageGivesTheSameError) {
  ScratchDir dir;
  std::string path = dir.File("ro.db");
  {
    vd_Storage made(path.c_str(), VD_METAKIT);
    if (!made.IsValid()) GTEST_SKIP() << "no storage";
    vd_Node root, node;
    int rank = 0;
    ASSERT_TRUE(made.GetRootNode(root) && root.AddNode("scratch", VD_IOLAST, rank, node));
    ASSERT_TRUE(made.Commit());
  }
  std::string errors[2];
  for (int oneByOne = 0; oneByOne < 2; oneByOne++) {
    vd_Storage storage(path.c_str(), VD_METAKIT, 0, VD_PERMALL & ~VD_PERMMODIFY);
    vd_Node root, node;
    ASSERT_TRUE(storage.GetRootNode(root) && root.GetVertexByRank(1, node));
    vd_XMLParser parser(node);
    OneByOneCreator creator(&parser);
    if (oneByOne) {
      ASSERT_TRUE(parser.SetNodeVertexCreator(&creator));
    }
    std::string text = "<doc a=\"1\">text</doc>";
    EXPECT_FALSE(parser.Parse(&text[0], static_cast<unsigned int>(text.size())));
    errors[oneByOne] = parser.ErrorString();
    EXPECT_EQ(node.VertexCount(), 0);
  }
  EXPECT_EQ(errors[0], errors[1]);
  EXPECT_NE(errors[0], "");
}

}  // namespace
