// fake_driver.h: a small in-memory storage driver for the core's tests,
// registered as "fake test driver". It keeps a real graph in vectors (nodes,
// and vertices with the five value types; a node's parents are found from
// the vertices that hold it), counts the calls tests care about, and lets a
// test make the constructor fail or a store fail to open, commit, copy or
// change its root. Header only: the core's test program is built from the
// *_test.cc files of core/tests alone.
#ifndef VD_TESTS_FAKE_DRIVER_H
#define VD_TESTS_FAKE_DRIVER_H

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "vandrel_impl.h"
#include "vd_string_runs.h"

namespace vd_test {

// Keeps a storage's graph as two tables of rows whose indexes are the node and vertex IDs, and
// answers the core's driver calls from them. A test calls UseFakeDriver, adjusts NextFakeOpen, and
// then has a FakeStorage built through the registered constructor function. An attachment is
// recorded twice, as the vertex's node and as an entry in that node's ordered list, and both sides
// must change together; parents and holders are worked out by scanning the vertices. Live storages
// and records of closed ones sit in process-wide lists, so a test can inspect a storage while it
// is open and read its counts after it is deleted.
constexpr const char kFakeDriverName[] = "fake test driver";

// What the next storage the fake constructor builds starts with.
struct FakeOpenOptions {
  bool storeOpens = true;         // false: the store "failed to open"
  bool makeRoot = true;           // a new store gets root node 0
  bool constructorFails = false;  // the constructor returns NULL
};

// The one shared set of options. Building a storage reads it without resetting it, so a setting
// stays in force for later storages until a test changes it or calls UseFakeDriver.
inline FakeOpenOptions& NextFakeOpen() {
  static FakeOpenOptions options;
  return options;
}

class FakeStorage : public vd_StorageImpl, public vd_StringRuns {
 public:
  // A node's row. Its index in the table is the node ID, and the order of the vertex list is the
  // order of the vertices in the node. A row with used false is a free slot that DriverNewNode may
  // hand out again.
  struct NodeRow {
    bool used = false;
    std::vector<int> vertices;
    int userData = 0;
    bool detachReported = false;
  };
  // A vertex's row. A used row with node -1 is a detached vertex, which still keeps its name, type
  // and value.
  struct VertexRow {
    bool used = false;
    int node = -1;
    int nameID = -1;
    vd_VertexType type = VD_VTUNKNOWN;
    // Must be read together with type: 3 is the number 3 under VD_VTINT, node 3 under VD_VTNODE,
    // and entry 3 of the doubles under VD_VTDOUBLE.
    int value = 0;  // an int, a node ID, or an index into the value pools
    int userData = 0;
    bool detachReported = false;
  };

  FakeStorage(const char* name, int openState, int openPermissions)
      : vd_StorageImpl(name, kFakeDriverName, openPermissions) {
    const FakeOpenOptions& options = NextFakeOpen();
    storeOpen = options.storeOpens;
    // An open state of -1 means the caller named none, so the default state is used.
    SetState(openState == -1 ? VD_DEFAULTSTATE : openState);
    // A store that failed to open gets no root, so rootID stays -1. In a new storage the node
    // table is empty, so the root gets ID 0.
    if (storeOpen && options.makeRoot) rootID = DriverNewNode();
    // The list holds plain pointers and owns nothing; the destructor takes the entry out again.
    LiveStorages().push_back(this);
    MarkStable();
  }

  ~FakeStorage() override {
    // The record copies the name and the counts, because tests read them after this object is
    // gone.
    ClosedStorages().push_back({GetName() ? GetName() : "", commitCalls, destroyCalls, gcReasons});
    std::vector<FakeStorage*>& live = LiveStorages();
    for (size_t i = 0; i < live.size(); ++i) {
      if (live[i] == this) {
        live.erase(live.begin() + static_cast<long>(i));
        break;
      }
    }
  }

  // The live fake storage of that name, or NULL once it has closed.
  static FakeStorage* Find(const char* name) {
    for (FakeStorage* storage : LiveStorages()) {
      if (std::strcmp(storage->GetName(), name) == 0) return storage;
    }
    return nullptr;
  }

  // What a storage had seen when it was deleted, in order of deletion.
  struct CloseRecord {
    std::string name;
    int commitCalls;
    int destroyCalls;
    std::vector<int> gcReasons;
  };
  static std::vector<CloseRecord>& ClosedStorages() {
    static std::vector<CloseRecord> closed;
    return closed;
  }
  // The record of the last closed storage of that name, or NULL.
  static const CloseRecord* LastClosed(const char* name) {
    const std::vector<CloseRecord>& closed = ClosedStorages();
    // Searches from the newest record back. The test compares before it decrements, so the
    // unsigned index stops at 0 instead of wrapping round. The pointer returned points into the
    // vector, so use it before another storage closes and the vector grows.
    for (size_t i = closed.size(); i-- > 0;)
      if (closed[i].name == name) return &closed[i];
    return nullptr;
  }

  static std::vector<FakeStorage*>& LiveStorages() {
    static std::vector<FakeStorage*> live;
    return live;
  }

  // Members of the base that tests reach through the fake.
  using vd_StorageImpl::AddNameToNameHash;
  using vd_StorageImpl::FindNode;
  using vd_StorageImpl::FindOrCreateNode;
  using vd_StorageImpl::FindReferencedNode;
  using vd_StorageImpl::FindReferencedVertex;
  using vd_StorageImpl::FirstGCEntity;
  using vd_StorageImpl::FirstReferencedNodeID;
  using vd_StorageImpl::FirstReferencedVertexID;
  using vd_StorageImpl::FirstUnreachableNodeID;
  using vd_StorageImpl::ForgetNode;
  using vd_StorageImpl::GetVertex;
  using vd_StorageImpl::HashCleanup;
  using vd_StorageImpl::InternName;
  using vd_StorageImpl::IsGCState;
  using vd_StorageImpl::IsReachableNodeID;
  using vd_StorageImpl::IsReferencedNode;
  using vd_StorageImpl::IsReferencedVertex;
  using vd_StorageImpl::IsUnreachableNodeID;
  using vd_StorageImpl::IsUnreachableVertexID;
  using vd_StorageImpl::NameFromNameID;
  using vd_StorageImpl::NextGCEntity;
  using vd_StorageImpl::NextReferencedNodeID;
  using vd_StorageImpl::NextUnreachableNodeID;
  using vd_StorageImpl::RegisterGCState;
  using vd_StorageImpl::RegisterUnreachableNodeID;
  using vd_StorageImpl::RegisterUnreachableVertexID;
  using vd_StorageImpl::UnregisterGCState;
  int StateCount() const { return gcStateCount; }
  bool IsDestroyedFlag() const { return destroyed; }

  // --- Test knobs and counters. ---------------------------------------------
  bool storeOpen = true;
  // The succeeds knobs make a single operation report failure. The call counters still go up on a
  // refused commit or copy, so a test can tell a refused call from one that was not made.
  bool commitSucceeds = true;
  bool copySucceeds = true;
  bool rootChangeSucceeds = true;
  int commitCalls = 0;
  int destroyCalls = 0;
  int copyCalls = 0;
  int addNameCalls = 0;
  bool needsGC = false;
  // The reasons passed to DriverDoGC, in call order. The fake collects nothing itself.
  std::vector<int> gcReasons;
  // Called from DriverCommit, before it answers, e.g. to see the count.
  void (*onCommit)(FakeStorage*) = nullptr;

  // --- The graph. ------------------------------------------------------------
  std::vector<NodeRow> nodes;
  std::vector<VertexRow> vertices;
  std::vector<std::string> names;
  // A deque, because adding at its end leaves existing elements where they are, so text pointers
  // handed out by DriverGetString survive later additions. In a vector, growth would move the
  // short strings.
  std::deque<std::string> strings;
  std::deque<std::vector<char>> binaries;
  std::vector<double> doubles;
  int rootID = -1;

  // The range and used check that guards most driver calls, so that negative, too large and freed
  // IDs are answered with a failure value instead of being used as an index.
  bool NodeUsed(int id) const {
    return id >= 0 && id < static_cast<int>(nodes.size()) && nodes[id].used;
  }
  bool VertexUsed(int id) const {
    return id >= 0 && id < static_cast<int>(vertices.size()) && vertices[id].used;
  }
  // Looks at type and value but not at the vertex's own node, so a detached vertex still counts as
  // holding its node. Callers that want attached holders must test that too. The vertex ID must be
  // within the table.
  bool Holds(int vertexID, int nodeID) const {
    const VertexRow& v = vertices[vertexID];
    return v.used && v.type == VD_VTNODE && v.value == nodeID;
  }
  // Attached vertices holding the node.
  int HolderCount(int nodeID) const {
    int count = 0;
    for (size_t v = 0; v < vertices.size(); ++v)
      if (Holds(static_cast<int>(v), nodeID) && vertices[v].node >= 0) ++count;
    return count;
  }
  // Lists each parent once, in the order of the lowest vertex ID that links it. If vertices 0, 1
  // and 2 sit in nodes 3, 1 and 3 and all hold node 4, the parents of 4 are 3 and then 1. Parent
  // ranks count along this list.
  std::vector<int> Parents(int nodeID) const {
    std::vector<int> parents;
    for (size_t v = 0; v < vertices.size(); ++v) {
      if (!Holds(static_cast<int>(v), nodeID) || vertices[v].node < 0) continue;
      int parent = vertices[v].node;
      bool seen = false;
      for (int p : parents) seen = seen || p == parent;
      if (!seen) parents.push_back(parent);
    }
    return parents;
  }
  // The 1-based place of the vertex in its node, or -1 when it is detached. Being one more than
  // the index, it is also the index of the next vertex and the slot for inserting after this one.
  int Rank(int vertexID) const {
    const VertexRow& v = vertices[vertexID];
    if (v.node < 0) return -1;
    const std::vector<int>& list = nodes[v.node].vertices;
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i] == vertexID) return static_cast<int>(i) + 1;
    return -1;
  }
  // Clears both sides of the attachment and leaves the row in use with its value, so the vertex
  // becomes detached rather than freed. On a vertex that is already detached it does nothing.
  void Unlink(int vertexID) {
    VertexRow& v = vertices[vertexID];
    if (v.node < 0) return;
    std::vector<int>& list = nodes[v.node].vertices;
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i] == vertexID) {
        list.erase(list.begin() + static_cast<long>(i));
        break;
      }
    }
    v.node = -1;
  }
  // Test helper: a node-valued or int-valued vertex appended to a node.
  int AppendVertex(int nodeID, const char* name, vd_VertexType type, int value) {
    int rank = 0;
    // The new vertex has no name or type until DriverDefineVertex fills them in. With VD_IOLAST
    // the incoming rank is not read.
    int vertexID = DriverAddVertex(nodeID, VD_IOLAST, rank);
    int nameID = InternName(name, true);
    DriverDefineVertex(vertexID, nameID, type, value);
    return vertexID;
  }

  // --- The driver interface. ------------------------------------------------
  bool DriverCommit() override {
    ++commitCalls;
    // Runs after the count has gone up, so the callback sees this commit included.
    if (onCommit) onCommit(this);
    return commitSucceeds;
  }
  bool DriverIsValid() const override { return storeOpen; }
  bool DriverSetRootNodeID(int nodeID) override {
    if (!rootChangeSucceeds || !NodeUsed(nodeID)) return false;
    rootID = nodeID;
    return true;
  }
  int DriverGetRootNodeID() override { return rootID; }
  bool DriverIsRootNodeID(int nodeID) override { return nodeID >= 0 && nodeID == rootID; }
  // Walks vertices in ID order, not in their order within a node. An ID of -1 starts at the first
  // row. The node filter applies only for VD_VMNODE, and the remaining criteria are ignored.
  vd_VertexImpl* DriverFindNextVertex(int vertexID, vd_VisitMethod method, int, int, int nodeID,
                                      int, vd_VertexType, vd_DetachChoice) override {
    for (int v = vertexID + 1; v < static_cast<int>(vertices.size()); ++v) {
      if (!vertices[v].used) continue;
      if (method == VD_VMNODE && vertices[v].node != nodeID) continue;
      return GetVertex(v);
    }
    return nullptr;
  }
  vd_NodeImpl* DriverFindNextNode(int nodeID) override {
    // A negative ID starts the walk at node 0; otherwise it goes on after the given node.
    for (int n = nodeID < 0 ? 0 : nodeID + 1; n < static_cast<int>(nodes.size()); ++n) {
      if (nodes[n].used) return FindOrCreateNode(n);
    }
    return nullptr;
  }
  bool DriverGetStatistic(vd_Space space, vd_SpaceStat stat, int& value) override {
    // The number of used nodes is the one statistic kept; for other requests the value is left
    // untouched.
    if (space != VD_SPNODE || stat != VD_SSUSED) return false;
    value = 0;
    for (const NodeRow& n : nodes) value += n.used ? 1 : 0;
    return true;
  }
  int DriverHashCode() override { return 4242; }
  void DriverDoGC(int reason) override { gcReasons.push_back(reason); }
  bool DriverNeedsGC() override { return needsGC; }
  void DriverSetNeedsGC(bool value) override { needsGC = value; }
  void DriverFreeNode(int nodeID) override {
    if (!NodeUsed(nodeID)) return;
    // The node's own vertices outlive it as detached vertices. This must come before the row is
    // reset, since the list is the record of which they are.
    for (int v : nodes[nodeID].vertices) vertices[v].node = -1;
    nodes[nodeID] = NodeRow();
  }
  void DriverFreeVertex(int vertexID) override {
    if (!VertexUsed(vertexID)) return;
    // Must come before the reset, which sets node to -1; after that the old node could not be
    // found and would keep listing a freed vertex ID.
    Unlink(vertexID);
    vertices[vertexID] = VertexRow();
  }
  void DriverMarkDetachReportedNode(int nodeID) override {
    if (NodeUsed(nodeID)) nodes[nodeID].detachReported = true;
  }
  void DriverMarkDetachReportedVertex(int vertexID) override {
    if (VertexUsed(vertexID)) vertices[vertexID].detachReported = true;
  }
  // The root is left out because it may have no holder without being detached. Once the report
  // mark is set the node stops counting as new, until a vertex is defined to hold it again.
  bool DriverIsNewlyDetachedNode(int nodeID) override {
    return NodeUsed(nodeID) && nodeID != rootID && HolderCount(nodeID) == 0 &&
           !nodes[nodeID].detachReported;
  }
  bool DriverIsNewlyDetachedVertex(int vertexID) override {
    return VertexUsed(vertexID) && vertices[vertexID].node < 0 &&
           !vertices[vertexID].detachReported;
  }
  bool DriverIsDetachedNode(int nodeID) override {
    return NodeUsed(nodeID) && HolderCount(nodeID) == 0;
  }
  bool DriverIsDetachedVertex(int vertexID) override {
    return VertexUsed(vertexID) && vertices[vertexID].node < 0;
  }
  bool DriverDetachNode(int nodeID) override {
    if (!NodeUsed(nodeID)) return false;
    // Takes the holding vertices out of their parents. They keep the node as their value, which is
    // how DriverFirstDetachedVertexID finds them afterwards. Holders that were already detached
    // are not changed.
    for (size_t v = 0; v < vertices.size(); ++v)
      if (Holds(static_cast<int>(v), nodeID)) Unlink(static_cast<int>(v));
    return true;
  }
  bool DriverDetachVertex(int vertexID) override {
    if (!VertexUsed(vertexID)) return false;
    Unlink(vertexID);
    return true;
  }
  // Starts a walk over the detached vertices that still hold the node, lowest ID first;
  // DriverNextDetachedVertexID continues it.
  int DriverFirstDetachedVertexID(int nodeID) override {
    for (size_t v = 0; v < vertices.size(); ++v)
      if (Holds(static_cast<int>(v), nodeID) && vertices[v].node < 0) return static_cast<int>(v);
    return -1;
  }
  int DriverNextDetachedVertexID(int vertexID) override {
    if (!VertexUsed(vertexID)) return -1;
    // The node being walked is not passed in. It is read from the current vertex's value, so that
    // vertex must still hold the node when the walk goes on.
    int nodeID = vertices[vertexID].value;
    for (size_t v = static_cast<size_t>(vertexID) + 1; v < vertices.size(); ++v)
      if (Holds(static_cast<int>(v), nodeID) && vertices[v].node < 0) return static_cast<int>(v);
    return -1;
  }
  int DriverVertexCount(int nodeID) override {
    return NodeUsed(nodeID) ? static_cast<int>(nodes[nodeID].vertices.size()) : 0;
  }
  // Counts matching names up to and including the given vertex, which gives its place among
  // vertices of that name. For vertices 10, 11, 12 with names 7, 4, 7, asking for name 7 at vertex
  // 12 gives 2 and at vertex 11 gives 1. An ID that is not in the node, such as -1, gives the
  // total.
  int DriverVertexCountWithName(int nodeID, int vertexID, int nameID) override {
    if (!NodeUsed(nodeID)) return 0;
    int count = 0;
    for (int v : nodes[nodeID].vertices) {
      if (vertices[v].nameID == nameID) ++count;
      if (v == vertexID) return count;
    }
    return count;
  }
  int DriverVertexCountWithType(int nodeID, int vertexID, vd_VertexType type) override {
    if (!NodeUsed(nodeID)) return 0;
    int count = 0;
    for (int v : nodes[nodeID].vertices) {
      if (vertices[v].type == type) ++count;
      if (v == vertexID) return count;
    }
    return count;
  }
  // Handles integer values only and counts over the whole node; the vertex argument does not limit
  // it.
  int DriverVertexCountWithValue(int nodeID, int, const vd_Value& value) override {
    if (!NodeUsed(nodeID) || value.vertexType != VD_VTINT) return 0;
    int count = 0;
    for (int v : nodes[nodeID].vertices)
      if (vertices[v].type == VD_VTINT && vertices[v].value == value.integerValue) ++count;
    return count;
  }
  bool DriverIsParentOf(int parentID, int nodeID) override {
    for (int p : Parents(nodeID))
      if (p == parentID) return true;
    return false;
  }
  int DriverRankInParent(int parentID, int nodeID, int nth) override {
    if (!NodeUsed(parentID)) return -1;
    const std::vector<int>& list = nodes[parentID].vertices;
    // nth drops only on a vertex that holds the node, as the second test is skipped otherwise. If
    // the vertices hold nodes 5, 8, 5, then the second occurrence of 5 has rank 3. An nth below 1
    // never reaches 0, so the answer is -1.
    for (size_t i = 0; i < list.size(); ++i)
      if (Holds(list[i], nodeID) && --nth == 0) return static_cast<int>(i) + 1;
    return -1;
  }
  bool DriverDefineVertex(int vertexID, int nameID, vd_VertexType type, int value) override {
    if (!VertexUsed(vertexID)) return false;
    VertexRow& v = vertices[vertexID];
    v.nameID = nameID;
    v.type = type;
    v.value = value;
    // The node has a new holder, so its old detach report no longer applies and a later detach
    // counts as new.
    if (type == VD_VTNODE && NodeUsed(value)) nodes[value].detachReported = false;
    return true;
  }
  // Ranks are 1-based both ways: rank comes in as the reference place and goes out as the place
  // the vertex got. In a node of three, VD_IOBEFORE with rank 2 gives rank 2, and VD_IOAFTER with
  // rank 2 gives rank 3. On failure rank is unchanged.
  int DriverAddVertex(int nodeID, vd_InsertOrder io, int& rank) override {
    if (!NodeUsed(nodeID)) return -1;
    std::vector<int>& list = nodes[nodeID].vertices;
    int count = static_cast<int>(list.size());
    int position;  // 0-based place of the new vertex
    switch (io) {
      case VD_IOFIRST:
        position = 0;
        break;
      case VD_IOLAST:
        position = count;
        break;
      case VD_IOAT:
      case VD_IOBEFORE:
        // One past the last vertex is allowed here and appends, so an empty node accepts rank 1.
        // VD_IOAFTER needs an existing vertex and stops at the count.
        if (rank < 1 || rank > count + 1) return -1;
        position = rank - 1;
        break;
      case VD_IOAFTER:
        if (rank < 1 || rank > count) return -1;
        position = rank;
        break;
      default:
        return -1;
    }
    // Made only after the rank checks, so a refused call leaves no stray vertex. The list
    // reference stays good, because this may grow the vertex table but not the node table.
    int vertexID = DriverNewVertex(-1);
    vertices[vertexID].node = nodeID;
    list.insert(list.begin() + position, vertexID);
    rank = position + 1;
    return vertexID;
  }
  int DriverVertexRank(int nodeID, int vertexID) override {
    if (!VertexUsed(vertexID) || vertices[vertexID].node != nodeID) return -1;
    return Rank(vertexID);
  }
  int DriverVertexIDByName(int nodeID, int nameID, int nth, int& rank) override {
    if (!NodeUsed(nodeID)) return -1;
    const std::vector<int>& list = nodes[nodeID].vertices;
    for (size_t i = 0; i < list.size(); ++i) {
      // nth counts only the vertices with this name, while the rank given back counts all vertices
      // of the node.
      if (vertices[list[i]].nameID == nameID && --nth == 0) {
        rank = static_cast<int>(i) + 1;
        return list[i];
      }
    }
    return -1;
  }
  int DriverVertexIDByRank(int nodeID, int rank) override {
    if (!NodeUsed(nodeID) || rank < 1 || rank > static_cast<int>(nodes[nodeID].vertices.size()))
      return -1;
    return nodes[nodeID].vertices[rank - 1];
  }
  vd_NodeImpl* DriverGetParent(int nodeID, int nth) override {
    int parentID = DriverGetParentID(nodeID, nth);
    return parentID >= 0 ? FindOrCreateNode(parentID) : nullptr;
  }
  int DriverGetParentID(int nodeID, int nth) override {
    std::vector<int> parents = Parents(nodeID);
    // A missing parent is -2 here, not -1. DriverGetParent tests for a negative ID and so turns it
    // into NULL.
    if (nth < 1 || nth > static_cast<int>(parents.size())) return -2;
    return parents[nth - 1];
  }
  vd_VertexImpl* DriverNextVertex(int count, int vertexID) override {
    // Steps one vertex at a time and stops as soon as it runs off the end. A count of 0 gives the
    // object of the starting vertex itself.
    for (int i = 0; i < count && vertexID >= 0; ++i) vertexID = DriverNextVertexID(vertexID);
    return vertexID >= 0 ? GetVertex(vertexID) : nullptr;
  }
  vd_VertexImpl* DriverPrevVertex(int count, int vertexID) override {
    for (int i = 0; i < count && vertexID >= 0; ++i) vertexID = DriverPrevVertexID(vertexID);
    return vertexID >= 0 ? GetVertex(vertexID) : nullptr;
  }
  int DriverNextVertexID(int vertexID) override {
    if (!VertexUsed(vertexID) || vertices[vertexID].node < 0) return -1;
    const std::vector<int>& list = nodes[vertices[vertexID].node].vertices;
    int rank = Rank(vertexID);
    // The 1-based rank is the index of the next vertex: from rank 2 of 3 the next is at index 2.
    // On the last vertex the answer is -1.
    return rank < static_cast<int>(list.size()) ? list[rank] : -1;
  }
  int DriverPrevVertexID(int vertexID) override {
    if (!VertexUsed(vertexID) || vertices[vertexID].node < 0) return -1;
    const std::vector<int>& list = nodes[vertices[vertexID].node].vertices;
    int rank = Rank(vertexID);
    // The rank less 2 is the index of the vertex before: from rank 3 the previous one is at index
    // 1.
    return rank > 1 ? list[rank - 2] : -1;
  }
  int DriverVertexIDWithNode(int parentID, int nodeID, int nth) override {
    int rank = DriverRankInParent(parentID, nodeID, nth);
    return rank > 0 ? nodes[parentID].vertices[rank - 1] : -1;
  }
  int DriverFirstVertexID(int nodeID) override {
    return NodeUsed(nodeID) && !nodes[nodeID].vertices.empty() ? nodes[nodeID].vertices.front()
                                                               : -1;
  }
  int DriverLastVertexID(int nodeID) override {
    return NodeUsed(nodeID) && !nodes[nodeID].vertices.empty() ? nodes[nodeID].vertices.back() : -1;
  }
  vd_NodeImpl* DriverNodeOfVertex(int vertexID) override {
    int nodeID = DriverContainingNodeID(vertexID);
    return nodeID >= 0 ? FindOrCreateNode(nodeID) : nullptr;
  }
  // Tells two cases apart: -1 for a vertex that exists but is detached, -2 for an ID not in use.
  int DriverContainingNodeID(int vertexID) override {
    return VertexUsed(vertexID) ? vertices[vertexID].node : -2;
  }
  // Being in use is not enough. The node must also be the root, have an attached holder or be
  // referenced, so a row left behind by a detach is in use yet not valid.
  bool DriverIsValidNodeID(int nodeID) override {
    return NodeUsed(nodeID) &&
           (nodeID == rootID || HolderCount(nodeID) > 0 || IsReferencedNode(nodeID));
  }
  bool DriverIsValidVertexID(int vertexID) override {
    return VertexUsed(vertexID) && (vertices[vertexID].node >= 0 || IsReferencedVertex(vertexID));
  }
  bool DriverGetVertex(int vertexID, const void*& bytes, int& length) override {
    if (!VertexUsed(vertexID) || vertices[vertexID].type != VD_VTBINARY) return false;
    return DriverGetBinary(vertices[vertexID].value, bytes, length);
  }
  bool DriverGetVertex(int vertexID, const char*& text) override {
    // The type is checked first because value has a different meaning for each type. A vertex of
    // another type gives false and leaves the output alone. The sibling overloads follow the same
    // rule.
    if (!VertexUsed(vertexID) || vertices[vertexID].type != VD_VTSTRING) return false;
    return DriverGetString(vertices[vertexID].value, text);
  }
  bool DriverGetVertex(int vertexID, double& value) override {
    if (!VertexUsed(vertexID) || vertices[vertexID].type != VD_VTDOUBLE) return false;
    return DriverGetDouble(vertices[vertexID].value, value);
  }
  bool DriverGetVertex(int vertexID, int& value) override {
    if (!VertexUsed(vertexID) || vertices[vertexID].type != VD_VTINT) return false;
    value = vertices[vertexID].value;
    return true;
  }
  bool DriverGetVertex(int vertexID, vd_NodeImpl*& node) override {
    if (!VertexUsed(vertexID) || vertices[vertexID].type != VD_VTNODE) return false;
    node = FindOrCreateNode(vertices[vertexID].value);
    return node != nullptr;
  }
  bool DriverGetVertex(int, vd_ValueImpl*&) override { return false; }
  bool DriverSetVertex(int vertexID, const void* bytes, int length) override {
    // The setters go through DriverDefineVertex, which overwrites the name too, so the current
    // name ID is passed back in to keep it. The old pool entry stays in its pool.
    return DriverDefineVertex(vertexID, VertexName(vertexID), VD_VTBINARY,
                              DriverAddBinary(bytes, length));
  }
  bool DriverSetVertex(int vertexID, const char* text) override {
    return DriverDefineVertex(vertexID, VertexName(vertexID), VD_VTSTRING, DriverAddString(text));
  }
  bool DriverSetVertex(int vertexID, double value) override {
    return DriverDefineVertex(vertexID, VertexName(vertexID), VD_VTDOUBLE, DriverAddDouble(value));
  }
  bool DriverSetVertex(int vertexID, int value) override {
    return DriverDefineVertex(vertexID, VertexName(vertexID), VD_VTINT, value);
  }
  bool DriverSetVertexToNode(int vertexID, int nodeID) override {
    // Checked before the vertex is touched, so an unknown node leaves the old value in place.
    if (!NodeUsed(nodeID)) return false;
    return DriverDefineVertex(vertexID, VertexName(vertexID), VD_VTNODE, nodeID);
  }
  bool DriverRenameVertex(int vertexID, int nameID) override {
    if (!VertexUsed(vertexID)) return false;
    vertices[vertexID].nameID = nameID;
    return true;
  }
  vd_VertexType DriverVertexType(int vertexID) override {
    return VertexUsed(vertexID) ? vertices[vertexID].type : VD_VTUNKNOWN;
  }
  int DriverVertexNodeID(int vertexID) override {
    return VertexUsed(vertexID) ? vertices[vertexID].node : -1;
  }
  const char* DriverVertexName(int vertexID) override {
    const char* name = nullptr;
    return VertexUsed(vertexID) && DriverGetName(vertices[vertexID].nameID, name) ? name : nullptr;
  }
  int DriverVertexNameID(int vertexID) override {
    return VertexUsed(vertexID) ? vertices[vertexID].nameID : -1;
  }
  bool DriverGetNode(int nodeID, vd_NodeImpl*& node, bool& created) override {
    if (!NodeUsed(nodeID)) return false;
    node = FindOrCreateNode(nodeID, &created);
    return node != nullptr;
  }
  bool DriverGetNode(int nodeID, vd_NodeImpl*& node) override {
    bool created = false;
    return DriverGetNode(nodeID, node, created);
  }
  bool DriverGetInt(int stored, int& value) override {
    value = stored;
    return true;
  }
  bool DriverGetDouble(int stored, double& value) override {
    if (stored < 0 || stored >= static_cast<int>(doubles.size())) return false;
    value = doubles[stored];
    return true;
  }
  bool DriverGetString(int stored, const char*& text) override {
    if (stored < 0 || stored >= static_cast<int>(strings.size())) return false;
    text = strings[stored].c_str();
    return true;
  }
  bool DriverGetBinary(int stored, const void*& bytes, int& length) override {
    if (stored < 0 || stored >= static_cast<int>(binaries.size())) return false;
    bytes = binaries[stored].data();
    length = static_cast<int>(binaries[stored].size());
    return true;
  }
  bool DriverGetName(int nameID, const char*& name) override {
    if (nameID < 0 || nameID >= static_cast<int>(names.size())) return false;
    name = names[nameID].c_str();
    return true;
  }
  // Gives the raw stored number whatever the type, to be read by type with calls such as
  // DriverGetDouble or DriverGetString.
  bool DriverGetVertexRow(int vertexID, int& stored) override {
    if (!VertexUsed(vertexID)) return false;
    stored = vertices[vertexID].value;
    return true;
  }
  bool DriverGetVertexNodeValue(int vertexID, int& nodeID) override {
    if (!VertexUsed(vertexID) || vertices[vertexID].type != VD_VTNODE) return false;
    nodeID = vertices[vertexID].value;
    return true;
  }
  int DriverNewNode() override {
    // Takes the lowest free slot before growing the table, so the ID of a freed node comes back
    // into use: with nodes 0 and 2 used and 1 freed, the next node is 1.
    for (size_t n = 0; n < nodes.size(); ++n) {
      if (!nodes[n].used) {
        nodes[n].used = true;
        return static_cast<int>(n);
      }
    }
    nodes.push_back(NodeRow());
    nodes.back().used = true;
    return static_cast<int>(nodes.size()) - 1;
  }
  int DriverNewVertex(int nameID) override {
    int vertexID = -1;
    for (size_t v = 0; v < vertices.size() && vertexID < 0; ++v)
      if (!vertices[v].used) vertexID = static_cast<int>(v);
    if (vertexID < 0) {
      vertices.push_back(VertexRow());
      vertexID = static_cast<int>(vertices.size()) - 1;
    }
    // Resets the whole row, so a reused slot brings along no value, user data or report mark. The
    // vertex starts detached and without a type.
    vertices[vertexID] = VertexRow();
    vertices[vertexID].used = true;
    vertices[vertexID].nameID = nameID;
    return vertexID;
  }
  int DriverAddInt(int value) override { return value; }
  int DriverAddDouble(double value) override {
    doubles.push_back(value);
    return static_cast<int>(doubles.size()) - 1;
  }
  // Runs of string vertices: with refuseStringInRun -1 (the default) the
  // fake has no combined step; otherwise it takes every run itself, as the
  // single steps, and refuses the string of the vertex at that index.
  int refuseStringInRun = -1;
  int appendRuns = 0;
  bool DriverCanAppendStrings(int, int) override { return refuseStringInRun >= 0; }
  int DriverAppendStrings(int nodeID, int count, const int* nameIDs, const char* const* texts,
                          int* vertexIDs, int* ranks) override {
    ++appendRuns;
    // Arms the countdown for this run alone. With an index of 2, DriverAddString stores two
    // strings and refuses the third. An index past the end of the run lets the whole run succeed.
    stringsBeforeRefusal = refuseStringInRun;
    int made = vd_AppendStringsOneByOne(this, nodeID, count, nameIDs, texts, vertexIDs, ranks);
    // Back to -1, so that strings added outside a run are not refused.
    stringsBeforeRefusal = -1;
    return made;
  }
  // No combined node step: the builder takes the single steps.
  bool DriverCanAppendNode(int) override { return false; }
  int DriverAppendNode(int parentID, int nameID, int& vertexID, int& rank) override {
    return vd_AppendNodeOneByOne(this, parentID, nameID, vertexID, rank);
  }
  int DriverAddString(const char* text) override {
    // 0 refuses, a positive number counts down by one per string, and -1 means no refusal is
    // armed. The countdown stays at 0 until the run ends, so further strings in it are refused as
    // well.
    if (stringsBeforeRefusal == 0) return -1;
    if (stringsBeforeRefusal > 0) --stringsBeforeRefusal;
    if (!text) return -1;
    strings.emplace_back(text);
    return static_cast<int>(strings.size()) - 1;
  }
  int DriverAddBinary(const void* bytes, int length) override {
    // NULL bytes are accepted with length 0 and stored as an empty entry; a negative length, or
    // NULL with a positive length, is refused.
    if (length < 0 || (!bytes && length > 0)) return -1;
    const char* begin = static_cast<const char*>(bytes);
    binaries.emplace_back(begin, begin + length);
    return static_cast<int>(binaries.size()) - 1;
  }
  int DriverAddName(const char* name) override {
    // Lets a test see whether a name was added anew or an existing ID was used.
    ++addNameCalls;
    names.emplace_back(name);
    return static_cast<int>(names.size()) - 1;
  }
  bool DriverMoveVertexToFirst(int vertexID, int nodeID) override {
    if (!VertexUsed(vertexID) || !NodeUsed(nodeID)) return false;
    // Removes the vertex from its old place first, which also covers a move within the same node;
    // without it the list would hold the vertex twice.
    Unlink(vertexID);
    vertices[vertexID].node = nodeID;
    nodes[nodeID].vertices.insert(nodes[nodeID].vertices.begin(), vertexID);
    return true;
  }
  bool DriverMoveVertexToLast(int vertexID, int nodeID) override {
    if (!VertexUsed(vertexID) || !NodeUsed(nodeID)) return false;
    Unlink(vertexID);
    vertices[vertexID].node = nodeID;
    nodes[nodeID].vertices.push_back(vertexID);
    return true;
  }
  bool DriverMoveVertexAfter(int vertexID, int afterVertexID, int) override {
    if (!VertexUsed(vertexID) || !VertexUsed(afterVertexID) || vertices[afterVertexID].node < 0 ||
        vertexID == afterVertexID)
      return false;
    // Must come before Rank is asked, since removing the vertex can shift the other one. Moving 4
    // after 6 in the list 4, 5, 6 leaves 5, 6, where 6 has rank 2, so 4 goes in at index 2. The
    // rank before removal, 3, would lie past the end.
    Unlink(vertexID);
    int nodeID = vertices[afterVertexID].node;
    std::vector<int>& list = nodes[nodeID].vertices;
    list.insert(list.begin() + Rank(afterVertexID), vertexID);
    vertices[vertexID].node = nodeID;
    return true;
  }
  bool DriverCopyTo(vd_StorageImpl* target) override {
    ++copyCalls;
    FakeStorage* fake = dynamic_cast<FakeStorage*>(target);
    // Refuses before the target is touched, when the knob says so or when the target is not a fake
    // storage.
    if (!copySucceeds || !fake) return false;
    fake->CleanUp();
    // The tables and pools are copied whole, free slots included, so each ID means the same in
    // both storages and later changes to one do not show in the other.
    fake->nodes = nodes;
    fake->vertices = vertices;
    fake->names = names;
    fake->strings = strings;
    fake->binaries = binaries;
    fake->doubles = doubles;
    fake->rootID = rootID;
    // The copied names also have to be entered in the target's name hash under their old IDs,
    // because filling the names vector does not do that.
    for (size_t i = 0; i < names.size(); ++i)
      fake->AddNameToNameHash(names[i].c_str(), static_cast<int>(i));
    return true;
  }
  void DriverDestroy() override {
    ++destroyCalls;
    CleanUp();
    // From here on DriverIsValid answers false. The rows are not cleared.
    storeOpen = false;
  }
  vd_VertexImpl* DriverGetVertexRefFromParent(int parentID, int nodeID, int nth) override {
    int vertexID = DriverVertexIDWithNode(parentID, nodeID, nth);
    return vertexID >= 0 ? GetVertex(vertexID) : nullptr;
  }
  vd_VertexImpl* DriverGetVertexRefFromNthParent(int parentRank, int nodeID, int nth) override {
    int parentID = DriverGetParentID(nodeID, parentRank);
    return parentID >= 0 ? DriverGetVertexRefFromParent(parentID, nodeID, nth) : nullptr;
  }
  int DriverParentCount(int nodeID) override {
    return NodeUsed(nodeID) ? static_cast<int>(Parents(nodeID).size()) : -2;
  }
  // Counts within one parent, so a parent that holds the node in two of its vertices gives 2. The
  // overload without a parent counts attached holders across all nodes.
  int DriverOccurrenceCount(int nodeID, int parentID) override {
    if (!NodeUsed(nodeID) || !NodeUsed(parentID)) return -2;
    int count = 0;
    for (int v : nodes[parentID].vertices) count += Holds(v, nodeID) ? 1 : 0;
    return count;
  }
  int DriverOccurrenceCount(int nodeID) override {
    return NodeUsed(nodeID) ? HolderCount(nodeID) : -2;
  }
  int DriverParentRank(int nodeID, int parentID) override {
    std::vector<int> parents = Parents(nodeID);
    for (size_t i = 0; i < parents.size(); ++i)
      if (parents[i] == parentID) return static_cast<int>(i) + 1;
    return -2;
  }
  bool DriverGetNodeUserData(int nodeID, int& value) override {
    if (!NodeUsed(nodeID)) return false;
    value = nodes[nodeID].userData;
    return true;
  }
  bool DriverGetVertexUserData(int vertexID, int& value) override {
    if (!VertexUsed(vertexID)) return false;
    value = vertices[vertexID].userData;
    return true;
  }
  bool DriverSetNodeUserData(int nodeID, int value) override {
    if (!NodeUsed(nodeID)) return false;
    nodes[nodeID].userData = value;
    return true;
  }
  bool DriverSetVertexUserData(int vertexID, int value) override {
    if (!VertexUsed(vertexID)) return false;
    vertices[vertexID].userData = value;
    return true;
  }

 private:
  int stringsBeforeRefusal = -1;
  int VertexName(int vertexID) const {
    return VertexUsed(vertexID) ? vertices[vertexID].nameID : -1;
  }
};

// Passed to the core as the driver's constructor. A NULL result stands for a driver that could not
// build a storage at all, unlike storeOpens false, which yields a storage object whose store is
// not open.
inline vd_StorageImpl* FakeStorageConstructor(const char* name, int state, int permissions) {
  if (NextFakeOpen().constructorFails) return nullptr;
  return new FakeStorage(name, state, permissions);
}

inline bool FakeStorageVersionInfo(const char* name, int& major, int& minor,
                                   vd_ReleaseStatus& status, int& iteration) {
  // "version-<major>.<minor>.<status>.<iteration>" names a file that
  // records that version; any other name has none.
  int parsed[4];
  if (!name ||
      std::sscanf(name, "version-%d.%d.%d.%d", &parsed[0], &parsed[1], &parsed[2], &parsed[3]) != 4)
    return false;
  major = parsed[0];
  minor = parsed[1];
  status = static_cast<vd_ReleaseStatus>(parsed[2]);
  iteration = parsed[3];
  return true;
}

// Registers the fake driver once per process and resets the open options.
inline void UseFakeDriver() {
  vd_RegisterStorageFunctions(FakeStorageConstructor, FakeStorageVersionInfo, kFakeDriverName);
  // Assigning a fresh struct puts all options back to their defaults, so a test must change
  // NextFakeOpen after this call, not before it.
  NextFakeOpen() = FakeOpenOptions();
}

}  // namespace vd_test

#endif  // VD_TESTS_FAKE_DRIVER_H
