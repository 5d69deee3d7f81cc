// storage_internal.h: what the storage files of the core share among
// themselves and with no one else: the first-use step of opening and version
// queries, the commit at close, and the rule that says which event codes are
// user codes.
#ifndef VD_STORAGE_INTERNAL_H
#define VD_STORAGE_INTERNAL_H

// Only the core's own files include this header: a satellite that does
// stops here.
#ifndef VD_CORE_INTERNALS
#error "core/internal/ is private to the graph core: include vandrel.h or vandrel_impl.h"
#endif

// Initialises the driver registry and makes the open-storage table, once per
// process.
void vd_StorageFirstUse();

// The commit at close, and at a deletion: when the permissions have
// VD_PERMCOMMIT, the state has VD_COMMITATCLOSE, the storage has changes
// (or evenIfStable, as a deletion asks) and the driver's commit succeeds, the
// storage is stable and stamped committed. It fires events.
class vd_StorageImpl;
void vd_CommitAtClose(vd_StorageImpl* storage, bool evenIfStable);

// 14..31 except 16 (VD_ECADDVERTEX).
bool vd_IsUserEventCode(int code);

#endif  // VD_STORAGE_INTERNAL_H
