// storage_natives.cc: the natives of com.vandrel.Storage and
// com.vandrel.StorageIterator. Each resolves (index, generation) in the
// storage table, makes one vd_Storage call and converts its answer; on
// failure one exception is pending and the native returns its failure value.
#include "com_vandrel_Storage.h"
#include "com_vandrel_StorageIterator.h"
#include "java_values.h"
#include "jni_support.h"
#include "native_calls.h"

using namespace vdjava;

namespace {

// Shared by the typed creators and getNodeVertex1, so a core refusal raises the same exception
// type and message whatever kind of value was given.
const Refusal kNotCreated{JavaError::kNoSuchVertex, "could not create vertex"};

// A detached vertex of a value: the storage, then its name, then the value.
template <typename JavaValue>
jobject CreateVertex(JNIEnv* env, jint index, jint generation, jstring name, JavaValue value) {
  // The order of the steps decides which failure is reported: a stale pair is found before the
  // name is converted, and the name before the value. The core is reached only when all three are
  // good.
  StorageCall call(env, index, generation);
  if (!call.ok()) return nullptr;
  JavaText nameText(env, name);
  if (!nameText.ok()) return nullptr;
  // JavaValue is deduced from the caller's last argument (jint, jdouble, jstring or jbyteArray)
  // and selects the conversion. Both argument and nameText are locals here, so they outlive the
  // lambdas below, which use them by reference.
  CoreArgument<JavaValue> argument(env, value);
  if (!argument.ok()) return nullptr;
  return ResultOrRaise<VertexResult>(env, index, generation, kNotCreated, [&](vd_Vertex& vertex) {
    // The pack accepts however many core arguments the conversion supplies, so one template serves
    // values that need one parameter and values that need several. Their types pick the
    // CreateDetachedVertex overload.
    return argument.Pass([&](auto... core) {
      return call.storage.CreateDetachedVertex(nameText.c_str(), core..., vertex);
    });
  });
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_com_vandrel_Storage_initNativeIDs(JNIEnv* env, jclass) {
  InitializeNativeIDs(env);
}

JNIEXPORT jint JNICALL Java_com_vandrel_Storage_createStorage(JNIEnv* env, jclass, jstring name,
                                                              jstring driver, jint state) {
  // There is no (index, generation) pair to resolve yet, so this opens a bare NativeScope where
  // most natives use StorageCall.
  NativeScope scope(env);
  if (!scope.ok()) return -1;
  JavaText nameText(env, name);
  if (!nameText.ok()) return -1;
  JavaText driverText(env, driver);
  if (!driverText.ok()) return -1;
  vd_Storage storage(nameText.c_str(), driverText.c_str(), state);
  // A constructor cannot return a status, so a failed open shows only here. The check comes before
  // registration so that an unusable storage takes no entry in the table.
  if (!storage.IsValid()) {
    Throw(env, JavaError::kStorageCreation, "invalid storage");
    return -1;
  }
  // The local handle goes away on return; the table's own handle is what keeps the storage open
  // for Java. Only the index is returned, so the caller needs getStorageGeneration to complete the
  // pair.
  return AddStorageToCache(env, storage);
}

JNIEXPORT jint JNICALL Java_com_vandrel_Storage_getStorageGeneration(JNIEnv* env, jclass,
                                                                     jint index) {
  // Takes the index alone, because this is how a caller gets the second half of the pair. It
  // answers for whatever registration holds the entry now, so it cannot tell whether the caller's
  // index is an old one.
  NativeScope scope(env);
  if (!scope.ok()) return -1;
  jint generation = -1;
  // Real generations run from 0 to the largest int and wrap to 0, so -1 cannot be mistaken for
  // one.
  if (!GetStorageGeneration(env, index, generation)) return -1;
  return generation;
}

JNIEXPORT jstring JNICALL Java_com_vandrel_Storage_getNameOfStorage(JNIEnv* env, jclass, jint index,
                                                                    jint generation) {
  StorageCall call(env, index, generation);
  if (!call.ok()) return nullptr;
  return NewJavaString(env, call.storage.GetName());
}

JNIEXPORT jstring JNICALL Java_com_vandrel_Storage_getDriverOfStorage(JNIEnv* env, jclass,
                                                                      jint index, jint generation) {
  StorageCall call(env, index, generation);
  if (!call.ok()) return nullptr;
  return NewJavaString(env, call.storage.GetDriver());
}

JNIEXPORT jobject JNICALL Java_com_vandrel_Storage_getStorage(JNIEnv* env, jclass, jint index,
                                                              jint generation) {
  // The storage is not used beyond proving that the pair resolves before a Java object is made
  // from it. The new object carries the same pair and adds no entry, so closing through either
  // object makes both stale.
  StorageCall call(env, index, generation);
  if (!call.ok()) return nullptr;
  return NewJavaStorage(env, index, generation);
}

// Needs no initialisation: the library's version is a constant.
JNIEXPORT jstring JNICALL Java_com_vandrel_Storage_version(JNIEnv* env, jclass) {
  return NewJavaString(env, vd_Storage::version());
}

JNIEXPORT jboolean JNICALL Java_com_vandrel_Storage_isValid1(JNIEnv* env, jclass, jint index,
                                                             jint generation) {
  // Uses the same lookup type as the natives below, so the answer matches what they would find at
  // this moment. It promises nothing for a later call, since the entry may be closed in between.
  return Resolves<StorageCall>(env, index, generation);
}

JNIEXPORT jint JNICALL Java_com_vandrel_Storage_setState1(JNIEnv* env, jclass, jint index,
                                                          jint generation, jint state) {
  StorageCall call(env, index, generation);
  if (!call.ok()) return -1;
  return call.storage.SetState(state);
}

JNIEXPORT jint JNICALL Java_com_vandrel_Storage_getState1(JNIEnv* env, jclass, jint index,
                                                          jint generation) {
  StorageCall call(env, index, generation);
  if (!call.ok()) return -1;
  return call.storage.GetState();
}

JNIEXPORT jboolean JNICALL Java_com_vandrel_Storage_commit1(JNIEnv* env, jclass, jint index,
                                                            jint generation) {
  StorageCall call(env, index, generation);
  if (!call.ok()) return JNI_FALSE;
  // A refused commit is a plain false and raises nothing here, so the Java side has to look at the
  // result.
  return call.storage.Commit() ? JNI_TRUE : JNI_FALSE;
}

// Clears the entry by (index, generation) even when its storage was deleted
// through another entry; the storage closes when this was its last handle.
JNIEXPORT void JNICALL Java_com_vandrel_Storage_close1(JNIEnv* env, jclass, jint index,
                                                       jint generation) {
  // Does not use StorageCall, which must resolve the pair first. If entries 0 and 1 hold one
  // storage and it is deleted through 0, looking up entry 1 fails as invalid, yet entry 1 must
  // still be cleared.
  NativeScope scope(env);
  if (!scope.ok()) return;
  // The generation guards a reused entry: a late close from an object of an earlier registration
  // does not match, and the newer registration stays open.
  ClearStorageInCache(env, index, generation);
}

JNIEXPORT jboolean JNICALL Java_com_vandrel_Storage_copyTo1(JNIEnv* env, jclass, jint index,
                                                            jint generation, jint targetIndex,
                                                            jint targetGeneration,
                                                            jboolean forceCommit) {
  StorageCall call(env, index, generation);
  if (!call.ok()) return JNI_FALSE;
  // StorageCall resolves one pair, so the target is looked up separately. The source goes first,
  // so when both pairs are stale the failure concerns the source.
  vd_Storage target;
  if (!GetStorageFromCache(env, targetIndex, targetGeneration, target)) {
    return JNI_FALSE;
  }
  return call.storage.CopyTo(target, forceCommit == JNI_TRUE) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_vandrel_Storage_Delete1(JNIEnv* env, jclass, jint index,
                                                            jint generation) {
  StorageCall call(env, index, generation);
  if (!call.ok()) return JNI_FALSE;
  // The table is changed only after the core has deleted the storage. On a refusal the entry stays
  // as it was, and the caller gets false without an exception from here.
  if (!call.storage.Delete()) return JNI_FALSE;
  // Drops the table's handle, because a handle left on a deleted storage keeps its name from being
  // opened again. Other entries for the same storage are not touched; each needs its own close1.
  ClearStorageInCache(env, index, generation);
  return JNI_TRUE;
}

JNIEXPORT jobject JNICALL Java_com_vandrel_Storage_getRoot1(JNIEnv* env, jclass, jint index,
                                                            jint generation) {
  StorageCall call(env, index, generation);
  if (!call.ok()) return nullptr;
  return ResultOrRaise<NodeResult>(env, index, generation,
                                   Refusal{JavaError::kNoSuchNode, "cannot retrieve root node"},
                                   [&](vd_Node& root) { return call.storage.GetRootNode(root); });
}

JNIEXPORT jboolean JNICALL Java_com_vandrel_Storage_setRoot1(JNIEnv* env, jclass, jint index,
                                                             jint generation, jint nodeID,
                                                             jint nodeStorageIndex) {
  NativeScope scope(env);
  if (!scope.ok()) return JNI_FALSE;
  // A node ID has meaning only within its own storage, and the same number could name an unrelated
  // node here. Entries are compared, not storages: one storage registered as 0 and 1 counts as
  // two, and a node from 1 is refused for 0.
  if (nodeStorageIndex != index) {
    Throw(env, JavaError::kNoSuchNode, "new root node not in same storage");
    return JNI_FALSE;
  }
  vd_Storage storage;
  if (!GetStorageFromCache(env, index, generation, storage)) return JNI_FALSE;
  vd_Node node;
  // The lookup only answers yes or no, so the exception is raised here. Every refusal raised in
  // this native has the same type, and only the message tells the causes apart.
  if (!FindNode(storage, nodeID, node)) {
    Throw(env, JavaError::kNoSuchNode, "invalid node ID");
    return JNI_FALSE;
  }
  if (!storage.SetRootNode(node)) {
    Throw(env, JavaError::kNoSuchNode, "cannot set new root node");
    return JNI_FALSE;
  }
  return JNI_TRUE;
}

JNIEXPORT jboolean JNICALL Java_com_vandrel_Storage_isStable1(JNIEnv* env, jclass, jint index,
                                                              jint generation) {
  StorageCall call(env, index, generation);
  if (!call.ok()) return JNI_FALSE;
  return call.storage.IsStable() ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT void JNICALL Java_com_vandrel_Storage_markUnstable1(JNIEnv* env, jclass, jint index,
                                                              jint generation) {
  StorageCall call(env, index, generation);
  if (!call.ok()) return;
  call.storage.MarkUnstable();
}

JNIEXPORT jobject JNICALL Java_com_vandrel_Storage_getNode1(JNIEnv* env, jclass, jint index,
                                                            jint generation) {
  StorageCall call(env, index, generation);
  if (!call.ok()) return nullptr;
  vd_Node node;
  if (!call.storage.CreateDetachedNode(node)) return nullptr;
  return NewJavaNode(env, index, generation, node);
}

JNIEXPORT jobject JNICALL Java_com_vandrel_Storage_getNodeVertex1(JNIEnv* env, jclass, jint index,
                                                                  jint generation, jstring name,
                                                                  jint nodeID,
                                                                  jint nodeStorageIndex) {
  // Cannot go through CreateVertex: the value arrives as two numbers and must first become a
  // vd_Node of the resolved storage.
  NativeScope scope(env);
  if (!scope.ok()) return nullptr;
  if (nodeStorageIndex != index) {
    Throw(env, JavaError::kNoSuchNode, "node not in same storage");
    return nullptr;
  }
  vd_Storage storage;
  if (!GetStorageFromCache(env, index, generation, storage)) return nullptr;
  JavaText nameText(env, name);
  if (!nameText.ok()) return nullptr;
  vd_Node node;
  if (!FindNode(storage, nodeID, node)) {
    Throw(env, JavaError::kNoSuchNode, "invalid node");
    return nullptr;
  }
  // From here on it works like CreateVertex. Passing a vd_Node selects the overload that makes the
  // node the vertex's value.
  return ResultOrRaise<VertexResult>(env, index, generation, kNotCreated, [&](vd_Vertex& vertex) {
    return storage.CreateDetachedVertex(nameText.c_str(), node, vertex);
  });
}

JNIEXPORT jobject JNICALL Java_com_vandrel_Storage_getIntVertex1(JNIEnv* env, jclass, jint index,
                                                                 jint generation, jstring name,
                                                                 jint value) {
  return CreateVertex(env, index, generation, name, value);
}

JNIEXPORT jobject JNICALL Java_com_vandrel_Storage_getDoubleVertex1(JNIEnv* env, jclass, jint index,
                                                                    jint generation, jstring name,
                                                                    jdouble value) {
  return CreateVertex(env, index, generation, name, value);
}

JNIEXPORT jobject JNICALL Java_com_vandrel_Storage_getStringVertex1(JNIEnv* env, jclass, jint index,
                                                                    jint generation, jstring name,
                                                                    jstring value) {
  return CreateVertex(env, index, generation, name, value);
}

JNIEXPORT jobject JNICALL Java_com_vandrel_Storage_getBytesVertex1(JNIEnv* env, jclass, jint index,
                                                                   jint generation, jstring name,
                                                                   jbyteArray value) {
  // In C++ jbyteArray and jstring are distinct pointer types, so this call and getStringVertex1
  // get different conversions although their bodies read the same.
  return CreateVertex(env, index, generation, name, value);
}

JNIEXPORT void JNICALL Java_com_vandrel_Storage_doGC1(JNIEnv* env, jclass, jint index,
                                                      jint generation) {
  StorageCall call(env, index, generation);
  if (!call.ok()) return;
  call.storage.DoGC();
}

JNIEXPORT jboolean JNICALL Java_com_vandrel_Storage_needsGC1(JNIEnv* env, jclass, jint index,
                                                             jint generation) {
  StorageCall call(env, index, generation);
  if (!call.ok()) return JNI_FALSE;
  return call.storage.NeedsGC() ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jobject JNICALL Java_com_vandrel_StorageIterator_computeNext(JNIEnv* env, jclass,
                                                                       jint lastIndex) {
  NativeScope scope(env);
  if (!scope.ok()) return nullptr;
  // The search starts just after lastIndex, and -1 starts the walk. In the table's test, with
  // entries 0 and 2 of 0 to 3 cleared, -1 leads to 1, 1 leads to 3, and 3 leads to -1.
  jint index = NextStorageInCache(env, lastIndex);
  // The end of the walk is null with nothing raised here.
  if (index < 0) return nullptr;
  jint generation = -1;
  // The walk yields only an index, so the current generation is read to complete the pair. No
  // state is kept between calls: a storage registered meanwhile below lastIndex is not visited,
  // one above it is.
  if (!GetStorageGeneration(env, index, generation)) return nullptr;
  return NewJavaStorage(env, index, generation);
}

}  // extern "C"
