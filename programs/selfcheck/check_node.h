// check_node.h: the checks of the node group, split over three files by what
// they exercise (building and values, names and lookups, detaching, parents
// and moves), and the two builds most of them start from. Each check returns
// 0 or its own number; only RunNodeChecks calls them.
#ifndef VD_SELFCHECK_CHECK_NODE_H
#define VD_SELFCHECK_CHECK_NODE_H

#include "check_support.h"

namespace node_checks {

// 256 appends to root named by nameFormat with i (a fixed name needs no
// %d), value i: a failed add prints 3.1.%d, a wrong rank rankLabel.%d and a
// wrong count countLabel.%d, %d being i from 0.
int Build256(const CheckReport& check, const vd_Node& root, int& rank, const char* nameFormat,
             const char* rankLabel, const char* countLabel);

// The named build: for i from 1 to 256 "f%d" of i with the value
// i + valueOffset; labels 3.1.%d (add), 3.2.%d (rank), 3.3.%d (count), %d
// being i-1. rankLine, when given, replaces the rank failure with a line of
// that format printed with i-1 and the rank reported.
int NamedBuild(const CheckReport& check, const vd_Node& root, int& rank, int valueOffset,
               const char* rankLine = nullptr);

// Building and values.
int Node1();
int Node4();
int Node5();
int Node6();
int Node7();
int Node8();
int Node9();
int Node10();
int Node11();
int Node12();
int Node13();
int Node14();
int Node15();
int Node16();
// Names, ranks and lookups.
int Node17();
int Node18();
int Node19();
int Node20();
int Node21();
int Node22();
int Node23();
int Node24();
int Node25();
int Node26();
int Node27();
int Node29();
int Node30();
int Node31();
int Node32();
// Detaching, collection, moves, parents, detached creation and user data.
int Node33();
int Node34();
int Node35();
int Node37();
int Node38();
int Node39();
int Node40();
int Node43();
int Node44();
int Node45();
int Node46();
int Node47();
int Node48();
int Node49();

}  // namespace node_checks

#endif  // VD_SELFCHECK_CHECK_NODE_H
