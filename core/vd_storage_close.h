// vd_storage_close.h: the notice this project's bindings take when a storage
// closes, so that what they hold for its callback registrations can go at
// the right time. Not installed: a program has its handles and events.
#ifndef VD_STORAGE_CLOSE_H
#define VD_STORAGE_CLOSE_H

// Called once a storage object is gone, with the temporary UID its handles
// gave (vd_RefCount::GetTemporaryUID): its callback registrations are gone
// with it, and no callback of it runs again. It runs inside the library call
// that closed the storage, so it must not call into the library: it notes
// the UID and acts once that call has returned. One listener per process;
// NULL, the default, for none.
typedef void (*vd_StorageClosedListener)(long storageUID);
void vd_SetStorageClosedListener(vd_StorageClosedListener listener);

#endif  // VD_STORAGE_CLOSE_H
