// held_input.h: input that the parser keeps back from expat while expat waits
// for the end of one large token. Expat rescans an unfinished token from its
// start whenever text is added, so a token handed over in small pieces costs
// time quadratic in its length. The parser watches the token that expat
// leaves unfinished; a piece that cannot end it (nor make it malformed, as far
// as a plain byte scan can tell) is held, and held text goes to expat once it
// is a few times as long as the token was, or with the first piece that might
// end it.
// Every complete token thus still reaches the handlers in the call that
// completes it. Private to the XML library; one per parser.
#pragma once

#include <stddef.h>

#include <string>

class vd_XMLHeldInput {
 public:
  // The token expat keeps unfinished after a parse (its bytes, which may be
  // none) at byte `start` of the document. Held text must be empty.
  void Watch(const char* token, size_t length, long long start);
  // Stops watching (after a failure, or when expat's state is unknown).
  void Forget();
  // Takes text when it cannot end the watched token and the held text stays
  // shorter than the token; true when taken. Otherwise takes nothing.
  bool Hold(const char* text, size_t length);

  // Hands out the held text, which goes to expat before the next piece.
  std::string TakeHeld();

 private:
  enum Kind { kNone, kStartTag, kComment, kInstruction };
  // Scans text as the continuation of the watched token; false as soon as
  // a byte might end it or break it.
  bool CannotEnd(const char* text, size_t length);

  Kind kind = kNone;
  long long tokenStart = -1;
  size_t tokenLength = 0;
  char quote = 0;         // in a start tag: the quote of an open attribute value
  char previous = 0;      // in a comment: the byte before
  size_t scanned = 0;     // bytes of the token and held text scanned so far
  std::string held;
};
