// jni_init.cc: the one-time initialisation of the Java binding, its lock,
// its exceptions and its table of open storages as the natives reach it.
// The table's monitor (cacheLock) is left on every path; core calls run
// outside it except the reference drops and copies of the table itself.
#include <atomic>

#include "jni_ids.h"
#include "jni_support.h"
#include "storage_cache.h"

namespace vdjava {

// All members stay null until LookUpEverything has found the whole set and assigns it in one step.
JavaIDs javaIDs;

namespace {

// Taken by each NativeScope and by InitializeNativeIDs, so a native that starts during
// initialisation waits and then sees its final outcome.
std::recursive_mutex nativeLock;
// Plain bool, because it is read and written only in InitializeNativeIDs with nativeLock held.
bool initializationTried = false;
// Set only when every ID was found: a failed initialisation must not leave
// natives running on missing IDs.
std::atomic<bool> initialized{false};

// Built at load, destroyed at unload with every reference it still holds.
StorageCache storageCache;

// Holds the monitor of cacheLock for the length of a block. It needs a filled javaIDs, so it may
// be made only after NativeScope::ok(). Copying is deleted because a second destructor would leave
// the monitor twice.
class CacheMonitor {
 public:
  explicit CacheMonitor(JNIEnv* env) : env(env) { env->MonitorEnter(javaIDs.cacheLock); }
  ~CacheMonitor() { env->MonitorExit(javaIDs.cacheLock); }
  CacheMonitor(const CacheMonitor&) = delete;
  CacheMonitor& operator=(const CacheMonitor&) = delete;

 private:
  JNIEnv* env;
};

// Every refusal of the table becomes the same Java exception class; only the message tells a
// negative index from the other statuses.
void ThrowStatus(JNIEnv* env, CacheStatus status) {
  Throw(env, JavaError::kStorageIsNotOpen, CacheStatusMessage(status));
}

// Indexed by JavaError, so the order must match the enum: kNoSuchNode is 4, and entry 4 is
// NoSuchNodeException. A new error needs its name here at the same position, before kCount grows
// past the end of this array.
const char* const kErrorClassNames[] = {
    "com/vandrel/StorageCreationException",     "com/vandrel/StorageIsNotOpenException",
    "com/vandrel/IncorrectVertexTypeException", "com/vandrel/InvalidPositionException",
    "com/vandrel/NoSuchNodeException",          "com/vandrel/NoSuchVertexException",
};

// A global reference to the class, or null with the JVM's exception pending.
jclass FindGlobalClass(JNIEnv* env, const char* name) {
  jclass local = env->FindClass(name);
  if (local == nullptr) return nullptr;
  // A local reference dies when the native returns and is valid on one thread only, while these
  // classes are used by later calls from any thread.
  jclass global = static_cast<jclass>(env->NewGlobalRef(local));
  env->DeleteLocalRef(local);
  return global;
}

bool LookUpEverything(JNIEnv* env) {
  // The IDs are gathered in a local copy, so an early return leaves javaIDs untouched. A failed
  // JNI lookup leaves its exception pending, which InitializeNativeIDs lets through to the Java
  // caller.
  JavaIDs ids;
  if (!(ids.storageClass = FindGlobalClass(env, "com/vandrel/Storage"))) return false;
  if (!(ids.nodeClass = FindGlobalClass(env, "com/vandrel/Node"))) return false;
  if (!(ids.vertexClass = FindGlobalClass(env, "com/vandrel/Vertex"))) return false;
  if (!(ids.valueClass = FindGlobalClass(env, "com/vandrel/Value"))) return false;
  for (int i = 0; i < static_cast<int>(JavaError::kCount); ++i) {
    jclass errorClass = FindGlobalClass(env, kErrorClassNames[i]);
    if (!errorClass) return false;
    ids.errorClasses[i] = errorClass;
    // The constructor without arguments is only required to exist; its ID is not kept. The one
    // taking a message is kept for ThrowWithText.
    if (!env->GetMethodID(errorClass, "<init>", "()V")) return false;
    ids.errorMessageConstructors[i] =
        env->GetMethodID(errorClass, "<init>", "(Ljava/lang/String;)V");
    if (!ids.errorMessageConstructors[i]) return false;
  }
  // Required of the Java classes although the natives never touch them.
  if (!env->GetFieldID(ids.storageClass, "index", "I")) return false;
  if (!env->GetFieldID(ids.nodeClass, "nodeIndex", "I")) return false;
  if (!env->GetFieldID(ids.nodeClass, "storageIndex", "I")) return false;
  if (!env->GetFieldID(ids.vertexClass, "vertexIndex", "I")) return false;
  if (!env->GetFieldID(ids.vertexClass, "storageIndex", "I")) return false;

  jclass value = ids.valueClass;
  if (!(ids.valueVertexType = env->GetFieldID(value, "vertexType", "I"))) return false;
  if (!(ids.valueIntegerValue = env->GetFieldID(value, "integerValue", "I"))) return false;
  if (!(ids.valueDoubleValue = env->GetFieldID(value, "doubleValue", "D"))) return false;
  if (!(ids.valueStringValue = env->GetFieldID(value, "stringValue", "Ljava/lang/String;")))
    return false;
  if (!(ids.valueBytesValue = env->GetFieldID(value, "bytesValue", "[B"))) return false;
  if (!(ids.valueNodeValue = env->GetFieldID(value, "nodeValue", "Lcom/vandrel/Node;")))
    return false;

  // The signatures must agree with the NewObject calls in jni_convert.cc: three ints for a node or
  // vertex, two for a storage. A mismatch shows up only when an object is made, not at compile
  // time.
  if (!(ids.nodeConstructor = env->GetMethodID(ids.nodeClass, "<init>", "(III)V"))) return false;
  if (!(ids.vertexConstructor = env->GetMethodID(ids.vertexClass, "<init>", "(III)V")))
    return false;
  if (!(ids.storageConstructor = env->GetMethodID(ids.storageClass, "<init>", "(II)V")))
    return false;
  if (!(ids.valueConstructor = env->GetMethodID(value, "<init>", "()V"))) return false;

  jclass objectClass = env->FindClass("java/lang/Object");
  if (!objectClass) return false;
  jmethodID objectConstructor = env->GetMethodID(objectClass, "<init>", "()V");
  if (!objectConstructor) return false;
  // A plain Object serves as the monitor. It needs a global reference, since the local one is gone
  // once initialisation returns.
  jobject lock = env->NewObject(objectClass, objectConstructor);
  if (!lock) return false;
  ids.cacheLock = env->NewGlobalRef(lock);
  env->DeleteLocalRef(lock);
  env->DeleteLocalRef(objectClass);
  if (!ids.cacheLock) return false;
  javaIDs = ids;
  return true;
}

}  // namespace

// The lock is taken before initialized is read, and the answer is kept in ready, so ok() does not
// change during the native.
NativeScope::NativeScope(JNIEnv* env) : lock(nativeLock), ready(initialized) {
  if (!ready) {
    jclass illegalState = env->FindClass("java/lang/IllegalStateException");
    if (illegalState) {
      env->ThrowNew(illegalState, "com.vandrel native IDs are not initialised");
    }
  }
}

void InitializeNativeIDs(JNIEnv* env) {
  std::lock_guard<std::recursive_mutex> guard(nativeLock);
  if (initializationTried) return;
  // Set before the lookup, so later calls return silently even after a failure; the natives then
  // report the state through NativeScope's IllegalStateException.
  initializationTried = true;  // a failed run is not repeated
  storageCache.Reset();
  if (LookUpEverything(env)) {
    initialized = true;
    return;
  }
  // Global references of a half-done lookup stay: they are few, and the
  // process cannot use the binding anyway.
  if (!env->ExceptionCheck()) {
    env->FatalError("vandreljni: fatal exception during initialization");
  }
}

// Needs the classes in javaIDs, which are null before a successful initialisation; that case is
// reported by NativeScope with a class it looks up itself.
void Throw(JNIEnv* env, JavaError error, const char* message) {
  env->ThrowNew(javaIDs.errorClasses[static_cast<int>(error)], message);
}

// A null text is replaced by "" because NewJavaString returns null for it without an exception,
// and the check below would then return with nothing raised. If the throwable cannot be made, the
// JVM's exception from NewObject stays pending instead.
void ThrowWithText(JNIEnv* env, JavaError error, const char* text) {
  // ThrowNew wants modified UTF-8, which the core's text need not be.
  jstring message = NewJavaString(env, text == nullptr ? "" : text);
  if (message == nullptr) return;  // out of memory pending
  int which = static_cast<int>(error);
  jobject throwable =
      env->NewObject(javaIDs.errorClasses[which], javaIDs.errorMessageConstructors[which], message);
  if (throwable != nullptr) env->Throw(static_cast<jthrowable>(throwable));
}

bool GetStorageFromCache(JNIEnv* env, jint index, jint generation, vd_Storage& storage) {
  // A negative index is refused before the table is asked, here and in the two other lookups that
  // take an index.
  if (index < 0) {
    ThrowStatus(env, CacheStatus::kNegativeIndex);
    return false;
  }
  CacheStatus status;
  {
    // The inner block leaves the monitor before ThrowStatus runs, so the exception object is not
    // built while the table is held. The handle is filled inside it, because copying it out must
    // not overlap a change of the table.
    CacheMonitor monitor(env);
    status = storageCache.Get(index, generation, storage);
  }
  if (status != CacheStatus::kOk) ThrowStatus(env, status);
  return status == CacheStatus::kOk;
}

bool ClearStorageInCache(JNIEnv* env, jint index, jint generation) {
  if (index < 0) {
    ThrowStatus(env, CacheStatus::kNegativeIndex);
    return false;
  }
  CacheStatus status;
  {
    CacheMonitor monitor(env);
    status = storageCache.Clear(index, generation);
  }
  if (status != CacheStatus::kOk) ThrowStatus(env, status);
  return status == CacheStatus::kOk;
}

jint AddStorageToCache(JNIEnv* env, const vd_Storage& storage) {
  int index;
  {
    CacheMonitor monitor(env);
    index = storageCache.Add(storage);
  }
  // The negative index is returned as well, with the exception pending; a caller must check it
  // before making a Storage object from the number.
  if (index < 0) {
    Throw(env, JavaError::kStorageCreation, "cannot allocate cache for storage");
  }
  return index;
}

bool GetStorageGeneration(JNIEnv* env, jint index, jint& generation) {
  if (index < 0) {
    ThrowStatus(env, CacheStatus::kNegativeIndex);
    return false;
  }
  int found = 0;
  CacheStatus status;
  {
    CacheMonitor monitor(env);
    status = storageCache.GenerationOf(index, found);
  }
  if (status != CacheStatus::kOk) {
    ThrowStatus(env, status);
    return false;
  }
  // Written only on success, so a refused call leaves the caller's variable as it was.
  generation = found;
  return true;
}

jint NextStorageInCache(JNIEnv* env, jint lastIndex) {
  // The result is computed before the monitor is left, but the entry may be cleared afterwards by
  // a later call, so the index has to be resolved again before use.
  CacheMonitor monitor(env);
  return storageCache.NextValid(lastIndex);
}

// The bare Java number becomes a core ID only together with its storage, so the same number in
// another storage names another node. False is an ordinary answer here; GetNodeFromJavaIDs turns
// it into an exception.
bool FindNode(const vd_Storage& storage, jint nodeID, vd_Node& node) {
  vd_NodeUniqueID id;
  id.SetUniqueID(nodeID, storage);
  return storage.GetNodeFromID(id, node);
}

bool FindVertex(const vd_Storage& storage, jint vertexID, vd_Vertex& vertex) {
  vd_VertexUniqueID id;
  id.SetUniqueID(vertexID, storage);
  return storage.GetVertexFromID(id, vertex);
}

bool GetNodeFromJavaIDs(JNIEnv* env, jint nodeID, jint index, jint generation, vd_Node& node) {
  vd_Storage storage;
  // The storage is resolved first: a closed storage raises StorageIsNotOpen even if the node ID is
  // bad too, and exactly one exception is left pending.
  if (!GetStorageFromCache(env, index, generation, storage)) return false;
  if (!FindNode(storage, nodeID, node)) {
    Throw(env, JavaError::kNoSuchNode, "invalid node ID");
    return false;
  }
  return true;
}

bool GetVertexFromJavaIDs(JNIEnv* env, jint vertexID, jint index, jint generation,
                          vd_Vertex& vertex) {
  vd_Storage storage;
  if (!GetStorageFromCache(env, index, generation, storage)) return false;
  if (!FindVertex(storage, vertexID, vertex)) {
    Throw(env, JavaError::kNoSuchVertex, "invalid vertex ID");
    return false;
  }
  return true;
}

}  // namespace vdjava
