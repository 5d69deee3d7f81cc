// check_vertex_visitor.cc: the vertex-visitor group's driver and the two
// walks its checks share. The driver runs its 28 checks in their fixed
// order; vvisitor21, vvisitor24 and vvisitor25 belong to no check.
#include "check_vertex_visitor.h"

namespace vertex_visitor_checks {

bool CountedWalk(vd_VertexVisitor& visitor, int expected, int* passes) {
  vd_Vertex vertex;
  int run = 0;
  while (run < expected && visitor.CurrentVertex(vertex)) {
    visitor.NextVertex(vertex);
    ++run;
  }
  if (passes != nullptr) *passes = run;
  return visitor.IsDone() && run == expected;
}

int StrictWalk(const CheckReport& check, vd_VertexVisitor& visitor, int expected,
               const char* passLabel) {
  vd_Vertex vertex;
  for (int pass = 0; pass < expected; ++pass) {
    if (!visitor.CurrentVertex(vertex)) return FailStep(check, "%s.%d", passLabel, pass);
    visitor.NextVertex(vertex);
  }
  return 0;
}

}  // namespace vertex_visitor_checks

int RunVertexVisitorChecks() {
  using namespace vertex_visitor_checks;
  static const SelfCheck checks[] = {
      VVisitor1,  VVisitor2,  VVisitor3,  VVisitor4,  VVisitor5,  VVisitor6,  VVisitor7,
      VVisitor8,  VVisitor9,  VVisitor10, VVisitor11, VVisitor12, VVisitor13, VVisitor14,
      VVisitor15, VVisitor16, VVisitor17, VVisitor18, VVisitor19, VVisitor20, VVisitor22,
      VVisitor23, VVisitor26, VVisitor27, VVisitor28, VVisitor29, VVisitor30, VVisitor31,
  };
  return RunCheckGroup("Running vd_VertexVisitor tests: ", checks);
}
