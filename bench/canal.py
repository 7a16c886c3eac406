#!/usr/bin/env python3
"""The channel's benchmark: the simulator's cost per request (1004, 1009 of
100 bytes, 1026) against a child process writing one 60-byte frame per
request to its parent through a pipe. Each measure is the time of a run of
2N rounds less that of a run of N (the process starts cancel out), divided
by the requests between them; the simulator and the pipe alternate, and
each figure is the median of the rounds.

  canal.py --bin DIR [--wine WINE_RUN] [--tours R] [--n N] [--sortie FILE]

DIR holds passerelle-hote, banc_canal.so|.dll and bench_tube (the build's
bin/). With --sortie the table is written into FILE between the markers
<!-- canal --> and <!-- /canal --> (added at the end when missing).
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time


def temps(commande, env):
    debut = time.perf_counter()
    r = subprocess.run(commande, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    fin = time.perf_counter()
    if r.returncode != 0:
        sys.exit("canal.py: %s ended with %d: %s" % (" ".join(commande), r.returncode, r.stderr.decode()[-400:]))
    return fin - debut


def mesure(a):
    windows = a.wine is not None
    devant = [a.wine] if windows else []
    suffixe = ".exe" if windows else ""
    module = os.path.join(a.bin, "banc_canal.dll" if windows else "banc_canal.so")
    simulateur = devant + [os.path.join(a.bin, "passerelle-hote" + suffixe)]
    tube = devant + [os.path.join(a.bin, "bench_tube" + suffixe)]
    texte = tempfile.NamedTemporaryFile(delete=False, suffix=".txt")
    texte.write(bytes(range(32, 127)) * 200)
    texte.close()
    env = dict(os.environ)
    resultats = {"simulateur": [], "tube": []}
    try:
        for _ in range(a.tours):
            par_n = {}
            for n in (a.n, 2 * a.n):
                env["PASSERELLE_BANC_TOURS"] = str(n)
                par_n[("s", n)] = temps(simulateur + [module, "--text", texte.name, "--trace", os.devnull], env)
                par_n[("t", n)] = temps(tube + [str(3 * n)], env)
            requetes = 3 * a.n
            resultats["simulateur"].append((par_n[("s", 2 * a.n)] - par_n[("s", a.n)]) / requetes)
            resultats["tube"].append((par_n[("t", 2 * a.n)] - par_n[("t", a.n)]) / requetes)
    finally:
        os.unlink(texte.name)
    s = statistics.median(resultats["simulateur"])
    t = statistics.median(resultats["tube"])
    return s, t


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--bin", required=True)
    p.add_argument("--wine")
    p.add_argument("--tours", type=int, default=7)
    p.add_argument("--n", type=int, default=20000)
    p.add_argument("--etiquette", default="")
    p.add_argument("--sortie")
    a = p.parse_args()
    s, t = mesure(a)
    if s <= 0 or t <= 0:
        sys.exit("canal.py: a figure came out at or below 0 (the machine's noise exceeds the runs' difference): "
                 "give a larger --n or more --tours")
    build = "windows (Wine)" if a.wine else "host"
    aim = 0.10 if a.wine else 1.5
    ligne = "| %s | %s | %.2f µs | %.2f µs | %.2f | %.2f %s |" % (
        build, a.etiquette, s * 1e6, t * 1e6, s / t, aim, "✓" if s / t <= aim else "✗")
    print(ligne)
    if a.sortie:
        ecrit(a.sortie, build, ligne)


def ecrit(chemin, build, ligne):
    """Replaces this build's row of the table between the markers."""
    with open(chemin, encoding="utf-8") as f:
        texte = f.read()
    debut, fin = "<!-- canal -->", "<!-- /canal -->"
    if debut not in texte:
        sys.exit("canal.py: %s has no %s ... %s table" % (chemin, debut, fin))
    avant, reste = texte.split(debut, 1)
    dedans, apres = reste.split(fin, 1)
    tete = ["| build | run | simulator per request | pipe write per frame | ratio | aim |",
            "|---|---|---|---|---|---|"]
    lignes = [l for l in dedans.strip("\n").split("\n") if l and l not in tete]
    lignes = [l for l in lignes if not l.startswith("| %s | " % build)] + [ligne]
    with open(chemin, "w", encoding="utf-8") as f:
        f.write(avant + debut + "\n" + "\n".join(tete + sorted(lignes)) + "\n" + fin + apres)


if __name__ == "__main__":
    main()
