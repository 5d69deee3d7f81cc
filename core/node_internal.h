// node_internal.h: the boundary checks and event helpers that the node,
// vertex and storage operations share. Included only by the core's own
// files; it uses nothing but the public members of the implementation classes.
#ifndef VD_NODE_INTERNAL_H
#define VD_NODE_INTERNAL_H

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
      : storage(usable),
        hold(usable && usable->RefCount() > 0 ? usable : nullptr) {}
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
  return vd_StorageInUse(
      readable && (readable->GetPermissions() & VD_PERMMODIFY) ? readable
                                                               : nullptr);
}

// Event data words carry small integers (modification reasons).
inline void* vd_EventData(int data) {
  return reinterpret_cast<void*>(static_cast<intptr_t>(data));
}

// Fires code when the callback mask says a callback for it may exist; the
// codes with a mask bit of their own are fired only so.
inline void vd_FireIfDeclared(vd_StorageImpl* storage, int code,
                              vd_RefCounter* subject, int data) {
  if (subject && storage->HasCallbacks(code))
    storage->CauseEventInternal(code, subject, vd_EventData(data));
}

// Values a program hands in: a text must be present; bytes need a length of
// at least 0 and, unless that length is 0, a pointer.
inline bool vd_AcceptableText(const char* text) { return text != nullptr; }

inline bool vd_AcceptableBytes(const void* bytes, int length) {
  return length >= 0 && (bytes != nullptr || length == 0);
}

// What the driver is given for bytes: never NULL, so that copying an empty
// block never reads through a null pointer.
inline const void* vd_BytesForDriver(const void* bytes) {
  static const unsigned char noBytes = 0;
  return bytes ? bytes : &noBytes;
}

#endif  // VD_NODE_INTERNAL_H
