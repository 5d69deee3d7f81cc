// check_vertex_visitor.h: the checks of the vertex-visitor group, split over
// three files (walks over one node; filters, storage walks and copies;
// detached vertices and the holders of a node), and the walks they share.
// Each check returns 0 or its own number; only RunVertexVisitorChecks calls
// them.
#ifndef VD_SELFCHECK_CHECK_VERTEX_VISITOR_H
#define VD_SELFCHECK_CHECK_VERTEX_VISITOR_H

#include "check_support.h"

namespace vertex_visitor_checks {

// Up to expected passes of CurrentVertex (stopping when it fails) and
// NextVertex; true when the visitor is then done and all passes ran.
// passes, when given, receives the number of passes run.
bool CountedWalk(vd_VertexVisitor& visitor, int expected, int* passes = nullptr);

// expected passes in which CurrentVertex must succeed, else
// passLabel.%d with the pass number is printed; each pass ends with
// NextVertex. The caller tests IsDone afterwards.
int StrictWalk(const CheckReport& check, vd_VertexVisitor& visitor, int expected,
               const char* passLabel);

// Walks over one node.
int VVisitor1();
int VVisitor2();
int VVisitor3();
int VVisitor4();
int VVisitor5();
int VVisitor6();
int VVisitor7();
int VVisitor8();
int VVisitor9();
int VVisitor10();
int VVisitor11();
int VVisitor12();
int VVisitor13();
int VVisitor14();
int VVisitor15();
int VVisitor16();
int VVisitor17();
int VVisitor18();
// Filters, storage walks and copies.
int VVisitor19();
int VVisitor20();
int VVisitor22();
int VVisitor23();
int VVisitor26();
int VVisitor27();
int VVisitor28();
int VVisitor29();
// Detached vertices and the holders of a node.
int VVisitor30();
int VVisitor31();

}  // namespace vertex_visitor_checks

#endif  // VD_SELFCHECK_CHECK_VERTEX_VISITOR_H
