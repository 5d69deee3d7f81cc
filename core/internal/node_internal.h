// node_internal.h: the boundary checks and event helpers that the node,
// vertex and storage operations share. Included only by the core's own
// files; it uses nothing but the public members of the implementation classes.
#ifndef VD_NODE_INTERNAL_H
#define VD_NODE_INTERNAL_H

// Only the core's own files include this header: a satellite that does
// stops here.
#ifndef VD_CORE_INTERNALS
#error "core/internal/ is private to the graph core: include vandrel.h or vandrel_impl.h"
#endif

#include <stdint.h>

#include "vandrel_impl.h"

// The storage when it may be read: present (not cut loose), not destroyed and
// with a usable store. NULL otherwise, which every operation treats as a
// missing node or vertex.
inline vd_StorageImpl* vd_ReadableStorage(vd_StorageImpl* storage) {
  return storage && storage->IsValid() ? storage : nullptr;
}

// A changing operation's storage, counted for as long as the operation keeps
// this object: an event callback may drop the storage's last handle, and the
// close must then wait until the operation is done with the storage. Every
// entry point that can fire an event, directly or through the collector,
// keeps one for its whole run. A storage at count 0 (closing, or not yet
// handed out) is not counted, since counting it down again would start a
// close.
class vd_StorageInUse {
 public:
  explicit vd_StorageInUse(vd_StorageImpl* usable)
      : storage(usable), hold(usable && usable->RefCount() > 0 ? usable : nullptr) {}
  operator vd_StorageImpl*() const { return storage; }
  vd_StorageImpl* operator->() const { return storage; }

 private:
  vd_StorageImpl* storage;
  vd_RefCount hold;
};

// The storage when it may also be changed (VD_PERMMODIFY), held while the
// result is kept.
inline vd_StorageInUse vd_ModifiableStorage(vd_StorageImpl* storage) {
  vd_StorageImpl* readable = vd_ReadableStorage(storage);
  return vd_StorageInUse(readable && (readable->GetPermissions() & VD_PERMMODIFY) ? readable
                                                                                  : nullptr);
}

// Event data words carry small integers (modification reasons).
inline void* vd_EventData(int data) { return reinterpret_cast<void*>(static_cast<intptr_t>(data)); }

// Fires code when the callback mask says a callback for it may exist; the
// codes with a mask bit of their own are fired only so.
inline void vd_FireIfDeclared(vd_StorageImpl* storage, int code, vd_RefCounter* subject, int data) {
  if (subject && storage->HasCallbacks(code))
    storage->CauseEventInternal(code, subject, vd_EventData(data));
}

// The tail of a vertex user-data change the driver accepted; vertex is the
// vertex's object, NULL when it has none.
inline bool vd_VertexUserDataChanged(vd_StorageImpl* storage, vd_VertexImpl* vertex) {
  storage->MarkUnstable();
  storage->RecordTimeStamp(VD_ECMODVERTEX);
  if (vertex) storage->CauseEventInternal(VD_ECMODVERTEX, vertex, vd_EventData(VD_ERMVUSERDATA));
  return true;
}

// Values a program hands in: a text must be present; bytes need a length of
// at least 0 and, unless that length is 0, a pointer. Every entry point that
// takes a text or bytes value checks it here.
inline bool vd_AcceptableText(const char* text) { return text != nullptr; }

inline bool vd_AcceptableBytes(const void* bytes, int length) {
  return length >= 0 && (bytes != nullptr || length == 0);
}

// Whether a program's value record may reach the driver at all; which node a
// VD_VTNODE value names is its caller's to check.
inline bool vd_AcceptableValue(const vd_ValueImpl& held) {
  switch (held.vertexType) {
    case VD_VTNODE:
    case VD_VTINT:
    case VD_VTDOUBLE:
      return true;
    case VD_VTSTRING:
      return vd_AcceptableText(held.stringValue);
    case VD_VTBINARY:
      return vd_AcceptableBytes(held.bytesValue, held.bytesLength);
    default:
      return false;
  }
}

// A program's value as the record the shared steps take; a VD_VTNODE record
// leaves the node to a separate node ID.
inline vd_ValueImpl vd_IntValue(int value) {
  vd_ValueImpl held;
  held.vertexType = VD_VTINT;
  held.integerValue = value;
  return held;
}

inline vd_ValueImpl vd_DoubleValue(double value) {
  vd_ValueImpl held;
  held.vertexType = VD_VTDOUBLE;
  held.doubleValue = value;
  return held;
}

inline vd_ValueImpl vd_TextValue(const char* value) {
  vd_ValueImpl held;
  held.vertexType = VD_VTSTRING;
  held.stringValue = value;
  return held;
}

inline vd_ValueImpl vd_BytesValue(const void* bytes, int length) {
  vd_ValueImpl held;
  held.vertexType = VD_VTBINARY;
  held.bytesValue = bytes;
  held.bytesLength = length;
  return held;
}

inline vd_ValueImpl vd_NodeValue() {
  vd_ValueImpl held;
  held.vertexType = VD_VTNODE;
  return held;
}

// What the driver is given for bytes: never NULL, so that copying an empty
// block never reads through a null pointer.
inline const void* vd_BytesForDriver(const void* bytes) {
  static const unsigned char noBytes = 0;
  return bytes ? bytes : &noBytes;
}

// The driver's write of an accepted value into an existing vertex (for
// VD_VTNODE the node heldNodeID), and nothing else: no mark, stamp or event
// (node_add.cc).
bool vd_WriteVertexValue(vd_StorageImpl* storage, int vertexID, const vd_ValueImpl& held,
                         int heldNodeID);

#endif  // VD_NODE_INTERNAL_H
