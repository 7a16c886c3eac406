#!/usr/bin/env python3
"""What recording costs per request, and what a session takes per request.

  bench_cout.py NORMAL RECORDING [--emulateur WINE --lecteur Z:] [--tours 9] [--fois 20000]

Runs NORMAL (the program built against the normal library) and RECORDING
(the same against the recording build) in turn, RECORDING both without and
with a session file, the given number of rounds; prints for each case the
median nanoseconds per call of each, the median ratios to the normal build
and, for a recorded call, to one write of a 180-byte line to a file made in
the same run (WriteFile under Wine, write on the host), and the session's
bytes per request by selector.
"""
import argparse
import json
import os
import statistics
import subprocess
import tempfile


def lance(commande, env):
    sortie = subprocess.run(commande, env=env, capture_output=True, text=True, check=False).stdout
    return {l.split()[0]: float(l.split()[1]) for l in sortie.splitlines() if len(l.split()) == 2}


def main():
    p = argparse.ArgumentParser()
    p.add_argument("normale")
    p.add_argument("enregistrement")
    p.add_argument("--emulateur", default="")
    p.add_argument("--lecteur", default="")
    p.add_argument("--tours", type=int, default=9)
    p.add_argument("--fois", type=int, default=20000)
    a = p.parse_args()
    devant = [a.emulateur] if a.emulateur else []
    env = {k: v for k, v in os.environ.items() if not k.startswith("PASSERELLE_ENREGISTREMENT")}
    dossier = tempfile.mkdtemp()
    session = os.path.join(dossier, "session.jsonl")
    ecriture = a.lecteur + os.path.join(dossier, "ecriture.txt")
    mesures = {"normal": [], "off": [], "on": []}
    for _ in range(a.tours):
        mesures["normal"].append(lance(devant + [a.normale, str(a.fois), ecriture], env))
        mesures["off"].append(lance(devant + [a.enregistrement, str(a.fois), ecriture], env))
        if os.path.exists(session):
            os.remove(session)
        mesures["on"].append(lance(devant + [a.enregistrement, str(a.fois), ecriture],
                                   dict(env, PASSERELLE_ENREGISTREMENT=a.lecteur + session)))
    print("%-30s %10s %10s %10s %8s %8s %8s" % ("case (ns per call)", "normal", "not rec.", "recording", "off/n",
                                               "on/n", "on/write"))
    for cas in mesures["normal"][0]:
        m = {k: statistics.median(r[cas] for r in v) for k, v in mesures.items()}
        ratios = {k: statistics.median(r[cas] / n[cas] for r, n in zip(mesures[k], mesures["normal"]))
                  for k in ("off", "on")}
        # The write measured in the same process as the recorded calls.
        ecrit = statistics.median(r[cas] / r["ecriture_180"] for r in mesures["on"])
        print("%-30s %10.1f %10.1f %10.1f %8.2f %8.2f %8.2f" % (cas, m["normal"], m["off"], m["on"], ratios["off"],
                                                               ratios["on"], ecrit))
    tailles = {}
    for ligne in open(session, "rb"):
        e = json.loads(ligne)
        if "selector" in e:
            tailles.setdefault(e["selector"], []).append(len(ligne))
    toutes = sum(sum(t) for t in tailles.values())
    nombre = sum(len(t) for t in tailles.values())
    print("session: %d bytes, %d requests, %.1f bytes per request" % (os.path.getsize(session), nombre,
                                                                      toutes / nombre))
    for s, t in sorted(tailles.items()):
        print("  %d: %.1f bytes per request" % (s, sum(t) / len(t)))


if __name__ == "__main__":
    main()
