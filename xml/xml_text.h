/* xml_text.h: the text copy that the XML library's own sources share. Internal
 * to the library: included by its sources only and never installed, so the
 * library's interface stays vdxml.h and vd_base64.h. (The core has a copy of
 * its own: the library reaches the core through its public headers only.) */
#ifndef VD_XML_TEXT_H
#define VD_XML_TEXT_H

#include <stdlib.h>
#include <string.h>

/* A malloc'ed copy of text, which the caller frees; NULL for NULL text or
 * when memory runs out. Static, so that it is never among the library's
 * exported symbols. */
static inline char* vd_XMLCopyText(const char* text) {
  if (!text) return nullptr;
  size_t size = strlen(text) + 1;
  char* copy = static_cast<char*>(malloc(size));
  if (copy) memcpy(copy, text, size);
  return copy;
}

#endif /* VD_XML_TEXT_H */
