// placeholder.cc: stand-ins for the Metakit driver's two registry functions,
// so that vandrelcore links before the driver exists. The driver's own
// definitions replace this file: until then the built-in driver opens no
// storage and reads no version.
#include <stddef.h>

#include "vandrel_impl.h"

vd_StorageImpl* vd_MetakitStorageConstructor(const char*, int, int) { return NULL; }

bool vd_MetakitStorageVersionInfo(const char*, int&, int&, vd_ReleaseStatus&, int&) {
  return false;
}
