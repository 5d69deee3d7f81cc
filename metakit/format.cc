// Encoding and decoding of marks, varints and adaptive-width integer columns.
// Pure functions over byte buffers: no I/O, no allocation beyond the output
// strings, no reads outside the given ranges.
#include "internal/mk_format.h"

#include <cstring>

namespace mk_internal {

// Bytes 1 to 3 hold a 24-bit length and bytes 4 to 7 an offset, both big-endian. An offset of zero
// or below, or an unknown tag, returns the Mark as constructed, with no field set.
Mark DecodeMark(const uint8_t* p) {
  Mark m;
  int64_t value = int32_t(LoadBE32(p + 4));  // signed: a set top bit is not > 0
  if (value <= 0) return m;
  uint32_t length = (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
  // A zero length is all that tells a skip from a commit under the same tag, so a commit mark
  // needs a nonzero TOC length to be read back as one.
  if (p[0] == kMarkTag && length == 0) {
    m.kind = Mark::kSkip;
    m.offset = value;
  } else if (p[0] == kMarkTag) {
    m.kind = Mark::kCommit;
    m.offset = value;
    m.tocLength = length;
  } else if (p[0] >= kAltSkipFirst && p[0] <= kAltSkipLast) {
    // The alternative tags mean a skip whatever bytes 1 to 3 hold.
    m.kind = Mark::kSkip;
    m.offset = value;
  }
  return m;
}

void EncodeSkipMark(uint8_t* p, int64_t offset) {
  p[0] = kMarkTag;
  p[1] = p[2] = p[3] = 0;
  StoreBE32(p + 4, uint32_t(offset));
}

// Only the low 24 bits of tocLength are kept, so it must lie in 1 to 2^24 - 1 for DecodeMark to
// return it unchanged.
void EncodeCommitMark(uint8_t* p, int64_t tocLength, int64_t tocPosition) {
  p[0] = kMarkTag;
  p[1] = uint8_t(tocLength >> 16);
  p[2] = uint8_t(tocLength >> 8);
  p[3] = uint8_t(tocLength);
  StoreBE32(p + 4, uint32_t(tocPosition));
}

// Leaves *bigEndian untouched on refusal, and doesn't look at the size in bytes 4 to 7.
bool DecodeHeader(const uint8_t* p, bool* bigEndian) {
  if (p[2] != kHeaderFixed || (p[3] & kHeaderFlagsRefused) != 0) return false;
  if (p[0] == kHeaderLittle[0] && p[1] == kHeaderLittle[1]) {
    *bigEndian = false;
    return true;
  }
  if (p[0] == kHeaderBig[0] && p[1] == kHeaderBig[1]) {
    *bigEndian = true;
    return true;
  }
  return false;
}

// bigEndian selects just the magic; the size field is big-endian either way.
void EncodeHeader(uint8_t* p, bool bigEndian, int64_t storageSize) {
  const uint8_t* magic = bigEndian ? kHeaderBig : kHeaderLittle;
  p[0] = magic[0];
  p[1] = magic[1];
  p[2] = kHeaderFixed;
  p[3] = 0;
  StoreBE32(p + 4, uint32_t(storageSize));
}

// Groups of 7 bits, highest first, with the top bit set on the last byte. 300 is 02 AC: 2 * 128 +
// 44. On failure *value is unchanged, but bytes already consumed stay consumed.
bool ByteReader::Varint(int64_t* value) {
  if (pos_ == end_) return false;
  bool negative = false;
  // A leading zero byte can mark a negative because AppendVarint never starts a number with an
  // empty group: zero itself is 80, and -1 is 00 80.
  if (*pos_ == 0) {
    negative = true;
    ++pos_;
  }
  int64_t v = 0;
  for (int groups = 0;; ++groups) {
    if (pos_ == end_ || groups == kMaxVarintGroups) return false;
    uint8_t b = *pos_++;
    v = v * 128 + (b & 0x7F);
    // Checked after each group, so v stays small enough that the next multiplication can't
    // overflow.
    if (v > kMaxPosition) return false;
    if (b & 0x80) break;
  }
  *value = negative ? ~v : v;
  return true;
}

bool ByteReader::Count(int64_t* value) { return Varint(value) && *value >= 0; }

// Mirrors AppendRef: an empty column has no position in the stream, so reading one would swallow
// the next field.
bool ByteReader::Ref(int64_t* size, int64_t* position) {
  *position = 0;
  if (!Count(size)) return false;
  return *size == 0 || Count(position);
}

bool ByteReader::Bytes(size_t n, const uint8_t** out) {
  // Compares with the bytes left rather than forming pos_ + n, which could point past the buffer
  // for a large n. *out points into the reader's buffer; nothing is copied.
  if (size_t(end_ - pos_) < n) return false;
  *out = pos_;
  pos_ += n;
  return true;
}

void AppendVarint(std::string* out, int64_t value) {
  if (value < 0) {
    out->push_back(0);
    // The complement, unlike negation, can't overflow for the smallest int64_t.
    value = ~value;
  }
  char groups[10];
  int n = 0;
  do {
    groups[n++] = char(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  groups[0] = char(groups[0] | 0x80);  // the last byte written carries the stop bit
  while (n > 0) out->push_back(groups[--n]);
}

void AppendRef(std::string* out, int64_t size, int64_t position) {
  AppendVarint(out, size);
  if (size > 0) AppendVarint(out, position);
}

namespace {

// Widths of short columns, by rows (1..7) and size (1..6); 0: impossible.
constexpr int kShortWidths[7][6] = {
    {8, 16, 1, 32, 2, 4}, {4, 8, 1, 16, 2, 0}, {2, 4, 8, 1, 0, 16}, {2, 4, 0, 8, 1, 0},
    {1, 2, 4, 0, 8, 0},   {1, 2, 4, 0, 0, 8},  {1, 2, 0, 4, 0, 0},
};

// Sizes of 1 to 4 rows, by width index (1, 2, 4, 8, 16, 32).
constexpr int kShortSizes[4][6] = {
    {3, 5, 6, 1, 2, 4}, {3, 5, 1, 2, 4, 8}, {4, 1, 2, 3, 6, 12}, {5, 1, 2, 4, 8, 16}};

int WidthIndex(int width) {
  switch (width) {
    case 1:
      return 0;
    case 2:
      return 1;
    case 4:
      return 2;
    case 8:
      return 3;
    case 16:
      return 4;
    case 32:
      return 5;
    default:
      return -1;
  }
}

}  // namespace

// Finds a column's bit width from its row count and byte size alone. Returns 0 for an empty column
// (all values zero) and -1 for a size that fits no width.
int WidthFromSize(int64_t rows, int64_t size) {
  if (size == 0) return 0;
  if (rows <= 0) return -1;
  if (rows <= 7 && size <= 6) {
    int w = kShortWidths[rows - 1][size - 1];
    return w == 0 ? -1 : w;
  }
  // From 8 rows on, rounding down undoes the padding of the last byte: 9 rows of 2 bits take 3
  // bytes, and 24 / 9 gives 2 again.
  int64_t w = (8 * size) / rows;
  // The cap at 64 comes before the cast, so a huge quotient can't wrap into a valid width.
  return WidthIndex(int(w > 64 ? 64 : w)) < 0 ? -1 : int(w);
}

int64_t SizeForWidth(int64_t rows, int width) {
  if (width == 0 || rows == 0) return 0;
  // For so few rows, rounding up would give several widths the same size: one row of 1, 2, 4 or 8
  // bits would take 1 byte. The table assigns distinct sizes instead (3, 5, 6 and 1), the extra
  // bytes being padding.
  if (rows <= 4) return kShortSizes[rows - 1][WidthIndex(width)];
  return (rows * width + 7) / 8;
}

// Widths below 8 are unpacked unsigned and the others sign-extended, so -1..0 needs 8 bits, and
// 0..200 needs 16.
int WidthForRange(int32_t minValue, int32_t maxValue) {
  if (minValue == 0 && maxValue == 0) return 0;
  if (minValue >= 0) {
    if (maxValue <= 1) return 1;
    if (maxValue <= 3) return 2;
    if (maxValue <= 15) return 4;
  }
  if (minValue >= -128 && maxValue <= 127) return 8;
  if (minValue >= -32768 && maxValue <= 32767) return 16;
  return 32;
}

namespace {

// Sub-byte widths a whole byte at a time, with the width known to the
// compiler: the per-value division and shift by a variable were most of a
// commit's encoding time.
template <int kWidth>
void UnpackSmall(const uint8_t* data, int64_t rows, int32_t* out) {
  // The first value sits in the lowest bits: at width 2, byte 0x31 unpacks to 1, 0, 3, 0.
  constexpr int kPerByte = 8 / kWidth;
  constexpr uint32_t kMask = (1u << kWidth) - 1;
  const int64_t full = rows / kPerByte;
  for (int64_t b = 0; b < full; ++b) {
    const uint32_t byte = data[b];
    for (int k = 0; k < kPerByte; ++k)
      out[b * kPerByte + k] = int32_t((byte >> (k * kWidth)) & kMask);
  }
  // The last, partly filled byte is handled value by value, so nothing is written past out[rows -
  // 1].
  for (int64_t r = full * kPerByte; r < rows; ++r)
    out[r] = int32_t((uint32_t(data[r / kPerByte]) >> ((r % kPerByte) * kWidth)) & kMask);
}

// Values are known to lie in [0, 2^kWidth); p is zeroed.
template <int kWidth>
void PackSmall(const int32_t* values, int64_t count, uint8_t* p) {
  constexpr int kPerByte = 8 / kWidth;
  const int64_t full = count / kPerByte;
  for (int64_t b = 0; b < full; ++b) {
    uint32_t byte = 0;
    for (int k = 0; k < kPerByte; ++k) byte |= uint32_t(values[b * kPerByte + k]) << (k * kWidth);
    p[b] = uint8_t(byte);
  }
  // These values are ORed in, which is why the bytes must start out zero.
  for (int64_t r = full * kPerByte; r < count; ++r)
    p[r / kPerByte] = uint8_t(p[r / kPerByte] | (uint32_t(values[r]) << ((r % kPerByte) * kWidth)));
}

}  // namespace

void UnpackInts(const uint8_t* data, int64_t rows, int width, bool bigEndian, int32_t* out) {
  switch (width) {
    case 0:
      // Width 0 stores no bytes, so data isn't read.
      std::memset(out, 0, size_t(rows) * sizeof(int32_t));
      return;
    case 1:
      UnpackSmall<1>(data, rows, out);
      return;
    case 2:
      UnpackSmall<2>(data, rows, out);
      return;
    case 4:
      UnpackSmall<4>(data, rows, out);
      return;
    case 8:
      for (int64_t r = 0; r < rows; ++r) out[r] = int8_t(data[r]);
      return;
    case 16:
      for (int64_t r = 0; r < rows; ++r) {
        const uint8_t* p = data + 2 * r;
        uint16_t v = bigEndian ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
        out[r] = int16_t(v);
      }
      return;
    case 32:
      if (bigEndian == kHostBigEndian) {
        std::memcpy(out, data, size_t(rows) * 4);  // the machine's order: one copy
        return;
      }
      for (int64_t r = 0; r < rows; ++r) {
        const uint8_t* p = data + 4 * r;
        out[r] = int32_t(bigEndian ? LoadBE32(p)
                                   : uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                                         uint32_t(p[3]) << 24);
      }
      return;
  }
}

// Appends a column of rows values, of which the first count are given and the rest read back as
// zero; rows must be at least count. Values 1, 0, 3 with rows 3 need width 2 and append the single
// byte 0x31.
void PackInts(const int32_t* values, int64_t count, int64_t rows, bool bigEndian,
              std::string* out) {
  // Starting both bounds at zero keeps the zero-filled rows within the chosen range.
  int32_t lo = 0, hi = 0;
  for (int64_t r = 0; r < count; ++r) {
    if (values[r] < lo) lo = values[r];
    if (values[r] > hi) hi = values[r];
  }
  const int width = WidthForRange(lo, hi);
  const size_t start = out->size();
  out->resize(start + size_t(SizeForWidth(rows, width)), '\0');
  if (width > 0 && count > 0)
    PackIntsAtWidth(values, count, width, bigEndian, reinterpret_cast<uint8_t*>(&(*out)[start]));
}

// Doesn't check that values fit: 8 and 16 bits drop the high bits, while a narrower width would
// spill into neighbouring values.
void PackIntsAtWidth(const int32_t* values, int64_t count, int width, bool bigEndian, uint8_t* p) {
  switch (width) {
    case 0:
      return;
    case 1:
      PackSmall<1>(values, count, p);
      return;
    case 2:
      PackSmall<2>(values, count, p);
      return;
    case 4:
      PackSmall<4>(values, count, p);
      return;
    case 8:
      for (int64_t r = 0; r < count; ++r) p[r] = uint8_t(values[r]);
      return;
    case 16:
      if (bigEndian == kHostBigEndian) {
        for (int64_t r = 0; r < count; ++r) {
          uint16_t v = uint16_t(values[r]);
          // memcpy because p may be at an odd address, wherever the output string happened to end.
          std::memcpy(p + 2 * r, &v, 2);
        }
        return;
      }
      for (int64_t r = 0; r < count; ++r) {
        uint16_t v = uint16_t(values[r]);
        p[2 * r + (bigEndian ? 0 : 1)] = uint8_t(v >> 8);
        p[2 * r + (bigEndian ? 1 : 0)] = uint8_t(v);
      }
      return;
    case 32:
      if (bigEndian == kHostBigEndian) {
        std::memcpy(p, values, size_t(count) * 4);
        return;
      }
      for (int64_t r = 0; r < count; ++r) {
        uint32_t v = uint32_t(values[r]);
        uint8_t* q = p + 4 * r;
        if (bigEndian) {
          StoreBE32(q, v);
        } else {
          q[0] = uint8_t(v), q[1] = uint8_t(v >> 8), q[2] = uint8_t(v >> 16),
          q[3] = uint8_t(v >> 24);
        }
      }
      return;
  }
}

}  // namespace mk_internal
