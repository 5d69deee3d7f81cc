// node_handle.cc: the members of vd_Node beyond construction: each forwards
// to the node object, checks handle arguments, and turns the object's results
// into handles and vd_Values. An empty handle answers its fixed result;
// handles passed by reference are assigned only on success.
#include "internal/node_internal.h"
#include "vandrel_impl.h"

namespace {

// The node ID to pass on for argument: it must be a valid node of self's
// storage (full check). -2 otherwise.
int SameStorageNodeID(vd_NodeImpl* self, vd_NodeImpl* argument) {
  // Callers pass NodeObject() straight in, so either pointer may be null for an empty handle.
  // Testing self here as well lets a caller that got an ID of 0 or more use NodeObject() without a
  // null test of its own.
  if (!self || !argument) return VD_NODENOTFOUND;
  vd_StorageImpl* s = vd_ReadableStorage(self->GetStorage());
  // A node ID has a meaning only inside its own storage: the same number elsewhere names another
  // node. The storages are compared by pointer before the argument's own validity is asked, and a
  // storage that is not readable refuses every argument.
  if (!s || argument->GetStorage() != s || !argument->IsValid()) return VD_NODENOTFOUND;
  return argument->GetUniqueID();
}

// A counted object handed to the caller: out takes over its count.
bool AdoptCounted(vd_NodeImpl* counted, vd_Node& out) {
  // The node object's null result is its failure, so it ends here before out is touched.
  if (!counted) return false;
  // The wrapper takes its count before the callee's count is given back. In the other order an
  // object whose only count is the callee's would go from 1 to 0 and be retired before the handle
  // held it; this way it goes from 1 to 2 and back to 1.
  vd_RefCount wrapped(counted);
  counted->DecrRefCount();
  out = vd_Node(wrapped);
  return true;
}

}  // namespace

// --- Setting values ----------------------------------------------------------------

bool vd_Node::SetNthVertex(const char* name, int nth, int value) const {
  vd_NodeImpl* n = NodeObject();
  // The test of n comes first because NodeObject() is null for an empty handle; the short circuit
  // then answers false without a call. The other forwarders lean on the same order.
  return n && n->SetNthVertex(name, nth, value);
}

bool vd_Node::SetNthVertex(const char* name, int nth, double value) const {
  vd_NodeImpl* n = NodeObject();
  return n && n->SetNthVertex(name, nth, value);
}

bool vd_Node::SetNthVertex(const char* name, int nth, const char* value) const {
  vd_NodeImpl* n = NodeObject();
  return n && n->SetNthVertex(name, nth, value);
}

bool vd_Node::SetNthVertex(const char* name, int nth, const void* bytes, int length) const {
  vd_NodeImpl* n = NodeObject();
  return n && n->SetNthVertex(name, nth, bytes, length);
}

bool vd_Node::SetNthVertex(const char* name, int nth, vd_Node node) const {
  // The node object takes the held node as a bare ID and so cannot tell which storage it came
  // from; that has to be settled here, while both objects are at hand.
  int heldID = SameStorageNodeID(NodeObject(), node.NodeObject());
  // The second NodeObject() needs no null test: an ID of 0 or more comes back only when this
  // handle had an object.
  return heldID >= 0 && NodeObject()->SetNthVertexToNode(name, nth, heldID);
}

bool vd_Node::SetNthVertex(const char* name, int nth, const vd_Value& value) const {
  // The value's content arrives as a parameter pack and overload resolution picks the typed
  // setter. A pack is needed because bytes take two arguments, pointer and length, where an int
  // takes one. The chosen overload does the handle checks, so none stand here.
  return vd_ApplyValue(value, [&](const auto&... v) { return SetNthVertex(name, nth, v...); });
}

// Occurrences of a name are counted from 1, so the forms without nth mean the first vertex of that
// name.
bool vd_Node::SetVertex(const char* name, int value) const { return SetNthVertex(name, 1, value); }

bool vd_Node::SetVertex(const char* name, double value) const {
  return SetNthVertex(name, 1, value);
}

bool vd_Node::SetVertex(const char* name, const char* value) const {
  return SetNthVertex(name, 1, value);
}

bool vd_Node::SetVertex(const char* name, const void* bytes, int length) const {
  return SetNthVertex(name, 1, bytes, length);
}

bool vd_Node::SetVertex(const char* name, vd_Node node) const {
  return SetNthVertex(name, 1, node);
}

bool vd_Node::SetVertex(const char* name, const vd_Value& value) const {
  return SetNthVertex(name, 1, value);
}

bool vd_Node::SetVertexByRank(int rank, int value) const {
  vd_NodeImpl* n = NodeObject();
  return n && n->SetVertexByRank(rank, value);
}

bool vd_Node::SetVertexByRank(int rank, double value) const {
  vd_NodeImpl* n = NodeObject();
  return n && n->SetVertexByRank(rank, value);
}

bool vd_Node::SetVertexByRank(int rank, const char* value) const {
  vd_NodeImpl* n = NodeObject();
  return n && n->SetVertexByRank(rank, value);
}

bool vd_Node::SetVertexByRank(int rank, const void* bytes, int length) const {
  vd_NodeImpl* n = NodeObject();
  return n && n->SetVertexByRank(rank, bytes, length);
}

bool vd_Node::SetVertexByRank(int rank, vd_Node node) const {
  int heldID = SameStorageNodeID(NodeObject(), node.NodeObject());
  // Reached only with a checked ID; a node of another storage ends the call before the vertex at
  // rank is looked at.
  return heldID >= 0 && NodeObject()->SetVertexByRankToNode(rank, heldID);
}

bool vd_Node::SetVertexByRank(int rank, const vd_Value& value) const {
  // Expands as in SetNthVertex, with the rank in place of name and occurrence: an int value
  // becomes SetVertexByRank(rank, v), bytes become SetVertexByRank(rank, bytes, length).
  return vd_ApplyValue(value, [&](const auto&... v) { return SetVertexByRank(rank, v...); });
}

bool vd_Node::SetNthNode(const char* name, int nth, vd_Node& node) const {
  vd_NodeImpl* n = NodeObject();
  // The object returns the node with a count meant for the caller, so it must go through
  // AdoptCounted; wrapping it directly would leave one count too many and the object would never
  // be freed.
  return n && AdoptCounted(n->SetNthNode(name, nth), node);
}

bool vd_Node::SetNode(const char* name, vd_Node& node) const { return SetNthNode(name, 1, node); }

bool vd_Node::SetNodeByRank(int rank, vd_Node& node) const {
  vd_NodeImpl* n = NodeObject();
  return n && AdoptCounted(n->SetNodeByRank(rank), node);
}

bool vd_Node::RenameVertex(int rank, const char* newName) const {
  vd_NodeImpl* n = NodeObject();
  return n && n->RenameVertex(rank, newName);
}

// --- Adding vertices -----------------------------------------------------------------

bool vd_Node::AddVertex(const char* name, vd_InsertOrder io, int& rank, int value) const {
  vd_NodeImpl* n = NodeObject();
  // rank is passed on by reference and not touched at this level: what the node object writes
  // there reaches the caller, and with an empty handle it keeps the value it came with.
  return n && n->AddVertex(name, io, rank, value);
}

bool vd_Node::AddVertex(const char* name, vd_InsertOrder io, int& rank, double value) const {
  vd_NodeImpl* n = NodeObject();
  return n && n->AddVertex(name, io, rank, value);
}

bool vd_Node::AddVertex(const char* name, vd_InsertOrder io, int& rank, const char* value) const {
  vd_NodeImpl* n = NodeObject();
  return n && n->AddVertex(name, io, rank, value);
}

bool vd_Node::AddVertex(const char* name, vd_InsertOrder io, int& rank, const void* bytes,
                        int length) const {
  vd_NodeImpl* n = NodeObject();
  return n && n->AddVertex(name, io, rank, bytes, length);
}

bool vd_Node::AddVertex(const char* name, vd_InsertOrder io, int& rank, vd_Node node) const {
  int heldID = SameStorageNodeID(NodeObject(), node.NodeObject());
  // A refused node argument ends the call before the node object sees rank, so rank is then
  // unchanged.
  return heldID >= 0 && NodeObject()->AddVertexWithNode(name, io, rank, heldID);
}

bool vd_Node::AddVertex(const char* name, vd_InsertOrder io, int& rank,
                        const vd_Value& value) const {
  // The lambda captures by reference, so the rank written by the chosen overload is the caller's
  // own variable and not a copy.
  return vd_ApplyValue(value, [&](const auto&... v) { return AddVertex(name, io, rank, v...); });
}

bool vd_Node::AddNode(const char* name, vd_InsertOrder io, int& rank, vd_Node& node) const {
  vd_NodeImpl* n = NodeObject();
  return n && AdoptCounted(n->AddNode(name, io, rank), node);
}

namespace {

bool AdoptCountedVertex(vd_VertexImpl* counted, vd_Vertex& out) {
  // The vertex counterpart of AdoptCounted, with the same order: wrap first, then give back the
  // callee's count, so that the count never passes through 0 in between.
  if (!counted) return false;
  vd_RefCount wrapped(counted);
  counted->DecrRefCount();
  out = vd_Vertex(wrapped);
  return true;
}

}  // namespace

bool vd_Node::AddVertexRef(const char* name, vd_InsertOrder io, int& rank, int value,
                           vd_Vertex& vertex) const {
  vd_NodeImpl* n = NodeObject();
  // AddVertexRef differs from AddVertex in handing back a counted vertex object. If the add fails
  // the object is null, and vertex keeps what it held.
  return n && AdoptCountedVertex(n->AddVertexRef(name, io, rank, value), vertex);
}

bool vd_Node::AddVertexRef(const char* name, vd_InsertOrder io, int& rank, double value,
                           vd_Vertex& vertex) const {
  vd_NodeImpl* n = NodeObject();
  return n && AdoptCountedVertex(n->AddVertexRef(name, io, rank, value), vertex);
}

bool vd_Node::AddVertexRef(const char* name, vd_InsertOrder io, int& rank, const char* value,
                           vd_Vertex& vertex) const {
  vd_NodeImpl* n = NodeObject();
  return n && AdoptCountedVertex(n->AddVertexRef(name, io, rank, value), vertex);
}

bool vd_Node::AddVertexRef(const char* name, vd_InsertOrder io, int& rank, const void* bytes,
                           int length, vd_Vertex& vertex) const {
  vd_NodeImpl* n = NodeObject();
  return n && AdoptCountedVertex(n->AddVertexRef(name, io, rank, bytes, length), vertex);
}

bool vd_Node::AddVertexRef(const char* name, vd_InsertOrder io, int& rank, vd_Node node,
                           vd_Vertex& vertex) const {
  int heldID = SameStorageNodeID(NodeObject(), node.NodeObject());
  // The ID is tested before the add, so a node from another storage leaves no half-made vertex
  // behind.
  return heldID >= 0 &&
         AdoptCountedVertex(NodeObject()->AddVertexRefWithNode(name, io, rank, heldID), vertex);
}

bool vd_Node::AddVertexRef(const char* name, vd_InsertOrder io, int& rank, const vd_Value& value,
                           vd_Vertex& vertex) const {
  // vertex follows the pack because the typed overloads take it last. For bytes the call becomes
  // AddVertexRef(name, io, rank, bytes, length, vertex).
  return vd_ApplyValue(
      value, [&](const auto&... v) { return AddVertexRef(name, io, rank, v..., vertex); });
}

bool vd_Node::AddNodeRef(const char* name, vd_InsertOrder io, int& rank, vd_Node& node,
                         vd_Vertex& vertex) const {
  vd_NodeImpl* n = NodeObject();
  if (!n) return false;
  // One call yields two counted objects: the vertex as its result and the node through newNode.
  // Each count has to be adopted separately, or that object would outlive its last handle.
  vd_NodeImpl* newNode = nullptr;
  vd_VertexImpl* newVertex = n->AddNodeRef(name, io, rank, newNode);
  // Success is judged by the vertex, and before either handle is assigned, so a failed call leaves
  // both node and vertex as they were.
  if (!newVertex) return false;
  AdoptCounted(newNode, node);
  return AdoptCountedVertex(newVertex, vertex);
}

bool vd_Node::MoveVertex(const vd_Vertex& vertex, vd_InsertOrder io, int rank) const {
  vd_NodeImpl* n = NodeObject();
  vd_VertexImpl* moved = vertex.VertexObject();
  // The object pointer is tested before the handle's full validity check, and both before moved is
  // read below.
  if (!n || !moved || !vertex.IsValid()) return false;
  vd_StorageImpl* s = vd_ReadableStorage(n->GetStorage());
  // Only the vertex's ID is passed on, and an ID from another storage would pick out an unrelated
  // vertex here, so the storages must be the same one.
  if (!s || moved->GetStorage() != s) return false;
  return n->MoveVertex(moved->GetUniqueID(), io, rank);
}

// --- Reading ---------------------------------------------------------------------------

bool vd_Node::GetNthVertex(const char* name, int nth, vd_Value& value) const {
  vd_NodeImpl* n = NodeObject();
  // The node object fills a record of its own type, and only CopyTo writes the caller's value. A
  // failed lookup therefore leaves value alone, and a failed copy fails the whole call.
  vd_ValueImpl record;
  return n && n->GetNthVertex(name, nth, record) && record.CopyTo(value);
}

bool vd_Node::GetNthVertex(const char* name, int nth, vd_Node& node) const {
  vd_NodeImpl* n = NodeObject();
  vd_NodeImpl* held = nullptr;
  // A true result with a null held is also refused, so that the caller never gets an empty handle
  // together with success.
  if (!n || !n->GetNthVertex(name, nth, held) || !held) return false;
  // held is borrowed, not counted for the caller, so the new handle just adds its own count. A
  // DecrRefCount here, as in AdoptCounted, would take away a count that belongs to someone else.
  node = vd_Node(held);
  return true;
}

bool vd_Node::GetNthVertex(const char* name, int nth, int& value) const {
  vd_NodeImpl* n = NodeObject();
  return n && n->GetNthVertex(name, nth, value);
}

bool vd_Node::GetNthVertex(const char* name, int nth, double& value) const {
  vd_NodeImpl* n = NodeObject();
  return n && n->GetNthVertex(name, nth, value);
}

bool vd_Node::GetNthVertex(const char* name, int nth, const char*& value) const {
  vd_NodeImpl* n = NodeObject();
  return n && n->GetNthVertex(name, nth, value);
}

bool vd_Node::GetNthVertex(const char* name, int nth, const void*& bytes, int& length) const {
  vd_NodeImpl* n = NodeObject();
  // Both outputs are written by the node object alone. With an empty handle neither is set, so a
  // caller must look at the result before it reads bytes or length.
  return n && n->GetNthVertex(name, nth, bytes, length);
}

bool vd_Node::GetVertex(const char* name, vd_Value& value) const {
  return GetNthVertex(name, 1, value);
}

bool vd_Node::GetVertex(const char* name, vd_Node& node) const {
  return GetNthVertex(name, 1, node);
}

bool vd_Node::GetVertex(const char* name, int& value) const { return GetNthVertex(name, 1, value); }

bool vd_Node::GetVertex(const char* name, double& value) const {
  return GetNthVertex(name, 1, value);
}

bool vd_Node::GetVertex(const char* name, const char*& value) const {
  return GetNthVertex(name, 1, value);
}

bool vd_Node::GetVertex(const char* name, const void*& bytes, int& length) const {
  return GetNthVertex(name, 1, bytes, length);
}

bool vd_Node::GetVertexByRank(int rank, vd_Value& value) const {
  vd_NodeImpl* n = NodeObject();
  vd_ValueImpl record;
  return n && n->GetVertexByRank(rank, record) && record.CopyTo(value);
}

bool vd_Node::GetVertexByRank(int rank, vd_Node& node) const {
  vd_NodeImpl* n = NodeObject();
  vd_NodeImpl* held = nullptr;
  // The same borrowed rule as in GetNthVertex: no count is given back, and node is assigned only
  // for a held object that is not null.
  if (!n || !n->GetVertexByRank(rank, held) || !held) return false;
  node = vd_Node(held);
  return true;
}

bool vd_Node::GetVertexByRank(int rank, int& value) const {
  vd_NodeImpl* n = NodeObject();
  return n && n->GetVertexByRank(rank, value);
}

bool vd_Node::GetVertexByRank(int rank, double& value) const {
  vd_NodeImpl* n = NodeObject();
  return n && n->GetVertexByRank(rank, value);
}

bool vd_Node::GetVertexByRank(int rank, const char*& value) const {
  vd_NodeImpl* n = NodeObject();
  return n && n->GetVertexByRank(rank, value);
}

bool vd_Node::GetVertexByRank(int rank, const void*& bytes, int& length) const {
  vd_NodeImpl* n = NodeObject();
  return n && n->GetVertexByRank(rank, bytes, length);
}

namespace {

bool AdoptBorrowedVertex(vd_VertexImpl* borrowed, vd_Vertex& out) {
  if (!borrowed) return false;
  // A borrowed vertex carries no count for the caller, so the wrapper adds one and nothing is
  // released. Use this for lookups and AdoptCountedVertex for adds: mixing them up either leaks
  // the object or frees it too early.
  out = vd_Vertex(vd_RefCount(borrowed));
  return true;
}

}  // namespace

bool vd_Node::GetVertexRef(const char* name, int nth, vd_Vertex& vertex) const {
  vd_NodeImpl* n = NodeObject();
  return n && AdoptBorrowedVertex(n->GetVertexRef(name, nth), vertex);
}

bool vd_Node::GetVertexRef(const char* name, vd_Vertex& vertex) const {
  return GetVertexRef(name, 1, vertex);
}

bool vd_Node::GetVertexRefByRank(int rank, vd_Vertex& vertex) const {
  vd_NodeImpl* n = NodeObject();
  return n && AdoptBorrowedVertex(n->GetVertexRefByRank(rank), vertex);
}

vd_VertexType vd_Node::VertexType(const char* name, int nth) const {
  vd_NodeImpl* n = NodeObject();
  return n ? n->VertexType(name, nth) : VD_VTUNKNOWN;
}

vd_VertexType vd_Node::VertexTypeByRank(int rank) const {
  vd_NodeImpl* n = NodeObject();
  return n ? n->VertexTypeByRank(rank) : VD_VTUNKNOWN;
}

const char* vd_Node::VertexName(int rank) const {
  vd_NodeImpl* n = NodeObject();
  return n ? n->VertexName(rank) : nullptr;
}

int vd_Node::VertexRank(const char* name, int nth) const {
  vd_NodeImpl* n = NodeObject();
  // The not-found code, and not 0, keeps an empty handle's answer apart from a rank.
  return n ? n->VertexRank(name, nth) : VD_VERTEXNOTFOUND;
}

bool vd_Node::Exists(const char* name, int nth) const {
  vd_NodeImpl* n = NodeObject();
  return n && n->Exists(name, nth);
}

int vd_Node::VertexCount() const {
  vd_NodeImpl* n = NodeObject();
  // Counts answer 0 for an empty handle, so a loop over its vertices simply does not run.
  return n ? n->VertexCount() : 0;
}

int vd_Node::VertexCountWithName(const char* name) const {
  vd_NodeImpl* n = NodeObject();
  return n ? n->VertexCountWithName(name) : 0;
}

int vd_Node::VertexCountWithType(vd_VertexType type) const {
  vd_NodeImpl* n = NodeObject();
  return n ? n->VertexCountWithType(type) : 0;
}

int vd_Node::VertexCountWithValue(const vd_Value& value) const {
  vd_NodeImpl* n = NodeObject();
  return n ? n->VertexCountWithValue(value) : 0;
}

// --- Structure and parents --------------------------------------------------------------

bool vd_Node::DetachVertex(const char* name, int nth) const {
  vd_NodeImpl* n = NodeObject();
  return n && n->DetachVertex(name, nth);
}

bool vd_Node::DetachVertexByRank(int rank) const {
  vd_NodeImpl* n = NodeObject();
  return n && n->DetachVertexByRank(rank);
}

bool vd_Node::DetachFirstVertexWithNode(vd_Node node) const {
  vd_NodeImpl* n = NodeObject();
  vd_NodeImpl* held = node.NodeObject();
  // SameStorageNodeID is not needed here, since the node object takes the held node as an object
  // and compares the storages itself. The null test only keeps an empty argument from getting that
  // far.
  return n && held && n->DetachFirstVertexWithNode(held);
}

bool vd_Node::Detach() const {
  vd_NodeImpl* n = NodeObject();
  // True means the node has no parent afterwards: the node object also answers true when there was
  // none to begin with, and fires no event then.
  return n && n->Detach();
}

bool vd_Node::IsDetached() const {
  vd_NodeImpl* n = NodeObject();
  // An empty handle counts as detached, which is also the node object's answer when its storage
  // cannot be read.
  return n ? n->IsDetached() : true;
}

bool vd_Node::IsRoot() const {
  vd_NodeImpl* n = NodeObject();
  return n && n->IsRoot();
}

bool vd_Node::GetParent(int nth, vd_Node& parent) const {
  vd_NodeImpl* n = NodeObject();
  // One null covers both an empty handle and a parent that was not found. The parent is borrowed,
  // so the handle below is built without giving back a count.
  vd_NodeImpl* found = n ? n->GetParent(nth) : nullptr;
  if (!found) return false;
  parent = vd_Node(found);
  return true;
}

// Parents are counted from 1, like occurrences of a name.
bool vd_Node::GetParent(vd_Node& parent) const { return GetParent(1, parent); }

int vd_Node::ParentCount() const {
  vd_NodeImpl* n = NodeObject();
  // A negative code and not 0, because 0 is a real answer: a node that has no parents.
  return n ? n->ParentCount() : VD_NODENOTFOUND;
}

int vd_Node::OccurrenceCount() const {
  vd_NodeImpl* n = NodeObject();
  return n ? n->OccurrenceCount() : VD_NODENOTFOUND;
}

int vd_Node::OccurrenceCount(vd_Node parent) const {
  int parentID = SameStorageNodeID(NodeObject(), parent.NodeObject());
  // This overload of the object's method takes a bare parent ID, hence the storage check on the
  // argument first.
  return parentID >= 0 ? NodeObject()->OccurrenceCount(parentID) : VD_NODENOTFOUND;
}

int vd_Node::ParentRank(vd_Node parent) const {
  int parentID = SameStorageNodeID(NodeObject(), parent.NodeObject());
  return parentID >= 0 ? NodeObject()->ParentRank(parentID) : VD_NODENOTFOUND;
}

int vd_Node::GetRankInParent(int nth, int ith) const {
  vd_NodeImpl* n = NodeObject();
  // nth picks the parent and ith the occurrence within it, both from 1. With (2, 3) the object
  // asks for its second parent's ID, then for the rank of the third vertex there that holds this
  // node.
  return n ? n->GetRankInParent(nth, ith) : VD_NODENOTFOUND;
}

int vd_Node::GetRankInParent(vd_Node parent, int ith) const {
  vd_NodeImpl* n = NodeObject();
  vd_NodeImpl* p = parent.NodeObject();
  // The parent goes on as an object, not as an ID: the node object itself checks that it is of the
  // same storage and really holds this node, and answers VD_NODENOTFOUND if not.
  return n && p ? n->GetRankInParent(p, ith) : VD_NODENOTFOUND;
}

const char* vd_Node::GetNameInParent(int nth, int ith) const {
  vd_NodeImpl* n = NodeObject();
  return n ? n->GetNameInParent(nth, ith) : nullptr;
}

const char* vd_Node::GetNameInParent(vd_Node parent, int ith) const {
  vd_NodeImpl* n = NodeObject();
  vd_NodeImpl* p = parent.NodeObject();
  // Null stands for an empty handle on either side, for a parent that does not hold this node and
  // for an occurrence that does not exist; the caller cannot tell these apart.
  return n && p ? n->GetNameInParent(p, ith) : nullptr;
}

bool vd_Node::GetVertexRefFromParent(vd_Node parent, int ith, vd_Vertex& vertex) const {
  vd_NodeImpl* n = NodeObject();
  vd_NodeImpl* p = parent.NodeObject();
  // The vertex found in the parent is borrowed, as with GetVertexRef, so the handle adds a count
  // of its own.
  return n && p && AdoptBorrowedVertex(n->GetVertexRefFromParent(p, ith), vertex);
}

bool vd_Node::GetVertexRefFromParent(int parentRank, int ith, vd_Vertex& vertex) const {
  vd_NodeImpl* n = NodeObject();
  return n && AdoptBorrowedVertex(n->GetVertexRefFromParent(parentRank, ith), vertex);
}

// --- Identity, storage, user data and caching ------------------------------------------

bool vd_Node::GetUniqueID(vd_NodeUniqueID& id) const {
  vd_NodeImpl* n = NodeObject();
  vd_StorageImpl* s = n ? vd_ReadableStorage(n->GetStorage()) : nullptr;
  // s is null whenever n is, so testing s first also guards the call on n.
  if (!s || n->GetUniqueID() == VD_NODENOTFOUND) return false;
  // The storage's hash code goes in beside the number, because node numbers repeat from one
  // storage to the next.
  id = vd_NodeUniqueID(n->GetUniqueID(), s->DriverHashCode());
  return true;
}

int vd_Node::GetRawUniqueID() const {
  vd_NodeImpl* n = NodeObject();
  // The bare number, with no look at the storage; it tells nodes apart only within one storage.
  // GetUniqueID gives the form that carries the storage too.
  return n ? n->GetUniqueID() : VD_NODENOTFOUND;
}

bool vd_Node::RootNodeOf(vd_StorageImpl* readable, vd_Node& root) {
  // readable must already have passed vd_ReadableStorage, as GetRootNode below does it. Null is
  // allowed and simply gives false.
  vd_NodeImpl* found = readable ? readable->GetRootNode() : nullptr;
  if (!found) return false;
  // Wrapped at once, so that an object made just for this call is freed.
  vd_Node candidate(found);
  // The check is made on the local handle, so a root node that fails it is let go with candidate
  // and the caller's root stays as it was.
  if (!candidate.IsValid()) return false;
  root = candidate;
  return true;
}

bool vd_Node::GetRootNode(vd_Node& root) const {
  vd_NodeImpl* n = NodeObject();
  return RootNodeOf(n ? vd_ReadableStorage(n->GetStorage()) : nullptr, root);
}

bool vd_Node::GetStorage(vd_Storage& storage) const {
  vd_NodeImpl* n = NodeObject();
  // Taken as the node object holds it, without the vd_ReadableStorage test that GetRootNode makes.
  vd_StorageImpl* s = n ? n->GetStorage() : nullptr;
  if (!s) return false;
  storage = vd_Storage(s);
  return true;
}

bool vd_Node::GetUserData(int& value) const {
  vd_NodeImpl* n = NodeObject();
  return n && n->GetUserData(value);
}

bool vd_Node::SetUserData(int value) const {
  vd_NodeImpl* n = NodeObject();
  // A successful write is a change of the node: the object marks the storage unstable, stamps it
  // and fires VD_ECMODNODE where that is declared, so callbacks may run before this returns.
  return n && n->SetUserData(value);
}

bool vd_Node::GetVertexUserData(const char* name, int nth, int& value) const {
  vd_NodeImpl* n = NodeObject();
  // False also means that no vertex was found under that name and occurrence; value is passed by
  // reference and should be read only after true.
  return n && n->GetVertexUserData(name, nth, value);
}

bool vd_Node::GetVertexUserData(const char* name, int& value) const {
  return GetVertexUserData(name, 1, value);
}

bool vd_Node::SetVertexUserData(const char* name, int nth, int value) const {
  vd_NodeImpl* n = NodeObject();
  return n && n->SetVertexUserData(name, nth, value);
}

bool vd_Node::SetVertexUserData(const char* name, int value) const {
  return SetVertexUserData(name, 1, value);
}

bool vd_Node::GetVertexUserDataByRank(int rank, int& value) const {
  vd_NodeImpl* n = NodeObject();
  return n && n->GetVertexUserDataByRank(rank, value);
}

bool vd_Node::SetVertexUserDataByRank(int rank, int value) const {
  vd_NodeImpl* n = NodeObject();
  // The object looks the rank up first, so a rank without a vertex gives false and changes
  // nothing.
  return n && n->SetVertexUserDataByRank(rank, value);
}

int vd_Node::SetAdvisoryCachingPolicy(bool set, int bits) const {
  vd_NodeImpl* n = NodeObject();
  // With an empty handle there is nothing to hold the policy: the bits are dropped and the answer
  // is 0.
  return n ? n->SetAdvisoryCachingPolicy(set, bits) : 0;
}

int vd_Node::GetAdvisoryCachingPolicy() const {
  vd_NodeImpl* n = NodeObject();
  return n ? n->GetAdvisoryCachingPolicy() : 0;
}

void vd_Node::PreCache() const {
  vd_NodeImpl* n = NodeObject();
  // There is no result to report through, so an empty handle is passed over silently.
  if (n) n->PreCache();
}
