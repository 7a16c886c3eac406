#!/usr/bin/env bash
# Installs the build into a prefix, builds the sample module from its own
# project (find_package(passerelle), passerelle_check_module after the
# build), then runs it under the installed simulator.
#   paquet.sh BUILD_DIR SOURCE_DIR TOOLCHAIN_FILE [EMULATOR]
set -euo pipefail
build=$1 source=$2 toolchain=$3 emulator=${4:-}
work=$build/tests/hote/paquet
rm -rf "$work"
mkdir -p "$work/run"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
cmake -S "$source/examples/module" -B "$work/build" --toolchain "$toolchain" -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DCMAKE_BUILD_TYPE=Release ${emulator:+-DCMAKE_CROSSCOMPILING_EMULATOR="$emulator"} >/dev/null
# The build runs the import check: its report must be in the build's output.
cmake --build "$work/build" > "$work/build.log"
grep -q "everything resolves" "$work/build.log" || {
  cat "$work/build.log"
  echo "paquet.sh: the build did not run the import check" >&2
  exit 1
}
module=$(ls "$work/build"/module_exemple.*)
cp "$source/examples/module/entree.txt" "$work/run/"
cd "$work/run"
simulateur=$work/prefix/bin/passerelle-hote
[ -f "$simulateur.exe" ] && simulateur=$simulateur.exe
$emulator "$simulateur" --json --text "$source/examples/module/texte.txt" "$module" > trace.jsonl
grep -q '"end": true, "status": 0, "result": 20,' trace.jsonl
grep -qF '"unreleased": {"objects": 0, "bytes": 0, "blocks": []}' trace.jsonl
grep -q '^words: 20, text: 142 bytes' rapport.txt
# The module's own test, on passerelle::hote from the package.
(cd "$work/build" && ctest --output-on-failure)
echo "ok: the sample module built against the installed package runs under the installed simulator"
