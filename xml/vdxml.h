// vdxml.h: the XML library. vd_XMLGenerator writes a node and everything it
// reaches as XML through a replaceable output processor and output stream;
// vd_XMLParser reads XML (via expat) into nodes below a start node through a
// replaceable input processor and node-and-vertex creator. No operation throws;
// failures are kept as an error flag and message. One thread per object.
#ifndef VDXML_H
#define VDXML_H

#include <memory>
#include <vector>

#include "vandrel.h"
#include "vd_base64.h"
#include "vd_dstring.h"
#include "vd_hashtable.h"

class vd_XMLGenerator;
class vd_XMLParser;
struct XML_ParserStruct;  // expat's parser; kept opaque so callers need no expat.h
class vd_XMLHeldInput;    // the parser's input kept back from expat

// Collects the text that an output processor writes. Owns its text; the
// pointer from Get stays valid until the next write or Reset. Not copyable.
class VDXML_API vd_XMLOutputStream {
 public:
  vd_XMLOutputStream();
  virtual ~vd_XMLOutputStream();
  virtual vd_XMLOutputStream& operator<<(double value);         // "%e"
  virtual vd_XMLOutputStream& operator<<(int value);            // "%d"
  virtual vd_XMLOutputStream& operator<<(unsigned char value);  // "%02x"
  virtual vd_XMLOutputStream& operator<<(char value);
  virtual vd_XMLOutputStream& operator<<(const char* text);  // NULL or "" adds nothing
  virtual void Reset();
  virtual char* Get();  // NULL while the text is empty

  vd_XMLOutputStream(const vd_XMLOutputStream&) = delete;
  vd_XMLOutputStream& operator=(const vd_XMLOutputStream&) = delete;

 private:
  vd_DString text;
};

// Turns each piece of a generation into text on its stream. Holds, without
// owning them, its generator and its stream; may be copied. Text values are
// escaped so that the output is well-formed and reads back unchanged.
class VDXML_API vd_XMLOutputProcessor {
 public:
  vd_XMLOutputProcessor();
  explicit vd_XMLOutputProcessor(vd_XMLGenerator* generator);
  virtual ~vd_XMLOutputProcessor();

  void SetGenerator(vd_XMLGenerator* generator) { this->generator = generator; }
  vd_XMLGenerator* GetGenerator() const { return generator; }
  void SetOutputStream(vd_XMLOutputStream* stream) { this->stream = stream; }
  vd_XMLOutputStream* GetOutputStream() const { return stream; }

  virtual bool ProcessOutputBegin(const char* elementName, vd_Node& startNode,
                                  bool firstGeneration);
  virtual bool ProcessOutputEnd(bool firstGeneration);
  // nodeId -1 (export mode) writes a back reference without "__nodeid__".
  virtual bool ProcessBackRefNode(const vd_Node& node, const char* name, int nodeId,
                                  int vertexUserData);
  virtual bool ProcessNodeBegin(const vd_Node& node, const char* elementName, int nodeId,
                                int vertexUserData, vd_DString& attributes, bool hasChildren);
  virtual bool ProcessNodeEnd(const vd_Node& node, const char* elementName, bool hasChildren);
  virtual bool ProcessVertex(const vd_Vertex& vertex);
  virtual bool ProcessComment(const char* text);
  virtual bool ProcessCharData(const char* text);
  virtual bool ProcessCDATA(const char* text);
  virtual bool ProcessInstructions(const char* target, const char* data);
  virtual bool ProcessXMLDeclaration(const char* version, const char* encoding, int standalone);
  virtual bool ProcessDTDBegin(const char* name, const char* systemId, const char* publicId,
                               int hasInternalSubset);
  virtual bool ProcessDTDEnd();
  // The three declining operations: they write nothing and return false.
  virtual bool ProcessUnparsedEntity(const char* entityName, const char* base, const char* systemId,
                                     const char* publicId, const char* notationName);
  virtual bool ProcessSkippedEntity(const char* entityName, int isParameterEntity);
  virtual bool ProcessNotationDecl(const char* notationName, const char* base, const char* systemId,
                                   const char* publicId);

  // Appends text to out with the XML escapes for element text, or for
  // attribute values (also quotes, tabs and line feeds) when attribute is true.
  static void AppendEscaped(vd_DString& out, const char* text, bool attribute);

 protected:
  // Writes text through operator<<(const char *), escaped.
  void WriteEscaped(const char* text, bool attribute);

 private:
  vd_XMLGenerator* generator;
  vd_XMLOutputStream* stream;
  bool dtdHasSubset = true;  // whether ProcessDTDEnd closes a " [" subset
};

// Writes a start node and everything reachable from it as XML. Owns its
// element name, id table, base64 buffer, message and built-in processor and
// stream; installed processors and streams stay their caller's and must
// outlive their use. The returned text belongs to the current stream.
class VDXML_API vd_XMLGenerator {
 public:
  vd_XMLGenerator();
  vd_XMLGenerator(vd_Node node, char* elementName);
  vd_XMLGenerator(vd_Node node, char* elementName, bool exportXML);
  virtual ~vd_XMLGenerator();

  void SetNode(vd_Node node);
  void SetElementName(char* elementName);
  void SetElementNameAndNode(char* elementName, vd_Node node);
  void GetNode(vd_Node& node) { node = startNode; }
  char* GetElementName() { return ready ? elementName : nullptr; }

  char* Generate();                                       // one-shot
  char* Generate(const char* elementName, vd_Node node);  // appends to the text
  // Writes the start node's vertices without an element of its own, so that
  // a node read from a whole document (declarations, comments, document
  // element) is written back as that document. Resets first, like Generate().
  char* GenerateDocument();
  char* Get();

  void SetExportXML(bool exportXML) { this->exportXML = exportXML; }
  bool IsExportXML() const { return exportXML; }

  bool SetXMLOutputProcessor(vd_XMLOutputProcessor* processor);
  vd_XMLOutputProcessor* GetXMLProcessor() { return processor; }
  bool SetXMLOutputStream(vd_XMLOutputStream* stream);
  vd_XMLOutputStream* GetXMLOutputStream() { return stream; }

  char* Base64_Encode(unsigned char* bytes, int length);

  void FlagError(const char* message);
  bool HasError() const { return errorFlag; }
  const char* ErrorString() const { return errorMessage ? errorMessage : ""; }
  void ClearError();

  vd_XMLGenerator(const vd_XMLGenerator&) = delete;
  vd_XMLGenerator& operator=(const vd_XMLGenerator&) = delete;

 private:
  void Reset();
  // Generate and GenerateDocument: refused after the first generation, and
  // from a reset.
  char* GenerateOnce(const char* name);
  // The processor's frame around the start node, written as an element
  // called name, or with NULL as its vertices alone.
  char* GenerateFromStart(const char* name);
  bool GenerateNode(const char* name, vd_Node node, int vertexUserData);
  bool GenerateAttributes(vd_Node attributesNode, vd_DString& text);
  // One vertex: true when done, false on failure; a plain node-valued vertex
  // is handed back through descend instead of being walked here.
  bool GenerateVertex(vd_Vertex& vertex, vd_Node& descend);
  bool GenerateReserved(const char* name, vd_Node node, bool* handled);

  bool ready = false;
  vd_Node startNode;
  char* elementName = nullptr;
  int nextXMLId = 0;
  vd_HashTable* idTable = nullptr;
  char* base64Buffer = nullptr;
  bool exportXML = false;
  bool errorFlag = false;
  char* errorMessage = nullptr;
  bool firstGeneration = true;
  vd_XMLOutputProcessor builtinProcessor;
  vd_XMLOutputProcessor* processor;
  vd_XMLOutputStream builtinStream;
  vd_XMLOutputStream* stream;
};

// Turns parse events into nodes and vertices (through the parser's creator).
// Holds its parser without owning it; not copyable.
class VDXML_API vd_XMLInputProcessor {
 public:
  vd_XMLInputProcessor();
  explicit vd_XMLInputProcessor(vd_XMLParser* parser);
  virtual ~vd_XMLInputProcessor();

  void SetParser(vd_XMLParser* parser) { this->parser = parser; }
  vd_XMLParser* GetParser() const { return parser; }
  static bool IsBlankCharData(const char* text, int length);

  virtual bool ProcessElementBegin(const char* name, const char** atts);
  virtual bool ProcessElementEnd(const char* name);
  // A NULL text or a length of 0 or less flushes the gathered text.
  virtual bool ProcessCharData(const char* text, int length);
  virtual bool ProcessUnclassifiedData(const char* text, int length);
  virtual bool ProcessComment(const char* text);
  virtual bool ProcessXMLDeclaration(const char* version, const char* encoding, int standalone);
  virtual bool ProcessDTDBegin(const char* name, const char* systemId, const char* publicId,
                               int hasInternalSubset);
  virtual bool ProcessDTDEnd();
  virtual bool ProcessInstructions(const char* target, const char* data);
  virtual bool ProcessCDATABegin();
  virtual bool ProcessCDATAEnd();
  virtual bool ProcessStartNamespaceDecl(const char* prefix, const char* uri);
  virtual bool ProcessEndNamespaceDecl(const char* prefix);
  virtual bool ProcessUnparsedEntityDecl(const char* entityName, const char* base,
                                         const char* systemId, const char* publicId,
                                         const char* notationName);
  virtual bool ProcessNotationDecl(const char* notationName, const char* base, const char* systemId,
                                   const char* publicId);
  virtual bool ProcessSkippedEntity(const char* entityName, int isParameterEntity);

  vd_XMLInputProcessor(const vd_XMLInputProcessor&) = delete;
  vd_XMLInputProcessor& operator=(const vd_XMLInputProcessor&) = delete;

 private:
  // Adds a node "name" to the current node holding the given strings (pairs
  // of vertex name and value, NULL values skipped); messages per string.
  bool AddNodeWithStrings(const char* name, const char* nodeMessage, const char* const* strings,
                          const char* const* messages, int count, vd_Node* added);
  bool PopToParent(const char* message);
  // The three kinds of element ProcessElementBegin tells apart, each given
  // the current node and the attribute array with its count of pairs.
  bool BeginVertexElement(vd_Node& current, const char** atts, int pairs);
  bool BeginBackReference(vd_Node& current, const char** atts, int pairs);
  bool BeginNodeElement(vd_Node& current, const char* name, const char** atts, int pairs);
  // The "__attributes__" node of a new node element: the namespace prefix and
  // URI where one is declared, then the given attribute pairs.
  bool AddAttributesNode(vd_Node& node, const char** atts, int pairs);

  vd_XMLParser* parser;
  vd_DString charData;
  vd_DString unclassifiedData;
  char* namespacePrefix = nullptr;
  char* namespaceURI = nullptr;
  int cdataDepth = 0;  // inside a CDATA section text is kept whole
  // One entry per open "__nodebackref__" element: whether it was read as a
  // back reference (true) or as an ordinary node that its end tag must close.
  std::vector<bool> backRefElements;
};

// The one place where reading changes the graph; every add goes through the
// virtual AddVertexRef overloads. Owns its id table; not copyable.
class VDXML_API vd_XMLNodeVertexCreator {
 public:
  vd_XMLNodeVertexCreator();
  explicit vd_XMLNodeVertexCreator(vd_XMLParser* parser);
  virtual ~vd_XMLNodeVertexCreator();

  void SetParser(vd_XMLParser* parser);
  vd_XMLParser* GetParser() const { return parser; }
  void HashNode(vd_Node node, int xmlId);

  virtual bool AddNodeBackRef(vd_Node& node, const char* name, const char* idText,
                              int vertexUserData);
  virtual bool AddNodeRef(vd_Node& node, const char* name, vd_InsertOrder io, int& rank,
                          vd_Node& newNode, vd_Vertex& newVertex, int nodeUserData,
                          int vertexUserData);
  // The value form: the value comes with the start tag.
  virtual bool AddVertex(vd_Node& node, const char* name, const char* type, const char* value,
                         int userData);
  // The text form: the value is the element's text, assigned at its end tag.
  virtual bool AddVertex(vd_Node& node, const char* name, const char* type, int userData);
  virtual bool AddVertexRef(vd_Node& node, const char* name, vd_InsertOrder io, int& rank,
                            vd_Node value, vd_Vertex& vertex);
  virtual bool AddVertexRef(vd_Node& node, const char* name, vd_InsertOrder io, int& rank,
                            const void* bytes, int length, vd_Vertex& vertex);
  virtual bool AddVertexRef(vd_Node& node, const char* name, vd_InsertOrder io, int& rank,
                            const char* value, vd_Vertex& vertex);
  virtual bool AddVertexRef(vd_Node& node, const char* name, vd_InsertOrder io, int& rank,
                            double value, vd_Vertex& vertex);
  virtual bool AddVertexRef(vd_Node& node, const char* name, vd_InsertOrder io, int& rank,
                            int value, vd_Vertex& vertex);

  vd_XMLNodeVertexCreator(const vd_XMLNodeVertexCreator&) = delete;
  vd_XMLNodeVertexCreator& operator=(const vd_XMLNodeVertexCreator&) = delete;

 private:
  vd_HashTable* idTable;
  vd_XMLParser* parser;
};

// Reads XML text into the graph below a start node. Every Parse call
// continues the same document; pieces are never marked final, so Finished
// tells whether all levels were closed. expat is made without namespace
// processing and without any external-entity handler: nothing is fetched.
class VDXML_API vd_XMLParser {
 public:
  vd_XMLParser();
  explicit vd_XMLParser(vd_Node node);
  virtual ~vd_XMLParser();

  bool ConstructParser();
  bool Parse(char* text, unsigned int length);
  bool Finished() const { return started && depth <= 0; }

  void SetNode(vd_Node node);
  bool GetNode(vd_Node& node) {
    node = currentNode;
    return true;
  }
  bool GetStorage(vd_Storage& storage) {
    storage = this->storage;
    return true;
  }
  bool EnterVertex();
  void ExitVertex();
  bool InVertex() const { return inVertex; }
  void IncrDepth() { depth++; }
  void DecrDepth() { depth--; }
  int GetDepth() const { return depth; }
  void SetSavedVertex(vd_Vertex vertex) { savedVertex = vertex; }
  bool HasSavedVertex() const { return savedVertex != invalidVertex; }
  bool AssignVertex(vd_DString& text);
  unsigned char* Base64_Decode(const char* text, int* length);

  void FlagError(const char* message);
  bool HasError() const { return errorFlag; }
  const char* ErrorString() const { return errorMessage ? errorMessage : ""; }
  void ClearError();

  bool SetXMLInputProcessor(vd_XMLInputProcessor* processor);
  vd_XMLInputProcessor* GetXMLProcessor() { return inputProcessor; }
  bool SetNodeVertexCreator(vd_XMLNodeVertexCreator* creator);
  vd_XMLNodeVertexCreator* GetNodeVertexCreator() { return creator; }

  // Completion events: one process-wide user event code, defined on first
  // declaration and caused on the parser's storage for every vertex read from
  // a "__vertex__" element and every back reference.
  bool DeclareVertexCompletionCallback(vd_EventCallback callback, void* clientData);
  bool DeleteVertexCompletionCallback(vd_EventCallback callback, void* clientData);

  // Dispatchers from the expat handlers to the current input processor.
  bool ProcessElementBegin(const char* name, const char** atts);
  bool ProcessElementEnd(const char* name);
  bool ProcessCharData(const char* text, int length);
  bool ProcessDefaultData(const char* text, int length);
  bool ProcessComment(const char* text);
  bool ProcessCDATABegin();
  bool ProcessCDATAEnd();
  bool ProcessInstructions(const char* target, const char* data);
  bool ProcessXMLDeclaration(const char* version, const char* encoding, int standalone);
  bool ProcessDTDBegin(const char* name, const char* systemId, const char* publicId,
                       int hasInternalSubset);
  bool ProcessDTDEnd();
  bool ProcessStartNamespaceDecl(const char* prefix, const char* uri);
  bool ProcessEndNamespaceDecl(const char* prefix);
  bool ProcessUnparsedEntityDecl(const char* entityName, const char* base, const char* systemId,
                                 const char* publicId, const char* notationName);
  bool ProcessNotationDecl(const char* notationName, const char* base, const char* systemId,
                           const char* publicId);
  bool ProcessSkippedEntity(const char* entityName, int isParameterEntity);

  vd_XMLParser(const vd_XMLParser&) = delete;
  vd_XMLParser& operator=(const vd_XMLParser&) = delete;

 private:
  friend class vd_XMLNodeVertexCreator;
  bool CauseVertexCompletionEvent(const vd_Vertex& vertex, void* data);
  bool CheckNode();
  bool RefuseInVertex(const char* message);
  void Flush();
  bool Feed(const char* text, size_t length);

  static void HandleStartElement(void* userData, const char* name, const char** atts);
  static void HandleEndElement(void* userData, const char* name);
  static void HandleCharData(void* userData, const char* text, int length);
  static void HandleDefaultData(void* userData, const char* text, int length);
  static void HandleComment(void* userData, const char* text);
  static void HandleStartCDATA(void* userData);
  static void HandleEndCDATA(void* userData);
  static void HandleProcessingInstructions(void* userData, const char* target, const char* data);
  static void HandleXMLDeclaration(void* userData, const char* version, const char* encoding,
                                   int standalone);
  static void HandleStartDocType(void* userData, const char* name, const char* systemId,
                                 const char* publicId, int hasInternalSubset);
  static void HandleEndDocType(void* userData);
  static void HandleUnparsedEntityDecl(void* userData, const char* entityName, const char* base,
                                       const char* systemId, const char* publicId,
                                       const char* notationName);
  static void HandleNotationDecl(void* userData, const char* notationName, const char* base,
                                 const char* systemId, const char* publicId);

  bool ready = false;
  bool errorFlag = false;
  char* errorMessage = nullptr;
  bool started = false;
  int depth = 0;
  bool inVertex = false;
  vd_Vertex savedVertex;
  vd_Node currentNode;
  vd_Storage storage;
  XML_ParserStruct* expat = nullptr;
  unsigned char* base64Buffer = nullptr;
  vd_XMLInputProcessor builtinProcessor;
  vd_XMLNodeVertexCreator builtinCreator;
  vd_XMLInputProcessor* inputProcessor;
  vd_XMLNodeVertexCreator* creator;
  std::unique_ptr<vd_XMLHeldInput> heldInput;
};

#endif  // VDXML_H
