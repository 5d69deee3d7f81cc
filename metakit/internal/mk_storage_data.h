// The state behind c4_Storage and c4_View: views with their columns, the
// committed layout on disk, and the operations the public classes forward to.
// Internal to the layer; one thread at a time per storage.
// The commit's steps, crashes and locks: doc/commit-and-locking.md.
//
// The states of a storage. They are flags, not one ladder: a storage is in
// several at once. What each allows:
//
//   VALID       strategy.IsValid(): the file was opened and read as a sound
//               storage. Needed to read the file and to commit. Lost for good
//               when a read of the committed state fails (FileSource::Fail),
//               also in the middle of a commit's plan; an invalid storage
//               never reads or writes its file again.
//   WRITABLE    writable: opened for writing, holding the writer lock from
//               open to close, so the file's one writer. Needed to commit.
//               Fixed at open.
//   HAS_COMMIT  disk.hasCommit: the file holds a committed state, which disk
//               describes. Without it the file is new (or its first commit
//               never finished): a commit is then a first commit, which
//               writes the header alone first and always grows the file.
//               Gained when a commit adopts its layout; never lost.
//   BROKEN      broken: a commit failed and the file's tail no longer leads
//               to a state this storage knows. Allows no commit (one could
//               write over what the storage cannot see); reading what is in
//               memory or committed goes on. Never left.
//   UNSYNCED    unsynced: a sync failed since the mark the file ends in was
//               written (a failed switch, whichever state the file then
//               shows), so the disk may hold another mark. Allows
//               everything; the next commit, even one with nothing to write,
//               writes and syncs the mark again before it plans or reports
//               success, which leaves the state.
//   LOCKED      the state lock held exclusive: only inside Commit, from
//               before the check that the file still shows the known state
//               until Commit returns. Every phase that writes runs in it;
//               readers opening meanwhile wait.
//
// A commit moves through them thus (phases in commit.cc, in order; a commit
// with nothing to write and not UNSYNCED stops after the first line):
//
//   MayCommit (VALID, WRITABLE, not BROKEN)
//     -> LOCKED, FileShowsKnownState -> [UNSYNCED: Resync]
//     -> [a live rollback record: SettleRollback] -> [nothing new: done]
//     -> PlanLayout [-> OpenRollbackFile, or PlanLayout again without
//        patches] -> ChooseEnd                     (memory only; may lose VALID)
//     -> WriteFirstHeader (not HAS_COMMIT only) -> GrowFile (growing only)
//     -> SaveRollback (patches only) -> WritePieces -> ReadReplacedMark
//          failure: FailBeforeSwitch               (old state, or BROKEN)
//     -> SwitchMark
//          failure: RecoverFromFailedSwitch        (old or new state with
//                                                   UNSYNCED, or BROKEN)
//     -> WriteHeaderSize -> AdoptLayout (HAS_COMMIT) -> AdoptTail (not UNSYNCED)
//     -> SettleRollback -> the lock goes with Commit's return.
#ifndef VANDREL_METAKIT_MK_STORAGE_DATA_H
#define VANDREL_METAKIT_MK_STORAGE_DATA_H

// Only the Metakit layer and its tests include this header: a satellite that
// does stops here.
#ifndef VD_METAKIT_INTERNALS
#error "metakit/internal/ is private to the Metakit layer: include mk4.h"
#endif

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "internal/mk_columns.h"
#include "internal/file_layer.h"
#include "internal/rollback.h"
#include "mk4.h"

namespace mk_internal {

class StorageData;
struct CommitPlan;  // commit.cc

// The committed state a storage was opened on, as its columns that still
// read from the file see it. Shared by the storage and those columns, so that
// a view outliving its storage can still read. Reads are positioned reads
// into private memory, never a mapping: a file cut short or rewritten by
// another program then gives a failed read or unsound bytes, which fail the
// storage (its strategy turns invalid, it commits no more), and never a
// fault on a page that has gone.
class FileSource {
 public:
  std::shared_ptr<FileLayer> file;
  int64_t base = 0;
  int64_t end = 0;  // the file's size at open: no committed piece lies past it
  bool bigEndian = false;
  StorageData* owner = nullptr;  // null once the storage is gone
  bool failed = false;
  // A read-only open's view of a commit cut short that wrote rows in place:
  // the old bytes of its rollback record, read instead of the file's.
  std::vector<SavedRange> overlay;
  // Every large item of the committed state read from a memo list so far,
  // also those that a column has dropped since: the next commit must not
  // write over them before it lands.
  std::vector<DiskRef> largeItems;

  // Reads a piece of the committed state (position relative to the base);
  // false, failing the storage, when it lies outside the file or the read fails.
  bool Read(const DiskRef& piece, int64_t offset, void* out, size_t size);
  // Whether a piece lies inside the committed state's file.
  bool Inside(const DiskRef& piece) const;
  // Cells taken into memory for columns whose size on disk does not bound
  // them (a memo list can name a far row): a cap, so that a small hostile
  // file cannot make the reader allocate without limit.
  bool Spend(int64_t cells);
  void Fail();

 private:
  int64_t cellBudget_ = -1;
};

// A parsed property list entry of a description.
struct PropertyDecl {
  std::string name;
  char type;
};

// "name[p:T,...]" in the stored form (strict) or as GetAs accepts it (lenient).
// hasBrackets is false for a bare name.
bool ParseViewDescription(const std::string& text, bool lenient, std::string* name,
                          std::vector<PropertyDecl>* props, bool* hasBrackets);
bool IsScalarType(char type);
// Splits a stored root description into its view descriptions.
bool SplitRootDescription(const std::string& text, std::vector<std::string>* views);

class ViewData : public c4_Sequence {
 public:
  explicit ViewData(StorageData* storage) : storage(storage) {}

  int refs = 0;
  StorageData* storage;  // null for a view in memory only
  bool noMemory = false;  // the stand-in view of a handle made out of memory: never changes
  std::string name;
  using c4_Sequence::rows;
  using c4_Sequence::Slot;
  // Properties in description order, then the temporary ones.
  std::vector<std::unique_ptr<Column>> columns;
  bool dirty = true;  // directory must be written at the next commit
  DiskRef directory;
  int64_t committedRows = 0;  // rows of the committed state

  int NumDescribed() const;
  // Index of the column of a property, or -1: one table lookup per cell.
  int Find(int prop) const {
    return size_t(prop) < slotTable_.size() ? slotTable_[size_t(prop)].index : -1;
  }
  // Must follow every change to the column list, and every clearing of the
  // dirty flags: rebuilds the cell slots.
  void ColumnsChanged();
  // Must follow every change to the size of a column's array, or to its
  // dirty flag.
  void SyncSlot(const Column& column);
  // The column to write a cell of prop with that type: found, or added as a
  // temporary column. Null when the column has another type.
  Column* ColumnForWrite(int prop, char type);
  int AddColumn(int prop, char type, const char* name, bool temporary);
  void MarkChanged();
  std::string Describe() const;

  void SetRows(int64_t newRows);
  void CopyRow(int64_t index, ViewData& source, int64_t sourceIndex);
  // After running out of memory part way through a call: the cell slots
  // published again from the columns as they are (none, if even that fails),
  // so that no inline access goes through a stale one, and the storage fails.
  void AfterOutOfMemory();

 private:
  std::vector<CellSlot> slotTable_;  // by property id; published through c4_Sequence
};

// The committed layout of the file: what the reader found or the last commit
// wrote, and the ranges that the next commit must not overwrite.
struct DiskState {
  bool hasCommit = false;
  bool bigEndian = false;
  int64_t base = 0;     // file offset of the header
  int64_t fileEnd = 0;  // physical end
  std::string toc;      // committed TOC bytes
  DiskRef tocRef;
  std::vector<int64_t> chainMarks;  // file offsets of marks the reader passes
  bool tailSkipOk = false;          // [end-16, end-8) is the skip mark to the header
  std::vector<DiskRef> used;        // every range of the committed state
  // The large items of memo lists not read yet are missing from used.
  bool largeItemsPending = false;
};

// Reads the committed state's structure from the file (marks, TOC, view
// directories: every offset and size checked) and sets up its columns to be
// read on first use; false when the file holds no sound storage (then views is
// left empty).
bool LoadStructure(const std::shared_ptr<FileSource>& source, int64_t size,
                   std::vector<ViewData*>* views, DiskState* disk, StorageData* owner);

class StorageData {
 public:
  StorageData(const char* fileName, int mode);
  ~StorageData();

  c4_Strategy strategy;
  bool writable = false;  // WRITABLE
  bool broken = false;    // BROKEN: the file's tail is no longer known, no more commits
  // UNSYNCED: the committed state was taken from a commit mark whose sync
  // failed; the next commit writes the mark again.
  bool unsynced = false;
  std::shared_ptr<FileLayer> file;
  std::shared_ptr<FileSource> source;  // null for a new file
  std::vector<ViewData*> views;        // one reference each
  // Views removed by a bare-name GetAs since the last commit, one reference
  // each: named again before the commit, a view comes back with its rows.
  std::vector<ViewData*> dropped;
  bool structureChanged = false;
  DiskState disk;
  // The states this storage replaced since no reader was open, by the byte
  // a reader of each holds: a commit keeps the space of those held.
  struct ReplacedState {
    LockByte slot;
    std::vector<DiskRef> used;
  };
  std::vector<ReplacedState> replaced;
  // Some reader open since before this storage's open: until none is, every
  // older state is kept.
  bool readersBeforeOpen = false;
  std::string description;  // cache for Description()
  // The side file of the rollback record, made by the first commit that
  // writes rows in place; removed at close once it holds no live record.
  std::unique_ptr<FileLayer> rollbackFile;
  // Where the last record written keeps each range's old bytes: they are
  // read back from the side file when they must go back, so that a commit
  // holds no copy of them.
  struct SavedPlace {
    int64_t position;  // in the storage file
    int64_t size;
    int64_t offset;  // in the side file
  };
  std::vector<SavedPlace> rollbackPlaces;
  // The side file may hold that record whole: it is given up (cut to
  // nothing) once the file durably shows another state.
  bool rollbackLive = false;
  // The file shows the record's state but may hold new bytes of a commit
  // that failed: they go back before anything else is written.
  bool rollbackNeeded = false;

  ViewData* FindView(const std::string& name) const;
  // Lets the views dropped before a successful commit go for good.
  void ForgetDroppedViews();
  c4_View GetAs(const char* description);
  // Writes what changed as a new committed state and switches to it; false
  // when the storage stays on its old state (or, once UNSYNCED, on a new one
  // not yet known durable). The phases below, in order.
  bool Commit();

  void SetValid(bool valid) { strategy.valid_ = valid; }
  // Every large item of the committed state in disk.used: before space is
  // handed out. False when a memo list cannot be read.
  bool LearnLargeItems();
  // Out of memory part way: commits stop unless the file still shows the
  // committed state.
  void AfterFailedCommit();
  // At open, after the structure is read: a rollback record that the file
  // still shows the state of is played back (a writer) or read through (a
  // read-only open); any other is removed (a writer). False when the side
  // file cannot be read, or a writer cannot play the record back or
  // remove it.
  bool CheckRollbackRecord(FileLayer* opened, int64_t size);

 private:
  // The commit's phases. Each says what it needs and which states it moves
  // between; one that changes none says so.

  // Whether a commit may run: VALID, WRITABLE, not BROKEN, a file. No change.
  bool MayCommit() const;
  // Whether there is nothing to write: no view or structure changed, or a
  // storage without a commit has no views (a new file stays empty).
  bool NothingToWrite() const;
  // Drops the temporary columns of every view (memory only).
  void DropTemporaryColumns();
  // LOCKED, UNSYNCED: writes the mark the file ends in again and syncs it.
  // UNSYNCED -> not UNSYNCED on success.
  bool Resync();
  // LOCKED: encodes the changed columns (with inPlaceRows and no reader,
  // an int or double column with few changed rows, its width kept, as those
  // rows where they lie), places every piece in free space, builds the
  // directories and the TOC. Writes nothing; false when a piece
  // or the TOC does not fit a file, or the committed cells cannot be read
  // (then VALID may be lost).
  bool PlanLayout(CommitPlan* plan, bool inPlaceRows);
  // LOCKED: in place (perhaps shrinking: the new end just past both states)
  // or growing, and the new end. Writes nothing; false when the file would
  // grow too large. No change.
  bool ChooseEnd(CommitPlan* plan) const;
  // LOCKED, not HAS_COMMIT: the provisional header alone, synced (skipped
  // when the storage has a commit). No change: the file reads as new and
  // empty.
  bool WriteFirstHeader(const CommitPlan& plan);
  // LOCKED, growing: the link at the new end back to the old tail, synced
  // (skipped in place). No change: the file shows the old state.
  bool GrowFile(CommitPlan* plan);
  // LOCKED: the side file for a plan that writes rows in place; false when
  // none can be had (then the plan is made again without).
  bool OpenRollbackFile();
  // LOCKED, a plan that writes rows in place: the old bytes of those rows
  // in the rollback record, synced; the rows then go with the pieces. No
  // change, but from here on the file may hold new bytes where the old state
  // lies (rollbackNeeded) until the switch lands or they are put back.
  bool SaveRollback(CommitPlan* plan);
  // LOCKED: every piece in position order, synced. No change: the pieces
  // lie where the old state does not look (rows written in place: see
  // SaveRollback).
  bool WritePieces(CommitPlan* plan);
  // LOCKED: keeps the mark that the switch overwrites, for a failed switch.
  bool ReadReplacedMark(CommitPlan* plan);
  // LOCKED: the commit mark, synced (shrinking: the file cut to its new
  // tail, synced). Success is the commit's durable point.
  bool SwitchMark(const CommitPlan& plan);
  // A commit failed before its mark was written: cuts the file back to
  // restoreEnd and checks that the tail still leads to the committed state.
  // Stays on the old state, or -> BROKEN. Returns false, the commit's result.
  bool FailBeforeSwitch(int64_t restoreEnd);
  // The switch failed: puts the replaced mark back (then as FailBeforeSwitch)
  // or else lets the tail decide: the old state or the new one (adopted:
  // -> HAS_COMMIT), both -> UNSYNCED; neither: a grown file is cut back to
  // the old state (-> UNSYNCED), else -> BROKEN. Returns false.
  bool RecoverFromFailedSwitch(CommitPlan* plan);
  // After the switch: the header's size field, a failure ignored (nothing
  // reads it). No change.
  void WriteHeaderSize(const CommitPlan& plan);
  // The planned layout becomes the committed state: -> HAS_COMMIT.
  void AdoptLayout(CommitPlan* plan);
  // After a durable switch: the file's new tail. UNSYNCED -> not UNSYNCED.
  void AdoptTail(const CommitPlan& plan);
  // LOCKED, the mark the file shows durable: puts back the old bytes of a
  // failed commit's rows (rollbackNeeded), synced, then gives up the record
  // (rollbackLive). False, leaving what could not be done, on a failure.
  bool SettleRollback();

  // After a failed commit: re-reads the file's tail; false when it is not
  // understood. foundToc is the TOC the tail leads to (size 0: none).
  bool RescanTail(DiskRef* foundToc);
  // Whether the file still ends in the committed state of disk, as read at
  // open or written by the last commit: same length, a mark chain to the
  // same TOC, the same TOC bytes.
  bool FileShowsKnownState();
  // Whether a read-only storage may still read a committed state of the
  // file (it holds the readers' lock).
  bool OthersMayRead();
  // LOCKED: whether the commit may write where older states lay; the ranges
  // of replaced states that readers still hold go into *held.
  bool MayReuse(std::vector<DiskRef>* held);
};

// Every public call of the layer runs its body through one of these: out of
// memory, the call fails with the value given, and the storage it works on
// turns invalid (it reads its file no more and never commits again), so that
// what is committed stays as it is. No exception leaves the layer.
void FailStorage(StorageData* storage);
template <typename R, typename F>
R GuardStorage(StorageData* storage, R failure, F&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    FailStorage(storage);
    return failure;
  }
}
template <typename R, typename F>
R GuardView(c4_Sequence* sequence, R failure, F&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    static_cast<ViewData*>(sequence)->AfterOutOfMemory();
    return failure;
  }
}

}  // namespace mk_internal

#endif  // VANDREL_METAKIT_MK_STORAGE_DATA_H
