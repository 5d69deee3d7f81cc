// vertex_type.cc: the Vertex type: thin calls of the vd_Vertex operations,
// its value, name and user-data attributes, and the exact error of each
// refused call. Vertex objects are neither mappings nor iterable.
#include "vdpy_internal.h"

namespace {

// The reference points into the wrapper itself, so it holds only while self lives. VertexOf casts
// without a test and relies on Python having matched self to the Vertex type before a method or
// attribute function runs. The result is const, so the calls that alter a vertex, such as Set and
// Rename, are const members of the handle.
const vd_Vertex& Handle(PyObject* self) { return VertexOf(self); }

PyObject* Vertex_Detach(PyObject* self, PyObject*) {
  if (!Handle(self).Detach()) return RaiseAPIFailure("Detach: Cannot detach");
  Py_RETURN_NONE;
}

// The core fills the local node, and the new wrapper gets its own copy of that handle, so the
// local may go at return.
PyObject* Vertex_SetNode(PyObject* self, PyObject*) {
  vd_Node node;
  if (!Handle(self).SetNode(node)) return RaiseAPIFailure("SetNode: Invalid vertex");
  return WrapNode(node);
}

// The four counts have no failure path here: whatever number the core answers goes to Python as an
// int, with no APIFailure.
PyObject* Vertex_CountWithName(PyObject* self, PyObject*) {
  return PyLong_FromLong(Handle(self).CountWithName());
}

PyObject* Vertex_TotalCountWithName(PyObject* self, PyObject*) {
  return PyLong_FromLong(Handle(self).TotalCountWithName());
}

PyObject* Vertex_CountWithType(PyObject* self, PyObject*) {
  return PyLong_FromLong(Handle(self).CountWithType());
}

PyObject* Vertex_TotalCountWithType(PyObject* self, PyObject*) {
  return PyLong_FromLong(Handle(self).TotalCountWithType());
}

PyObject* Vertex_GetNode(PyObject* self, PyObject*) {
  vd_Node node;
  if (!Handle(self).GetNode(node)) return RaiseAPIFailure("GetNode: failed");
  return WrapNode(node);
}

// Here self is the fixed point and the argument is the vertex that moves. An io outside the enum's
// range does not fail in parsing: InsertOrderFrom turns it into an order the core refuses, so the
// caller gets APIFailure.
PyObject* Vertex_MoveVertex(PyObject* self, PyObject* args) {
  PyObject* other;
  int io, offset;
  // "O!" raises TypeError unless the first argument is a Vertex. The pointer it gives is borrowed,
  // and the argument tuple keeps that object alive during the core call.
  if (!PyArg_ParseTuple(args, "O!ii", &VertexType, &other, &io, &offset)) return nullptr;
  if (!Handle(self).MoveVertex(VertexOf(other), InsertOrderFrom(io), offset))
    return RaiseAPIFailure("MoveVertex: Cannot move vertex");
  Py_RETURN_NONE;
}

// Only the fit of n in a C int is checked here. Zero and negative steps go to the core as they
// are, and its refusal becomes APIFailure.
PyObject* Vertex_Next(PyObject* self, PyObject* args) {
  int n;
  if (!PyArg_ParseTuple(args, "i", &n)) return nullptr;
  vd_Vertex next;
  if (!Handle(self).Next(n, next)) return RaiseAPIFailure("Next: No next vertex");
  return WrapVertex(next);
}

PyObject* Vertex_Prev(PyObject* self, PyObject* args) {
  int n;
  if (!PyArg_ParseTuple(args, "i", &n)) return nullptr;
  vd_Vertex previous;
  if (!Handle(self).Prev(n, previous)) return RaiseAPIFailure("Prev: No previous vertex");
  return WrapVertex(previous);
}

// The type keeps a pointer to this table, so it must last as long as the type. The all-null row
// ends it; a method added after that row would never be found.
PyMethodDef vertexMethods[] = {
    {"Detach", Vertex_Detach, METH_NOARGS, "Detach the vertex from its node."},
    {"SetNode", Vertex_SetNode, METH_NOARGS, "Give the vertex a new node as its value."},
    {"CountWithName", Vertex_CountWithName, METH_NOARGS, "Vertices of this name up to this one."},
    {"TotalCountWithName", Vertex_TotalCountWithName, METH_NOARGS,
     "Vertices of this name in the node."},
    {"CountWithType", Vertex_CountWithType, METH_NOARGS, "Vertices of this type up to this one."},
    {"TotalCountWithType", Vertex_TotalCountWithType, METH_NOARGS,
     "Vertices of this type in the node."},
    {"GetNode", Vertex_GetNode, METH_NOARGS, "The node that holds the vertex."},
    {"MoveVertex", Vertex_MoveVertex, METH_VARARGS,
     "MoveVertex(vertex, io, offset): place vertex relative to this one."},
    {"Next", Vertex_Next, METH_VARARGS, "Next(n): the vertex n places on."},
    {"Prev", Vertex_Prev, METH_VARARGS, "Prev(n): the vertex n places back."},
    {nullptr, nullptr, 0, nullptr}};

// --- Attributes -----------------------------------------------------------

PyObject* Vertex_GetIsDetached(PyObject* self, void*) {
  return PyLong_FromLong(Handle(self).IsDetached() ? 1 : 0);
}

PyObject* Vertex_GetValue(PyObject* self, void*) {
  vd_Value value;
  if (!Handle(self).Get(value)) return RaiseAPIFailure("value: Failed getting vertex value");
  return PyObjectFromValue(value);
}

// Conversion and storing fail differently: an object that cannot become a value gives TypeError, a
// value the core refuses gives APIFailure.
int Vertex_SetValue(PyObject* self, PyObject* object, void*) {
  // This holder must outlive the Set call below, because for text and marshalled objects
  // value.value points into bytes that it owns.
  PyValue value;
  value.Convert(object);
  // Convert has no return value, so the type tag is the only sign of failure. The TypeError raised
  // here takes the place of any error that marshalling left set.
  if (value.value.vertexType == VD_VTUNKNOWN) return RaiseTypeErrorInt(kInvalidArguments);
  if (!Handle(self).Set(value.value))
    return RaiseAPIFailureInt("value: Failed setting vertex value");
  return 0;
}

PyObject* Vertex_GetName(PyObject* self, void*) {
  const char* name = Handle(self).Name();
  // Testing for null first makes an invalid vertex an APIFailure; left to TextToPy, a null text
  // would raise TypeError.
  if (!name) return RaiseAPIFailure("name: Invalid vertex");
  return TextToPy(name, "");
}

int Vertex_SetName(PyObject* self, PyObject* object, void*) {
  // Python calls a setter with a null object for "del vertex.name", so null must be ruled out
  // before PyUnicode_Check reads the object.
  if (!object || !PyUnicode_Check(object)) return RaiseTypeErrorInt(kInvalidArguments);
  TextArg name;
  // Set has already raised its own error, for instance ValueError for a str with a NUL inside, so
  // only -1 is returned. The encoded bytes live in name until Rename has returned.
  if (!name.Set(object)) return -1;
  if (!Handle(self).Rename(name.c_str())) return RaiseAPIFailureInt("name: Failed renaming vertex");
  return 0;
}

PyObject* Vertex_GetStorage(PyObject* self, void*) {
  vd_Storage storage;
  if (!Handle(self).GetStorage(storage)) return RaiseAPIFailure("storage: Failed getting storage");
  return WrapStorage(storage);
}

// The id goes out as a plain tuple of two ints, a copy that keeps no tie to the vertex.
PyObject* Vertex_GetUID(PyObject* self, void*) {
  vd_VertexUniqueID id;
  if (!Handle(self).GetUniqueID(id))
    return RaiseAPIFailure("uid: Failed getting unique-id for vertex");
  return Py_BuildValue("(ii)", id.GetID(), id.GetSP());
}

PyObject* Vertex_GetRank(PyObject* self, void*) { return PyLong_FromLong(Handle(self).Rank()); }

// Success comes as a bool beside the data, so 0 and -1 can be stored and read back without being
// taken for failure.
PyObject* Vertex_GetUserData(PyObject* self, void*) {
  int data;
  if (!Handle(self).GetUserData(data))
    return RaiseAPIFailure("userData: Failed getting vertex user-data");
  return PyLong_FromLong(data);
}

int Vertex_SetUserData(PyObject* self, PyObject* value, void*) {
  // PyLong_Check also accepts subclasses of int, bool among them, so assigning True stores 1. A
  // null value, from "del", is refused first.
  if (!value || !PyLong_Check(value)) return RaiseTypeErrorInt(kInvalidArguments);
  int data;
  // With a 32-bit int, 2147483647 passes and 2147483648 stops here with the OverflowError that
  // IntFromPy set.
  if (!IntFromPy(value, data)) return -1;
  if (!Handle(self).SetUserData(data))
    return RaiseAPIFailureInt("userData: Failed setting vertex user-data");
  return 0;
}

PyObject* Vertex_GetType(PyObject* self, void*) { return PyLong_FromLong(Handle(self).Type()); }

// A null setter makes the attribute read-only, and Python itself raises AttributeError on
// assignment. In the row from the shared macro, the last field carries the text for a vertex with
// no transient object.
PyGetSetDef vertexGetSets[] = {
    {"isDetached", Vertex_GetIsDetached, nullptr, "1 when no node holds the vertex", nullptr},
    {"value", Vertex_GetValue, Vertex_SetValue, "the vertex's value", nullptr},
    {"name", Vertex_GetName, Vertex_SetName, "the vertex's name", nullptr},
    {"storage", Vertex_GetStorage, nullptr, "the vertex's storage", nullptr},
    {"root", GetRootOf<VertexObject>, nullptr, "the root node of the vertex's storage", nullptr},
    {"uid", Vertex_GetUID, nullptr, "(ID part, storage part)", nullptr},
    {"rank", Vertex_GetRank, nullptr, "the vertex's rank in its node", nullptr},
    {"userData", Vertex_GetUserData, Vertex_SetUserData, "the stored int of user data", nullptr},
    {"type", Vertex_GetType, nullptr, "the vertex's type number", nullptr},
    VDPY_SHARED_GETSETS("transientUserData: data not set"),
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

}  // namespace

// The address of this object is what IsVertex compares, so there must be just one. It stays zeroed
// until ReadyVertexType fills it, which must happen before a vertex is wrapped.
PyTypeObject VertexType = {};

// The tables must be in place before PyType_Ready, which builds the type's attribute dictionary
// from them. Rows hooked in afterwards would not show up in Python.
bool ReadyVertexType() {
  InitTypeRecord(VertexType, "Vertex", sizeof(VertexObject), DeallocEntity<VertexObject>,
                 "Vertex class provides the abstraction of a vertex originating from a node.");
  VertexType.tp_methods = vertexMethods;
  VertexType.tp_getset = vertexGetSets;
  return PyType_Ready(&VertexType) == 0;
}

// Returns a new reference, or null with an error set when the allocation fails. The wrapper holds
// its own copy of the handle, which DeallocEntity later destroys.
PyObject* WrapVertex(const vd_Vertex& vertex) {
  return WrapHandle<VertexObject>(VertexType, vertex);
}
