// storage_handle_events.cc: vd_Storage's callback, event and time-stamp
// members. All of them refuse an empty or invalid storage with their failure
// result; programs may fire user codes only (see event_codes.cc).
#include "internal/storage_internal.h"
#include "vandrel_impl.h"

bool vd_Storage::DeclareCallback(int code, vd_EventCallback callback, void* clientData) const {
  vd_StorageImpl* storage = GetStorageImpl();
  return storage && storage->AddCallback(code, callback, clientData);
}

bool vd_Storage::DeleteCallback(int code, vd_EventCallback callback, void* clientData) const {
  vd_StorageImpl* storage = GetStorageImpl();
  return storage && storage->DelCallback(code, callback, clientData);
}

bool vd_Storage::CauseEvent(int code, const vd_RefCount& subject, void* data) const {
  vd_StorageImpl* storage = GetStorageImpl();
  if (!storage || !subject.IsValid() || !vd_IsUserEventCode(code)) return false;
  if (!storage->HasCallbacks(code)) return true;
  return storage->CauseEvent(code, subject, data);
}

int vd_Storage::GetTimeStamp() const {
  vd_StorageImpl* storage = GetStorageImpl();
  return storage ? storage->GetTimeStamp() : -1;
}

int vd_Storage::GetTimeStampFor(int mask) const {
  vd_StorageImpl* storage = GetStorageImpl();
  return storage ? storage->GetTimeStampFor(mask) : -1;
}

bool vd_Storage::HasOccurredSince(int stamp, int mask) const {
  vd_StorageImpl* storage = GetStorageImpl();
  if (!storage || stamp < 0 || stamp > storage->GetTimeStamp()) return false;
  return storage->HasOccurredSince(stamp, mask);
}
