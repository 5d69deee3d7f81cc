// The bytes the format fixes: varints, integer widths and sizes, marks, and
// whole files that Metakit 2.4 writes the same way (apart from the tail padding
// to a multiple of 8 that crash safety needs).
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "internal/mk_format.h"
#include "mk4.h"
#include "test_support.h"

namespace {

using namespace mk_internal;

// Each byte is taken as an unsigned char because a signed one from 0x80 up would give a negative
// index into the digits.
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// Takes two digits per byte; a single digit left over at the end is dropped.
std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    if (hex[i] == ' ') {
      // With the loop's step of 2 this moves on by one character. A space at index 0 wraps i to
      // the largest size_t, and the step brings it back to 1.
      --i;
      continue;
    }
    out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// A varint holds groups of 7 bits, highest first, and the last byte has 0x80 set. 300 is 2 * 128 +
// 44, so it becomes 02 and then 2c | 80 = ac. A negative value starts with a zero byte and then
// holds its complement: -1 gives 00 and 80.
TEST(Varint, EncodesTheDocumentedValues) {
  const struct {
    int64_t value;
    const char* hex;
  } cases[] = {{0, "80"},     {5, "85"},       {127, "ff"},       {128, "0180"},
               {300, "02ac"}, {10001, "4e91"}, {16384, "010080"}, {2147483647, "077f7f7fff"},
               {-1, "0080"}};
  for (const auto& c : cases) {
    std::string out;
    AppendVarint(&out, c.value);
    EXPECT_EQ(c.hex, Hex(out)) << c.value;
    ByteReader in(reinterpret_cast<const uint8_t*>(out.data()), out.size());
    int64_t back;
    ASSERT_TRUE(in.Varint(&back));
    EXPECT_EQ(c.value, back);
    // The decoder must take exactly the bytes written, since the next varint in a directory starts
    // right after them.
    EXPECT_TRUE(in.AtEnd());
  }
}

TEST(Varint, RefusesOverlongTruncatedAndTooLarge) {
  const char* bad[] = {"",                // nothing
                       "01",              // no stop bit before the end
                       "00000000000080",  // sign, then six groups
                       "087f7f7fff",      // 2^31
                       "00"};             // sign byte alone
  for (const char* hex : bad) {
    std::string bytes = Unhex(hex);
    ByteReader in(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    int64_t v;
    EXPECT_FALSE(in.Varint(&v)) << hex;
  }
  std::string negative = Unhex("0080");
  // These bytes are a good varint, -1, so it is the sign alone that makes Count fail.
  ByteReader in(reinterpret_cast<const uint8_t*>(negative.data()), negative.size());
  int64_t v;
  EXPECT_FALSE(in.Count(&v)) << "a count is never negative";
}

// The format stores a column's size but not its width, so the width must follow from rows and size
// alone. That works only if no two widths give the same size for one row count.
TEST(IntWidths, EveryRowCountAndWidthReadsBackItsWidth) {
  for (int64_t rows = 1; rows <= 70; ++rows)
    for (int width : {1, 2, 4, 8, 16, 32}) {
      int64_t size = SizeForWidth(rows, width);
      EXPECT_EQ(width, WidthFromSize(rows, size)) << rows << " rows of " << width << " bits";
      EXPECT_GE(size * 8, rows * width);
    }
}

// One row of 1, 2, 4 or 8 bits would fill one byte each time. Only 8 bits keeps size 1; the
// narrower widths take 3, 5 and 6, which no other width of a single row uses.
TEST(IntWidths, PaddedSizesOfShortColumnsAreTheLibrarys) {
  // Rows 1 to 4 by width 1, 2, 4, 8, 16, 32.
  const int sizes[4][6] = {
      {3, 5, 6, 1, 2, 4}, {3, 5, 1, 2, 4, 8}, {4, 1, 2, 3, 6, 12}, {5, 1, 2, 4, 8, 16}};
  const int widths[6] = {1, 2, 4, 8, 16, 32};
  for (int r = 0; r < 4; ++r)
    for (int w = 0; w < 6; ++w) EXPECT_EQ(sizes[r][w], SizeForWidth(r + 1, widths[w]));
}

// Each size here lies outside the set its row count can have: two rows take 1, 2, 3, 4, 5 or 8
// bytes, so 6 gives -1.
TEST(IntWidths, ImpossibleSizesAreRefused) {
  const struct {
    int64_t rows, size;
  } cases[] = {{2, 6}, {3, 5}, {4, 3},  {4, 6}, {5, 4},  {7, 3},
               {7, 5}, {8, 3}, {10, 7}, {1, 7}, {1, 100}};
  for (const auto& c : cases)
    EXPECT_EQ(-1, WidthFromSize(c.rows, c.size)) << c.rows << "/" << c.size;
  // Size 0 is valid for a long column too: width 0 means that every value is zero and no data is
  // stored.
  EXPECT_EQ(0, WidthFromSize(1000000, 0));
}

// Widths 1, 2 and 4 hold unsigned values only, while 8, 16 and 32 are signed. So 15 fits 4 bits,
// 16 needs 8, 128 needs 16, and -1 needs 8 although it is small.
TEST(IntWidths, SmallestWidthHoldsEveryBoundary) {
  const struct {
    int32_t lo, hi;
    int width;
  } cases[] = {{0, 0, 0},           {0, 1, 1},
               {0, 2, 2},           {0, 3, 2},
               {0, 15, 4},          {0, 16, 8},
               {-1, 0, 8},          {-128, 127, 8},
               {0, 128, 16},        {-129, 0, 16},
               {-32768, 32767, 16}, {0, 32768, 32},
               {-32769, 0, 32},     {INT32_MIN, INT32_MAX, 32}};
  for (const auto& c : cases) EXPECT_EQ(c.width, WidthForRange(c.lo, c.hi)) << c.lo << ".." << c.hi;
}

TEST(IntWidths, PackAndUnpackRoundTripInBothByteOrders) {
  // The fixed seed gives the same values on every run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int64_t rows : {1, 2, 3, 4, 5, 7, 8, 9, 17, 100}) {
    for (int32_t limit : {1, 3, 15, 127, 32767, INT32_MAX}) {
      for (bool big : {false, true}) {
        std::vector<int32_t> values(static_cast<size_t>(rows));
        for (auto& v : values) {
          // The sum is unsigned because INT32_MAX + 1 would overflow an int32_t.
          v = int32_t(random() % (uint32_t(limit) + 1));
          // Only limits that need at least 8 bits get negative values. -v - 1 maps 0..limit to
          // -1..-limit - 1, which reaches INT32_MIN without overflow.
          if (limit >= 127 && random() % 2) v = -v - 1;
        }
        std::string packed;
        PackInts(values.data(), rows, rows, big, &packed);
        // The width comes from the packed size, as it does for a reader of a file. It may be 0,
        // when all the random values are zero.
        int width = WidthFromSize(rows, int64_t(packed.size()));
        ASSERT_GE(width, 0);
        std::vector<int32_t> back(static_cast<size_t>(rows));
        UnpackInts(reinterpret_cast<const uint8_t*>(packed.data()), rows, width, big, back.data());
        EXPECT_EQ(values, back) << rows << " rows, limit " << limit << (big ? " big" : " little");
      }
    }
  }
}

TEST(Marks, SignedOffsetsAndAlternativeSkipForms) {
  uint8_t m[8];
  EncodeSkipMark(m, 24);
  EXPECT_EQ(Mark::kSkip, DecodeMark(m).kind);
  // The mark is 80, the TOC length in three bytes and its offset in four, highest byte first:
  // 8000000b 0000000d.
  EncodeCommitMark(m, 11, 13);
  Mark c = DecodeMark(m);
  EXPECT_EQ(Mark::kCommit, c.kind);
  EXPECT_EQ(11, c.tocLength);
  EXPECT_EQ(13, c.offset);
  // The offset's top bit is set, so as a signed number it is negative and the mark is neither a
  // skip nor a commit.
  const uint8_t topBit[8] = {0x80, 0, 0, 0, 0x80, 0, 0, 1};
  EXPECT_EQ(Mark::kOther, DecodeMark(topBit).kind);
  const uint8_t alternative[8] = {0x95, 1, 2, 3, 0, 0, 0, 9};
  EXPECT_EQ(Mark::kSkip, DecodeMark(alternative).kind);
  bool big;
  const uint8_t header40[8] = {0x4A, 0x4C, 0x1A, 0x40, 0, 0, 0, 0};
  EXPECT_FALSE(DecodeHeader(header40, &big));
  const uint8_t header80[8] = {0x4C, 0x4A, 0x1A, 0x80, 0, 0, 0, 0};
  EXPECT_TRUE(DecodeHeader(header80, &big));
  EXPECT_TRUE(big);
}

// v[i:I] holding 0, 1, 2 is exactly these 40 bytes.
TEST(WholeFile, SmallIntViewIsByteIdentical) {
  mk_test::TempDir dir;
  std::string path = dir.Path("a.mk");
  {
    c4_Storage storage(path.c_str(), 1);
    c4_View v = storage.GetAs("v[i:I]");
    v.SetSize(3);
    c4_IntProp i("i");
    for (int r = 0; r < 3; ++r) i(v[r]) = r;
    ASSERT_TRUE(storage.Commit(false));
  }
  // The header ends in the file size, 0x28 = 40. The values take 2 bits each, first row lowest: 0
  // + (1 << 2) + (2 << 4) = 0x24 at offset 8. The directory at 9 names 3 rows and 1 byte at 8. The
  // TOC at 13 names 4 bytes at 9, and the commit mark names the TOC's 11 bytes at 13.
  EXPECT_EQ(
      "4a4c1a0000000028"
      "2480838188808676"
      "5b693a495d818489"
      "8000000000000018"
      "8000000b0000000d",
      Hex(mk_test::ReadFile(path)));
}

// Every type, an empty string, a large string, negative ints and two views.
// Identical up to the end of the TOC; then the tail, padded.
TEST(WholeFile, EveryTypeIsByteIdenticalUpToTheTail) {
  mk_test::TempDir dir;
  std::string path = dir.Path("b.mk");
  {
    c4_Storage storage(path.c_str(), 1);
    c4_View t = storage.GetAs("t[n:I,d:D,s:S,b:B]");
    c4_View u = storage.GetAs("u[k:I]");
    c4_IntProp n("n"), k("k");
    c4_DoubleProp d("d");
    c4_StringProp s("s");
    c4_BytesProp b("b");
    t.SetSize(4);
    const int ns[] = {-1, 300, -2, 7};
    const double ds[] = {1.5, -2.0, 0.0, 0.1};
    // At this length the string is stored on its own, apart from the column's inline data, and is
    // found through the memo list.
    std::string large(10000, 'x');
    const char* ss[] = {"", "hi", large.c_str(), "z"};
    // The explicit length keeps the leading zero byte, which would otherwise end the string at
    // once.
    const std::string bs[] = {"", std::string("\0\xff", 2), "abc", ""};
    for (int r = 0; r < 4; ++r) {
      n(t[r]) = ns[r];
      d(t[r]) = ds[r];
      s(t[r]) = ss[r];
      b(t[r]) = c4_Bytes(bs[r].data(), int(bs[r].size()));
    }
    u.SetSize(2);
    k(u[0]) = 1;
    k(u[1]) = 3;
    ASSERT_TRUE(storage.Commit(false));
  }
  std::string file = mk_test::ReadFile(path);
  ASSERT_EQ(10152u, file.size()) << "10131 bytes of pieces, then the tail at a multiple of 8";
  // The ints need 16 bits because of 300 and are stored low byte first, like the doubles after
  // them.
  std::string expectedPrefix = Unhex(
      "ffff2c01feff0700"
      "000000000000f83f"
      "00000000000000c0"
      "0000000000000000"
      "9a9999999999b93f");
  EXPECT_EQ(Hex(expectedPrefix), Hex(file.substr(8, 40)));
  EXPECT_EQ(std::string(10000, 'x') + '\0', file.substr(48, 10001));
  // The sizes of s are 0, 3, 0 and 2 at 2 bits each, 0x8c: strings count their final zero, but an
  // empty one takes no bytes. The large string's row also has size 0, and the memo entry 82 4e91
  // b0 gives row 2, 10001 bytes at offset 48.
  EXPECT_EQ(
      "6869007a008c824e91b000ff616263"      // s data, s sizes, s memo list, b data
      "3880848888a090854ec1814ec6844ec7"    // b sizes, directory of t
      "854ecb814ed0800d00000000808285"      // u.k padded to 5 bytes, directory of u
      "4ee78099745b6e3a492c643a442c733a53"  // the TOC
      "2c623a425d2c755b6b3a495d81964ed1854eec",
      Hex(file.substr(10049, 10131 - 10049)));
  EXPECT_EQ("4a4c1a00000027a8", Hex(file.substr(0, 8)));
  // The TOC ends at 10131, so the tail starts at the next multiple of 8, 10136 = 0x2798. The
  // commit mark gives the TOC's 34 bytes at 10097.
  EXPECT_EQ(
      "8000000000002798"
      "8000002200002771",
      Hex(file.substr(file.size() - 16)));
}

// A growing commit, then one in place into the space of the first.
TEST(WholeFile, LaterCommitsGrowThenReuseFreedSpaceInPlace) {
  mk_test::TempDir dir;
  std::string path = dir.Path("c.mk");
  c4_IntProp i("i");
  {
    c4_Storage storage(path.c_str(), 1);
    c4_View v = storage.GetAs("v[i:I]");
    v.SetSize(2);
    i(v[1]) = 7;
    ASSERT_TRUE(storage.Commit(false));
  }
  // Kept to compare with the next commit, which may change only the header within these 40 bytes.
  const std::string first = mk_test::ReadFile(path);
  EXPECT_EQ(
      "4a4c1a0000000028"
      "7080828188808676"
      "5b693a495d818489"
      "8000000000000018"
      "8000000b0000000d",
      Hex(first));
  {
    c4_Storage storage(path.c_str(), 1);
    i(storage.GetAs("v[i:I]")[0]) = 5;
    ASSERT_TRUE(storage.Commit(false));
  }
  std::string second = mk_test::ReadFile(path);
  ASSERT_EQ(72u, second.size());
  EXPECT_EQ("4a4c1a0000000048", Hex(second.substr(0, 8)));
  EXPECT_EQ(Hex(first.substr(8)), Hex(second.substr(8, 32))) << "the old state stays as it was";
  // The new column byte lies at 40, where the first file ended; the directory follows at 41 and
  // the TOC at 45. Row 1 keeps its 7 in the high four bits, and row 0 puts 5 in the low ones.
  EXPECT_EQ(
      "75"
      "808281a8"
      "8086765b693a495d8184a9",
      Hex(second.substr(40, 16)));
  EXPECT_EQ(
      "8000000000000038"
      "8000000b0000002d",
      Hex(second.substr(56, 16)));
  {
    c4_Storage storage(path.c_str(), 1);
    i(storage.GetAs("v[i:I]")[0]) = 6;
    ASSERT_TRUE(storage.Commit(false));
  }
  std::string third = mk_test::ReadFile(path);
  EXPECT_EQ(72u, third.size()) << "the third commit fits in the space the first one used";
  // The pieces are back at offsets 8, 9 and 13, which became free once the second commit no longer
  // referred to them.
  EXPECT_EQ("76808281888086765b693a495d818489", Hex(third.substr(8, 16)));
  // The tail stays at the end of the file, and its commit mark now points back to the TOC at 13.
  EXPECT_EQ("8000000b0000000d", Hex(third.substr(64, 8)));
  c4_Storage storage(path.c_str(), 0);
  c4_View v = storage.GetAs("v[i:I]");
  EXPECT_EQ(6, i(v[0]));
  EXPECT_EQ(7, i(v[1]));
}

}  // namespace
