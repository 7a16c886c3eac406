#!/usr/bin/env python3
"""Runs the host simulator on a module and checks what it reports.

  cas.py --work DIR [--copy FILE]... --status N [--golden FILE] [--contains TEXT]...
         [--in-file FILE TEXT]... [--no-stdout] -- COMMAND...

COMMAND runs in a fresh DIR holding copies of the --copy files. Its exit
status must be N; every --contains text must appear in its standard output or
error; with --golden its standard output, addresses masked, must equal the
file's lines; every --in-file TEXT must be in that file of DIR afterwards.
"""
import argparse
import difflib
import os
import re
import shutil
import subprocess
import sys


def masque(texte):
    # Addresses differ from run to run and between the builds; null stays.
    return re.sub(r"0x(?!00000000\b)[0-9a-f]{8}\b", "0xADDR", texte)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--work", required=True)
    p.add_argument("--copy", action="append", default=[])
    p.add_argument("--status", type=int, required=True)
    p.add_argument("--golden")
    p.add_argument("--contains", action="append", default=[])
    p.add_argument("--in-file", nargs=2, action="append", default=[], metavar=("FILE", "TEXT"))
    p.add_argument("--no-stdout", action="store_true")
    p.add_argument("commande", nargs=argparse.REMAINDER)
    a = p.parse_args()
    commande = a.commande[1:] if a.commande[:1] == ["--"] else a.commande
    shutil.rmtree(a.work, ignore_errors=True)
    os.makedirs(a.work)
    for f in a.copy:
        shutil.copy(f, a.work)
    r = subprocess.run(commande, cwd=a.work, capture_output=True)
    sortie = r.stdout.decode("latin-1").replace("\r\n", "\n")
    erreurs = r.stderr.decode("latin-1").replace("\r\n", "\n")
    echecs = []
    if r.returncode != a.status:
        echecs.append("exit status %d, expected %d" % (r.returncode, a.status))
    for t in a.contains:
        if t not in sortie and t not in erreurs:
            echecs.append("missing from the output: %r" % t)
    for nom, t in a.in_file:
        chemin = os.path.join(a.work, nom)
        contenu = open(chemin, encoding="latin-1").read() if os.path.exists(chemin) else None
        if contenu is None or t not in contenu.replace("\r\n", "\n"):
            echecs.append("missing from %s: %r" % (nom, t))
    if a.no_stdout and sortie:
        echecs.append("standard output is not empty")
    if a.golden:
        attendu = open(a.golden).read().splitlines(True)
        obtenu = masque(sortie).splitlines(True)
        if attendu != obtenu:
            echecs.append("the trace differs from %s:\n%s" % (
                a.golden, "".join(difflib.unified_diff(attendu, obtenu, "expected", "got"))))
    if echecs:
        sys.stdout.write("command: %s\n--- stdout ---\n%s--- stderr ---\n%s" % (" ".join(commande), sortie, erreurs))
        sys.exit("\n".join(echecs))
    print("ok: %s" % " ".join(os.path.basename(c) for c in commande))


if __name__ == "__main__":
    main()
