// check_node.cc: the node group's driver and the two builds its checks share.
// The driver runs its 43 checks in their fixed order; the missing numbers
// (node2, node3, node28, node36, node41, node42) belong to no check.
#include "check_node.h"

namespace node_checks {

int Build256(const CheckReport& check, const vd_Node& root, int& rank, const char* nameFormat,
             const char* rankLabel, const char* countLabel) {
  for (int i = 0; i < 256; ++i) {
    if (!root.AddVertex(NameOf(nameFormat, i), VD_IOLAST, rank, i)) {
      return FailStep(check, "3.1.%d", i);
    }
    if (rank != i + 1) return FailStep(check, "%s.%d", rankLabel, i);
    if (root.VertexCount() != i + 1) return FailStep(check, "%s.%d", countLabel, i);
  }
  return 0;
}

int NamedBuild(const CheckReport& check, const vd_Node& root, int& rank, int valueOffset,
               const char* rankLine) {
  for (int i = 1; i <= 256; ++i) {
    if (!root.AddVertex(NameOf("f%d", i), VD_IOLAST, rank, i + valueOffset)) {
      return FailStep(check, "3.1.%d", i - 1);
    }
    if (rank != i) {
      if (rankLine != nullptr) return FailLine(check.number, rankLine, i - 1, rank);
      return FailStep(check, "3.2.%d", i - 1);
    }
    if (root.VertexCount() != i) return FailStep(check, "3.3.%d", i - 1);
  }
  return 0;
}

}  // namespace node_checks

int RunNodeChecks() {
  using namespace node_checks;
  static const SelfCheck checks[] = {
      Node1,  Node4,  Node5,  Node6,  Node7,  Node8,  Node9,  Node10, Node11, Node12, Node13,
      Node14, Node15, Node16, Node17, Node18, Node19, Node20, Node21, Node22, Node23, Node24,
      Node25, Node26, Node27, Node29, Node30, Node31, Node32, Node33, Node34, Node35, Node37,
      Node38, Node39, Node40, Node43, Node44, Node45, Node46, Node47, Node48, Node49,
  };
  return RunCheckGroup("Running vd_Node tests: ", checks);
}
