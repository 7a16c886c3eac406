#!/usr/bin/env bash
# Installs the sources into a prefix with the install command, from a build
# folder of its own, and uses it as a client would: the installed files
# against the README's table, find_package(passerelle) with this build's
# toolchain, and pkg-config; on Windows also every command of the README's
# "Linking a client module" section, a standard cross toolchain file, each
# module built so loaded with LoadLibrary by a host under Wine, and the module
# template (modele.sh).
#   run.sh BUILD_DIR TOOLCHAIN_FILE SOURCE_DIR [EMULATOR]
# The environment gives CXX (this build's compiler) and, on Windows, OBJDUMP,
# OBJCOPY, NM, CLANG_CL and LLD_LINK.
set -euo pipefail
build=$1 toolchain=$2 src=$3 emulator=${4:-}
ici=$(cd "$(dirname "$0")" && pwd)
work=$build/package-test
prefix=$work/prefix
paquet() { python3 "$ici/paquet.py" "$@"; }
titre() { echo "--- $*"; }

rm -rf "$work"
mkdir -p "$work"

windows=false
[ -f "$build/bin/passerelle.dll" ] && windows=true

# The install command of the README and of make install, from a build folder
# where nothing is built yet: it builds what it copies.
titre "tools/installe from a new build folder"
type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
installation=$work/installation
cmake -S "$src" -B "$installation" --toolchain "$toolchain" -DCMAKE_BUILD_TYPE="$type" -DPASSERELLE_TESTS=OFF \
  >"$work/installation.log"
"$src/tools/installe" "$installation" "$prefix" >>"$work/installation.log"
echo "installed in $prefix"

titre "installed files"
if $windows; then paquet disposition "$prefix" "$installation/bin/passerelle.dll"; else paquet disposition "$prefix" -; fi
titre "every file that the installed documents cite"
paquet cites "$prefix"
if $windows; then
  titre "the README's table of what is installed"
  paquet table "$src/README.md" "$prefix"
fi

titre "find_package with this build's toolchain"
cmake -S "$ici/client" -B "$work/client" --toolchain "$toolchain" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/client" >/dev/null

titre "pkg-config"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
version=$(pkg-config --modversion passerelle)
echo "pkg-config --modversion passerelle: $version"
# shellcheck disable=SC2046
if $windows; then
  cp "$prefix/bin/passerelle.dll" "$work/client/"
  $emulator "$work/client/client.exe"
  "$CXX" -std=c++11 -Wall -Wextra -Werror "$ici/client/main.cpp" $(pkg-config --cflags --libs passerelle) -static \
    -o "$work/client/client_pc.exe"
  $emulator "$work/client/client_pc.exe"
else
  "$work/client/client"
  "$CXX" -m32 -std=c++11 -Wall -Wextra -Werror "$ici/client/main.cpp" $(pkg-config --cflags --libs passerelle) \
    -Wl,-rpath,"$prefix/lib" -o "$work/client/client_pc"
  "$work/client/client_pc"
fi
$windows || exit 0

# The host that loads the modules, shipped as users ship one: passerelle.dll
# beside its executable, the modules in a folder of their own.
titre "a host that loads modules"
app=$work/app
mkdir -p "$app/modules"
"$CXX" -std=c++11 -O2 -Wall -Wextra -Werror -I "$prefix/include" "$ici/hote_chargeur.cpp" \
  "$prefix/lib/libpasserelle.dll.a" -static -o "$app/hote.exe"
cp "$prefix/bin/passerelle.dll" "$app/"
# Runs a module under the host, from a folder that holds no passerelle.dll.
charge() {
  paquet imports "$1" passerelle.dll KERNEL32.dll msvcrt.dll
  cp "$1" "$app/modules/module.dll"
  (cd "$work" && $emulator "$app/hote.exe" "$app/modules/module.dll" "un deux trois" 3)
}

# The README's commands, each block in a folder of its own with the module's
# sources, PREFIX standing for the installed prefix.
titre "the README's commands"
paquet readme "$src/README.md" "$work/readme" "$prefix"
# LLVM's tools under the names the README gives them (Debian 12 names
# clang-cl clang-cl-14), as /usr/lib/llvm-14/bin on PATH gives them. No
# Windows SDK or C runtime library is on this machine, nor needed.
outils=$work/outils
mkdir -p "$outils"
ln -sf "$CLANG_CL" "$outils/clang-cl"
ln -sf "$LLD_LINK" "$outils/lld-link"
for bloc in "$work"/readme/bloc-*.sh; do
  dossier=${bloc%.sh}
  mkdir -p "$dossier"
  cp "$src/examples/docs/module.cpp" "$src/examples/docs/CMakeLists.txt" "$dossier/"
  cp "$ici/mingw-standard.cmake" "$dossier/toolchain.cmake"
  titre "$(basename "$bloc"):"
  cat "$bloc"
  (cd "$dossier" && PATH=$outils:$PATH bash -euo pipefail "$bloc" >/dev/null)
  if [ -f "$dossier/module.dll" ]; then charge "$dossier/module.dll"; else charge "$dossier/build/module.dll"; fi
done

# The README's find_package lines are the example project's own.
titre "the README's CMake lines are examples/docs/CMakeLists.txt's"
for bloc in "$work"/readme/bloc-*.cmake; do
  if grep -q find_package "$bloc"; then
    while IFS= read -r ligne; do
      grep -qxF -- "$ligne" "$src/examples/docs/CMakeLists.txt" || { echo "not in the example: $ligne"; exit 1; }
    done <"$bloc"
  fi
done

# A standard toolchain file with the prefix added to its root path, as the
# README's line does.
titre "a standard toolchain file with the prefix in CMAKE_FIND_ROOT_PATH"
racine=$work/racine
mkdir -p "$racine"
cp "$src/examples/docs/module.cpp" "$src/examples/docs/CMakeLists.txt" "$racine/"
{ cat "$ici/mingw-standard.cmake"; grep -h "CMAKE_FIND_ROOT_PATH" "$work"/readme/bloc-*.cmake; } \
  >"$racine/toolchain.cmake"
grep -q "APPEND CMAKE_FIND_ROOT_PATH $prefix" "$racine/toolchain.cmake"
cmake -S "$racine" -B "$racine/build" --toolchain "$racine/toolchain.cmake" >/dev/null
cmake --build "$racine/build" >/dev/null
charge "$racine/build/module.dll"
titre "without passerelle_DIR or the root path, the standard toolchain file finds no package"
if cmake -S "$racine" -B "$racine/sans" --toolchain "$ici/mingw-standard.cmake" -DCMAKE_PREFIX_PATH="$prefix" \
  >/dev/null 2>&1; then
  echo "found: the README's advice is no longer needed"
  exit 1
fi

titre "passerelle.dll beside the module only: the module does not load"
ailleurs=$work/ailleurs
mkdir -p "$ailleurs/modules"
cp "$app/hote.exe" "$ailleurs/"
cp "$app/modules/module.dll" "$prefix/bin/passerelle.dll" "$ailleurs/modules/"
(cd "$work" && $emulator "$ailleurs/hote.exe" "$ailleurs/modules/module.dll" --refus 126)

titre "without -static a mingw module needs runtime DLLs"
"$CXX" -I "$prefix/include" -shared -o "$work/sans_statique.dll" "$src/examples/docs/module.cpp" \
  "$prefix/lib/libpasserelle.dll.a"
if paquet imports "$work/sans_statique.dll" passerelle.dll KERNEL32.dll msvcrt.dll >/dev/null 2>&1; then
  echo "no runtime DLL imported: the README's reason for the options is gone"
  exit 1
fi
# The module template, its tests, the debugging command and the CI script.
WINEPREFIX=$build/wineprefix bash "$ici/modele.sh" "$prefix" "$src" "$work/modele"
echo "package test: ok"
