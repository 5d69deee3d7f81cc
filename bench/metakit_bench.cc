// metakit_bench: timing of the Metakit layer on its own. Prints the time of
// each phase (write, commit, reopen, read) and the file sizes, for 1,000,000
// rows of 9 int columns, 100,000 strings and byte blocks of mixed sizes, and a
// commit after one cell of the big view changed. Files go to a temporary
// directory that is removed at the end.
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

namespace {

using Clock = std::chrono::steady_clock;

class Phase {
 public:
  explicit Phase(const char* name) : name_(name), start_(Clock::now()) {}
  ~Phase() {
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start_).count();
    std::printf("  %-44s %9.1f ms\n", name_, ms);
  }

 private:
  const char* name_;
  Clock::time_point start_;
};

long long FileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}

const int kIntRows = 1000000;
const int kItemRows = 100000;
const char* const kIntView = "big[c0:I,c1:I,c2:I,c3:I,c4:I,c5:I,c6:I,c7:I,c8:I]";
const char* const kItemView = "items[s:S,b:B]";

// Values of every width, so that the columns come out at 1 to 32 bits.
int IntValue(int row, int column) {
  switch (column) {
    case 0: return row;
    case 1: return row & 1;
    case 2: return row & 3;
    case 3: return row & 15;
    case 4: return int8_t(row);
    case 5: return int16_t(row * 7);
    case 6: return row * 2654435761u > 0x80000000u ? -row : row;
    case 7: return 0;
    default: return row % 1000;
  }
}

// Mostly short items, some around the size limit, a few large ones.
int ItemLength(int row) {
  unsigned h = unsigned(row) * 2654435761u;
  if (h % 100 == 0) return 12000 + int(h % 5000);
  if (h % 10 == 0) return 100 + int(h % 900);
  return int(h % 40);
}

}  // namespace

int main(int argc, char**) {
  vd_bench::NoArguments(argc, "metakit_bench (no arguments)");
  char pattern[] = "/tmp/metakit_bench_XXXXXX";
  const char* dir = ::mkdtemp(pattern);
  if (!dir) return 1;
  const std::string intPath = std::string(dir) + "/ints.mk", itemPath = std::string(dir) + "/items.mk";
  c4_IntProp columns[9] = {c4_IntProp("c0"), c4_IntProp("c1"), c4_IntProp("c2"), c4_IntProp("c3"), c4_IntProp("c4"),
                           c4_IntProp("c5"), c4_IntProp("c6"), c4_IntProp("c7"), c4_IntProp("c8")};
  c4_StringProp pS("s");
  c4_BytesProp pB("b");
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
        buffer[size_t(n)] = '\0';
        pS(view[r]) = buffer.c_str();
        buffer[size_t(n)] = 'x';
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

  std::printf("(checksum %lld)\n", check);
  ::unlink(intPath.c_str());
  ::unlink(itemPath.c_str());
  ::rmdir(dir);
  return 0;
}
