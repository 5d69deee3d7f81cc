// vertex_natives.cc: the natives of com.vandrel.Vertex. Each resolves
// (vertex ID, storage index, generation), makes one vd_Vertex call and
// converts its answer; on failure one exception is pending and the native
// returns its failure value. Typed getters name the vertex in their error.
#include "com_vandrel_Vertex.h"
#include "jni_support.h"
#include "native_calls.h"

using namespace vdjava;

namespace {

// A typed getter's refusal: the message is the vertex's own name.
void ThrowWrongType(JNIEnv* env, const vd_Vertex& vertex) {
  ThrowWithText(env, JavaError::kIncorrectVertexType, vertex.Name());
}

jobject FailWith(JNIEnv* env, jobject result, JavaError error,
                 const char* text) {
  if (result == nullptr && !env->ExceptionCheck()) Throw(env, error, text);
  return result;
}

// Type numbers of Vertex.type1, which differ from the core's.
jint JavaTypeNumber(vd_VertexType type) {
  switch (type) {
    case VD_VTINT: return 0;
    case VD_VTDOUBLE: return 1;
    case VD_VTSTRING: return 2;
    case VD_VTBINARY: return 3;
    case VD_VTNODE: return 4;
    default: return -1;
  }
}

}  // namespace

extern "C" {

JNIEXPORT jboolean JNICALL Java_com_vandrel_Vertex_isValid1(
    JNIEnv* env, jclass, jint id, jint index, jint generation) {
  NativeScope scope(env);
  if (!scope.ok()) return JNI_FALSE;
  vd_Storage storage;
  if (!GetStorageFromCache(env, index, generation, storage)) {
    env->ExceptionClear();
    return JNI_FALSE;
  }
  vd_Vertex vertex;
  return FindVertex(storage, id, vertex) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jint JNICALL Java_com_vandrel_Vertex_getInt1(
    JNIEnv* env, jclass, jint id, jint index, jint generation) {
  VertexCall call(env, id, index, generation);
  if (!call.ok()) return 0;
  int value = 0;
  if (!call.vertex.Get(value)) {
    ThrowWrongType(env, call.vertex);
    return 0;
  }
  return value;
}

JNIEXPORT jdouble JNICALL Java_com_vandrel_Vertex_getDouble1(
    JNIEnv* env, jclass, jint id, jint index, jint generation) {
  VertexCall call(env, id, index, generation);
  if (!call.ok()) return 0.0;
  double value = 0.0;
  if (!call.vertex.Get(value)) {
    ThrowWrongType(env, call.vertex);
    return 0.0;
  }
  return value;
}

JNIEXPORT jstring JNICALL Java_com_vandrel_Vertex_getString1(
    JNIEnv* env, jclass, jint id, jint index, jint generation) {
  VertexCall call(env, id, index, generation);
  if (!call.ok()) return nullptr;
  const char* value = nullptr;
  if (!call.vertex.Get(value)) {
    ThrowWrongType(env, call.vertex);
    return nullptr;
  }
  return NewJavaString(env, value);
}

JNIEXPORT jbyteArray JNICALL Java_com_vandrel_Vertex_getBytes1(
    JNIEnv* env, jclass, jint id, jint index, jint generation) {
  VertexCall call(env, id, index, generation);
  if (!call.ok()) return nullptr;
  const void* bytes = nullptr;
  int length = 0;
  if (!call.vertex.Get(bytes, length)) {
    ThrowWrongType(env, call.vertex);
    return nullptr;
  }
  return NewJavaBytes(env, bytes, length);
}

JNIEXPORT jobject JNICALL Java_com_vandrel_Vertex_getNode1(
    JNIEnv* env, jclass, jint id, jint index, jint generation) {
  VertexCall call(env, id, index, generation);
  if (!call.ok()) return nullptr;
  vd_Node node;
  jobject result = call.vertex.Get(node)
                       ? NewJavaNode(env, index, generation, node)
                       : nullptr;
  if (result == nullptr && !env->ExceptionCheck()) {
    ThrowWrongType(env, call.vertex);
  }
  return result;
}

JNIEXPORT jobject JNICALL Java_com_vandrel_Vertex_getValue1(
    JNIEnv* env, jclass, jint id, jint index, jint generation) {
  VertexCall call(env, id, index, generation);
  if (!call.ok()) return nullptr;
  vd_Value value;
  if (!call.vertex.Get(value)) {
    ThrowWrongType(env, call.vertex);
    return nullptr;
  }
  return NewJavaValue(env, index, generation, value);
}

// --- Setters: the core's answer is not reported -----------------------------

JNIEXPORT void JNICALL Java_com_vandrel_Vertex_setInt1(
    JNIEnv* env, jclass, jint id, jint index, jint generation, jint value) {
  VertexCall call(env, id, index, generation);
  if (!call.ok()) return;
  call.vertex.Set(static_cast<int>(value));
}

JNIEXPORT void JNICALL Java_com_vandrel_Vertex_setDouble1(
    JNIEnv* env, jclass, jint id, jint index, jint generation, jdouble value) {
  VertexCall call(env, id, index, generation);
  if (!call.ok()) return;
  call.vertex.Set(static_cast<double>(value));
}

JNIEXPORT void JNICALL Java_com_vandrel_Vertex_setString1(
    JNIEnv* env, jclass, jint id, jint index, jint generation, jstring value) {
  VertexCall call(env, id, index, generation);
  if (!call.ok()) return;
  JavaText valueText(env, value);
  if (!valueText.ok()) return;
  call.vertex.Set(valueText.c_str());
}

JNIEXPORT void JNICALL Java_com_vandrel_Vertex_setBytes1(
    JNIEnv* env, jclass, jint id, jint index, jint generation,
    jbyteArray value) {
  VertexCall call(env, id, index, generation);
  if (!call.ok()) return;
  JavaBytes bytes(env, value);
  if (!bytes.ok()) return;
  call.vertex.Set(bytes.data(), bytes.length());
}

JNIEXPORT void JNICALL Java_com_vandrel_Vertex_setNode1(
    JNIEnv* env, jclass, jint id, jint index, jint generation, jint nodeID,
    jint nodeIndex) {
  NativeScope scope(env);
  if (!scope.ok()) return;
  if (nodeIndex != index) {
    Throw(env, JavaError::kNoSuchNode, "node not in same storage as this vertex");
    return;
  }
  vd_Storage storage;
  if (!GetStorageFromCache(env, index, generation, storage)) return;
  vd_Vertex vertex;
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

JNIEXPORT jobject JNICALL Java_com_vandrel_Vertex_setVertexNode1(
    JNIEnv* env, jclass, jint id, jint index, jint generation) {
  VertexCall call(env, id, index, generation);
  if (!call.ok()) return nullptr;
  vd_Node created;
  jobject result = call.vertex.SetNode(created)
                       ? NewJavaNode(env, index, generation, created)
                       : nullptr;
  return FailWith(env, result, JavaError::kNoSuchNode, "new node not created");
}

// --- Position, type and name ------------------------------------------------

JNIEXPORT jint JNICALL Java_com_vandrel_Vertex_rank1(
    JNIEnv* env, jclass, jint id, jint index, jint generation) {
  VertexCall call(env, id, index, generation);
  if (!call.ok()) return -1;
  return call.vertex.Rank();
}

JNIEXPORT void JNICALL Java_com_vandrel_Vertex_detach1(
    JNIEnv* env, jclass, jint id, jint index, jint generation) {
  VertexCall call(env, id, index, generation);
  if (!call.ok()) return;
  call.vertex.Detach();
}

JNIEXPORT jboolean JNICALL Java_com_vandrel_Vertex_isDetached1(
    JNIEnv* env, jclass, jint id, jint index, jint generation) {
  VertexCall call(env, id, index, generation);
  if (!call.ok()) return JNI_FALSE;
  return call.vertex.IsDetached() ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jint JNICALL Java_com_vandrel_Vertex_type1(
    JNIEnv* env, jclass, jint id, jint index, jint generation) {
  VertexCall call(env, id, index, generation);
  if (!call.ok()) return -1;
  return JavaTypeNumber(call.vertex.Type());
}

JNIEXPORT jstring JNICALL Java_com_vandrel_Vertex_name1(
    JNIEnv* env, jclass, jint id, jint index, jint generation) {
  VertexCall call(env, id, index, generation);
  if (!call.ok()) return nullptr;
  return NewJavaString(env, call.vertex.Name());
}

JNIEXPORT jstring JNICALL Java_com_vandrel_Vertex_rename1(
    JNIEnv* env, jclass, jint id, jint index, jint generation,
    jstring newName) {
  VertexCall call(env, id, index, generation);
  if (!call.ok()) return nullptr;
  JavaText nameText(env, newName);
  if (!nameText.ok()) return nullptr;
  call.vertex.Rename(nameText.c_str());
  return newName;
}

// --- Neighbours -------------------------------------------------------------

JNIEXPORT jobject JNICALL Java_com_vandrel_Vertex_getRootNode1(
    JNIEnv* env, jclass, jint id, jint index, jint generation) {
  VertexCall call(env, id, index, generation);
  if (!call.ok()) return nullptr;
  vd_Node root;
  jobject result = call.vertex.GetRootNode(root)
                       ? NewJavaNode(env, index, generation, root)
                       : nullptr;
  return FailWith(env, result, JavaError::kNoSuchNode,
                  "can not retrieve root node");
}

JNIEXPORT jobject JNICALL Java_com_vandrel_Vertex_containingNode1(
    JNIEnv* env, jclass, jint id, jint index, jint generation) {
  VertexCall call(env, id, index, generation);
  if (!call.ok()) return nullptr;
  vd_Node node;
  jobject result = call.vertex.GetNode(node)
                       ? NewJavaNode(env, index, generation, node)
                       : nullptr;
  return FailWith(env, result, JavaError::kNoSuchNode,
                  "can not retrieve containing node");
}

JNIEXPORT void JNICALL Java_com_vandrel_Vertex_moveVertex1(
    JNIEnv* env, jclass, jint id, jint index, jint generation, jint otherID,
    jint otherIndex, jint otherGeneration, jint order, jint offset) {
  NativeScope scope(env);
  if (!scope.ok()) return;
  if (otherIndex != index || otherGeneration != generation) {
    Throw(env, JavaError::kNoSuchVertex,
          "vertex to move not in same storage as this vertex");
    return;
  }
  vd_Storage storage;
  if (!GetStorageFromCache(env, index, generation, storage)) return;
  vd_Vertex vertex;
  vd_Vertex other;
  if (!FindVertex(storage, id, vertex) || !FindVertex(storage, otherID, other)) {
    Throw(env, JavaError::kNoSuchVertex, "invalid vertex ID");
    return;
  }
  if (!vertex.MoveVertex(other, ToInsertOrder(order), offset)) {
    Throw(env, JavaError::kNoSuchVertex, "cannot move vertex relative to this one");
  }
}

JNIEXPORT jobject JNICALL Java_com_vandrel_Vertex_next1(
    JNIEnv* env, jclass, jint id, jint index, jint generation, jint n) {
  VertexCall call(env, id, index, generation);
  if (!call.ok()) return nullptr;
  vd_Vertex next;
  jobject result = call.vertex.Next(n, next)
                       ? NewJavaVertex(env, index, generation, next)
                       : nullptr;
  return FailWith(env, result, JavaError::kNoSuchVertex, "no next vertex");
}

JNIEXPORT jobject JNICALL Java_com_vandrel_Vertex_prev1(
    JNIEnv* env, jclass, jint id, jint index, jint generation, jint n) {
  VertexCall call(env, id, index, generation);
  if (!call.ok()) return nullptr;
  vd_Vertex previous;
  jobject result = call.vertex.Prev(n, previous)
                       ? NewJavaVertex(env, index, generation, previous)
                       : nullptr;
  return FailWith(env, result, JavaError::kNoSuchVertex, "no preceding vertex");
}

// --- User data --------------------------------------------------------------

JNIEXPORT jint JNICALL Java_com_vandrel_Vertex_getUserData1(
    JNIEnv* env, jclass, jint id, jint index, jint generation) {
  VertexCall call(env, id, index, generation);
  if (!call.ok()) return 0;
  int data = 0;
  if (!call.vertex.GetUserData(data)) {
    Throw(env, JavaError::kNoSuchVertex, "invalid vertex ID");
    return 0;
  }
  return data;
}

JNIEXPORT void JNICALL Java_com_vandrel_Vertex_setUserData1(
    JNIEnv* env, jclass, jint id, jint index, jint generation, jint data) {
  VertexCall call(env, id, index, generation);
  if (!call.ok()) return;
  if (!call.vertex.SetUserData(data)) {
    Throw(env, JavaError::kNoSuchVertex, "invalid vertex ID");
  }
}

}  // extern "C"
