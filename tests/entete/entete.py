#!/usr/bin/env python3
"""Checks of the public header as client builds meet it.

  entete.py cible64 HEADER             a 64-bit build stops at the header's #error, with its message
  entete.py norme HEADER               the header compiles as C++11 (both client compilers) and as C
  entete.py noms HEADER                every parameter of every declaration has a name
  entete.py conventions HEADER DIR     clients whose default convention is stdcall (/Gz, -mrtd) link
                                       every function against passerelle.lib and libpasserelle.dll.a in DIR
  entete.py version HEADER VERSION [FILE...]
                                       the header's version macros, the CMake project's VERSION and
                                       each file's version (package version file, passerelle.pc,
                                       CHANGELOG.md, the DLL's VERSIONINFO) agree
"""
import json
import os
import re
import struct
import subprocess
import sys
import tempfile

OUTILS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")
sys.path.insert(0, OUTILS)
import exports  # noqa: E402  (the reference unit that uses every declared function)

MESSAGE = "passerelle is a 32-bit x86 library"
CLANG = os.environ.get("CLANGXX", "clang++")
MINGW = os.environ.get("MINGW_CXX", "i686-w64-mingw32-g++")
LLD_LINK = os.environ.get("LLD_LINK", "lld-link")

echecs = []


def lance(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, **kw)


def attend(vrai, quoi, detail=""):
    print(("ok    " if vrai else "FAIL  ") + quoi)
    if not vrai:
        echecs.append(quoi)
        if detail:
            print(detail)


def unite(d, texte, nom="unite.cpp"):
    chemin = os.path.join(d, nom)
    with open(chemin, "w") as f:
        f.write(texte)
    return chemin


def cible64(entete):
    inc = os.path.dirname(os.path.abspath(entete))
    with tempfile.TemporaryDirectory() as d:
        source = unite(d, '#include "passerelle.h"\nint main() { return 0; }\n')
        for quoi, commande in [
            ("clang, x86_64-pc-windows-msvc", [CLANG, "--target=x86_64-pc-windows-msvc"]),
            ("clang, x86_64-w64-windows-gnu", [CLANG, "--target=x86_64-w64-windows-gnu"]),
            ("g++ -m64", ["g++", "-m64"]),
        ]:
            r = lance(commande + ["-fsyntax-only", "-I", inc, source])
            erreurs = [l for l in r.stderr.splitlines() if "error:" in l]
            attend(r.returncode != 0 and len(erreurs) == 1 and MESSAGE in erreurs[0],
                   "%s: stops with the header's one message" % quoi, r.stderr)
        for quoi, commande in [("clang, i686-pc-windows-msvc", [CLANG, "--target=i686-pc-windows-msvc"]),
                               ("g++ -m32", ["g++", "-m32"])]:
            r = lance(commande + ["-fsyntax-only", "-I", inc, source])
            attend(r.returncode == 0, "%s: no message" % quoi, r.stderr)


def norme(entete):
    inc = os.path.dirname(os.path.abspath(entete))
    strict = ["-Wall", "-Wextra", "-Werror", "-pedantic-errors", "-fsyntax-only", "-I", inc]
    with tempfile.TemporaryDirectory() as d:
        cxx = unite(d, exports.unite_de_reference(exports.declarations(entete)), "reference.cpp")
        c = unite(d, '#include "passerelle.h"\n'
                  'long appel(struct TParametres** h) { return AjouteElementTexte_x(h, 1, 2, 3)'
                  ' + DonneNbAttaches_x(h); }\n', "client.c")
        for quoi, commande in [
            ("mingw-w64 g++ -std=c++11", [MINGW, "-std=c++11", cxx]),
            ("clang for the MSVC ABI, -std=c++11", [CLANG, "--target=i686-pc-windows-msvc", "-std=c++11", cxx]),
            ("g++ -m32 -std=c++11", ["g++", "-m32", "-std=c++11", cxx]),
            ("C (C99), mingw-w64 gcc", [MINGW.replace("g++", "gcc"), "-x", "c", "-std=c99", c]),
            ("C (C99), clang for the MSVC ABI", [CLANG, "--target=i686-pc-windows-msvc", "-x", "c", "-std=c99", c]),
        ]:
            r = lance(commande + strict)
            attend(r.returncode == 0, quoi, r.stderr)


def noms(entete):
    """The names say what each argument is; the library's definitions use
    the same ones (clang-tidy's check of parameter names, make lint)."""
    ast = json.loads(lance([CLANG, "--target=i686-pc-linux-gnu", "-x", "c++", "-std=c++17", "-fsyntax-only",
                            "-DPASSERELLE_VERIFICATION", "-Xclang", "-ast-dump=json", entete]).stdout)
    vus, sans = [0], []

    def parcours(noeud, fonction):
        if noeud.get("isImplicit"):
            return
        if noeud.get("kind") in ("FunctionDecl", "CXXMethodDecl", "CXXConstructorDecl", "TypedefDecl"):
            fonction = noeud.get("name")
        if noeud.get("kind") == "ParmVarDecl":
            vus[0] += 1
            if not noeud.get("name"):
                sans.append(fonction)
        for enfant in noeud.get("inner", []):
            parcours(enfant, fonction)

    parcours(ast, None)
    attend(vus[0] > 100 and not sans, "%d parameters, every one named%s" %
           (vus[0], "" if not sans else "; unnamed in: " + ", ".join(sans)))


def conventions(entete, dossier):
    """Every declared function, referenced from a client compiled with
    stdcall as its default, must resolve against the import libraries."""
    inc = os.path.dirname(os.path.abspath(entete))
    decls = exports.declarations(entete)
    with tempfile.TemporaryDirectory() as d:
        source = unite(d, exports.unite_de_reference(decls), "reference.cpp")
        obj = os.path.join(d, "reference.obj")
        r = lance([CLANG, "--target=i686-pc-windows-msvc", "-mrtd", "-std=c++11", "-I", inc, "-c", source, "-o", obj])
        attend(r.returncode == 0, "MSVC ABI, stdcall by default (/Gz): compiles", r.stderr)
        if r.returncode == 0:
            r = lance([LLD_LINK, "/nologo", "/dll", "/noentry", "/nodefaultlib", "/out:" + os.path.join(d, "m.dll"),
                       obj, os.path.join(dossier, "passerelle.lib")])
            attend(r.returncode == 0, "MSVC ABI, stdcall by default (/Gz): links every function", r.stdout + r.stderr)
        r = lance([MINGW, "-mrtd", "-std=c++11", "-I", inc, "-shared", "-o", os.path.join(d, "g.dll"), source,
                   os.path.join(dossier, "libpasserelle.dll.a")])
        attend(r.returncode == 0, "mingw-w64, stdcall by default (-mrtd): links every function", r.stderr)


def version_entete(entete):
    inc = os.path.dirname(os.path.abspath(entete))
    r = lance([CLANG, "--target=i686-pc-linux-gnu", "-E", "-P", "-I", inc, "-x", "c++", "-"],
              input='#include "passerelle.h"\n@@ PASSERELLE_VERSION_MAJOR PASSERELLE_VERSION_MINOR '
              'PASSERELLE_VERSION_PATCH | PASSERELLE_VERSION | PASSERELLE_VERSION_TEXTE\n')
    ligne = [l for l in r.stdout.splitlines() if l.startswith("@@")][0]
    parties, nombre, texte = ligne[2:].split("|")
    major, minor, patch = (int(x) for x in parties.split())
    return (major, minor, patch), eval(nombre, {}), texte.strip().strip('"')


def version_vs_fixedfileinfo(dll):
    """FILEVERSION, PRODUCTVERSION and the version strings of the DLL's
    VERSIONINFO resource, read from the PE file itself."""
    data = open(dll, "rb").read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    nb_sections = struct.unpack_from("<H", data, pe + 6)[0]
    taille_opt = struct.unpack_from("<H", data, pe + 20)[0]
    sections = pe + 24 + taille_opt
    for i in range(nb_sections):
        s = sections + 40 * i
        if data[s:s + 8].rstrip(b"\0") == b".rsrc":
            debut = struct.unpack_from("<I", data, s + 20)[0]
            taille = struct.unpack_from("<I", data, s + 16)[0]
            rsrc = data[debut:debut + taille]
            break
    else:
        return None
    k = rsrc.find(struct.pack("<I", 0xFEEF04BD))
    fms, fls, pms, pls = struct.unpack_from("<IIII", rsrc, k + 8)
    fichier = (fms >> 16, fms & 0xFFFF, fls >> 16, fls & 0xFFFF)
    produit = (pms >> 16, pms & 0xFFFF, pls >> 16, pls & 0xFFFF)
    chaines = {}
    for cle in ("FileVersion", "ProductVersion", "LegalCopyright"):
        motif = (cle + "\0").encode("utf-16-le")
        j = rsrc.find(motif)
        if j < 0:
            continue
        j += len(motif)
        j += (4 - j % 4) % 4  # values start on a 32-bit boundary
        fin = j
        while rsrc[fin:fin + 2] != b"\0\0":
            fin += 2
        chaines[cle] = rsrc[j:fin].decode("utf-16-le")
    return fichier, produit, chaines


def version(entete, attendue, fichiers):
    (major, minor, patch), nombre, texte = version_entete(entete)
    trois = "%d.%d.%d" % (major, minor, patch)
    attend(trois == attendue, "header %s, CMake project %s" % (trois, attendue))
    attend(texte == attendue, "PASSERELLE_VERSION_TEXTE %s" % texte)
    attend(nombre == major * 10000 + minor * 100 + patch, "PASSERELLE_VERSION %d" % nombre)
    for f in fichiers:
        nom = os.path.basename(f)
        if nom.endswith("ConfigVersion.cmake"):
            m = re.search(r'set\(PACKAGE_VERSION "([^"]*)"\)', open(f).read())
            attend(m and m.group(1) == attendue, "%s: %s" % (nom, m and m.group(1)))
        elif nom.endswith(".pc"):
            m = re.search(r"^Version:\s*(\S+)", open(f).read(), re.M)
            attend(m and m.group(1) == attendue, "%s: %s" % (nom, m and m.group(1)))
        elif nom == "CHANGELOG.md":
            m = re.search(r"^## (\d+\.\d+\.\d+)", open(f).read(), re.M)
            attend(m and m.group(1) == attendue, "%s, latest entry: %s" % (nom, m and m.group(1)))
        elif nom.lower().endswith(".dll"):
            lu = version_vs_fixedfileinfo(f)
            attend(lu is not None, "%s has a VERSIONINFO resource" % nom)
            if lu:
                fichier, produit, chaines = lu
                quatre = (major, minor, patch, 0)
                attend(fichier == quatre and produit == quatre, "%s FILEVERSION %s, PRODUCTVERSION %s" %
                       (nom, fichier, produit))
                attend(chaines.get("FileVersion") == attendue and chaines.get("ProductVersion") == attendue,
                       "%s version strings %s" % (nom, chaines))
                attend("passerelle authors" in chaines.get("LegalCopyright", ""), "%s LegalCopyright %r" %
                       (nom, chaines.get("LegalCopyright")))
        else:
            attend(False, "unknown file " + f)


def main():
    a = sys.argv[1:]
    if len(a) == 2 and a[0] == "cible64":
        cible64(a[1])
    elif len(a) == 2 and a[0] == "norme":
        norme(a[1])
    elif len(a) == 2 and a[0] == "noms":
        noms(a[1])
    elif len(a) == 3 and a[0] == "conventions":
        conventions(a[1], a[2])
    elif len(a) >= 3 and a[0] == "version":
        version(a[1], a[2], a[3:])
    else:
        sys.exit(__doc__)
    if echecs:
        sys.exit("%d check(s) failed" % len(echecs))


if __name__ == "__main__":
    main()
