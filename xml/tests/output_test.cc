// output_test.cc: the default output stream and the texts the default output
// processor writes for the pieces that need no storage: declarations,
// comments, character data, escaping, and the three declining operations.
#include <gtest/gtest.h>

#include <string>

#include "vdxml.h"

namespace {

// Turns the null of an empty stream into "", since a std::string must not be built from null.
// Tests that care about the difference call Get() themselves.
std::string Text(vd_XMLOutputStream& stream) {
  char* text = stream.Get();
  return text ? text : "";
}

TEST(OutputStream, EmptyStreamGetsNull) {
  vd_XMLOutputStream stream;
  EXPECT_EQ(stream.Get(), nullptr);
  stream << "x";
  EXPECT_STREQ(stream.Get(), "x");
  stream.Reset();
  EXPECT_EQ(stream.Get(), nullptr);
  // Null and empty pieces both leave the stream empty, so Get() still answers null. The cast is
  // needed to choose the text overload.
  stream << static_cast<const char*>(nullptr) << "";
  EXPECT_EQ(stream.Get(), nullptr);
}

TEST(OutputStream, FormatsNumbersAndChains) {
  vd_XMLOutputStream stream;
  // The overload decides the form: an unsigned char gives two hex digits, so 10 becomes "0a", a
  // char is written as itself, and a double takes exponent form with six decimals.
  stream << static_cast<unsigned char>(10) << ' ' << -1 << ' ' << 1.5;
  EXPECT_EQ(Text(stream), "0a -1 1.500000e+00");
}

TEST(OutputStream, GrowsPastTheInlineBuffer) {
  vd_XMLOutputStream stream;
  std::string expected;
  // The loop writes 23890 characters in small pieces, so any byte lost or repeated when the buffer
  // grows would show in the comparison.
  for (int i = 0; i < 5000; i++) {
    stream << i << ',';
    expected += std::to_string(i) + ",";
  }
  EXPECT_EQ(Text(stream), expected);
}

class ProcessorText : public ::testing::Test {
 protected:
  // The processor writes into whatever stream is attached, so this must happen before the first
  // Process call. The stream is declared ahead of the processor and therefore outlives it.
  ProcessorText() { processor.SetOutputStream(&stream); }
  std::string Written() { return Text(stream); }
  vd_XMLOutputStream stream;
  vd_XMLOutputProcessor processor;
};

TEST_F(ProcessorText, EmptyNodeIsSelfClosing) {
  vd_DString attributes;
  // An id of -1 and user data of 0 mean that neither attribute is written. The last flag says
  // whether content follows; begin and end must be given the same value, or the tags will not
  // match.
  EXPECT_TRUE(processor.ProcessNodeBegin(invalidNode, "root", -1, 0, attributes, false));
  EXPECT_TRUE(processor.ProcessNodeEnd(invalidNode, "root", false));
  EXPECT_EQ(Written(), "<root/>\n");
}

TEST_F(ProcessorText, NodeWithIdUserDataAndAttributes) {
  vd_DString attributes;
  // Attributes are inserted as they stand after the id and user data, so the leading blank has to
  // come from the caller.
  attributes.Append(" a=\"1\"");
  EXPECT_TRUE(processor.ProcessNodeBegin(invalidNode, "n", 4, 7, attributes, true));
  EXPECT_TRUE(processor.ProcessNodeEnd(invalidNode, "n", true));
  EXPECT_EQ(Written(), "<n __nodeid__=\"4\" __vertexuserdata__=\"7\" a=\"1\">\n</n>\n");
}

TEST_F(ProcessorText, ConstructForms) {
  struct Case {
    const char* label;
    // Lambdas without captures convert to plain function pointers, which lets each row carry its
    // own call.
    bool (*write)(vd_XMLOutputProcessor&);
    const char* expected;
  } cases[] = {
      {"char data", [](vd_XMLOutputProcessor& p) { return p.ProcessCharData("abc"); }, "abc\n"},
      {"escaped char data",
       [](vd_XMLOutputProcessor& p) { return p.ProcessCharData("a<b&c>\"d\"\r"); },
       "a&lt;b&amp;c&gt;\"d\"&#13;\n"},
      {"comment", [](vd_XMLOutputProcessor& p) { return p.ProcessComment(" note "); },
       "<!-- note -->\n"},
      {"cdata", [](vd_XMLOutputProcessor& p) { return p.ProcessCDATA("a<b"); },
       "<![CDATA[a<b]]>\n"},
      {"pi", [](vd_XMLOutputProcessor& p) { return p.ProcessInstructions("t", "d"); }, "<?t d?>\n"},
      {"pi without data", [](vd_XMLOutputProcessor& p) { return p.ProcessInstructions("t", ""); },
       "<?t?>\n"},
      {"bare xml declaration",
       [](vd_XMLOutputProcessor& p) { return p.ProcessXMLDeclaration(nullptr, nullptr, -1); },
       "<?xml ?>\n"},
      {"full xml declaration",
       [](vd_XMLOutputProcessor& p) { return p.ProcessXMLDeclaration("1.0", "UTF-8", 1); },
       "<?xml  version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"},
      {"standalone no",
       [](vd_XMLOutputProcessor& p) { return p.ProcessXMLDeclaration("1.0", "", 0); },
       "<?xml  version=\"1.0\" standalone=\"no\"?>\n"},
      {"doctype with subset",
       [](vd_XMLOutputProcessor& p) {
         // The end call runs only if the begin call succeeded. With the subset flag at 1 the pair
         // writes the square brackets, with 0 just the closing ">".
         return p.ProcessDTDBegin("d", nullptr, nullptr, 1) && p.ProcessDTDEnd();
       },
       "<!DOCTYPE d [\n]>\n"},
      {"doctype system",
       [](vd_XMLOutputProcessor& p) {
         // An empty public id counts as absent, which selects the SYSTEM form.
         return p.ProcessDTDBegin("d", "s.dtd", "", 0) && p.ProcessDTDEnd();
       },
       "<!DOCTYPE d SYSTEM \"s.dtd\">\n"},
      {"doctype public",
       [](vd_XMLOutputProcessor& p) {
         return p.ProcessDTDBegin("d", "s.dtd", "-//P//EN", 0) && p.ProcessDTDEnd();
       },
       "<!DOCTYPE d PUBLIC \"-//P//EN\" \"s.dtd\">\n"},
      {"doctype public only",
       [](vd_XMLOutputProcessor& p) {
         // PUBLIC needs a system id after it, so a null one is written as an empty quoted string.
         return p.ProcessDTDBegin("d", nullptr, "-//P//EN", 0) && p.ProcessDTDEnd();
       },
       "<!DOCTYPE d PUBLIC \"-//P//EN\" \"\">\n"},
      {"back reference",
       [](vd_XMLOutputProcessor& p) { return p.ProcessBackRefNode(invalidNode, "x\"y", 3, 9); },
       "<__nodebackref__ __nodeid__=\"3\" __name__=\"x&quot;y\" __vertexuserdata__=\"9\"/>\n"},
  };
  for (const Case& c : cases) {
    // The rows share one stream, so without this each text would follow the previous one.
    stream.Reset();
    EXPECT_TRUE(c.write(processor)) << c.label;
    EXPECT_EQ(Written(), c.expected) << c.label;
  }
}

TEST_F(ProcessorText, DecliningOperationsWriteNothing) {
  EXPECT_FALSE(processor.ProcessUnparsedEntity("e", nullptr, "s", nullptr, "n"));
  EXPECT_FALSE(processor.ProcessSkippedEntity("e", 0));
  EXPECT_FALSE(processor.ProcessNotationDecl("n", nullptr, "s", nullptr));
  // Null, and not merely an empty text, shows that nothing reached the stream before the refusal.
  EXPECT_EQ(stream.Get(), nullptr);
}

// By default both operations write nothing and return the flag they are given, so the answer is
// true only for the first generation.
TEST_F(ProcessorText, OutputBeginAndEndEchoTheFirstGenerationFlag) {
  vd_Node none;
  EXPECT_TRUE(processor.ProcessOutputBegin("a", none, true));
  EXPECT_FALSE(processor.ProcessOutputBegin("a", none, false));
  EXPECT_TRUE(processor.ProcessOutputEnd(true));
  EXPECT_FALSE(processor.ProcessOutputEnd(false));
  EXPECT_EQ(stream.Get(), nullptr);
}

TEST(OutputEscaping, AttributeValuesKeepQuotesAndWhitespace) {
  vd_DString out;
  // In attribute mode quotes, tabs and line ends become references, because an XML parser would
  // turn literal whitespace there into blanks. Text mode below keeps all three.
  vd_XMLOutputProcessor::AppendEscaped(out, "a\"b\tc\nd\re&<>", true);
  EXPECT_STREQ(out.Get(), "a&quot;b&#9;c&#10;d&#13;e&amp;&lt;&gt;");
  vd_DString text;
  vd_XMLOutputProcessor::AppendEscaped(text, "a\"b\tc\nd", false);
  EXPECT_STREQ(text.Get(), "a\"b\tc\nd");
}

}  // namespace
