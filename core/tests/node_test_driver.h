// node_test_driver.h: the in-memory driver of the node and vertex tests,
// registered as "node test driver". It is the fake driver with whole value
// records and value counts, a collector that frees unheld detached nodes the
// way the real one does, and switches that make single operations refuse.
#ifndef VD_TESTS_NODE_TEST_DRIVER_H
#define VD_TESTS_NODE_TEST_DRIVER_H

#include <cstring>
#include <string>
#include <vector>

#include "fake_driver.h"

namespace vd_test {

constexpr const char kNodeTestDriverName[] = "node test driver";

class NodeTestStorage : public FakeStorage {
 public:
  NodeTestStorage(const char* name, int openState, int openPermissions)
      : FakeStorage(name, openState, openPermissions) {}

  // Operations told to refuse (answer false or -1 and change nothing).
  bool refuseDefine = false;
  bool refuseSet = false;
  bool refuseSetToNode = false;
  bool refuseRename = false;
  bool refuseDetach = false;
  bool refuseMove = false;
  bool refuseUserData = false;
  bool refuseNewVertex = false;
  // Releasing a vertex's old node value runs the collector, as a driver may.
  bool collectOnRelease = false;
  int collections = 0;
  std::vector<int> freedNodes;

  // Frees every used node that is detached, not the root and held by no
  // object, with its vertices: what a real collection leaves.
  void Collect() {
    ++collections;
    for (size_t n = 0; n < nodes.size(); ++n) {
      int id = static_cast<int>(n);
      if (!nodes[n].used || id == rootID || IsReferencedNode(id) || HolderCount(id) > 0) continue;
      std::vector<int> owned = nodes[n].vertices;
      for (int v : owned) FakeStorage::DriverFreeVertex(v);
      FakeStorage::DriverFreeNode(id);
      freedNodes.push_back(id);
    }
  }

  using vd_StorageImpl::GetRootNode;

  bool DriverGetVertex(int vertexID, vd_ValueImpl*& value) override {
    if (!VertexUsed(vertexID)) return false;
    const VertexRow& row = vertices[vertexID];
    vd_ValueImpl* record = new vd_ValueImpl();
    record->vertexType = row.type;
    bool read = true;
    switch (row.type) {
      case VD_VTNODE:
        record->nodeValue = FindOrCreateNode(row.value);
        read = record->nodeValue != nullptr;
        break;
      case VD_VTINT:
        record->integerValue = row.value;
        break;
      case VD_VTDOUBLE:
        read = DriverGetDouble(row.value, record->doubleValue);
        break;
      case VD_VTSTRING:
        read = DriverGetString(row.value, record->stringValue);
        break;
      case VD_VTBINARY:
        read = DriverGetBinary(row.value, record->bytesValue, record->bytesLength);
        break;
      default:
        read = false;
    }
    if (!read) {
      delete record;
      return false;
    }
    value = record;
    return true;
  }
  // The other overloads of the name stay visible.
  using FakeStorage::DriverGetVertex;

  int DriverVertexCountWithValue(int nodeID, int, const vd_Value& value) override {
    if (!NodeUsed(nodeID)) return 0;
    int count = 0;
    for (int v : nodes[nodeID].vertices) count += Matches(v, value) ? 1 : 0;
    return count;
  }

  bool DriverDefineVertex(int vertexID, int nameID, vd_VertexType type, int value) override {
    if (refuseDefine) return false;
    return FakeStorage::DriverDefineVertex(vertexID, nameID, type, value);
  }
  bool DriverSetVertex(int vertexID, const void* bytes, int length) override {
    return !refuseSet && FakeStorage::DriverSetVertex(vertexID, bytes, length);
  }
  bool DriverSetVertex(int vertexID, const char* text) override {
    return !refuseSet && FakeStorage::DriverSetVertex(vertexID, text);
  }
  bool DriverSetVertex(int vertexID, double value) override {
    return !refuseSet && FakeStorage::DriverSetVertex(vertexID, value);
  }
  bool DriverSetVertex(int vertexID, int value) override {
    return !refuseSet && FakeStorage::DriverSetVertex(vertexID, value);
  }
  bool DriverSetVertexToNode(int vertexID, int nodeID) override {
    if (refuseSetToNode) return false;
    int old = -1;
    bool heldNode = DriverGetVertexNodeValue(vertexID, old);
    bool done = FakeStorage::DriverSetVertexToNode(vertexID, nodeID);
    // The release of the old value happens inside the change.
    if (done && heldNode && collectOnRelease && old != nodeID) Collect();
    return done;
  }
  bool DriverRenameVertex(int vertexID, int nameID) override {
    return !refuseRename && FakeStorage::DriverRenameVertex(vertexID, nameID);
  }
  bool DriverDetachVertex(int vertexID) override {
    return !refuseDetach && FakeStorage::DriverDetachVertex(vertexID);
  }
  bool DriverDetachNode(int nodeID) override {
    return !refuseDetach && FakeStorage::DriverDetachNode(nodeID);
  }
  bool DriverMoveVertexToFirst(int vertexID, int nodeID) override {
    return !refuseMove && FakeStorage::DriverMoveVertexToFirst(vertexID, nodeID);
  }
  bool DriverMoveVertexToLast(int vertexID, int nodeID) override {
    return !refuseMove && FakeStorage::DriverMoveVertexToLast(vertexID, nodeID);
  }
  bool DriverMoveVertexAfter(int vertexID, int after, int rank) override {
    return !refuseMove && FakeStorage::DriverMoveVertexAfter(vertexID, after, rank);
  }
  bool DriverSetNodeUserData(int nodeID, int value) override {
    return !refuseUserData && FakeStorage::DriverSetNodeUserData(nodeID, value);
  }
  bool DriverSetVertexUserData(int vertexID, int value) override {
    return !refuseUserData && FakeStorage::DriverSetVertexUserData(vertexID, value);
  }
  int DriverNewVertex(int nameID) override {
    return refuseNewVertex ? -1 : FakeStorage::DriverNewVertex(nameID);
  }
  void DriverDoGC(int reason) override {
    FakeStorage::DriverDoGC(reason);
    // Reason 1 always collects; 16 only when asked for and allowed.
    if (reason == VD_GCREXPLICIT || (reason == VD_GCRAUTOMATIC && needsGC && (GetState() & VD_AUTOGC))) {
      needsGC = false;
      Collect();
    }
  }

  // Used vertex rows, attached or not: what a refused add must not grow.
  int AttachedVertexCount() const {
    int count = 0;
    for (const VertexRow& v : vertices) count += v.used && v.node >= 0 ? 1 : 0;
    return count;
  }

 private:
  bool Matches(int vertexID, const vd_Value& value) {
    const VertexRow& row = vertices[vertexID];
    if (row.type != value.vertexType) return false;
    switch (row.type) {
      case VD_VTNODE:
        return row.value == GetNodeID(value.nodeValue);
      case VD_VTINT:
        return row.value == value.integerValue;
      case VD_VTDOUBLE:
        return doubles[row.value] == value.doubleValue;
      case VD_VTSTRING:
        return strings[row.value] == value.stringValue;
      case VD_VTBINARY:
        return static_cast<int>(binaries[row.value].size()) == value.bytesLength &&
               std::memcmp(binaries[row.value].data(), value.bytesValue, value.bytesLength) == 0;
      default:
        return false;
    }
  }
};

inline vd_StorageImpl* NodeTestStorageConstructor(const char* name, int state, int permissions) {
  return new NodeTestStorage(name, state, permissions);
}

// Registers the driver once per process.
inline void UseNodeTestDriver() {
  UseFakeDriver();
  vd_RegisterStorageFunctions(NodeTestStorageConstructor, FakeStorageVersionInfo,
                              kNodeTestDriverName);
}

// The driver object behind an open storage of this driver.
inline NodeTestStorage* NodeTestStorageOf(const char* name) {
  return dynamic_cast<NodeTestStorage*>(FakeStorage::Find(name));
}

}  // namespace vd_test

#endif  // VD_TESTS_NODE_TEST_DRIVER_H
