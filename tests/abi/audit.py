#!/usr/bin/env python3
"""Audits what a built library exports against the export list.

  audit.py dll DLL DEF [IMPORTS]
                          the DLL's export table equals the list, name for
                          name; each MSVC name and its GCC name share one
                          address; the imports are KERNEL32, USER32 and msvcrt
                          only and, given the file IMPORTS, exactly the
                          functions it lists; the version resource names the
                          product
  audit.py so SO DEF      the shared library's dynamic symbols are exactly
                          the list's plain and GCC names
  audit.py entete HEADER  a client unit that uses every function that the
                          header declares reaches each through its import
                          pointer (__imp_), and none directly, for the MSVC
                          and the mingw-w64 targets
"""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import exports  # noqa: E402

echecs = []


def echec(message):
    echecs.append(message)
    print("FAILED: " + message)


def lance(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def compare(trouves, attendus, quoi):
    manquants, en_trop = sorted(attendus - trouves), sorted(trouves - attendus)
    for n in manquants:
        echec("%s: %s is missing" % (quoi, n))
    for n in en_trop:
        echec("%s: %s should not be there" % (quoi, n))


def fonctions_importees(table):
    """The (DLL, function) pairs of llvm-readobj's import table, DLL names in upper case."""
    paires, module = set(), None
    for ligne in table.splitlines():
        m = re.match(r"\s*Name: (\S+)$", ligne)
        if m:
            module = m.group(1).upper()
        m = re.match(r"\s*Symbol: (\S+)", ligne)
        if m and module:
            paires.add("%s %s" % (module, m.group(1)))
    return paires


def fonctions_attendues(chemin):
    """The lines "DLL function" of an import list, without its comments."""
    attendues = set()
    for ligne in open(chemin):
        ligne = ligne.split("#", 1)[0].split()
        if ligne:
            attendues.add("%s %s" % (ligne[0].upper(), ligne[1]))
    return attendues


def audit_dll(dll, chemin_def, chemin_imports=None):
    liste = exports.noms(chemin_def)
    sortie = lance(os.environ.get("LLVM_READOBJ", "llvm-readobj"), "--coff-exports", dll)
    rva = {}
    for nom, adresse in re.findall(r"Name: (\S+)\s+RVA: (0x[0-9A-Fa-f]+)", sortie):
        if nom in rva:
            echec("exported twice: " + nom)
        rva[nom] = int(adresse, 16)
    compare(set(rva), {n for n, _ in liste}, "export table")
    # An alias of a GCC name is the same code under its MSVC name.
    for nom, interne in liste:
        if nom != interne and interne in rva and nom in rva and rva[nom] != rva[interne]:
            echec("%s and %s are not the same code" % (nom, interne))
    table = lance(os.environ.get("LLVM_READOBJ", "llvm-readobj"), "--coff-imports", dll)
    imports = set(re.findall(r"Name: (\S+\.dll)", table, re.I))
    compare({i.upper() for i in imports}, {"KERNEL32.DLL", "USER32.DLL", "MSVCRT.DLL"}, "import table")
    if chemin_imports:
        compare(fonctions_importees(table), fonctions_attendues(chemin_imports), "imported functions")
    octets = open(dll, "rb").read()
    for cle, valeur in (("ProductName", "passerelle"), ("OriginalFilename", "passerelle.dll")):
        if (cle + "\0").encode("utf-16-le") not in octets or (valeur + "\0").encode("utf-16-le") not in octets:
            echec("version resource without %s %s" % (cle, valeur))
    print("%s: %d exported names, imports %s" % (os.path.basename(dll), len(rva), ", ".join(sorted(imports))))


def audit_so(so, chemin_def):
    attendus = {n for n, _ in exports.noms(chemin_def) if not n.startswith("?")}
    sortie = lance(os.environ.get("LLVM_NM", "llvm-nm"), "-D", "--defined-only", "-j", so)
    trouves = set(sortie.split())
    compare(trouves, attendus, "dynamic symbol table")
    print("%s: %d exported names" % (os.path.basename(so), len(trouves)))


def audit_entete(entete):
    decls = exports.declarations(entete)
    attendus = len(decls)
    with tempfile.TemporaryDirectory() as d:
        source, objet = os.path.join(d, "unite.cpp"), os.path.join(d, "unite.o")
        with open(source, "w") as f:
            f.write(exports.unite_de_reference(decls))
        for cible in ("i686-pc-windows-msvc", "i686-w64-windows-gnu"):
            lance(os.environ.get("CLANGXX", "clang++"), "--target=" + cible, "-std=c++17", "-O2",
                  "-I", os.path.dirname(os.path.abspath(entete)), "-c", source, "-o", objet)
            symboles = lance(os.environ.get("LLVM_NM", "llvm-nm"), "--undefined-only", "-j", objet).split()
            importes = [s for s in symboles if s.startswith("__imp_")]
            directs = [s for s in symboles if not s.startswith("__imp_")]
            if len(importes) != attendus:
                echec("%s: %d functions reached through __imp_, %d declared" % (cible, len(importes), attendus))
            for s in directs:
                echec("%s: %s is reached directly, not through its import" % (cible, s))
            print("%s: %d functions imported" % (cible, len(importes)))


def main():
    if len(sys.argv) in (4, 5) and sys.argv[1] == "dll":
        audit_dll(*sys.argv[2:])
    elif len(sys.argv) == 4 and sys.argv[1] == "so":
        audit_so(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 3 and sys.argv[1] == "entete":
        audit_entete(sys.argv[2])
    else:
        sys.exit(__doc__)
    sys.exit(1 if echecs else 0)


if __name__ == "__main__":
    main()
