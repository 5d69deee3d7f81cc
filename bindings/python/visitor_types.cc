// visitor_types.cc: the StorageVisitor, NodeVisitor and VertexVisitor types,
// the module functions that make them and their Set methods, which pick the
// core constructor or setter by the argument count and the exact type of the
// first argument. Each visitor is its own Python iterator.
#include <new>

#include "vdpy_internal.h"

namespace {

// What a Set method made of its arguments.
enum class SetResult { kDone, kRefused, kNoForm, kError };

PyObject* FirstArgument(PyObject* args) {
  return PyTuple_GET_SIZE(args) > 0 ? PyTuple_GET_ITEM(args, 0) : nullptr;
}

// --- StorageVisitor ---------------------------------------------------------

vd_StorageVisitor& StorageVisitorOf(PyObject* self) {
  return reinterpret_cast<StorageVisitorObject*>(self)->visitor;
}

PyObject* StorageVisitor_Next(PyObject* self, PyObject*) {
  vd_Storage storage;
  if (!StorageVisitorOf(self).NextStorage(storage))
    return RaiseAPIFailure("Next: No more storages to visit");
  return WrapStorage(storage);
}

PyObject* StorageVisitor_CurrentAndAdvance(PyObject* self, PyObject*) {
  vd_Storage storage;
  if (!StorageVisitorOf(self).CurrentStorageAndAdvance(storage))
    return RaiseAPIFailure("CurrentAndAdvance: No more storages to visit");
  return WrapStorage(storage);
}

PyObject* StorageVisitor_GetCurrent(PyObject* self, void*) {
  vd_Storage storage;
  if (!StorageVisitorOf(self).CurrentStorage(storage))
    return RaiseAPIFailure("current: No current storage");
  return WrapStorage(storage);
}

PyObject* StorageVisitor_GetDone(PyObject* self, void*) {
  return PyLong_FromLong(StorageVisitorOf(self).IsDone() ? 1 : 0);
}

PyObject* StorageVisitor_GetValid(PyObject*, void*) { return PyLong_FromLong(1); }

PyObject* StorageVisitor_IterNext(PyObject* self) {
  vd_Storage storage;
  if (!StorageVisitorOf(self).CurrentStorageAndAdvance(storage)) {
    PyErr_SetString(PyExc_StopIteration, "next: No more storages to visit");
    return nullptr;
  }
  return WrapStorage(storage);
}

PyMethodDef storageVisitorMethods[] = {
    {"Next", StorageVisitor_Next, METH_NOARGS, "Advance and return the storage."},
    {"CurrentAndAdvance", StorageVisitor_CurrentAndAdvance, METH_NOARGS,
     "Return the current storage and advance."},
    {nullptr, nullptr, 0, nullptr}};

PyGetSetDef storageVisitorGetSets[] = {
    {"current", StorageVisitor_GetCurrent, nullptr, "the current storage", nullptr},
    {"done", StorageVisitor_GetDone, nullptr, "1 when the walk is over", nullptr},
    {"valid", StorageVisitor_GetValid, nullptr, "always 1", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

// --- NodeVisitor ------------------------------------------------------------

vd_NodeVisitor& NodeVisitorOf(PyObject* self) {
  return reinterpret_cast<NodeVisitorObject*>(self)->visitor;
}

SetResult SetNodeVisitor(vd_NodeVisitor& visitor, PyObject* args) {
  PyObject* first = FirstArgument(args);
  bool ok;
  switch (PyTuple_GET_SIZE(args)) {
    case 1:
      if (IsStorage(first))
        ok = visitor.SetStorage(StorageOf(first));
      else if (IsNode(first))
        ok = visitor.SetNode(NodeOf(first));
      else if (IsVertex(first))
        ok = visitor.SetVertex(VertexOf(first));
      else
        return SetResult::kNoForm;
      break;
    case 2: {
      PyObject* storage;
      int choice;
      if (!PyArg_ParseTuple(args, "O!i", &StorageType, &storage, &choice))
        return SetResult::kError;
      ok = visitor.SetStorage(StorageOf(storage), DetachChoiceFrom(choice));
      break;
    }
    default:
      return SetResult::kRefused;
  }
  return ok ? SetResult::kDone : SetResult::kRefused;
}

PyObject* NodeVisitor_Set(PyObject* self, PyObject* args) {
  switch (SetNodeVisitor(NodeVisitorOf(self), args)) {
    case SetResult::kDone:
      Py_RETURN_NONE;
    case SetResult::kRefused:
      return RaiseAPIFailure("Set: Cannot set visitor");
    case SetResult::kNoForm:
      return RaiseTypeError(kInvalidArguments);
    case SetResult::kError:
      break;
  }
  return nullptr;
}

PyObject* NodeVisitor_Next(PyObject* self, PyObject*) {
  vd_Node node;
  if (!NodeVisitorOf(self).NextNode(node))
    return RaiseAPIFailure("Next: No more nodes to visit");
  return WrapNode(node);
}

PyObject* NodeVisitor_CurrentAndAdvance(PyObject* self, PyObject*) {
  vd_Node node;
  if (!NodeVisitorOf(self).CurrentNodeAndAdvance(node))
    return RaiseAPIFailure("CurrentAndAdvance: No more nodes");
  return WrapNode(node);
}

PyObject* NodeVisitor_GetCurrent(PyObject* self, void*) {
  vd_Node node;
  if (!NodeVisitorOf(self).CurrentNode(node))
    return RaiseAPIFailure("current: No current node");
  return WrapNode(node);
}

PyObject* NodeVisitor_GetDone(PyObject* self, void*) {
  return PyLong_FromLong(NodeVisitorOf(self).IsDone() ? 1 : 0);
}

PyObject* NodeVisitor_GetValid(PyObject* self, void*) {
  return PyLong_FromLong(NodeVisitorOf(self).IsValid() ? 1 : 0);
}

PyObject* NodeVisitor_IterNext(PyObject* self) {
  vd_Node node;
  if (!NodeVisitorOf(self).CurrentNodeAndAdvance(node)) {
    PyErr_SetString(PyExc_StopIteration, "next: No more nodes");
    return nullptr;
  }
  return WrapNode(node);
}

PyMethodDef nodeVisitorMethods[] = {
    {"Set", NodeVisitor_Set, METH_VARARGS, "Set(storage[, dc] | node | vertex): restart."},
    {"Next", NodeVisitor_Next, METH_NOARGS, "Advance and return the node."},
    {"CurrentAndAdvance", NodeVisitor_CurrentAndAdvance, METH_NOARGS,
     "Return the current node and advance."},
    {nullptr, nullptr, 0, nullptr}};

PyGetSetDef nodeVisitorGetSets[] = {
    {"current", NodeVisitor_GetCurrent, nullptr, "the current node", nullptr},
    {"done", NodeVisitor_GetDone, nullptr, "1 when the walk is over", nullptr},
    {"valid", NodeVisitor_GetValid, nullptr, "1 while the visitor is usable", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

// --- VertexVisitor ----------------------------------------------------------

vd_VertexVisitor& VertexVisitorOf(PyObject* self) {
  return reinterpret_cast<VertexVisitorObject*>(self)->visitor;
}

// The four-argument storage form takes the detach choice last here, as the
// core setter does, and second in vdpy.VertexVisitor, as the constructor.
SetResult SetVertexVisitor(vd_VertexVisitor& visitor, PyObject* args) {
  PyObject* first = FirstArgument(args);
  PyObject* ignored;
  bool ok;
  switch (PyTuple_GET_SIZE(args)) {
    case 1:
      if (IsStorage(first))
        ok = visitor.SetStorage(StorageOf(first));
      else if (IsNode(first))
        ok = visitor.SetNode(NodeOf(first));
      else if (IsVertex(first))
        ok = visitor.SetVertex(VertexOf(first));
      else
        return SetResult::kNoForm;
      break;
    case 2: {
      PyObject* storage;
      int choice;
      if (!PyArg_ParseTuple(args, "O!i", &StorageType, &storage, &choice))
        return SetResult::kError;
      ok = visitor.SetStorage(StorageOf(storage), DetachChoiceFrom(choice));
      break;
    }
    case 3: {
      if (IsStorage(first) || IsNode(first)) {
        TextArg name;
        int type;
        if (!PyArg_ParseTuple(args, "OO&i", &ignored, ConvertText, &name, &type))
          return SetResult::kError;
        ok = IsStorage(first)
                 ? visitor.SetStorage(StorageOf(first), name.c_str(), VertexTypeFrom(type))
                 : visitor.SetNode(NodeOf(first), name.c_str(), VertexTypeFrom(type));
      } else if (IsVertex(first)) {
        int useName, useType;
        if (!PyArg_ParseTuple(args, "Oii", &ignored, &useName, &useType))
          return SetResult::kError;
        ok = visitor.SetVertex(VertexOf(first), useName != 0, useType != 0);
      } else {
        return SetResult::kNoForm;
      }
      break;
    }
    case 4: {
      if (IsStorage(first)) {
        TextArg name;
        int type, choice;
        if (!PyArg_ParseTuple(args, "OO&ii", &ignored, ConvertText, &name, &type, &choice))
          return SetResult::kError;
        ok = visitor.SetStorage(StorageOf(first), name.c_str(), VertexTypeFrom(type),
                                DetachChoiceFrom(choice));
      } else if (IsVertex(first)) {
        int useName, useType, method;
        if (!PyArg_ParseTuple(args, "Oiii", &ignored, &useName, &useType, &method))
          return SetResult::kError;
        ok = visitor.SetVertex(VertexOf(first), useName != 0, useType != 0,
                               VisitMethodFrom(method));
      } else {
        return SetResult::kNoForm;
      }
      break;
    }
    default:
      return SetResult::kRefused;
  }
  return ok ? SetResult::kDone : SetResult::kRefused;
}

PyObject* VertexVisitor_Set(PyObject* self, PyObject* args) {
  switch (SetVertexVisitor(VertexVisitorOf(self), args)) {
    case SetResult::kDone:
      Py_RETURN_NONE;
    case SetResult::kRefused:
      return RaiseAPIFailure("Set: Cannot set visitor");
    case SetResult::kNoForm:
      return RaiseTypeError(kInvalidArguments);
    case SetResult::kError:
      break;
  }
  return nullptr;
}

PyObject* VertexVisitor_Next(PyObject* self, PyObject*) {
  vd_Vertex vertex;
  if (!VertexVisitorOf(self).NextVertex(vertex))
    return RaiseAPIFailure("Next: No more vertices to visit");
  return WrapVertex(vertex);
}

PyObject* VertexVisitor_CurrentAndAdvance(PyObject* self, PyObject*) {
  vd_Vertex vertex;
  if (!VertexVisitorOf(self).CurrentVertexAndAdvance(vertex))
    return RaiseAPIFailure("CurrentAndAdvance: No more vertices to visit");
  return WrapVertex(vertex);
}

PyObject* VertexVisitor_GetCurrent(PyObject* self, void*) {
  vd_Vertex vertex;
  if (!VertexVisitorOf(self).CurrentVertex(vertex))
    return RaiseAPIFailure("current: No current vertex");
  return WrapVertex(vertex);
}

PyObject* VertexVisitor_GetDone(PyObject* self, void*) {
  return PyLong_FromLong(VertexVisitorOf(self).IsDone() ? 1 : 0);
}

PyObject* VertexVisitor_GetValid(PyObject* self, void*) {
  return PyLong_FromLong(VertexVisitorOf(self).IsValid() ? 1 : 0);
}

PyObject* VertexVisitor_IterNext(PyObject* self) {
  vd_Vertex vertex;
  if (!VertexVisitorOf(self).CurrentVertexAndAdvance(vertex)) {
    PyErr_SetString(PyExc_StopIteration, "next: No more vertices to visit");
    return nullptr;
  }
  return WrapVertex(vertex);
}

PyMethodDef vertexVisitorMethods[] = {
    {"Set", VertexVisitor_Set, METH_VARARGS, "Set(...): restart the visitor."},
    {"Next", VertexVisitor_Next, METH_NOARGS, "Advance and return the vertex."},
    {"CurrentAndAdvance", VertexVisitor_CurrentAndAdvance, METH_NOARGS,
     "Return the current vertex and advance."},
    {nullptr, nullptr, 0, nullptr}};

PyGetSetDef vertexVisitorGetSets[] = {
    {"current", VertexVisitor_GetCurrent, nullptr, "the current vertex", nullptr},
    {"done", VertexVisitor_GetDone, nullptr, "1 when the walk is over", nullptr},
    {"valid", VertexVisitor_GetValid, nullptr, "1 while the visitor is usable", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

// --- Slots ------------------------------------------------------------------

// A visitor may hold a storage's last handle: its closing ends the module's
// holds on that storage's callables.
template <typename Object, typename Visitor>
void VisitorDealloc(PyObject* self) {
  reinterpret_cast<Object*>(self)->visitor.~Visitor();
  Py_TYPE(self)->tp_free(self);
  ForgetClosedStorageCallbacks();
}

void ReadyVisitorType(PyTypeObject& type, const char* name, Py_ssize_t size,
                      destructor dealloc, const char* doc, iternextfunc next,
                      PyMethodDef* methods, PyGetSetDef* getsets) {
  InitTypeRecord(type, name, size, dealloc, doc);
  type.tp_iter = PyObject_SelfIter;
  type.tp_iternext = next;
  type.tp_methods = methods;
  type.tp_getset = getsets;
}

template <typename Object, typename Visitor>
PyObject* WrapVisitor(PyTypeObject& type, const Visitor& visitor) {
  Object* object = PyObject_New(Object, &type);
  if (!object) return nullptr;
  new (&object->visitor) Visitor(visitor);
  return reinterpret_cast<PyObject*>(object);
}

}  // namespace

PyTypeObject StorageVisitorType = {};
PyTypeObject NodeVisitorType = {};
PyTypeObject VertexVisitorType = {};

bool ReadyVisitorTypes() {
  ReadyVisitorType(StorageVisitorType, "StorageVisitor", sizeof(StorageVisitorObject),
                   VisitorDealloc<StorageVisitorObject, vd_StorageVisitor>,
                   "The StorageVisitor class enables a program to iterate over all open "
                   "storages.",
                   StorageVisitor_IterNext, storageVisitorMethods, storageVisitorGetSets);
  ReadyVisitorType(NodeVisitorType, "NodeVisitor", sizeof(NodeVisitorObject),
                   VisitorDealloc<NodeVisitorObject, vd_NodeVisitor>,
                   "The NodeVisitor class enables a program to iterate over all nodes "
                   "defined in a storage.",
                   NodeVisitor_IterNext, nodeVisitorMethods, nodeVisitorGetSets);
  ReadyVisitorType(VertexVisitorType, "VertexVisitor", sizeof(VertexVisitorObject),
                   VisitorDealloc<VertexVisitorObject, vd_VertexVisitor>,
                   "The VertexVisitor class enables a program to iterate over a "
                   "collection of vertices selected from a storage.",
                   VertexVisitor_IterNext, vertexVisitorMethods, vertexVisitorGetSets);
  return PyType_Ready(&StorageVisitorType) == 0 && PyType_Ready(&NodeVisitorType) == 0 &&
         PyType_Ready(&VertexVisitorType) == 0;
}

PyObject* WrapStorageVisitor(const vd_StorageVisitor& visitor) {
  return WrapVisitor<StorageVisitorObject>(StorageVisitorType, visitor);
}

PyObject* WrapNodeVisitor(const vd_NodeVisitor& visitor) {
  return WrapVisitor<NodeVisitorObject>(NodeVisitorType, visitor);
}

PyObject* WrapVertexVisitor(const vd_VertexVisitor& visitor) {
  return WrapVisitor<VertexVisitorObject>(VertexVisitorType, visitor);
}

PyObject* vdpy_StorageVisitor(PyObject*, PyObject* args) {
  Py_ssize_t count = PyTuple_GET_SIZE(args);
  if (count == 0) return WrapStorageVisitor(vd_StorageVisitor());
  PyObject* first = FirstArgument(args);
  if (count == 1 && Py_TYPE(first) == &StorageVisitorType)
    return WrapStorageVisitor(StorageVisitorOf(first));
  return RaiseTypeError(kInvalidArguments);
}

// A form the core refuses still makes a visitor, done at once: a core
// constructor cannot fail.
PyObject* vdpy_NodeVisitor(PyObject*, PyObject* args) {
  Py_ssize_t count = PyTuple_GET_SIZE(args);
  if (count == 0) return WrapNodeVisitor(vd_NodeVisitor());
  PyObject* first = FirstArgument(args);
  if (count == 1 && Py_TYPE(first) == &NodeVisitorType)
    return WrapNodeVisitor(NodeVisitorOf(first));
  if (count == 1) {
    if (IsStorage(first)) return WrapNodeVisitor(vd_NodeVisitor(StorageOf(first)));
    if (IsNode(first)) return WrapNodeVisitor(vd_NodeVisitor(NodeOf(first)));
    if (IsVertex(first)) return WrapNodeVisitor(vd_NodeVisitor(VertexOf(first)));
    return RaiseTypeError(kInvalidArguments);
  }
  if (count == 2) {
    PyObject* storage;
    int choice;
    if (!PyArg_ParseTuple(args, "O!i", &StorageType, &storage, &choice)) return nullptr;
    return WrapNodeVisitor(vd_NodeVisitor(StorageOf(storage), DetachChoiceFrom(choice)));
  }
  return RaiseTypeError(kInvalidArguments);
}

PyObject* vdpy_VertexVisitor(PyObject*, PyObject* args) {
  Py_ssize_t count = PyTuple_GET_SIZE(args);
  PyObject* first = FirstArgument(args);
  PyObject* ignored;
  switch (count) {
    case 0:
      return WrapVertexVisitor(vd_VertexVisitor());
    case 1:
      if (Py_TYPE(first) == &VertexVisitorType)
        return WrapVertexVisitor(VertexVisitorOf(first));
      if (IsStorage(first)) return WrapVertexVisitor(vd_VertexVisitor(StorageOf(first)));
      if (IsNode(first)) return WrapVertexVisitor(vd_VertexVisitor(NodeOf(first)));
      if (IsVertex(first)) return WrapVertexVisitor(vd_VertexVisitor(VertexOf(first)));
      break;
    case 2: {
      PyObject* storage;
      int choice;
      if (!PyArg_ParseTuple(args, "O!i", &StorageType, &storage, &choice)) return nullptr;
      return WrapVertexVisitor(
          vd_VertexVisitor(StorageOf(storage), DetachChoiceFrom(choice)));
    }
    case 3:
      if (IsStorage(first) || IsNode(first)) {
        TextArg name;
        int type;
        if (!PyArg_ParseTuple(args, "OO&i", &ignored, ConvertText, &name, &type))
          return nullptr;
        if (IsStorage(first))
          return WrapVertexVisitor(
              vd_VertexVisitor(StorageOf(first), name.c_str(), VertexTypeFrom(type)));
        return WrapVertexVisitor(
            vd_VertexVisitor(NodeOf(first), name.c_str(), VertexTypeFrom(type)));
      }
      if (IsVertex(first)) {
        int useName, useType;
        if (!PyArg_ParseTuple(args, "Oii", &ignored, &useName, &useType)) return nullptr;
        return WrapVertexVisitor(
            vd_VertexVisitor(VertexOf(first), useName != 0, useType != 0));
      }
      break;
    case 4:
      if (IsStorage(first)) {
        TextArg name;
        int choice, type;
        if (!PyArg_ParseTuple(args, "OiO&i", &ignored, &choice, ConvertText, &name, &type))
          return nullptr;
        return WrapVertexVisitor(vd_VertexVisitor(StorageOf(first), DetachChoiceFrom(choice),
                                                  name.c_str(), VertexTypeFrom(type)));
      }
      if (IsVertex(first)) {
        int useName, useType, method;
        if (!PyArg_ParseTuple(args, "Oiii", &ignored, &useName, &useType, &method))
          return nullptr;
        return WrapVertexVisitor(vd_VertexVisitor(VertexOf(first), useName != 0,
                                                  useType != 0, VisitMethodFrom(method)));
      }
      break;
    default:
      break;
  }
  return RaiseTypeError(kInvalidArguments);
}
