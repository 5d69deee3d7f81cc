// crosscheck.cc: the C++ side of the module's cross-language tests.
// "write FILE" builds a known graph under the root node of a new storage and
// commits it; "bytes FILE HEX..." appends one byte value "raw" per argument;
// "dump FILE" prints the root node's vertices one a line as
// name, type and value (bytes in hex, a node as its vertex count and the
// dump of its vertices). Exit status 0 on success, 1 on any failure.
#include <cstdio>
#include <cstring>
#include <string>

#include "vandrel.h"

namespace {

// marshal form of the int 7: what Python reads back as 7.
const unsigned char kMarshalSeven[] = {0xe9, 0x07, 0x00, 0x00, 0x00};
// Not marshal data: Python must refuse it, not crash.
const unsigned char kRawBytes[] = {0x00, 0x01, 0xff};

int Write(const char* file) {
  vd_Storage storage(file, VD_METAKIT);
  vd_Node root;
  if (!storage.IsValid() || !storage.GetRootNode(root)) return 1;
  int rank = 0;
  bool ok = root.AddVertex("int", VD_IOLAST, rank, 42) &&
            root.AddVertex("double", VD_IOLAST, rank, 2.5) &&
            root.AddVertex("string", VD_IOLAST, rank, "h\xc3\xa9llo") &&
            root.AddVertex("marshal", VD_IOLAST, rank, kMarshalSeven,
                           static_cast<int>(sizeof kMarshalSeven)) &&
            root.AddVertex("raw", VD_IOLAST, rank, kRawBytes, static_cast<int>(sizeof kRawBytes));
  vd_Node child;
  ok = ok && root.AddNode("child", VD_IOLAST, rank, child) &&
       child.AddVertex("leaf", VD_IOLAST, rank, -1);
  return ok && storage.Commit() ? 0 : 1;
}

int AppendBytes(const char* file, int count, char** hexes) {
  vd_Storage storage(file, VD_METAKIT);
  vd_Node root;
  if (!storage.IsValid() || !storage.GetRootNode(root)) return 1;
  for (int i = 0; i < count; ++i) {
    std::string bytes;
    for (const char* hex = hexes[i]; hex[0] && hex[1]; hex += 2)
      bytes.push_back(static_cast<char>(std::stoi(std::string(hex, 2), nullptr, 16)));
    int rank = 0;
    if (!root.AddVertex("raw", VD_IOLAST, rank, bytes.data(), static_cast<int>(bytes.size())))
      return 1;
  }
  return storage.Commit() ? 0 : 1;
}

void Dump(const vd_Node& node, const std::string& indent) {
  for (int rank = 1; rank <= node.VertexCount(); ++rank) {
    vd_Value value;
    const char* name = node.VertexName(rank);
    if (!name || !node.GetVertexByRank(rank, value)) {
      std::printf("%s?\n", indent.c_str());
      continue;
    }
    std::printf("%s%s\t%d\t", indent.c_str(), name, static_cast<int>(value.vertexType));
    switch (value.vertexType) {
      case VD_VTINT:
        std::printf("%d\n", value.integerValue);
        break;
      case VD_VTDOUBLE:
        std::printf("%.17g\n", value.doubleValue);
        break;
      case VD_VTSTRING:
        std::printf("%s\n", value.stringValue);
        break;
      case VD_VTBINARY:
        for (int i = 0; i < value.bytesLength; ++i)
          std::printf("%02x", static_cast<const unsigned char*>(value.bytesValue)[i]);
        std::printf("\n");
        break;
      case VD_VTNODE:
        std::printf("%d\n", value.nodeValue.VertexCount());
        Dump(value.nodeValue, indent + "  ");
        break;
      default:
        std::printf("?\n");
    }
  }
}

int DumpFile(const char* file) {
  // Read-only: the Python side may still hold the file open for writing.
  vd_Storage storage(file, VD_METAKIT, -1, VD_PERMALL & ~VD_PERMCOMMIT);
  vd_Node root;
  if (!storage.IsValid() || !storage.GetRootNode(root)) return 1;
  Dump(root, "");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "bytes") == 0)
    return AppendBytes(argv[2], argc - 3, argv + 3);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s write|dump|bytes FILE [HEX...]\n", argv[0]);
    return 1;
  }
  if (std::strcmp(argv[1], "write") == 0) return Write(argv[2]);
  if (std::strcmp(argv[1], "dump") == 0) return DumpFile(argv[2]);
  return 1;
}
