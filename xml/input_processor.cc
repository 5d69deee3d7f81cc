// input_processor.cc: vd_XMLInputProcessor, which turns the parser's events
// into nodes and vertices through the parser's creator: vertex and back
// reference elements, node elements with their attributes, gathered character
// data and unhandled markup, and the reserved forms of the other constructs.
// Attribute arrays are read pair by pair and never past their NULL end.
#include <stdlib.h>
#include <string.h>

#include <initializer_list>
#include <typeinfo>

#include "vd_node_builder.h"
#include "vdxml.h"
#include "xml_text.h"

namespace {

// Accepts NULL as text, so a missing name simply does not match.
bool Is(const char* text, const char* expected) { return text && strcmp(text, expected) == 0; }

// The number of names in an attribute array (its pairs), counted up to NULL.
int PairCount(const char** atts) {
  // Names stand at even places and values at odd ones: {"a", "1", "b", "2", NULL} gives 2. A NULL
  // array counts as 0.
  int count = 0;
  if (atts)
    while (atts[2 * count]) count++;
  return count;
}

// True when the pairs from `first` on name exactly the given attributes, in
// order; the value of each name is always present in expat's arrays.
bool LeadingNamesAre(const char** atts, int pairs, std::initializer_list<const char*> names) {
  // The count is tested before the array is read, so a short array gives false. Further pairs are
  // allowed, and the callers check those themselves. An element with type before name does not
  // match {"name", "type", "value"}.
  int i = 0;
  for (const char* name : names) {
    if (i >= pairs || !Is(atts[2 * i], name) || !atts[2 * i + 1]) return false;
    i++;
  }
  return true;
}

const char kBackRef[] = "__nodebackref__";
const char kVertexUserData[] = "__vertexuserdata__";

// The vertex user data that may follow the leading pairs of a vertex or
// back-reference element: 0 when nothing follows; false, with message
// flagged, when anything but that one pair follows.
bool TrailingUserData(vd_XMLParser* parser, const char** atts, int pairs, int leading,
                      const char* message, int& userData) {
  userData = 0;
  if (pairs <= leading) return true;
  if (pairs != leading + 1 || !Is(atts[2 * leading], kVertexUserData)) {
    parser->FlagError(message);
    return false;
  }
  userData = atoi(atts[2 * leading + 1]);
  return true;
}

// The built-in creator adds exactly what the builder appends, so its calls
// may be left out; a creator of another class sees every call.
bool IsBuiltIn(vd_XMLNodeVertexCreator* creator) {
  return typeid(*creator) == typeid(vd_XMLNodeVertexCreator);
}

// The creator's AddNodeRef at the end of parent, giving the new node and its
// vertex the user data.
bool AppendNode(vd_XMLNodeVertexCreator* creator, vd_Node& parent, const char* name,
                int nodeUserData, int vertexUserData, vd_Node& node) {
  if (IsBuiltIn(creator))
    return vd_NodeBuilder::AppendNode(parent, name, nodeUserData, vertexUserData, node);
  int rank = 0;
  vd_Vertex vertex;
  return creator->AddNodeRef(parent, name, VD_IOLAST, rank, node, vertex, nodeUserData,
                             vertexUserData);
}

// The creator's AddVertexRef of a text at the end of node.
bool AppendText(vd_XMLNodeVertexCreator* creator, vd_Node& node, const char* name,
                const char* value) {
  if (IsBuiltIn(creator)) {
    const char* pair[] = {name, value};
    return vd_NodeBuilder::AppendTexts(node, pair, 1) == 1;
  }
  int rank = 0;
  vd_Vertex vertex;
  return creator->AddVertexRef(node, name, VD_IOLAST, rank, value, vertex);
}

// Text that is wholly spaces, tabs and line feeds.
bool IsBlankText(const vd_DString& text) {
  return vd_XMLInputProcessor::IsBlankCharData(text.Get(), text.Length());
}

}  // namespace

// The event methods use the parser untested, so one has to be set before elements are processed.
vd_XMLInputProcessor::vd_XMLInputProcessor() : parser(nullptr) {}
vd_XMLInputProcessor::vd_XMLInputProcessor(vd_XMLParser* parser) : parser(parser) {}

vd_XMLInputProcessor::~vd_XMLInputProcessor() {
  charData.Reset();
  unclassifiedData.Reset();
  free(namespacePrefix);
  free(namespaceURI);
}

// NULL and empty text are blank. A carriage return is not among the blanks, so text containing one
// is kept.
bool vd_XMLInputProcessor::IsBlankCharData(const char* text, int length) {
  if (!text) return true;
  for (int i = 0; i < length; i++)
    if (text[i] != ' ' && text[i] != '\t' && text[i] != '\n') return false;
  return true;
}

bool vd_XMLInputProcessor::ProcessElementBegin(const char* name, const char** atts) {
  vd_Node current;
  parser->GetNode(current);
  int pairs = PairCount(atts);
  // Vertex element: name, type, then length or value, then at most the
  // vertex's user data.
  if (Is(name, "__vertex__") && (LeadingNamesAre(atts, pairs, {"name", "type", "length"}) ||
                                 LeadingNamesAre(atts, pairs, {"name", "type", "value"})))
    return BeginVertexElement(current, atts, pairs);
  // Back reference: id, name, then at most the vertex's user data.
  if (Is(name, kBackRef) && LeadingNamesAre(atts, pairs, {"__nodeid__", "__name__"}))
    return BeginBackReference(current, atts, pairs);
  // Any other element is a node.
  return BeginNodeElement(current, name, atts, pairs);
}

bool vd_XMLInputProcessor::BeginVertexElement(vd_Node& current, const char** atts, int pairs) {
  if (!parser->EnterVertex()) return false;
  int userData;
  if (!TrailingUserData(parser, atts, pairs, 3, "invalid vertex!", userData)) return false;
  vd_XMLNodeVertexCreator* creator = parser->GetNodeVertexCreator();
  if (Is(atts[4], "length")) return creator->AddVertex(current, atts[1], atts[3], userData);
  return creator->AddVertex(current, atts[1], atts[3], atts[5], userData);
}

bool vd_XMLInputProcessor::BeginBackReference(vd_Node& current, const char** atts, int pairs) {
  // Its end tag would otherwise close the open vertex element in its place.
  if (parser->InVertex()) {
    parser->FlagError("invalid node back reference!");
    return false;
  }
  int userData;
  if (!TrailingUserData(parser, atts, pairs, 2, "invalid node back reference!", userData))
    return false;
  backRefElements.push_back(true);
  return parser->GetNodeVertexCreator()->AddNodeBackRef(current, atts[3], atts[1], userData);
}

bool vd_XMLInputProcessor::BeginNodeElement(vd_Node& current, const char* name,
                                            const char** atts, int pairs) {
  // The reserved attributes lead, in order.
  int i = 0, xmlId = -1, nodeUserData = 0, vertexUserData = 0;
  if (i < pairs && Is(atts[2 * i], "__nodeid__")) {
    xmlId = atoi(atts[2 * i + 1]);
    i++;
  }
  if (i < pairs && Is(atts[2 * i], "__nodeuserdata__")) {
    nodeUserData = atoi(atts[2 * i + 1]);
    i++;
  }
  if (i < pairs && Is(atts[2 * i], kVertexUserData)) {
    vertexUserData = atoi(atts[2 * i + 1]);
    i++;
  }
  vd_XMLNodeVertexCreator* creator = parser->GetNodeVertexCreator();
  vd_Node node;
  if (!AppendNode(creator, current, name, nodeUserData, vertexUserData, node)) {
    parser->FlagError("Can't add node");
    return false;
  }
  // An ill-fitting back-reference element is a node that its end tag closes.
  if (Is(name, kBackRef)) backRefElements.push_back(false);
  if (xmlId != -1) creator->HashNode(node, xmlId);
  if ((namespacePrefix || i < pairs) && !AddAttributesNode(node, atts + 2 * i, pairs - i))
    return false;
  parser->IncrDepth();
  parser->SetNode(node);
  return true;
}

bool vd_XMLInputProcessor::AddAttributesNode(vd_Node& node, const char** atts, int pairs) {
  vd_XMLNodeVertexCreator* creator = parser->GetNodeVertexCreator();
  // expat's array is the builder's list of pairs: names and values in turn.
  if (IsBuiltIn(creator) && !namespacePrefix) {
    const int added = vd_NodeBuilder::AppendNodeWithTexts(node, "__attributes__", atts, pairs);
    if (added < 0) parser->FlagError("Can't add attributes");
    if (added >= 0 && added < pairs) parser->FlagError("Can't add attribute");
    return added == pairs;
  }
  vd_Node attributes;
  if (!AppendNode(creator, node, "__attributes__", 0, 0, attributes)) {
    parser->FlagError("Can't add attributes");
    return false;
  }
  if (namespacePrefix) {
    if (!AppendText(creator, attributes, "__namespaceprefix__", namespacePrefix)) {
      parser->FlagError("Can't add namespace prefix attribute");
      return false;
    }
    if (namespaceURI && !AppendText(creator, attributes, "__namespaceuri__", namespaceURI)) {
      parser->FlagError("Can't add namespace uri attribute");
      return false;
    }
  }
  int added = 0;
  if (IsBuiltIn(creator))
    added = vd_NodeBuilder::AppendTexts(attributes, atts, pairs);
  else
    while (added < pairs && AppendText(creator, attributes, atts[2 * added], atts[2 * added + 1]))
      added++;
  if (added < pairs) {
    parser->FlagError("Can't add attribute");
    return false;
  }
  return true;
}

// Shared end of everything that made its own node current: elements, DOCTYPE and CDATA. The parent
// is fetched before anything changes, so a failure leaves depth and current node as they were.
bool vd_XMLInputProcessor::PopToParent(const char* message) {
  vd_Node current, parent;
  parser->GetNode(current);
  if (!current.IsValid()) {
    parser->FlagError("Invalid node");
    return false;
  }
  // Back references can give a node several parents; the first is the one returned to.
  if (!current.GetParent(1, parent) || !parent.IsValid()) {
    parser->FlagError(message);
    return false;
  }
  parser->DecrDepth();
  parser->SetNode(parent);
  return true;
}

// Decides by the parser's state first and by the name second. An open vertex takes the end tag
// whatever its name, since a vertex element has no node to close.
bool vd_XMLInputProcessor::ProcessElementEnd(const char* name) {
  if (parser->InVertex()) {
    parser->ExitVertex();
    bool assigned = true;
    // Only the form with a length has a saved vertex waiting for text. The form with a value is
    // complete already and just leaves the vertex state.
    if (parser->HasSavedVertex()) assigned = parser->AssignVertex(charData);
    // Cleared also when the assignment failed, so the text cannot run into the next vertex.
    charData.Reset();
    return assigned;
  }
  if (Is(name, kBackRef)) {
    // The entries pair up like the tags themselves. A node of this name holding a real back
    // reference pushes false, then true; the inner end tag pops true and returns, the outer pops
    // false and goes on to the parent.
    bool wasBackRef = true;
    if (!backRefElements.empty()) {
      wasBackRef = backRefElements.back();
      backRefElements.pop_back();
    }
    if (wasBackRef) return true;
  }
  return PopToParent("Can't get parent of current node");
}

// Character data outside vertices is gathered whole until the next structural
// event; only text that is blank throughout is dropped, so line breaks inside
// a text survive. One line feed at each end is the writer's own (it ends every
// construct with one) and is taken off again. Inside CDATA nothing is dropped.
bool vd_XMLInputProcessor::ProcessCharData(const char* text, int length) {
  if (text && length > 0) {
    if (parser->InVertex() && !parser->HasSavedVertex()) {
      parser->FlagError("In vertex-add, cannot add data");
      return false;
    }
    charData.Append(text, length);
    return true;
  }
  if (charData.Length() == 0 || parser->HasSavedVertex()) return true;
  const char* start = charData.Get();
  int offset = 0, size = charData.Length();
  bool keep = cdataDepth > 0 || !IsBlankText(charData);
  if (keep && cdataDepth == 0) {
    if (size > 0 && start[0] == '\n') offset++, size--;
    if (size > 0 && start[offset + size - 1] == '\n') size--;
  }
  bool ok = true;
  if (keep) {
    // The text is cut where it ends and taken from the buffer itself, which
    // is emptied below.
    charData.SetLength(offset + size);
    const char* value = size > 0 ? charData.Get() + offset : "";
    vd_Node current;
    parser->GetNode(current);
    ok = AppendText(parser->GetNodeVertexCreator(), current, "__data__", value);
    if (!ok) parser->FlagError("Can't add data to current node");
  }
  charData.Reset();
  return ok;
}

// Unhandled markup is kept as it comes; gathered text that is blank
// throughout (the line breaks between declarations and around the document
// element) is dropped, since a vertex of it would write back as an element
// outside the document element.
bool vd_XMLInputProcessor::ProcessUnclassifiedData(const char* text, int length) {
  // Gathers and flushes like ProcessCharData, but refuses any open vertex, with or without a saved
  // one, and takes no line feeds off the ends.
  if (text && length > 0) {
    if (parser->InVertex()) {
      parser->FlagError("In vertex-add, cannot add unclassified data");
      return false;
    }
    unclassifiedData.Append(text, length);
    return true;
  }
  if (unclassifiedData.Length() == 0) return true;
  bool ok = true;
  if (!IsBlankText(unclassifiedData)) {
    vd_Node current;
    parser->GetNode(current);
    vd_Vertex vertex;
    int rank = 0;
    ok = parser->GetNodeVertexCreator()->AddVertexRef(current, "__unclassifieddata__", VD_IOLAST,
                                                      rank, unclassifiedData.Get(), vertex);
    if (!ok) parser->FlagError("Can't add unclassified data to current node");
  }
  unclassifiedData.Reset();
  return ok;
}

bool vd_XMLInputProcessor::ProcessComment(const char* text) {
  if (parser->InVertex()) {
    parser->FlagError("In vertex-add, cannot add comment");
    return false;
  }
  vd_Node current;
  parser->GetNode(current);
  if (!current.IsValid()) {
    parser->FlagError("Invalid node");
    return false;
  }
  if (!AppendText(parser->GetNodeVertexCreator(), current, "__comment__", text ? text : "")) {
    parser->FlagError("Could not add comment");
    return false;
  }
  return true;
}

// Adds a node with up to count string vertices. The strings array holds name and value in turn, so
// pair i stands at 2 * i and 2 * i + 1, and messages, when given, has one entry per pair. The
// parser's current node does not change; callers that open a section set it from added, which is
// filled in only on full success.
bool vd_XMLInputProcessor::AddNodeWithStrings(const char* name, const char* nodeMessage,
                                              const char* const* strings,
                                              const char* const* messages, int count,
                                              vd_Node* added) {
  vd_XMLNodeVertexCreator* creator = parser->GetNodeVertexCreator();
  vd_Node current, node;
  vd_Vertex holder;
  parser->GetNode(current);
  int rank = 0;
  if (!creator->AddNodeRef(current, name, VD_IOLAST, rank, node, holder, 0, 0) || !node.IsValid() ||
      !holder.IsValid()) {
    parser->FlagError(nodeMessage);
    return false;
  }
  for (int i = 0; i < count; i++) {
    // A NULL value gets no vertex. The generator reads the missing vertex as NULL again, so
    // optional parts stay absent when written back.
    if (!strings[2 * i + 1]) continue;
    vd_Vertex vertex;
    rank = 0;
    if (!creator->AddVertexRef(node, strings[2 * i], VD_IOLAST, rank, strings[2 * i + 1], vertex)) {
      parser->FlagError(messages ? messages[i] : nodeMessage);
      return false;
    }
  }
  if (added) *added = node;
  return true;
}

// A declaration with version "1.0" and no encoding gives "__version__" and "__standalone__" only.
// The standalone value is stored as it comes, even when negative, because the generator refuses a
// declaration without that vertex.
bool vd_XMLInputProcessor::ProcessXMLDeclaration(const char* version, const char* encoding,
                                                 int standalone) {
  const char* message = "Could not add XML declaration";
  const char* strings[] = {"__version__", version, "__encoding__", encoding};
  vd_Node node;
  if (!AddNodeWithStrings("__xml__", message, strings, nullptr, 2, &node)) return false;
  vd_Vertex vertex;
  int rank = 0;
  if (!parser->GetNodeVertexCreator()->AddVertexRef(node, "__standalone__", VD_IOLAST, rank,
                                                    standalone, vertex)) {
    parser->FlagError(message);
    return false;
  }
  return true;
}

bool vd_XMLInputProcessor::ProcessDTDBegin(const char* name, const char* systemId,
                                           const char* publicId, int hasInternalSubset) {
  const char* message = "Could not add DOCTYPE declaration";
  const char* strings[] = {"__doctypename__", name, "__sysid__", systemId, "__pubid__", publicId};
  vd_Node node;
  if (!AddNodeWithStrings("__doctypedecl__", message, strings, nullptr, 3, &node)) return false;
  vd_Vertex vertex;
  int rank = 0;
  // Stored as 0 or 1, whatever nonzero value came in.
  if (!parser->GetNodeVertexCreator()->AddVertexRef(node, "__hasinternalsubset__", VD_IOLAST, rank,
                                                    hasInternalSubset ? 1 : 0, vertex)) {
    parser->FlagError(message);
    return false;
  }
  parser->IncrDepth();
  // Until ProcessDTDEnd, whatever is read is added below the DOCTYPE node.
  parser->SetNode(node);
  return true;
}

bool vd_XMLInputProcessor::ProcessDTDEnd() {
  return PopToParent("Could not close DOCTYPE declaration section");
}

// NULL becomes an empty string here, unlike in the other constructs, because the generator
// requires both vertices.
bool vd_XMLInputProcessor::ProcessInstructions(const char* target, const char* data) {
  const char* strings[] = {"__target__", target ? target : "", "__data__", data ? data : ""};
  return AddNodeWithStrings("__processinginstruction__",
                            "Could not add PROCESSINGINSTRUCTION section", strings, nullptr, 2,
                            nullptr);
}

bool vd_XMLInputProcessor::ProcessCDATABegin() {
  vd_Node node;
  // With a count of 0 the arrays are never read and may be NULL; the text arrives later through
  // ProcessCharData.
  if (!AddNodeWithStrings("__cdata__", "Could not add CDATA section", nullptr, nullptr, 0, &node))
    return false;
  parser->IncrDepth();
  parser->SetNode(node);
  // While this is above 0, ProcessCharData keeps blank text and trims nothing. Raised last, so a
  // section that failed to open does not count.
  cdataDepth++;
  return true;
}

bool vd_XMLInputProcessor::ProcessCDATAEnd() {
  // An empty section still gets its "__data__", which writing requires.
  vd_Node current;
  parser->GetNode(current);
  // Gathered text must have been flushed before this point. Otherwise the count would still be 0
  // and the empty vertex would come first, and the generator writes only the first "__data__" of a
  // section.
  if (cdataDepth > 0 && current.VertexCountWithName("__data__") == 0) {
    vd_Vertex vertex;
    int rank = 0;
    parser->GetNodeVertexCreator()->AddVertexRef(current, "__data__", VD_IOLAST, rank, "", vertex);
  }
  if (cdataDepth > 0) cdataDepth--;
  return PopToParent("Could not close CDATA section");
}

// Holds one prefix and one URI, both owned copies, for the elements that follow. An argument that
// is NULL leaves the value held before in place.
bool vd_XMLInputProcessor::ProcessStartNamespaceDecl(const char* prefix, const char* uri) {
  if (prefix) {
    free(namespacePrefix);
    namespacePrefix = vd_XMLCopyText(prefix);
  }
  if (uri) {
    free(namespaceURI);
    namespaceURI = vd_XMLCopyText(uri);
  }
  return true;
}

bool vd_XMLInputProcessor::ProcessEndNamespaceDecl(const char*) {
  free(namespacePrefix);
  free(namespaceURI);
  // Set to NULL because the next declaration and the destructor free both pointers again.
  namespacePrefix = namespaceURI = nullptr;
  return true;
}

bool vd_XMLInputProcessor::ProcessUnparsedEntityDecl(const char* entityName, const char* base,
                                                     const char* systemId, const char* publicId,
                                                     const char* notationName) {
  const char* strings[] = {"__entityname__",   entityName,  "__base__",     base,
                           "__systemid__",     systemId,    "__publicid__", publicId,
                           "__notationname__", notationName};
  // In the order of the pairs above: messages[2] belongs to "__systemid__". The count of 5 passed
  // below must match both arrays.
  const char* messages[] = {"Could not add ENTITYNAME declaration",
                            "Could not add BASE declaration", "Could not add SYSTEMID declaration",
                            "Could not add PUBLICID declaration",
                            "Could not add NOTATIONNAME declaration"};
  return AddNodeWithStrings("__unparsedentity__", "Could not add UNPARSEDENTITY section", strings,
                            messages, 5, nullptr);
}

// Works like the unparsed entity, with 4 pairs. The notation name is the one part the generator
// cannot do without.
bool vd_XMLInputProcessor::ProcessNotationDecl(const char* notationName, const char* base,
                                               const char* systemId, const char* publicId) {
  const char* strings[] = {"__notationname__", notationName, "__base__",     base,
                           "__systemid__",     systemId,     "__publicid__", publicId};
  const char* messages[] = {"Could not add NOTATIONNAME declaration",
                            "Could not add BASE declaration", "Could not add SYSTEMID declaration",
                            "Could not add PUBLICID declaration"};
  return AddNodeWithStrings("__notation__", "Could not add NOTATION section", strings, messages, 4,
                            nullptr);
}

bool vd_XMLInputProcessor::ProcessSkippedEntity(const char* entityName, int isParameterEntity) {
  const char* strings[] = {"__entityname__", entityName};
  const char* messages[] = {"Could not add ENTITYNAME declaration"};
  vd_Node node;
  if (!AddNodeWithStrings("__skippedentity__", "Could not add SKIPPED ENTITY section", strings,
                          messages, 1, &node))
    return false;
  vd_Vertex vertex;
  int rank = 0;
  // Stored for general entities too, since the generator fails on a skipped entity without this
  // int vertex.
  if (!parser->GetNodeVertexCreator()->AddVertexRef(node, "__isparameterentity__", VD_IOLAST, rank,
                                                    isParameterEntity, vertex)) {
    parser->FlagError("Could not add ISPARAMETERENTITY declaration");
    return false;
  }
  return true;
}
