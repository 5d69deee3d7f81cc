// generator_test.cc: the text the generator writes for each part of a graph
// (node elements, vertex elements of every type, back references, attributes,
// reserved constructs, export mode), its error cases, multi-invocation
// generation, and replacement of the output processor and output stream.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xml_test_util.h"

namespace {

using vdxml_test::GenerateOf;
using vdxml_test::StorageTest;

class Generator : public StorageTest {};

// A generator with neither node nor name answers null quietly, while the two-argument form flags
// an error. The last call has both arguments wrong and reports the name, which shows that the name
// takes precedence over the node.
TEST(GeneratorWithoutNode, AnswersNull) {
  vd_XMLGenerator generator;
  EXPECT_EQ(generator.Generate(), nullptr);
  EXPECT_EQ(generator.Get(), nullptr);
  EXPECT_EQ(generator.GetElementName(), nullptr);
  EXPECT_FALSE(generator.HasError());
  EXPECT_EQ(generator.Generate("a", invalidNode), nullptr);
  EXPECT_STREQ(generator.ErrorString(), "Multi-invocation Generate requires a valid starting node");
  EXPECT_EQ(generator.Generate("", invalidNode), nullptr);
  EXPECT_STREQ(generator.ErrorString(),
               "Multi-invocation Generate requires a valid starting element name");
}

// An id is written only for a node that has a parent, so the root and a detached node get none.
// The element name comes from the caller.
TEST_F(Generator, NodeWithoutParentHasNoId) {
  EXPECT_EQ(GenerateOf(root_, "root"), "<root/>\n");
  vd_Node empty = Fresh();
  EXPECT_EQ(GenerateOf(empty, "e"), "<e __nodeid__=\"0\"/>\n");
  vd_Node detached;
  ASSERT_TRUE(storage_.CreateDetachedNode(detached));
  EXPECT_EQ(GenerateOf(detached, "d"), "<d/>\n");
}

TEST_F(Generator, VertexElementsOfEveryType) {
  vd_Node node = Fresh();
  int rank = 0;
  // 54 bytes fill one base64 line: 72 characters and a line feed. That is why the expected length
  // attribute is 73, the size of the encoded text, and not 54.
  std::vector<unsigned char> bytes54(54, 0xab);
  ASSERT_TRUE(node.AddVertex("i", VD_IOLAST, rank, -42));
  // The expected text has 17 significant digits, enough to read the same double back.
  ASSERT_TRUE(node.AddVertex("d", VD_IOLAST, rank, 0.1));
  ASSERT_TRUE(node.AddVertex("s", VD_IOLAST, rank, "hello"));
  ASSERT_TRUE(node.AddVertex("e", VD_IOLAST, rank, ""));
  // The cast to const void* selects the binary overload. The empty vertex "z" needs it too, or its
  // literal would be stored as a string.
  ASSERT_TRUE(node.AddVertex("b", VD_IOLAST, rank, static_cast<const void*>(bytes54.data()), 54));
  ASSERT_TRUE(node.AddVertex("z", VD_IOLAST, rank, static_cast<const void*>(""), 0));
  // Ranks count from 1, so this marks the vertex "i".
  ASSERT_TRUE(node.SetVertexUserDataByRank(1, 5));
  ASSERT_TRUE(node.SetUserData(9));
  // The buffer belongs to the test. It is copied into the expected string before free(), and no
  // ASSERT stands in between that could leave early and leak it.
  char* base64 = base64_encode(bytes54.data(), 54);
  std::string expected =
      std::string("<n __nodeid__=\"0\" __nodeuserdata__=\"9\">\n") +
      "<__vertex__ name=\"i\" type=\"int\" value=\"-42\" __vertexuserdata__=\"5\"/>\n"
      "<__vertex__ name=\"d\" type=\"double\" value=\"1.0000000000000001e-01\"/>\n"
      "<__vertex__ name=\"s\" type=\"string\" length=\"5\">hello</__vertex__>\n"
      "<__vertex__ name=\"e\" type=\"string\" length=\"0\"></__vertex__>\n"
      "<__vertex__ name=\"b\" type=\"binary\" length=\"73\">" +
      base64 + "</__vertex__>\n" +
      "<__vertex__ name=\"z\" type=\"binary\" length=\"0\"></__vertex__>\n"
      "</n>\n";
  free(base64);
  EXPECT_EQ(GenerateOf(node, "n"), expected);
}

TEST_F(Generator, TextsAreEscaped) {
  vd_Node node = Fresh();
  int rank = 0;
  // The length attribute counts the 15 characters before escaping. Quotes are escaped in the name,
  // which sits inside an attribute, but not in the text. The carriage return becomes a character
  // reference because an XML parser would turn a literal one into a line feed.
  ASSERT_TRUE(node.AddVertex("a<&\"b", VD_IOLAST, rank, "x<y & \"z\" ]]> \r"));
  EXPECT_EQ(GenerateOf(node, "n"),
            "<n __nodeid__=\"0\">\n"
            "<__vertex__ name=\"a&lt;&amp;&quot;b\" type=\"string\" length=\"15\">"
            "x&lt;y &amp; \"z\" ]]&gt; &#13;</__vertex__>\n"
            "</n>\n");
}

TEST_F(Generator, SharedNodeBecomesBackReference) {
  vd_Node top = Fresh();
  vd_Node shared = AddNode(top, "first");
  int rank = 0;
  vd_Vertex second;
  // Both vertices lead to the same node. The first one met writes the element, the second only a
  // reference with the id given there. The user data 3 sits on the vertex, so it appears on the
  // reference and not on the element.
  ASSERT_TRUE(top.AddVertexRef("second", VD_IOLAST, rank, shared, second));
  ASSERT_TRUE(second.SetUserData(3));
  EXPECT_EQ(GenerateOf(top, "top"),
            "<top __nodeid__=\"0\">\n"
            "<first __nodeid__=\"1\"/>\n"
            "<__nodebackref__ __nodeid__=\"1\" __name__=\"second\" __vertexuserdata__=\"3\"/>\n"
            "</top>\n");
}

// The id of "top" must be known from its opening tag onward, since the reference to it is written
// while its element is still open. If it were registered only at the closing tag, the walk would
// go round the cycle without end.
TEST_F(Generator, CycleEndsInBackReferenceInsideTheAncestor) {
  vd_Node top = Fresh();
  vd_Node child = AddNode(top, "child");
  int rank = 0;
  ASSERT_TRUE(child.AddVertex("up", VD_IOLAST, rank, top));
  EXPECT_EQ(GenerateOf(top, "top"),
            "<top __nodeid__=\"0\">\n"
            "<child __nodeid__=\"1\">\n"
            "<__nodebackref__ __nodeid__=\"0\" __name__=\"up\"/>\n"
            "</child>\n"
            "</top>\n");
}

TEST_F(Generator, IdsContinueAcrossResets) {
  vd_Node a = Fresh("a"), b = Fresh("b");
  vd_XMLGenerator generator(a, const_cast<char*>("a"));
  ASSERT_NE(generator.Generate(), nullptr);
  // The form without arguments works once per node. The refused second call flags an error but
  // leaves the text of the first one readable through Get().
  EXPECT_EQ(generator.Generate(), nullptr);
  EXPECT_STREQ(generator.ErrorString(),
               "Cannot call Generate() after initial generation, use Generate(const char "
               "*sen, vd_Node nn)");
  EXPECT_STREQ(generator.Get(), "<a __nodeid__=\"0\"/>\n");
  // Setting a node clears the error and the old text and allows Generate() again. The element name
  // "a" stays, and numbering goes on, so this node gets id 1 rather than 0.
  generator.SetNode(b);
  EXPECT_FALSE(generator.HasError());
  char* text = generator.Generate();
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "<a __nodeid__=\"1\"/>\n");
}

TEST_F(Generator, MultiInvocationSharesTheIdTable) {
  vd_Node a = Fresh("a");
  vd_Node b = AddNode(a, "inner");
  vd_XMLGenerator generator;
  ASSERT_NE(generator.Generate("a", a), nullptr);
  // The second call appends to the text of the first. The node was already numbered 1 as "inner",
  // so it comes out as a reference, named after the element name passed here.
  char* text = generator.Generate("b", b);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text,
               "<a __nodeid__=\"0\">\n<inner __nodeid__=\"1\"/>\n</a>\n"
               "<__nodebackref__ __nodeid__=\"1\" __name__=\"b\"/>\n");
  // Ready is worked out from the name and node held before the first call,
  // which a default-constructed generator has not: it stays not ready.
  EXPECT_EQ(generator.Get(), nullptr);
  EXPECT_EQ(generator.GetElementName(), nullptr);

  // Built with a name and a node, this generator counts as ready, so Get() returns the same text
  // as Generate(), and the name of the latest call replaces the one from the constructor.
  vd_XMLGenerator built(a, const_cast<char*>("a"));
  text = built.Generate("b", b);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(built.Get(), text);
  EXPECT_STREQ(built.GetElementName(), "b");
}

// User data is set in three places, on the node, on the reference vertex and on the plain vertex,
// and none of it may appear. The reference keeps just its name, so exported text no longer tells
// which element it points to.
TEST_F(Generator, ExportModeWritesNoIdsNorUserData) {
  vd_Node top = Fresh();
  ASSERT_TRUE(top.SetUserData(4));
  vd_Node shared = AddNode(top, "s");
  int rank = 0;
  vd_Vertex again;
  ASSERT_TRUE(top.AddVertexRef("again", VD_IOLAST, rank, shared, again));
  ASSERT_TRUE(again.SetUserData(2));
  ASSERT_TRUE(top.AddVertex("v", VD_IOLAST, rank, 1));
  // Rank 3 is "v", after "s" and "again".
  ASSERT_TRUE(top.SetVertexUserDataByRank(3, 8));
  EXPECT_EQ(GenerateOf(top, "top", true),
            "<top>\n<s/>\n<__nodebackref__ __name__=\"again\"/>\n"
            "<__vertex__ name=\"v\" type=\"int\" value=\"1\"/>\n</top>\n");
}

// When all its vertices are strings, the attributes node turns into attributes of its parent and
// takes no id or element of its own. With nothing else below it, the parent closes itself.
TEST_F(Generator, LeadingStringAttributesNode) {
  vd_Node top = Fresh();
  vd_Node attributes = AddNode(top, "__attributes__");
  int rank = 0;
  ASSERT_TRUE(attributes.AddVertex("x", VD_IOLAST, rank, "1"));
  ASSERT_TRUE(attributes.AddVertex("y", VD_IOLAST, rank, "a\"b"));
  EXPECT_EQ(GenerateOf(top, "t"), "<t __nodeid__=\"0\" x=\"1\" y=\"a&quot;b\"/>\n");

  // An attributes node with a non-string vertex is an ordinary node.
  ASSERT_TRUE(attributes.AddVertex("z", VD_IOLAST, rank, 3));
  EXPECT_EQ(GenerateOf(top, "t"),
            "<t __nodeid__=\"0\">\n<__attributes__ __nodeid__=\"1\">\n"
            "<__vertex__ name=\"x\" type=\"string\" length=\"1\">1</__vertex__>\n"
            "<__vertex__ name=\"y\" type=\"string\" length=\"3\">a\"b</__vertex__>\n"
            "<__vertex__ name=\"z\" type=\"int\" value=\"3\"/>\n"
            "</__attributes__>\n</t>\n");
}

TEST_F(Generator, ReservedConstructs) {
  vd_Node top = Fresh();
  int rank = 0;
  ASSERT_TRUE(top.AddVertex("__data__", VD_IOLAST, rank, "text"));
  ASSERT_TRUE(top.AddVertex("__comment__", VD_IOLAST, rank, " c "));
  // The content of this node comes from its "__data__" string and is written raw, so "<raw>" keeps
  // its brackets.
  vd_Node cdata = AddNode(top, "__cdata__");
  ASSERT_TRUE(cdata.AddVertex("__data__", VD_IOLAST, rank, "<raw>"));
  vd_Node pi = AddNode(top, "__processinginstruction__");
  ASSERT_TRUE(pi.AddVertex("__target__", VD_IOLAST, rank, "app"));
  ASSERT_TRUE(pi.AddVertex("__data__", VD_IOLAST, rank, "go"));
  vd_Node doctype = AddNode(top, "__doctypedecl__");
  ASSERT_TRUE(doctype.AddVertex("__doctypename__", VD_IOLAST, rank, "top"));
  ASSERT_TRUE(doctype.AddVertex("__sysid__", VD_IOLAST, rank, "t.dtd"));
  // With the subset flag at 0 no square brackets are written, and the unclassified data added next
  // is dropped.
  ASSERT_TRUE(doctype.AddVertex("__hasinternalsubset__", VD_IOLAST, rank, 0));
  ASSERT_TRUE(doctype.AddVertex("__unclassifieddata__", VD_IOLAST, rank, "not written"));
  EXPECT_EQ(GenerateOf(top, "t"),
            "<t __nodeid__=\"0\">\ntext\n<!-- c -->\n<![CDATA[<raw>]]>\n<?app go?>\n"
            "<!DOCTYPE top SYSTEM \"t.dtd\">\n</t>\n");
  // A string named like a reserved node, and a node named "__data__", are ordinary.
  vd_Node plain = Fresh();
  // A construct is recognised by name and kind together: "__data__" must be a string and
  // "__cdata__" a node. With the kinds exchanged, both are written the ordinary way.
  ASSERT_TRUE(plain.AddVertex("__cdata__", VD_IOLAST, rank, "s"));
  AddNode(plain, "__data__");
  EXPECT_EQ(GenerateOf(plain, "p"),
            "<p __nodeid__=\"0\">\n"
            "<__vertex__ name=\"__cdata__\" type=\"string\" length=\"1\">s</__vertex__>\n"
            "<__data__ __nodeid__=\"1\"/>\n</p>\n");
}

TEST_F(Generator, IncompleteReservedNodeFailsWithItsMessage) {
  struct Case {
    const char *name, *message;
  } cases[] = {{"__cdata__", "Incorrect CDATA node"},
               {"__processinginstruction__", "Incorrect processing instruction node"},
               {"__xml__", "Incorrect XML declaration node"},
               {"__doctypedecl__", "Incorrect DOCTYPEDECL node"},
               {"__unparsedentity__", "Incorrect UNPARSEDENTITY node"},
               {"__skippedentity__", "Incorrect SKIPPEDENTITY node"},
               {"__notation__", "Incorrect NOTATIONDECL node"}};
  // Each reserved node is left empty, so the vertices it requires are missing.
  for (const Case& c : cases) {
    vd_Node top = Fresh();
    int rank = 0;
    ASSERT_TRUE(top.AddVertex("__data__", VD_IOLAST, rank, "before"));
    AddNode(top, c.name);
    vd_XMLGenerator generator(top, const_cast<char*>("t"));
    // The walk stops at the bad node without closing "t", yet the partial text is returned. A
    // caller must ask HasError(), because a pointer that is not null does not prove success.
    char* text = generator.Generate();
    EXPECT_TRUE(generator.HasError()) << c.name;
    EXPECT_STREQ(generator.ErrorString(), c.message);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "<t __nodeid__=\"0\">\nbefore\n") << c.name;
  }
}

// The notation has its name, so no error is flagged, but the default processor answers false for
// it. That ends the walk: neither "after" nor the closing tag is written, and the short text is
// the sole sign.
TEST_F(Generator, DeclinedConstructEndsTheWalkWithoutMessage) {
  vd_Node top = Fresh();
  vd_Node notation = AddNode(top, "__notation__");
  int rank = 0;
  ASSERT_TRUE(notation.AddVertex("__notationname__", VD_IOLAST, rank, "gif"));
  ASSERT_TRUE(top.AddVertex("after", VD_IOLAST, rank, 1));
  vd_XMLGenerator generator(top, const_cast<char*>("t"));
  char* text = generator.Generate();
  EXPECT_FALSE(generator.HasError());
  EXPECT_STREQ(text, "<t __nodeid__=\"0\">\n");
}

TEST_F(Generator, XMLDeclarationNode) {
  vd_Node top = Fresh();
  vd_Node xml = AddNode(top, "__xml__");
  int rank = 0;
  ASSERT_TRUE(xml.AddVertex("__version__", VD_IOLAST, rank, "1.0"));
  // The value -1 means that standalone is not stated, so the attribute is left out. The two blanks
  // in the expected text arise because "<?xml " ends in one and each attribute brings its own.
  ASSERT_TRUE(xml.AddVertex("__standalone__", VD_IOLAST, rank, -1));
  EXPECT_EQ(GenerateOf(top, "t"), "<t __nodeid__=\"0\">\n<?xml  version=\"1.0\"?>\n</t>\n");
}

TEST_F(Generator, DeepNestingIsWrittenWithoutRecursion) {
  // At this depth a walk that called itself for each level could exhaust the stack.
  const int depth = 20000;
  vd_Node top = Fresh(), node = top;
  for (int i = 0; i < depth; i++) node = AddNode(node, "d");
  std::string text = GenerateOf(top, "t");
  size_t opens = 0;
  // The blank after "<d" restricts the search to opening tags, each of which carries an id
  // attribute.
  for (size_t at = text.find("<d "); at != std::string::npos; at = text.find("<d ", at + 1))
    opens++;
  EXPECT_EQ(opens, static_cast<size_t>(depth));
  EXPECT_EQ(text.substr(text.size() - 10), "</d>\n</t>\n");
}

// --- replaced hooks --------------------------------------------------------------

// A stream that keeps its own text and counts the pieces written to it.
class CountingStream : public vd_XMLOutputStream {
 public:
  // Null is ignored and not counted, while an empty string counts as a piece. Numbers and single
  // characters do not add to the count.
  vd_XMLOutputStream& operator<<(const char* text) override {
    if (text) {
      pieces++;
      own += text;
    }
    return *this;
  }
  // The "#" makes it visible that ids and integer values arrive through this overload and not as
  // ready-made text.
  vd_XMLOutputStream& operator<<(int value) override {
    own += "#" + std::to_string(value);
    return *this;
  }
  vd_XMLOutputStream& operator<<(char c) override {
    own += c;
    return *this;
  }
  void Reset() override { own.clear(); }
  // Null stands for an empty stream, as with the default one. The pointer leads into the string,
  // so a later write can invalidate it.
  char* Get() override { return own.empty() ? nullptr : &own[0]; }
  std::string own;
  int pieces = 0;
};

TEST_F(Generator, ReplacedOutputStreamReceivesEveryPiece) {
  vd_Node top = Fresh();
  int rank = 0;
  ASSERT_TRUE(top.AddVertex("i", VD_IOLAST, rank, 7));
  vd_XMLGenerator generator(top, const_cast<char*>("t"));
  // Declared after the generator, the stream is destroyed first, while the generator holds only
  // its address. Passing null further down detaches it in time.
  CountingStream stream;
  EXPECT_TRUE(generator.SetXMLOutputStream(&stream));
  EXPECT_EQ(generator.GetXMLOutputStream(), &stream);
  char* text = generator.Generate();
  EXPECT_STREQ(text,
               "<t __nodeid__=\"#0\">\n<__vertex__ name=\"i\" type=\"int\" value=\"#7\"/>\n</t>\n");
  // A lower bound, so that the generator may split its text differently without breaking the test.
  EXPECT_GT(stream.pieces, 5);
  // Null removes the replacement and is answered with false.
  EXPECT_FALSE(generator.SetXMLOutputStream(nullptr));
  EXPECT_NE(generator.GetXMLOutputStream(), &stream);
}

// A processor that writes vertices its own way and the unparsed entities
// that the default one declines.
class CustomProcessor : public vd_XMLOutputProcessor {
 public:
  // The walk still comes from the generator; only the form of a plain vertex changes. Returning
  // true lets it go on to the next vertex, false would end it.
  bool ProcessVertex(const vd_Vertex& vertex) override {
    *GetOutputStream() << "[" << vertex.Name() << "]\n";
    vertices++;
    return true;
  }
  // The two unnamed parameters are ignored. The other three are written as they come, so the test
  // supplies all of them.
  bool ProcessUnparsedEntity(const char* name, const char*, const char* systemId, const char*,
                             const char* notation) override {
    *GetOutputStream() << "<!ENTITY " << name << " SYSTEM \"" << systemId << "\" NDATA " << notation
                       << ">\n";
    return true;
  }
  int vertices = 0;
};

TEST_F(Generator, ReplacedOutputProcessorWritesItsOwnForms) {
  vd_Node top = Fresh();
  int rank = 0;
  ASSERT_TRUE(top.AddVertex("a", VD_IOLAST, rank, 1));
  vd_Node entity = AddNode(top, "__unparsedentity__");
  ASSERT_TRUE(entity.AddVertex("__entityname__", VD_IOLAST, rank, "pic"));
  ASSERT_TRUE(entity.AddVertex("__systemid__", VD_IOLAST, rank, "p.gif"));
  ASSERT_TRUE(entity.AddVertex("__notationname__", VD_IOLAST, rank, "gif"));
  ASSERT_TRUE(top.AddVertex("b", VD_IOLAST, rank, 2.5));
  vd_XMLGenerator generator(top, const_cast<char*>("t"));
  CustomProcessor processor;
  EXPECT_TRUE(generator.SetXMLOutputProcessor(&processor));
  // Installing the processor also links it back to the generator.
  EXPECT_EQ(processor.GetGenerator(), &generator);
  EXPECT_EQ(generator.GetXMLProcessor(), &processor);
  char* text = generator.Generate();
  EXPECT_STREQ(text,
               "<t __nodeid__=\"0\">\n[a]\n<!ENTITY pic SYSTEM \"p.gif\" NDATA gif>\n[b]\n</t>\n");
  // Only "a" and "b" are counted. The three strings below the entity node are gathered into the
  // single entity call and never reach ProcessVertex().
  EXPECT_EQ(processor.vertices, 2);
  EXPECT_FALSE(generator.SetXMLOutputProcessor(nullptr));
}

}  // namespace

namespace {

TEST(GeneratorHelpers, Base64BufferAndErrorsBelongToTheGenerator) {
  vd_XMLGenerator generator;
  unsigned char bytes[] = {'f', 'o', 'o'};
  // The result belongs to the generator and is not freed here. Each text is checked before the
  // next call, which may replace the buffer.
  EXPECT_STREQ(generator.Base64_Encode(bytes, 3), "Zm9v");
  EXPECT_STREQ(generator.Base64_Encode(bytes, 1), "Zg==");
  // The error state is kept apart from the message: a null message still flags an error, with an
  // empty text.
  generator.FlagError(nullptr);
  EXPECT_TRUE(generator.HasError());
  EXPECT_STREQ(generator.ErrorString(), "");
  generator.FlagError("x");
  EXPECT_STREQ(generator.ErrorString(), "x");
  generator.ClearError();
  EXPECT_FALSE(generator.HasError());
  EXPECT_STREQ(generator.ErrorString(), "");
}

TEST(ParserHelpers, Base64DecodeKeepsItsBufferAndRefusesDamage) {
  vd_XMLParser parser;
  int length = -1;
  unsigned char* bytes = parser.Base64_Decode("Zm9v", &length);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(length, 3);
  // Three characters are no full group, so the text is refused, and the length keeps the 3 of the
  // previous call.
  EXPECT_EQ(parser.Base64_Decode("Zm9", &length), nullptr);
  EXPECT_EQ(length, 3);
  // The second call runs only if the first succeeded. The message then confirms that it was the
  // second entry that failed. The position is that of a parser that has not read anything yet.
  EXPECT_FALSE(parser.EnterVertex() && parser.EnterVertex());
  EXPECT_STREQ(parser.ErrorString(), "Error: Already inside a vertex! (line 0, column 0, byte -1)");
}

}  // namespace
