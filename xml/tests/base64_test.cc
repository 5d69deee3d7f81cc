// base64_test.cc: the base64 codec: line breaking, padding, blank skipping,
// refusal of damaged text, and round trips of every length around the group
// and line boundaries.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "vd_base64.h"

namespace {

// The tests release the codec's results with free() rather than delete, so both pointer aliases
// need this deleter. It also runs when an ASSERT leaves a test early.
struct Freer {
  void operator()(void* p) const { free(p); }
};
using Text = std::unique_ptr<char, Freer>;
using Bytes = std::unique_ptr<unsigned char, Freer>;

// Copies the text up to its terminating zero. A null result is recorded as a test failure and
// yields an empty string, so the caller's comparison still runs.
std::string Encode(const std::vector<unsigned char>& bytes) {
  Text text(base64_encode(bytes.data(), static_cast<int>(bytes.size())));
  EXPECT_NE(text, nullptr);
  return text ? std::string(text.get()) : std::string();
}

// Decodes text; false when the decoder refuses it.
bool Decode(const char* text, std::vector<unsigned char>* out) {
  // A value that no decoder would report as a length, so finding it unchanged shows that nothing
  // was stored.
  int length = -7;
  Bytes bytes(base64_decode(text, &length));
  if (!bytes) {
    EXPECT_EQ(length, -7) << "length must stay untouched on failure";
    return false;
  }
  // Copying by length rather than by terminator keeps zero bytes in the decoded data.
  out->assign(bytes.get(), bytes.get() + length);
  return true;
}

// Because 37 is odd, the values modulo 256 do not repeat within 256 entries: 11, 48, 85 and so on,
// with index 7 wrapping from 270 to 14. A lost or swapped byte therefore shows up in a comparison.
std::vector<unsigned char> Pattern(size_t n) {
  std::vector<unsigned char> bytes(n);
  for (size_t i = 0; i < n; i++) bytes[i] = static_cast<unsigned char>(i * 37 + 11);
  return bytes;
}

TEST(Base64Encode, KnownVectors) {
  struct Case {
    const char *plain, *encoded;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="},
               {"fooba", "Zm9vYmE="},
               {"foobar", "Zm9vYmFy"}};
  for (const Case& c : cases) {
    std::string plain(c.plain);
    EXPECT_EQ(Encode(std::vector<unsigned char>(plain.begin(), plain.end())), c.encoded) << c.plain;
  }
}

TEST(Base64Encode, AllByteValuesUseTheWholeAlphabet) {
  // These 48 bytes hold the 6-bit values 0 to 63 in order: 00 10 83 splits into 0, 1, 2, 3 and
  // gives "ABCD". The 64 characters stay below the line limit, so no line feed appears.
  std::vector<unsigned char> bytes = {0x00, 0x10, 0x83, 0x10, 0x51, 0x87, 0x20, 0x92, 0x8b, 0x30,
                                      0xd3, 0x8f, 0x41, 0x14, 0x93, 0x51, 0x55, 0x97, 0x61, 0x96,
                                      0x9b, 0x71, 0xd7, 0x9f, 0x82, 0x18, 0xa3, 0x92, 0x59, 0xa7,
                                      0xa2, 0x9a, 0xab, 0xb2, 0xdb, 0xaf, 0xc3, 0x1c, 0xb3, 0xd3,
                                      0x5d, 0xb7, 0xe3, 0x9e, 0xbb, 0xf3, 0xdf, 0xbf};
  EXPECT_EQ(Encode(bytes), "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
}

TEST(Base64Encode, LineFeedAfterEverySeventySecondCharacter) {
  std::string t54 = Encode(Pattern(54));
  EXPECT_EQ(t54.size(), 73u);
  EXPECT_EQ(t54.find('\n'), 72u);

  // 55 bytes make 19 groups, 76 characters, plus one line feed after the 72nd. The short last line
  // gets none.
  std::string t55 = Encode(Pattern(55));
  EXPECT_EQ(t55.size(), 77u);
  EXPECT_EQ(t55[72], '\n');
  EXPECT_NE(t55.back(), '\n');

  std::string t52 = Encode(Pattern(52));
  EXPECT_EQ(t52.size(), 73u);
  EXPECT_EQ(t52.substr(70), "==\n");

  std::string t108 = Encode(Pattern(108));  // 144 characters: two full lines
  EXPECT_EQ(t108.size(), 146u);
  EXPECT_EQ(t108[72], '\n');
  EXPECT_EQ(t108[145], '\n');
}

TEST(Base64Encode, RefusesNegativeLength) {
  unsigned char byte = 0;
  EXPECT_EQ(base64_encode(&byte, -1), nullptr);
}

TEST(Base64RoundTrip, EveryLengthUpToThreeLines) {
  // The bound of 166 crosses the line ends at 54, 108 and 162 bytes from both sides, with every
  // remainder modulo 3.
  for (size_t n = 0; n <= 3 * 54 + 4; n++) {
    std::vector<unsigned char> bytes = Pattern(n), back;
    ASSERT_TRUE(Decode(Encode(bytes).c_str(), &back)) << n;
    EXPECT_EQ(back, bytes) << n;
  }
}

TEST(Base64Decode, EmptyInputsGiveZeroBytesNotNull) {
  for (const char* text : {static_cast<const char*>(nullptr), "", "  \n\t\r "}) {
    // Starts at -1 so that the zero has to be stored by the decoder.
    int length = -1;
    Bytes bytes(base64_decode(text, &length));
    EXPECT_NE(bytes, nullptr);
    EXPECT_EQ(length, 0);
  }
}

TEST(Base64Decode, BlanksAnywhereAreSkipped) {
  std::vector<unsigned char> out;
  ASSERT_TRUE(Decode(" Zm\n9v\tYm\r\nFy ", &out));
  EXPECT_EQ(std::string(out.begin(), out.end()), "foobar");
  // The blanks split the padding itself, so the group must be counted after they are dropped.
  ASSERT_TRUE(Decode("Zg\n=\n=", &out));
  EXPECT_EQ(std::string(out.begin(), out.end()), "f");
}

TEST(Base64Decode, NullLengthPointerIsAllowed) {
  Bytes bytes(base64_decode("Zm9v", nullptr));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes.get()), 3), "foo");
}

// Damaged text must be refused rather than decoded into other bytes.
TEST(Base64Decode, RefusesDamagedText) {
  // The rows with foreign characters are 8 bytes long, so the character itself must cause the
  // refusal and not the length.
  const char* damaged[] = {
      "abc",       // 3 characters
      "abcde",     // 5 characters
      "Zm9v$mFy",  // character outside the alphabet
      "Zm9v\x01mFy", "Zm9v\xc3\xa9mF",
      "====",      // pads only
      "Z===",      // pad second
      "Zm=v",      // pad third without pad fourth
      "Zg==Zm9v",  // data after the padded group
      "Zm8=Zg==",
  };
  for (const char* text : damaged) {
    std::vector<unsigned char> out;
    EXPECT_FALSE(Decode(text, &out)) << text;
  }
}

}  // namespace
