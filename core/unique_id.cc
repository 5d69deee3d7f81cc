// unique_id.cc: node and vertex identifiers by value, a pair of the ID within
// the storage and a tag of the storage. Plain values: no ownership, no state
// beyond the two ints.
#include <stdint.h>

#include "vandrel.h"

namespace {

// The storage part set from a handle is the storage object's address. An int
// cannot hold an address on a 64-bit build, so both halves are folded in, and
// a fold of 0 (which would read as "not assigned") is moved to 1.
int StorageIdentity(const vd_Storage& storage) {
  uint64_t address = static_cast<uint64_t>(storage.GetTemporaryUID());
  uint32_t folded = static_cast<uint32_t>(address ^ (address >> 32));
  if (folded == 0) folded = 1;
  return static_cast<int>(folded);
}

}  // namespace

// --- vd_CommonUniqueID ------------------------------------------------------

vd_CommonUniqueID::vd_CommonUniqueID() : id(VD_INVALIDUNIQUEID), storagePart(0) {}

vd_CommonUniqueID::vd_CommonUniqueID(int id, int storagePart) : id(id), storagePart(storagePart) {}

vd_CommonUniqueID::vd_CommonUniqueID(const vd_CommonUniqueID& other)
    : id(other.id), storagePart(other.storagePart) {}

vd_CommonUniqueID& vd_CommonUniqueID::operator=(const vd_CommonUniqueID& other) {
  id = other.id;
  storagePart = other.storagePart;
  return *this;
}

vd_CommonUniqueID::~vd_CommonUniqueID() {}

int vd_CommonUniqueID::GetID() const { return id; }

void vd_CommonUniqueID::SetID(int newID) { id = newID; }

int vd_CommonUniqueID::GetSP() const { return storagePart; }

void vd_CommonUniqueID::SetSP(int newStoragePart) { storagePart = newStoragePart; }

bool vd_CommonUniqueID::IsAssigned() const { return id != VD_INVALIDUNIQUEID && storagePart != 0; }

bool vd_CommonUniqueID::operator==(const vd_CommonUniqueID& other) const {
  return id == other.id && storagePart == other.storagePart;
}

bool vd_CommonUniqueID::operator!=(const vd_CommonUniqueID& other) const {
  return !(*this == other);
}

// --- vd_NodeUniqueID --------------------------------------------------------

vd_NodeUniqueID::vd_NodeUniqueID() {}

vd_NodeUniqueID::vd_NodeUniqueID(int id, int storagePart) : vd_CommonUniqueID(id, storagePart) {}

vd_NodeUniqueID::vd_NodeUniqueID(const vd_NodeUniqueID& other) : vd_CommonUniqueID(other) {}

vd_NodeUniqueID& vd_NodeUniqueID::operator=(const vd_NodeUniqueID& other) {
  vd_CommonUniqueID::operator=(other);
  return *this;
}

vd_NodeUniqueID::~vd_NodeUniqueID() {}

vd_NodeUniqueID::operator int() const { return GetID(); }

int vd_NodeUniqueID::GetUniqueID() const { return GetID(); }

void vd_NodeUniqueID::SetUniqueID(int id, vd_Storage storage) {
  if (!storage.IsValid()) return;
  SetID(id);
  SetSP(StorageIdentity(storage));
}

// --- vd_VertexUniqueID ------------------------------------------------------

vd_VertexUniqueID::vd_VertexUniqueID() {}

vd_VertexUniqueID::vd_VertexUniqueID(int id, int storagePart)
    : vd_CommonUniqueID(id, storagePart) {}

vd_VertexUniqueID::vd_VertexUniqueID(const vd_VertexUniqueID& other) : vd_CommonUniqueID(other) {}

vd_VertexUniqueID& vd_VertexUniqueID::operator=(const vd_VertexUniqueID& other) {
  vd_CommonUniqueID::operator=(other);
  return *this;
}

vd_VertexUniqueID::~vd_VertexUniqueID() {}

vd_VertexUniqueID::operator int() const { return GetID(); }

int vd_VertexUniqueID::GetUniqueID() const { return GetID(); }

void vd_VertexUniqueID::SetUniqueID(int id, vd_Storage storage) {
  if (!storage.IsValid()) return;
  SetID(id);
  SetSP(StorageIdentity(storage));
}
