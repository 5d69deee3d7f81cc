// node_value_natives.cc: the natives of com.vandrel.Node that set, add and
// get vertex values, by name and nth or by rank. Each resolves this node,
// then its name and value arguments in that order; on failure one exception
// is pending and the native returns its failure value.
#include "com_vandrel_Node.h"
#include "java_values.h"
#include "jni_support.h"
#include "native_calls.h"

using namespace vdjava;

namespace {

// Handed to NodePairCall by the three natives that take a second node, as the text for a pair
// whose nodes are in different storages.
const char kNotSameNode[] = "node not in same storage as this node";
// The setters by name test only whether the core call succeeded, so a refused name and a refused
// nth both come out with this text.
const Refusal kBadName{JavaError::kNoSuchVertex, "invalid vertex name"};
const Refusal kBadRank{JavaError::kNoSuchVertex, "invalid vertex rank"};
// Shared by the adders of valued vertices and by addVertexNode1, whose result is a node.
const Refusal kNotAdded{JavaError::kNoSuchVertex, "could not add vertex"};
// Used by the two getters that return a value of any type: with no type asked for, there is no
// type mismatch to report.
const Refusal kNoVertex{JavaError::kNoSuchVertex, "no such vertex"};

// Typed getters raise IncorrectVertexTypeException by name and
// NoSuchVertexException by rank, with the same texts.
const char kNotInteger[] = "not integer valued";
// These arrays have static lifetime, so a Refusal can carry a pointer to one through ResultOrRaise
// without copying the text.
const char kNotDouble[] = "not double valued";
const char kNotString[] = "not string valued";
const char kNotBinary[] = "not binary valued";
const char kNotNode[] = "not node valued";

// JavaValue is deduced from the value each native passes on: jint, jdouble, jstring or jbyteArray.
// It selects the CoreArgument conversion, which in turn selects the SetNthVertex overload. A node
// value has no such form, since it arrives as three ints, so setNodeNthVertex1 does the same steps
// by hand.
template <typename JavaValue>
void SetNth(JNIEnv* env, jint id, jint index, jint generation, jstring name, jint nth,
            JavaValue value) {
  // The node is reached through call.entity, so call has to stay in scope until the core call has
  // returned.
  NodeCall call(env, id, index, generation);
  // Returning at once matters: with an exception pending, most JNI functions must not be called,
  // and converting the name or value would call them.
  if (!call.ok()) return;
  JavaText nameText(env, name);
  if (!nameText.ok()) return;
  // The conversion may need memory or JNI access and can fail, so it is done, and checked, before
  // the core is asked to change anything.
  CoreArgument<JavaValue> argument(env, value);
  if (!argument.ok()) return;
  // Pass calls the lambda with the converted value as one or more core arguments; the pack lets
  // the same line serve overloads that take different numbers of them. The lambda captures by
  // reference and runs inside this statement, while nameText still owns the characters behind
  // c_str().
  if (!argument.Pass(
          [&](auto... core) { return call.entity.SetNthVertex(nameText.c_str(), nth, core...); })) {
    // Calling a Refusal raises its exception in Java. Nothing may follow it here but the return to
    // Java, where the exception is thrown.
    kBadName(env);
  }
}

// The counterpart of SetNth for a vertex addressed by rank. There is no name to convert, so the
// value is the first thing checked after the node, and a refused call is reported as a bad rank.
template <typename JavaValue>
void SetByRank(JNIEnv* env, jint id, jint index, jint generation, jint rank, JavaValue value) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return;
  CoreArgument<JavaValue> argument(env, value);
  if (!argument.ok()) return;
  // The rank goes to the core as it came from Java; no range is checked here, and a false result
  // is what signals a rank the core did not accept.
  if (!argument.Pass([&](auto... core) { return call.entity.SetVertexByRank(rank, core...); })) {
    kBadRank(env);
  }
}

// The rank is the core's in-out insert rank; the rank the vertex got is not
// handed back.
template <typename JavaValue>
jobject Add(JNIEnv* env, jint id, jint index, jint generation, jstring name, jint order, jint rank,
            JavaValue value) {
  // Null is the failure value of each step below, but Java code does not get to see it, because
  // the pending exception is thrown as soon as the native returns.
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return nullptr;
  JavaText nameText(env, name);
  if (!nameText.ok()) return nullptr;
  CoreArgument<JavaValue> argument(env, value);
  if (!argument.ok()) return nullptr;
  // The core writes to this argument, so it needs a variable of its own type int; jint is not int
  // on every platform. The lambdas capture it by reference, which is what lets a const call
  // operator pass it on as writable.
  int insertRank = rank;
  // ResultOrRaise supplies the vertex to fill, runs the lambda, and either turns the vertex into
  // the Java result or raises kNotAdded. It is given index and generation because a Java object
  // names its storage by that pair, and the new vertex belongs to the same storage as this node.
  return ResultOrRaise<VertexResult>(env, index, generation, kNotAdded, [&](vd_Vertex& vertex) {
    return argument.Pass([&](auto... core) {
      // Two lambdas are nested because two helpers each supply part of the argument list: Pass
      // gives the converted value, ResultOrRaise the output vertex, which the core takes last.
      // ToInsertOrder turns the plain Java int into the core's order type.
      return call.entity.AddVertexRef(nameText.c_str(), ToInsertOrder(order), insertRank, core...,
                                      vertex);
    });
  });
}

// Result can't be deduced from the arguments, so each native names it. It fixes both the Java
// return type and the output variables, and through these the GetNthVertex overload, so that
// asking for IntResult is what makes the call an integer read. The refusal comes from the caller
// because its text depends on that type.
template <typename Result>
typename Result::Java GetNth(JNIEnv* env, jint id, jint index, jint generation, jstring name,
                             jint nth, Refusal refusal) {
  NodeCall call(env, id, index, generation);
  // A value-initialized Java type is 0 for jint and jdouble and null for the reference types, so
  // one expression gives the failure value for all getters.
  if (!call.ok()) return typename Result::Java();
  JavaText nameText(env, name);
  if (!nameText.ok()) return typename Result::Java();
  // The output variables belong to ResultOrRaise and are taken by reference, so the core fills
  // them in place. They come as a pack because a result may need more than one.
  return ResultOrRaise<Result>(env, index, generation, refusal, [&](auto&... value) {
    return call.entity.GetNthVertex(nameText.c_str(), nth, value...);
  });
}

// Works as GetNth does, with the rank in place of name and nth; the node is then the only argument
// that has to be resolved before the core call.
template <typename Result>
typename Result::Java GetByRank(JNIEnv* env, jint id, jint index, jint generation, jint rank,
                                Refusal refusal) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return typename Result::Java();
  return ResultOrRaise<Result>(env, index, generation, refusal, [&](auto&... value) {
    return call.entity.GetVertexByRank(rank, value...);
  });
}

// For getters by name. One refusal is chosen before the core is called and stands for the whole
// call; there is no separate one for a vertex that is absent.
Refusal WrongType(const char* text) { return Refusal{JavaError::kIncorrectVertexType, text}; }

// For getters by rank. Keeping the two builders apart keeps the exception class tied to the way of
// addressing, while the text follows the type; swapping them would change which exception Java
// callers have to catch.
Refusal NoSuchVertex(const char* text) { return Refusal{JavaError::kNoSuchVertex, text}; }

}  // namespace

extern "C" {

// --- Setters by name and nth ------------------------------------------------

JNIEXPORT void JNICALL Java_com_vandrel_Node_setIntNthVertex1(JNIEnv* env, jclass, jint id,
                                                              jint index, jint generation,
                                                              jstring name, jint nth, jint value) {
  // The deduced type is jint, so the value is set as an integer; nth is also a jint but is a fixed
  // parameter and plays no part in the deduction.
  SetNth(env, id, index, generation, name, nth, value);
}

JNIEXPORT void JNICALL Java_com_vandrel_Node_setDoubleNthVertex1(JNIEnv* env, jclass, jint id,
                                                                 jint index, jint generation,
                                                                 jstring name, jint nth,
                                                                 jdouble value) {
  SetNth(env, id, index, generation, name, nth, value);
}

JNIEXPORT void JNICALL Java_com_vandrel_Node_setStringNthVertex1(JNIEnv* env, jclass, jint id,
                                                                 jint index, jint generation,
                                                                 jstring name, jint nth,
                                                                 jstring value) {
  // Both strings are jstring but take different paths: the name goes through JavaText, the value
  // through CoreArgument<jstring>.
  SetNth(env, id, index, generation, name, nth, value);
}

JNIEXPORT void JNICALL Java_com_vandrel_Node_setBytesNthVertex1(JNIEnv* env, jclass, jint id,
                                                                jint index, jint generation,
                                                                jstring name, jint nth,
                                                                jbyteArray value) {
  // In C++ jbyteArray is a pointer type distinct from jstring, so the overload for bytes is picked
  // at compile time, without a run-time type test.
  SetNth(env, id, index, generation, name, nth, value);
}

JNIEXPORT void JNICALL Java_com_vandrel_Node_setNodeNthVertex1(JNIEnv* env, jclass, jint id,
                                                               jint index, jint generation,
                                                               jstring name, jint nth, jint nodeID,
                                                               jint nodeIndex,
                                                               jint nodeGeneration) {
  // Resolves both nodes before the name is looked at, so a problem with either one is reported
  // ahead of a bad name. The first triple becomes call.node, the vertex's parent, and the second
  // call.other, the value; exchanging them would still compile.
  NodePairCall call(env, id, index, generation, nodeID, nodeIndex, nodeGeneration, kNotSameNode);
  if (!call.ok()) return;
  JavaText nameText(env, name);
  if (!nameText.ok()) return;
  if (!call.node.SetNthVertex(nameText.c_str(), nth, call.other)) {
    kBadName(env);
  }
}

// Takes no value from Java: the core hands back a node through created, and that node is returned,
// so the caller can go on to fill it.
JNIEXPORT jobject JNICALL Java_com_vandrel_Node_setNthNodeNode1(JNIEnv* env, jclass, jint id,
                                                                jint index, jint generation,
                                                                jstring name, jint nth) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return nullptr;
  JavaText nameText(env, name);
  if (!nameText.ok()) return nullptr;
  // The raising is left to ResultOrRaise here, whereas the void setters call the refusal
  // themselves.
  return ResultOrRaise<NodeResult>(env, index, generation, kBadName, [&](vd_Node& created) {
    return call.entity.SetNthNode(nameText.c_str(), nth, created);
  });
}

// --- Setters by rank --------------------------------------------------------

JNIEXPORT void JNICALL Java_com_vandrel_Node_setIntVertexByRank1(JNIEnv* env, jclass, jint id,
                                                                 jint index, jint generation,
                                                                 jint rank, jint value) {
  SetByRank(env, id, index, generation, rank, value);
}

JNIEXPORT void JNICALL Java_com_vandrel_Node_setDoubleVertexByRank1(JNIEnv* env, jclass, jint id,
                                                                    jint index, jint generation,
                                                                    jint rank, jdouble value) {
  SetByRank(env, id, index, generation, rank, value);
}

JNIEXPORT void JNICALL Java_com_vandrel_Node_setStringVertexByRank1(JNIEnv* env, jclass, jint id,
                                                                    jint index, jint generation,
                                                                    jint rank, jstring value) {
  // The value here is the only string to convert, as a rank takes the place of the name.
  SetByRank(env, id, index, generation, rank, value);
}

JNIEXPORT void JNICALL Java_com_vandrel_Node_setBytesVertexByRank1(JNIEnv* env, jclass, jint id,
                                                                   jint index, jint generation,
                                                                   jint rank, jbyteArray value) {
  SetByRank(env, id, index, generation, rank, value);
}

JNIEXPORT void JNICALL Java_com_vandrel_Node_setNodeVertexByRank1(JNIEnv* env, jclass, jint id,
                                                                  jint index, jint generation,
                                                                  jint rank, jint nodeID,
                                                                  jint nodeIndex,
                                                                  jint nodeGeneration) {
  NodePairCall call(env, id, index, generation, nodeID, nodeIndex, nodeGeneration, kNotSameNode);
  if (!call.ok()) return;
  // With no name to convert, the pair is all that needs checking before the core call.
  if (!call.node.SetVertexByRank(rank, call.other)) kBadRank(env);
}

JNIEXPORT jobject JNICALL Java_com_vandrel_Node_setNodeByRankNode1(JNIEnv* env, jclass, jint id,
                                                                   jint index, jint generation,
                                                                   jint rank) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return nullptr;
  // A refused rank gives the same exception and text as in the value setters by rank.
  return ResultOrRaise<NodeResult>(env, index, generation, kBadRank, [&](vd_Node& created) {
    return call.entity.SetNodeByRank(rank, created);
  });
}

// --- Adders -----------------------------------------------------------------

JNIEXPORT jobject JNICALL Java_com_vandrel_Node_addIntVertex1(JNIEnv* env, jclass, jint id,
                                                              jint index, jint generation,
                                                              jstring name, jint order, jint rank,
                                                              jint value) {
  // Four jint arguments stand in a row in a call to Add, counting nth-like ones such as order and
  // rank, so their sequence has to be kept by hand: the compiler can't tell them apart.
  return Add(env, id, index, generation, name, order, rank, value);
}

JNIEXPORT jobject JNICALL Java_com_vandrel_Node_addDoubleVertex1(JNIEnv* env, jclass, jint id,
                                                                 jint index, jint generation,
                                                                 jstring name, jint order,
                                                                 jint rank, jdouble value) {
  return Add(env, id, index, generation, name, order, rank, value);
}

JNIEXPORT jobject JNICALL Java_com_vandrel_Node_addStringVertex1(JNIEnv* env, jclass, jint id,
                                                                 jint index, jint generation,
                                                                 jstring name, jint order,
                                                                 jint rank, jstring value) {
  return Add(env, id, index, generation, name, order, rank, value);
}

JNIEXPORT jobject JNICALL Java_com_vandrel_Node_addBytesVertex1(JNIEnv* env, jclass, jint id,
                                                                jint index, jint generation,
                                                                jstring name, jint order, jint rank,
                                                                jbyteArray value) {
  return Add(env, id, index, generation, name, order, rank, value);
}

// Written out instead of using Add because the value is a second node, which must be resolved
// together with this one and be in the same storage.
JNIEXPORT jobject JNICALL Java_com_vandrel_Node_addNodeVertex1(JNIEnv* env, jclass, jint id,
                                                               jint index, jint generation,
                                                               jstring name, jint order, jint rank,
                                                               jint nodeID, jint nodeIndex,
                                                               jint nodeGeneration) {
  NodePairCall call(env, id, index, generation, nodeID, nodeIndex, nodeGeneration, kNotSameNode);
  if (!call.ok()) return nullptr;
  JavaText nameText(env, name);
  if (!nameText.ok()) return nullptr;
  int insertRank = rank;
  return ResultOrRaise<VertexResult>(env, index, generation, kNotAdded, [&](vd_Vertex& vertex) {
    // call.other stands where Add puts the converted value, with the output vertex still last.
    return call.node.AddVertexRef(nameText.c_str(), ToInsertOrder(order), insertRank, call.other,
                                  vertex);
  });
}

// Adds a child node in place of a value, and so returns a NodeResult where the other adders return
// a VertexResult.
JNIEXPORT jobject JNICALL Java_com_vandrel_Node_addVertexNode1(JNIEnv* env, jclass, jint id,
                                                               jint index, jint generation,
                                                               jstring name, jint order,
                                                               jint rank) {
  NodeCall call(env, id, index, generation);
  if (!call.ok()) return nullptr;
  JavaText nameText(env, name);
  if (!nameText.ok()) return nullptr;
  // As in Add, the core needs an int it can write to; the written rank is dropped when the native
  // returns.
  int insertRank = rank;
  return ResultOrRaise<NodeResult>(env, index, generation, kNotAdded, [&](vd_Node& created) {
    return call.entity.AddNode(nameText.c_str(), ToInsertOrder(order), insertRank, created);
  });
}

// --- Typed getters by name and nth ------------------------------------------

JNIEXPORT jint JNICALL Java_com_vandrel_Node_getNthInt1(JNIEnv* env, jclass, jint id, jint index,
                                                        jint generation, jstring name, jint nth) {
  // A stored 0 and a failure both return 0; what tells them apart is the pending exception.
  return GetNth<IntResult>(env, id, index, generation, name, nth, WrongType(kNotInteger));
}

JNIEXPORT jdouble JNICALL Java_com_vandrel_Node_getNthDouble1(JNIEnv* env, jclass, jint id,
                                                              jint index, jint generation,
                                                              jstring name, jint nth) {
  return GetNth<DoubleResult>(env, id, index, generation, name, nth, WrongType(kNotDouble));
}

JNIEXPORT jstring JNICALL Java_com_vandrel_Node_getNthString1(JNIEnv* env, jclass, jint id,
                                                              jint index, jint generation,
                                                              jstring name, jint nth) {
  return GetNth<TextResult>(env, id, index, generation, name, nth, WrongType(kNotString));
}

JNIEXPORT jbyteArray JNICALL Java_com_vandrel_Node_getNthBytes1(JNIEnv* env, jclass, jint id,
                                                                jint index, jint generation,
                                                                jstring name, jint nth) {
  return GetNth<BytesResult>(env, id, index, generation, name, nth, WrongType(kNotBinary));
}

JNIEXPORT jobject JNICALL Java_com_vandrel_Node_getNthNode1(JNIEnv* env, jclass, jint id,
                                                            jint index, jint generation,
                                                            jstring name, jint nth) {
  // The node returned is named by the index and generation of this node's storage, which GetNth
  // passes on.
  return GetNth<NodeResult>(env, id, index, generation, name, nth, WrongType(kNotNode));
}

JNIEXPORT jobject JNICALL Java_com_vandrel_Node_getNthValue1(JNIEnv* env, jclass, jint id,
                                                             jint index, jint generation,
                                                             jstring name, jint nth) {
  // kNoVertex is passed directly, as its text does not vary with a type.
  return GetNth<ValueResult>(env, id, index, generation, name, nth, kNoVertex);
}

// --- Typed getters by rank --------------------------------------------------

JNIEXPORT jint JNICALL Java_com_vandrel_Node_getIntByRank1(JNIEnv* env, jclass, jint id, jint index,
                                                           jint generation, jint rank) {
  // The same text as getNthInt1 uses, but under NoSuchVertexException.
  return GetByRank<IntResult>(env, id, index, generation, rank, NoSuchVertex(kNotInteger));
}

JNIEXPORT jdouble JNICALL Java_com_vandrel_Node_getDoubleByRank1(JNIEnv* env, jclass, jint id,
                                                                 jint index, jint generation,
                                                                 jint rank) {
  return GetByRank<DoubleResult>(env, id, index, generation, rank, NoSuchVertex(kNotDouble));
}

JNIEXPORT jstring JNICALL Java_com_vandrel_Node_getStringByRank1(JNIEnv* env, jclass, jint id,
                                                                 jint index, jint generation,
                                                                 jint rank) {
  return GetByRank<TextResult>(env, id, index, generation, rank, NoSuchVertex(kNotString));
}

JNIEXPORT jbyteArray JNICALL Java_com_vandrel_Node_getBytesByRank1(JNIEnv* env, jclass, jint id,
                                                                   jint index, jint generation,
                                                                   jint rank) {
  return GetByRank<BytesResult>(env, id, index, generation, rank, NoSuchVertex(kNotBinary));
}

JNIEXPORT jobject JNICALL Java_com_vandrel_Node_getNodeByRank1(JNIEnv* env, jclass, jint id,
                                                               jint index, jint generation,
                                                               jint rank) {
  return GetByRank<NodeResult>(env, id, index, generation, rank, NoSuchVertex(kNotNode));
}

JNIEXPORT jobject JNICALL Java_com_vandrel_Node_getValueByRank1(JNIEnv* env, jclass, jint id,
                                                                jint index, jint generation,
                                                                jint rank) {
  // Raises the same refusal as getNthValue1, so here the way of addressing makes no difference to
  // the exception.
  return GetByRank<ValueResult>(env, id, index, generation, rank, kNoVertex);
}

}  // extern "C"
