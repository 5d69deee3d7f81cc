// vd_MetakitStorageImpl: the built-in storage driver "Metakit 2.4". One object
// per open storage file; it keeps the graph as rows of the views laid out in
// vd_metakit_format.h and reaches the file only through the Metakit layer.
// The object belongs to the core (it is deleted when its last handle goes);
// it never commits on its own except while opening. One thread at a time.
#ifndef VD_METAKIT_STORAGE_H
#define VD_METAKIT_STORAGE_H

#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

#include "metakit_rows.h"
#include "mk4.h"
#include "vandrel_impl.h"
#include "vd_intstack.h"
#include "vd_string_runs.h"

struct vd_MetakitCutOff;
// Its state lives in metakit_gc_cutoff.cc alone.
struct vd_MetakitCutOffDeleter {
  void operator()(vd_MetakitCutOff* cutOff) const;
};

// Number of allocation spaces and statistics kept per space.
constexpr int VD_MKSPACECOUNT = 7;
constexpr int VD_MKSTATCOUNT = 4;

class vd_MetakitStorageImpl final : public vd_StorageImpl, public vd_StringRuns {
  // Declarations are grouped by the file that implements them; within a
  // group the driver interface comes first, then the file's own helpers.

  // ---- metakit_open.cc: opening, validity, the root node --------------------
 public:
  // Opens (or, with VD_PERMINITIALIZE, creates) the file of that name. A file
  // that cannot be opened or whose format is refused leaves the object
  // invalid (DriverIsValid false), never half-open.
  vd_MetakitStorageImpl(const char* name, int state, int permissions);
  // Closes the file without committing.
  ~vd_MetakitStorageImpl() override;

  vd_MetakitStorageImpl(const vd_MetakitStorageImpl&) = delete;
  vd_MetakitStorageImpl& operator=(const vd_MetakitStorageImpl&) = delete;

  bool DriverIsValid() const override;
  bool DriverFileIdentity(unsigned long long& device, unsigned long long& inode) const override;
  bool DriverSetRootNodeID(int nodeID) override;
  int DriverGetRootNodeID() override;
  bool DriverIsRootNodeID(int nodeID) override;

 protected:
  // Out of memory inside a driver operation (the Metakit layer's own calls
  // never throw): every operation catches it at its entry and ends here. The
  // operation fails with the value given and the storage turns invalid for
  // good, so that nothing half done is ever committed and the file keeps its
  // last committed state.
  template <typename R>
  R OutOfMemory(R failure) noexcept {
    outOfMemory = true;
    return failure;
  }
  void OutOfMemory() noexcept { outOfMemory = true; }

  // The opening procedure, run by the constructor. False refuses the file.
  bool OpenStore(int openState, bool mayCreate, bool mayUpgrade);
  // What the opening procedure does after the format check and the upgrades;
  // also the reopening of a copy target, which must not stamp or commit.
  bool AttachViews(int openState, bool mayCreate);
  // Writes the 25 format rows of a new file.
  void InitializeFormatRows();
  // Checks the format rows, root row and (old formats) marker rows of a file
  // of the given minor version before anything is written; false: damaged.
  bool FormatRowsAreSound(int minor);
  // The view named in layout, in the columns the file stores, changing
  // nothing; an empty view when the file has none of that name.
  c4_View StoredView(const char* layout);
  void LoadNameTable();
  // All counters 0 and not yet counted: used and available counts are taken
  // from the views when first asked (DriverGetStatistic).
  void ComputeStatistics();

  // ---- metakit_loops.cc: chains that loop -----------------------------------
 protected:
  // Ends every chain of the node that loops, once per opening: walks call it
  // before they step along the node's lists and chains.
  void CutLoopsOf(int nodeID);
  // The same for the node's vertex list alone, which list walks need.
  void CutListLoopOf(int nodeID);
  // Whether CutListLoopOf has run for the node: the test each step of a
  // list walk makes, kept inline.
  bool ListLoopLookedAt(int nodeID) const {
    return nodeID >= 0 && static_cast<size_t>(nodeID) < listLoopsCut.size() && listLoopsCut[nodeID];
  }

  // ---- metakit_upgrade.cc: format upgrades ----------------------------------
 protected:
  void UpgradeFormat0();  // 1.0 to 1.1
  void UpgradeFormat1();  // 1.1 to 1.2: holder chains
  void UpgradeFormat2();  // 1.2 to 1.3: detachedvertices
  void UpgradeFormat3();  // 1.3 to 1.4: markers become root vertices
  void StampLibraryVersion();
  // Obtains every view in the layouts of format 1.minor (1 to 3).
  void ObtainLayout(int minor);

  // ---- metakit_format_rows.cc: format rows, row guards ----------------------
 protected:
  int FormatRow(int row) const;
  void SetFormatRow(int row, int value);
  // True when 0 <= row < the view's row count and the row's in-use bit is set.
  static bool IsRowInUse(const c4_View& view, int row);
  bool IsNodeInUse(int nodeID) const { return IsRowInUse(nodesView, nodeID); }
  bool IsVertexInUse(int vertexID) const { return IsRowInUse(verticesView, vertexID); }

  // ---- metakit_commit.cc: commit --------------------------------------------
 public:
  bool DriverCommit() override;

  // ---- metakit_alloc.cc: allocation on the rows, statistics, hash code ------
 public:
  bool DriverGetStatistic(vd_Space space, vd_SpaceStat stat, int& value) override;
  int DriverHashCode() override;
  int DriverNewNode() override;
  int DriverNewVertex(int nameID) override;
  int DriverAddInt(int value) override;
  int DriverAddDouble(double value) override;
  int DriverAddString(const char* text) override;
  int DriverAddBinary(const void* bytes, int length) override;
  int DriverAddName(const char* name) override;

 protected:
  // Frees the value row of a double, string or bytes vertex and drops its
  // value; ints and nodes have no value row of their own. False when the
  // row was not in use.
  bool ReleaseValue(int freeListRow, int row);
  void ReleaseScalarValue(int vertexType, int row);
  // A new parent record: flags 1, nodeID parentNodeID, count 1, next -1,
  // vertexchain vertexChain. Parent records have no statistics.
  int NewParentRecord(int parentNodeID, int vertexChain);
  // The cells of a node row just taken: no vertices, no next, detached
  // chain or user data; flags, first parent record and reference count as
  // given. Noted as cut off for the collector.
  void StartNodeRow(int node, int flags, int parentRecord, int refCount);

  // ---- metakit_rows.cc: row spaces and free lists ---------------------------
 protected:
  // The rows of the views and their free lists (see vd_MetakitRows).
  c4_View& FreeListView(int freeListRow) { return rows.View(freeListRow); }
  int Take(int freeListRow) { return rows.Take(freeListRow); }
  bool CanTake(int freeListRow, int count) const { return rows.CanTake(freeListRow, count); }
  bool Free(int freeListRow, int row) { return rows.Free(freeListRow, row); }
  void MarkFreeRow(int freeListRow, int row, int next) { rows.MarkFree(freeListRow, row, next); }
  void ResetList(int freeListRow) { rows.ResetList(freeListRow); }
  void RelinkFrom(int freeListRow, int head) { rows.RelinkFrom(freeListRow, head); }

 private:
  // Chains every free row of the value and name views anew, in ascending
  // order, as the collector does the node and vertex lists.
  void RebuildValueFreeLists();
  // Ends each free list whose head is not a free row of its view; false when
  // the root is not a node in use. What a commit writes must open again.
  bool RepairFormatRows();

  // ---- metakit_vertex_list.cc: a node's list of vertices, names, moves ------
 public:
  int DriverVertexCount(int nodeID) override;
  int DriverVertexCountWithName(int nodeID, int vertexID, int nameID) override;
  int DriverVertexCountWithType(int nodeID, int vertexID, vd_VertexType type) override;
  int DriverAddVertex(int nodeID, vd_InsertOrder io, int& rank) override;
  bool DriverCanAppendStrings(int nodeID, int count) override;
  int DriverAppendStrings(int nodeID, int count, const int* nameIDs, const char* const* texts,
                          int* vertexIDs, int* ranks) override;
  bool DriverCanAppendNode(int parentID) override;
  int DriverAppendNode(int parentID, int nameID, int& vertexID, int& rank) override;
  int DriverVertexRank(int nodeID, int vertexID) override;
  int DriverVertexIDByName(int nodeID, int nameID, int nth, int& rank) override;
  int DriverVertexIDByRank(int nodeID, int rank) override;
  vd_VertexImpl* DriverNextVertex(int count, int vertexID) override;
  vd_VertexImpl* DriverPrevVertex(int count, int vertexID) override;
  int DriverNextVertexID(int vertexID) override;
  int DriverPrevVertexID(int vertexID) override;
  int DriverFirstVertexID(int nodeID) override;
  int DriverLastVertexID(int nodeID) override;
  vd_NodeImpl* DriverNodeOfVertex(int vertexID) override;
  int DriverContainingNodeID(int vertexID) override;
  bool DriverIsValidNodeID(int nodeID) override;
  bool DriverIsValidVertexID(int vertexID) override;
  bool DriverRenameVertex(int vertexID, int nameID) override;
  vd_VertexType DriverVertexType(int vertexID) override;
  int DriverVertexNodeID(int vertexID) override;
  const char* DriverVertexName(int vertexID) override;
  int DriverVertexNameID(int vertexID) override;
  bool DriverGetNode(int nodeID, vd_NodeImpl*& node, bool& created) override;
  bool DriverGetNode(int nodeID, vd_NodeImpl*& node) override;
  bool DriverGetName(int nameID, const char*& name) override;
  bool DriverMoveVertexToFirst(int vertexID, int nodeID) override;
  bool DriverMoveVertexToLast(int vertexID, int nodeID) override;
  bool DriverMoveVertexAfter(int vertexID, int afterVertexID, int rank) override;

 protected:
  // Starts the node object lookups of the node values among the first
  // vertices of a list (from first, at most count of them), and keeps their
  // node IDs so that a later step of the walk starts reading their objects.
  void PrefetchNodeValues(int first, int count);
  // One step of a walk by rank: the objects of the node values kept above,
  // once their lookups have had time to arrive.
  void PrefetchHeldObjects();
  void TellStepFacts(int vertexID);
  void UnlinkVertex(int vertexID, int targetNodeID);
  void InsertVertexAfter(int vertexID, int nodeID, int afterVertexID);
  // Unlink, insert after afterVertexID (-1: front), and hand a node value's
  // holder link over when the vertex comes from elsewhere. False for a
  // vertex placed after itself.
  bool MoveVertexInto(int vertexID, int nodeID, int afterVertexID);

  // ---- metakit_values.cc: vertex values, stored values, user data -----------
 public:
  int DriverVertexCountWithValue(int nodeID, int vertexID, const vd_Value& value) override;
  bool DriverDefineVertex(int vertexID, int nameID, vd_VertexType type, int value) override;
  bool DriverGetVertex(int vertexID, const void*& bytes, int& length) override;
  bool DriverGetVertex(int vertexID, const char*& text) override;
  bool DriverGetVertex(int vertexID, double& value) override;
  bool DriverGetVertex(int vertexID, int& value) override;
  bool DriverGetVertex(int vertexID, vd_NodeImpl*& node) override;
  bool DriverGetVertex(int vertexID, vd_ValueImpl*& value) override;
  bool DriverSetVertex(int vertexID, const void* bytes, int length) override;
  bool DriverSetVertex(int vertexID, const char* text) override;
  bool DriverSetVertex(int vertexID, double value) override;
  bool DriverSetVertex(int vertexID, int value) override;
  bool DriverSetVertexToNode(int vertexID, int nodeID) override;
  bool DriverGetInt(int stored, int& value) override;
  bool DriverGetDouble(int stored, double& value) override;
  bool DriverGetString(int stored, const char*& text) override;
  bool DriverGetBinary(int stored, const void*& bytes, int& length) override;
  bool DriverGetVertexRow(int vertexID, int& stored) override;
  bool DriverGetVertexNodeValue(int vertexID, int& nodeID) override;
  bool DriverGetNodeUserData(int nodeID, int& value) override;
  bool DriverGetVertexUserData(int vertexID, int& value) override;
  bool DriverSetNodeUserData(int nodeID, int value) override;
  bool DriverSetVertexUserData(int vertexID, int value) override;

 protected:
  void ReleaseVertexValue(int vertexID);
  // Releases the old value; returns a node it left newly detached (-1 none)
  // for FinishRelease once the new value is recorded, so that no event or
  // collection runs halfway through a replacement.
  int ReleaseValueDeferred(int vertexID);
  void FinishRelease(int orphanID);
  // The old value released, the new one (a stored form, or a node ID)
  // recorded, then what the release set off.
  bool ReplaceValue(int vertexID, vd_VertexType type, int value);
  bool VertexHoldsValue(int vertexID, const vd_Value& value, int nodeValueID);

  // ---- metakit_search.cc: visits --------------------------------------------
 public:
  vd_VertexImpl* DriverFindNextVertex(int vertexID, vd_VisitMethod method, int filter, int nameID,
                                      int nodeID, int parentID, vd_VertexType type,
                                      vd_DetachChoice choice) override;
  vd_NodeImpl* DriverFindNextNode(int nodeID) override;

 protected:
  int NextVertexInNode(int vertexID, int nodeID);
  // The vertex after vertexID when it links back to it; -1 otherwise.
  int ListSuccessor(int vertexID);
  // In use and attached, or held by an object.
  bool IsVisitableVertex(int vertexID);
  bool PassesFilter(int vertexID, int filter, int nameID, vd_VertexType type);
  // The next holder of nodeID after vertexID for VD_VMPARENTVERTEX; -1 none.
  int NextHolder(int vertexID, int nodeID, int parentID, int nameID, vd_DetachChoice choice);

  // ---- metakit_parents.cc: parent records, holders, detaching, freeing ------
 public:
  void DriverFreeNode(int nodeID) override;
  void DriverFreeVertex(int vertexID) override;
  void DriverMarkDetachReportedNode(int nodeID) override;
  void DriverMarkDetachReportedVertex(int vertexID) override;
  bool DriverIsNewlyDetachedNode(int nodeID) override;
  bool DriverIsNewlyDetachedVertex(int vertexID) override;
  bool DriverIsDetachedNode(int nodeID) override;
  bool DriverIsDetachedVertex(int vertexID) override;
  bool DriverDetachNode(int nodeID) override;
  bool DriverDetachVertex(int vertexID) override;
  int DriverFirstDetachedVertexID(int nodeID) override;
  int DriverNextDetachedVertexID(int vertexID) override;
  bool DriverIsParentOf(int parentID, int nodeID) override;
  int DriverRankInParent(int parentID, int nodeID, int nth) override;
  vd_NodeImpl* DriverGetParent(int nodeID, int nth) override;
  int DriverGetParentID(int nodeID, int nth) override;
  int DriverVertexIDWithNode(int parentID, int nodeID, int nth) override;
  vd_VertexImpl* DriverGetVertexRefFromParent(int parentID, int nodeID, int nth) override;
  vd_VertexImpl* DriverGetVertexRefFromNthParent(int parentRank, int nodeID, int nth) override;
  int DriverParentCount(int nodeID) override;
  int DriverOccurrenceCount(int nodeID, int parentID) override;
  int DriverOccurrenceCount(int nodeID) override;
  int DriverParentRank(int nodeID, int parentID) override;

 protected:
  void AddParentLink(int childID, int parentID, int vertexID);
  void RemoveParentLink(int childID, int parentID, int vertexID);
  void RemoveParentLinkNotify(int childID, int parentID, int vertexID, bool collect);
  void DropHolderLink(int childID, int vertexID);
  // childID's parent record for parentID (-1 when none) and the record
  // before it in the chain (-1 at the head).
  int FindParentRecord(int childID, int parentID, int* predecessor);
  void UnlinkParentRecord(int childID, int record, int predecessor);
  // Steps 1 to 3 of removing a holder link; what they found.
  enum HolderRemoval { kHolderRemoved, kHolderStop, kHolderNotOnChain };
  HolderRemoval RemoveHolder(int childID, int parentID, int vertexID);
  // A child left without parent records becomes newly detached; true then.
  bool MarkIfOrphaned(int childID);
  // What a newly detached child needs: a collection (or the request for
  // one), or with collect its detach flag and event.
  void FollowUpOrphan(int childID, bool collect);
  // VD_ECDETNODE on the node's object when a callback wants it and the
  // object has not been told yet.
  void ReportDetachedNode(int nodeID);
  // The nth vertex of parentID's list holding nodeID, and its rank.
  int NthHolderInParent(int parentID, int nodeID, int nth, int* rank);
  // The parent records of a node held by many parents, by parent and with
  // each record's predecessor and the chain's end, so that finding a record,
  // unlinking it and appending one take constant time. Held in memory only
  // (the file keeps the chain), made when a walk finds the chain long, kept
  // up by the record operations here and dropped when the chain goes whole.
  struct ParentIndex {
    std::unordered_map<int, int> recordOf;  // parent node ID -> record
    std::unordered_map<int, int> prevOf;    // record -> record before it
    int tail = -1;
  };
  ParentIndex* FindParentIndex(int childID);
  void IndexParentChain(int childID);
  void DropParentIndex(int childID) {
    if (!parentIndexes.empty()) parentIndexes.erase(childID);
  }

  // ---- metakit_gc.cc: the full collector ------------------------------------
 public:
  void DriverDoGC(int reason) override;
  bool DriverNeedsGC() override;
  void DriverSetNeedsGC(bool needsGC) override;

 protected:
  // The open-time hook under VD_OPENGC.
  void CollectAtOpen();
  void RepairDetachBits();
  // One pass of the full collector.
  void CollectAll();
  void MarkReachable();
  void MarkRoots();
  void MarkHeldVertices();
  void PropagateMarks();
  void PushMark(vd_IntStack& stack, int nodeID);
  void MarkAllInUse();
  // The collection's marks, kept beside the rows rather than in their flags:
  // writing and clearing a bit in every live row made each collection rewrite
  // the whole flags columns, and so grow the file by a copy of them.
  bool IsMarkedNode(int nodeID) const;
  bool IsMarkedVertex(int vertexID) const;
  void MarkNode(int nodeID);
  void MarkVertex(int vertexID);
  void Sweep();
  void SweepValues();
  void SweepNodes();
  void SweepVertices();
  // A held vertex of a node being freed becomes detached.
  void DetachSurvivor(int vertexID, int nodeID);
  void DetectNewlyDetached();
  void DetectDetachedNodes();
  void DetectDetachedVertices();
  void DetectDetachedNode(int nodeID);
  void DetectDetachedVertex(int vertexID);

  // Reports to callbacks wait for the end of the driver entry point that
  // made them (the outermost, when one calls another), so that user code
  // runs only between driver steps; they go out in the order made.
  class EntryScope {
   public:
    explicit EntryScope(vd_MetakitStorageImpl* storage) : storage_(storage) {
      ++storage_->entryDepth;
    }
    ~EntryScope() {
      if (--storage_->entryDepth == 0) storage_->DeliverReports();
    }
    EntryScope(const EntryScope&) = delete;
    EntryScope& operator=(const EntryScope&) = delete;

   private:
    vd_MetakitStorageImpl* storage_;
  };
  void QueueReport(int code, vd_EntityImpl* subject);
  void DeliverReports();

  // ---- metakit_gc_cutoff.cc: collecting what a change cut off ---------------
  // Once a full pass has left nothing unreachable, every change that may cut
  // rows off notes where it cut; an automatic collection then looks only
  // below those cuts, through the parent records, and frees, relinks and
  // reports exactly what a full pass would.
 public:
  void DriverNodeObjectGone(int nodeID) override;
  void DriverVertexObjectGone(int vertexID) override;

 protected:
  // A node that may have lost a holder or a root, or whose detach state may
  // now be reported; a vertex that may have left its node or lost its object.
  void NoteCutNode(int nodeID);
  void NoteCutVertex(int vertexID);
  // A pass over what was cut off; false when it cannot stand in for a full
  // pass (nothing known yet, a sign of damage), having changed nothing.
  bool CollectCutOff();
  // Every opening starts noting at once, taking nothing unreachable but below
  // the cuts; the first pass reads the free rows from the free lists.
  void BeginNotingAtOpen();
  bool IndexFreeLists();
  bool FindCutOff(std::vector<int>& nodes, const std::vector<int>& vertices);
  // True when a walk up from nodeID meets a root.
  bool ReachedFromRoots(int nodeID, int root);
  void SweepCutOff();
  void RelinkFreeLists();
  void DetectCutOff();
  void BeginFullPass();
  void EndFullSweep();

  // ---- metakit_copy.cc: copying and destroying ------------------------------
 public:
  bool DriverCopyTo(vd_StorageImpl* target) override;
  void DriverDestroy() override;

 protected:
  // ---- Fields ---------------------------------------------------------------
  std::unique_ptr<c4_Storage> metakitStorage;       // NULL: not open, or refused
  c4_View parentsView;                              // VandrelParents
  c4_View markersView;                              // VandrelMarkers, formats 1.0 to 1.3 only
  c4_View nodesView;                                // VandrelNodes
  c4_View verticesView;                             // VandrelVertices
  c4_View doublesView;                              // VandrelDoubles
  c4_View stringsView;                              // VandrelStrings
  c4_View namesView;                                // VandrelNames
  c4_View bytesView;                                // VandrelBinary
  c4_View formatRowsView;                           // VandrelUnused
  int statistics[VD_MKSPACECOUNT][VD_MKSTATCOUNT];  // by vd_Space, vd_SpaceStat
  // Per space: the used count is known; until then statistics holds only
  // the changes since opening.
  bool usedCounted[VD_MKSPACECOUNT] = {};
  std::vector<bool> loopsCut;                          // by node row: CutLoopsOf has run
  std::vector<bool> listLoopsCut;                      // by node row: CutListLoopOf has run
  // Node values of the list a walk by rank started last, whose objects are
  // to be read ahead (PrefetchNodeValues); only ever used as hints.
  static constexpr int kHeldAhead = 16;
  int heldAhead[kHeldAhead];
  int heldAheadCount = 0;
  int heldAheadSteps = 0;  // steps of the walk before their objects are asked for
  std::unique_ptr<vd_IntStack> markStack;              // collector work list
  std::unique_ptr<vd_IntStack> nextMarkStack;          // its second work list
  std::vector<bool> nodeMarks;                         // by node row, during a collection
  std::vector<bool> vertexMarks;                       // by vertex row, during a collection
  bool detachBitsChecked = false;                      // by RepairDetachBits, once per opening
  bool needsGC;                                        // something may have become unreachable
  bool outOfMemory = false;                            // see OutOfMemory: invalid for good
  std::unordered_map<int, ParentIndex> parentIndexes;  // by child node ID
  // Where the last step along a node's parent records stood: the nth parent
  // asked for last, or the holder handed out last with its record. The next
  // step of the same walk goes on from there, as a walk from the chain's
  // head would after counting up to it, so listing every parent or holder
  // costs the chain's length once. Valid while linkEdits is what it was.
  struct ChainCursor {
    int node = -1;
    int at = -1;          // the nth parent, or the holder vertex
    int record = -1;      // the parent record reached
    int stepsLeft = 0;    // of the parent walk's step bound
    int recordsLeft = 0;  // of the holder walk's distinct records, this one included
    long edits = -1;
  };
  ChainCursor parentCursor;
  ChainCursor holderCursor;
  // Counts changes that may touch a parent record chain, a holder chain or a
  // vertex's node (row allocation and freeing, links, collections, opening).
  long linkEdits = 0;
  void NoteLinksChanged() { ++linkEdits; }
  std::unique_ptr<vd_MetakitCutOff, vd_MetakitCutOffDeleter> cutOff;  // see NoteCutNode
  // Keeps the collector's sets of free rows current.
  struct CutOffRows final : vd_MetakitRowListener {
    explicit CutOffRows(vd_MetakitStorageImpl& s) : storage(s) {}
    void RowTaken(int space, int row) override;
    void RowFreed(int space, int row) override;
    vd_MetakitStorageImpl& storage;
  };
  // Drops the parent index of a node row that changes hands.
  struct ParentIndexRows final : vd_MetakitRowListener {
    explicit ParentIndexRows(vd_MetakitStorageImpl& s) : storage(s) {}
    void RowTaken(int space, int row) override;
    void RowFreed(int space, int row) override;
    vd_MetakitStorageImpl& storage;
  };
  ParentIndexRows parentIndexRows{*this};
  CutOffRows cutOffRows{*this};
  // Told of every row taken and of every row growth and freeing add to a list.
  vd_MetakitRows rows{{&nodesView, &verticesView, &doublesView, &stringsView, &bytesView,
                       &namesView, &parentsView},
                      formatRowsView,
                      statistics,
                      linkEdits,
                      {&parentIndexRows, &cutOffRows}};
  bool fullCollectionsOnly = false;  // tests compare the two collectors
  long cutOffPasses = 0;             // passes that looked below cuts only

  struct PendingReport {
    int code;
    vd_EntityImpl* subject;
    vd_RefCount hold;  // keeps the subject until it is told
  };
  std::vector<PendingReport> pendingReports;
  int entryDepth = 0;  // driver entry points running, one inside another

  // Tests look at rows and internal operations through this peer.
  friend class vd_MetakitStorageTestPeer;
};

#endif  // VD_METAKIT_STORAGE_H
