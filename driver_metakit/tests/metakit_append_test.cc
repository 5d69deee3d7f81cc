// Appending runs of string vertices, and new nodes, in one driver step: the
// rows, links, counts, free lists and statistics it leaves are those of the
// single steps (DriverAddVertex at the end, then DriverAddString or
// DriverNewNode, and DriverDefineVertex), also across growth and on rows
// handed out again; where a step might be refused (a damaged list end or
// free-list head) the driver says it cannot, and the core then takes the
// single steps.
#include <string>
#include <vector>

#include "metakit_test_support.h"
#include "vd_string_runs.h"

namespace {

using vd_mktest::Open;
using vd_mktest::OpenedStorage;

class MetakitAppend : public vd_mktest::TempDirTest {};

vd_StringRuns* Runs(const OpenedStorage& s) { return dynamic_cast<vd_StringRuns*>(s.impl); }

// Every cell of the views the steps write, and the statistics: the state two
// storages must share.
std::string Cells(const OpenedStorage& s) {
  std::string out;
  const c4_View* views[] = {&s.peer.Nodes(), &s.peer.Vertices(), &s.peer.Strings(),
                            &s.peer.Names(), &s.peer.Parents()};
  for (const c4_View* view : views) {
    out += "view " + std::to_string(view->GetSize()) + "\n";
    for (int p = 0; p < view->NumProperties(); ++p) {
      c4_Property prop = view->NthProperty(p);
      out += std::string(prop.Name()) + ":";
      for (int row = 0; row < view->GetSize(); ++row) {
        if (prop.Type() == 'I')
          out += " " + std::to_string(static_cast<int>(c4_IntProp(prop.Name())((*view)[row])));
        else if (prop.Type() == 'S')
          out += " '" + std::string(c4_StringProp(prop.Name())((*view)[row])) + "'";
      }
      out += "\n";
    }
  }
  // Of the format rows only the list heads: the others hold the file's own
  // hash code.
  out += "heads:";
  for (int head : VD_MKFREELISTS) out += " " + std::to_string(s.peer.FormatRow(head));
  out += "\n";
  for (int space = 0; space <= VD_SPBINARY; ++space)
    for (int stat = 0; stat < VD_SSLAST; ++stat) {
      int value = -1;
      s.impl->DriverGetStatistic(vd_Space(space), vd_SpaceStat(stat), value);
      out += std::to_string(value) + " ";
    }
  return out;
}

// A storage made the same way each time: a node holding `before` vertices,
// and `freed` vertex and string rows freed again (so the free lists hand out
// old rows first).
struct Prepared {
  OpenedStorage s;
  int node = -1;
  int nameID = -1;
};

Prepared Prepare(const char* file, int before, int freed) {
  Prepared p;
  p.s = Open(file);
  p.node = p.s.impl->DriverNewNode();
  p.nameID = p.s.impl->DriverAddName("n");
  std::vector<int> spare, strings;
  for (int i = 0; i < freed; ++i) {
    spare.push_back(p.s.impl->DriverNewVertex(p.nameID));
    strings.push_back(p.s.impl->DriverAddString(("old " + std::to_string(i)).c_str()));
    vd_mkUserData(p.s.peer.Vertices()[spare.back()]) = 40 + i;
  }
  for (int i = 0; i < before; ++i) {
    int rank = 0;
    int vertex = p.s.impl->DriverAddVertex(p.node, VD_IOLAST, rank);
    p.s.impl->DriverDefineVertex(vertex, p.nameID, VD_VTINT, i);
  }
  for (int i = 0; i < freed; ++i) {
    p.s.peer.FreeVertexRecord(spare[i]);
    p.s.peer.ReleaseString(strings[i]);
  }
  return p;
}

// As Prepare, and also `freed` node rows and parent records freed again, with
// links left in them, so that new nodes are made on old rows.
Prepared PrepareForNodes(const char* file, int before, int freed) {
  Prepared p = Prepare(file, before, freed);
  std::vector<int> nodes, records;
  for (int i = 0; i < freed; ++i) {
    nodes.push_back(p.s.impl->DriverNewNode());
    int rank = 0;
    int vertex = p.s.impl->DriverAddVertex(nodes.back(), VD_IOLAST, rank);
    p.s.impl->DriverDefineVertex(vertex, p.nameID, VD_VTINT, i);
    vd_mkUserData(p.s.peer.Nodes()[nodes.back()]) = 70 + i;
    records.push_back(p.s.peer.Parents().GetSize() - 1 - i);
    vd_mkCount(p.s.peer.Parents()[records.back()]) = 9;
  }
  for (int i = 0; i < freed; ++i) {
    p.s.peer.FreeNodeRecord(nodes[i]);
    p.s.peer.FreeParentRecord(records[i]);
  }
  return p;
}

// Appends count new nodes to p's node, through the driver's own step or
// through the single steps: the nodes, their vertices and ranks.
std::vector<int> AppendNodes(Prepared& p, int count, bool singleSteps, std::vector<int>* vertices,
                             std::vector<int>* ranks) {
  std::vector<int> nodes;
  vertices->clear();
  ranks->clear();
  for (int i = 0; i < count; ++i) {
    const int nameID =
        i % 2 == 0 ? p.nameID : p.s.impl->DriverAddName(("k" + std::to_string(i)).c_str());
    int vertex = -1, rank = 0;
    if (!singleSteps) {
      EXPECT_TRUE(Runs(p.s)->DriverCanAppendNode(p.node));
    }
    nodes.push_back(singleSteps
                        ? vd_AppendNodeOneByOne(p.s.impl, p.node, nameID, vertex, rank)
                        : Runs(p.s)->DriverAppendNode(p.node, nameID, vertex, rank));
    EXPECT_GE(nodes.back(), 0);
    vertices->push_back(vertex);
    ranks->push_back(rank);
  }
  return nodes;
}

// Appends count texts to p's node, through the driver's own step or through
// the single steps; the vertices and the rank of the first.
std::vector<int> Append(Prepared& p, int count, bool singleSteps, std::vector<int>* ranks) {
  std::vector<int> nameIDs, vertexIDs(count, -1);
  ranks->assign(count, -1);
  std::vector<std::string> texts;
  std::vector<const char*> pointers;
  for (int i = 0; i < count; ++i) {
    nameIDs.push_back(i % 3 == 0 ? p.nameID
                                 : p.s.impl->DriverAddName(("m" + std::to_string(i)).c_str()));
    texts.push_back("text " + std::to_string(i));
  }
  for (const std::string& text : texts) pointers.push_back(text.c_str());
  int made = singleSteps
                 ? vd_AppendStringsOneByOne(p.s.impl, p.node, count, nameIDs.data(),
                                            pointers.data(), vertexIDs.data(), ranks->data())
                 : Runs(p.s)->DriverAppendStrings(p.node, count, nameIDs.data(), pointers.data(),
                                                  vertexIDs.data(), ranks->data());
  EXPECT_EQ(made, count);
  return vertexIDs;
}

struct Shape {
  const char* what;
  int before, freed, count;
};

void PrintTo(const Shape& shape, std::ostream* out) { *out << shape.what; }

class MetakitAppendShapes : public MetakitAppend, public ::testing::WithParamInterface<Shape> {};

TEST_P(MetakitAppendShapes, OneStepLeavesWhatTheSingleStepsLeave) {
  const Shape& shape = GetParam();
  Prepared one = Prepare("one.db", shape.before, shape.freed);
  Prepared single = Prepare("single.db", shape.before, shape.freed);
  ASSERT_EQ(Cells(one.s), Cells(single.s));
  EXPECT_TRUE(Runs(one.s)->DriverCanAppendStrings(one.node, shape.count));
  std::vector<int> ranksOne, ranksSingle;
  EXPECT_EQ(Append(one, shape.count, false, &ranksOne),
            Append(single, shape.count, true, &ranksSingle));
  EXPECT_EQ(ranksOne, ranksSingle);
  EXPECT_EQ(ranksOne.back(), shape.before + shape.count);
  EXPECT_EQ(Cells(one.s), Cells(single.s));
  EXPECT_EQ(one.s.impl->DriverVertexCount(one.node), shape.before + shape.count);
}

INSTANTIATE_TEST_SUITE_P(Runs, MetakitAppendShapes,
                         ::testing::Values(Shape{"empty node", 0, 0, 5},
                                           Shape{"after vertices", 3, 0, 7},
                                           Shape{"old rows first", 2, 10, 30},
                                           Shape{"across growth", 1, 3, 300}));

class MetakitAppendNodeShapes : public MetakitAppend, public ::testing::WithParamInterface<Shape> {};

TEST_P(MetakitAppendNodeShapes, OneStepLeavesWhatTheSingleStepsLeave) {
  const Shape& shape = GetParam();
  Prepared one = PrepareForNodes("one.db", shape.before, shape.freed);
  Prepared single = PrepareForNodes("single.db", shape.before, shape.freed);
  ASSERT_EQ(Cells(one.s), Cells(single.s));
  std::vector<int> verticesOne, verticesSingle, ranksOne, ranksSingle;
  EXPECT_EQ(AppendNodes(one, shape.count, false, &verticesOne, &ranksOne),
            AppendNodes(single, shape.count, true, &verticesSingle, &ranksSingle));
  EXPECT_EQ(verticesOne, verticesSingle);
  EXPECT_EQ(ranksOne, ranksSingle);
  EXPECT_EQ(ranksOne.back(), shape.before + shape.count);
  EXPECT_EQ(Cells(one.s), Cells(single.s));
  // The new nodes hang below their parent, each held once.
  const int last = AppendNodes(one, 1, false, &verticesOne, &ranksOne).back();
  EXPECT_EQ(one.s.impl->DriverGetParentID(last, 1), one.node);
  EXPECT_EQ(one.s.impl->DriverContainingNodeID(verticesOne.back()), one.node);
  EXPECT_TRUE(one.s.impl->DriverIsValidNodeID(last));
}

INSTANTIATE_TEST_SUITE_P(Nodes, MetakitAppendNodeShapes,
                         ::testing::Values(Shape{"empty node", 0, 0, 3},
                                           Shape{"after vertices", 3, 0, 4},
                                           Shape{"old rows first", 2, 6, 10},
                                           Shape{"across growth", 1, 3, 300}));

// Damage, each on a storage of its own: most makes a step refusable; a count
// cell past the view's rows does not, and is clamped as the single steps
// clamp it.
struct Damage {
  const char* what;
  bool refusable;
  void (*apply)(Prepared& p);
};

void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.what; }

class MetakitAppendDamage : public MetakitAppend, public ::testing::WithParamInterface<Damage> {};

TEST_P(MetakitAppendDamage, DamagedListsGiveWhatTheSingleStepsGive) {
  const Damage& damage = GetParam();
  Prepared one = Prepare("one.db", 3, 4);
  Prepared single = Prepare("single.db", 3, 4);
  damage.apply(one);
  damage.apply(single);
  ASSERT_EQ(Cells(one.s), Cells(single.s));
  const bool can = Runs(one.s)->DriverCanAppendStrings(one.node, 5);
  EXPECT_EQ(can, !damage.refusable);
  EXPECT_EQ(Cells(one.s), Cells(single.s));  // asking changes nothing
  std::vector<int> nameIDs(5, one.nameID), idsOne(5, -1), idsSingle(5, -1);
  std::vector<int> ranksOne(5, -1), ranksSingle(5, -1);
  const char* texts[] = {"a", "b", "c", "d", "e"};
  // As the core does: the combined step only where it was said to be sure.
  EXPECT_EQ(can ? Runs(one.s)->DriverAppendStrings(one.node, 5, nameIDs.data(), texts,
                                                   idsOne.data(), ranksOne.data())
                : vd_AppendStringsOneByOne(one.s.impl, one.node, 5, nameIDs.data(), texts,
                                           idsOne.data(), ranksOne.data()),
            vd_AppendStringsOneByOne(single.s.impl, single.node, 5, nameIDs.data(), texts,
                                     idsSingle.data(), ranksSingle.data()));
  EXPECT_EQ(idsOne, idsSingle);
  EXPECT_EQ(ranksOne, ranksSingle);
  EXPECT_EQ(Cells(one.s), Cells(single.s));
}

INSTANTIATE_TEST_SUITE_P(
    Lists, MetakitAppendDamage,
    ::testing::Values(
        Damage{"node not in use", true, [](Prepared& p) { p.s.peer.FreeNodeRecord(p.node); }},
        Damage{"last link to a free row", true,
               [](Prepared& p) {
                 vd_mkLastVertex(p.s.peer.Nodes()[p.node]) = p.s.peer.FormatRow(VD_FRFREEVERTICES);
               }},
        Damage{"no last but a first", true,
               [](Prepared& p) { vd_mkLastVertex(p.s.peer.Nodes()[p.node]) = VD_MKNONE; }},
        Damage{"count past the rows", false,
               [](Prepared& p) {
                 vd_mkVertexCount(p.s.peer.Nodes()[p.node]) = p.s.peer.Vertices().GetSize() - 2;
               }},
        Damage{"last vertex links on", false,
               [](Prepared& p) {
                 c4_RowRef n = p.s.peer.Nodes()[p.node];
                 vd_mkNext(p.s.peer.Vertices()[vd_mkLastVertex(n)]) = vd_mkFirstVertex(n);
               }},
        Damage{"free list loops back", false,
               [](Prepared& p) {
                 // The third free row of each list links back to the
                 // second: once that is taken the list ends there.
                 for (int head : {VD_FRFREEVERTICES, VD_FRFREESTRINGS}) {
                   c4_View& view = head == VD_FRFREEVERTICES ? p.s.peer.Vertices()
                                                             : p.s.peer.Strings();
                   const int second = vd_mkNext(view[p.s.peer.FormatRow(head)]);
                   vd_mkNext(view[vd_mkNext(view[second])]) = second;
                 }
               }},
        Damage{"vertex list head in use", true,
               [](Prepared& p) {
                 vd_mkFirst(p.s.peer.FormatRows()[VD_FRFREEVERTICES]) =
                     vd_mkFirstVertex(p.s.peer.Nodes()[p.node]);
               }},
        Damage{"string list head out of range", true, [](Prepared& p) {
                 vd_mkFirst(p.s.peer.FormatRows()[VD_FRFREESTRINGS]) = 1 << 20;
               }}));

class MetakitAppendNodeDamage : public MetakitAppend,
                                public ::testing::WithParamInterface<Damage> {};

TEST_P(MetakitAppendNodeDamage, DamagedListsGiveWhatTheSingleStepsGive) {
  const Damage& damage = GetParam();
  Prepared one = PrepareForNodes("one.db", 3, 4);
  Prepared single = PrepareForNodes("single.db", 3, 4);
  damage.apply(one);
  damage.apply(single);
  ASSERT_EQ(Cells(one.s), Cells(single.s));
  const bool can = Runs(one.s)->DriverCanAppendNode(one.node);
  EXPECT_EQ(can, !damage.refusable);
  EXPECT_EQ(Cells(one.s), Cells(single.s));  // asking changes nothing
  int vertexOne = -1, vertexSingle = -1, rankOne = 0, rankSingle = 0;
  // As the core does: the combined step only where it was said to be sure.
  EXPECT_EQ(can ? Runs(one.s)->DriverAppendNode(one.node, one.nameID, vertexOne, rankOne)
                : vd_AppendNodeOneByOne(one.s.impl, one.node, one.nameID, vertexOne, rankOne),
            vd_AppendNodeOneByOne(single.s.impl, single.node, single.nameID, vertexSingle,
                                  rankSingle));
  EXPECT_EQ(vertexOne, vertexSingle);
  EXPECT_EQ(rankOne, rankSingle);
  EXPECT_EQ(Cells(one.s), Cells(single.s));
}

INSTANTIATE_TEST_SUITE_P(
    Lists, MetakitAppendNodeDamage,
    ::testing::Values(
        Damage{"parent not in use", true, [](Prepared& p) { p.s.peer.FreeNodeRecord(p.node); }},
        Damage{"last link to a free row", true,
               [](Prepared& p) {
                 vd_mkLastVertex(p.s.peer.Nodes()[p.node]) = p.s.peer.FormatRow(VD_FRFREEVERTICES);
               }},
        Damage{"count past the rows", false,
               [](Prepared& p) {
                 vd_mkVertexCount(p.s.peer.Nodes()[p.node]) = p.s.peer.Vertices().GetSize() - 2;
               }},
        Damage{"node list head in use", true,
               [](Prepared& p) { vd_mkFirst(p.s.peer.FormatRows()[VD_FRFREENODES]) = p.node; }},
        Damage{"parent list head out of range", true, [](Prepared& p) {
                 vd_mkFirst(p.s.peer.FormatRows()[VD_FRFREEPARENTS]) = 1 << 20;
               }}));

}  // namespace
