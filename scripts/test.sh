#!/usr/bin/env bash
# Runs every test: a release build (gcc), then a build with AddressSanitizer
# and UndefinedBehaviorSanitizer that halts on the first error (clang), each
# with its whole ctest, then a minute of fuzzing each of the storage-file
# reader (seeded with tests/fixtures) and the driver (clang, ASan, UBSan).
# Each stage's output goes to a log under build/logs; the script prints one
# line per stage, and on a failure where its log is. VD_JOBS sets the number
# of parallel jobs (default: every processor).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
logs=$root/build/logs
mkdir -p "$logs"
jobs=${VD_JOBS:-$(nproc)}
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# stage NAME LOG COMMAND...: runs the command with its output in the log.
stage() {
  local name=$1 log=$2
  shift 2
  if ! "$@" >"$log" 2>&1; then
    echo "$name: FAILED; see $log" >&2
    tail -n 20 "$log" >&2
    exit 1
  fi
}

for kind in release sanitize; do
  stage "$kind build" "$logs/$kind-build.log" env VD_JOBS="$jobs" "$root/scripts/build.sh" "$kind"
  if grep -q "warning:" "$logs/$kind-build.log"; then
    echo "$kind build: built with warnings; see $logs/$kind-build.log" >&2
    exit 1
  fi
  echo "$kind build: built without warnings"
  stage "$kind tests" "$logs/$kind-tests.log" \
    ctest --test-dir "$root/build/$kind" --output-on-failure -j "$jobs"
  echo "$kind tests: all $(grep -o 'tests failed out of [0-9]*' "$logs/$kind-tests.log" |
    grep -o '[0-9]*$') passed"
done

seconds=60
for fuzzer in metakit driver_metakit; do
  log=$logs/$fuzzer-fuzz.log
  if ! VD_JOBS=$jobs "$root/$fuzzer/fuzz/run.sh" "$seconds" >"$log" 2>&1; then
    echo "$fuzzer fuzzing: FOUND A FAULT or failed; see $log (crash inputs beside the fuzzer)" >&2
    exit 1
  fi
  echo "$fuzzer fuzzing: ran $seconds s with no finding ($(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$' || echo '?') runs)"
done
