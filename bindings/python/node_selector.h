// node_selector.h: the rule by which an int, a str or a (name, nth) tuple
// names one vertex of a node, and the core calls that take such a name.
// Private to the Node type; the interpreter lock must be held, and every
// parse reports failure with a Python error set.
#ifndef VDPY_NODE_SELECTOR_H
#define VDPY_NODE_SELECTOR_H

#include "vdpy_internal.h"

// A vertex named by rank, or by name and occurrence.
struct Selector {
  bool byRank = false;
  int rank = 0;
  TextArg name;
  int nth = 1;
  bool bareName = false;  // a str alone: no nth was given

  // The core overload by rank or by name and nth, whichever this names.
  template <typename ByRank, typename ByName>
  auto Select(ByRank rankCall, ByName nameCall) const {
    return byRank ? rankCall(rank) : nameCall(name.c_str(), nth);
  }
};

// The selector order: an int, then a str, then a (name, nth) tuple, whose
// nth the mapping protocol may leave out.
bool ParseSelector(PyObject* key, Selector& selector, bool nthOptional);
// The mapping protocol's key: where it names no vertex, notFound as an
// APIFailure, except that an int key out of C int range stays an
// OverflowError.
bool ParseKey(PyObject* key, Selector& selector, const char* notFound);
// A method's one selector argument.
bool ParseSelectorArgs(PyObject* args, Selector& selector);

// The core calls a method and the mapping protocol share.
bool GetSelected(const vd_Node& node, const Selector& selector, vd_Value& value);
bool SetSelected(const vd_Node& node, const Selector& selector, const vd_Value& value);
bool DetachSelected(const vd_Node& node, const Selector& selector);

#endif  // VDPY_NODE_SELECTOR_H
