#!/bin/sh
# run_all_groups.sh PROGRAM: runs "PROGRAM a" in a new, empty temporary
# directory and fails on a non-zero exit status or on any "illegal option" or
# " failed" line in what it prints. The directory is removed afterwards.
program=$1
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
output=$("$program" a 2>&1)
status=$?
printf '%s\n' "$output"
if [ "$status" -ne 0 ]; then
  echo "run_all_groups: $program a exited with status $status" >&2
  exit 1
fi
if printf '%s\n' "$output" | grep -q -e 'illegal option' -e ' failed'; then
  echo "run_all_groups: failure line in the output of $program a" >&2
  exit 1
fi
exit 0
