// output.cc: the default output stream (text gathered in a vd_DString) and
// the default output processor, which writes each piece of a generation in the
// XML form the reader takes back. Stored texts are escaped on the way out, so
// that any string, name in an attribute, or character data reads back as it was.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "vdxml.h"

namespace {
const int kNumberBufferSize = 32;
}

vd_XMLOutputStream::vd_XMLOutputStream() {}
vd_XMLOutputStream::~vd_XMLOutputStream() {}

vd_XMLOutputStream &vd_XMLOutputStream::operator<<(double value) {
  char buffer[kNumberBufferSize];
  snprintf(buffer, sizeof buffer, "%e", value);
  text.Append(buffer);
  return *this;
}

vd_XMLOutputStream &vd_XMLOutputStream::operator<<(int value) {
  char buffer[kNumberBufferSize];
  snprintf(buffer, sizeof buffer, "%d", value);
  text.Append(buffer);
  return *this;
}

vd_XMLOutputStream &vd_XMLOutputStream::operator<<(unsigned char value) {
  char buffer[kNumberBufferSize];
  snprintf(buffer, sizeof buffer, "%02x", value);
  text.Append(buffer);
  return *this;
}

vd_XMLOutputStream &vd_XMLOutputStream::operator<<(char value) {
  text.Append(&value, 1);
  return *this;
}

vd_XMLOutputStream &vd_XMLOutputStream::operator<<(char const *value) {
  if (value && *value) text.Append(value);
  return *this;
}

void vd_XMLOutputStream::Reset() { text.Reset(); }

char *vd_XMLOutputStream::Get() { return const_cast<char *>(text.Get()); }

// ---------------------------------------------------------------------------

vd_XMLOutputProcessor::vd_XMLOutputProcessor() : generator(NULL), stream(NULL) {}
vd_XMLOutputProcessor::vd_XMLOutputProcessor(vd_XMLGenerator *generator)
    : generator(generator), stream(NULL) {}
vd_XMLOutputProcessor::~vd_XMLOutputProcessor() {}

namespace {

// The escape for one byte, or NULL when it stands as it is. Carriage returns
// (and in attributes tabs and line feeds) are written as character
// references because the parser would otherwise normalise them away.
char const *EscapeFor(char c, bool attribute) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";  // keeps "]]>" out of character data
    case '\r': return "&#13;";
    case '"': return attribute ? "&quot;" : NULL;
    case '\t': return attribute ? "&#9;" : NULL;
    case '\n': return attribute ? "&#10;" : NULL;
    default: return NULL;
  }
}

bool NeedsEscape(char const *text, bool attribute) {
  for (char const *p = text; *p; p++)
    if (EscapeFor(*p, attribute)) return true;
  return false;
}

}  // namespace

void vd_XMLOutputProcessor::AppendEscaped(vd_DString &out, char const *text,
                                          bool attribute) {
  if (!text) return;
  char const *run = text;
  for (char const *p = text; *p; p++) {
    char const *escape = EscapeFor(*p, attribute);
    if (!escape) continue;
    out.Append(run, static_cast<int>(p - run));
    out.Append(escape);
    run = p + 1;
  }
  out.Append(run);
}

void vd_XMLOutputProcessor::WriteEscaped(char const *text, bool attribute) {
  if (!text || !*text) return;
  if (!NeedsEscape(text, attribute)) {
    *stream << text;
    return;
  }
  vd_DString escaped;
  AppendEscaped(escaped, text, attribute);
  *stream << escaped.Get();
}

bool vd_XMLOutputProcessor::ProcessOutputBegin(char const *, vd_Node &,
                                               bool firstGeneration) {
  return firstGeneration;
}

bool vd_XMLOutputProcessor::ProcessOutputEnd(bool firstGeneration) { return firstGeneration; }

bool vd_XMLOutputProcessor::ProcessBackRefNode(vd_Node const &, char const *name, int nodeId,
                                               int vertexUserData) {
  bool exporting = generator && generator->IsExportXML();
  *stream << "<__nodebackref__";
  if (nodeId != -1) *stream << " __nodeid__=\"" << nodeId << "\"";
  *stream << " __name__=\"";
  WriteEscaped(name, true);
  *stream << "\"";
  if (vertexUserData != 0 && !exporting)
    *stream << " __vertexuserdata__=\"" << vertexUserData << "\"";
  *stream << "/>\n";
  return true;
}

bool vd_XMLOutputProcessor::ProcessNodeBegin(vd_Node const &node, char const *elementName,
                                             int nodeId, int vertexUserData,
                                             vd_DString &attributes, bool hasChildren) {
  bool exporting = generator && generator->IsExportXML();
  *stream << "<" << elementName;
  if (!exporting) {
    int nodeUserData = 0;
    node.GetUserData(nodeUserData);
    if (nodeId != -1) *stream << " __nodeid__=\"" << nodeId << "\"";
    if (nodeUserData != 0) *stream << " __nodeuserdata__=\"" << nodeUserData << "\"";
    if (vertexUserData != 0) *stream << " __vertexuserdata__=\"" << vertexUserData << "\"";
  }
  if (attributes.Length() != 0) *stream << attributes.Get();
  *stream << (hasChildren ? ">\n" : "/>\n");
  return true;
}

bool vd_XMLOutputProcessor::ProcessNodeEnd(vd_Node const &, char const *elementName,
                                           bool hasChildren) {
  if (hasChildren) *stream << "</" << elementName << ">\n";
  return true;
}

bool vd_XMLOutputProcessor::ProcessVertex(vd_Vertex const &vertex) {
  bool exporting = generator && generator->IsExportXML();
  *stream << "<__vertex__ name=\"";
  WriteEscaped(vertex.Name(), true);
  *stream << "\"";
  int type = vertex.Type();
  char const *stringValue = NULL;
  char *base64Text = NULL;
  switch (type) {
    case VD_VTINT: {
      int value = 0;
      vertex.Get(value);
      *stream << " type=\"int\" value=\"" << value << "\"";
      break;
    }
    case VD_VTDOUBLE: {
      double value = 0;
      vertex.Get(value);
      // Seventeen significant digits: "%e" alone keeps only seven, and the
      // value would not read back as it was stored.
      char buffer[kNumberBufferSize];
      snprintf(buffer, sizeof buffer, "%.16e", value);
      *stream << " type=\"double\" value=\"" << buffer << "\"";
      break;
    }
    case VD_VTSTRING: {
      if (!vertex.Get(stringValue) || !stringValue) stringValue = "";
      *stream << " type=\"string\" length=\"" << static_cast<int>(strlen(stringValue))
              << "\"";
      break;
    }
    case VD_VTBINARY: {
      void const *bytes = NULL;
      int length = 0;
      if (!vertex.Get(bytes, length) || length < 0) length = 0;
      base64Text = base64_encode(static_cast<unsigned char const *>(bytes), length);
      if (!base64Text) base64Text = static_cast<char *>(calloc(1, 1));
      *stream << " type=\"binary\" length=\""
              << static_cast<int>(base64Text ? strlen(base64Text) : 0) << "\"";
      break;
    }
    default:
      break;
  }
  int userData = 0;
  vertex.GetUserData(userData);
  if (userData != 0 && !exporting) *stream << " __vertexuserdata__=\"" << userData << "\"";
  if (type == VD_VTSTRING) {
    *stream << ">";
    WriteEscaped(stringValue, false);
    *stream << "</__vertex__>\n";
  } else if (type == VD_VTBINARY) {
    *stream << ">" << base64Text << "</__vertex__>\n";
  } else {
    *stream << "/>\n";
  }
  free(base64Text);
  return true;
}

// Comments and processing instructions are written without blanks of their
// own around the text: the parser keeps such blanks, so added ones would grow
// the text at every round trip.
bool vd_XMLOutputProcessor::ProcessComment(char const *text) {
  *stream << "<!--" << text << "-->\n";
  return true;
}

bool vd_XMLOutputProcessor::ProcessCharData(char const *text) {
  WriteEscaped(text, false);
  *stream << '\n';
  return true;
}

bool vd_XMLOutputProcessor::ProcessCDATA(char const *text) {
  *stream << "<![CDATA[" << text << "]]>\n";
  return true;
}

bool vd_XMLOutputProcessor::ProcessInstructions(char const *target, char const *data) {
  *stream << "<?" << target;
  if (data && *data) *stream << " " << data;
  *stream << "?>\n";
  return true;
}

// The text the library writes is always UTF-8 (expat hands every document
// over in UTF-8), so another encoding name would make the text misread.
static char const *WrittenEncoding(char const *encoding) {
  if (!encoding || !*encoding) return encoding;
  if (strcasecmp(encoding, "UTF-8") == 0 || strcasecmp(encoding, "US-ASCII") == 0 ||
      strcasecmp(encoding, "ASCII") == 0)
    return encoding;
  return "UTF-8";
}

bool vd_XMLOutputProcessor::ProcessXMLDeclaration(char const *version, char const *encoding,
                                                  int standalone) {
  encoding = WrittenEncoding(encoding);
  *stream << "<?xml ";
  if (version && *version) *stream << " version=\"" << version << "\"";
  if (encoding && *encoding) *stream << " encoding=\"" << encoding << "\"";
  if (standalone != -1) *stream << " standalone=\"" << (standalone ? "yes" : "no") << "\"";
  *stream << "?>\n";
  return true;
}

bool vd_XMLOutputProcessor::ProcessDTDBegin(char const *name, char const *systemId,
                                            char const *publicId, int hasInternalSubset) {
  bool hasSystem = systemId && *systemId, hasPublic = publicId && *publicId;
  *stream << "<!DOCTYPE " << name;
  if (hasPublic) {
    // XML has no form for a public id alone; an empty system id keeps it.
    *stream << " PUBLIC \"" << publicId << "\" \"" << (hasSystem ? systemId : "") << "\"";
  } else if (hasSystem) {
    *stream << " SYSTEM \"" << systemId << "\"";
  }
  // Only a declaration that had an internal subset gets brackets, so that the
  // "__hasinternalsubset__" flag reads back as it was.
  dtdHasSubset = hasInternalSubset != 0;
  *stream << (dtdHasSubset ? " [\n" : "");
  return true;
}

bool vd_XMLOutputProcessor::ProcessDTDEnd() {
  *stream << (dtdHasSubset ? "]>\n" : ">\n");
  dtdHasSubset = true;
  return true;
}

bool vd_XMLOutputProcessor::ProcessUnparsedEntity(char const *, char const *, char const *,
                                                  char const *, char const *) {
  return false;
}

bool vd_XMLOutputProcessor::ProcessSkippedEntity(char const *, int) { return false; }

bool vd_XMLOutputProcessor::ProcessNotationDecl(char const *, char const *, char const *,
                                                char const *) {
  return false;
}
