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
      : scope(env),
        resolved(scope.ok() &&
                 GetStorageFromCache(env, index, generation, storage)) {}
  bool ok() const { return resolved; }

  NativeScope scope;
  vd_Storage storage;
  bool resolved;
};

struct NodeCall {
  NodeCall(JNIEnv* env, jint id, jint index, jint generation)
      : scope(env),
        resolved(scope.ok() &&
                 GetNodeFromJavaIDs(env, id, index, generation, node)) {}
  bool ok() const { return resolved; }

  NativeScope scope;
  vd_Node node;
  bool resolved;
};

struct VertexCall {
  VertexCall(JNIEnv* env, jint id, jint index, jint generation)
      : scope(env),
        resolved(scope.ok() &&
                 GetVertexFromJavaIDs(env, id, index, generation, vertex)) {}
  bool ok() const { return resolved; }

  NativeScope scope;
  vd_Vertex vertex;
  bool resolved;
};

}  // namespace vdjava

#endif  // VDJAVA_NATIVE_CALLS_H
