// other_metakit.h: a stand-in for another Metakit library loaded into the
// same program: a c4_Storage with the same mangled constructor and destructor
// as the library's own, which only counts how often it is made.
#pragma once

class c4_Storage {
 public:
  c4_Storage(const char* fileName, int mode);
  ~c4_Storage();
};

int OtherMetakitStoragesMade();
