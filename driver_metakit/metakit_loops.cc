// Cutting the loops of a damaged file where walks meet them: every vertex
// list, parent record chain, holder chain and detached chain of a node that
// comes back to a row it has passed is ended at its last distinct row, the
// first time a walk that steps from the row it handed out last (and so keeps
// no count) goes along it: a walk of the node's list cuts the list, a walk
// of its parents or holders all of the node's chains. Only a chain without a loop
// lets such a walk end. A sound file has no loop, and nothing of it is
// written; cutting only ends chains, so it never makes a new loop.
#include <vector>

#include "metakit_links.h"
#include "vd_metakit_format.h"
#include "vd_metakit_storage.h"

namespace {

// Ends the chain from head at its last distinct row when it loops.
void CutLoop(c4_View& view, const c4_IntProp& link, int head) {
  const int distinct = vd_mkRowsAfter(view, link, head, -1);
  if (distinct == 0) return;
  int last = head;
  for (int i = 1; i < distinct; ++i) last = vd_mkRowIn(view, link(view[last]));
  if (vd_mkRowIn(view, link(view[last])) >= 0) link(view[last]) = VD_MKNONE;
}

}  // namespace

namespace {

// Whether the chain from head ends (reaches no row) within `steps` steps.
bool EndsWithin(const c4_View& view, const c4_IntProp& link, int head, int steps) {
  for (int r = vd_mkRowIn(view, head); r >= 0; r = vd_mkRowIn(view, link(view[r])))
    if (--steps < 0) return false;
  return true;
}

// Marks node in marks, sized to the node rows on first use; false when it
// was marked already or is no node row.
bool MarkFirstUse(std::vector<bool>& marks, int node, int rows) {
  if (node < 0 || node >= rows) return false;
  if (static_cast<size_t>(node) < marks.size() && marks[node]) return false;
  if (static_cast<size_t>(node) >= marks.size()) marks.resize(static_cast<size_t>(rows), false);
  marks[node] = true;
  return true;
}

}  // namespace

void vd_MetakitStorageImpl::CutListLoopOf(int node) {
  if (!MarkFirstUse(listLoopsCut, node, nodesView.GetSize()) || !IsNodeInUse(node)) return;
  c4_RowRef n = nodesView[node];
  // A sound list ends after its count of vertices: one pass over it tells,
  // and only a list that does not end by then is looked at for a loop.
  const int first = vd_mkFirstVertex(n);
  if (EndsWithin(verticesView, vd_mkNext, first, DriverVertexCount(node))) return;
  NoteLinksChanged();
  CutLoop(verticesView, vd_mkNext, first);
}

void vd_MetakitStorageImpl::CutLoopsOf(int node) {
  if (!MarkFirstUse(loopsCut, node, nodesView.GetSize())) return;
  CutListLoopOf(node);
  if (!IsNodeInUse(node)) return;
  NoteLinksChanged();
  c4_RowRef n = nodesView[node];
  CutLoop(verticesView, vd_mkNextInParent, vd_mkDetachedVertices(n));
  CutLoop(parentsView, vd_mkNext, vd_mkParentID(n));
  vd_MetakitChain records(parentsView, vd_mkNext);
  for (int r = records.Step(vd_mkParentID(n)); r >= 0; r = records.Next(r))
    CutLoop(verticesView, vd_mkNextInParent, vd_mkVertexChain(parentsView[r]));
}
