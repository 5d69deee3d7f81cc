// Cutting the loops of a damaged file at open: every vertex list, parent
// record chain, holder chain and detached chain that comes back to a row it
// has passed is ended at its last distinct row. Walks that step from the row
// they handed out last keep no count, so only a chain without a loop lets
// them end. A sound file has no loop, and nothing of it is written.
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

void vd_MetakitStorageImpl::CutLoopingChains() {
  const int nodes = nodesView.GetSize();
  for (int node = 0; node < nodes; ++node) {
    if (!IsNodeInUse(node)) continue;
    c4_RowRef n = nodesView[node];
    CutLoop(verticesView, vd_mkNext, vd_mkFirstVertex(n));
    CutLoop(verticesView, vd_mkNextInParent, vd_mkDetachedVertices(n));
    CutLoop(parentsView, vd_mkNext, vd_mkParentID(n));
    vd_MetakitChain records(parentsView, vd_mkNext);
    for (int r = records.Step(vd_mkParentID(n)); r >= 0; r = records.Next(r))
      CutLoop(verticesView, vd_mkNextInParent, vd_mkVertexChain(parentsView[r]));
  }
}
