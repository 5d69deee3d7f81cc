// The rollback record's encoding (see internal/rollback.h): a tag, the
// record's length, the state, the ranges, and a hash of all of it, so that
// a record cut short or torn by a crash reads as none. Numbers are 8 bytes,
// least significant first.
#include "internal/rollback.h"

#include <algorithm>
#include <cstring>

namespace mk_internal {

namespace {

// Eight characters with no closing null, so sizeof kTag is 8 and serves as the tag's length when
// writing and when reading.
constexpr char kTag[8] = {'V', 'D', 'R', 'O', 'L', 'L', 'B', '1'};
constexpr size_t kNumbers = 8;  // length, base, TOC position, size, hash, two ends, ranges

void Put(std::string* out, uint64_t value) {
  for (int k = 0; k < 8; ++k) out->push_back(char(uint8_t(value >> (8 * k))));
}

// Reads 8 bytes from `at` without a bounds check, so Decode checks the room first. The uint8_t
// cast keeps a byte such as 0xff from sign-extending over the higher ones.
uint64_t Get(const std::string& in, size_t at) {
  uint64_t value = 0;
  for (int k = 0; k < 8; ++k) value |= uint64_t(uint8_t(in[at + size_t(k)])) << (8 * k);
  return value;
}

// FNV-1a, 64 bits, over bytes in turn.
constexpr uint64_t kHashStart = 0xcbf29ce484222325ull;

// Continues from a given hash, so pieces hashed in turn give the hash of the pieces joined. The
// encoder hashes piecewise what Decode checks in one pass.
uint64_t HashMore(uint64_t hash, const void* bytes, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < size; ++i) hash = (hash ^ p[i]) * 0x100000001b3ull;
  return hash;
}

}  // namespace

uint64_t HashBytes(const void* bytes, size_t size) { return HashMore(kHashStart, bytes, size); }

RecordEncoder::RecordEncoder(const RollbackRecord& state, const std::vector<int64_t>& sizes)
    : hash_(kHashStart) {
  // The length stands before the data, so the sizes must be known up front. Ranges of 10 and 20
  // bytes give 8 + 64 + 8 = 80, then 26 and 36: 142. The ranges written later must come to the
  // same count and total, or Decode refuses the record.
  uint64_t length = sizeof kTag + 8 * kNumbers + 8;
  for (int64_t size : sizes) length += 16 + uint64_t(size);
  Emit(kTag, sizeof kTag);
  Put(length);
  Put(uint64_t(state.base));
  Put(uint64_t(state.tocPosition));
  Put(uint64_t(state.tocSize));
  Put(state.tocHash);
  Put(uint64_t(state.oldEnd));
  Put(uint64_t(state.newEnd));
  Put(uint64_t(sizes.size()));
}

void RecordEncoder::BeginRange(int64_t position, int64_t size) {
  Put(uint64_t(position));
  Put(uint64_t(size));
}

void RecordEncoder::Add(const char* bytes, size_t size) { Emit(bytes, size); }

// The hash is appended to out_ directly, not through Emit, because it covers what precedes it and
// not itself.
void RecordEncoder::Finish() {
  std::string hash;
  ::mk_internal::Put(&hash, hash_);
  out_ += hash;
  offset_ += 8;
}

// Empties out_ but leaves hash_ and offset_ running, so a long record can be taken in pieces.
std::string RecordEncoder::Take() {
  std::string taken;
  taken.swap(out_);
  return taken;
}

void RecordEncoder::Put(uint64_t value) {
  std::string bytes;
  ::mk_internal::Put(&bytes, value);
  Emit(bytes.data(), bytes.size());
}

void RecordEncoder::Emit(const char* bytes, size_t size) {
  out_.append(bytes, size);
  hash_ = HashMore(hash_, bytes, size);
  offset_ += int64_t(size);
}

bool RollbackRecord::Decode(const std::string& in) {
  const size_t head = sizeof kTag + 8 * kNumbers;
  if (in.size() < head + 8 || std::memcmp(in.data(), kTag, sizeof kTag) != 0) return false;
  const uint64_t length = Get(in, sizeof kTag);
  // Checked before the hash is read at length - 8. Bytes past the stated length are ignored.
  if (length < head + 8 || length > in.size()) return false;
  if (Get(in, size_t(length) - 8) != HashBytes(in.data(), size_t(length) - 8)) return false;
  const size_t end = size_t(length) - 8;
  size_t at = sizeof kTag + 8;
  auto next = [&in, &at] {
    const uint64_t value = Get(in, at);
    at += 8;
    return value;
  };
  base = int64_t(next());
  tocPosition = int64_t(next());
  tocSize = int64_t(next());
  tocHash = next();
  oldEnd = int64_t(next());
  newEnd = int64_t(next());
  const uint64_t count = next();
  ranges.clear();
  for (uint64_t i = 0; i < count; ++i) {
    // Both at and end are 72 or more here, and at passes no byte before a check, so the unsigned
    // difference cannot wrap. A count too large for the data ends here.
    if (end - at < 16) return false;
    const int64_t position = int64_t(next());
    const uint64_t size = next();
    if (position < 0 || size > end - at) return false;
    ranges.push_back(SavedRange{position, in.substr(at, size_t(size))});
    at += size_t(size);
  }
  return at == end;
}

// Either end is accepted, since the file may have been left at its old size or its new one.
bool RollbackRecord::Shows(int64_t fileBase, int64_t fileSize, int64_t position, int64_t size,
                           const std::string& tocBytes) const {
  return fileBase == base && position == tocPosition && size == tocSize &&
         (fileSize == oldEnd || fileSize == newEnd) &&
         HashBytes(tocBytes.data(), tocBytes.size()) == tocHash;
}

void Overlay(const std::vector<SavedRange>& ranges, int64_t position, void* out, size_t size) {
  char* bytes = static_cast<char*>(out);
  const int64_t end = position + int64_t(size);
  for (const SavedRange& r : ranges) {
    const int64_t from = std::max(position, r.position);
    const int64_t to = std::min(end, r.position + int64_t(r.bytes.size()));
    // A read of 50 bytes at 100 and a range of 10 at 120 give from 120, to 130: ten bytes go to
    // offset 20. Without overlap from >= to, and nothing is copied.
    if (from < to) std::memcpy(bytes + (from - position), r.bytes.data() + (from - r.position),
                               size_t(to - from));
  }
}

}  // namespace mk_internal
