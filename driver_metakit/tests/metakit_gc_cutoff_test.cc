// The collector that looks only below what a change cut off, against the
// full mark-and-sweep: two storages take the same random operations through
// the public interface, one collecting only with full passes; after every
// operation (copies out and back among them) their rows, statistics, results
// and events must agree, and the files they commit must be the same bytes.
#include <random>
#include <string>
#include <vector>

#include "metakit_test_support.h"

namespace {

class MetakitCutOffGC : public vd_mktest::TempDirTest {};

// One storage and the handles the operations hold in it.
struct World {
  vd_mktest::OpenedStorage opened;
  std::vector<vd_Node> nodes;
  std::vector<vd_Vertex> vertices;
  std::vector<std::string> log;  // results and events, in order
  bool changeInEvents = false;
  std::string spareName;  // a storage copied into and back from
  // How it was opened, to open it again.
  std::string name;
  bool fullOnly = false, events = false;
  long passes = 0;  // cut-off passes of the sessions before this one

  vd_Storage& s() { return opened.handle; }
  void Note(const std::string& what) { log.push_back(what); }
};

// Records the event; now and then it changes the graph from inside the call
// whose collection reported it, as a callback may: it adds rows, detaches
// (collecting again) and changes the state.
void RecordEvent(void* clientData, const vd_RefCount& subject, void* data) {
  World* w = static_cast<World*>(clientData);
  (void)data;
  std::string what;
  bool change = w->changeInEvents && w->log.size() % 4 == 0;
  if (subject.Kind() == VD_RKNODE) {
    vd_Node node(subject);
    vd_NodeUniqueID id;
    node.GetUniqueID(id);
    what = "detached node " + std::to_string(id.GetID());
    int rank = 0;
    if (change) node.AddVertex("e", VD_IOLAST, rank, 1);
    vd_Node root, added;
    if (change && w->s().GetRootNode(root)) {
      switch (w->log.size() % 3) {
        case 0:
          root.AddNode("r", VD_IOFIRST, rank, added);
          if (added.IsValid()) added.AddVertex("x", VD_IOLAST, rank, node);
          break;
        case 1:
          if (root.VertexCount() > 2) root.DetachVertexByRank(2);
          break;
        default:
          w->s().SetState(w->s().GetState() ^ VD_GCBEFORECOMMIT);
      }
    }
  } else {
    vd_Vertex vertex(subject);
    vd_VertexUniqueID id;
    vertex.GetUniqueID(id);
    what = "detached vertex " + std::to_string(id.GetID());
    if (change) vertex.Set(2);
  }
  w->Note(what);
}

// The first row where two views differ, or "" when they agree.
std::string ViewDifference(const char* name, const c4_View& a, const c4_View& b,
                           const std::vector<c4_IntProp*>& ints) {
  if (a.GetSize() != b.GetSize())
    return std::string(name) + ": " + std::to_string(a.GetSize()) + " rows against " +
           std::to_string(b.GetSize());
  for (int r = 0; r < a.GetSize(); ++r)
    for (size_t i = 0; i < ints.size(); ++i) {
      int x = (*ints[i])(a[r]);
      int y = (*ints[i])(b[r]);
      if (x != y)
        return std::string(name) + " row " + std::to_string(r) + " column " + std::to_string(i) +
               ": " + std::to_string(x) + " against " + std::to_string(y);
    }
  return "";
}

std::string Difference(World& full, World& cut) {
  const vd_MetakitStorageTestPeer& a = full.opened.peer;
  const vd_MetakitStorageTestPeer& b = cut.opened.peer;
  std::string d =
      ViewDifference("nodes", a.Nodes(), b.Nodes(),
                     {&vd_mkFlags, &vd_mkUserData, &vd_mkNext, &vd_mkVertexCount, &vd_mkFirstVertex,
                      &vd_mkLastVertex, &vd_mkParentID, &vd_mkRefCount, &vd_mkDetachedVertices});
  if (d.empty())
    d = ViewDifference("vertices", a.Vertices(), b.Vertices(),
                       {&vd_mkNodeID, &vd_mkVertexType, &vd_mkRow, &vd_mkFlags, &vd_mkNameID,
                        &vd_mkUserData, &vd_mkNext, &vd_mkPrev, &vd_mkNextInParent});
  if (d.empty())
    d = ViewDifference("parents", a.Parents(), b.Parents(),
                       {&vd_mkFlags, &vd_mkNodeID, &vd_mkCount, &vd_mkNext, &vd_mkVertexChain});
  if (d.empty()) d = ViewDifference("doubles", a.Doubles(), b.Doubles(), {&vd_mkFlags, &vd_mkNext});
  if (d.empty()) d = ViewDifference("strings", a.Strings(), b.Strings(), {&vd_mkFlags, &vd_mkNext});
  if (d.empty()) d = ViewDifference("format rows", a.FormatRows(), b.FormatRows(), {&vd_mkFirst});
  for (int space = 0; d.empty() && space <= VD_SPNAME; ++space)
    for (int stat = 0; stat <= VD_SSFREED; ++stat) {
      int x = -1, y = -1;
      full.s().GetStatistic(static_cast<vd_Space>(space), static_cast<vd_SpaceStat>(stat), x);
      cut.s().GetStatistic(static_cast<vd_Space>(space), static_cast<vd_SpaceStat>(stat), y);
      if (x != y) d = "statistic " + std::to_string(space) + "/" + std::to_string(stat);
    }
  if (d.empty() && full.log != cut.log) {
    size_t i = 0;
    while (i < full.log.size() && i < cut.log.size() && full.log[i] == cut.log[i]) ++i;
    d = "log entry " + std::to_string(i) + ": " + (i < full.log.size() ? full.log[i] : "(none)") +
        " against " + (i < cut.log.size() ? cut.log[i] : "(none)");
  }
  if (d.empty() && full.s().NeedsGC() != cut.s().NeedsGC()) d = "needs GC";
  return d;
}

// The operations, each applied to one world with the same choices.
struct Choice {
  int op, a, b, c;
};

constexpr int kNodeSlots = 10;
constexpr int kVertexSlots = 5;
constexpr int kOps = 23;

void ReopenWorld(World& w);

void Apply(World& w, const Choice& ch) {
  vd_Storage& s = w.s();
  vd_Node& n = w.nodes[static_cast<size_t>(ch.a % kNodeSlots)];
  vd_Node& m = w.nodes[static_cast<size_t>(ch.b % kNodeSlots)];
  vd_Vertex& v = w.vertices[static_cast<size_t>(ch.a % kVertexSlots)];
  int count = n.IsValid() ? n.VertexCount() : 0;
  int rank = count > 0 ? 1 + ch.c % count : 1;
  int place = 0;
  bool ok = false;
  switch (ch.op) {
    case 0:
    case 1: {
      vd_Node child;
      ok = n.AddNode("c", ch.c % 3 ? VD_IOLAST : VD_IOFIRST, place, child);
      if (ok) m = child;
      break;
    }
    case 2:
      ok = n.AddVertex("i", VD_IOLAST, place, ch.c);
      break;
    case 3:
      ok = ch.c % 2 ? n.AddVertex("s", VD_IOLAST, place, "text")
                    : n.AddVertex("d", VD_IOFIRST, place, 0.5 * ch.c);
      break;
    case 4:
    case 5:
      ok = n.AddVertex("n", VD_IOLAST, place, m);
      break;
    case 6:
      ok = n.DetachVertexByRank(rank);
      break;
    case 7:
      ok = n.Detach();
      break;
    case 8:
      ok = ch.c % 2 ? n.SetVertexByRank(rank, ch.c) : n.SetVertexByRank(rank, "other");
      break;
    case 9:
      ok = n.SetVertexByRank(rank, m);
      break;
    case 10:
    case 11: {
      vd_Node child;
      ok = n.GetVertexByRank(rank, child);
      if (ok) m = child;
      break;
    }
    case 12:
    case 13:
      m = vd_Node();
      break;
    case 14: {
      vd_Vertex held;
      ok = n.GetVertexRefByRank(rank, held);
      if (ok) w.vertices[static_cast<size_t>(ch.b % kVertexSlots)] = held;
      break;
    }
    case 15:
      ok = v.Detach();
      break;
    case 16:
      w.vertices[static_cast<size_t>(ch.b % kVertexSlots)] = vd_Vertex();
      break;
    case 17: {
      vd_Node detached;
      ok = s.CreateDetachedNode(detached);
      if (ok) m = detached;
      break;
    }
    case 18: {
      vd_Vertex detached;
      ok = ch.c % 2 ? s.CreateDetachedVertex("h", m, detached)
                    : s.CreateDetachedVertex("k", 2.5, detached);
      if (ok) w.vertices[static_cast<size_t>(ch.b % kVertexSlots)] = detached;
      break;
    }
    case 19:
      ok = n.MoveVertex(v, ch.c % 2 ? VD_IOFIRST : VD_IOLAST, 0);
      break;
    case 20: {
      vd_Node fresh;
      ok = n.SetNodeByRank(rank, fresh);
      if (ok) m = fresh;
      break;
    }
    case 22:
      ok = ch.c % 2 ? v.Set(m) : v.Set(ch.c);
      break;
    case 21:
      // Rare storage-wide steps.
      switch (ch.c % 16) {
        case 0:
          s.DoGC();
          break;
        case 1:
          ok = s.SetRootNode(m);
          break;
        case 2:
          s.SetState(s.GetState() ^ VD_AUTOGC);
          break;
        case 3:
          s.MarkUnstable();
          ok = s.Commit();
          break;
        case 5: {
          // Copied out and back in: every row replaced, every handle cut
          // loose.
          vd_mktest::OpenedStorage spare = vd_mktest::Open(w.spareName.c_str());
          ok = s.CopyTo(spare.handle, false) && spare.handle.CopyTo(s, false);
          w.nodes.assign(kNodeSlots, vd_Node());
          w.vertices.assign(kVertexSlots, vd_Vertex());
          s.GetRootNode(w.nodes[0]);
          break;
        }
        case 6:
          ReopenWorld(w);
          break;
        case 4:
          // More handle releases than are worth noting one by one.
          for (int i = 0; i < 5000; ++i) {
            vd_Node child;
            ok = n.GetVertexByRank(rank, child);
          }
          break;
        default: {
          vd_Node root;
          ok = s.GetRootNode(root);
          if (ok) m = root;
        }
      }
      break;
  }
  w.Note("op " + std::to_string(ch.op) + (ok ? " ok" : " refused"));
}

void OpenWorld(World& w, const char* name, bool fullOnly, bool events, bool changeInEvents) {
  w.name = name;
  w.fullOnly = fullOnly;
  w.events = events;
  w.opened = vd_mktest::Open(name);
  ASSERT_TRUE(w.s().IsValid());
  w.opened.peer.SetFullCollectionsOnly(fullOnly);
  w.changeInEvents = changeInEvents;
  w.spareName = std::string("spare-") + name;
  w.nodes.assign(kNodeSlots, vd_Node());
  w.vertices.assign(kVertexSlots, vd_Vertex());
  vd_Node root;
  ASSERT_TRUE(w.s().GetRootNode(root));
  w.nodes[0] = root;
  if (events) {
    w.s().DeclareCallback(VD_ECDETNODE, RecordEvent, &w);
    w.s().DeclareCallback(VD_ECDETVERTEX, RecordEvent, &w);
  }
}

void CloseWorld(World& w) {
  w.nodes.clear();
  w.vertices.clear();
  w.s().DeleteCallback(VD_ECDETNODE, RecordEvent, &w);
  w.s().DeleteCallback(VD_ECDETVERTEX, RecordEvent, &w);
  w.opened = vd_mktest::OpenedStorage();
}

// Collected whole, committed, closed and opened again: a storage that holds
// nothing unreachable when it opens.
void ReopenWorld(World& w) {
  // The handles go first: what only they held is garbage the collection
  // frees. Callbacks of one collection may detach more (perhaps without
  // automatic collection): collected until nothing asks for it.
  w.nodes.assign(kNodeSlots, vd_Node());
  w.vertices.assign(kVertexSlots, vd_Vertex());
  for (int round = 0; round < 10 && (round == 0 || w.s().NeedsGC()); ++round) w.s().DoGC();
  w.s().MarkUnstable();
  w.Note(w.s().Commit() ? "committed" : "commit refused");
  w.passes += w.opened.peer.CutOffPasses();
  std::string name = w.name;
  std::vector<std::string> log;
  log.swap(w.log);
  CloseWorld(w);
  OpenWorld(w, name.c_str(), w.fullOnly, w.events, w.changeInEvents);
  log.swap(w.log);
}

TEST_F(MetakitCutOffGC, RandomOperationsFreeReportAndWriteAsAFullPass) {
  long cutOffPasses = 0;
  for (int seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(static_cast<unsigned>(seed));
    // Without a detach-node callback the cut-off pass also takes the case
    // of a freed node whose vertex a handle holds.
    bool events = seed % 3 != 0;
    bool changeInEvents = seed % 3 == 2;
    std::string fullName = "full" + std::to_string(seed) + ".db";
    std::string cutName = "cut" + std::to_string(seed) + ".db";
    // Both start from the same file: a new storage draws its own hash code.
    {
      vd_mktest::OpenedStorage first = vd_mktest::Open(fullName.c_str());
      ASSERT_TRUE(first.handle.IsValid());
      first.handle.MarkUnstable();
      ASSERT_TRUE(first.handle.Commit());
    }
    vd_mktest::WriteBytes(cutName, vd_mktest::ReadBytes(fullName));
    World full, cut;
    OpenWorld(full, fullName.c_str(), true, events, changeInEvents);
    OpenWorld(cut, cutName.c_str(), false, events, changeInEvents);
    // Both ways of deciding a node below a cut: trial deletion of the
    // subgraph, which these small graphs always allow, and walks up.
    if (seed % 2 == 0) cut.opened.peer.SetTrialDeletionSteps(0);
    // Early operations build, later ones cut and release more.
    for (int step = 0; step < 1500; ++step) {
      Choice ch;
      int bias = step < 300 ? 6 : kOps;
      ch.op = static_cast<int>(random() % static_cast<unsigned>(bias));
      ch.a = static_cast<int>(random() % 1000);
      ch.b = static_cast<int>(random() % 1000);
      ch.c = static_cast<int>(random() % 1000);
      Apply(full, ch);
      Apply(cut, ch);
      std::string d = Difference(full, cut);
      ASSERT_EQ(d, "") << "after step " << step << ", operation " << ch.op;
    }
    // The handles go, in the same order, and then the files are written.
    for (int i = 0; i < kNodeSlots; ++i) {
      full.nodes[static_cast<size_t>(i)] = vd_Node();
      cut.nodes[static_cast<size_t>(i)] = vd_Node();
      ASSERT_EQ(Difference(full, cut), "") << "releasing node slot " << i;
    }
    for (int i = 0; i < kVertexSlots; ++i) {
      full.vertices[static_cast<size_t>(i)] = vd_Vertex();
      cut.vertices[static_cast<size_t>(i)] = vd_Vertex();
      ASSERT_EQ(Difference(full, cut), "") << "releasing vertex slot " << i;
    }
    full.s().MarkUnstable();
    cut.s().MarkUnstable();
    ASSERT_TRUE(full.s().Commit());
    ASSERT_TRUE(cut.s().Commit());
    cutOffPasses += cut.passes + cut.opened.peer.CutOffPasses();
    EXPECT_EQ(full.opened.peer.CutOffPasses(), 0);
    CloseWorld(full);
    CloseWorld(cut);
    std::string fullBytes = vd_mktest::ReadBytes(fullName);
    std::string cutBytes = vd_mktest::ReadBytes(cutName);
    size_t at = 0;
    while (at < fullBytes.size() && at < cutBytes.size() && fullBytes[at] == cutBytes[at]) ++at;
    EXPECT_TRUE(fullBytes == cutBytes) << "files of " << fullBytes.size() << " and "
                                       << cutBytes.size() << " bytes differ from offset " << at;
  }
  // The comparison means something only when cut-off passes ran.
  EXPECT_GT(cutOffPasses, 1000);
}

TEST_F(MetakitCutOffGC, OnlyDoGCAndTheCommitsCollectionLookAtTheWholeStorage) {
  vd_mktest::OpenedStorage opened = vd_mktest::Open("kinds.db");
  vd_Storage& s = opened.handle;
  const vd_MetakitStorageTestPeer& peer = opened.peer;
  vd_Node root, a, b;
  ASSERT_TRUE(s.GetRootNode(root));
  int rank = 0;
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(root.AddNode("c", VD_IOLAST, rank, a));
  ASSERT_TRUE(root.AddNode("held", VD_IOLAST, rank, b));
  // A storage just opened is taken to hold nothing unreachable: from the
  // first detach on, the automatic collections look below the cuts only.
  ASSERT_TRUE(root.DetachVertexByRank(1));
  EXPECT_EQ(peer.CutOffPasses(), 1);
  ASSERT_TRUE(root.DetachVertexByRank(1));
  EXPECT_EQ(peer.CutOffPasses(), 2);
  s.DoGC();
  EXPECT_EQ(peer.CutOffPasses(), 2);
  // b survives its detach through the handle, and goes with it.
  ASSERT_TRUE(root.DetachVertex("held"));
  EXPECT_TRUE(b.IsDetached());
  long before = peer.CutOffPasses();
  b = vd_Node();
  EXPECT_EQ(peer.CutOffPasses(), before + 1);
  s.SetState(s.GetState() | VD_GCBEFORECOMMIT);
  s.MarkUnstable();
  ASSERT_TRUE(s.Commit());
  EXPECT_EQ(peer.CutOffPasses(), before + 1);
  int used = -1;
  ASSERT_TRUE(s.GetStatistic(VD_SPNODE, VD_SSUSED, used));
  EXPECT_EQ(used, 3);  // the root and the two "c" nodes left
}

// Rows a file held unreachable when it was opened (committed without a
// collection) are not looked for by the automatic collections, which see
// only what the session cut off; the next full pass frees them.
TEST_F(MetakitCutOffGC, RowsUnreachableBeforeTheOpenWaitForAFullPass) {
  auto usedNodes = [](vd_Storage& s) {
    int used = -1;
    s.GetStatistic(VD_SPNODE, VD_SSUSED, used);
    return used;
  };
  {
    vd_mktest::OpenedStorage opened = vd_mktest::Open("before.db", VD_PERMALL, VD_COMMITATCLOSE);
    vd_Node root, child, grandchild;
    ASSERT_TRUE(opened.handle.GetRootNode(root));
    int rank = 0;
    ASSERT_TRUE(root.AddNode("old", VD_IOLAST, rank, child));
    ASSERT_TRUE(child.AddNode("below", VD_IOLAST, rank, grandchild));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(root.AddNode("kept", VD_IOLAST, rank, child));
    child = grandchild = vd_Node();
    ASSERT_TRUE(root.DetachVertex("old"));
    opened.handle.MarkUnstable();
    ASSERT_TRUE(opened.handle.Commit());
  }
  vd_mktest::OpenedStorage opened = vd_mktest::Open("before.db");
  vd_Storage& s = opened.handle;
  vd_Node root;
  ASSERT_TRUE(s.GetRootNode(root));
  ASSERT_EQ(usedNodes(s), 6);
  ASSERT_TRUE(root.DetachVertex("kept"));
  EXPECT_EQ(opened.peer.CutOffPasses(), 1);
  EXPECT_EQ(usedNodes(s), 5);  // the "old" pair waits
  s.DoGC();
  EXPECT_EQ(usedNodes(s), 3);
  ASSERT_TRUE(root.DetachVertex("kept"));
  EXPECT_EQ(opened.peer.CutOffPasses(), 2);
  EXPECT_EQ(usedNodes(s), 2);
}

}  // namespace
