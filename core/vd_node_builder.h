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

 private:
  // The new node of AppendNode through the driver's own step, while nobody
  // listens: false, with nothing done, where the step cannot be taken (the
  // single steps then make it); true otherwise, with made the counted node
  // and vertexID its vertex, or made null when it was refused.
  static bool AppendNodeInOneStep(vd_StorageImpl* s, vd_NodeImpl* p, const char* name,
                                  vd_NodeImpl*& made, int& vertexID);
  // The start of texts appended through the driver's combined step, while
  // nobody listens: the count made, with refused set where a step of the
  // driver failed (the texts end there), or -1 with nothing made when the
  // run cannot be taken (the next text then goes on its own).
  static int AppendRun(vd_StorageImpl* s, vd_StringRuns* runs, vd_NodeImpl* n,
                       const char* const* texts, int count, bool& refused);
};

#endif  // VD_NODE_BUILDER_H
