// Storages of one file, on real files: one writer however the file is named,
// readers that see only whole committed states while another process
// commits, and a commit that refuses a file some program changed behind its
// back (writing nothing, keeping that program's state).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "internal/file_layer.h"
#include "mk4.h"
#include "test_support.h"

namespace {

using mk_test::ReadFile;
using mk_test::TempDir;
using mk_test::WriteFile;

c4_IntProp pN("n");
c4_StringProp pText("text");

constexpr char kLayout[] = "v[n:I,text:S]";

// Commits a view of `rows` rows all telling `round`.
void WriteRound(c4_Storage& storage, int rows, int round) {
  c4_View v = storage.GetAs(kLayout);
  v.SetSize(rows);
  // Four-byte cells, each its own: a torn read shows as a mix of rounds.
  for (int row = 0; row < rows; ++row) pN(v[row]) = (round << 20) | row;
  pText(v[0]) = std::string(size_t(50000 + round), char('a' + round % 26)).c_str();
}

// The round a whole state tells, or -1 when its rows disagree.
int RoundOf(c4_Storage& storage, int rows) {
  c4_View v = storage.GetAs(kLayout);
  if (v.GetSize() != rows) return -1;
  const int round = int(pN(v[0])) >> 20;
  for (int row = 0; row < rows; ++row)
    if (int(pN(v[row])) != ((round << 20) | row)) return -1;
  const std::string text = (const char*)pText(v[0]);
  if (text != std::string(size_t(50000 + round), char('a' + round % 26))) return -1;
  return round;
}

void MakeFile(const std::string& path, int rows, int round) {
  c4_Storage storage(path.c_str(), 1);
  ASSERT_TRUE(storage.Strategy().IsValid());
  WriteRound(storage, rows, round);
  ASSERT_TRUE(storage.Commit());
}

TEST(FileLocks, SecondWriterIsRefusedUnderAnyNameAndTouchesNothing) {
  TempDir dir;
  const std::string path = dir.Path("x.mk");
  MakeFile(path, 10, 1);
  ASSERT_EQ(::symlink(path.c_str(), dir.Path("soft.mk").c_str()), 0);
  ASSERT_EQ(::link(path.c_str(), dir.Path("hard.mk").c_str()), 0);
  const std::string before = ReadFile(path);
  {
    c4_Storage writer(path.c_str(), 1);
    ASSERT_TRUE(writer.Strategy().IsValid());
    for (const std::string& name :
         {path, dir.Path("./x.mk"), dir.Path("soft.mk"), dir.Path("hard.mk")}) {
      c4_Storage second(name.c_str(), 1);
      EXPECT_FALSE(second.Strategy().IsValid()) << name;
      EXPECT_FALSE(second.Commit()) << name;
      // Readers open beside the writer and see its committed state.
      c4_Storage reader(name.c_str(), 0);
      ASSERT_TRUE(reader.Strategy().IsValid()) << name;
      EXPECT_EQ(RoundOf(reader, 10), 1) << name;
    }
    EXPECT_EQ(ReadFile(path), before);
    WriteRound(writer, 10, 2);
    ASSERT_TRUE(writer.Commit());
  }
  // The lock went with the writer.
  c4_Storage next(path.c_str(), 1);
  ASSERT_TRUE(next.Strategy().IsValid());
  EXPECT_EQ(RoundOf(next, 10), 2);
}

// A reader keeps only the state it opened on: the commits made while it is
// open (by a writer opened before it) reuse the space of the states after
// it, which nobody holds, and give back what lies past the last state once
// it has closed. Its columns are
// read only after the commits, so a commit that wrote over them shows.
TEST(FileLocks, CommitsReuseTheSpaceOfStatesNoReaderHolds) {
  TempDir dir;
  const std::string path = dir.Path("db");
  constexpr int kRows = 20000;
  MakeFile(path, kRows, 0);
  const size_t start = ReadFile(path).size();
  size_t withReader = 0;
  {
    c4_Storage writer(path.c_str(), 1);
    c4_Storage reader(path.c_str(), 0);
    ASSERT_TRUE(reader.Strategy().IsValid());
    for (int round = 1; round <= 30; ++round) {
      WriteRound(writer, kRows, round);
      ASSERT_TRUE(writer.Commit());
    }
    withReader = ReadFile(path).size();
    // Appended, the 30 states took 30 times the space; kept are the
    // reader's, the last and the one before, with the gaps between them.
    EXPECT_LT(withReader, 8 * start) << "the states after the reader's were kept";
    EXPECT_EQ(0, RoundOf(reader, kRows));
    EXPECT_EQ(30, RoundOf(writer, kRows));
  }
  {
    c4_Storage writer(path.c_str(), 1);
    for (int round = 31; round <= 33; ++round) {
      WriteRound(writer, kRows, round);
      ASSERT_TRUE(writer.Commit());
    }
  }
  EXPECT_LT(ReadFile(path).size(), std::min(withReader, 4 * start)) << "no space went back";
  c4_Storage after(path.c_str(), 0);
  EXPECT_EQ(33, RoundOf(after, kRows));
}

// A reader that opened before the writer may hold a state older than any the
// writer knows: while it is open, commits keep every older state's space
// (here the reader's state is two writers back).
TEST(FileLocks, AReaderOfAStateOlderThanTheWriterKnowsKeepsItsState) {
  TempDir dir;
  const std::string path = dir.Path("db");
  constexpr int kRows = 20000;
  MakeFile(path, kRows, 0);
  c4_Storage reader(path.c_str(), 0);
  ASSERT_TRUE(reader.Strategy().IsValid());
  {
    c4_Storage writer(path.c_str(), 1);
    WriteRound(writer, kRows, 1);
    ASSERT_TRUE(writer.Commit());
  }
  {
    c4_Storage writer(path.c_str(), 1);
    for (int round = 2; round <= 8; ++round) {
      WriteRound(writer, kRows, round);
      ASSERT_TRUE(writer.Commit());
    }
  }
  EXPECT_EQ(0, RoundOf(reader, kRows));
}

// A real file read slowly, in small pieces with pauses, as from a slow disk:
// the read of a whole file then spans a commit made meanwhile.
class SlowReadFile : public mk_internal::FileLayer {
 public:
  explicit SlowReadFile(std::unique_ptr<mk_internal::FileLayer> inner) : inner_(std::move(inner)) {}
  int64_t Size() override { return inner_->Size(); }
  bool Read(int64_t position, void* buffer, size_t length) override {
    char* out = static_cast<char*>(buffer);
    while (length > 0) {
      const size_t piece = std::min<size_t>(length, 32 << 10);
      if (!inner_->Read(position, out, piece)) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      out += piece, position += int64_t(piece), length -= piece;
    }
    return true;
  }
  bool Write(int64_t position, const void* buffer, size_t length) override {
    return inner_->Write(position, buffer, length);
  }
  bool Sync() override { return inner_->Sync(); }
  bool Truncate(int64_t length) override { return inner_->Truncate(length); }
  bool Lock(mk_internal::LockByte byte, mk_internal::LockMode mode, bool wait) override {
    return inner_->Lock(byte, mode, wait);
  }
  void Unlock(mk_internal::LockByte byte) override { inner_->Unlock(byte); }

 private:
  std::unique_ptr<mk_internal::FileLayer> inner_;
};

class ScopedSlowReads {
 public:
  ScopedSlowReads() {
    mk_internal::SetFileOpener(
        [](const char* name, bool writable, mk_internal::OpenResult* result) {
          std::unique_ptr<mk_internal::FileLayer> inner =
              mk_internal::OpenPosixFile(name, writable, result);
          if (!inner) return inner;
          return std::unique_ptr<mk_internal::FileLayer>(new SlowReadFile(std::move(inner)));
        });
  }
  ~ScopedSlowReads() { mk_internal::SetFileOpener(nullptr); }
};

TEST(FileLocks, ReadersSeeWholeCommittedStatesWhileAnotherProcessCommits) {
  TempDir dir;
  const std::string path = dir.Path("shared.mk");
  constexpr int kRows = 100000, kRounds = 40;
  MakeFile(path, kRows, 0);

  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    // Large changes, each reusing the space an older state held.
    c4_Storage storage(path.c_str(), 1);
    bool ok = storage.Strategy().IsValid();
    for (int round = 1; ok && round <= kRounds; ++round) {
      WriteRound(storage, kRows, round);
      ok = storage.Commit();
    }
    ::_exit(ok ? 0 : 1);
  }
  ScopedSlowReads slow;  // in this process only: the writer is not slowed
  int opens = 0, torn = 0, refused = 0, last = 0, status = 0;
  pid_t ended = 0;
  while (ended == 0) {
    ended = ::waitpid(writer, &status, WNOHANG);
    c4_Storage reader(path.c_str(), 0);
    ++opens;
    if (!reader.Strategy().IsValid()) {
      ++refused;
      continue;
    }
    const int round = RoundOf(reader, kRows);
    if (round < last)
      ++torn;  // -1, or a state older than one seen before
    else
      last = round;
  }
  ASSERT_EQ(ended, writer);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(refused, 0) << "of " << opens << " opens";
  EXPECT_EQ(torn, 0) << "of " << opens << " opens";
  c4_Storage final(path.c_str(), 0);
  EXPECT_EQ(RoundOf(final, kRows), kRounds);
}

// What a program that ignores the locks may have done to the file between
// a storage's open and its commit.
struct ForeignChange {
  const char* what;
  std::function<void(const std::string& path, const TempDir& dir)> apply;
};

TEST(FileLocks, CommitRefusesAFileChangedBehindItsBackAndWritesNothing) {
  const ForeignChange kChanges[] = {
      {"another program committed",
       [](const std::string& path, const TempDir& dir) {
         const std::string copy = dir.Path("copy.mk");
         WriteFile(copy, ReadFile(path));
         {
           c4_Storage other(copy.c_str(), 1);
           WriteRound(other, 12, 7);
           other.GetAs("w[n:I]").SetSize(3);
           ASSERT_TRUE(other.Commit());
         }
         WriteFile(path, ReadFile(copy));  // in place: the same file
       }},
      {"another program committed the same state again",
       [](const std::string& path, const TempDir& dir) {
         const std::string copy = dir.Path("copy.mk");
         WriteFile(copy, ReadFile(path));
         {
           c4_Storage other(copy.c_str(), 1);
           // Changed and changed back: the commit writes the same state anew
           // (cells written their own values would mark nothing).
           WriteRound(other, 10, 2);
           WriteRound(other, 10, 1);
           ASSERT_TRUE(other.Commit());
         }
         WriteFile(path, ReadFile(copy));
       }},
      {"the file was emptied",
       [](const std::string& path, const TempDir&) { WriteFile(path, ""); }},
      {"bytes were appended",
       [](const std::string& path, const TempDir&) {
         WriteFile(path, ReadFile(path) + std::string(24, '\0'));
       }},
  };
  for (const ForeignChange& change : kChanges) {
    SCOPED_TRACE(change.what);
    TempDir dir;
    const std::string path = dir.Path("x.mk");
    MakeFile(path, 10, 1);
    c4_Storage storage(path.c_str(), 1);
    ASSERT_TRUE(storage.Strategy().IsValid());
    WriteRound(storage, 11, 2);
    change.apply(path, dir);
    const std::string foreign = ReadFile(path);
    EXPECT_FALSE(storage.Commit());
    EXPECT_FALSE(storage.Commit());
    EXPECT_EQ(ReadFile(path), foreign);
  }
}

}  // namespace
