// The on-disk format of a storage file: marks, varints, column references and
// the adaptive-width integer encoding. Shared by the reader and the writer;
// every function here checks its bounds and never reads outside its buffer.
// The layout, byte by byte: doc/storage-file.md.
//
// Sharing a file: the format has no place for locks, so they are advisory
// locks on bytes past the end of any storage (file_lock.h says what they
// promise): one writer per file, readers that read one committed state whole
// while another storage commits, and commits that write only over the state
// they know. Programs that do not take the locks are not stopped; a commit
// finds their changes and refuses to write over them.
#ifndef VANDREL_METAKIT_MK_FORMAT_H
#define VANDREL_METAKIT_MK_FORMAT_H

// Only the Metakit layer and its tests include this header: a satellite that
// does stops here.
#ifndef VD_METAKIT_INTERNALS
#error "metakit/internal/ is private to the Metakit layer: include mk4.h"
#endif

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mk_internal {

constexpr int kMarkSize = 8;
constexpr int kTailSize = 2 * kMarkSize;            // skip mark + commit mark
constexpr uint8_t kHeaderLittle[2] = {0x4A, 0x4C};  // "JL"
constexpr uint8_t kHeaderBig[2] = {0x4C, 0x4A};     // "LJ"
constexpr uint8_t kHeaderFixed = 0x1A;
constexpr uint8_t kHeaderFlagsRefused = 0x40;  // with this bit the header is not one
constexpr uint8_t kMarkTag = 0x80;             // skip and commit marks
constexpr uint8_t kAltSkipFirst = 0x90;        // 90..9F: skip marks, accepted only
constexpr uint8_t kAltSkipLast = 0x9F;
constexpr int64_t kMaxPosition = 0x7FFFFFFF;  // positions and the file stay below 2^31
constexpr int64_t kMaxTocLength = 0xFFFFFF;   // 3-byte length in the commit mark
constexpr int kMaxVarintGroups = 5;
// Rows per view accepted from a file: as many as a view holds (its size is an
// int), so every file this layer writes reads back. A view of default columns
// takes no bytes on disk however many rows it has; what the reader keeps in
// memory is bounded by the file's size, not by this count.
constexpr int64_t kMaxRows = INT32_MAX;

// Items longer than this, or longer than kMemoSmall and than
// kMemoBudget / (rows + 1), are stored as columns of their own.
constexpr int64_t kMemoAlways = 10000;
constexpr int64_t kMemoSmall = 100;
constexpr int64_t kMemoBudget = 1000000;

inline bool IsLargeItem(int64_t length, int64_t rows) {
  return length > kMemoAlways || (length > kMemoSmall && length > kMemoBudget / (rows + 1));
}

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr bool kHostBigEndian = true;
#else
constexpr bool kHostBigEndian = false;
#endif

inline uint32_t LoadBE32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline void StoreBE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// The three kinds of 8-byte mark at the end of a storage.
struct Mark {
  enum Kind { kOther, kSkip, kCommit } kind = kOther;
  int64_t offset = 0;     // skip: bytes jumped back; commit: TOC position
  int64_t tocLength = 0;  // commit only
};
Mark DecodeMark(const uint8_t* p);
void EncodeSkipMark(uint8_t* p, int64_t offset);
void EncodeCommitMark(uint8_t* p, int64_t tocLength, int64_t tocPosition);
// Byte order of a valid header, or false when p is not one.
bool DecodeHeader(const uint8_t* p, bool* bigEndian);
void EncodeHeader(uint8_t* p, bool bigEndian, int64_t storageSize);

// Where the last committed state of a file is. Found only when the mark chain
// from the end of the file leads to a commit mark and a sound header.
struct CommitLocation {
  bool found = false;
  // No commit yet, but the walk ended on a header at offset 0: a storage
  // whose first commit has begun (see the commit's first step).
  bool emptyAtHeader = false;
  int64_t base = 0;         // file offset of the header
  int64_t tocPosition = 0;  // relative to base
  int64_t tocLength = 0;
  bool bigEndian = false;
  std::vector<int64_t> chainMarks;  // file offsets of every mark the chain passed
};
// readMark(fileOffset, out8) reads 8 bytes; false on a read error.
template <typename ReadMark>
CommitLocation FindCommit(int64_t fileSize, ReadMark readMark);

// Reads varints and column references from a byte range, refusing anything
// that runs past its end or breaks the limits of the format.
class ByteReader {
 public:
  ByteReader(const uint8_t* begin, size_t size) : pos_(begin), end_(begin + size) {}
  bool Varint(int64_t* value);                 // any sign
  bool Count(int64_t* value);                  // non-negative
  bool Ref(int64_t* size, int64_t* position);  // position 0 when size is 0
  bool Bytes(size_t n, const uint8_t** out);
  bool AtEnd() const { return pos_ == end_; }

 private:
  const uint8_t* pos_;
  const uint8_t* end_;
};

void AppendVarint(std::string* out, int64_t value);
void AppendRef(std::string* out, int64_t size, int64_t position);

// Adaptive-width integer columns.
// The width of a column of `rows` values stored in `size` bytes, or -1 when no
// width gives that size.
int WidthFromSize(int64_t rows, int64_t size);
// The stored size of `rows` values of width `width` (padded for short columns
// so that WidthFromSize gives the width back).
int64_t SizeForWidth(int64_t rows, int width);
// The smallest width that holds every value in [minValue, maxValue].
int WidthForRange(int32_t minValue, int32_t maxValue);
// Decodes rows values; the caller has checked size against the width.
void UnpackInts(const uint8_t* data, int64_t rows, int width, bool bigEndian, int32_t* out);
// Encodes rows values (values beyond `count` are 0) with the smallest width.
void PackInts(const int32_t* values, int64_t count, int64_t rows, bool bigEndian, std::string* out);
// Encodes count values that fit width (1 to 32) into p, which holds
// (count * width + 7) / 8 zeroed bytes.
void PackIntsAtWidth(const int32_t* values, int64_t count, int width, bool bigEndian, uint8_t* p);

// ---- template definitions ----

template <typename ReadMark>
CommitLocation FindCommit(int64_t fileSize, ReadMark readMark) {
  CommitLocation result;
  int64_t pos = fileSize;
  uint8_t mark[kMarkSize];
  while (pos >= kMarkSize) {
    if (!readMark(pos - kMarkSize, mark)) return result;
    result.chainMarks.push_back(pos - kMarkSize);
    bool big = false;
    if (pos == kMarkSize && DecodeHeader(mark, &big)) {
      result.emptyAtHeader = true;
      result.bigEndian = big;
      return result;
    }
    Mark m = DecodeMark(mark);
    if (m.kind == Mark::kSkip) {
      pos = (pos - kMarkSize) - m.offset;
      continue;
    }
    if (m.kind != Mark::kCommit) return result;
    int64_t skipAt = pos - kTailSize;
    if (skipAt < 0 || !readMark(skipAt, mark)) return result;
    Mark skip = DecodeMark(mark);
    if (skip.kind != Mark::kSkip) return result;
    int64_t base = skipAt - skip.offset;
    if (base < 0 || !readMark(base, mark)) return result;
    if (!DecodeHeader(mark, &big)) return result;
    result.chainMarks.push_back(skipAt);
    result.found = true;
    result.base = base;
    result.tocPosition = m.offset;
    result.tocLength = m.tocLength;
    result.bigEndian = big;
    return result;
  }
  return result;
}

}  // namespace mk_internal

#endif  // VANDREL_METAKIT_MK_FORMAT_H
