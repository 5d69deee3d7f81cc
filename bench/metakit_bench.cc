// metakit_bench: timing of the Metakit layer on its own. Prints the time of
// each phase (write, commit, reopen, read) and the file sizes, for 1,000,000
// rows of 9 int columns, 100,000 strings and byte blocks of mixed sizes, and a
// commit after one cell of the big view changed, and ten one-cell commits in
// a column of 20,000 strings of 2,000 bytes (beside SQLite and LMDB when the
// build has them). Files go to a temporary directory that is removed at the
// end.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "bench_args.h"
#include "mk4.h"

#ifdef VD_BENCH_PEERS
#include <lmdb.h>
#include <sqlite3.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

// Prints the time between its construction and the end of its scope, so the braces around it
// decide what is measured. Locals declared after it are destroyed before the clock is read and
// count towards the time; locals declared before it do not.
class Phase {
 public:
  explicit Phase(const char* name) : name_(name), start_(Clock::now()) {}
  ~Phase() {
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start_).count();
    std::printf("  %-44s %9.1f ms\n", name_, ms);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the callers here pass string
  // literals.
  const char* name_;
  Clock::time_point start_;
};

// Returns -1 when stat fails, which differs from the 0 of an empty file.
long long FileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}

// The headings printed by main spell out the row and cell counts as text, so they have to be
// changed together with these constants.
const int kIntRows = 1000000;
const int kItemRows = 100000;
// The nine names and their order must agree with the columns array in main and with the cases of
// IntValue.
const char* const kIntView = "big[c0:I,c1:I,c2:I,c3:I,c4:I,c5:I,c6:I,c7:I,c8:I]";
const char* const kItemView = "items[s:S,b:B]";

// Values of every width, so that the columns come out at 1 to 32 bits.
int IntValue(int row, int column) {
  switch (column) {
    case 0:
      return row;
    case 1:
      return row & 1;
    case 2:
      return row & 3;
    case 3:
      return row & 15;
    case 4:
      // The cast keeps the low 8 bits, giving -128 to 127: row 200 becomes -56.
      return int8_t(row);
    case 5:
      // The largest product, 999999 * 7, still fits in an int; only the cast cuts it to 16 bits,
      // so row 5000 gives 35000 and then -30536.
      return int16_t(row * 7);
    case 6:
      // The unsigned product wraps modulo 2^32 and serves as a repeatable coin toss for the sign:
      // row 1 gives 2654435761, above the half, so -1; row 2 wraps to 1013904226 and stays 2.
      return row * 2654435761u > 0x80000000u ? -row : row;
    case 7:
      return 0;
    default:
      return row % 1000;
  }
}

// Mostly short items, some around the size limit, a few large ones.
int ItemLength(int row) {
  // A multiplicative hash instead of a random generator, so every run and both columns get
  // repeatable lengths. Row 0 hashes to 0 and gets 12000; row 1 falls through to the last line and
  // gets length 1.
  unsigned h = unsigned(row) * 2654435761u;
  // Must be tested before the next line, because a multiple of 100 is also a multiple of 10. The
  // result stays below 17000, which the 20000-byte buffer in main relies on.
  if (h % 100 == 0) return 12000 + int(h % 5000);
  if (h % 10 == 0) return 100 + int(h % 900);
  // Zero is possible here, so empty strings and empty blocks are part of the data.
  return int(h % 40);
}

const int kLargeRows = 20000;
const int kLargeLength = 2000;
const int kOneCellCommits = 10;

std::string LargeText(int row, char fill) {
  // One letter repeated, chosen by row: with fill 'a', row 27 gives 2,000 times 'b'. The fill has
  // to leave room for 25 more letters.
  return std::string(size_t(kLargeLength), char(fill + row % 26));
}

// Works in three blocks, each with its own storage on the same file: fill and commit, change ten
// cells with a commit each, then open read-only and read one cell. Closing the storage between
// blocks makes the later ones start from what is on disk. Any failure ends the program.
void LargeStringCommits(const std::string& path) {
  c4_StringProp pS("s");
  {
    c4_Storage storage(path.c_str(), 1);
    c4_View view = storage.GetAs("large[s:S]");
    view.SetSize(kLargeRows);
    // The temporary string lives until the end of the whole statement, so the pointer stays valid
    // during the assignment.
    for (int r = 0; r < kLargeRows; ++r) pS(view[r]) = LargeText(r, 'a').c_str();
    if (!storage.Commit(false)) std::exit(1);
  }
  long long before = FileSize(path);
  {
    c4_Storage storage(path.c_str(), 1);
    c4_View view = storage.GetAs("large[s:S]");
    // Starts after the storage is open and ends before it is closed, so only the assignments and
    // commits are timed.
    Phase p("ten one-cell commits");
    for (int k = 0; k < kOneCellCommits; ++k) {
      // The step of 997 spreads the changes over rows 0 to 8973, below kLargeRows. Upper-case fill
      // makes each new value differ from the lower-case one while keeping its length.
      pS(view[k * 997]) = LargeText(k, 'A').c_str();
      if (!storage.Commit(false)) std::exit(1);
    }
  }
  std::printf("  %-44s %9lld bytes\n", "file growth", FileSize(path) - before);
  {
    // Declared before the Phase, so closing the storage is not timed; the view comes second so
    // that it is destroyed before its storage.
    std::unique_ptr<c4_Storage> storage;
    c4_View view;
    Phase p("open and read one cell");
    storage.reset(new c4_Storage(path.c_str(), 0));
    view = storage->GetAs("large[s:S]");
    // The length check forces the cell to be read and verifies it at the same time.
    if (std::strlen(pS(view[kLargeRows / 2])) != size_t(kLargeLength)) std::exit(1);
  }
}

#ifdef VD_BENCH_PEERS
void SqliteLargeStringCommits(const std::string& path) {
  sqlite3* db;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) std::exit(1);
  // A negative cache_size is in KiB, here 256 MiB. The closing BEGIN puts all the inserts into one
  // transaction, ended by the COMMIT below.
  sqlite3_exec(db,
               "PRAGMA journal_mode = WAL; PRAGMA cache_size = -262144;"
               "CREATE TABLE large(id INTEGER PRIMARY KEY, s TEXT); BEGIN",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* insert;
  sqlite3_prepare_v2(db, "INSERT INTO large VALUES(?, ?)", -1, &insert, nullptr);
  for (int r = 0; r < kLargeRows; ++r) {
    std::string text = LargeText(r, 'a');
    sqlite3_bind_int(insert, 1, r);
    // SQLITE_TRANSIENT makes SQLite take its own copy, since text is destroyed at the end of each
    // turn.
    sqlite3_bind_text(insert, 2, text.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(insert) != SQLITE_DONE) std::exit(1);
    // A stepped statement has to be reset before new values can be bound to it.
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  // In WAL mode a commit first goes to the log, so the log must be counted along with the main
  // file.
  long long before = FileSize(path) + FileSize(path + "-wal");
  sqlite3_stmt* update;
  sqlite3_prepare_v2(db, "UPDATE large SET s = ? WHERE id = ?", -1, &update, nullptr);
  {
    Phase p("sqlite (WAL): ten one-cell commits");
    for (int k = 0; k < kOneCellCommits; ++k) {
      std::string text = LargeText(k, 'A');
      sqlite3_bind_text(update, 1, text.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(update, 2, k * 997);
      // No transaction is open at this point, so each step commits by itself.
      if (sqlite3_step(update) != SQLITE_DONE) std::exit(1);
      sqlite3_reset(update);
    }
  }
  sqlite3_finalize(update);
  // Measured before the close, because closing the last connection normally folds the log into the
  // main file and deletes it.
  std::printf("  %-44s %9lld bytes\n", "sqlite file and log growth",
              FileSize(path) + FileSize(path + "-wal") - before);
  sqlite3_close(db);
  ::unlink((path + "-wal").c_str());
  ::unlink((path + "-shm").c_str());
}

void LmdbLargeStringCommits(const std::string& path) {
  MDB_env* env;
  MDB_txn* txn;
  MDB_dbi dbi;
  // LMDB calls return 0 on success, so the chain stops at the first failure. The map size of 4 GiB
  // is the upper limit for the data. MDB_NOSUBDIR makes path the data file itself, with the lock
  // file beside it as path plus "-lock".
  if (mdb_env_create(&env) || mdb_env_set_mapsize(env, size_t(1) << 32) ||
      mdb_env_open(env, path.c_str(), MDB_NOSUBDIR, 0644) || mdb_txn_begin(env, nullptr, 0, &txn) ||
      mdb_dbi_open(txn, nullptr, 0, &dbi))
    std::exit(1);
  for (int r = 0; r < kLargeRows; ++r) {
    std::string text = LargeText(r, 'a');
    // LMDB compares keys byte by byte, so on a little-endian machine the swap makes byte order
    // equal number order. MDB_APPEND needs ascending keys: unswapped, 256 (00 01 00 00) would sort
    // before 1 (01 00 00 00).
    uint32_t key = __builtin_bswap32(uint32_t(r));
    // The size includes the terminating zero, so each value takes 2,001 bytes.
    MDB_val k{4, &key}, v{text.size() + 1, &text[0]};
    if (mdb_put(txn, dbi, &k, &v, MDB_APPEND)) std::exit(1);
  }
  if (mdb_txn_commit(txn)) std::exit(1);
  long long before = FileSize(path);
  {
    Phase p("lmdb: ten one-cell commits");
    for (int c = 0; c < kOneCellCommits; ++c) {
      std::string text = LargeText(c, 'A');
      uint32_t key = __builtin_bswap32(uint32_t(c * 997));
      MDB_val k{4, &key}, v{text.size() + 1, &text[0]};
      // Each change gets its own transaction. The flag is 0 because the key already exists and its
      // value is to be replaced, which MDB_APPEND would refuse.
      if (mdb_txn_begin(env, nullptr, 0, &txn) || mdb_put(txn, dbi, &k, &v, 0) ||
          mdb_txn_commit(txn))
        std::exit(1);
    }
  }
  std::printf("  %-44s %9lld bytes\n", "lmdb file growth", FileSize(path) - before);
  mdb_env_close(env);
  ::unlink((path + "-lock").c_str());
}
#endif

}  // namespace

int main(int argc, char**) {
  vd_bench::NoArguments(argc, "metakit_bench (no arguments)");
  // mkdtemp replaces the X's in place, so this must be a writable array; dir points into it.
  char pattern[] = "/tmp/metakit_bench_XXXXXX";
  const char* dir = ::mkdtemp(pattern);
  if (!dir) return 1;
  const std::string intPath = std::string(dir) + "/ints.mk",
                    itemPath = std::string(dir) + "/items.mk";
  c4_IntProp columns[9] = {c4_IntProp("c0"), c4_IntProp("c1"), c4_IntProp("c2"),
                           c4_IntProp("c3"), c4_IntProp("c4"), c4_IntProp("c5"),
                           c4_IntProp("c6"), c4_IntProp("c7"), c4_IntProp("c8")};
  c4_StringProp pS("s");
  c4_BytesProp pB("b");
  // Sums everything read back and is printed at the end, so the compiler cannot drop the read
  // loops.
  long long check = 0;

  std::printf("1,000,000 rows of 9 int columns\n");
  {
    c4_Storage storage(intPath.c_str(), 1);
    c4_View view = storage.GetAs(kIntView);
    {
      Phase p("write 9,000,000 cells");
      view.SetSize(kIntRows);
      for (int r = 0; r < kIntRows; ++r)
        for (int c = 0; c < 9; ++c) columns[c](view[r]) = IntValue(r, c);
    }
    {
      Phase p("commit");
      if (!storage.Commit(false)) return 1;
    }
  }
  std::printf("  %-44s %9lld bytes\n", "file size", FileSize(intPath));
  {
    // Declared outside the Phase blocks so that the storage survives the timed opening and is
    // still there for the read loop.
    std::unique_ptr<c4_Storage> storage;
    c4_View view;
    {
      Phase p("open (reads the file once)");
      storage.reset(new c4_Storage(intPath.c_str(), 0));
      view = storage->GetAs(kIntView);
    }
    Phase p("read 9,000,000 cells");
    for (int r = 0; r < kIntRows; ++r)
      for (int c = 0; c < 9; ++c) check += columns[c](view[r]);
  }

  std::printf("one cell changed in the 1,000,000-row view\n");
  {
    std::unique_ptr<c4_Storage> storage;
    c4_View view;
    {
      Phase p("open");
      storage.reset(new c4_Storage(intPath.c_str(), 1));
      view = storage->GetAs(kIntView);
    }
    // Done before the Phase so that only the commit is timed. The cell held 500000 & 15 = 0, so 9
    // is a real change that still fits the column's range of 0 to 15.
    columns[3](view[kIntRows / 2]) = 9;
    Phase p("commit");
    if (!storage->Commit(false)) return 1;
  }
  std::printf("  %-44s %9lld bytes\n", "file size", FileSize(intPath));

  std::printf("100,000 strings and 100,000 byte blocks of mixed sizes\n");
  {
    c4_Storage storage(itemPath.c_str(), 1);
    c4_View view = storage.GetAs(kItemView);
    std::string buffer(20000, 'x');
    {
      Phase p("write 200,000 cells");
      view.SetSize(kItemRows);
      for (int r = 0; r < kItemRows; ++r) {
        int n = ItemLength(r);
        // Cuts the shared buffer to a C string of n characters without building a new one; the 'x'
        // is put back afterwards so that the byte block below contains no stray zero.
        buffer[size_t(n)] = '\0';
        pS(view[r]) = buffer.c_str();
        buffer[size_t(n)] = 'x';
        // Takes the length of the next row, so the string and the block in one row usually differ
        // in size.
        pB(view[r]) = c4_Bytes(buffer.data(), ItemLength(r + 1));
      }
    }
    {
      Phase p("commit");
      if (!storage.Commit(false)) return 1;
    }
  }
  std::printf("  %-44s %9lld bytes\n", "file size", FileSize(itemPath));
  {
    std::unique_ptr<c4_Storage> storage;
    c4_View view;
    {
      Phase p("open (reads the file once)");
      storage.reset(new c4_Storage(itemPath.c_str(), 0));
      view = storage->GetAs(kItemView);
    }
    Phase p("read 200,000 cells");
    for (int r = 0; r < kItemRows; ++r) {
      check += (long long)std::strlen(pS(view[r]));
      check += c4_Bytes(pB(view[r])).Size();
    }
  }

  std::printf("20,000 strings of 2,000 bytes: one cell changed per commit\n");
  const std::string largePath = std::string(dir) + "/large.mk";
  LargeStringCommits(largePath);
#ifdef VD_BENCH_PEERS
  const std::string sqlitePath = std::string(dir) + "/large.sqlite",
                    lmdbPath = std::string(dir) + "/large.lmdb";
  SqliteLargeStringCommits(sqlitePath);
  LmdbLargeStringCommits(lmdbPath);
  ::unlink(sqlitePath.c_str());
  ::unlink(lmdbPath.c_str());
#endif
  ::unlink(largePath.c_str());

  std::printf("(checksum %lld)\n", check);
  ::unlink(intPath.c_str());
  ::unlink(itemPath.c_str());
  ::rmdir(dir);
  return 0;
}
