#!/usr/bin/env python3
"""Sessions recorded in the project's own host application, replayed under
passerelle-hote --replay.

Records the sample module with the recording build, then checks: the replay
gives the module the same result and the same report file, and the host's
text at the end is the application's; a changed module (its marker one level
down) is told the first request that differs, with both versions; a session
cut short or run past gives status 1 with the request; either module
session of a module loaded twice replays (--session); a session of four
threads replays; --diff finds a session the same as itself and as the
replay's trace, and the changed module's trace different at its request;
--coverage under the four threads counts every call and every request; the
last error that the host left is given back; a session of version 1
replays; a request sent from another export than the recorded one is told;
a torn last line and zeros past it are passed over.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys

echecs = []


def verifie(condition, message):
    if not condition:
        echecs.append(message)
    return condition


def dossier_neuf(args, nom):
    d = os.path.join(args.travail, nom)
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    shutil.copy(args.entree, os.path.join(d, "entree.txt"))
    return d


def enregistre(args, nom, module, env_en_plus):
    """Runs the application on the recording build; (its folder, its output)."""
    d = dossier_neuf(args, nom)
    env = dict(os.environ, PASSERELLE_ENREGISTREMENT=args.lecteur + os.path.join(d, "session.jsonl"), **env_en_plus)
    env.pop("PASSERELLE_ENREGISTREMENT_MAX", None)
    if not args.emulateur:
        env["LD_LIBRARY_PATH"] = args.bibliotheques
    commande = ([args.emulateur] if args.emulateur else []) + [
        args.application, args.lecteur + module, args.lecteur + args.texte, args.lecteur + os.path.join(d, "final.txt"),
        args.lecteur + os.path.join(d, "journal.jsonl")]
    r = subprocess.run(commande, cwd=d, env=env, capture_output=True, text=True, timeout=300)
    verifie(r.returncode == 0, "%s: the application exits %d: %s" % (nom, r.returncode, r.stderr))
    return d, r.stdout


def simule(args, nom, options, env_en_plus=None, dossier=None):
    """Runs passerelle-hote in a folder; (status, stdout, stderr, folder)."""
    d = dossier or dossier_neuf(args, nom)
    env = dict(os.environ, **(env_en_plus or {}))
    r = subprocess.run(args.simulateur + options, cwd=d, env=env, capture_output=True, timeout=300)
    return r.returncode, r.stdout.decode("latin-1").replace("\r\n", "\n"), r.stderr.decode("latin-1"), d


def fin_json(sortie):
    lignes = sortie.rstrip("\n").split("\n")
    try:
        return json.loads(lignes[-1])
    except ValueError:
        return {}


def lit(chemin):
    return open(chemin, "rb").read() if os.path.exists(chemin) else None


def main():
    p = argparse.ArgumentParser()
    for option in ("emulateur", "lecteur", "application", "bibliotheques", "exemple", "change", "requetes", "entree",
                   "texte", "travail"):
        p.add_argument("--" + option, default="")
    p.add_argument("simulateur", nargs=argparse.REMAINDER)
    args = p.parse_args()
    args.simulateur = args.simulateur[1:] if args.simulateur[:1] == ["--"] else args.simulateur
    os.makedirs(args.travail, exist_ok=True)

    # The sample module, recorded, then replayed.
    enr, sortie = enregistre(args, "exemple_enregistre", args.exemple, {})
    session = os.path.join(enr, "session.jsonl")
    statut, trace, erreurs, rej = simule(args, "exemple_rejoue", ["--json", "--replay", session, args.exemple])
    fin = fin_json(trace)
    verifie(statut == 0, "replay: status %d: %s" % (statut, erreurs))
    verifie("result: %s\n" % fin.get("result") == sortie, "replay: result %s, the application's %r" % (fin.get("result"),
                                                                                                   sortie))
    verifie(lit(os.path.join(rej, "rapport.txt")) == lit(os.path.join(enr, "rapport.txt")) is not None,
            "replay: the report file differs from the application's")
    verifie(fin.get("text", "").encode("latin-1") == lit(os.path.join(enr, "final.txt")),
            "replay: the host's text %r, the application's %r" % (fin.get("text"), lit(os.path.join(enr, "final.txt"))))
    verifie(fin.get("replay", 0) is None, "replay: the end record's replay is %r" % fin.get("replay"))
    with open(os.path.join(rej, "trace.jsonl"), "w") as f:
        f.write(trace)

    # A module loaded twice: two module sessions in the file, either replayed
    # by --session, and no third.
    enr2, _ = enregistre(args, "deux_enregistre", args.exemple, {"APPLICATION_FOIS": "2"})
    for numero, statut_attendu in (("1", 0), ("2", 0), ("3", 2)):
        statut, _, erreurs, _ = simule(args, "deux_rejoue", ["--session", numero, "--replay",
                                                              os.path.join(enr2, "session.jsonl"), args.exemple])
        verifie(statut == statut_attendu and (statut == 0 or "no module session 3 (the file holds 2)" in erreurs),
                "--session %s: status %d, not %d: %s" % (numero, statut, statut_attendu, erreurs[:500]))

    # The same session against a module whose marker is one level down.
    statut, trace_change, erreurs, chg = simule(args, "change_rejoue", ["--json", "--replay", session, args.change])
    attendu = ("request #3 differs from the session (line 5, its request #3): slot 3 is 2, the session's 1; "
               "sent 1015 AjouteMarqueurSequence_x 1=7001 2=0 3=2 4=-1; recorded 1015 AjouteMarqueurSequence_x "
               "1=7001 2=0 3=1 4=-1")
    verifie(statut == 1, "changed module: status %d, not 1" % statut)
    verifie(attendu in erreurs, "changed module: %r not on standard error: %r" % (attendu, erreurs))
    verifie('{"replay": ' + json.dumps(attendu) + "}" in trace_change, "changed module: no replay record in the trace")
    verifie(fin_json(trace_change).get("replay") == attendu, "changed module: the end record's replay")
    with open(os.path.join(chg, "trace.jsonl"), "w") as f:
        f.write(trace_change)

    # The session cut short of its last request, and run past by a copy of it.
    lignes = open(session).read().splitlines(True)
    court = os.path.join(args.travail, "court.jsonl")
    long_ = os.path.join(args.travail, "long.jsonl")
    open(court, "w").writelines(lignes[:-1])
    derniere = json.loads(lignes[-1])
    derniere["seq"] += 1
    open(long_, "w").writelines(lignes + [json.dumps(derniere) + "\n"])
    n = len(lignes) - 2
    for fichier, texte in ((court, "request #%d is past the session's end (its thread 1 sent %d requests there): "
                                   "sent 1026 CExtrait::DonneCar 1=142" % (n, n - 1)),
                           (long_, "the module stopped before the session's end, after request #%d: 1 recorded "
                                   "request of thread 1 left, the next (line %d, its request #%d): 1026" % (
                                       n, len(lignes) + 1, n + 1))):
        statut, _, erreurs, _ = simule(args, "bornes", ["--replay", fichier, args.exemple])
        verifie(statut == 1 and texte in erreurs, "%s: status %d, stderr %r, expected %r" % (
            os.path.basename(fichier), statut, erreurs, texte))

    # Four threads of every request, recorded and replayed.
    fils = {"MODULE_FILS": "4", "MODULE_TOURS": "25"}
    enr4, _ = enregistre(args, "fils_enregistre", args.requetes, fils)
    statut, trace4, erreurs, _ = simule(args, "fils_rejoue", ["--json", "--coverage", "--replay",
                                                              os.path.join(enr4, "session.jsonl"), args.requetes], fils)
    verifie(statut == 0 and fin_json(trace4).get("replay", 0) is None,
            "four threads: status %d: %s" % (statut, erreurs[:2000]))
    # The threads' element numbers interleave otherwise in each run: the
    # requests are compared, not the result.
    recues = open(os.path.join(enr4, "session.jsonl")).read().count('"seq": ')
    verifie(recues > 4 * 25 and trace4.count('"seq": ') == recues, "four threads: %d requests replayed, %d recorded" % (
        trace4.count('"seq": '), recues))

    # --coverage under four threads: each call counted once, none lost.
    couverture = [json.loads(l)["coverage"] for l in trace4.splitlines() if l.startswith('{"coverage"')]
    if verifie(len(couverture) == 1, "four threads: %d coverage records" % len(couverture)):
        appels = {i["name"]: i["calls"] for i in couverture[0]["imports"]["used"]}
        envois = {(r["selector"], r["export"]): r["count"] for r in couverture[0]["requests"]["used"]}
        verifie(appels.get("AjouteElementTexte_x") == 100 and envois.get((1004, "AjouteElementTexte_x")) == 100,
                "four threads: AjouteElementTexte_x called %s times, 1004 sent %s times, not 100" % (
                    appels.get("AjouteElementTexte_x"), envois.get((1004, "AjouteElementTexte_x"))))
        verifie(not couverture[0]["requests"]["unused"], "four threads: requests never sent: %s" % couverture[0][
            "requests"]["unused"])

    # --diff: the session against itself and against its replay's trace;
    # the changed module's trace against both.
    for a, b, statut_attendu, texte in (
            (session, session, 0, "the same: %d requests" % n),
            (session, os.path.join(rej, "trace.jsonl"), 0, "the same: %d requests" % n),
            (os.path.join(rej, "trace.jsonl"), os.path.join(chg, "trace.jsonl"), 1, "request #3: slot 3: 1 in "),
            (session, os.path.join(chg, "trace.jsonl"), 1, "request #3: slot 3: 1 in ")):
        statut, s, erreurs, _ = simule(args, "diff", ["--diff", a, b])
        verifie(statut == statut_attendu and texte in s, "--diff %s %s: status %d, output %r, expected %d with %r" % (
            os.path.basename(a), os.path.basename(b), statut, s[:600] + erreurs, statut_attendu, texte))

    # The module of every request, whose result counts the last error that
    # the host left after its fourth request: the replay gives it back.
    enr_r, sortie_r = enregistre(args, "requetes_enregistre", args.requetes, {})
    session_r = os.path.join(enr_r, "session.jsonl")
    statut, trace_r, erreurs, _ = simule(args, "requetes_rejoue", ["--json", "--replay", session_r, args.requetes])
    verifie(statut == 0 and "result: %s\n" % fin_json(trace_r).get("result") == sortie_r,
            "the last error: status %d, result %s, the application's %r: %s" % (
                statut, fin_json(trace_r).get("result"), sortie_r, erreurs[:500]))

    # The same session in version 1, which has no last error: it replays.
    v1 = os.path.join(args.travail, "version1.jsonl")
    with open(v1, "w") as f:
        for ligne in open(session_r):
            e = json.loads(ligne)
            e.pop("error", None)
            if "format" in e:
                e["version"] = 1
            f.write(json.dumps(e) + "\n")
    statut, trace_v1, erreurs, _ = simule(args, "version1", ["--json", "--replay", v1, args.requetes])
    verifie(statut == 0, "a session of version 1: status %d: %s" % (statut, erreurs[:500]))
    # Without the last error the module reads another: the result above
    # owes its sameness to it.
    verifie("result: %s\n" % fin_json(trace_v1).get("result") != sortie_r,
            "a session of version 1 gives the module the last error it does not hold")

    # Its first read made through CExtrait::DonneCar rather than
    # CExtrait::Donne: the same block, another export, told.
    statut, _, erreurs, _ = simule(args, "car_rejoue", ["--replay", session_r, args.requetes], {"MODULE_CAR": "1"})
    verifie(statut == 1 and "the export is CExtrait::DonneCar, the session's CExtrait::Donne; sent 1026 "
            "CExtrait::DonneCar 1=0" in erreurs, "a read through DonneCar: status %d: %r" % (statut, erreurs[:600]))

    # What an abnormal end leaves: a last line cut short and the zeros of
    # the file's last step. The reader passes over both and says nothing.
    abime = os.path.join(args.travail, "abime.jsonl")
    entiere = open(session, "rb").read()
    with open(abime, "wb") as f:
        f.write(entiere + entiere[:70] + b"\0" * 70000)
    statut, trace_a, erreurs, _ = simule(args, "abime", ["--json", "--replay", abime, args.exemple])
    verifie(statut == 0 and fin_json(trace_a).get("replay", 0) is None and not erreurs,
            "a torn last line and zeros: status %d: %r" % (statut, erreurs[:500]))
    statut, s_diff, erreurs, _ = simule(args, "abime_diff", ["--diff", abime, session])
    verifie(statut == 0 and "the same: %d requests" % n in s_diff,
            "--diff of a torn last line and zeros: status %d: %r" % (statut, s_diff[:300] + erreurs[:300]))

    for e in echecs:
        print("FAIL: " + e)
    print("%d failures" % len(echecs))
    return 1 if echecs else 0


if __name__ == "__main__":
    sys.exit(main())
