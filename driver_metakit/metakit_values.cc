// Vertex values and user data of the Metakit driver: recording a vertex's
// name, type and value, typed reads, replacing a value, counting the vertices
// of a node that hold a value, and the user-data integers. Strings and bytes
// handed out belong to the storage. A replacement finishes its row work
// before anything it set off (a detach event, a collection) runs.
#include <stddef.h>
#include <string.h>

#include <new>

#include "metakit_links.h"
#include "vd_metakit_format.h"
#include "vd_metakit_storage.h"

// ---- Recording --------------------------------------------------------------

bool vd_MetakitStorageImpl::DriverDefineVertex(int vertexID, int nameID, vd_VertexType type,
                                               int value) try {
  // Nothing here looks at the value the vertex held before, so a caller that changes a live vertex
  // must release the old value first, as ReplaceValue does. What the row cell means depends on the
  // type: the integer itself for VD_VTINT, a node's row for VD_VTNODE, and otherwise a row of the
  // doubles, strings or bytes view. A cell of 7 is thus the number 7 in an integer vertex, but row
  // 7 of doublesView in a double one.
  c4_RowRef v = verticesView[vertexID];
  vd_mkVertexType(v) = type;
  vd_mkNameID(v) = nameID;
  vd_mkRow(v) = value;
  if (type == VD_VTNODE) {
    // A node value that is not a node in use would leave a link to a free
    // row; the vertex still records it, as it records any stored form.
    if (IsNodeInUse(value)) AddParentLink(value, vd_mkRowIn(nodesView, vd_mkNodeID(v)), vertexID);
  }
  return true;
} catch (const std::bad_alloc&) {
  return OutOfMemory(false);
}

// ---- Reading ----------------------------------------------------------------

bool vd_MetakitStorageImpl::DriverGetVertex(int vertexID, vd_NodeImpl*& node) try {
  // The typed overloads index verticesView without testing vertexID, so it must already name a row
  // of the view. A vertex of another type gives false and leaves the caller's output as it was.
  c4_RowRef v = verticesView[vertexID];
  if (static_cast<int>(vd_mkVertexType(v)) != VD_VTNODE) return false;
  return DriverGetNode(vd_mkRow(v), node);
} catch (const std::bad_alloc&) {
  return OutOfMemory(false);
}

bool vd_MetakitStorageImpl::DriverGetVertex(int vertexID, int& value) try {
  c4_RowRef v = verticesView[vertexID];
  if (static_cast<int>(vd_mkVertexType(v)) != VD_VTINT) return false;
  // An integer has no value row to look up or to find free: the cell is the answer.
  value = vd_mkRow(v);
  return true;
} catch (const std::bad_alloc&) {
  return OutOfMemory(false);
}

bool vd_MetakitStorageImpl::DriverGetVertex(int vertexID, double& value) try {
  c4_RowRef v = verticesView[vertexID];
  if (static_cast<int>(vd_mkVertexType(v)) != VD_VTDOUBLE) return false;
  // The cell is only a row number here; DriverGetDouble refuses it when that row is not in use, so
  // a stale number does not read as a value.
  return DriverGetDouble(vd_mkRow(v), value);
} catch (const std::bad_alloc&) {
  return OutOfMemory(false);
}

bool vd_MetakitStorageImpl::DriverGetVertex(int vertexID, const char*& text) try {
  c4_RowRef v = verticesView[vertexID];
  if (static_cast<int>(vd_mkVertexType(v)) != VD_VTSTRING) return false;
  return DriverGetString(vd_mkRow(v), text);
} catch (const std::bad_alloc&) {
  return OutOfMemory(false);
}

bool vd_MetakitStorageImpl::DriverGetVertex(int vertexID, const void*& bytes, int& length) try {
  c4_RowRef v = verticesView[vertexID];
  if (static_cast<int>(vd_mkVertexType(v)) != VD_VTBINARY) return false;
  return DriverGetBinary(vd_mkRow(v), bytes, length);
} catch (const std::bad_alloc&) {
  return OutOfMemory(false);
}

// Gathers type and value into one new record for callers that don't know the type beforehand. The
// record passes to the caller through value on success only; on failure it is deleted here and
// value stays unset.
bool vd_MetakitStorageImpl::DriverGetVertex(int vertexID, vd_ValueImpl*& value) try {
  // The nothrow form returns null when memory is short, which is answered with a plain false and
  // not through the catch below.
  vd_ValueImpl* record = new (std::nothrow) vd_ValueImpl();
  if (record == nullptr) return false;
  c4_RowRef v = verticesView[vertexID];
  int row = vd_mkRow(v);
  bool ok = false;
  switch (static_cast<int>(vd_mkVertexType(v))) {
    case VD_VTNODE:
      record->nodeValue = nullptr;
      ok = DriverGetNode(row, record->nodeValue);
      break;
    case VD_VTINT:
      record->integerValue = row;
      ok = true;
      break;
    case VD_VTDOUBLE:
      ok = DriverGetDouble(row, record->doubleValue);
      break;
    case VD_VTSTRING:
      ok = DriverGetString(row, record->stringValue);
      break;
    case VD_VTBINARY:
      ok = DriverGetBinary(row, record->bytesValue, record->bytesLength);
      break;
    default:
      // An unknown type leaves ok false, so a vertex with a damaged type cell yields no record.
      break;
  }
  if (!ok) {
    delete record;
    return false;
  }
  record->vertexType = DriverVertexType(vertexID);
  value = record;
  return true;
} catch (const std::bad_alloc&) {
  return OutOfMemory(false);
}

// The stored form of an integer is its value, so this cannot miss, unlike its siblings, which must
// find a row in use.
bool vd_MetakitStorageImpl::DriverGetInt(int stored, int& value) try {
  value = stored;
  return true;
} catch (const std::bad_alloc&) {
  return OutOfMemory(false);
}

bool vd_MetakitStorageImpl::DriverGetDouble(int stored, double& value) try {
  if (!vd_mkIsRowInUse(doublesView, stored)) return false;
  value = vd_mkDouble(doublesView[stored]);
  return true;
} catch (const std::bad_alloc&) {
  return OutOfMemory(false);
}

bool vd_MetakitStorageImpl::DriverGetString(int stored, const char*& text) try {
  if (!vd_mkIsRowInUse(stringsView, stored)) return false;
  text = vd_mkString(stringsView[stored]);
  return true;
} catch (const std::bad_alloc&) {
  return OutOfMemory(false);
}

bool vd_MetakitStorageImpl::DriverGetBinary(int stored, const void*& bytes, int& length) try {
  if (!vd_mkIsRowInUse(bytesView, stored)) return false;
  c4_Bytes cell = vd_mkBytes(bytesView[stored]);
  bytes = cell.Contents();
  length = cell.Size();
  return true;
} catch (const std::bad_alloc&) {
  return OutOfMemory(false);
}

// Hands out the raw row cell whatever the vertex type; the caller must know the type to tell an
// integer from a row number.
bool vd_MetakitStorageImpl::DriverGetVertexRow(int vertexID, int& stored) try {
  if (!IsVertexInUse(vertexID)) return false;
  stored = vd_mkRow(verticesView[vertexID]);
  return true;
} catch (const std::bad_alloc&) {
  return OutOfMemory(false);
}

// Gives the ID of the held node without making a node object, and without testing that the node's
// row is in use.
bool vd_MetakitStorageImpl::DriverGetVertexNodeValue(int vertexID, int& nodeID) try {
  if (!IsVertexInUse(vertexID)) return false;
  c4_RowRef v = verticesView[vertexID];
  if (static_cast<int>(vd_mkVertexType(v)) != VD_VTNODE) return false;
  nodeID = vd_mkRow(v);
  return true;
} catch (const std::bad_alloc&) {
  return OutOfMemory(false);
}

// ---- Replacing --------------------------------------------------------------

int vd_MetakitStorageImpl::ReleaseValueDeferred(int vertexID) {
  // First half of a release: undoes the row work of the old value and returns the node it
  // orphaned, or -1 when there is nothing to follow up. The type and row cells are not rewritten
  // here, so they still name the released value until the caller defines a new one or drops the
  // vertex.
  c4_RowRef v = verticesView[vertexID];
  int row = vd_mkRow(v);
  int type = static_cast<int>(vd_mkVertexType(v));
  if (type == VD_VTNODE) {
    // The order of the tests matters: the node is examined for being orphaned only once this
    // vertex has really been removed as its holder.
    if (RemoveHolder(row, vd_mkNodeID(v), vertexID) == kHolderRemoved && MarkIfOrphaned(row))
      return row;
  } else {
    // Integers come this way too, and for them row is the number itself and not a row of any view.
    ReleaseScalarValue(type, row);
  }
  return -1;
}

// Second half of a release, to be run once the vertex's cells are settled. It takes the result of
// ReleaseValueDeferred as it is, -1 included.
void vd_MetakitStorageImpl::FinishRelease(int orphanID) {
  // The new value may hold the orphan again (a vertex set to the node it
  // held): then it is attached and nothing is reported or collected.
  if (orphanID < 0 || !DriverIsNewlyDetachedNode(orphanID)) return;
  FollowUpOrphan(orphanID, true);
}

// Runs both halves back to back, for a value that is let go with no new one to be recorded in
// between.
void vd_MetakitStorageImpl::ReleaseVertexValue(int vertexID) {
  FinishRelease(ReleaseValueDeferred(vertexID));
}

// Expects value in its stored form, with any new value row already taken, since a double, string
// or byte row is not created here.
bool vd_MetakitStorageImpl::ReplaceValue(int vertexID, vd_VertexType type, int value) {
  // The tail of every setter: what the release reports waits for its end.
  EntryScope entry(this);
  // Must come before DriverDefineVertex, which overwrites the type and row cells that the release
  // reads to find the old value.
  int orphan = ReleaseValueDeferred(vertexID);
  // The name is read back from the vertex and passed in again, so replacing a value keeps the
  // name.
  DriverDefineVertex(vertexID, vd_mkNameID(verticesView[vertexID]), type, value);
  FinishRelease(orphan);
  return true;
}

bool vd_MetakitStorageImpl::DriverSetVertex(int vertexID, int value) try {
  // From integer to integer only the cell changes: no row is released and no link is touched.
  if (static_cast<int>(vd_mkVertexType(verticesView[vertexID])) == VD_VTINT) {
    vd_mkRow(verticesView[vertexID]) = value;
    return true;
  }
  return ReplaceValue(vertexID, VD_VTINT, value);
} catch (const std::bad_alloc&) {
  return OutOfMemory(false);
}

// A new value row is taken before the old value is let go: a value whose row
// cannot be had fails the change and keeps the old one.

bool vd_MetakitStorageImpl::DriverSetVertex(int vertexID, double value) try {
  // The cell is a double's row only if the type test below agrees, which is why the type is tested
  // before row is looked up in doublesView. A double whose row is not in use gets a new row
  // instead of writing into a free one.
  int row = vd_mkRow(verticesView[vertexID]);
  if (static_cast<int>(vd_mkVertexType(verticesView[vertexID])) == VD_VTDOUBLE &&
      IsRowInUse(doublesView, row)) {
    vd_mkDouble(doublesView[row]) = value;
    return true;
  }
  row = DriverAddDouble(value);
  return row >= 0 && ReplaceValue(vertexID, VD_VTDOUBLE, row);
} catch (const std::bad_alloc&) {
  return OutOfMemory(false);
}

bool vd_MetakitStorageImpl::DriverSetVertex(int vertexID, const char* text) try {
  int row = vd_mkRow(verticesView[vertexID]);
  if (static_cast<int>(vd_mkVertexType(verticesView[vertexID])) == VD_VTSTRING &&
      IsRowInUse(stringsView, row)) {
    // Overwriting in place keeps the row number, so neither the vertex nor the free list changes.
    vd_mkString(stringsView[row]) = text;
    return true;
  }
  row = DriverAddString(text);
  return row >= 0 && ReplaceValue(vertexID, VD_VTSTRING, row);
} catch (const std::bad_alloc&) {
  return OutOfMemory(false);
}

bool vd_MetakitStorageImpl::DriverSetVertex(int vertexID, const void* bytes, int length) try {
  int row = vd_mkRow(verticesView[vertexID]);
  if (static_cast<int>(vd_mkVertexType(verticesView[vertexID])) == VD_VTBINARY &&
      IsRowInUse(bytesView, row)) {
    vd_mkBytes(bytesView[row]) = c4_Bytes(bytes, length);
    return true;
  }
  row = DriverAddBinary(bytes, length);
  // A negative row stops here, before ReplaceValue could release the old bytes.
  return row >= 0 && ReplaceValue(vertexID, VD_VTBINARY, row);
} catch (const std::bad_alloc&) {
  return OutOfMemory(false);
}

// Has no shortcut for a vertex that already holds nodeID: the holder link is removed and added
// again. An ID that is not a node in use is recorded without a parent link.
bool vd_MetakitStorageImpl::DriverSetVertexToNode(int vertexID, int nodeID) try {
  return ReplaceValue(vertexID, VD_VTNODE, nodeID);
} catch (const std::bad_alloc&) {
  return OutOfMemory(false);
}

// ---- Counting by value --------------------------------------------------------

bool vd_MetakitStorageImpl::VertexHoldsValue(int vertexID, const vd_Value& value, int nodeValueID) {
  // Types must agree before values are compared, so the integer 2 does not match the double 2.0.
  c4_RowRef v = verticesView[vertexID];
  if (static_cast<int>(vd_mkVertexType(v)) != value.vertexType) return false;
  int row = vd_mkRow(v);
  switch (value.vertexType) {
    case VD_VTNODE:
      // A nodeValueID of -1 stands for a node that cannot be held here and matches no vertex, not
      // even one whose cell reads -1.
      return nodeValueID >= 0 && row == nodeValueID;
    case VD_VTINT:
      return row == value.integerValue;
    case VD_VTDOUBLE: {
      double d;
      // The comparison is exact: no tolerance is applied, and a NaN matches nothing, itself
      // included.
      return DriverGetDouble(row, d) && d == value.doubleValue;
    }
    case VD_VTSTRING: {
      const char* text;
      return value.stringValue != nullptr && DriverGetString(row, text) &&
             strcmp(text, value.stringValue) == 0;
    }
    case VD_VTBINARY: {
      const void* bytes;
      int length;
      // Lengths are compared first, so memcmp stays within both buffers; two empty values match
      // even when the sought pointer is null.
      if (!DriverGetBinary(row, bytes, length) || length != value.bytesLength) return false;
      return length == 0 ||
             (value.bytesValue != nullptr && memcmp(bytes, value.bytesValue, length) == 0);
    }
    default:
      return false;
  }
}

// Answers two questions in one walk of the node's list: the total of matching vertices, or, when
// vertexID is met on the way, that vertex's rank among them.
int vd_MetakitStorageImpl::DriverVertexCountWithValue(int nodeID, int vertexID,
                                                      const vd_Value& value) try {
  // Relies on the value types being numbered without a break from VD_VTNODE to VD_VTBINARY.
  if (value.vertexType < VD_VTNODE || value.vertexType > VD_VTBINARY) return 0;
  int nodeValueID = -1;
  if (value.vertexType == VD_VTNODE) {
    // Only a node of this storage can be held here; a bare ID of another
    // storage's node would match an unrelated node.
    vd_Storage owner;
    // The conversion to the base comes before the cast to a number, because the address of the
    // vd_RefCounter part may differ from that of the whole object.
    const vd_RefCounter* self = this;
    if (value.nodeValue.GetStorage(owner) &&
        owner.GetTemporaryUID() == reinterpret_cast<long>(self))
      nodeValueID = GetNodeID(value.nodeValue);
  }
  int count = 0;
  vd_MetakitChain list(verticesView, vd_mkNext);
  for (int v = list.Step(vd_mkFirstVertex(nodesView[nodeID])); v >= 0; v = list.Next(v)) {
    // The vertex itself is counted without being compared, so it should hold the value. With
    // integers 5, 7, 5 and the value 5, the third vertex gives 1 + 1 = 2; a vertexID of -1 is
    // never met and gives the total, also 2.
    if (v == vertexID) return count + 1;
    if (VertexHoldsValue(v, value, nodeValueID)) ++count;
  }
  return count;
} catch (const std::bad_alloc&) {
  return OutOfMemory(0);
}

// ---- User data --------------------------------------------------------------

bool vd_MetakitStorageImpl::DriverGetNodeUserData(int nodeID, int& value) try {
  // User data is read and written only on rows in use; for a free row or a bad ID the answer is
  // false and value is left alone.
  if (!IsNodeInUse(nodeID)) return false;
  value = vd_mkUserData(nodesView[nodeID]);
  return true;
} catch (const std::bad_alloc&) {
  return OutOfMemory(false);
}

bool vd_MetakitStorageImpl::DriverGetVertexUserData(int vertexID, int& value) try {
  if (!IsVertexInUse(vertexID)) return false;
  value = vd_mkUserData(verticesView[vertexID]);
  return true;
} catch (const std::bad_alloc&) {
  return OutOfMemory(false);
}

bool vd_MetakitStorageImpl::DriverSetNodeUserData(int nodeID, int value) try {
  // Refusing free rows keeps user data from being left in a row that a later allocation hands out.
  if (!IsNodeInUse(nodeID)) return false;
  c4_RowRef n = nodesView[nodeID];
  vd_mkSetCell(vd_mkUserData, n, value);
  return true;
} catch (const std::bad_alloc&) {
  return OutOfMemory(false);
}

bool vd_MetakitStorageImpl::DriverSetVertexUserData(int vertexID, int value) try {
  if (!IsVertexInUse(vertexID)) return false;
  c4_RowRef v = verticesView[vertexID];
  vd_mkSetCell(vd_mkUserData, v, value);
  return true;
} catch (const std::bad_alloc&) {
  return OutOfMemory(false);
}
