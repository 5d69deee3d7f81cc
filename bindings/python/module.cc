// module.cc: the vdpy module's set-up, its constants and event-code
// functions, the conversions between Python objects and vertex values, and
// the attributes and comparison shared by the wrapper types. PyInit_vdpy is
// the module's one exported symbol; every set-up step is checked.
#include <climits>
#include <cstring>

#include "vdpy_internal.h"  // Python.h comes before any other header

#include <marshal.h>

// Starts the Python extension and gives its wrapper types common code for errors, value conversion
// and type records. An import enters at PyInit_vdpy, where SetUpModule readies the types before it
// publishes them, the exception class and the constants. Later, a value going into the graph
// passes through PyValue::Convert, which tags it with a vertexType, and one coming out passes
// through PyObjectFromValue, which switches on that tag. The exception class sits in
// vdpyAPIFailure, null until set-up creates it, so nothing may raise through it earlier.
PyObject* vdpyAPIFailure = nullptr;

// --- Errors -------------------------------------------------------------

PyObject* RaiseAPIFailure(const char* text) {
  PyErr_SetString(vdpyAPIFailure, text);
  return nullptr;
}

// For setters and slots that return int, where -1 rather than null tells the interpreter that an
// exception is set.
int RaiseAPIFailureInt(const char* text) {
  PyErr_SetString(vdpyAPIFailure, text);
  return -1;
}

PyObject* RaiseTypeError(const char* text) {
  PyErr_SetString(PyExc_TypeError, text);
  return nullptr;
}

int RaiseTypeErrorInt(const char* text) {
  PyErr_SetString(PyExc_TypeError, text);
  return -1;
}

// --- Arguments ------------------------------------------------------------

bool TextArg::Set(PyObject* str) {
  // With surrogateescape, bytes that are not valid UTF-8 survive a round trip: TextToPy turns a
  // stray 0xFF into U+DCFF, and this call turns it back into 0xFF. Other lone surrogates still
  // fail to encode.
  PyObject* encoded = PyUnicode_AsEncodedString(str, "utf-8", "surrogateescape");
  if (!encoded) return false;
  const char* data = PyBytes_AS_STRING(encoded);
  // A str with an inner NUL has a bytes size above its strlen, as 3 against 1 for a, NUL, b. It is
  // refused, since a C reader would stop at the shorter name.
  if (std::strlen(data) != static_cast<size_t>(PyBytes_GET_SIZE(encoded))) {
    Py_DECREF(encoded);
    PyErr_SetString(PyExc_ValueError, "embedded null character");
    return false;
  }
  // The old bytes go only once the new ones have passed both checks, so a failed Set leaves the
  // earlier text usable. text points into bytes, which must stay held while text is read.
  Py_XDECREF(bytes);
  bytes = encoded;
  text = data;
  return true;
}

// Converter for the "O&" format: 1 means converted, 0 means failed with an exception set. The
// argument after it must be the address of a TextArg, which keeps the encoded bytes after parsing
// ends.
int ConvertText(PyObject* object, void* textArg) {
  if (!PyUnicode_Check(object)) {
    PyErr_Format(PyExc_TypeError, "expected str, got %.200s", Py_TYPE(object)->tp_name);
    return 0;
  }
  return static_cast<TextArg*>(textArg)->Set(object) ? 1 : 0;
}

PyObject* TextToPy(const char* text, const char* whyMissing) {
  if (!text) return RaiseTypeError(whyMissing);
  return PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(std::strlen(text)), "surrogateescape");
}

bool IntFromPy(PyObject* object, int& value) {
  long wide = PyLong_AsLong(object);
  // -1 is both a legal number and the error signal, so only PyErr_Occurred tells them apart.
  if (wide == -1 && PyErr_Occurred()) return false;
  // Matters where long is wider than int: 2147483648 then converts to long but is refused here.
  // value is written only on success.
  if (wide < INT_MIN || wide > INT_MAX) {
    PyErr_SetString(PyExc_OverflowError, "Python int too large to convert to C int");
    return false;
  }
  value = static_cast<int>(wide);
  return true;
}

// Unlike IntFromPy, this raises nothing when the number is too large, so Convert can go on to
// store it another way. The caller must already know that the object is an int.
bool FitsInt(PyObject* integer, int& value) {
  int overflow = 0;
  long wide = PyLong_AsLongAndOverflow(integer, &overflow);
  if (overflow || wide < INT_MIN || wide > INT_MAX) return false;
  value = static_cast<int>(wide);
  return true;
}

// The range test comes before the cast because casting a number outside an enum's range is
// undefined. Numbers beyond either end become VD_IONONE instead of raising.
vd_InsertOrder InsertOrderFrom(int value) {
  return value >= VD_IONONE && value <= VD_IOAFTER ? static_cast<vd_InsertOrder>(value) : VD_IONONE;
}

vd_VertexType VertexTypeFrom(int value) {
  return value >= VD_VTUNKNOWN && value <= VD_VTBINARY ? static_cast<vd_VertexType>(value)
                                                       : VD_VTUNKNOWN;
}

// 3 is no choice but still a value of the enum's range; the core refuses it.
vd_DetachChoice DetachChoiceFrom(int value) {
  return value >= VD_DCDETACHED && value <= VD_DCBOTH ? static_cast<vd_DetachChoice>(value)
                                                      : static_cast<vd_DetachChoice>(3);
}

vd_VisitMethod VisitMethodFrom(int value) {
  return value >= VD_VMUNKNOWN && value <= VD_VMPARENTVERTEX ? static_cast<vd_VisitMethod>(value)
                                                             : VD_VMUNKNOWN;
}

// --- Values ---------------------------------------------------------------

PyObject* MarshalOther(PyObject* object) {
  // Python 3's marshal refuses subclasses of the plain types: store such a
  // value as its exact base type.
  PyObject* plain = nullptr;
  // A bool takes this path too, being a subclass of int: True becomes the exact int 1, is stored
  // as marshal data and reads back as 1, not True. An int subclass likewise loses its type.
  if (PyBool_Check(object) || (PyLong_Check(object) && !PyLong_CheckExact(object)))
    plain = PyNumber_Index(object);
  else if (PyFloat_Check(object) && !PyFloat_CheckExact(object))
    plain = PyFloat_FromDouble(PyFloat_AS_DOUBLE(object));
  else if (PyUnicode_Check(object) && !PyUnicode_CheckExact(object))
    plain = PyUnicode_FromObject(object);
  else {
    plain = object;
    // Every branch must leave an owned reference in plain, because the one Py_DECREF after
    // marshalling serves them all.
    Py_INCREF(plain);
  }
  if (!plain) return nullptr;
  PyObject* bytes = PyMarshal_WriteObjectToString(plain, Py_MARSHAL_VERSION);
  Py_DECREF(plain);
  // The length must fit bytesLength, which Convert fills by casting to int.
  if (bytes && (!PyBytes_Check(bytes) || PyBytes_GET_SIZE(bytes) > INT_MAX)) {
    Py_DECREF(bytes);
    PyErr_SetString(PyExc_ValueError, "marshal data too large for a vertex");
    return nullptr;
  }
  return bytes;
}

// Exact int, float and str and then Node get a type of their own; other objects are marshalled.
// Failure shows as vertexType still VD_VTUNKNOWN, often with a Python error set, which callers
// replace with their own text. Text and binary results point into the object held in keep, so this
// PyValue must outlive the core call that reads value.
void PyValue::Convert(PyObject* object) {
  value.vertexType = VD_VTUNKNOWN;
  if (!object) return;
  int number;
  if (PyLong_CheckExact(object)) {
    // 2147483647 becomes a VD_VTINT, while 2147483648 fails the test, leaves the if chain and
    // reaches MarshalOther, to be stored as VD_VTBINARY.
    if (FitsInt(object, number)) {
      value.vertexType = VD_VTINT;
      value.integerValue = number;
      return;
    }
    // Too large for a C int: stored as any other object.
  } else if (PyFloat_CheckExact(object)) {
    value.vertexType = VD_VTDOUBLE;
    value.doubleValue = PyFloat_AS_DOUBLE(object);
    return;
  } else if (PyUnicode_CheckExact(object)) {
    // The core reads a C text, so a NUL ends the stored text.
    PyObject* encoded = PyUnicode_AsEncodedString(object, "utf-8", "surrogateescape");
    if (!encoded) return;
    Py_XDECREF(keep);
    keep = encoded;
    value.vertexType = VD_VTSTRING;
    value.stringValue = PyBytes_AS_STRING(encoded);
    return;
  } else if (IsNode(object)) {
    value.vertexType = VD_VTNODE;
    value.nodeValue = NodeOf(object);
    return;
  }
  PyObject* bytes = MarshalOther(object);
  if (!bytes) return;
  Py_XDECREF(keep);
  keep = bytes;
  value.vertexType = VD_VTBINARY;
  value.bytesLength = static_cast<int>(PyBytes_GET_SIZE(bytes));
  value.bytesValue = PyBytes_AS_STRING(bytes);
}

PyObject* PyObjectFromValue(const vd_Value& value) {
  switch (value.vertexType) {
    case VD_VTNODE:
      return WrapNode(value.nodeValue);
    case VD_VTINT:
      return PyLong_FromLong(value.integerValue);
    case VD_VTDOUBLE:
      return PyFloat_FromDouble(value.doubleValue);
    case VD_VTSTRING:
      // A null stringValue is replaced first, so TextToPy's error branch cannot run here and its
      // reason text goes unused.
      return TextToPy(value.stringValue ? value.stringValue : "", "");
    case VD_VTBINARY:
      // A negative length, or a positive one without data, is refused before marshal could read
      // through it. Length zero passes, and marshal then raises its own EOFError.
      if (value.bytesLength < 0 || (value.bytesLength > 0 && !value.bytesValue))
        return RaiseAPIFailure("Unknown value type");
      return PyMarshal_ReadObjectFromString(
          static_cast<const char*>(value.bytesValue ? value.bytesValue : ""), value.bytesLength);
    default:
      return RaiseAPIFailure("Unknown value type");
  }
}

// --- Shared attributes and comparison ---------------------------------------

const vd_RefCount* HandleOf(PyObject* object) {
  // The pointer leads into the wrapper itself and is good only while the wrapper lives. Visitors
  // give null, and the getters below dereference the result unchecked, so they belong only in the
  // tables of storages, nodes and vertices.
  if (IsStorage(object)) return &StorageOf(object);
  if (IsNode(object)) return &NodeOf(object);
  if (IsVertex(object)) return &VertexOf(object);
  return nullptr;
}

PyObject* GetKind(PyObject* self, void*) { return PyLong_FromLong(HandleOf(self)->Kind()); }

PyObject* GetValid(PyObject* self, void*) {
  return PyLong_FromLong(HandleOf(self)->IsValid() ? 1 : 0);
}

PyObject* GetTempUID(PyObject* self, void*) {
  return PyLong_FromLong(HandleOf(self)->GetTemporaryUID());
}

// closure carries the error text of the type whose table names this getter. Having nothing stored
// raises that text rather than giving None; otherwise the caller gets a reference of its own,
// beside the entity's.
PyObject* GetTransientUserData(PyObject* self, void* closure) {
  PyObject* stored = static_cast<PyObject*>(HandleOf(self)->GetTransientUserData());
  if (!stored) return RaiseAPIFailure(static_cast<const char*>(closure));
  Py_INCREF(stored);
  return stored;
}

// The entity holds one reference on what it stores; replacing it, deleting
// the attribute, or the entity's last wrapper going drops that reference.
int SetTransientUserData(PyObject* self, PyObject* value, void*) {
  const vd_RefCount* handle = HandleOf(self);
  // An empty handle keeps nothing, as in the core; taking a reference there
  // would never be given back.
  if (handle->RefCount() < 0) return 0;
  // The order matters. Taking the new reference first keeps an object alive when it is assigned
  // over itself, and dropping the old one last means that any destructor it runs already finds the
  // new value in place. Deleting the attribute passes a null value, which stores null.
  PyObject* previous = static_cast<PyObject*>(handle->GetTransientUserData());
  Py_XINCREF(value);
  handle->SetTransientUserData(value);
  Py_XDECREF(previous);
  return 0;
}

// Must run while the handle still counts: a RefCount of 1 means that this handle is the last, so
// nobody could reach the stored object afterwards.
void ReleaseTransientIfLast(const vd_RefCount& handle) {
  if (handle.RefCount() != 1) return;
  PyObject* stored = static_cast<PyObject*>(handle.GetTransientUserData());
  if (!stored) return;
  // Cleared before the reference is dropped, so that Python code run by the object's destructor
  // cannot find a pointer to it.
  handle.SetTransientUserData(nullptr);
  Py_DECREF(stored);
}

PyObject* RichCompareHandles(PyObject* self, PyObject* other, int op) {
  // NotImplemented hands the decision back to Python: comparing a node with 5 by == ends as False,
  // and ordering with < ends in a TypeError.
  if (Py_TYPE(self) != Py_TYPE(other) || (op != Py_EQ && op != Py_NE)) Py_RETURN_NOTIMPLEMENTED;
  // The last branch below takes what is left for a VertexVisitor, so another type given this
  // comparison needs a branch ahead of it.
  bool equal;
  if (IsStorage(self) || IsNode(self) || IsVertex(self))
    equal = *HandleOf(self) == *HandleOf(other);
  else if (Py_TYPE(self) == &StorageVisitorType)
    equal = reinterpret_cast<StorageVisitorObject*>(self)->visitor ==
            reinterpret_cast<StorageVisitorObject*>(other)->visitor;
  else if (Py_TYPE(self) == &NodeVisitorType)
    equal = reinterpret_cast<NodeVisitorObject*>(self)->visitor ==
            reinterpret_cast<NodeVisitorObject*>(other)->visitor;
  else
    equal = reinterpret_cast<VertexVisitorObject*>(self)->visitor ==
            reinterpret_cast<VertexVisitorObject*>(other)->visitor;
  // For != on equal handles this is false == true, giving False; on unequal ones it is false ==
  // false, giving True.
  return PyBool_FromLong((op == Py_EQ) == equal);
}

// Expects a zero-filled record and must come before PyType_Ready; the caller adds its own slots in
// between. name and doc are stored as pointers and must live as long as the type.
void InitTypeRecord(PyTypeObject& type, const char* name, Py_ssize_t size, destructor dealloc,
                    const char* doc) {
  Py_SET_REFCNT(&type, 1);  // as PyVarObject_HEAD_INIT would
  type.tp_name = name;
  type.tp_basicsize = size;
  type.tp_dealloc = dealloc;
  type.tp_getattro = PyObject_GenericGetAttr;
  type.tp_setattro = PyObject_GenericSetAttr;
  // Instances come only from the module's own functions and methods.
  type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION;
  type.tp_doc = doc;
  type.tp_richcompare = RichCompareHandles;
  // Two wrappers can be equal without being one object, so a hash by address would break the rule
  // that equals hash alike. Wrappers therefore cannot be dict keys or set members.
  type.tp_hash = PyObject_HashNotImplemented;
}

// --- Event codes ----------------------------------------------------------

namespace {

// The int argument is required and parsed but has no effect; the core picks the code and hands it
// back through the variable.
PyObject* vdpy_DefineEventCode(PyObject*, PyObject* args) {
  int ignored;
  if (!PyArg_ParseTuple(args, "i", &ignored)) return nullptr;
  int code = 0;
  if (!vd_Storage::DefineEventCode(code))
    return RaiseAPIFailure("DefineEventCode: Cannot define code");
  return PyLong_FromLong(code);
}

PyObject* vdpy_UndefineEventCode(PyObject*, PyObject* args) {
  int code;
  if (!PyArg_ParseTuple(args, "i", &code)) return nullptr;
  if (!vd_Storage::UndefineEventCode(code))
    return RaiseAPIFailure("UndefineEventCode: Cannot undefine code");
  Py_RETURN_NONE;
}

PyObject* vdpy_IsEventCodeDefined(PyObject*, PyObject* args) {
  int code;
  if (!PyArg_ParseTuple(args, "i", &code)) return nullptr;
  return PyLong_FromLong(vd_Storage::IsEventCodeDefined(code) ? 1 : 0);
}

PyMethodDef moduleMethods[] = {
    {"Storage", vdpy_Storage, METH_VARARGS,
     "Storage([name[, driver[, state]]] | storage): open a storage."},
    {"StorageVisitor", vdpy_StorageVisitor, METH_VARARGS,
     "StorageVisitor([visitor]): iterate over the open storages."},
    {"NodeVisitor", vdpy_NodeVisitor, METH_VARARGS,
     "NodeVisitor(...): iterate over the nodes of a storage."},
    {"VertexVisitor", vdpy_VertexVisitor, METH_VARARGS,
     "VertexVisitor(...): iterate over selected vertices."},
    {"DefineEventCode", vdpy_DefineEventCode, METH_VARARGS,
     "DefineEventCode(any int): define the lowest free user event code."},
    {"UndefineEventCode", vdpy_UndefineEventCode, METH_VARARGS,
     "UndefineEventCode(code): free a user event code."},
    {"IsEventCodeDefined", vdpy_IsEventCodeDefined, METH_VARARGS,
     "IsEventCodeDefined(code): 1 when the user event code is defined."},
    {nullptr, nullptr, 0, nullptr}};

// The size of -1 says that the module keeps its state in globals, here the exception class and the
// static type records, and so does not support separate copies per sub-interpreter.
PyModuleDef moduleDefinition = {PyModuleDef_HEAD_INIT,
                                "vdpy",
                                "vdpy: the Python interface of the vandrel graph library.\n\n"
                                "Example:\n"
                                "    import vdpy\n"
                                "    storage = vdpy.Storage(\"foo.db\")\n",
                                -1,
                                moduleMethods,
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr};

struct IntConstant {
  const char* name;
  long value;
};

// In the published order.
const IntConstant intConstants[] = {
    {"VD_VERTEXNOTFOUND", VD_VERTEXNOTFOUND},
    {"VD_VERTEXNOTCREATED", VD_VERTEXNOTCREATED},
    {"VD_NODENOTFOUND", VD_NODENOTFOUND},
    {"VD_RANKNOTUSED", VD_RANKNOTUSED},
    {"VD_INVALIDUNIQUEID", VD_INVALIDUNIQUEID},
    {"VD_COMMITATCLOSE", VD_COMMITATCLOSE},
    {"VD_AUTOCOMMIT", VD_AUTOCOMMIT},
    {"VD_OPENGC", VD_OPENGC},
    {"VD_GCBEFORECOMMIT", VD_GCBEFORECOMMIT},
    {"VD_AUTOGC", VD_AUTOGC},
    {"VD_BIGPREALLOC", VD_BIGPREALLOC},
    {"VD_COMPACTATCLOSE", VD_COMPACTATCLOSE},
    {"VD_DEFAULTSTATE", VD_DEFAULTSTATE},
    {"VD_RKINVALID", VD_RKINVALID},
    {"VD_RKSTORAGE", VD_RKSTORAGE},
    {"VD_RKNODE", VD_RKNODE},
    {"VD_RKVERTEX", VD_RKVERTEX},
    {"VD_VTUNKNOWN", VD_VTUNKNOWN},
    {"VD_VTNODE", VD_VTNODE},
    {"VD_VTINT", VD_VTINT},
    {"VD_VTDOUBLE", VD_VTDOUBLE},
    {"VD_VTSTRING", VD_VTSTRING},
    {"VD_VTBINARY", VD_VTBINARY},
    {"VD_IONONE", VD_IONONE},
    {"VD_IOAT", VD_IOAT},
    {"VD_IOFIRST", VD_IOFIRST},
    {"VD_IOLAST", VD_IOLAST},
    {"VD_IOBEFORE", VD_IOBEFORE},
    {"VD_IOAFTER", VD_IOAFTER},
    {"VD_VMUNKNOWN", VD_VMUNKNOWN},
    {"VD_VMSTORAGE", VD_VMSTORAGE},
    {"VD_VMNODE", VD_VMNODE},
    {"VD_VMNODERANDOM", VD_VMNODERANDOM},
    {"VD_DCDETACHED", VD_DCDETACHED},
    {"VD_DCATTACHED", VD_DCATTACHED},
    {"VD_DCBOTH", VD_DCBOTH},
    {"VD_VFNONE", VD_VFNONE},
    {"VD_VFNAME", VD_VFNAME},
    {"VD_VFTYPE", VD_VFTYPE},
    {"VD_SPNODE", VD_SPNODE},
    {"VD_SPVERTEX", VD_SPVERTEX},
    {"VD_SPNAME", VD_SPNAME},
    {"VD_SPSTRING", VD_SPSTRING},
    {"VD_SPINT", VD_SPINT},
    {"VD_SPDOUBLE", VD_SPDOUBLE},
    {"VD_SPBINARY", VD_SPBINARY},
    {"VD_SSUSED", VD_SSUSED},
    {"VD_SSAVAIL", VD_SSAVAIL},
    {"VD_SSFREED", VD_SSFREED},
    {"VD_SSALLOC", VD_SSALLOC},
    {"VD_SSLAST", VD_SSLAST},
    {"VD_ECADDNODE", VD_ECADDNODE},
    {"VD_ECDETNODE", VD_ECDETNODE},
    {"VD_ECATTNODE", VD_ECATTNODE},
    {"VD_ECMODNODE", VD_ECMODNODE},
    {"VD_ECADDVERTEX", VD_ECADDVERTEX},
    {"VD_ECDETVERTEX", VD_ECDETVERTEX},
    {"VD_ECATTVERTEX", VD_ECATTVERTEX},
    {"VD_ECMODVERTEX", VD_ECMODVERTEX},
    {"VD_ECCHANGESTG", VD_ECCHANGESTG},
    {"VD_FIRSTUSERDEFINEDEVENTCODE", VD_FIRSTUSERDEFINEDEVENTCODE},
    {"VD_LASTUSERDEFINEDEVENTCODE", VD_LASTUSERDEFINEDEVENTCODE},
    {"VD_ERMNADDVERTEX", VD_ERMNADDVERTEX},
    {"VD_ERMNDETVERTEX", VD_ERMNDETVERTEX},
    {"VD_ERMNRENVERTEX", VD_ERMNRENVERTEX},
    {"VD_ERMNMOVVERTEX", VD_ERMNMOVVERTEX},
    {"VD_ERMVMODVALUE", VD_ERMVMODVALUE},
    {"VD_ERMVRENAME", VD_ERMVRENAME},
    {"VD_ERMVREPARENT", VD_ERMVREPARENT},
    {"VD_ERMVDETVERTEX", VD_ERMVDETVERTEX},
};

// PyModule_AddObject steals the reference only on success.
bool AddObject(PyObject* module, const char* name, PyObject* object) {
  // Accepts the null of a failed creation, whose exception is already set, so callers can pass a
  // result straight in.
  if (!object) return false;
  if (PyModule_AddObject(module, name, object) < 0) {
    Py_DECREF(object);
    return false;
  }
  return true;
}

bool AddType(PyObject* module, const char* name, PyTypeObject* type) {
  // AddObject gives one reference away to the module, so one is taken first; the static type
  // record keeps its own.
  Py_INCREF(type);
  return AddObject(module, name, reinterpret_cast<PyObject*>(type));
}

bool SetUpModule(PyObject* module) {
  // The types come first because only a readied type may be published or have instances.
  if (!ReadyStorageType() || !ReadyNodeType() || !ReadyVertexType() || !ReadyVisitorTypes())
    return false;
  if (PyModule_AddStringConstant(module, "version", vd_Storage::version()) < 0 ||
      PyModule_AddIntConstant(module, "major_version", vd_Storage::major_version()) < 0 ||
      PyModule_AddIntConstant(module, "minor_version", vd_Storage::minor_version()) < 0 ||
      PyModule_AddIntConstant(module, "release_status", vd_Storage::release_status()) < 0 ||
      PyModule_AddIntConstant(module, "release_iteration", vd_Storage::release_iteration()) < 0)
    return false;
  // A repeated set-up in the same process keeps the first class, so except clauses that hold it
  // still match. Its base is RuntimeError, which also catches it.
  if (!vdpyAPIFailure) {
    vdpyAPIFailure = PyErr_NewException("vdpy.APIFailure", PyExc_RuntimeError, nullptr);
    if (!vdpyAPIFailure) return false;
  }
  Py_INCREF(vdpyAPIFailure);  // the module's own hold outlives the attribute
  if (!AddObject(module, "error", vdpyAPIFailure)) return false;
  if (!AddType(module, "StorageType", &StorageType) || !AddType(module, "NodeType", &NodeType) ||
      !AddType(module, "VertexType", &VertexType) ||
      !AddType(module, "StorageVisitorType", &StorageVisitorType) ||
      !AddType(module, "NodeVisitorType", &NodeVisitorType) ||
      !AddType(module, "VertexVisitorType", &VertexVisitorType))
    return false;
  if (PyModule_AddStringConstant(module, "VD_METAKIT", VD_METAKIT) < 0) return false;
  for (const IntConstant& constant : intConstants)
    if (PyModule_AddIntConstant(module, constant.name, constant.value) < 0) return false;
  // Comes last, so a set-up that failed earlier registers no hook.
  return RegisterExitHook();
}

}  // namespace

PyMODINIT_FUNC PyInit_vdpy() {
  PyObject* module = PyModule_Create(&moduleDefinition);
  if (!module) return nullptr;
  // On failure the half-filled module is dropped and the exception left set, which the import
  // statement then raises.
  if (!SetUpModule(module)) {
    Py_DECREF(module);
    return nullptr;
  }
  return module;
}
