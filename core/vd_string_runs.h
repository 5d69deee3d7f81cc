// vd_string_runs.h: a driver's own steps for appending a run of string
// vertices and a new node, which the node builder (vd_node_builder.h) looks
// for beside the driver interface, and the single steps they stand for. Not
// installed and not part of the driver interface: a driver without them is
// used step by step.
#ifndef VD_STRING_RUNS_H
#define VD_STRING_RUNS_H

#include "vandrel_impl.h"

class vd_StringRuns {
 public:
  // Whether DriverAppendStrings can make count vertices at the end of
  // nodeID's list without any of its steps being refused.
  virtual bool DriverCanAppendStrings(int nodeID, int count) = 0;
  // vd_AppendStringsOneByOne, called only when DriverCanAppendStrings has just
  // answered true for the node and count.
  virtual int DriverAppendStrings(int nodeID, int count, const int* nameIDs,
                                  const char* const* texts, int* vertexIDs, int* ranks) = 0;
  // Whether DriverAppendNode can add a new node at the end of parentID's
  // list without any of its steps being refused.
  virtual bool DriverCanAppendNode(int parentID) = 0;
  // vd_AppendNodeOneByOne, called only when DriverCanAppendNode has just
  // answered true for parentID.
  virtual int DriverAppendNode(int parentID, int nameID, int& vertexID, int& rank) = 0;

 protected:
  ~vd_StringRuns() = default;
};

// For each i below count in turn, what the core does to add the string
// texts[i] named nameIDs[i] at the end of nodeID's list: DriverAddVertex
// (VD_IOLAST), DriverAddString, DriverDefineVertex, stopping where one of
// them fails (a vertex whose string fails is detached and left to the
// collector). The vertices made go to vertexIDs and their ranks to ranks; the
// count made.
inline int vd_AppendStringsOneByOne(vd_StorageImpl* s, int nodeID, int count, const int* nameIDs,
                                    const char* const* texts, int* vertexIDs, int* ranks) {
  int made = 0;
  for (; made < count; made++) {
    int rank = 0;
    const int vertexID = s->DriverAddVertex(nodeID, VD_IOLAST, rank);
    if (vertexID < 0) break;
    ranks[made] = rank;
    const int stored = s->DriverAddString(texts[made]);
    if (stored < 0 || !s->DriverDefineVertex(vertexID, nameIDs[made], VD_VTSTRING, stored)) {
      s->DriverDetachVertex(vertexID);
      s->DriverSetNeedsGC(true);
      break;
    }
    vertexIDs[made] = vertexID;
  }
  return made;
}

// What the core does to add a new node named nameID at the end of
// parentID's list, before it makes the node's object: DriverAddVertex
// (VD_IOLAST), DriverNewNode, DriverDefineVertex. The new node, with its
// vertex in vertexID and the vertex's rank in rank; -1 when a step fails (a
// vertex without its node is detached and left to the collector).
inline int vd_AppendNodeOneByOne(vd_StorageImpl* s, int parentID, int nameID, int& vertexID,
                                 int& rank) {
  vertexID = s->DriverAddVertex(parentID, VD_IOLAST, rank);
  if (vertexID < 0) return -1;
  const int nodeID = s->DriverNewNode();
  if (nodeID < 0 || !s->DriverDefineVertex(vertexID, nameID, VD_VTNODE, nodeID)) {
    s->DriverDetachVertex(vertexID);
    s->DriverSetNeedsGC(true);
    return -1;
  }
  return nodeID;
}

#endif  // VD_STRING_RUNS_H
