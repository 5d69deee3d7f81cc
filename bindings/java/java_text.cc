// java_text.cc: UTF-8 to UTF-16 and back for the Java binding. The decoder
// never reads past the given length and never rejects its input; see
// java_text.h for the forms it accepts.
#include "java_text.h"

namespace vdjava {

namespace {

// Stands in for each input byte that fits none of the accepted forms.
constexpr char16_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Writes one to four bytes depending on the size of the code point: 20AC becomes E2 82 AC.
// Surrogate values are not filtered, so a lone D800 comes out as ED A0 80, which Utf8ToUtf16 turns
// back into D800.
void AppendUtf8(std::string& out, unsigned long codePoint) {
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

}  // namespace

std::string Utf16ToUtf8(const char16_t* text, size_t length) {
  std::string out;
  // A lower bound, since every unit yields at least one byte; the string grows for anything beyond
  // ASCII.
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    char16_t unit = text[i];
    if (unit == 0) {
      // The two-byte form keeps zero bytes out of the result, so a C string function does not stop
      // at an embedded zero.
      out += "\xC0\x80";
    } else if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 &&
               text[i + 1] <= 0xDFFF) {
      unsigned long high = unit - 0xD800;
      unsigned long low = text[i + 1] - 0xDC00;
      // Joins the ten low bits of each half: D83D DE00 gives 3D and 200, hence 1F600.
      AppendUtf8(out, 0x10000 + (high << 10) + low);
      // The low half has been used up here; without this step it would be written again as a lone
      // surrogate.
      ++i;
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}

std::u16string Utf8ToUtf16(const char* text, size_t length) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
  std::u16string out;
  // Enough for any input, as no branch produces more units than the bytes it consumes.
  out.reserve(length);
  size_t i = 0;
  while (i < length) {
    unsigned char lead = bytes[i];
    // Each branch checks left before it looks at later bytes, and && stops there, so the order of
    // the conditions keeps the reads inside the input.
    size_t left = length - i;
    if (lead < 0x80) {
      out += static_cast<char16_t>(lead);
      i += 1;
    } else if (lead == 0xC0 && left >= 2 && bytes[i + 1] == 0x80) {
      out += u'\0';
      i += 2;
    } else if (lead >= 0xC2 && lead <= 0xDF && left >= 2 && IsContinuation(bytes[i + 1])) {
      // Leads C0 and C1 are excluded because they could only encode values below 80, which fit in
      // one byte. C3 A9 gives E9.
      out += static_cast<char16_t>(((lead & 0x1F) << 6) | (bytes[i + 1] & 0x3F));
      i += 2;
    } else if (lead >= 0xE0 && lead <= 0xEF && left >= 3 && IsContinuation(bytes[i + 1]) &&
               IsContinuation(bytes[i + 2]) && (lead != 0xE0 || bytes[i + 1] >= 0xA0)) {
      // Surrogates (ED A0..BF) are let through as the units Java wrote.
      out += static_cast<char16_t>(((lead & 0x0F) << 12) | ((bytes[i + 1] & 0x3F) << 6) |
                                   (bytes[i + 2] & 0x3F));
      i += 3;
    } else if (lead >= 0xF0 && lead <= 0xF4 && left >= 4 && IsContinuation(bytes[i + 1]) &&
               IsContinuation(bytes[i + 2]) && IsContinuation(bytes[i + 3]) &&
               (lead != 0xF0 || bytes[i + 1] >= 0x90) && (lead != 0xF4 || bytes[i + 1] < 0x90)) {
      // The limits on the second byte keep the value between 10000 and 10FFFF: F0 needs at least
      // 90, F4 less than 90. The subtraction below therefore cannot wrap.
      unsigned long codePoint = ((lead & 0x07UL) << 18) | ((bytes[i + 1] & 0x3FUL) << 12) |
                                ((bytes[i + 2] & 0x3FUL) << 6) | (bytes[i + 3] & 0x3FUL);
      codePoint -= 0x10000;
      // F0 9F 98 80 is 1F600, less 10000 is F600, which splits into D83D and DE00.
      out += static_cast<char16_t>(0xD800 + (codePoint >> 10));
      out += static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
      i += 4;
    } else {
      out += kReplacement;
      // Moves on by one byte only, so a valid character right after a bad byte is still found. A
      // cut-off E2 82 at the end gives two replacement characters.
      i += 1;
    }
  }
  return out;
}

}  // namespace vdjava
