// Collection of what a change cut off. A full pass (metakit_gc.cc) leaves
// every row in use reachable from the root and from what objects hold. From
// then on a row can become unreachable only below a cut: a holder link
// removed, a node or vertex detached, an object gone, the root moved, or a
// row made that nothing has come to hold. Each of those notes its node or
// vertex here; an automatic collection examines only the nodes below the
// cuts. A node there is alive when a walk up its parent records meets the
// root, a node object or a held vertex. The dead nodes, and their unheld
// vertices, are what a full pass would free. They are freed with the same
// calls in the same order, the free lists are relinked in ascending order as
// a full pass rebuilds them, and detection looks at the noted rows in
// ascending order.
// Anything that does not fit (a sign of damage) makes the pass fall back to a
// full one, having changed nothing.
#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <vector>

#include "metakit_links.h"
#include "metakit_paged_array.h"
#include "metakit_row_set.h"
#include "vd_metakit_format.h"
#include "vd_metakit_storage.h"

struct vd_MetakitCutOff {
  // Nothing unreachable but below the noted cuts.
  bool clean = false;
  // Free-row sets of the node, vertex, parent and value views, kept from the
  // first full pass on; the rows pushed or grown since the lists were last in
  // ascending order.
  bool indexed = false;
  bool fullSweep = false;  // a full pass rebuilds the lists itself
  // A cut-off pass is running: what it changes is noted even once the notes
  // have grown too many, since it relinks and reports from them. No pass
  // runs inside another: callbacks run only once a collection is over.
  bool inPass = false;
  bool Noting() const { return clean || inPass; }
  vd_MetakitRowSet freeNodes, freeVertices, freeParents;
  std::vector<int> touchedNodes, touchedVertices, touchedParents;
  // The value views' lists: a full pass rebuilds them in ascending order too.
  vd_MetakitRowSet freeValues[4];
  std::vector<int> touchedValues[4];
  // Cuts since the last pass, and rows whose detach state may be reported.
  std::vector<int> nodes, vertices;
  std::vector<int> detectNodes, detectVertices;
  int root = -1;  // the root node at the last pass
  // Scratch of one pass.
  vd_MetakitPagedArray<uint8_t, 0> nodeState;  // kAlive, kDead, kListed
  std::vector<int> stateSet;       // nodes whose state is not 0
  std::vector<int> deadNodes, deadVertices;
  vd_MetakitPagedArray<uint32_t, 0> seen;  // by node: the walk that saw it
  vd_MetakitPagedArray<int, -1> via;       // by node seen: the child it was reached from
  uint32_t walk = 0;
  // A node on the way up: the parent record of it taken last and the steps
  // left to its chain, once the node has been looked at.
  struct Step {
    int node, record, stepsLeft;
    bool looked;
  };
  std::vector<Step> stack;
  std::vector<int> visited;
};

void vd_MetakitCutOffDeleter::operator()(vd_MetakitCutOff* cutOff) const { delete cutOff; }

namespace {

constexpr uint8_t kAlive = 1;
constexpr uint8_t kDead = 2;
constexpr uint8_t kListed = 4;  // dead, and its vertices looked at

// Notes beyond this many per row of the view cost more to examine than a
// full pass: the next collection is full instead.
bool Overflows(const std::vector<int>& notes, int rows) {
  return notes.size() > 4096 + static_cast<size_t>(rows);
}

// Cuts and objects gone are noted up to an eighth of the view's rows: a walk
// that makes and drops an object for every vertex would otherwise hold a note
// (8 bytes) for every row until the next collection.
bool TooManyCuts(const std::vector<int>& notes, int rows) {
  return notes.size() > 4096 + static_cast<size_t>(rows) / 8;
}

// Once the next collection is known to be full, the notes it would drop go now
// (not while a pass runs: it relinks and reports from them).
void DropCutNotes(vd_MetakitCutOff* c) {
  if (c->inPass) return;
  std::vector<int>().swap(c->nodes);
  std::vector<int>().swap(c->vertices);
  std::vector<int>().swap(c->detectNodes);
  std::vector<int>().swap(c->detectVertices);
}

// The place of a value view's list in freeValues (the order of
// VD_MKVALUEFREELISTS), or -1.
int ValueListIndex(int freeListRow) {
  for (int i = 0; i < 4; ++i)
    if (VD_MKVALUEFREELISTS[i] == freeListRow) return i;
  return -1;
}

}  // namespace

// ---- Notes ----------------------------------------------------------------

void vd_MetakitStorageImpl::NoteCutNode(int nodeID) {
  vd_MetakitCutOff* c = cutOff.get();
  if (c == nullptr || !c->Noting() || nodeID < 0) return;
  c->nodes.push_back(nodeID);
  c->detectNodes.push_back(nodeID);
  if (TooManyCuts(c->nodes, nodesView.GetSize())) {
    c->clean = false;
    DropCutNotes(c);
  }
}

void vd_MetakitStorageImpl::NoteCutVertex(int vertexID) {
  vd_MetakitCutOff* c = cutOff.get();
  if (c == nullptr || !c->Noting() || vertexID < 0) return;
  c->vertices.push_back(vertexID);
  c->detectVertices.push_back(vertexID);
  if (TooManyCuts(c->vertices, verticesView.GetSize())) {
    c->clean = false;
    DropCutNotes(c);
  }
}

void vd_MetakitStorageImpl::DriverNodeObjectGone(int nodeID) try {
  NoteCutNode(nodeID);
} catch (const std::bad_alloc&) {
  OutOfMemory();
}

void vd_MetakitStorageImpl::DriverVertexObjectGone(int vertexID) try {
  NoteCutVertex(vertexID);
} catch (const std::bad_alloc&) {
  OutOfMemory();
}

namespace {

// The collector's set of free rows of a list and the rows it saw change.
struct FreeRowNotes {
  vd_MetakitRowSet* set = nullptr;
  std::vector<int>* touched = nullptr;
};

FreeRowNotes FreeRowNotesOf(vd_MetakitCutOff& c, int freeListRow) {
  switch (freeListRow) {
    case VD_FRFREENODES:
      return {&c.freeNodes, &c.touchedNodes};
    case VD_FRFREEVERTICES:
      return {&c.freeVertices, &c.touchedVertices};
    case VD_FRFREEPARENTS:
      return {&c.freeParents, &c.touchedParents};
    default: {
      const int i = ValueListIndex(freeListRow);
      if (i < 0) return {};
      return {&c.freeValues[i], &c.touchedValues[i]};
    }
  }
}

}  // namespace

void vd_MetakitStorageImpl::CutOffRows::RowFreed(int freeListRow, int row) {
  vd_MetakitCutOff* c = storage.cutOff.get();
  if (c == nullptr || !c->indexed) return;
  const FreeRowNotes notes = FreeRowNotesOf(*c, freeListRow);
  if (notes.set == nullptr) return;
  notes.set->Insert(row);
  if (c->fullSweep || !c->Noting()) return;
  notes.touched->push_back(row);
  if (Overflows(*notes.touched, storage.FreeListView(freeListRow).GetSize())) c->clean = false;
}

void vd_MetakitStorageImpl::CutOffRows::RowTaken(int freeListRow, int row) {
  vd_MetakitCutOff* c = storage.cutOff.get();
  if (c == nullptr || !c->indexed) return;
  const FreeRowNotes notes = FreeRowNotesOf(*c, freeListRow);
  if (notes.set != nullptr) notes.set->Erase(row);
}

// ---- Full passes ------------------------------------------------------------

void vd_MetakitStorageImpl::BeginFullPass() {
  if (!cutOff) cutOff.reset(new (std::nothrow) vd_MetakitCutOff());
  vd_MetakitCutOff* c = cutOff.get();
  if (c == nullptr) return;
  // Whatever was noted is looked at by this pass; changes made by its event
  // callbacks are noted anew.
  c->nodes.clear();
  c->vertices.clear();
  c->detectNodes.clear();
  c->detectVertices.clear();
  c->root = FormatRow(VD_FRROOTNODE);
  c->fullSweep = true;
}

void vd_MetakitStorageImpl::EndFullSweep() {
  vd_MetakitCutOff* c = cutOff.get();
  if (c == nullptr) return;
  c->fullSweep = false;
  if (!c->indexed) {
    c->freeNodes.Clear();
    c->freeVertices.Clear();
    c->freeParents.Clear();
    c->freeNodes.Reserve(nodesView.GetSize());
    c->freeVertices.Reserve(verticesView.GetSize());
    c->freeParents.Reserve(parentsView.GetSize());
    for (int n = 0; n < nodesView.GetSize(); ++n)
      if (!IsNodeInUse(n)) c->freeNodes.Insert(n);
    for (int v = 0; v < verticesView.GetSize(); ++v)
      if (!IsVertexInUse(v)) c->freeVertices.Insert(v);
    for (int r = 0; r < parentsView.GetSize(); ++r)
      if (!(vd_mkFlags(parentsView[r]) & VD_MKROWINUSE)) c->freeParents.Insert(r);
    for (int i = 0; i < 4; ++i) {
      c4_View& view = FreeListView(VD_MKVALUEFREELISTS[i]);
      c->freeValues[i].Clear();
      c->freeValues[i].Reserve(view.GetSize());
      for (int r = 0; r < view.GetSize(); ++r)
        if (!IsRowInUse(view, r)) c->freeValues[i].Insert(r);
    }
    c->indexed = true;
  }
  c->touchedNodes.clear();
  c->touchedVertices.clear();
  c->touchedParents.clear();
  for (std::vector<int>& touched : c->touchedValues) touched.clear();
  c->clean = !fullCollectionsOnly;
}

// ---- A pass over what was cut off -------------------------------------------

void vd_MetakitStorageImpl::BeginNotingAtOpen() {
  cutOff.reset(new (std::nothrow) vd_MetakitCutOff());
  vd_MetakitCutOff* c = cutOff.get();
  if (c == nullptr) return;
  c->clean = true;
  c->root = FormatRow(VD_FRROOTNODE);
}

bool vd_MetakitStorageImpl::IndexFreeLists() {
  // The free rows of each view are the rows of its free list (a full pass
  // leaves every free row on it, and the allocator keeps it so), read by
  // walking the list rather than every row. All of them are relinked by the
  // first pass, which so leaves each list ascending as a full pass does. A
  // list that names a row in use, leaves its view or loops is damage: a full
  // pass rebuilds it instead.
  vd_MetakitCutOff* c = cutOff.get();
  struct List {
    int freeListRow;
    vd_MetakitRowSet* set;
    std::vector<int>* touched;
  };
  const List lists[] = {{VD_FRFREENODES, &c->freeNodes, &c->touchedNodes},
                        {VD_FRFREEVERTICES, &c->freeVertices, &c->touchedVertices},
                        {VD_FRFREEPARENTS, &c->freeParents, &c->touchedParents},
                        {VD_MKVALUEFREELISTS[0], &c->freeValues[0], &c->touchedValues[0]},
                        {VD_MKVALUEFREELISTS[1], &c->freeValues[1], &c->touchedValues[1]},
                        {VD_MKVALUEFREELISTS[2], &c->freeValues[2], &c->touchedValues[2]},
                        {VD_MKVALUEFREELISTS[3], &c->freeValues[3], &c->touchedValues[3]}};
  for (const List& list : lists) {
    const c4_View& view = FreeListView(list.freeListRow);
    list.set->Clear();
    list.set->Reserve(view.GetSize());
    for (int r = FormatRow(list.freeListRow); r != VD_MKNONE; r = vd_mkNext(view[r])) {
      if (r < 0 || r >= view.GetSize() || IsRowInUse(view, r) || list.set->Contains(r)) {
        c->clean = false;
        return false;
      }
      list.set->Insert(r);
      list.touched->push_back(r);
    }
  }
  c->indexed = true;
  return true;
}

bool vd_MetakitStorageImpl::CollectCutOff() {
  vd_MetakitCutOff* c = cutOff.get();
  if (c == nullptr || !c->clean || fullCollectionsOnly) return false;
  if (!c->indexed && !IndexFreeLists()) return false;
  const int root = FormatRow(VD_FRROOTNODE);
  std::vector<int> nodes;
  std::vector<int> vertices;
  nodes.swap(c->nodes);
  vertices.swap(c->vertices);
  if (c->root != root) nodes.push_back(c->root);  // no longer a root
  const int nodeRows = nodesView.GetSize();
  if (c->nodeState.size() < static_cast<size_t>(nodeRows)) {
    c->nodeState.resize(static_cast<size_t>(nodeRows));
    c->seen.resize(static_cast<size_t>(nodeRows));
    c->via.resize(static_cast<size_t>(nodeRows));
  }
  c->inPass = true;
  bool found = FindCutOff(nodes, vertices);
  if (found) {
    c->root = root;
    SweepCutOff();
    RelinkFreeLists();
  }
  for (int n : c->stateSet) c->nodeState[static_cast<size_t>(n)] = 0;
  c->stateSet.clear();
  c->deadNodes.clear();
  c->deadVertices.clear();
  if (!found) {
    c->inPass = false;
    return false;
  }
  ++cutOffPasses;
  DetectCutOff();
  c->inPass = false;
  return true;
}

bool vd_MetakitStorageImpl::FindCutOff(std::vector<int>& nodes, const std::vector<int>& vertices) {
  vd_MetakitCutOff* c = cutOff.get();
  const int root = FormatRow(VD_FRROOTNODE);
  // Lists do not share vertices and each dead node's is walked once, so only
  // a vertex noted twice comes twice: SweepCutOff drops the repeats.
  auto deadVertex = [&](int v) { c->deadVertices.push_back(v); };
  auto setState = [&](int n, uint8_t bits) {
    uint8_t& s = c->nodeState[static_cast<size_t>(n)];
    if (s == 0) c->stateSet.push_back(n);
    s |= bits;
  };
  // A vertex in a node lives or dies with it; one in none dies unheld. The
  // node either holds may have lost its last root with the vertex's object.
  for (int v : vertices) {
    if (!IsVertexInUse(v) || IsReferencedVertex(v)) continue;
    c4_RowRef row = verticesView[v];
    if (static_cast<int>(vd_mkVertexType(row)) == VD_VTNODE) nodes.push_back(vd_mkRow(row));
    if (static_cast<int>(vd_mkNodeID(row)) == -1) deadVertex(v);
  }
  while (!nodes.empty()) {
    int n = nodes.back();
    nodes.pop_back();
    if (!IsNodeInUse(n)) continue;
    if (c->nodeState.Get(static_cast<size_t>(n)) & kListed) continue;
    if (ReachedFromRoots(n, root)) continue;
    setState(n, kDead | kListed);
    c->deadNodes.push_back(n);
    vd_MetakitChain list(verticesView, vd_mkNext);
    for (int v = list.Step(vd_mkFirstVertex(nodesView[n])); v >= 0; v = list.Next(v)) {
      if (!IsVertexInUse(v)) return false;  // a full pass knows what to do
      if (IsReferencedVertex(v)) continue;
      deadVertex(v);
      c4_RowRef row = verticesView[v];
      if (static_cast<int>(vd_mkVertexType(row)) == VD_VTNODE) nodes.push_back(vd_mkRow(row));
    }
  }
  // Every node found unreachable lies below a cut; one that does not means
  // the parent records and the lists disagree.
  for (int n : c->stateSet) {
    uint8_t s = c->nodeState.Get(static_cast<size_t>(n));
    if ((s & kDead) && !(s & kListed)) return false;
  }
  return true;
}

bool vd_MetakitStorageImpl::ReachedFromRoots(int nodeID, int root) {
  vd_MetakitCutOff* c = cutOff.get();
  uint8_t state = c->nodeState.Get(static_cast<size_t>(nodeID));
  if (state & kAlive) return true;
  if (state & kDead) return false;
  if (++c->walk == 0) {
    c->seen.Reset();
    c->walk = 1;
  }
  c->stack.clear();
  c->visited.clear();
  c->stack.push_back({nodeID, VD_MKNONE, 0, false});
  c->seen[static_cast<size_t>(nodeID)] = c->walk;
  c->via[static_cast<size_t>(nodeID)] = -1;
  int top = -1;  // where the walk met a root
  // Depth first, each node's holders taken one at a time in the order they
  // came to hold it: in a graph built top down the first leads straight up,
  // and a further holder is read only when the way up the ones before it
  // met no root.
  while (!c->stack.empty()) {
    vd_MetakitCutOff::Step& step = c->stack.back();
    const int n = step.node;
    if (!step.looked) {
      uint8_t s = c->nodeState.Get(static_cast<size_t>(n));
      if (n == root || (s & kAlive) || IsReferencedNode(n)) {
        top = n;
        break;
      }
      if (s & kDead) {  // all it hangs from is unreachable
        c->stack.pop_back();
        continue;
      }
      c->visited.push_back(n);
      step.looked = true;
      vd_MetakitChain records(parentsView, vd_mkNext);
      step.record = records.Step(vd_mkParentID(nodesView[n]));
      step.stepsLeft = records.StepsLeft();
    } else {
      vd_MetakitChain records(parentsView, vd_mkNext, step.stepsLeft);
      step.record = records.Next(step.record);
      step.stepsLeft = records.StepsLeft();
    }
    if (step.record < 0) {
      c->stack.pop_back();
      continue;
    }
    int parent = vd_mkNodeID(parentsView[step.record]);
    if (!IsNodeInUse(parent) || parent >= static_cast<int>(c->seen.size()) ||
        c->seen.Get(static_cast<size_t>(parent)) == c->walk)
      continue;
    c->seen[static_cast<size_t>(parent)] = c->walk;
    c->via[static_cast<size_t>(parent)] = n;
    c->stack.push_back({parent, VD_MKNONE, 0, false});
  }
  // Every node visited leads down to nodeID, so a held vertex holding any of
  // them reaches it too; looked for only when the parents did not.
  bool reached = top >= 0;
  for (size_t i = 0; !reached && i < c->visited.size(); ++i) {
    int n = c->visited[i];
    top = n;
    vd_MetakitChain detached(verticesView, vd_mkNextInParent);
    for (int v = detached.Step(vd_mkDetachedVertices(nodesView[n])); v >= 0 && !reached;
         v = detached.Next(v))
      reached = IsReferencedVertex(v);
    vd_MetakitChain records(parentsView, vd_mkNext);
    for (int r = records.Step(vd_mkParentID(nodesView[n])); r >= 0 && !reached;
         r = records.Next(r)) {
      vd_MetakitChain holders(verticesView, vd_mkNextInParent);
      for (int v = holders.Step(vd_mkVertexChain(parentsView[r])); v >= 0 && !reached;
           v = holders.Next(v))
        reached = IsReferencedVertex(v);
    }
  }
  auto setState = [&](int n, uint8_t bits) {
    uint8_t& s = c->nodeState[static_cast<size_t>(n)];
    if (s == 0) c->stateSet.push_back(n);
    s |= bits;
  };
  if (reached) {
    // The way down from the root met is alive too: later walks stop on it,
    // so nodes noted along one long chain cost one walk up it, not one each.
    for (int n = top; n >= 0; n = c->via.Get(static_cast<size_t>(n))) setState(n, kAlive);
  } else {
    for (int n : c->visited) setState(n, kDead);
  }
  return reached;
}

void vd_MetakitStorageImpl::SweepCutOff() {
  vd_MetakitCutOff* c = cutOff.get();
  std::sort(c->deadVertices.begin(), c->deadVertices.end(), [](int a, int b) { return a > b; });
  c->deadVertices.erase(std::unique(c->deadVertices.begin(), c->deadVertices.end()),
                        c->deadVertices.end());
  std::sort(c->deadNodes.begin(), c->deadNodes.end(), [](int a, int b) { return a > b; });
  auto dead = [&](int n) { return (c->nodeState.Get(static_cast<size_t>(n)) & kDead) != 0; };
  // As a full pass's sweep: values, then nodes, then vertices, each from
  // the highest row down.
  for (int v : c->deadVertices) {
    c4_RowRef row = verticesView[v];
    if (static_cast<int>(vd_mkVertexType(row)) != VD_VTNODE) {
      ReleaseVertexValue(v);
      continue;
    }
    int child = vd_mkRow(row);
    if (IsNodeInUse(child) && !dead(child))
      RemoveParentLinkNotify(child, vd_mkNodeID(row), v, false);
  }
  std::vector<int> freedParents;
  for (int n : c->deadNodes) {
    c4_RowRef node = nodesView[n];
    vd_MetakitChain records(parentsView, vd_mkNext);
    for (int r = records.Step(vd_mkParentID(node)); r >= 0; r = records.Next(r)) {
      vd_mkFlags(parentsView[r]) = 0;
      freedParents.push_back(r);
    }
    vd_MetakitChain list(verticesView, vd_mkNext);
    int v = list.Step(vd_mkFirstVertex(node));
    while (v >= 0) {
      int next = vd_mkNext(verticesView[v]);
      if (IsReferencedVertex(v)) {
        DetachSurvivor(v, n);
        NoteCutVertex(v);
      } else {
        vd_mkNodeID(verticesView[v]) = -1;
      }
      v = list.Step(next);
    }
  }
  // The rows go on the free lists when those are relinked.
  for (int n : c->deadNodes) {
    --statistics[VD_SPNODE][VD_SSUSED];
    ++statistics[VD_SPNODE][VD_SSFREED];
    c->freeNodes.Insert(n);
    c->touchedNodes.push_back(n);
  }
  for (int r : freedParents) {
    c->freeParents.Insert(r);
    c->touchedParents.push_back(r);
  }
  for (int v : c->deadVertices) {
    --statistics[VD_SPVERTEX][VD_SSUSED];
    ++statistics[VD_SPVERTEX][VD_SSFREED];
    c->freeVertices.Insert(v);
    c->touchedVertices.push_back(v);
  }
}

void vd_MetakitStorageImpl::RelinkFreeLists() {
  vd_MetakitCutOff* c = cutOff.get();
  // A free row reads as a full pass leaves it: flags 0 and the next free
  // row above it (node rows without links, parent records without count);
  // the free row below it links to it.
  auto relink = [&](int freeListRow, vd_MetakitRowSet& set, std::vector<int>& touched) {
    c4_View& view = FreeListView(freeListRow);
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    for (int r : touched) {
      if (!set.Contains(r) || r >= view.GetSize()) continue;
      MarkFreeRow(freeListRow, r, set.Next(r));
      int below = set.Previous(r);
      if (below >= 0) vd_mkSetCell(vd_mkNext, view[below], r);
    }
    touched.clear();
    RelinkFrom(freeListRow, set.Next(-1));
  };
  relink(VD_FRFREENODES, c->freeNodes, c->touchedNodes);
  relink(VD_FRFREEPARENTS, c->freeParents, c->touchedParents);
  relink(VD_FRFREEVERTICES, c->freeVertices, c->touchedVertices);
  for (int i = 0; i < 4; ++i)
    relink(VD_MKVALUEFREELISTS[i], c->freeValues[i], c->touchedValues[i]);
}

void vd_MetakitStorageImpl::DetectCutOff() {
  // In ascending order, as a full pass scans. Nothing is noted meanwhile:
  // what detection reports reaches callbacks once the collection is over.
  auto detect = [&](std::vector<int>& noted, bool nodes) {
    std::vector<int> rows;
    rows.swap(noted);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (int row : rows) {
      if (nodes)
        DetectDetachedNode(row);
      else
        DetectDetachedVertex(row);
    }
  };
  detect(cutOff->detectNodes, true);
  detect(cutOff->detectVertices, false);
}
