// held_input.cc: vd_XMLHeldInput, which tells, by a scan of the bytes alone,
// whether a piece of input might end the token that expat waits for. Only
// tokens that grow large in practice are watched: start tags (long attribute
// values, many attributes), comments and processing instructions. The scan
// errs on the side of handing text over: any byte that might end the token or
// that expat would refuse in it (a control character, '<' in a value) ends
// the holding. Bytes above 0x7f and references are not checked here; a fault
// among them is reported once the held text reaches expat.
#include "held_input.h"

#include <string.h>

#include <utility>

namespace {

// Held text goes to expat once it is this many times as long as the token:
// expat then reads each byte of a large token about 1 + 1/kGrowth times over.
const size_t kGrowth = 3;

bool IsControl(unsigned char byte) {
  return byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r';
}

bool StartsName(unsigned char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || byte == '_' ||
         byte == ':' || byte >= 0x80;
}

}  // namespace

void vd_XMLHeldInput::Watch(const char* token, size_t length, long long start) {
  if (start != tokenStart || kind == kNone || scanned > length) {
    kind = kNone;
    tokenStart = start;
    quote = 0;
    previous = 0;
    if (length >= 4 && memcmp(token, "<!--", 4) == 0) {
      kind = kComment;
      scanned = 4;
    } else if (length >= 2 && token[0] == '<' && token[1] == '?') {
      kind = kInstruction;
      scanned = 2;
    } else if (length >= 2 && token[0] == '<' && StartsName(static_cast<unsigned char>(token[1]))) {
      kind = kStartTag;
      scanned = 1;
    }
  }
  tokenLength = length;
  // Of the same token as before, the bytes held so far have been scanned.
  if (kind != kNone && scanned < length && !CannotEnd(token + scanned, length - scanned))
    kind = kNone;
  scanned = length;
}

void vd_XMLHeldInput::Forget() {
  kind = kNone;
  tokenStart = -1;
  held.clear();
}

bool vd_XMLHeldInput::Hold(const char* text, size_t length) {
  if (kind == kNone || held.size() + length > kGrowth * tokenLength) return false;
  // A piece that might end the token goes to expat; the next Watch scans the
  // token that expat leaves afresh.
  if (!CannotEnd(text, length)) {
    kind = kNone;
    return false;
  }
  held.append(text, length);
  scanned += length;
  return true;
}

std::string vd_XMLHeldInput::TakeHeld() { return std::exchange(held, std::string()); }

bool vd_XMLHeldInput::CannotEnd(const char* text, size_t length) {
  for (size_t i = 0; i < length; i++) {
    unsigned char byte = static_cast<unsigned char>(text[i]);
    if (IsControl(byte)) return false;
    switch (kind) {
      case kStartTag:
        if (quote) {
          if (byte == static_cast<unsigned char>(quote))
            quote = 0;
          else if (byte == '<')
            return false;
        } else if (byte == '"' || byte == '\'') {
          quote = static_cast<char>(byte);
        } else if (byte == '>' || byte == '<' || byte == '/' || byte == '&') {
          return false;
        }
        break;
      case kComment:
        if (byte == '-' && previous == '-') return false;
        break;
      case kInstruction:
        if (byte == '>' && previous == '?') return false;
        break;
      case kNone:
        return false;
    }
    previous = static_cast<char>(byte);
  }
  return true;
}
