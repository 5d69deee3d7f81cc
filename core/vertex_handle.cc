// vertex_handle.cc: the members of vd_Vertex beyond construction: each
// forwards to the vertex object and turns its results into handles and
// vd_Values. An empty handle answers its fixed result; handles passed by
// reference are assigned only on success.
#include <climits>

#include "internal/node_internal.h"
#include "vandrel_impl.h"

namespace {

// The storage of a vertex object when it may be read; NULL otherwise.
vd_StorageImpl* ReadableStorageOf(const vd_VertexImpl* vertex) {
  // NULL stands for both a missing vertex object and a storage that may not be read, so callers
  // test this one result before they use the vertex.
  return vertex ? vd_ReadableStorage(vertex->GetStorage()) : nullptr;
}

}  // namespace

// --- Values ---------------------------------------------------------------------

bool vd_Vertex::Get(vd_Value& value) const {
  vd_VertexImpl* v = VertexObject();
  vd_ValueImpl* record = nullptr;
  if (!v || !v->Get(record)) return false;
  // The outcome of the copy is the outcome of the call, so reading the record is not yet success.
  return vd_ValueImpl::CopyAndDelete(record, value);
}

bool vd_Vertex::Get(vd_Node& node) const {
  vd_VertexImpl* v = VertexObject();
  vd_NodeImpl* held = nullptr;
  // The vertex object can answer true and still give no node object; the last test keeps that from
  // passing as success with an empty handle.
  if (!v || !v->Get(held) || !held) return false;
  node = vd_Node(held);
  return true;
}

bool vd_Vertex::Get(int& value) const {
  vd_VertexImpl* v = VertexObject();
  return v && v->Get(value);
}

bool vd_Vertex::Get(double& value) const {
  vd_VertexImpl* v = VertexObject();
  return v && v->Get(value);
}

bool vd_Vertex::Get(const char*& value) const {
  vd_VertexImpl* v = VertexObject();
  return v && v->Get(value);
}

bool vd_Vertex::Get(const void*& bytes, int& length) const {
  vd_VertexImpl* v = VertexObject();
  return v && v->Get(bytes, length);
}

// The setters are const because they change the vertex object, never the handle itself.
bool vd_Vertex::Set(int value) const {
  vd_VertexImpl* v = VertexObject();
  return v && v->Set(value);
}

bool vd_Vertex::Set(double value) const {
  vd_VertexImpl* v = VertexObject();
  return v && v->Set(value);
}

bool vd_Vertex::Set(const char* value) const {
  vd_VertexImpl* v = VertexObject();
  return v && v->Set(value);
}

bool vd_Vertex::Set(const void* bytes, int length) const {
  vd_VertexImpl* v = VertexObject();
  return v && v->Set(bytes, length);
}

bool vd_Vertex::Set(vd_Node node) const {
  vd_VertexImpl* v = VertexObject();
  vd_NodeImpl* held = node.NodeObject();
  vd_StorageImpl* s = ReadableStorageOf(v);
  // Only the node's ID is handed on below, and an ID has meaning only within its own storage, so a
  // node of another storage must be refused here.
  if (!s || !held || !held->IsValid() || held->GetStorage() != s) return false;
  return v->SetToNode(held->GetUniqueID());
}

bool vd_Vertex::Set(const vd_Value& value) const {
  // The parameter pack lets one lambda take a single value as well as a pair such as bytes and
  // length; overload resolution then picks the matching typed Set.
  return vd_ApplyValue(value, [&](const auto&... v) { return Set(v...); });
}

bool vd_Vertex::SetNode(vd_Node& node) const {
  vd_VertexImpl* v = VertexObject();
  vd_NodeImpl* counted = v ? v->SetNode() : nullptr;
  if (!counted) return false;
  // The handle must take its own reference before the count is lowered; in the other order the
  // count could drop to zero while the object is still needed.
  vd_Node wrapped(counted);
  counted->DecrRefCount();  // wrapped now holds the only reference
  node = wrapped;
  return true;
}

// --- Place, name, type -----------------------------------------------------------------

int vd_Vertex::Rank() const {
  vd_VertexImpl* v = VertexObject();
  return v ? v->Rank() : -1;
}

int vd_Vertex::CountWithName() const {
  vd_VertexImpl* v = VertexObject();
  return v ? v->CountWithName() : -1;
}

int vd_Vertex::TotalCountWithName() const {
  vd_VertexImpl* v = VertexObject();
  return v ? v->TotalCountWithName() : -1;
}

int vd_Vertex::CountWithType() const {
  vd_VertexImpl* v = VertexObject();
  return v ? v->CountWithType() : -1;
}

int vd_Vertex::TotalCountWithType() const {
  vd_VertexImpl* v = VertexObject();
  return v ? v->TotalCountWithType() : -1;
}

bool vd_Vertex::Detach() const {
  vd_VertexImpl* v = VertexObject();
  return v && v->Detach();
}

bool vd_Vertex::IsDetached() const {
  vd_VertexImpl* v = VertexObject();
  // An empty handle counts as detached, so false also tells that there is a vertex object.
  return v ? v->IsDetached() : true;
}

vd_VertexType vd_Vertex::Type() const {
  vd_VertexImpl* v = VertexObject();
  return v ? v->Type() : VD_VTUNKNOWN;
}

const char* vd_Vertex::Name() const {
  vd_VertexImpl* v = VertexObject();
  return v ? v->Name() : nullptr;
}

bool vd_Vertex::Rename(const char* name) const {
  vd_VertexImpl* v = VertexObject();
  return v && v->Rename(name);
}

// --- Identity, storage, neighbours ---------------------------------------------------

int vd_Vertex::GetRawUniqueID() const {
  vd_VertexImpl* v = VertexObject();
  return v ? v->GetUniqueID() : -1;
}

bool vd_Vertex::GetUniqueID(vd_VertexUniqueID& id) const {
  vd_VertexImpl* v = VertexObject();
  vd_StorageImpl* s = ReadableStorageOf(v);
  if (!s) return false;
  // The vertex number is paired with the storage's hash code, which GetRawUniqueID leaves out.
  id = vd_VertexUniqueID(v->GetUniqueID(), s->DriverHashCode());
  return true;
}

bool vd_Vertex::GetRootNode(vd_Node& root) const {
  return vd_Node::RootNodeOf(ReadableStorageOf(VertexObject()), root);
}

bool vd_Vertex::GetStorage(vd_Storage& storage) const {
  vd_VertexImpl* v = VertexObject();
  // Unlike GetUniqueID, this does not ask whether the storage may be read.
  vd_StorageImpl* s = v ? v->GetStorage() : nullptr;
  if (!s) return false;
  storage = vd_Storage(s);
  return true;
}

bool vd_Vertex::GetNode(vd_Node& node) const {
  vd_VertexImpl* v = VertexObject();
  vd_NodeImpl* found = v ? v->GetNode() : nullptr;
  if (!found) return false;
  node = vd_Node(found);
  return true;
}

bool vd_Vertex::Next(int n, vd_Vertex& vertex) const {
  vd_VertexImpl* v = VertexObject();
  vd_VertexImpl* found = v ? v->Next(n) : nullptr;
  if (!found) return false;
  // The neighbour is found before the assignment, so a loop may pass the handle itself, as in
  // v.Next(1, v).
  vertex = vd_Vertex(found);
  return true;
}

bool vd_Vertex::Prev(int n, vd_Vertex& vertex) const {
  vd_VertexImpl* v = VertexObject();
  vd_VertexImpl* found = v ? v->Prev(n) : nullptr;
  if (!found) return false;
  vertex = vd_Vertex(found);
  return true;
}

// This vertex is the anchor and stays the reference point; other is the one that moves. The order
// and offset become one target rank, where -1 means the end of the list.
bool vd_Vertex::MoveVertex(const vd_Vertex& other, vd_InsertOrder io, int offset) const {
  vd_VertexImpl* v = VertexObject();
  vd_VertexImpl* moved = other.VertexObject();
  vd_StorageImpl* s = ReadableStorageOf(v);
  if (!s || !moved || moved == v || !other.IsValid() || moved->GetStorage() != s) return false;
  int here = v->Rank();
  // This comes before the switch, so a detached anchor is refused even for first and last, which
  // do not use its rank.
  if (here < 1) return false;  // this vertex is detached
  // Computed wide: here + offset must not wrap, and a target in front of
  // rank 1 is refused rather than read as "the end".
  long long target;
  switch (io) {
    case VD_IOAT:
      target = here;
      break;
    case VD_IOFIRST:
      target = 1;
      break;
    case VD_IOLAST:
      target = -1;
      break;
    case VD_IOBEFORE:
      if (offset < 1) return false;
      // With here 5, offset 1 gives 5, the same target as VD_IOAT; offset 5 gives 1, and offset 6
      // gives 0 and is refused.
      target = static_cast<long long>(here) - offset + 1;
      if (target < 1) return false;
      break;
    case VD_IOAFTER:
      if (offset < 1) return false;
      // With here 5, offset 1 gives 6; offset INT_MAX gives a sum above INT_MAX, which becomes -1.
      target = static_cast<long long>(here) + offset;
      if (target > INT_MAX) target = -1;  // past every rank: the end
      break;
    default:
      return false;
  }
  // The cast loses nothing: target is -1 or lies between 1 and INT_MAX on every path that gets
  // here.
  return v->MoveVertex(moved->GetUniqueID(), static_cast<int>(target));
}

// --- User data -----------------------------------------------------------------------

bool vd_Vertex::GetUserData(int& value) const {
  vd_VertexImpl* v = VertexObject();
  // For an empty handle value keeps what it held, so the result must be tested before value is
  // used.
  return v && v->GetUserData(value);
}

bool vd_Vertex::SetUserData(int value) const {
  vd_VertexImpl* v = VertexObject();
  return v && v->SetUserData(value);
}
