// vertex_natives.cc: the natives of com.vandrel.Vertex. Each resolves
// (vertex ID, storage index, generation), makes one vd_Vertex call and
// converts its answer; on failure one exception is pending and the native
// returns its failure value. Typed getters name the vertex in their error.
#include "com_vandrel_Vertex.h"
#include "java_values.h"
#include "jni_support.h"
#include "native_calls.h"

using namespace vdjava;

namespace {

// A typed getter: its refusal's message is the vertex's own name, asked for
// only after the core refused.
template <typename Result>
typename Result::Java GetValue(JNIEnv* env, jint id, jint index, jint generation) {
  // Result settles both sides at compile time: the Java type returned and the core variables that
  // Get fills.
  VertexCall call(env, id, index, generation);
  // A value-initialised Java type is the failure value: 0 for jint and jdouble, null for strings,
  // arrays and objects.
  if (!call.ok()) return typename Result::Java();
  // The refusal is a callable rather than a fixed Refusal because its text depends on the vertex:
  // a refused read of a vertex named "age" raises kIncorrectVertexType with the text "age". The
  // pack in the last lambda allows a result to use one or several out-parameters.
  return ResultOrRaise<Result>(
      env, index, generation,
      [&](JNIEnv*) { ThrowWithText(env, JavaError::kIncorrectVertexType, call.entity.Name()); },
      [&](auto&... value) { return call.entity.Get(value...); });
}

// A setter; the core's answer is not reported.
template <typename JavaValue>
void SetValue(JNIEnv* env, jint id, jint index, jint generation, JavaValue value) {
  // The vertex is resolved before the value is converted, so a stale vertex is reported whatever
  // the value is.
  VertexCall call(env, id, index, generation);
  if (!call.ok()) return;
  CoreArgument<JavaValue> argument(env, value);
  // Returning here means Set is not reached, and the vertex keeps its old value when the new one
  // cannot be converted.
  if (!argument.ok()) return;
  // In CreateVertex the callable's bool decides between result and exception. Here nobody reads
  // it, so the constant true says nothing about whether the core accepted the value.
  argument.Pass([&](auto... core) {
    call.entity.Set(core...);
    return true;
  });
}

// Type numbers of Vertex.type1, which differ from the core's.
jint JavaTypeNumber(vd_VertexType type) {
  // These numbers are a contract with the Java class, so an existing one must not be changed or
  // reused. A core type without a case here comes out as -1.
  switch (type) {
    case VD_VTINT:
      return 0;
    case VD_VTDOUBLE:
      return 1;
    case VD_VTSTRING:
      return 2;
    case VD_VTBINARY:
      return 3;
    case VD_VTNODE:
      return 4;
    default:
      return -1;
  }
}

}  // namespace

extern "C" {

JNIEXPORT jboolean JNICALL Java_com_vandrel_Vertex_isValid1(JNIEnv* env, jclass, jint id,
                                                            jint index, jint generation) {
  // All three numbers count: a vertex stops resolving when its storage's entry is closed or
  // reused, and also when its ID is no longer found in a storage that is still open.
  return Resolves<VertexCall>(env, id, index, generation);
}

JNIEXPORT jint JNICALL Java_com_vandrel_Vertex_getInt1(JNIEnv* env, jclass, jint id, jint index,
                                                       jint generation) {
  // The failure value 0 is also a legal content, so only the pending exception tells a caller that
  // the read failed. The same holds for getDouble1.
  return GetValue<IntResult>(env, id, index, generation);
}

JNIEXPORT jdouble JNICALL Java_com_vandrel_Vertex_getDouble1(JNIEnv* env, jclass, jint id,
                                                             jint index, jint generation) {
  return GetValue<DoubleResult>(env, id, index, generation);
}

JNIEXPORT jstring JNICALL Java_com_vandrel_Vertex_getString1(JNIEnv* env, jclass, jint id,
                                                             jint index, jint generation) {
  return GetValue<TextResult>(env, id, index, generation);
}

JNIEXPORT jbyteArray JNICALL Java_com_vandrel_Vertex_getBytes1(JNIEnv* env, jclass, jint id,
                                                               jint index, jint generation) {
  return GetValue<BytesResult>(env, id, index, generation);
}

JNIEXPORT jobject JNICALL Java_com_vandrel_Vertex_getNode1(JNIEnv* env, jclass, jint id, jint index,
                                                           jint generation) {
  // Answers the node that is this vertex's value, one level down. The node that holds the vertex
  // comes from containingNode1.
  return GetValue<NodeResult>(env, id, index, generation);
}

JNIEXPORT jobject JNICALL Java_com_vandrel_Vertex_getValue1(JNIEnv* env, jclass, jint id,
                                                            jint index, jint generation) {
  return GetValue<ValueResult>(env, id, index, generation);
}

// --- Setters ----------------------------------------------------------------

JNIEXPORT void JNICALL Java_com_vandrel_Vertex_setInt1(JNIEnv* env, jclass, jint id, jint index,
                                                       jint generation, jint value) {
  // The four plain setters differ only in the type of value, which selects the conversion inside
  // SetValue and through it the core's Set overload.
  SetValue(env, id, index, generation, value);
}

JNIEXPORT void JNICALL Java_com_vandrel_Vertex_setDouble1(JNIEnv* env, jclass, jint id, jint index,
                                                          jint generation, jdouble value) {
  SetValue(env, id, index, generation, value);
}

JNIEXPORT void JNICALL Java_com_vandrel_Vertex_setString1(JNIEnv* env, jclass, jint id, jint index,
                                                          jint generation, jstring value) {
  SetValue(env, id, index, generation, value);
}

JNIEXPORT void JNICALL Java_com_vandrel_Vertex_setBytes1(JNIEnv* env, jclass, jint id, jint index,
                                                         jint generation, jbyteArray value) {
  SetValue(env, id, index, generation, value);
}

JNIEXPORT void JNICALL Java_com_vandrel_Vertex_setNode1(JNIEnv* env, jclass, jint id, jint index,
                                                        jint generation, jint nodeID,
                                                        jint nodeIndex) {
  // Not built on SetValue, because a node arrives as two numbers and must be looked up first. The
  // checks run in the order index, storage, vertex, node; the first failure is the one raised, and
  // the vertex is changed only after all have passed.
  NativeScope scope(env);
  if (!scope.ok()) return;
  // The ID is looked up below in this vertex's storage, so a node from another entry could match
  // an unrelated node there. With the vertex in entry 0, a node from entry 2 is refused even if
  // its number exists in 0.
  if (nodeIndex != index) {
    Throw(env, JavaError::kNoSuchNode, "node not in same storage as this vertex");
    return;
  }
  vd_Storage storage;
  if (!GetStorageFromCache(env, index, generation, storage)) return;
  vd_Vertex vertex;
  // Vertex and node are looked up through the same handle, so both belong to one storage. The
  // exception type shows which was missing: kNoSuchVertex here, kNoSuchNode below.
  if (!FindVertex(storage, id, vertex)) {
    Throw(env, JavaError::kNoSuchVertex, "invalid vertex ID");
    return;
  }
  vd_Node node;
  if (!FindNode(storage, nodeID, node)) {
    Throw(env, JavaError::kNoSuchNode, "invalid node ID");
    return;
  }
  vertex.Set(node);
}

JNIEXPORT jobject JNICALL Java_com_vandrel_Vertex_setVertexNode1(JNIEnv* env, jclass, jint id,
                                                                 jint index, jint generation) {
  VertexCall call(env, id, index, generation);
  if (!call.ok()) return nullptr;
  // Where setNode1 stores a node that already exists, this has the core make one as the vertex's
  // value and returns it. The new node belongs to the vertex's storage, so the vertex's index and
  // generation are passed on for it.
  return ResultOrRaise<NodeResult>(env, index, generation,
                                   Refusal{JavaError::kNoSuchNode, "new node not created"},
                                   [&](vd_Node& created) { return call.entity.SetNode(created); });
}

// --- Position, type and name ------------------------------------------------

JNIEXPORT jint JNICALL Java_com_vandrel_Vertex_rank1(JNIEnv* env, jclass, jint id, jint index,
                                                     jint generation) {
  VertexCall call(env, id, index, generation);
  if (!call.ok()) return -1;
  return call.entity.Rank();
}

JNIEXPORT void JNICALL Java_com_vandrel_Vertex_detach1(JNIEnv* env, jclass, jint id, jint index,
                                                       jint generation) {
  VertexCall call(env, id, index, generation);
  if (!call.ok()) return;
  call.entity.Detach();
}

JNIEXPORT jboolean JNICALL Java_com_vandrel_Vertex_isDetached1(JNIEnv* env, jclass, jint id,
                                                               jint index, jint generation) {
  VertexCall call(env, id, index, generation);
  if (!call.ok()) return JNI_FALSE;
  return call.entity.IsDetached() ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jint JNICALL Java_com_vandrel_Vertex_type1(JNIEnv* env, jclass, jint id, jint index,
                                                     jint generation) {
  VertexCall call(env, id, index, generation);
  if (!call.ok()) return -1;
  // A result of -1 has two sources: a core type without a Java number, or, from the line above, a
  // vertex that did not resolve.
  return JavaTypeNumber(call.entity.Type());
}

JNIEXPORT jstring JNICALL Java_com_vandrel_Vertex_name1(JNIEnv* env, jclass, jint id, jint index,
                                                        jint generation) {
  VertexCall call(env, id, index, generation);
  if (!call.ok()) return nullptr;
  return NewJavaString(env, call.entity.Name());
}

JNIEXPORT jstring JNICALL Java_com_vandrel_Vertex_rename1(JNIEnv* env, jclass, jint id, jint index,
                                                          jint generation, jstring newName) {
  VertexCall call(env, id, index, generation);
  if (!call.ok()) return nullptr;
  // Converted before the core is touched, so a name that cannot be converted leaves the vertex
  // with its old one.
  JavaText nameText(env, newName);
  if (!nameText.ok()) return nullptr;
  call.entity.Rename(nameText.c_str());
  // Hands back the caller's own reference, so no new Java string is made. To read the name the
  // core holds, use name1.
  return newName;
}

// --- Neighbours -------------------------------------------------------------

JNIEXPORT jobject JNICALL Java_com_vandrel_Vertex_getRootNode1(JNIEnv* env, jclass, jint id,
                                                               jint index, jint generation) {
  VertexCall call(env, id, index, generation);
  if (!call.ok()) return nullptr;
  return ResultOrRaise<NodeResult>(env, index, generation,
                                   Refusal{JavaError::kNoSuchNode, "can not retrieve root node"},
                                   [&](vd_Node& root) { return call.entity.GetRootNode(root); });
}

JNIEXPORT jobject JNICALL Java_com_vandrel_Vertex_containingNode1(JNIEnv* env, jclass, jint id,
                                                                  jint index, jint generation) {
  VertexCall call(env, id, index, generation);
  if (!call.ok()) return nullptr;
  // A vertex for which the core finds no containing node leads to an exception, not to a quiet
  // null, so callers that may hold detached vertices should ask isDetached1 first.
  return ResultOrRaise<NodeResult>(
      env, index, generation, Refusal{JavaError::kNoSuchNode, "can not retrieve containing node"},
      [&](vd_Node& node) { return call.entity.GetNode(node); });
}

JNIEXPORT void JNICALL Java_com_vandrel_Vertex_moveVertex1(JNIEnv* env, jclass, jint id, jint index,
                                                           jint generation, jint otherID,
                                                           jint otherIndex, jint otherGeneration,
                                                           jint order, jint offset) {
  NativeScope scope(env);
  if (!scope.ok()) return;
  // The other vertex brings its own generation, so both halves are compared: (0, 5) and (0, 6)
  // share an entry but come from different registrations. Once the pairs are equal, one storage
  // lookup serves both vertices.
  if (otherIndex != index || otherGeneration != generation) {
    Throw(env, JavaError::kNoSuchVertex, "vertex to move not in same storage as this vertex");
    return;
  }
  vd_Storage storage;
  if (!GetStorageFromCache(env, index, generation, storage)) return;
  vd_Vertex vertex;
  vd_Vertex other;
  // The second lookup is skipped when the first fails. Both share one message, so it does not tell
  // which of the two IDs was not found.
  if (!FindVertex(storage, id, vertex) || !FindVertex(storage, otherID, other)) {
    Throw(env, JavaError::kNoSuchVertex, "invalid vertex ID");
    return;
  }
  // The other vertex is the one that moves; this one is the fixed point it is placed against. Java
  // sends the order as a plain int, which ToInsertOrder turns into the core's type, while offset
  // is passed on unchanged.
  if (!vertex.MoveVertex(other, ToInsertOrder(order), offset)) {
    Throw(env, JavaError::kNoSuchVertex, "cannot move vertex relative to this one");
  }
}

JNIEXPORT jobject JNICALL Java_com_vandrel_Vertex_next1(JNIEnv* env, jclass, jint id, jint index,
                                                        jint generation, jint n) {
  VertexCall call(env, id, index, generation);
  if (!call.ok()) return nullptr;
  // Running past the last vertex raises "no next vertex", so a Java loop over neighbours must
  // expect the exception; StorageIterator.computeNext, by contrast, ends with null. The step n
  // goes to the core unchecked, and any value it refuses gives this same message.
  return ResultOrRaise<VertexResult>(env, index, generation,
                                     Refusal{JavaError::kNoSuchVertex, "no next vertex"},
                                     [&](vd_Vertex& next) { return call.entity.Next(n, next); });
}

JNIEXPORT jobject JNICALL Java_com_vandrel_Vertex_prev1(JNIEnv* env, jclass, jint id, jint index,
                                                        jint generation, jint n) {
  VertexCall call(env, id, index, generation);
  if (!call.ok()) return nullptr;
  // Mirrors next1 in the other direction; only the core call and the message differ.
  return ResultOrRaise<VertexResult>(
      env, index, generation, Refusal{JavaError::kNoSuchVertex, "no preceding vertex"},
      [&](vd_Vertex& previous) { return call.entity.Prev(n, previous); });
}

// --- User data --------------------------------------------------------------

JNIEXPORT jint JNICALL Java_com_vandrel_Vertex_getUserData1(JNIEnv* env, jclass, jint id,
                                                            jint index, jint generation) {
  VertexCall call(env, id, index, generation);
  if (!call.ok()) return 0;
  int data = 0;
  // The ID has already resolved at this point, so this is the core's own refusal. The 0 returned
  // with it could also be real user data, and the exception is what tells them apart.
  if (!call.entity.GetUserData(data)) {
    Throw(env, JavaError::kNoSuchVertex, "invalid vertex ID");
    return 0;
  }
  return data;
}

JNIEXPORT void JNICALL Java_com_vandrel_Vertex_setUserData1(JNIEnv* env, jclass, jint id,
                                                            jint index, jint generation,
                                                            jint data) {
  VertexCall call(env, id, index, generation);
  if (!call.ok()) return;
  // Unlike the value setters, this one reports a refusal by the core, and as the native returns
  // nothing, an exception is the only way to do so.
  if (!call.entity.SetUserData(data)) {
    Throw(env, JavaError::kNoSuchVertex, "invalid vertex ID");
  }
}

}  // extern "C"
