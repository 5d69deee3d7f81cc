// Helpers of the driver's graph tests: a storage opened in a temporary
// directory with the driver object at hand, small graph builders that go
// through the driver operations only, row readers, and checks of the list,
// parent-record and free-list invariants of the file format.
#ifndef VD_METAKIT_GRAPH_TEST_SUPPORT_H
#define VD_METAKIT_GRAPH_TEST_SUPPORT_H

#include <string>
#include <vector>

#include "metakit_test_support.h"

namespace vd_mkgraph {

// A storage opened by name through the registry, its driver object and the
// peer on its rows. Close() drops the handle so that the file is closed.
class Graph {
 public:
  explicit Graph(const char* name, int state = 0, int permissions = VD_PERMALL) : name_(name) {
    Reopen(state, permissions);
  }

  void Reopen(int state = 0, int permissions = VD_PERMALL) {
    opened_ = vd_mktest::Open(name_.c_str(), permissions, state);
    driver = dynamic_cast<vd_MetakitStorageImpl*>(opened_.impl);
    peer = opened_.peer;
  }
  // Commits and closes; the object is gone afterwards.
  void CommitAndClose() {
    opened_.handle.MarkUnstable();
    opened_.handle.Commit();
    Close();
  }
  void Close() {
    opened_ = vd_mktest::OpenedStorage();
    driver = nullptr;
  }
  vd_Storage& handle() { return opened_.handle; }

  int Root() { return driver->DriverGetRootNodeID(); }
  // A new name row; call once per name.
  int Name(const char* text) { return driver->DriverAddName(text); }
  // A vertex placed by io and rank, with name and an int value.
  int AddInt(int node, int nameID, int value, vd_InsertOrder io = VD_IOLAST, int rank = 0) {
    int vertex = driver->DriverAddVertex(node, io, rank);
    if (vertex >= 0) driver->DriverDefineVertex(vertex, nameID, VD_VTINT, value);
    return vertex;
  }
  // A vertex of node holding child.
  int AddHolder(int node, int nameID, int child, vd_InsertOrder io = VD_IOLAST, int rank = 0) {
    int vertex = driver->DriverAddVertex(node, io, rank);
    if (vertex >= 0) driver->DriverDefineVertex(vertex, nameID, VD_VTNODE, child);
    return vertex;
  }
  // A new node held by a new last vertex of parent.
  int AddChild(int parent, int nameID) {
    int child = driver->DriverNewNode();
    AddHolder(parent, nameID, child);
    return child;
  }

  // The vertex IDs of node's list, front to back.
  std::vector<int> List(int node) {
    std::vector<int> ids;
    for (int v = driver->DriverFirstVertexID(node); v >= 0; v = driver->DriverNextVertexID(v))
      ids.push_back(v);
    return ids;
  }

  int NodeCell(const c4_IntProp& column, int node) { return column(peer.Nodes()[node]); }
  int VertexCell(const c4_IntProp& column, int vertex) { return column(peer.Vertices()[vertex]); }
  int ParentCell(const c4_IntProp& column, int record) { return column(peer.Parents()[record]); }
  int NodeFlags(int node) { return NodeCell(vd_mkFlags, node); }
  int VertexFlags(int vertex) { return VertexCell(vd_mkFlags, vertex); }

  // A chain of vertices linked through nextinparent from head.
  std::vector<int> Chain(int head) {
    std::vector<int> ids;
    for (int v = head; v >= 0 && ids.size() < 100000; v = VertexCell(vd_mkNextInParent, v))
      ids.push_back(v);
    return ids;
  }
  std::vector<int> DetachedChain(int node) { return Chain(NodeCell(vd_mkDetachedVertices, node)); }
  // The parent node IDs of node's parent-record chain, in order.
  std::vector<int> Parents(int node) {
    std::vector<int> ids;
    for (int r = NodeCell(vd_mkParentID, node); r >= 0; r = ParentCell(vd_mkNext, r))
      ids.push_back(ParentCell(vd_mkNodeID, r));
    return ids;
  }
  // The rows of a free list, from its head in format row `row`.
  std::vector<int> FreeList(const c4_View& view, int row) {
    std::vector<int> ids;
    for (int r = peer.FormatRow(row); r >= 0 && ids.size() < 1000000; r = vd_mkNext(view[r]))
      ids.push_back(r);
    return ids;
  }

  // The vertex object of an attached or held vertex, uncounted.
  vd_VertexImpl* VertexObject(int vertex) {
    vd_VertexImpl* found = driver->DriverFindNextVertex(vertex - 1, VD_VMSTORAGE, 0, -1, -2, -2,
                                                        VD_VTUNKNOWN, VD_DCBOTH);
    return found != nullptr && found->GetUniqueID() == vertex ? found : nullptr;
  }
  // A counted handle on a node or on a vertex: what a program holds.
  vd_Node HoldNode(int node) {
    vd_NodeImpl* object = nullptr;
    driver->DriverGetNode(node, object);
    return vd_Node(vd_RefCount(object));
  }
  vd_Vertex HoldVertex(int vertex) { return vd_Vertex(vd_RefCount(VertexObject(vertex))); }

  vd_MetakitStorageImpl* driver = nullptr;
  vd_MetakitStorageTestPeer peer{nullptr};

 private:
  std::string name_;
  vd_mktest::OpenedStorage opened_;
};

// Checks the list invariants of node: first/last, next/prev agree, the count
// is the length and every member names the node. Empty when sound.
inline std::string ListFault(Graph& g, int node) {
  std::vector<int> forward = g.List(node);
  if (static_cast<int>(forward.size()) != g.NodeCell(vd_mkVertexCount, node))
    return "vertexCount differs from the list length";
  int prev = -1;
  for (int v : forward) {
    if (g.VertexCell(vd_mkPrev, v) != prev) return "prev link broken";
    if (g.VertexCell(vd_mkNodeID, v) != node) return "nodeID differs";
    if (g.VertexFlags(v) & VD_RFDETACHED) return "detached vertex in list";
    prev = v;
  }
  if (g.NodeCell(vd_mkLastVertex, node) != prev) return "lastVertex wrong";
  return "";
}

// Checks the parent records of child against the vertices that hold it:
// one record per parent, counts, chains and refCount. Empty when sound.
inline std::string ParentFault(Graph& g, int child) {
  int total = 0;
  std::vector<int> seen;
  for (int r = g.NodeCell(vd_mkParentID, child); r >= 0; r = g.ParentCell(vd_mkNext, r)) {
    int parent = g.ParentCell(vd_mkNodeID, r);
    for (int other : seen)
      if (other == parent) return "two records for one parent";
    seen.push_back(parent);
    if (!(g.ParentCell(vd_mkFlags, r) & VD_MKROWINUSE)) return "record not in use";
    std::vector<int> chain = g.Chain(g.ParentCell(vd_mkVertexChain, r));
    if (static_cast<int>(chain.size()) != g.ParentCell(vd_mkCount, r))
      return "count differs from the chain";
    int holders = 0;
    for (int v : g.List(parent))
      if (g.VertexCell(vd_mkVertexType, v) == VD_VTNODE && g.VertexCell(vd_mkRow, v) == child)
        ++holders;
    if (holders != g.ParentCell(vd_mkCount, r))
      return "count differs from the holders in the parent";
    for (int v : chain)
      if (g.VertexCell(vd_mkNodeID, v) != parent) return "chain holder elsewhere";
    total += holders;
  }
  if (total != g.NodeCell(vd_mkRefCount, child)) return "refCount wrong";
  bool detached = (g.NodeFlags(child) & VD_RFDETACHED) != 0;
  if (detached != seen.empty()) return "detached bit disagrees with records";
  return "";
}

// A free list holds exactly the rows whose flags are 0, in ascending order
// when sorted is asked for.
inline std::string FreeListFault(Graph& g, const c4_View& view, int row, bool ascending) {
  std::vector<int> list = g.FreeList(view, row);
  std::vector<bool> onList(view.GetSize(), false);
  for (size_t i = 0; i < list.size(); ++i) {
    int r = list[i];
    if (r < 0 || r >= view.GetSize()) return "row out of range";
    if (onList[r]) return "row twice on the list";
    onList[r] = true;
    if (vd_mkFlags(view[r]) & VD_RFINUSE) return "row in use on the list";
    if (ascending && i > 0 && list[i - 1] > r) return "not ascending";
  }
  for (int r = 0; r < view.GetSize(); ++r)
    if (!(vd_mkFlags(view[r]) & VD_RFINUSE) && !onList[r]) return "free row missing from the list";
  return "";
}

}  // namespace vd_mkgraph

#endif  // VD_METAKIT_GRAPH_TEST_SUPPORT_H
