// visitor_types.cc: the StorageVisitor, NodeVisitor and VertexVisitor types
// and the module functions that make them. One protocol serves all three;
// each kind gives only its core calls and its texts. Each visitor is its own
// Python iterator.
#include <new>

#include "visitor_forms.h"

namespace {

// --- What each kind gives the protocol ---------------------------------------

struct StorageVisits {
  using Object = StorageVisitorObject;
  using Visitor = vd_StorageVisitor;
  using Entity = vd_Storage;
  static PyTypeObject& Type() { return StorageVisitorType; }
  static PyObject* Wrap(const Entity& storage) { return WrapStorage(storage); }
  // All three kinds give Next, Current and CurrentAndAdvance the same shape, a visitor and an
  // entity to fill with a bool result, because Step takes them as plain function pointers. On
  // false there is no entity to wrap.
  static bool Next(Visitor& visitor, Entity& storage) { return visitor.NextStorage(storage); }
  static bool Current(Visitor& visitor, Entity& storage) { return visitor.CurrentStorage(storage); }
  static bool CurrentAndAdvance(Visitor& visitor, Entity& storage) {
    return visitor.CurrentStorageAndAdvance(storage);
  }
  static bool Valid(Visitor&) { return true; }  // the open storages can always be walked
  // Made only empty or as a copy, and never restarted.
  static constexpr bool kHasForms = false;
  static constexpr const char* kNextEnd = "Next: No more storages to visit";
  static constexpr const char* kAdvanceEnd = "CurrentAndAdvance: No more storages to visit";
  static constexpr const char* kNoCurrent = "current: No current storage";
  static constexpr const char* kIterEnd = "next: No more storages to visit";
  static constexpr const char* kNextDoc = "Advance and return the storage.";
  static constexpr const char* kAdvanceDoc = "Return the current storage and advance.";
  static constexpr const char* kCurrentDoc = "the current storage";
  static constexpr const char* kValidDoc = "always 1";
  static constexpr const char* kTypeDoc =
      "The StorageVisitor class enables a program to iterate over all open storages.";
};

struct NodeVisits {
  using Object = NodeVisitorObject;
  using Visitor = vd_NodeVisitor;
  using Entity = vd_Node;
  static PyTypeObject& Type() { return NodeVisitorType; }
  static PyObject* Wrap(const Entity& node) { return WrapNode(node); }
  static bool Next(Visitor& visitor, Entity& node) { return visitor.NextNode(node); }
  static bool Current(Visitor& visitor, Entity& node) { return visitor.CurrentNode(node); }
  static bool CurrentAndAdvance(Visitor& visitor, Entity& node) {
    return visitor.CurrentNodeAndAdvance(node);
  }
  static bool Valid(Visitor& visitor) { return visitor.IsValid(); }
  static constexpr bool kHasForms = true;
  static constexpr FormRules kNewRules = {false, false};
  static constexpr FormRules kSetRules = {false, false};
  // Only a kind with kHasForms needs Make and the two rule sets. StorageVisits has none of them,
  // so shared code may name them only where it is not instantiated for storages.
  static Visitor Make(const VisitorForm& form) { return MakeNodeVisitor(form); }
  static constexpr const char* kNextEnd = "Next: No more nodes to visit";
  static constexpr const char* kAdvanceEnd = "CurrentAndAdvance: No more nodes";
  static constexpr const char* kNoCurrent = "current: No current node";
  static constexpr const char* kIterEnd = "next: No more nodes";
  static constexpr const char* kSetDoc = "Set(storage[, dc] | node | vertex): restart.";
  static constexpr const char* kNextDoc = "Advance and return the node.";
  static constexpr const char* kAdvanceDoc = "Return the current node and advance.";
  static constexpr const char* kCurrentDoc = "the current node";
  static constexpr const char* kValidDoc = "1 while the visitor is usable";
  static constexpr const char* kTypeDoc =
      "The NodeVisitor class enables a program to iterate over all nodes defined in a "
      "storage.";
};

struct VertexVisits {
  using Object = VertexVisitorObject;
  using Visitor = vd_VertexVisitor;
  using Entity = vd_Vertex;
  static PyTypeObject& Type() { return VertexVisitorType; }
  static PyObject* Wrap(const Entity& vertex) { return WrapVertex(vertex); }
  static bool Next(Visitor& visitor, Entity& vertex) { return visitor.NextVertex(vertex); }
  static bool Current(Visitor& visitor, Entity& vertex) { return visitor.CurrentVertex(vertex); }
  static bool CurrentAndAdvance(Visitor& visitor, Entity& vertex) {
    return visitor.CurrentVertexAndAdvance(vertex);
  }
  static bool Valid(Visitor& visitor) { return visitor.IsValid(); }
  static constexpr bool kHasForms = true;
  static constexpr FormRules kNewRules = {true, true};
  // Set parses under other rules than the module function does: the second flag is true in
  // kNewRules and false here. For nodes the two sets are equal.
  static constexpr FormRules kSetRules = {true, false};
  static Visitor Make(const VisitorForm& form) { return MakeVertexVisitor(form); }
  static constexpr const char* kNextEnd = "Next: No more vertices to visit";
  static constexpr const char* kAdvanceEnd = "CurrentAndAdvance: No more vertices to visit";
  static constexpr const char* kNoCurrent = "current: No current vertex";
  static constexpr const char* kIterEnd = "next: No more vertices to visit";
  static constexpr const char* kSetDoc = "Set(...): restart the visitor.";
  static constexpr const char* kNextDoc = "Advance and return the vertex.";
  static constexpr const char* kAdvanceDoc = "Return the current vertex and advance.";
  static constexpr const char* kCurrentDoc = "the current vertex";
  static constexpr const char* kValidDoc = "1 while the visitor is usable";
  static constexpr const char* kTypeDoc =
      "The VertexVisitor class enables a program to iterate over a collection of "
      "vertices selected from a storage.";
};

// --- The protocol --------------------------------------------------------------

template <typename Visits>
typename Visits::Visitor& VisitorOf(PyObject* self) {
  // The cast checks nothing: self must already be known to be this kind's object. Python ensures
  // that for the methods and getters of the type, and NewVisitor compares the type before it calls
  // this.
  return reinterpret_cast<typename Visits::Object*>(self)->visitor;
}

template <typename Visits>
PyObject* WrapVisitor(const typename Visits::Visitor& visitor) {
  auto* object = PyObject_New(typename Visits::Object, &Visits::Type());
  if (!object) return nullptr;
  // PyObject_New sets up only the Python header and leaves the visitor's bytes raw, so the copy is
  // constructed in place; an assignment would treat those bytes as a live visitor. Visitor_Dealloc
  // makes the matching destructor call.
  new (&object->visitor) typename Visits::Visitor(visitor);
  return reinterpret_cast<PyObject*>(object);
}

// One step of the walk: the entity a core call fills, or the error it lacks.
template <typename Visits>
PyObject* Step(PyObject* self, bool (*call)(typename Visits::Visitor&, typename Visits::Entity&),
               PyObject* error, const char* whyNone) {
  // The local entity is a handle that lets go on return, after Wrap has built its Python object
  // from it.
  typename Visits::Entity entity;
  if (!call(VisitorOf<Visits>(self), entity)) {
    PyErr_SetString(error, whyNone);
    return nullptr;
  }
  return Visits::Wrap(entity);
}

template <typename Visits>
PyObject* Visitor_Next(PyObject* self, PyObject*) {
  // Running out is an API failure here but StopIteration in Visitor_IterNext. A finished node
  // visitor thus answers Next() with "Next: No more nodes to visit", while a for loop over it just
  // ends.
  return Step<Visits>(self, Visits::Next, vdpyAPIFailure, Visits::kNextEnd);
}

template <typename Visits>
PyObject* Visitor_CurrentAndAdvance(PyObject* self, PyObject*) {
  return Step<Visits>(self, Visits::CurrentAndAdvance, vdpyAPIFailure, Visits::kAdvanceEnd);
}

template <typename Visits>
PyObject* Visitor_GetCurrent(PyObject* self, void*) {
  // With no current entity the attribute raises vdpyAPIFailure instead of giving None.
  return Step<Visits>(self, Visits::Current, vdpyAPIFailure, Visits::kNoCurrent);
}

template <typename Visits>
PyObject* Visitor_IterNext(PyObject* self) {
  // The loop takes the current entity before it moves on. By the help texts, a visitor standing on
  // A of A, B, C yields A, B, C this way, while stepping with Next would start at B.
  return Step<Visits>(self, Visits::CurrentAndAdvance, PyExc_StopIteration, Visits::kIterEnd);
}

template <typename Visits>
PyObject* Visitor_GetDone(PyObject* self, void*) {
  // The answer is the integer 1 or 0, not a Python bool. Iteration does not consult it; a loop
  // ends when CurrentAndAdvance returns false.
  return PyLong_FromLong(VisitorOf<Visits>(self).IsDone() ? 1 : 0);
}

template <typename Visits>
PyObject* Visitor_GetValid(PyObject* self, void*) {
  return PyLong_FromLong(Visits::Valid(VisitorOf<Visits>(self)) ? 1 : 0);
}

// A refused form and a count with no form are both the core refusing.
template <typename Visits>
PyObject* Visitor_Set(PyObject* self, PyObject* args) {
  VisitorForm form;
  // Parsing comes before the visitor is touched, so arguments that give no form leave the walk
  // where it was. On kError the null return relies on the parser having set the Python exception.
  switch (ParseVisitorForm(args, Visits::kSetRules, form)) {
    case FormParse::kParsed:
      break;
    case FormParse::kNoForm:
      return RaiseTypeError(kInvalidArguments);
    case FormParse::kError:
      return nullptr;
    case FormParse::kOtherCount:
      return RaiseAPIFailure("Set: Cannot set visitor");
  }
  // The result is kept rather than tested at once, because the callback cleanup must run whether
  // or not the restart succeeded.
  bool restarted = RestartVisitor(VisitorOf<Visits>(self), form);
  // The storage the visitor walked may have closed as it let it go.
  ForgetCallbacksOfClosedStorages();
  if (!restarted) return RaiseAPIFailure("Set: Cannot set visitor");
  Py_RETURN_NONE;
}

// A form the core refuses still makes a visitor, done at once: a core
// constructor cannot fail.
template <typename Visits>
PyObject* NewVisitor(PyObject* args) {
  Py_ssize_t count = PyTuple_GET_SIZE(args);
  // This test must come first: PyTuple_GET_ITEM does no bounds check, so item 0 may be read only
  // when there is one.
  if (count == 0) return WrapVisitor<Visits>(typename Visits::Visitor());
  PyObject* first = PyTuple_GET_ITEM(args, 0);
  // Only the exact type counts as a copy. The new object gets its own visitor, copied from the
  // argument's. Another kind of visitor goes on to the form parser, or, for StorageVisitor,
  // straight to the TypeError.
  if (count == 1 && Py_TYPE(first) == &Visits::Type())
    return WrapVisitor<Visits>(VisitorOf<Visits>(first));
  // This has to be if constexpr: for storages the branch is discarded, and a plain if would not
  // compile without kNewRules and Make.
  if constexpr (Visits::kHasForms) {
    VisitorForm form;
    switch (ParseVisitorForm(args, Visits::kNewRules, form)) {
      case FormParse::kParsed:
        return WrapVisitor<Visits>(Visits::Make(form));
      case FormParse::kError:
        return nullptr;
      // Both kNoForm and kOtherCount end in the TypeError below, whereas Set reports a wrong count
      // as an API failure.
      default:
        break;
    }
  }
  return RaiseTypeError(kInvalidArguments);
}

// A visitor may hold a storage's last handle: a storage that closes with it
// ends the module's holds on its callables.
template <typename Visits>
void Visitor_Dealloc(PyObject* self) {
  using Visitor = typename Visits::Visitor;
  // The visitor was built by placement new, so nothing else destroys it. This must come before
  // tp_free, which only gives back the memory, and before the callback cleanup, which can find a
  // storage closed only once the visitor's handles are gone.
  VisitorOf<Visits>(self).~Visitor();
  Py_TYPE(self)->tp_free(self);
  ForgetCallbacksOfClosedStorages();
}

template <typename Visits>
bool ReadyVisitorType(const char* name) {
  // The type keeps pointers to these tables, so they must be static; each instantiation has its
  // own pair. Four slots hold at most three entries and the zeroed one that ends the table.
  // Storages have no Set, so Next lands in slot 0 there and two slots stay zero.
  static PyMethodDef methods[4] = {};
  static PyGetSetDef getsets[4] = {};
  int method = 0;
  if constexpr (Visits::kHasForms)
    methods[method++] = {"Set", Visitor_Set<Visits>, METH_VARARGS, Visits::kSetDoc};
  methods[method++] = {"Next", Visitor_Next<Visits>, METH_NOARGS, Visits::kNextDoc};
  methods[method++] = {"CurrentAndAdvance", Visitor_CurrentAndAdvance<Visits>, METH_NOARGS,
                       Visits::kAdvanceDoc};
  // The null setters make all three attributes read-only.
  getsets[0] = {"current", Visitor_GetCurrent<Visits>, nullptr, Visits::kCurrentDoc, nullptr};
  getsets[1] = {"done", Visitor_GetDone<Visits>, nullptr, "1 when the walk is over", nullptr};
  getsets[2] = {"valid", Visitor_GetValid<Visits>, nullptr, Visits::kValidDoc, nullptr};

  PyTypeObject& type = Visits::Type();
  InitTypeRecord(type, name, sizeof(typename Visits::Object), Visitor_Dealloc<Visits>,
                 Visits::kTypeDoc);
  // The visitor returns itself as iterator, so loops share its one position: a loop left early is
  // resumed by the next, and nested loops over one visitor consume the same walk.
  type.tp_iter = PyObject_SelfIter;
  type.tp_iternext = Visitor_IterNext<Visits>;
  type.tp_methods = methods;
  type.tp_getset = getsets;
  // PyType_Ready builds the type's dictionary from the method and getset tables, so every slot
  // must be filled before it. It returns 0 on success and -1 with an exception set.
  return PyType_Ready(&type) == 0;
}

}  // namespace

// The three records are only zeroed here and become usable through ReadyVisitorTypes. Their
// addresses identify the kinds, as in NewVisitor's type comparison.
PyTypeObject StorageVisitorType = {};
PyTypeObject NodeVisitorType = {};
PyTypeObject VertexVisitorType = {};

// Must succeed before any visitor is wrapped. The chain stops at the first failure, leaving the
// later types unready and that failure's Python exception in place.
bool ReadyVisitorTypes() {
  return ReadyVisitorType<StorageVisits>("StorageVisitor") &&
         ReadyVisitorType<NodeVisits>("NodeVisitor") &&
         ReadyVisitorType<VertexVisits>("VertexVisitor");
}

PyObject* WrapStorageVisitor(const vd_StorageVisitor& visitor) {
  return WrapVisitor<StorageVisits>(visitor);
}

PyObject* WrapNodeVisitor(const vd_NodeVisitor& visitor) {
  return WrapVisitor<NodeVisits>(visitor);
}

PyObject* WrapVertexVisitor(const vd_VertexVisitor& visitor) {
  return WrapVisitor<VertexVisits>(visitor);
}

PyObject* vdpy_StorageVisitor(PyObject*, PyObject* args) { return NewVisitor<StorageVisits>(args); }

PyObject* vdpy_NodeVisitor(PyObject*, PyObject* args) { return NewVisitor<NodeVisits>(args); }

PyObject* vdpy_VertexVisitor(PyObject*, PyObject* args) { return NewVisitor<VertexVisits>(args); }
