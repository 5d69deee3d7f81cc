#!/bin/sh
# Builds the storage-file fuzzer with clang, AddressSanitizer and UBSan in its
# own build directory, then runs it for a bounded time (default 60 seconds)
# seeded with the fixture files. Exit status: 0 when no fault was found.
# Usage: metakit/fuzz/run.sh [seconds]
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-60}
build=${VD_FUZZ_BUILD_DIR:-$root/build/mk-fuzz}
fixtures=${VD_FIXTURES:-$root/tests/fixtures}

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVD_SANITIZE=ON -DVD_BUILD_FUZZ=ON -DVD_BUILD_TESTS=OFF -DVD_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "${VD_JOBS:-$(nproc)}" --target metakit_fuzz

corpus=$build/fuzz-corpus
mkdir -p "$corpus"
cp "$fixtures"/metakit/*.mk "$fixtures"/metakit/bad/*.mk "$corpus"/
cd "$build"
exec ./metakit/fuzz/metakit_fuzz -max_total_time="$seconds" -max_len=524288 -rss_limit_mb=2048 \
  -timeout=20 -print_final_stats=1 "$corpus"
