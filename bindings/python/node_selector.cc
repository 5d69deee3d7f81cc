// node_selector.cc: parses vertex selectors for the Node type's methods and
// mapping protocol, and makes the by-rank or by-name core call a selector
// names. Parsing never calls the core.
#include "node_selector.h"

bool ParseSelector(PyObject* key, Selector& selector, bool nthOptional) {
  if (PyLong_Check(key)) {
    selector.byRank = true;
    return IntFromPy(key, selector.rank);
  }
  if (PyUnicode_Check(key)) {
    selector.bareName = true;
    return selector.name.Set(key);
  }
  // Tuple parsing of a non-tuple would be the interpreter's SystemError.
  if (!PyTuple_Check(key)) {
    PyErr_SetString(PyExc_TypeError,
                    "vertex selector must be an int, a str or a (name, nth) tuple");
    return false;
  }
  return PyArg_ParseTuple(key, nthOptional ? "O&|i" : "O&i", ConvertText, &selector.name,
                          &selector.nth) != 0;
}

// The mapping protocol answers with its own texts, not the parser's.
bool ParseKey(PyObject* key, Selector& selector, const char* notFound) {
  if (ParseSelector(key, selector, true)) return true;
  if (PyErr_ExceptionMatches(PyExc_OverflowError) && PyLong_Check(key)) return false;
  PyErr_SetString(vdpyAPIFailure, notFound);
  return false;
}

bool ParseSelectorArgs(PyObject* args, Selector& selector) {
  PyObject* key;
  return PyArg_ParseTuple(args, "O", &key) && ParseSelector(key, selector, false);
}

bool GetSelected(const vd_Node& node, const Selector& selector, vd_Value& value) {
  return selector.Select(
      [&](int rank) { return node.GetVertexByRank(rank, value); },
      [&](const char* name, int nth) { return node.GetNthVertex(name, nth, value); });
}

bool SetSelected(const vd_Node& node, const Selector& selector, const vd_Value& value) {
  return selector.Select(
      [&](int rank) { return node.SetVertexByRank(rank, value); },
      [&](const char* name, int nth) { return node.SetNthVertex(name, nth, value); });
}

bool DetachSelected(const vd_Node& node, const Selector& selector) {
  return selector.Select([&](int rank) { return node.DetachVertexByRank(rank); },
                         [&](const char* name, int nth) { return node.DetachVertex(name, nth); });
}
