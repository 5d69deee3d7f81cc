// node_builder.cc: vd_NodeBuilder, the readers' way of appending nodes and
// text vertices. Without anyone to hear of each step, an append needs no
// vertex object (making, counting and retiring one per vertex cost a load
// about a tenth of its time) and no handle; with listeners it is the public
// calls themselves, so that every event comes as it always did.
#include <cstddef>
#include <typeinfo>

#include "internal/node_internal.h"
#include "vd_node_builder.h"
#include "vd_string_runs.h"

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

// The driver's own step for runs, where its class has one. A dynamic_cast
// across to it walks the class tree (about as dear as the run it serves),
// so where that part lies in an object of the storage's class is kept, per
// thread, from one call to the next.
vd_StringRuns* StringRunsOf(vd_StorageImpl* s) {
  thread_local const std::type_info* known = nullptr;
  thread_local std::ptrdiff_t offset = -1;  // -1: the class has none
  const std::type_info& type = typeid(*s);
  if (&type != known) {
    vd_StringRuns* runs = dynamic_cast<vd_StringRuns*>(s);
    offset = runs ? reinterpret_cast<char*>(runs) - reinterpret_cast<char*>(s) : -1;
    known = &type;
  }
  return offset < 0 ? nullptr
                    : reinterpret_cast<vd_StringRuns*>(reinterpret_cast<char*>(s) + offset);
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
  int vertexID = -1;
  vd_NodeImpl* made = nullptr;  // counted
  const int nodeID = AppendNodeRow(s, p, name, vertexID);
  if (nodeID == kNotTaken) {
    made = p->AddNode(name, VD_IOLAST, rank);
    // The new vertex ends the parent's list.
    if (made) vertexID = s->DriverLastVertexID(p->GetUniqueID());
  } else if (nodeID >= 0) {
    made = s->FindOrCreateNode(nodeID);
    if (!made) {
      // As when the single steps cannot make the object: the vertex goes
      // and the collector takes the node.
      s->DriverDetachVertex(vertexID);
      s->DriverSetNeedsGC(true);
      return false;
    }
    made->IncrRefCount();
    AddedNodeRow(s);
  }
  if (!made) return false;
  made->SetUserData(nodeUserData);
  if (s->DriverSetVertexUserData(vertexID, vertexUserData)) vd_VertexUserDataChanged(s, nullptr);
  vd_RefCount wrapped(made);
  made->DecrRefCount();
  node = vd_Node(wrapped);
  return true;
}

int vd_NodeBuilder::AppendNodeWithTexts(const vd_Node& parent, const char* name,
                                        const char* const* texts, int count) {
  vd_NodeImpl* p = parent.NodeObject();
  vd_StorageInUse s = vd_ModifiableStorage(p ? p->GetStorage() : nullptr);
  int vertexID = -1;
  const int nodeID = s && Unheard(s) ? AppendNodeRow(s, p, name, vertexID) : kNotTaken;
  if (nodeID == kNotTaken) {
    vd_Node node;
    if (!AppendNode(parent, name, 0, 0, node)) return -1;
    return AppendTexts(node, texts, count);
  }
  if (nodeID < 0) return -1;
  // The node needs no object: nobody is handed it, and one made and dropped
  // again changes nothing for a node its vertex holds.
  AddedNodeRow(s);
  // The user data AppendNode writes, with its stamps.
  if (s->DriverSetNodeUserData(nodeID, 0)) {
    s->MarkUnstable();
    s->RecordTimeStamp(VD_ECMODNODE);
  }
  if (s->DriverSetVertexUserData(vertexID, 0)) vd_VertexUserDataChanged(s, nullptr);
  if (count <= 0) return 0;
  vd_StringRuns* runs = StringRunsOf(s);
  bool refused = false;
  const int run = count > 1 ? AppendRun(s, runs, nodeID, nullptr, texts, count, refused) : -1;
  if (run == count || refused) return run;
  // The rest as AppendTexts takes it, through the node's object.
  vd_NodeImpl* made = s->FindOrCreateNode(nodeID);
  if (!made) return run > 0 ? run : 0;
  vd_RefCount wrapped(made);
  const int done = run > 0 ? run : 0;
  return done + AppendTexts(vd_Node(wrapped), texts + 2 * done, count - done);
}

int vd_NodeBuilder::AppendNodeRow(vd_StorageImpl* s, vd_NodeImpl* p, const char* name,
                                  int& vertexID) {
  vd_StringRuns* steps = name ? StringRunsOf(s) : nullptr;
  const int parentID = p->GetUniqueID();
  if (!steps || !s->IsValid() || !steps->DriverCanAppendNode(parentID)) return kNotTaken;
  // Interned before the placement, which is the same: no placement can be
  // refused now, and a name that cannot be had leaves it to the single
  // steps, which then fail as they would have.
  const int nameID = s->InternName(name, true);
  if (nameID < 0) return kNotTaken;
  int rank = 0;
  // Only memory running out refuses the step now, and the storage is then
  // unusable.
  const int nodeID = steps->DriverAppendNode(parentID, nameID, vertexID, rank);
  if (nodeID < 0) return -1;
  // What AddDefinedVertex does for the placed vertex; nobody is told.
  if (p->cachePopulated) {
    p->CacheVertexIDByRank(rank, vertexID);
    p->CacheVertexRankByID(vertexID, rank);
  }
  return nodeID;
}

void vd_NodeBuilder::AddedNodeRow(vd_StorageImpl* s) {
  s->MarkUnstable();
  s->RecordTimeStamp(VD_ECADDVERTEX | VD_ECMODNODE | VD_ECADDNODE);
}

int vd_NodeBuilder::AppendTexts(const vd_Node& node, const char* const* texts, int count) {
  vd_NodeImpl* n = node.NodeObject();
  if (!n) return 0;
  vd_StorageInUse s = vd_ModifiableStorage(n->GetStorage());
  const bool unheard = s && Unheard(s);
  // The driver's own step for runs, where it has one.
  vd_StringRuns* runs = unheard && count > 1 ? StringRunsOf(s) : nullptr;
  int added = 0;
  while (added < count) {
    const char* const* pair = texts + 2 * added;
    bool refused = false;
    const int run =
        runs ? AppendRun(s, runs, n->GetUniqueID(), n, pair, count - added, refused) : -1;
    if (run >= 0) {
      added += run;
      if (refused) break;
      continue;
    }
    // One vertex on its own: where a run cannot be made, and where it
    // stopped, so that a refusal is the single step's.
    int rank = 0;
    if (unheard) {
      if (!n->AddVertex(pair[0], VD_IOLAST, rank, pair[1])) break;
    } else {
      vd_Vertex vertex;
      if (!node.AddVertexRef(pair[0], VD_IOLAST, rank, pair[1], vertex)) break;
    }
    added++;
  }
  return added;
}

int vd_NodeBuilder::AppendRun(vd_StorageImpl* s, vd_StringRuns* runs, int nodeID, vd_NodeImpl* n,
                              const char* const* texts, int count, bool& refused) {
  // A single text costs less on its own than the driver's checks of a run.
  constexpr int kRun = 64, kShortest = 2;
  const int wanted = count < kRun ? count : kRun;
  if (!runs || wanted < kShortest || !s->IsValid() || !runs->DriverCanAppendStrings(nodeID, wanted))
    return -1;
  // Names are interned before the vertices are placed, which is the same:
  // no placement can be refused now, and a name that cannot be had ends the
  // run before its vertex, whose single step then fails as it would have.
  int nameIDs[kRun], vertexIDs[kRun], ranks[kRun];
  const char* values[kRun];
  int named = 0;
  for (; named < wanted; named++) {
    const char* name = texts[2 * named];
    values[named] = texts[2 * named + 1];
    if (!name || !vd_AcceptableText(values[named])) break;
    nameIDs[named] = s->InternName(name, true);
    if (nameIDs[named] < 0) break;
  }
  if (named == 0) return -1;
  const int made = runs->DriverAppendStrings(nodeID, named, nameIDs, values, vertexIDs, ranks);
  refused = made < named;
  // What AddDefinedVertex does after the driver accepted a vertex at the end,
  // for each in turn; nobody is told.
  for (int i = 0; i < made; i++) {
    if (n && n->cachePopulated) {
      n->CacheVertexIDByRank(ranks[i], vertexIDs[i]);
      n->CacheVertexRankByID(vertexIDs[i], ranks[i]);
    }
    s->MarkUnstable();
    s->RecordTimeStamp(VD_ECADDVERTEX | VD_ECMODNODE);
  }
  return made;
}
