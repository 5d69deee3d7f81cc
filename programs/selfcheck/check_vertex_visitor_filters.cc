// check_vertex_visitor_filters.cc: vvisitor19, vvisitor20, vvisitor22,
// vvisitor23 and vvisitor26 to vvisitor29: how many vertices a vertex
// visitor visits under a name filter, a type filter or both, set from a
// node, from a vertex with and without a visit method, or from a whole
// storage, and that two visitors that walked alike compare equal again.
#include "check_vertex_visitor.h"

namespace vertex_visitor_checks {

namespace {

// The value of every double in these checks. Being a double, it is passed over by the integer type
// filter, even where its vertex is named "f".
const double kG = 7.35;

// Called at the end of a check, once all walks have passed; label is printed if the handle still
// claims to be valid after the deletion.
int DeleteAndEnd(const CheckReport& check, vd_Storage& storage, const char* label) {
  storage.Delete();
  if (storage.IsValid()) return check.Fail(label);
  return 0;
}

// count appends of name = value to node, io giving the place; a failed add
// prints label.%d with its index.
template <class Value>
int AddMany(const CheckReport& check, const vd_Node& node, const char* name, vd_InsertOrder io,
            int count, Value value, const char* label) {
  // Receives the rank from AddVertex and is not tested. With VD_IOFIRST each add goes to the
  // front, so seven of them move the vertices already there up by seven ranks.
  int rank = 0;
  for (int i = 0; i < count; ++i) {
    if (!node.AddVertex(name, io, rank, value)) return FailStep(check, "%s.%d", label, i);
  }
  return 0;
}

// Fifteen appends "f" = i (labelled label.%d).
int AddFifteenInts(const CheckReport& check, const vd_Node& node, const char* label) {
  // The values 0 to 14 play no part in the walks; what the filters need is that these vertices are
  // named "f" and hold ints.
  int rank = 0;
  for (int i = 0; i < 15; ++i) {
    if (!node.AddVertex("f", VD_IOLAST, rank, i)) return FailStep(check, "%s.%d", label, i);
  }
  return 0;
}

// The three-node set: root and a detached node loose with 15 integer "f",
// 14 double "g" and 7 double "f" each, and "boo" under root with 20 integer
// and 17 double "f"; start is the root's first "f". narrow selects the
// labels of vvisitor26, which differ in the first steps.
int BuildThreeNodeSet(const CheckReport& check, bool narrow, vd_Storage& storage, vd_Node& root,
                      vd_Node& loose, vd_Node& boo, vd_Vertex& start) {
  // The labels differ by caller up to the first "g" appends to root; from 7.1.2 on both variants
  // print the same ones.
  if (int f = OpenWithRoot(check, "foo.db", storage, root, "0", "1", narrow ? "2" : "2.1")) {
    return f;
  }
  // The node must be valid, detached and not the root. It is never attached, yet the storage walks
  // count its 36 vertices.
  if (!storage.CreateDetachedNode(loose) || !loose.IsValid() || loose.IsRoot() ||
      !loose.IsDetached()) {
    return check.Fail(narrow ? "3" : "2.2");
  }
  if (int f = AddFifteenInts(check, root, narrow ? "4" : "6.1")) return f;
  if (int f = AddFifteenInts(check, loose, narrow ? "5" : "6.2")) return f;
  // These seven go in front of the integers, so in root the ints move from ranks 1 to 15 to ranks
  // 8 to 22. The "g" and "f" appends below then take 23 to 29 and 30 to 36.
  if (int f = AddMany(check, root, "g", VD_IOFIRST, 7, kG, narrow ? "6" : "7.1.1")) return f;
  if (int f = AddMany(check, loose, "g", VD_IOFIRST, 7, kG, "7.1.2")) return f;
  if (int f = AddMany(check, root, "g", VD_IOLAST, 7, kG, "7.2.1")) return f;
  if (int f = AddMany(check, loose, "g", VD_IOLAST, 7, kG, "7.2.2")) return f;
  if (int f = AddMany(check, root, "f", VD_IOLAST, 7, kG, "7.3.1")) return f;
  if (int f = AddMany(check, loose, "f", VD_IOLAST, 7, kG, "7.3.2")) return f;
  int rank = 0;
  // The node takes one vertex in root, at rank 37, and it is the only node-valued vertex in the
  // set. The totals are 37 in root, 36 in loose and 37 in boo.
  if (!root.AddNode("boo", VD_IOLAST, rank, boo)) return check.Fail("7.4");
  for (int j = 0; j < 20; ++j) {
    if (!boo.AddVertex("f", VD_IOLAST, rank, j)) return FailStep(check, "7.5.%d", j);
  }
  if (int f = AddMany(check, boo, "f", VD_IOLAST, 17, kG, "7.6")) return f;
  // The first "f" of root is an integer. Filters taken from start therefore mean the name "f" and
  // the type int.
  if (!root.GetVertexRef("f", 1, start)) return check.Fail("8");
  return 0;
}

// The counted walk whose failure line carries the passes run:
// "test <name> failed (step 11, i = %d)\n".
int CountedWalkWithPasses(const CheckReport& check, vd_VertexVisitor& visitor, int expected) {
  // Tells the two failures apart: fewer passes than expected means the walk ended early, while the
  // full number means the visitor was still not done.
  int passes = 0;
  if (!CountedWalk(visitor, expected, &passes)) {
    return FailLine(check.number, "test %s failed (step 11, i = %d)\n", check.name, passes);
  }
  return 0;
}

// The walks of vvisitor22 and vvisitor23 from start under method:
// expected[0] "f", [1] integers, [2] "f" again (strict), [3] integers,
// [4] integer "f".
int FilterWalksFromVertex(const CheckReport& check, vd_VisitMethod method,
                          const int (&expected)[5]) {
  vd_Storage storage;
  vd_Node root;
  vd_Node loose;
  vd_Node boo;
  vd_Vertex start;
  if (int f = BuildThreeNodeSet(check, false, storage, root, loose, boo, start)) return f;
  // The two flags are the name filter and the type filter, both taken from start. By name, the
  // storage has 22 in root, 22 in loose and 37 in boo, 81 in all; root alone has 22.
  vd_VertexVisitor byName(start, true, false, method);
  if (!byName.IsValid() || byName.IsDone()) return check.Fail("9");
  if (int f = CountedWalkWithPasses(check, byName, expected[0])) return f;
  // By type, the ints number 15 + 15 + 20 = 50 in the storage and 15 in root.
  vd_VertexVisitor byType(start, false, true, method);
  if (!byType.IsValid()) return check.Fail("12");
  if (!CountedWalk(byType, expected[1])) return check.Fail("13");
  vd_VertexVisitor blank;
  blank.SetVertex(start, true, false, method);
  if (!blank.IsValid() || blank.IsDone()) return check.Fail("14");
  if (int f = StrictWalk(check, blank, expected[2], "15")) return f;
  if (!blank.IsDone()) return check.Fail("16");
  // The visitor has just finished a walk; setting it again must start a new one with the new
  // filter and no trace of the old.
  blank.SetVertex(start, false, true, method);
  if (!blank.IsValid()) return check.Fail("17");
  if (!CountedWalk(blank, expected[3])) return check.Fail("18");
  // Every integer in the set is named "f", so both filters together visit as many vertices as the
  // type filter alone.
  vd_VertexVisitor byBoth(start, true, true, method);
  if (!byBoth.IsValid()) return check.Fail("19");
  if (!CountedWalk(byBoth, expected[4])) return check.Fail("20");
  return DeleteAndEnd(check, storage, "21");
}

// The walks of vvisitor27 and vvisitor28 over the whole storage: name with
// no type (expected[0]), the type alone (expected[1]), both again through
// SetStorage with VD_DCATTACHED, then name with bothType (expected[2]) by
// constructor and by SetStorage.
int FilterWalksOverStorage(const CheckReport& check, const char* name, vd_VertexType type,
                           vd_VertexType bothType, const int (&expected)[3]) {
  vd_Storage storage;
  vd_Node root;
  vd_Node loose;
  vd_Node boo;
  vd_Vertex start;
  if (int f = BuildThreeNodeSet(check, false, storage, root, loose, boo, start)) return f;
  // VD_VTUNKNOWN leaves the type open, and a null name below leaves the name open, so each of
  // these visitors filters on one property.
  vd_VertexVisitor byName(storage, name, VD_VTUNKNOWN);
  if (!byName.IsValid() || byName.IsDone()) return check.Fail("9");
  if (int f = CountedWalkWithPasses(check, byName, expected[0])) return f;
  vd_VertexVisitor byType(storage, nullptr, type);
  if (!byType.IsValid()) return check.Fail("12");
  if (!CountedWalk(byType, expected[1])) return check.Fail("13");
  vd_VertexVisitor blank;
  // The same counts are expected with VD_DCATTACHED as from the constructors, so the vertices of
  // loose are included here too.
  blank.SetStorage(storage, name, VD_VTUNKNOWN, VD_DCATTACHED);
  if (!blank.IsValid() || blank.IsDone()) return check.Fail("14");
  if (!CountedWalk(blank, expected[0])) return check.Fail("16");
  blank.SetStorage(storage, nullptr, type, VD_DCATTACHED);
  if (!blank.IsValid()) return check.Fail("17");
  if (!CountedWalk(blank, expected[1])) return check.Fail("18");
  // bothType is separate from type because a name and the type tested alone need not occur
  // together: in VVisitor28 no "g" holds a node, so the name is paired with doubles.
  vd_VertexVisitor byBoth(storage, name, bothType);
  if (!byBoth.IsValid()) return check.Fail("19");
  if (!CountedWalk(byBoth, expected[2])) return check.Fail("20");
  blank.SetStorage(storage, name, bothType, VD_DCATTACHED);
  if (!blank.IsValid()) return check.Fail("19");
  if (!CountedWalk(blank, expected[2])) return check.Fail("20");
  return DeleteAndEnd(check, storage, "21");
}

}  // namespace

// Tests name and type filters given directly for one node, first through the constructor and then
// through SetNode.
int VVisitor19() {
  const CheckReport check{"vvisitor19", 19};
  vd_Storage storage;
  vd_Node root;
  int rank = 0;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  for (int i = 0; i < 15; ++i) {
    // One integer is named "f7" instead of "f". The name filter must match the whole name and
    // visit 14, while the type filter still finds all 15 ints.
    if (!root.AddVertex(i == 7 ? "f7" : "f", VD_IOLAST, rank, i)) return FailStep(check, "6.%d", i);
  }
  if (int f = AddMany(check, root, "g", VD_IOFIRST, 7, kG, "7.1")) return f;
  if (int f = AddMany(check, root, "g", VD_IOLAST, 7, kG, "7.2")) return f;
  vd_VertexVisitor visitor(root, "f", VD_VTUNKNOWN);
  if (!visitor.IsValid() || visitor.IsDone()) return check.Fail("8");
  // StrictWalk does not look at the end of the walk, so IsDone is tested right after it; a
  // fifteenth match would show there.
  if (int f = StrictWalk(check, visitor, 14, "9")) return f;
  if (!visitor.IsDone()) return check.Fail("10");
  // The 14 "g" vertices around the integers are doubles and must be skipped, both at the start and
  // at the end of the walk.
  vd_VertexVisitor second(root, nullptr, VD_VTINT);
  if (!second.IsValid()) return check.Fail("11");
  if (!CountedWalk(second, 15)) return check.Fail("12");
  vd_VertexVisitor blank;
  blank.SetNode(root, "f", VD_VTUNKNOWN);
  if (!blank.IsValid() || blank.IsDone()) return check.Fail("13");
  if (int f = StrictWalk(check, blank, 14, "14")) return f;
  if (!blank.IsDone()) return check.Fail("15");
  vd_VertexVisitor another;
  another.SetNode(root, nullptr, VD_VTINT);
  if (!another.IsValid()) return check.Fail("16");
  if (!CountedWalk(another, 15)) return check.Fail("17");
  return DeleteAndEnd(check, storage, "18");
}

// Takes the filters from a vertex without naming a visit method, and runs each combination of the
// two flags through the constructor and through SetVertex.
int VVisitor20() {
  const CheckReport check{"vvisitor20", 20};
  vd_Storage storage;
  vd_Node root;
  vd_Vertex start;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  if (int f = AddFifteenInts(check, root, "6")) return f;
  if (int f = AddMany(check, root, "g", VD_IOFIRST, 7, kG, "7.1")) return f;
  if (int f = AddMany(check, root, "g", VD_IOLAST, 7, kG, "7.2")) return f;
  if (int f = AddMany(check, root, "f", VD_IOLAST, 7, kG, "7.3")) return f;
  if (!root.GetVertexRef("f", 1, start)) return check.Fail("8");
  vd_VertexVisitor byName(start, true, false);
  if (!byName.IsValid() || byName.IsDone()) return check.Fail("9");
  // 15 integers and 7 doubles are named "f", which makes 22; the 14 "g" vertices lie before and
  // between them.
  if (int f = StrictWalk(check, byName, 22, "10")) return f;
  // The count can be printed as a constant, since StrictWalk has returned 0 and so all 22 passes
  // have run.
  if (!byName.IsDone()) return FailLine(20, "test vvisitor20 failed (step 11, i == %d)\n", 22);
  vd_VertexVisitor byType(start, false, true);
  if (!byType.IsValid()) return check.Fail("12");
  if (!CountedWalk(byType, 15)) return check.Fail("13");
  vd_VertexVisitor blank;
  blank.SetVertex(start, true, false);
  if (!blank.IsValid() || blank.IsDone()) return check.Fail("14");
  if (int f = StrictWalk(check, blank, 22, "15")) return f;
  if (!blank.IsDone()) return check.Fail("16");
  blank.SetVertex(start, false, true);
  if (!blank.IsValid()) return check.Fail("17");
  if (!CountedWalk(blank, 15)) return check.Fail("18");
  // With both filters the seven double "f" vertices drop out for their type, which leaves the 15
  // integers.
  vd_VertexVisitor byBoth(start, true, true);
  if (!byBoth.IsValid()) return check.Fail("19");
  if (!CountedWalk(byBoth, 15)) return check.Fail("20");
  blank.SetVertex(start, true, true);
  if (!blank.IsValid()) return check.Fail("21");
  if (!CountedWalk(blank, 15)) return check.Fail("22");
  // Without filters the walk starts at start (rank 8), not at rank 1.
  vd_VertexVisitor unfiltered(start, false, false);
  if (!unfiltered.IsValid()) return check.Fail("23");
  // Root has 36 vertices and seven "g" come before start, so 36 - 7 = 29 remain: 15 ints, 7 "g"
  // and 7 double "f". The filtered walks could not show where they begin, as no match lies before
  // start.
  if (!CountedWalk(unfiltered, 29)) return check.Fail("24");
  blank.SetVertex(start, false, false);
  if (!blank.IsValid()) return check.Fail("25");
  if (!CountedWalk(blank, 29)) return check.Fail("26");
  return DeleteAndEnd(check, storage, "27");
}

// Starts in root but covers the whole storage, so the vertices of loose and boo count as well.
int VVisitor22() {
  static const int kExpected[5] = {81, 50, 81, 50, 50};
  return FilterWalksFromVertex(CheckReport{"vvisitor22", 22}, VD_VMSTORAGE, kExpected);
}

// The same walks as VVisitor22 kept to the node of start: 15 + 7 = 22 by name and 15 by type, with
// nothing from loose or boo.
int VVisitor23() {
  static const int kExpected[5] = {22, 15, 22, 15, 15};
  return FilterWalksFromVertex(CheckReport{"vvisitor23", 23}, VD_VMNODE, kExpected);
}

// Walks the whole storage without any filter, by constructor and by SetStorage.
int VVisitor26() {
  const CheckReport check{"vvisitor26", 26};
  vd_Storage storage;
  vd_Node root;
  vd_Node loose;
  vd_Node boo;
  vd_Vertex start;
  if (int f = BuildThreeNodeSet(check, true, storage, root, loose, boo, start)) return f;
  vd_VertexVisitor visitor(storage);
  if (!visitor.IsValid() || visitor.IsDone()) return check.Fail("9");
  // 37 in root (the vertex holding boo included), 36 in loose and 37 in boo make 110.
  if (int f = CountedWalkWithPasses(check, visitor, 110)) return f;
  vd_VertexVisitor blank;
  blank.SetStorage(storage, VD_DCATTACHED);
  if (!blank.IsValid()) return check.Fail("12");
  if (!CountedWalk(blank, 110)) return check.Fail("13");
  return DeleteAndEnd(check, storage, "14");
}

// Gives "f" and int by hand and must reach the same counts as VVisitor22, which takes them from a
// vertex.
int VVisitor27() {
  static const int kExpected[3] = {81, 50, 50};
  return FilterWalksOverStorage(CheckReport{"vvisitor27", 27}, "f", VD_VTINT, VD_VTINT, kExpected);
}

// Root and loose have 14 "g" each, 28 in all. The single node-valued vertex is the one holding
// boo, and all 28 "g" are doubles.
int VVisitor28() {
  static const int kExpected[3] = {28, 1, 28};
  return FilterWalksOverStorage(CheckReport{"vvisitor28", 28}, "g", VD_VTNODE, VD_VTDOUBLE,
                                kExpected);
}

// Copies a visitor in the middle of its walk and checks that the copy starts at the same position
// but then moves independently.
int VVisitor29() {
  const CheckReport check{"vvisitor29", 29};
  vd_Storage storage;
  vd_Node root;
  if (int f = OpenWithRoot(check, "foo.db", storage, root)) return f;
  if (int f = AddFifteenInts(check, root, "6")) return f;
  vd_VertexVisitor visitor(root);
  if (!visitor.IsValid()) return check.Fail("7");
  // Seven of the 15 vertices are passed, so both the visitor and its copy have 8 left.
  if (int f = StrictWalk(check, visitor, 7, "8")) return f;
  vd_VertexVisitor copy(visitor);
  if (!copy.IsValid()) return check.Fail("9");
  if (visitor != copy) return check.Fail("10");
  int passes = 0;
  // The outcome is kept in a variable so that the comparison can be reported first. The copy is
  // now at its end while the original still stands at the eighth vertex, so they must differ.
  const bool copyWalked = CountedWalk(copy, 8, &passes);
  if (visitor == copy) return check.Fail("11");
  if (!copyWalked) return check.Fail("12");
  const bool visitorWalked = CountedWalk(visitor, 8, &passes);
  // Both have now walked to the end, so they must compare equal again although they got there
  // separately.
  if (visitor != copy) return check.Fail("13");
  if (!visitorWalked) return check.Fail("14");
  return DeleteAndEnd(check, storage, "15");
}

}  // namespace vertex_visitor_checks
