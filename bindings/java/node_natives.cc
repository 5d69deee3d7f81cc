// node_natives.cc: the natives of com.vandrel.Node. Each resolves (node ID,
// storage index, generation), makes one vd_Node call and converts its
// answer; on failure one exception is pending and the native returns its
// failure value. A second node or vertex must come from the same storage.
#include "com_vandrel_Node.h"
#include "jni_support.h"
#include "native_calls.h"

using namespace vdjava;

namespace {

// Raises text as the error when nothing is pending yet and gives null.
jobject FailWith(JNIEnv* env, jobject result, JavaError error,
                 const char* text) {
  if (result == nullptr && !env->ExceptionCheck()) Throw(env, error, text);
  return result;
}

// The node a setter or adder takes as value: same storage index first,
// before anything is resolved, then by this node's index and its own
// generation.
bool ResolveOtherNode(JNIEnv* env, jint index, jint otherID, jint otherIndex,
                      jint otherGeneration, const char* notSameText,
                      vd_Node& other) {
  if (otherIndex != index) {
    Throw(env, JavaError::kNoSuchNode, notSameText);
    return false;
  }
  return GetNodeFromJavaIDs(env, otherID, index, otherGeneration, other);
}

const char kNotSameNode[] = "node not in same storage as this node";
const char kNotSameParent[] = "parent not in same storage as this node";

// Typed getters raise IncorrectVertexTypeException by name and
// NoSuchVertexException by rank, with the same texts.
const char kNotInteger[] = "not integer valued";
const char kNotDouble[] = "not double valued";
const char kNotString[] = "not string valued";
const char kNotBinary[] = "not binary valued";
const char kNotNode[] = "not node valued";

}  // namespace

extern "C" {

JNIEXPORT jboolean JNICALL Java_com_vandrel_Node_isValid1(
    JNIEnv* env, jclass, jint id, jint index, jint generation) {
  NativeScope scope(env);
  if (!scope.ok()) return JNI_FALSE;
  vd_Node node;
  if (!GetNodeFromJavaIDs(env, id, index, generation, node)) {
    env->ExceptionClear();
    return JNI_FALSE;
  }
  return JNI_TRUE;
}

JNIEXPORT jint JNICALL Java_com_vandrel_Node_vertexCount1(
    JNIEnv* env, jclass, jint id, jint index, jint generation) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return -1;
  return call.node.VertexCount();
}

JNIEXPORT jint JNICALL Java_com_vandrel_Node_vertexCountWithName1(
    JNIEnv* env, jclass, jint id, jint index, jint generation, jstring name) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return -1;
  JavaText nameText(env, name);
  if (!nameText.ok()) return -1;
  return call.node.VertexCountWithName(nameText.c_str());
}

JNIEXPORT jint JNICALL Java_com_vandrel_Node_vertexCountWithType1(
    JNIEnv* env, jclass, jint id, jint index, jint generation, jint type) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return -1;
  if (type < VD_VTUNKNOWN || type > VD_VTBINARY) {
    Throw(env, JavaError::kIncorrectVertexType, "Illegal vertex type");
    return -1;
  }
  return call.node.VertexCountWithType(static_cast<vd_VertexType>(type));
}

// --- Setters by name and nth ------------------------------------------------

JNIEXPORT void JNICALL Java_com_vandrel_Node_setIntNthVertex1(
    JNIEnv* env, jclass, jint id, jint index, jint generation, jstring name,
    jint nth, jint value) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return;
  JavaText nameText(env, name);
  if (!nameText.ok()) return;
  if (!call.node.SetNthVertex(nameText.c_str(), nth, static_cast<int>(value))) {
    Throw(env, JavaError::kNoSuchVertex, "invalid vertex name");
  }
}

JNIEXPORT void JNICALL Java_com_vandrel_Node_setDoubleNthVertex1(
    JNIEnv* env, jclass, jint id, jint index, jint generation, jstring name,
    jint nth, jdouble value) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return;
  JavaText nameText(env, name);
  if (!nameText.ok()) return;
  if (!call.node.SetNthVertex(nameText.c_str(), nth,
                              static_cast<double>(value))) {
    Throw(env, JavaError::kNoSuchVertex, "invalid vertex name");
  }
}

JNIEXPORT void JNICALL Java_com_vandrel_Node_setStringNthVertex1(
    JNIEnv* env, jclass, jint id, jint index, jint generation, jstring name,
    jint nth, jstring value) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return;
  JavaText nameText(env, name);
  if (!nameText.ok()) return;
  JavaText valueText(env, value);
  if (!valueText.ok()) return;
  if (!call.node.SetNthVertex(nameText.c_str(), nth, valueText.c_str())) {
    Throw(env, JavaError::kNoSuchVertex, "invalid vertex name");
  }
}

JNIEXPORT void JNICALL Java_com_vandrel_Node_setBytesNthVertex1(
    JNIEnv* env, jclass, jint id, jint index, jint generation, jstring name,
    jint nth, jbyteArray value) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return;
  JavaText nameText(env, name);
  if (!nameText.ok()) return;
  JavaBytes bytes(env, value);
  if (!bytes.ok()) return;
  if (!call.node.SetNthVertex(nameText.c_str(), nth, bytes.data(),
                              bytes.length())) {
    Throw(env, JavaError::kNoSuchVertex, "invalid vertex name");
  }
}

JNIEXPORT void JNICALL Java_com_vandrel_Node_setNodeNthVertex1(
    JNIEnv* env, jclass, jint id, jint index, jint generation, jstring name,
    jint nth, jint nodeID, jint nodeIndex, jint nodeGeneration) {
  NativeScope scope(env);
  if (!scope.ok()) return;
  vd_Node value;
  if (!ResolveOtherNode(env, index, nodeID, nodeIndex, nodeGeneration,
                        kNotSameNode, value)) {
    return;
  }
  vd_Node node;
  if (!GetNodeFromJavaIDs(env, id, index, generation, node)) return;
  JavaText nameText(env, name);
  if (!nameText.ok()) return;
  if (!node.SetNthVertex(nameText.c_str(), nth, value)) {
    Throw(env, JavaError::kNoSuchVertex, "invalid vertex name");
  }
}

JNIEXPORT jobject JNICALL Java_com_vandrel_Node_setNthNodeNode1(
    JNIEnv* env, jclass, jint id, jint index, jint generation, jstring name,
    jint nth) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return nullptr;
  JavaText nameText(env, name);
  if (!nameText.ok()) return nullptr;
  vd_Node created;
  jobject result = call.node.SetNthNode(nameText.c_str(), nth, created)
                       ? NewJavaNode(env, index, generation, created)
                       : nullptr;
  return FailWith(env, result, JavaError::kNoSuchVertex, "invalid vertex name");
}

// --- Setters by rank --------------------------------------------------------

JNIEXPORT void JNICALL Java_com_vandrel_Node_setIntVertexByRank1(
    JNIEnv* env, jclass, jint id, jint index, jint generation, jint rank,
    jint value) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return;
  if (!call.node.SetVertexByRank(rank, static_cast<int>(value))) {
    Throw(env, JavaError::kNoSuchVertex, "invalid vertex rank");
  }
}

JNIEXPORT void JNICALL Java_com_vandrel_Node_setDoubleVertexByRank1(
    JNIEnv* env, jclass, jint id, jint index, jint generation, jint rank,
    jdouble value) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return;
  if (!call.node.SetVertexByRank(rank, static_cast<double>(value))) {
    Throw(env, JavaError::kNoSuchVertex, "invalid vertex rank");
  }
}

JNIEXPORT void JNICALL Java_com_vandrel_Node_setStringVertexByRank1(
    JNIEnv* env, jclass, jint id, jint index, jint generation, jint rank,
    jstring value) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return;
  JavaText valueText(env, value);
  if (!valueText.ok()) return;
  if (!call.node.SetVertexByRank(rank, valueText.c_str())) {
    Throw(env, JavaError::kNoSuchVertex, "invalid vertex rank");
  }
}

JNIEXPORT void JNICALL Java_com_vandrel_Node_setBytesVertexByRank1(
    JNIEnv* env, jclass, jint id, jint index, jint generation, jint rank,
    jbyteArray value) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return;
  JavaBytes bytes(env, value);
  if (!bytes.ok()) return;
  if (!call.node.SetVertexByRank(rank, bytes.data(), bytes.length())) {
    Throw(env, JavaError::kNoSuchVertex, "invalid vertex rank");
  }
}

JNIEXPORT void JNICALL Java_com_vandrel_Node_setNodeVertexByRank1(
    JNIEnv* env, jclass, jint id, jint index, jint generation, jint rank,
    jint nodeID, jint nodeIndex, jint nodeGeneration) {
  NativeScope scope(env);
  if (!scope.ok()) return;
  vd_Node value;
  if (!ResolveOtherNode(env, index, nodeID, nodeIndex, nodeGeneration,
                        kNotSameNode, value)) {
    return;
  }
  vd_Node node;
  if (!GetNodeFromJavaIDs(env, id, index, generation, node)) return;
  if (!node.SetVertexByRank(rank, value)) {
    Throw(env, JavaError::kNoSuchVertex, "invalid vertex rank");
  }
}

JNIEXPORT jobject JNICALL Java_com_vandrel_Node_setNodeByRankNode1(
    JNIEnv* env, jclass, jint id, jint index, jint generation, jint rank) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return nullptr;
  vd_Node created;
  jobject result = call.node.SetNodeByRank(rank, created)
                       ? NewJavaNode(env, index, generation, created)
                       : nullptr;
  return FailWith(env, result, JavaError::kNoSuchVertex, "invalid vertex rank");
}

// --- Adders -----------------------------------------------------------------
// The rank is the core's in-out insert rank; the rank the vertex got is not
// handed back.

JNIEXPORT jobject JNICALL Java_com_vandrel_Node_addIntVertex1(
    JNIEnv* env, jclass, jint id, jint index, jint generation, jstring name,
    jint order, jint rank, jint value) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return nullptr;
  JavaText nameText(env, name);
  if (!nameText.ok()) return nullptr;
  int insertRank = rank;
  vd_Vertex vertex;
  jobject result =
      call.node.AddVertexRef(nameText.c_str(), ToInsertOrder(order), insertRank,
                             static_cast<int>(value), vertex)
          ? NewJavaVertex(env, index, generation, vertex)
          : nullptr;
  return FailWith(env, result, JavaError::kNoSuchVertex, "could not add vertex");
}

JNIEXPORT jobject JNICALL Java_com_vandrel_Node_addDoubleVertex1(
    JNIEnv* env, jclass, jint id, jint index, jint generation, jstring name,
    jint order, jint rank, jdouble value) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return nullptr;
  JavaText nameText(env, name);
  if (!nameText.ok()) return nullptr;
  int insertRank = rank;
  vd_Vertex vertex;
  jobject result =
      call.node.AddVertexRef(nameText.c_str(), ToInsertOrder(order), insertRank,
                             static_cast<double>(value), vertex)
          ? NewJavaVertex(env, index, generation, vertex)
          : nullptr;
  return FailWith(env, result, JavaError::kNoSuchVertex, "could not add vertex");
}

JNIEXPORT jobject JNICALL Java_com_vandrel_Node_addStringVertex1(
    JNIEnv* env, jclass, jint id, jint index, jint generation, jstring name,
    jint order, jint rank, jstring value) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return nullptr;
  JavaText nameText(env, name);
  if (!nameText.ok()) return nullptr;
  JavaText valueText(env, value);
  if (!valueText.ok()) return nullptr;
  int insertRank = rank;
  vd_Vertex vertex;
  jobject result =
      call.node.AddVertexRef(nameText.c_str(), ToInsertOrder(order), insertRank,
                             valueText.c_str(), vertex)
          ? NewJavaVertex(env, index, generation, vertex)
          : nullptr;
  return FailWith(env, result, JavaError::kNoSuchVertex, "could not add vertex");
}

JNIEXPORT jobject JNICALL Java_com_vandrel_Node_addBytesVertex1(
    JNIEnv* env, jclass, jint id, jint index, jint generation, jstring name,
    jint order, jint rank, jbyteArray value) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return nullptr;
  JavaText nameText(env, name);
  if (!nameText.ok()) return nullptr;
  JavaBytes bytes(env, value);
  if (!bytes.ok()) return nullptr;
  int insertRank = rank;
  vd_Vertex vertex;
  jobject result =
      call.node.AddVertexRef(nameText.c_str(), ToInsertOrder(order), insertRank,
                             bytes.data(), bytes.length(), vertex)
          ? NewJavaVertex(env, index, generation, vertex)
          : nullptr;
  return FailWith(env, result, JavaError::kNoSuchVertex, "could not add vertex");
}

JNIEXPORT jobject JNICALL Java_com_vandrel_Node_addNodeVertex1(
    JNIEnv* env, jclass, jint id, jint index, jint generation, jstring name,
    jint order, jint rank, jint nodeID, jint nodeIndex, jint nodeGeneration) {
  NativeScope scope(env);
  if (!scope.ok()) return nullptr;
  vd_Node value;
  if (!ResolveOtherNode(env, index, nodeID, nodeIndex, nodeGeneration,
                        kNotSameNode, value)) {
    return nullptr;
  }
  vd_Node node;
  if (!GetNodeFromJavaIDs(env, id, index, generation, node)) return nullptr;
  JavaText nameText(env, name);
  if (!nameText.ok()) return nullptr;
  int insertRank = rank;
  vd_Vertex vertex;
  jobject result = node.AddVertexRef(nameText.c_str(), ToInsertOrder(order),
                                     insertRank, value, vertex)
                       ? NewJavaVertex(env, index, generation, vertex)
                       : nullptr;
  return FailWith(env, result, JavaError::kNoSuchVertex, "could not add vertex");
}

JNIEXPORT jobject JNICALL Java_com_vandrel_Node_addVertexNode1(
    JNIEnv* env, jclass, jint id, jint index, jint generation, jstring name,
    jint order, jint rank) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return nullptr;
  JavaText nameText(env, name);
  if (!nameText.ok()) return nullptr;
  int insertRank = rank;
  vd_Node created;
  jobject result = call.node.AddNode(nameText.c_str(), ToInsertOrder(order),
                                     insertRank, created)
                       ? NewJavaNode(env, index, generation, created)
                       : nullptr;
  return FailWith(env, result, JavaError::kNoSuchVertex, "could not add vertex");
}

JNIEXPORT void JNICALL Java_com_vandrel_Node_moveVertex1(
    JNIEnv* env, jclass, jint id, jint index, jint generation, jint vertexID,
    jint vertexIndex, jint vertexGeneration, jint order, jint rank) {
  NativeScope scope(env);
  if (!scope.ok()) return;
  if (vertexIndex != index) {
    Throw(env, JavaError::kNoSuchVertex,
          "vertex not in same storage as this node");
    return;
  }
  vd_Vertex vertex;
  if (!GetVertexFromJavaIDs(env, vertexID, index, vertexGeneration, vertex)) {
    return;
  }
  vd_Node node;
  if (!GetNodeFromJavaIDs(env, id, index, generation, node)) return;
  if (!node.MoveVertex(vertex, ToInsertOrder(order), rank)) {
    Throw(env, JavaError::kNoSuchVertex, "could not move vertex");
  }
}

// --- Typed getters by name and nth ------------------------------------------

JNIEXPORT jint JNICALL Java_com_vandrel_Node_getNthInt1(
    JNIEnv* env, jclass, jint id, jint index, jint generation, jstring name,
    jint nth) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return 0;
  JavaText nameText(env, name);
  if (!nameText.ok()) return 0;
  int value = 0;
  if (!call.node.GetNthVertex(nameText.c_str(), nth, value)) {
    Throw(env, JavaError::kIncorrectVertexType, kNotInteger);
    return 0;
  }
  return value;
}

JNIEXPORT jdouble JNICALL Java_com_vandrel_Node_getNthDouble1(
    JNIEnv* env, jclass, jint id, jint index, jint generation, jstring name,
    jint nth) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return 0.0;
  JavaText nameText(env, name);
  if (!nameText.ok()) return 0.0;
  double value = 0.0;
  if (!call.node.GetNthVertex(nameText.c_str(), nth, value)) {
    Throw(env, JavaError::kIncorrectVertexType, kNotDouble);
    return 0.0;
  }
  return value;
}

JNIEXPORT jstring JNICALL Java_com_vandrel_Node_getNthString1(
    JNIEnv* env, jclass, jint id, jint index, jint generation, jstring name,
    jint nth) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return nullptr;
  JavaText nameText(env, name);
  if (!nameText.ok()) return nullptr;
  const char* value = nullptr;
  if (!call.node.GetNthVertex(nameText.c_str(), nth, value)) {
    Throw(env, JavaError::kIncorrectVertexType, kNotString);
    return nullptr;
  }
  return NewJavaString(env, value);
}

JNIEXPORT jbyteArray JNICALL Java_com_vandrel_Node_getNthBytes1(
    JNIEnv* env, jclass, jint id, jint index, jint generation, jstring name,
    jint nth) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return nullptr;
  JavaText nameText(env, name);
  if (!nameText.ok()) return nullptr;
  const void* bytes = nullptr;
  int length = 0;
  if (!call.node.GetNthVertex(nameText.c_str(), nth, bytes, length)) {
    Throw(env, JavaError::kIncorrectVertexType, kNotBinary);
    return nullptr;
  }
  return NewJavaBytes(env, bytes, length);
}

JNIEXPORT jobject JNICALL Java_com_vandrel_Node_getNthNode1(
    JNIEnv* env, jclass, jint id, jint index, jint generation, jstring name,
    jint nth) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return nullptr;
  JavaText nameText(env, name);
  if (!nameText.ok()) return nullptr;
  vd_Node value;
  jobject result = call.node.GetNthVertex(nameText.c_str(), nth, value)
                       ? NewJavaNode(env, index, generation, value)
                       : nullptr;
  return FailWith(env, result, JavaError::kIncorrectVertexType, kNotNode);
}

JNIEXPORT jobject JNICALL Java_com_vandrel_Node_getNthValue1(
    JNIEnv* env, jclass, jint id, jint index, jint generation, jstring name,
    jint nth) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return nullptr;
  JavaText nameText(env, name);
  if (!nameText.ok()) return nullptr;
  vd_Value value;
  jobject result = call.node.GetNthVertex(nameText.c_str(), nth, value)
                       ? NewJavaValue(env, index, generation, value)
                       : nullptr;
  return FailWith(env, result, JavaError::kNoSuchVertex, "no such vertex");
}

// --- Typed getters by rank --------------------------------------------------

JNIEXPORT jint JNICALL Java_com_vandrel_Node_getIntByRank1(
    JNIEnv* env, jclass, jint id, jint index, jint generation, jint rank) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return 0;
  int value = 0;
  if (!call.node.GetVertexByRank(rank, value)) {
    Throw(env, JavaError::kNoSuchVertex, kNotInteger);
    return 0;
  }
  return value;
}

JNIEXPORT jdouble JNICALL Java_com_vandrel_Node_getDoubleByRank1(
    JNIEnv* env, jclass, jint id, jint index, jint generation, jint rank) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return 0.0;
  double value = 0.0;
  if (!call.node.GetVertexByRank(rank, value)) {
    Throw(env, JavaError::kNoSuchVertex, kNotDouble);
    return 0.0;
  }
  return value;
}

JNIEXPORT jstring JNICALL Java_com_vandrel_Node_getStringByRank1(
    JNIEnv* env, jclass, jint id, jint index, jint generation, jint rank) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return nullptr;
  const char* value = nullptr;
  if (!call.node.GetVertexByRank(rank, value)) {
    Throw(env, JavaError::kNoSuchVertex, kNotString);
    return nullptr;
  }
  return NewJavaString(env, value);
}

JNIEXPORT jbyteArray JNICALL Java_com_vandrel_Node_getBytesByRank1(
    JNIEnv* env, jclass, jint id, jint index, jint generation, jint rank) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return nullptr;
  const void* bytes = nullptr;
  int length = 0;
  if (!call.node.GetVertexByRank(rank, bytes, length)) {
    Throw(env, JavaError::kNoSuchVertex, kNotBinary);
    return nullptr;
  }
  return NewJavaBytes(env, bytes, length);
}

JNIEXPORT jobject JNICALL Java_com_vandrel_Node_getNodeByRank1(
    JNIEnv* env, jclass, jint id, jint index, jint generation, jint rank) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return nullptr;
  vd_Node value;
  jobject result = call.node.GetVertexByRank(rank, value)
                       ? NewJavaNode(env, index, generation, value)
                       : nullptr;
  return FailWith(env, result, JavaError::kNoSuchVertex, kNotNode);
}

JNIEXPORT jobject JNICALL Java_com_vandrel_Node_getValueByRank1(
    JNIEnv* env, jclass, jint id, jint index, jint generation, jint rank) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return nullptr;
  vd_Value value;
  jobject result = call.node.GetVertexByRank(rank, value)
                       ? NewJavaValue(env, index, generation, value)
                       : nullptr;
  return FailWith(env, result, JavaError::kNoSuchVertex, "no such vertex");
}

// --- Vertices, types, names and ranks ---------------------------------------

JNIEXPORT jobject JNICALL Java_com_vandrel_Node_getVertex1(
    JNIEnv* env, jclass, jint id, jint index, jint generation, jstring name,
    jint nth) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return nullptr;
  JavaText nameText(env, name);
  if (!nameText.ok()) return nullptr;
  vd_Vertex vertex;
  jobject result = call.node.GetVertexRef(nameText.c_str(), nth, vertex)
                       ? NewJavaVertex(env, index, generation, vertex)
                       : nullptr;
  return FailWith(env, result, JavaError::kNoSuchVertex, "no such vertex");
}

JNIEXPORT jobject JNICALL Java_com_vandrel_Node_getVertexByRank1(
    JNIEnv* env, jclass, jint id, jint index, jint generation, jint rank) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return nullptr;
  vd_Vertex vertex;
  jobject result = call.node.GetVertexRefByRank(rank, vertex)
                       ? NewJavaVertex(env, index, generation, vertex)
                       : nullptr;
  return FailWith(env, result, JavaError::kNoSuchVertex, "no such vertex");
}

JNIEXPORT jint JNICALL Java_com_vandrel_Node_vertexType1(
    JNIEnv* env, jclass, jint id, jint index, jint generation, jstring name,
    jint nth) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return -1;
  JavaText nameText(env, name);
  if (!nameText.ok()) return -1;
  int type = call.node.VertexType(nameText.c_str(), nth);
  if (type == VD_VTUNKNOWN) {
    Throw(env, JavaError::kNoSuchVertex, "no such vertex");
  }
  return type;
}

JNIEXPORT jint JNICALL Java_com_vandrel_Node_vertexTypeByRank1(
    JNIEnv* env, jclass, jint id, jint index, jint generation, jint rank) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return -1;
  int type = call.node.VertexTypeByRank(rank);
  if (type == VD_VTUNKNOWN) {
    Throw(env, JavaError::kNoSuchVertex, "no such vertex");
  }
  return type;
}

JNIEXPORT jstring JNICALL Java_com_vandrel_Node_vertexName1(
    JNIEnv* env, jclass, jint id, jint index, jint generation, jint rank) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return nullptr;
  const char* name = call.node.VertexName(rank);
  jstring result = NewJavaString(env, name);
  if (name == nullptr) {
    Throw(env, JavaError::kNoSuchVertex, "no vertex with that rank");
  }
  return result;
}

JNIEXPORT void JNICALL Java_com_vandrel_Node_renameVertex1(
    JNIEnv* env, jclass, jint id, jint index, jint generation, jint rank,
    jstring newName) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return;
  JavaText nameText(env, newName);
  if (!nameText.ok()) return;
  if (!call.node.RenameVertex(rank, nameText.c_str())) {
    Throw(env, JavaError::kNoSuchVertex, "no vertex with that rank");
  }
}

JNIEXPORT jint JNICALL Java_com_vandrel_Node_vertexRank1(
    JNIEnv* env, jclass, jint id, jint index, jint generation, jstring name,
    jint nth) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return -1;
  JavaText nameText(env, name);
  if (!nameText.ok()) return -1;
  int rank = call.node.VertexRank(nameText.c_str(), nth);
  if (rank == VD_RANKNOTUSED) {
    Throw(env, JavaError::kNoSuchVertex, "no vertex with that name");
    return -1;
  }
  return rank;
}

JNIEXPORT jboolean JNICALL Java_com_vandrel_Node_exists1(
    JNIEnv* env, jclass, jint id, jint index, jint generation, jstring name,
    jint nth) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return JNI_FALSE;
  JavaText nameText(env, name);
  if (!nameText.ok()) return JNI_FALSE;
  return call.node.VertexRank(nameText.c_str(), nth) != VD_RANKNOTUSED
             ? JNI_TRUE
             : JNI_FALSE;
}

// --- Parents ----------------------------------------------------------------

JNIEXPORT jobject JNICALL Java_com_vandrel_Node_parent1(
    JNIEnv* env, jclass, jint id, jint index, jint generation, jint nth) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return nullptr;
  vd_Node parent;
  jobject result = call.node.GetParent(nth, parent)
                       ? NewJavaNode(env, index, generation, parent)
                       : nullptr;
  return FailWith(env, result, JavaError::kNoSuchNode,
                  "no parent with that rank");
}

JNIEXPORT jint JNICALL Java_com_vandrel_Node_parentCount1(
    JNIEnv* env, jclass, jint id, jint index, jint generation) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return -2;
  return call.node.ParentCount();
}

JNIEXPORT jint JNICALL Java_com_vandrel_Node_occurrenceCount1(
    JNIEnv* env, jclass, jint id, jint index, jint generation) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return -2;
  return call.node.OccurrenceCount();
}

JNIEXPORT jint JNICALL Java_com_vandrel_Node_nodeOccurrenceCount1(
    JNIEnv* env, jclass, jint id, jint index, jint generation, jint parentID,
    jint parentIndex, jint parentGeneration) {
  NativeScope scope(env);
  if (!scope.ok()) return -2;
  vd_Node parent;
  if (!ResolveOtherNode(env, index, parentID, parentIndex, parentGeneration,
                        kNotSameParent, parent)) {
    return -2;
  }
  vd_Node node;
  if (!GetNodeFromJavaIDs(env, id, index, generation, node)) return -2;
  return node.OccurrenceCount(parent);
}

JNIEXPORT jint JNICALL Java_com_vandrel_Node_parentRank1(
    JNIEnv* env, jclass, jint id, jint index, jint generation, jint parentID,
    jint parentIndex, jint parentGeneration) {
  NativeScope scope(env);
  if (!scope.ok()) return -2;
  vd_Node parent;
  if (!ResolveOtherNode(env, index, parentID, parentIndex, parentGeneration,
                        kNotSameParent, parent)) {
    return -2;
  }
  vd_Node node;
  if (!GetNodeFromJavaIDs(env, id, index, generation, node)) return -2;
  return node.ParentRank(parent);
}

JNIEXPORT jint JNICALL Java_com_vandrel_Node_rankInParent1(
    JNIEnv* env, jclass, jint id, jint index, jint generation, jint nth) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return -2;
  return call.node.GetRankInParent(nth, 1);
}

JNIEXPORT jstring JNICALL Java_com_vandrel_Node_nameInParent1(
    JNIEnv* env, jclass, jint id, jint index, jint generation, jint nth) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return nullptr;
  const char* name = call.node.GetNameInParent(nth, 1);
  if (name == nullptr) {
    Throw(env, JavaError::kNoSuchNode, "no such parent");
    return nullptr;
  }
  return NewJavaString(env, name);
}

// --- Root, detaching and user data ------------------------------------------

JNIEXPORT jboolean JNICALL Java_com_vandrel_Node_isRoot1(
    JNIEnv* env, jclass, jint id, jint index, jint generation) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return JNI_FALSE;
  return call.node.IsRoot() ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jobject JNICALL Java_com_vandrel_Node_getRootNode1(
    JNIEnv* env, jclass, jint id, jint index, jint generation) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return nullptr;
  vd_Node root;
  jobject result = call.node.GetRootNode(root) && root.IsRoot()
                       ? NewJavaNode(env, index, generation, root)
                       : nullptr;
  return FailWith(env, result, JavaError::kNoSuchNode, "cannot find root node");
}

JNIEXPORT void JNICALL Java_com_vandrel_Node_detach1(
    JNIEnv* env, jclass, jint id, jint index, jint generation) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return;
  call.node.Detach();
}

JNIEXPORT jboolean JNICALL Java_com_vandrel_Node_isDetached1(
    JNIEnv* env, jclass, jint id, jint index, jint generation) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return JNI_FALSE;
  return call.node.IsDetached() ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jint JNICALL Java_com_vandrel_Node_getUserData1(
    JNIEnv* env, jclass, jint id, jint index, jint generation) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return 0;
  int data = 0;
  if (!call.node.GetUserData(data)) return 0;
  return data;
}

JNIEXPORT void JNICALL Java_com_vandrel_Node_setUserData1(
    JNIEnv* env, jclass, jint id, jint index, jint generation, jint data) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return;
  call.node.SetUserData(data);
}

}  // extern "C"
