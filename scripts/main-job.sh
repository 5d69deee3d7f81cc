#!/usr/bin/env bash
# The main job: shows the library at work on a storage in a scratch directory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$root/build/release"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$bin/examples/quickstart"
