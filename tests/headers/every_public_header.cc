// Includes every installed header, for a compile with -Wall -Wextra
// -Wpedantic -Werror: a program built that strictly can use the library.
#include "vandrel.h"
#include "vandrel_impl.h"
#include "vd_base64.h"
#include "vd_dstring.h"
#include "vd_hashtable.h"
#include "vd_intstack.h"
#include "vdxml.h"

int main() {
  vd_Value value;
  value.bytesLength = 0;
  return value.bytesLength;
}
