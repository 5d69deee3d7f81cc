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

vd_XMLOutputStream& vd_XMLOutputStream::operator<<(double value) {
  char buffer[kNumberBufferSize];
  snprintf(buffer, sizeof buffer, "%e", value);
  text.Append(buffer);
  return *this;
}

vd_XMLOutputStream& vd_XMLOutputStream::operator<<(int value) {
  char buffer[kNumberBufferSize];
  snprintf(buffer, sizeof buffer, "%d", value);
  text.Append(buffer);
  return *this;
}

vd_XMLOutputStream& vd_XMLOutputStream::operator<<(unsigned char value) {
  char buffer[kNumberBufferSize];
  snprintf(buffer, sizeof buffer, "%02x", value);
  text.Append(buffer);
  return *this;
}

vd_XMLOutputStream& vd_XMLOutputStream::operator<<(char value) {
  text.Append(&value, 1);
  return *this;
}

vd_XMLOutputStream& vd_XMLOutputStream::operator<<(const char* value) {
  if (value && *value) text.Append(value);
  return *this;
}

void vd_XMLOutputStream::Reset() { text.Reset(); }

char* vd_XMLOutputStream::Get() { return const_cast<char*>(text.Get()); }

// ---------------------------------------------------------------------------

vd_XMLOutputProcessor::vd_XMLOutputProcessor() : generator(nullptr), stream(nullptr) {}
vd_XMLOutputProcessor::vd_XMLOutputProcessor(vd_XMLGenerator* generator)
    : generator(generator), stream(nullptr) {}
vd_XMLOutputProcessor::~vd_XMLOutputProcessor() {}

namespace {

// The escape for one byte, or NULL when it stands as it is. Carriage returns
// (and in attributes tabs and line feeds) are written as character
// references because the parser would otherwise normalise them away.
const char* EscapeFor(char c, bool attribute) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";  // keeps "]]>" out of character data
    case '\r':
      return "&#13;";
    case '"':
      return attribute ? "&quot;" : nullptr;
    case '\t':
      return attribute ? "&#9;" : nullptr;
    case '\n':
      return attribute ? "&#10;" : nullptr;
    default:
      return nullptr;
  }
}

bool NeedsEscape(const char* text, bool attribute) {
  for (const char* p = text; *p; p++)
    if (EscapeFor(*p, attribute)) return true;
  return false;
}

}  // namespace

void vd_XMLOutputProcessor::AppendEscaped(vd_DString& out, const char* text, bool attribute) {
  if (!text) return;
  const char* run = text;
  for (const char* p = text; *p; p++) {
    const char* escape = EscapeFor(*p, attribute);
    if (!escape) continue;
    out.Append(run, static_cast<int>(p - run));
    out.Append(escape);
    run = p + 1;
  }
  out.Append(run);
}

void vd_XMLOutputProcessor::WriteEscaped(const char* text, bool attribute) {
  if (!text || !*text) return;
  if (!NeedsEscape(text, attribute)) {
    *stream << text;
    return;
  }
  vd_DString escaped;
  AppendEscaped(escaped, text, attribute);
  *stream << escaped.Get();
}

bool vd_XMLOutputProcessor::ProcessOutputBegin(const char*, vd_Node&, bool firstGeneration) {
  return firstGeneration;
}

bool vd_XMLOutputProcessor::ProcessOutputEnd(bool firstGeneration) { return firstGeneration; }

bool vd_XMLOutputProcessor::ProcessBackRefNode(const vd_Node&, const char* name, int nodeId,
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

bool vd_XMLOutputProcessor::ProcessNodeBegin(const vd_Node& node, const char* elementName,
                                             int nodeId, int vertexUserData, vd_DString& attributes,
                                             bool hasChildren) {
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

bool vd_XMLOutputProcessor::ProcessNodeEnd(const vd_Node&, const char* elementName,
                                           bool hasChildren) {
  if (hasChildren) *stream << "</" << elementName << ">\n";
  return true;
}

bool vd_XMLOutputProcessor::ProcessVertex(const vd_Vertex& vertex) {
  bool exporting = generator && generator->IsExportXML();
  *stream << "<__vertex__ name=\"";
  WriteEscaped(vertex.Name(), true);
  *stream << "\"";
  int type = vertex.Type();
  const char* stringValue = nullptr;
  char* base64Text = nullptr;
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
      *stream << " type=\"string\" length=\"" << static_cast<int>(strlen(stringValue)) << "\"";
      break;
    }
    case VD_VTBINARY: {
      const void* bytes = nullptr;
      int length = 0;
      if (!vertex.Get(bytes, length) || length < 0) length = 0;
      base64Text = base64_encode(static_cast<const unsigned char*>(bytes), length);
      if (!base64Text) base64Text = static_cast<char*>(calloc(1, 1));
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
bool vd_XMLOutputProcessor::ProcessComment(const char* text) {
  *stream << "<!--" << text << "-->\n";
  return true;
}

bool vd_XMLOutputProcessor::ProcessCharData(const char* text) {
  WriteEscaped(text, false);
  *stream << '\n';
  return true;
}

bool vd_XMLOutputProcessor::ProcessCDATA(const char* text) {
  *stream << "<![CDATA[" << text << "]]>\n";
  return true;
}

bool vd_XMLOutputProcessor::ProcessInstructions(const char* target, const char* data) {
  *stream << "<?" << target;
  if (data && *data) *stream << " " << data;
  *stream << "?>\n";
  return true;
}

// The text the library writes is always UTF-8 (expat hands every document
// over in UTF-8), so another encoding name would make the text misread.
static const char* WrittenEncoding(const char* encoding) {
  if (!encoding || !*encoding) return encoding;
  if (strcasecmp(encoding, "UTF-8") == 0 || strcasecmp(encoding, "US-ASCII") == 0 ||
      strcasecmp(encoding, "ASCII") == 0)
    return encoding;
  return "UTF-8";
}

bool vd_XMLOutputProcessor::ProcessXMLDeclaration(const char* version, const char* encoding,
                                                  int standalone) {
  encoding = WrittenEncoding(encoding);
  *stream << "<?xml ";
  if (version && *version) *stream << " version=\"" << version << "\"";
  if (encoding && *encoding) *stream << " encoding=\"" << encoding << "\"";
  if (standalone != -1) *stream << " standalone=\"" << (standalone ? "yes" : "no") << "\"";
  *stream << "?>\n";
  return true;
}

bool vd_XMLOutputProcessor::ProcessDTDBegin(const char* name, const char* systemId,
                                            const char* publicId, int hasInternalSubset) {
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

bool vd_XMLOutputProcessor::ProcessUnparsedEntity(const char*, const char*, const char*,
                                                  const char*, const char*) {
  return false;
}

bool vd_XMLOutputProcessor::ProcessSkippedEntity(const char*, int) { return false; }

bool vd_XMLOutputProcessor::ProcessNotationDecl(const char*, const char*, const char*,
                                                const char*) {
  return false;
}
