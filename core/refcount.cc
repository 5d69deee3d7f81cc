// refcount.cc: the two bases of the handle scheme. vd_RefCounter keeps the
// count of an implementation object; vd_RefCount is the handle that owns one
// reference on it while it refers to it. Counts are plain ints: one thread at
// a time.
#include <stdint.h>

#include "vandrel.h"

// --- vd_RefCounter ----------------------------------------------------------

vd_RefCounter::vd_RefCounter() : transientUserData(nullptr), refCount(0) {}

// Copying the count would give the copy references that no handle owns, so
// it would never be released; a copy starts unreferenced instead.
vd_RefCounter::vd_RefCounter(const vd_RefCounter& other)
    : transientUserData(other.transientUserData), refCount(0) {}

// The handles of this object stay its handles: only the user data is taken.
vd_RefCounter& vd_RefCounter::operator=(const vd_RefCounter& other) {
  transientUserData = other.transientUserData;
  return *this;
}

void vd_RefCounter::IncrRefCount() { ++refCount; }

void vd_RefCounter::DecrRefCount() {
  if (--refCount <= 0) NotReferenced();
}

int vd_RefCounter::RefCount() const { return refCount; }

void* vd_RefCounter::GetTransientUserData() const { return transientUserData; }

void vd_RefCounter::SetTransientUserData(void* data) { transientUserData = data; }

// --- vd_RefCount ------------------------------------------------------------

vd_RefCount::vd_RefCount(vd_RefCounter* referenced) : object(referenced) {
  if (object) object->IncrRefCount();
}

vd_RefCount::vd_RefCount(const vd_RefCount& other) : object(other.object) {
  if (object) object->IncrRefCount();
}

vd_RefCount& vd_RefCount::operator=(const vd_RefCount& other) {
  if (Kind() != other.Kind() || object == other.object) return *this;
  // Take the new reference before dropping the old one: releasing the old
  // object may destroy whatever holds other.
  vd_RefCounter* previous = object;
  object = other.object;
  if (object) object->IncrRefCount();
  if (previous) previous->DecrRefCount();
  return *this;
}

vd_RefCount::~vd_RefCount() { Release(); }

void vd_RefCount::Release() {
  vd_RefCounter* previous = object;
  object = nullptr;
  if (previous) previous->DecrRefCount();
}

void vd_RefCount::AdoptIfKind(const vd_RefCount& other, vd_RefKind kind) {
  if (other.object && other.object->Kind() == kind) {
    object = other.object;
    object->IncrRefCount();
  }
}

vd_RefKind vd_RefCount::Kind() const { return VD_RKINVALID; }

int vd_RefCount::RefCount() const { return object ? object->RefCount() : -1; }

bool vd_RefCount::IsValid() const { return object && object->IsValid(); }

bool vd_RefCount::operator==(const vd_RefCount& other) const {
  if (object && object == other.object) return true;
  if (IsValid() || other.IsValid()) return false;
  // Both are empty or their objects are gone: only the kinds tell them apart.
  return Kind() == other.Kind();
}

bool vd_RefCount::operator!=(const vd_RefCount& other) const { return !(*this == other); }

void vd_RefCount::SetTransientUserData(void* data) const {
  if (object) object->SetTransientUserData(data);
}

void* vd_RefCount::GetTransientUserData() const {
  return object ? object->GetTransientUserData() : nullptr;
}

long vd_RefCount::GetTemporaryUID() const {
  return static_cast<long>(reinterpret_cast<intptr_t>(object));
}
