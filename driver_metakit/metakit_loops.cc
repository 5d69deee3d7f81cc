// Cutting the loops of a damaged file where walks meet them: every vertex
// list, parent record chain, holder chain and detached chain of a node that
// comes back to a row it has passed is ended at its last distinct row, the
// first time a walk that steps from the row it handed out last (and so keeps
// no count) goes along one of the node's chains. Only a chain without a loop
// lets such a walk end. A sound file has no loop, and nothing of it is
// written; cutting only ends chains, so it never makes a new loop.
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

void vd_MetakitStorageImpl::CutLoopsOf(int node) {
  if (node < 0 || node >= nodesView.GetSize()) return;
  if (static_cast<size_t>(node) < loopsCut.size() && loopsCut[node]) return;
  if (static_cast<size_t>(node) >= loopsCut.size())
    loopsCut.resize(static_cast<size_t>(nodesView.GetSize()), false);
  loopsCut[node] = true;
  if (!IsNodeInUse(node)) return;
  NoteLinksChanged();
  c4_RowRef n = nodesView[node];
  CutLoop(verticesView, vd_mkNext, vd_mkFirstVertex(n));
  CutLoop(verticesView, vd_mkNextInParent, vd_mkDetachedVertices(n));
  CutLoop(parentsView, vd_mkNext, vd_mkParentID(n));
  vd_MetakitChain records(parentsView, vd_mkNext);
  for (int r = records.Step(vd_mkParentID(n)); r >= 0; r = records.Next(r))
    CutLoop(verticesView, vd_mkNextInParent, vd_mkVertexChain(parentsView[r]));
}
