// graph_bench: one graph workload timed on this library (the Metakit driver)
// and on SQLite, printed side by side with their ratio. The graph: N nodes
// (100,000 by default, or argv[1]) of 10 vertices of every type, linked as a
// binary tree plus two cross references per node; beside it, a small storage
// opened and closed a thousand times unchanged. Files live in a temporary
// directory that is removed at the end. A timing program, not a test.
#include <malloc.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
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
    for (int i = 0; i < kBlobLength; ++i)
      out[i] = static_cast<unsigned char>(k * 31 + i);
  }
};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since)
      .count();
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

// The process's peak resident memory in bytes (VmHWM), and its reset to the
// present size, so that each side's peak is measured on its own.
long PeakMemory() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.compare(0, 6, "VmHWM:") == 0)
      return std::atol(line.c_str() + 6) * 1024;
  return -1;
}

void ResetPeakMemory() {
  malloc_trim(0);  // what the side before freed must not count
  std::ofstream("/proc/self/clear_refs") << "5";
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "graph_bench: %s\n", what);
  std::exit(1);
}

struct Phases {
  double build = 0, reopen = 0, byRank = 0, byName = 0, visit = 0,
         detach = 0, collect = 0;
  long fileSize = 0, fileSizeAfter = 0;
  long buildPeak = 0, peak = 0;  // resident bytes, from the side's start
  long checksum = 0;  // keeps the reads from being optimised away
};

// --- This library -----------------------------------------------------------

constexpr int kBenchState = VD_COMMITATCLOSE;  // no collection at open or
                                               // after each detach

long ReadValue(const vd_Value& value) {
  switch (value.vertexType) {
    case VD_VTINT: return value.integerValue;
    case VD_VTDOUBLE: return static_cast<long>(value.doubleValue);
    case VD_VTSTRING: return value.stringValue[0];
    case VD_VTBINARY: return value.bytesLength;
    case VD_VTNODE: return value.nodeValue.IsValid() ? 1 : 0;
    default: return 0;
  }
}

Phases RunVandrel(const Shape& shape, const char* file) {
  Phases result;
  ResetPeakMemory();
  std::vector<int> ids(shape.nodes, -1);
  result.build = Time([&] {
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
                node.AddVertex("label", VD_IOLAST, rank,
                               shape.Label(k).c_str()) &&
                node.AddVertex("blob", VD_IOLAST, rank,
                               static_cast<const void*>(blob), kBlobLength);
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
  });
  result.buildPeak = PeakMemory();
  result.fileSize = FileSize(file);

  vd_Storage storage;
  std::vector<vd_Node> nodes(shape.nodes);
  result.reopen = Time([&] {
    storage = vd_Storage(file, VD_METAKIT, kBenchState, VD_PERMALL);
    for (int k = 0; k < shape.nodes; ++k)
      if (!storage.GetNodeFromID(vd_NodeUniqueID(ids[k], 0), nodes[k]))
        Fail("node not found after reopening");
  });

  result.byRank = Time([&] {
    vd_Value value;
    for (const vd_Node& node : nodes) {
      int count = node.VertexCount();
      if (count != kVerticesPerNode) Fail("wrong vertex count");
      for (int rank = 1; rank <= count; ++rank) {
        if (!node.GetVertexByRank(rank, value)) Fail("vertex by rank");
        result.checksum += ReadValue(value);
      }
    }
  });

  result.byName = Time([&] {
    vd_Value value;
    for (const vd_Node& node : nodes) {
      for (const VertexName& name : kNames) {
        if (!node.GetNthVertex(name.name, name.nth, value))
          Fail("vertex by name");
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
      if (!parent.DetachVertex(k % 2 == 1 ? "left" : "right", 1))
        Fail("detach failed");
    }
  });
  result.collect = Time([&] {
    storage.DoGC();
    if (!storage.Commit()) Fail("commit after collection failed");
  });
  int used = -1;
  if (!storage.GetStatistic(VD_SPNODE, VD_SSUSED, used) || used != shape.kept)
    std::fprintf(stderr, "graph_bench: %d nodes in use after collection, "
                         "expected %d\n", used, shape.kept);
  nodes.clear();
  storage = invalidStorage;
  result.peak = PeakMemory();
  result.fileSizeAfter = FileSize(file);
  return result;
}

// Paths whose cost may grow with a node's width, timed per operation at a
// given width: adding a holder to a node that already has `width` parents,
// and reading every occurrence of one name on a node of `width` vertices.
struct WidePaths {
  double holderAdd = 0;   // microseconds per holder added
  double nthLookup = 0;   // microseconds per GetNthVertex
};

WidePaths RunWide(const char* file, int width) {
  WidePaths result;
  vd_Storage storage(file, VD_METAKIT, kBenchState, VD_PERMALL);
  vd_Node root, held, wide;
  int heldRank = 0, wideRank = 0;
  if (!storage.GetRootNode(root) ||
      !root.AddNode("held", VD_IOLAST, heldRank, held) ||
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
    vd_Storage storage(file, VD_METAKIT, kBenchState, VD_PERMALL);
    vd_Node root;
    if (!storage.GetRootNode(root)) Fail("no root node");
    int rank = 0;
    for (int k = 0; k < kVerticesPerNode; ++k)
      if (!root.AddVertex(kNames[k].name, VD_IOLAST, rank, k))
        Fail("adding a vertex failed");
    if (!storage.Commit()) Fail("commit failed");
  }
  return Time([&] {
    for (int round = 0; round < kOpenCloseRounds; ++round) {
      vd_Storage storage(file, VD_METAKIT, kBenchState, VD_PERMALL);
      if (!storage.IsValid()) Fail("reopening the small storage failed");
    }
  }) / kOpenCloseRounds;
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
    if (sqlite3_prepare_v2(database.db, sql, -1, &statement, nullptr) !=
        SQLITE_OK)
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
    case VD_VTINT: return sqlite3_column_int(row, 1);
    case VD_VTDOUBLE: return static_cast<long>(sqlite3_column_double(row, 2));
    case VD_VTSTRING: return sqlite3_column_text(row, 3)[0];
    case VD_VTBINARY: return sqlite3_column_bytes(row, 4);
    case VD_VTNODE: return sqlite3_column_int(row, 5) >= 0 ? 1 : 0;
    default: return 0;
  }
}

constexpr const char kSchema[] =
    "CREATE TABLE nodes(id INTEGER PRIMARY KEY);"
    "CREATE TABLE vertices(node INTEGER NOT NULL, rank INTEGER NOT NULL,"
    " name TEXT NOT NULL, type INTEGER NOT NULL, ival INTEGER, dval REAL,"
    " sval TEXT, bval BLOB, ref INTEGER, PRIMARY KEY(node, rank))"
    " WITHOUT ROWID;"
    "CREATE INDEX vertices_by_name ON vertices(node, name, rank);";

Phases RunSqlite(const Shape& shape, const char* file) {
  Phases result;
  ResetPeakMemory();
  result.build = Time([&] {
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
          case 1: bindInt(k); break;
          case 2:
            sqlite3_bind_int(v, 4, VD_VTDOUBLE);
            sqlite3_bind_double(v, 6, shape.Weight(k));
            break;
          case 3:
          case 8:
            sqlite3_bind_int(v, 4, VD_VTSTRING);
            sqlite3_bind_text(v, 7, (rank == 3 ? label : note).c_str(), -1,
                              SQLITE_TRANSIENT);
            break;
          case 4:
            sqlite3_bind_int(v, 4, VD_VTBINARY);
            sqlite3_bind_blob(v, 8, blob, kBlobLength, SQLITE_TRANSIENT);
            break;
          case 5:
          case 6: {
            int child = rank == 5 ? shape.Left(k) : shape.Right(k);
            if (child < 0) bindInt(-1); else bindNode(child);
            break;
          }
          case 7: bindInt(k % 1000); break;
          default: bindNode(shape.Ref(k, rank - 9)); break;
        }
        vertex.Run();
      }
    }
    database.Exec("COMMIT");
  });
  result.buildPeak = PeakMemory();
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
  result.byRank = Time([&] {
    database.Exec("BEGIN");
    Statement select(database,
                     "SELECT type, ival, dval, sval, bval, ref FROM vertices"
                     " WHERE node = ? ORDER BY rank");
    for (int k = 0; k < shape.nodes; ++k) {
      sqlite3_bind_int(select.statement, 1, k);
      int count = 0;
      while (sqlite3_step(select.statement) == SQLITE_ROW) {
        result.checksum += ReadRow(select.statement);
        ++count;
      }
      sqlite3_reset(select.statement);
      if (count != kVerticesPerNode) Fail("wrong vertex count");
    }
    database.Exec("COMMIT");  // a reset statement holds no lock
  });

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
        if (sqlite3_step(select.statement) != SQLITE_ROW)
          Fail("vertex by name");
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
    Statement remove(database,
                     "DELETE FROM vertices WHERE node = ? AND name = ?");
    for (int k = shape.kept; k < shape.nodes; ++k) {
      sqlite3_bind_int(remove.statement, 1, (k - 1) / 2);
      sqlite3_bind_text(remove.statement, 2, k % 2 == 1 ? "left" : "right", -1,
                        SQLITE_STATIC);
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
  result.peak = PeakMemory();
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
  }) / kOpenCloseRounds;
}

void PrintRow(const char* phase, double mine, double theirs) {
  std::printf("%-34s %12.3f %12.3f %8.2f\n", phase, mine, theirs,
              theirs > 0 ? mine / theirs : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  Shape shape;
  shape.nodes = static_cast<int>(vd_bench::CountArgument(
      argc, argv, 100000, 10, 100000000, "graph_bench [nodes, 10 to 100000000]"));
  shape.kept = shape.nodes - shape.nodes / 10;

  char directory[] = "/tmp/graph_bench.XXXXXX";
  if (!mkdtemp(directory)) Fail("mkdtemp");
  std::string mine = std::string(directory) + "/graph.db";
  std::string theirs = std::string(directory) + "/graph.sqlite";

  Phases a = RunVandrel(shape, mine.c_str());
  Phases b = RunSqlite(shape, theirs.c_str());
  std::string mineSmall = std::string(directory) + "/small.db";
  std::string theirsSmall = std::string(directory) + "/small.sqlite";
  double openCloseMine = OpenCloseVandrel(mineSmall.c_str());
  double openCloseTheirs = OpenCloseSqlite(theirsSmall.c_str());

  long vertices = static_cast<long>(shape.nodes) * kVerticesPerNode;
  std::printf("graph: %d nodes, %ld vertices; a tenth (%d nodes) made "
              "unreachable\n\n", shape.nodes, vertices,
              shape.nodes - shape.kept);
  std::printf("%-34s %12s %12s %8s\n", "phase (seconds)", "vandrel", "sqlite",
              "ratio");
  PrintRow("build, commit and close", a.build, b.build);
  PrintRow("reopen (and find every node)", a.reopen, b.reopen);
  PrintRow("every vertex by rank", a.byRank, b.byRank);
  PrintRow("every vertex by name", a.byName, b.byName);
  PrintRow("visitor walk over every vertex", a.visit, b.visit);
  PrintRow("detach the tenth's tree edges", a.detach, b.detach);
  PrintRow("collect and commit", a.collect, b.collect);
  PrintRow("open and close, small (ms each)", 1000 * openCloseMine,
           1000 * openCloseTheirs);
  std::printf("%-34s %12ld %12ld %8.2f\n", "file size (bytes)", a.fileSize,
              b.fileSize,
              b.fileSize > 0 ? static_cast<double>(a.fileSize) / b.fileSize
                             : 0.0);
  std::printf("%-34s %12ld %12ld %8.2f\n", "file size after collection",
              a.fileSizeAfter, b.fileSizeAfter,
              b.fileSizeAfter > 0
                  ? static_cast<double>(a.fileSizeAfter) / b.fileSizeAfter
                  : 0.0);
  auto printBytes = [](const char* what, long mine, long theirs) {
    std::printf("%-34s %12ld %12ld %8.2f\n", what, mine, theirs,
                theirs > 0 ? static_cast<double>(mine) / theirs : 0.0);
  };
  printBytes("peak memory building (bytes)", a.buildPeak, b.buildPeak);
  printBytes("peak memory, whole run (bytes)", a.peak, b.peak);
  std::printf("%-34s %12.2f %12.2f\n", "peak building over file size",
              a.fileSize > 0 ? static_cast<double>(a.buildPeak) / a.fileSize
                             : 0.0,
              b.fileSize > 0 ? static_cast<double>(b.buildPeak) / b.fileSize
                             : 0.0);
  std::printf("\n%-34s %12s %12s\n", "wide node (microseconds per op)",
              "10k", "40k");
  WidePaths narrow = RunWide(mine.c_str(), 10000);
  WidePaths broad = RunWide(mine.c_str(), 40000);
  std::printf("%-34s %12.2f %12.2f\n", "add a holder beside k parents",
              narrow.holderAdd, broad.holderAdd);
  std::printf("%-34s %12.2f %12.2f\n", "GetNthVertex(name, k) for each k",
              narrow.nthLookup, broad.nthLookup);
  std::printf("(ratio: vandrel time over sqlite time; below 1 is faster)\n");
  if (a.checksum != b.checksum)
    std::fprintf(stderr, "graph_bench: the two sides read different values "
                         "(%ld, %ld)\n", a.checksum, b.checksum);

  std::remove(mine.c_str());
  std::remove(theirs.c_str());
  std::remove(mineSmall.c_str());
  std::remove(theirsSmall.c_str());
  std::string journal = theirs + "-journal";
  std::remove(journal.c_str());
  rmdir(directory);
  return 0;
}
