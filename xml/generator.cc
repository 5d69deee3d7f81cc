// generator.cc: vd_XMLGenerator, the depth-first walk that writes a node and
// everything reachable from it through its output processor. Nodes met again
// become back references; the walk keeps its own stack, so any depth of
// nesting is written without exhausting the call stack.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "vdxml.h"
#include "xml_text.h"

namespace {

// Turns a start node and an element name into text on the output stream. The Generate calls and
// GenerateDocument meet in GenerateFromStart, which puts the processor's begin and end calls
// around GenerateNode. That loop takes one vertex at a time: GenerateVertex writes plain and
// reserved ones at once and hands an ordinary node back to be opened next. A false result from the
// processor stops the walk and is passed up. The id table, id counter and stream outlive a call,
// so several calls can build one output; Reset clears the table and the stream but not the
// counter.
const char kAttributesName[] = "__attributes__";

// An open node element of the walk.
struct Frame {
  vd_Node node;
  std::string name;
  bool element;  // false for the document level, which has no element
  bool hasChildren;
  int remaining;   // vertices still to write
  // Meaningful only while remaining is above 0.
  vd_Vertex next;  // the next of them
};

}  // namespace

vd_XMLGenerator::vd_XMLGenerator()
    : builtinProcessor(this), processor(&builtinProcessor), stream(&builtinStream) {
  builtinProcessor.SetOutputStream(stream);
  Reset();
}

vd_XMLGenerator::vd_XMLGenerator(vd_Node node, char* elementName)
    : vd_XMLGenerator(node, elementName, false) {}

vd_XMLGenerator::vd_XMLGenerator(vd_Node node, char* name, bool exportXML)
    : startNode(node),
      elementName(vd_XMLCopyText(name)),
      exportXML(exportXML),
      builtinProcessor(this),
      processor(&builtinProcessor),
      stream(&builtinStream) {
  builtinProcessor.SetOutputStream(stream);
  Reset();
}

vd_XMLGenerator::~vd_XMLGenerator() {
  free(elementName);
  free(base64Buffer);
  free(errorMessage);
  if (idTable) {
    vd_DeleteHashTable(idTable);
    free(idTable);
  }
}

// Must follow a change of node or name, since ready is worked out only here. With a new id table,
// nodes written earlier are written in full again. nextXMLId is left alone, so new ids continue
// from the last one given out.
void vd_XMLGenerator::Reset() {
  ready = startNode != invalidNode && elementName != nullptr;
  firstGeneration = true;
  stream->Reset();
  if (idTable) {
    vd_DeleteHashTable(idTable);
    free(idTable);
  }
  idTable = vd_NewHashTable(VD_HASHONEWORDKEYS);
  ClearError();
}

void vd_XMLGenerator::SetNode(vd_Node node) {
  startNode = node;
  Reset();
}

void vd_XMLGenerator::SetElementName(char* name) {
  free(elementName);
  elementName = vd_XMLCopyText(name);
  Reset();
}

void vd_XMLGenerator::SetElementNameAndNode(char* name, vd_Node node) {
  free(elementName);
  elementName = vd_XMLCopyText(name);
  startNode = node;
  Reset();
}

char* vd_XMLGenerator::Get() { return ready ? stream->Get() : nullptr; }

// NULL brings back the built-in processor and yields false, so false does not mean that the call
// had no effect. A processor passed in is not freed here and must outlive its use.
bool vd_XMLGenerator::SetXMLOutputProcessor(vd_XMLOutputProcessor* newProcessor) {
  processor = newProcessor ? newProcessor : &builtinProcessor;
  processor->SetOutputStream(stream);
  processor->SetGenerator(this);
  return newProcessor != nullptr;
}

bool vd_XMLGenerator::SetXMLOutputStream(vd_XMLOutputStream* newStream) {
  stream = newStream ? newStream : &builtinStream;
  processor->SetOutputStream(stream);
  return newStream != nullptr;
}

// The result belongs to the generator and lasts until the next call or the destructor; callers
// must not free it.
char* vd_XMLGenerator::Base64_Encode(unsigned char* bytes, int length) {
  free(base64Buffer);
  base64Buffer = base64_encode(bytes, length);
  return base64Buffer;
}

void vd_XMLGenerator::FlagError(const char* message) {
  free(errorMessage);
  errorMessage = vd_XMLCopyText(message);
  errorFlag = true;
}

void vd_XMLGenerator::ClearError() {
  errorFlag = false;
  free(errorMessage);
  errorMessage = nullptr;
}

char* vd_XMLGenerator::Generate() { return GenerateOnce(elementName); }

// The NULL name makes the walk write the start node's vertices without an element around them. An
// element name must still have been set, because ready depends on it and ProcessOutputBegin
// receives it.
char* vd_XMLGenerator::GenerateDocument() { return GenerateOnce(nullptr); }

// NULL comes back silently when node or name is missing, but with an error flagged when something
// has already been generated since the last Reset.
char* vd_XMLGenerator::GenerateOnce(const char* name) {
  if (!ready) return nullptr;
  if (!firstGeneration) {
    FlagError(
        "Cannot call Generate() after initial generation, use Generate(const char "
        "*sen, vd_Node nn)");
    return nullptr;
  }
  Reset();
  return GenerateFromStart(name);
}

char* vd_XMLGenerator::GenerateFromStart(const char* name) {
  processor->ProcessOutputBegin(elementName, startNode, firstGeneration);
  // The end call is left out when the walk stops early. The stream's text is returned either way,
  // so a non-null result does not prove that the walk finished.
  if (GenerateNode(name, startNode, 0)) processor->ProcessOutputEnd(firstGeneration);
  firstGeneration = false;
  return stream->Get();
}

// Only the first call after a Reset starts a fresh output; later ones add to the same stream and
// share its id table. Generate("a", n) followed by Generate("b", n) therefore writes the second as
// a back reference, provided n has a parent.
char* vd_XMLGenerator::Generate(const char* name, vd_Node node) {
  if (!name || !*name) {
    FlagError("Multi-invocation Generate requires a valid starting element name");
    return nullptr;
  }
  if (!node.IsValid()) {
    FlagError("Multi-invocation Generate requires a valid starting node");
    return nullptr;
  }
  if (firstGeneration) Reset();
  // Copied before the old name is freed, as the caller may pass that very string.
  char* copy = vd_XMLCopyText(name);
  free(elementName);
  elementName = copy;
  // Without a reset: ready stays what the name and node held before said.
  startNode = node;
  return GenerateFromStart(elementName);
}

// Works all or nothing: types are checked before any text is built, and false leaves text
// untouched, so the caller can write the node as an ordinary child instead. Two strings a and b
// holding 1 and 2 give ` a="1" b="2"`, with a leading space before each. A node without vertices
// succeeds and adds nothing.
bool vd_XMLGenerator::GenerateAttributes(vd_Node attributesNode, vd_DString& text) {
  int count = attributesNode.VertexCount();
  for (int rank = 1; rank <= count; rank++)
    if (attributesNode.VertexTypeByRank(rank) != VD_VTSTRING) return false;
  vd_DString built;
  for (int rank = 1; rank <= count; rank++) {
    const char* value = nullptr;
    attributesNode.GetVertexByRank(rank, value);
    built.Append(" ");
    built.Append(attributesNode.VertexName(rank));
    built.Append("=\"");
    vd_XMLOutputProcessor::AppendEscaped(built, value, true);
    built.Append("\"");
  }
  text.Append(built.Get(), built.Length());
  return true;
}

// The node walk. A NULL name writes only the node's vertices (a document).
bool vd_XMLGenerator::GenerateNode(const char* name, vd_Node node, int vertexUserData) {
  std::vector<Frame> stack;

  // Opens a node element, or writes a back reference; pushes a frame when the
  // node's vertices are to be written.
  auto open = [&](const char* elementName, vd_Node current, int userData, bool element) -> bool {
    vd_NodeUniqueID uid;
    if (!current.GetUniqueID(uid)) {
      FlagError("Could not obtain node unique ID, failing");
      return false;
    }
    int xmlId = -1;
    // The document level is not entered in the table. If the walk comes back to that node, it is
    // written once as an element and only then by back reference.
    if (element) {
      int isNew = 0;
      // Entered before the node's vertices are walked, so a cycle leading back here ends in a back
      // reference instead of going round forever.
      vd_HashEntry* entry = vd_EnterHashEntry(idTable, vd_WordKey(uid.GetID()), &isNew);
      if (entry && !isNew) {
        // Export mode hands out no ids, so its back references carry none.
        int knownId = exportXML ? -1 : static_cast<int>(reinterpret_cast<intptr_t>(entry->value));
        return processor->ProcessBackRefNode(current, elementName, knownId, userData);
      }
      if (entry) {
        // A node without parents is held by no vertex, so the walk cannot meet it again; it needs
        // neither an entry nor an id.
        if (current.ParentCount() < 1) {
          vd_DeleteHashEntry(entry);
        } else if (!exportXML) {
          xmlId = nextXMLId++;
          entry->value = reinterpret_cast<void*>(static_cast<intptr_t>(xmlId));
        }
      }
    }
    Frame frame;
    frame.node = current;
    frame.name = elementName ? elementName : "";
    frame.element = element;
    int count = current.VertexCount();
    int startRank = 1;
    vd_DString attributes;
    // Attributes count only as the first vertex, and only if they are all strings. With three
    // vertices led by such a node, count becomes 2 and the walk starts at rank 2. The attributes
    // node never enters the id table, so elements sharing it each write it in full.
    if (element && count >= 1 && current.VertexTypeByRank(1) == VD_VTNODE) {
      const char* firstName = current.VertexName(1);
      vd_Node attributesNode;
      if (firstName && strcmp(firstName, kAttributesName) == 0 &&
          current.GetVertexByRank(1, attributesNode) &&
          GenerateAttributes(attributesNode, attributes)) {
        count--;
        startRank = 2;
      }
    }
    // Stored so that the begin and end calls get the same answer, even if fetching the first
    // vertex fails below and nothing is written between them.
    frame.hasChildren = count > 0;
    frame.remaining = count;
    if (element && !processor->ProcessNodeBegin(current, elementName, xmlId, userData, attributes,
                                                frame.hasChildren))
      return false;
    if (count > 0 && !current.GetVertexRefByRank(startRank, frame.next)) frame.remaining = 0;
    stack.push_back(frame);
    return true;
  };

  if (!open(name, node, vertexUserData, name != nullptr)) return false;
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.remaining <= 0) {
      // Copied because pop_back destroys the frame that top refers to, while its name is still
      // needed for the end call.
      Frame done = top;
      stack.pop_back();
      if (done.element &&
          !processor->ProcessNodeEnd(done.node, done.name.c_str(), done.hasChildren))
        return false;
      continue;
    }
    vd_Vertex vertex = top.next;
    // Steps ahead before the current vertex is written, so the frame is complete before a child is
    // pushed above it. With remaining at 3 it drops to 2 and the next vertex is fetched; at 1 it
    // drops to 0 and Next is not called. If Next fails, the remaining vertices are skipped and the
    // element is still closed.
    if (--top.remaining > 0 && !vertex.Next(1, top.next)) top.remaining = 0;
    vd_Node descend;
    if (!GenerateVertex(vertex, descend)) return false;
    if (descend != invalidNode) {
      int userData = 0;
      vertex.GetUserData(userData);
      const char* vertexName = vertex.Name();
      // open() may grow the stack, which would leave `top` dangling.
      if (!open(vertexName ? vertexName : "", descend, userData, true)) return false;
    }
  }
  return true;
}

// Sets descend only for an ordinary node, leaving the caller to open it; this keeps nesting off
// the call stack. In the other cases the vertex has been dealt with on return, and false stops the
// walk.
bool vd_XMLGenerator::GenerateVertex(vd_Vertex& vertex, vd_Node& descend) {
  const char* name = vertex.Name();
  if (!name) name = "";
  int type = vertex.Type();
  if (type == VD_VTSTRING) {
    const char* text = nullptr;
    if (!vertex.Get(text) || !text) text = "";
    // These names are special only on strings; an integer named "__data__" goes to ProcessVertex
    // like any other vertex.
    if (strcmp(name, "__data__") == 0) return processor->ProcessCharData(text);
    if (strcmp(name, "__comment__") == 0) return processor->ProcessComment(text);
  }
  if (type == VD_VTNODE) {
    bool handled = false;
    vd_Node held;
    bool haveNode = vertex.Get(held);
    // Tried before haveNode is checked, so an unreadable reserved vertex gets the message for its
    // own construct rather than the general one.
    bool result = GenerateReserved(name, haveNode ? held : invalidNode, &handled);
    if (handled) return result;
    if (!haveNode) {
      FlagError("Could not obtain node unique ID, failing");
      return false;
    }
    descend = held;
    return true;
  }
  return processor->ProcessVertex(vertex);
}

namespace {

// The first vertex of a name in a reserved node, absent as NULL or -1.
const char* StringOf(const vd_Node& node, const char* name) {
  const char* value = nullptr;
  if (node.VertexType(name) != VD_VTSTRING || !node.GetNthVertex(name, 1, value)) return nullptr;
  return value;
}

// False also when the vertex has another type. The value is then -1 if the type check failed,
// which callers may pass on as "not stated".
bool IntOf(const vd_Node& node, const char* name, int* value) {
  *value = -1;
  return node.VertexType(name) == VD_VTINT && node.GetNthVertex(name, 1, *value);
}

}  // namespace

// The index found in kReserved also picks the message and the switch case, so all three must keep
// the same order: "__xml__" is 2, giving the XML declaration message and case 2. Reserved nodes
// bypass the id table and are written out at each meeting. The result matters only when handled is
// true.
bool vd_XMLGenerator::GenerateReserved(const char* name, vd_Node node, bool* handled) {
  static const char* const kReserved[] = {
      "__cdata__",          "__processinginstruction__", "__xml__",     "__doctypedecl__",
      "__unparsedentity__", "__skippedentity__",         "__notation__"};
  static const char* const kMessages[] = {
      "Incorrect CDATA node",           "Incorrect processing instruction node",
      "Incorrect XML declaration node", "Incorrect DOCTYPEDECL node",
      "Incorrect UNPARSEDENTITY node",  "Incorrect SKIPPEDENTITY node",
      "Incorrect NOTATIONDECL node"};
  int which = -1;
  for (int i = 0; i < 7; i++)
    if (strcmp(name, kReserved[i]) == 0) which = i;
  *handled = which >= 0;
  if (which < 0) return true;
  bool haveNode = node != invalidNode;
  auto fail = [&]() {
    FlagError(kMessages[which]);
    return false;
  };
  if (!haveNode) return fail();
  switch (which) {
    case 0: {
      const char* data = StringOf(node, "__data__");
      if (!data) return fail();
      return processor->ProcessCDATA(data);
    }
    case 1: {
      const char *target = StringOf(node, "__target__"), *data = StringOf(node, "__data__");
      if (!target || !data) return fail();
      return processor->ProcessInstructions(target, data);
    }
    case 2: {
      const char* version = StringOf(node, "__version__");
      int standalone;
      if (!version || !IntOf(node, "__standalone__", &standalone)) return fail();
      // The encoding may be absent and is then passed as NULL, whereas version and standalone are
      // required.
      return processor->ProcessXMLDeclaration(version, StringOf(node, "__encoding__"), standalone);
    }
    case 3: {
      const char* doctypeName = StringOf(node, "__doctypename__");
      if (!doctypeName) return fail();
      int hasSubset;
      // The result is ignored because the flag is optional; an absent one reaches the processor as
      // -1.
      IntOf(node, "__hasinternalsubset__", &hasSubset);
      if (!processor->ProcessDTDBegin(doctypeName, StringOf(node, "__sysid__"),
                                      StringOf(node, "__pubid__"), hasSubset))
        return false;
      return processor->ProcessDTDEnd();
    }
    case 4: {
      const char* entity = StringOf(node, "__entityname__");
      if (!entity) return fail();
      return processor->ProcessUnparsedEntity(
          entity, StringOf(node, "__base__"), StringOf(node, "__systemid__"),
          StringOf(node, "__publicid__"), StringOf(node, "__notationname__"));
    }
    case 5: {
      const char* entity = StringOf(node, "__entityname__");
      int isParameter;
      if (!entity || !IntOf(node, "__isparameterentity__", &isParameter)) return fail();
      return processor->ProcessSkippedEntity(entity, isParameter);
    }
    // Index 6, "__notation__", as any name outside the table has already returned above.
    default: {
      const char* notation = StringOf(node, "__notationname__");
      if (!notation) return fail();
      return processor->ProcessNotationDecl(notation, StringOf(node, "__base__"),
                                            StringOf(node, "__systemid__"),
                                            StringOf(node, "__publicid__"));
    }
  }
}
