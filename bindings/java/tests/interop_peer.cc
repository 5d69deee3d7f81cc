// interop_peer.cc: the C++ side of the Java interop test. "write FILE" makes
// a graph for Java to read (with four-byte UTF-8 and bytes that are no
// text); "check FILE" verifies the graph the Java test wrote. Exit status 0
// when all is as expected, else 1 with the first difference on stderr.
#include <stdio.h>
#include <string.h>

#include "vandrel.h"

namespace {

const unsigned char kBytes[] = {0, 1, 2, 255};

int Fail(const char* what) {
  fprintf(stderr, "interop_peer: %s\n", what);
  return 1;
}

int Write(const char* file) {
  vd_Storage storage(file, VD_METAKIT, VD_DEFAULTSTATE);
  vd_Node root;
  if (!storage.GetRootNode(root)) return Fail("cannot open storage");
  int rank = 0;
  vd_Node child;
  bool written = root.AddVertex("int", VD_IOLAST, rank, 7) &&
                 root.AddVertex("double", VD_IOLAST, rank, 2.5) &&
                 root.AddVertex("string", VD_IOLAST, rank, "h\xc3\xa9llo \xf0\x9f\x98\x80") &&
                 root.AddVertex("bytes", VD_IOLAST, rank, kBytes, 4) &&
                 root.AddNode("child", VD_IOLAST, rank, child) &&
                 child.AddVertex("leaf", VD_IOLAST, rank, 1) &&
                 root.AddVertex("garbled", VD_IOLAST, rank, "\xff\xfe ok") &&
                 root.AddVertex("\xf0\x9f\x8c\x8d", VD_IOLAST, rank, 8);
  if (!written) return Fail("cannot write graph");
  if (!storage.Commit()) return Fail("cannot commit");
  return 0;
}

int Check(const char* file) {
  vd_Storage storage(file, VD_METAKIT, VD_DEFAULTSTATE);
  vd_Node root;
  if (!storage.GetRootNode(root)) return Fail("cannot open storage");
  int number = 0;
  if (!root.GetVertex("fromJava", number) || number != 11) return Fail("fromJava");
  const char* text = nullptr;
  if (!root.GetVertex("text", text) || strcmp(text, "na\xc3\xafve \xf0\x9f\x98\x80") != 0) {
    return Fail("text is not standard UTF-8");
  }
  if (root.VertexRank("\xf0\x9f\x8c\x8d") != 2) return Fail("four-byte name");
  const void* bytes = nullptr;
  int length = 0;
  static const unsigned char expected[] = {9, 8, 7};
  if (!root.GetVertex("blob", bytes, length) || length != 3 || memcmp(bytes, expected, 3) != 0) {
    return Fail("blob");
  }
  vd_Node kid;
  double half = 0;
  if (!root.GetVertex("kid", kid) || !kid.GetVertex("x", half) || half != 0.5) {
    return Fail("kid");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Fail("usage: interop_peer write|check FILE");
  if (strcmp(argv[1], "write") == 0) return Write(argv[2]);
  if (strcmp(argv[1], "check") == 0) return Check(argv[2]);
  return Fail("unknown mode");
}
