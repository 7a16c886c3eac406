#!/usr/bin/env python3
"""Every export of the list goes through a checking wrapper.

  renommes.py DEF RENOMME INTERNE

Each function that the export list names (by its plain or GCC name) has an
internal name in RENOMME (verification/renomme.h) and a declaration in INTERNE
(verification/interne.h); neither names anything else. Without them an export
would go out of the checking build unchecked.
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import exports  # noqa: E402


def fonctions(chemin_def):
    """The function names of the list, demangled to their bare names."""
    internes = sorted({interne for _, interne in exports.noms(chemin_def)})
    internes = [n for n in internes if n != "ChangeRapportVerification_x" and not n.startswith("passerelle_msvc_")]
    lisibles = subprocess.run(["c++filt"], input="\n".join(internes) + "\n", capture_output=True, text=True,
                              check=True).stdout.split("\n")
    noms = set()
    for lisible in lisibles:
        if not lisible.strip():
            continue
        nom = lisible.split("(")[0]
        # The class's members go with the class.
        noms.add(nom.split("::")[0])
    return noms


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    attendus = fonctions(sys.argv[1])
    renommes = set(re.findall(r"#define (\w+) passerelle_impl_\1\b", open(sys.argv[2]).read()))
    declares = set(re.findall(r"^PASSERELLE_INTERNE\((\w+)\)", open(sys.argv[3]).read(), re.M))
    declares.add("CExtrait")  # reached through verification/extrait_interne.cpp
    echecs = 0
    for quoi, trouves in (("verification/renomme.h", renommes), ("verification/interne.h", declares)):
        for n in sorted(attendus - trouves):
            print("FAILED: %s does not rename %s" % (quoi, n) if "renomme" in quoi else
                  "FAILED: %s does not declare %s" % (quoi, n))
            echecs += 1
        for n in sorted(trouves - attendus):
            print("FAILED: %s names %s, which is not exported" % (quoi, n))
            echecs += 1
    print("%d exported functions, each behind a checking wrapper" % len(attendus))
    sys.exit(1 if echecs else 0)


if __name__ == "__main__":
    main()
