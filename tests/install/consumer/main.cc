// Opens a storage through the installed library, stores one vertex, commits,
// reopens and checks it: exit status 0 when the installed library works.
#include <vandrel.h>

#include <cstdio>

int main() {
  {
    vd_Storage storage("consumer.db", VD_METAKIT);
    vd_Node root;
    if (!storage.IsValid() || !storage.GetRootNode(root)) return 1;
    int rank = 0;
    if (!root.AddVertex("answer", VD_IOLAST, rank, 42)) return 2;
    if (!storage.Commit()) return 3;
  }
  vd_Storage storage("consumer.db", VD_METAKIT);
  vd_Node root;
  int value = 0;
  if (!storage.GetRootNode(root) || !root.GetVertex("answer", value) || value != 42) return 4;
  std::printf("installed library: answer = %d\n", value);
  return 0;
}
