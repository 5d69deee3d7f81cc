// java_text_test.cc: the Java binding's text conversions: what Java hands
// the core is the UTF-8 other writers use, what the core hands Java is
// decoded whatever bytes a file holds, and Java's text survives the round.
#include <string>

#include <gtest/gtest.h>

#include "java_text.h"

namespace vdjava {
namespace {

std::string ToUtf8(const std::u16string& text) { return Utf16ToUtf8(text.data(), text.size()); }

std::u16string ToUtf16(const std::string& bytes) { return Utf8ToUtf16(bytes.data(), bytes.size()); }

TEST(JavaTextTest, JavaTextBecomesStandardUtf8) {
  struct Case {
    std::u16string java;
    std::string core;
  } cases[] = {
      {u"plain", "plain"},
      {u"", ""},
      {u"caf\u00e9", "caf\xc3\xa9"},
      {u"\u20ac", "\xe2\x82\xac"},
      {u"\U0001F600", "\xf0\x9f\x98\x80"},  // a pair: four bytes, not six
      {std::u16string(u"a\0b", 3), std::string("a\xc0\x80"
                                               "b")},
      {std::u16string(1, u'\xd800'), "\xed\xa0\x80"},  // lone surrogate kept
  };
  for (const Case& c : cases) EXPECT_EQ(ToUtf8(c.java), c.core);
}

TEST(JavaTextTest, CoreBytesDecodeWhateverTheyAre) {
  struct Case {
    std::string core;
    std::u16string java;
  } cases[] = {
      {"plain", u"plain"},
      {"caf\xc3\xa9", u"caf\u00e9"},
      {"\xf0\x9f\x98\x80", u"\U0001F600"},
      {"\xed\xa0\xbd\xed\xb8\x80", u"\U0001F600"},  // as modified UTF-8 has it
      {std::string("a\xc0\x80"
                   "b"),
       std::u16string(u"a\0b", 3)},
      {"\xff", u"\ufffd"},
      {"a\x80z", u"a\ufffdz"},
      {"\xc3", u"\ufffd"},  // cut short at the end
      {"\xe2\x82", u"\ufffd\ufffd"},
      {"\xc1\xbf", u"\ufffd\ufffd"},  // overlong
      {"\xe0\x80\xaf", u"\ufffd\ufffd\ufffd"},
      {"\xf4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"},  // beyond U+10FFFF
      {"\xf8\x88\x80\x80\x80", u"\ufffd\ufffd\ufffd\ufffd\ufffd"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToUtf16(c.core), c.java) << c.core;
  }
}

TEST(JavaTextTest, JavaTextSurvivesTheRound) {
  std::u16string texts[] = {u"name", u"\u00e9\u4e2d\U0001F600", std::u16string(u"\0\0", 2),
                            std::u16string(1, u'\xdc00'),
                            std::u16string(u"\xd83d"
                                           u"x",
                                           2)};
  for (const std::u16string& text : texts) {
    EXPECT_EQ(ToUtf16(ToUtf8(text)), text);
  }
}

}  // namespace
}  // namespace vdjava
