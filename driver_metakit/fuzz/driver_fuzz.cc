// libFuzzer target for the Metakit driver: the input's bytes become writes of
// graph-row cells (links, counts, flags, IDs, format rows) and view sizes on
// a small sound graph file, which is then opened and toured through the
// public interface. The file stays a sound Metakit file, so every finding is
// the driver's or the core's: any crash, hang or sanitizer report is a bug.
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "metakit_damage_tour.h"

namespace {

std::string g_file;  // in a private temporary directory
std::string g_seed;  // bytes of the seed graph file
std::string g_dir;   // that directory, removed at exit

void RemoveTemporaryDirectory() {
  std::remove(g_file.c_str());
  rmdir(g_dir.c_str());
}

bool WriteFile(const std::string& bytes) {
  std::ofstream out(g_file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bool(out);
}

// Makes the seed once. The working directory stays libFuzzer's, which
// writes the corpus and findings relative to it.
bool Setup() {
  // In memory where there is a tmpfs: every input syncs the file a few times.
  char shm[] = "/dev/shm/vd-driver-fuzz-XXXXXX";
  char tmp[] = "/tmp/vd-driver-fuzz-XXXXXX";
  char* dir = mkdtemp(shm);
  if (dir == nullptr) dir = mkdtemp(tmp);
  if (dir == nullptr) return false;
  g_dir = dir;
  g_file = g_dir + "/fuzzed.mk";
  std::atexit(RemoveTemporaryDirectory);
  if (!vd_graphtour::MakeSeedGraph(g_file.c_str())) return false;
  std::ifstream in(g_file, std::ios::binary);
  g_seed.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !g_seed.empty();
}

// A value for a cell from a kind and two bytes: mostly small numbers near
// the row range, where links and IDs do their damage, sometimes extremes.
int CellValue(int kind, uint8_t high, uint8_t low, int rows) {
  switch (kind) {
    case 0:
    case 1:
    case 2:
    case 3:
      return int(int8_t(low));
    case 4:
      return int(int16_t(high << 8 | low));
    case 5:
      return rows - 1 - (low & 7);
    case 6:
      return rows + (low & 7);
    default: {
      static const int kExtremes[] = {INT_MIN, INT_MAX, INT_MIN + 1, INT_MAX - 1,
                                      -2,      1 << 30, -(1 << 30),  0};
      return kExtremes[low & 7];
    }
  }
}

// Five bytes per change: view and kind, row, column, two value bytes.
// Kind 7 with an odd row byte resizes the view instead.
void ApplyDamage(const uint8_t* data, size_t size) {
  c4_Storage storage(g_file.c_str(), 1);
  if (!storage.Strategy().IsValid()) std::abort();
  c4_View views[vd_graphtour::kViewCount];
  std::vector<std::string> columns[vd_graphtour::kViewCount];
  for (int v = 0; v < vd_graphtour::kViewCount; ++v) {
    views[v] = storage.GetAs(vd_graphtour::kViews[v]);
    columns[v] = vd_graphtour::IntColumns(vd_graphtour::kViews[v]);
  }
  for (size_t at = 0; at + 5 <= size; at += 5) {
    const int view = data[at] % vd_graphtour::kViewCount;
    const int kind = (data[at] / vd_graphtour::kViewCount) % 8;
    c4_View& target = views[view];
    const int rows = target.GetSize();
    if (kind == 7 && (data[at + 1] & 1)) {
      target.SetSize(data[at + 4] % (rows + 8));
      continue;
    }
    // Row 255 reaches just past the end, where the layer drops writes.
    const int row = data[at + 1] == 255 || rows == 0 ? rows : data[at + 1] % rows;
    const std::vector<std::string>& names = columns[view];
    c4_IntProp column(names[data[at + 2] % names.size()].c_str());
    column(target[row]) = CellValue(kind, data[at + 3], data[at + 4], rows);
  }
  if (!storage.Commit(false)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Setup();
  if (!ready) std::abort();
  if (size > 5 * 64) return 0;  // a few dozen writes say all there is to say
  if (!WriteFile(g_seed)) std::abort();
  ApplyDamage(data, size);
  vd_graphtour::TourFile(g_file.c_str());
  return 0;
}
