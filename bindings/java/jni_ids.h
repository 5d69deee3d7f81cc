// jni_ids.h: the Java classes, constructors and fields the binding looks up
// once at initialisation and keeps for the life of the process. Internal to
// the binding's support files; natives go through jni_support.h.
#ifndef VDJAVA_JNI_IDS_H
#define VDJAVA_JNI_IDS_H

#include <jni.h>

#include "jni_support.h"

namespace vdjava {

struct JavaIDs {
  jclass storageClass = nullptr;
  jclass nodeClass = nullptr;
  jclass vertexClass = nullptr;
  jclass valueClass = nullptr;
  jclass errorClasses[static_cast<int>(JavaError::kCount)] = {};
  jmethodID errorMessageConstructors[static_cast<int>(JavaError::kCount)] = {};

  jmethodID storageConstructor = nullptr;  // (index, generation)
  jmethodID nodeConstructor = nullptr;     // (storage index, generation, ID)
  jmethodID vertexConstructor = nullptr;   // (storage index, generation, ID)
  jmethodID valueConstructor = nullptr;

  jfieldID valueVertexType = nullptr;
  jfieldID valueIntegerValue = nullptr;
  jfieldID valueDoubleValue = nullptr;
  jfieldID valueStringValue = nullptr;
  jfieldID valueBytesValue = nullptr;
  jfieldID valueNodeValue = nullptr;

  jobject cacheLock = nullptr;  // its monitor guards the storage table
};

// Filled by InitializeNativeIDs; read only after NativeScope::ok().
extern JavaIDs javaIDs;

}  // namespace vdjava

#endif  // VDJAVA_JNI_IDS_H
