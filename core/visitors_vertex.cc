// visitors_vertex.cc: vd_VertexVisitor's life, comparison, stepping and
// inspection; its setters are in visitors_vertex_setters.cc. Each step asks
// the driver for the match after the current vertex. The visitor holds
// counted handles on its storage, its current vertex and the nodes its walk
// names, so none of them is collected under it; a walk whose node was cut
// loose, or whose current vertex was, ends rather than wandering off.
#include "vandrel_impl.h"

vd_VertexVisitor::vd_VertexVisitor()
    : storage(invalidStorage),
      current(invalidVertex),
      done(true),
      detachChoice(VD_DCATTACHED),
      nodeID(VD_NODENOTFOUND),
      parentID(VD_NODENOTFOUND),
      nameID(-1),
      typeFilter(VD_VTUNKNOWN),
      visitMethod(VD_VMUNKNOWN),
      filterBits(VD_VFNONE),
      walkedNode(invalidNode),
      walkedParent(invalidNode) {}

vd_VertexVisitor::vd_VertexVisitor(vd_Node node) : vd_VertexVisitor() { SetNode(node); }

vd_VertexVisitor::vd_VertexVisitor(vd_Node node, const char* name, vd_VertexType type)
    : vd_VertexVisitor() {
  SetNode(node, name, type);
}

vd_VertexVisitor::vd_VertexVisitor(vd_Node node, vd_Node parent, vd_DetachChoice choice)
    : vd_VertexVisitor() {
  SetParentVertex(node, parent, choice, nullptr);
}

vd_VertexVisitor::vd_VertexVisitor(vd_Node node, vd_Node parent, vd_DetachChoice choice,
                                   const char* name)
    : vd_VertexVisitor() {
  SetParentVertex(node, parent, choice, name);
}

vd_VertexVisitor::vd_VertexVisitor(vd_Vertex vertex) : vd_VertexVisitor() { SetVertex(vertex); }

vd_VertexVisitor::vd_VertexVisitor(vd_Vertex vertex, bool useName, bool useType)
    : vd_VertexVisitor() {
  SetVertex(vertex, useName, useType);
}

vd_VertexVisitor::vd_VertexVisitor(vd_Vertex vertex, bool useName, bool useType,
                                   vd_VisitMethod method)
    : vd_VertexVisitor() {
  SetVertex(vertex, useName, useType, method);
}

vd_VertexVisitor::vd_VertexVisitor(vd_Storage storage) : vd_VertexVisitor() {
  SetStorage(storage, VD_DCATTACHED);
}

vd_VertexVisitor::vd_VertexVisitor(vd_Storage storage, const char* name, vd_VertexType type)
    : vd_VertexVisitor() {
  SetStorage(storage, name, type, VD_DCATTACHED);
}

vd_VertexVisitor::vd_VertexVisitor(vd_Storage storage, vd_DetachChoice choice)
    : vd_VertexVisitor() {
  SetStorage(storage, choice);
}

vd_VertexVisitor::vd_VertexVisitor(vd_Storage storage, vd_DetachChoice choice, const char* name,
                                   vd_VertexType type)
    : vd_VertexVisitor() {
  SetStorage(storage, name, type, choice);
}

vd_VertexVisitor::vd_VertexVisitor(const vd_VertexVisitor& other)
    : storage(other.storage),
      current(other.current),
      done(other.done),
      detachChoice(other.detachChoice),
      nodeID(other.nodeID),
      parentID(other.parentID),
      nameID(other.nameID),
      typeFilter(other.typeFilter),
      visitMethod(other.visitMethod),
      filterBits(other.filterBits),
      walkedNode(other.walkedNode),
      walkedParent(other.walkedParent) {}

vd_VertexVisitor& vd_VertexVisitor::operator=(const vd_VertexVisitor& other) {
  storage = other.storage;
  current = other.current;
  done = other.done;
  detachChoice = other.detachChoice;
  nodeID = other.nodeID;
  parentID = other.parentID;
  nameID = other.nameID;
  typeFilter = other.typeFilter;
  visitMethod = other.visitMethod;
  filterBits = other.filterBits;
  walkedNode = other.walkedNode;
  walkedParent = other.walkedParent;
  return *this;
}

vd_VertexVisitor::~vd_VertexVisitor() {
  current = invalidVertex;
  walkedNode = invalidNode;
  walkedParent = invalidNode;
  storage = invalidStorage;
}

// The walked-node handles follow from the IDs and the storage, so they take
// no part in the comparison.
bool vd_VertexVisitor::operator==(const vd_VertexVisitor& other) const {
  return storage == other.storage && current == other.current && done == other.done &&
         detachChoice == other.detachChoice && nodeID == other.nodeID &&
         parentID == other.parentID && nameID == other.nameID && typeFilter == other.typeFilter &&
         visitMethod == other.visitMethod && filterBits == other.filterBits;
}

bool vd_VertexVisitor::operator!=(const vd_VertexVisitor& other) const { return !(*this == other); }

namespace {

// A held node is still the node of that ID in storage: a node object that
// was cut loose reads VD_NODENOTFOUND, or belongs to no storage.
bool StillNamesNode(const vd_NodeImpl* object, int id, const vd_StorageImpl* storage) {
  if (id == VD_NODENOTFOUND) return true;
  return object && storage && object->GetStorage() == storage && object->GetUniqueID() == id;
}

}  // namespace

bool vd_VertexVisitor::WalkedNodesPresent() const {
  vd_StorageImpl* owner = storage.GetStorageImpl();
  return owner && StillNamesNode(walkedNode.NodeObject(), nodeID, owner) &&
         StillNamesNode(walkedParent.NodeObject(), parentID, owner);
}

// Asks the driver itself, as vd_Storage::FindNextVertex would, with the
// storage checked once for both the walked nodes and the search; the found
// object goes straight into the current handle.
bool vd_VertexVisitor::StepFrom(int after) {
  vd_StorageImpl* owner = storage.GetStorageImpl();
  vd_VertexImpl* found = nullptr;
  if (owner && StillNamesNode(walkedNode.NodeObject(), nodeID, owner) &&
      StillNamesNode(walkedParent.NodeObject(), parentID, owner))
    found = owner->DriverFindNextVertex(after, visitMethod, filterBits, nameID, nodeID, parentID,
                                        typeFilter, detachChoice);
  if (!found) {
    done = true;
    return false;
  }
  current = vd_Vertex(found);
  done = false;
  return true;
}

bool vd_VertexVisitor::IsDone() {
  if (done) return true;
  if (!storage.IsValid() || !current.IsValid()) done = true;
  return done;
}

bool vd_VertexVisitor::IsValid() {
  if (storage.IsValid()) return true;
  done = true;
  return false;
}

bool vd_VertexVisitor::CurrentVertex(vd_Vertex& vertex) {
  if (!storage.IsValid() || !current.IsValid()) {
    done = true;
    return false;
  }
  vertex = current;
  return true;
}

bool vd_VertexVisitor::NextVertex(vd_Vertex& vertex) {
  if (!Advance()) return false;
  vertex = current;
  return true;
}

bool vd_VertexVisitor::Advance() {
  // IsDone also catches a current vertex that was cut loose: its ID would
  // read -1 and the walk would start over.
  if (IsDone()) return false;
  return StepFrom(current.VertexObject()->GetUniqueID());
}

// CurrentVertex has just checked what IsDone and Advance would check again,
// so this steps at once: the checks ask the driver, and this is the loop's
// step. A done visitor hands out nothing, so done is looked at first and the
// current vertex goes straight into the caller's handle.
bool vd_VertexVisitor::CurrentVertexAndAdvance(vd_Vertex& vertex) {
  if (done) return false;
  if (!CurrentVertex(vertex)) return false;
  StepFrom(vertex.VertexObject()->GetUniqueID());
  return true;
}

vd_VisitMethod vd_VertexVisitor::VisitMethod() const { return visitMethod; }

int vd_VertexVisitor::VisitFilter() const { return filterBits; }

vd_VertexType vd_VertexVisitor::TypeFilter() const { return typeFilter; }

const char* vd_VertexVisitor::NameFilter() {
  if (!storage.IsValid()) {
    done = true;
    return nullptr;
  }
  return nameID == -1 ? nullptr : storage.GetName(nameID);
}

bool vd_VertexVisitor::StorageVisited(vd_Storage& out) {
  if (!storage.IsValid()) return false;
  out = storage;
  return true;
}

bool vd_VertexVisitor::VertexVisited(vd_Vertex& out) {
  if (!storage.IsValid() || !current.IsValid()) return false;
  out = current;
  return true;
}

// Hands out the held node rather than making an object for the bare ID: no
// object for "no node" (-2), and none for an ID that no longer names it.
bool vd_VertexVisitor::NodeVisited(vd_Node& out) {
  if (!storage.IsValid()) return false;
  if (nodeID == VD_NODENOTFOUND) {
    out = invalidNode;
    return true;
  }
  if (!WalkedNodesPresent()) {
    done = true;
    return false;
  }
  out = walkedNode;
  return true;
}
