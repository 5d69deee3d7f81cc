// visitors_vertex_setters.cc: the setters of vd_VertexVisitor, which choose
// the walk (a storage, a node, or the holders of a node), its filters and
// where it starts. A setter that refuses its arguments leaves the selection
// as it was. The nodes a walk names are held by counted handles for as long
// as the walk lasts.
#include "vandrel_impl.h"

bool vd_VertexVisitor::SetStorage(vd_Storage newStorage) {
  return SetStorage(newStorage, VD_DCATTACHED);
}

bool vd_VertexVisitor::SetStorage(vd_Storage newStorage, vd_DetachChoice choice) {
  return SetStorage(newStorage, nullptr, VD_VTUNKNOWN, choice);
}

bool vd_VertexVisitor::SetStorage(vd_Storage newStorage, const char* name, vd_VertexType type) {
  return SetStorage(newStorage, name, type, VD_DCATTACHED);
}

bool vd_VertexVisitor::SetStorage(vd_Storage newStorage, const char* name, vd_VertexType type,
                                  vd_DetachChoice choice) {
  if (!newStorage.IsValid()) return false;
  storage = newStorage;
  visitMethod = VD_VMSTORAGE;
  nodeID = VD_NODENOTFOUND;
  parentID = VD_NODENOTFOUND;
  walkedNode = invalidNode;
  walkedParent = invalidNode;
  SetNameAndTypeFilters(name, type);
  detachChoice = choice;
  current = invalidVertex;
  StepFrom(-1);
  return true;
}

void vd_VertexVisitor::SetNameAndTypeFilters(const char* name, vd_VertexType type) {
  // A missing name is entered in the name table, so a filter on a name that
  // no vertex has simply matches nothing.
  filterBits = VD_VFNONE;
  nameID = -1;
  if (name) {
    filterBits |= VD_VFNAME;
    nameID = storage.InternName(name);
  }
  typeFilter = type;
  if (type != VD_VTUNKNOWN) filterBits |= VD_VFTYPE;
}

bool vd_VertexVisitor::SetNode(vd_Node node) { return SetNode(node, nullptr, VD_VTUNKNOWN); }

bool vd_VertexVisitor::SetNode(vd_Node node, const char* name, vd_VertexType type) {
  vd_Storage owner = node.IsValid() ? vd_Storage(node.NodeObject()->GetStorage()) : invalidStorage;
  if (!owner.IsValid()) {
    done = true;
    return false;
  }
  storage = owner;
  visitMethod = VD_VMNODE;
  nodeID = node.NodeObject()->GetUniqueID();
  parentID = VD_NODENOTFOUND;
  walkedNode = node;
  walkedParent = invalidNode;
  SetNameAndTypeFilters(name, type);
  detachChoice = VD_DCATTACHED;
  // Without a filter the first match is the vertex of rank 1. On a node
  // without vertices the visitor is done but keeps the vertex it stood on,
  // which CurrentVertex hands out while it stays valid.
  StepFrom(-1);
  return true;
}

bool vd_VertexVisitor::SetVertex(vd_Vertex vertex) {
  if (!SetVertex(vertex, false, false, VD_VMNODE)) {
    done = true;
    return false;
  }
  return true;
}

bool vd_VertexVisitor::SetVertex(vd_Vertex vertex, bool useName, bool useType) {
  if (!SetVertex(vertex, useName, useType, VD_VMNODE)) return false;
  // With a filter the walk starts over at the node's first match, which may
  // come before the given vertex.
  if (useName || useType) {
    current = invalidVertex;
    StepFrom(-1);
  }
  return true;
}

bool vd_VertexVisitor::SetVertex(vd_Vertex vertex, bool useName, bool useType,
                                 vd_VisitMethod method) {
  if (!vertex.IsValid()) return false;
  vd_VertexImpl* object = vertex.VertexObject();
  vd_Storage owner = vd_Storage(object->GetStorage());
  vd_NodeImpl* container = object->GetNode();
  // Wrapped at once: a borrowed object left at count 0 would never be freed.
  vd_Node node = container ? vd_Node(container) : invalidNode;
  if (!owner.IsValid() || !node.IsValid()) return false;

  storage = owner;
  visitMethod = method;
  nodeID = container->GetUniqueID();
  parentID = VD_NODENOTFOUND;
  walkedNode = node;
  walkedParent = invalidNode;
  filterBits = VD_VFNONE;
  nameID = -1;
  typeFilter = VD_VTUNKNOWN;
  if (useName) {
    const char* name = object->Name();
    filterBits |= VD_VFNAME;
    nameID = name ? storage.InternName(name) : -1;
  }
  if (useType) {
    filterBits |= VD_VFTYPE;
    typeFilter = object->Type();
  }
  detachChoice = VD_DCATTACHED;
  if (method == VD_VMNODE) {
    current = vertex;
    done = false;
  } else {
    current = invalidVertex;
    StepFrom(-1);
  }
  return true;
}

bool vd_VertexVisitor::SetParentVertex(vd_Node node, vd_Node parent, vd_DetachChoice choice,
                                       const char* name) {
  vd_Storage owner = node.IsValid() ? vd_Storage(node.NodeObject()->GetStorage()) : invalidStorage;
  if (!owner.IsValid()) {
    done = true;
    return false;
  }
  bool withParent = parent.IsValid();
  // A parent of another storage would name a row of the wrong file.
  if (withParent && parent.NodeObject()->GetStorage() != owner.StorageObject()) {
    done = true;
    return false;
  }
  storage = owner;
  visitMethod = VD_VMPARENTVERTEX;
  nodeID = node.NodeObject()->GetUniqueID();
  walkedNode = node;
  parentID = withParent ? parent.NodeObject()->GetUniqueID() : VD_NODENOTFOUND;
  walkedParent = withParent ? parent : invalidNode;
  typeFilter = VD_VTNODE;
  filterBits = VD_VFNONE;
  nameID = -1;
  if (name) {
    filterBits |= VD_VFNAME;
    nameID = storage.InternName(name);
  }
  detachChoice = choice;
  current = invalidVertex;
  StepFrom(-1);
  return true;
}
