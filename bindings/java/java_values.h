// java_values.h: the one path of vertex values between Java and the core.
// CoreArgument turns a Java int, double, String or byte[] argument into the
// core's form; a Result type holds what a core getter writes and makes its
// Java value. ResultOrRaise runs a getter and raises the refusal it is given.
#ifndef VDJAVA_JAVA_VALUES_H
#define VDJAVA_JAVA_VALUES_H

#include "jni_support.h"

namespace vdjava {

// --- Arguments: ok() is false with NullPointerException pending for a null
// String or array. Pass(call) calls call with the core's form of the value.

template <typename JavaValue>
class CoreArgument;

template <>
class CoreArgument<jint> {
 public:
  CoreArgument(JNIEnv*, jint value) : value(value) {}
  bool ok() const { return true; }
  template <typename Call>
  bool Pass(Call call) const {
    return call(static_cast<int>(value));
  }

 private:
  jint value;
};

template <>
class CoreArgument<jdouble> {
 public:
  CoreArgument(JNIEnv*, jdouble value) : value(value) {}
  bool ok() const { return true; }
  template <typename Call>
  bool Pass(Call call) const {
    return call(static_cast<double>(value));
  }

 private:
  jdouble value;
};

template <>
class CoreArgument<jstring> {
 public:
  CoreArgument(JNIEnv* env, jstring value) : text(env, value) {}
  bool ok() const { return text.ok(); }
  template <typename Call>
  bool Pass(Call call) const {
    return call(text.c_str());
  }

 private:
  JavaText text;
};

template <>
class CoreArgument<jbyteArray> {
 public:
  CoreArgument(JNIEnv* env, jbyteArray value) : bytes(env, value) {}
  bool ok() const { return bytes.ok(); }
  template <typename Call>
  bool Pass(Call call) const {
    return call(bytes.data(), bytes.length());
  }

 private:
  JavaBytes bytes;
};

// --- Results: Fill(get) lets the core write the value; ToJava makes the Java
// value, null when the JVM could not. kEntity: a null Java object without a
// pending exception means the core gave nothing usable, and is refused too.

struct IntResult {
  using Java = jint;
  static constexpr bool kEntity = false;
  template <typename Get>
  bool Fill(Get get) {
    return get(value);
  }
  Java ToJava(JNIEnv*, jint, jint) const { return value; }
  int value = 0;
};

struct DoubleResult {
  using Java = jdouble;
  static constexpr bool kEntity = false;
  template <typename Get>
  bool Fill(Get get) {
    return get(value);
  }
  Java ToJava(JNIEnv*, jint, jint) const { return value; }
  double value = 0.0;
};

struct TextResult {
  using Java = jstring;
  static constexpr bool kEntity = false;
  template <typename Get>
  bool Fill(Get get) {
    return get(value);
  }
  Java ToJava(JNIEnv* env, jint, jint) const { return NewJavaString(env, value); }
  const char* value = nullptr;
};

struct BytesResult {
  using Java = jbyteArray;
  static constexpr bool kEntity = false;
  template <typename Get>
  bool Fill(Get get) {
    return get(bytes, length);
  }
  Java ToJava(JNIEnv* env, jint, jint) const { return NewJavaBytes(env, bytes, length); }
  const void* bytes = nullptr;
  int length = 0;
};

// Node, Vertex or Value objects, made by the matching NewJava function.
template <typename Entity, jobject (*Make)(JNIEnv*, jint, jint, const Entity&)>
struct EntityResult {
  using Java = jobject;
  static constexpr bool kEntity = true;
  template <typename Get>
  bool Fill(Get get) {
    return get(value);
  }
  Java ToJava(JNIEnv* env, jint index, jint generation) const {
    return Make(env, index, generation, value);
  }
  Entity value;
};

using NodeResult = EntityResult<vd_Node, NewJavaNode>;
using VertexResult = EntityResult<vd_Vertex, NewJavaVertex>;
using ValueResult = EntityResult<vd_Value, NewJavaValue>;

// A refusal with a fixed message.
struct Refusal {
  void operator()(JNIEnv* env) const { Throw(env, error, text); }
  JavaError error;
  const char* text;
};

// Runs get on a fresh Result and gives its Java value for the storage
// (index, generation). When the core refuses, raise(env) runs and the
// Java type's zero is returned; a JVM failure keeps its own exception.
template <typename Result, typename Raise, typename Get>
typename Result::Java ResultOrRaise(JNIEnv* env, jint index, jint generation, Raise raise,
                                    Get get) {
  Result result;
  if (!result.Fill(get)) {
    raise(env);
    return typename Result::Java();
  }
  typename Result::Java java = result.ToJava(env, index, generation);
  if constexpr (Result::kEntity) {
    if (java == nullptr && !env->ExceptionCheck()) raise(env);
  }
  return java;
}

}  // namespace vdjava

#endif  // VDJAVA_JAVA_VALUES_H
