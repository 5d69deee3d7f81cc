#!/usr/bin/env bash
# Installs what the build needs, builds the release build and runs the main job.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" release
"$root/scripts/main-job.sh"
