#!/usr/bin/env python3
"""Bad session files, from a table: each must stop passerelle-hote --replay
(and --diff, for a file that starts as a session) before the module runs, with exit 2 and "FILE:LINE: why" on
standard error.

  sessions_mauvaises.py --work DIR --module MODULE -- SIMULATOR...
"""
import argparse
import os
import shutil
import subprocess
import sys

H = '{"format": "passerelle-session", "version": 1, "library": "1.1.0", "time": "2026-12-22T10:15:33Z"}'
S = '{"session": 1, "module": "m.dll", "base": "0x01150000"}'


def req(seq=1, selector=1004, slots='{"1": 1, "2": 0, "3": 105, "4": 0}', fin=', "answer": 7001, "slot1": 1'):
    return ('{"seq": %d, "session": 1, "thread": 408, "selector": %d, "export": "X", "slots": %s, "result": 0%s}'
            % (seq, selector, slots, fin))


R = req()
# (case, the file's bytes, the line named, what the reason says)
TABLE = [
    ("empty", "", 1, "not a session: the file is empty"),
    ("unknown version", H.replace('"version": 1', '"version": 3') + "\n", 1,
     "version 3 of the session format is unknown (this simulator reads 1 and 2)"),
    ("a last error in version 1", H + "\n" + S + "\n" + R[:-1] + ', "error": 5}\n', 3,
     '"error" is not in version 1 of the format'),
    ("a last error beyond 32 bits", H.replace('"version": 1', '"version": 2') + "\n" + S + "\n" + R[:-1] +
     ', "error": 4294967296}\n', 3, '"error" is 4294967296, outside 0 to 4294967295'),
    ("zeros inside the file", H + "\n" + S + "\n" + "\0" * 8 + "\n" + R + "\n", 3, "not a JSON object"),
    ("another format", H.replace("passerelle-session", "trace") + "\n", 1, '"format" is "trace"'),
    ("no header", S + "\n" + R + "\n", 1,
     'not a session: the first line is no header ("format": "passerelle-session")'),
    ("header without version", H.replace('"version": 1, ', "") + "\n", 1, 'no "version"'),
    ("cut inside a string", H + "\n" + S + '\n{"seq": 1, "export\n', 3, "a string is not closed"),
    ("more after the object", H + "\n" + S + "\n" + R + " x\n", 3, "more after the object"),
    ("a key twice", H + "\n" + S + "\n" + R.replace('"seq": 1,', '"seq": 1, "seq": 2,') + "\n", 3,
     'the key "seq" comes twice'),
    ("a request before its session", H + "\n" + R + "\n", 2, "session 1 has no session line before"),
    ("a session opened twice", H + "\n" + S + "\n" + S + "\n", 3, "session 1 is opened twice"),
    ("a selector never sent", H + "\n" + S + "\n" + req(selector=1003) + "\n", 3,
     "selector 1003 is never sent by the library"),
    ("a block without slots", H + "\n" + S + "\n" + req(slots="null") + "\n", 3,
     'selector 1004 sends a block: "slots" cannot be null'),
    ("slots for 1010", H + "\n" + S + "\n" + req(selector=1010, fin="") + "\n", 3,
     'selector 1010 sends no block: "slots" must be null'),
    ("three slots", H + "\n" + S + "\n" + req(slots='{"1": 1, "2": 0, "3": 105}') + "\n", 3, '"slots" holds 3 slots, not 4'),
    ("an address as a number", H + "\n" + S + "\n" +
     req(selector=1026, slots='{"1": 0, "2": 1234, "3": 16, "4": 0}', fin=', "answer": 0, "slot1": 0, "bytes": ""') +
     "\n", 3, "slot 2 of 1026 is an address"),
    ("a slot beyond 32 bits", H + "\n" + S + "\n" + req(slots='{"1": 1, "2": 0, "3": 4294967296, "4": 0}') + "\n", 3,
     "slot 3 is not a 32-bit integer"),
    ("a text shorter than its length", H + "\n" + S + "\n" +
     req(selector=1009, slots='{"1": "0x00145474", "2": 5, "3": 0, "4": 0}', fin=', "answer": 0, "slot1": 0, "text": "abc"') +
     "\n", 3, '"text" holds 3 bytes, slot 2 says 5'),
    ("more bytes than the answer", H + "\n" + S + "\n" +
     req(selector=1026, slots='{"1": 0, "2": "0x0014d6ec", "3": 4096, "4": 0}', fin=', "answer": 2, "slot1": 0, "bytes": "abc"') +
     "\n", 3, '"bytes" holds 3 bytes, the answer 2 with capacity 4096 says 2'),
    ("an escape above one byte", H + "\n" + S + "\n" +
     req(selector=1002, slots='{"1": 1, "2": "0x0014d6ec", "3": 0, "4": 0}', fin=', "answer": 0, "slot1": 1, "text": "\\u0100"') +
     "\n", 3, "a \\u escape above \\u00ff, which stands for no byte"),
    ("a byte outside ASCII", H + "\n" + S + "\n" +
     req(selector=1002, slots='{"1": 1, "2": "0x0014d6ec", "3": 0, "4": 0}', fin=', "answer": 0, "slot1": 1, "text": "\xe9"') +
     "\n", 3, "a byte outside plain ASCII"),
    ("a seq twice", H + "\n" + S + "\n" + R + "\n" + R + "\n", 4, "seq 1 is already on line 3"),
    ("nested too deep", H + "\n" + S + "\n" + R[:-1] + ', "x": ' + "[" * 20 + "]" * 20 + "}\n", 3, "values nested too deep"),
    ("a fraction", H + "\n" + S + "\n" + R.replace('"result": 0', '"result": 0.5') + "\n", 3, "a number that is not an integer"),
    ("a number too large", H + "\n" + S + "\n" + R.replace('"result": 0', '"result": 99999999999999999999') + "\n", 3,
     "a number too large"),
    ("no answer", H + "\n" + S + "\n" + req(fin=', "slot1": 1') + "\n", 3, 'no "answer"'),
    ("a line after the end line", H + "\n" + S + '\n{"end": "size bound", "seq": 1}\n' + R + "\n", 4,
     "a line after the end line"),
    ("an empty line", H + "\n\n" + S + "\n", 2, "an empty line"),
    ("a line of no kind", H + "\n" + '{"hello": 1}' + "\n", 2, "a line of no kind of the format"),
    ("a raw DEL byte", H + "\n" + S + "\n" +
     req(selector=1002, slots='{"1": 1, "2": "0x0014d6ec", "3": 0, "4": 0}', fin=', "answer": 0, "slot1": 1, "text": "\x7f"') +
     "\n", 3, "a byte outside plain ASCII"),
    ("version 0", H.replace('"version": 1', '"version": 0') + "\n", 1,
     "version 0 of the session format is unknown (this simulator reads 1 and 2)"),
    ("an address of nine digits", H + "\n" + S.replace('"0x01150000"', '"0x011500000"') + "\n", 2,
     '"base" is not "0x" and 8 hex digits'),
]
# Files that are read: a last line cut short, as a crash of the host leaves
# it, is left out (--diff of the file against itself finds one request).
BONS = [
    ("a last line cut short", H + "\n" + S + "\n" + R + "\n" + R.replace('"seq": 1', '"seq": 2')[:40], "the same: 1 requests"),
    # What a recorder that ended abnormally leaves: zeros past its last
    # line, behind a line cut short or not.
    ("zeros past the last line", H + "\n" + S + "\n" + R + "\n" + "\0" * 5000, "the same: 1 requests"),
    ("a line cut short, then zeros", H + "\n" + S + "\n" + R + "\n" + R.replace('"seq": 1', '"seq": 2')[:40] +
     "\0" * 5000, "the same: 1 requests"),
    ("a last error in version 2", H.replace('"version": 1', '"version": 2') + "\n" + S + "\n" + R[:-1] +
     ', "error": 4294967295}\n', "the same: 1 requests"),
]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--work", required=True)
    p.add_argument("--module", required=True)
    p.add_argument("simulateur", nargs=argparse.REMAINDER)
    a = p.parse_args()
    simulateur = a.simulateur[1:] if a.simulateur[:1] == ["--"] else a.simulateur
    shutil.rmtree(a.work, ignore_errors=True)
    os.makedirs(a.work)
    echecs = []
    cas = [(nom, contenu, ligne, pourquoi, []) for nom, contenu, ligne, pourquoi in TABLE]
    # A module session that the file does not hold.
    cas.append(("a session number past the file's", H + "\n" + S + "\n" + R + "\n", None, "no module session 3 (the file holds 1)",
                ["--session", "3"]))
    for k, (nom, contenu, ligne, pourquoi, options) in enumerate(cas):
        fichier = "s%02d.jsonl" % k
        with open(os.path.join(a.work, fichier), "wb") as f:
            f.write(contenu.encode("latin-1"))
        attendu = "%s:%d: %s" % (fichier, ligne, pourquoi) if ligne else "%s: %s" % (fichier, pourquoi)
        commandes = [simulateur + options + ["--replay", fichier, a.module]]
        # A file of another kind is a trace to --diff: only sessions are bad there.
        if not options and contenu.startswith(H):
            commandes.append(simulateur + ["--diff", fichier, fichier])
        for commande in commandes:
            r = subprocess.run(commande, cwd=a.work, capture_output=True)
            erreurs = r.stderr.decode("latin-1")
            if r.returncode != 2 or attendu not in erreurs or r.stdout:
                echecs.append("%s (%s): exit %d, expected 2 with %r; stderr %r, stdout %r" % (
                    nom, " ".join(commande[len(simulateur):]), r.returncode, attendu, erreurs[:400], r.stdout[:200]))
    for k, (nom, contenu, attendu) in enumerate(BONS):
        fichier = "b%02d.jsonl" % k
        with open(os.path.join(a.work, fichier), "wb") as f:
            f.write(contenu.encode("latin-1"))
        commande = simulateur + ["--diff", fichier, fichier]
        r = subprocess.run(commande, cwd=a.work, capture_output=True)
        sortie = r.stdout.decode("latin-1")
        if r.returncode != 0 or attendu not in sortie:
            echecs.append("%s: exit %d, expected 0 with %r; stdout %r, stderr %r" % (
                nom, r.returncode, attendu, sortie[:400], r.stderr[:400]))
    for e in echecs:
        print("FAIL: " + e)
    print("%d cases, %d failures" % (len(cas), len(echecs)))
    return 1 if echecs else 0


if __name__ == "__main__":
    sys.exit(main())
