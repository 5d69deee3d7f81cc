#!/usr/bin/env bash
# Installs, from Debian's packages, everything the build and the tests need,
# and brings each listed package to the archive's current version on every
# run, so that this machine builds against what a fresh one would get.
set -euo pipefail
packages=(build-essential cmake ninja-build
  libgtest-dev libgmock-dev clang libclang-rt-14-dev llvm
  libexpat1-dev python3 python3-dev python3-pytest
  openjdk-17-jdk-headless libsqlite3-dev liblmdb-dev)
SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
$SUDO apt-get update
# apt-get install upgrades a listed package that is already there, and with
# it the libraries it needs at the same version (libexpat1 with -dev).
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${packages[@]}"
