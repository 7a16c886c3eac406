#!/usr/bin/env bash
# The module template as its user meets it, from an installed prefix: copied
# out and built with the toolchain file and the prefix alone; its ctest (its
# own test, the simulator's, and a module with a broken limit, clean without
# VERIFY and failing with it); the import check's one line, and its listing
# for a module that does not load; the debugging command on the checking
# build's report and on the installed passerelle.dll; the CI script on the
# sample module, in a Wine prefix that it makes.
#   modele.sh PREFIX SOURCE_DIR WORK_DIR
# The environment gives OBJDUMP and NM (mingw-w64's) and WINEPREFIX.
set -euo pipefail
prefix=$1 src=$2 work=$3
ici=$(cd "$(dirname "$0")" && pwd)
titre() { echo "--- $*"; }
echec() {
  echo "FAIL  $*"
  exit 1
}
modele=$prefix/share/passerelle/modele-module
toolchain=$prefix/share/passerelle/mingw-i686.cmake
jobs=$(nproc)
rm -rf "$work"
mkdir -p "$work"

titre "docs/modules.md's commands for the template"
python3 - "$src/docs/modules.md" "$prefix" >"$work/doc.sh" <<'FIN'
import re
import sys

texte = open(sys.argv[1]).read()
debut = texte.index("## 1. Starting from the template")
bloc = re.search(r"^```sh\n(.*?)^```", texte[debut:texte.index("\n## ", debut + 5)], re.M | re.S).group(1)
print(re.sub(r"\bPREFIX\b", sys.argv[2], bloc), end="")
FIN
cat "$work/doc.sh"
mkdir -p "$work/doc"
(cd "$work/doc" && bash -euo pipefail "$work/doc.sh" >"$work/doc.log" 2>&1) || {
  cat "$work/doc.log"
  echec "the commands of docs/modules.md fail"
}
tail -n 3 "$work/doc.log"

titre "the template, copied out, built with the toolchain file and the prefix only"
projet=$work/modele
cp -r "$modele" "$projet"
cp "$ici/limite_cassee.cpp" "$projet/"
cat >>"$projet/CMakeLists.txt" <<'FIN'

# The package test's additions: a module that breaks a limit, clean under the
# normal library and failing under VERIFY; the sample module without -static,
# which needs the compiler's runtime DLLs and does not load.
add_library(limite_cassee MODULE limite_cassee.cpp)
set_target_properties(limite_cassee PROPERTIES PREFIX "")
target_link_libraries(limite_cassee PRIVATE passerelle::passerelle)
target_link_options(limite_cassee PRIVATE -static)
passerelle_check_module(limite_cassee)
passerelle_add_module_test(NAME limite_cassee.normale MODULE limite_cassee TIMEOUT 60)
passerelle_add_module_test(NAME limite_cassee.verifiee MODULE limite_cassee VERIFY TIMEOUT 60)
add_library(sans_statique MODULE EXCLUDE_FROM_ALL module.cpp)
set_target_properties(sans_statique PROPERTIES PREFIX "")
target_link_libraries(sans_statique PRIVATE passerelle::passerelle)
passerelle_check_module(sans_statique)
FIN
cmake -S "$projet" -B "$projet/build" --toolchain "$toolchain" -DCMAKE_PREFIX_PATH="$prefix" >"$work/configure.log"
cmake --build "$projet/build" --parallel "$jobs" >"$work/build.log"

titre "the import check: one line per module that resolves"
for module in module_exemple limite_cassee; do
  n=$(grep -c "passerelle_check_module: $module.dll: everything resolves" "$work/build.log" || true)
  [ "$n" = 1 ] || echec "$n lines of the check for $module"
done
if grep -E '^ +(ok|MISSING) ' "$work/build.log"; then echec "the check's listing is printed when everything resolves"; fi
echo "ok    one line each, no listing"
titre "the import check on a module that does not load: the build fails with the listing"
if cmake --build "$projet/build" --target sans_statique >"$work/sans_statique.log" 2>&1; then
  echec "a module that needs libstdc++-6.dll passes the check"
fi
grep -E "MISSING +libstdc\+\+-6.dll" "$work/sans_statique.log" || {
  cat "$work/sans_statique.log"
  echec "the listing does not name libstdc++-6.dll"
}

titre "ctest, with the toolchain file's emulator"
statut=0
ctest --test-dir "$projet/build" --parallel "$jobs" --output-junit "$work/ctest.xml" >"$work/ctest.log" 2>&1 || statut=$?
cat "$work/ctest.log"
[ "$statut" != 0 ] || echec "ctest passes with a broken limit under VERIFY"
python3 - "$work/ctest.xml" <<'FIN'
import sys
import xml.etree.ElementTree as ET

attendus = {  # test: (fails, words its output must hold)
    "module_exemple.test": (False, "module test passed"),
    "module_exemple.simulateur": (False, "result: 20"),
    "limite_cassee.normale": (False, "result: 0"),
    "limite_cassee.verifiee": (True, "a removal from an empty list"),
    "module_exemple.rejeu": (False, "#1 1004 AjouteElementTexte_x 1=1 2=0 3=105 4=0 -> 7001"),
    "module_exemple.fenetres": (False, "1026 CExtrait::Donne 1=7 "),
}
cas = {c.get("name"): c for c in ET.parse(sys.argv[1]).getroot().iter("testcase")}
echecs = 0
for nom, (echoue, mots) in attendus.items():
    c = cas.get(nom)
    if c is None:
        print("FAIL  no test %s" % nom)
        echecs += 1
        continue
    a_echoue = c.find("failure") is not None
    sortie = "".join(c.itertext())
    bon = a_echoue == echoue and mots in sortie
    print("%s %s %s, its output holds %r" % ("ok   " if bon else "FAIL ", nom, "fails" if echoue else "passes", mots))
    echecs += not bon
if set(cas) != set(attendus):
    print("FAIL  tests: %s" % ", ".join(sorted(cas)))
    echecs += 1
sys.exit(echecs)
FIN

titre "the simulator's JUnit reports beside the build"
python3 - "$projet/build/junit" <<'FIN'
import os
import sys
import xml.etree.ElementTree as ET

attendus = {  # report: the checks that fail
    "module_exemple.simulateur": [],
    "module_exemple.fenetres": [],
    "module_exemple.rejeu": [],
    "limite_cassee.normale": [],
    "limite_cassee.verifiee": ["limits of the library"],
}
echecs = 0
for nom, echoues in attendus.items():
    chemin = os.path.join(sys.argv[1], nom + ".xml")
    if not os.path.isfile(chemin):
        print("FAIL  no %s" % chemin)
        echecs += 1
        continue
    racine = ET.parse(chemin).getroot()
    cas = list(racine.iter("testcase"))
    vus = [c.get("name") for c in cas if c.find("failure") is not None]
    # Named after the test, with no build path: the reports stay apart.
    suites = [t.get("name") for t in racine.iter("testsuite")]
    classes = {c.get("classname") for c in cas}
    bon = len(cas) > 1 and vus == echoues and suites == [nom] and classes == {nom}
    print("%s %s.xml: suite %s, %d checks, failed: %s" % ("ok   " if bon else "FAIL ", nom, ", ".join(suites), len(cas),
                                                        ", ".join(vus) or "none"))
    echecs += not bon
sys.exit(echecs)
FIN

titre "passerelle-ligne on the checking build's report: the line of the broken limit"
dll=$projet/build/limite_cassee.dll
(cd "$work" && "$prefix/share/passerelle/lance-wine" "$prefix/bin/passerelle-hote.exe" --verify "$dll" >verifie.log) || true
adresse=$(sed -n 's/.*empty list (called from \(limite_cassee\.dll+0x[0-9a-f]*\)[ )].*/\1/p' "$work/verifie.log")
[ -n "$adresse" ] || {
  cat "$work/verifie.log"
  echec "no report of the removal"
}
ligne=$(grep -n "the broken limit" "$ici/limite_cassee.cpp" | cut -d: -f1)
echo "\$ passerelle-ligne --caller ${adresse/limite_cassee/build/limite_cassee}"
resultat=$(cd "$projet" && "$prefix/bin/passerelle-ligne" --caller "build/$adresse")
echo "$resultat"
[[ $resultat == "ModuleMain at "*"/limite_cassee.cpp:$ligne"* ]] || echec "expected ModuleMain at limite_cassee.cpp:$ligne"

titre "winedbg: a breakpoint on the entry, in the module's own test"
printf 'break ModuleMain\ncont\nbt\nquit\n' |
  (cd "$projet/build" && WINEDEBUG=-all winedbg module_exemple_test.exe >"$work/winedbg.log" 2>&1) || true
# With the source line: the template's DWARF 4 is what winedbg reads.
grep -E "Stopped on breakpoint 1 at 0x[0-9a-f]+ ModuleMain \[.*module\.cpp:[0-9]+\] in module_exemple_test" "$work/winedbg.log" || {
  cat "$work/winedbg.log"
  echec "winedbg does not stop at ModuleMain"
}

titre "passerelle-ligne on the installed passerelle.dll, through its .debug file"
base=$("$OBJDUMP" -p "$prefix/bin/passerelle.dll" | awk '$1 == "ImageBase" { print $2 }')
va=$("$NM" "$prefix/bin/passerelle.dll.debug" | awk '$3 == "__Z14DisposHandle_xPPc" { print $1 }')
decalage=$(printf '0x%x' $((16#$va - 16#$base)))
ligne=$(grep -n "^void DisposHandle_x(char\*\* h) {" "$src/src/memory/blocs.cpp" | cut -d: -f1)
echo "\$ passerelle-ligne passerelle.dll+$decalage"
resultat=$("$prefix/bin/passerelle-ligne" "$prefix/bin/passerelle.dll+$decalage")
echo "$resultat"
[[ $resultat == "DisposHandle_x(char**) at "*"/src/memory/blocs.cpp:$ligne"* ]] ||
  echec "expected DisposHandle_x(char**) at src/memory/blocs.cpp:$ligne"

titre "the CI recipe: its script on the sample module, in a new Wine prefix"
# shellcheck disable=SC2016 # the workflow's own variable, as written
grep -q 'run: ./ci.sh "$PASSERELLE_PREFIX" build' "$modele/.github/workflows/module.yml" ||
  echec "the workflow does not run ci.sh"
ci=$work/ci
cp -r "$modele" "$ci"
(cd "$ci" && CMAKE_BUILD_PARALLEL_LEVEL=2 CTEST_PARALLEL_LEVEL=2 WINEPREFIX=$work/wineprefix-ci ./ci.sh "$prefix" build \
  >"$work/ci.log" 2>&1) || {
  cat "$work/ci.log"
  echec "ci.sh fails on the sample module"
}
tail -n 4 "$work/ci.log"
python3 - "$ci/build/junit/ctest.xml" <<'FIN'
import os
import sys
import xml.etree.ElementTree as ET

cas = list(ET.parse(sys.argv[1]).getroot().iter("testcase"))
noms = sorted(c.get("name") for c in cas)
bons = noms == ["module_exemple.fenetres", "module_exemple.rejeu", "module_exemple.simulateur", "module_exemple.test"] and all(c.find("failure") is None for c in cas)
print("%s  ctest's JUnit report: %s" % ("ok  " if bons else "FAIL", ", ".join(noms)))
simulateur = os.path.join(os.path.dirname(sys.argv[1]), "module_exemple.simulateur.xml")
present = os.path.isfile(simulateur)
print("%s  the simulator's JUnit report beside it" % ("ok  " if present else "FAIL"))
sys.exit(0 if bons and present else 1)
FIN
titre "the template renamed by its one variable: everything follows the name"
renomme=$work/tableau
cp -r "$modele" "$renomme"
sed -i 's/^set(MODULE_NAME module_exemple)$/set(MODULE_NAME tableau)/' "$renomme/CMakeLists.txt"
grep -q '^set(MODULE_NAME tableau)$' "$renomme/CMakeLists.txt" || echec "the template has no set(MODULE_NAME ...) line"
[ "$(grep -c module_exemple "$renomme/CMakeLists.txt")" = 0 ] || echec "the template names module_exemple besides MODULE_NAME"
cmake -S "$renomme" -B "$renomme/build" --toolchain "$toolchain" -DCMAKE_PREFIX_PATH="$prefix" >"$work/tableau.log"
cmake --build "$renomme/build" --parallel "$jobs" >>"$work/tableau.log"
[ -f "$renomme/build/tableau.dll" ] || echec "no tableau.dll"
ctest --test-dir "$renomme/build" --parallel "$jobs" --output-on-failure >>"$work/tableau.log" 2>&1 || {
  cat "$work/tableau.log"
  echec "the renamed template's tests fail"
}
python3 - "$renomme/build/junit" <<'FIN'
import os
import sys
import xml.etree.ElementTree as ET

suites = {}
noms = sorted(os.listdir(sys.argv[1]))
for nom in noms:
    if not nom.endswith(".xml"):
        continue
    for t in ET.parse(os.path.join(sys.argv[1], nom)).getroot().iter("testsuite"):
        suites.setdefault(t.get("name"), []).append(nom)
attendues = ["tableau.fenetres", "tableau.rejeu", "tableau.simulateur"]
bon = sorted(suites) == attendues and all(len(f) == 1 for f in suites.values())
print("%s  the simulator's suites: %s" % ("ok  " if bon else "FAIL", ", ".join(sorted(suites))))
# The template's SARIF report, beside the JUnit one: the other files there.
sarif = [n for n in noms if not n.endswith(".xml")]
bon_sarif = sarif == ["tableau.simulateur.sarif"]
print("%s  the SARIF reports: %s" % ("ok  " if bon_sarif else "FAIL", ", ".join(sarif) or "none"))
sys.exit(0 if bon and bon_sarif else 1)
FIN
echo "template: ok"
