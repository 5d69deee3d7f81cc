// base64.cc: the base64 codec. The encoder writes RFC 4648 text with a line
// feed after every 72 characters; the decoder skips blanks and refuses any
// other character outside the alphabet and any misplaced pad, so that damaged
// text is an error rather than silently different bytes.
#include "vd_base64.h"

#include <limits.h>
#include <stdlib.h>

#include <cstddef>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kPad = '=';
const int kLineLength = 72;

// Decoding table value for bytes outside the alphabet; '=' is kPadValue.
const unsigned char kInvalid = 0x80;
const unsigned char kPadValue = 0x40;

struct DecodeTable {
  unsigned char value[256];
  constexpr DecodeTable() : value() {
    for (int i = 0; i < 256; i++) value[i] = kInvalid;
    for (int i = 0; i < 64; i++) value[static_cast<unsigned char>(kAlphabet[i])] = i;
    value[static_cast<unsigned char>(kPad)] = kPadValue;
  }
};
// Built at compile time: no first-call race between threads.
constexpr DecodeTable kDecode;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

extern "C" char* base64_encode(const unsigned char* bytes, int length) {
  if (length < 0 || (length > 0 && bytes == nullptr)) return nullptr;
  size_t groups = (static_cast<size_t>(length) + 2) / 3;
  size_t characters = 4 * groups;
  char* text = static_cast<char*>(malloc(characters + characters / kLineLength + 1));
  if (text == nullptr) return nullptr;
  char* out = text;
  size_t written = 0;
  auto put = [&](char c) {
    *out++ = c;
    if (++written % kLineLength == 0) *out++ = '\n';
  };
  for (size_t i = 0; i < static_cast<size_t>(length); i += 3) {
    size_t left = static_cast<size_t>(length) - i;
    unsigned b0 = bytes[i];
    unsigned b1 = left > 1 ? bytes[i + 1] : 0;
    unsigned b2 = left > 2 ? bytes[i + 2] : 0;
    put(kAlphabet[b0 >> 2]);
    put(kAlphabet[((b0 & 3) << 4) | (b1 >> 4)]);
    put(left > 1 ? kAlphabet[((b1 & 15) << 2) | (b2 >> 6)] : kPad);
    put(left > 2 ? kAlphabet[b2 & 63] : kPad);
  }
  *out = '\0';
  return text;
}

extern "C" unsigned char* base64_decode(const char* text, int* length) {
  if (text == nullptr) text = "";
  size_t count = 0;
  for (const char* p = text; *p; p++)
    if (!IsBlank(*p)) count++;
  if (count % 4 != 0) return nullptr;
  size_t capacity = count / 4 * 3;
  if (capacity > static_cast<size_t>(INT_MAX)) return nullptr;
  // One byte more than needed so that an empty result is still a buffer.
  unsigned char* bytes = static_cast<unsigned char*>(malloc(capacity + 1));
  if (bytes == nullptr) return nullptr;

  unsigned char* out = bytes;
  unsigned char group[4];
  int filled = 0;
  bool ended = false;  // a group with a pad was seen: nothing may follow it
  for (const char* p = text; *p; p++) {
    if (IsBlank(*p)) continue;
    unsigned char v = kDecode.value[static_cast<unsigned char>(*p)];
    if (v == kInvalid || ended) {
      free(bytes);
      return nullptr;
    }
    group[filled++] = v;
    if (filled < 4) continue;
    filled = 0;
    // Pads may stand only third and fourth ("xx==") or fourth ("xxx=").
    bool pad2 = group[2] == kPadValue, pad3 = group[3] == kPadValue;
    if (group[0] == kPadValue || group[1] == kPadValue || (pad2 && !pad3)) {
      free(bytes);
      return nullptr;
    }
    *out++ = static_cast<unsigned char>((group[0] << 2) | (group[1] >> 4));
    if (!pad2) *out++ = static_cast<unsigned char>((group[1] << 4) | (group[2] >> 2));
    if (!pad3) *out++ = static_cast<unsigned char>((group[2] << 6) | group[3]);
    ended = pad3;
  }
  if (length) *length = static_cast<int>(out - bytes);
  return bytes;
}
