#!/usr/bin/env bash
# Installs the build into a prefix, then configures, builds and runs a small
# client project that finds it with find_package(passerelle).
#   run.sh BUILD_DIR TOOLCHAIN_FILE [EMULATOR]
set -euo pipefail
build=$1 toolchain=$2 emulator=${3:-}
source_dir=$(cd "$(dirname "$0")" && pwd)/client
work=$build/package-test
rm -rf "$work"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
cmake -S "$source_dir" -B "$work/build" --toolchain "$toolchain" -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/build" >/dev/null
exe=$work/build/client
if [ -f "$exe.exe" ]; then
  cp "$work/prefix/bin/passerelle.dll" "$work/build/"
  exe=$exe.exe
fi
$emulator "$exe"
