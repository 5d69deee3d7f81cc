// roundtrip_test.cc: a graph written and read back is the same graph (values,
// names, order, user data, sharing, cycles, awkward texts), and XML documents
// read and written back keep their content: hand-made ones and a corpus of
// real documents that Debian packages install under /usr/share.
#include <expat.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "xml_test_util.h"

namespace {

using vdxml_test::DocumentOf;
using vdxml_test::Dump;
using vdxml_test::GenerateOf;
using vdxml_test::GraphComparer;
using vdxml_test::ParseInto;
using vdxml_test::StorageTest;

// Works through GenerateOf in its default, non-export form, so node ids and user data are in the
// text and the read-back graph can be compared for them too.
class RoundTrip : public StorageTest {
 protected:
  // Writes node under "g", reads the text into a fresh node and compares.
  void ExpectGraphRoundTrip(const vd_Node& node) {
    std::string text = GenerateOf(node, "g");
    ASSERT_FALSE(text.empty());
    vd_Node back = Fresh("back");
    ASSERT_EQ(ParseInto(back, text), "") << text;
    vd_Node copy;
    // Exactly one vertex must come back: a stray extra beside "g" would otherwise go unseen,
    // because the comparison starts at the node under "g".
    ASSERT_EQ(back.VertexCount(), 1);
    ASSERT_TRUE(back.GetVertex("g", copy));
    GraphComparer comparer;
    EXPECT_TRUE(comparer.Same(node, copy)) << text;
  }
};

TEST_F(RoundTrip, ValuesOfEveryTypeAndUserData) {
  vd_Node g = Fresh();
  int rank = 0;
  ASSERT_TRUE(g.SetUserData(-17));
  for (int value : {0, 1, -1, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()})
    ASSERT_TRUE(g.AddVertex("int", VD_IOLAST, rank, value));
  // GraphComparer compares doubles with ==, so 1.0 / 3.0 has to be written with enough digits to
  // be restored exactly; six decimals would fail here.
  for (double value : {0.0, 1.0 / 3.0, -2.5e-300, 1e300, 123456789.123456789,
                       std::numeric_limits<double>::infinity()})
    ASSERT_TRUE(g.AddVertex("double", VD_IOLAST, rank, value));
  // An XML reader turns a raw CR LF into a single LF, so the "\r\n" text survives only if the
  // carriage return is written as a character reference.
  for (const char* value : {"", "plain", " lead and trail ", "line\nbreaks\n\n", "tab\tcr\r\n",
                            "<tag> & \"quotes\" 'apos' ]]> --", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac"})
    ASSERT_TRUE(g.AddVertex("string", VD_IOLAST, rank, value));
  // Lengths 1, 2 and 3 give two, one and no "=" of padding. 52 and 54 bytes both encode to exactly
  // 72 characters, one full base64 line, with and without padding; 55 bytes give 76 and spill onto
  // a second line.
  for (int length : {0, 1, 2, 3, 52, 54, 55, 300}) {
    std::vector<unsigned char> bytes(length);
    // The multiplier 7 is odd, so the 300-byte value runs through all 256 byte values, zero
    // included.
    for (int i = 0; i < length; i++) bytes[i] = static_cast<unsigned char>(i * 7 + length);
    ASSERT_TRUE(
        g.AddVertex("bytes", VD_IOLAST, rank, static_cast<const void*>(bytes.data()), length));
  }
  // Ranks start at 1. With 26 vertices this marks ranks 1, 4, 7 up to 25 with 11, 44, 77 up to
  // 275; the vertices in between keep their default, so both cases are compared.
  for (int r = 1; r <= g.VertexCount(); r += 3) ASSERT_TRUE(g.SetVertexUserDataByRank(r, r * 11));
  ExpectGraphRoundTrip(g);
}

TEST_F(RoundTrip, AwkwardNamesInAttributes) {
  vd_Node g = Fresh();
  int rank = 0;
  vd_Node attributes = AddNode(g, "__attributes__");
  // Raw tabs and line feeds in an attribute value are read back as blanks, so these must be
  // written as character references.
  ASSERT_TRUE(attributes.AddVertex("href", VD_IOLAST, rank, "a?b=1&c=\"2\"\n<x>\t"));
  ASSERT_TRUE(attributes.AddVertex("empty", VD_IOLAST, rank, ""));
  // A vertex name is itself written as an attribute value and needs the same escaping as the
  // values above.
  ASSERT_TRUE(g.AddVertex("a name with \"quotes\" & <angles>\tand\nbreaks", VD_IOLAST, rank, 1));
  ExpectGraphRoundTrip(g);
}

// GraphComparer meets g, left and shared as new nodes, then finds g known at "top". Under right,
// "shared" and "self" lead to known nodes, and so does "left again". Each such return must reach
// the partner recorded on the first visit, so a copy made in place of a reference fails.
TEST_F(RoundTrip, SharingAndCycles) {
  vd_Node g = Fresh();
  vd_Node left = AddNode(g, "left"), right = AddNode(g, "right");
  vd_Node shared = AddNode(left, "shared");
  int rank = 0;
  ASSERT_TRUE(shared.AddVertex("v", VD_IOLAST, rank, 5));
  vd_Vertex again;
  ASSERT_TRUE(right.AddVertexRef("shared", VD_IOLAST, rank, shared, again));
  // This number belongs to the vertex under right, not to the shared node, so it has to travel
  // with the back reference.
  ASSERT_TRUE(again.SetUserData(9));
  ASSERT_TRUE(right.AddVertex("self", VD_IOLAST, rank, right));
  ASSERT_TRUE(shared.AddVertex("top", VD_IOLAST, rank, g));
  ASSERT_TRUE(g.AddVertex("left again", VD_IOLAST, rank, left));
  ExpectGraphRoundTrip(g);
}

TEST_F(RoundTrip, ReservedConstructs) {
  vd_Node g = Fresh();
  int rank = 0;
  ASSERT_TRUE(g.AddVertex("__data__", VD_IOLAST, rank, "\n  indented\ntext & <stuff> "));
  ASSERT_TRUE(g.AddVertex("__comment__", VD_IOLAST, rank, " a comment "));
  vd_Node cdata = AddNode(g, "__cdata__");
  ASSERT_TRUE(cdata.AddVertex("__data__", VD_IOLAST, rank, "\n<raw> & stuff\n"));
  vd_Node pi = AddNode(g, "__processinginstruction__");
  ASSERT_TRUE(pi.AddVertex("__target__", VD_IOLAST, rank, "app"));
  ASSERT_TRUE(pi.AddVertex("__data__", VD_IOLAST, rank, "do this"));
  vd_Node inner = AddNode(g, "inner");
  ASSERT_TRUE(inner.AddVertex("__data__", VD_IOLAST, rank, "x"));
  ExpectGraphRoundTrip(g);
}

// --- documents -------------------------------------------------------------------

// The content of a document as expat reports it: tags with their attributes
// in order, text segments trimmed of surrounding blanks, comments, processing
// instructions and CDATA bounds. Declarations (with what stands inside the
// document type declaration, which is not written back) and the library's own
// "__unclassifieddata__" vertices (unresolved entity references) are left out.
struct Canonical {
  // expat may deliver one run of characters in several calls, so text gathers them until the next
  // markup; out is the finished result.
  std::string out, text;
  // Number of open elements inside a left-out one, itself included; 0 means content is recorded.
  int skipDepth = 0;
  bool inDoctype = false;  // the internal subset is not written back

  // Handlers call this before they append markup or change skipDepth, so the gathered text is
  // judged by the state it was read in. "\n  text & more" becomes "T[text & more]"; blank text and
  // text in a skipped element vanish.
  void FlushText() {
    size_t first = text.find_first_not_of(" \t\n\r");
    if (first != std::string::npos && skipDepth == 0) {
      size_t last = text.find_last_not_of(" \t\n\r");
      out += "T[" + text.substr(first, last - first + 1) + "]";
    }
    text.clear();
  }
  static void Start(void* data, const char* name, const char** atts) {
    Canonical* c = static_cast<Canonical*>(data);
    c->FlushText();
    // Only the value of the first attribute is examined. Once skipping has begun, every nested
    // start tag is counted so that its end tag can be matched.
    if (c->skipDepth || (strcmp(name, "__vertex__") == 0 && atts[0] && atts[1] &&
                         strcmp(atts[1], "__unclassifieddata__") == 0)) {
      c->skipDepth++;
      return;
    }
    c->out += std::string("<") + name;
    // atts holds name and value pairs up to a NULL. expat also lists attributes defaulted by an
    // ATTLIST, so an element with a declared default shows it here even when its tag does not.
    for (int i = 0; atts[i]; i += 2) c->out += std::string(" ") + atts[i] + "=" + atts[i + 1];
    c->out += ">";
  }
  static void End(void* data, const char* name) {
    Canonical* c = static_cast<Canonical*>(data);
    c->FlushText();
    // The end tag that brings the count from 1 to 0 belongs to the skipped element itself and is
    // swallowed too.
    if (c->skipDepth) {
      c->skipDepth--;
      return;
    }
    c->out += std::string("</") + name + ">";
  }
  // s is not NUL-terminated; n is its length in bytes.
  static void Text(void* data, const char* s, int n) {
    static_cast<Canonical*>(data)->text.append(s, n);
  }
  static void Comment(void* data, const char* s) {
    Canonical* c = static_cast<Canonical*>(data);
    c->FlushText();
    if (c->inDoctype) return;
    c->out += std::string("C[") + s + "]";
  }
  static void Instruction(void* data, const char* target, const char* s) {
    Canonical* c = static_cast<Canonical*>(data);
    c->FlushText();
    if (c->inDoctype) return;
    c->out += std::string("P[") + target + " " + s + "]";
  }
  // The flush keeps preceding text apart from the section. A section holding " <raw> " ends up as
  // "<![[ <raw> ]]>", blanks included.
  static void CdataStart(void* data) {
    Canonical* c = static_cast<Canonical*>(data);
    c->FlushText();
    c->out += "<![";
  }
  static void CdataEnd(void* data) {
    Canonical* c = static_cast<Canonical*>(data);
    c->out += "[" + c->text + "]]>";  // CDATA text kept exactly
    c->text.clear();
  }
  static void Ignore(void*, const char*, int) {}
  static void DoctypeStart(void* data, const char*, const char*, const char*, int) {
    static_cast<Canonical*>(data)->inDoctype = true;
  }
  static void DoctypeEnd(void* data) { static_cast<Canonical*>(data)->inDoctype = false; }

  // On malformed input *ok is false and the result holds only what was read before the error.
  static std::string Of(const std::string& document, bool* ok) {
    Canonical c;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &c);
    XML_SetElementHandler(parser, Start, End);
    XML_SetCharacterDataHandler(parser, Text);
    XML_SetCommentHandler(parser, Comment);
    XML_SetProcessingInstructionHandler(parser, Instruction);
    XML_SetCdataSectionHandler(parser, CdataStart, CdataEnd);
    // The plain default-handler setter would stop expat from expanding internal entities. With
    // this one, a declared &who; arrives as ordinary text, while a reference left unresolved goes
    // to Ignore.
    XML_SetDefaultHandlerExpand(parser, Ignore);
    XML_SetDoctypeDeclHandler(parser, DoctypeStart, DoctypeEnd);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_ALWAYS);
    *ok = XML_Parse(parser, document.data(), static_cast<int>(document.size()), XML_TRUE) !=
          XML_STATUS_ERROR;
    XML_ParserFree(parser);
    c.FlushText();
    return c.out;
  }
};

class DocumentRoundTrip : public StorageTest {
 protected:
  // Reads the document, writes it back as a document, and checks that the
  // content is kept, that the written text reads into the same graph, and
  // that writing that graph again gives the same text.
  void Check(const std::string& document, const std::string& label) {
    bool wellFormed = false;
    std::string canonical = Canonical::Of(document, &wellFormed);
    ASSERT_TRUE(wellFormed) << label;

    vd_Node first = Fresh("first");
    ASSERT_EQ(ParseInto(first, document), "") << label;
    // Export mode writes plain XML without node ids, which keeps the canonical texts comparable.
    std::string written = DocumentOf(first);
    bool writtenWellFormed = false;
    std::string writtenCanonical = Canonical::Of(written, &writtenWellFormed);
    ASSERT_TRUE(writtenWellFormed) << label << "\n" << written.substr(0, 2000);
    EXPECT_EQ(writtenCanonical, canonical) << label;

    vd_Node second = Fresh("second");
    ASSERT_EQ(ParseInto(second, written), "") << label;
    std::string rewritten = DocumentOf(second);
    // The first writing may change form, such as the blanks around text; from then on the text
    // must be stable byte for byte.
    EXPECT_EQ(rewritten, written) << label;
    GraphComparer comparer;
    vd_Node third = Fresh("third");
    ASSERT_EQ(ParseInto(third, rewritten), "") << label;
    EXPECT_TRUE(comparer.Same(second, third)) << label;
  }
};

TEST_F(DocumentRoundTrip, HandMadeDocuments) {
  // The \xe9 byte is reported by expat as UTF-8, so the comparison does not depend on the encoding
  // written. In the last document the raw line ends are read as line feeds, while the tab, line
  // feed and carriage return given as references stay in the attribute.
  const char* documents[] = {
      "<a/>",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- head -->\n<doc>\n  <p class=\"x\">Some "
      "<b>bold</b>\n  text &amp; more</p>\n  <?render fast?>\n  <![CDATA[ <raw> ]]>\n</doc>\n"
      "<!-- tail -->\n",
      "<?xml version=\"1.0\" standalone=\"yes\"?>\n<!DOCTYPE doc [\n<!ENTITY who \"world\">\n"
      "<!ATTLIST doc lang CDATA \"en\">\n]>\n<doc>hello &who;</doc>\n",
      "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
      "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n"
      "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>&nbsp;x</p></body></html>",
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><t>caf\xe9</t>",
      "<r a=\"tab&#9;nl&#10;cr&#13;\">one\r\ntwo\rthree</r>",
  };
  int i = 0;
  for (const char* document : documents) Check(document, "document " + std::to_string(i++));
}

// A deterministic selection of real documents: the first small .xml file in
// each package directory under /usr/share (sorted by path).
std::vector<std::string> CorpusFiles() {
  std::vector<std::string> all;
  std::error_code error;
  auto options = std::filesystem::directory_options::skip_permission_denied;
  // A missing /usr/share sets error and gives the end iterator, so the result is simply empty.
  for (std::filesystem::recursive_directory_iterator it("/usr/share", options, error), end;
       it != end; it.increment(error)) {
    // The per-file calls below reuse error, but increment sets or clears it before the next pass,
    // so only a failure of the walk itself stops here.
    if (error) break;
    const auto& entry = *it;
    if (entry.path().extension() != ".xml" || !entry.is_regular_file(error)) continue;
    auto size = entry.file_size(error);
    if (!error && size > 0 && size < 300 * 1024) all.push_back(entry.path().string());
  }
  // Directory order is unspecified; without sorting, the file chosen for each key could vary.
  std::sort(all.begin(), all.end());
  std::vector<std::string> chosen;
  std::set<std::string> directories;
  for (const std::string& path : all) {
    // The key is the first two path components: doc/foo/a.xml and doc/foo/b/c.xml share "doc/foo".
    // A file directly in a first-level directory, such as mime/x.xml, is a key of its own.
    std::filesystem::path relative = std::filesystem::path(path).lexically_relative("/usr/share");
    auto part = relative.begin();
    std::string key = part->string();
    if (++part != relative.end()) key += "/" + part->string();
    if (directories.insert(key).second) chosen.push_back(path);
  }
  return chosen;
}

TEST_F(DocumentRoundTrip, DebianCorpus) {
  std::vector<std::string> files = CorpusFiles();
  if (files.empty()) GTEST_SKIP() << "no XML documents under /usr/share";
  int checked = 0;
  for (const std::string& path : files) {
    // Binary mode hands over the bytes unchanged, which matters for line ends and encodings.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    bool wellFormed = false;
    // Check asserts well-formedness, so malformed files are sifted out first; only the flag is
    // used.
    Canonical::Of(text.str(), &wellFormed);
    if (!wellFormed) continue;  // not XML this library is asked to keep
    Check(text.str(), path);
    checked++;
    // An ASSERT in Check returns only from Check, so the loop has to stop itself after the first
    // failing document.
    if (HasFailure()) break;
  }
  // Finding files but no well-formed one among them is a failure, unlike finding no files, which
  // skips.
  EXPECT_GT(checked, 0);
  RecordProperty("documents", checked);
}

}  // namespace
