#!/usr/bin/env bash
# build.sh [release|sanitize]: configures and builds into build/<kind>. The
# release build uses gcc; the sanitize build (AddressSanitizer and UBSan)
# uses clang, so that the tree is built warning-free by both. VD_JOBS sets
# the number of parallel jobs (default: every processor).
set -euo pipefail
kind=${1:-release}
root=$(cd "$(dirname "$0")/.." && pwd)
case "$kind" in
  release)  cc=gcc; cxx=g++; flags=(-DCMAKE_BUILD_TYPE=Release) ;;
  sanitize) cc=clang; cxx=clang++; flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVD_SANITIZE=ON) ;;
  *) echo "usage: $0 [release|sanitize]" >&2; exit 2 ;;
esac
build=$root/build/$kind
# A build directory configured with another compiler starts afresh.
if [ -f "$build/CMakeCache.txt" ] &&
   ! grep -q "^CMAKE_CXX_COMPILER:[A-Z]*=\(.*/\)\?$cxx\$" "$build/CMakeCache.txt"; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" "${flags[@]}"
cmake --build "$build" -j "${VD_JOBS:-$(nproc)}"
