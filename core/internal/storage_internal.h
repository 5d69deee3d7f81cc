// storage_internal.h: what the storage files of the core share among
// themselves and with no one else: the first-use step of opening and version
// queries, and the rule that says which event codes are user codes.
#ifndef VD_STORAGE_INTERNAL_H
#define VD_STORAGE_INTERNAL_H

// Initialises the driver registry and makes the open-storage table, once per
// process.
void vd_StorageFirstUse();

// 14..31 except 16 (VD_ECADDVERTEX).
bool vd_IsUserEventCode(int code);

#endif  // VD_STORAGE_INTERNAL_H
