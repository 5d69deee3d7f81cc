// node_read.cc: the read-only node operations: values, types, names and ranks
// of vertices named by name or rank, vertex objects, and counts. None needs a
// permission, marks the storage, stamps or fires; name lookups never create a
// name record. Objects handed out are borrowed; a vd_ValueImpl is the caller's.
#include "internal/node_internal.h"
#include "vandrel_impl.h"

namespace {

// Passes the caller's out-parameters straight to the driver, so their types alone choose the
// DriverGetVertex overload: an int& picks the integer read, a bytes and length pair the binary
// one. Callers pass both the storage and the looked-up ID as arguments, so the lookup has already
// run when this check is made. A null storage or a negative ID, which is how a lookup reports a
// miss, gives false and leaves the outputs untouched.
template <class... Out>
bool ReadVertex(vd_StorageImpl* s, int vertexID, Out&... out) {
  return s && vertexID >= 0 && s->DriverGetVertex(vertexID, out...);
}

// A value of that type into a record the caller holds; read(out...) reads
// it into the fields of the type. False for a type outside the five.
template <class Read>
bool ReadByType(int type, vd_ValueImpl& record, const Read& read) {
  bool ok = false;
  switch (type) {
    case VD_VTNODE:
      record.nodeValue = nullptr;
      ok = read(record.nodeValue);
      break;
    case VD_VTINT:
      ok = read(record.integerValue);
      break;
    case VD_VTDOUBLE:
      ok = read(record.doubleValue);
      break;
    case VD_VTSTRING:
      ok = read(record.stringValue);
      break;
    case VD_VTBINARY:
      ok = read(record.bytesValue, record.bytesLength);
      break;
    default:
      break;
  }
  if (ok) record.vertexType = static_cast<vd_VertexType>(type);
  return ok;
}

// A vertex's value by the typed reads: what the driver's record-making read
// gives, without a record on the heap for every vertex a walk reads.
bool ReadVertexInto(vd_StorageImpl* s, int vertexID, vd_ValueImpl& record) {
  if (!s || vertexID < 0) return false;
  return ReadByType(s->DriverVertexType(vertexID), record,
                    [&](auto&... out) { return s->DriverGetVertex(vertexID, out...); });
}

// The reads of a value by its stored form, which the typed reads make after
// their type test.
struct StoredFormReads {
  vd_StorageImpl* s;
  int stored;
  bool operator()(vd_NodeImpl*& node) const { return s->DriverGetNode(stored, node); }
  bool operator()(int& value) const { return s->DriverGetInt(stored, value); }
  bool operator()(double& value) const { return s->DriverGetDouble(stored, value); }
  bool operator()(const char*& text) const { return s->DriverGetString(stored, text); }
  bool operator()(const void*& bytes, int& length) const {
    return s->DriverGetBinary(stored, bytes, length);
  }
};

// The same from what the driver's step to the vertex read of it: the type
// and the stored value word, which the typed reads would read again.
bool ReadSteppedVertex(vd_StorageImpl* s, int type, int stored, vd_ValueImpl& record) {
  return ReadByType(type, record, StoredFormReads{s, stored});
}

}  // namespace

// The lookups find a vertex only in a readable storage, which nothing
// between the lookup and the read can change: the storage is not asked twice
// (a walk's reads ask it once per vertex).
bool vd_NodeImpl::GetNthVertex(const char* name, int nth, vd_ValueImpl& value) {
  const int vertexID = LookupVertexByName(name, nth, false, true);
  return vertexID >= 0 && ReadVertexInto(storage, vertexID, value);
}

// A step of a walk by rank may tell what it read of the vertex it reached;
// any other lookup leaves nothing told, and the value is read the plain way.
// What was told holds for this read only.
bool vd_NodeImpl::GetVertexByRank(int rank, vd_ValueImpl& value) {
  vd_StorageImpl* s = storage;
  if (!s) return false;
  vd_StorageImpl::StepFacts& facts = s->stepFacts;
  facts.vertexID = -1;
  facts.asked = true;
  const int vertexID = LookupVertexByRank(rank, true);
  facts.asked = false;
  bool ok = false;
  if (vertexID >= 0 && facts.vertexID == vertexID)
    ok = ReadSteppedVertex(s, facts.type, facts.stored, value);
  else if (vertexID >= 0)
    ok = ReadVertexInto(s, vertexID, value);
  facts.vertexID = -1;
  return ok;
}

// --- Values by name -------------------------------------------------------------

bool vd_NodeImpl::GetNthVertex(const char* name, int nth, vd_ValueImpl*& value) {
  return ReadVertex(vd_ReadableStorage(storage), LookupVertexByName(name, nth, false, true), value);
}

bool vd_NodeImpl::GetNthVertex(const char* name, int nth, vd_NodeImpl*& node) {
  return ReadVertex(vd_ReadableStorage(storage), LookupVertexByName(name, nth, false, true), node);
}

// This and the other typed reads do not compare the vertex's type with the one asked for; whether
// a mismatch fails is up to the driver's overload.
bool vd_NodeImpl::GetNthVertex(const char* name, int nth, int& value) {
  return ReadVertex(vd_ReadableStorage(storage), LookupVertexByName(name, nth, false, true), value);
}

bool vd_NodeImpl::GetNthVertex(const char* name, int nth, double& value) {
  return ReadVertex(vd_ReadableStorage(storage), LookupVertexByName(name, nth, false, true), value);
}

bool vd_NodeImpl::GetNthVertex(const char* name, int nth, const char*& value) {
  return ReadVertex(vd_ReadableStorage(storage), LookupVertexByName(name, nth, false, true), value);
}

bool vd_NodeImpl::GetNthVertex(const char* name, int nth, const void*& bytes, int& length) {
  return ReadVertex(vd_ReadableStorage(storage), LookupVertexByName(name, nth, false, true), bytes,
                    length);
}

// --- Values by rank ----------------------------------------------------------------

bool vd_NodeImpl::GetVertexByRank(int rank, vd_ValueImpl*& value) {
  return ReadVertex(vd_ReadableStorage(storage), LookupVertexByRank(rank, true), value);
}

bool vd_NodeImpl::GetVertexByRank(int rank, vd_NodeImpl*& node) {
  return ReadVertex(vd_ReadableStorage(storage), LookupVertexByRank(rank, true), node);
}

bool vd_NodeImpl::GetVertexByRank(int rank, int& value) {
  return ReadVertex(vd_ReadableStorage(storage), LookupVertexByRank(rank, true), value);
}

bool vd_NodeImpl::GetVertexByRank(int rank, double& value) {
  return ReadVertex(vd_ReadableStorage(storage), LookupVertexByRank(rank, true), value);
}

bool vd_NodeImpl::GetVertexByRank(int rank, const char*& value) {
  return ReadVertex(vd_ReadableStorage(storage), LookupVertexByRank(rank, true), value);
}

bool vd_NodeImpl::GetVertexByRank(int rank, const void*& bytes, int& length) {
  return ReadVertex(vd_ReadableStorage(storage), LookupVertexByRank(rank, true), bytes, length);
}

// --- Types, names, ranks ----------------------------------------------------------

vd_VertexType vd_NodeImpl::VertexType(const char* name, int nth) {
  vd_StorageImpl* s = vd_ReadableStorage(storage);
  int vertexID = LookupVertexByName(name, nth, false, true);
  return s && vertexID >= 0 ? s->DriverVertexType(vertexID) : VD_VTUNKNOWN;
}

vd_VertexType vd_NodeImpl::VertexTypeByRank(int rank) {
  vd_StorageImpl* s = vd_ReadableStorage(storage);
  int vertexID = LookupVertexByRank(rank, true);
  return s && vertexID >= 0 ? s->DriverVertexType(vertexID) : VD_VTUNKNOWN;
}

const char* vd_NodeImpl::VertexName(int rank) {
  vd_StorageImpl* s = vd_ReadableStorage(storage);
  int vertexID = LookupVertexByRank(rank, true);
  return s && vertexID >= 0 ? s->DriverVertexName(vertexID) : nullptr;
}

int vd_NodeImpl::VertexRank(const char* name, int nth) {
  vd_StorageImpl* s = vd_ReadableStorage(storage);
  if (!s || !name) return VD_VERTEXNOTFOUND;
  int nameID = s->InternName(name, false);
  if (nameID < 0) return VD_VERTEXNOTFOUND;
  PrepareWideCache(s, true);
  PrepareNameIndex(s);
  int vertexID = GetCachedVertexIDByName(nameID, nth);
  if (vertexID >= 0) {
    int rank = GetCachedVertexRankByID(vertexID);
    if (rank >= 1) return rank;
  }
  // A miss, or a vertex whose rank is not cached yet: the driver knows both.
  int rank = -1;
  vertexID = s->DriverVertexIDByName(nodeID, nameID, nth, rank);
  if (vertexID < 0) return VD_VERTEXNOTFOUND;
  CacheVertexIDByName(nameID, nth, vertexID);
  CacheVertexIDByRank(rank, vertexID);
  CacheVertexRankByID(vertexID, rank);
  return rank;
}

// Existence is judged by rank, so a check may also fill the caches as VertexRank does.
bool vd_NodeImpl::Exists(const char* name, int nth) {
  return VertexRank(name, nth) != VD_VERTEXNOTFOUND;
}

// --- Vertex objects -----------------------------------------------------------------

vd_VertexImpl* vd_NodeImpl::GetVertexRef(const char* name, int nth) {
  vd_StorageImpl* s = vd_ReadableStorage(storage);
  int vertexID = LookupVertexByName(name, nth, false, true);
  return s && vertexID >= 0 ? s->GetVertex(vertexID) : nullptr;
}

vd_VertexImpl* vd_NodeImpl::GetVertexRefByRank(int rank) {
  vd_StorageImpl* s = vd_ReadableStorage(storage);
  int vertexID = LookupVertexByRank(rank, true);
  return s && vertexID >= 0 ? s->GetVertex(vertexID) : nullptr;
}

// --- Counts ----------------------------------------------------------------------------

int vd_NodeImpl::VertexCount() const {
  // Counts come from the driver, not from the node's caches. Zero can mean an empty node or a
  // storage that cannot be read.
  vd_StorageImpl* s = vd_ReadableStorage(storage);
  return s ? s->DriverVertexCount(nodeID) : 0;
}

int vd_NodeImpl::VertexCountWithName(const char* name) const {
  vd_StorageImpl* s = vd_ReadableStorage(storage);
  if (!s || !name) return 0;
  int nameID = s->InternName(name, false);
  return nameID < 0 ? 0 : s->DriverVertexCountWithName(nodeID, -1, nameID);
}

int vd_NodeImpl::VertexCountWithType(vd_VertexType type) const {
  vd_StorageImpl* s = vd_ReadableStorage(storage);
  return s ? s->DriverVertexCountWithType(nodeID, -1, type) : 0;
}

int vd_NodeImpl::VertexCountWithValue(const vd_Value& value) const {
  vd_StorageImpl* s = vd_ReadableStorage(storage);
  if (!s) return 0;
  // Values the driver could not compare safely, or that no vertex of this
  // storage can hold, match nothing.
  switch (value.vertexType) {
    case VD_VTNODE: {
      vd_NodeImpl* held = value.nodeValue.NodeObject();
      // An ID has meaning only within its own storage: node 7 of another file could be mistaken
      // for node 7 here. An empty handle matches nothing either.
      if (!held || held->GetStorage() != s) return 0;
      break;
    }
    case VD_VTINT:
    case VD_VTDOUBLE:
      break;
    case VD_VTSTRING:
      // The same test guards CreateDetachedVertex, so text refused there is refused here before
      // the driver sees it.
      if (!vd_AcceptableText(value.stringValue)) return 0;
      break;
    case VD_VTBINARY:
      // Pointer and length are judged together, as they are when a binary vertex is created
      // detached.
      if (!vd_AcceptableBytes(value.bytesValue, value.bytesLength)) return 0;
      break;
    default:
      return 0;
  }
  return s->DriverVertexCountWithValue(nodeID, -1, value);
}
