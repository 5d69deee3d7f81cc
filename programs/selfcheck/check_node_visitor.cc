// check_node_visitor.cc: the vd_NodeVisitor group (nodevisitor1, 2, 5, 6, 7,
// 8, 9): a graph of 513 attached nodes is walked by visitors made from or set
// to a storage, a node or a vertex; each visits every node exactly once, a
// set visitor starts afresh, and deleting the storage ends a walk.
#include <cstdio>
#include <functional>

#include "selfcheck.h"

namespace {

const int kChildren = 256;
const int kNodes = 1 + 2 * kChildren;  // the root, children, grandchildren
// Bounds a walk to the end, so that a visitor that never ends fails.
const int kWalkLimit = 4 * kNodes;

// The storage, its root, the last child and the last vertex "f" added.
struct Graph {
  vd_Storage storage;
  vd_Node root;
  vd_Node lastChild;
  vd_Vertex lastVertex;
};

// Builds the 513 nodes. withVertex: children "f" holding "f" grandchildren
// made by AddNodeRef, else children "foo" holding "v" grandchildren.
int BuildGraph(const CheckReport& check, bool withVertex, Graph& graph) {
  if (!OpenFreshStorage("foo.db", graph.storage)) return check.Fail("0");
  if (!graph.storage.IsValid()) return check.Fail("1");
  if (!graph.storage.GetRootNode(graph.root) || !graph.root.IsValid() || !graph.root.IsRoot()) {
    return check.Fail("2");
  }
  for (int i = 0; i < kChildren; ++i) {
    int rank = 0;
    vd_Node child;
    vd_Node grandchild;
    if (withVertex) {
      if (!graph.root.AddNode("f", VD_IOLAST, rank, child)) {
        return check.FailAt("3.1", i);
      }
      if (!child.IsValid()) return check.FailAt("3.2", i);
      if (!child.AddNodeRef("f", VD_IOLAST, rank, grandchild, graph.lastVertex)) {
        return check.FailAt("3.3", i);
      }
    } else {
      if (!graph.root.AddNode("foo", VD_IOLAST, rank, child) || !child.IsValid() ||
          child.IsDetached()) {
        return check.FailAt("3.1", i);
      }
      if (!graph.root.IsValid()) return check.FailAt("3.2", i);
      if (!child.AddNode("v", VD_IOLAST, rank, grandchild)) {
        return check.FailAt("3.3", i);
      }
    }
    if (!grandchild.IsValid()) return check.FailAt("3.4", i);
    graph.lastChild = child;
  }
  return 0;
}

// Up to maxSteps times CurrentNode then NextNode, stopping when the visitor
// is done or CurrentNode fails; the number of nodes visited.
int Walk(vd_NodeVisitor& visitor, int maxSteps) {
  vd_Node node;
  int steps = 0;
  while (steps < maxSteps && !visitor.IsDone()) {
    if (!visitor.CurrentNode(node)) break;
    visitor.NextNode(node);
    ++steps;
  }
  return steps;
}

bool WalkNotDone(vd_NodeVisitor& visitor, int steps) {
  return Walk(visitor, steps) == steps && !visitor.IsDone();
}

bool WalkToDone(vd_NodeVisitor& visitor, int maxSteps, int expected) {
  return Walk(visitor, maxSteps) == expected && visitor.IsDone();
}

int Label(const CheckReport& check, int step) {
  char label[16];
  std::snprintf(label, sizeof label, "%d", step);
  return check.Fail(label);
}

// A full visit of the 513 nodes, from the label step on: 256, 256 and one
// last step to the end (threeWalks), or 256 and 257.
int FullyVisited(const CheckReport& check, vd_NodeVisitor& visitor, bool threeWalks, int& step) {
  if (!WalkNotDone(visitor, kChildren)) return Label(check, step);
  ++step;
  if (threeWalks) {
    if (!WalkNotDone(visitor, kChildren)) return Label(check, step);
    ++step;
    if (!WalkToDone(visitor, kWalkLimit, 1)) return Label(check, step);
  } else {
    if (!WalkToDone(visitor, kChildren + 1, kChildren + 1)) {
      return Label(check, step);
    }
  }
  ++step;
  return 0;
}

// The restarts of nodevisitor2, 6 and 8, from the label step on: set sets a
// visitor afresh from the graph, setEmpty from an empty handle.
int RestartsAndComparisons(const CheckReport& check, Graph& graph, vd_NodeVisitor& a,
                           bool threeWalks, int step,
                           const std::function<bool(vd_NodeVisitor&)>& set,
                           const std::function<bool(vd_NodeVisitor&)>& setEmpty) {
  vd_NodeVisitor b;
  if (!set(a)) return Label(check, step);
  if (!set(b)) return Label(check, ++step);
  if (!b.IsValid()) return Label(check, ++step);
  if (b != a) return Label(check, ++step);
  if (!WalkNotDone(b, kChildren)) return Label(check, ++step);
  if (a == b) return Label(check, ++step);
  ++step;
  if (threeWalks) {
    int steps = Walk(b, kChildren);
    if (steps != kChildren || b.IsDone()) {
      std::fprintf(stderr, "test nodevisitor2 failed (step 16) %d %d\n", b.IsDone(), steps);
      return check.number;
    }
    if (!WalkToDone(b, kWalkLimit, 1)) return Label(check, ++step);
  } else if (!WalkToDone(b, kChildren + 1, kChildren + 1)) {
    return Label(check, step);
  }
  if (!set(a)) return Label(check, ++step);
  if (!a.IsValid() || a.IsDone()) return Label(check, ++step);
  ++step;
  if (int f = FullyVisited(check, a, threeWalks, step)) return f;
  if (setEmpty(a)) return Label(check, step);
  graph.storage.Delete();
  if (graph.storage.IsValid()) return Label(check, ++step);
  return 0;
}

int NodeVisitor1() {
  const CheckReport check{"nodevisitor1", 1};
  Graph graph;
  if (int f = BuildGraph(check, false, graph)) return f;
  vd_NodeVisitor visitor(graph.storage);
  if (!visitor.IsValid()) return check.Fail("4");
  int step = 5;
  if (int f = FullyVisited(check, visitor, true, step)) return f;
  graph.storage.Delete();
  if (graph.storage.IsValid()) return check.Fail("8");
  return 0;
}

int NodeVisitor2() {
  const CheckReport check{"nodevisitor2", 2};
  Graph graph;
  if (int f = BuildGraph(check, false, graph)) return f;
  vd_NodeVisitor a;
  if (a.IsValid()) return check.Fail("4");
  if (!a.SetStorage(graph.storage, VD_DCATTACHED)) return check.Fail("5");
  if (!a.IsValid()) return check.Fail("6");
  int step = 7;
  if (int f = FullyVisited(check, a, true, step)) return f;
  return RestartsAndComparisons(
      check, graph, a, true, 10,
      [&](vd_NodeVisitor& v) { return v.SetStorage(graph.storage, VD_DCATTACHED); },
      [](vd_NodeVisitor& v) { return v.SetStorage(invalidStorage, VD_DCATTACHED); });
}

int NodeVisitor5() {
  const CheckReport check{"nodevisitor5", 5};
  Graph graph;
  if (int f = BuildGraph(check, false, graph)) return f;
  vd_NodeVisitor visitor(graph.root);
  if (!visitor.IsValid()) return check.Fail("4");
  int visited = Walk(visitor, kNodes);
  if (visited != kNodes || !visitor.IsDone()) {
    std::fprintf(stderr, "test nodevisitor5 failed (step 5), %d vs %d, %d\n", visited, kNodes,
                 visitor.IsDone());
    return check.number;
  }
  graph.storage.Delete();
  if (graph.storage.IsValid()) return check.Fail("6");
  return 0;
}

// nodevisitor6 and nodevisitor8: a default visitor set to a node or vertex
// below the root still walks all 513 nodes.
int SetVisitorCheck(const CheckReport& check, bool withVertex,
                    const std::function<bool(vd_NodeVisitor&, Graph&)>& set,
                    const std::function<bool(vd_NodeVisitor&)>& setEmpty) {
  Graph graph;
  if (int f = BuildGraph(check, withVertex, graph)) return f;
  vd_NodeVisitor a;
  if (a.IsValid()) return check.Fail("4");
  if (!set(a, graph)) return check.Fail("5");
  if (!a.IsValid()) return check.Fail("6");
  int step = 7;
  if (int f = FullyVisited(check, a, false, step)) return f;
  return RestartsAndComparisons(
      check, graph, a, false, 9, [&](vd_NodeVisitor& v) { return set(v, graph); }, setEmpty);
}

int NodeVisitor6() {
  return SetVisitorCheck(
      CheckReport{"nodevisitor6", 6}, false,
      [](vd_NodeVisitor& v, Graph& g) { return v.SetNode(g.lastChild); },
      [](vd_NodeVisitor& v) { return v.SetNode(invalidNode); });
}

int NodeVisitor7() {
  const CheckReport check{"nodevisitor7", 7};
  Graph graph;
  if (int f = BuildGraph(check, true, graph)) return f;
  vd_NodeVisitor visitor(graph.lastVertex);
  if (!visitor.IsValid()) return check.Fail("4");
  if (!WalkNotDone(visitor, kChildren)) return check.Fail("5");
  if (!WalkToDone(visitor, kChildren + 1, kChildren + 1)) {
    return check.Fail("6");
  }
  graph.storage.Delete();
  if (graph.storage.IsValid()) return check.Fail("7");
  return 0;
}

int NodeVisitor8() {
  return SetVisitorCheck(
      CheckReport{"nodevisitor8", 8}, true,
      [](vd_NodeVisitor& v, Graph& g) { return v.SetVertex(g.lastVertex); },
      [](vd_NodeVisitor& v) { return v.SetVertex(invalidVertex); });
}

int NodeVisitor9() {
  const CheckReport check{"nodevisitor9", 9};
  Graph graph;
  if (int f = BuildGraph(check, true, graph)) return f;
  vd_NodeVisitor visitor(graph.storage);
  if (!visitor.IsValid()) return check.Fail("4");
  if (!WalkNotDone(visitor, kChildren)) return check.Fail("5");
  // Deleting the storage under the visitor ends its walk.
  graph.storage.Delete();
  if (graph.storage.IsValid()) return check.Fail("6");
  if (!visitor.IsDone()) return check.Fail("7");
  if (visitor.IsValid()) return check.Fail("8");
  return 0;
}

}  // namespace

int RunNodeVisitorChecks() {
  static const SelfCheck checks[] = {NodeVisitor1, NodeVisitor2, NodeVisitor5, NodeVisitor6,
                                     NodeVisitor7, NodeVisitor8, NodeVisitor9};
  return RunCheckGroup("Running vd_NodeVisitor tests: ", checks);
}
