// vandrel_impl.h: the implementation objects behind the handles and the driver
// interface, for the core and the storage drivers only; programs, the XML
// library and the bindings use vandrel.h. A driver derives from
// vd_StorageImpl and implements its Driver* operations, which report failure
// by result (false, -1, -2, NULL) and never throw. Node and vertex objects are
// kept without a reference in their storage's tables and are cut loose
// (storage NULL) when the storage closes; a cut-loose object fails every
// operation. Nothing here is locked: one thread at a time per storage.
#ifndef VANDREL_IMPL_H
#define VANDREL_IMPL_H

#include <cstdint>
#include <vector>

#include "vandrel.h"

struct vd_HashTable;
class vd_NodeObjectTable;
struct vd_HashSearch;
class vd_IntStack;

// Reasons given to DriverDoGC; the driver decides by reason and state whether
// it collects.
constexpr int VD_GCREXPLICIT = 1;  // DoGC
constexpr int VD_GCRBEFORECOMMIT = 8;
constexpr int VD_GCRAUTOMATIC = 16;  // after detaching, at close, root change
// Release of a detached node's last handle: runs whatever the state, as an
// explicit request does, but needs to look only below that node.
constexpr int VD_GCRRELEASE = 256;

// Collection state bits, one byte per ID shared by nodes and vertices.
constexpr int VD_GCSNODEREACHABLE = 1;
constexpr int VD_GCSNODEMAYBEUNREACHABLE = 2;
constexpr int VD_GCSNODEUNREACHABLE = 4;
constexpr int VD_GCSNODESCANNED = 8;
constexpr int VD_GCSVERTEXREACHABLE = 16;
constexpr int VD_GCSVERTEXMAYBEUNREACHABLE = 32;
constexpr int VD_GCSVERTEXUNREACHABLE = 64;
constexpr int VD_GCSVERTEXSCANNED = 128;
// The state array grows to the registered ID plus this many bytes.
constexpr int VD_GCSTATESLACK = 128;

// Flag word bit of node and vertex objects: a detach event was delivered and
// no attach event since, so the detachment is not reported twice.
constexpr int VD_FLAGDETACHREPORTED = 1;

// Number of per-bit time stamps a storage keeps.
constexpr int VD_EVENTSTAMPCOUNT = 32;

// Keys of a node's vertex-ID cache: (nth, name ID), (rank, -1), (vertex, -2).
constexpr int VD_CACHEKEYRANK = -1;
constexpr int VD_CACHEKEYVERTEX = -2;

// ---------------------------------------------------------------------------
// vd_StorageImpl: one open storage, shared by all its handles and entered in
// the process-wide table of open storages under its file (or name) until it
// closes or is destroyed. Abstract: the Driver* operations form the driver
// interface. It closes itself in NotReferenced when its last handle goes.
// Texts it returns belong to it.
class vd_StorageImpl : public vd_RefCounter {
 public:
  // Opening: one object per file (and per name for a storage without a
  // file); opening a name of an open storage's file again returns it
  // whatever driver, state and permissions are given. NULL when the driver
  // is unknown or its constructor fails.
  static vd_StorageImpl* GetStorage(const char* storageName, const char* driverName, int state,
                                    int permissions);
  static vd_StorageImpl* GetFirstStorageImpl();
  static vd_StorageImpl* GetNextStorageImpl(vd_StorageImpl* storage);
  static bool GetStorageVersionInfo(const char* storageName, const char* driverName, int& major,
                                    int& minor, vd_ReleaseStatus& status, int& iteration);

  void NotReferenced() override;
  bool IsValid() const override;
  vd_RefKind Kind() const override;
  virtual ~vd_StorageImpl();
  // Owns its tables, names and state bytes: a copy would free them twice.
  vd_StorageImpl(const vd_StorageImpl&) = delete;
  vd_StorageImpl& operator=(const vd_StorageImpl&) = delete;

  // --- The driver interface. -----------------------------------------------
  virtual bool DriverCommit() = 0;
  virtual bool DriverIsValid() const = 0;
  virtual bool DriverSetRootNodeID(int nodeID) = 0;
  virtual int DriverGetRootNodeID() = 0;
  virtual bool DriverIsRootNodeID(int nodeID) = 0;
  // vertexID -1 starts the walk; NULL at the end.
  virtual vd_VertexImpl* DriverFindNextVertex(int vertexID, vd_VisitMethod method, int filter,
                                              int nameID, int nodeID, int parentID,
                                              vd_VertexType type, vd_DetachChoice choice) = 0;
  // nodeID -2 starts the walk; NULL at the end.
  virtual vd_NodeImpl* DriverFindNextNode(int nodeID) = 0;
  virtual bool DriverGetStatistic(vd_Space space, vd_SpaceStat stat, int& value) = 0;
  virtual int DriverHashCode() = 0;
  virtual void DriverDoGC(int reason) = 0;
  virtual bool DriverNeedsGC() = 0;
  virtual void DriverSetNeedsGC(bool needsGC) = 0;
  virtual void DriverFreeNode(int nodeID) = 0;
  virtual void DriverFreeVertex(int vertexID) = 0;
  // The object of a node or vertex has gone (ForgetNode, ForgetVertex):
  // what it held may now be unreachable.
  virtual void DriverNodeObjectGone(int /*nodeID*/) {}
  virtual void DriverVertexObjectGone(int /*vertexID*/) {}
  // The device and inode of the file the store has open, by which the
  // open-storage table knows it under any name; false for a store without
  // one (its open failed), which the table knows by its name.
  virtual bool DriverFileIdentity(unsigned long long& /*device*/,
                                  unsigned long long& /*inode*/) const {
    return false;
  }
  virtual void DriverMarkDetachReportedNode(int nodeID) = 0;
  virtual void DriverMarkDetachReportedVertex(int vertexID) = 0;
  virtual bool DriverIsNewlyDetachedNode(int nodeID) = 0;
  virtual bool DriverIsNewlyDetachedVertex(int vertexID) = 0;
  virtual bool DriverIsDetachedNode(int nodeID) = 0;
  virtual bool DriverIsDetachedVertex(int vertexID) = 0;
  virtual bool DriverDetachNode(int nodeID) = 0;
  virtual bool DriverDetachVertex(int vertexID) = 0;
  virtual int DriverFirstDetachedVertexID(int nodeID) = 0;
  virtual int DriverNextDetachedVertexID(int vertexID) = 0;
  virtual int DriverVertexCount(int nodeID) = 0;
  // vertexID -1: the whole node; else the vertex's occurrence number.
  virtual int DriverVertexCountWithName(int nodeID, int vertexID, int nameID) = 0;
  virtual int DriverVertexCountWithType(int nodeID, int vertexID, vd_VertexType type) = 0;
  virtual int DriverVertexCountWithValue(int nodeID, int vertexID, const vd_Value& value) = 0;
  virtual bool DriverIsParentOf(int parentID, int nodeID) = 0;
  virtual int DriverRankInParent(int parentID, int nodeID, int nth) = 0;
  // value is a stored form from DriverAdd*, or a node ID for VD_VTNODE.
  virtual bool DriverDefineVertex(int vertexID, int nameID, vd_VertexType type, int value) = 0;
  virtual int DriverAddVertex(int nodeID, vd_InsertOrder io, int& rank) = 0;
  virtual int DriverVertexRank(int nodeID, int vertexID) = 0;
  virtual int DriverVertexIDByName(int nodeID, int nameID, int nth, int& rank) = 0;
  virtual int DriverVertexIDByRank(int nodeID, int rank) = 0;
  virtual vd_NodeImpl* DriverGetParent(int nodeID, int nth) = 0;
  virtual int DriverGetParentID(int nodeID, int nth) = 0;
  virtual vd_VertexImpl* DriverNextVertex(int count, int vertexID) = 0;
  virtual vd_VertexImpl* DriverPrevVertex(int count, int vertexID) = 0;
  virtual int DriverNextVertexID(int vertexID) = 0;
  virtual int DriverPrevVertexID(int vertexID) = 0;
  virtual int DriverVertexIDWithNode(int parentID, int nodeID, int nth) = 0;
  virtual int DriverFirstVertexID(int nodeID) = 0;
  virtual int DriverLastVertexID(int nodeID) = 0;
  virtual vd_NodeImpl* DriverNodeOfVertex(int vertexID) = 0;
  virtual int DriverContainingNodeID(int vertexID) = 0;
  virtual bool DriverIsValidNodeID(int nodeID) = 0;
  virtual bool DriverIsValidVertexID(int vertexID) = 0;
  virtual bool DriverGetVertex(int vertexID, const void*& bytes, int& length) = 0;
  virtual bool DriverGetVertex(int vertexID, const char*& text) = 0;
  virtual bool DriverGetVertex(int vertexID, double& value) = 0;
  virtual bool DriverGetVertex(int vertexID, int& value) = 0;
  virtual bool DriverGetVertex(int vertexID, vd_NodeImpl*& node) = 0;
  // A new record of any type; the caller deletes it.
  virtual bool DriverGetVertex(int vertexID, vd_ValueImpl*& value) = 0;
  virtual bool DriverSetVertex(int vertexID, const void* bytes, int length) = 0;
  virtual bool DriverSetVertex(int vertexID, const char* text) = 0;
  virtual bool DriverSetVertex(int vertexID, double value) = 0;
  virtual bool DriverSetVertex(int vertexID, int value) = 0;
  virtual bool DriverSetVertexToNode(int vertexID, int nodeID) = 0;
  virtual bool DriverRenameVertex(int vertexID, int nameID) = 0;
  virtual vd_VertexType DriverVertexType(int vertexID) = 0;
  virtual int DriverVertexNodeID(int vertexID) = 0;
  virtual const char* DriverVertexName(int vertexID) = 0;
  virtual int DriverVertexNameID(int vertexID) = 0;
  virtual bool DriverGetNode(int nodeID, vd_NodeImpl*& node, bool& created) = 0;
  virtual bool DriverGetNode(int nodeID, vd_NodeImpl*& node) = 0;
  virtual bool DriverGetInt(int stored, int& value) = 0;
  virtual bool DriverGetDouble(int stored, double& value) = 0;
  virtual bool DriverGetString(int stored, const char*& text) = 0;
  virtual bool DriverGetBinary(int stored, const void*& bytes, int& length) = 0;
  virtual bool DriverGetName(int nameID, const char*& name) = 0;
  virtual bool DriverGetVertexRow(int vertexID, int& stored) = 0;
  virtual bool DriverGetVertexNodeValue(int vertexID, int& nodeID) = 0;
  virtual int DriverNewNode() = 0;
  virtual int DriverNewVertex(int nameID) = 0;
  virtual int DriverAddInt(int value) = 0;
  virtual int DriverAddDouble(double value) = 0;
  virtual int DriverAddString(const char* text) = 0;
  virtual int DriverAddBinary(const void* bytes, int length) = 0;
  virtual int DriverAddName(const char* name) = 0;
  virtual bool DriverMoveVertexToFirst(int vertexID, int nodeID) = 0;
  virtual bool DriverMoveVertexToLast(int vertexID, int nodeID) = 0;
  virtual bool DriverMoveVertexAfter(int vertexID, int afterVertexID, int rank) = 0;
  virtual bool DriverCopyTo(vd_StorageImpl* target) = 0;
  virtual void DriverDestroy() = 0;
  virtual vd_VertexImpl* DriverGetVertexRefFromParent(int parentID, int nodeID, int nth) = 0;
  virtual vd_VertexImpl* DriverGetVertexRefFromNthParent(int parentRank, int nodeID, int nth) = 0;
  virtual int DriverParentCount(int nodeID) = 0;
  virtual int DriverOccurrenceCount(int nodeID, int parentID) = 0;
  virtual int DriverOccurrenceCount(int nodeID) = 0;
  virtual int DriverParentRank(int nodeID, int parentID) = 0;
  virtual bool DriverGetNodeUserData(int nodeID, int& value) = 0;
  virtual bool DriverGetVertexUserData(int vertexID, int& value) = 0;
  virtual bool DriverSetNodeUserData(int nodeID, int value) = 0;
  virtual bool DriverSetVertexUserData(int vertexID, int value) = 0;

  // --- State, commit, copy, destroy, root. ---------------------------------
  int SetState(int newState);
  int GetState() const;
  int GetPermissions() const;
  bool IsStable() const;
  bool IsUnstable() const;
  void MarkUnstable();
  void MarkStable();
  bool Commit();
  bool CopyTo(vd_StorageImpl* target);
  void Destroy();
  const char* GetName() const;
  const char* GetDriver() const;
  bool CachingVertexIDs() const { return !(state & VD_NOVERTEXCACHE); }
  void DoGC();
  void DoPartialGC();
  bool NeedsGC();
  void SetNeedsGC(bool needsGC);
  int GetRootNodeID();
  bool IsRootNodeID(int nodeID);
  bool SetRootNodeID(int nodeID);
  vd_NodeImpl* GetRootNode();
  bool SetRootNode(vd_NodeImpl* node);
  vd_VertexImpl* FindNextVertex(int vertexID, vd_VisitMethod method, int filter, int nameID,
                                int nodeID, int parentID, vd_VertexType type,
                                vd_DetachChoice choice);
  vd_NodeImpl* FindNextNode(int nodeID);
  bool GetStatistic(vd_Space space, vd_SpaceStat stat, int& value);
  int HashCode();
  // Commit at close, then every node and vertex object cut loose. Drivers
  // call it on a copy target and before destroying their store.
  void CleanUp();

  // --- Callbacks, events, time stamps. -------------------------------------
  bool AddCallback(int code, vd_EventCallback callback, void* clientData);
  bool DelCallback(int code, vd_EventCallback callback, void* clientData);
  bool HasCallbacks(int code) const;
  // Fires without a mask test or a time stamp of its own.
  void CauseEventInternal(int code, vd_RefCounter* subject, void* data);
  bool CauseEvent(int code, const vd_RefCount& subject, void* data);
  void RecordTimeStamp(int mask);
  int GetTimeStamp() const;
  int GetTimeStampFor(int mask) const;
  bool HasOccurredSince(int stamp, int mask) const;

  // --- Detached creation and moves. Objects come back borrowed. ------------
  vd_NodeImpl* CreateDetachedNode();
  vd_VertexImpl* CreateDetachedVertex(const char* name, int value);
  vd_VertexImpl* CreateDetachedVertex(const char* name, double value);
  vd_VertexImpl* CreateDetachedVertex(const char* name, const char* value);
  vd_VertexImpl* CreateDetachedVertex(const char* name, const void* bytes, int length);
  vd_VertexImpl* CreateDetachedVertex(const char* name, vd_NodeImpl* node);
  // Checks no permission; its callers do.
  bool MoveVertex(int nodeID, int vertexID, vd_InsertOrder io, int rank);

  // --- Collection engine over the driver interface (unused by the core). ---
  void NewFullGC();
  bool NewPartialGC(bool keep);
  bool SpanUnreachable();
  void SpanReachable();
  void SweepUnreachable();
  bool NewlyUnreachableEntities();

 protected:
  vd_StorageImpl(const char* storageName, const char* driverName, int permissions);

  // --- Node, vertex and name tables. ----------------------------------------
  vd_NodeImpl* FindOrCreateNode(int nodeID);
  vd_NodeImpl* FindOrCreateNode(int nodeID, bool* created);
  // Starts the read of nodeID's entry in the node table, for a lookup soon
  // after: a walk asks for the objects of nodes anywhere in the storage.
  // Worth it only while ManyNodeObjects: a small table stays in the caches.
  bool ManyNodeObjects() const;
  void PrefetchNode(int nodeID) const;
  // The same one step further: starts the read of nodeID's object, when it
  // has one, for a use soon after.
  void PrefetchNodeObject(int nodeID) const;
  // What a driver may tell of the vertex its DriverNextVertexID stepped to
  // (or its DriverVertexIDByRank found), while the core asks (asked): the
  // vertex's type cell and stored value word (DriverGetVertexRow), read in
  // the step. A walk by rank then reads
  // the value by its stored form (DriverGetInt, DriverGetDouble,
  // DriverGetString, DriverGetBinary, DriverGetNode), as the typed
  // DriverGetVertex does after its type test, without asking for the type
  // and reading the vertex again. A driver that tells them agrees to that.
  // The core asks for one read by rank at a time and clears what was told
  // before and after it: nothing changes the storage in between.
  struct StepFacts {
    bool asked = false;
    int vertexID = -1;  // the vertex described; -1 for none
    int type = 0;
    int stored = 0;
  };
  StepFacts stepFacts;
  vd_NodeImpl* FindNode(int nodeID);
  vd_VertexImpl* GetVertex(int vertexID);
  // GetVertex for an ID the caller has just found valid in a valid storage.
  vd_VertexImpl* FindOrCreateVertex(int vertexID);
  void StoreNode(int nodeID, vd_NodeImpl* node);
  void StoreVertex(int vertexID, vd_VertexImpl* vertex);
  void ForgetNode(int nodeID);
  void ForgetVertex(int vertexID);
  vd_NodeImpl* FindReferencedNode(int nodeID);
  vd_VertexImpl* FindReferencedVertex(int vertexID);
  bool IsReferencedNode(int nodeID);
  bool IsReferencedVertex(int vertexID);
  int FirstReferencedNodeID(vd_HashSearch* search);
  int NextReferencedNodeID(vd_HashSearch* search);
  int FirstReferencedVertexID(vd_HashSearch* search);
  int NextReferencedVertexID(vd_HashSearch* search);
  int InternName(const char* name, bool create);
  void AddNameToNameHash(const char* name, int nameID);
  void IndexNameID(const char* text, int oldID, int nameID);
  const char* NameFromNameID(int nameID);
  void HashCleanup();
  void InitializeNameHash();
  void InitializeNodeHash();
  void InitializeVertexHash();
  void InitializeCallbackHash();

  // The node ID held by a node handle's object; -1 for an empty handle.
  int GetNodeID(vd_Node node) const;
  // What the CreateDetachedVertex overloads share (node_move.cc): value is a
  // program's value; for VD_VTNODE the node is heldNodeID.
  vd_VertexImpl* NewDetachedVertex(const char* name, const vd_ValueImpl& value, int heldNodeID);

  // --- Changing and detaching a vertex of a node. ---------------------------
  // The one home of each change that the node's by-name and by-rank entry
  // points and the vertex's own share; where they differ, the caller passes
  // one of these rules and names it at the call.
  enum EntryRule {
    kNoRule = 0,
    // A detached node made the value is stamped VD_ECATTNODE and reported
    // attached (VD_ECATTNODE on its object).
    kReportsAttachedNode = 1,
    // A vertex already holding the node it is given is refused.
    kRefusesHeldNode = 2,
    // A node value left without a holder is stamped VD_ECDETNODE and
    // reported detached.
    kReportsDetachedNode = 4,
  };
  // Gives the existing vertex vertexID the value held (node_add.cc): for
  // VD_VTNODE the node heldNodeID or, with newNode given, a new node handed
  // back counted. The driver's change first, then the mark, the stamp and
  // the events; a refusal changes nothing. rules: kReportsAttachedNode,
  // kRefusesHeldNode.
  bool ChangeVertexValue(int vertexID, const vd_ValueImpl& held, int heldNodeID, int rules,
                         vd_NodeImpl** newNode);
  // Takes vertexID out of the node nodeID (node_detach.cc): the node's cache
  // dropped before the driver's change and flushed after it, then the mark,
  // the stamp, VD_ECMODNODE and the detach reports. rules:
  // kReportsDetachedNode.
  bool DetachVertexOfNode(int nodeID, int vertexID, int rules);
  // A new node whose object exists, counted, before anything can collect it;
  // DiscardNewNode takes one back that the change could not use.
  vd_NodeImpl* NewCountedNode();
  void DiscardNewNode(vd_NodeImpl* node);

  // --- Collection state bytes. ----------------------------------------------
  void RegisterGCState(int id, int bits);
  void UnregisterGCState(int id, int bits);
  bool IsGCState(int id, int bits) const;
  int FirstGCEntity(int bits) const;
  int NextGCEntity(int after, int bits) const;

  void RegisterReachableNodeID(int id);
  void UnregisterReachableNodeID(int id);
  bool IsReachableNodeID(int id) const;
  int FirstReachableNodeID() const;
  int NextReachableNodeID(int after) const;
  void RegisterMaybeUnreachableNodeID(int id);
  void UnregisterMaybeUnreachableNodeID(int id);
  bool IsMaybeUnreachableNodeID(int id) const;
  int FirstMaybeUnreachableNodeID() const;
  int NextMaybeUnreachableNodeID(int after) const;
  void RegisterUnreachableNodeID(int id);
  void UnregisterUnreachableNodeID(int id);
  bool IsUnreachableNodeID(int id) const;
  int FirstUnreachableNodeID() const;
  int NextUnreachableNodeID(int after) const;
  void SetScannedNodeID(int id);
  void ClearScannedNodeID(int id);
  bool IsScannedNodeID(int id) const;

  void RegisterReachableVertexID(int id);
  void UnregisterReachableVertexID(int id);
  bool IsReachableVertexID(int id) const;
  int FirstReachableVertexID() const;
  int NextReachableVertexID(int after) const;
  void RegisterMaybeUnreachableVertexID(int id);
  void UnregisterMaybeUnreachableVertexID(int id);
  bool IsMaybeUnreachableVertexID(int id) const;
  int FirstMaybeUnreachableVertexID() const;
  int NextMaybeUnreachableVertexID(int after) const;
  void RegisterUnreachableVertexID(int id);
  void UnregisterUnreachableVertexID(int id);
  bool IsUnreachableVertexID(int id) const;
  int FirstUnreachableVertexID() const;
  int NextUnreachableVertexID(int after) const;
  void SetScannedVertexID(int id);
  void ClearScannedVertexID(int id);
  bool IsScannedVertexID(int id) const;

  // --- Fields. ---------------------------------------------------------------
  bool stable;                  // nothing changed since open or the last commit
  vd_NodeObjectTable* nodeTable;  // node ID -> vd_NodeImpl*, uncounted
  vd_HashTable* vertexTable;    // vertex ID -> vd_VertexImpl*, uncounted
  vd_HashTable* nameTable;      // name -> name ID
  // name ID -> the text of its entry in nameTable, so that a name is found
  // without walking the table; kept with every change of an entry's ID.
  std::vector<const char*> namesByID;
  vd_HashTable* callbackTable;  // (code, callback, client data) -> 0
  bool destroyed;
  unsigned char* gcStates;
  int gcStateCount;
  int timeStamp;
  int eventStamps[VD_EVENTSTAMPCOUNT];
  char* driverName;
  // Set while the close runs, so that a handle made and dropped by a callback
  // during the close does not start it again.
  bool closing;
  // The memory of the last vertex object released in the plain way, kept for
  // the next one: a walk makes and drops one per step.
  void* spareVertexMemory;

 private:
  // Drivers reach these through GetState, SetState, GetPermissions, GetName
  // and HasCallbacks.
  int callbackMask;  // bit (code mod 32) while such a callback exists
  int state;         // set by the driver at open
  int permissions;   // fixed at open
  char* storageName;

  friend class vd_Storage;
  friend class vd_Node;
  friend class vd_Vertex;
  friend class vd_NodeImpl;
  friend class vd_VertexImpl;
  friend class vd_StorageVisitor;
  friend class vd_NodeVisitor;
  friend class vd_VertexVisitor;
  friend class vd_NodeBuilder;
};

// ---------------------------------------------------------------------------
// vd_EntityImpl: what node and vertex objects share: the flag word and the
// release. Such an object is made with count 0 by its storage's tables and
// deletes itself when its last handle goes.
class vd_EntityImpl : public vd_RefCounter {
 public:
  bool HasFlags(int bits) const;
  void SetFlags(int bits);
  void ClearFlags(int bits);

 protected:
  vd_EntityImpl();
  void NotReferenced() override;
  virtual ~vd_EntityImpl();

  // Few bits (VD_FLAGDETACHREPORTED): a node object's own small fields
  // follow in the same word.
  uint16_t flags;
};

// ---------------------------------------------------------------------------
// vd_NodeImpl: one node of an open storage, at most one per node ID. Keeps a
// cache of vertex positions that every change of its vertex list flushes.
// Objects it returns marked "counted" carry a reference for the caller; all
// others are borrowed.
class vd_NodeImpl : public vd_EntityImpl {
 public:
  bool IsValid() const override;
  vd_RefKind Kind() const override;

  vd_StorageImpl* GetStorage() const;
  // The node ID; VD_NODENOTFOUND once cut loose.
  int GetUniqueID() const;
  bool IsRoot() const;
  int SetAdvisoryCachingPolicy(bool set, int bits);
  int GetAdvisoryCachingPolicy() const;
  void PreCache();
  void PreCache(int policy);

  // Adding, setting and renaming.
  bool SetNthVertex(const char* name, int nth, int value);
  bool SetNthVertex(const char* name, int nth, double value);
  bool SetNthVertex(const char* name, int nth, const char* value);
  bool SetNthVertex(const char* name, int nth, const void* bytes, int length);
  bool SetNthVertexToNode(const char* name, int nth, int nodeID);
  vd_NodeImpl* SetNthNode(const char* name, int nth);  // counted
  vd_NodeImpl* SetNode(const char* name);              // counted
  bool SetVertexByRank(int rank, int value);
  bool SetVertexByRank(int rank, double value);
  bool SetVertexByRank(int rank, const char* value);
  bool SetVertexByRank(int rank, const void* bytes, int length);
  bool SetVertexByRankToNode(int rank, int nodeID);
  vd_NodeImpl* SetNodeByRank(int rank);  // counted
  bool AddVertex(const char* name, vd_InsertOrder io, int& rank, int value);
  bool AddVertex(const char* name, vd_InsertOrder io, int& rank, double value);
  bool AddVertex(const char* name, vd_InsertOrder io, int& rank, const char* value);
  bool AddVertex(const char* name, vd_InsertOrder io, int& rank, const void* bytes, int length);
  bool AddVertexWithNode(const char* name, vd_InsertOrder io, int& rank, int nodeID);
  vd_NodeImpl* AddNode(const char* name, vd_InsertOrder io,
                       int& rank);  // counted
  // The AddVertexRef family and AddNodeRef return counted objects.
  vd_VertexImpl* AddVertexRef(const char* name, vd_InsertOrder io, int& rank, int value);
  vd_VertexImpl* AddVertexRef(const char* name, vd_InsertOrder io, int& rank, double value);
  vd_VertexImpl* AddVertexRef(const char* name, vd_InsertOrder io, int& rank, const char* value);
  vd_VertexImpl* AddVertexRef(const char* name, vd_InsertOrder io, int& rank, const void* bytes,
                              int length);
  vd_VertexImpl* AddVertexRefWithNode(const char* name, vd_InsertOrder io, int& rank, int nodeID);
  vd_VertexImpl* AddNodeRef(const char* name, vd_InsertOrder io, int& rank, vd_NodeImpl*& node);
  bool RenameVertex(int rank, const char* newName);
  bool MoveVertex(int vertexID, vd_InsertOrder io, int rank);

  // Reading. A vd_ValueImpl handed out is the caller's to delete.
  bool GetNthVertex(const char* name, int nth, vd_ValueImpl*& value);
  bool GetNthVertex(const char* name, int nth, vd_NodeImpl*& node);
  bool GetNthVertex(const char* name, int nth, int& value);
  bool GetNthVertex(const char* name, int nth, double& value);
  bool GetNthVertex(const char* name, int nth, const char*& value);
  bool GetNthVertex(const char* name, int nth, const void*& bytes, int& length);
  bool GetVertexByRank(int rank, vd_ValueImpl*& value);
  bool GetVertexByRank(int rank, vd_NodeImpl*& node);
  bool GetVertexByRank(int rank, int& value);
  bool GetVertexByRank(int rank, double& value);
  bool GetVertexByRank(int rank, const char*& value);
  bool GetVertexByRank(int rank, const void*& bytes, int& length);
  vd_VertexType VertexType(const char* name, int nth);
  vd_VertexType VertexTypeByRank(int rank);
  const char* VertexName(int rank);
  int VertexRank(const char* name, int nth);
  bool Exists(const char* name, int nth);
  vd_VertexImpl* GetVertexRef(const char* name, int nth);
  vd_VertexImpl* GetVertexRefByRank(int rank);
  int VertexCount() const;
  int VertexCountWithName(const char* name) const;
  int VertexCountWithType(vd_VertexType type) const;
  int VertexCountWithValue(const vd_Value& value) const;

  // Detaching, parents and user data.
  bool DetachVertex(const char* name, int nth);
  bool DetachVertexByRank(int rank);
  bool DetachFirstVertexWithNode(vd_NodeImpl* node);
  bool Detach();
  bool IsDetached() const;
  vd_NodeImpl* GetParent(int nth) const;
  int ParentCount() const;
  int ParentRank(int parentID) const;
  int OccurrenceCount() const;
  int OccurrenceCount(int parentID) const;
  int GetRankInParent(int nth, int ith) const;
  int GetRankInParent(vd_NodeImpl* parent, int ith) const;
  const char* GetNameInParent(int nth, int ith) const;
  const char* GetNameInParent(vd_NodeImpl* parent, int ith) const;
  vd_VertexImpl* GetVertexRefFromParent(vd_NodeImpl* parent, int ith) const;
  vd_VertexImpl* GetVertexRefFromParent(int parentRank, int ith) const;
  bool GetUserData(int& value) const;
  bool SetUserData(int value);
  bool GetVertexUserData(const char* name, int nth, int& value);
  bool GetVertexUserDataByRank(int rank, int& value);
  bool SetVertexUserData(const char* name, int nth, int value);
  bool SetVertexUserDataByRank(int rank, int value);

 protected:
  // Built only by the storage's tables.
  vd_NodeImpl(vd_StorageImpl* storage, int nodeID);
  ~vd_NodeImpl() override;

  int GetNodeID() const;
  void SetStorage(vd_StorageImpl* storage);
  int GetFirstVertexID() const;
  int GetLastVertexID() const;

  // The name and rank lookups every operation naming a vertex uses; -1 when
  // there is no such vertex. cacheAnswer false skips caching a driver hit.
  int LookupVertexByName(const char* name, int nth, bool create, bool cacheAnswer);
  int LookupVertexByRank(int rank, bool cacheAnswer);

  // The steps the adding operations share (node_add.cc). held is a
  // program's value (for VD_VTNODE the node is heldNodeID, or, with newNode
  // given, a new node made once the placement is accepted); a refusal at any
  // step takes the placed vertex out again. *newNode and *vertex are counted.
  bool AddDefinedVertex(const char* name, vd_InsertOrder io, int& rank, const vd_ValueImpl& held,
                        int heldNodeID, vd_NodeImpl** newNode, vd_VertexImpl** vertex);
  // Clears the detach-reported bit of a node that is attached again.
  static void NoteNodeAttached(vd_StorageImpl* storage, int nodeID);

  // The reads of a vd_Value: into the caller's record, none made.
  bool GetNthVertex(const char* name, int nth, vd_ValueImpl& value);
  bool GetVertexByRank(int rank, vd_ValueImpl& value);

  void FlushCache();
  // FlushCache without priming: for a list about to change, before the
  // driver's change (whose collection may fire events) has been made.
  void DropCache();
  int GetCachedVertexIDByName(int nameID, int nth) const;
  int GetCachedVertexIDByRank(int rank) const;
  int GetCachedVertexRankByID(int vertexID) const;
  void CacheVertexIDByName(int nameID, int nth, int vertexID);
  void CacheVertexIDByRank(int rank, int vertexID);
  void CacheVertexRankByID(int vertexID, int rank);

  struct WideCache;
  // Brings a wide node's index up to date with its list, or drops it; with
  // mayMake also makes one where there is none and caching pays. A narrow
  // node's lookups walk its few vertices instead. Returns the node's vertex
  // count, as the driver gives it.
  int PrepareWideCache(vd_StorageImpl* s, bool mayMake);
  // Makes the name part of a wide node's index again after edits in the
  // middle left it behind; the lookups by name call it after PrepareWideCache.
  void PrepareNameIndex(vd_StorageImpl* s);
  // The driver's placement of a new vertex (node_add.cc).
  int PlaceNewVertex(vd_StorageImpl* s, vd_InsertOrder io, int& rank);
  // After a vertex was placed at rank other than last: a wide node's index
  // takes it in where it still describes the list around it, else the
  // cache is flushed.
  void NoteInsertedVertex(int rank, int vertexID);

  // A wide node's index, taken from the node while its list loses one
  // vertex (the node's cache is dropped meanwhile, as DropCache would), and
  // handed back without that vertex when the storage recorded no other
  // change in between; otherwise the node's cache is flushed.
  class IndexAside {
   public:
    explicit IndexAside(vd_NodeImpl* node);
    ~IndexAside();
    IndexAside(const IndexAside&) = delete;
    IndexAside& operator=(const IndexAside&) = delete;
    // node: the node's object found again after the change, NULL when none.
    void Return(vd_NodeImpl* node, int removedVertexID);

   private:
    WideCache* index;
    int stamp;
  };

  bool cachePopulated;  // something was cached since the last flush
  int cachingPolicy;    // VD_CACHEBYNAME, VD_CACHEBYRANK
  int nodeID;
  vd_StorageImpl* storage;  // NULL once cut loose
  // The vertex-ID cache. A wide node keeps an index of its whole list (flat
  // arrays, made in one walk), so that every lookup by name, occurrence or
  // rank is one probe; a narrow node keeps only the last rank it found, from
  // which a walk by rank takes one step per vertex. A table per node cost
  // more than the walks it spared.
  WideCache* wideCache;  // NULL when none
  int lastRank;          // 0 when none
  int lastVertexID;

  friend class vd_StorageImpl;
  friend class vd_VertexImpl;
  friend class vd_Node;
  friend class vd_NodeBuilder;
};

// ---------------------------------------------------------------------------
// vd_VertexImpl: one vertex of an open storage, at most one per vertex ID.
// Keeps no cache; every operation asks the driver.
class vd_VertexImpl : public vd_EntityImpl {
 public:
  bool IsValid() const override;
  vd_RefKind Kind() const override;

  vd_StorageImpl* GetStorage() const;
  // The vertex ID; -1 once cut loose.
  int GetUniqueID() const;
  vd_VertexType Type() const;
  const char* Name() const;
  vd_NodeImpl* GetNode() const;
  vd_VertexImpl* Next(int n) const;
  vd_VertexImpl* Prev(int n) const;
  int Rank() const;
  int CountWithName() const;
  int TotalCountWithName() const;
  int CountWithType() const;
  int TotalCountWithType() const;
  bool IsDetached() const;
  bool Get(vd_ValueImpl*& value) const;  // the caller deletes the record
  bool Get(vd_NodeImpl*& node) const;
  bool Get(int& value) const;
  bool Get(double& value) const;
  bool Get(const char*& value) const;
  bool Get(const void*& bytes, int& length) const;
  bool Set(int value);
  bool Set(double value);
  bool Set(const char* value);
  bool Set(const void* bytes, int length);
  bool SetToNode(int nodeID);
  vd_NodeImpl* SetNode() const;  // counted
  bool Rename(const char* name) const;
  bool Detach();
  bool GetUserData(int& value) const;
  bool SetUserData(int value);
  // Places the vertex vertexID at rank in this vertex's node.
  bool MoveVertex(int vertexID, int rank) const;

 protected:
  // Built only by the storage.
  vd_VertexImpl(vd_StorageImpl* storage, int vertexID);
  ~vd_VertexImpl() override;
  void NotReferenced() override;
  // Leaves the vertex table, handing a detached vertex to the collector. The
  // storage it belonged to, NULL for an object already cut loose; the caller
  // holds that storage, since the collection fires events.
  vd_StorageImpl* Retire();

  void SetStorage(vd_StorageImpl* storage);

  int vertexID;
  vd_StorageImpl* storage;  // NULL once cut loose

  friend class vd_StorageImpl;
  friend class vd_NodeImpl;
  friend class vd_Vertex;
};

// ---------------------------------------------------------------------------
// vd_ValueImpl: a vertex value as the driver hands it to the core. The node
// object is borrowed and texts and bytes belong to the storage; the record
// itself is the receiver's to delete.
class vd_ValueImpl {
 public:
  vd_ValueImpl();

  // Writes the fields of this record's type into value (a node as a counted
  // handle), leaving the others as they were; false for an unknown type.
  bool CopyTo(vd_Value& value) const;
  // CopyTo, then deletes record; false also for a NULL record.
  static bool CopyAndDelete(vd_ValueImpl* record, vd_Value& value);

  vd_VertexType vertexType;
  VD_EXTENSION union {
    vd_NodeImpl* nodeValue;
    int integerValue;
    double doubleValue;
    const char* stringValue;
    VD_EXTENSION struct {
      int bytesLength;
      const void* bytesValue;
    };
  };
};

// Calls apply with the value of a program's record: a vd_Node, an int, a
// double, a const char*, or (const void* bytes, int length). False, without
// calling it, for a type outside VD_VTNODE to VD_VTBINARY.
template <class Apply>
bool vd_ApplyValue(const vd_Value& value, Apply&& apply) {
  switch (value.vertexType) {
    case VD_VTNODE:
      return apply(value.nodeValue);
    case VD_VTINT:
      return apply(value.integerValue);
    case VD_VTDOUBLE:
      return apply(value.doubleValue);
    case VD_VTSTRING:
      return apply(value.stringValue);
    case VD_VTBINARY:
      return apply(value.bytesValue, value.bytesLength);
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------
// The built-in driver's two registry functions.
vd_StorageImpl* vd_MetakitStorageConstructor(const char* name, int state, int permissions);
bool vd_MetakitStorageVersionInfo(const char* name, int& major, int& minor,
                                  vd_ReleaseStatus& status, int& iteration);

#endif  // VANDREL_IMPL_H
