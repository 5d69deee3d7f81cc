// creator.cc: vd_XMLNodeVertexCreator, through which reading adds every node
// and vertex, remembers which node each XML id stands for, and resolves back
// references; and the parser's vertex-completion events, caused through one
// process-wide user event code that the library defines on first use.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "vdxml.h"

namespace {

// The user event code of vertex completion; -1 until defined. Process-wide
// and without a lock: parsers on several threads must not declare callbacks
// at the same time.
int completionEventCode = -1;

// Value of a text-form vertex until its element's text arrives.
const char kPlaceholder[] = "abcd";

// A code the library no longer counts as defined is treated like none at all, so the next
// declaration defines a fresh one.
bool CodeDefined() {
  return completionEventCode != -1 && vd_Storage::IsEventCodeDefined(completionEventCode);
}

// Where an AddVertex ends: its failure, when it has one, flagged on the
// parser; otherwise the new vertex given its user data.
bool VertexAdded(vd_XMLParser* parser, const char* failure, vd_Vertex& vertex, int userData) {
  // The failure is flagged only when there is a parser; without one the caller sees just the false
  // result. The vertex is left untouched on this path, since it may never have been added.
  if (failure) {
    if (parser) parser->FlagError(failure);
    return false;
  }
  vertex.SetUserData(userData);
  return true;
}

}  // namespace

// Leaves the creator without an id table. HashNode and AddNodeBackRef use the table unchecked, so
// SetParser must come before either.
vd_XMLNodeVertexCreator::vd_XMLNodeVertexCreator() : idTable(nullptr), parser(nullptr) {}

vd_XMLNodeVertexCreator::vd_XMLNodeVertexCreator(vd_XMLParser* parser)
    : idTable(vd_NewHashTable(VD_HASHONEWORDKEYS)), parser(parser) {}

vd_XMLNodeVertexCreator::~vd_XMLNodeVertexCreator() {
  if (idTable) {
    vd_DeleteHashTable(idTable);
    // Deleting the table's contents and freeing the table itself are separate steps. The entries
    // hold plain numbers, so nothing has to be released for each of them.
    free(idTable);
  }
}

void vd_XMLNodeVertexCreator::SetParser(vd_XMLParser* newParser) {
  parser = newParser;
  // An existing table is kept, so ids hashed under the previous parser still resolve.
  if (!idTable) idTable = vd_NewHashTable(VD_HASHONEWORDKEYS);
}

// Records the node under its XML id for later back references. A node that yields no unique id is
// left out silently, and a reference to it then fails in AddNodeBackRef.
void vd_XMLNodeVertexCreator::HashNode(vd_Node node, int xmlId) {
  vd_NodeUniqueID uid;
  if (!node.GetUniqueID(uid)) return;
  int isNew = 0;
  vd_HashEntry* entry = vd_EnterHashEntry(idTable, vd_WordKey(xmlId), &isNew);
  // The node's numeric id is stored in the pointer itself, not behind it; AddNodeBackRef reverses
  // the same casts. The value is written whether or not the entry is new.
  if (entry) entry->value = reinterpret_cast<void*>(static_cast<intptr_t>(uid.GetID()));
}

// Goes from id text to number, to the stored unique id, to the node, and adds that node under the
// given name as the last vertex. The target must have been hashed before, so a reference ahead of
// its node fails.
bool vd_XMLNodeVertexCreator::AddNodeBackRef(vd_Node& node, const char* name, const char* idText,
                                             int vertexUserData) {
  const char* message = "Invalid node back reference!";
  // Missing or non-numeric text becomes id 0 and is looked up like any other id.
  vd_HashEntry* entry = vd_LookupHashEntry(idTable, vd_WordKey(atoi(idText ? idText : "")));
  vd_Storage storage;
  if (parser) parser->GetStorage(storage);
  vd_NodeUniqueID uid;
  vd_Node target;
  if (entry) {
    uid.SetUniqueID(static_cast<int>(reinterpret_cast<intptr_t>(entry->value)), storage);
  }
  // The entry is tested first, so a unique id that was never filled in is not looked up.
  if (!entry || !storage.GetNodeFromID(uid, target) || !target.IsValid()) {
    if (parser) parser->FlagError(message);
    return false;
  }
  int rank = 0;
  vd_Vertex vertex;
  if (!AddVertexRef(node, name, VD_IOLAST, rank, target, vertex) || !vertex.IsValid()) {
    if (parser) parser->FlagError(message);
    return false;
  }
  // User data is set before the event, so completion callbacks already find it on the vertex.
  vertex.SetUserData(vertexUserData);
  if (parser) parser->CauseVertexCompletionEvent(vertex, nullptr);
  return true;
}

// Unlike AddVertex, this neither flags a failure on the parser nor causes a completion event, and
// it does not hash the new node; all that is left to the caller.
bool vd_XMLNodeVertexCreator::AddNodeRef(vd_Node& node, const char* name, vd_InsertOrder io,
                                         int& rank, vd_Node& newNode, vd_Vertex& newVertex,
                                         int nodeUserData, int vertexUserData) {
  if (!node.AddNodeRef(name, io, rank, newNode, newVertex)) return false;
  newNode.SetUserData(nodeUserData);
  newVertex.SetUserData(vertexUserData);
  return true;
}

bool vd_XMLNodeVertexCreator::AddVertex(vd_Node& node, const char* name, const char* type,
                                        const char* value, int userData) {
  // Cleared before anything can fail, so a failed call leaves no earlier vertex saved.
  if (parser) parser->SetSavedVertex(invalidVertex);
  if (!type) type = "";
  // A null value acts as empty text: 0 for "int" and "double", an empty string, or a binary of
  // length 0.
  if (!value) value = "";
  int rank = 0;
  vd_Vertex vertex;
  const char* failure = nullptr;
  // Type names must match exactly, case included. Numbers follow atoi and atof: "12abc" is stored
  // as 12 and "abc" as 0, without a failure.
  if (strcmp(type, "int") == 0) {
    if (!AddVertexRef(node, name, VD_IOLAST, rank, atoi(value), vertex))
      failure = "Can't add int vertex";
  } else if (strcmp(type, "double") == 0) {
    if (!AddVertexRef(node, name, VD_IOLAST, rank, atof(value), vertex))
      failure = "Can't add double vertex";
  } else if (strcmp(type, "string") == 0) {
    if (!AddVertexRef(node, name, VD_IOLAST, rank, value, vertex))
      failure = "Can't add string vertex";
  } else if (strcmp(type, "binary") == 0) {
    int length = 0;
    unsigned char* bytes = base64_decode(value, &length);
    // Null means damaged text, not empty text, which decodes to a buffer of length 0. For example,
    // "aGk=" gives two bytes, and "aGk" is refused because its length is no multiple of four.
    if (!bytes) {
      failure = "Can't parse binary value";
    } else {
      if (!AddVertexRef(node, name, VD_IOLAST, rank, static_cast<const void*>(bytes), length,
                        vertex))
        failure = "Can't add binary vertex";
      // The decoder allocated the buffer with malloc, so it is released here whether or not the
      // vertex was added.
      free(bytes);
    }
  } else {
    failure = "Can't add vertex -- illegal type";
  }
  if (!VertexAdded(parser, failure, vertex, userData)) return false;
  // The result is ignored: with no callback ever declared the event is not caused, yet the vertex
  // counts as added.
  if (parser) parser->CauseVertexCompletionEvent(vertex, nullptr);
  return true;
}

// For a vertex whose value is still to come. Only "string" and "binary" are accepted; "int" and
// "double" end as illegal types here.
bool vd_XMLNodeVertexCreator::AddVertex(vd_Node& node, const char* name, const char* type,
                                        int userData) {
  if (parser) parser->SetSavedVertex(invalidVertex);
  if (!type) type = "";
  int rank = 0;
  vd_Vertex vertex;
  const char* failure = nullptr;
  if (strcmp(type, "string") == 0) {
    if (!AddVertexRef(node, name, VD_IOLAST, rank, kPlaceholder, vertex))
      failure = "Can't add string vertex";
  } else if (strcmp(type, "binary") == 0) {
    // Four is the placeholder's length without its terminating null.
    if (!AddVertexRef(node, name, VD_IOLAST, rank, static_cast<const void*>(kPlaceholder), 4,
                      vertex))
      failure = "Can't add binary vertex";
  } else {
    failure = "Can't add vertex -- illegal type";
  }
  if (!VertexAdded(parser, failure, vertex, userData)) return false;
  // The vertex is handed to the parser instead of causing the completion event, because its value
  // is not final yet.
  if (parser) parser->SetSavedVertex(vertex);
  return true;
}

// The AddVertexRef overloads only forward to the node. Setting user data, flagging failures and
// causing events stay with their callers.
bool vd_XMLNodeVertexCreator::AddVertexRef(vd_Node& node, const char* name, vd_InsertOrder io,
                                           int& rank, vd_Node value, vd_Vertex& vertex) {
  return node.AddVertexRef(name, io, rank, value, vertex);
}

bool vd_XMLNodeVertexCreator::AddVertexRef(vd_Node& node, const char* name, vd_InsertOrder io,
                                           int& rank, const void* bytes, int length,
                                           vd_Vertex& vertex) {
  return node.AddVertexRef(name, io, rank, bytes, length, vertex);
}

bool vd_XMLNodeVertexCreator::AddVertexRef(vd_Node& node, const char* name, vd_InsertOrder io,
                                           int& rank, const char* value, vd_Vertex& vertex) {
  return node.AddVertexRef(name, io, rank, value, vertex);
}

bool vd_XMLNodeVertexCreator::AddVertexRef(vd_Node& node, const char* name, vd_InsertOrder io,
                                           int& rank, double value, vd_Vertex& vertex) {
  return node.AddVertexRef(name, io, rank, value, vertex);
}

bool vd_XMLNodeVertexCreator::AddVertexRef(vd_Node& node, const char* name, vd_InsertOrder io,
                                           int& rank, int value, vd_Vertex& vertex) {
  return node.AddVertexRef(name, io, rank, value, vertex);
}

// --- vertex-completion events of the parser ---------------------------------------

bool vd_XMLParser::DeclareVertexCompletionCallback(vd_EventCallback callback, void* clientData) {
  // The code is defined before the storage is checked, so a call that fails on an invalid storage
  // can still leave it defined for later parsers.
  if (!CodeDefined() && !vd_Storage::DefineEventCode(completionEventCode)) return false;
  if (!storage.IsValid()) return false;
  return storage.DeclareCallback(completionEventCode, callback, clientData);
}

bool vd_XMLParser::DeleteVertexCompletionCallback(vd_EventCallback callback, void* clientData) {
  // Never defines the code: while none exists, there is no callback to delete.
  if (!CodeDefined() || !storage.IsValid()) return false;
  return storage.DeleteCallback(completionEventCode, callback, clientData);
}

bool vd_XMLParser::CauseVertexCompletionEvent(const vd_Vertex& vertex, void* data) {
  if (!CodeDefined() || !storage.IsValid()) return false;
  return storage.CauseEvent(completionEventCode, vertex, data);
}
