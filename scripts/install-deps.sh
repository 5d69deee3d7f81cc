#!/usr/bin/env bash
# Installs, from Debian's packages, everything the build and the tests need,
# and brings each listed package to the archive's current version on every
# run, so that this machine builds against what a fresh one would get.
set -euo pipefail
packages=(build-essential cmake ninja-build
  libgtest-dev libgmock-dev clang libclang-rt-14-dev llvm
  libexpat1-dev python3 python3-dev python3-pytest
  openjdk-17-jdk-headless libsqlite3-dev liblmdb-dev)
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "$0: installing the packages needs root or sudo (apt-get install ${packages[*]});" \
      "with them installed, build and run the main job without this: scripts/build.sh release && scripts/main-job.sh" >&2
    exit 1
  fi
  SUDO=sudo
fi
$SUDO apt-get update
# apt-get install upgrades a listed package that is already there, and with
# it the libraries it needs at the same version (libexpat1 with -dev).
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${packages[@]}"
