#!/usr/bin/env python3
"""Every export of the list goes through a checking wrapper.

  enveloppes.py NM PREFIXE DEF IMPLEMENTATION ENVELOPPES

IMPLEMENTATION and ENVELOPPES are the object files, separated by '|', of the
library compiled under its internal names and of the checking build's own
sources. Each function that the list DEF exports (under its plain, GCC or
MSVC name) is defined by the wrappers, and by no object of the library: an
export that the library defined itself would go out unchecked. PREFIXE is the
character that the target puts before every C name ('_' on 32-bit Windows),
or '-' for none.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import exports  # noqa: E402


def definis(nm, prefixe, objets):
    """The external functions and data that the objects define."""
    noms = set()
    for ligne in subprocess.run([nm, "-P", "--defined-only", "--extern-only"] + objets, capture_output=True,
                                text=True, check=True).stdout.splitlines():
        champs = ligne.split()
        if len(champs) < 2 or champs[0].endswith(":"):
            continue
        nom = champs[0]
        if prefixe and nom.startswith(prefixe):
            nom = nom[len(prefixe):]
        noms.add(nom)
    return noms


def main():
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    nm, prefixe = sys.argv[1], "" if sys.argv[2] == "-" else sys.argv[2]
    attendus = sorted({interne for _, interne in exports.noms(sys.argv[3])})
    bibliotheque = definis(nm, prefixe, sys.argv[4].split("|"))
    enveloppes = definis(nm, prefixe, sys.argv[5].split("|"))
    echecs = 0
    for nom in attendus:
        if nom in bibliotheque:
            print("FAILED: the library defines %s itself: it takes no internal name, and goes out unchecked" % nom)
            echecs += 1
        if nom not in enveloppes:
            print("FAILED: no checking wrapper defines %s" % nom)
            echecs += 1
    print("%d exported symbols, each defined by a checking wrapper and by no library object" % len(attendus))
    sys.exit(1 if echecs else 0)


if __name__ == "__main__":
    main()
