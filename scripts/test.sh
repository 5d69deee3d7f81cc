#!/usr/bin/env bash
# Runs every test: a release build, then a build with AddressSanitizer and
# UndefinedBehaviorSanitizer that halts on the first error.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
for kind in release sanitize; do
  "$root/scripts/build.sh" "$kind"
  ctest --test-dir "$root/build/$kind" --output-on-failure -j "$(nproc)"
done
# Then about a minute of fuzzing the storage-file reader, seeded with the
# fixtures (clang, AddressSanitizer and UBSan).
"$root/metakit/fuzz/run.sh" 60
"$root/driver_metakit/fuzz/run.sh" 60
