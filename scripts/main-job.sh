#!/usr/bin/env bash
# The main job, in a scratch directory: the quickstart program, xmlload
# loading the sample document into a storage, then every self-check group.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$root/build/release"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$bin/examples/quickstart"
"$bin/programs/xmlload/xmlload" "$root/programs/xmlload/sample.xml" catalogue.db
echo "xmlload: loaded programs/xmlload/sample.xml into catalogue.db ($(stat -c %s catalogue.db) bytes)"
"$bin/programs/selfcheck/selfcheck" a
echo "selfcheck: every group passed"
