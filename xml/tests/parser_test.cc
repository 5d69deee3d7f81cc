// parser_test.cc: what the reader makes of each XML construct, the errors of
// malformed documents and wrong element forms (with expat's position), piece
// by piece feeding, completion events, unsafe input, and replacement of the
// input processor and the node-and-vertex creator.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "xml_test_util.h"

namespace {

using vdxml_test::Dump;
using vdxml_test::ParseInto;
using vdxml_test::StorageTest;

// Fixture for the graph tests. StorageTest supplies the storage, a scratch directory and Fresh(),
// which hands out a node to read into. Read is the shortcut when one call feeds the whole
// document; tests that need the parser itself (pieces, callbacks, replaced hooks) build one over a
// fresh node and use Dump to compare.
class Reading : public StorageTest {
 protected:
  // The dump of what text reads into a fresh node; the message when it fails.
  std::string Read(const std::string& text, std::string* error = nullptr) {
    vd_Node node = Fresh();
    bool ok = false;
    std::string message = ParseInto(node, text, &ok);
    // Passing error turns off the success check: the result flag is then dropped, and the caller
    // must look at the message itself. Without it, a failed read is a test failure that shows the
    // message and the document.
    if (error)
      *error = message;
    else
      EXPECT_TRUE(ok) << message << "\n" << text;
    // The dump is taken after a failure too, so error cases can pin down what was already stored
    // when the reader stopped.
    return Dump(node);
  }
};

// A parser over an invalid node returns false from Parse without recording an error, so callers
// cannot rely on HasError alone to notice that nothing was read. ErrorString is then an empty
// string, not a null pointer.
TEST(ParserWithoutNode, RefusesQuietly) {
  vd_XMLParser parser(invalidNode);
  char text[] = "<a/>";
  EXPECT_FALSE(parser.Parse(text, 4));
  EXPECT_FALSE(parser.HasError());
  EXPECT_STREQ(parser.ErrorString(), "");
  EXPECT_FALSE(parser.Finished());
}

TEST(ParserWithoutNode, ErrorsWithoutExpatHaveNoPosition) {
  vd_XMLParser parser;
  parser.ExitVertex();
  EXPECT_TRUE(parser.HasError());
  EXPECT_STREQ(parser.ErrorString(), "Error: Not in vertex-add! (line 0, column 0, byte -1)");
  EXPECT_FALSE(parser.ProcessComment("c"));
  EXPECT_STREQ(parser.ErrorString(), "Error: Invalid node (line 0, column 0, byte -1)");
  parser.ClearError();
  EXPECT_FALSE(parser.HasError());
  EXPECT_STREQ(parser.ErrorString(), "");
}

// Expected graphs use Dump's notation: name{...} is a node, s, i, d and b mark string, int, double
// and binary values (binary in hex), and ^ a reference to a node shown elsewhere. User data
// follows an exclamation mark: in a!6{!5...} the 6 belongs to the vertex that holds the node and
// the 5 to the node itself.
TEST_F(Reading, EachConstruct) {
  struct Case {
    // Some rows fix rules that are easy to break. Numbers are read leniently: "12abc" gives 12 and
    // "letters" gives 0. Base64 "AAEC" gives the bytes 00 01 02, with line feeds ignored in the
    // text form. __nodeid__ counts as reserved only ahead of the user data; after it, it becomes
    // an ordinary attribute. One line feed is cut from each end of character data, so "\n\n  t \n"
    // leaves "\n  t ", while CDATA keeps its own.
    const char *label, *xml, *graph;
  } cases[] = {
      {"empty element", "<a/>", "a{}"},
      {"nested elements", "<a><b/><c><d/></c></a>", "a{b{} c{d{}}}"},
      {"attributes", "<a x=\"1\" y=\"two\"/>", "a{__attributes__{x:s'1' y:s'two'}}"},
      {"reserved attributes",
       "<a __nodeid__=\"4\" __nodeuserdata__=\"5\" __vertexuserdata__=\"6\" k=\"v\"/>",
       "a!6{!5__attributes__{k:s'v'}}"},
      {"attributes before the id", "<a __nodeuserdata__=\"5\" __nodeid__=\"3\"/>",
       "a{!5__attributes__{__nodeid__:s'3'}}"},
      {"int vertex", "<a><__vertex__ name=\"i\" type=\"int\" value=\"12abc\"/></a>", "a{i:i12}"},
      {"double vertex", "<a><__vertex__ name=\"d\" type=\"double\" value=\"letters\"/></a>",
       "a{d:d0}"},
      {"string value form", "<a><__vertex__ name=\"s\" type=\"string\" value=\"v\"/></a>",
       "a{s:s'v'}"},
      {"binary value form", "<a><__vertex__ name=\"b\" type=\"binary\" value=\"AAEC\"/></a>",
       "a{b:b000102}"},
      {"string text form",
       "<a><__vertex__ name=\"s\" type=\"string\" length=\"99\"> x\n&lt;y </__vertex__></a>",
       "a{s:s' x\n<y '}"},
      {"empty string text form",
       "<a><__vertex__ name=\"s\" type=\"string\" length=\"0\"></__vertex__></a>", "a{s:s''}"},
      {"binary text form",
       "<a><__vertex__ name=\"b\" type=\"binary\" length=\"5\">AA\nEC\n</__vertex__></a>",
       "a{b:b000102}"},
      {"empty binary text form", "<a><__vertex__ name=\"b\" type=\"binary\" length=\"0\"/></a>",
       "a{b:b}"},
      {"vertex user data",
       "<a><__vertex__ name=\"i\" type=\"int\" value=\"1\" __vertexuserdata__=\"7\"/></a>",
       "a{i!7:i1}"},
      {"back reference",
       "<a><b __nodeid__=\"0\"/><__nodebackref__ __nodeid__=\"0\" __name__=\"again\" "
       "__vertexuserdata__=\"2\"/></a>",
       "a{b{} again!2^}"},
      {"cycle",
       "<a __nodeid__=\"0\"><b><__nodebackref__ __nodeid__=\"0\" __name__=\"up\"/></b></a>",
       "a{b{up^}}"},
      {"same id twice: the later node wins",
       "<a><b __nodeid__=\"1\"><x/></b><c __nodeid__=\"1\"><y/></c>"
       "<__nodebackref__ __nodeid__=\"1\" __name__=\"r\"/></a>",
       "a{b{x{}} c{y{}} r^}"},
      {"character data keeps inner line breaks", "<a>one\ntwo</a>", "a{__data__:s'one\ntwo'}"},
      {"blank character data is dropped", "<a>\n  <b/>\n</a>", "a{b{}}"},
      {"one line feed at each end is the writer's", "<a>\n\n  t \n</a>", "a{__data__:s'\n  t '}"},
      {"mixed content", "<p>x <b>y</b> z</p>", "p{__data__:s'x ' b{__data__:s'y'} __data__:s' z'}"},
      {"entities are expanded", "<a>&lt;&amp;&#65;</a>", "a{__data__:s'<&A'}"},
      {"comment", "<a><!-- c --></a>", "a{__comment__:s' c '}"},
      {"cdata", "<a><![CDATA[\n<x> ]]></a>", "a{__cdata__{__data__:s'\n<x> '}}"},
      {"empty cdata", "<a><![CDATA[]]></a>", "a{__cdata__{__data__:s''}}"},
      {"processing instruction", "<a><?app do it?></a>",
       "a{__processinginstruction__{__target__:s'app' __data__:s'do it'}}"},
      {"xml declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><a/>",
       "__xml__{__version__:s'1.0' __encoding__:s'UTF-8' __standalone__:i1} a{}"},
      {"xml declaration without encoding", "<?xml version=\"1.0\"?>\n<a/>\n",
       "__xml__{__version__:s'1.0' __standalone__:i-1} a{}"},
      {"doctype", "<!DOCTYPE a SYSTEM \"a.dtd\"><a/>",
       "__doctypedecl__{__doctypename__:s'a' __sysid__:s'a.dtd' __hasinternalsubset__:i0} a{}"},
      {"doctype with declarations",
       "<!DOCTYPE a PUBLIC \"-//X//EN\" \"a.dtd\" [\n<!ELEMENT a ANY>\n"
       "<!NOTATION gif SYSTEM \"viewer\">\n<!ENTITY pic SYSTEM \"p.gif\" NDATA gif>\n]><a/>",
       "__doctypedecl__{__doctypename__:s'a' __sysid__:s'a.dtd' __pubid__:s'-//X//EN' "
       "__hasinternalsubset__:i1 "
       "__notation__{__notationname__:s'gif' __systemid__:s'viewer'} "
       "__unparsedentity__{__entityname__:s'pic' __systemid__:s'p.gif' __notationname__:s'gif'} "
       "__unclassifieddata__:s'\n<!ELEMENT a ANY>\n\n<!ENTITY pic SYSTEM \"p.gif\" NDATA >\n'} "
       "a{}"},
      {"short vertex element is a node", "<a><__vertex__ name=\"x\" type=\"int\"/></a>",
       "a{__vertex__{__attributes__{name:s'x' type:s'int'}}}"},
      {"ill-fitting back reference is a node that closes",
       "<a><__nodebackref__ __name__=\"x\"><c/></__nodebackref__><after/></a>",
       "a{__nodebackref__{__attributes__{__name__:s'x'} c{}} after{}}"},
  };
  // Read is called without an error pointer, so each row also demands that the parse succeeds.
  for (const Case& c : cases) EXPECT_EQ(Read(c.xml), c.graph) << c.label;
}

// The graph column shows how far the reader got. A value-form vertex is checked before it is
// added, so a bad type or value leaves a{}. A text-form vertex is added at its start tag with the
// placeholder "abcd" (61626364 as binary) and stays that way when an error comes before its real
// value is set. An element inside a vertex is itself added before the error is raised, hence the
// b{} in the last row.
TEST_F(Reading, WrongFormsAreErrors) {
  struct Case {
    // The message column holds the text between "Error: " and the position. Its capitals matter:
    // "invalid node back reference!" is for a wrong form, "Invalid node back reference!" for a
    // well-formed one whose id is unknown.
    const char *label, *xml, *message, *graph;
  } cases[] = {
      {"fifth vertex attribute",
       "<a><__vertex__ name=\"i\" type=\"int\" value=\"1\" extra=\"x\"/></a>", "invalid vertex!",
       "a{}"},
      {"user data then more",
       "<a><__vertex__ name=\"i\" type=\"int\" value=\"1\" __vertexuserdata__=\"1\" z=\"\"/></a>",
       "invalid vertex!", "a{}"},
      {"fourth back-reference attribute",
       "<a><b __nodeid__=\"0\"/><__nodebackref__ __nodeid__=\"0\" __name__=\"x\" y=\"1\"/></a>",
       "invalid node back reference!", "a{b{}}"},
      {"unknown back reference", "<a><__nodebackref__ __nodeid__=\"9\" __name__=\"x\"/></a>",
       "Invalid node back reference!", "a{}"},
      {"illegal type", "<a><__vertex__ name=\"f\" type=\"float\" value=\"1\"/></a>",
       "Can't add vertex -- illegal type", "a{}"},
      {"illegal type, text form",
       "<a><__vertex__ name=\"f\" type=\"float\" length=\"1\">1</__vertex__></a>",
       "Can't add vertex -- illegal type", "a{}"},
      {"bad base64 value", "<a><__vertex__ name=\"b\" type=\"binary\" value=\"abc\"/></a>",
       "Can't parse binary value", "a{}"},
      {"bad base64 text",
       "<a><__vertex__ name=\"b\" type=\"binary\" length=\"3\">abc</__vertex__></a>",
       "Can't parse binary value", "a{b:b61626364}"},
      {"garbage base64 text",
       "<a><__vertex__ name=\"b\" type=\"binary\" length=\"4\">ab$d</__vertex__></a>",
       "Can't parse binary value", "a{b:b61626364}"},
      {"blanks in value form",
       "<a><__vertex__ name=\"i\" type=\"int\" value=\"1\"> </__vertex__></a>",
       "In vertex-add, cannot add data", "a{i:i1}"},
      {"cdata in a vertex",
       "<a><__vertex__ name=\"s\" type=\"string\" length=\"1\"><![CDATA[x]]></__vertex__></a>",
       "In vertex-add, cannot add CDATA section", "a{s:s'abcd'}"},
      {"comment in a vertex",
       "<a><__vertex__ name=\"s\" type=\"string\" length=\"1\"><!--x--></__vertex__></a>",
       "In vertex-add, cannot add comment", "a{s:s'abcd'}"},
      {"pi in a vertex",
       "<a><__vertex__ name=\"s\" type=\"string\" length=\"1\"><?p x?></__vertex__></a>",
       "In vertex-add, cannot process XML processing instructions", "a{s:s'abcd'}"},
      {"back reference in a vertex",
       "<a><b __nodeid__=\"0\"/><__vertex__ name=\"s\" type=\"string\" length=\"1\">"
       "<__nodebackref__ __nodeid__=\"0\" __name__=\"r\"/></__vertex__></a>",
       "invalid node back reference!", "a{b{} s:s'abcd'}"},
      {"element in a vertex",
       "<a><__vertex__ name=\"s\" type=\"string\" length=\"1\"><b/></__vertex__></a>",
       "Can't set node while inside vertex!", "a{s:s'abcd' b{}}"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(Read(c.xml, &error), c.graph) << c.label;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The column and byte are left open, but the line is fixed at 1, so a new row must not contain
    // a line feed ahead of its fault.
    EXPECT_EQ(error.rfind(std::string("Error: ") + c.message + " (line 1, column ", 0), 0u)
        << c.label << ": " << error;
  }
}

TEST_F(Reading, MalformedDocumentReportsPositionAndKeepsWhatCameBefore) {
  vd_Node node = Fresh();
  vd_XMLParser parser(node);
  std::string text = "<a><b/>\n<c></d></a>";
  EXPECT_FALSE(parser.Parse(&text[0], static_cast<unsigned int>(text.size())));
  EXPECT_TRUE(parser.HasError());
  // The position is that of the mismatched name, not of its tag: the second line starts at byte 8,
  // "<c>" takes bytes 8 to 10 and "</" 11 and 12, so the "d" is byte 13, column 5 counted from 0.
  // The node c was added at its start tag and is kept.
  EXPECT_STREQ(parser.ErrorString(),
               "Error: Input following XML expression (line 2, column 5, byte 13)");
  EXPECT_EQ(Dump(node), "a{b{} c{}}");
}

// The first failure comes from the reader's own check of an unknown id, the second from expat's
// check of the tags. A later Parse must replace the earlier message, or the caller would be told
// about the wrong piece.
TEST_F(Reading, EachPieceReportsItsOwnError) {
  vd_Node node = Fresh();
  vd_XMLParser parser(node);
  std::string first = "<a><__nodebackref__ __nodeid__=\"5\" __name__=\"x\"/>";
  EXPECT_FALSE(parser.Parse(&first[0], static_cast<unsigned int>(first.size())));
  EXPECT_NE(std::string(parser.ErrorString()).find("Invalid node back reference!"),
            std::string::npos);
  std::string second = "<b></c>";
  EXPECT_FALSE(parser.Parse(&second[0], static_cast<unsigned int>(second.size())));
  EXPECT_NE(std::string(parser.ErrorString()).find("Input following XML expression"),
            std::string::npos)
      << parser.ErrorString();
}

// Bytewise feeding splits every name, tag and text run across calls. Equal dumps mean that a text
// run is joined into one vertex, and its outer line feeds trimmed, only once the run is complete,
// not once per call.
TEST_F(Reading, PiecesOfOneByteGiveTheSameGraph) {
  std::string text =
      "<?xml version=\"1.0\"?>\n<doc a=\"1\">\n  <p>Some <b>bold</b>\n  text</p>\n"
      "  <__vertex__ name=\"s\" type=\"string\" length=\"3\"> x </__vertex__>\n"
      "  <!-- note --><![CDATA[ raw ]]><?pi data?>\n</doc>\n";
  vd_Node whole = Fresh(), bytewise = Fresh();
  EXPECT_EQ(ParseInto(whole, text), "");
  vd_XMLParser parser(bytewise);
  for (size_t i = 0; i < text.size(); i++) ASSERT_TRUE(parser.Parse(&text[i], 1)) << i;
  EXPECT_TRUE(parser.Finished());
  EXPECT_EQ(Dump(bytewise), Dump(whole));
}

// Pieces are never marked final: a token larger than a piece that ends the
// input must still reach the graph once its last byte has been handed over.
TEST_F(Reading, LargeTokenInTheLastPieceArrives) {
  // The text is 24 + 10000 + 9 = 10033 bytes, fed as 4096, 4096 and 1841. The "last" tag starts at
  // byte 13 and ends in the third piece, so it is unfinished at the end of two calls, and no call
  // follows that could push it through.
  std::string text = "<doc><first/><last big=\"" + std::string(10000, 'x') + "\"/></doc>";
  vd_Node node = Fresh();
  vd_XMLParser parser(node);
  for (size_t at = 0; at < text.size(); at += 4096) {
    // The piece is a copy that dies with each round of the loop, so what the parser still needs of
    // an unfinished token cannot be left in the caller's buffer.
    std::string piece = text.substr(at, 4096);
    ASSERT_TRUE(parser.Parse(&piece[0], static_cast<unsigned int>(piece.size()))) << at;
  }
  EXPECT_TRUE(parser.Finished());
  vd_Node doc, last, attributes;
  ASSERT_TRUE(node.GetVertex("doc", doc));
  EXPECT_TRUE(doc.Exists("first"));
  ASSERT_TRUE(doc.GetVertex("last", last));
  ASSERT_TRUE(last.GetVertex("__attributes__", attributes));
  const char* big = nullptr;
  ASSERT_TRUE(attributes.GetVertex("big", big));
  EXPECT_EQ(std::string(big), std::string(10000, 'x'));
}

// A large token handed over in small pieces reaches the graph in the call
// that hands over its last byte, with nothing lost or doubled, whatever bytes
// it holds that look like the end of another kind of token.
TEST_F(Reading, LargeTokensArriveWithTheirLastPiece) {
  // Each filler imitates the end of a token without being one. The attribute values hold ">" and a
  // double quote inside single quotes; the long value holds ">", a single quote and "/" inside
  // double quotes, plus a two-byte UTF-8 character that small pieces cut in half. The comment has
  // single hyphens but no "--", and the instruction has "?" and ">" but not "?>" together. Changes
  // must keep this, or the documents become malformed or end their tokens early.
  std::string manyAttributes, longValue, longComment, longInstruction;
  for (int n = 0; n < 3000; n++) manyAttributes += " a" + std::to_string(n) + "='v>\"'";
  for (int n = 0; n < 2000; n++) longValue += "x>'/-\xc3\xa9";
  for (int n = 0; n < 2000; n++) longComment += "a-b>c<?";
  for (int n = 0; n < 2000; n++) longInstruction += "x>y? <!--";
  struct Case {
    const char* label;
    // upToTheToken must end exactly with the large token's last byte, because its length is used
    // below as a cut and as the moment to compare graphs.
    std::string upToTheToken, rest;
  } cases[] = {
      {"many attributes", "<doc><e" + manyAttributes + "/>", "<f/></doc>"},
      {"long value", "<doc><e a=\"" + longValue + "\" b='1'>", "</e></doc>"},
      {"long comment", "<doc><!--" + longComment + "-->", "<f/></doc>"},
      {"long instruction", "<doc><?pi " + longInstruction + "?>", "<f/></doc>"},
      {"long name", "<doc><e" + std::string(9000, 'n') + "/>", "</doc>"},
  };
  for (const Case& c : cases) {
    // The first node holds the graph as it must look right after the large token, with the
    // document still open; the second holds the finished graph. Both are read in a single call as
    // the reference for the piecewise runs.
    vd_Node first = Fresh(), whole = Fresh();
    ASSERT_EQ(ParseInto(first, c.upToTheToken), "") << c.label;
    ASSERT_EQ(ParseInto(whole, c.upToTheToken + c.rest), "") << c.label;
    for (size_t piece : {size_t{1}, size_t{100}, size_t{4096}}) {
      vd_Node node = Fresh();
      vd_XMLParser parser(node);
      std::string text = c.upToTheToken + c.rest;
      // Cut into pieces, and once more where the token ends, so that its last
      // byte ends a call.
      std::vector<size_t> cuts = {c.upToTheToken.size()};
      for (size_t at = piece; at < text.size(); at += piece) cuts.push_back(at);
      cuts.push_back(text.size());
      // The token's end was put in first, so the cuts need sorting before they can be walked as
      // ascending piece ends.
      std::sort(cuts.begin(), cuts.end());
      size_t at = 0;
      for (size_t cut : cuts) {
        // The token's end can also be a regular cut; with pieces of one byte it always is. The
        // second copy would give a piece of length 0 and is skipped.
        if (cut == at) continue;
        ASSERT_TRUE(parser.Parse(&text[at], static_cast<unsigned int>(cut - at)))
            << c.label << " at " << at;
        at = cut;
        // Since the token's end is among the cuts, every run stops here once. A parser that held
        // the token back until more input came would show a smaller graph at this point.
        if (at == c.upToTheToken.size()) {
          // Compared inside EXPECT_TRUE so that a failure prints the label and piece size instead
          // of two dumps many thousands of characters long.
          EXPECT_TRUE(Dump(node) == Dump(first)) << c.label << ", pieces of " << piece;
        }
      }
      EXPECT_TRUE(parser.Finished()) << c.label;
      EXPECT_TRUE(Dump(node) == Dump(whole)) << c.label << ", pieces of " << piece;
    }
  }
}

// A fault inside a large unfinished token fails the call that hands it over
// when it is a byte that can never stand there, and at the latest the call
// that ends the token otherwise; the message is that of the whole document.
TEST_F(Reading, FaultsInsideLargeTokensAreReported) {
  const std::string big(10000, 'x');
  struct Case {
    const char* label;
    std::string text;
    bool atOnce;  // the call with the faulty byte fails
  } cases[] = {
      {"'<' in a value", "<doc><e a=\"" + big + "<" + big + "\"/></doc>", true},
      {"control byte in a value", "<doc><e a=\"" + big + "\x01" + big + "\"/></doc>", true},
      {"'--' in a comment", "<doc><!--" + big + "--" + big + "--></doc>", true},
      {"bad byte in a value", "<doc><e a=\"" + big + "\xff" + big + "\"/></doc>", false},
      {"bad reference in a value", "<doc><e a=\"" + big + "&;" + big + "\"/></doc>", false},
  };
  for (const Case& c : cases) {
    std::string wholeError;
    // The same text read in one call supplies the expected message. It includes line, column and
    // byte, so the piecewise run has to report the same position too, not just the same kind of
    // error.
    Read(c.text, &wholeError);
    ASSERT_NE(wholeError, "") << c.label;
    // Both are upper bounds for the start of the failing piece. In a value the faulty byte is at 5
    // + 6 + 10000 = 10011, just under faultAt = 10013, so the piece starting at 8192 must fail and
    // the next, at 12288, is too late. tokenEnd leaves off the six bytes of the closing "</doc>".
    const size_t faultAt = 5 + big.size() + 8, tokenEnd = c.text.size() - 6;
    vd_XMLParser parser(Fresh());
    std::string text = c.text;
    // Starting at the text's size makes a run without any failure break the bound below, since
    // that lies above both limits.
    size_t failedAt = text.size();
    for (size_t at = 0; at < text.size(); at += 4096) {
      size_t length = std::min<size_t>(4096, text.size() - at);
      if (!parser.Parse(&text[at], static_cast<unsigned int>(length))) {
        failedAt = at;
        break;
      }
    }
    EXPECT_LE(failedAt, c.atOnce ? faultAt : tokenEnd) << c.label;
    EXPECT_EQ(parser.ErrorString(), wholeError) << c.label;
  }
}

// An empty piece is accepted even before the first byte and changes nothing. Depth counts the open
// elements, here a and b, and Finished turns true when the root closes, with no separate call to
// mark the end of input.
TEST_F(Reading, FinishedAndEmptyPieces) {
  vd_Node node = Fresh();
  vd_XMLParser parser(node);
  EXPECT_FALSE(parser.Finished());
  char nothing[] = "";
  EXPECT_TRUE(parser.Parse(nothing, 0));
  std::string open = "<a><b>";
  EXPECT_TRUE(parser.Parse(&open[0], static_cast<unsigned int>(open.size())));
  EXPECT_FALSE(parser.Finished());
  EXPECT_EQ(parser.GetDepth(), 2);
  std::string close = "</b></a>";
  EXPECT_TRUE(parser.Parse(&close[0], static_cast<unsigned int>(close.size())));
  EXPECT_TRUE(parser.Finished());
  EXPECT_EQ(Dump(node), "a{b{}}");
}

// The file really exists, so a reader that did fetch it would put its text into the graph. It is
// named by a general entity used in the content and by a parameter entity used in the DTD. The
// error is taken but not checked, because the parse may succeed or fail; just the graph matters.
TEST_F(Reading, ExternalEntitiesAreNeverFetched) {
  std::string secret = dir_.File("secret.txt");
  FILE* file = fopen(secret.c_str(), "w");
  ASSERT_NE(file, nullptr);
  fputs("SECRET", file);
  fclose(file);
  std::string text = "<!DOCTYPE a [<!ENTITY e SYSTEM \"file://" + secret +
                     "\"><!ENTITY % p SYSTEM \"file://" + secret + "\"> %p;]><a>&e;</a>";
  std::string error;
  std::string graph = Read(text, &error);
  EXPECT_EQ(graph.find("SECRET"), std::string::npos) << graph;
}

// Each level refers 16 times to the one below: x0 is 16 characters, x1 is 256, and x11 would be 16
// to the 12th power, about 281 trillion, from a document of roughly a kilobyte. The parse must end
// with expat's error rather than try to build that text.
TEST_F(Reading, EntityExpansionBombIsRefused) {
  std::string text = "<!DOCTYPE a [<!ENTITY x0 \"xxxxxxxxxxxxxxxx\">";
  for (int i = 1; i < 12; i++)
    text += "<!ENTITY x" + std::to_string(i) + " \"" + [&] {
      std::string s;
      for (int k = 0; k < 16; k++) s += "&x" + std::to_string(i - 1) + ";";
      return s;
    }() + "\">";
  text += "]><a>&x11;</a>";
  std::string error;
  Read(text, &error);
  EXPECT_NE(error.find("Input following XML expression"), std::string::npos) << error;
}

// --- completion events ------------------------------------------------------------

struct Completions {
  std::vector<std::string> names;
  // Static so that it can be passed as a plain callback, with the collecting object coming back
  // through clientData. Completion events carry no event data, which is checked on every call.
  static void Record(void* clientData, const vd_RefCount& subject, void* eventData) {
    vd_Vertex vertex(subject);
    EXPECT_EQ(eventData, nullptr);
    static_cast<Completions*>(clientData)->names.push_back(vertex.Name() ? vertex.Name() : "?");
  }
};

// Three parts of this complete a vertex: i in value form, s in text form and the back reference r.
// The plain nodes, the comment, the attribute and the text are there to show that they raise no
// completion event.
const char kThreeVertices[] =
    "<a><b __nodeid__=\"0\"/><__vertex__ name=\"i\" type=\"int\" value=\"1\"/>"
    "<__vertex__ name=\"s\" type=\"string\" length=\"1\">x</__vertex__>"
    "<__nodebackref__ __nodeid__=\"0\" __name__=\"r\"/><!--c--><c k=\"v\">t</c></a>";

TEST_F(Reading, CompletionEventsForVerticesAndBackReferences) {
  vd_Node node = Fresh();
  vd_XMLParser parser(node);
  Completions seen;
  ASSERT_TRUE(parser.DeclareVertexCompletionCallback(Completions::Record, &seen));
  std::string text = kThreeVertices;
  ASSERT_TRUE(parser.Parse(&text[0], static_cast<unsigned int>(text.size())));
  EXPECT_EQ(seen.names, (std::vector<std::string>{"i", "s", "r"}));
  EXPECT_TRUE(parser.DeleteVertexCompletionCallback(Completions::Record, &seen));

  // Emptied first, so that any name found afterwards must come from the second parser. It reads
  // the same text after the callback was deleted and must stay silent.
  seen.names.clear();
  vd_XMLParser quiet(Fresh());
  ASSERT_TRUE(quiet.Parse(&text[0], static_cast<unsigned int>(text.size())));
  EXPECT_TRUE(seen.names.empty());
}

// Event codes are undefined through a static call, so they are shared state that outlives any one
// parser. Once the code is gone, deleting a callback must fail, and declaring one must define a
// code again instead of using the stale one. The first listener was removed before that and must
// hear nothing.
TEST_F(Reading, CompletionCodeIsRedefinedAfterUndefine) {
  Completions before, after;
  {
    vd_XMLParser parser(Fresh());
    ASSERT_TRUE(parser.DeclareVertexCompletionCallback(Completions::Record, &before));
    ASSERT_TRUE(parser.DeleteVertexCompletionCallback(Completions::Record, &before));
  }
  // Undefine every user code, the library's among them.
  for (int code = 14; code <= 31; code++) vd_Storage::UndefineEventCode(code);
  vd_XMLParser parser(Fresh());
  EXPECT_FALSE(parser.DeleteVertexCompletionCallback(Completions::Record, &after));
  ASSERT_TRUE(parser.DeclareVertexCompletionCallback(Completions::Record, &after));
  std::string text = "<a><__vertex__ name=\"i\" type=\"int\" value=\"1\"/></a>";
  ASSERT_TRUE(parser.Parse(&text[0], static_cast<unsigned int>(text.size())));
  EXPECT_EQ(after.names, std::vector<std::string>{"i"});
  EXPECT_TRUE(before.names.empty());
}

struct AddedStrings {
  std::vector<std::string> values;
  // Reads the value while the event is being delivered, which is what makes a later replacement
  // visible. Vertices of other types, such as the node vertices for elements, are skipped.
  static void Record(void* clientData, const vd_RefCount& subject, void*) {
    vd_Vertex vertex(subject);
    const char* value = nullptr;
    if (vertex.Type() == VD_VTSTRING && vertex.Get(value))
      static_cast<AddedStrings*>(clientData)->values.push_back(value);
  }
};

// A listener for added vertices sees "abcd", not "real": the vertex is created at the start tag,
// before its text has arrived, and the end tag sets the value. Code that needs the final value
// must not take it from the add event.
TEST_F(Reading, TextFormVertexHoldsPlaceholderUntilItsEndTag) {
  AddedStrings added;
  ASSERT_TRUE(storage_.DeclareCallback(VD_ECADDVERTEX, AddedStrings::Record, &added));
  EXPECT_EQ(Read("<a><__vertex__ name=\"s\" type=\"string\" length=\"4\">real</__vertex__></a>"),
            "a{s:s'real'}");
  EXPECT_EQ(added.values, std::vector<std::string>{"abcd"});
}

// --- replaced hooks ---------------------------------------------------------------

// Counts elements and renames every node element to upper case.
class ShoutingProcessor : public vd_XMLInputProcessor {
 public:
  explicit ShoutingProcessor(vd_XMLParser* parser) : vd_XMLInputProcessor(parser) {}
  // Changes the name and leaves the rest to the base class, so attributes and nesting are handled
  // as usual.
  bool ProcessElementBegin(const char* name, const char** atts) override {
    elements++;
    std::string upper(name);
    for (char& c : upper) c = static_cast<char>(toupper(c));
    return vd_XMLInputProcessor::ProcessElementBegin(upper.c_str(), atts);
  }
  // Returning true without calling the base reports the comment as handled: nothing is stored and
  // the parse goes on.
  bool ProcessComment(const char*) override { return true; }  // drops comments
  int elements = 0;
};

// The replacement is set before the first Parse, so it sees both elements. The comment is missing
// from the graph because the override swallowed it. A null processor is refused.
TEST_F(Reading, ReplacedInputProcessor) {
  vd_Node node = Fresh();
  vd_XMLParser parser(node);
  ShoutingProcessor processor(&parser);
  EXPECT_TRUE(parser.SetXMLInputProcessor(&processor));
  EXPECT_EQ(parser.GetXMLProcessor(), &processor);
  std::string text = "<a><b/><!-- gone --></a>";
  ASSERT_TRUE(parser.Parse(&text[0], static_cast<unsigned int>(text.size())));
  EXPECT_EQ(processor.elements, 2);
  EXPECT_EQ(Dump(node), "A{B{}}");
  EXPECT_FALSE(parser.SetXMLInputProcessor(nullptr));
}

// Sees every vertex reading makes, and doubles every int.
class DoublingCreator : public vd_XMLNodeVertexCreator {
 public:
  explicit DoublingCreator(vd_XMLParser* parser) : vd_XMLNodeVertexCreator(parser) {}
  using vd_XMLNodeVertexCreator::AddVertexRef;
  // Overriding some overloads hides the base's others of the same name, which is why the
  // using-declaration above brings them back. The doubled value is what the base stores, so it
  // shows up in the graph.
  bool AddVertexRef(vd_Node& node, const char* name, vd_InsertOrder io, int& rank, int value,
                    vd_Vertex& vertex) override {
    ints++;
    return vd_XMLNodeVertexCreator::AddVertexRef(node, name, io, rank, 2 * value, vertex);
  }
  // Records the name and passes the value on unchanged. The int and string overloads together show
  // which kind of call each construct makes.
  bool AddVertexRef(vd_Node& node, const char* name, vd_InsertOrder io, int& rank,
                    const char* value, vd_Vertex& vertex) override {
    strings.push_back(name);
    return vd_XMLNodeVertexCreator::AddVertexRef(node, name, io, rank, value, vertex);
  }
  int ints = 0;
  std::vector<std::string> strings;
};

TEST_F(Reading, ReplacedCreatorSeesEveryVertex) {
  vd_Node node = Fresh();
  vd_XMLParser parser(node);
  DoublingCreator creator(&parser);
  EXPECT_TRUE(parser.SetNodeVertexCreator(&creator));
  EXPECT_EQ(parser.GetNodeVertexCreator(), &creator);
  std::string text =
      "<?xml version=\"1.0\"?><a k=\"v\"><__vertex__ name=\"i\" type=\"int\" value=\"21\"/>"
      "text<!--c--></a>";
  ASSERT_TRUE(parser.Parse(&text[0], static_cast<unsigned int>(text.size())));
  EXPECT_EQ(creator.ints, 2);  // "__standalone__" and i
  // The names come in document order, the text before the comment that ends it. An undeclared
  // encoding makes no call at all, whereas an undeclared standalone is still added as the int -1,
  // which the creator turns into the -2 seen in the dump below.
  EXPECT_EQ(creator.strings,
            (std::vector<std::string>{"__version__", "k", "__data__", "__comment__"}));
  EXPECT_EQ(Dump(node),
            "__xml__{__version__:s'1.0' __standalone__:i-2} "
            "a{__attributes__{k:s'v'} i:i42 __data__:s'text' __comment__:s'c'}");
}

// Calls the parser's methods as expat's handlers would. A namespace declaration arrives before its
// element, so it is held until the next ProcessElementBegin and stored ahead of that element's own
// attributes. It is used up there: b gets no attributes. No element end is sent, so b lands inside
// p:a.
TEST_F(Reading, NamespaceDeclarationsGoIntoAttributes) {
  vd_Node node = Fresh();
  vd_XMLParser parser(node);
  EXPECT_TRUE(parser.ProcessStartNamespaceDecl("p", "urn:x"));
  // Attributes come as alternating names and values, ended by a null pointer; an element without
  // attributes still needs an array holding that null.
  const char* atts[] = {"k", "v", nullptr};
  EXPECT_TRUE(parser.ProcessElementBegin("p:a", atts));
  EXPECT_TRUE(parser.ProcessEndNamespaceDecl("p"));
  const char* none[] = {nullptr};
  EXPECT_TRUE(parser.ProcessElementBegin("b", none));
  EXPECT_EQ(Dump(node),
            "p:a{__attributes__{__namespaceprefix__:s'p' __namespaceuri__:s'urn:x' k:s'v'} b{}}");
}

// Called directly, without a document that would make expat skip an entity. The name becomes a
// string vertex and the flag an int vertex under one node.
TEST_F(Reading, SkippedEntityDispatcher) {
  vd_Node node = Fresh();
  vd_XMLParser parser(node);
  EXPECT_TRUE(parser.ProcessSkippedEntity("e", 1));
  EXPECT_EQ(Dump(node), "__skippedentity__{__entityname__:s'e' __isparameterentity__:i1}");
}

}  // namespace
