// jni_convert.cc: arguments from Java to the core and results back: texts
// (through java_text.h, never NewStringUTF on the core's bytes), byte
// arrays, new Storage, Node, Vertex and Value objects. Null arguments raise
// NullPointerException instead of reaching the JVM's string calls.
#include <string.h>

#include "java_text.h"
#include "jni_ids.h"
#include "jni_support.h"

namespace vdjava {

namespace {

// The class is looked up here on each call instead of being kept in javaIDs. If the lookup itself
// fails, FindClass has already left its own exception pending, so an exception is pending either
// way.
void ThrowNullArgument(JNIEnv* env) {
  jclass nullPointer = env->FindClass("java/lang/NullPointerException");
  if (nullPointer) env->ThrowNew(nullPointer, "null argument");
}

// A Node or Vertex object (storage index, generation, ID), or null for an
// entity that is gone.
template <typename UniqueID, typename Entity>
jobject NewJavaEntity(JNIEnv* env, jclass javaClass, jmethodID constructor, jint index,
                      jint generation, const Entity& entity) {
  // Both refusals return null with no exception pending. ResultOrRaise relies on that: for entity
  // results it tells this null from a JVM failure by ExceptionCheck and then raises the native's
  // own refusal.
  UniqueID id;
  if (!entity.IsValid() || !entity.GetUniqueID(id)) return nullptr;
  // NewObject is variadic and checks nothing, so the three arguments must be jints in the order of
  // the "(III)V" constructor; the cast fixes the type of the last one.
  return env->NewObject(javaClass, constructor, index, generation, static_cast<jint>(id.GetID()));
}

}  // namespace

JavaText::JavaText(JNIEnv* env, jstring text) : present(text != nullptr) {
  if (!present) {
    ThrowNullArgument(env);
    return;
  }
  // The length counts UTF-16 units, not characters: "a" followed by one surrogate pair has length
  // 3 and becomes 1 + 4 = 5 bytes of UTF-8.
  jsize length = env->GetStringLength(text);
  static_assert(sizeof(jchar) == sizeof(char16_t), "jchar is UTF-16");
  std::u16string utf16(static_cast<size_t>(length), u'\0');
  // The region is copied into our own buffer, so nothing has to be released afterwards. For an
  // empty string &utf16[0] is still valid, as it refers to the terminator.
  env->GetStringRegion(text, 0, length, reinterpret_cast<jchar*>(&utf16[0]));
  utf8 = Utf16ToUtf8(utf16.data(), utf16.size());
}

JavaBytes::JavaBytes(JNIEnv* env, jbyteArray array)
    : env(env), array(array), elements(nullptr), size(0) {
  if (array == nullptr) {
    ThrowNullArgument(env);
    return;
  }
  size = env->GetArrayLength(array);
  // A null from the JVM here leaves ok() false just as a null array does, though size is then
  // already set; test ok() before using length().
  elements = env->GetByteArrayElements(array, nullptr);
}

JavaBytes::~JavaBytes() {
  // Mode 0 copies the elements back and frees the buffer. The array reference must still be valid,
  // so the object has to end within the native call that made it.
  if (elements != nullptr) env->ReleaseByteArrayElements(array, elements, 0);
}

// A null text gives null without an exception, which callers use to tell "no text" from a failed
// allocation. Other text must end in a zero byte, since strlen sets its length.
jstring NewJavaString(JNIEnv* env, const char* text) {
  if (text == nullptr) return nullptr;
  std::u16string utf16 = Utf8ToUtf16(text, strlen(text));
  return env->NewString(reinterpret_cast<const jchar*>(utf16.data()),
                        static_cast<jsize>(utf16.size()));
}

jbyteArray NewJavaBytes(JNIEnv* env, const void* bytes, int length) {
  // A negative length counts as 0 and gives an empty array, not null; bytes is not read in that
  // case and may be null.
  if (length < 0) length = 0;
  jbyteArray array = env->NewByteArray(length);
  if (array != nullptr && length > 0) {
    env->SetByteArrayRegion(array, 0, length, static_cast<const jbyte*>(bytes));
  }
  return array;
}

jobject NewJavaStorage(JNIEnv* env, jint index, jint generation) {
  return env->NewObject(javaIDs.storageClass, javaIDs.storageConstructor, index, generation);
}

jobject NewJavaNode(JNIEnv* env, jint index, jint generation, const vd_Node& node) {
  return NewJavaEntity<vd_NodeUniqueID>(env, javaIDs.nodeClass, javaIDs.nodeConstructor, index,
                                        generation, node);
}

jobject NewJavaVertex(JNIEnv* env, jint index, jint generation, const vd_Vertex& vertex) {
  return NewJavaEntity<vd_VertexUniqueID>(env, javaIDs.vertexClass, javaIDs.vertexConstructor,
                                          index, generation, vertex);
}

jobject NewJavaValue(JNIEnv* env, jint index, jint generation, const vd_Value& value) {
  jobject result = env->NewObject(javaIDs.valueClass, javaIDs.valueConstructor);
  if (result == nullptr) return nullptr;
  int type = value.vertexType;
  // The range is checked before the switch, so a Value with an unknown type still reaches Java,
  // marked by -1, instead of failing the call.
  if (type < VD_VTNODE || type > VD_VTBINARY) {
    env->SetIntField(result, javaIDs.valueVertexType, -1);
    return result;
  }
  env->SetIntField(result, javaIDs.valueVertexType, type);
  switch (type) {
    case VD_VTNODE: {
      jobject node = NewJavaNode(env, index, generation, value.nodeValue);
      env->SetObjectField(result, javaIDs.valueNodeValue, node);
      break;
    }
    case VD_VTINT:
      env->SetIntField(result, javaIDs.valueIntegerValue, value.integerValue);
      break;
    case VD_VTDOUBLE:
      env->SetDoubleField(result, javaIDs.valueDoubleValue, value.doubleValue);
      break;
    case VD_VTSTRING:
      env->SetObjectField(result, javaIDs.valueStringValue, NewJavaString(env, value.stringValue));
      break;
    case VD_VTBINARY: {
      jbyteArray bytes = NewJavaBytes(env, value.bytesValue, value.bytesLength);
      // Unlike a text or a node, a byte array is null only when the JVM failed, so the half-filled
      // Value is given up at once.
      if (bytes == nullptr) return nullptr;
      env->SetObjectField(result, javaIDs.valueBytesValue, bytes);
      break;
    }
  }
  // A null node or string may be legitimate, so the pending exception, not the null field, decides
  // whether the Value is returned.
  return env->ExceptionCheck() ? nullptr : result;
}

vd_InsertOrder ToInsertOrder(jint order) {
  // The check comes before the cast, so that no number outside the enum's range is turned into a
  // vd_InsertOrder.
  if (order < VD_IONONE || order > VD_IOAFTER) return VD_IONONE;
  return static_cast<vd_InsertOrder>(order);
}

}  // namespace vdjava
