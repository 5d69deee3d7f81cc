// storage_internal.h: what the storage files of the core share among
// themselves and with no one else: the first-use step of opening and version
// queries, and the rule that says which event codes are user codes.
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

// 14..31 except 16 (VD_ECADDVERTEX).
bool vd_IsUserEventCode(int code);

#endif  // VD_STORAGE_INTERNAL_H
