#!/usr/bin/env python3
"""Runs the host simulator on a module and checks what it reports.

  cas.py --work DIR [--copy FILE]... [--truncate FILE] [--make-file NAME BYTES]... --status N
         [--golden FILE] [--contains TEXT]... [--absent TEXT]... [--matches REGEX]... [--in-file FILE TEXT]... [--end TEXT]... [--seq N]
         [--no-stdout] [--no-stderr] [--repeat K] -- COMMAND...

COMMAND runs in a fresh DIR holding copies of the --copy files, the first half
of the --truncate file (same name) and files of BYTES bytes of text. Its exit
status must be N; every --contains text must appear in its standard output or
error, no --absent text in either, every --matches regular expression one of their lines; with --golden its standard output, addresses masked, must equal the
file's lines; every --in-file TEXT must be in that file of DIR afterwards;
every --end TEXT in the last line of standard output; with --seq the JSON
records must carry the sequence numbers 1 to N, each once. Standard output
never holds a CR. With --repeat the whole runs K times.
"""
import argparse
import difflib
import os
import re
import shutil
import subprocess
import sys


# The most that an offset inside a module may be: past it the number is an
# address, which an offset must never be.
PLUS_GRAND_DECALAGE = 0x01000000


def decalage(m):
    return "+0xOFFSET" if int(m.group(1), 16) < PLUS_GRAND_DECALAGE else m.group(0)


def masque(texte):
    """Addresses differ from run to run and between the builds: each one, as a
    slot's value or in a report's words, is masked (null stays). An offset
    in a module (MODULE+0x...) is masked only while it is one."""
    texte = re.sub(r"\+0x([0-9a-f]{8})\b", decalage, texte)
    return re.sub(r"(?<!\+)0x(?!00000000\b)[0-9a-f]{8}\b", "0xADDR", texte)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--work", required=True)
    p.add_argument("--copy", action="append", default=[])
    p.add_argument("--status", type=int, required=True)
    p.add_argument("--golden")
    p.add_argument("--contains", action="append", default=[])
    p.add_argument("--absent", action="append", default=[])
    p.add_argument("--matches", action="append", default=[])
    p.add_argument("--in-file", nargs=2, action="append", default=[], metavar=("FILE", "TEXT"))
    p.add_argument("--no-stdout", action="store_true")
    p.add_argument("--no-stderr", action="store_true")
    p.add_argument("--truncate")
    p.add_argument("--make-file", nargs=2, action="append", default=[], metavar=("NAME", "BYTES"))
    p.add_argument("--end", action="append", default=[])
    p.add_argument("--seq", type=int)
    p.add_argument("--repeat", type=int, default=1)
    p.add_argument("commande", nargs=argparse.REMAINDER)
    a = p.parse_args()
    commande = a.commande[1:] if a.commande[:1] == ["--"] else a.commande
    for tour in range(a.repeat):
        essai(a, commande, tour)
    print("ok: %s" % " ".join(os.path.basename(c) for c in commande))


def essai(a, commande, tour):
    shutil.rmtree(a.work, ignore_errors=True)
    os.makedirs(a.work)
    for f in a.copy:
        shutil.copy(f, a.work)
    if a.truncate:
        octets = open(a.truncate, "rb").read()
        open(os.path.join(a.work, os.path.basename(a.truncate)), "wb").write(octets[:len(octets) // 2])
    for nom, taille in a.make_file:
        ligne = b"Une ligne du texte de l'hote, pour le remplir.\n"
        n = int(taille)
        with open(os.path.join(a.work, nom), "wb") as f:
            f.write(ligne * (n // len(ligne)) + ligne[:n % len(ligne)])
    r = subprocess.run(commande, cwd=a.work, capture_output=True)
    sortie = r.stdout.decode("latin-1").replace("\r\n", "\n")
    erreurs = r.stderr.decode("latin-1").replace("\r\n", "\n")
    echecs = []
    if r.returncode != a.status:
        echecs.append("exit status %d, expected %d" % (r.returncode, a.status))
    for t in a.contains:
        if t not in sortie and t not in erreurs:
            echecs.append("missing from the output: %r" % t)
    for t in a.absent:
        if t in sortie or t in erreurs:
            echecs.append("in the output, and should not be: %r" % t)
    for m in a.matches:
        if not re.search(m, sortie, re.M) and not re.search(m, erreurs, re.M):
            echecs.append("no line of the output matches %r" % m)
    for nom, t in a.in_file:
        chemin = os.path.join(a.work, nom)
        contenu = open(chemin, encoding="latin-1").read() if os.path.exists(chemin) else None
        if contenu is None or t not in contenu.replace("\r\n", "\n"):
            echecs.append("missing from %s: %r" % (nom, t))
    if a.no_stdout and sortie:
        echecs.append("standard output is not empty")
    if a.no_stderr and erreurs:
        echecs.append("standard error is not empty")
    if b"\r" in r.stdout:
        echecs.append("standard output holds a CR")
    derniere = sortie.rstrip("\n").rsplit("\n", 1)[-1]
    for t in a.end:
        if t not in derniere:
            echecs.append("missing from the last line %r: %r" % (derniere[:300], t))
    if a.seq is not None:
        vus = [int(m) for m in re.findall(r'^\{"seq": (\d+),', sortie, re.M)]
        if sorted(vus) != list(range(1, a.seq + 1)):
            echecs.append("sequence numbers: %d records, %d distinct, expected 1 to %d" % (
                len(vus), len(set(vus)), a.seq))
    if a.golden:
        attendu = open(a.golden).read().splitlines(True)
        obtenu = masque(sortie).splitlines(True)
        if attendu != obtenu:
            echecs.append("the trace differs from %s:\n%s" % (
                a.golden, "".join(difflib.unified_diff(attendu, obtenu, "expected", "got"))))
    if echecs:
        sys.stdout.write("command (run %d): %s\n--- stdout ---\n%s--- stderr ---\n%s" % (
            tour + 1, " ".join(commande), sortie[:20000], erreurs[:20000]))
        sys.exit("\n".join(echecs))


if __name__ == "__main__":
    main()
