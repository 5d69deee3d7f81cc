// xml_bench: times the XML library on generated documents of about 100 MB
// (or the size in MB given as first argument), written to a temporary
// directory and removed afterwards: one of records with text and one of
// elements with nine attributes each (as in a map extract). For each: bare
// expat with empty handlers, loading with the xmlload program (with its
// peak memory beside the storage it writes), loading in-process; for the
// first, generating the text back.
// Then documents made of one large token (an 8 MiB attribute, an 8 MiB
// comment, 200,000 attributes on one element), loaded in the read blocks of
// xmlload beside the same text handed over in one piece.
#include <expat.h>
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_args.h"
#include "vandrel.h"
#include "vdxml.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The process's peak resident memory in MB (VmHWM), and its reset to the
// present size, so that each phase's peak is its own.
double PeakMegabytes() {
  // The kernel gives the value in kB after some spaces, which atol skips: 204800 becomes 200 MB.
  // Without such a line the result is -1.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.compare(0, 6, "VmHWM:") == 0) return atol(line.c_str() + 6) / 1024.0;
  return -1;
}

void ResetPeak() {
  // Hands freed heap memory back to the kernel first; otherwise pages left over from the previous
  // phase would still be resident and count in the next peak.
  malloc_trim(0);
  // The temporary stream is destroyed at the end of the statement, which flushes the write at
  // once.
  std::ofstream("/proc/self/clear_refs") << "5";
}

// Writes <top>, then record(n) for n = 0, 1, ... until the file holds at
// least `bytes` bytes; returns its size, and through *elements the count of
// elements (perRecord a record).
size_t WriteRecords(const std::string& path, size_t bytes, const char* top,
                    std::string (*record)(long n), size_t perRecord, size_t* elements) {
  std::ofstream out(path, std::ios::binary);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" << top << ">\n";
  size_t size = 0, count = 1;
  for (long n = 0; size < bytes; n++) {
    std::string text = record(n);
    out << text;
    size += text.size();
    count += perRecord;
  }
  out << "</" << top << ">\n";
  *elements = count;
  return static_cast<size_t>(out.tellp());
}

// Records with text, a comment and an entity.
size_t WriteDocument(const std::string& path, size_t bytes, size_t* elements) {
  auto record = [](long n) {
    return "  <record id=\"" + std::to_string(n) + "\" kind=\"k" + std::to_string(n % 7) +
           "\">\n    <name>Item number " + std::to_string(n) +
           "</name>\n    <price currency=\"EUR\">" + std::to_string(n % 1000) + "." +
           std::to_string(n % 100) +
           "</price>\n    <note>Plain text with &amp; entities and a line\n    break, "
           "then more words to make it longer.</note>\n    <!-- c" +
           std::to_string(n) + " -->\n  </record>\n";
  };
  return WriteRecords(path, bytes, "catalog", record, 4, elements);
}

// Elements with nine attributes each, as the nodes of a map extract.
size_t WriteAttributeDocument(const std::string& path, size_t bytes, size_t* elements) {
  auto record = [](long n) {
    return "  <node id=\"" + std::to_string(1000000 + n) + "\" lat=\"52." +
           std::to_string(1000000 + n * 37 % 1000000) + "\" lon=\"13." +
           std::to_string(1000000 + n * 91 % 1000000) + "\" version=\"" +
           std::to_string(1 + n % 9) + "\" timestamp=\"2019-0" + std::to_string(1 + n % 9) + "-1" +
           std::to_string(n % 10) + "T12:3" + std::to_string(n % 10) + ":00Z\" changeset=\"" +
           std::to_string(40000000 + n / 50) + "\" uid=\"" + std::to_string(1000 + n % 5000) +
           "\" user=\"mapper" + std::to_string(n % 5000) + "\" visible=\"true\"/>\n";
  };
  return WriteRecords(path, bytes, "map", record, 1, elements);
}

// Registered although they do nothing, so that the baseline includes expat's cost of preparing and
// making the callbacks.
void EmptyStart(void*, const char*, const char**) {}
void EmptyEnd(void*, const char*) {}
void EmptyText(void*, const char*, int) {}
void EmptyComment(void*, const char*) {}

double BareExpat(const std::string& path) {
  auto start = std::chrono::steady_clock::now();
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetElementHandler(parser, EmptyStart, EmptyEnd);
  XML_SetCharacterDataHandler(parser, EmptyText);
  XML_SetCommentHandler(parser, EmptyComment);
  FILE* in = fopen(path.c_str(), "rb");
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, in)) > 0)
    if (XML_Parse(parser, buffer, static_cast<int>(got), XML_FALSE) == XML_STATUS_ERROR) {
      fprintf(stderr, "expat: %s\n", XML_ErrorString(XML_GetErrorCode(parser)));
      break;
    }
  fclose(in);
  XML_ParserFree(parser);
  return Seconds(start);
}

#ifdef XMLLOAD_PATH
// Runs xmlload on the document in dir into program.db; its own peak memory in
// MB through *peak, its exit status through *status; the seconds taken.
double RunXmlload(const std::string& dir, const std::string& document, double* peak, int* status) {
  auto start = std::chrono::steady_clock::now();
  std::string storage = dir + "/program.db";
  const char* argv[] = {XMLLOAD_PATH, document.c_str(), storage.c_str(), nullptr};
  pid_t child;
  *status = -1;
  *peak = -1;
  if (posix_spawn(&child, XMLLOAD_PATH, nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
    return -1;
  int waited = 0;
  struct rusage usage;
  if (wait4(child, &waited, 0, &usage) != child) return -1;
  *status = WIFEXITED(waited) ? WEXITSTATUS(waited) : -1;
  *peak = usage.ru_maxrss / 1024.0;
  return Seconds(start);
}
#endif

// Returns the seconds for opening, parsing and committing together; the commit's share also goes
// to commitSeconds. When the storage cannot be opened it returns -1 and leaves commitSeconds
// untouched.
double InProcessLoad(const std::string& path, const std::string& storageName,
                     double* commitSeconds) {
  auto start = std::chrono::steady_clock::now();
  vd_Storage storage(storageName.c_str(), VD_METAKIT);
  vd_Node root;
  if (!storage.IsValid() || !storage.GetRootNode(root)) {
    fprintf(stderr, "cannot open storage %s\n", storageName.c_str());
    return -1;
  }
  {
    // The enclosing block destroys the parser before the commit clock starts, so its clean-up
    // counts as loading and not as commit.
    vd_XMLParser parser(root);
    FILE* in = fopen(path.c_str(), "rb");
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, in)) > 0)
      if (!parser.Parse(buffer, static_cast<unsigned int>(got))) {
        fprintf(stderr, "%s\n", parser.ErrorString());
        break;
      }
    fclose(in);
  }
  auto commitStart = std::chrono::steady_clock::now();
  storage.Commit();
  *commitSeconds = Seconds(commitStart);
  // Evaluated before the locals are destroyed, so closing the storage is not part of the time.
  return Seconds(start);
}

// Loads text into a new storage at path in pieces of at most `piece` bytes and
// commits; the seconds taken, or -1 when the load failed.
double LoadInPieces(const std::string& text, size_t piece, const std::string& path) {
  auto start = std::chrono::steady_clock::now();
  vd_Storage storage(path.c_str(), VD_METAKIT);
  vd_Node root;
  if (!storage.IsValid() || !storage.GetRootNode(root)) return -1;
  {
    vd_XMLParser parser(root);
    std::string copy = text;  // Parse takes writable text
    for (size_t at = 0; at < copy.size(); at += piece) {
      size_t length = std::min(piece, copy.size() - at);
      if (!parser.Parse(&copy[at], static_cast<unsigned int>(length))) {
        fprintf(stderr, "%s\n", parser.ErrorString());
        return -1;
      }
    }
    if (!parser.Finished()) return -1;
  }
  root = invalidNode;
  if (!storage.Commit()) return -1;
  return Seconds(start);
}

void LargeTokens(const std::string& dir) {
  const size_t kReadBlock = 4096, kBig = 8u << 20;
  std::string manyAttributes = "<doc><many";
  for (int n = 0; n < 200000; n++) manyAttributes += " a" + std::to_string(n) + "=\"v\"";
  manyAttributes += "/></doc>\n";
  struct Shape {
    const char* name;
    std::string text;
  } shapes[] = {
      {"8 MiB attribute", "<doc><big value=\"" + std::string(kBig, 'x') + "\"/></doc>\n"},
      {"8 MiB comment", "<doc><!--" + std::string(kBig, 'c') + "--></doc>\n"},
      {"200,000 attributes", manyAttributes},
  };
  // Each way is timed three times, in turn, and its best time counts: the
  // loads are short, so one slow moment of the machine would decide otherwise.
  std::string storage = dir + "/token.db";
  auto best = [&](double sofar, const std::string& text, size_t piece) {
    double seconds = LoadInPieces(text, piece, storage);
    std::filesystem::remove(storage);
    return sofar < 0 || seconds < 0 ? -1 : std::min(sofar, seconds);
  };
  for (const Shape& shape : shapes) {
    double whole = 1e9, pieces = 1e9;
    for (int round = 0; round < 3; round++) {
      whole = best(whole, shape.text, shape.text.size());
      pieces = best(pieces, shape.text, kReadBlock);
    }
    printf("%-20s one piece %6.3f s, 4 KiB pieces %7.3f s  (%.2fx)\n", shape.name, whole, pieces,
           pieces / whole);
  }
}

}  // namespace

int main(int argc, char** argv) {
  size_t megabytes = static_cast<size_t>(vd_bench::CountArgument(
      argc, argv, 100, 1, 10240, "xml_bench [document size in MB, 1 to 10240]"));
  std::string pattern = (std::filesystem::temp_directory_path() / "xml-bench-XXXXXX").string();
  if (!mkdtemp(&pattern[0])) return 1;
  const std::string dir = pattern, document = dir + "/bench.xml";

  struct Shape {
    const char* name;
    size_t (*write)(const std::string&, size_t, size_t*);
    const char* element;  // the document element, for generating back
  } shapes[] = {{"records with text", WriteDocument, "catalog"},
                {"nine attributes", WriteAttributeDocument, nullptr}};
  for (const Shape& shape : shapes) {
    size_t elements = 0;
    auto start = std::chrono::steady_clock::now();
    size_t size = shape.write(document, megabytes << 20, &elements);
    printf("document (%s): %.1f MB, %zu elements, written in %.2f s\n", shape.name,
           size / 1048576.0, elements, Seconds(start));

    ResetPeak();
    double expat = BareExpat(document);
    printf("bare expat parse:          %7.2f s  %7.1f MB/s  (peak %.0f MB)\n", expat,
           size / 1048576.0 / expat, PeakMegabytes());

#ifdef XMLLOAD_PATH
    double peak = 0;
    int status = 0;
    double program = RunXmlload(dir, document, &peak, &status);
    double programFile = std::filesystem::file_size(dir + "/program.db") / 1048576.0;
    printf("xmlload program:           %7.2f s  %7.1f MB/s  (%.2fx bare expat, status %d)\n",
           program, size / 1048576.0 / program, program / expat, status);
    printf("  peak %.0f MB, storage file %.0f MB (peak %.2fx the file)\n", peak, programFile,
           peak / programFile);
    std::filesystem::remove(dir + "/program.db");
#endif

    double commit = 0;
    ResetPeak();
    double load = InProcessLoad(document, dir + "/inprocess.db", &commit);
    double loadPeak = PeakMegabytes();
    printf("in-process load + commit:  %7.2f s  %7.1f MB/s  (%.2fx bare expat; commit %.2f s)\n",
           load, size / 1048576.0 / load, load / expat, commit);
    printf("  peak %.0f MB, storage file %.0f MB\n", loadPeak,
           std::filesystem::file_size(dir + "/inprocess.db") / 1048576.0);

    if (shape.element) {
      vd_Storage storage((dir + "/inprocess.db").c_str(), VD_METAKIT);
      vd_Node root, top;
      if (storage.GetRootNode(root) && root.GetVertex(shape.element, top)) {
        start = std::chrono::steady_clock::now();
        vd_XMLGenerator generator(top, const_cast<char*>(shape.element));
        char* text = generator.Generate();
        double generate = Seconds(start);
        size_t written = text ? strlen(text) : 0;
        printf("generate back:             %7.2f s  %7.1f MB/s  (%.1f MB of text%s)\n", generate,
               written / 1048576.0 / generate, written / 1048576.0,
               generator.HasError() ? ", with an error" : "");
      }
    }
    std::filesystem::remove(dir + "/inprocess.db");
  }
  LargeTokens(dir);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return 0;
}
