// Memory for whole int and double blocks read from the file. Changes in a
// large graph read one block here, one there, each into fresh memory, and
// the page faults of fresh memory cost more than the read itself. Blocks of
// 4 and 8 KB are taken from runs of pages mapped with their page tables
// made in one go; a run is given back to the system once none of its blocks
// is in use. Other sizes, and every failure here, are left to malloc.
#include <sys/mman.h>

#include <cstdint>
#include <map>
#include <mutex>

#include "internal/mk_columns.h"

namespace mk_internal {

namespace {

constexpr size_t kRunBytes = 64 * 1024;

#ifdef MAP_POPULATE
constexpr int kMapFlags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE;
#else
constexpr int kMapFlags = MAP_PRIVATE | MAP_ANONYMOUS;
#endif

class LoadedCellRuns {
 public:
  void* Take(size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    Run*& open = open_[Kind(bytes)];
    if (open == nullptr) {
      void* mapped = mmap(nullptr, kRunBytes, PROT_READ | PROT_WRITE, kMapFlags, -1, 0);
      if (mapped == MAP_FAILED) return nullptr;
      try {
        Run& run = runs_[reinterpret_cast<uintptr_t>(mapped)];
        run.start = reinterpret_cast<uintptr_t>(mapped);
        run.slotBytes = bytes;
        Open(&run);
      } catch (const std::bad_alloc&) {
        munmap(mapped, kRunBytes);
        return nullptr;
      }
    }
    Run* run = open;
    unsigned slot = 0;
    while (run->used >> slot & 1) ++slot;
    run->used |= 1u << slot;
    if (run->used == Full(*run)) Close(run);
    return reinterpret_cast<void*>(run->start + slot * run->slotBytes);
  }

  // Allocates nothing: called where blocks are freed.
  bool Release(void* cells) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(cells);
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = runs_.upper_bound(at);
    if (found == runs_.begin()) return false;
    --found;
    Run& run = found->second;
    if (at >= run.start + kRunBytes) return false;
    if (run.used == Full(run)) Open(&run);
    run.used &= ~(1u << ((at - run.start) / run.slotBytes));
    if (run.used == 0) {
      Close(&run);
      munmap(reinterpret_cast<void*>(run.start), kRunBytes);
      runs_.erase(found);
    }
    return true;
  }

 private:
  // A run of blocks of one size; the runs with a free block are linked.
  struct Run {
    uintptr_t start = 0;
    size_t slotBytes = 0;
    uint32_t used = 0;  // a bit per block
    Run* previous = nullptr;
    Run* next = nullptr;
  };
  static int Kind(size_t bytes) { return bytes == 4096 ? 0 : 1; }
  static uint32_t Full(const Run& run) {
    const size_t slots = kRunBytes / run.slotBytes;
    return slots >= 32 ? ~0u : (1u << slots) - 1;
  }
  void Open(Run* run) {
    Run*& head = open_[Kind(run->slotBytes)];
    run->previous = nullptr;
    run->next = head;
    if (head) head->previous = run;
    head = run;
  }
  void Close(Run* run) {
    Run*& head = open_[Kind(run->slotBytes)];
    if (run->previous)
      run->previous->next = run->next;
    else if (head == run)
      head = run->next;
    if (run->next) run->next->previous = run->previous;
    run->previous = run->next = nullptr;
  }

  std::mutex mutex_;
  std::map<uintptr_t, Run> runs_;  // by start; nodes never move
  Run* open_[2] = {nullptr, nullptr};
};

LoadedCellRuns& Runs() {
  static LoadedCellRuns* runs = new LoadedCellRuns();  // outlives every storage
  return *runs;
}

}  // namespace

void* TakeLoadedCells(size_t bytes) {
  if (bytes != 4096 && bytes != 8192) return nullptr;
  return Runs().Take(bytes);
}

bool ReleaseLoadedCells(void* cells) { return cells != nullptr && Runs().Release(cells); }

}  // namespace mk_internal
