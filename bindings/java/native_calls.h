// native_calls.h: the frame of one native call: the binding's lock, then the
// storage, node or vertex the Java numbers name. Handles are members after
// the scope, so their references are dropped while the lock is still held.
// ok() is false when a resolution failed; its exception is then pending.
#ifndef VDJAVA_NATIVE_CALLS_H
#define VDJAVA_NATIVE_CALLS_H

#include "jni_support.h"

namespace vdjava {

struct StorageCall {
  StorageCall(JNIEnv* env, jint index, jint generation)
      : scope(env), resolved(scope.ok() && GetStorageFromCache(env, index, generation, storage)) {}
  bool ok() const { return resolved; }

  NativeScope scope;
  vd_Storage storage;
  bool resolved;
};

// The node or vertex (ID, storage index, generation) of a Node or Vertex
// native; Resolve raises NoSuchNode or NoSuchVertex for a bad ID.
template <typename Entity, bool (*Resolve)(JNIEnv*, jint, jint, jint, Entity&)>
struct EntityCall {
  EntityCall(JNIEnv* env, jint id, jint index, jint generation)
      : scope(env), resolved(scope.ok() && Resolve(env, id, index, generation, entity)) {}
  bool ok() const { return resolved; }

  NativeScope scope;
  Entity entity;
  bool resolved;
};

using NodeCall = EntityCall<vd_Node, GetNodeFromJavaIDs>;
using VertexCall = EntityCall<vd_Vertex, GetVertexFromJavaIDs>;

// This node and another of its storage, given as an argument. The other
// one's storage index is checked first, before anything is resolved, and it
// is resolved (with its own generation) before this node.
struct NodePairCall {
  NodePairCall(JNIEnv* env, jint id, jint index, jint generation, jint otherID, jint otherIndex,
               jint otherGeneration, const char* notSameText);
  bool ok() const { return resolved; }

  NativeScope scope;
  vd_Node other;
  vd_Node node;
  bool resolved;
};

inline NodePairCall::NodePairCall(JNIEnv* env, jint id, jint index, jint generation, jint otherID,
                                  jint otherIndex, jint otherGeneration, const char* notSameText)
    : scope(env), resolved(false) {
  if (!scope.ok()) return;
  if (otherIndex != index) {
    Throw(env, JavaError::kNoSuchNode, notSameText);
    return;
  }
  resolved = GetNodeFromJavaIDs(env, otherID, index, otherGeneration, other) &&
             GetNodeFromJavaIDs(env, id, index, generation, node);
}

// isValid1 of Storage, Node and Vertex: whether the numbers still name a
// live entity. Only the resolution's exception is cleared: an uninitialised
// binding still raises.
template <typename Call, typename... Numbers>
jboolean Resolves(JNIEnv* env, Numbers... numbers) {
  Call call(env, numbers...);
  if (call.ok()) return JNI_TRUE;
  if (call.scope.ok()) env->ExceptionClear();
  return JNI_FALSE;
}

}  // namespace vdjava

#endif  // VDJAVA_NATIVE_CALLS_H
