// node_natives.cc: the natives of com.vandrel.Node about its shape: counts,
// vertices by name or rank, their types, names and ranks, parents, the root,
// detaching and user data. Each resolves (node ID, storage index,
// generation) and makes one vd_Node call; on failure one exception is
// pending and the native returns its failure value.
#include "com_vandrel_Node.h"
#include "java_values.h"
#include "jni_support.h"
#include "native_calls.h"

using namespace vdjava;

namespace {

const char kNotSameParent[] = "parent not in same storage as this node";
// Used in two ways: handed to ResultOrRaise as its raise step, and called directly by the natives
// that return a type.
const Refusal kNoVertex{JavaError::kNoSuchVertex, "no such vertex"};

}  // namespace

extern "C" {

JNIEXPORT jboolean JNICALL Java_com_vandrel_Node_isValid1(JNIEnv* env, jclass, jint id, jint index,
                                                          jint generation) {
  // Building the NodeCall is the whole test, and its handle is dropped again before the return.
  // The answer holds only as long as no other native changes the storage.
  return Resolves<NodeCall>(env, id, index, generation);
}

JNIEXPORT jint JNICALL Java_com_vandrel_Node_vertexCount1(JNIEnv* env, jclass, jint id, jint index,
                                                          jint generation) {
  NodeCall call(env, id, index, generation);
  // With an exception pending, Java discards the returned number, so -1 here is not an answer a
  // caller has to tell from a count.
  if (!call.ok()) return -1;
  return call.entity.VertexCount();
}

JNIEXPORT jint JNICALL Java_com_vandrel_Node_vertexCountWithName1(JNIEnv* env, jclass, jint id,
                                                                  jint index, jint generation,
                                                                  jstring name) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return -1;
  // The name is converted only after the node has resolved. In the other order a null name would
  // leave its exception pending while GetNodeFromJavaIDs makes further JNI calls, which JNI does
  // not allow.
  JavaText nameText(env, name);
  if (!nameText.ok()) return -1;
  return call.entity.VertexCountWithName(nameText.c_str());
}

JNIEXPORT jint JNICALL Java_com_vandrel_Node_vertexCountWithType1(JNIEnv* env, jclass, jint id,
                                                                  jint index, jint generation,
                                                                  jint type) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return -1;
  // Checked before the cast to the enum. VD_VTUNKNOWN lies inside the accepted range and is passed
  // on to the core, while a number below it or above VD_VTBINARY raises IncorrectVertexType.
  if (type < VD_VTUNKNOWN || type > VD_VTBINARY) {
    Throw(env, JavaError::kIncorrectVertexType, "Illegal vertex type");
    return -1;
  }
  return call.entity.VertexCountWithType(static_cast<vd_VertexType>(type));
}

JNIEXPORT void JNICALL Java_com_vandrel_Node_moveVertex1(JNIEnv* env, jclass, jint id, jint index,
                                                         jint generation, jint vertexID,
                                                         jint vertexIndex, jint vertexGeneration,
                                                         jint order, jint rank) {
  // The same frame as NodePairCall, written out because the second entity is a vertex. The scope
  // is declared before both handles, so they are destroyed first, while the lock is still held.
  NativeScope scope(env);
  if (!scope.ok()) return;
  // Compared before any lookup: a vertex from storage 3 given to a node of storage 2 raises
  // NoSuchVertex, even if storage 3 is closed.
  if (vertexIndex != index) {
    Throw(env, JavaError::kNoSuchVertex, "vertex not in same storage as this node");
    return;
  }
  vd_Vertex vertex;
  // The indexes are equal by now, but the vertex keeps its own generation. A vertex object from an
  // earlier use of the same index is therefore judged by its own number, not by the node's.
  if (!GetVertexFromJavaIDs(env, vertexID, index, vertexGeneration, vertex)) {
    return;
  }
  vd_Node node;
  if (!GetNodeFromJavaIDs(env, id, index, generation, node)) return;
  // An order that is no vd_InsertOrder arrives as VD_IONONE and is refused by the core, so a bad
  // order ends in the same NoSuchVertex as any other refused move.
  if (!node.MoveVertex(vertex, ToInsertOrder(order), rank)) {
    Throw(env, JavaError::kNoSuchVertex, "could not move vertex");
  }
}

// --- Vertices, types, names and ranks ---------------------------------------

JNIEXPORT jobject JNICALL Java_com_vandrel_Node_getVertex1(JNIEnv* env, jclass, jint id, jint index,
                                                           jint generation, jstring name,
                                                           jint nth) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return nullptr;
  JavaText nameText(env, name);
  if (!nameText.ok()) return nullptr;
  // The new Vertex gets this node's index and generation, so it names the same storage. The lambda
  // may capture by reference because ResultOrRaise runs it before returning. A vertex that the
  // core hands out but that is not valid also ends in kNoVertex.
  return ResultOrRaise<VertexResult>(env, index, generation, kNoVertex, [&](vd_Vertex& vertex) {
    return call.entity.GetVertexRef(nameText.c_str(), nth, vertex);
  });
}

JNIEXPORT jobject JNICALL Java_com_vandrel_Node_getVertexByRank1(JNIEnv* env, jclass, jint id,
                                                                 jint index, jint generation,
                                                                 jint rank) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return nullptr;
  // Differs from getVertex1 only in the lookup: the rank goes to the core unchecked, and a rank
  // the core refuses raises the same exception as a missing name.
  return ResultOrRaise<VertexResult>(env, index, generation, kNoVertex, [&](vd_Vertex& vertex) {
    return call.entity.GetVertexRefByRank(rank, vertex);
  });
}

JNIEXPORT jint JNICALL Java_com_vandrel_Node_vertexType1(JNIEnv* env, jclass, jint id, jint index,
                                                         jint generation, jstring name, jint nth) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return -1;
  JavaText nameText(env, name);
  if (!nameText.ok()) return -1;
  int type = call.entity.VertexType(nameText.c_str(), nth);
  // No early return is needed: VD_VTUNKNOWN goes back as the value, but the pending exception
  // makes Java ignore it.
  if (type == VD_VTUNKNOWN) {
    kNoVertex(env);
  }
  return type;
}

JNIEXPORT jint JNICALL Java_com_vandrel_Node_vertexTypeByRank1(JNIEnv* env, jclass, jint id,
                                                               jint index, jint generation,
                                                               jint rank) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return -1;
  int type = call.entity.VertexTypeByRank(rank);
  // The same rule as in vertexType1, so a missing vertex raises the same exception whether it is
  // sought by name or by rank.
  if (type == VD_VTUNKNOWN) {
    kNoVertex(env);
  }
  return type;
}

JNIEXPORT jstring JNICALL Java_com_vandrel_Node_vertexName1(JNIEnv* env, jclass, jint id,
                                                            jint index, jint generation,
                                                            jint rank) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return nullptr;
  const char* name = call.entity.VertexName(rank);
  jstring result = NewJavaString(env, name);
  // The test is on name, not on result. A null name converts to null without an exception, so
  // NoSuchVertex is the only one raised. If the name exists but the JVM cannot make the string,
  // result is null too, and the JVM's own exception must stay.
  if (name == nullptr) {
    Throw(env, JavaError::kNoSuchVertex, "no vertex with that rank");
  }
  return result;
}

JNIEXPORT void JNICALL Java_com_vandrel_Node_renameVertex1(JNIEnv* env, jclass, jint id, jint index,
                                                           jint generation, jint rank,
                                                           jstring newName) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return;
  JavaText nameText(env, newName);
  if (!nameText.ok()) return;
  // The core's false is the only sign of failure, and it is reported as a bad rank. The UTF-8 copy
  // of the name lives in nameText until the native ends, so the pointer is valid for the whole
  // call.
  if (!call.entity.RenameVertex(rank, nameText.c_str())) {
    Throw(env, JavaError::kNoSuchVertex, "no vertex with that rank");
  }
}

JNIEXPORT jint JNICALL Java_com_vandrel_Node_vertexRank1(JNIEnv* env, jclass, jint id, jint index,
                                                         jint generation, jstring name, jint nth) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return -1;
  JavaText nameText(env, name);
  if (!nameText.ok()) return -1;
  int rank = call.entity.VertexRank(nameText.c_str(), nth);
  // The core marks a missing vertex by a special rank. It is turned into an exception here, so
  // that Java code does not take the marker for a real position.
  if (rank == VD_RANKNOTUSED) {
    Throw(env, JavaError::kNoSuchVertex, "no vertex with that name");
    return -1;
  }
  return rank;
}

JNIEXPORT jboolean JNICALL Java_com_vandrel_Node_exists1(JNIEnv* env, jclass, jint id, jint index,
                                                         jint generation, jstring name, jint nth) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return JNI_FALSE;
  JavaText nameText(env, name);
  if (!nameText.ok()) return JNI_FALSE;
  // The same lookup as vertexRank1, but a missing vertex is a normal answer and raises nothing. A
  // null name or a node that does not resolve still raises, so a false returned without an
  // exception means the vertex is absent.
  return call.entity.VertexRank(nameText.c_str(), nth) != VD_RANKNOTUSED ? JNI_TRUE : JNI_FALSE;
}

// --- Parents ----------------------------------------------------------------

JNIEXPORT jobject JNICALL Java_com_vandrel_Node_parent1(JNIEnv* env, jclass, jint id, jint index,
                                                        jint generation, jint nth) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return nullptr;
  // The parent belongs to the same storage, so its Java object takes this node's index and
  // generation. A parent that is returned but no longer valid is refused with the same message.
  return ResultOrRaise<NodeResult>(
      env, index, generation, Refusal{JavaError::kNoSuchNode, "no parent with that rank"},
      [&](vd_Node& parent) { return call.entity.GetParent(nth, parent); });
}

JNIEXPORT jint JNICALL Java_com_vandrel_Node_parentCount1(JNIEnv* env, jclass, jint id, jint index,
                                                          jint generation) {
  NodeCall call(env, id, index, generation);
  // The natives about parents that return a number use -2 as their failure value, where the vertex
  // counts use -1; in both cases the pending exception is what Java sees.
  if (!call.ok()) return -2;
  return call.entity.ParentCount();
}

JNIEXPORT jint JNICALL Java_com_vandrel_Node_occurrenceCount1(JNIEnv* env, jclass, jint id,
                                                              jint index, jint generation) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return -2;
  return call.entity.OccurrenceCount();
}

JNIEXPORT jint JNICALL Java_com_vandrel_Node_nodeOccurrenceCount1(JNIEnv* env, jclass, jint id,
                                                                  jint index, jint generation,
                                                                  jint parentID, jint parentIndex,
                                                                  jint parentGeneration) {
  // The argument order matters: this node's numbers come first, the parent's after them. A parent
  // from another storage index is refused with kNotSameParent before either node is looked up.
  NodePairCall call(env, id, index, generation, parentID, parentIndex, parentGeneration,
                    kNotSameParent);
  if (!call.ok()) return -2;
  // call.node is the node asked about and call.other the parent. Swapped, the call would still
  // compile, since both are vd_Node, but would ask about the reverse relation.
  return call.node.OccurrenceCount(call.other);
}

JNIEXPORT jint JNICALL Java_com_vandrel_Node_parentRank1(JNIEnv* env, jclass, jint id, jint index,
                                                         jint generation, jint parentID,
                                                         jint parentIndex, jint parentGeneration) {
  NodePairCall call(env, id, index, generation, parentID, parentIndex, parentGeneration,
                    kNotSameParent);
  if (!call.ok()) return -2;
  // The core's number goes to Java as it is. An exception comes only from the resolution, so
  // nothing is raised here when the given node is not a parent.
  return call.node.ParentRank(call.other);
}

JNIEXPORT jint JNICALL Java_com_vandrel_Node_rankInParent1(JNIEnv* env, jclass, jint id, jint index,
                                                           jint generation, jint nth) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return -2;
  // No result is turned into an exception here, unlike nameInParent1, where a null name raises
  // NoSuchNode for a parent that is not there.
  return call.entity.GetRankInParent(nth, 1);
}

JNIEXPORT jstring JNICALL Java_com_vandrel_Node_nameInParent1(JNIEnv* env, jclass, jint id,
                                                              jint index, jint generation,
                                                              jint nth) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return nullptr;
  const char* name = call.entity.GetNameInParent(nth, 1);
  // Tested before the conversion, so a null returned from the last line can only mean that the JVM
  // failed to make the string, with its exception pending.
  if (name == nullptr) {
    Throw(env, JavaError::kNoSuchNode, "no such parent");
    return nullptr;
  }
  return NewJavaString(env, name);
}

// --- Root, detaching and user data ------------------------------------------

JNIEXPORT jboolean JNICALL Java_com_vandrel_Node_isRoot1(JNIEnv* env, jclass, jint id, jint index,
                                                         jint generation) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return JNI_FALSE;
  return call.entity.IsRoot() ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jobject JNICALL Java_com_vandrel_Node_getRootNode1(JNIEnv* env, jclass, jint id,
                                                             jint index, jint generation) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return nullptr;
  // Both conditions must hold: the core finds a node, and that node is itself a root. If it finds
  // one that is not a root, the lambda gives false and Java gets NoSuchNode instead of a
  // misleading Node.
  return ResultOrRaise<NodeResult>(
      env, index, generation, Refusal{JavaError::kNoSuchNode, "cannot find root node"},
      [&](vd_Node& root) { return call.entity.GetRootNode(root) && root.IsRoot(); });
}

JNIEXPORT void JNICALL Java_com_vandrel_Node_detach1(JNIEnv* env, jclass, jint id, jint index,
                                                     jint generation) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return;
  // An exception reaches Java only when the node does not resolve; detaching itself reports
  // nothing back.
  call.entity.Detach();
}

JNIEXPORT jboolean JNICALL Java_com_vandrel_Node_isDetached1(JNIEnv* env, jclass, jint id,
                                                             jint index, jint generation) {
  NodeCall call(env, id, index, generation);
  // False is also the failure value, so only the pending exception separates a node that is
  // attached from one that did not resolve.
  if (!call.ok()) return JNI_FALSE;
  return call.entity.IsDetached() ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jint JNICALL Java_com_vandrel_Node_getUserData1(JNIEnv* env, jclass, jint id, jint index,
                                                          jint generation) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return 0;
  int data = 0;
  // When the core gives no user data the result is 0 without an exception, so Java cannot tell
  // that case from a stored 0.
  if (!call.entity.GetUserData(data)) return 0;
  return data;
}

JNIEXPORT void JNICALL Java_com_vandrel_Node_setUserData1(JNIEnv* env, jclass, jint id, jint index,
                                                          jint generation, jint data) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return;
  // Reached only with a resolved node, so a stale Java object raises its exception and stores
  // nothing.
  call.entity.SetUserData(data);
}

}  // extern "C"
