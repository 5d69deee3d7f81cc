// quickstart: the shortest program that shows the library at work. It opens
// "quickstart.db" in the current directory with the Metakit driver, puts a
// few vertices of every type into the root node, commits, closes, reopens
// the file and prints what it finds there. Exits 1 if anything fails.
#include <cstdio>

#include "vandrel.h"

static int Fail(const char* what) {
  std::fprintf(stderr, "quickstart: %s\n", what);
  return 1;
}

int main() {
  std::remove("quickstart.db");  // start from an empty storage every run

  {
    vd_Storage storage("quickstart.db", VD_METAKIT);
    vd_Node root;
    if (!storage.GetRootNode(root)) return Fail("cannot open quickstart.db");
    int rank = 0;  // with VD_IOLAST the rank is only an answer
    vd_Node city;
    const unsigned char bytes[] = {0xde, 0xad, 0xbe, 0xef};
    bool added = root.AddVertex("answer", VD_IOLAST, rank, 42) &&
                 root.AddVertex("year", VD_IOLAST, rank, 2024) &&
                 root.AddVertex("pi", VD_IOLAST, rank, 3.14159) &&
                 root.AddVertex("greeting", VD_IOLAST, rank, "hello, graph") &&
                 root.AddVertex("motto", VD_IOLAST, rank, "small and embeddable") &&
                 root.AddVertex("magic", VD_IOLAST, rank, static_cast<const void*>(bytes), 4) &&
                 root.AddNode("city", VD_IOLAST, rank, city) &&
                 city.AddVertex("name", VD_IOLAST, rank, "Lisbon") &&
                 root.AddVertex("capital", VD_IOLAST, rank, city);  // a second holder
    if (!added) return Fail("cannot add vertices");
    if (!storage.Commit()) return Fail("cannot commit");
  }  // the last handles go: the storage closes

  vd_Storage storage("quickstart.db", VD_METAKIT);
  vd_Node root;
  if (!storage.GetRootNode(root)) return Fail("cannot reopen quickstart.db");
  std::printf("quickstart.db, reopened: the root node has %d vertices\n", root.VertexCount());
  vd_VertexVisitor visitor(root);
  vd_Vertex vertex;
  int count = 0;
  while (visitor.CurrentVertexAndAdvance(vertex)) {
    vd_Value value;
    if (!vertex.Get(value)) return Fail("cannot read a vertex");
    std::printf("  %d. %-9s ", vertex.Rank(), vertex.Name());
    switch (value.vertexType) {
      case VD_VTINT:
        std::printf("int     %d\n", value.integerValue);
        break;
      case VD_VTDOUBLE:
        std::printf("double  %g\n", value.doubleValue);
        break;
      case VD_VTSTRING:
        std::printf("string  \"%s\"\n", value.stringValue);
        break;
      case VD_VTBINARY: {
        std::printf("bytes   ");
        const unsigned char* bytes = static_cast<const unsigned char*>(value.bytesValue);
        for (int i = 0; i < value.bytesLength; ++i) std::printf("%s%02x", i ? " " : "", bytes[i]);
        std::printf("\n");
        break;
      }
      case VD_VTNODE: {
        const char* name = nullptr;
        value.nodeValue.GetVertex("name", name);
        std::printf("node    (name \"%s\", %d holders)\n", name ? name : "?",
                    value.nodeValue.OccurrenceCount());
        break;
      }
      default:
        return Fail("a vertex of unknown type");
    }
    ++count;
  }
  return count == 8 ? 0 : Fail("the reopened root lacks vertices");  // as added
}
