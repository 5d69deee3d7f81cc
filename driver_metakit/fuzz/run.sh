#!/bin/sh
# Builds the driver fuzzer with clang, AddressSanitizer and UBSan in its own
# build directory, then runs it for a bounded time (default 60 seconds) from
# its corpus directory. Exit status: 0 when no fault was found.
# Usage: driver_metakit/fuzz/run.sh [seconds]
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-60}
build=${VD_FUZZ_BUILD_DIR:-$root/build/dfz-fuzz}

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVD_SANITIZE=ON -DVD_BUILD_FUZZ=ON -DVD_BUILD_TESTS=OFF -DVD_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "${VD_JOBS:-$(nproc)}" --target driver_fuzz

corpus=$build/driver-fuzz-corpus
mkdir -p "$corpus"
cd "$build"
# A tour opens the file twice and walks it: a few seconds is a hang.
exec ./driver_metakit/fuzz/driver_fuzz -max_total_time="$seconds" -max_len=320 -len_control=0 -rss_limit_mb=2048 \
  -timeout=10 -print_final_stats=1 "$corpus"
