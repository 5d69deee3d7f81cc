// handles.cc: what the storage, node and vertex handles share with their
// base: construction, conversion from a handle of another kind (which gives
// an empty handle), assignment, kind, and the four exported empty handles.
// Their other members live with the operations they forward to.
#include "vandrel_impl.h"

// Built empty at load, before any other static object can copy them: the
// default constructors are constexpr, so these need no run-time start-up.
const vd_RefCount invalidRefCount;
const vd_Storage invalidStorage;
const vd_Node invalidNode;
const vd_Vertex invalidVertex;

// --- vd_Storage -------------------------------------------------------------

vd_Storage::vd_Storage(vd_StorageImpl* storage) : vd_RefCount(storage) {}

vd_Storage::vd_Storage(const vd_Storage& other) : vd_RefCount(other) {}

vd_Storage::vd_Storage(const vd_RefCount& other) { AdoptIfKind(other, VD_RKSTORAGE); }

vd_Storage::~vd_Storage() {}

vd_Storage& vd_Storage::operator=(const vd_Storage& other) {
  vd_RefCount::operator=(other);
  return *this;
}

vd_Storage& vd_Storage::operator=(const vd_RefCount& other) {
  vd_RefCount::operator=(other);
  return *this;
}

vd_RefKind vd_Storage::Kind() const { return VD_RKSTORAGE; }

vd_StorageImpl* vd_Storage::StorageObject() const { return static_cast<vd_StorageImpl*>(object); }

// --- vd_Node ----------------------------------------------------------------

vd_Node::vd_Node(vd_NodeImpl* node) : vd_RefCount(node) {}

vd_Node::vd_Node(const vd_Node& other) : vd_RefCount(other) {}

vd_Node::vd_Node(const vd_RefCount& other) { AdoptIfKind(other, VD_RKNODE); }

vd_Node::~vd_Node() {}

vd_Node& vd_Node::operator=(const vd_Node& other) {
  vd_RefCount::operator=(other);
  return *this;
}

vd_Node& vd_Node::operator=(const vd_RefCount& other) {
  vd_RefCount::operator=(other);
  return *this;
}

vd_RefKind vd_Node::Kind() const { return VD_RKNODE; }

vd_NodeImpl* vd_Node::NodeObject() const { return static_cast<vd_NodeImpl*>(object); }

// --- vd_Vertex --------------------------------------------------------------

vd_Vertex::vd_Vertex(vd_VertexImpl* vertex) : vd_RefCount(vertex) {}

vd_Vertex::vd_Vertex(const vd_Vertex& other) : vd_RefCount(other) {}

vd_Vertex::vd_Vertex(const vd_RefCount& other) { AdoptIfKind(other, VD_RKVERTEX); }

vd_Vertex::~vd_Vertex() {}

// Both sides are vertex handles, so the kinds agree without asking them; as
// in vd_RefCount, the new reference is taken before the old one goes.
vd_Vertex& vd_Vertex::operator=(const vd_Vertex& other) {
  if (object == other.object) return *this;
  vd_RefCounter* previous = object;
  object = other.object;
  if (object) object->IncrRefCount();
  if (previous) previous->DecrRefCount();
  return *this;
}

vd_Vertex& vd_Vertex::operator=(const vd_RefCount& other) {
  vd_RefCount::operator=(other);
  return *this;
}

vd_RefKind vd_Vertex::Kind() const { return VD_RKVERTEX; }

vd_VertexImpl* vd_Vertex::VertexObject() const { return static_cast<vd_VertexImpl*>(object); }
