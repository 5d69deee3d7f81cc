// node_builder.cc: vd_NodeBuilder, the readers' way of appending nodes and
// text vertices. Without anyone to hear of each step, an append needs no
// vertex object (making, counting and retiring one per vertex cost a load
// about a tenth of its time) and no handle; with listeners it is the public
// calls themselves, so that every event comes as it always did.
#include "internal/node_internal.h"
#include "vd_node_builder.h"

namespace {

// The events the appends may cause, directly or through the first change
// of a stable storage.
constexpr int kAppendEvents[] = {VD_ECADDNODE, VD_ECADDVERTEX, VD_ECMODNODE, VD_ECMODVERTEX,
                                 VD_ECCHANGESTG};

bool Unheard(vd_StorageImpl* s) {
  for (int code : kAppendEvents)
    if (s->HasCallbacks(code)) return false;
  return true;
}

}  // namespace

bool vd_NodeBuilder::AppendNode(const vd_Node& parent, const char* name, int nodeUserData,
                                int vertexUserData, vd_Node& node) {
  vd_NodeImpl* p = parent.NodeObject();
  if (!p) return false;
  vd_StorageInUse s = vd_ModifiableStorage(p->GetStorage());
  int rank = 0;
  if (!s || !Unheard(s)) {
    vd_Node made;
    vd_Vertex vertex;
    if (!parent.AddNodeRef(name, VD_IOLAST, rank, made, vertex)) return false;
    made.SetUserData(nodeUserData);
    vertex.SetUserData(vertexUserData);
    node = made;
    return true;
  }
  vd_NodeImpl* made = p->AddNode(name, VD_IOLAST, rank);  // counted
  if (!made) return false;
  made->SetUserData(nodeUserData);
  // The new vertex ends the parent's list.
  if (s->DriverSetVertexUserData(s->DriverLastVertexID(p->GetUniqueID()), vertexUserData))
    vd_VertexUserDataChanged(s, nullptr);
  vd_RefCount wrapped(made);
  made->DecrRefCount();
  node = vd_Node(wrapped);
  return true;
}

int vd_NodeBuilder::AppendTexts(const vd_Node& node, const char* const* texts, int count) {
  vd_NodeImpl* n = node.NodeObject();
  if (!n) return 0;
  vd_StorageInUse s = vd_ModifiableStorage(n->GetStorage());
  const bool unheard = s && Unheard(s);
  int added = 0;
  for (; added < count; added++) {
    int rank = 0;
    const char* name = texts[2 * added];
    const char* value = texts[2 * added + 1];
    if (unheard) {
      if (!n->AddVertex(name, VD_IOLAST, rank, value)) break;
    } else {
      vd_Vertex vertex;
      if (!node.AddVertexRef(name, VD_IOLAST, rank, value, vertex)) break;
    }
  }
  return added;
}
