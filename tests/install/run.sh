#!/usr/bin/env bash
# run.sh BUILD_DIR SAMPLE_XML [JAVA TEST_JAR]: installs the build into a
# scratch prefix, builds the consumer project against it with find_package,
# and runs, with no LD_LIBRARY_PATH, the consumer, the installed xmlload and
# selfcheck, the installed Python module and (given a JVM) a Java test
# program against the installed jar and native library.
set -euo pipefail
build=$1 sample=$2 java=${3:-} testjar=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset LD_LIBRARY_PATH
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
cmake -S "$here/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/consumer" >/dev/null
mkdir "$work/run" && cd "$work/run"
"$work/consumer/consumer"
"$prefix/bin/xmlload" "$sample" sample.db
"$prefix/bin/selfcheck" a >/dev/null 2>&1
"$prefix/bin/selfcheck_static" a >/dev/null 2>&1
module=$(find "$prefix" -name 'vdpy*.so' -printf '%h\n' | head -n 1)
if [ -n "$module" ]; then
  PYTHONPATH=$module /usr/bin/python3 -c 'import vdpy; assert vdpy.Storage("py.db").valid'
fi
if [ -n "$java" ]; then
  libdir=$(dirname "$(find "$prefix" -name 'libvdjava.so' | head -n 1)")
  jar=$(find "$prefix" -name 'vdjava*.jar' | head -n 1)
  "$java" -Djava.library.path="$libdir" -cp "$jar:$testjar" com.vandrel.tests.StorageNativesTest >/dev/null
fi
echo "installed library and programs run from $prefix"
