// Row indexes and counts taken out of cells. A damaged file may hold any
// number in a cell, so the driver takes a row index or a count from one only
// through these: a link naming no row of its view reads as "none", a count
// never exceeds its view, and a walk along a chain ends once it has taken as
// many steps as the view has rows (a sound chain visits no row twice).
#ifndef VD_METAKIT_LINKS_H
#define VD_METAKIT_LINKS_H

#include "mk4.h"
#include "vandrel.h"
#include "vd_metakit_format.h"

// Writes a cell only when its value changes: a write marks the whole column
// changed, and the next commit stores it anew (free lists and collections
// mostly rewrite the links they already have).
// The value of a format row; reads outside the view answer "none" and
// writes outside it are dropped, so a short view never reaches Metakit's
// unchecked row indexes.
inline int vd_mkFormatRow(const c4_View& formatRows, int row) {
  if (row < 0 || row >= formatRows.GetSize()) return VD_MKNONE;
  return vd_mkFirst(formatRows[row]);
}
inline void vd_mkSetFormatRow(c4_View& formatRows, int row, int value) {
  if (row >= 0 && row < formatRows.GetSize()) vd_mkFirst(formatRows[row]) = value;
}

// True when 0 <= row < the view's row count and the row's in-use bit is set.
MK_CELL_INLINE bool vd_mkIsRowInUse(const c4_View& view, int row) {
  return row >= 0 && row < view.GetSize() && (vd_mkFlags(view[row]) & VD_RFINUSE) != 0;
}

inline void vd_mkSetCell(c4_IntProp& prop, c4_RowRef row, int value) {
  if (static_cast<int>(prop(row)) != value) prop(row) = value;
}

// The row index in cell when it names a row of target, else VD_MKNONE.
inline int vd_mkRowIn(const c4_View& target, int cell) {
  return cell >= 0 && cell < target.GetSize() ? cell : VD_MKNONE;
}

// A count cell (of list members, holders, references) clamped to what the
// view of the rows it counts can hold: no count exceeds that view's rows, and
// counting on from a clamped value cannot overflow.
inline int vd_mkCountIn(const c4_View& counted, int cell) {
  if (cell < 0) return 0;
  return cell > counted.GetSize() ? counted.GetSize() : cell;
}

// Whether the vertex row is in use and holds nodeID: what every member of
// nodeID's holder and detached chains is, so a chain link to any other row
// is damage.
inline bool vd_mkHoldsNode(const c4_View& vertices, int vertexID, int nodeID) {
  if (vertexID < 0 || vertexID >= vertices.GetSize()) return false;
  c4_RowRef v = vertices[vertexID];
  return (vd_mkFlags(v) & VD_RFINUSE) != 0 && static_cast<int>(vd_mkVertexType(v)) == VD_VTNODE &&
         static_cast<int>(vd_mkRow(v)) == nodeID;
}

// One walk along the rows of a view linked through one column. It borrows
// the view and the column and must not outlive them.
class vd_MetakitChain {
 public:
  vd_MetakitChain(const c4_View& view, const c4_IntProp& link)
      : view_(view), link_(link), stepsLeft_(view.GetSize()) {}
  // A walk that goes on where another stopped, with the steps it had left.
  vd_MetakitChain(const c4_View& view, const c4_IntProp& link, int stepsLeft)
      : view_(view), link_(link), stepsLeft_(stepsLeft) {}
  int StepsLeft() const { return stepsLeft_; }

  // The row a link cell read elsewhere (a chain head, a link saved before the
  // row changed) names, as the walk's next step.
  int Step(int cell) {
    if (--stepsLeft_ < 0) return VD_MKNONE;
    return vd_mkRowIn(view_, cell);
  }
  // The row after row on the chain.
  int Next(int row) { return Step(link_(view_[row])); }

 private:
  const c4_View& view_;
  const c4_IntProp& link_;
  int stepsLeft_;
};

// The rows of the chain from head (linked through link) that come after row,
// counted only until the chain reaches a row a second time; row -1 counts
// the whole chain, and a row not on the chain answers -1. A walk that steps from where it stood
// last keeps no count of its own, and with this one it goes round a damaged loop once instead of
// for ever. Linear in the chain's length, with no memory.
inline int vd_mkRowsAfter(const c4_View& view, const c4_IntProp& link, int head, int row) {
  auto next = [&](int r) { return vd_mkRowIn(view, link(view[r])); };
  head = vd_mkRowIn(view, head);
  if (head < 0) return row < 0 ? 0 : -1;
  // Brent's cycle finding: the loop's length, if any, then where it starts.
  int length = 1;  // distinct rows of a chain without a loop
  int power = 1, loop = 1;
  int tortoise = head, hare = next(head);
  while (hare >= 0 && hare != tortoise) {
    if (power == loop) {
      tortoise = hare;
      power *= 2;
      loop = 0;
    }
    hare = next(hare);
    ++loop;
    ++length;
  }
  int distinct = length;
  if (hare >= 0) {
    int start = 0;
    tortoise = hare = head;
    for (int i = 0; i < loop; ++i) hare = next(hare);
    while (tortoise != hare) {
      tortoise = next(tortoise);
      hare = next(hare);
      ++start;
    }
    distinct = start + loop;
  }
  if (row < 0) return distinct;
  int position = 0;
  for (int r = head; position < distinct; r = next(r), ++position)
    if (r == row) return distinct - position - 1;
  return -1;
}

#endif  // VD_METAKIT_LINKS_H
