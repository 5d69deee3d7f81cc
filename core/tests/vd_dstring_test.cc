// Tests of vd_DString: the empty string's NULL text, growth from the inline
// buffer to the heap, appends of its own text, SetLength, copies that own
// their buffers, and appends refused at the int limit.
#include "vd_dstring.h"

#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>

#include <string>

namespace {

std::string Text(const vd_DString& s) {
  return s.Get() ? std::string(s.Get(), s.Length()) : "<null>";
}

TEST(DString, EmptyStringHasNoText) {
  vd_DString s;
  EXPECT_EQ(s.Length(), 0);
  EXPECT_EQ(s.Get(), nullptr);
  EXPECT_EQ(s.GetCopy(), nullptr);
  EXPECT_EQ(s.Capacity(), 201);
  EXPECT_TRUE(s.Append(""));
  EXPECT_TRUE(s.Append("abc", 0));
  EXPECT_TRUE(s.Append(nullptr, 5));
  EXPECT_EQ(s.Get(), nullptr);
  EXPECT_EQ(s.Length(), 0);
}

TEST(DString, AppendTakesCountedBytesOrTheWholeText) {
  struct Case {
    const char* text;
    int n;
    std::string expected;
  } cases[] = {
      {"abcdef", 3, "abc"},     {"abcdef", -1, "abcdef"},
      {"abcdef", -7, "abcdef"}, {"a\0b", 3, std::string("a\0b", 3)},  // a count copies NULs too
      {"a\0b", -1, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    vd_DString s;
    EXPECT_TRUE(s.Append("<"));
    EXPECT_TRUE(s.Append(c.text, c.n));
    EXPECT_EQ(Text(s), "<" + c.expected);
    EXPECT_EQ(s.Get()[s.Length()], '\0');
  }
}

TEST(DString, GrowsToTwiceTheNeededSizeOnceTheInlineBufferIsFull) {
  struct Case {
    std::initializer_list<int> appends;
    int capacity;
  } cases[] = {
      {{200}, 201},  // 200 characters and the NUL still fit inline
      {{201}, 402},          {{150, 60}, 420},
      {{150, 60, 200}, 420},  // 410 bytes still fit the 420-byte block
      {{150, 60, 210}, 840}, {{5000}, 10000},
  };
  for (const Case& c : cases) {
    vd_DString s;
    std::string expected;
    char letter = 'a';
    for (int n : c.appends) {
      std::string piece(n, letter++);
      EXPECT_TRUE(s.Append(piece.c_str(), n));
      expected += piece;
    }
    SCOPED_TRACE(expected.size());
    EXPECT_EQ(s.Capacity(), c.capacity);
    EXPECT_EQ(s.Length(), static_cast<int>(expected.size()));
    EXPECT_EQ(Text(s), expected);
    EXPECT_EQ(s.Get()[s.Length()], '\0');
  }
}

TEST(DString, AppendsItsOwnText) {
  struct Case {
    int length;  // of the text before appending
    int offset;  // where in the string the appended text starts
    int n;
  } cases[] = {
      {50, 0, -1},   // stays inline
      {150, 0, -1},  // grows: the source is the inline buffer being left
      {300, 0, -1},  // grows: the source is the heap block being freed
      {300, 100, 150}, {150, 149, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    vd_DString s;
    std::string expected;
    for (int i = 0; i < c.length; ++i) expected += static_cast<char>('a' + i % 26);
    ASSERT_TRUE(s.Append(expected.c_str()));
    EXPECT_TRUE(s.Append(s.Get() + c.offset, c.n));
    expected += c.n < 0 ? expected.substr(c.offset) : expected.substr(c.offset, c.n);
    EXPECT_EQ(Text(s), expected);
  }
}

TEST(DString, SetLengthOnlyShortens) {
  struct Case {
    int n;
    int result;
    const char* text;
  } cases[] = {
      {10, 5, "hello"}, {-1, 5, "hello"}, {6, 5, "hello"},
      {5, 5, "hello"},  {2, 2, "he"},     {0, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    vd_DString s;
    s.Append("hello");
    EXPECT_EQ(s.SetLength(c.n), c.result);
    EXPECT_EQ(s.Length(), c.result);
    if (c.text) {
      EXPECT_STREQ(s.Get(), c.text);
    } else {
      EXPECT_EQ(s.Get(), nullptr);
    }
  }
}

TEST(DString, GetCopyIsTheCallersOwnNulTerminatedText) {
  vd_DString s;
  s.Append("abc");
  char* copy = s.GetCopy();
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, s.Get());
  EXPECT_STREQ(copy, "abc");
  copy[0] = 'X';
  EXPECT_STREQ(s.Get(), "abc");
  free(copy);
}

TEST(DString, ResetReturnsToTheInlineBuffer) {
  vd_DString s;
  s.Append(std::string(300, 'x').c_str());
  ASSERT_GT(s.Capacity(), 201);
  s.Reset();
  EXPECT_EQ(s.Capacity(), 201);
  EXPECT_EQ(s.Length(), 0);
  EXPECT_EQ(s.Get(), nullptr);
  s.Append("again");
  EXPECT_STREQ(s.Get(), "again");
}

TEST(DString, CopiesOwnTheirBuffers) {
  struct Case {
    int sourceLength;
    int targetLength;
  } cases[] = {{0, 0}, {10, 0}, {10, 300}, {300, 0}, {300, 10}, {300, 700}, {700, 300}, {0, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sourceLength << " into " << c.targetLength);
    std::string sourceText(c.sourceLength, 's');
    vd_DString* source = new vd_DString;
    source->Append(sourceText.c_str());

    vd_DString constructed(*source);
    vd_DString assigned;
    assigned.Append(std::string(c.targetLength, 't').c_str());
    assigned = *source;

    for (vd_DString* copy : {&constructed, &assigned}) {
      EXPECT_EQ(copy->Length(), c.sourceLength);
      if (c.sourceLength > 0) {
        EXPECT_NE(copy->Get(), source->Get());
        EXPECT_EQ(Text(*copy), sourceText);
      } else {
        EXPECT_EQ(copy->Get(), nullptr);
      }
    }
    // Changing or destroying the source leaves the copies whole.
    source->Append("more");
    EXPECT_EQ(constructed.Length(), c.sourceLength);
    delete source;
    constructed.Append("!");
    assigned.Append("?");
    EXPECT_EQ(Text(constructed), sourceText + "!");
    EXPECT_EQ(Text(assigned), sourceText + "?");
  }
}

TEST(DString, SelfAssignmentKeepsTheText) {
  for (int length : {5, 300}) {
    vd_DString s;
    std::string text(length, 'q');
    s.Append(text.c_str());
    vd_DString& alias = s;
    s = alias;
    EXPECT_EQ(Text(s), text);
  }
}

TEST(DString, AppendBeyondTheIntLimitFailsAndChangesNothing) {
  struct Case {
    int length;
    int n;
  } cases[] = {{0, INT_MAX}, {5, INT_MAX - 5}, {5, INT_MAX}, {300, INT_MAX - 299}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    vd_DString s;
    std::string text(c.length, 'z');
    s.Append(text.c_str());
    int capacity = s.Capacity();
    // The count is refused before any byte is read, so a short text will do.
    EXPECT_FALSE(s.Append("abc", c.n));
    EXPECT_EQ(s.Length(), c.length);
    EXPECT_EQ(s.Capacity(), capacity);
    if (c.length > 0) {
      EXPECT_EQ(Text(s), text);
    }
  }
}

}  // namespace
