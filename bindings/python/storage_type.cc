// storage_type.cc: the Storage type, the vdpy.Storage function that opens
// storages, and the one trampoline through which the core's event callbacks
// reach Python callables. The module holds exactly one reference per
// registration the core keeps, and drops it only when the registration is
// deleted or the core tells that its storage has closed: the core may call a
// registered callable as long as its storage is open, even when destroyed.
#include <algorithm>
#include <set>
#include <tuple>
#include <vector>

#include "vd_storage_close.h"
#include "vdpy_internal.h"

namespace {

// --- Callback registrations -------------------------------------------------

// (storage object's identity, event code, callable): the core's key with the
// storage added. The core collapses repeated declarations and answers true
// for deleting what was never declared, so counting calls would not do.
using Registration = std::tuple<long, int, PyObject*>;
std::set<Registration> registrations;

// Every Storage object alive, for the exit hook: the storages it can reach
// where the walk over open storages cannot (the walk ends at the first
// storage that is not valid).
std::set<const StorageObject*> liveStorageObjects;

// The storages the core said have closed since the module last looked: their
// registrations are gone in the core, and their identities may be given to
// new storages. Noted inside the core's call, acted on once it has returned.
std::vector<long> closedStorages;

void NoteStorageClosed(long storageUID) {
  try {
    closedStorages.push_back(storageUID);
  } catch (...) {
    // Out of memory: the holds stay, which only keeps the callables alive.
  }
}

void PyCallbackTrampoline(void* clientData, const vd_RefCount& subject, void*) {
  PyObject* callable = static_cast<PyObject*>(clientData);
  // The callable may delete its own registration while it runs.
  Py_INCREF(callable);
  PyObject *pendingType, *pendingValue, *pendingTraceback;
  PyErr_Fetch(&pendingType, &pendingValue, &pendingTraceback);

  PyObject* argument;
  vd_Storage storage(subject);
  vd_Node node(subject);
  vd_Vertex vertex(subject);
  if (storage.RefCount() >= 0) {
    // Only the firing holds a storage that is closing (its last handle went
    // and a commit at close reports the change): a handle to it would keep
    // a storage open that its program let go, so the callable gets an empty
    // Storage object instead.
    argument = storage.RefCount() > 2 ? WrapStorage(storage) : WrapStorage();
  } else if (node.RefCount() >= 0) {
    argument = WrapNode(node);
  } else if (vertex.RefCount() >= 0) {
    argument = WrapVertex(vertex);
  } else {
    argument = Py_None;
    Py_INCREF(argument);
  }
  PyObject* result = argument ? PyObject_CallOneArg(callable, argument) : nullptr;
  // Nothing can carry the error back to the core operation that fired.
  if (!result) PyErr_WriteUnraisable(callable);
  Py_XDECREF(result);
  Py_XDECREF(argument);
  Py_DECREF(callable);
  PyErr_Restore(pendingType, pendingValue, pendingTraceback);
}

// --- vdpy.Storage -------------------------------------------------------------

PyObject* StorageFromName(PyObject* nameObject, PyObject* driverObject, PyObject* stateObject) {
  TextArg name, driver;
  if (!name.Set(nameObject)) return nullptr;
  if (driverObject && !driver.Set(driverObject)) return nullptr;
  if (!stateObject) {
    return WrapStorage(vd_Storage(name.c_str(), driverObject ? driver.c_str() : VD_METAKIT));
  }
  int state;
  if (!IntFromPy(stateObject, state)) return nullptr;
  return WrapStorage(vd_Storage(name.c_str(), driver.c_str(), state));
}

// --- Methods --------------------------------------------------------------

const vd_Storage& Handle(PyObject* self) { return StorageOf(self); }

PyObject* Storage_Commit(PyObject* self, PyObject*) {
  if (!Handle(self).Commit()) return RaiseAPIFailure("Commit: Operation failed");
  Py_RETURN_NONE;
}

PyObject* Storage_CopyTo(PyObject* self, PyObject* args) {
  PyObject* target;
  int commit = 0;
  if (!PyArg_ParseTuple(args, "O!|i", &StorageType, &target, &commit)) return nullptr;
  if (!Handle(self).CopyTo(StorageOf(target), commit != 0))
    return RaiseAPIFailure("CopyTo: Operation failed");
  Py_RETURN_NONE;
}

PyObject* Storage_Delete(PyObject* self, PyObject*) {
  vd_Storage& handle = reinterpret_cast<StorageObject*>(self)->handle;
  ReleaseTransientIfLast(handle);
  bool ok = handle.Delete();
  ForgetCallbacksOfClosedStorages();
  if (!ok) return RaiseAPIFailure("Delete: Cannot delete storage");
  Py_RETURN_NONE;
}

PyObject* Storage_MarkUnstable(PyObject* self, PyObject*) {
  Handle(self).MarkUnstable();
  Py_RETURN_NONE;
}

PyObject* Storage_DoGC(PyObject* self, PyObject*) {
  Handle(self).DoGC();
  Py_RETURN_NONE;
}

PyObject* Storage_NeedsGC(PyObject* self, PyObject*) {
  return PyLong_FromLong(Handle(self).NeedsGC() ? 1 : 0);
}

PyObject* Storage_CreateDetachedNode(PyObject* self, PyObject*) {
  vd_Node node;
  if (!Handle(self).CreateDetachedNode(node))
    return RaiseAPIFailure("CreateDetachedNode: Creation failed");
  return WrapNode(node);
}

PyObject* Storage_CreateDetachedVertex(PyObject* self, PyObject* args) {
  TextArg name;
  PyObject* value;
  if (!PyArg_ParseTuple(args, "O&O", ConvertText, &name, &value)) return nullptr;
  const vd_Storage& storage = Handle(self);
  vd_Vertex vertex;
  bool made;
  int number = 0;
  if (PyLong_CheckExact(value) && FitsInt(value, number)) {
    made = storage.CreateDetachedVertex(name.c_str(), number, vertex);
  } else if (PyFloat_CheckExact(value)) {
    made = storage.CreateDetachedVertex(name.c_str(), PyFloat_AS_DOUBLE(value), vertex);
  } else if (PyUnicode_CheckExact(value)) {
    PyObject* encoded = PyUnicode_AsEncodedString(value, "utf-8", "surrogateescape");
    if (!encoded) return nullptr;
    made = storage.CreateDetachedVertex(
        name.c_str(), static_cast<const char*>(PyBytes_AS_STRING(encoded)), vertex);
    Py_DECREF(encoded);
  } else if (IsNode(value)) {
    made = storage.CreateDetachedVertex(name.c_str(), NodeOf(value), vertex);
  } else {
    PyObject* bytes = MarshalOther(value);
    if (!bytes) return nullptr;
    made = storage.CreateDetachedVertex(name.c_str(),
                                        static_cast<const void*>(PyBytes_AS_STRING(bytes)),
                                        static_cast<int>(PyBytes_GET_SIZE(bytes)), vertex);
    Py_DECREF(bytes);
  }
  if (!made) return RaiseAPIFailure("CreateDetachedVertex: Creation failed");
  return WrapVertex(vertex);
}

PyObject* Storage_GetNodeFromID(PyObject* self, PyObject* args) {
  int id, storagePart;
  if (!PyArg_ParseTuple(args, "(ii)", &id, &storagePart)) return nullptr;
  vd_Node node;
  if (!Handle(self).GetNodeFromID(vd_NodeUniqueID(id, storagePart), node))
    return RaiseAPIFailure("NodeFromId: Unknown id");
  return WrapNode(node);
}

PyObject* Storage_GetVertexFromID(PyObject* self, PyObject* args) {
  int id, storagePart;
  if (!PyArg_ParseTuple(args, "(ii)", &id, &storagePart)) return nullptr;
  vd_Vertex vertex;
  if (!Handle(self).GetVertexFromID(vd_VertexUniqueID(id, storagePart), vertex))
    return RaiseAPIFailure("VertexFromId: Unknown id");
  return WrapVertex(vertex);
}

PyObject* Storage_GetStatistic(PyObject* self, PyObject* args) {
  int space, statistic;
  if (!PyArg_ParseTuple(args, "ii", &space, &statistic)) return nullptr;
  // Outside the enums no core call is defined; the core would refuse anyway.
  int value = 0;
  if (space < VD_SPNODE || space > VD_SPBINARY || statistic < VD_SSUSED || statistic > VD_SSLAST ||
      !Handle(self).GetStatistic(static_cast<vd_Space>(space), static_cast<vd_SpaceStat>(statistic),
                                 value))
    return RaiseAPIFailure("GetStatistic: Operation failed");
  return PyLong_FromLong(value);
}

PyObject* Storage_DeclareCallback(PyObject* self, PyObject* args) {
  int code;
  PyObject* callable;
  if (!PyArg_ParseTuple(args, "iO", &code, &callable)) return nullptr;
  if (!PyCallable_Check(callable)) return RaiseTypeError("Second argument must be a callable");
  // A closed storage's entries go first: this storage may have its identity.
  ForgetCallbacksOfClosedStorages();
  const vd_Storage& storage = Handle(self);
  if (!storage.DeclareCallback(code, PyCallbackTrampoline, callable))
    return RaiseAPIFailure("DeclareCallback: Operation failed");
  if (registrations.insert(Registration(storage.GetTemporaryUID(), code, callable)).second)
    Py_INCREF(callable);
  Py_RETURN_NONE;
}

PyObject* Storage_DeleteCallback(PyObject* self, PyObject* args) {
  int code;
  PyObject* callable;
  if (!PyArg_ParseTuple(args, "iO", &code, &callable)) return nullptr;
  if (!PyCallable_Check(callable)) return RaiseTypeError("Second argument must be a callable");
  ForgetCallbacksOfClosedStorages();
  const vd_Storage& storage = Handle(self);
  if (!storage.DeleteCallback(code, PyCallbackTrampoline, callable))
    return RaiseAPIFailure("DeclareCallback: Operation failed");
  if (registrations.erase(Registration(storage.GetTemporaryUID(), code, callable)))
    Py_DECREF(callable);
  Py_RETURN_NONE;
}

PyObject* Storage_CauseEvent(PyObject* self, PyObject* args) {
  int code;
  PyObject* subject;
  if (!PyArg_ParseTuple(args, "iO", &code, &subject)) return nullptr;
  const vd_RefCount* handle = HandleOf(subject);
  if (!handle) return RaiseTypeError("Second argument must be one of storage/vertex/node");
  if (!Handle(self).CauseEvent(code, *handle, nullptr))
    return RaiseAPIFailure("Failed: CauseEvent");
  Py_RETURN_NONE;
}

PyMethodDef storageMethods[] = {
    {"Commit", Storage_Commit, METH_NOARGS, "Commit the storage's changes."},
    {"CopyTo", Storage_CopyTo, METH_VARARGS,
     "CopyTo(storage[, commit]): copy this storage's graph onto another."},
    {"Delete", Storage_Delete, METH_NOARGS, "Destroy the storage and its file."},
    {"MarkUnstable", Storage_MarkUnstable, METH_NOARGS, "Mark the storage modified."},
    {"DoGC", Storage_DoGC, METH_NOARGS, "Collect unreachable nodes and vertices."},
    {"NeedsGC", Storage_NeedsGC, METH_NOARGS, "1 when a collection is due."},
    {"CreateDetachedNode", Storage_CreateDetachedNode, METH_NOARGS,
     "A new node that no vertex holds."},
    {"CreateDetachedVertex", Storage_CreateDetachedVertex, METH_VARARGS,
     "CreateDetachedVertex(name, value): a new vertex of no node."},
    {"GetNodeFromID", Storage_GetNodeFromID, METH_VARARGS,
     "GetNodeFromID((id, sp)): the node of a Node.uid."},
    {"GetVertexFromID", Storage_GetVertexFromID, METH_VARARGS,
     "GetVertexFromID((id, sp)): the vertex of a Vertex.uid."},
    {"GetStatistic", Storage_GetStatistic, METH_VARARGS,
     "GetStatistic(space, statistic): an allocation statistic."},
    {"DeclareCallback", Storage_DeclareCallback, METH_VARARGS,
     "DeclareCallback(code, callable): call callable(subject) on each event."},
    {"DeleteCallback", Storage_DeleteCallback, METH_VARARGS,
     "DeleteCallback(code, callable): end a registration."},
    {"CauseEvent", Storage_CauseEvent, METH_VARARGS,
     "CauseEvent(code, subject): fire a user-defined event."},
    {nullptr, nullptr, 0, nullptr}};

// --- Attributes -----------------------------------------------------------

PyObject* Storage_GetName(PyObject* self, void*) {
  return TextToPy(Handle(self).GetName(), "Invalid storage.");
}

PyObject* Storage_GetDriver(PyObject* self, void*) {
  return TextToPy(Handle(self).GetDriver(), "Invalid storage.");
}

PyObject* Storage_GetState(PyObject* self, void*) {
  return PyLong_FromLong(Handle(self).GetState());
}

int Storage_SetState(PyObject* self, PyObject* value, void*) {
  if (!value || !PyLong_Check(value)) return RaiseTypeErrorInt(kInvalidArguments);
  int state;
  if (!IntFromPy(value, state)) return -1;
  if (Handle(self).SetState(state) == -1) return RaiseAPIFailureInt("state: Setting state failed");
  return 0;
}

PyObject* Storage_GetStable(PyObject* self, void*) {
  return PyLong_FromLong(Handle(self).IsStable() ? 1 : 0);
}

PyObject* Storage_GetRoot(PyObject* self, void*) {
  vd_Node root;
  if (!Handle(self).GetRootNode(root)) return RaiseAPIFailure("Root: Root node not set");
  return WrapNode(root);
}

int Storage_SetRoot(PyObject* self, PyObject* value, void*) {
  if (!value || !IsNode(value)) return RaiseTypeErrorInt(kInvalidArguments);
  if (!Handle(self).SetRootNode(NodeOf(value)))
    return RaiseAPIFailureInt("Root: Setting node failed");
  return 0;
}

PyGetSetDef storageGetSets[] = {
    {"name", Storage_GetName, nullptr, "the storage's name", nullptr},
    {"driver", Storage_GetDriver, nullptr, "the storage's driver name", nullptr},
    {"state", Storage_GetState, Storage_SetState, "the state mask", nullptr},
    {"stable", Storage_GetStable, nullptr, "1 when nothing is uncommitted", nullptr},
    {"root", Storage_GetRoot, Storage_SetRoot, "the root node", nullptr},
    VDPY_SHARED_GETSETS("transientUserData: Canot set value"),
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

// --- Slots ----------------------------------------------------------------

void Storage_Dealloc(PyObject* self) {
  vd_Storage& handle = reinterpret_cast<StorageObject*>(self)->handle;
  ReleaseTransientIfLast(handle);
  liveStorageObjects.erase(reinterpret_cast<StorageObject*>(self));
  handle.~vd_Storage();  // may close the storage, firing its callbacks
  Py_TYPE(self)->tp_free(self);
  ForgetCallbacksOfClosedStorages();
}

PyObject* Storage_Iter(PyObject* self) { return WrapVertexVisitor(vd_VertexVisitor(Handle(self))); }

}  // namespace

void ForgetCallbacksOfClosedStorages() {
  if (closedStorages.empty()) return;
  std::vector<long> closed;
  closed.swap(closedStorages);
  std::vector<PyObject*> released;
  for (auto it = registrations.begin(); it != registrations.end();) {
    if (std::find(closed.begin(), closed.end(), std::get<0>(*it)) == closed.end()) {
      ++it;
    } else {
      released.push_back(std::get<2>(*it));
      it = registrations.erase(it);
    }
  }
  // Dropping a callable may run Python code that declares or deletes.
  for (PyObject* callable : released) Py_DECREF(callable);
}

namespace {

// At interpreter exit: a callable held here may hold, through its globals,
// the only reference to a Storage object; the module's hold, which the
// interpreter's collector cannot see, would then keep that storage from
// ever closing and committing. Ending the registrations first lets it close.
// A registration the module cannot end (its storage is destroyed, or out of
// the module's sight) keeps its callable: the core may still call it.
PyObject* ForgetAllCallbacks(PyObject*, PyObject*) {
  std::vector<vd_Storage> reachable;
  for (const StorageObject* object : liveStorageObjects)
    if (object->handle.IsValid()) reachable.push_back(object->handle);
  {
    vd_StorageVisitor visitor;
    vd_Storage each;
    while (visitor.CurrentStorageAndAdvance(each)) reachable.push_back(each);
  }
  std::vector<PyObject*> released;
  for (auto it = registrations.begin(); it != registrations.end();) {
    bool ended = false;
    for (const vd_Storage& storage : reachable) {
      if (storage.GetTemporaryUID() != std::get<0>(*it)) continue;
      ended = storage.DeleteCallback(std::get<1>(*it), PyCallbackTrampoline, std::get<2>(*it));
      break;
    }
    if (ended) {
      released.push_back(std::get<2>(*it));
      it = registrations.erase(it);
    } else {
      ++it;
    }
  }
  reachable.clear();  // may close storages, whose callables are still held
  for (PyObject* callable : released) Py_DECREF(callable);
  Py_RETURN_NONE;
}

PyMethodDef forgetAllCallbacks = {"forget_callbacks", ForgetAllCallbacks, METH_NOARGS, nullptr};

}  // namespace

bool RegisterExitHook() {
  vd_SetStorageClosedListener(NoteStorageClosed);
  PyObject* hook = PyCFunction_New(&forgetAllCallbacks, nullptr);
  if (!hook) return false;
  PyObject* atexit = PyImport_ImportModule("atexit");
  PyObject* result = atexit ? PyObject_CallMethod(atexit, "register", "O", hook) : nullptr;
  Py_XDECREF(atexit);
  Py_DECREF(hook);
  Py_XDECREF(result);
  return result != nullptr;
}

PyTypeObject StorageType = {};

bool ReadyStorageType() {
  InitTypeRecord(StorageType, "Storage", sizeof(StorageObject), Storage_Dealloc,
                 "Storage class provides persistent storage of nodes and vertices.");
  StorageType.tp_iter = Storage_Iter;
  StorageType.tp_methods = storageMethods;
  StorageType.tp_getset = storageGetSets;
  return PyType_Ready(&StorageType) == 0;
}

PyObject* WrapStorage(const vd_Storage& storage) {
  PyObject* object = WrapHandle<StorageObject>(StorageType, storage);
  if (object) liveStorageObjects.insert(reinterpret_cast<StorageObject*>(object));
  return object;
}

PyObject* vdpy_Storage(PyObject*, PyObject* args) {
  Py_ssize_t count = PyTuple_GET_SIZE(args);
  PyObject* first = count > 0 ? PyTuple_GET_ITEM(args, 0) : nullptr;
  PyObject* second = count > 1 ? PyTuple_GET_ITEM(args, 1) : nullptr;
  PyObject* third = count > 2 ? PyTuple_GET_ITEM(args, 2) : nullptr;
  switch (count) {
    case 0:
      return WrapStorage();
    case 1:
      if (PyUnicode_Check(first)) return StorageFromName(first, nullptr, nullptr);
      if (IsStorage(first)) return WrapStorage(StorageOf(first));
      break;
    case 2:
      if (PyUnicode_Check(first) && PyUnicode_Check(second))
        return StorageFromName(first, second, nullptr);
      break;
    case 3:
      if (PyUnicode_Check(first) && PyUnicode_Check(second) && PyLong_Check(third))
        return StorageFromName(first, second, third);
      break;
    default:
      break;
  }
  return RaiseTypeError(kInvalidArguments);
}
