// value.cc: the two value records and the copy from the driver's record into
// a program's. Neither record owns texts or bytes; they stay the storage's.
#include "vandrel_impl.h"

vd_Value::vd_Value() : vertexType(VD_VTUNKNOWN) {
  bytesLength = 0;
  bytesValue = nullptr;  // the byte pair spans the whole union
}

vd_ValueImpl::vd_ValueImpl() : vertexType(VD_VTUNKNOWN) {
  bytesLength = 0;
  bytesValue = nullptr;
}

bool vd_ValueImpl::CopyTo(vd_Value& value) const {
  switch (vertexType) {
    case VD_VTNODE:
      value.nodeValue = vd_Node(nodeValue);
      break;
    case VD_VTINT:
      value.integerValue = integerValue;
      break;
    case VD_VTDOUBLE:
      value.doubleValue = doubleValue;
      break;
    case VD_VTSTRING:
      value.stringValue = stringValue;
      break;
    case VD_VTBINARY:
      value.bytesLength = bytesLength;
      value.bytesValue = bytesValue;
      break;
    default:
      return false;
  }
  value.vertexType = vertexType;
  return true;
}

bool vd_ValueImpl::CopyAndDelete(vd_ValueImpl* record, vd_Value& value) {
  if (!record) return false;
  bool copied = record->CopyTo(value);
  delete record;
  return copied;
}
