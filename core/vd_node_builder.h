// vd_node_builder.h: appending whole nodes and runs of text vertices in one
// call, for the library's own readers (the XML reader) that build large
// graphs vertex after vertex. Not part of the public interface.
//
// Each call has exactly the results of the sequence of public calls it names:
// the same graph, ranks, time stamps, statistics and refusals. While the
// storage has callbacks declared for any event those calls may cause, it makes
// exactly those calls; otherwise it takes a shorter way that makes no vertex
// objects and checks the storage once.
#ifndef VD_NODE_BUILDER_H
#define VD_NODE_BUILDER_H

#include "vandrel.h"

class vd_StringRuns;

class vd_NodeBuilder {
 public:
  // As parent.AddNodeRef(name, VD_IOLAST, rank, node, vertex), then
  // node.SetUserData(nodeUserData) and vertex.SetUserData(vertexUserData):
  // false, with node untouched, when the add is refused (the user data
  // writes are not checked).
  static bool AppendNode(const vd_Node& parent, const char* name, int nodeUserData,
                         int vertexUserData, vd_Node& node);
  // As node.AddVertexRef(names[i], VD_IOLAST, rank, value, vertex) for each
  // pair (texts[2 i], texts[2 i + 1]) in turn, stopping at the first refusal:
  // the count of pairs added.
  static int AppendTexts(const vd_Node& node, const char* const* texts, int count);
  // As AppendNode(parent, name, 0, 0, node) and then AppendTexts(node,
  // texts, count): -1 when the node is refused, else the count of pairs
  // added.
  static int AppendNodeWithTexts(const vd_Node& parent, const char* name,
                                 const char* const* texts, int count);

 private:
  static constexpr int kNotTaken = -2;
  // A new node at the end of p through the driver's own step, while nobody
  // listens: its ID, with vertexID its vertex and p's rank cache kept true;
  // kNotTaken, with nothing done, where the step cannot be taken (the single
  // steps then make it); -1 when it was refused. The caller stamps it
  // (AddedNodeRow) once it holds what it needs.
  static int AppendNodeRow(vd_StorageImpl* s, vd_NodeImpl* p, const char* name, int& vertexID);
  static void AddedNodeRow(vd_StorageImpl* s);
  // The start of texts appended to nodeID (whose object n, when it has one,
  // learns the new vertices) through the driver's combined step, while nobody
  // listens: the count made, with refused set where a step of the driver
  // failed (the texts end there), or -1 with nothing made when the run cannot
  // be taken (the next text then goes on its own).
  static int AppendRun(vd_StorageImpl* s, vd_StringRuns* runs, int nodeID, vd_NodeImpl* n,
                       const char* const* texts, int count, bool& refused);
};

#endif  // VD_NODE_BUILDER_H
