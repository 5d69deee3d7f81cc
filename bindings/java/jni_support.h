// jni_support.h: what every native of the Java binding shares: the lock that
// serialises the natives, the cached Java classes and IDs, the exceptions,
// the resolution of Java numbers to core handles and the conversions of
// texts, bytes, entities and values. No native pointer ever reaches Java.
#ifndef VDJAVA_JNI_SUPPORT_H
#define VDJAVA_JNI_SUPPORT_H

#include <jni.h>

#include <mutex>
#include <string>

#include "vandrel.h"

namespace vdjava {

// The six exception classes of com.vandrel, in the order they are looked up.
enum class JavaError {
  kStorageCreation,
  kStorageIsNotOpen,
  kIncorrectVertexType,
  kInvalidPosition,
  kNoSuchNode,
  kNoSuchVertex,
  kCount
};

// Raises one of the six with a fixed ASCII message.
void Throw(JNIEnv* env, JavaError error, const char* message);
// Raises one of the six with a text from the core, converted properly.
void ThrowWithText(JNIEnv* env, JavaError error, const char* text);

// Held by every native for its whole run: the core has no locks and any Java
// thread may call any native, so the binding serialises them. Recursive,
// since a Java constructor run from a native could call a native again.
// ok() is false, with java.lang.IllegalStateException pending, when the
// native IDs were not (or not successfully) initialised.
class NativeScope {
 public:
  explicit NativeScope(JNIEnv* env);
  NativeScope(const NativeScope&) = delete;
  NativeScope& operator=(const NativeScope&) = delete;
  bool ok() const { return ready; }

 private:
  std::unique_lock<std::recursive_mutex> lock;
  bool ready;
};

// Storage.initNativeIDs.
void InitializeNativeIDs(JNIEnv* env);

// Resolution helpers; on failure the named exception is pending.
bool GetStorageFromCache(JNIEnv* env, jint index, jint generation, vd_Storage& storage);
bool ClearStorageInCache(JNIEnv* env, jint index, jint generation);
jint AddStorageToCache(JNIEnv* env, const vd_Storage& storage);
bool GetStorageGeneration(JNIEnv* env, jint index, jint& generation);
// The index of the next valid entry after lastIndex, or -1.
jint NextStorageInCache(JNIEnv* env, jint lastIndex);
bool GetNodeFromJavaIDs(JNIEnv* env, jint nodeID, jint index, jint generation, vd_Node& node);
bool GetVertexFromJavaIDs(JNIEnv* env, jint vertexID, jint index, jint generation,
                          vd_Vertex& vertex);
// The node or vertex of a resolved storage by ID, without raising.
bool FindNode(const vd_Storage& storage, jint nodeID, vd_Node& node);
bool FindVertex(const vd_Storage& storage, jint vertexID, vd_Vertex& vertex);

// A Java string argument as UTF-8 for the core. A null string raises
// java.lang.NullPointerException and ok() is false.
class JavaText {
 public:
  JavaText(JNIEnv* env, jstring text);
  bool ok() const { return present; }
  const char* c_str() const { return utf8.c_str(); }

 private:
  std::string utf8;
  bool present;
};

// A Java byte array argument, released with copy-back when this goes. A
// null array raises java.lang.NullPointerException and ok() is false.
class JavaBytes {
 public:
  JavaBytes(JNIEnv* env, jbyteArray array);
  ~JavaBytes();
  JavaBytes(const JavaBytes&) = delete;
  JavaBytes& operator=(const JavaBytes&) = delete;
  bool ok() const { return elements != nullptr; }
  const void* data() const { return elements; }
  int length() const { return size; }

 private:
  JNIEnv* env;
  jbyteArray array;
  jbyte* elements;
  int size;
};

// Values for Java; each gives null when the JVM cannot make the object (its
// exception then pending) or, for texts, when there is no text.
jstring NewJavaString(JNIEnv* env, const char* text);
jbyteArray NewJavaBytes(JNIEnv* env, const void* bytes, int length);
jobject NewJavaStorage(JNIEnv* env, jint index, jint generation);
jobject NewJavaNode(JNIEnv* env, jint index, jint generation, const vd_Node& node);
jobject NewJavaVertex(JNIEnv* env, jint index, jint generation, const vd_Vertex& vertex);
// A com.vandrel.Value for value; a type outside VD_VTNODE..VD_VTBINARY
// gives vertexType -1 and no other field.
jobject NewJavaValue(JNIEnv* env, jint index, jint generation, const vd_Value& value);

// An insert order from Java; numbers that are no order become VD_IONONE,
// which the core refuses.
vd_InsertOrder ToInsertOrder(jint order);

}  // namespace vdjava

#endif  // VDJAVA_JNI_SUPPORT_H
