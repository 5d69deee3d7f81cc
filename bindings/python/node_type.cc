// node_type.cc: the Node type: thin calls of the vd_Node operations with
// Python arguments, the selector rule by which an int, a str or a (name,
// nth) tuple names one vertex, the mapping protocol and iteration. Every
// refused core call raises its one fixed text.
#include "node_selector.h"

namespace {

// Lets Python code read and change one graph node through methods, attributes, indexing and
// iteration. A call parses its arguments, converts a Python value with PyValue where one is given,
// and only then uses the vd_Node that this function borrows from the wrapper. Selector and
// ParentArg pick between core overloads, so each method states both calls side by side. Results go
// back as plain Python objects or as wrappers, and refusals as exceptions. ReadyNodeType has to
// fill in NodeType before WrapNode can make the first wrapper.
const vd_Node& Handle(PyObject* self) { return NodeOf(self); }

// --- Methods --------------------------------------------------------------

PyObject* Node_Detach(PyObject* self, PyObject*) {
  if (!Handle(self).Detach()) return RaiseAPIFailure("Detach: Operation failed");
  Py_RETURN_NONE;
}

PyObject* Node_VertexCount(PyObject* self, PyObject* args) {
  PyObject* criteria = nullptr;
  if (!PyArg_ParseTuple(args, "|O", &criteria)) return nullptr;
  const vd_Node& node = Handle(self);
  // The core's number goes back unchanged, even a negative one, whereas Node_Length turns a
  // negative count into 0.
  if (!criteria) return PyLong_FromLong(node.VertexCount());
  if (PyUnicode_Check(criteria)) {
    TextArg name;
    if (!name.Set(criteria)) return nullptr;
    return PyLong_FromLong(node.VertexCountWithName(name.c_str()));
  }
  // A bool is an int to PyLong_Check, so True is read as type number 1.
  if (PyLong_Check(criteria)) {
    int type;
    if (!IntFromPy(criteria, type)) return nullptr;
    // A number outside the range of types is not refused: it is counted as VD_VTUNKNOWN.
    return PyLong_FromLong(node.VertexCountWithType(VertexTypeFrom(type)));
  }
  return RaiseTypeError("VertexCount: Unknown count criteria.");
}

PyObject* Node_VertexCountWithValue(PyObject* self, PyObject* args) {
  PyObject* object;
  if (!PyArg_ParseTuple(args, "O", &object)) return nullptr;
  PyValue value;
  value.Convert(object);
  // Covers every failed conversion, such as a function object that marshal cannot write; the fixed
  // text replaces marshal's own exception.
  if (value.value.vertexType == VD_VTUNKNOWN)
    return RaiseAPIFailure("VertexCountWithValue: unknown value");
  return PyLong_FromLong(Handle(self).VertexCountWithValue(value.value));
}

// Replaces the value of an existing vertex only. A name that the node lacks is an error here,
// while assignment by index adds a vertex for it.
PyObject* Node_SetVertex(PyObject* self, PyObject* args) {
  PyObject *key, *object;
  if (!PyArg_ParseTuple(args, "OO", &key, &object)) return nullptr;
  PyValue value;
  value.Convert(object);
  // The value is checked before the selector, so when both are bad the caller sees this error. It
  // is a TypeError, where the Add methods raise an APIFailure for the same cause.
  if (value.value.vertexType == VD_VTUNKNOWN)
    return RaiseTypeError("SetVertex: Unknown value type.");
  Selector selector;
  // With nthOptional false, a tuple must be a full (name, nth) pair; a str alone stands for nth 1.
  if (!ParseSelector(key, selector, false)) return nullptr;
  if (!SetSelected(Handle(self), selector, value.value)) return RaiseAPIFailure("Vertex not found");
  Py_RETURN_NONE;
}

PyObject* Node_SetNode(PyObject* self, PyObject* args) {
  Selector selector;
  if (!ParseSelectorArgs(args, selector)) return nullptr;
  const vd_Node& node = Handle(self);
  // Starts as an empty handle for the core to fill with the new node, and is wrapped only after
  // success.
  vd_Node made;
  bool ok =
      selector.Select([&](int rank) { return node.SetNodeByRank(rank, made); },
                      [&](const char* name, int nth) { return node.SetNthNode(name, nth, made); });
  if (!ok) return RaiseAPIFailure("SetNode: vertex not found");
  return WrapNode(made);
}

// rank works both ways: it goes in as the caller's position for the orders that use one, and the
// same variable is returned afterwards as the new vertex's rank.
PyObject* Node_AddVertex(PyObject* self, PyObject* args) {
  TextArg name;
  int io, rank;
  PyObject* object;
  if (!PyArg_ParseTuple(args, "O&iiO", ConvertText, &name, &io, &rank, &object)) return nullptr;
  PyValue value;
  value.Convert(object);
  if (value.value.vertexType == VD_VTUNKNOWN) return RaiseAPIFailure("AddVertex: unknown value");
  // An io number outside the known orders reaches the core as VD_IONONE. value must stay in scope
  // through this call, because text and binary data point into the bytes it holds.
  if (!Handle(self).AddVertex(name.c_str(), InsertOrderFrom(io), rank, value.value))
    return RaiseAPIFailure("AddVertex: Operation failed");
  return PyLong_FromLong(rank);
}

// Takes the same arguments as AddVertex but also has the core fill in a vertex handle, so the
// caller gets the vertex without looking it up by rank.
PyObject* Node_AddVertexRef(PyObject* self, PyObject* args) {
  TextArg name;
  int io, rank;
  PyObject* object;
  if (!PyArg_ParseTuple(args, "O&iiO", ConvertText, &name, &io, &rank, &object)) return nullptr;
  PyValue value;
  value.Convert(object);
  if (value.value.vertexType == VD_VTUNKNOWN)
    return RaiseAPIFailure("AddVertexRef: Unknown value type");
  vd_Vertex vertex;
  if (!Handle(self).AddVertexRef(name.c_str(), InsertOrderFrom(io), rank, value.value, vertex))
    return RaiseAPIFailure("AddVertexRef: Operation failed");
  PyObject* wrapper = WrapVertex(vertex);
  if (!wrapper) return nullptr;
  return Py_BuildValue("(Ni)", wrapper, rank);  // the tuple holds the only reference
}

PyObject* Node_AddNode(PyObject* self, PyObject* args) {
  TextArg name;
  // With only a name given, the node is added with VD_IOLAST and rank 0, and the tuple reports the
  // rank left in the variable.
  int io = VD_IOLAST, rank = 0;
  if (!PyArg_ParseTuple(args, "O&|ii", ConvertText, &name, &io, &rank)) return nullptr;
  vd_Node made;
  if (!Handle(self).AddNode(name.c_str(), InsertOrderFrom(io), rank, made))
    return RaiseAPIFailure("AddNode: Operation failed");
  PyObject* wrapper = WrapNode(made);
  if (!wrapper) return nullptr;
  return Py_BuildValue("(Ni)", wrapper, rank);
}

PyObject* Node_MoveVertex(PyObject* self, PyObject* args) {
  PyObject* vertex;
  int io, rank;
  // "O!" raises a TypeError unless the argument is a Vertex, which is what makes the VertexOf
  // access after it valid. The pointer is borrowed from args and holds for this call only.
  if (!PyArg_ParseTuple(args, "O!ii", &VertexType, &vertex, &io, &rank)) return nullptr;
  if (!Handle(self).MoveVertex(VertexOf(vertex), InsertOrderFrom(io), rank))
    return RaiseAPIFailure("MoveVertex: Operation failed");
  Py_RETURN_NONE;
}

PyObject* Node_GetVertex(PyObject* self, PyObject* args) {
  Selector selector;
  if (!ParseSelectorArgs(args, selector)) return nullptr;
  vd_Value value;
  if (!GetSelected(Handle(self), selector, value))
    return RaiseAPIFailure("GetVertex: Vertex not found");
  // A vertex that exists can still raise here: binary data has to unmarshal, and its failure is a
  // different exception from the not-found text.
  return PyObjectFromValue(value);
}

// Parses the key itself instead of through ParseSelectorArgs, because that would refuse a Node
// with a TypeError. A Node picks the vertex by the value it holds, other keys by position or name.
PyObject* Node_DetachVertex(PyObject* self, PyObject* args) {
  PyObject* key;
  if (!PyArg_ParseTuple(args, "O", &key)) return nullptr;
  const vd_Node& node = Handle(self);
  bool ok;
  if (IsNode(key)) {  // never an int or a str, so the selector order holds
    ok = node.DetachFirstVertexWithNode(NodeOf(key));
  } else {
    Selector selector;
    if (!ParseSelector(key, selector, false)) return nullptr;
    ok = DetachSelected(node, selector);
  }
  if (!ok) return RaiseAPIFailure("DetachVertex: vertex not found");
  Py_RETURN_NONE;
}

PyObject* Node_GetVertexRef(PyObject* self, PyObject* args) {
  Selector selector;
  if (!ParseSelectorArgs(args, selector)) return nullptr;
  const vd_Node& node = Handle(self);
  // Declared outside the lambdas, which capture it by reference, so whichever call runs fills the
  // same handle.
  vd_Vertex vertex;
  bool ok = selector.Select(
      [&](int rank) { return node.GetVertexRefByRank(rank, vertex); },
      [&](const char* name, int nth) { return node.GetVertexRef(name, nth, vertex); });
  if (!ok) return RaiseAPIFailure("GetVertexRef: vertex not found");
  return WrapVertex(vertex);
}

PyObject* Node_VertexType(PyObject* self, PyObject* args) {
  Selector selector;
  if (!ParseSelectorArgs(args, selector)) return nullptr;
  const vd_Node& node = Handle(self);
  // Only a bad selector raises. Whatever type the core answers goes back as a number, with no
  // check for a missing vertex.
  return PyLong_FromLong(
      selector.Select([&](int rank) { return node.VertexTypeByRank(rank); },
                      [&](const char* name, int nth) { return node.VertexType(name, nth); }));
}

PyObject* Node_VertexName(PyObject* self, PyObject* args) {
  int rank;
  if (!PyArg_ParseTuple(args, "i", &rank)) return nullptr;
  const char* name = Handle(self).VertexName(rank);
  // Null is the core's sign for no such vertex, so it is caught here and TextToPy always gets a
  // real text, which it copies into a new str.
  if (!name) return RaiseAPIFailure("VertexName: vertex not found");
  return TextToPy(name, "");
}

PyObject* Node_RenameVertex(PyObject* self, PyObject* args) {
  int rank;
  TextArg name;
  if (!PyArg_ParseTuple(args, "iO&", &rank, ConvertText, &name)) return nullptr;
  if (!Handle(self).RenameVertex(rank, name.c_str()))
    return RaiseAPIFailure("RenameVertex: Operation failed");
  Py_RETURN_NONE;
}

// nth is 1 unless given, so a name alone asks for its first vertex. The core's answer is returned
// as it is, and a name that is not there raises nothing here.
PyObject* Node_VertexRank(PyObject* self, PyObject* args) {
  TextArg name;
  int nth = 1;
  if (!PyArg_ParseTuple(args, "O&|i", ConvertText, &name, &nth)) return nullptr;
  return PyLong_FromLong(Handle(self).VertexRank(name.c_str(), nth));
}

PyObject* Node_Exists(PyObject* self, PyObject* args) {
  TextArg name;
  int nth = 1;
  if (!PyArg_ParseTuple(args, "O&|i", ConvertText, &name, &nth)) return nullptr;
  return PyLong_FromLong(Handle(self).Exists(name.c_str(), nth) ? 1 : 0);
}

// Without an argument this asks for parent 1. An nth that the core refuses raises, so a loop over
// parents should take its bound from ParentCount.
PyObject* Node_GetParent(PyObject* self, PyObject* args) {
  int nth = 1;
  if (!PyArg_ParseTuple(args, "|i", &nth)) return nullptr;
  vd_Node parent;
  if (!Handle(self).GetParent(nth, parent)) return RaiseAPIFailure("GetParent: Operation failed");
  return WrapNode(parent);
}

PyObject* Node_ParentCount(PyObject* self, PyObject*) {
  return PyLong_FromLong(Handle(self).ParentCount());
}

PyObject* Node_OccurrenceCount(PyObject* self, PyObject* args) {
  PyObject* parent = nullptr;
  if (!PyArg_ParseTuple(args, "|O!", &NodeType, &parent)) return nullptr;
  const vd_Node& node = Handle(self);
  // Without a parent the count is not limited to one; with a parent the core's other overload is
  // called.
  return PyLong_FromLong(parent ? node.OccurrenceCount(NodeOf(parent)) : node.OccurrenceCount());
}

PyObject* Node_ParentRank(PyObject* self, PyObject* args) {
  PyObject* parent;
  if (!PyArg_ParseTuple(args, "O!", &NodeType, &parent)) return nullptr;
  return PyLong_FromLong(Handle(self).ParentRank(NodeOf(parent)));
}

// The parent of GetRankInParent and its kin: an nth parent or a Node.
struct ParentArg {
  // Borrowed from the argument tuple, with no reference taken, so a ParentArg must not outlive the
  // method call. When set, it takes precedence over nth.
  PyObject* node = nullptr;
  int nth = 1;

  // The core overload by Node or by nth, whichever this names.
  template <typename Call>
  auto Select(Call call) const {
    // call is a generic lambda compiled once for a vd_Node and once for an int, so the core needs
    // both overloads, with results that fit one return type.
    return node ? call(NodeOf(node)) : call(nth);
  }
};

// A null first means that the argument was left out, and parent keeps its default of nth 1. False
// is returned only with a Python error set.
bool ParseParent(PyObject* first, ParentArg& parent) {
  if (!first) return true;
  if (PyLong_Check(first)) return IntFromPy(first, parent.nth);
  if (IsNode(first)) {
    parent.node = first;
    return true;
  }
  PyErr_SetString(PyExc_TypeError, "First argument must be an integer or a node.");
  return false;
}

// ([nth | parent[, ith]]): ith is 1 unless given (and -1 reads as 1).
bool ParseOptionalParentArgs(PyObject* args, ParentArg& parent, int& ith) {
  // Examples: no arguments give nth 1 and ith 1; (2) gives nth 2 and ith 1; (node, 3) gives that
  // node and ith 3. An explicit 0 is passed on to the core.
  PyObject* first = nullptr;
  ith = -1;
  if (!PyArg_ParseTuple(args, "|Oi", &first, &ith) || !ParseParent(first, parent)) return false;
  if (ith == -1) ith = 1;
  return true;
}

// The core's number is returned without a check, unlike GetNameInParent, where a null name raises.
PyObject* Node_GetRankInParent(PyObject* self, PyObject* args) {
  ParentArg parent;
  int ith;
  if (!ParseOptionalParentArgs(args, parent, ith)) return nullptr;
  const vd_Node& node = Handle(self);
  return PyLong_FromLong(
      parent.Select([&](auto which) { return node.GetRankInParent(which, ith); }));
}

PyObject* Node_GetNameInParent(PyObject* self, PyObject* args) {
  ParentArg parent;
  int ith;
  if (!ParseOptionalParentArgs(args, parent, ith)) return nullptr;
  const vd_Node& node = Handle(self);
  const char* name = parent.Select([&](auto which) { return node.GetNameInParent(which, ith); });
  if (!name) return RaiseAPIFailure("GetNameInParent: no such parent or vertex");
  return TextToPy(name, "");
}

PyObject* Node_GetVertexUserData(PyObject* self, PyObject* args) {
  Selector selector;
  if (!ParseSelectorArgs(args, selector)) return nullptr;
  const vd_Node& node = Handle(self);
  // Written by the core through the lambdas' reference capture, and returned only when ok is true.
  int data = 0;
  // A str alone names the first such vertex through the core's own overload.
  bool ok =
      selector.bareName
          ? node.GetVertexUserData(selector.name.c_str(), data)
          : selector.Select(
                [&](int rank) { return node.GetVertexUserDataByRank(rank, data); },
                [&](const char* name, int nth) { return node.GetVertexUserData(name, nth, data); });
  if (!ok) return RaiseAPIFailure("GetVertexUserData: getting vertex user-data");
  return PyLong_FromLong(data);
}

PyObject* Node_SetVertexUserData(PyObject* self, PyObject* args) {
  PyObject* key;
  int data;
  // The data must be an int that fits a C int. It is parsed before the selector, so a bad number
  // is reported first.
  if (!PyArg_ParseTuple(args, "Oi", &key, &data)) return nullptr;
  Selector selector;
  if (!ParseSelector(key, selector, false)) return nullptr;
  const vd_Node& node = Handle(self);
  bool ok =
      selector.bareName
          ? node.SetVertexUserData(selector.name.c_str(), data)
          : selector.Select(
                [&](int rank) { return node.SetVertexUserDataByRank(rank, data); },
                [&](const char* name, int nth) { return node.SetVertexUserData(name, nth, data); });
  if (!ok) return RaiseAPIFailure("GetVertexUserData: setting vertex user-data");
  Py_RETURN_NONE;
}

// Both arguments are required, and ith is passed on as given: the reading of -1 as 1 belongs to
// ParseOptionalParentArgs, which is not used here.
PyObject* Node_GetVertexRefFromParent(PyObject* self, PyObject* args) {
  PyObject* first;
  int ith;
  if (!PyArg_ParseTuple(args, "Oi", &first, &ith)) return nullptr;
  ParentArg parent;
  if (!ParseParent(first, parent)) return nullptr;
  const vd_Node& node = Handle(self);
  vd_Vertex vertex;
  bool ok =
      parent.Select([&](auto which) { return node.GetVertexRefFromParent(which, ith, vertex); });
  if (!ok) return RaiseAPIFailure("GetVertexRefFromParent: Operation failed");
  return WrapVertex(vertex);
}

// Python's method objects keep pointers into this table, so it must be static. The null entry
// marks its end.
PyMethodDef nodeMethods[] = {
    {"Detach", Node_Detach, METH_NOARGS, "Detach every vertex that holds this node."},
    {"VertexCount", Node_VertexCount, METH_VARARGS,
     "VertexCount([name | type]): count the node's vertices."},
    {"VertexCountWithValue", Node_VertexCountWithValue, METH_VARARGS,
     "VertexCountWithValue(value): count vertices holding value."},
    {"SetVertex", Node_SetVertex, METH_VARARGS, "SetVertex(selector, value)."},
    {"SetNode", Node_SetNode, METH_VARARGS,
     "SetNode(selector): give the vertex a new node as its value."},
    {"AddVertex", Node_AddVertex, METH_VARARGS,
     "AddVertex(name, io, rank, value): the new vertex's rank."},
    {"AddVertexRef", Node_AddVertexRef, METH_VARARGS,
     "AddVertexRef(name, io, rank, value): (vertex, rank)."},
    {"AddNode", Node_AddNode, METH_VARARGS, "AddNode(name[, io[, rank]]): (node, rank)."},
    {"MoveVertex", Node_MoveVertex, METH_VARARGS, "MoveVertex(vertex, io, rank)."},
    {"GetVertex", Node_GetVertex, METH_VARARGS, "GetVertex(selector): the value."},
    {"DetachVertex", Node_DetachVertex, METH_VARARGS,
     "DetachVertex(selector | node): detach one vertex."},
    {"GetVertexRef", Node_GetVertexRef, METH_VARARGS, "GetVertexRef(selector): a Vertex."},
    {"VertexType", Node_VertexType, METH_VARARGS, "VertexType(selector): a type number."},
    {"VertexName", Node_VertexName, METH_VARARGS, "VertexName(rank): the name."},
    {"RenameVertex", Node_RenameVertex, METH_VARARGS, "RenameVertex(rank, name)."},
    {"VertexRank", Node_VertexRank, METH_VARARGS, "VertexRank(name[, nth]): the rank."},
    {"Exists", Node_Exists, METH_VARARGS, "Exists(name[, nth]): 1 or 0."},
    {"GetParent", Node_GetParent, METH_VARARGS, "GetParent([nth]): a parent node."},
    {"ParentCount", Node_ParentCount, METH_NOARGS, "The number of parents."},
    {"OccurrenceCount", Node_OccurrenceCount, METH_VARARGS,
     "OccurrenceCount([parent]): vertices holding this node."},
    {"ParentRank", Node_ParentRank, METH_VARARGS, "ParentRank(parent): its rank."},
    {"GetRankInParent", Node_GetRankInParent, METH_VARARGS,
     "GetRankInParent([nth | parent[, ith]])."},
    {"GetNameInParent", Node_GetNameInParent, METH_VARARGS,
     "GetNameInParent([nth | parent[, ith]])."},
    {"GetVertexUserData", Node_GetVertexUserData, METH_VARARGS,
     "GetVertexUserData(selector): an int."},
    {"SetVertexUserData", Node_SetVertexUserData, METH_VARARGS,
     "SetVertexUserData(selector, data)."},
    {"GetVertexRefFromParent", Node_GetVertexRefFromParent, METH_VARARGS,
     "GetVertexRefFromParent(nth | parent, ith): a Vertex."},
    {nullptr, nullptr, 0, nullptr}};

// --- Attributes -----------------------------------------------------------

PyObject* Node_GetIsRoot(PyObject* self, void*) {
  return PyLong_FromLong(Handle(self).IsRoot() ? 1 : 0);
}

PyObject* Node_GetIsDetached(PyObject* self, void*) {
  return PyLong_FromLong(Handle(self).IsDetached() ? 1 : 0);
}

PyObject* Node_GetStorage(PyObject* self, void*) {
  vd_Storage storage;
  // Raises a TypeError, not an APIFailure, so a caller that catches only vdpy.error will not catch
  // it.
  if (!Handle(self).GetStorage(storage)) return RaiseTypeError("storage: Cannot get storage");
  return WrapStorage(storage);
}

PyObject* Node_GetUID(PyObject* self, void*) {
  vd_NodeUniqueID id;
  if (!Handle(self).GetUniqueID(id))
    return RaiseAPIFailure("uid: Failed getting unique-id for node");
  return Py_BuildValue("(ii)", id.GetID(), id.GetSP());
}

PyObject* Node_GetUserData(PyObject* self, void*) {
  // Left unset on purpose of the call that follows: it is read only after GetUserData has reported
  // success.
  int data;
  if (!Handle(self).GetUserData(data))
    return RaiseAPIFailure("userData: Failed getting node user-data");
  return PyLong_FromLong(data);
}

int Node_SetUserData(PyObject* self, PyObject* value, void*) {
  // value is null for del node.userData, which is refused just like a value that is not an int. A
  // number too large for a C int gets an OverflowError from IntFromPy instead.
  if (!value || !PyLong_Check(value)) return RaiseTypeErrorInt(kInvalidArguments);
  int data;
  if (!IntFromPy(value, data)) return -1;
  if (!Handle(self).SetUserData(data))
    return RaiseAPIFailureInt("userData: Failed setting node user-data");
  return 0;
}

// A null setter makes an attribute read-only, so assigning to it raises an AttributeError. The
// text given to the shared entries is the one GetTransientUserData raises.
PyGetSetDef nodeGetSets[] = {
    {"isRoot", Node_GetIsRoot, nullptr, "1 for the storage's root node", nullptr},
    {"isDetached", Node_GetIsDetached, nullptr, "1 when no vertex holds the node", nullptr},
    {"storage", Node_GetStorage, nullptr, "the node's storage", nullptr},
    {"root", GetRootOf<NodeObject>, nullptr, "the root node of the node's storage", nullptr},
    {"uid", Node_GetUID, nullptr, "(ID part, storage part)", nullptr},
    {"userData", Node_GetUserData, Node_SetUserData, "the stored int of user data", nullptr},
    VDPY_SHARED_GETSETS("transientUserData: Failed getting transient data"),
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

// --- Mapping protocol -----------------------------------------------------

Py_ssize_t Node_Length(PyObject* self) {
  // Python also uses this for truth tests, so a node without vertices is false in an if. A
  // negative result from this slot would signal an exception, and none is set.
  int count = Handle(self).VertexCount();
  return count < 0 ? 0 : count;  // an invalid node has no vertices to count
}

// node[0] selects by rank, node["a"] the first vertex of that name and node["a", 2] the second,
// since Python packs the two into a tuple. ParseKey also takes ("a",), with nth left at 1. A
// missing vertex raises an APIFailure, not a KeyError or IndexError.
PyObject* Node_Subscript(PyObject* self, PyObject* key) {
  Selector selector;
  if (!ParseKey(key, selector, "getitem: vertex not found")) return nullptr;
  vd_Value value;
  if (!GetSelected(Handle(self), selector, value))
    return RaiseAPIFailure("getitem: vertex not found");
  return PyObjectFromValue(value);
}

int Node_AssignSubscript(PyObject* self, PyObject* key, PyObject* object) {
  const vd_Node& node = Handle(self);
  Selector selector;
  // One slot serves both assignment and del; Python passes a null object for del node[key], which
  // never adds a vertex.
  if (!object) {
    if (!ParseKey(key, selector, "setitem: Detach vertex failed")) return -1;
    return DetachSelected(node, selector) ? 0 : RaiseAPIFailureInt("setitem: Detach vertex failed");
  }
  PyValue value;
  value.Convert(object);
  // The value is tested before the key, so nothing in the node changes for an object that cannot
  // be stored, and its error comes before any about the key.
  if (value.value.vertexType == VD_VTUNKNOWN) return RaiseAPIFailureInt("setitem: unknown value");
  if (!ParseKey(key, selector, "setitem: Set vertex failed")) return -1;
  bool ok = SetSelected(node, selector, value.value);
  // AddVertex needs a rank variable, but the slot can return only 0 or -1, so the new rank is
  // dropped. An int key or a tuple never adds a vertex: node["a", 2] = 5 fails where node["a"] = 5
  // can append.
  int rank = 0;
  // A str alone that the node lacks gets a new vertex at the end.
  if (!ok && selector.bareName)
    ok = node.AddVertex(selector.name.c_str(), VD_IOLAST, rank, value.value);
  return ok ? 0 : RaiseAPIFailureInt("setitem: Set vertex failed");
}

// Filled by position: length, subscript, then assign or delete.
PyMappingMethods nodeMapping = {Node_Length, Node_Subscript, Node_AssignSubscript};

// --- Slots ----------------------------------------------------------------

PyObject* Node_Iter(PyObject* self) { return WrapVertexVisitor(vd_VertexVisitor(Handle(self))); }

}  // namespace

// Zero-filled because InitTypeRecord and ReadyNodeType set only some slots, and PyType_Ready takes
// a null slot as one to inherit or leave empty.
PyTypeObject NodeType = {};

// Runs from SetUpModule before the type is published; false leaves the Python error set.
bool ReadyNodeType() {
  InitTypeRecord(NodeType, "Node", sizeof(NodeObject), DeallocEntity<NodeObject>,
                 "Node class provides the abstraction of a persistent node in a graph.");
  // The slots must be in place before PyType_Ready, which builds the type's dictionary from these
  // tables; entries hooked up later would not appear as attributes.
  NodeType.tp_as_mapping = &nodeMapping;
  NodeType.tp_iter = Node_Iter;
  NodeType.tp_methods = nodeMethods;
  NodeType.tp_getset = nodeGetSets;
  return PyType_Ready(&NodeType) == 0;
}

// Also serves PyObjectFromValue for vertices that hold a node. Wrappers of the same node are to be
// compared with ==, which goes by the handle, not with is.
PyObject* WrapNode(const vd_Node& node) { return WrapHandle<NodeObject>(NodeType, node); }
