// visitor_forms.cc: parses the argument forms of the NodeVisitor and
// VertexVisitor constructors and Set methods by the argument count and the
// exact type of the first argument, and hands each form to the core
// overload it names. Parsing never calls the core.
#include "visitor_forms.h"

namespace {

// The forms both visitors know.
template <typename Visitor>
bool RestartCommon(Visitor& visitor, const VisitorForm& form) {
  // These four kinds are the one-argument forms and (storage, dc). Each reads only form.first and,
  // for the choice form, form.choice, so the other fields may keep their defaults.
  switch (form.kind) {
    case VisitorForm::kStorage:
      return visitor.SetStorage(StorageOf(form.first));
    case VisitorForm::kStorageChoice:
      return visitor.SetStorage(StorageOf(form.first), DetachChoiceFrom(form.choice));
    case VisitorForm::kNode:
      return visitor.SetNode(NodeOf(form.first));
    case VisitorForm::kVertex:
      return visitor.SetVertex(VertexOf(form.first));
    default:
      return false;  // never parsed with this visitor's rules
  }
}

// The constructor twin of RestartCommon: a kind added to one switch must be added to the other. A
// constructor gives no answer, so a refusal by the core does not show here.
template <typename Visitor>
Visitor MakeCommon(const VisitorForm& form) {
  switch (form.kind) {
    case VisitorForm::kStorage:
      return Visitor(StorageOf(form.first));
    case VisitorForm::kStorageChoice:
      return Visitor(StorageOf(form.first), DetachChoiceFrom(form.choice));
    case VisitorForm::kNode:
      return Visitor(NodeOf(form.first));
    case VisitorForm::kVertex:
      return Visitor(VertexOf(form.first));
    default:
      return Visitor();  // never parsed with this visitor's rules
  }
}

}  // namespace

// On kParsed, kind and the fields of that kind are filled and the others keep what they had, so
// callers pass a fresh form. For example, (node, "a", 3) with vertexForms gives kNodeName, name
// "a" and type 3. kNoForm and kOtherCount set no Python error, so the caller must raise one; after
// kError it must not.
FormParse ParseVisitorForm(PyObject* args, FormRules rules, VisitorForm& form) {
  Py_ssize_t count = PyTuple_GET_SIZE(args);
  // PyTuple_GET_ITEM does no bounds check, hence the test of count. An empty tuple leaves first
  // null and falls to the default case, where it is not looked at.
  PyObject* first = count > 0 ? PyTuple_GET_ITEM(args, 0) : nullptr;
  form.first = first;
  // Receives the first argument again, since a format must account for the whole tuple; form.first
  // already holds it.
  PyObject* ignored;
  switch (count) {
    case 1:
      if (IsStorage(first))
        form.kind = VisitorForm::kStorage;
      else if (IsNode(first))
        form.kind = VisitorForm::kNode;
      else if (IsVertex(first))
        form.kind = VisitorForm::kVertex;
      else
        return FormParse::kNoForm;
      return FormParse::kParsed;
    case 2:
      // Only a storage can start a two-argument form, so the parser checks the type itself. A
      // wrong first argument is therefore kError with a TypeError set, not kNoForm as with the
      // other counts.
      if (!PyArg_ParseTuple(args, "O!i", &StorageType, &form.first, &form.choice))
        return FormParse::kError;
      form.kind = VisitorForm::kStorageChoice;
      return FormParse::kParsed;
    case 3:
      // Without vertex forms, three arguments are a count that has no form, so this leaves the
      // switch for kOtherCount instead of blaming the first argument's type.
      if (!rules.vertexForms) break;
      if (IsStorage(first) || IsNode(first)) {
        // The converter leaves the encoded name inside form, so form must live until the core call
        // has read it.
        if (!PyArg_ParseTuple(args, "OO&i", &ignored, ConvertText, &form.name, &form.type))
          return FormParse::kError;
        form.kind = IsStorage(first) ? VisitorForm::kStorageName : VisitorForm::kNodeName;
        return FormParse::kParsed;
      }
      if (IsVertex(first)) {
        if (!PyArg_ParseTuple(args, "Oii", &ignored, &form.useName, &form.useType))
          return FormParse::kError;
        form.kind = VisitorForm::kVertexUse;
        return FormParse::kParsed;
      }
      return FormParse::kNoForm;
    case 4:
      if (!rules.vertexForms) break;
      if (IsStorage(first)) {
        // Both orders fill the same fields, so one kind serves both. With choiceBeforeName,
        // (storage, 1, "a", 3) gives choice 1, name "a" and type 3; without it the same tuple
        // fails, because 1 stands where the text is expected.
        bool parsed = rules.choiceBeforeName
                          ? PyArg_ParseTuple(args, "OiO&i", &ignored, &form.choice, ConvertText,
                                             &form.name, &form.type)
                          : PyArg_ParseTuple(args, "OO&ii", &ignored, ConvertText, &form.name,
                                             &form.type, &form.choice);
        if (!parsed) return FormParse::kError;
        form.kind = VisitorForm::kStorageNameChoice;
        return FormParse::kParsed;
      }
      if (IsVertex(first)) {
        if (!PyArg_ParseTuple(args, "Oiii", &ignored, &form.useName, &form.useType, &form.method))
          return FormParse::kError;
        form.kind = VisitorForm::kVertexUseMethod;
        return FormParse::kParsed;
      }
      return FormParse::kNoForm;
    default:
      break;
  }
  // Reached with no arguments, with five or more, and with three or four when the rules exclude
  // vertex forms.
  return FormParse::kOtherCount;
}

bool RestartVisitor(vd_NodeVisitor& visitor, const VisitorForm& form) {
  return RestartCommon(visitor, form);
}

bool RestartVisitor(vd_VertexVisitor& visitor, const VisitorForm& form) {
  // Null for a form without a name; only the cases whose parse filled the name pass it on.
  const char* name = form.name.c_str();
  switch (form.kind) {
    case VisitorForm::kStorageName:
      return visitor.SetStorage(StorageOf(form.first), name, VertexTypeFrom(form.type));
    case VisitorForm::kNodeName:
      return visitor.SetNode(NodeOf(form.first), name, VertexTypeFrom(form.type));
    case VisitorForm::kVertexUse:
      // The flags were parsed as ints, so any nonzero number counts as true: 2 acts like 1.
      return visitor.SetVertex(VertexOf(form.first), form.useName != 0, form.useType != 0);
    case VisitorForm::kStorageNameChoice:
      // The core's setter takes the detach choice last, while its constructor takes it right after
      // the storage. The argument order here and in MakeVertexVisitor must stay different.
      return visitor.SetStorage(StorageOf(form.first), name, VertexTypeFrom(form.type),
                                DetachChoiceFrom(form.choice));
    case VisitorForm::kVertexUseMethod:
      return visitor.SetVertex(VertexOf(form.first), form.useName != 0, form.useType != 0,
                               VisitMethodFrom(form.method));
    default:
      return RestartCommon(visitor, form);
  }
}

vd_NodeVisitor MakeNodeVisitor(const VisitorForm& form) { return MakeCommon<vd_NodeVisitor>(form); }

// Covers the same kinds as the VertexVisitor overload of RestartVisitor, and the two must be kept
// in step. The four common kinds go to MakeCommon through the default case.
vd_VertexVisitor MakeVertexVisitor(const VisitorForm& form) {
  const char* name = form.name.c_str();
  switch (form.kind) {
    case VisitorForm::kStorageName:
      return vd_VertexVisitor(StorageOf(form.first), name, VertexTypeFrom(form.type));
    case VisitorForm::kNodeName:
      return vd_VertexVisitor(NodeOf(form.first), name, VertexTypeFrom(form.type));
    case VisitorForm::kVertexUse:
      return vd_VertexVisitor(VertexOf(form.first), form.useName != 0, form.useType != 0);
    case VisitorForm::kStorageNameChoice:
      return vd_VertexVisitor(StorageOf(form.first), DetachChoiceFrom(form.choice), name,
                              VertexTypeFrom(form.type));
    case VisitorForm::kVertexUseMethod:
      return vd_VertexVisitor(VertexOf(form.first), form.useName != 0, form.useType != 0,
                              VisitMethodFrom(form.method));
    default:
      return MakeCommon<vd_VertexVisitor>(form);
  }
}
