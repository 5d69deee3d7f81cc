// bench_args.h: the benchmarks' command lines. A benchmark takes at most one
// count; anything that is not a whole decimal number within its bounds, or
// any further argument, prints the usage line and exits with status 2 before
// anything is written (a negative size once turned into an endless document).
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace vd_bench {

[[noreturn]] inline void Usage(const char* usage) {
  std::fprintf(stderr, "usage: %s\n", usage);
  std::exit(2);
}

// text as a count in [least, most]; anything else prints the usage line.
inline long long Count(const char* text, long long least, long long most, const char* usage) {
  char* end = nullptr;
  errno = 0;
  long long count = std::strtoll(text, &end, 10);
  bool whole = *text >= '0' && *text <= '9' && *end == '\0' && errno == 0;
  if (!whole || count < least || count > most) Usage(usage);
  return count;
}

// argv[1] as a count in [least, most], or fallback when it is absent.
inline long long CountArgument(int argc, char** argv, long long fallback, long long least,
                               long long most, const char* usage) {
  if (argc > 2) Usage(usage);
  if (argc < 2) return fallback;
  return Count(argv[1], least, most, usage);
}

inline void NoArguments(int argc, const char* usage) {
  if (argc > 1) Usage(usage);
}

}  // namespace vd_bench
