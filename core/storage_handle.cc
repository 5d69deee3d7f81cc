// storage_handle.cc: vd_Storage's own members: opening, commit, copy,
// delete, the root node, identifiers back to handles, detached creation and
// the driver-facing queries. Every member that reaches the driver first
// checks that the storage is valid; GetName, GetState and the like answer
// for any non-empty handle. Members that go on after an event keep the
// storage for their whole run: a callback may drop its last handle.
#include "internal/node_internal.h"
#include "internal/storage_internal.h"
#include "vandrel_impl.h"

vd_Storage::vd_Storage(const char* name, const char* driver)
    : vd_RefCount(vd_StorageImpl::GetStorage(name, driver, -1, VD_PERMALL)) {}

vd_Storage::vd_Storage(const char* name, const char* driver, int state)
    : vd_RefCount(vd_StorageImpl::GetStorage(name, driver, state, VD_PERMALL)) {}

vd_Storage::vd_Storage(const char* name, const char* driver, int state, int permissions)
    : vd_RefCount(vd_StorageImpl::GetStorage(name, driver, state, permissions)) {}

vd_StorageImpl* vd_Storage::GetStorageImpl() const {
  vd_StorageImpl* storage = StorageObject();
  return storage && storage->IsValid() ? storage : nullptr;
}

int vd_Storage::SetState(int state) const {
  vd_StorageImpl* storage = StorageObject();
  return storage ? storage->SetState(state) : -1;
}

int vd_Storage::GetState() const {
  vd_StorageImpl* storage = StorageObject();
  return storage ? storage->GetState() : -1;
}

int vd_Storage::GetPermissions() const {
  vd_StorageImpl* storage = StorageObject();
  return storage ? storage->GetPermissions() : 0;
}

bool vd_Storage::Commit() const {
  vd_StorageImpl* storage = GetStorageImpl();
  return storage && storage->Commit();
}

bool vd_Storage::CopyTo(vd_Storage target, bool commit) const {
  vd_StorageImpl* storage = GetStorageImpl();
  vd_StorageImpl* targetStorage = target.GetStorageImpl();
  if (!storage || !targetStorage) return false;
  if (!storage->CopyTo(targetStorage)) return false;
  return commit ? target.Commit() : true;
}

bool vd_Storage::Delete() {
  vd_StorageImpl* storage = StorageObject();
  if (!storage) return true;
  // The commit fires events; this handle may be emptied by one of them.
  vd_StorageInUse hold(storage);
  vd_CommitAtClose(storage, true);
  storage->Destroy();
  Release();
  return true;
}

bool vd_Storage::GetRootNode(vd_Node& root) const {
  vd_StorageImpl* storage = GetStorageImpl();
  if (!storage) return false;
  vd_NodeImpl* node = storage->GetRootNode();
  if (!node || !node->IsValid()) return false;
  root = vd_Node(node);
  return true;
}

bool vd_Storage::SetRootNode(vd_Node node) const {
  vd_StorageImpl* storage = GetStorageImpl();
  if (!storage || !node.IsValid()) return false;
  vd_NodeImpl* nodeObject = node.NodeObject();
  if (nodeObject->GetStorage() != storage) return false;
  return storage->SetRootNode(nodeObject);
}

bool vd_Storage::GetNodeFromID(vd_NodeUniqueID id, vd_Node& node) const {
  vd_StorageImpl* storage = GetStorageImpl();
  if (!storage) return false;
  vd_NodeImpl* found = storage->FindNode(id.GetID());
  if (!found) return false;
  node = vd_Node(found);
  return true;
}

bool vd_Storage::GetVertexFromID(vd_VertexUniqueID id, vd_Vertex& vertex) const {
  vd_StorageImpl* storage = GetStorageImpl();
  if (!storage) return false;
  vd_VertexImpl* found = storage->GetVertex(id.GetID());
  if (!found) return false;
  vertex = vd_Vertex(found);
  return true;
}

bool vd_Storage::IsStable() const {
  vd_StorageImpl* storage = StorageObject();
  return storage && storage->IsStable();
}

void vd_Storage::MarkUnstable() const {
  vd_StorageImpl* storage = StorageObject();
  if (storage) storage->MarkUnstable();
}

const char* vd_Storage::GetName() const {
  vd_StorageImpl* storage = StorageObject();
  return storage ? storage->GetName() : nullptr;
}

const char* vd_Storage::GetDriver() const {
  vd_StorageImpl* storage = StorageObject();
  return storage ? storage->GetDriver() : nullptr;
}

bool vd_Storage::CreateDetachedNode(vd_Node& node) const {
  vd_StorageImpl* storage = GetStorageImpl();
  if (!storage) return false;
  vd_StorageInUse hold(storage);
  vd_NodeImpl* created = storage->CreateDetachedNode();
  if (!created) return false;
  // The handle counts the borrowed object before the event wraps and drops
  // it, which would otherwise free it.
  node = vd_Node(created);
  if (storage->HasCallbacks(VD_ECADDNODE))
    storage->CauseEventInternal(VD_ECADDNODE, created, nullptr);
  return true;
}

// The vertex made with value (the parts of one), handed to the caller, and
// then reported, once the caller's handle counts it, so that the event's own
// wrapping does not free it.
template <typename... Value>
bool vd_Storage::MakeDetachedVertex(vd_StorageImpl* storage, const char* name, vd_Vertex& vertex,
                                    Value... value) {
  vd_StorageInUse hold(storage);
  vd_VertexImpl* created = storage->CreateDetachedVertex(name, value...);
  if (!created) return false;
  vertex = vd_Vertex(created);
  if (storage->HasCallbacks(VD_ECADDVERTEX))
    storage->CauseEventInternal(VD_ECADDVERTEX, created, nullptr);
  return true;
}

bool vd_Storage::CreateDetachedVertex(const char* name, vd_Node value, vd_Vertex& vertex) const {
  vd_StorageImpl* storage = GetStorageImpl();
  if (!storage || !name || !value.IsValid()) return false;
  vd_NodeImpl* node = value.NodeObject();
  // A vertex of this storage must not hold another storage's node.
  if (node->GetStorage() != storage) return false;
  return MakeDetachedVertex(storage, name, vertex, node);
}

bool vd_Storage::CreateDetachedVertex(const char* name, int value, vd_Vertex& vertex) const {
  vd_StorageImpl* storage = GetStorageImpl();
  if (!storage || !name) return false;
  return MakeDetachedVertex(storage, name, vertex, value);
}

bool vd_Storage::CreateDetachedVertex(const char* name, double value, vd_Vertex& vertex) const {
  vd_StorageImpl* storage = GetStorageImpl();
  if (!storage || !name) return false;
  return MakeDetachedVertex(storage, name, vertex, value);
}

bool vd_Storage::CreateDetachedVertex(const char* name, const char* value,
                                      vd_Vertex& vertex) const {
  vd_StorageImpl* storage = GetStorageImpl();
  if (!storage || !name || !vd_AcceptableText(value)) return false;
  return MakeDetachedVertex(storage, name, vertex, value);
}

bool vd_Storage::CreateDetachedVertex(const char* name, const void* bytes, int length,
                                      vd_Vertex& vertex) const {
  vd_StorageImpl* storage = GetStorageImpl();
  if (!storage || !name || !vd_AcceptableBytes(bytes, length)) return false;
  return MakeDetachedVertex(storage, name, vertex, bytes, length);
}

bool vd_Storage::CreateDetachedVertex(const char* name, const vd_Value& value,
                                      vd_Vertex& vertex) const {
  return vd_ApplyValue(
      value, [&](auto&&... parts) { return CreateDetachedVertex(name, parts..., vertex); });
}

bool vd_Storage::GetStatistic(vd_Space space, vd_SpaceStat stat, int& value) const {
  vd_StorageImpl* storage = GetStorageImpl();
  return storage && storage->GetStatistic(space, stat, value);
}

void vd_Storage::DoGC() const {
  vd_StorageImpl* storage = GetStorageImpl();
  if (storage) storage->DoGC();
}

bool vd_Storage::NeedsGC() const {
  vd_StorageImpl* storage = GetStorageImpl();
  return storage && storage->NeedsGC();
}

int vd_Storage::InternName(const char* name) const {
  vd_StorageImpl* storage = GetStorageImpl();
  return storage ? storage->InternName(name, true) : -1;
}

vd_NodeImpl* vd_Storage::GetNode(int nodeID) const {
  vd_StorageImpl* storage = GetStorageImpl();
  return storage ? storage->FindOrCreateNode(nodeID) : nullptr;
}

const char* vd_Storage::GetName(int nameID) const {
  vd_StorageImpl* storage = GetStorageImpl();
  return storage ? storage->NameFromNameID(nameID) : nullptr;
}

// Each candidate is held by a handle while it is judged, so the object the
// driver made for a node passed over goes again rather than stay in the node
// table at count 0, where it would count as held: never collected, never
// freed. The driver skips detached unheld nodes, so dropping a candidate
// never releases the last handle of a detached node.
bool vd_Storage::FindNextNode(int after, vd_DetachChoice choice, vd_Node& out) const {
  vd_StorageImpl* storage = GetStorageImpl();
  if (!storage) return false;
  if (choice != VD_DCDETACHED && choice != VD_DCATTACHED && choice != VD_DCBOTH) return false;
  for (;;) {
    vd_NodeImpl* found = storage->FindNextNode(after);
    if (!found) return false;
    vd_Node candidate{vd_RefCount(found)};
    bool matches = choice == VD_DCBOTH || (choice == VD_DCDETACHED && found->IsDetached()) ||
                   (choice == VD_DCATTACHED && (!found->IsDetached() || found->IsRoot()));
    if (matches) {
      out = candidate;
      return true;
    }
    int nodeID = found->GetUniqueID();
    // A driver that does not move on would loop for ever.
    if (nodeID == after) return false;
    after = nodeID;
  }
}

bool vd_Storage::FindNextVertex(int after, vd_VisitMethod method, int filter, int nameID,
                                int nodeID, int parentID, vd_VertexType type,
                                vd_DetachChoice choice, vd_Vertex& out) const {
  vd_StorageImpl* storage = GetStorageImpl();
  if (!storage) return false;
  vd_VertexImpl* vertex =
      storage->FindNextVertex(after, method, filter, nameID, nodeID, parentID, type, choice);
  if (!vertex) return false;
  out = vd_Vertex(vertex);
  return true;
}
