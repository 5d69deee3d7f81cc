// vdpy_internal.h: what the files of the vdpy module share: the wrapper
// layouts, the six type records, the exception class, value conversion, the
// argument helpers and the slots the entity types share. Private to the module; every function here
// expects the interpreter lock held and reports failure with a Python error set.
#ifndef VDPY_INTERNAL_H
#define VDPY_INTERNAL_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <new>
#include <type_traits>

#include "vandrel.h"

// Wrapper objects: the Python header, then one core object built in place.
struct StorageObject {
  PyObject_HEAD vd_Storage handle;
};
struct NodeObject {
  PyObject_HEAD vd_Node handle;
};
struct VertexObject {
  PyObject_HEAD vd_Vertex handle;
};
struct StorageVisitorObject {
  PyObject_HEAD vd_StorageVisitor visitor;
};
struct NodeVisitorObject {
  PyObject_HEAD vd_NodeVisitor visitor;
};
struct VertexVisitorObject {
  PyObject_HEAD vd_VertexVisitor visitor;
};

extern PyTypeObject StorageType;
extern PyTypeObject NodeType;
extern PyTypeObject VertexType;
extern PyTypeObject StorageVisitorType;
extern PyTypeObject NodeVisitorType;
extern PyTypeObject VertexVisitorType;

// vdpy.APIFailure, made at module set-up and kept for the module's life.
extern PyObject* vdpyAPIFailure;

// Raise and return NULL (or -1 for the int forms).
PyObject* RaiseAPIFailure(const char* text);
int RaiseAPIFailureInt(const char* text);
PyObject* RaiseTypeError(const char* text);
int RaiseTypeErrorInt(const char* text);
constexpr const char kInvalidArguments[] = "Invalid arguments.";

// New wrappers holding a copy of the handle or visitor (empty by default).
PyObject* WrapStorage(const vd_Storage& storage = vd_Storage());
PyObject* WrapNode(const vd_Node& node = vd_Node());
PyObject* WrapVertex(const vd_Vertex& vertex = vd_Vertex());
PyObject* WrapStorageVisitor(const vd_StorageVisitor& visitor);
PyObject* WrapNodeVisitor(const vd_NodeVisitor& visitor);
PyObject* WrapVertexVisitor(const vd_VertexVisitor& visitor);

// Exact-type tests: subclasses count as other objects throughout.
inline bool IsStorage(PyObject* o) { return Py_TYPE(o) == &StorageType; }
inline bool IsNode(PyObject* o) { return Py_TYPE(o) == &NodeType; }
inline bool IsVertex(PyObject* o) { return Py_TYPE(o) == &VertexType; }
inline const vd_Storage& StorageOf(PyObject* o) {
  return reinterpret_cast<StorageObject*>(o)->handle;
}
inline const vd_Node& NodeOf(PyObject* o) { return reinterpret_cast<NodeObject*>(o)->handle; }
inline const vd_Vertex& VertexOf(PyObject* o) { return reinterpret_cast<VertexObject*>(o)->handle; }

// --- Arguments ------------------------------------------------------------

// A text argument as UTF-8 (surrogateescape, so that any str the module
// handed out goes back unchanged). Owns the encoded bytes.
class TextArg {
 public:
  TextArg() = default;
  TextArg(const TextArg&) = delete;
  TextArg& operator=(const TextArg&) = delete;
  ~TextArg() { Py_XDECREF(bytes); }
  // Refuses a str holding NUL (ValueError), since the core reads C texts.
  bool Set(PyObject* str);
  const char* c_str() const { return text; }

 private:
  PyObject* bytes = nullptr;
  const char* text = nullptr;
};
// "O&" converter filling a TextArg from a str (or subclass).
int ConvertText(PyObject* object, void* textArg);
// A new str from a core text; a NULL text raises TypeError with whyMissing.
PyObject* TextToPy(const char* text, const char* whyMissing);

// An int (or subclass) that fits a C int; OverflowError otherwise.
bool IntFromPy(PyObject* object, int& value);

// Whether an int is an integer vertex value (fits a C int); never raises.
bool FitsInt(PyObject* integer, int& value);

// Core enums from Python ints: values outside an enum's range become one
// the core refuses, as a cast would be undefined.
vd_InsertOrder InsertOrderFrom(int value);
vd_VertexType VertexTypeFrom(int value);
vd_DetachChoice DetachChoiceFrom(int value);
vd_VisitMethod VisitMethodFrom(int value);

// --- Values ---------------------------------------------------------------

// ValueFromPyObject: a Python object as a vd_Value, with whatever buffer the
// value points into held until this object goes (after the core call).
class PyValue {
 public:
  PyValue() = default;
  PyValue(const PyValue&) = delete;
  PyValue& operator=(const PyValue&) = delete;
  ~PyValue() { Py_XDECREF(keep); }
  // Leaves value.vertexType VD_VTUNKNOWN (and, where marshalling failed, the
  // interpreter's error set) when the object cannot be had as a value.
  void Convert(PyObject* object);
  vd_Value value;

 private:
  PyObject* keep = nullptr;  // the UTF-8 or marshal bytes value points into
};
// PyObjectFromValue: a new Python object, or NULL with an error set.
PyObject* PyObjectFromValue(const vd_Value& value);
// The marshal form of any other object: new bytes, or NULL with an error.
PyObject* MarshalOther(PyObject* object);

// --- Shared attributes and protocol slots ---------------------------------

const vd_RefCount* HandleOf(PyObject* object);
PyObject* GetKind(PyObject* self, void*);
PyObject* GetValid(PyObject* self, void*);
PyObject* GetTempUID(PyObject* self, void*);
// closure: the type's text for "nothing stored".
PyObject* GetTransientUserData(PyObject* self, void* closure);
int SetTransientUserData(PyObject* self, PyObject* value, void*);
// Drops the stored object when this wrapper holds the entity's last handle.
void ReleaseTransientIfLast(const vd_RefCount& handle);
PyObject* RichCompareHandles(PyObject* self, PyObject* other, int op);

#define VDPY_SHARED_GETSETS(missingText)                                                     \
  {"kind", GetKind, nullptr, "handle kind", nullptr},                                        \
      {"valid", GetValid, nullptr, "1 while the handle is valid", nullptr},                  \
      {"tempUID", GetTempUID, nullptr, "identity while in memory", nullptr}, {               \
    "transientUserData", GetTransientUserData, SetTransientUserData,                         \
        "a Python object kept with the entity, never stored", const_cast<char*>(missingText) \
  }

// The Storage, Node and Vertex types' shared slots.
template <typename Object, typename Handle>
PyObject* WrapHandle(PyTypeObject& type, const Handle& handle) {
  Object* object = PyObject_New(Object, &type);
  if (!object) return nullptr;
  new (&object->handle) Handle(handle);
  return reinterpret_cast<PyObject*>(object);
}
// Node and Vertex: a handle's going never closes a storage by itself.
template <typename Object>
void DeallocEntity(PyObject* self) {
  auto& handle = reinterpret_cast<Object*>(self)->handle;
  using Handle = std::remove_reference_t<decltype(handle)>;
  ReleaseTransientIfLast(handle);
  handle.~Handle();
  Py_TYPE(self)->tp_free(self);
}
// The "root" attribute of Node and Vertex.
template <typename Object>
PyObject* GetRootOf(PyObject* self, void*) {
  vd_Node root;
  if (!reinterpret_cast<Object*>(self)->handle.GetRootNode(root)) {
    PyErr_SetString(PyExc_ValueError, "root: Root node not set.");
    return nullptr;
  }
  return WrapNode(root);
}

// --- Callbacks (storage_type.cc) --------------------------------------------

// Drops the module's holds on the callables of the storages the core said
// have closed. Called after each module call that can let a storage go.
void ForgetCallbacksOfClosedStorages();
// Listens for closing storages, and ends every registration when the
// interpreter exits; false with an error.
bool RegisterExitHook();

// The fields every type record shares: a static, never freed type object
// with the generic attribute lookup, no constructor and no hash.
void InitTypeRecord(PyTypeObject& type, const char* name, Py_ssize_t size, destructor dealloc,
                    const char* doc);

// Ready the six types; false with an error set.
bool ReadyStorageType();
bool ReadyNodeType();
bool ReadyVertexType();
bool ReadyVisitorTypes();

// Module functions defined beside their types.
PyObject* vdpy_Storage(PyObject* self, PyObject* args);
PyObject* vdpy_StorageVisitor(PyObject* self, PyObject* args);
PyObject* vdpy_NodeVisitor(PyObject* self, PyObject* args);
PyObject* vdpy_VertexVisitor(PyObject* self, PyObject* args);

#endif  // VDPY_INTERNAL_H
