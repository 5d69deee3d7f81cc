// The rows of the Metakit driver's views and their free lists.
#ifndef VD_METAKIT_ROWS_H
#define VD_METAKIT_ROWS_H

#include <array>

#include "mk4.h"

// Hears of the rows the free lists hand out and take back, so that what keeps
// its own account of rows stays current without the allocator naming it.
// space is the format row heading the list (one of VD_MKFREELISTS).
class vd_MetakitRowListener {
 public:
  virtual void RowTaken(int space, int row) = 0;
  virtual void RowFreed(int space, int row) = 0;

 protected:
  ~vd_MetakitRowListener() = default;
};

// The seven row spaces of a graph: each a view whose free rows are chained
// through their next cells from a head kept in a format row. Rows are never
// deleted; a freed row is pushed onto the front of its list, so the row freed
// last is handed out next.
class vd_MetakitRows {
 public:
  static constexpr int kSpaces = 7;  // one per free list
  static constexpr int kStatSpaces = 7;  // spaces of the statistics, ints too
  static constexpr int kStats = 4;       // statistics kept per space
  // One row space: its view, the format row heading its free list and the
  // index of its statistics (-1: none kept).
  struct Space {
    int freeListRow;
    c4_View* view;
    int statistic;
  };
  // views in the order of VD_MKFREELISTS; statistics by space index and stat;
  // edits counts every change of links; listeners may be null.
  using Listeners = std::array<vd_MetakitRowListener*, 2>;
  vd_MetakitRows(const std::array<c4_View*, kSpaces>& views, c4_View& formatRows,
                 int (&statistics)[kStatSpaces][kStats], long& edits, const Listeners& listeners);
  vd_MetakitRows(const vd_MetakitRows&) = delete;
  vd_MetakitRows& operator=(const vd_MetakitRows&) = delete;

  // The space whose free list the format row freeListRow heads.
  const Space& SpaceOf(int freeListRow) const;
  // The space whose statistics index is statistic; null for none.
  const Space* SpaceOfStatistic(int statistic) const;
  c4_View& View(int freeListRow) const { return *SpaceOf(freeListRow).view; }
  // Takes the head of freeListRow's list, growing the view when it is empty,
  // and counts it allocated; -1 when no row can be had.
  int Take(int freeListRow);
  // count Takes in a row, as one: rows[i] is what the i-th Take hands out and
  // sizes[i] the view's row count after it. The caller writes nothing into
  // the rows meanwhile (so a link back to a row taken earlier in the run
  // ends the list there, as that row's in-use flag would). The count taken;
  // fewer only where a Take would have refused.
  int TakeRun(int freeListRow, int count, int* rows, int* sizes);
  // Whether count Takes in a row from freeListRow's list are sure to hand out
  // rows: its head is a free row or none, and the view has room to grow by
  // more than count. Each Take leaves a free row or none at the head, so only
  // the first can meet a damaged head.
  bool CanTake(int freeListRow, int count) const;
  // Pushes row onto the front of freeListRow's list as a free row reads
  // (see MarkFree) and counts it freed when it was in use. Rows already free
  // are pushed too: the collectors rebuild lists from scratch so. False when
  // row was not in use.
  bool Free(int freeListRow, int row);
  // Writes the cells of a free row: next, flags 0, and for nodes no links,
  // for parent records no count.
  void MarkFree(int freeListRow, int row, int next);
  // Ends freeListRow's list; the free rows are then pushed onto it anew.
  void ResetList(int freeListRow);
  // Ends freeListRow's list and heads it at head, in the writes a sweep's
  // ResetList and pushes would leave.
  void RelinkFrom(int freeListRow, int head);
  // Ends each free list whose head is not a free row of its view.
  void Repair();

 private:
  int Head(int freeListRow) const;
  void SetHead(int freeListRow, int row);
  // Grows the view by VD_MKGROWTH free rows chained from its old end and
  // makes them the free list of freeListRow.
  void Grow(int freeListRow);

  Space spaces[kSpaces];
  c4_View& formatRows;
  int (&statistics)[kStatSpaces][kStats];
  long& edits;
  Listeners listeners;
};

#endif
