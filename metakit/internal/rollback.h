// The rollback record of a commit that writes changed rows where the
// committed state holds them: the old bytes of every range it overwrites,
// with the committed state they belong to. It lies in a side file next to
// the storage (file_layer.h) and is made durable before the first of those
// writes; it is given up once the file durably shows the new state. An open
// that finds a whole record whose state the file still shows puts the old
// bytes back (a read-only open reads through them instead), so that the file
// reads as that state again. doc/commit-and-locking.md has the protocol.
#ifndef VANDREL_METAKIT_ROLLBACK_H
#define VANDREL_METAKIT_ROLLBACK_H

// Only the Metakit layer and its tests include this header: a satellite that
// does stops here.
#ifndef VD_METAKIT_INTERNALS
#error "metakit/internal/ is private to the Metakit layer: include mk4.h"
#endif

#include <cstdint>
#include <string>
#include <vector>

namespace mk_internal {

// Bytes at a file offset.
struct SavedRange {
  int64_t position;
  std::string bytes;
};

struct RollbackRecord {
  // The state the old bytes belong to: its header, its TOC (where it lies
  // and a hash of its bytes), and the file's lengths that the commit may
  // leave while that state is the one shown (before a growing commit cuts
  // its link off again, or after).
  int64_t base = 0;
  int64_t tocPosition = 0;
  int64_t tocSize = 0;
  uint64_t tocHash = 0;
  int64_t oldEnd = 0;
  int64_t newEnd = 0;
  std::vector<SavedRange> ranges;  // the old bytes

  // False unless bytes hold a whole, sound record: one cut short or torn
  // (written without a sync that succeeded) is none.
  bool Decode(const std::string& bytes);
  // Whether a file of that length, whose tail leads to that TOC, shows the
  // record's state.
  bool Shows(int64_t fileBase, int64_t fileSize, int64_t position, int64_t size,
             const std::string& tocBytes) const;
};

uint64_t HashBytes(const void* bytes, size_t size);

// Encodes a record in order, a piece at a time, so that the old bytes of a
// large range need never be held whole: the head, then each range's place
// and its bytes in pieces, then the hash: what Decode() reads.
class RecordEncoder {
 public:
  // state gives the record's state (its ranges are ignored); sizes the
  // length of each range to come. The head is in Take().
  RecordEncoder(const RollbackRecord& state, const std::vector<int64_t>& sizes);
  void BeginRange(int64_t position, int64_t size);
  void Add(const char* bytes, size_t size);
  void Finish();
  // What was encoded since the last call.
  std::string Take();
  // Where the next byte lies in the record.
  int64_t Offset() const { return offset_; }

 private:
  void Put(uint64_t value);
  void Emit(const char* bytes, size_t size);
  std::string out_;
  uint64_t hash_;
  int64_t offset_ = 0;
};

// Copies into out (the file's bytes at position) what the ranges hold there.
void Overlay(const std::vector<SavedRange>& ranges, int64_t position, void* out, size_t size);

}  // namespace mk_internal

#endif  // VANDREL_METAKIT_ROLLBACK_H
