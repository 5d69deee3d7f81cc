// xmlload: reads an XML document from a file (or standard input when the
// first argument is absent or "-") into the root node of a Metakit storage
// ("foo.db" unless a second argument names one) and commits it. Exit status 0,
// also after a parse error (what was read is kept); 99 when the input, the
// storage or its root node cannot be had; 1 when reading or committing fails.
// The first block is read before the storage is opened, so input that cannot
// be read at all (a directory, say) leaves no storage file behind.
#include <stdio.h>
#include <string.h>

#include "vandrel.h"
#include "vdxml.h"

namespace {

const size_t kBlockSize = 4096;
const int kStatusUnavailable = 99;
const int kStatusIncomplete = 1;

}  // namespace

int main(int argc, char** argv) {
  bool namedInput = argc > 1;
  FILE* input = stdin;
  if (namedInput && strcmp(argv[1], "-") != 0) {
    input = fopen(argv[1], "rb");
    if (!input) {
      fprintf(stderr, "Could not obtain input file. Aborting.\n");
      return kStatusUnavailable;
    }
  }
  const char* storageName = argc > 2 ? argv[2] : "foo.db";
  char buffer[kBlockSize];
  size_t got = fread(buffer, 1, sizeof buffer, input);
  if (ferror(input)) {
    fprintf(stderr, "Could not obtain input file. Aborting.\n");
    if (input != stdin) fclose(input);
    return kStatusUnavailable;
  }

  int status = 0;
  {
    vd_Storage storage(storageName, VD_METAKIT);
    if (!storage.IsValid()) {
      fprintf(stderr, "Storage \"%s\" is invalid. Aborting.\n", storageName);
      return kStatusUnavailable;
    }
    vd_Node root;
    if (!storage.GetRootNode(root) || !root.IsValid()) {
      fprintf(stderr, "Could not obtain root node, Aborting.\n");
      return kStatusUnavailable;
    }
    {
      vd_XMLParser parser(root);
      for (; got > 0; got = fread(buffer, 1, sizeof buffer, input)) {
        if (!parser.Parse(buffer, static_cast<unsigned int>(got))) {
          fprintf(stderr, "Error: %s\n", parser.ErrorString());
          break;
        }
      }
      // A read error is no end of input: what was read is still committed,
      // but the load is reported as incomplete.
      if (ferror(input)) {
        fprintf(stderr, "Could not read input. Loaded only what was read.\n");
        status = kStatusIncomplete;
      }
    }
    root = invalidNode;
    if (!storage.Commit()) {
      fprintf(stderr, "Could not commit storage \"%s\".\n", storageName);
      status = kStatusIncomplete;
    }
    if (namedInput && input != stdin) fclose(input);
  }
  return status;
}
