// check_vertex_visitor_holders.cc: vvisitor30 and vvisitor31: a storage
// walk over vertices that are all detached, and walks over the vertices
// whose value is a given node, with and without a parent and under the
// three detach choices, self-references of the root included.
#include <cstdio>

#include "check_vertex_visitor.h"

namespace vertex_visitor_checks {

int VVisitor30() {
  const CheckReport check{"vvisitor30", 30};
  vd_Storage storage;
  vd_Vertex vertex;
  vd_Vertex loose[256];
  if (!OpenFreshStorage("foo.db", storage)) return check.Fail("0");
  if (!storage.IsValid()) return check.Fail("1");
  for (int i = 0; i < 256; ++i) {
    if (!storage.CreateDetachedVertex("f", i, loose[i]) || !loose[i].IsValid() ||
        !loose[i].IsDetached()) {
      return FailStep(check, "2.%d", i);
    }
  }
  vd_VertexVisitor visitor(storage, VD_DCDETACHED);
  const bool byStorage = visitor.VisitMethod() == VD_VMSTORAGE;
  if (!visitor.IsValid() || !byStorage || visitor.IsDone()) {
    return FailLine(30, "test vvisitor30 failed (step 3), %d %d %d\n", visitor.IsValid(),
                    byStorage ? 1 : 0, visitor.IsDone());
  }
  int j = 0;
  while (j < 256) {
    if (!visitor.CurrentVertex(vertex) || !vertex.IsValid() || !vertex.IsDetached()) {
      std::fprintf(stderr, "test vvisitor30 failed (step 4.%d)\n", j);
      std::fprintf(stderr, "f %d v %d d %d o %d\n", j, vertex.IsValid() ? 1 : 0,
                   vertex.IsDetached() ? 1 : 0, visitor.IsDone() ? 1 : 0);
      return 30;
    }
    visitor.NextVertex(vertex);
    ++j;
    if (visitor.IsDone()) break;
  }
  if (!visitor.IsDone() || j != 256) return check.Fail("5");
  storage.Delete();
  if (storage.IsValid()) return check.Fail("6");
  return 0;
}

namespace {

// The holders of a node visited by one parent-vertex walk.
struct HolderWalk {
  vd_Node parent;  // invalidNode: any parent
  vd_DetachChoice choice;
  int expected;        // vertices the walk must visit
  const char* first;   // label: valid and not done (or done, when expected is 0)
  const char* middle;  // label of a visited vertex that fails the test, with n
  const char* last;    // label: not done after the first CurrentVertex, or a count off
  // Irregular lines: the first with IsValid and IsDone, the last with n.
  const char* firstLine;
  const char* lastLine;
};

// Runs walk over the holders of node; test judges each visited vertex.
// n counts the visited vertices from 1.
template <class Test>
int RunHolderWalk(const CheckReport& check, const vd_Node& node, const HolderWalk& walk,
                  Test test) {
  vd_VertexVisitor visitor(node, walk.parent, walk.choice);
  if (walk.expected == 0) {
    if (!visitor.IsValid() || !visitor.IsDone()) return check.Fail(walk.first);
    return 0;
  }
  if (!visitor.IsValid() || visitor.IsDone()) {
    if (walk.firstLine != nullptr) {
      return FailLine(check.number, walk.firstLine, visitor.IsValid(), visitor.IsDone());
    }
    return check.Fail(walk.first);
  }
  vd_Vertex current;
  visitor.CurrentVertex(current);
  int n = 1;
  if (visitor.IsDone()) {
    if (walk.lastLine != nullptr) return FailLine(check.number, walk.lastLine, n);
    return check.Fail(walk.last);
  }
  // A walk that goes past its count ends there, so that one which never
  // ends reports its count instead of hanging the program.
  while (!visitor.IsDone() && n <= walk.expected + 1) {
    if (!test(current)) return FailStep(check, "%s.%d", walk.middle, n);
    visitor.NextVertex(current);
    ++n;
  }
  if (n != walk.expected + 1) {
    if (walk.lastLine != nullptr) return FailLine(check.number, walk.lastLine, n);
    return check.Fail(walk.last);
  }
  return 0;
}

// current holds value, as a node handle equal to expected.
bool HoldsNode(const vd_Vertex& current, const vd_Node& expected) {
  vd_Node value;
  return current.IsValid() && current.Get(value) && value.IsValid() && Same(value, expected);
}

}  // namespace

int VVisitor31() {
  const CheckReport check{"vvisitor31", 31};
  vd_Storage storage;
  vd_Node root;
  vd_Node target;
  vd_Node value;
  vd_Vertex loose;
  int rank = 0;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  if (!root.AddNode("foo", VD_IOLAST, rank, target) || !target.IsValid()) return check.Fail("3");
  for (int k = 0; k < 3; ++k) {
    if (!root.AddVertex(NameOf("foo%d", k), VD_IOLAST, rank, target)) {
      return FailStep(check, "4.%d", k);
    }
  }
  if (target.ParentCount() != 1 || target.OccurrenceCount() != 4 ||
      target.OccurrenceCount(root) != 4) {
    return check.Fail("4.2.0");
  }
  {
    // The visitors of these walks go with their block, before the storage
    // of the same name is made afresh.
    auto heldByRoot = [&](const vd_Vertex& current) {
      vd_Node holder;
      return current.IsValid() && current.GetNode(holder) && holder.IsValid() &&
             Same(holder, root) && HoldsNode(current, target);
    };
    const HolderWalk walks[] = {
        {invalidNode, VD_DCBOTH, 4, "5", "6", nullptr, nullptr,
         "test vvisitor31 failed (step 7) %d\n"},
        {invalidNode, VD_DCATTACHED, 4, "8", "9", nullptr, nullptr,
         "test vvisitor31 failed (step 10) %d\n"},
        {invalidNode, VD_DCDETACHED, 0, "11", nullptr, nullptr, nullptr, nullptr},
    };
    for (const HolderWalk& walk : walks) {
      if (int f = RunHolderWalk(check, target, walk, heldByRoot)) return f;
    }
  }
  storage.Delete();
  if (storage.IsValid()) return check.Fail("12");
  storage = invalidStorage;

  if (!OpenFreshStorage("foo.db", storage)) return check.Fail("20");
  if (!storage.IsValid()) return check.Fail("21");
  if (!GetValidRoot(storage, root)) return check.Fail("22");
  if (!storage.CreateDetachedVertex("blah", root, loose) || !loose.IsValid() || !loose.Get(value) ||
      !value.IsValid() || !Same(value, root)) {
    return check.Fail("23");
  }
  auto isLoose = [&](const vd_Vertex& current) {
    return HoldsNode(current, root) && Same(current, loose);
  };
  auto holdsRoot = [&](const vd_Vertex& current) { return HoldsNode(current, root); };
  const HolderWalk beforeSelfReferences[] = {
      {invalidNode, VD_DCATTACHED, 0, "23", nullptr, nullptr, nullptr, nullptr},
      {invalidNode, VD_DCBOTH, 1, "24", "25", "26", nullptr, nullptr},
      {invalidNode, VD_DCDETACHED, 1, "27", "28", "29", nullptr, nullptr},
      {invalidNode, VD_DCBOTH, 1, "30", "31", "32", nullptr, nullptr},
  };
  for (const HolderWalk& walk : beforeSelfReferences) {
    if (int f = RunHolderWalk(check, root, walk, isLoose)) return f;
  }
  for (int i = 0; i < 4; ++i) {
    if (!root.AddVertex("foo", VD_IOLAST, rank, root)) return FailStep(check, "33.%d", i);
  }
  const HolderWalk afterSelfReferences[] = {
      {invalidNode, VD_DCATTACHED, 4, "34", "35", "36", nullptr, nullptr},
      {invalidNode, VD_DCDETACHED, 1, "37", "38", "39", nullptr, nullptr},
      {invalidNode, VD_DCBOTH, 5, "40", "41", "42", nullptr, nullptr},
      {root, VD_DCBOTH, 4, "43", "44", "45", "test vvisitor31 failed (step 43) %d %d\n", nullptr},
      {root, VD_DCATTACHED, 4, "46", "47", "48", nullptr, nullptr},
      {root, VD_DCDETACHED, 4, "49", "50", "51", nullptr, nullptr},
  };
  for (const HolderWalk& walk : afterSelfReferences) {
    const bool onlyLoose = walk.expected == 1;
    const int f = onlyLoose ? RunHolderWalk(check, root, walk, isLoose)
                            : RunHolderWalk(check, root, walk, holdsRoot);
    if (f != 0) return f;
  }
  storage.Delete();
  if (storage.IsValid()) return check.Fail("30");
  return 0;
}

}  // namespace vertex_visitor_checks
