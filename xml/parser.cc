// parser.cc: vd_XMLParser, the driver of expat. It registers static handlers
// that forward each event to the current input processor, feeds text in
// pieces that expat's int length can hold (keeping back, through
// vd_XMLHeldInput, pieces that cannot end a large unfinished token), and keeps
// the error message with expat's position. No external-entity handler is ever registered, so a
// document cannot make the library open files or fetch anything.
#include <expat.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "held_input.h"
#include "vdxml.h"

namespace {

// Largest piece handed to XML_Parse at once; its length parameter is an int.
const unsigned int kMaxPiece = 1u << 30;

}  // namespace

// No expat parser is created here. A valid node has to be set with SetNode, and ConstructParser
// run after that, before Parse has anything to feed. The two current pointers start at members of
// this same object, so there is a processor and a creator to call from the start.
vd_XMLParser::vd_XMLParser()
    : builtinProcessor(this),
      builtinCreator(this),
      inputProcessor(&builtinProcessor),
      creator(&builtinCreator),
      heldInput(new vd_XMLHeldInput) {}

vd_XMLParser::vd_XMLParser(vd_Node node)
    : currentNode(node),
      builtinProcessor(this),
      builtinCreator(this),
      inputProcessor(&builtinProcessor),
      creator(&builtinCreator),
      heldInput(new vd_XMLHeldInput) {
  // The result is not checked here: with an invalid node, ready stays false and Parse refuses all
  // input.
  ConstructParser();
  currentNode.GetStorage(storage);
}

// The base64 buffer goes with the parser, so a pointer obtained from Base64_Decode must not be
// used after this.
vd_XMLParser::~vd_XMLParser() {
  if (expat) XML_ParserFree(expat);
  currentNode = invalidNode;
  storage = invalidStorage;
  savedVertex = invalidVertex;
  free(base64Buffer);
  free(errorMessage);
}

// Can be called again to start a new document: the old error, held input and expat state are all
// dropped. With an invalid node it returns before the old expat parser is replaced, and the
// cleared ready flag is what then stops Parse from using it.
bool vd_XMLParser::ConstructParser() {
  ClearError();
  heldInput->Forget();
  if (!currentNode.IsValid()) {
    ready = false;
    return false;
  }
  if (expat) XML_ParserFree(expat);
  // The null encoding leaves expat to work it out from the document itself. The result is stored
  // before it is tested, so after a failure expat is null and the freed parser is not freed again.
  expat = XML_ParserCreate(nullptr);
  if (!expat) {
    ready = false;
    return false;
  }
  ready = true;
  // The static handlers cast this pointer back to reach the object, so the object must stay at the
  // same address while expat is in use.
  XML_SetUserData(expat, this);
  XML_SetElementHandler(expat, HandleStartElement, HandleEndElement);
  XML_SetCommentHandler(expat, HandleComment);
  XML_SetCdataSectionHandler(expat, HandleStartCDATA, HandleEndCDATA);
  XML_SetProcessingInstructionHandler(expat, HandleProcessingInstructions);
  XML_SetXmlDeclHandler(expat, HandleXMLDeclaration);
  XML_SetCharacterDataHandler(expat, HandleCharData);
  XML_SetDoctypeDeclHandler(expat, HandleStartDocType, HandleEndDocType);
  // The Expand form keeps internal entities expanded. With the plain default handler, expat would
  // pass references to them on as raw text.
  XML_SetDefaultHandlerExpand(expat, HandleDefaultData);
  XML_SetUnparsedEntityDeclHandler(expat, HandleUnparsedEntityDecl);
  XML_SetNotationDeclHandler(expat, HandleNotationDecl);
  XML_SetParamEntityParsing(expat, XML_PARAM_ENTITY_PARSING_ALWAYS);
#ifdef VD_EXPAT_HAS_REPARSE_DEFERRAL
  // Input is never marked final, so deferred reparsing would hold back the
  // events of the last piece for good: a large last token never arrives.
  // Parse keeps back only what cannot finish a token instead.
  XML_SetReparseDeferralEnabled(expat, XML_FALSE);
#endif
  return true;
}

// True means no error so far, not that the document is complete: the piece may only have been held
// back, and its events or errors then come with a later call. An unclosed element is not reported
// either.
bool vd_XMLParser::Parse(char* text, unsigned int length) {
  if (!ready) return false;
  // The message goes with the flag, so that a failure of this piece is never
  // reported with the message of an earlier one.
  ClearError();
  started = true;
  if (!text) length = 0;
  if (heldInput->Hold(text, length)) return true;
  // Held text precedes the new piece in the document, so it goes first: with "ab" held and "cd>"
  // arriving, expat gets "abcd>". When nothing is held, the caller's buffer is fed directly and no
  // copy is made.
  std::string joined = heldInput->TakeHeld();
  bool ok;
  if (joined.empty()) {
    ok = Feed(text, length);
  } else {
    joined.append(text, length);
    ok = Feed(joined.data(), joined.size());
  }
  // Both tests are needed. A false ok is expat's own refusal, while errorFlag is set by a handler
  // during a call that expat itself counts as successful.
  if (ok && !errorFlag) {
    // What lies from expat's current position to the end of its buffer is the part not yet
    // finished. With size 100 and offset 90, the last 10 bytes are watched, together with their
    // byte index in the document. Without a buffer or a valid index there is nothing to watch.
    int offset = 0, size = 0;
    const char* buffer = XML_GetInputContext(expat, &offset, &size);
    long long start = XML_GetCurrentByteIndex(expat);
    if (buffer && start >= 0 && offset >= 0 && offset <= size)
      heldInput->Watch(buffer + offset, static_cast<size_t>(size - offset), start);
    else
      heldInput->Forget();
    return true;
  }
  heldInput->Forget();
  errorFlag = true;
  // A message present here was set during this call, since ClearError ran at the start, and it is
  // more specific. Errors found by expat itself get this general text, with the position telling
  // where.
  if (!errorMessage) FlagError("Input following XML expression");
  return false;
}

// Returns only expat's verdict, so the caller must check errorFlag as well. A length of 2.5 * 2^30
// goes out as three pieces: 2^30, 2^30 and 2^29 bytes.
bool vd_XMLParser::Feed(const char* text, size_t length) {
  bool ok = true;
  // The loop below does not run for empty input, so expat is called once here to give a result.
  if (length == 0) ok = XML_Parse(expat, "", 0, XML_FALSE) != XML_STATUS_ERROR;
  while (ok && length > 0) {
    size_t piece = length < kMaxPiece ? length : kMaxPiece;
    ok = XML_Parse(expat, text, static_cast<int>(piece), XML_FALSE) != XML_STATUS_ERROR;
    text += piece;
    length -= piece;
    // Once a handler has flagged an error, the handlers ignore further events, so feeding more
    // pieces would be wasted work.
    if (errorFlag) break;
  }
  return ok;
}

void vd_XMLParser::FlagError(const char* message) {
  if (!message) message = "";
  // Without an expat parser there is no position to ask for.
  unsigned long long line = 0, column = 0;
  long long byte = -1;
  if (expat) {
    line = XML_GetCurrentLineNumber(expat);
    column = XML_GetCurrentColumnNumber(expat);
    byte = XML_GetCurrentByteIndex(expat);
  }
  const char format[] = "Error: %s (line %llu, column %llu, byte %lld)";
  // The first snprintf only measures, so a message of any ordinary length fits. If measuring or
  // allocating fails, errorMessage becomes null but errorFlag is still set, so callers must go by
  // the flag.
  int size = snprintf(nullptr, 0, format, message, line, column, byte);
  char* text = size >= 0 ? static_cast<char*>(malloc(static_cast<size_t>(size) + 1)) : nullptr;
  if (text) snprintf(text, static_cast<size_t>(size) + 1, format, message, line, column, byte);
  // The old message is freed only after the new one is formatted, so the argument may point into
  // it.
  free(errorMessage);
  errorMessage = text;
  errorFlag = true;
}

// Expat's own state is not touched: after a syntax error it goes on refusing text until
// ConstructParser replaces it.
void vd_XMLParser::ClearError() {
  errorFlag = false;
  free(errorMessage);
  errorMessage = nullptr;
}

// Refused between EnterVertex and ExitVertex, leaving the node and storage unchanged. An invalid
// node is accepted, but the next event then fails in CheckNode.
void vd_XMLParser::SetNode(vd_Node node) {
  if (inVertex) {
    FlagError("Can't set node while inside vertex!");
    return;
  }
  currentNode = node;
  currentNode.GetStorage(storage);
}

// Vertices do not nest. While the flag is set, node changes, CDATA sections, processing
// instructions, XML declarations and DTDs are refused; elements, comments and character data still
// pass.
bool vd_XMLParser::EnterVertex() {
  if (inVertex) {
    FlagError("Already inside a vertex!");
    return false;
  }
  inVertex = true;
  return true;
}

// The flag ends up cleared even for an unmatched call, which is reported as an error.
void vd_XMLParser::ExitVertex() {
  if (!inVertex) FlagError("Not in vertex-add!");
  inVertex = false;
}

// Gives the collected text to the vertex saved earlier. Only string and binary vertices take their
// value this way; other types return false without flagging an error.
bool vd_XMLParser::AssignVertex(vd_DString& text) {
  if (!HasSavedVertex()) return false;
  vd_Vertex vertex = savedVertex;
  // Cleared before the value is set, so a saved vertex is used once, even on failure, and one
  // saved during the completion event is not wiped out afterwards.
  savedVertex = invalidVertex;
  const char* value = text.Get();
  switch (vertex.Type()) {
    case VD_VTSTRING:
      vertex.Set(value ? value : "");
      CauseVertexCompletionEvent(vertex, nullptr);
      return true;
    case VD_VTBINARY: {
      int length = 0;
      unsigned char* bytes = base64_decode(value ? value : "", &length);
      // On a decoding failure the vertex is not set and no completion event is sent.
      if (!bytes) {
        FlagError("Can't parse binary value");
        return false;
      }
      vertex.Set(static_cast<const void*>(bytes), length);
      free(bytes);
      CauseVertexCompletionEvent(vertex, nullptr);
      return true;
    }
    default:
      return false;
  }
}

// The parser owns the result: callers must not free it, and it lasts until the next call or the
// destructor. AssignVertex decodes into its own buffer and leaves this one alone.
unsigned char* vd_XMLParser::Base64_Decode(const char* text, int* length) {
  free(base64Buffer);
  base64Buffer = base64_decode(text, length);
  return base64Buffer;
}

// Null brings back the built-in processor, and the false result then says just that, not failure.
// The parser does not free a processor passed in, so it must outlive its use here.
bool vd_XMLParser::SetXMLInputProcessor(vd_XMLInputProcessor* processor) {
  inputProcessor = processor ? processor : &builtinProcessor;
  return processor != nullptr;
}

bool vd_XMLParser::SetNodeVertexCreator(vd_XMLNodeVertexCreator* newCreator) {
  creator = newCreator ? newCreator : &builtinCreator;
  return newCreator != nullptr;
}

// --- dispatchers -------------------------------------------------------------

bool vd_XMLParser::CheckNode() {
  // Tested at each event, because the node can be changed or become invalid while a document is
  // being read.
  if (currentNode.IsValid()) return true;
  FlagError("Invalid node");
  return false;
}

// True means refused, the opposite sense to CheckNode, which is why callers join the two with "||"
// and negate only the first.
bool vd_XMLParser::RefuseInVertex(const char* message) {
  if (!inVertex) return false;
  FlagError(message);
  return true;
}

// Expat delivers text in pieces, and the null calls mark the end of a run. For "a&amp;b<c/>" three
// text calls come first, then these, then the element.
void vd_XMLParser::Flush() {
  inputProcessor->ProcessUnclassifiedData(nullptr, 0);
  inputProcessor->ProcessCharData(nullptr, 0);
}

// The handlers drop the result of this and the other dispatchers, so a failure reaches Parse only
// through FlagError.
bool vd_XMLParser::ProcessElementBegin(const char* name, const char** atts) {
  if (!CheckNode()) return false;
  Flush();
  return inputProcessor->ProcessElementBegin(name, atts);
}

bool vd_XMLParser::ProcessElementEnd(const char* name) {
  if (!CheckNode()) return false;
  Flush();
  return inputProcessor->ProcessElementEnd(name);
}

// No Flush here, since that would end the run at every piece. The text is not null-terminated, so
// the length must go with it.
bool vd_XMLParser::ProcessCharData(const char* text, int length) {
  if (!CheckNode()) return false;
  return inputProcessor->ProcessCharData(text, length);
}

bool vd_XMLParser::ProcessDefaultData(const char* text, int length) {
  if (!CheckNode()) return false;
  return inputProcessor->ProcessUnclassifiedData(text, length);
}

bool vd_XMLParser::ProcessComment(const char* text) {
  if (!CheckNode()) return false;
  Flush();
  return inputProcessor->ProcessComment(text);
}

bool vd_XMLParser::ProcessCDATABegin() {
  if (!CheckNode() || RefuseInVertex("In vertex-add, cannot add CDATA section")) return false;
  Flush();
  return inputProcessor->ProcessCDATABegin();
}

// The Flush closes the section's text before its end is announced, so that it is not joined to the
// text that follows.
bool vd_XMLParser::ProcessCDATAEnd() {
  if (!CheckNode() || RefuseInVertex("In vertex-add, cannot close CDATA section")) return false;
  Flush();
  return inputProcessor->ProcessCDATAEnd();
}

bool vd_XMLParser::ProcessInstructions(const char* target, const char* data) {
  if (!CheckNode() || RefuseInVertex("In vertex-add, cannot process XML processing instructions"))
    return false;
  Flush();
  return inputProcessor->ProcessInstructions(target, data);
}

bool vd_XMLParser::ProcessXMLDeclaration(const char* version, const char* encoding,
                                         int standalone) {
  if (!CheckNode() || RefuseInVertex("In vertex-add, cannot process XML declaration")) return false;
  Flush();
  return inputProcessor->ProcessXMLDeclaration(version, encoding, standalone);
}

bool vd_XMLParser::ProcessDTDBegin(const char* name, const char* systemId, const char* publicId,
                                   int hasInternalSubset) {
  if (!CheckNode() || RefuseInVertex("In vertex-add, cannot process XML DTD")) return false;
  Flush();
  return inputProcessor->ProcessDTDBegin(name, systemId, publicId, hasInternalSubset);
}

bool vd_XMLParser::ProcessDTDEnd() {
  if (!CheckNode() || RefuseInVertex("In vertex-add, cannot process end of XML DTD")) return false;
  Flush();
  return inputProcessor->ProcessDTDEnd();
}

bool vd_XMLParser::ProcessStartNamespaceDecl(const char* prefix, const char* uri) {
  if (!CheckNode()) return false;
  return inputProcessor->ProcessStartNamespaceDecl(prefix, uri);
}

bool vd_XMLParser::ProcessEndNamespaceDecl(const char* prefix) {
  if (!CheckNode()) return false;
  return inputProcessor->ProcessEndNamespaceDecl(prefix);
}

bool vd_XMLParser::ProcessUnparsedEntityDecl(const char* entityName, const char* base,
                                             const char* systemId, const char* publicId,
                                             const char* notationName) {
  if (!CheckNode()) return false;
  return inputProcessor->ProcessUnparsedEntityDecl(entityName, base, systemId, publicId,
                                                   notationName);
}

bool vd_XMLParser::ProcessNotationDecl(const char* notationName, const char* base,
                                       const char* systemId, const char* publicId) {
  if (!CheckNode()) return false;
  return inputProcessor->ProcessNotationDecl(notationName, base, systemId, publicId);
}

bool vd_XMLParser::ProcessSkippedEntity(const char* entityName, int isParameterEntity) {
  if (!CheckNode()) return false;
  return inputProcessor->ProcessSkippedEntity(entityName, isParameterEntity);
}

// --- expat handlers ------------------------------------------------------------

// After the first flagged error the rest of the piece is ignored.
#define VD_PARSER_OR_RETURN                                    \
  vd_XMLParser* parser = static_cast<vd_XMLParser*>(userData); \
  if (!parser || parser->errorFlag) return

void vd_XMLParser::HandleStartElement(void* userData, const char* name, const char** atts) {
  VD_PARSER_OR_RETURN;
  parser->ProcessElementBegin(name, atts);
}

// After a flagged error, end tags are dropped too, so a processor may see an element begin without
// its end.
void vd_XMLParser::HandleEndElement(void* userData, const char* name) {
  VD_PARSER_OR_RETURN;
  parser->ProcessElementEnd(name);
}

void vd_XMLParser::HandleCharData(void* userData, const char* text, int length) {
  VD_PARSER_OR_RETURN;
  parser->ProcessCharData(text, length);
}

// Receives markup and text for which no other handler is registered.
void vd_XMLParser::HandleDefaultData(void* userData, const char* text, int length) {
  VD_PARSER_OR_RETURN;
  parser->ProcessDefaultData(text, length);
}

void vd_XMLParser::HandleComment(void* userData, const char* text) {
  VD_PARSER_OR_RETURN;
  parser->ProcessComment(text);
}

void vd_XMLParser::HandleStartCDATA(void* userData) {
  VD_PARSER_OR_RETURN;
  parser->ProcessCDATABegin();
}

void vd_XMLParser::HandleEndCDATA(void* userData) {
  VD_PARSER_OR_RETURN;
  parser->ProcessCDATAEnd();
}

void vd_XMLParser::HandleProcessingInstructions(void* userData, const char* target,
                                                const char* data) {
  VD_PARSER_OR_RETURN;
  parser->ProcessInstructions(target, data);
}

// A standalone of -1 stands for a declaration that does not mention it; the output processor then
// leaves the attribute out.
void vd_XMLParser::HandleXMLDeclaration(void* userData, const char* version, const char* encoding,
                                        int standalone) {
  VD_PARSER_OR_RETURN;
  parser->ProcessXMLDeclaration(version, encoding, standalone);
}

void vd_XMLParser::HandleStartDocType(void* userData, const char* name, const char* systemId,
                                      const char* publicId, int hasInternalSubset) {
  VD_PARSER_OR_RETURN;
  parser->ProcessDTDBegin(name, systemId, publicId, hasInternalSubset);
}

void vd_XMLParser::HandleEndDocType(void* userData) {
  VD_PARSER_OR_RETURN;
  parser->ProcessDTDEnd();
}

void vd_XMLParser::HandleUnparsedEntityDecl(void* userData, const char* entityName,
                                            const char* base, const char* systemId,
                                            const char* publicId, const char* notationName) {
  VD_PARSER_OR_RETURN;
  parser->ProcessUnparsedEntityDecl(entityName, base, systemId, publicId, notationName);
}

void vd_XMLParser::HandleNotationDecl(void* userData, const char* notationName, const char* base,
                                      const char* systemId, const char* publicId) {
  VD_PARSER_OR_RETURN;
  parser->ProcessNotationDecl(notationName, base, systemId, publicId);
}

#undef VD_PARSER_OR_RETURN
