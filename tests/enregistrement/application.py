#!/usr/bin/env python3
"""The recording build under a host application of the project's own.

Runs tests/enregistrement/application with the normal build and with the
recording one (each program loads the passerelle beside it), on the sample
module and on a module of every request, and checks, case by case: the
module's result, its report file and the host's final text are the same on
both builds; the session file is whole JSON lines, a header, a session line
naming the module, and one line per request holding what the application
logged of its own answers; four threads give whole lines and every request
once; a module loaded again starts a new session; a file that cannot be
opened or written, or a bound that is not a number, records nothing and
fails nothing; the size bound holds; the module reads the last error that
the host left, which each request line holds where the host changed it; a
module that ends its process abnormally (abort, _exit or TerminateProcess,
SIGKILL) or through exit leaves every request in the file; a recording into
a file that such an end left starts after its last line; two processes that
record into one file at once each take a file of their own, and so does a
child made by fork; an alert with a
null text is recorded as null.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys

echecs = []
TOUS_SELECTEURS = set(range(1000, 1016)) - {1003} | set(range(1025, 1030))


def verifie(condition, message):
    if not condition:
        echecs.append(message)
    return condition


def lance(args, programme, module, dossier, env_en_plus, plante=False):
    """Runs the application in its own folder; (stdout, final text, log, report),
    or, for a module that ends the process (plante), an empty record."""
    shutil.rmtree(dossier, ignore_errors=True)
    os.makedirs(dossier)
    shutil.copy(args.entree, os.path.join(dossier, "entree.txt"))
    env = dict(os.environ)
    env.pop("PASSERELLE_ENREGISTREMENT", None)
    env.pop("PASSERELLE_ENREGISTREMENT_MAX", None)
    env.update(env_en_plus)
    if not args.emulateur:
        # The portable layer, beside the normal library.
        env["LD_LIBRARY_PATH"] = os.path.dirname(args.normale)
    final = os.path.join(dossier, "final.txt")
    journal = os.path.join(dossier, "journal.jsonl")
    commande = ([args.emulateur] if args.emulateur else []) + [
        programme, args.lecteur + module, args.lecteur + args.texte, args.lecteur + final, args.lecteur + journal]
    r = subprocess.run(commande, cwd=dossier, env=env, capture_output=True, text=True, timeout=300)
    if plante:
        verifie(r.returncode != 0, "%s: the module did not end the process" % " ".join(commande))
        return {}
    if not verifie(r.returncode == 0, "%s: exit %d: %s" % (" ".join(commande), r.returncode, r.stderr)):
        return None
    lit = lambda chemin: open(chemin, "rb").read() if os.path.exists(chemin) else None
    return {"sortie": r.stdout, "final": lit(final), "rapport": lit(os.path.join(dossier, "rapport.txt")),
            "journal": [json.loads(l) for l in open(journal)], "journal_fils": [json.loads(l) for l in open(journal)]}


def octets(chaine):
    """A session string: one character per byte."""
    return chaine.encode("latin-1")


def lit_session(chemin, cas, zeros=False):
    """The file's JSON lines; with zeros, the zeros that an abnormal end
    leaves past the last line are passed over."""
    contenu = open(chemin, "rb").read()
    if zeros:
        contenu = contenu.rstrip(b"\0")
    lignes = contenu.split(b"\n")
    verifie(lignes[-1] == b"", "%s: the session does not end with a whole line" % cas)
    enregistrements = []
    for k, ligne in enumerate(lignes[:-1]):
        try:
            enregistrements.append(json.loads(ligne.decode("ascii")))
        except ValueError as e:
            verifie(False, "%s: line %d is not JSON (%s): %r" % (cas, k + 1, e, ligne[:200]))
    return enregistrements


def requetes_de(session):
    return [e for e in session if "seq" in e and "selector" in e]


def compare_au_journal(cas, requetes, journal):
    """Each recorded request against the application's own line for it, in
    the order of each thread."""
    par_fil = {}
    for j in journal:
        par_fil.setdefault(j["thread"], []).append(j)
    vus = {}
    precedent = {}
    for r in requetes:
        # The application leaves the last error 0x300 + the selector: a line
        # gives it where it changed, so a line without it follows one of
        # the same selector in its thread.
        avant = precedent.get(r["thread"])
        precedent[r["thread"]] = r["selector"]
        verifie(r.get("error", 0x300 + r["selector"]) == 0x300 + r["selector"] and
                ("error" in r or avant == r["selector"]),
                "%s: request #%d: the last error %r after %s" % (cas, r["seq"], r.get("error"), avant))
        suite = par_fil.get(r["thread"], [])
        k = vus.get(r["thread"], 0)
        vus[r["thread"]] = k + 1
        if not verifie(k < len(suite), "%s: request #%d has no answer in the log" % (cas, r["seq"])):
            return
        j = suite[k]
        attendu = {"selector": j["selector"], "result": j["result"]}
        obtenu = {"selector": r["selector"], "result": r["result"]}
        if "answer" in j:
            attendu.update(answer=j["answer"], slot1=j["slot1"])
            obtenu.update(answer=r.get("answer"), slot1=r.get("slot1"))
        if "bytes" in j:
            attendu["bytes"] = j["bytes"]
            obtenu["bytes"] = octets(r.get("bytes", "")).hex()
        if "text" in j:
            attendu["text"] = j["text"]
            obtenu["text"] = octets(r.get("text", "")).hex()
        verifie(obtenu == attendu, "%s: request #%d recorded %s, the host answered %s" % (cas, r["seq"], obtenu,
                                                                                        attendu))
    verifie(sum(vus.values()) == len(journal), "%s: %d requests recorded, %d answered" % (cas, sum(vus.values()),
                                                                                       len(journal)))


def verifie_session(cas, session, module, journal, fois):
    verifie(session and session[0].get("format") == "passerelle-session" and session[0].get("version") == 2 and
            "library" in session[0] and "time" in session[0], "%s: no header line: %s" % (cas, session[:1]))
    ouvertures = [e for e in session if "session" in e and "seq" not in e]
    nom = os.path.basename(module)
    # One session for each load of the module, numbered from 1.
    verifie([(o["session"], o["module"]) for o in ouvertures] == [(k + 1, nom) for k in range(fois)],
            "%s: session lines %s, not %d for %s" % (cas, ouvertures, fois, nom))
    requetes = requetes_de(session)
    verifie(all(1 <= r["session"] <= fois and r["export"] for r in requetes),
            "%s: a request outside the module's sessions or without its export" % cas)
    sessions = [r["session"] for r in sorted(requetes, key=lambda r: r["seq"])]
    verifie(sessions == sorted(sessions) and len(set(sessions)) == fois,
            "%s: the requests of the loads are not in their sessions" % cas)
    verifie(sorted(r["seq"] for r in requetes) == list(range(1, len(requetes) + 1)),
            "%s: the requests' numbers are not 1 to %d once each" % (cas, len(requetes)))
    compare_au_journal(cas, requetes, journal)
    return requetes


def exports_requetes(renomme):
    """The exports that send requests, from the recording build's list of
    internal names; the reader's two reads for its class."""
    noms = set()
    for ligne in open(renomme):
        if ligne.startswith("#define ") and "passerelle_impl_" in ligne:
            noms.add(ligne.split()[1])
    if "CExtrait" in noms:
        noms.discard("CExtrait")
        noms |= {"CExtrait::Donne", "CExtrait::DonneCar"}
    return noms


def main():
    p = argparse.ArgumentParser()
    for option in ("emulateur", "lecteur", "normale", "enregistrement", "exemple", "requetes", "entree", "texte",
                   "travail", "renomme"):
        p.add_argument("--" + option, default="")
    args = p.parse_args()
    travail = args.travail
    session = lambda nom: os.path.join(travail, nom + ".jsonl")
    os.makedirs(travail, exist_ok=True)
    absent = os.path.join(travail, "absent", "session.jsonl")

    # (case, module, environment besides the session file, session file or
    # None, size bound or None, whether the file must hold the whole session)
    cas = [
        ("sample module", args.exemple, {}, session("exemple"), None, True),
        ("every request", args.requetes, {}, session("requetes"), None, True),
        ("a module loaded three times", args.exemple, {"APPLICATION_FOIS": "3"}, session("trois"), None, True),
        ("four threads", args.requetes, {"MODULE_FILS": "4", "MODULE_TOURS": "25"}, session("fils"), None, True),
        ("an alert with a null text", args.requetes, {"MODULE_ALERTE_NULLE": "1"}, session("alerte_nulle"), None, True),
        ("a file that cannot be opened", args.exemple, {}, absent, None, False),
        ("a size bound", args.requetes, {}, session("borne"), 3000, False),
        ("a size bound below the header", args.requetes, {}, session("petite"), 70, False),
        ("a size bound that is not a number", args.requetes, {}, session("illisible"), "10k", False),
        ("a size bound past 64 bits", args.requetes, {}, session("enorme"), "99999999999999999999999", False),
        ("a size bound below the end line", args.requetes, {}, session("minuscule"), 20, False),
    ]
    if not args.emulateur:
        cas.append(("a file that cannot be written", args.exemple, {}, "/dev/full", None, False))
    for nom, module, env, fichier, borne, entiere in cas:
        normale = lance(args, args.normale, module, os.path.join(travail, nom.replace(" ", "_") + "_normale"), env)
        if fichier != "/dev/full" and os.path.exists(fichier):
            os.remove(fichier)
        env_enregistre = dict(env, PASSERELLE_ENREGISTREMENT=args.lecteur + fichier)
        if borne:
            env_enregistre["PASSERELLE_ENREGISTREMENT_MAX"] = str(borne)
        enregistree = lance(args, args.enregistrement, module, os.path.join(travail, nom.replace(" ", "_")),
                            env_enregistre)
        if not normale or not enregistree:
            continue
        if "MODULE_FILS" not in env:
            # The thread's number is the system's, and slot 1 of 1009 the
            # module's buffer: both are others at each run.
            for j in normale["journal"] + enregistree["journal"]:
                j.pop("thread")
                if j["selector"] == 1009:
                    j.pop("slot1")
            for cle in ("sortie", "final", "rapport", "journal"):
                verifie(normale[cle] == enregistree[cle], "%s: the %s differs between the builds" % (nom, cle))
        if entiere:
            fois = int(env.get("APPLICATION_FOIS", "1"))
            requetes = verifie_session(nom, lit_session(fichier, nom), module, enregistree["journal_fils"], fois)
            if "MODULE_ALERTE_NULLE" in env:
                verifie(any(r["selector"] == 1002 and "text" in r and r["text"] is None for r in requetes),
                        "%s: no alert recorded with a null text" % nom)
            if module == args.requetes:
                # Every selector, each from its export (1015 from both).
                verifie({r["selector"] for r in requetes} == TOUS_SELECTEURS,
                        "%s: selectors %s missing" % (nom, sorted(TOUS_SELECTEURS - {r["selector"] for r in requetes})))
                verifie({r["export"] for r in requetes} == exports_requetes(args.renomme),
                        "%s: exports %s, not those of the requests" % (nom, sorted({r["export"] for r in requetes})))
        elif borne and (not str(borne).isdigit() or int(borne) >= 2 ** 64):
            verifie(not os.path.exists(fichier), "%s: a file was made" % nom)
        elif borne:
            taille = os.path.getsize(fichier) if os.path.exists(fichier) else 0
            verifie(taille <= borne, "%s: %d bytes, beyond the bound of %d" % (nom, taille, borne))
            lignes = lit_session(fichier, nom) if taille else []
            verifie(not lignes or lignes[-1].get("end") == "size bound",
                    "%s: the last line does not say the bound was reached: %s" % (nom, lignes[-1:]))
            requetes = requetes_de(lignes)
            verifie([r["seq"] for r in requetes] == list(range(1, len(requetes) + 1)),
                    "%s: the requests kept are not the first ones" % nom)
            if borne > 1000:
                verifie(len(requetes) > 0, "%s: no request kept" % nom)
                compare_au_journal(nom, requetes, enregistree["journal_fils"][:len(requetes)])
        else:
            verifie(fichier == "/dev/full" or not os.path.exists(fichier), "%s: a file was made" % nom)

    # A module that ends the process after its requests, in each way a
    # process ends: each of them is in the file, whole, as in the session of
    # the same requests above; a clean end (exit) leaves no zeros behind.
    # Addresses and threads change from run to run: slot 1 of 1009 is the
    # module's text.
    masque = lambda r: dict({k: v for k, v in r.items()
                             if k not in ("thread", "slots") and (k != "slot1" or r["selector"] != 1009)},
                            slots=r["slots"] and {k: "ADDR" if isinstance(v, str) else v
                                                  for k, v in r["slots"].items()})
    attendues = [masque(r) for r in requetes_de(lit_session(session("requetes"), "every request"))]
    fins = ["1", "exit", "termine"] + ([] if args.emulateur else ["tue"])
    for fin in fins:
        plantage = session("plantage_" + fin)
        if os.path.exists(plantage):
            os.remove(plantage)
        lance(args, args.enregistrement, args.requetes, os.path.join(travail, "plantage_" + fin),
              {"MODULE_PLANTE": fin, "PASSERELLE_ENREGISTREMENT": args.lecteur + plantage}, plante=True)
        cas_fin = "a module that ends the process (%s)" % fin
        if not verifie(os.path.exists(plantage), "%s: no session file" % cas_fin):
            continue
        contenu = open(plantage, "rb").read()
        if fin == "exit":
            verifie(contenu.endswith(b"\n"), "%s: the file is not cut to its last line" % cas_fin)
        verifie(b"\0" not in contenu.rstrip(b"\0"), "%s: zeros before the last line" % cas_fin)
        verifie([masque(r) for r in requetes_de(lit_session(plantage, cas_fin, zeros=True))] == attendues,
                "%s: the session does not hold every request sent before the end" % cas_fin)

    # A recording into the file that an abnormal end left: it starts where
    # the lines end, over the zeros and a line cut short.
    suite = session("suite")
    entiere = open(session("requetes"), "rb").read()
    with open(suite, "wb") as f:
        f.write(entiere + entiere[:50] + b"\0" * 5000)
    reprise = lance(args, args.enregistrement, args.requetes, os.path.join(travail, "suite"),
                    {"PASSERELLE_ENREGISTREMENT": args.lecteur + suite})
    if reprise:
        contenu = open(suite, "rb").read()
        verifie(contenu.startswith(entiere) and b"\0" not in contenu,
                "a recording after an abnormal end: it does not start after the last line")
        enregistrements = contenu[len(entiere):].split(b"\n")
        verifie(json.loads(enregistrements[0]).get("format") == "passerelle-session",
                "a recording after an abnormal end: its first line is no header: %r" % enregistrements[0][:100])

    # Two processes asked to record into one file at once (they meet after
    # their first round): each has a file of its own, the second the name
    # with .2 before its extension, whole, with every request of its own.
    deux = session("deux")
    second = session("deux.2")
    for f in (deux, second):
        if os.path.exists(f):
            os.remove(f)
    rdv = os.path.join(travail, "rendez_vous")
    os.makedirs(rdv, exist_ok=True)
    for f in os.listdir(rdv):
        os.remove(os.path.join(rdv, f))
    processus = []
    for k in (1, 2):
        dossier = os.path.join(travail, "deux_%d" % k)
        shutil.rmtree(dossier, ignore_errors=True)
        os.makedirs(dossier)
        env = dict(os.environ, PASSERELLE_ENREGISTREMENT=args.lecteur + deux, MODULE_TOURS="20",
                   MODULE_RENDEZ_VOUS=args.lecteur + os.path.join(rdv, str(k)),
                   MODULE_PARTENAIRE=args.lecteur + os.path.join(rdv, str(3 - k)))
        env.pop("PASSERELLE_ENREGISTREMENT_MAX", None)
        if not args.emulateur:
            env["LD_LIBRARY_PATH"] = os.path.dirname(args.normale)
        journal = os.path.join(dossier, "journal.jsonl")
        commande = ([args.emulateur] if args.emulateur else []) + [
            args.enregistrement, args.lecteur + args.requetes, args.lecteur + args.texte,
            args.lecteur + os.path.join(dossier, "final.txt"), args.lecteur + journal]
        processus.append((subprocess.Popen(commande, cwd=dossier, env=env, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.PIPE), journal))
    journaux = []
    for p, journal in processus:
        _, erreurs = p.communicate(timeout=300)
        if verifie(p.returncode == 0, "two processes: exit %d: %s" % (p.returncode, erreurs)):
            journaux.append([json.loads(l) for l in open(journal)])
    if len(journaux) == 2 and verifie(os.path.exists(deux) and os.path.exists(second),
                                      "two processes: not one file each (%s, %s)" % (deux, second)):
        for fichier in (deux, second):
            lignes = lit_session(fichier, "two processes")
            requetes = requetes_de(lignes)
            fils = {r["thread"] for r in requetes}
            des_siens = [j for j in journaux if fils and fils <= {l["thread"] for l in j}]
            if verifie(len(des_siens) == 1 and len(lignes) == len(requetes) + 2,
                       "two processes: %s is not one process's recording" % fichier):
                compare_au_journal("two processes", requetes, des_siens[0])

    # A host whose module forks (the host build): the child records into a
    # file of its own, one round; the parent's file holds its own requests,
    # whole.
    if not args.emulateur:
        pere, fils_ = session("fourche"), session("fourche.2")
        for f in (pere, fils_):
            if os.path.exists(f):
                os.remove(f)
        r = lance(args, args.enregistrement, args.requetes, os.path.join(travail, "fourche"),
                  {"PASSERELLE_ENREGISTREMENT": pere, "MODULE_FOURCHE": "1", "MODULE_TOURS": "3"})
        if r and verifie(os.path.exists(fils_), "a fork: the child has no file of its own"):
            requetes_pere = requetes_de(lit_session(pere, "a fork"))
            fil = requetes_pere[0]["thread"] if requetes_pere else None
            verifie_session("a fork", lit_session(pere, "a fork"), args.requetes,
                            [j for j in r["journal_fils"] if j["thread"] == fil], 1)
            # The child ends with _exit: zeros past its last line.
            enfant = lit_session(fils_, "a fork, the child", zeros=True)
            verifie(len(requetes_de(enfant)) * 3 == len(requetes_pere) and enfant[0].get("version") == 2 and
                    [r["seq"] for r in requetes_de(enfant)] == list(range(1, len(requetes_de(enfant)) + 1)),
                    "a fork: the child's file holds %d requests, the parent's %d" % (len(requetes_de(enfant)),
                                                                                   len(requetes_pere)))

    for e in echecs:
        print("FAIL: " + e)
    print("%d cases, %d failures" % (len(cas), len(echecs)))
    return 1 if echecs else 0


if __name__ == "__main__":
    sys.exit(main())
