#!/usr/bin/env python3
"""--record then --replay: a session recorded of a module holds the same
module with no difference, and tells a changed one its first different
request; --record refuses --verify.

  enregistre.py --travail DIR --entree FILE --texte FILE --module M --change M2 -- SIMULATOR...
"""
import argparse
import json
import os
import shutil
import subprocess
import sys

echecs = []


def attend(vrai, quoi):
    print(("ok    " if vrai else "FAIL  ") + quoi)
    if not vrai:
        echecs.append(quoi)


def main():
    p = argparse.ArgumentParser()
    for nom in ("--travail", "--entree", "--texte", "--module", "--change"):
        p.add_argument(nom, required=True)
    p.add_argument("simulateur", nargs="+")
    a = p.parse_args()
    shutil.rmtree(a.travail, ignore_errors=True)
    os.makedirs(a.travail)
    shutil.copy(a.entree, os.path.join(a.travail, "entree.txt"))

    def lance(*arguments):
        r = subprocess.run(a.simulateur + list(arguments), cwd=a.travail, capture_output=True, text=True)
        return r.returncode, r.stdout + r.stderr

    session = os.path.join(a.travail, "session.jsonl")
    # A stale file is replaced, not appended to.
    with open(session, "w") as f:
        f.write("stale\n")
    statut, sortie = lance("--record", "session.jsonl", "--text", a.texte, a.module)
    attend(statut == 0, "--record runs the module: status %d" % statut)
    lignes = open(session).read().splitlines()
    entete = json.loads(lignes[0]) if lignes and lignes[0].startswith("{") else {}
    attend(entete.get("format") == "passerelle-session", "the session starts with the recording build's header")
    requetes = [json.loads(l) for l in lignes[1:] if '"seq"' in l]
    trace = [l for l in sortie.splitlines() if l.startswith("#")]
    attend(len(requetes) == len(trace) > 0, "a line for each request of the trace (%d, %d)" % (len(requetes), len(trace)))

    statut, sortie = lance("--replay", "session.jsonl", a.module)
    attend(statut == 0 and "replay: every request as in the session" in sortie,
           "the same module replayed: no difference (status %d)" % statut)
    statut, sortie = lance("--replay", "session.jsonl", a.change)
    attend(statut == 1 and "!! request #3 differs from the session (line 5, its request #3): slot 3 is 2" in sortie,
           "the changed module: its first different request (status %d)" % statut)

    statut, sortie = lance("--record", "autre.jsonl", "--verify", a.module)
    attend(statut == 2 and "--record runs the recording build of passerelle, which --verify does not" in sortie,
           "--record with --verify is refused (status %d)" % statut)
    if echecs:
        sys.exit("%d check(s) failed" % len(echecs))


main()
