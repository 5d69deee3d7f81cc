// version.cc: the library's version and the version recorded in a storage
// file, read through the driver's version getter without opening the file
// as a storage. storage_version formats into one static buffer.
#include <cstdio>

#include "internal/storage_internal.h"
#include "vandrel_impl.h"

namespace {

// Letters of the release statuses, indexed by vd_ReleaseStatus.
constexpr char kReleaseLetters[] = "ab.p";
constexpr int kReleaseLetterCount = sizeof(kReleaseLetters) - 1;
// A status outside the four (a damaged or foreign file) prints as this.
constexpr char kUnknownReleaseLetter = '?';

constexpr int kVersionBufferSize = 128;
char versionBuffer[kVersionBufferSize];

}  // namespace

bool vd_StorageImpl::GetStorageVersionInfo(const char* storageName, const char* driverName,
                                           int& major, int& minor, vd_ReleaseStatus& status,
                                           int& iteration) {
  vd_StorageFirstUse();
  if (!driverName) return false;
  vd_StorageVersionGetter getter = vd_GetStorageVersionGetter(driverName);
  if (!getter) return false;
  return getter(storageName, major, minor, status, iteration);
}

const char* vd_Storage::version() { return VD_VERSION; }

int vd_Storage::major_version() { return VD_MAJOR_VERSION; }

int vd_Storage::minor_version() { return VD_MINOR_VERSION; }

vd_ReleaseStatus vd_Storage::release_status() { return VD_RELEASE_STATUS; }

int vd_Storage::release_iteration() { return VD_RELEASE_ITERATION; }

bool vd_Storage::storage_version_info(const char* name, const char* driver, int& major, int& minor,
                                      vd_ReleaseStatus& status, int& iteration) {
  return vd_StorageImpl::GetStorageVersionInfo(name, driver, major, minor, status, iteration);
}

const char* vd_Storage::storage_version(const char* name, const char* driver) {
  int major = 0, minor = 0, iteration = 0;
  vd_ReleaseStatus status = VD_RSALPHA;
  if (!storage_version_info(name, driver, major, minor, status, iteration)) return nullptr;
  // The status comes from the file: never index outside the letters.
  int index = static_cast<int>(status);
  char letter =
      (index >= 0 && index < kReleaseLetterCount) ? kReleaseLetters[index] : kUnknownReleaseLetter;
  std::snprintf(versionBuffer, sizeof versionBuffer, "%d.%d%c%d", major, minor, letter, iteration);
  return versionBuffer;
}
