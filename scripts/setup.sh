#!/usr/bin/env bash
# Installs what the build needs, builds the release build and runs the main job.
# Needs root or sudo (apt-get). Without them, once the packages listed in
# scripts/install-deps.sh are there: scripts/build.sh release && scripts/main-job.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" release
"$root/scripts/main-job.sh"
