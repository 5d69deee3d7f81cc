// A program that links another library defining Metakit's c4_Storage ahead
// of libvandrelcore.so: the library's own storages must still be its own, so
// it stores, commits and reads back, and the other c4_Storage is made only
// where the program itself makes one. Exit status 0 when both hold.
#include <vandrel.h>

#include <cstdio>

#include "other_metakit.h"

int main() {
  c4_Storage mine("unused", 0);
  {
    vd_Storage storage("foreign.db", VD_METAKIT);
    vd_Node root;
    int rank = 0;
    if (!storage.IsValid() || !storage.GetRootNode(root)) return 1;
    if (!root.AddVertex("answer", VD_IOLAST, rank, 42) || !storage.Commit()) return 2;
  }
  vd_Storage storage("foreign.db", VD_METAKIT);
  vd_Node root;
  int value = 0;
  if (!storage.GetRootNode(root) || !root.GetVertex("answer", value) || value != 42) return 3;
  storage.Delete();
  if (OtherMetakitStoragesMade() != 1) {
    std::fprintf(stderr, "the library made %d storages of the other Metakit\n",
                 OtherMetakitStoragesMade() - 1);
    return 4;
  }
  return 0;
}
