// robustness_test.cc: damaged input never crashes the reader or the codec.
// A document holding every construct is cut short and mutated byte by byte
// in a fixed pseudo-random sequence; each variant is read whole and in small
// pieces (the sanitizer build turns any stray access into a failure), and
// whatever was read must still write out. Documents of large tokens, mutated
// the same way, give the same graph whole and in pieces of any size.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "xml_test_util.h"

namespace {

using vdxml_test::Dump;
using vdxml_test::GenerateOf;
using vdxml_test::StorageTest;

const char kDocument[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE d [<!ENTITY e \"x\">]>\n"
    "<d __nodeid__=\"0\" a=\"1\"><n __nodeid__=\"1\" __nodeuserdata__=\"2\">t&e;<!--c-->"
    "<![CDATA[z]]><?p q?></n>"
    "<__vertex__ name=\"i\" type=\"int\" value=\"1\"/>"
    "<__vertex__ name=\"b\" type=\"binary\" length=\"4\">Zm9v</__vertex__>"
    "<__vertex__ name=\"s\" type=\"string\" length=\"1\">s</__vertex__>"
    "<__nodebackref__ __nodeid__=\"1\" __name__=\"r\" __vertexuserdata__=\"3\"/></d>\n";

// A small deterministic generator, so that failures reproduce.
struct Sequence {
  unsigned state = 12345;
  unsigned Next() { return state = state * 1103515245u + 12345u; }
};

class Robustness : public StorageTest {
 protected:
  void ReadAndWrite(const std::string& text, size_t piece) {
    vd_Node node = Fresh();
    {
      vd_XMLParser parser(node);
      std::string copy = text;
      for (size_t at = 0; at < copy.size(); at += piece) {
        size_t length = std::min(piece, copy.size() - at);
        parser.Parse(&copy[at], static_cast<unsigned int>(length));
      }
      parser.Finished();
    }
    vd_XMLGenerator generator(node, const_cast<char*>("w"));
    generator.Generate();
  }
};

TEST_F(Robustness, TruncatedDocuments) {
  std::string document = kDocument;
  for (size_t cut = 0; cut <= document.size(); cut += 3) ReadAndWrite(document.substr(0, cut), 7);
}

TEST_F(Robustness, MutatedDocuments) {
  const char replacements[] = "<>&\"'=/!?[]- \n\x80\xff\x01_";
  Sequence random;
  for (int round = 0; round < 1500; round++) {
    std::string document = kDocument;
    int edits = 1 + random.Next() % 4;
    for (int e = 0; e < edits; e++) {
      size_t at = random.Next() % document.size();
      char c = replacements[random.Next() % (sizeof replacements - 1)];
      switch (random.Next() % 3) {
        case 0:
          document[at] = c;
          break;
        case 1:
          document.insert(at, 1, c);
          break;
        default:
          document.erase(at, 1);
          break;
      }
    }
    ReadAndWrite(document, round % 2 ? document.size() : 1 + round % 5);
  }
}

TEST(RobustBase64, RandomTextNeverCrashes) {
  Sequence random;
  for (int round = 0; round < 2000; round++) {
    std::string text;
    int length = random.Next() % 40;
    for (int i = 0; i < length; i++) text += static_cast<char>(1 + random.Next() % 255);
    int decoded = -1;
    unsigned char* bytes = base64_decode(text.c_str(), &decoded);
    if (bytes) {
      EXPECT_GE(decoded, 0);
      char* again = base64_encode(bytes, decoded);
      ASSERT_NE(again, nullptr);
      free(again);
      free(bytes);
    }
  }
}

// What a damaged document reads into the graph does not depend on how it is
// cut into pieces, also where pieces end inside large tokens: the events up
// to expat's first error are the same, only the call that fails may differ.
TEST_F(Robustness, MutatedLargeTokensGiveTheSameGraphInPieces) {
  std::string attributes;
  for (int n = 0; n < 300; n++)
    attributes += " a" + std::to_string(n) + "='v" + std::to_string(n) + "'";
  const std::string document = "<d><e x=\"" + std::string(3000, 'x') + "\"" + attributes + "><!--" +
                               std::string(3000, 'c') + "--><?p " + std::string(3000, 'p') +
                               "?></e><f y='1'/></d>\n";
  const char replacements[] = "<>&\"'=/!?[]- \n\x80\xff\x01_";
  Sequence random;
  for (int round = 0; round < 200; round++) {
    std::string text = document;
    int edits = round % 5;  // round 0 is the sound document
    for (int e = 0; e < edits; e++) {
      size_t at = random.Next() % text.size();
      char c = replacements[random.Next() % (sizeof replacements - 1)];
      if (random.Next() % 2)
        text[at] = c;
      else
        text.insert(at, 1, c);
    }
    size_t piece = 1 + random.Next() % (round % 3 == 0 ? 16 : 4096);
    vd_Node whole = Fresh(), pieces = Fresh();
    {
      vd_XMLParser parser(whole);
      std::string copy = text;
      parser.Parse(&copy[0], static_cast<unsigned int>(copy.size()));
    }
    {
      vd_XMLParser parser(pieces);
      std::string copy = text;
      for (size_t at = 0; at < copy.size(); at += piece)
        parser.Parse(&copy[at], static_cast<unsigned int>(std::min(piece, copy.size() - at)));
    }
    ASSERT_TRUE(Dump(whole) == Dump(pieces)) << "round " << round << ", pieces of " << piece;
  }
}

}  // namespace
