// visitors_node.cc: vd_NodeVisitor, the walk over the nodes of one storage
// that a detach choice selects, in the driver's node order. It holds counted
// handles on the storage and the current node, leaves no object behind for
// the nodes it passes over, and ends, rather than start over, when its
// current node was cut loose (the storage received a copy).
#include "vandrel_impl.h"

vd_NodeVisitor::vd_NodeVisitor()
    : storage(invalidStorage), current(invalidNode), done(true), detachChoice(VD_DCATTACHED) {}

vd_NodeVisitor::vd_NodeVisitor(vd_Storage storage) : vd_NodeVisitor() {
  SetStorage(storage, VD_DCBOTH);
}

vd_NodeVisitor::vd_NodeVisitor(vd_Storage storage, vd_DetachChoice choice) : vd_NodeVisitor() {
  SetStorage(storage, choice);
}

vd_NodeVisitor::vd_NodeVisitor(vd_Node node) : vd_NodeVisitor() { SetNode(node); }

vd_NodeVisitor::vd_NodeVisitor(vd_Vertex vertex) : vd_NodeVisitor() { SetVertex(vertex); }

vd_NodeVisitor::vd_NodeVisitor(const vd_NodeVisitor& other)
    : storage(other.storage),
      current(other.current),
      done(other.done),
      detachChoice(other.detachChoice) {}

vd_NodeVisitor& vd_NodeVisitor::operator=(const vd_NodeVisitor& other) {
  storage = other.storage;
  current = other.current;
  done = other.done;
  detachChoice = other.detachChoice;
  return *this;
}

vd_NodeVisitor::~vd_NodeVisitor() {
  current = invalidNode;
  storage = invalidStorage;
}

bool vd_NodeVisitor::operator==(const vd_NodeVisitor& other) const {
  return storage == other.storage && current == other.current && done == other.done &&
         detachChoice == other.detachChoice;
}

bool vd_NodeVisitor::operator!=(const vd_NodeVisitor& other) const { return !(*this == other); }

bool vd_NodeVisitor::SetStorage(vd_Storage newStorage) {
  return SetStorage(newStorage, VD_DCATTACHED);
}

bool vd_NodeVisitor::SetStorage(vd_Storage newStorage, vd_DetachChoice choice) {
  if (!newStorage.IsValid()) return false;
  storage = newStorage;
  detachChoice = choice;
  current = invalidNode;
  vd_Node first;
  // Any other choice matches no node, so such a walk is done at once.
  done = !storage.FindNextNode(VD_NODENOTFOUND, choice, first);
  if (!done) current = first;
  return true;
}

bool vd_NodeVisitor::SetNode(vd_Node node) {
  if (!node.IsValid()) return false;
  vd_NodeImpl* object = node.NodeObject();
  vd_StorageImpl* owner = object->GetStorage();
  if (!owner) {
    done = true;
    current = invalidNode;
    return true;
  }
  vd_DetachChoice choice =
      !object->IsDetached() || object->IsRoot() ? VD_DCATTACHED : VD_DCDETACHED;
  // The walk starts at the storage's first node of that choice, not at node.
  if (!SetStorage(vd_Storage(owner), choice)) {
    done = true;
    current = invalidNode;
  }
  return true;
}

bool vd_NodeVisitor::SetVertex(vd_Vertex vertex) {
  if (!vertex.IsValid()) return false;
  vd_StorageImpl* owner = vertex.VertexObject()->GetStorage();
  if (!owner || !SetStorage(vd_Storage(owner), VD_DCATTACHED)) {
    done = true;
    current = invalidNode;
  }
  return true;
}

bool vd_NodeVisitor::IsDone() {
  if (done) return true;
  if (!storage.IsValid() || !current.IsValid()) done = true;
  return done;
}

bool vd_NodeVisitor::IsValid() {
  if (storage.IsValid()) return true;
  done = true;
  return false;
}

bool vd_NodeVisitor::CurrentNode(vd_Node& node) {
  if (!storage.IsValid() || !current.IsValid()) {
    done = true;
    return false;
  }
  node = current;
  return true;
}

bool vd_NodeVisitor::NextNode(vd_Node& node) {
  if (!Advance()) return false;
  node = current;
  return true;
}

bool vd_NodeVisitor::Advance() {
  // IsDone also catches a current node that was cut loose: its ID would read
  // -2 and the search would start over from the first node.
  if (IsDone()) return false;
  vd_Node next;
  if (!storage.FindNextNode(current.NodeObject()->GetUniqueID(), detachChoice, next)) {
    done = true;
    return false;
  }
  current = next;
  return true;
}

// CurrentNode has just checked what IsDone would check again.
bool vd_NodeVisitor::CurrentNodeAndAdvance(vd_Node& node) {
  vd_Node handedOut;
  if (!CurrentNode(handedOut) || done) return false;
  node = handedOut;
  Advance();
  return true;
}
