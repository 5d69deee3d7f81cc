// What the driver fuzzer and the damaged-rows test share: a small graph file
// made through the library, cell writes into its eight views through the
// Metakit layer (so damage reaches the graph rows, not the file encoding), and
// a bounded tour of the public interface over whatever file results. The tour
// only ever calls the library; every loop in it has a fixed step budget.
#ifndef VD_METAKIT_DAMAGE_TOUR_H
#define VD_METAKIT_DAMAGE_TOUR_H

#include <climits>
#include <string>
#include <vector>

#include "mk4.h"
#include "vandrel.h"
#include "vd_metakit_format.h"

namespace vd_graphtour {

inline constexpr const char* kDriver = "Metakit 2.4";

// The eight views of format 1.4, in the order the damage tables name them.
enum View {
  kNodes = 0,
  kVertices,
  kDoubles,
  kStrings,
  kBinary,
  kNames,
  kParents,
  kFormatRows,
  kViewCount
};
inline constexpr const char* kViews[kViewCount] = {
    VD_MKVIEW_NODES, VD_MKVIEW_VERTICES, VD_MKVIEW_DOUBLES, VD_MKVIEW_STRINGS,
    VD_MKVIEW_BYTES, VD_MKVIEW_NAMES,    VD_MKVIEW_PARENTS, VD_MKVIEW_FORMATROWS};

// The int column names of a view description "Name[a:I,b:D,...]".
inline std::vector<std::string> IntColumns(const char* description) {
  std::vector<std::string> columns;
  std::string text = description;
  size_t at = text.find('[') + 1;
  while (at < text.size()) {
    size_t end = text.find_first_of(",]", at);
    std::string column = text.substr(at, end - at);
    if (column.size() > 2 && column.compare(column.size() - 2, 2, ":I") == 0)
      columns.push_back(column.substr(0, column.size() - 2));
    at = end + 1;
  }
  return columns;
}

// One damaged cell: view, row, int column by name, value.
struct CellWrite {
  int view;
  int row;
  const char* column;
  int value;
};

// Writes cells of the file `name` through the Metakit layer and commits.
// Rows past the view's end are dropped by the layer, as the file is.
inline bool WriteCells(const char* name, const std::vector<CellWrite>& writes) {
  c4_Storage storage(name, 1);
  if (!storage.Strategy().IsValid()) return false;
  for (const CellWrite& write : writes) {
    c4_View view = storage.GetAs(kViews[write.view]);
    c4_IntProp column(write.column);
    column(view[write.row]) = write.value;
  }
  return storage.Commit(false);
}

// The seed graph: every value type, a node held twice by one parent and once
// by another, a grandchild, a detached vertex and free rows of every kind
// left by a collection. Committed and closed; false when it cannot be made.
inline bool MakeSeedGraph(const char* name) {
  vd_Storage storage(name, kDriver, VD_DEFAULTSTATE, VD_PERMALL);
  if (!storage.IsValid()) return false;
  vd_Node root;
  if (!storage.GetRootNode(root)) return false;
  int rank = 0;
  static const unsigned char kBytes[] = {1, 2, 3, 0, 5};
  root.AddVertex("int", VD_IOLAST, rank, 7);
  root.AddVertex("double", VD_IOLAST, rank, 2.5);
  root.AddVertex("string", VD_IOLAST, rank, "text");
  root.AddVertex("bytes", VD_IOLAST, rank, kBytes, int(sizeof kBytes));
  vd_Node child, grandchild, other;
  root.AddNode("child", VD_IOLAST, rank, child);
  root.AddVertex("again", VD_IOLAST, rank, child);
  root.AddNode("other", VD_IOLAST, rank, other);
  other.AddVertex("shared", VD_IOFIRST, rank, child);
  child.AddVertex("int", VD_IOLAST, rank, 1);
  child.AddVertex("string", VD_IOLAST, rank, "inner");
  child.AddNode("grand", VD_IOLAST, rank, grandchild);
  grandchild.AddVertex("double", VD_IOLAST, rank, -1.0);
  grandchild.AddVertex("up", VD_IOLAST, rank, root);
  // Garbage for the collector to free, so that free lists are not empty.
  vd_Node gone;
  root.AddNode("gone", VD_IOLAST, rank, gone);
  gone.AddVertex("string", VD_IOLAST, rank, "freed");
  gone.AddVertex("double", VD_IOLAST, rank, 9.0);
  gone = vd_Node();
  root.DetachVertex("gone");
  storage.DoGC();
  // A detached vertex that stays held while the file is written.
  vd_Vertex kept;
  root.AddVertexRef("kept", VD_IOLAST, rank, 3, kept);
  kept.Detach();
  return storage.Commit();
}

// Keeps reads from being dropped as unused.
struct Sink {
  unsigned long long sum = 0;
  void Take(long value) { sum = sum * 31 + static_cast<unsigned long>(value); }
  void Take(const char* text) {
    for (int i = 0; text != nullptr && text[i] != '\0' && i < 64; ++i) Take(text[i]);
  }
};

inline void TourValue(const vd_Vertex& vertex, Sink& sink) {
  int integer = 0;
  double real = 0;
  const char* text = nullptr;
  const void* bytes = nullptr;
  int length = 0;
  vd_Node node;
  vd_Value value;
  sink.Take(vertex.Get(integer) ? integer : -1);
  sink.Take(vertex.Get(real) ? static_cast<long>(real) : -1);
  if (vertex.Get(text)) sink.Take(text);
  if (vertex.Get(bytes, length) && bytes != nullptr && length > 0)
    sink.Take(static_cast<const unsigned char*>(bytes)[length - 1]);
  sink.Take(vertex.Get(node));
  sink.Take(vertex.Get(value));
}

// Reads of one vertex: value of each type, facts, neighbours.
inline void TourVertex(const vd_Vertex& vertex, Sink& sink) {
  TourValue(vertex, sink);
  sink.Take(vertex.Rank());
  sink.Take(vertex.CountWithName());
  sink.Take(vertex.TotalCountWithName());
  sink.Take(vertex.CountWithType());
  sink.Take(vertex.TotalCountWithType());
  sink.Take(vertex.IsDetached());
  sink.Take(vertex.Type());
  sink.Take(vertex.Name());
  int user = 0;
  sink.Take(vertex.GetUserData(user) ? user : -1);
  vd_Vertex near;
  sink.Take(vertex.Next(1, near));
  sink.Take(vertex.Prev(1, near));
  sink.Take(vertex.Next(3, near));
  vd_Node node;
  sink.Take(vertex.GetNode(node));
  vd_VertexUniqueID id;
  sink.Take(vertex.GetUniqueID(id));
}

// Reads of one node: every vertex by rank and by name, counts, parents.
inline void TourNode(const vd_Node& node, Sink& sink, std::vector<vd_Node>& found) {
  const int count = node.VertexCount();
  sink.Take(count);
  sink.Take(node.IsRoot());
  sink.Take(node.IsDetached());
  for (int rank = 0; rank <= count + 1 && rank <= 40; ++rank) {
    vd_Vertex vertex;
    if (node.GetVertexRefByRank(rank, vertex)) TourVertex(vertex, sink);
    vd_Value value;
    sink.Take(node.GetVertexByRank(rank, value));
    sink.Take(node.VertexTypeByRank(rank));
    const char* name = node.VertexName(rank);
    sink.Take(name);
    if (name != nullptr) {
      std::string copy = name;  // the next calls may move the name's row
      sink.Take(node.VertexRank(copy.c_str(), 1));
      sink.Take(node.VertexCountWithName(copy.c_str()));
      sink.Take(node.Exists(copy.c_str(), 2));
      vd_Vertex byName;
      if (node.GetVertexRef(copy.c_str(), 1, byName)) TourVertex(byName, sink);
      int integer = 0;
      sink.Take(node.GetVertex(copy.c_str(), integer));
      if (rank == 1) sink.Take(node.VertexCountWithValue(value));
    }
    vd_Node held;
    if (node.GetVertexByRank(rank, held) && found.size() < 64) found.push_back(held);
  }
  for (int type = VD_VTUNKNOWN; type <= VD_VTBINARY; ++type)
    sink.Take(node.VertexCountWithType(static_cast<vd_VertexType>(type)));
  const int parents = node.ParentCount();
  sink.Take(parents);
  sink.Take(node.OccurrenceCount());
  for (int nth = 0; nth <= parents + 1 && nth <= 16; ++nth) {
    vd_Node parent;
    if (!node.GetParent(nth, parent)) continue;
    sink.Take(node.OccurrenceCount(parent));
    sink.Take(node.ParentRank(parent));
    sink.Take(node.GetRankInParent(parent, 1));
    sink.Take(node.GetNameInParent(parent, 2));
    sink.Take(node.GetRankInParent(nth, 1));
    sink.Take(node.GetNameInParent(nth, 1));
    vd_Vertex holder;
    if (node.GetVertexRefFromParent(parent, 1, holder)) TourVertex(holder, sink);
    if (node.GetVertexRefFromParent(nth, 2, holder)) TourVertex(holder, sink);
  }
  int user = 0;
  sink.Take(node.GetUserData(user) ? user : -1);
  // Priming walks the whole list at once, and every later flush again.
  node.SetAdvisoryCachingPolicy(true, VD_CACHEBYNAME | VD_CACHEBYRANK);
  node.PreCache();
  sink.Take(node.VertexRank("int", 1));
}

// Walks a vertex visitor for at most `steps` steps, alternating its methods.
inline void WalkVertices(vd_VertexVisitor& visitor, int steps, Sink& sink) {
  vd_Vertex vertex;
  for (int step = 0; step < steps && !visitor.IsDone(); ++step) {
    switch (step % 3) {
      case 0:
        sink.Take(visitor.CurrentVertexAndAdvance(vertex));
        break;
      case 1:
        sink.Take(visitor.NextVertex(vertex));
        break;
      default:
        sink.Take(visitor.CurrentVertex(vertex));
        visitor.Advance();
    }
    if (vertex.IsValid()) sink.Take(vertex.Name());
  }
  sink.Take(visitor.IsValid());
}

inline void WalkNodes(vd_NodeVisitor& visitor, int steps, Sink& sink, std::vector<vd_Node>* found) {
  vd_Node node;
  for (int step = 0; step < steps && !visitor.IsDone(); ++step) {
    sink.Take(step % 2 == 0 ? visitor.CurrentNodeAndAdvance(node) : visitor.NextNode(node));
    if (node.IsValid()) {
      sink.Take(node.VertexCount());
      if (found != nullptr && found->size() < 64) found->push_back(node);
    }
  }
  sink.Take(visitor.IsValid());
}

// Every visitor kind over the storage and over the nodes found.
inline void TourVisitors(const vd_Storage& storage, const std::vector<vd_Node>& nodes, Sink& sink) {
  const int kSteps = 300;
  for (int choice = VD_DCDETACHED; choice <= VD_DCBOTH; ++choice) {
    vd_NodeVisitor nodesOf(storage, static_cast<vd_DetachChoice>(choice));
    WalkNodes(nodesOf, kSteps, sink, nullptr);
    vd_VertexVisitor all(storage, static_cast<vd_DetachChoice>(choice));
    WalkVertices(all, kSteps, sink);
  }
  vd_VertexVisitor named(storage, "int", VD_VTINT);
  WalkVertices(named, kSteps, sink);
  for (size_t i = 0; i < nodes.size() && i < 12; ++i) {
    const vd_Node& node = nodes[i];
    vd_VertexVisitor in(node);
    WalkVertices(in, kSteps, sink);
    vd_VertexVisitor filtered(node, "string", VD_VTSTRING);
    WalkVertices(filtered, kSteps, sink);
    vd_NodeVisitor parents(node);
    WalkNodes(parents, kSteps, sink, nullptr);
    for (int choice = VD_DCDETACHED; choice <= VD_DCBOTH; ++choice) {
      vd_VertexVisitor holders(node, vd_Node(), static_cast<vd_DetachChoice>(choice));
      WalkVertices(holders, kSteps, sink);
    }
    vd_Node parent;
    if (node.GetParent(1, parent)) {
      vd_VertexVisitor within(node, parent, VD_DCBOTH);
      WalkVertices(within, kSteps, sink);
    }
    vd_Vertex first;
    if (node.GetVertexRefByRank(1, first)) {
      vd_VertexVisitor from(first, true, false, VD_VMNODERANDOM);
      WalkVertices(from, kSteps, sink);
      vd_VertexVisitor fromVertex(first);
      WalkVertices(fromVertex, kSteps, sink);
      vd_NodeVisitor ofVertex(first);
      WalkNodes(ofVertex, kSteps, sink, nullptr);
    }
  }
}

// A few changes: adds of each kind, moves, renames, detaches, sets.
inline void TourChanges(const vd_Storage& storage, const vd_Node& root,
                        const std::vector<vd_Node>& nodes, Sink& sink) {
  int rank = 0;
  sink.Take(root.AddVertex("fuzz", VD_IOFIRST, rank, 11));
  rank = 2;
  sink.Take(root.AddVertex("fuzz", VD_IOAT, rank, "added"));
  rank = 1;
  sink.Take(root.AddVertex("fuzz", VD_IOAFTER, rank, 0.5));
  static const unsigned char kTourBytes[] = {4, 2};
  rank = 0;
  sink.Take(root.AddVertex("fuzz", VD_IOLAST, rank, kTourBytes, 2));
  vd_Node added;
  sink.Take(root.AddNode("fuzznode", VD_IOLAST, rank, added));
  for (size_t i = 0; i < nodes.size() && i < 6; ++i) {
    const vd_Node& node = nodes[i];
    rank = 0;
    sink.Take(node.AddVertex("held", VD_IOLAST, rank, root));
    vd_Vertex first, last;
    if (node.GetVertexRefByRank(1, first)) {
      sink.Take(node.MoveVertex(first, VD_IOLAST, 0));
      sink.Take(root.MoveVertex(first, VD_IOFIRST, 0));
      sink.Take(first.Set("now a string"));
      sink.Take(first.Rename("renamed"));
    }
    if (node.GetVertexRefByRank(node.VertexCount(), last) && first.IsValid())
      sink.Take(last.MoveVertex(first, VD_IOAFTER, 1));
    sink.Take(node.SetVertexByRank(2, 42));
    sink.Take(node.SetVertex("string", 1.5));
    sink.Take(node.DetachVertexByRank(1));
    sink.Take(node.DetachFirstVertexWithNode(root));
    if (i == 2) sink.Take(node.Detach());
  }
  vd_Node detached;
  if (storage.CreateDetachedNode(detached)) {
    sink.Take(detached.AddVertex("x", VD_IOLAST, rank, 1));
    sink.Take(root.AddVertex("attach", VD_IOLAST, rank, detached));
  }
}

// The whole tour of one open: reads, visitors, a collection, changes, commit.
inline void TourStorage(const vd_Storage& storage, Sink& sink, bool change) {
  vd_Node root;
  if (!storage.GetRootNode(root)) return;
  std::vector<vd_Node> nodes;
  nodes.push_back(root);
  for (size_t i = 0; i < nodes.size() && i < 24; ++i) {
    const vd_Node node = nodes[i];
    TourNode(node, sink, nodes);
  }
  vd_NodeVisitor everyNode(storage, VD_DCBOTH);
  WalkNodes(everyNode, 100, sink, &nodes);
  TourVisitors(storage, nodes, sink);
  for (int space = VD_SPNODE; space <= VD_SPBINARY; ++space) {
    int value = 0;
    sink.Take(storage.GetStatistic(static_cast<vd_Space>(space), VD_SSUSED, value));
  }
  storage.DoGC();
  if (!change) return;
  TourChanges(storage, root, nodes, sink);
  storage.DoGC();
  TourNode(root, sink, nodes);
  sink.Take(storage.Commit());
}

// Opens the file, tours it with changes, closes it, reopens it and tours it
// again without changes. Returns the sink's sum.
inline unsigned long long TourFile(const char* name) {
  Sink sink;
  {
    vd_Storage storage(name, kDriver);
    if (storage.IsValid()) TourStorage(storage, sink, true);
  }
  {
    vd_Storage storage(name, kDriver);
    if (storage.IsValid()) TourStorage(storage, sink, false);
  }
  return sink.sum;
}

}  // namespace vd_graphtour

#endif  // VD_METAKIT_DAMAGE_TOUR_H
