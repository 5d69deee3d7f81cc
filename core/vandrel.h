// vandrel.h: the public interface of the graph core. Programs reach storages,
// nodes and vertices only through the handle classes declared here; each handle
// owns one counted reference on a shared implementation object, and copying or
// destroying a handle adds or drops that reference. An empty handle, or one of
// a closed or deleted storage, answers every member with a fixed result (as a
// rule its failure result) and never throws. Nothing here is locked: a handle,
// and everything reachable from it, is used by one thread at a time.
#ifndef VANDREL_H
#define VANDREL_H

// The byte fields of a value record share an unnamed union as an unnamed
// struct; __extension__ keeps programs that include this header clean under
// -Wpedantic without changing a field's name or place.
#if defined(__GNUC__)
#define VD_EXTENSION __extension__
#else
#define VD_EXTENSION
#endif

// ---------------------------------------------------------------------------
// Kinds, types and selectors. Their type is int: a caller (a binding, a
// program) may pass any int, which each operation checks and refuses.

enum vd_RefKind : int { VD_RKINVALID = -1, VD_RKSTORAGE = 0, VD_RKNODE = 2, VD_RKVERTEX = 3 };

enum vd_VertexType : int {
  VD_VTUNKNOWN = -1,
  VD_VTNODE = 0,
  VD_VTINT = 1,
  VD_VTDOUBLE = 2,
  VD_VTSTRING = 3,
  VD_VTBINARY = 4
};

// Where a new or moved vertex goes, relative to a rank where one applies.
enum vd_InsertOrder : int {
  VD_IONONE = 0,
  VD_IOAT = 1,
  VD_IOFIRST = 2,
  VD_IOLAST = 3,
  VD_IOBEFORE = 4,
  VD_IOAFTER = 5
};

enum vd_VisitMethod : int {
  VD_VMUNKNOWN = 0,
  VD_VMSTORAGE = 1,
  VD_VMNODE = 2,
  VD_VMNODERANDOM = 3,
  VD_VMPARENTVERTEX = 4  // the vertices that hold a given node
};

enum vd_DetachChoice : int { VD_DCDETACHED = 0, VD_DCATTACHED = 1, VD_DCBOTH = 2 };

// Allocation spaces of a storage, and the statistics kept for each.
enum vd_Space : int {
  VD_SPNODE = 0,
  VD_SPVERTEX = 1,
  VD_SPNAME = 2,
  VD_SPSTRING = 3,
  VD_SPINT = 4,
  VD_SPDOUBLE = 5,
  VD_SPBINARY = 6
};

enum vd_SpaceStat : int { VD_SSUSED = 0, VD_SSAVAIL = 1, VD_SSFREED = 2, VD_SSALLOC = 3, VD_SSLAST = 4 };

// The release status picks the letter of a version text from "ab.p". Its
// type is int because a status read from a file may lie outside the four.
enum vd_ReleaseStatus : int { VD_RSALPHA = 0, VD_RSBETA = 1, VD_RSFINAL = 2, VD_RSPATCH = 3 };

// Vertex filters of the vertex visitor; the name and type bits combine.
constexpr int VD_VFNONE = 0;
constexpr int VD_VFNAME = 1;
constexpr int VD_VFTYPE = 2;

// ---------------------------------------------------------------------------
// Results that mean "not there".

constexpr int VD_VERTEXNOTFOUND = -1;
constexpr int VD_VERTEXNOTCREATED = -1;
constexpr int VD_NODENOTFOUND = -2;
constexpr int VD_RANKNOTUSED = -1;
constexpr int VD_INVALIDUNIQUEID = -1;

// ---------------------------------------------------------------------------
// Storage state mask. A state of -1 given at open means VD_DEFAULTSTATE.
// VD_AUTOCOMMIT, VD_BIGPREALLOC and VD_COMPACTATCLOSE are kept but change
// nothing.

constexpr int VD_COMMITATCLOSE = 1;
constexpr int VD_AUTOCOMMIT = 2;
constexpr int VD_OPENGC = 4;
constexpr int VD_GCBEFORECOMMIT = 8;
constexpr int VD_AUTOGC = 16;
constexpr int VD_BIGPREALLOC = 32;
constexpr int VD_COMPACTATCLOSE = 64;
constexpr int VD_NOVERTEXCACHE = 128;  // nodes keep no cache of vertex positions
constexpr int VD_DEFAULTSTATE = 21;

// Storage permission mask, given at open and fixed for the storage's life.
constexpr int VD_PERMMODIFY = 1;
constexpr int VD_PERMCOPYTARGET = 2;  // with VD_PERMMODIFY: may receive a copy
constexpr int VD_PERMCOPYSOURCE = 4;
constexpr int VD_PERMCOMMIT = 8;       // also opens the file for writing
constexpr int VD_PERMINITIALIZE = 16;  // may initialise a new file
constexpr int VD_PERMUPGRADE = 32;     // may rewrite the file's format records
constexpr int VD_PERMALL = 63;

// ---------------------------------------------------------------------------
// Events. The first nine codes double as time-stamp bits; a user code c
// (14 to 31) is stamped as 1 << c.

constexpr int VD_ECADDNODE = 1;
constexpr int VD_ECDETNODE = 2;
constexpr int VD_ECATTNODE = 4;
constexpr int VD_ECMODNODE = 8;
constexpr int VD_ECADDVERTEX = 16;
constexpr int VD_ECDETVERTEX = 32;
constexpr int VD_ECATTVERTEX = 64;
constexpr int VD_ECMODVERTEX = 128;
constexpr int VD_ECCHANGESTG = 256;
constexpr int VD_FIRSTUSERDEFINEDEVENTCODE = 14;
constexpr int VD_LASTUSERDEFINEDEVENTCODE = 31;

// Time-stamp bits beyond the event codes.
constexpr int VD_TSOPENED = 0x200;
constexpr int VD_TSCOPYRECEIVED = 0x400;
constexpr int VD_TSCOPIEDFROM = 0x800;
constexpr int VD_TSROOTSET = 0x1000;
constexpr int VD_TSCOMMITTED = 0x2000;

// Event data of node-modified events.
constexpr int VD_ERMNADDVERTEX = 0;
constexpr int VD_ERMNDETVERTEX = 1;
constexpr int VD_ERMNRENVERTEX = 2;
constexpr int VD_ERMNMOVVERTEX = 3;
constexpr int VD_ERMNMOVINVERTEX = 4;  // a vertex moved in from another node
constexpr int VD_ERMNUSERDATA = 5;
// Event data of vertex-modified events.
constexpr int VD_ERMVMODVALUE = 0;
constexpr int VD_ERMVRENAME = 1;
constexpr int VD_ERMVREPARENT = 2;
constexpr int VD_ERMVDETVERTEX = 3;
constexpr int VD_ERMVUSERDATA = 4;

// Advisory caching policy bits of a node.
constexpr int VD_CACHEBYNAME = 1;
constexpr int VD_CACHEBYRANK = 2;

// ---------------------------------------------------------------------------
// Version of the library, and the name of the built-in driver.

constexpr const char VD_VERSION[] = "1.0a11";
constexpr int VD_MAJOR_VERSION = 1;
constexpr int VD_MINOR_VERSION = 0;
constexpr vd_ReleaseStatus VD_RELEASE_STATUS = VD_RSALPHA;
constexpr int VD_RELEASE_ITERATION = 11;

constexpr const char VD_METAKIT[] = "Metakit 2.4";

// ---------------------------------------------------------------------------

class vd_RefCounter;
class vd_RefCount;
class vd_Storage;
class vd_Node;
class vd_Vertex;
class vd_Value;
class vd_NodeUniqueID;
class vd_VertexUniqueID;
class vd_StorageVisitor;
class vd_NodeVisitor;
class vd_VertexVisitor;
class vd_StorageImpl;
class vd_NodeImpl;
class vd_VertexImpl;
class vd_ValueImpl;

// A callback registered per storage for one event code. The subject is valid
// only during the call; a callback that keeps it copies the handle.
typedef void (*vd_EventCallback)(void* clientData, const vd_RefCount& subject, void* eventData);

// ---------------------------------------------------------------------------
// vd_RefCounter: base of the implementation objects. The count is a plain int;
// when it falls to 0 or below the object's NotReferenced decides its fate (a
// storage closes, a node or vertex object deletes itself). Implementation
// objects are never deleted through this base, hence the protected destructor.
class vd_RefCounter {
 public:
  void IncrRefCount();
  void DecrRefCount();
  int RefCount() const;
  void* GetTransientUserData() const;
  void SetTransientUserData(void* data);

  virtual void NotReferenced() = 0;
  virtual bool IsValid() const = 0;
  virtual vd_RefKind Kind() const = 0;

 protected:
  vd_RefCounter();
  // A copy starts unreferenced: no handle owns the copy's references.
  vd_RefCounter(const vd_RefCounter& other);
  vd_RefCounter& operator=(const vd_RefCounter& other);
  ~vd_RefCounter() = default;

 private:
  // The pointer first: the count and a derived object's first fields then
  // share a word, which keeps a node object in 56 bytes.
  void* transientUserData;  // shared by every handle, never stored
  int refCount;
};

// vd_RefCount: base of the handles. It holds one counted reference while it
// refers to an object; an empty handle has RefCount() -1 and Kind() of its
// class. Two invalid handles are equal when their kinds are.
class vd_RefCount {
 public:
  constexpr vd_RefCount() : object(nullptr) {}
  vd_RefCount(vd_RefCounter* referenced);
  vd_RefCount(const vd_RefCount& other);
  // Ignored between handles of different kinds.
  vd_RefCount& operator=(const vd_RefCount& other);
  virtual ~vd_RefCount();

  virtual vd_RefKind Kind() const;

  int RefCount() const;
  bool IsValid() const;
  bool operator==(const vd_RefCount& other) const;
  bool operator!=(const vd_RefCount& other) const;
  void SetTransientUserData(void* data) const;
  void* GetTransientUserData() const;
  // The object's address while it exists; 0 for an empty handle.
  long GetTemporaryUID() const;

 protected:
  // Drops the reference, if any, and leaves the handle empty.
  void Release();
  // Refers to the object of other when it is of this handle's kind, else
  // stays empty (the constructors from a handle of another kind).
  void AdoptIfKind(const vd_RefCount& other, vd_RefKind kind);

  vd_RefCounter* object;

  friend class vd_Storage;
  friend class vd_Node;
  friend class vd_Vertex;
  friend class vd_StorageImpl;
};

// ---------------------------------------------------------------------------
// Unique identifiers: a node or vertex named by value, as (ID part, storage
// part). Turning one back into a handle uses the ID part alone.
class vd_CommonUniqueID {
 public:
  vd_CommonUniqueID();
  vd_CommonUniqueID(int id, int storagePart);
  vd_CommonUniqueID(const vd_CommonUniqueID& other);
  vd_CommonUniqueID& operator=(const vd_CommonUniqueID& other);
  virtual ~vd_CommonUniqueID();

  int GetID() const;
  void SetID(int id);
  int GetSP() const;
  void SetSP(int storagePart);
  bool IsAssigned() const;
  bool operator==(const vd_CommonUniqueID& other) const;
  bool operator!=(const vd_CommonUniqueID& other) const;

 private:
  int id;           // VD_INVALIDUNIQUEID when not assigned
  int storagePart;  // 0 when not assigned
};

class vd_NodeUniqueID : public vd_CommonUniqueID {
 public:
  vd_NodeUniqueID();
  vd_NodeUniqueID(int id, int storagePart);
  vd_NodeUniqueID(const vd_NodeUniqueID& other);
  vd_NodeUniqueID& operator=(const vd_NodeUniqueID& other);
  ~vd_NodeUniqueID() override;

  operator int() const;
  int GetUniqueID() const;
  // No change unless storage is a valid storage handle.
  void SetUniqueID(int id, vd_Storage storage);
};

class vd_VertexUniqueID : public vd_CommonUniqueID {
 public:
  vd_VertexUniqueID();
  vd_VertexUniqueID(int id, int storagePart);
  vd_VertexUniqueID(const vd_VertexUniqueID& other);
  vd_VertexUniqueID& operator=(const vd_VertexUniqueID& other);
  ~vd_VertexUniqueID() override;

  operator int() const;
  int GetUniqueID() const;
  void SetUniqueID(int id, vd_Storage storage);
};

// ---------------------------------------------------------------------------
// vd_Storage: an open storage. A handle may be non-empty and invalid (the
// driver could not open the file, or the storage was deleted); its members
// then fail, while GetName, GetState and the like still answer. Texts it
// returns belong to the storage.
class vd_Storage : public vd_RefCount {
 public:
  constexpr vd_Storage() : vd_RefCount() {}
  vd_Storage(const char* name, const char* driver);
  vd_Storage(const char* name, const char* driver, int state);
  vd_Storage(const char* name, const char* driver, int state, int permissions);
  vd_Storage(const vd_Storage& other);
  vd_Storage(const vd_RefCount& other);
  ~vd_Storage() override;
  vd_Storage& operator=(const vd_Storage& other);
  vd_Storage& operator=(const vd_RefCount& other);
  vd_RefKind Kind() const override;

  int SetState(int state) const;
  int GetState() const;
  int GetPermissions() const;
  bool Commit() const;
  bool CopyTo(vd_Storage target, bool commit) const;
  // Destroys the storage and empties this handle; true also when empty.
  bool Delete();
  bool GetRootNode(vd_Node& root) const;
  bool SetRootNode(vd_Node node) const;
  bool GetNodeFromID(vd_NodeUniqueID id, vd_Node& node) const;
  bool GetVertexFromID(vd_VertexUniqueID id, vd_Vertex& vertex) const;
  bool IsStable() const;
  void MarkUnstable() const;
  const char* GetName() const;
  const char* GetDriver() const;

  bool CreateDetachedNode(vd_Node& node) const;
  bool CreateDetachedVertex(const char* name, vd_Node value, vd_Vertex& vertex) const;
  bool CreateDetachedVertex(const char* name, int value, vd_Vertex& vertex) const;
  bool CreateDetachedVertex(const char* name, double value, vd_Vertex& vertex) const;
  bool CreateDetachedVertex(const char* name, const char* value, vd_Vertex& vertex) const;
  bool CreateDetachedVertex(const char* name, const void* bytes, int length,
                            vd_Vertex& vertex) const;
  bool CreateDetachedVertex(const char* name, const vd_Value& value, vd_Vertex& vertex) const;

  bool GetStatistic(vd_Space space, vd_SpaceStat stat, int& value) const;
  void DoGC() const;
  bool NeedsGC() const;

  // Callbacks, events and time stamps.
  bool DeclareCallback(int code, vd_EventCallback callback, void* clientData) const;
  bool DeleteCallback(int code, vd_EventCallback callback, void* clientData) const;
  // User codes (14 to 31) only.
  bool CauseEvent(int code, const vd_RefCount& subject, void* data) const;
  int GetTimeStamp() const;
  int GetTimeStampFor(int mask) const;
  bool HasOccurredSince(int stamp, int mask) const;
  // The set of defined user codes is process-wide.
  static bool DefineEventCode(int& code);
  static bool UndefineEventCode(int code);
  static bool IsEventCodeDefined(int code);

  // Versions of the library and of the library that wrote a storage file.
  static const char* version();
  static int major_version();
  static int minor_version();
  static vd_ReleaseStatus release_status();
  static int release_iteration();
  static bool storage_version_info(const char* name, const char* driver, int& major, int& minor,
                                   vd_ReleaseStatus& status, int& iteration);
  // Formatted into one static buffer that the next call overwrites.
  static const char* storage_version(const char* name, const char* driver);

 protected:
  vd_Storage(vd_StorageImpl* storage);

  int InternName(const char* name) const;
  vd_NodeImpl* GetNode(int nodeID) const;
  const char* GetName(int nameID) const;
  // The object when the storage is valid, else NULL.
  vd_StorageImpl* GetStorageImpl() const;
  // The object whether valid or not; NULL for an empty handle.
  vd_StorageImpl* StorageObject() const;
  bool FindNextNode(int after, vd_DetachChoice choice, vd_Node& out) const;
  bool FindNextVertex(int after, vd_VisitMethod method, int filter, int nameID, int nodeID,
                      int parentID, vd_VertexType type, vd_DetachChoice choice,
                      vd_Vertex& out) const;
  // The CreateDetachedVertex overloads, once their arguments are accepted.
  template <typename... Value>
  static bool MakeDetachedVertex(vd_StorageImpl* storage, const char* name, vd_Vertex& vertex,
                                 Value... value);

  friend class vd_Node;
  friend class vd_Vertex;
  friend class vd_StorageVisitor;
  friend class vd_NodeVisitor;
  friend class vd_VertexVisitor;
  friend class vd_StorageImpl;
  friend class vd_NodeImpl;
  friend class vd_VertexImpl;
  friend class vd_ValueImpl;
};

// ---------------------------------------------------------------------------
// vd_Node: a node of an open storage. Every member is const: the handle never
// changes, the node does. Handles passed by reference are assigned only on
// success. Texts and bytes returned belong to the storage.
class vd_Node : public vd_RefCount {
 public:
  constexpr vd_Node() : vd_RefCount() {}
  vd_Node(const vd_Node& other);
  vd_Node(const vd_RefCount& other);
  ~vd_Node() override;
  vd_Node& operator=(const vd_Node& other);
  vd_Node& operator=(const vd_RefCount& other);
  vd_RefKind Kind() const override;

  // Setting values.
  bool SetNthVertex(const char* name, int nth, int value) const;
  bool SetNthVertex(const char* name, int nth, double value) const;
  bool SetNthVertex(const char* name, int nth, const char* value) const;
  bool SetNthVertex(const char* name, int nth, const void* bytes, int length) const;
  bool SetNthVertex(const char* name, int nth, vd_Node node) const;
  bool SetNthVertex(const char* name, int nth, const vd_Value& value) const;
  bool SetVertex(const char* name, int value) const;
  bool SetVertex(const char* name, double value) const;
  bool SetVertex(const char* name, const char* value) const;
  bool SetVertex(const char* name, const void* bytes, int length) const;
  bool SetVertex(const char* name, vd_Node node) const;
  bool SetVertex(const char* name, const vd_Value& value) const;
  bool SetVertexByRank(int rank, int value) const;
  bool SetVertexByRank(int rank, double value) const;
  bool SetVertexByRank(int rank, const char* value) const;
  bool SetVertexByRank(int rank, const void* bytes, int length) const;
  bool SetVertexByRank(int rank, vd_Node node) const;
  bool SetVertexByRank(int rank, const vd_Value& value) const;
  bool SetNthNode(const char* name, int nth, vd_Node& node) const;
  bool SetNode(const char* name, vd_Node& node) const;
  bool SetNodeByRank(int rank, vd_Node& node) const;
  bool RenameVertex(int rank, const char* newName) const;

  // Adding vertices. rank is the position io refers to on entry and the new
  // vertex's rank on return.
  bool AddVertex(const char* name, vd_InsertOrder io, int& rank, int value) const;
  bool AddVertex(const char* name, vd_InsertOrder io, int& rank, double value) const;
  bool AddVertex(const char* name, vd_InsertOrder io, int& rank, const char* value) const;
  bool AddVertex(const char* name, vd_InsertOrder io, int& rank, const void* bytes,
                 int length) const;
  bool AddVertex(const char* name, vd_InsertOrder io, int& rank, vd_Node node) const;
  bool AddVertex(const char* name, vd_InsertOrder io, int& rank, const vd_Value& value) const;
  bool AddNode(const char* name, vd_InsertOrder io, int& rank, vd_Node& node) const;
  bool AddVertexRef(const char* name, vd_InsertOrder io, int& rank, int value,
                    vd_Vertex& vertex) const;
  bool AddVertexRef(const char* name, vd_InsertOrder io, int& rank, double value,
                    vd_Vertex& vertex) const;
  bool AddVertexRef(const char* name, vd_InsertOrder io, int& rank, const char* value,
                    vd_Vertex& vertex) const;
  bool AddVertexRef(const char* name, vd_InsertOrder io, int& rank, const void* bytes, int length,
                    vd_Vertex& vertex) const;
  bool AddVertexRef(const char* name, vd_InsertOrder io, int& rank, vd_Node node,
                    vd_Vertex& vertex) const;
  bool AddVertexRef(const char* name, vd_InsertOrder io, int& rank, const vd_Value& value,
                    vd_Vertex& vertex) const;
  bool AddNodeRef(const char* name, vd_InsertOrder io, int& rank, vd_Node& node,
                  vd_Vertex& vertex) const;
  // The vertex may come from this node, another node or the detached state.
  bool MoveVertex(const vd_Vertex& vertex, vd_InsertOrder io, int rank) const;

  // Reading.
  bool GetNthVertex(const char* name, int nth, vd_Value& value) const;
  bool GetNthVertex(const char* name, int nth, vd_Node& node) const;
  bool GetNthVertex(const char* name, int nth, int& value) const;
  bool GetNthVertex(const char* name, int nth, double& value) const;
  bool GetNthVertex(const char* name, int nth, const char*& value) const;
  bool GetNthVertex(const char* name, int nth, const void*& bytes, int& length) const;
  bool GetVertex(const char* name, vd_Value& value) const;
  bool GetVertex(const char* name, vd_Node& node) const;
  bool GetVertex(const char* name, int& value) const;
  bool GetVertex(const char* name, double& value) const;
  bool GetVertex(const char* name, const char*& value) const;
  bool GetVertex(const char* name, const void*& bytes, int& length) const;
  bool GetVertexByRank(int rank, vd_Value& value) const;
  bool GetVertexByRank(int rank, vd_Node& node) const;
  bool GetVertexByRank(int rank, int& value) const;
  bool GetVertexByRank(int rank, double& value) const;
  bool GetVertexByRank(int rank, const char*& value) const;
  bool GetVertexByRank(int rank, const void*& bytes, int& length) const;
  bool GetVertexRef(const char* name, int nth, vd_Vertex& vertex) const;
  bool GetVertexRef(const char* name, vd_Vertex& vertex) const;
  bool GetVertexRefByRank(int rank, vd_Vertex& vertex) const;
  vd_VertexType VertexType(const char* name, int nth = 1) const;
  vd_VertexType VertexTypeByRank(int rank) const;
  const char* VertexName(int rank) const;
  int VertexRank(const char* name, int nth = 1) const;
  bool Exists(const char* name, int nth = 1) const;
  int VertexCount() const;
  int VertexCountWithName(const char* name) const;
  int VertexCountWithType(vd_VertexType type) const;
  int VertexCountWithValue(const vd_Value& value) const;

  // Structure and parents.
  bool DetachVertex(const char* name, int nth = 1) const;
  bool DetachVertexByRank(int rank) const;
  bool DetachFirstVertexWithNode(vd_Node node) const;
  bool Detach() const;
  bool IsDetached() const;
  bool IsRoot() const;
  bool GetParent(int nth, vd_Node& parent) const;
  bool GetParent(vd_Node& parent) const;
  int ParentCount() const;
  int OccurrenceCount() const;
  int OccurrenceCount(vd_Node parent) const;
  int ParentRank(vd_Node parent) const;
  int GetRankInParent(int nth = 1, int ith = 1) const;
  int GetRankInParent(vd_Node parent, int ith) const;
  const char* GetNameInParent(int nth = 1, int ith = 1) const;
  const char* GetNameInParent(vd_Node parent, int ith) const;
  bool GetVertexRefFromParent(vd_Node parent, int ith, vd_Vertex& vertex) const;
  bool GetVertexRefFromParent(int parentRank, int ith, vd_Vertex& vertex) const;

  // Identity, storage, user data and caching.
  bool GetUniqueID(vd_NodeUniqueID& id) const;
  bool GetRootNode(vd_Node& root) const;
  bool GetStorage(vd_Storage& storage) const;
  bool GetUserData(int& value) const;
  bool SetUserData(int value) const;
  bool GetVertexUserData(const char* name, int nth, int& value) const;
  bool GetVertexUserData(const char* name, int& value) const;
  bool SetVertexUserData(const char* name, int nth, int value) const;
  bool SetVertexUserData(const char* name, int value) const;
  bool GetVertexUserDataByRank(int rank, int& value) const;
  bool SetVertexUserDataByRank(int rank, int value) const;
  int SetAdvisoryCachingPolicy(bool set, int bits) const;
  int GetAdvisoryCachingPolicy() const;
  void PreCache() const;

 protected:
  vd_Node(vd_NodeImpl* node);

  int GetRawUniqueID() const;
  // The object, whatever its state; NULL for an empty handle.
  vd_NodeImpl* NodeObject() const;
  // GetRootNode of this handle and of a vertex handle: the root node of a
  // readable storage (NULL: none) as a valid handle in root, or false.
  static bool RootNodeOf(vd_StorageImpl* readable, vd_Node& root);

  friend class vd_Storage;
  friend class vd_Vertex;
  friend class vd_NodeVisitor;
  friend class vd_VertexVisitor;
  friend class vd_StorageImpl;
  friend class vd_NodeImpl;
  friend class vd_VertexImpl;
  friend class vd_ValueImpl;
  friend class vd_NodeBuilder;
};

// ---------------------------------------------------------------------------
// vd_Vertex: a vertex of an open storage, attached to a node or detached.
// Every member is const; handles passed by reference are assigned only on
// success. Texts and bytes returned belong to the storage.
class vd_Vertex : public vd_RefCount {
 public:
  constexpr vd_Vertex() : vd_RefCount() {}
  vd_Vertex(const vd_Vertex& other);
  vd_Vertex(const vd_RefCount& other);
  ~vd_Vertex() override;
  vd_Vertex& operator=(const vd_Vertex& other);
  vd_Vertex& operator=(const vd_RefCount& other);
  vd_RefKind Kind() const override;

  bool Get(vd_Value& value) const;
  bool Get(vd_Node& node) const;
  bool Get(int& value) const;
  bool Get(double& value) const;
  bool Get(const char*& value) const;
  bool Get(const void*& bytes, int& length) const;
  bool Set(int value) const;
  bool Set(double value) const;
  bool Set(const char* value) const;
  bool Set(const void* bytes, int length) const;
  bool Set(vd_Node node) const;
  bool Set(const vd_Value& value) const;
  bool SetNode(vd_Node& node) const;

  int Rank() const;
  int CountWithName() const;
  int TotalCountWithName() const;
  int CountWithType() const;
  int TotalCountWithType() const;
  bool Detach() const;
  bool IsDetached() const;
  vd_VertexType Type() const;
  const char* Name() const;
  bool Rename(const char* name) const;

  bool GetUniqueID(vd_VertexUniqueID& id) const;
  bool GetRootNode(vd_Node& root) const;
  bool GetStorage(vd_Storage& storage) const;
  bool GetNode(vd_Node& node) const;
  bool Next(int n, vd_Vertex& vertex) const;
  bool Prev(int n, vd_Vertex& vertex) const;
  // Places other's vertex next to this one, in this vertex's node.
  bool MoveVertex(const vd_Vertex& other, vd_InsertOrder io, int offset) const;
  bool GetUserData(int& value) const;
  bool SetUserData(int value) const;

 protected:
  vd_Vertex(vd_VertexImpl* vertex);

  int GetRawUniqueID() const;
  // The object, whatever its state; NULL for an empty handle.
  vd_VertexImpl* VertexObject() const;

  friend class vd_Storage;
  friend class vd_Node;
  friend class vd_NodeVisitor;
  friend class vd_VertexVisitor;
  friend class vd_StorageImpl;
  friend class vd_NodeImpl;
  friend class vd_VertexImpl;
  friend class vd_ValueImpl;
};

// The exported empty handles.
extern const vd_RefCount invalidRefCount;
extern const vd_Storage invalidStorage;
extern const vd_Node invalidNode;
extern const vd_Vertex invalidVertex;

// ---------------------------------------------------------------------------
// vd_Value: a vertex value in transit. vertexType says which field carries
// the value. The record owns no text or bytes: filled by the library they
// point into the storage, filled by a program into the program's memory.
// Reading a value into a record writes only the fields of its type.
class vd_Value {
 public:
  vd_Value();

  vd_VertexType vertexType;
  vd_Node nodeValue;
  VD_EXTENSION union {
    int integerValue;
    double doubleValue;
    const char* stringValue;
    VD_EXTENSION struct {
      int bytesLength;
      const void* bytesValue;
    };
  };
};

// ---------------------------------------------------------------------------
// Visitors: iterators over the open storages, the nodes of a storage and
// selected vertices. They hold counted handles, so the storage and the
// current item stay alive while a visitor stands on them. A done visitor
// becomes usable again only through a setter.

class vd_StorageVisitor {
 public:
  vd_StorageVisitor();
  vd_StorageVisitor(const vd_StorageVisitor& other);
  vd_StorageVisitor& operator=(const vd_StorageVisitor& other);
  virtual ~vd_StorageVisitor();
  // Compares the current storages only.
  bool operator==(const vd_StorageVisitor& other) const;
  bool operator!=(const vd_StorageVisitor& other) const;

  bool IsDone();
  bool IsValid();
  bool CurrentStorage(vd_Storage& storage);
  bool NextStorage(vd_Storage& storage);
  bool Advance();
  bool CurrentStorageAndAdvance(vd_Storage& storage);

 private:
  vd_Storage current;
  bool done;
};

class vd_NodeVisitor {
 public:
  vd_NodeVisitor();
  vd_NodeVisitor(vd_Storage storage);
  vd_NodeVisitor(vd_Storage storage, vd_DetachChoice choice);
  vd_NodeVisitor(vd_Node node);
  vd_NodeVisitor(vd_Vertex vertex);
  vd_NodeVisitor(const vd_NodeVisitor& other);
  vd_NodeVisitor& operator=(const vd_NodeVisitor& other);
  virtual ~vd_NodeVisitor();
  bool operator==(const vd_NodeVisitor& other) const;
  bool operator!=(const vd_NodeVisitor& other) const;

  bool SetStorage(vd_Storage storage);
  bool SetStorage(vd_Storage storage, vd_DetachChoice choice);
  bool SetNode(vd_Node node);
  bool SetVertex(vd_Vertex vertex);

  bool IsDone();
  bool IsValid();
  bool CurrentNode(vd_Node& node);
  bool NextNode(vd_Node& node);
  bool Advance();
  bool CurrentNodeAndAdvance(vd_Node& node);

 private:
  vd_Storage storage;
  vd_Node current;
  bool done;
  vd_DetachChoice detachChoice;
};

class vd_VertexVisitor {
 public:
  vd_VertexVisitor();
  vd_VertexVisitor(vd_Node node);
  vd_VertexVisitor(vd_Node node, const char* name, vd_VertexType type);
  vd_VertexVisitor(vd_Node node, vd_Node parent, vd_DetachChoice choice);
  vd_VertexVisitor(vd_Node node, vd_Node parent, vd_DetachChoice choice, const char* name);
  vd_VertexVisitor(vd_Vertex vertex);
  vd_VertexVisitor(vd_Vertex vertex, bool useName, bool useType);
  vd_VertexVisitor(vd_Vertex vertex, bool useName, bool useType, vd_VisitMethod method);
  vd_VertexVisitor(vd_Storage storage);
  vd_VertexVisitor(vd_Storage storage, const char* name, vd_VertexType type);
  vd_VertexVisitor(vd_Storage storage, vd_DetachChoice choice);
  vd_VertexVisitor(vd_Storage storage, vd_DetachChoice choice, const char* name,
                   vd_VertexType type);
  vd_VertexVisitor(const vd_VertexVisitor& other);
  vd_VertexVisitor& operator=(const vd_VertexVisitor& other);
  virtual ~vd_VertexVisitor();
  bool operator==(const vd_VertexVisitor& other) const;
  bool operator!=(const vd_VertexVisitor& other) const;

  bool SetStorage(vd_Storage storage);
  bool SetStorage(vd_Storage storage, vd_DetachChoice choice);
  bool SetStorage(vd_Storage storage, const char* name, vd_VertexType type);
  bool SetStorage(vd_Storage storage, const char* name, vd_VertexType type, vd_DetachChoice choice);
  bool SetNode(vd_Node node);
  bool SetNode(vd_Node node, const char* name, vd_VertexType type);
  bool SetVertex(vd_Vertex vertex);
  bool SetVertex(vd_Vertex vertex, bool useName, bool useType);
  bool SetVertex(vd_Vertex vertex, bool useName, bool useType, vd_VisitMethod method);
  // Visits the vertices whose value is node, within parent when it is valid.
  bool SetParentVertex(vd_Node node, vd_Node parent, vd_DetachChoice choice, const char* name);

  bool IsDone();
  bool IsValid();
  bool CurrentVertex(vd_Vertex& vertex);
  bool NextVertex(vd_Vertex& vertex);
  bool Advance();
  bool CurrentVertexAndAdvance(vd_Vertex& vertex);

  vd_VisitMethod VisitMethod() const;
  int VisitFilter() const;
  vd_VertexType TypeFilter() const;
  const char* NameFilter();
  bool StorageVisited(vd_Storage& storage);
  bool VertexVisited(vd_Vertex& vertex);
  bool NodeVisited(vd_Node& node);

 private:
  vd_Storage storage;
  vd_Vertex current;
  bool done;
  vd_DetachChoice detachChoice;
  int nodeID;    // -2: none
  int parentID;  // -2: any parent
  int nameID;    // -1: no name filter
  vd_VertexType typeFilter;
  vd_VisitMethod visitMethod;
  int filterBits;
  // Counted handles on the nodes nodeID and parentID name, so that neither
  // is collected and its ID reused while the walk is on; a cut-loose one
  // (after a copy onto the storage) ends the walk.
  vd_Node walkedNode;
  vd_Node walkedParent;

  // The filters of a storage or node walk: a name when name is not NULL, a
  // type unless VD_VTUNKNOWN. The storage must be set first.
  void SetNameAndTypeFilters(const char* name, vd_VertexType type);
  // Moves to the first match after `after` (-1: from the beginning); when
  // there is none, sets done and leaves the current vertex as it was.
  bool StepFrom(int after);
  // Whether the nodes of nodeID and parentID are still there under those IDs.
  bool WalkedNodesPresent() const;
};

// ---------------------------------------------------------------------------
// Storage driver registry: driver names (case-sensitive) to the two functions
// of a driver. The built-in driver is entered under VD_METAKIT on first use.
// Process-wide and unlocked.

typedef vd_StorageImpl* (*vd_StorageConstructor)(const char* name, int state, int permissions);
typedef bool (*vd_StorageVersionGetter)(const char* name, int& major, int& minor,
                                        vd_ReleaseStatus& status, int& iteration);

void vd_InitializeStorageRegistry();
bool vd_RegisterStorageFunctions(vd_StorageConstructor constructor,
                                 vd_StorageVersionGetter versionGetter, const char* driverName);
bool vd_UnregisterStorageFunctions(const char* driverName);
vd_StorageConstructor vd_GetStorageConstructor(const char* driverName);
vd_StorageVersionGetter vd_GetStorageVersionGetter(const char* driverName);
bool vd_NamedDriverExists(const char* driverName);

#endif  // VANDREL_H
