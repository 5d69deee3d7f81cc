// graph_bench: one graph workload timed on this library (the Metakit driver,
// in its default state), on SQLite and on LMDB, printed side by side with
// the ratios, the cost of one detach and each side's peak memory. The graph:
// N nodes (100,000 by default, or argv[1]) of 10 vertices of every type,
// linked as a binary tree plus two cross references per node. Each side runs
// in a process of its own, so that its peak memory is its own. After the
// workload: a small unchanged storage opened and closed a thousand times
// beside SQLite, and the paths that may grow with a node's width (adding a
// holder beside 10,000 and 40,000 parents, GetNthVertex over 10,000 and
// 40,000 vertices).
// "graph_bench costs" times closing with many handles or names held, listing
// the holders of a node held by many, and edits in the middle of a wide
// node, each at two sizes.
// "graph_bench scale" runs the workload at 10,000, 100,000 and 1,000,000
// nodes and shows how each phase grows. "graph_bench --open [nodes...]"
// instead times opening a storage and reading one vertex, each in a fresh
// process whose peak memory is reported, beside SQLite and LMDB holding the
// same graph (100,000, 1,000,000 and 3,000,000 nodes by default).
// "graph_bench --commits [nodes...]" times commits that change little, and
// the file's growth under them (100,000 and 1,000,000 nodes by default).
// "graph_bench --shared [nodes...]" builds a graph whose nodes are shared
// (three tree children and cross references into the whole graph) and times
// the default open, the first cut of a tree edge after it and 200 more cuts
// (median, p90), beside SQLite and LMDB deleting the same edge (100,000 and
// 1,000,000 nodes by default).
// "graph_bench --walk [nodes...]" times the walk by rank alone beside LMDB
// (10,000, 100,000 and 1,000,000 nodes by default). Every run times the walk
// by rank several times (more at small sizes) and shows the median; this
// library's storage is opened afresh before each timing, so that each meets
// every node on its first use.
// Files live in a temporary directory that is removed at the end. A timing
// program, not a test.
#include <lmdb.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_args.h"
#include "vandrel.h"

namespace {

constexpr int kVerticesPerNode = 10;
constexpr int kBlobLength = 16;

// Every node's vertices, by rank. "left" and "right" hold the tree's
// children (an int -1 at a leaf); the two "ref" vertices hold cross
// references, so looking them up by name needs nth.
struct VertexName {
  const char* name;
  int nth;
};
constexpr VertexName kNames[kVerticesPerNode] = {
    {"id", 1},    {"weight", 1}, {"label", 1}, {"blob", 1}, {"left", 1},
    {"right", 1}, {"count", 1},  {"note", 1},  {"ref", 1},  {"ref", 2}};

// The shape of the graph, shared by both sides so they hold the same data.
// Cross references point only below `kept`, and the nodes from kept on are
// leaves, so detaching their tree edges leaves exactly those unreachable.
struct Shape {
  int nodes;
  int kept;  // nine tenths
  int Left(int k) const { return 2 * k + 1 < nodes ? 2 * k + 1 : -1; }
  int Right(int k) const { return 2 * k + 2 < nodes ? 2 * k + 2 : -1; }
  // A node that exists once node k's children are made (breadth first).
  int Ref(int k, int which) const {
    unsigned hash = static_cast<unsigned>(k) * 2654435761u + which * 40503u;
    int limit = 2 * k + 3 < kept ? 2 * k + 3 : kept;
    return static_cast<int>(hash % static_cast<unsigned>(limit));
  }
  double Weight(int k) const { return k * 0.5; }
  std::string Label(int k) const { return "node-" + std::to_string(k); }
  std::string Note(int k) const { return "note " + std::to_string(k % 977); }
  void Blob(int k, unsigned char* out) const {
    for (int i = 0; i < kBlobLength; ++i) out[i] = static_cast<unsigned char>(k * 31 + i);
  }
};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double Time(const std::function<void()>& phase) {
  auto start = std::chrono::steady_clock::now();
  phase();
  return Seconds(start);
}

long FileSize(const char* path) {
  struct stat info;
  return stat(path, &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "graph_bench: %s\n", what);
  std::exit(1);
}

// How many times the walk by rank is timed at a size: a small walk takes a
// few milliseconds, and one timing of it is mostly noise.
int WalkRepeats(int nodes) { return nodes <= 10000 ? 31 : nodes <= 100000 ? 9 : 3; }

// The median of `repeats` timings of walk(), which returns its checksum;
// before each timing but the first, prepare() runs untimed. The checksum of
// the first timing is added to *checksum, and every other must equal it.
double MedianWalk(int repeats, const std::function<void()>& prepare,
                  const std::function<long()>& walk, long* checksum) {
  std::vector<double> times;
  long first = 0;
  for (int i = 0; i < repeats; ++i) {
    if (i > 0 && prepare) prepare();
    long sum = 0;
    times.push_back(Time([&] { sum = walk(); }));
    if (i == 0)
      first = sum;
    else if (sum != first)
      Fail("a repeated walk read other values");
  }
  *checksum += first;
  std::nth_element(times.begin(), times.begin() + repeats / 2, times.end());
  return times[static_cast<size_t>(repeats / 2)];
}

// One run's files live in a directory of their own under /tmp, removed when
// the run ends (the run removes its files first).
class ScratchDirectory {
 public:
  ScratchDirectory() {
    if (!mkdtemp(path_)) Fail("mkdtemp");
  }
  ~ScratchDirectory() { rmdir(path_); }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  std::string File(const char* name) const { return std::string(path_) + "/" + name; }

 private:
  char path_[sizeof "/tmp/graph_bench.XXXXXX"] = "/tmp/graph_bench.XXXXXX";
};

struct Phases {
  double build = 0, reopen = 0, byRank = 0, byName = 0, visit = 0, detach = 0, collect = 0;
  long fileSize = 0, fileSizeAfter = 0;
  long checksum = 0;  // keeps the reads from being optimised away
  long peakKB = 0;    // the process's peak resident memory
};

// --- This library -----------------------------------------------------------

// As a user opens a storage: collection after each detach included.
constexpr int kBenchState = VD_DEFAULTSTATE;
// For the open, open-and-close and wide-node timings: no collection at open
// or after each change, so that they time the open and the paths themselves.
constexpr int kLeanState = VD_COMMITATCLOSE;

long ReadValue(const vd_Value& value) {
  switch (value.vertexType) {
    case VD_VTINT:
      return value.integerValue;
    case VD_VTDOUBLE:
      return static_cast<long>(value.doubleValue);
    case VD_VTSTRING:
      return value.stringValue[0];
    case VD_VTBINARY:
      return value.bytesLength;
    case VD_VTNODE:
      return value.nodeValue.IsValid() ? 1 : 0;
    default:
      return 0;
  }
}

// Builds the graph and commits it; ids gets every node's ID.
void BuildVandrel(const Shape& shape, const char* file, std::vector<int>* idsOut) {
  std::vector<int>& ids = *idsOut;
  ids.assign(shape.nodes, -1);
  vd_Storage storage(file, VD_METAKIT, kBenchState, VD_PERMALL);
  vd_Node root;
  if (!storage.GetRootNode(root)) Fail("no root node");
  std::vector<vd_Node> nodes(shape.nodes);
  nodes[0] = root;
  unsigned char blob[kBlobLength];
  for (int k = 0; k < shape.nodes; ++k) {
    const vd_Node& node = nodes[k];
    int rank = 0;
    shape.Blob(k, blob);
    bool ok = node.AddVertex("id", VD_IOLAST, rank, k) &&
              node.AddVertex("weight", VD_IOLAST, rank, shape.Weight(k)) &&
              node.AddVertex("label", VD_IOLAST, rank, shape.Label(k).c_str()) &&
              node.AddVertex("blob", VD_IOLAST, rank, static_cast<const void*>(blob), kBlobLength);
    for (int side = 0; side < 2; ++side) {
      const char* name = side == 0 ? "left" : "right";
      int child = side == 0 ? shape.Left(k) : shape.Right(k);
      if (child < 0)
        ok = ok && node.AddVertex(name, VD_IOLAST, rank, -1);
      else
        ok = ok && node.AddNode(name, VD_IOLAST, rank, nodes[child]);
    }
    ok = ok && node.AddVertex("count", VD_IOLAST, rank, k % 1000) &&
         node.AddVertex("note", VD_IOLAST, rank, shape.Note(k).c_str()) &&
         node.AddVertex("ref", VD_IOLAST, rank, nodes[shape.Ref(k, 0)]) &&
         node.AddVertex("ref", VD_IOLAST, rank, nodes[shape.Ref(k, 1)]);
    if (!ok) Fail("adding a vertex failed");
    vd_NodeUniqueID id;
    if (!node.GetUniqueID(id)) Fail("no node ID");
    ids[k] = id.GetID();
  }
  if (!storage.Commit()) Fail("commit failed");
}

// Every vertex of every node by rank; the checksum of the values read.
long WalkVandrel(const std::vector<vd_Node>& nodes) {
  long checksum = 0;
  vd_Value value;
  for (const vd_Node& node : nodes) {
    int count = node.VertexCount();
    if (count != kVerticesPerNode) Fail("wrong vertex count");
    for (int rank = 1; rank <= count; ++rank) {
      if (!node.GetVertexByRank(rank, value)) Fail("vertex by rank");
      checksum += ReadValue(value);
    }
  }
  return checksum;
}

// walkOnly: only the build, the reopen and the walk by rank.
Phases RunVandrel(const Shape& shape, const char* file, bool walkOnly = false) {
  Phases result;
  std::vector<int> ids;
  result.build = Time([&] { BuildVandrel(shape, file, &ids); });
  result.fileSize = FileSize(file);

  vd_Storage storage;
  std::vector<vd_Node> nodes(shape.nodes);
  auto reopen = [&] {
    // The old storage closes first, so that two are never open at once.
    nodes.assign(static_cast<size_t>(shape.nodes), invalidNode);
    storage = invalidStorage;
    storage = vd_Storage(file, VD_METAKIT, kBenchState, VD_PERMALL);
    for (int k = 0; k < shape.nodes; ++k)
      if (!storage.GetNodeFromID(vd_NodeUniqueID(ids[k], 0), nodes[k]))
        Fail("node not found after reopening");
  };
  result.reopen = Time(reopen);

  // Each timing walks a storage just opened, as the first does.
  auto walk = [&] { return WalkVandrel(nodes); };
  result.byRank = MedianWalk(WalkRepeats(shape.nodes), reopen, walk, &result.checksum);
  if (walkOnly) return result;

  result.byName = Time([&] {
    vd_Value value;
    for (const vd_Node& node : nodes) {
      for (const VertexName& name : kNames) {
        if (!node.GetNthVertex(name.name, name.nth, value)) Fail("vertex by name");
        result.checksum += ReadValue(value);
      }
    }
  });

  result.visit = Time([&] {
    long visited = 0;
    vd_VertexVisitor visitor(storage);
    vd_Vertex vertex;
    while (visitor.CurrentVertexAndAdvance(vertex)) {
      result.checksum += vertex.Type();
      ++visited;
    }
    if (visited != static_cast<long>(shape.nodes) * kVerticesPerNode)
      Fail("the visitor missed vertices");
  });

  // Only the walk's handles may keep the tenth alive: drop them first.
  for (int k = shape.kept; k < shape.nodes; ++k) nodes[k] = invalidNode;
  result.detach = Time([&] {
    for (int k = shape.kept; k < shape.nodes; ++k) {
      const vd_Node& parent = nodes[(k - 1) / 2];
      if (!parent.DetachVertex(k % 2 == 1 ? "left" : "right", 1)) Fail("detach failed");
    }
  });
  result.collect = Time([&] {
    storage.DoGC();
    if (!storage.Commit()) Fail("commit after collection failed");
  });
  int used = -1;
  if (!storage.GetStatistic(VD_SPNODE, VD_SSUSED, used) || used != shape.kept)
    std::fprintf(stderr,
                 "graph_bench: %d nodes in use after collection, "
                 "expected %d\n",
                 used, shape.kept);
  nodes.clear();
  storage = invalidStorage;
  result.fileSizeAfter = FileSize(file);
  return result;
}

// Paths whose cost may grow with a node's width, timed per operation at a
// given width: adding a holder to a node that already has `width` parents,
// and reading every occurrence of one name on a node of `width` vertices.
struct WidePaths {
  double holderAdd = 0;  // microseconds per holder added
  double nthLookup = 0;  // microseconds per GetNthVertex
};

WidePaths RunWide(const char* file, int width) {
  WidePaths result;
  vd_Storage storage(file, VD_METAKIT, kLeanState, VD_PERMALL);
  vd_Node root, held, wide;
  int heldRank = 0, wideRank = 0;
  if (!storage.GetRootNode(root) || !root.AddNode("held", VD_IOLAST, heldRank, held) ||
      !root.AddNode("wide", VD_IOLAST, wideRank, wide))
    Fail("wide setup");
  std::vector<vd_Node> parents(width);
  for (vd_Node& parent : parents) {
    int rank = 0;
    if (!root.AddNode("p", VD_IOLAST, rank, parent)) Fail("wide parent");
  }
  double seconds = Time([&] {
    for (const vd_Node& parent : parents) {
      int rank = 0;
      if (!parent.AddVertex("h", VD_IOLAST, rank, held)) Fail("holder");
    }
  });
  result.holderAdd = seconds * 1e6 / width;
  for (int k = 0; k < width; ++k) {
    int rank = 0;
    if (!wide.AddVertex("v", VD_IOLAST, rank, k)) Fail("wide vertex");
  }
  long sum = 0;
  seconds = Time([&] {
    for (int k = 1; k <= width; ++k) {
      int value = 0;
      if (!wide.GetNthVertex("v", k, value)) Fail("nth vertex");
      sum += value;
    }
  });
  if (sum != static_cast<long>(width) * (width - 1) / 2) Fail("nth values");
  result.nthLookup = seconds * 1e6 / width;
  parents.clear();
  root = held = wide = invalidNode;
  storage = invalidStorage;
  std::remove(file);
  return result;
}

// A small storage opened and closed again and again, changing nothing: what
// a program pays for each open beyond reading the file.
constexpr int kOpenCloseRounds = 1000;

double OpenCloseVandrel(const char* file) {
  {
    vd_Storage storage(file, VD_METAKIT, kLeanState, VD_PERMALL);
    vd_Node root;
    if (!storage.GetRootNode(root)) Fail("no root node");
    int rank = 0;
    for (int k = 0; k < kVerticesPerNode; ++k)
      if (!root.AddVertex(kNames[k].name, VD_IOLAST, rank, k)) Fail("adding a vertex failed");
    if (!storage.Commit()) Fail("commit failed");
  }
  return Time([&] {
           for (int round = 0; round < kOpenCloseRounds; ++round) {
             vd_Storage storage(file, VD_METAKIT, kLeanState, VD_PERMALL);
             if (!storage.IsValid()) Fail("reopening the small storage failed");
           }
         }) /
         kOpenCloseRounds;
}

// --- SQLite -----------------------------------------------------------------

class Database {
 public:
  // A page cache that holds the whole file, as the other side keeps its file
  // mapped: with the default 2 MB cache every lookup went to the kernel.
  explicit Database(const char* file) {
    if (sqlite3_open(file, &db) != SQLITE_OK) Fail("sqlite3_open");
    Exec("PRAGMA cache_size = -262144");
  }
  ~Database() { sqlite3_close(db); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  void Exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
      std::fprintf(stderr, "graph_bench: %s: %s\n", sql, message);
      std::exit(1);
    }
  }
  sqlite3* db = nullptr;
};

class Statement {
 public:
  Statement(Database& database, const char* sql) {
    if (sqlite3_prepare_v2(database.db, sql, -1, &statement, nullptr) != SQLITE_OK)
      Fail(sqlite3_errmsg(database.db));
  }
  ~Statement() { sqlite3_finalize(statement); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  // Runs a statement that returns no rows.
  void Run() {
    if (sqlite3_step(statement) != SQLITE_DONE) Fail("sqlite3_step");
    sqlite3_reset(statement);
  }
  sqlite3_stmt* statement = nullptr;
};

// The columns read back, in the order of the select statements below.
long ReadRow(sqlite3_stmt* row) {
  switch (sqlite3_column_int(row, 0)) {
    case VD_VTINT:
      return sqlite3_column_int(row, 1);
    case VD_VTDOUBLE:
      return static_cast<long>(sqlite3_column_double(row, 2));
    case VD_VTSTRING:
      return sqlite3_column_text(row, 3)[0];
    case VD_VTBINARY:
      return sqlite3_column_bytes(row, 4);
    case VD_VTNODE:
      return sqlite3_column_int(row, 5) >= 0 ? 1 : 0;
    default:
      return 0;
  }
}

constexpr const char kSchema[] =
    "CREATE TABLE nodes(id INTEGER PRIMARY KEY);"
    "CREATE TABLE vertices(node INTEGER NOT NULL, rank INTEGER NOT NULL,"
    " name TEXT NOT NULL, type INTEGER NOT NULL, ival INTEGER, dval REAL,"
    " sval TEXT, bval BLOB, ref INTEGER, PRIMARY KEY(node, rank))"
    " WITHOUT ROWID;"
    "CREATE INDEX vertices_by_name ON vertices(node, name, rank);";

void BuildSqlite(const Shape& shape, const char* file) {
  Database database(file);
  database.Exec(kSchema);
  database.Exec("BEGIN");
  Statement node(database, "INSERT INTO nodes(id) VALUES(?)");
  Statement vertex(database,
                   "INSERT INTO vertices(node, rank, name, type, ival, dval,"
                   " sval, bval, ref) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)");
  sqlite3_stmt* v = vertex.statement;
  unsigned char blob[kBlobLength];
  for (int k = 0; k < shape.nodes; ++k) {
    sqlite3_bind_int(node.statement, 1, k);
    node.Run();
    std::string label = shape.Label(k), note = shape.Note(k);
    shape.Blob(k, blob);
    for (int rank = 1; rank <= kVerticesPerNode; ++rank) {
      sqlite3_bind_int(v, 1, k);
      sqlite3_bind_int(v, 2, rank);
      sqlite3_bind_text(v, 3, kNames[rank - 1].name, -1, SQLITE_STATIC);
      for (int column = 5; column <= 9; ++column) sqlite3_bind_null(v, column);
      auto bindInt = [&](int value) {
        sqlite3_bind_int(v, 4, VD_VTINT);
        sqlite3_bind_int(v, 5, value);
      };
      auto bindNode = [&](int target) {
        sqlite3_bind_int(v, 4, VD_VTNODE);
        sqlite3_bind_int(v, 9, target);
      };
      switch (rank) {
        case 1:
          bindInt(k);
          break;
        case 2:
          sqlite3_bind_int(v, 4, VD_VTDOUBLE);
          sqlite3_bind_double(v, 6, shape.Weight(k));
          break;
        case 3:
        case 8:
          sqlite3_bind_int(v, 4, VD_VTSTRING);
          sqlite3_bind_text(v, 7, (rank == 3 ? label : note).c_str(), -1, SQLITE_TRANSIENT);
          break;
        case 4:
          sqlite3_bind_int(v, 4, VD_VTBINARY);
          sqlite3_bind_blob(v, 8, blob, kBlobLength, SQLITE_TRANSIENT);
          break;
        case 5:
        case 6: {
          int child = rank == 5 ? shape.Left(k) : shape.Right(k);
          if (child < 0)
            bindInt(-1);
          else
            bindNode(child);
          break;
        }
        case 7:
          bindInt(k % 1000);
          break;
        default:
          bindNode(shape.Ref(k, rank - 9));
          break;
      }
      vertex.Run();
    }
  }
  database.Exec("COMMIT");
}

Phases RunSqlite(const Shape& shape, const char* file) {
  Phases result;
  result.build = Time([&] { BuildSqlite(shape, file); });
  result.fileSize = FileSize(file);

  std::unique_ptr<Database> opened;
  result.reopen = Time([&] {
    opened = std::make_unique<Database>(file);
    // Opening is lazy; reading the schema is what a first query pays.
    opened->Exec("SELECT count(*) FROM sqlite_master");
  });
  Database& database = *opened;

  // Each read phase is one read transaction: outside one every statement
  // takes and drops the file lock and rereads the header.
  auto walk = [&] {
    long checksum = 0;
    database.Exec("BEGIN");
    Statement select(database,
                     "SELECT type, ival, dval, sval, bval, ref FROM vertices"
                     " WHERE node = ? ORDER BY rank");
    for (int k = 0; k < shape.nodes; ++k) {
      sqlite3_bind_int(select.statement, 1, k);
      int count = 0;
      while (sqlite3_step(select.statement) == SQLITE_ROW) {
        checksum += ReadRow(select.statement);
        ++count;
      }
      sqlite3_reset(select.statement);
      if (count != kVerticesPerNode) Fail("wrong vertex count");
    }
    database.Exec("COMMIT");  // a reset statement holds no lock
    return checksum;
  };
  result.byRank = MedianWalk(WalkRepeats(shape.nodes), nullptr, walk, &result.checksum);

  result.byName = Time([&] {
    database.Exec("BEGIN");
    Statement select(database,
                     "SELECT type, ival, dval, sval, bval, ref FROM vertices"
                     " WHERE node = ? AND name = ? ORDER BY rank"
                     " LIMIT 1 OFFSET ?");
    for (int k = 0; k < shape.nodes; ++k) {
      for (const VertexName& name : kNames) {
        sqlite3_bind_int(select.statement, 1, k);
        sqlite3_bind_text(select.statement, 2, name.name, -1, SQLITE_STATIC);
        sqlite3_bind_int(select.statement, 3, name.nth - 1);
        if (sqlite3_step(select.statement) != SQLITE_ROW) Fail("vertex by name");
        result.checksum += ReadRow(select.statement);
        sqlite3_reset(select.statement);
      }
    }
    database.Exec("COMMIT");  // a reset statement holds no lock
  });

  result.visit = Time([&] {
    Statement select(database, "SELECT type FROM vertices");
    long visited = 0;
    while (sqlite3_step(select.statement) == SQLITE_ROW) {
      result.checksum += sqlite3_column_int(select.statement, 0);
      ++visited;
    }
    if (visited != static_cast<long>(shape.nodes) * kVerticesPerNode)
      Fail("the scan missed vertices");
  });

  database.Exec("BEGIN");
  result.detach = Time([&] {
    Statement remove(database, "DELETE FROM vertices WHERE node = ? AND name = ?");
    for (int k = shape.kept; k < shape.nodes; ++k) {
      sqlite3_bind_int(remove.statement, 1, (k - 1) / 2);
      sqlite3_bind_text(remove.statement, 2, k % 2 == 1 ? "left" : "right", -1, SQLITE_STATIC);
      remove.Run();
    }
  });
  // The careful user's collection: the nodes reachable from the root, then
  // everything else deleted, in the same transaction, committed.
  result.collect = Time([&] {
    database.Exec(
        "CREATE TEMP TABLE reachable(id INTEGER PRIMARY KEY);"
        "WITH RECURSIVE walk(id) AS (SELECT 0 UNION"
        " SELECT v.ref FROM vertices v JOIN walk w ON v.node = w.id"
        " WHERE v.type = 0)"
        " INSERT INTO reachable SELECT id FROM walk;"
        "DELETE FROM vertices WHERE node NOT IN reachable;"
        "DELETE FROM nodes WHERE id NOT IN reachable;"
        "DROP TABLE reachable;"
        "COMMIT");
  });
  opened.reset();
  result.fileSizeAfter = FileSize(file);
  return result;
}

double OpenCloseSqlite(const char* file) {
  {
    Database database(file);
    database.Exec(kSchema);
    database.Exec("INSERT INTO nodes(id) VALUES(0)");
  }
  return Time([&] {
           for (int round = 0; round < kOpenCloseRounds; ++round) {
             Database database(file);
             database.Exec("SELECT count(*) FROM sqlite_master");
           }
         }) /
         kOpenCloseRounds;
}

// --- LMDB -------------------------------------------------------------------
// A plain key layout: vertices under (node, rank), and a name index under
// (node, name, nth) giving the rank. Keys are big-endian so that a node's
// vertices sort together and in rank order.

void Check(int rc, const char* what) {
  if (rc != MDB_SUCCESS) {
    std::fprintf(stderr, "graph_bench: %s: %s\n", what, mdb_strerror(rc));
    std::exit(1);
  }
}

void PutBig(unsigned char* out, unsigned value) {
  out[0] = static_cast<unsigned char>(value >> 24);
  out[1] = static_cast<unsigned char>(value >> 16);
  out[2] = static_cast<unsigned char>(value >> 8);
  out[3] = static_cast<unsigned char>(value);
}

unsigned GetBig(const unsigned char* in) {
  return (unsigned{in[0]} << 24) | (unsigned{in[1]} << 16) | (unsigned{in[2]} << 8) |
         unsigned{in[3]};
}

struct VertexKey {
  unsigned char bytes[8];
  VertexKey(int node, int rank) {
    PutBig(bytes, static_cast<unsigned>(node));
    PutBig(bytes + 4, static_cast<unsigned>(rank));
  }
  MDB_val Val() { return MDB_val{sizeof bytes, bytes}; }
};

struct NameKey {
  unsigned char bytes[32];
  size_t length;
  NameKey(int node, const char* name, int nth) {
    PutBig(bytes, static_cast<unsigned>(node));
    size_t n = std::strlen(name);
    std::memcpy(bytes + 4, name, n + 1);
    PutBig(bytes + 5 + n, static_cast<unsigned>(nth));
    length = 9 + n;
  }
  MDB_val Val() { return MDB_val{length, bytes}; }
};

// A vertex value: its type byte, then an int, a double, the string's bytes,
// the blob's bytes or the held node.
long ReadLmdbValue(const MDB_val& value) {
  const unsigned char* p = static_cast<const unsigned char*>(value.mv_data);
  switch (p[0]) {
    case VD_VTINT: {
      int v;
      std::memcpy(&v, p + 1, sizeof v);
      return v;
    }
    case VD_VTDOUBLE: {
      double d;
      std::memcpy(&d, p + 1, sizeof d);
      return static_cast<long>(d);
    }
    case VD_VTSTRING:
      return p[1];
    case VD_VTBINARY:
      return static_cast<long>(value.mv_size - 1);
    case VD_VTNODE:
      return 1;
    default:
      return 0;
  }
}

class Lmdb {
 public:
  // The map size reserves address space only.
  explicit Lmdb(const char* file, bool readOnly = false) {
    Check(mdb_env_create(&env), "mdb_env_create");
    Check(mdb_env_set_maxdbs(env, 2), "mdb_env_set_maxdbs");
    Check(mdb_env_set_mapsize(env, size_t{64} << 30), "mdb_env_set_mapsize");
    Check(mdb_env_open(env, file, MDB_NOSUBDIR | (readOnly ? MDB_RDONLY : 0), 0644),
          "mdb_env_open");
  }
  ~Lmdb() { mdb_env_close(env); }
  Lmdb(const Lmdb&) = delete;
  Lmdb& operator=(const Lmdb&) = delete;
  MDB_txn* Begin(bool write) {
    MDB_txn* txn = nullptr;
    Check(mdb_txn_begin(env, nullptr, write ? 0 : MDB_RDONLY, &txn), "mdb_txn_begin");
    Check(mdb_dbi_open(txn, "vertices", write ? MDB_CREATE : 0, &vertices), "mdb_dbi_open");
    Check(mdb_dbi_open(txn, "names", write ? MDB_CREATE : 0, &names), "mdb_dbi_open");
    return txn;
  }
  MDB_env* env = nullptr;
  MDB_dbi vertices = 0, names = 0;
};

void BuildLmdb(const Shape& shape, const char* file) {
  auto put = [](MDB_txn* txn, MDB_dbi dbi, MDB_val key, const void* data, size_t size) {
    MDB_val value{size, const_cast<void*>(data)};
    Check(mdb_put(txn, dbi, &key, &value, 0), "mdb_put");
  };
  Lmdb db(file);
  MDB_txn* txn = db.Begin(true);
  unsigned char blob[kBlobLength];
  unsigned char value[64];
  for (int k = 0; k < shape.nodes; ++k) {
    std::string label = shape.Label(k), note = shape.Note(k);
    shape.Blob(k, blob);
    for (int rank = 1; rank <= kVerticesPerNode; ++rank) {
      size_t size = 1;
      auto setInt = [&](int v) {
        value[0] = VD_VTINT;
        std::memcpy(value + 1, &v, sizeof v);
        size = 1 + sizeof v;
      };
      auto setNode = [&](int target) {
        value[0] = VD_VTNODE;
        std::memcpy(value + 1, &target, sizeof target);
        size = 1 + sizeof target;
      };
      switch (rank) {
        case 1:
          setInt(k);
          break;
        case 2: {
          double w = shape.Weight(k);
          value[0] = VD_VTDOUBLE;
          std::memcpy(value + 1, &w, sizeof w);
          size = 1 + sizeof w;
          break;
        }
        case 3:
        case 8: {
          const std::string& text = rank == 3 ? label : note;
          value[0] = VD_VTSTRING;
          std::memcpy(value + 1, text.data(), text.size());
          size = 1 + text.size();
          break;
        }
        case 4:
          value[0] = VD_VTBINARY;
          std::memcpy(value + 1, blob, kBlobLength);
          size = 1 + kBlobLength;
          break;
        case 5:
        case 6: {
          int child = rank == 5 ? shape.Left(k) : shape.Right(k);
          if (child < 0)
            setInt(-1);
          else
            setNode(child);
          break;
        }
        case 7:
          setInt(k % 1000);
          break;
        default:
          setNode(shape.Ref(k, rank - 9));
          break;
      }
      put(txn, db.vertices, VertexKey(k, rank).Val(), value, size);
      unsigned char r[4];
      PutBig(r, static_cast<unsigned>(rank));
      const VertexName& name = kNames[rank - 1];
      put(txn, db.names, NameKey(k, name.name, name.nth).Val(), r, 4);
    }
  }
  Check(mdb_txn_commit(txn), "mdb_txn_commit");
}

// walkOnly: only the build, the reopen and the walk by rank.
Phases RunLmdb(const Shape& shape, const char* file, bool walkOnly = false) {
  Phases result;
  result.build = Time([&] { BuildLmdb(shape, file); });
  result.fileSize = FileSize(file);

  std::unique_ptr<Lmdb> opened;
  MDB_txn* read = nullptr;
  result.reopen = Time([&] {
    opened = std::make_unique<Lmdb>(file);
    read = opened->Begin(false);
    for (int k = 0; k < shape.nodes; ++k) {
      VertexKey first(k, 1);
      MDB_val key = first.Val(), value;
      Check(mdb_get(read, opened->vertices, &key, &value), "node not found");
    }
  });
  Lmdb& db = *opened;

  auto walk = [&] {
    long checksum = 0;
    MDB_cursor* cursor = nullptr;
    Check(mdb_cursor_open(read, db.vertices, &cursor), "mdb_cursor_open");
    for (int k = 0; k < shape.nodes; ++k) {
      VertexKey first(k, 1);
      MDB_val key = first.Val(), value;
      int count = 0;
      int rc = mdb_cursor_get(cursor, &key, &value, MDB_SET_RANGE);
      while (rc == MDB_SUCCESS &&
             GetBig(static_cast<unsigned char*>(key.mv_data)) == static_cast<unsigned>(k)) {
        checksum += ReadLmdbValue(value);
        ++count;
        rc = mdb_cursor_get(cursor, &key, &value, MDB_NEXT);
      }
      if (count != kVerticesPerNode) Fail("wrong vertex count");
    }
    mdb_cursor_close(cursor);
    return checksum;
  };
  result.byRank = MedianWalk(WalkRepeats(shape.nodes), nullptr, walk, &result.checksum);
  if (walkOnly) {
    mdb_txn_abort(read);
    return result;
  }

  result.byName = Time([&] {
    for (int k = 0; k < shape.nodes; ++k) {
      for (const VertexName& name : kNames) {
        NameKey byName(k, name.name, name.nth);
        MDB_val key = byName.Val(), rank;
        Check(mdb_get(read, db.names, &key, &rank), "vertex by name");
        int r = static_cast<int>(GetBig(static_cast<unsigned char*>(rank.mv_data)));
        VertexKey byRank(k, r);
        MDB_val vkey = byRank.Val(), value;
        Check(mdb_get(read, db.vertices, &vkey, &value), "vertex by name");
        result.checksum += ReadLmdbValue(value);
      }
    }
  });

  result.visit = Time([&] {
    MDB_cursor* cursor = nullptr;
    Check(mdb_cursor_open(read, db.vertices, &cursor), "mdb_cursor_open");
    MDB_val key, value;
    long visited = 0;
    for (int rc = mdb_cursor_get(cursor, &key, &value, MDB_FIRST); rc == MDB_SUCCESS;
         rc = mdb_cursor_get(cursor, &key, &value, MDB_NEXT)) {
      result.checksum += static_cast<unsigned char*>(value.mv_data)[0];
      ++visited;
    }
    mdb_cursor_close(cursor);
    if (visited != static_cast<long>(shape.nodes) * kVerticesPerNode)
      Fail("the scan missed vertices");
  });
  mdb_txn_abort(read);

  MDB_txn* txn = db.Begin(true);
  result.detach = Time([&] {
    for (int k = shape.kept; k < shape.nodes; ++k) {
      int parent = (k - 1) / 2;
      NameKey edge(parent, k % 2 == 1 ? "left" : "right", 1);
      MDB_val nameKey = edge.Val(), rank;
      Check(mdb_get(txn, db.names, &nameKey, &rank), "detach");
      int r = static_cast<int>(GetBig(static_cast<unsigned char*>(rank.mv_data)));
      VertexKey vertex(parent, r);
      MDB_val vertexKey = vertex.Val();
      Check(mdb_del(txn, db.vertices, &vertexKey, nullptr), "mdb_del");
      Check(mdb_del(txn, db.names, &nameKey, nullptr), "mdb_del");
    }
  });
  // The careful user's collection: the nodes reachable from the root, then
  // every other node's vertices and names deleted, in the same transaction,
  // committed.
  result.collect = Time([&] {
    std::vector<bool> reachable(shape.nodes, false);
    std::vector<int> work{0};
    reachable[0] = true;
    MDB_cursor* cursor = nullptr;
    Check(mdb_cursor_open(txn, db.vertices, &cursor), "mdb_cursor_open");
    while (!work.empty()) {
      int k = work.back();
      work.pop_back();
      VertexKey first(k, 1);
      MDB_val key = first.Val(), value;
      for (int rc = mdb_cursor_get(cursor, &key, &value, MDB_SET_RANGE);
           rc == MDB_SUCCESS &&
           GetBig(static_cast<unsigned char*>(key.mv_data)) == static_cast<unsigned>(k);
           rc = mdb_cursor_get(cursor, &key, &value, MDB_NEXT)) {
        const unsigned char* p = static_cast<unsigned char*>(value.mv_data);
        if (p[0] != VD_VTNODE) continue;
        int target;
        std::memcpy(&target, p + 1, sizeof target);
        if (target >= 0 && target < shape.nodes && !reachable[target]) {
          reachable[target] = true;
          work.push_back(target);
        }
      }
    }
    mdb_cursor_close(cursor);
    // The keys found first, then deleted: a cursor walk would have to keep
    // its place across its own deletions.
    for (MDB_dbi dbi : {db.vertices, db.names}) {
      std::vector<std::string> doomed;
      Check(mdb_cursor_open(txn, dbi, &cursor), "mdb_cursor_open");
      MDB_val key, value;
      for (int rc = mdb_cursor_get(cursor, &key, &value, MDB_FIRST); rc == MDB_SUCCESS;
           rc = mdb_cursor_get(cursor, &key, &value, MDB_NEXT)) {
        int k = static_cast<int>(GetBig(static_cast<unsigned char*>(key.mv_data)));
        if (k >= shape.nodes || !reachable[k])
          doomed.emplace_back(static_cast<char*>(key.mv_data), key.mv_size);
      }
      mdb_cursor_close(cursor);
      for (std::string& bytes : doomed) {
        MDB_val doomedKey{bytes.size(), &bytes[0]};
        Check(mdb_del(txn, dbi, &doomedKey, nullptr), "mdb_del");
      }
    }
    Check(mdb_txn_commit(txn), "mdb_txn_commit");
  });
  opened.reset();
  result.fileSizeAfter = FileSize(file);
  return result;
}

// --- Open and read one vertex -------------------------------------------------

// In the fresh process: open, read the vertex of rank 1 of one node, and
// print the time taken and the process's peak memory.
int Probe(const char* kind, const char* file, int nodeIndex, int nodeID) {
  auto start = std::chrono::steady_clock::now();
  long read = -1;
  if (std::strcmp(kind, "vandrel") == 0) {
    vd_Storage storage(file, VD_METAKIT, kLeanState, VD_PERMMODIFY | VD_PERMUPGRADE);
    vd_Node node;
    int value = -1;
    if (!storage.GetNodeFromID(vd_NodeUniqueID(nodeID, 0), node) || !node.GetVertexByRank(1, value))
      Fail("probe: vertex not found");
    read = value;
  } else if (std::strcmp(kind, "sqlite") == 0) {
    Database database(file);
    Statement select(database, "SELECT ival FROM vertices WHERE node = ? AND rank = 1");
    sqlite3_bind_int(select.statement, 1, nodeIndex);
    if (sqlite3_step(select.statement) != SQLITE_ROW) Fail("probe: row not found");
    read = sqlite3_column_int(select.statement, 0);
  } else {
    Lmdb db(file, true);
    MDB_txn* txn = db.Begin(false);
    VertexKey first(nodeIndex, 1);
    MDB_val key = first.Val(), value;
    Check(mdb_get(txn, db.vertices, &key, &value), "mdb_get");
    read = ReadLmdbValue(value);
    mdb_txn_abort(txn);
  }
  double seconds = Seconds(start);
  if (read != nodeIndex) Fail("probe: wrong value");
  // The peak of this process image alone (the rusage figure would carry the
  // forking parent's peak over the exec).
  long peakKiB = -1;
  if (FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, status))
      if (std::sscanf(line, "VmHWM: %ld", &peakKiB) == 1) break;
    std::fclose(status);
  }
  std::printf("%.6f %ld\n", seconds, peakKiB);
  return 0;
}

struct ProbeResult {
  double seconds = -1;
  long peakKiB = -1;
};

// Runs the probe in a fresh process: its peak resident memory is what the
// open and the read took, plus the program and its libraries.
ProbeResult RunProbe(const char* self, const char* kind, const std::string& file, int nodeIndex,
                     int nodeID) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) Fail("pipe");
  std::fflush(stdout);
  pid_t child = fork();
  if (child < 0) Fail("fork");
  if (child == 0) {
    dup2(pipeFds[1], 1);
    close(pipeFds[0]);
    std::string index = std::to_string(nodeIndex), id = std::to_string(nodeID);
    execl(self, self, "--probe", kind, file.c_str(), index.c_str(), id.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeFds[1]);
  char buffer[64] = {0};
  ssize_t n = read(pipeFds[0], buffer, sizeof buffer - 1);
  close(pipeFds[0]);
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      n <= 0)
    Fail("probe failed");
  ProbeResult result;
  if (std::sscanf(buffer, "%lf %ld", &result.seconds, &result.peakKiB) != 2) Fail("probe output");
  return result;
}

int RunOpenProbes(const char* self, const std::vector<int>& sizes) {
  const ScratchDirectory directory;
  const std::string mine = directory.File("graph.db");
  const std::string theirs = directory.File("graph.sqlite");
  const std::string lmdb = directory.File("graph.lmdb");
  std::printf(
      "open a storage and read one vertex, in a fresh process each "
      "(best of 5; peak resident memory of the process)\n\n");
  std::printf("%9s %-8s %10s %12s %10s\n", "nodes", "store", "file MB", "open+read ms", "peak MB");
  for (int nodes : sizes) {
    Shape shape;
    shape.nodes = nodes;
    shape.kept = nodes - nodes / 10;
    std::vector<int> ids;
    BuildVandrel(shape, mine.c_str(), &ids);
    BuildSqlite(shape, theirs.c_str());
    BuildLmdb(shape, lmdb.c_str());
    const int node = nodes / 2;
    const struct {
      const char* kind;
      const std::string* file;
    } stores[] = {{"vandrel", &mine}, {"sqlite", &theirs}, {"lmdb", &lmdb}};
    for (const auto& store : stores) {
      ProbeResult best;
      for (int run = 0; run < 5; ++run) {
        ProbeResult r = RunProbe(self, store.kind, *store.file, node, ids[node]);
        if (best.seconds < 0 || r.seconds < best.seconds) best.seconds = r.seconds;
        if (best.peakKiB < 0 || r.peakKiB < best.peakKiB) best.peakKiB = r.peakKiB;
      }
      std::printf("%9d %-8s %10.1f %12.3f %10.1f\n", nodes, store.kind,
                  FileSize(store.file->c_str()) / 1e6, best.seconds * 1e3, best.peakKiB / 1024.0);
    }
    std::fflush(stdout);
    for (const std::string& file : {mine, theirs, theirs + "-journal", lmdb, lmdb + "-lock"})
      std::remove(file.c_str());
  }
  return 0;
}

// --- Commits that change little -----------------------------------------------
// After the build, on each store: one-vertex commits (an int, then a string),
// timed with the bytes each writes; rounds that change a tenth of the nodes'
// "count" vertex (1% of the vertices) and commit, and the file's size after
// them; the same rounds with a reader held open in another process, and
// after it closed. SQLite runs in WAL mode with full sync, LMDB with its
// defaults; their file size counts the WAL and lock files.

constexpr int kSmallCommits = 40;
constexpr int kRounds = 50;
constexpr int kReaderRounds = 100;
constexpr int kAfterReaderRounds = 10;
constexpr int kCountRank = 7;  // "count", an int
constexpr int kLabelRank = 3;  // "label", a string

// What this process has passed to write(2) so far.
long WrittenBytes() {
  long bytes = -1;
  if (FILE* io = std::fopen("/proc/self/io", "r")) {
    char line[128];
    while (std::fgets(line, sizeof line, io))
      if (std::sscanf(line, "wchar: %ld", &bytes) == 1) break;
    std::fclose(io);
  }
  return bytes;
}

class ChangingStore {
 public:
  virtual ~ChangingStore() = default;
  virtual void SetCount(int node, int value) = 0;
  virtual void SetLabel(int node, const std::string& value) = 0;
  // False when the store refused the commit (a file at its size limit).
  virtual bool Commit() = 0;
  virtual long Size() = 0;
};

class VandrelChanges : public ChangingStore {
 public:
  VandrelChanges(const char* file, const std::vector<int>& ids)
      : storage_(file, VD_METAKIT, kBenchState, VD_PERMALL), nodes_(ids.size()), file_(file) {
    for (size_t k = 0; k < ids.size(); ++k)
      if (!storage_.GetNodeFromID(vd_NodeUniqueID(ids[k], 0), nodes_[k])) Fail("no node");
  }
  ~VandrelChanges() override {
    nodes_.clear();
    storage_ = invalidStorage;
  }
  void SetCount(int node, int value) override {
    if (!nodes_[size_t(node)].SetVertexByRank(kCountRank, value)) Fail("set int");
  }
  void SetLabel(int node, const std::string& value) override {
    if (!nodes_[size_t(node)].SetVertexByRank(kLabelRank, value.c_str())) Fail("set string");
  }
  bool Commit() override { return storage_.Commit(); }
  long Size() override { return FileSize(file_.c_str()); }

 private:
  vd_Storage storage_;
  std::vector<vd_Node> nodes_;
  std::string file_;
};

class SqliteChanges : public ChangingStore {
 public:
  explicit SqliteChanges(const char* file)
      : database_(file),
        setInt_(database_, "UPDATE vertices SET ival = ? WHERE node = ? AND rank = 7"),
        setText_(database_, "UPDATE vertices SET sval = ? WHERE node = ? AND rank = 3"),
        file_(file) {
    database_.Exec("PRAGMA journal_mode = WAL");
    database_.Exec("PRAGMA synchronous = FULL");
  }
  void SetCount(int node, int value) override {
    Begin();
    sqlite3_bind_int(setInt_.statement, 1, value);
    sqlite3_bind_int(setInt_.statement, 2, node);
    setInt_.Run();
  }
  void SetLabel(int node, const std::string& value) override {
    Begin();
    sqlite3_bind_text(setText_.statement, 1, value.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(setText_.statement, 2, node);
    setText_.Run();
  }
  bool Commit() override {
    if (open_) database_.Exec("COMMIT");
    open_ = false;
    return true;
  }
  long Size() override {
    long wal = FileSize((file_ + "-wal").c_str());
    return FileSize(file_.c_str()) + (wal > 0 ? wal : 0);
  }

 private:
  void Begin() {
    if (!open_) database_.Exec("BEGIN");
    open_ = true;
  }
  Database database_;
  Statement setInt_, setText_;
  std::string file_;
  bool open_ = false;
};

class LmdbChanges : public ChangingStore {
 public:
  explicit LmdbChanges(const char* file) : db_(file), file_(file) {}
  ~LmdbChanges() override {
    if (txn_) mdb_txn_abort(txn_);
  }
  void SetCount(int node, int value) override {
    unsigned char bytes[1 + sizeof value] = {VD_VTINT};
    std::memcpy(bytes + 1, &value, sizeof value);
    Put(node, kCountRank, bytes, sizeof bytes);
  }
  void SetLabel(int node, const std::string& value) override {
    std::string bytes(1, char(VD_VTSTRING));
    bytes += value;
    Put(node, kLabelRank, bytes.data(), bytes.size());
  }
  bool Commit() override {
    if (txn_) Check(mdb_txn_commit(txn_), "mdb_txn_commit");
    txn_ = nullptr;
    return true;
  }
  long Size() override {
    long lock = FileSize((file_ + "-lock").c_str());
    return FileSize(file_.c_str()) + (lock > 0 ? lock : 0);
  }

 private:
  void Put(int node, int rank, const void* data, size_t size) {
    if (!txn_) txn_ = db_.Begin(true);
    VertexKey key(node, rank);
    MDB_val k = key.Val(), v{size, const_cast<void*>(data)};
    Check(mdb_put(txn_, db_.vertices, &k, &v, 0), "mdb_put");
  }
  Lmdb db_;
  std::string file_;
  MDB_txn* txn_ = nullptr;
};

// In the reader's process: opens the store read-only, reads a vertex, says
// so on stdout and holds the state it read until stdin closes.
int HoldReader(const char* kind, const char* file, int nodeID) {
  long read = -1;
  std::unique_ptr<vd_Storage> storage;
  std::unique_ptr<Database> database;
  std::unique_ptr<Lmdb> lmdb;
  MDB_txn* txn = nullptr;
  if (std::strcmp(kind, "vandrel") == 0) {
    storage = std::make_unique<vd_Storage>(file, VD_METAKIT, kLeanState,
                                           VD_PERMMODIFY | VD_PERMUPGRADE);
    vd_Node node;
    int value = -1;
    if (!storage->GetNodeFromID(vd_NodeUniqueID(nodeID, 0), node) ||
        !node.GetVertexByRank(1, value))
      Fail("reader: vertex not found");
    read = value;
  } else if (std::strcmp(kind, "sqlite") == 0) {
    database = std::make_unique<Database>(file);
    database->Exec("BEGIN");
    Statement select(*database, "SELECT ival FROM vertices WHERE node = 0 AND rank = 1");
    if (sqlite3_step(select.statement) != SQLITE_ROW) Fail("reader: row not found");
    read = sqlite3_column_int(select.statement, 0);
  } else {
    lmdb = std::make_unique<Lmdb>(file, true);
    txn = lmdb->Begin(false);
    VertexKey first(0, 1);
    MDB_val key = first.Val(), value;
    Check(mdb_get(txn, lmdb->vertices, &key, &value), "mdb_get");
    read = ReadLmdbValue(value);
  }
  std::printf("%ld\n", read);
  std::fflush(stdout);
  char c;
  while (::read(0, &c, 1) > 0) {
  }
  if (txn) mdb_txn_abort(txn);
  return 0;
}

// A reader in a process of its own, held until Stop.
class HeldReader {
 public:
  HeldReader(const char* kind, const std::string& file, int nodeID) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) Fail("pipe");
    std::fflush(stdout);
    child_ = fork();
    if (child_ < 0) Fail("fork");
    if (child_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      std::string id = std::to_string(nodeID);
      execl("/proc/self/exe", "graph_bench", "--reader", kind, file.c_str(), id.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    hold_ = in[1];
    char buffer[32];
    if (::read(out[0], buffer, sizeof buffer) <= 0) Fail("the reader failed");
    close(out[0]);
  }
  ~HeldReader() { Stop(); }
  void Stop() {
    if (child_ <= 0) return;
    close(hold_);
    int status = 0;
    waitpid(child_, &status, 0);
    child_ = -1;
  }

 private:
  pid_t child_ = -1;
  int hold_ = -1;
};

struct CommitCosts {
  double intMs = 0, intWorstMs = 0, intKB = 0;
  double stringMs = 0, stringWorstMs = 0, stringKB = 0;
  long sizeStart = 0, sizeAfterSmall = 0;
  double roundMs = 0;
  long sizeAfterRounds = 0;
  long sizeReaderStart = 0, sizeWithReader = 0, sizeAfterReader = 0;
  double readerRoundMs = 0;
  int readerFailedAt = -1;  // the round whose commit failed with the reader open
};

CommitCosts RunCommits(const char* kind, const Shape& shape, const std::string& file,
                       const std::vector<int>& ids) {
  CommitCosts costs;
  std::unique_ptr<ChangingStore> store;
  if (std::strcmp(kind, "vandrel") == 0)
    store = std::make_unique<VandrelChanges>(file.c_str(), ids);
  else if (std::strcmp(kind, "sqlite") == 0)
    store = std::make_unique<SqliteChanges>(file.c_str());
  else
    store = std::make_unique<LmdbChanges>(file.c_str());
  costs.sizeStart = store->Size();
  auto oneVertex = [&](bool text, double* average, double* worst, double* kb) {
    double total = 0;
    long bytes = 0;
    for (int i = 0; i < kSmallCommits; ++i) {
      const int node = int((long(i) * 7919 + 13) % shape.nodes);
      const long before = WrittenBytes();
      const double seconds = Time([&] {
        if (text)
          store->SetLabel(node, "changed " + std::to_string(i));
        else
          store->SetCount(node, 5000 + i);
        if (!store->Commit()) Fail("a one-vertex commit failed");
      });
      bytes += WrittenBytes() - before;
      total += seconds;
      *worst = std::max(*worst, seconds * 1e3);
    }
    *average = total * 1e3 / kSmallCommits;
    *kb = bytes / 1024.0 / kSmallCommits;
  };
  oneVertex(false, &costs.intMs, &costs.intWorstMs, &costs.intKB);
  oneVertex(true, &costs.stringMs, &costs.stringWorstMs, &costs.stringKB);
  costs.sizeAfterSmall = store->Size();
  int value = 0;
  // Milliseconds per round; *failedAt gets the round whose commit failed.
  auto rounds = [&](int count, int* failedAt) {
    int done = 0;
    const double seconds = Time([&] {
      for (; done < count; ++done) {
        for (int i = 0; i < shape.nodes / 10; ++i)
          store->SetCount(int((long(i) * 10 + done) % shape.nodes), ++value % 100000);
        if (!store->Commit()) {
          if (!failedAt) Fail("a commit failed");
          *failedAt = done;
          return;
        }
      }
    });
    return done > 0 ? seconds * 1e3 / done : 0.0;
  };
  costs.roundMs = rounds(kRounds, nullptr);
  costs.sizeAfterRounds = store->Size();
  {
    costs.sizeReaderStart = store->Size();
    HeldReader reader(kind, file, ids.empty() ? 0 : ids[0]);
    costs.readerRoundMs = rounds(kReaderRounds, &costs.readerFailedAt);
    costs.sizeWithReader = store->Size();
  }
  rounds(kAfterReaderRounds, nullptr);
  costs.sizeAfterReader = store->Size();
  return costs;
}

int RunCommitCosts(const std::vector<int>& sizes) {
  const ScratchDirectory directory;
  const std::string mine = directory.File("graph.db");
  const std::string theirs = directory.File("graph.sqlite");
  const std::string lmdb = directory.File("graph.lmdb");
  std::printf(
      "commits that change little: %d one-vertex commits each of an int and a string "
      "vertex (average and worst ms, KB written per commit); %d rounds changing 1%% of the "
      "vertices, then %d with a reader open, then %d after it closed (file size over its "
      "size at the start of each)\n\n",
      kSmallCommits, kRounds, kReaderRounds, kAfterReaderRounds);
  std::printf("%8s %-8s %7s %7s %8s %7s %7s %8s %7s %8s %7s %7s %7s %9s %7s\n", "nodes", "store",
              "int ms", "worst", "int KB", "str ms", "worst", "str KB", "MB", "grow KB",
              "round", "rounds", "reader", "reader ms", "closed");
  for (int nodes : sizes) {
    Shape shape;
    shape.nodes = nodes;
    shape.kept = nodes - nodes / 10;
    const struct {
      const char* kind;
      const std::string* file;
    } stores[] = {{"vandrel", &mine}, {"sqlite", &theirs}, {"lmdb", &lmdb}};
    for (const auto& store : stores) {
      std::vector<int> ids;
      if (store.file == &mine)
        BuildVandrel(shape, mine.c_str(), &ids);
      else if (store.file == &theirs)
        BuildSqlite(shape, theirs.c_str());
      else
        BuildLmdb(shape, lmdb.c_str());
      const CommitCosts c = RunCommits(store.kind, shape, *store.file, ids);
      auto ratio = [](long a, long b) { return b > 0 ? double(a) / double(b) : 0.0; };
      std::printf(
          "%8d %-8s %7.2f %7.2f %8.1f %7.2f %7.2f %8.1f %7.1f %8ld %7.1f %6.2fx %6.2fx %9.1f "
          "%6.2fx\n",
          nodes, store.kind, c.intMs, c.intWorstMs, c.intKB, c.stringMs, c.stringWorstMs,
          c.stringKB, c.sizeStart / 1e6, (c.sizeAfterSmall - c.sizeStart) / 1024, c.roundMs,
          ratio(c.sizeAfterRounds, c.sizeAfterSmall), ratio(c.sizeWithReader, c.sizeReaderStart),
          c.readerRoundMs, ratio(c.sizeAfterReader, c.sizeAfterRounds));
      if (c.readerFailedAt >= 0)
        std::printf("%8s %-8s the commit of round %d with the reader open failed\n", "",
                    store.kind, c.readerFailedAt + 1);
      std::fflush(stdout);
      for (const std::string& f : {*store.file, *store.file + "-journal", *store.file + "-wal",
                                   *store.file + "-shm", *store.file + "-lock"})
        std::remove(f.c_str());
    }
  }
  std::printf(
      "\n(MB: the file after the build; grow KB: its growth over the one-vertex commits; "
      "rounds: after the first rounds; reader: after the rounds with the reader open, over "
      "the size when it opened; closed: after the rounds once it closed, over the size after "
      "the first rounds)\n");
  return 0;
}

// --- Running and printing ------------------------------------------------------

// Runs f in a child process, whose figures come back through a pipe: the
// parent stays small, so the child's peak memory is its own work's. peakKB,
// when given, gets that peak from the kernel's account of the child.
template <typename Figures>
Figures InChild(const std::function<Figures()>& f, const char* failure, long* peakKB) {
  int fds[2];
  if (pipe(fds) != 0) Fail("pipe");
  std::fflush(stdout);
  pid_t child = fork();
  if (child < 0) Fail("fork");
  if (child == 0) {
    close(fds[0]);
    Figures result = f();
    const char* p = reinterpret_cast<const char*>(&result);
    size_t left = sizeof result;
    while (left > 0) {
      ssize_t n = write(fds[1], p, left);
      if (n <= 0) _exit(1);
      p += n;
      left -= static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  Figures result;
  char* p = reinterpret_cast<char*>(&result);
  size_t got = 0;
  while (got < sizeof result) {
    ssize_t n = read(fds[0], p + got, sizeof result - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fds[0]);
  int status = 0;
  struct rusage usage;
  if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      got != sizeof result)
    Fail(failure);
  if (peakKB) *peakKB = usage.ru_maxrss;
  return result;
}

// One side of the workload: its phases, and its peak memory.
Phases RunInChild(const std::function<Phases()>& side) {
  long peakKB = 0;
  Phases result = InChild(side, "a side failed", &peakKB);
  result.peakKB = peakKB;
  return result;
}

struct Run {
  int nodes;
  Phases mine, sqlite, lmdb;
};

Run RunAll(int nodes) {
  Shape shape;
  shape.nodes = nodes;
  shape.kept = shape.nodes - shape.nodes / 10;
  const ScratchDirectory directory;
  std::string mine = directory.File("graph.db");
  std::string theirs = directory.File("graph.sqlite");
  std::string lmdb = directory.File("graph.lmdb");
  Run run;
  run.nodes = nodes;
  run.mine = RunInChild([&] { return RunVandrel(shape, mine.c_str()); });
  run.sqlite = RunInChild([&] { return RunSqlite(shape, theirs.c_str()); });
  run.lmdb = RunInChild([&] { return RunLmdb(shape, lmdb.c_str()); });
  if (run.mine.checksum != run.sqlite.checksum || run.mine.checksum != run.lmdb.checksum)
    std::fprintf(stderr,
                 "graph_bench: the sides read different values "
                 "(%ld, %ld, %ld)\n",
                 run.mine.checksum, run.sqlite.checksum, run.lmdb.checksum);
  for (const std::string& file : {mine, theirs, theirs + "-journal", lmdb, lmdb + "-lock"})
    std::remove(file.c_str());
  return run;
}

struct PhaseRow {
  const char* name;
  double Phases::*time;
};
constexpr PhaseRow kPhases[] = {
    {"build, commit and close", &Phases::build},
    {"reopen (and find every node)", &Phases::reopen},
    {"every vertex by rank", &Phases::byRank},
    {"every vertex by name", &Phases::byName},
    {"visitor walk over every vertex", &Phases::visit},
    {"detach the tenth's tree edges", &Phases::detach},
    {"collect and commit", &Phases::collect},
};

double Ratio(double a, double b) { return b > 0 ? a / b : 0.0; }

void PrintRun(const Run& run) {
  const Phases& a = run.mine;
  const Phases& b = run.sqlite;
  const Phases& c = run.lmdb;
  int detached = run.nodes / 10;
  std::printf(
      "graph: %d nodes, %ld vertices; a tenth (%d nodes) made "
      "unreachable\n\n",
      run.nodes, static_cast<long>(run.nodes) * kVerticesPerNode, detached);
  std::printf("%-34s %10s %10s %10s %8s %8s\n", "phase (seconds)", "vandrel", "sqlite", "lmdb",
              "/sqlite", "/lmdb");
  for (const PhaseRow& row : kPhases)
    std::printf("%-34s %10.3f %10.3f %10.3f %8.2f %8.2f\n", row.name, a.*row.time, b.*row.time,
                c.*row.time, Ratio(a.*row.time, b.*row.time), Ratio(a.*row.time, c.*row.time));
  auto perDetach = [&](const Phases& p) { return detached > 0 ? p.detach / detached * 1e6 : 0.0; };
  std::printf("%-34s %10.1f %10.1f %10.1f %8.2f %8.2f\n", "one detach (microseconds)", perDetach(a),
              perDetach(b), perDetach(c), Ratio(perDetach(a), perDetach(b)),
              Ratio(perDetach(a), perDetach(c)));
  auto perNode = [&](const Phases& p) { return p.byRank / run.nodes * 1e6; };
  std::printf("%-34s %10.3f %10.3f %10.3f %8.2f %8.2f\n", "walk by rank, per node (us)",
              perNode(a), perNode(b), perNode(c), Ratio(perNode(a), perNode(b)),
              Ratio(perNode(a), perNode(c)));
  auto bytes = [&](const char* name, long x, long y, long z) {
    std::printf("%-34s %10ld %10ld %10ld %8.2f %8.2f\n", name, x, y, z,
                Ratio(static_cast<double>(x), static_cast<double>(y)),
                Ratio(static_cast<double>(x), static_cast<double>(z)));
  };
  bytes("file size (KB)", a.fileSize / 1024, b.fileSize / 1024, c.fileSize / 1024);
  bytes("file size after collection (KB)", a.fileSizeAfter / 1024, b.fileSizeAfter / 1024,
        c.fileSizeAfter / 1024);
  bytes("peak memory (KB)", a.peakKB, b.peakKB, c.peakKB);
  std::printf(
      "(ratios: vandrel over the other; below 1 is faster or "
      "smaller)\n");
}

// How each phase grows from the smallest run to the others: a phase that
// grows with the graph grows as the node count does.
void PrintGrowth(const std::vector<Run>& runs) {
  std::printf(
      "\ngrowth of each phase from %d nodes to the larger runs "
      "(time ratio; the node count grew as the column heads say",
      runs[0].nodes);
  std::printf(")\n%-34s", "");
  for (const char* side : {"vandrel", "sqlite", "lmdb"})
    for (size_t i = 1; i < runs.size(); ++i) std::printf(" %9s", side);
  std::printf("\n%-34s", "phase");
  for (int side = 0; side < 3; ++side)
    for (size_t i = 1; i < runs.size(); ++i)
      std::printf(" %8gx", static_cast<double>(runs[i].nodes) / runs[0].nodes);
  std::printf("\n");
  for (const PhaseRow& row : kPhases) {
    std::printf("%-34s", row.name);
    for (Phases Run::*side : {&Run::mine, &Run::sqlite, &Run::lmdb})
      for (size_t i = 1; i < runs.size(); ++i)
        std::printf(" %9.1f", Ratio(runs[i].*side.*row.time, runs[0].*side.*row.time));
    std::printf("\n");
  }
  // A walk that costs the same per node whatever the size shows 1.0 here.
  std::printf("%-34s", "walk by rank, per node");
  for (Phases Run::*side : {&Run::mine, &Run::sqlite, &Run::lmdb})
    for (size_t i = 1; i < runs.size(); ++i)
      std::printf(" %9.2f", Ratio((runs[i].*side).byRank / runs[i].nodes,
                                  (runs[0].*side).byRank / runs[0].nodes));
  std::printf("\n");
  std::printf("%-34s", "peak memory");
  for (Phases Run::*side : {&Run::mine, &Run::sqlite, &Run::lmdb})
    for (size_t i = 1; i < runs.size(); ++i)
      std::printf(" %9.1f", Ratio(static_cast<double>((runs[i].*side).peakKB),
                                  static_cast<double>((runs[0].*side).peakKB)));
  std::printf("\n");
}

// The small storage opened and closed beside SQLite, and the wide-node
// paths; neither depends on the workload's size.
void RunSmallAndWide() {
  const ScratchDirectory directory;
  std::string mine = directory.File("small.db");
  std::string theirs = directory.File("small.sqlite");
  double openCloseMine = OpenCloseVandrel(mine.c_str());
  double openCloseTheirs = OpenCloseSqlite(theirs.c_str());
  std::printf("\n%-34s %10s %10s %8s\n", "small unchanged storage", "vandrel", "sqlite", "/sqlite");
  std::printf("%-34s %10.3f %10.3f %8.2f\n", "open and close (ms each)", 1000 * openCloseMine,
              1000 * openCloseTheirs, Ratio(openCloseMine, openCloseTheirs));
  std::remove(mine.c_str());
  for (const std::string& file : {theirs, theirs + "-journal"}) std::remove(file.c_str());

  std::string wideFile = directory.File("wide.db");
  WidePaths narrow = RunWide(wideFile.c_str(), 10000);
  WidePaths broad = RunWide(wideFile.c_str(), 40000);
  std::printf("\n%-34s %10s %10s\n", "wide node (microseconds per op)", "10k", "40k");
  std::printf("%-34s %10.2f %10.2f\n", "add a holder beside k parents", narrow.holderAdd,
              broad.holderAdd);
  std::printf("%-34s %10.2f %10.2f\n", "GetNthVertex(name, k) for each k", narrow.nthLookup,
              broad.nthLookup);
}

// --- Costs that must grow only with what a program holds or asks for -------
// Closing with many node handles or many vertex names, listing the holders
// of a node held by many, and edits in the middle of a wide node, each at
// two sizes, in the lean state so that no collection runs between the steps.

// Seconds to close a committed storage while `count` node handles are held
// (names false), or after `count` distinct vertex names were stored (names
// true).
double CloseHolding(const char* file, int count, bool names) {
  std::vector<vd_Node> held;
  vd_Storage storage(file, VD_METAKIT, kLeanState, VD_PERMALL);
  {
    vd_Node root;
    if (!storage.GetRootNode(root)) Fail("no root node");
    // A hundred branches, so that no node is wider than the close is long.
    std::vector<vd_Node> branches(100);
    for (vd_Node& branch : branches) {
      int rank = 0;
      if (!root.AddNode("b", VD_IOLAST, rank, branch)) Fail("close branch");
    }
    if (!names) held.resize(count);
    for (int k = 0; k < count; ++k) {
      int rank = 0;
      const vd_Node& branch = branches[k % branches.size()];
      bool ok = names ? branch.AddVertex(("n" + std::to_string(k)).c_str(), VD_IOLAST, rank, k)
                      : branch.AddNode("c", VD_IOLAST, rank, held[k]);
      if (!ok) Fail("close setup");
    }
    if (!storage.Commit()) Fail("close commit");
  }
  double seconds = Time([&] { storage = invalidStorage; });
  held.clear();
  std::remove(file);
  return seconds;
}

struct HolderTimes {
  double byRank = 0;   // GetParent(k) for every k, seconds
  double visitor = 0;  // the parent-vertex visitor over every holder, seconds
};

// A node held by `count` parents, one vertex each, reopened so that no
// in-memory help from the build remains; then its holders listed both ways.
HolderTimes ListHolders(const char* file, int count) {
  HolderTimes result;
  {
    vd_Storage storage(file, VD_METAKIT, kLeanState, VD_PERMALL);
    vd_Node root, held;
    int rank = 0;
    if (!storage.GetRootNode(root) || !root.AddNode("held", VD_IOLAST, rank, held))
      Fail("holders setup");
    for (int k = 0; k < count; ++k) {
      vd_Node parent;
      if (!root.AddNode("p", VD_IOLAST, rank, parent) ||
          !parent.AddVertex("h", VD_IOLAST, rank, held))
        Fail("holder");
    }
    if (!storage.Commit()) Fail("holders commit");
  }
  vd_Storage storage(file, VD_METAKIT, kLeanState, VD_PERMALL);
  vd_Node root, held;
  if (!storage.GetRootNode(root) || !root.GetNthVertex("held", 1, held)) Fail("held node");
  long seen = 0;
  result.byRank = Time([&] {
    vd_Node parent;
    // The root holds it too.
    for (int k = 1; k <= count + 1; ++k) {
      if (!held.GetParent(k, parent)) Fail("GetParent");
      ++seen;
    }
  });
  result.visitor = Time([&] {
    vd_VertexVisitor visitor(held, invalidNode, VD_DCATTACHED);
    vd_Vertex vertex;
    while (visitor.CurrentVertexAndAdvance(vertex)) ++seen;
  });
  if (seen != 2L * (count + 1)) Fail("holders missed");
  root = held = invalidNode;
  storage = invalidStorage;
  std::remove(file);
  return result;
}

struct EditTimes {
  double insert = 0;  // microseconds per insert in the middle
  double read = 0;    // microseconds per read by rank after an edit
  double detach = 0;  // microseconds per detach in the middle
};

// On a node of `width` vertices: inserts in the middle, each followed by a
// read by rank near it, then as many detaches in the middle, each followed
// by a read; per operation.
EditTimes EditWide(const char* file, int width) {
  constexpr int kRounds = 200;
  EditTimes result;
  vd_Storage storage(file, VD_METAKIT, kLeanState, VD_PERMALL);
  vd_Node root, wide;
  int rank = 0;
  if (!storage.GetRootNode(root) || !root.AddNode("wide", VD_IOLAST, rank, wide))
    Fail("wide setup");
  for (int k = 0; k < width; ++k)
    if (!wide.AddVertex("v", VD_IOLAST, rank, k)) Fail("wide vertex");
  int value = 0;
  if (!wide.GetVertexByRank(width / 2, value)) Fail("wide read");  // the first read indexes
  long sum = 0;
  double inserts = 0, reads = 0, detaches = 0;
  for (int round = 0; round < kRounds; ++round) {
    int at = width / 2 + round % 7;
    inserts += Time([&] {
      int placed = at;
      if (!wide.AddVertex("v", VD_IOAT, placed, -1)) Fail("insert in the middle");
    });
    reads += Time([&] {
      if (!wide.GetVertexByRank(at + 3, value)) Fail("read after insert");
      sum += value;
    });
  }
  for (int round = 0; round < kRounds; ++round) {
    int at = width / 2 + round % 5;
    detaches += Time([&] {
      if (!wide.DetachVertexByRank(at)) Fail("detach in the middle");
    });
    reads += Time([&] {
      if (!wide.GetVertexByRank(at - 2, value)) Fail("read after detach");
      sum += value;
    });
  }
  if (wide.VertexCount() != width) Fail("wide count");
  result.insert = inserts * 1e6 / kRounds;
  result.read = reads * 1e6 / (2 * kRounds);
  result.detach = detaches * 1e6 / kRounds;
  if (sum == 42) std::printf(" ");  // keeps the reads
  root = wide = invalidNode;
  storage = invalidStorage;
  std::remove(file);
  return result;
}

int RunCosts() {
  const ScratchDirectory directory;
  std::string file = directory.File("costs.db");
  constexpr int kCloseSizes[] = {100000, 1000000};
  constexpr int kHolderSizes[] = {10000, 40000};
  constexpr int kWidths[] = {10000, 80000};
  std::printf("%-44s %12s %12s %8s\n", "close (seconds)", "", "", "growth");
  for (bool names : {false, true}) {
    double small = CloseHolding(file.c_str(), kCloseSizes[0], names);
    double large = CloseHolding(file.c_str(), kCloseSizes[1], names);
    std::printf("%-44s %11dk %11dk\n", names ? "  after k distinct names" : "  holding k node handles",
                kCloseSizes[0] / 1000, kCloseSizes[1] / 1000);
    std::printf("%-44s %12.3f %12.3f %7.1fx\n", "", small, large, Ratio(large, small));
  }
  HolderTimes few = ListHolders(file.c_str(), kHolderSizes[0]);
  HolderTimes many = ListHolders(file.c_str(), kHolderSizes[1]);
  std::printf("\n%-44s %11dk %11dk %8s\n", "holders of one node (seconds)", kHolderSizes[0] / 1000,
              kHolderSizes[1] / 1000, "growth");
  std::printf("%-44s %12.3f %12.3f %7.1fx\n", "  GetParent(k) for every k", few.byRank, many.byRank,
              Ratio(many.byRank, few.byRank));
  std::printf("%-44s %12.3f %12.3f %7.1fx\n", "  parent-vertex visitor", few.visitor, many.visitor,
              Ratio(many.visitor, few.visitor));
  EditTimes narrow = EditWide(file.c_str(), kWidths[0]);
  EditTimes broad = EditWide(file.c_str(), kWidths[1]);
  std::printf("\n%-44s %11dk %11dk %8s\n", "middle of a wide node (microseconds per op)",
              kWidths[0] / 1000, kWidths[1] / 1000, "growth");
  std::printf("%-44s %12.2f %12.2f %7.1fx\n", "  insert", narrow.insert, broad.insert,
              Ratio(broad.insert, narrow.insert));
  std::printf("%-44s %12.2f %12.2f %7.1fx\n", "  detach", narrow.detach, broad.detach,
              Ratio(broad.detach, narrow.detach));
  std::printf("%-44s %12.2f %12.2f %7.1fx\n", "  read by rank after an edit", narrow.read,
              broad.read, Ratio(broad.read, narrow.read));
  return 0;
}

// --- A graph with shared nodes -----------------------------------------------
// Each node holds three tree children (breadth first: node k holds 3k+1 to
// 3k+3) and two cross references to nodes anywhere in the graph, among ten
// vertices. Cutting a node's first tree edge leaves a subtree that cross
// references may or may not still hold, as a user's graph would. Timed:
// opening in the default state and reading one vertex, the first such cut
// after an open, and 200 such cuts one at a time (median and p90), beside
// SQLite and LMDB deleting the same edge row.

constexpr int kSharedVertices = 10;
constexpr int kSharedCuts = 200;
// Ranks of the shared graph's vertices: id, weight, label, three "c" tree
// edges, two "ref" cross references, note, count.
constexpr int kFirstTreeRank = 4;

struct SharedShape {
  int nodes;
  int Child(int k, int which) const {
    long c = 3L * k + 1 + which;
    return c < nodes ? static_cast<int>(c) : -1;
  }
  int Ref(int k, int which) const {
    unsigned hash = static_cast<unsigned>(k) * 2654435761u + (which + 1) * 97u;
    return static_cast<int>(hash % static_cast<unsigned>(nodes));
  }
  // The nodes whose first tree edge is cut, the same for every side.
  std::vector<int> Cuts() const {
    std::vector<int> cuts;
    int inner = (nodes - 2) / 3;  // nodes with at least one child
    unsigned x = 12345;
    while (static_cast<int>(cuts.size()) < kSharedCuts + 1 && inner > 0) {
      x = x * 1103515245u + 12345u;
      cuts.push_back(static_cast<int>((x >> 8) % static_cast<unsigned>(inner)));
    }
    return cuts;
  }
};

void BuildSharedVandrel(const SharedShape& shape, const char* file, std::vector<int>& ids) {
  std::remove(file);
  vd_Storage storage(file, VD_METAKIT, kLeanState, VD_PERMALL);
  if (!storage.IsValid()) Fail("shared graph: storage");
  ids.assign(static_cast<size_t>(shape.nodes), -1);
  vd_Node root;
  if (!storage.GetRootNode(root)) Fail("shared graph: root");
  vd_NodeUniqueID rootID;
  root.GetUniqueID(rootID);
  ids[0] = rootID.GetID();
  root = vd_Node();
  auto nodeOf = [&](int k) {
    vd_Node node;
    if (!storage.GetNodeFromID(vd_NodeUniqueID(ids[static_cast<size_t>(k)], 0), node))
      Fail("shared graph: node");
    return node;
  };
  int rank = 0;
  for (int k = 0; k < shape.nodes; ++k) {
    vd_Node node = nodeOf(k);
    node.AddVertex("id", VD_IOLAST, rank, k);
    node.AddVertex("weight", VD_IOLAST, rank, k * 0.5);
    node.AddVertex("label", VD_IOLAST, rank, ("node-" + std::to_string(k)).c_str());
    for (int which = 0; which < 3; ++which) {
      int c = shape.Child(k, which);
      if (c < 0) {
        node.AddVertex("c", VD_IOLAST, rank, -1);
        continue;
      }
      vd_Node child;
      if (!node.AddNode("c", VD_IOLAST, rank, child)) Fail("shared graph: child");
      vd_NodeUniqueID id;
      child.GetUniqueID(id);
      ids[static_cast<size_t>(c)] = id.GetID();
    }
  }
  for (int k = 0; k < shape.nodes; ++k) {
    vd_Node node = nodeOf(k);
    for (int which = 0; which < 2; ++which)
      node.AddVertex("ref", VD_IOLAST, rank, nodeOf(shape.Ref(k, which)));
    node.AddVertex("note", VD_IOLAST, rank, "shared");
    node.AddVertex("count", VD_IOLAST, rank, k % 7);
  }
  storage.MarkUnstable();
  if (!storage.Commit()) Fail("shared graph: commit");
}

void BuildSharedSqlite(const SharedShape& shape, const char* file) {
  std::remove(file);
  Database database(file);
  database.Exec(
      "CREATE TABLE vertices (node INTEGER, rank INTEGER, name TEXT, ival INTEGER, "
      "dval REAL, sval TEXT, child INTEGER, PRIMARY KEY (node, rank)) WITHOUT ROWID");
  database.Exec("BEGIN");
  Statement insert(database, "INSERT INTO vertices VALUES (?, ?, ?, ?, ?, ?, ?)");
  sqlite3_stmt* row = insert.statement;
  for (int k = 0; k < shape.nodes; ++k) {
    for (int r = 1; r <= kSharedVertices; ++r) {
      sqlite3_bind_int(row, 1, k);
      sqlite3_bind_int(row, 2, r);
      for (int column = 3; column <= 7; ++column) sqlite3_bind_null(row, column);
      if (r == 1) sqlite3_bind_int(row, 4, k);
      if (r == 2) sqlite3_bind_double(row, 5, k * 0.5);
      if (r == 3)
        sqlite3_bind_text(row, 6, ("node-" + std::to_string(k)).c_str(), -1, SQLITE_TRANSIENT);
      if (r >= 4 && r <= 6) sqlite3_bind_int(row, 7, shape.Child(k, r - 4));
      if (r == 7 || r == 8) sqlite3_bind_int(row, 7, shape.Ref(k, r - 7));
      if (r == 9) sqlite3_bind_text(row, 6, "shared", -1, SQLITE_STATIC);
      if (r == 10) sqlite3_bind_int(row, 4, k % 7);
      sqlite3_bind_text(row, 3,
                        r <= 3   ? "v"
                        : r <= 6 ? "c"
                        : r <= 8 ? "ref"
                                 : "w",
                        -1, SQLITE_STATIC);
      insert.Run();
    }
  }
  database.Exec("COMMIT");
}

void BuildSharedLmdb(const SharedShape& shape, const char* file) {
  std::remove(file);
  std::remove((std::string(file) + "-lock").c_str());
  Lmdb db(file);
  MDB_txn* txn = db.Begin(true);
  unsigned char value[32];
  for (int k = 0; k < shape.nodes; ++k)
    for (int r = 1; r <= kSharedVertices; ++r) {
      int v = r == 1             ? k
              : r >= 4 && r <= 6 ? shape.Child(k, r - 4)
              : r <= 8 && r >= 7 ? shape.Ref(k, r - 7)
                                 : r;
      value[0] = r >= 4 && r <= 8 ? VD_VTNODE : VD_VTINT;
      std::memcpy(value + 1, &v, sizeof v);
      VertexKey key(k, r);
      MDB_val keyVal = key.Val();
      MDB_val data{1 + sizeof v, value};
      Check(mdb_put(txn, db.vertices, &keyVal, &data, 0), "mdb_put");
    }
  Check(mdb_txn_commit(txn), "mdb_txn_commit");
}

// What one side reports: open+read in ms, peak MB of the open, the first cut
// and the later cuts in microseconds.
struct SharedFigures {
  double openMs = 0, peakMB = 0, firstCutUs = 0, medianUs = 0, p90Us = 0;
};

long PeakKiB() {
  long peak = -1;
  if (FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, status))
      if (std::sscanf(line, "VmHWM: %ld", &peak) == 1) break;
    std::fclose(status);
  }
  return peak;
}

void Percentiles(std::vector<double>& cuts, SharedFigures& figures) {
  std::sort(cuts.begin(), cuts.end());
  if (cuts.empty()) return;
  figures.medianUs = cuts[cuts.size() / 2];
  figures.p90Us = cuts[cuts.size() * 9 / 10];
}

SharedFigures CutSharedVandrel(const SharedShape& shape, const char* file,
                               const std::vector<int>& ids) {
  SharedFigures figures;
  std::vector<int> cuts = shape.Cuts();
  auto start = std::chrono::steady_clock::now();
  vd_Storage storage(file, VD_METAKIT, VD_DEFAULTSTATE, VD_PERMALL);
  vd_Node node;
  int value = -1;
  if (!storage.GetNodeFromID(vd_NodeUniqueID(ids[1], 0), node) || !node.GetVertexByRank(1, value) ||
      value != 1)
    Fail("shared graph: read after open");
  figures.openMs = Seconds(start) * 1e3;
  figures.peakMB = PeakKiB() / 1024.0;
  std::vector<double> times;
  for (size_t i = 0; i < cuts.size(); ++i) {
    vd_Node cut;
    if (!storage.GetNodeFromID(vd_NodeUniqueID(ids[static_cast<size_t>(cuts[i])], 0), cut))
      continue;
    auto begin = std::chrono::steady_clock::now();
    bool ok = cut.DetachVertexByRank(kFirstTreeRank);
    double us = Seconds(begin) * 1e6;
    if (!ok) continue;  // cut off by an earlier cut and collected
    if (i == 0)
      figures.firstCutUs = us;
    else
      times.push_back(us);
  }
  Percentiles(times, figures);
  return figures;
}

SharedFigures CutSharedSqlite(const SharedShape& shape, const char* file) {
  SharedFigures figures;
  auto start = std::chrono::steady_clock::now();
  Database database(file);
  {
    Statement select(database, "SELECT ival FROM vertices WHERE node = 1 AND rank = 1");
    if (sqlite3_step(select.statement) != SQLITE_ROW) Fail("shared sqlite: read");
  }
  figures.openMs = Seconds(start) * 1e3;
  figures.peakMB = PeakKiB() / 1024.0;
  Statement erase(database, "DELETE FROM vertices WHERE node = ? AND rank = ?");
  database.Exec("BEGIN");
  std::vector<double> times;
  std::vector<int> cuts = shape.Cuts();
  for (size_t i = 0; i < cuts.size(); ++i) {
    sqlite3_bind_int(erase.statement, 1, cuts[i]);
    sqlite3_bind_int(erase.statement, 2, kFirstTreeRank);
    auto begin = std::chrono::steady_clock::now();
    erase.Run();
    double us = Seconds(begin) * 1e6;
    if (i == 0)
      figures.firstCutUs = us;
    else
      times.push_back(us);
  }
  database.Exec("COMMIT");
  Percentiles(times, figures);
  return figures;
}

SharedFigures CutSharedLmdb(const SharedShape& shape, const char* file) {
  SharedFigures figures;
  auto start = std::chrono::steady_clock::now();
  Lmdb db(file);
  {
    MDB_txn* txn = db.Begin(false);
    VertexKey first(1, 1);
    MDB_val key = first.Val(), value;
    Check(mdb_get(txn, db.vertices, &key, &value), "mdb_get");
    mdb_txn_abort(txn);
  }
  figures.openMs = Seconds(start) * 1e3;
  figures.peakMB = PeakKiB() / 1024.0;
  MDB_txn* txn = db.Begin(true);
  std::vector<double> times;
  std::vector<int> cuts = shape.Cuts();
  for (size_t i = 0; i < cuts.size(); ++i) {
    VertexKey edge(cuts[i], kFirstTreeRank);
    MDB_val key = edge.Val();
    auto begin = std::chrono::steady_clock::now();
    int rc = mdb_del(txn, db.vertices, &key, nullptr);
    double us = Seconds(begin) * 1e6;
    if (rc != 0 && rc != MDB_NOTFOUND) Fail("mdb_del");
    if (i == 0)
      figures.firstCutUs = us;
    else
      times.push_back(us);
  }
  Check(mdb_txn_commit(txn), "mdb_txn_commit");
  Percentiles(times, figures);
  return figures;
}

SharedFigures SharedInChild(const std::function<SharedFigures()>& f) {
  return InChild(f, "shared graph: a side failed", nullptr);
}

int RunShared(const std::vector<int>& sizes) {
  const ScratchDirectory directory;
  const std::string mine = directory.File("shared.db");
  const std::string theirs = directory.File("shared.sqlite");
  const std::string lmdb = directory.File("shared.lmdb");
  const std::string idFile = directory.File("ids");
  std::printf(
      "graph with shared nodes (three tree children and two cross references per node, ten\n"
      "vertices): open in the default state and read one vertex, then cut the first tree edge\n"
      "of %d random inner nodes one at a time (vandrel: DetachVertexByRank with its automatic\n"
      "collection; sqlite, lmdb: delete the edge's row in one transaction)\n\n",
      kSharedCuts + 1);
  std::printf("%9s %-8s %10s %9s %14s %12s %10s\n", "nodes", "store", "open ms", "peak MB",
              "first cut us", "median us", "p90 us");
  for (int nodes : sizes) {
    SharedShape shape{nodes};
    // The ids the vandrel side handed out, kept in a file between children.
    SharedInChild([&] {
      std::vector<int> ids;
      BuildSharedVandrel(shape, mine.c_str(), ids);
      FILE* out = std::fopen(idFile.c_str(), "wb");
      if (!out || std::fwrite(ids.data(), sizeof(int), ids.size(), out) != ids.size()) Fail("ids");
      std::fclose(out);
      return SharedFigures();
    });
    SharedInChild([&] {
      BuildSharedSqlite(shape, theirs.c_str());
      BuildSharedLmdb(shape, lmdb.c_str());
      return SharedFigures();
    });
    const struct {
      const char* name;
      std::function<SharedFigures()> run;
    } sides[] = {{"vandrel",
                  [&] {
                    std::vector<int> ids(static_cast<size_t>(nodes));
                    FILE* in = std::fopen(idFile.c_str(), "rb");
                    if (!in || std::fread(ids.data(), sizeof(int), ids.size(), in) != ids.size())
                      Fail("ids");
                    std::fclose(in);
                    return CutSharedVandrel(shape, mine.c_str(), ids);
                  }},
                 {"sqlite", [&] { return CutSharedSqlite(shape, theirs.c_str()); }},
                 {"lmdb", [&] { return CutSharedLmdb(shape, lmdb.c_str()); }}};
    for (const auto& side : sides) {
      SharedFigures f = SharedInChild(side.run);
      std::printf("%9d %-8s %10.3f %9.1f %14.1f %12.1f %10.1f\n", nodes, side.name, f.openMs,
                  f.peakMB, f.firstCutUs, f.medianUs, f.p90Us);
      std::fflush(stdout);
    }
    for (const std::string& file :
         {mine, theirs, theirs + "-journal", lmdb, lmdb + "-lock", idFile})
      std::remove(file.c_str());
  }
  return 0;
}

// The walk by rank alone, beside LMDB, at each size: what a profile of the
// walk runs.
int RunWalks(const std::vector<int>& sizes) {
  std::printf("%10s %12s %12s %8s %10s\n", "nodes", "vandrel (us)", "lmdb (us)", "/lmdb", "growth");
  double firstPerNode = 0;
  for (int nodes : sizes) {
    Shape shape;
    shape.nodes = nodes;
    shape.kept = nodes - nodes / 10;
    const ScratchDirectory directory;
    std::string mine = directory.File("graph.db");
    std::string lmdb = directory.File("graph.lmdb");
    Phases a = RunInChild([&] { return RunVandrel(shape, mine.c_str(), true); });
    Phases c = RunInChild([&] { return RunLmdb(shape, lmdb.c_str(), true); });
    if (a.checksum != c.checksum) Fail("the sides read different values");
    for (const std::string& file : {mine, lmdb, lmdb + "-lock"}) std::remove(file.c_str());
    double perNode = a.byRank / nodes * 1e6, theirs = c.byRank / nodes * 1e6;
    if (firstPerNode == 0) firstPerNode = perNode;
    std::printf("%10d %12.3f %12.3f %8.2f %10.2f\n", nodes, perNode, theirs, Ratio(perNode, theirs),
                Ratio(perNode, firstPerNode));
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

constexpr const char kUsage[] =
    "graph_bench [nodes, 10 to 100000000 | scale | costs | --open [nodes, 10 to 100000000]... |\n"
    "             --commits [nodes, 100 to 100000000]... | --shared [nodes, 10 to 100000000]... |\n"
    "             --walk [nodes, 10 to 100000000]...]";

int main(int argc, char** argv) {
  // The fresh process of an open timing (see RunProbe).
  if (argc == 6 && std::strcmp(argv[1], "--probe") == 0)
    return Probe(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
  // The reader of a commit-cost run (see HeldReader).
  if (argc == 5 && std::strcmp(argv[1], "--reader") == 0)
    return HoldReader(argv[2], argv[3], std::atoi(argv[4]));
  if (argc > 1 && std::strcmp(argv[1], "--commits") == 0) {
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i)
      sizes.push_back(static_cast<int>(vd_bench::Count(argv[i], 100, 100000000, kUsage)));
    if (sizes.empty()) sizes = {100000, 1000000};
    return RunCommitCosts(sizes);
  }
  if (argc > 1 && std::strcmp(argv[1], "scale") == 0) {
    if (argc > 2) vd_bench::Usage(kUsage);
    std::vector<Run> runs;
    for (int nodes : {10000, 100000, 1000000}) {
      runs.push_back(RunAll(nodes));
      PrintRun(runs.back());
      std::printf("\n");
    }
    PrintGrowth(runs);
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "costs") == 0) {
    if (argc > 2) vd_bench::Usage(kUsage);
    return RunCosts();
  }
  if (argc > 1 && std::strcmp(argv[1], "--shared") == 0) {
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i)
      sizes.push_back(static_cast<int>(vd_bench::Count(argv[i], 10, 100000000, kUsage)));
    if (sizes.empty()) sizes = {100000, 1000000};
    return RunShared(sizes);
  }
  if (argc > 1 && std::strcmp(argv[1], "--walk") == 0) {
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i)
      sizes.push_back(static_cast<int>(vd_bench::Count(argv[i], 10, 100000000, kUsage)));
    if (sizes.empty()) sizes = {10000, 100000, 1000000};
    return RunWalks(sizes);
  }
  if (argc > 1 && std::strcmp(argv[1], "--open") == 0) {
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i)
      sizes.push_back(static_cast<int>(vd_bench::Count(argv[i], 10, 100000000, kUsage)));
    if (sizes.empty()) sizes = {100000, 1000000, 3000000};
    // The program itself, found as the kernel knows it whatever argv[0] says.
    return RunOpenProbes("/proc/self/exe", sizes);
  }
  int nodes = static_cast<int>(vd_bench::CountArgument(argc, argv, 100000, 10, 100000000, kUsage));
  PrintRun(RunAll(nodes));
  RunSmallAndWide();
  return 0;
}
