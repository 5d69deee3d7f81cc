// Stands for a file of a satellite (the XML library, a binding, a program)
// that includes the internal header VD_INTERNAL_HEADER of the core or the
// Metakit layer: its compile must stop at that header's guard.
#include VD_INTERNAL_HEADER

int main() { return 0; }
