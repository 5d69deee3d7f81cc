// visitor_forms.h: the argument forms a NodeVisitor or VertexVisitor is made
// or restarted from, parsed once and applied to either the core constructor
// or the core setter, so that both read their arguments the same way.
// Private to the module; the interpreter lock must be held.
#ifndef VDPY_VISITOR_FORMS_H
#define VDPY_VISITOR_FORMS_H

#include "vdpy_internal.h"

// One form: the first argument picks the core overload, the rest fill it.
struct VisitorForm {
  enum Kind {
    kStorage,            // (storage)
    kStorageChoice,      // (storage, dc)
    kNode,               // (node)
    kVertex,             // (vertex)
    kStorageName,        // (storage, name, type)
    kNodeName,           // (node, name, type)
    kVertexUse,          // (vertex, useName, useType)
    kStorageNameChoice,  // (storage, name, type, dc) or (storage, dc, name, type)
    kVertexUseMethod,    // (vertex, useName, useType, method)
  };
  Kind kind = kStorage;
  PyObject* first = nullptr;  // borrowed from the argument tuple
  TextArg name;
  int type = 0, choice = 0, useName = 0, useType = 0, method = 0;
};

enum class FormParse {
  kParsed,
  kNoForm,      // a count with forms, but no form starts with this first argument
  kError,       // the parser's error is set
  kOtherCount,  // no form has this many arguments
};

// How the forms of one call read. NodeVisitor knows the one- and two-argument
// forms only; the constructor of VertexVisitor takes the detach choice second
// in its four-argument storage form, the setter last, as the core does.
struct FormRules {
  bool vertexForms;
  bool choiceBeforeName;
};

FormParse ParseVisitorForm(PyObject* args, FormRules rules, VisitorForm& form);

// Apply a parsed form: the core setter's answer, or a new core visitor.
bool RestartVisitor(vd_NodeVisitor& visitor, const VisitorForm& form);
bool RestartVisitor(vd_VertexVisitor& visitor, const VisitorForm& form);
vd_NodeVisitor MakeNodeVisitor(const VisitorForm& form);
vd_VertexVisitor MakeVertexVisitor(const VisitorForm& form);

#endif  // VDPY_VISITOR_FORMS_H
