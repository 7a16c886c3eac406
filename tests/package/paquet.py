#!/usr/bin/env python3
"""Checks of an installed passerelle, for tests/package/run.sh.

  paquet.py disposition PREFIX BUILD_DLL|-    the installed files; with a DLL, the
                                              stripped DLL and its separate debug file
  paquet.py readme README DEST PREFIX         writes each ```sh block of the README's
                                              "Linking a client module" section to
                                              DEST/bloc-N.sh, PREFIX put for the word PREFIX,
                                              and the section's other blocks to DEST/bloc-N.cmake
                                              (PREFIX put in its CMAKE_FIND_ROOT_PATH lines only)
  paquet.py table README PREFIX               the README's table of what is installed names
                                              every file installed under PREFIX, and only those
  paquet.py imports DLL ALLOWED...            the DLLs that DLL imports are all in ALLOWED
  paquet.py cites PREFIX                      every file of the project that the installed documents
                                              cite (examples/docs/..., examples/module/..., docs/...)
                                              is installed where the package keeps it
"""
import os
import re
import subprocess
import sys
import tempfile
import zlib

OBJDUMP = os.environ.get("OBJDUMP", "objdump")
OBJCOPY = os.environ.get("OBJCOPY", "objcopy")

echecs = []


def attend(vrai, quoi):
    print(("ok    " if vrai else "FAIL  ") + quoi)
    if not vrai:
        echecs.append(quoi)


def sections(fichier):
    sortie = subprocess.run([OBJDUMP, "-h", fichier], capture_output=True, text=True, check=True).stdout
    return set(re.findall(r"^\s*\d+\s+(\S+)", sortie, re.M))


def disposition(prefix, dll_construite):
    doc = os.path.join(prefix, "share", "doc", "passerelle")
    for nom in ("README.md", "LICENSE", "CHANGELOG.md", "api.md", "modules.md"):
        attend(os.path.isfile(os.path.join(doc, nom)), "share/doc/passerelle/" + nom)
    attend("MIT License" in open(os.path.join(doc, "LICENSE")).read(), "LICENSE is the MIT licence")
    for chemin in ("include/passerelle.h", "lib/pkgconfig/passerelle.pc", "lib/cmake/passerelle/passerelleConfig.cmake",
                   "lib/cmake/passerelle/passerelleConfigVersion.cmake"):
        attend(os.path.isfile(os.path.join(prefix, chemin)), chemin)
    if dll_construite == "-":
        return
    dll = os.path.join(prefix, "bin", "passerelle.dll")
    debug = dll + ".debug"
    attend(os.path.isfile(debug), "bin/passerelle.dll.debug beside the DLL")
    installe = sections(dll)
    attend(not any(s.startswith(".debug") for s in installe), "the installed DLL has no debug sections")
    attend(".debug_info" in sections(debug), "passerelle.dll.debug holds the debug information")
    attend(".debug_info" in sections(dll_construite), "the build tree's DLL keeps its debug information")
    attend(os.path.getsize(dll) * 3 < os.path.getsize(dll_construite),
           "stripped: %d bytes installed, %d in the build tree" % (os.path.getsize(dll), os.path.getsize(dll_construite)))
    attend(".gnu_debuglink" in installe, "the installed DLL has a debuglink")
    if ".gnu_debuglink" in installe:
        with tempfile.TemporaryDirectory() as d:
            lien = os.path.join(d, "lien.bin")
            subprocess.run([OBJCOPY, "--dump-section", ".gnu_debuglink=" + lien, dll, os.path.join(d, "copie.dll")],
                           check=True)
            contenu = open(lien, "rb").read()
        nom = contenu.split(b"\0")[0].decode()
        crc = int.from_bytes(contenu[-4:], "little")
        attend(nom == "passerelle.dll.debug", "the debuglink names %s" % nom)
        attend(crc == zlib.crc32(open(debug, "rb").read()), "the debuglink's checksum is the debug file's")


def readme(chemin, dest, prefix):
    texte = open(chemin).read()
    debut = texte.index("## Linking a client module")
    fin = texte.find("\n## ", debut + 5)
    section = texte[debut:fin if fin > 0 else len(texte)]
    os.makedirs(dest, exist_ok=True)
    blocs = re.findall(r"^```(\w*)\n(.*?)^```", section, re.M | re.S)
    for n, (langue, corps) in enumerate(blocs, 1):
        suffixe = "sh" if langue == "sh" else "cmake"
        with open(os.path.join(dest, "bloc-%d.%s" % (n, suffixe)), "w") as f:
            if suffixe == "sh":
                corps = re.sub(r"\bPREFIX\b", prefix, corps)
            else:  # in CMake, PREFIX is also a property: only the root path line names the prefix
                corps = "".join(re.sub(r"\bPREFIX\b", prefix, l) if "CMAKE_FIND_ROOT_PATH" in l else l
                                for l in corps.splitlines(True))
            f.write(corps)
    print("%d blocks" % len(blocs))


def table(chemin, prefix):
    """Each row is `PREFIX/folder` | text naming files in backquotes; a backquoted word that is a file name (letters,
    digits, dots, dashes and slashes only, with a dot or a dash, or in capitals) is a file of that folder."""
    texte = open(chemin).read()
    nommes = set()
    for dossier, quoi in re.findall(r"^\| `PREFIX/([^`]+)` \| (.*) \|$", texte, re.M):
        for mot in re.findall(r"`([^`]+)`", quoi):
            if re.fullmatch(r"[\w.+/-]+", mot) and ("." in mot or "-" in mot or mot.isupper()):
                nommes.add(os.path.join(dossier, mot))
    attend(len(nommes) > 0, "the README has a table of the installed files")
    installes = set()
    for racine, _, fichiers in os.walk(prefix):
        for f in fichiers:
            installes.add(os.path.relpath(os.path.join(racine, f), prefix))
    for f in sorted(installes - nommes):
        attend(False, "%s is installed, and the README's table does not name it" % f)
    for f in sorted(nommes - installes):
        attend(False, "the README's table names %s, which is not installed" % f)
    attend(installes == nommes, "the table names the %d files installed" % len(installes))


# Where the package keeps the project's folders that the documents cite.
PLACES = (("examples/docs/", "share/doc/passerelle/examples/"),
          ("examples/module/", "share/passerelle/modele-module/"),
          ("docs/", "share/doc/passerelle/"))


def cites(prefix):
    doc = os.path.join(prefix, "share", "doc", "passerelle")
    vus = 0
    for nom in sorted(os.listdir(doc)):
        if not nom.endswith(".md"):
            continue
        texte = open(os.path.join(doc, nom)).read()
        for chemin in sorted(set(re.findall(r"\b((?:examples/docs|examples/module|docs)/[\w./-]*\w)", texte))):
            for projet, paquet in PLACES:
                if chemin.startswith(projet):
                    installe = paquet + chemin[len(projet):]
                    break
            vus += 1
            attend(os.path.exists(os.path.join(prefix, installe)),
                   "%s cites %s: %s in the package" % (nom, chemin, installe))
    attend(vus > 0, "the installed documents cite files of the project")


def imports(dll, permises):
    sortie = subprocess.run([OBJDUMP, "-p", dll], capture_output=True, text=True, check=True).stdout
    noms = re.findall(r"DLL Name: (\S+)", sortie)
    noms = [n for n in noms if n.lower() != os.path.basename(dll).lower()]
    permises = {p.lower() for p in permises}
    autres = [n for n in noms if n.lower() not in permises]
    attend(noms and not autres, "%s imports %s%s" % (os.path.basename(dll), ", ".join(noms),
                                                     " (not allowed: %s)" % ", ".join(autres) if autres else ""))


def main():
    a = sys.argv[1:]
    if len(a) == 3 and a[0] == "disposition":
        disposition(a[1], a[2])
    elif len(a) == 4 and a[0] == "readme":
        readme(a[1], a[2], a[3])
    elif len(a) == 3 and a[0] == "table":
        table(a[1], a[2])
    elif len(a) == 2 and a[0] == "cites":
        cites(a[1])
    elif len(a) >= 3 and a[0] == "imports":
        imports(a[1], a[2:])
    else:
        sys.exit(__doc__)
    if echecs:
        sys.exit("%d check(s) failed" % len(echecs))


if __name__ == "__main__":
    main()
