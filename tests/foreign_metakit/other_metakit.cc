// other_metakit.cc: the stand-in Metakit, built as a shared library of its own.
#include "other_metakit.h"

namespace {
int made = 0;
}

c4_Storage::c4_Storage(const char*, int) { made++; }
c4_Storage::~c4_Storage() {}

int OtherMetakitStoragesMade() { return made; }
