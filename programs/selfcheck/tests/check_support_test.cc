// check_support_test.cc: the helpers the node, vertex and vertex-visitor
// groups share: failure lines with formatted labels and irregular lines
// printed exactly, the kinds of the value cycle, and how a value read back
// is judged, short and overlong byte blocks included. No storage is opened.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "check_support.h"

namespace {

// What the code under test writes to standard error, through a temporary
// file put in place of descriptor 2.
std::string StandardErrorOf(int (*print)(), int* status) {
  // The same steps as a capture object, done in one call: print runs between the two dup2 calls,
  // its result goes out through status, and the text is returned.
  std::FILE* file = std::tmpfile();
  std::fflush(stderr);
  const int saved = dup(2);
  dup2(fileno(file), 2);
  *status = print();
  // Pushes out what print left in the stream buffer while descriptor 2 still refers to the file;
  // after the next line it would go to the real standard error.
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::string text;
  std::rewind(file);
  char buffer[256];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  std::fclose(file);
  return text;
}

TEST(CheckSupport, FailureLinesArePrintedExactlyWithTheCheckNumber) {
  struct Case {
    int (*print)();
    const char* expected;
    int status;
  };
  // The lambdas capture nothing, which is what lets them convert to the plain function pointer in
  // Case.
  const Case cases[] = {
      {[] {
         return FailStep(CheckReport{"node8", 8}, "3.1.%d", 7);
       },
       "test node8 failed (step 3.1.7)\n", 8},
      {[] {
         return FailStep(CheckReport{"node4", 4}, "4.%d.2", 256);
       },
       "test node4 failed (step 4.256.2)\n", 4},
      {[] {
         return FailStep(CheckReport{"vvisitor31", 31}, "%s.%d", "44", 1);
       },
       "test vvisitor31 failed (step 44.1)\n", 31},
      // Irregular literals stay as they are, the missing parenthesis too.
      {[] { return FailLine(33, "test node33 failed (step 13.%d\n", 5); },
       "test node33 failed (step 13.5\n", 33},
      {[] { return FailLine(1, "test nod1 failed (step 0)\n"); }, "test nod1 failed (step 0)\n", 1},
      {[] { return FailLine(20, "test vvisitor20 failed (step 11, i == %d)\n", 22); },
       "test vvisitor20 failed (step 11, i == 22)\n", 20},
  };
  for (const Case& c : cases) {
    int status = 0;
    EXPECT_EQ(StandardErrorOf(c.print, &status), c.expected);
    EXPECT_EQ(status, c.status);
  }
}

TEST(CheckSupport, ValueCycleChoosesItsKindByIndexModFive) {
  // Two full rounds of the cycle: remainders 0 and 1 are both integers, then double, string and
  // binary. For example, k = 7 leaves 2 and so expects VD_VTDOUBLE.
  const vd_VertexType expected[] = {VD_VTINT, VD_VTINT, VD_VTDOUBLE, VD_VTSTRING, VD_VTBINARY,
                                    VD_VTINT, VD_VTINT, VD_VTDOUBLE, VD_VTSTRING, VD_VTBINARY};
  for (int k = 0; k < 10; ++k) EXPECT_EQ(CycleType(k), expected[k]) << k;
}

// The overload ApplyCycleValue picks for each kind.
TEST(CheckSupport, ApplyCycleValueHandsEachKindToItsOverload) {
  // Records which overload was called. The string and byte overloads set VD_VTUNKNOWN when the
  // content is wrong, so the single comparison of kind below covers the content too.
  struct Seen {
    vd_VertexType kind = VD_VTUNKNOWN;
    int integer = 0;
    int length = 0;
    bool operator()(int value) {
      kind = VD_VTINT;
      integer = value;
      return true;
    }
    bool operator()(double) {
      kind = VD_VTDOUBLE;
      return true;
    }
    bool operator()(const char* text) {
      kind = TextEquals(text, "hello there") ? VD_VTSTRING : VD_VTUNKNOWN;
      return true;
    }
    bool operator()(const void* bytes, int size) {
      kind = BytesAreHelloThere(bytes, size) ? VD_VTBINARY : VD_VTUNKNOWN;
      length = size;
      return true;
    }
  };
  for (int k = 0; k < 5; ++k) {
    Seen seen;
    // The generic lambda forwards one or two arguments with their types kept, so overload
    // resolution happens in Seen. It captures seen by reference, so the record is still there
    // after the call.
    EXPECT_TRUE(ApplyCycleValue(k, 40 + k, 3.5, [&](auto... value) { return seen(value...); }));
    EXPECT_EQ(seen.kind, CycleType(k)) << k;
    if (seen.kind == VD_VTINT) {
      EXPECT_EQ(seen.integer, 40 + k);
    }
    if (seen.kind == VD_VTBINARY) {
      // Eleven characters of "hello there" plus the terminating zero byte.
      EXPECT_EQ(seen.length, 12);
    }
  }
}

// A reader that answers every typed getter with the values it was given.
struct FakeRead {
  // The out-parameters are filled even when succeeds is false. A refused read can therefore carry
  // the right value, which shows that the return value is judged before the value.
  bool succeeds;
  int integer;
  const char* text;
  const void* bytes;
  int length;
  bool operator()(int& value) const {
    value = integer;
    return succeeds;
  }
  bool operator()(double& value) const {
    value = 1.5;
    return succeeds;
  }
  bool operator()(const char*& value) const {
    value = text;
    return succeeds;
  }
  bool operator()(const void*& value, int& size) const {
    value = bytes;
    size = length;
    return succeeds;
  }
};

TEST(CheckSupport, ReadValuesAreJudgedByKind) {
  // kLastByteWrong differs from kExact only at index 11, where a comparison of the eleven letters
  // alone would miss it. kLonger has the same first twelve bytes as kExact and one more zero, so
  // only its length gives it away.
  static const char kExact[12] = {'h', 'e', 'l', 'l', 'o', ' ', 't', 'h', 'e', 'r', 'e', '\0'};
  static const char kLastByteWrong[12] = {'h', 'e', 'l', 'l', 'o', ' ',
                                          't', 'h', 'e', 'r', 'e', '!'};
  static const char kLonger[13] = "hello there";
  struct Case {
    const char* what;
    int k;
    FakeRead read;
    CycleRead expected;
  };
  // The inner braces fill FakeRead in field order: succeeds, integer, text, bytes, length. Fields
  // that the kind chosen by k does not use hold 0 or nullptr.
  const Case cases[] = {
      {"int read back", 0, {true, 7, nullptr, nullptr, 0}, CycleRead::kOk},
      {"int of another value", 1, {true, 8, nullptr, nullptr, 0}, CycleRead::kValueWrong},
      {"refused read", 0, {false, 7, nullptr, nullptr, 0}, CycleRead::kReadFailed},
      {"double is not compared", 2, {true, 0, nullptr, nullptr, 0}, CycleRead::kOk},
      {"string read back", 3, {true, 0, "hello there", nullptr, 0}, CycleRead::kOk},
      {"no string", 3, {true, 0, nullptr, nullptr, 0}, CycleRead::kValueWrong},
      {"other string", 3, {true, 0, "hello", nullptr, 0}, CycleRead::kValueWrong},
      {"bytes with their zero byte", 4, {true, 0, nullptr, kExact, 12}, CycleRead::kOk},
      {"zero byte lost", 4, {true, 0, nullptr, kExact, 11}, CycleRead::kLengthWrong},
      {"last byte changed", 4, {true, 0, nullptr, kLastByteWrong, 12}, CycleRead::kValueWrong},
      {"one byte too many", 4, {true, 0, nullptr, kLonger, 13}, CycleRead::kLengthWrong},
      {"no bytes", 4, {true, 0, nullptr, nullptr, 12}, CycleRead::kValueWrong},
      {"refused bytes", 4, {false, 0, nullptr, kExact, 12}, CycleRead::kReadFailed},
  };
  for (const Case& c : cases) {
    // Matters only for the integer kinds: the reader's 7 matches it and gives kOk, while 8 gives
    // kValueWrong.
    const int expectedInt = 7;
    // The pack is taken by reference so that FakeRead writes into the caller's own variables;
    // their number and types select the getter.
    EXPECT_EQ(ReadCycleValue(c.k, expectedInt, [&](auto&... out) { return c.read(out...); }),
              c.expected)
        << c.what;
  }
}

TEST(CheckSupport, BytesAreNeverReadPastTheirLength) {
  // Only the first three bytes exist; a comparison that read twelve would
  // be caught by the sanitizers.
  const char* shortBlock = new char[3]{'h', 'e', 'l'};
  // A block that agrees as far as it goes counts as equal, so a true result does not prove that
  // all twelve bytes are there. The length has to be judged separately, as kLengthWrong does
  // above. A negative length is refused.
  EXPECT_TRUE(BytesAreHelloThere(shortBlock, 3));
  EXPECT_FALSE(BytesAreHelloThere(shortBlock, -1));
  delete[] shortBlock;
}

TEST(CheckSupport, NamesAreMadeFromFormatAndNumber) {
  EXPECT_STREQ(NameOf("f%d", 256), "f256");
  // A format without a conversion comes back unchanged, and the number leaves no trace.
  EXPECT_STREQ(NameOf("f1", 9), "f1");
}

}  // namespace
