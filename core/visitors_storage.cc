// visitors_storage.cc: vd_StorageVisitor, the walk over the process's open
// storages in the order of the open-storage table. It holds a counted handle
// on the storage it stands on, so that storage stays open meanwhile; the walk
// ends at the end of the table or at the first storage that is not valid.
#include "vandrel_impl.h"

vd_StorageVisitor::vd_StorageVisitor() : current(invalidStorage), done(true) {
  vd_StorageImpl* first = vd_StorageImpl::GetFirstStorageImpl();
  if (!first) return;
  current = vd_Storage(first);
  done = !current.IsValid();
}

vd_StorageVisitor::vd_StorageVisitor(const vd_StorageVisitor& other)
    : current(other.current), done(other.done) {}

vd_StorageVisitor& vd_StorageVisitor::operator=(const vd_StorageVisitor& other) {
  current = other.current;
  done = other.done;
  return *this;
}

vd_StorageVisitor::~vd_StorageVisitor() { current = invalidStorage; }

bool vd_StorageVisitor::operator==(const vd_StorageVisitor& other) const {
  return current == other.current;
}

bool vd_StorageVisitor::operator!=(const vd_StorageVisitor& other) const {
  return !(*this == other);
}

bool vd_StorageVisitor::IsDone() {
  if (done) return true;
  if (!current.IsValid()) done = true;
  return done;
}

bool vd_StorageVisitor::IsValid() {
  if (current.IsValid()) return true;
  done = true;
  return false;
}

bool vd_StorageVisitor::CurrentStorage(vd_Storage& storage) {
  if (!current.IsValid()) {
    done = true;
    return false;
  }
  storage = current;
  return true;
}

bool vd_StorageVisitor::NextStorage(vd_Storage& storage) {
  if (!Advance()) return false;
  storage = current;
  return true;
}

bool vd_StorageVisitor::Advance() {
  if (IsDone()) return false;
  vd_StorageImpl* next = vd_StorageImpl::GetNextStorageImpl(current.StorageObject());
  if (!next || !next->IsValid()) {
    done = true;
    return false;
  }
  // The next storage is held before the current one is let go: dropping the
  // last handle of the current one closes it and takes it off the table.
  current = vd_Storage(next);
  return true;
}

bool vd_StorageVisitor::CurrentStorageAndAdvance(vd_Storage& storage) {
  vd_Storage handedOut;
  if (!CurrentStorage(handedOut) || IsDone()) return false;
  storage = handedOut;
  Advance();
  return true;
}
