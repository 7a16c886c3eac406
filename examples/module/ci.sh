#!/usr/bin/env bash
# Configures, builds and tests this module project against an installed
# passerelle, as a CI job does (.github/workflows/module.yml runs it), and
# leaves the JUnit reports in BUILD_DIR/junit/.
#   ci.sh PASSERELLE_PREFIX [BUILD_DIR]
# The toolchain file makes Wine the tests' emulator; WINEPREFIX, if set, is
# the Wine prefix they run in. CMAKE_BUILD_PARALLEL_LEVEL and
# CTEST_PARALLEL_LEVEL, if set, are the build's and the tests' jobs.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: ci.sh PASSERELLE_PREFIX [BUILD_DIR]" >&2; exit 2; }
prefix=$(cd "$1" && pwd)
source=$(cd "$(dirname "$0")" && pwd)
build=$(mkdir -p "${2:-$source/build}" && cd "${2:-$source/build}" && pwd)
# The usual variables bound the jobs, as on a shared runner; one per core
# without them.
build_jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
test_jobs=${CTEST_PARALLEL_LEVEL:-$(nproc)}
cmake -S "$source" -B "$build" --toolchain "$prefix/share/passerelle/mingw-i686.cmake" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --parallel "$build_jobs"
mkdir -p "$build/junit"
ctest --test-dir "$build" --parallel "$test_jobs" --output-on-failure --output-junit "$build/junit/ctest.xml"
