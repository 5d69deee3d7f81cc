// Columns are read from the file on first use, so the file matters for as
// long as a storage is open: a file cut short or rewritten under an open
// storage must give failures and defaults, never a crash. And commits keep
// what did not change where it lies: large items, memo lists, inline items.
#include <gtest/gtest.h>

#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "internal/file_layer.h"
#include "internal/mk_columns.h"
#include "mk4.h"
#include "test_support.h"

namespace {

c4_IntProp pA("a");
c4_IntProp pK("k");
c4_DoubleProp pD("d");
c4_StringProp pS("s");
c4_BytesProp pB("b");

const char kView[] = "t[a:I,d:D,s:S,b:B]";
constexpr int kRows = 20000;

std::string Large(int r) { return std::string(size_t(12000 + r % 7), char('a' + r % 26)); }

void Fill(const std::string& path) {
  c4_Storage s(path.c_str(), 1);
  c4_View t = s.GetAs(kView);
  t.SetSize(kRows);
  for (int r = 0; r < kRows; ++r) {
    pA(t[r]) = r * 40503;
    pD(t[r]) = r / 3.0;
    pS(t[r]) = ("row " + std::to_string(r)).c_str();
    if (r % 1000 == 0) {
      std::string bytes = Large(r);
      pB(t[r]) = c4_Bytes(bytes.data(), int(bytes.size()));
    }
  }
  ASSERT_TRUE(s.Commit());
}

// Reads every cell; returns a checksum so the reads happen. A changed file
// may give any value, so the sum wraps (unsigned) and takes a double's bits.
unsigned long long ReadAll(c4_View& t) {
  unsigned long long sum = 0;
  for (int r = 0; r < t.GetSize(); ++r) {
    double value = pD(t[r]);
    unsigned long long bits = 0;
    memcpy(&bits, &value, sizeof bits);
    sum += static_cast<unsigned long long>(static_cast<long long>(pA(t[r]))) + bits;
    sum += std::string(pS(t[r])).size();
    sum += static_cast<unsigned long long>(c4_Bytes(pB(t[r])).Size());
  }
  return sum;
}

struct Change {
  const char* name;
  std::function<void(const std::string& path)> apply;
};

void PrintTo(const Change& change, std::ostream* out) { *out << change.name; }

void Cut(const std::string& path, long long size) { ASSERT_EQ(0, ::truncate(path.c_str(), size)); }

const Change kChanges[] = {
    {"CutToHalf",
     [](const std::string& path) { Cut(path, (long long)mk_test::ReadFile(path).size() / 2); }},
    {"CutToNothing", [](const std::string& path) { Cut(path, 0); }},
    {"CutToOnePage", [](const std::string& path) { Cut(path, 4096); }},
    {"RewrittenWithZeros",
     [](const std::string& path) {
       mk_test::WriteFile(path, std::string(mk_test::ReadFile(path).size(), '\0'));
     }},
    {"RewrittenWithNoise",
     [](const std::string& path) {
       std::string bytes = mk_test::ReadFile(path);
       std::mt19937 random(7);
       for (size_t i = 8; i < bytes.size(); ++i) bytes[i] = char(random());
       mk_test::WriteFile(path, bytes);
     }},
};

class ChangedUnderAReader : public ::testing::TestWithParam<Change> {
 protected:
  mk_test::TempDir dir_;
};

TEST_P(ChangedUnderAReader, GivesFailuresNeverACrash) {
  const std::string path = dir_.Path("file.mk");
  for (int mode = 0; mode <= 1; ++mode) {
    ::unlink(path.c_str());
    Fill(path);
    c4_Storage s(path.c_str(), mode);
    ASSERT_TRUE(s.Strategy().IsValid());
    c4_View t = s.GetAs(kView);
    ASSERT_EQ(kRows, t.GetSize());
    // A few cells read before, so some blocks are in memory and some not.
    EXPECT_EQ(7 * 40503, pA(t[7]));
    EXPECT_STREQ("row 7", pS(t[7]));
    GetParam().apply(path);
    ReadAll(t);
    if (std::string(GetParam().name).find("Cut") == 0) {
      EXPECT_FALSE(s.Strategy().IsValid());
      pA(t[3]) = 1;
      EXPECT_FALSE(s.Commit());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangedUnderAReader, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<Change>& info) {
                           return std::string(info.param.name);
                         });

// The file is cut under a writer that has read some cells: its commit
// fails, and cells read later are the ones read before or defaults, the
// storage failing once a read finds the file short.
TEST(LazyRead, ACommitOverACutFileFailsAndLaterReadsFail) {
  mk_test::TempDir dir;
  const std::string path = dir.Path("file.mk");
  {
    c4_Storage s(path.c_str(), 1);
    c4_View t = s.GetAs("t[a:I]");
    t.SetSize(kRows);
    for (int r = 0; r < kRows; ++r) pA(t[r]) = r * 7;
    ASSERT_TRUE(s.Commit());
  }
  c4_Storage s(path.c_str(), 1);
  c4_View t = s.GetAs("t[a:I]");
  EXPECT_EQ(7, pA(t[1]));
  Cut(path, 4096);
  t.SetSize(kRows + 1);
  EXPECT_FALSE(s.Commit());
  for (int r = 0; r < kRows; ++r) {
    const int value = pA(t[r]);
    ASSERT_TRUE(value == 0 || value == r * 7) << r;
  }
  EXPECT_EQ(0, pA(t[kRows - 1]));
  EXPECT_FALSE(s.Strategy().IsValid());
  EXPECT_FALSE(s.Commit());
}

long long SizeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}

TEST(LazyRead, ShrinkingAndGrowingAgainGivesDefaultsPastTheCut) {
  mk_test::TempDir dir;
  const std::string path = dir.Path("file.mk");
  Fill(path);
  {
    c4_Storage s(path.c_str(), 1);
    c4_View t = s.GetAs(kView);
    t.SetSize(10);
    t.SetSize(kRows);
    EXPECT_EQ(9 * 40503, pA(t[9]));
    EXPECT_EQ(0, pA(t[10]));
    EXPECT_EQ(0.0, pD(t[kRows - 1]));
    EXPECT_STREQ("", pS(t[5000]));
    EXPECT_EQ(0, c4_Bytes(pB(t[1000])).Size());
    ASSERT_TRUE(s.Commit());
  }
  c4_Storage s(path.c_str(), 0);
  c4_View t = s.GetAs(kView);
  ASSERT_EQ(kRows, t.GetSize());
  EXPECT_EQ(9 * 40503, pA(t[9]));
  EXPECT_EQ(0, pA(t[10]));
  EXPECT_EQ(0, c4_Bytes(pB(t[1000])).Size());
  EXPECT_EQ(int(Large(0).size()), c4_Bytes(pB(t[0])).Size());
}

// Ten commits of one cell each in a column of large items write about what
// changed: the other items, and the inline columns, stay where they lie.
TEST(CommitPlacement, OneCellCommitsOfLargeItemsWriteWhatChanged) {
  mk_test::TempDir dir;
  const std::string path = dir.Path("file.mk");
  {
    c4_Storage s(path.c_str(), 1);
    c4_View t = s.GetAs("t[s:S,a:I]");
    t.SetSize(2000);
    for (int r = 0; r < 2000; ++r) {
      pS(t[r]) = std::string(2000, char('a' + r % 26)).c_str();
      pA(t[r]) = r;
    }
    ASSERT_TRUE(s.Commit());
  }
  const long long before = SizeOf(path);
  {
    c4_Storage s(path.c_str(), 1);
    c4_View t = s.GetAs("t[s:S,a:I]");
    for (int k = 0; k < 10; ++k) {
      pS(t[k * 100]) = std::string(2000, 'Z').c_str();
      ASSERT_TRUE(s.Commit());
    }
  }
  // Each commit: one item and a memo list of 2,000 entries (a few bytes each).
  EXPECT_LT(SizeOf(path) - before, 10 * (2000 + 2000 * 8 + 1000));
  c4_Storage s(path.c_str(), 0);
  c4_View t = s.GetAs("t[s:S,a:I]");
  for (int r = 0; r < 2000; ++r) {
    std::string expected(2000, r % 100 == 0 && r < 1000 ? 'Z' : char('a' + r % 26));
    ASSERT_EQ(expected, std::string(pS(t[r]))) << r;
    ASSERT_EQ(r, pA(t[r]));
  }
}

TEST(CommitPlacement, AnInlineItemChangeKeepsTheMemoListAndTheLargeItems) {
  mk_test::TempDir dir;
  const std::string path = dir.Path("file.mk");
  Fill(path);
  const long long before = SizeOf(path);
  {
    c4_Storage s(path.c_str(), 1);
    c4_View t = s.GetAs(kView);
    pB(t[5]) = c4_Bytes("tiny", 4);  // inline: the data and sizes columns change
    ASSERT_TRUE(s.Commit());
  }
  // New data and sizes columns of the bytes (4 bits a row), directory and
  // TOC; no large item (20 of 12,000 bytes) and no other column.
  EXPECT_LT(SizeOf(path) - before, kRows / 2 + 1000);
  {
    c4_Storage s(path.c_str(), 1);
    c4_View t = s.GetAs(kView);
    std::string bytes = Large(1);
    pB(t[2000]) = c4_Bytes(bytes.data(), int(bytes.size()));  // replaces a large item
    pB(t[3000]) = c4_Bytes();                                 // drops one
    ASSERT_TRUE(s.Commit());
  }
  c4_Storage s(path.c_str(), 0);
  c4_View t = s.GetAs(kView);
  for (int r = 0; r < kRows; ++r) {
    std::string expected = r == 5                       ? "tiny"
                           : r == 2000                  ? Large(1)
                           : r % 1000 == 0 && r != 3000 ? Large(r)
                                                        : "";
    c4_Bytes b = pB(t[r]);
    ASSERT_EQ(expected, std::string(reinterpret_cast<const char*>(b.Contents()), size_t(b.Size())))
        << r;
    ASSERT_EQ("row " + std::to_string(r), std::string(pS(t[r])));
  }
}

// A file that records where commits write.
class RecordingFile : public mk_internal::FileLayer {
 public:
  RecordingFile(std::unique_ptr<mk_internal::FileLayer> file, std::vector<int64_t>* writes)
      : file_(std::move(file)), writes_(writes) {}
  int64_t Size() override { return file_->Size(); }
  bool Read(int64_t position, void* buffer, size_t length) override {
    return file_->Read(position, buffer, length);
  }
  bool Write(int64_t position, const void* buffer, size_t length) override {
    writes_->push_back(position);
    return file_->Write(position, buffer, length);
  }
  bool Sync() override { return file_->Sync(); }
  bool Truncate(int64_t length) override { return file_->Truncate(length); }
  bool Lock(mk_internal::LockByte byte, mk_internal::LockMode mode, bool wait) override {
    return file_->Lock(byte, mode, wait);
  }
  void Unlock(mk_internal::LockByte byte) override { file_->Unlock(byte); }

 private:
  std::unique_ptr<mk_internal::FileLayer> file_;
  std::vector<int64_t>* writes_;
};

// A file layer that counts the bytes read through it.
class CountingFile : public mk_internal::FileLayer {
 public:
  CountingFile(std::unique_ptr<mk_internal::FileLayer> file, int64_t* bytesRead)
      : file_(std::move(file)), bytesRead_(bytesRead) {}
  int64_t Size() override { return file_->Size(); }
  bool Read(int64_t position, void* buffer, size_t length) override {
    *bytesRead_ += int64_t(length);
    return file_->Read(position, buffer, length);
  }
  bool Write(int64_t position, const void* buffer, size_t length) override {
    return file_->Write(position, buffer, length);
  }
  bool Sync() override { return file_->Sync(); }
  bool Truncate(int64_t length) override { return file_->Truncate(length); }
  bool Lock(mk_internal::LockByte byte, mk_internal::LockMode mode, bool wait) override {
    return file_->Lock(byte, mode, wait);
  }
  void Unlock(mk_internal::LockByte byte) override { file_->Unlock(byte); }

 private:
  std::unique_ptr<mk_internal::FileLayer> file_;
  int64_t* bytesRead_;
};

// Files opened from now on count the bytes read through them, until the
// opener is reset.
void CountReadsInto(int64_t* bytesRead) {
  mk_internal::SetFileOpener(
      [bytesRead](const char* name, bool writable, mk_internal::OpenResult* result) {
        std::unique_ptr<mk_internal::FileLayer> file =
            mk_internal::OpenPosixFile(name, writable, result);
        return file ? std::unique_ptr<mk_internal::FileLayer>(
                          new CountingFile(std::move(file), bytesRead))
                    : nullptr;
      });
}

TEST(LazyRead, OneCellCostsItsBlockNotItsColumn) {
  mk_test::TempDir dir;
  const std::string path = dir.Path("file.mk");
  constexpr int kBig = 400000;  // 1.6 MB of ints, 2.8 MB of strings
  {
    c4_Storage s(path.c_str(), 1);
    c4_View t = s.GetAs("t[a:I,s:S]");
    t.SetSize(kBig);
    for (int r = 0; r < kBig; ++r) {
      pA(t[r]) = r * 7;
      pS(t[r]) = ("r" + std::to_string(r % 100000)).c_str();
    }
    ASSERT_TRUE(s.Commit());
  }
  int64_t bytesRead = 0;
  CountReadsInto(&bytesRead);
  {
    c4_Storage s(path.c_str(), 0);
    c4_View t = s.GetAs("t[a:I,s:S]");
    EXPECT_LT(bytesRead, 1000) << "the open reads the structure only";
    EXPECT_EQ(300000 * 7, pA(t[300000]));
    EXPECT_LT(bytesRead, 20000) << "one block of 4,096 ints";
    const int64_t before = bytesRead;
    EXPECT_STREQ("r0", pS(t[300000]));
    // The sizes column (4 bits a row) is checked whole, then one block of items.
    EXPECT_LT(bytesRead - before, kBig / 2 + 40000);
    EXPECT_STREQ("r99999", pS(t[399999]));
  }
  mk_internal::SetFileOpener(nullptr);
}

// A first read in a block still in the file reads its cell alone; a read of
// the same cell again reads nothing, one of another cell in the block loads
// the block, and so do a write and a read that follows a block in memory. Ints of 32 and 16 bits and doubles; the
// last stored block is partly filled, and rows past it read as defaults.
TEST(LazyRead, AFirstReadInABlockReadsItsCellAlone) {
  mk_test::TempDir dir;
  const std::string path = dir.Path("file.mk");
  constexpr int kStored = 5000;  // blocks of 1,024 rows: the last holds 904
  const char kLayout[] = "t[a:I,k:I,d:D]";
  auto a = [](int r) { return r * 40503 + 1; };
  auto k = [](int r) { return r % 30000 - 15000; };
  auto d = [](int r) { return r / 8.0; };
  {
    c4_Storage s(path.c_str(), 1);
    c4_View t = s.GetAs(kLayout);
    t.SetSize(kStored);
    for (int r = 0; r < kStored; ++r) {
      pA(t[r]) = a(r);
      pK(t[r]) = k(r);
      pD(t[r]) = d(r);
    }
    ASSERT_TRUE(s.Commit());
  }
  int64_t bytesRead = 0;
  CountReadsInto(&bytesRead);
  {
    c4_Storage s(path.c_str(), 1);
    c4_View t = s.GetAs(kLayout);
    struct Read {
      c4_IntProp* ints;  // null: the double column
      int row;
      int64_t bytes;  // read from the file for it
    };
    const Read kReads[] = {
        {&pA, 4500, 4},           {&pA, 4500, 0},  {&pA, 4501, 904 * 4}, {&pA, 4502, 0},
        {&pK, 10, 2},             {&pK, 10, 0},    {&pK, 1000, 1024 * 2},
        {&pK, 1500, 1024 * 2},  // the block before is in memory: along the column
        {nullptr, 3000, 8},       {nullptr, 3001, 1024 * 8}, {&pA, 2000, 4},  {&pK, 3500, 2},
    };
    for (const Read& read : kReads) {
      bytesRead = 0;
      if (read.ints) {
        EXPECT_EQ(read.ints == &pA ? a(read.row) : k(read.row), (*read.ints)(t[read.row]))
            << read.row;
      } else {
        EXPECT_EQ(d(read.row), pD(t[read.row])) << read.row;
      }
      EXPECT_EQ(read.bytes, bytesRead) << "row " << read.row;
    }
    // A write to a cell read alone loads its block; its neighbours keep
    // their values.
    bytesRead = 0;
    pA(t[2000]) = -5;
    EXPECT_EQ(1024 * 4, bytesRead);
    EXPECT_EQ(-5, pA(t[2000]));
    EXPECT_EQ(a(2001), pA(t[2001]));
    pK(t[3500]) = 7;
    EXPECT_EQ(7, pK(t[3500]));
    EXPECT_EQ(k(3499), pK(t[3499]));
    // Rows past the stored ones, in the last stored block still in the file,
    // are defaults and cost nothing.
    t.SetSize(kStored + 2000);
    pA(t[kStored + 1500]) = 9;
    bytesRead = 0;
    EXPECT_EQ(0, pA(t[kStored + 5]));
    EXPECT_EQ(0, bytesRead);
    EXPECT_EQ(a(kStored - 1), pA(t[kStored - 1]));
    EXPECT_EQ(9, pA(t[kStored + 1500]));
    ASSERT_TRUE(s.Commit());
  }
  mk_internal::SetFileOpener(nullptr);
  c4_Storage s(path.c_str(), 0);
  c4_View t = s.GetAs(kLayout);
  EXPECT_EQ(-5, pA(t[2000]));
  EXPECT_EQ(a(2001), pA(t[2001]));
  EXPECT_EQ(7, pK(t[3500]));
  EXPECT_EQ(0, pA(t[kStored + 5]));
  EXPECT_EQ(9, pA(t[kStored + 1500]));
  EXPECT_EQ(d(4999), pD(t[4999]));
  // A cell read alone from a file cut short under the storage: a failure
  // and a default.
  Cut(path, 4096);
  EXPECT_EQ(0, pA(t[4000]));
  EXPECT_FALSE(s.Strategy().IsValid());
  EXPECT_EQ(0, pA(t[3000]));
}

// Writes to int and double columns not read yet: each costs the block of its
// row, and what the commit writes is what it writes after reading the columns
// whole first. The cells written include a change of the packed width, a
// value written over itself, rows cut off and grown again, and rows past the
// stored end.
TEST(LazyRead, WritesToColumnsNotReadYetCostTheirBlock) {
  mk_test::TempDir dir;
  constexpr int kBig = 100000;  // 25 blocks; ints of 8 bits
  const char kLayout[] = "t[a:I,d:D]";
  {
    c4_Storage s(dir.Path("base.mk").c_str(), 1);
    c4_View t = s.GetAs(kLayout);
    t.SetSize(kBig);
    for (int r = 0; r < kBig; ++r) {
      pA(t[r]) = r % 100;
      pD(t[r]) = r / 4.0;
    }
    ASSERT_TRUE(s.Commit());
  }
  const std::string base = mk_test::ReadFile(dir.Path("base.mk"));
  struct Write {
    int row;
    int a;
    double d;
  };
  const Write kWrites[] = {
      {0, 1 << 30, -0.0},         {50000, -7, 1e300},
      {kBig - 1, 99, 0.5},        {kBig - 1, 99, 0.5},  // the same value again
      {4095, 4095 % 100, 4095 / 4.0},                   // its own value
  };
  int64_t bytesRead = 0;
  CountReadsInto(&bytesRead);
  for (const bool readFirst : {true, false}) {
    SCOPED_TRACE(readFirst ? "read whole first" : "not read first");
    const std::string path = dir.Path(readFirst ? "whole.mk" : "lazy.mk");
    mk_test::WriteFile(path, base);
    {
      c4_Storage s(path.c_str(), 1);
      c4_View t = s.GetAs(kLayout);
      if (readFirst)
        for (int r = 0; r < kBig; ++r) (void)(pA(t[r]) + pD(t[r]));
      bytesRead = 0;
      for (const Write& w : kWrites) {
        pA(t[w.row]) = w.a;
        pD(t[w.row]) = w.d;
      }
      if (!readFirst) {
        EXPECT_LT(bytesRead, 3 * (4096 + 4096 * 8) + 100) << "three blocks each";
      }
      for (const Write& w : kWrites) {
        EXPECT_EQ(w.a, pA(t[w.row])) << w.row;
        const double d = pD(t[w.row]);
        EXPECT_EQ(0, memcmp(&w.d, &d, sizeof d)) << w.row;
      }
      // Cut off below a written row and grown again: defaults there.
      t.SetSize(kBig - 10);
      t.SetSize(kBig + 20);
      EXPECT_EQ(0, pA(t[kBig - 1]));
      EXPECT_EQ(0.0, pD(t[kBig - 1]));
      pA(t[kBig + 5]) = 12345;
      pD(t[kBig + 5]) = 2.25;
      pA(t[kBig - 20]) = -1;
      EXPECT_EQ(12345, pA(t[kBig + 5]));
      EXPECT_EQ(2.25, pD(t[kBig + 5]));
      EXPECT_EQ(-1, pA(t[kBig - 20]));
      ASSERT_TRUE(s.Commit());
      EXPECT_TRUE(s.Strategy().IsValid());
    }
  }
  mk_internal::SetFileOpener(nullptr);
  const std::string whole = mk_test::ReadFile(dir.Path("whole.mk"));
  EXPECT_TRUE(whole == mk_test::ReadFile(dir.Path("lazy.mk"))) << "the same bytes";
  c4_Storage s(dir.Path("lazy.mk").c_str(), 0);
  c4_View t = s.GetAs(kLayout);
  ASSERT_EQ(kBig + 20, t.GetSize());
  EXPECT_EQ(1 << 30, pA(t[0]));
  EXPECT_TRUE(std::signbit(double(pD(t[0]))));
  EXPECT_EQ(-7, pA(t[50000]));
  EXPECT_EQ(1e300, pD(t[50000]));
  EXPECT_EQ(0, pA(t[kBig - 1]));
  EXPECT_EQ(12345, pA(t[kBig + 5]));
  EXPECT_EQ(2.25, pD(t[kBig + 5]));
  EXPECT_EQ(-1, pA(t[kBig - 20]));
  EXPECT_EQ(77, pA(t[77]));
  EXPECT_EQ((kBig - 30) / 4.0, pD(t[kBig - 30]));
}

// Rows added after an open read nothing: a write past the stored rows costs
// at most the stored block it falls in, and the cells around it keep their
// values.
TEST(LazyRead, GrowingAfterAnOpenReadsNoMoreThanTheLastStoredBlock) {
  mk_test::TempDir dir;
  const std::string path = dir.Path("file.mk");
  constexpr int kBig = 100000;
  const char kLayout[] = "t[a:I,d:D]";
  {
    c4_Storage s(path.c_str(), 1);
    c4_View t = s.GetAs(kLayout);
    t.SetSize(kBig);
    for (int r = 0; r < kBig; ++r) {
      pA(t[r]) = r;
      pD(t[r]) = r + 0.5;
    }
    ASSERT_TRUE(s.Commit());
  }
  int64_t bytesRead = 0;
  CountReadsInto(&bytesRead);
  {
    c4_Storage s(path.c_str(), 1);
    c4_View t = s.GetAs(kLayout);
    bytesRead = 0;
    t.SetSize(kBig + 10000);
    pA(t[kBig + 9000]) = -5;
    pD(t[kBig + 9000]) = 1.5;
    EXPECT_EQ(0, bytesRead) << "rows far past the stored ones";
    pA(t[kBig + 1]) = 7;
    pD(t[kBig + 1]) = 2.5;
    EXPECT_LT(bytesRead, 4096 * (4 + 8)) << "a block of each at most";
    EXPECT_EQ(kBig - 1, pA(t[kBig - 1]));
    EXPECT_EQ(kBig - 0.5, pD(t[kBig - 1]));
    EXPECT_EQ(0, pA(t[kBig]));
    EXPECT_EQ(0.0, pD(t[kBig + 2]));
    ASSERT_TRUE(s.Commit());
  }
  mk_internal::SetFileOpener(nullptr);
  c4_Storage s(path.c_str(), 0);
  c4_View t = s.GetAs(kLayout);
  ASSERT_EQ(kBig + 10000, t.GetSize());
  EXPECT_EQ(-5, pA(t[kBig + 9000]));
  EXPECT_EQ(1.5, pD(t[kBig + 9000]));
  EXPECT_EQ(7, pA(t[kBig + 1]));
  EXPECT_EQ(2.5, pD(t[kBig + 1]));
  EXPECT_EQ(0, pA(t[kBig + 2]));
  EXPECT_EQ(12345, pA(t[12345]));
  EXPECT_EQ(kBig - 0.5, pD(t[kBig - 1]));
}

// Int cells are kept at the width their values need, a block at a time, and
// widened by a write that needs more. The file stores the width of the
// values the column holds at the commit, whatever it held before: it is the
// file written with those values alone. Each case writes its values in turn
// to a few rows of a column of ones and zeros, in a new storage and after a
// reopen.
TEST(CellBlocks, TheFileStoresTheWidthOfTheValuesHeldAtTheCommit) {
  struct Case {
    const char* name;
    std::vector<int32_t> values;  // written in turn; the last one stays
  };
  const Case kCases[] = {
      {"32 bits and back to 1", {1 << 30, 1}},
      {"16 bits and back to 0", {-300, 0}},
      {"2 bits", {3, 2}},
      {"4 bits", {7, 15}},
      {"8 bits past 4", {16}},
      {"8 bits negative", {-1, -128}},
      {"16 bits", {32767, -32768}},
      {"32 bits", {INT32_MIN, INT32_MAX}},
  };
  constexpr int kRows = 5000;
  const int kWritten[] = {0, 2500, kRows - 1};
  mk_test::TempDir dir;
  auto fill = [&](c4_View& t) {
    t.SetSize(kRows);
    for (int r = 0; r < kRows; ++r) pA(t[r]) = r % 3 == 0;
  };
  // The file after writing values in turn, to a new storage or to one
  // committed with the ones and zeros and opened again.
  auto write = [&](const std::string& path, bool reopened, const std::vector<int32_t>& values) {
    ::unlink(path.c_str());
    if (reopened) {
      c4_Storage s(path.c_str(), 1);
      c4_View t = s.GetAs("t[a:I]");
      fill(t);
      EXPECT_TRUE(s.Commit());
    }
    c4_Storage s(path.c_str(), 1);
    c4_View t = s.GetAs("t[a:I]");
    if (!reopened) fill(t);
    for (int32_t value : values)
      for (int row : kWritten) {
        pA(t[row]) = value;
        EXPECT_EQ(value, pA(t[row])) << row;
        const int next = row + 1 < kRows ? row + 1 : row - 1;  // its neighbour keeps its value
        EXPECT_EQ(next % 3 == 0 ? 1 : 0, pA(t[next])) << next;
      }
    EXPECT_TRUE(s.Commit());
    return mk_test::ReadFile(path);
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    for (const bool reopened : {false, true}) {
      SCOPED_TRACE(reopened ? "after a reopen" : "new storage");
      const std::string path = dir.Path("written.mk");
      EXPECT_TRUE(write(dir.Path("expected.mk"), reopened, {c.values.back()}) ==
                  write(path, reopened, c.values))
          << "the same bytes";
      c4_Storage s(path.c_str(), 0);
      c4_View t = s.GetAs("t[a:I]");
      for (int r = 0; r < kRows; ++r) {
        const bool written = r == kWritten[0] || r == kWritten[1] || r == kWritten[2];
        ASSERT_EQ(written ? c.values.back() : int32_t(r % 3 == 0), pA(t[r])) << r;
      }
    }
  }
}

// A cut inside a packed block forgets the bits past it: grown again, those
// rows read as defaults, in memory and in the file, at every width.
TEST(CellBlocks, RowsCutOffInsideAPackedBlockAreDefaultsWhenGrownAgain) {
  constexpr int kRows = 3000, kCut = 1501;
  mk_test::TempDir dir;
  const std::string path = dir.Path("file.mk");
  for (const int32_t value : {1, 3, 15, -100, 30000, 1 << 20}) {
    auto cutAndGrow = [value](c4_View& t) {
      t.SetSize(kCut);
      t.SetSize(kRows);
      for (int r = kCut; r < kRows; ++r) ASSERT_EQ(0, pA(t[r])) << r;
      EXPECT_EQ(value, pA(t[kCut - 1]));
      pA(t[kRows - 1]) = value;
    };
    for (const bool reopened : {false, true}) {
      SCOPED_TRACE(std::to_string(value) + (reopened ? " after a reopen" : " new storage"));
      ::unlink(path.c_str());
      {
        c4_Storage s(path.c_str(), 1);
        c4_View t = s.GetAs("t[a:I]");
        t.SetSize(kRows);
        for (int r = 0; r < kRows; ++r) pA(t[r]) = value;
        if (!reopened) cutAndGrow(t);
        ASSERT_TRUE(s.Commit());
      }
      if (reopened) {
        c4_Storage s(path.c_str(), 1);
        c4_View t = s.GetAs("t[a:I]");
        cutAndGrow(t);
        ASSERT_TRUE(s.Commit());
      }
      c4_Storage s(path.c_str(), 0);
      c4_View t = s.GetAs("t[a:I]");
      ASSERT_EQ(kRows, t.GetSize());
      EXPECT_EQ(value, pA(t[kCut - 1]));
      for (int r = kCut; r < kRows - 1; ++r) ASSERT_EQ(0, pA(t[r])) << r;
      EXPECT_EQ(value, pA(t[kRows - 1]));
    }
  }
}

// An int column of several megabytes is packed and written in runs of rows:
// the cells on either side of a run's end read back, at 32 and 8 bits.
TEST(CellBlocks, ALargeIntColumnReadsBackAcrossItsWriteRuns) {
  constexpr int kBig = (1 << 20) * 9 / 2;  // 18 MB at 32 bits, 4.5 MB at 8
  mk_test::TempDir dir;
  const std::string path = dir.Path("file.mk");
  auto wide = [](int r) { return r * 7 - 1000000; };
  {
    c4_Storage s(path.c_str(), 1);
    c4_View t = s.GetAs("t[a:I,k:I]");
    t.SetSize(kBig);
    for (int r = 0; r < kBig; ++r) {
      pA(t[r]) = wide(r);
      pK(t[r]) = r % 100;
    }
    ASSERT_TRUE(s.Commit());
  }
  c4_Storage s(path.c_str(), 0);
  c4_View t = s.GetAs("t[a:I,k:I]");
  ASSERT_EQ(kBig, t.GetSize());
  for (int r : {0, (1 << 20) - 1, 1 << 20, (1 << 22) - 1, 1 << 22, kBig - 1}) {
    EXPECT_EQ(wide(r), pA(t[r])) << r;
    EXPECT_EQ(r % 100, pK(t[r])) << r;
  }
  unsigned long long sum = 0, expected = 0;
  for (int r = 0; r < kBig; r += 997) {
    sum += unsigned(pA(t[r])) + unsigned(pK(t[r]));
    expected += unsigned(wide(r)) + unsigned(r % 100);
  }
  EXPECT_EQ(expected, sum);
}

// Columns of megabytes are made as they are written, a run at a time: every
// cell of ints, doubles, strings and byte blocks (empty, inline and large
// ones among them) reads back, after a first commit and after one that
// writes each column again over its committed copy.
TEST(CommitRuns, ColumnsLargerThanARunReadBackWhole) {
  constexpr int kRows = (1 << 20) + 77777;  // sizes at 8 bits span two runs
  auto number = [](int r, int round) { return r % 5 == 0 ? 0 : r * 3 - 5000 * round; };
  auto real = [](int r, int round) { return r * 0.5 + round; };
  // Large items stay as they are, so that the second commit needs no new space.
  auto text = [](int r, int round) {
    if (r % 9 == 0) return std::string();
    if (r % 4099 == 0) return std::string(300 + r % 50, 'L');
    return std::string(r % 37, char('a' + (r + round) % 26));
  };
  auto bytes = [](int r, int round) {
    if (r % 3001 == 0) return std::string(20000, char(r));
    return std::string(r % 13 == 0 ? 0 : r % 11, char(r + round));
  };
  mk_test::TempDir dir;
  const std::string path = dir.Path("file.mk");
  long long committedSize = 0;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    {
      c4_Storage s(path.c_str(), 1);
      c4_View t = s.GetAs("t[a:I,d:D,s:S,b:B]");
      t.SetSize(kRows);
      for (int r = 0; r < kRows; ++r) {
        pA(t[r]) = number(r, round);
        pD(t[r]) = real(r, round);
        pS(t[r]) = text(r, round).c_str();
        const std::string b = bytes(r, round);
        pB(t[r]) = c4_Bytes(b.data(), int(b.size()));
      }
      ASSERT_TRUE(s.Commit());
    }
    // The second round's columns are as long as the first's and went over
    // them: only small pieces may have gone past the end.
    if (round == 1) {
      EXPECT_LT(SizeOf(path), committedSize + 4096);
    }
    committedSize = SizeOf(path);
    c4_Storage s(path.c_str(), 0);
    c4_View t = s.GetAs("t[a:I,d:D,s:S,b:B]");
    ASSERT_EQ(kRows, t.GetSize());
    int wrong = 0;
    for (int r = 0; r < kRows && wrong < 5; ++r) {
      const c4_Bytes b = pB(t[r]);
      const std::string stored(reinterpret_cast<const char*>(b.Contents()), size_t(b.Size()));
      const bool same = pA(t[r]) == number(r, round) && pD(t[r]) == real(r, round) &&
                        text(r, round) == static_cast<const char*>(pS(t[r])) &&
                        stored == bytes(r, round);
      if (!same) {
        ADD_FAILURE() << "row " << r << " reads otherwise";
        ++wrong;
      }
    }
  }
}

// A row's item slot holds sizes below 64 KB itself and larger ones as the
// end of a chunk of their own: items on either side of that, replaced by one
// another, read back in memory and from the file.
TEST(ItemSlots, ItemsAroundTheSlotLimitsReadBack) {
  const std::vector<int> sizes = {0, 1, 16384, 16385, 65534, 65535, 65536, 200000};
  auto item = [](int size, int salt) {
    std::string bytes(size_t(size), '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + size_t(salt));
    return bytes;
  };
  auto check = [&](c4_View& t, int salt) {
    for (size_t r = 0; r < sizes.size(); ++r) {
      const int size = sizes[(r + size_t(salt)) % sizes.size()];
      const c4_Bytes b = pB(t[int(r)]);
      EXPECT_EQ(item(size, salt),
                std::string(reinterpret_cast<const char*>(b.Contents()), size_t(b.Size())))
          << "row " << r << ", " << size << " bytes";
    }
  };
  mk_test::TempDir dir;
  const std::string path = dir.Path("file.mk");
  for (int salt = 0; salt < 3; ++salt) {
    SCOPED_TRACE(salt);
    {
      c4_Storage s(path.c_str(), 1);
      c4_View t = s.GetAs("t[b:B]");
      t.SetSize(int(sizes.size()));
      for (size_t r = 0; r < sizes.size(); ++r) {
        const std::string bytes = item(sizes[(r + size_t(salt)) % sizes.size()], salt);
        pB(t[int(r)]) = c4_Bytes(bytes.data(), int(bytes.size()));
      }
      check(t, salt);
      ASSERT_TRUE(s.Commit());
    }
    c4_Storage s(path.c_str(), 0);
    c4_View t = s.GetAs("t[b:B]");
    check(t, salt);
  }
}

// Bytes read from a file that a slot cannot point into (an offset past 64 MB
// of a block, an item of 64 KB or more amid others) are kept on their own.
TEST(ItemSlots, LoadedItemsOutOfASlotsReachAreKeptWhole) {
  struct Case {
    size_t offset;
    uint32_t size;
  };
  const Case cases[] = {{0, 10}, {(size_t(1) << 26) - 1, 5}, {size_t(1) << 26, 5},
                        {(size_t(70) << 20), 3}, {100, 70000}, {0, 70000}, {200, 65535}};
  const size_t chunkSize = (size_t(70) << 20) + 70000;
  mk_internal::ItemStore store;
  char* bytes = nullptr;
  const uint32_t chunk = store.AddLoadedChunk(chunkSize, &bytes);
  for (size_t i = 0; i < chunkSize; ++i) bytes[i] = char(i * 31 + i / 977);
  for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k)
    store.PlaceLoaded(int64_t(k), chunk, cases[k].offset, cases[k].size);
  for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
    const Case& c = cases[k];
    ASSERT_EQ(c.size, store.Size(int64_t(k))) << k;
    EXPECT_EQ(0, std::memcmp(store.Data(int64_t(k)), bytes + c.offset, c.size)) << k;
  }
  // The bytes stay when the rows around them go.
  store.Truncate(1);
  EXPECT_EQ(10u, store.Size(0));
  EXPECT_EQ(0, std::memcmp(store.Data(0), store.ChunkBytes(chunk), 10));
}

TEST(CommitPlacement, AddingARowLeavesLargeItemsUnreadAndInPlace) {
  mk_test::TempDir dir;
  const std::string path = dir.Path("file.mk");
  {
    c4_Storage s(path.c_str(), 1);
    c4_View t = s.GetAs("t[b:B]");
    t.SetSize(50);
    for (int r = 0; r < 50; ++r) {
      std::string bytes(20000, char(r));
      pB(t[r]) = c4_Bytes(bytes.data(), int(bytes.size()));
    }
    ASSERT_TRUE(s.Commit());
  }
  const long long before = SizeOf(path);
  int64_t bytesRead = 0;
  CountReadsInto(&bytesRead);
  {
    c4_Storage s(path.c_str(), 1);
    c4_View t = s.GetAs("t[b:B]");
    t.SetSize(51);
    pB(t[50]) = c4_Bytes("ten bytes!", 10);
    ASSERT_TRUE(s.Commit());
  }
  mk_internal::SetFileOpener(nullptr);
  EXPECT_LT(bytesRead, 2000) << "the memo list, not the items";
  EXPECT_LT(SizeOf(path) - before, 2000);
  c4_Storage s(path.c_str(), 0);
  c4_View t = s.GetAs("t[b:B]");
  ASSERT_EQ(51, t.GetSize());
  for (int r = 0; r < 50; ++r) {
    c4_Bytes b = pB(t[r]);
    ASSERT_EQ(std::string(20000, char(r)),
              std::string(reinterpret_cast<const char*>(b.Contents()), size_t(b.Size())));
  }
  c4_Bytes b = pB(t[50]);
  EXPECT_EQ("ten bytes!",
            std::string(reinterpret_cast<const char*>(b.Contents()), size_t(b.Size())));
}

// A reader open holds the readers' lock: commits meanwhile append, and the
// reader reads its state whole; once it closes, commits reuse space again.
TEST(CommitPlacement, WhileAReaderIsOpenCommitsAppend) {
  mk_test::TempDir dir;
  const std::string path = dir.Path("file.mk");
  Fill(path);
  std::vector<int64_t> writes;
  mk_internal::SetFileOpener(
      [&writes](const char* name, bool writable, mk_internal::OpenResult* result) {
        std::unique_ptr<mk_internal::FileLayer> file =
            mk_internal::OpenPosixFile(name, writable, result);
        return file ? std::unique_ptr<mk_internal::FileLayer>(
                          new RecordingFile(std::move(file), &writes))
                    : nullptr;
      });
  auto commitChanges = [&](int k) {
    c4_Storage s(path.c_str(), 1);
    c4_View t = s.GetAs(kView);
    pA(t[2]) = k;
    pS(t[3]) = ("changed " + std::to_string(k)).c_str();
    EXPECT_TRUE(s.Commit());
  };
  commitChanges(-1);  // free space inside the file, which a commit would reuse
  {
    c4_Storage reader(path.c_str(), 0);
    ASSERT_TRUE(reader.Strategy().IsValid());
    c4_View seen = reader.GetAs(kView);
    for (int k = 0; k < 3; ++k) {
      const long long end = SizeOf(path);
      writes.clear();
      commitChanges(k);
      for (int64_t position : writes) {
        if (position == 0) continue;  // the header's size
        EXPECT_GE(position, end) << "commit " << k;
      }
    }
    // The reader, opened before those commits, reads its state whole.
    EXPECT_EQ(-1, pA(seen[2]));
    EXPECT_STREQ("changed -1", pS(seen[3]));
    EXPECT_EQ(4 * 40503, pA(seen[4]));
    EXPECT_EQ(int(Large(0).size()), c4_Bytes(pB(seen[0])).Size());
    EXPECT_TRUE(reader.Strategy().IsValid());
  }
  const long long end = SizeOf(path);
  writes.clear();
  commitChanges(7);
  bool reused = false;
  for (int64_t position : writes) reused = reused || (position != 0 && position < end);
  EXPECT_TRUE(reused) << "with no reader open, free space is reused";
  mk_internal::SetFileOpener(nullptr);
}

}  // namespace
