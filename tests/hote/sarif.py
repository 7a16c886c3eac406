#!/usr/bin/env python3
"""Runs the host simulator with --sarif and holds the report against the
required members of the SARIF 2.1.0 format, then against what the run must
give: the rule, and the source file and line of the result.

  sarif.py --work DIR --status N --rule RULE [--file NAME --line N] [--no-location] -- COMMAND...

COMMAND runs in DIR with --sarif DIR/rapport.sarif added after its program.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys


class Invalide(Exception):
    pass


def exige(objet, membre, genre, ou):
    if not isinstance(objet, dict):
        raise Invalide(f"{ou} is not an object")
    if membre not in objet:
        raise Invalide(f"{ou} lacks its required member '{membre}'")
    if not isinstance(objet[membre], genre):
        raise Invalide(f"{ou}.{membre} is not of the type the format gives")
    return objet[membre]


def message_valide(m, ou):
    if not isinstance(m, dict) or not ("text" in m or "id" in m):
        raise Invalide(f"{ou} needs 'text' or 'id'")


def artefact_valide(a, ou):
    if "uri" in a and not isinstance(a["uri"], str):
        raise Invalide(f"{ou}.uri is not a string")


def emplacement_valide(l, ou):
    p = l.get("physicalLocation")
    if p is None:
        return
    if "artifactLocation" not in p and "address" not in p:
        raise Invalide(f"{ou}.physicalLocation needs 'artifactLocation' or 'address'")
    if "artifactLocation" in p:
        artefact_valide(p["artifactLocation"], f"{ou}.physicalLocation.artifactLocation")
    r = p.get("region")
    if r is not None:
        if not any(k in r for k in ("startLine", "charOffset", "byteOffset")):
            raise Invalide(f"{ou}.physicalLocation.region gives no start")
        if "startLine" in r and (not isinstance(r["startLine"], int) or r["startLine"] < 1):
            raise Invalide(f"{ou}.physicalLocation.region.startLine is not a line number")


def valide(s):
    """The members that the 2.1.0 schema requires, at each level the
    simulator writes, and the constraints that tie them together."""
    if exige(s, "version", str, "the log") != "2.1.0":
        raise Invalide("version is not 2.1.0")
    runs = exige(s, "runs", list, "the log")
    for i, run in enumerate(runs):
        ou = f"runs[{i}]"
        driver = exige(exige(run, "tool", dict, ou), "driver", dict, ou + ".tool")
        exige(driver, "name", str, ou + ".tool.driver")
        regles = driver.get("rules", [])
        ids = []
        for j, r in enumerate(regles):
            ids.append(exige(r, "id", str, f"{ou}.tool.driver.rules[{j}]"))
        for nom, base in run.get("originalUriBaseIds", {}).items():
            if "uri" in base and not base["uri"].endswith("/"):
                raise Invalide(f"{ou}.originalUriBaseIds.{nom}.uri does not end with '/'")
        for j, a in enumerate(run.get("artifacts", [])):
            artefact_valide(a.get("location", {}), f"{ou}.artifacts[{j}].location")
        for j, r in enumerate(run.get("results", [])):
            o = f"{ou}.results[{j}]"
            message_valide(exige(r, "message", dict, o), o + ".message")
            if "ruleIndex" in r:
                k = r["ruleIndex"]
                if not isinstance(k, int) or not 0 <= k < len(ids):
                    raise Invalide(f"{o}.ruleIndex names no rule")
                if "ruleId" in r and r["ruleId"] != ids[k]:
                    raise Invalide(f"{o}.ruleId and ruleIndex name different rules")
            if r.get("level", "warning") not in ("none", "note", "warning", "error"):
                raise Invalide(f"{o}.level is not a level")
            for k, l in enumerate(r.get("locations", [])):
                emplacement_valide(l, f"{o}.locations[{k}]")
                uri = l.get("physicalLocation", {}).get("artifactLocation", {}).get("uriBaseId")
                if uri is not None and uri not in run.get("originalUriBaseIds", {}):
                    raise Invalide(f"{o}.locations[{k}] names a base that the run does not define")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--work", required=True)
    p.add_argument("--status", type=int, required=True)
    p.add_argument("--rule", required=True)
    p.add_argument("--file")
    p.add_argument("--line", type=int)
    p.add_argument("--no-location", action="store_true")
    p.add_argument("commande", nargs=argparse.REMAINDER)
    a = p.parse_args()
    commande = a.commande[1:] if a.commande[:1] == ["--"] else a.commande
    shutil.rmtree(a.work, ignore_errors=True)
    os.makedirs(a.work)
    rapport = os.path.join(a.work, "rapport.sarif")
    # After the program (and Wine, when it runs under it): the module comes last.
    commande = commande[:-1] + ["--sarif", rapport, commande[-1]]
    r = subprocess.run(commande, cwd=a.work, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    fautes = []
    if r.returncode != a.status:
        fautes.append(f"exit status {r.returncode}, expected {a.status}")
    try:
        with open(rapport, encoding="utf-8") as f:
            s = json.load(f)
        valide(s)
    except (OSError, ValueError, Invalide) as e:
        fautes.append(f"the SARIF report: {e}")
        s = None
    if s is not None:
        resultats = [x for x in s["runs"][0].get("results", []) if x.get("ruleId") == a.rule]
        if not resultats:
            fautes.append(f"no result of rule {a.rule}")
        for x in resultats:
            lieux = [l.get("physicalLocation") for l in x.get("locations", []) if "physicalLocation" in l]
            if a.no_location and lieux:
                fautes.append(f"a result of rule {a.rule} is placed on a line: {lieux[0]}")
            if a.file is None:
                continue
            if not lieux:
                fautes.append(f"a result of rule {a.rule} has no source line")
                continue
            uri = lieux[0]["artifactLocation"]["uri"]
            ligne = lieux[0].get("region", {}).get("startLine")
            if os.path.isabs(uri) or "\\" in uri or not uri.endswith("/" + a.file) and uri != a.file:
                fautes.append(f"the result's file is {uri}, not a relative path to {a.file}")
            if ligne != a.line:
                fautes.append(f"the result's line is {ligne}, not {a.line}")
            base = s["runs"][0]["originalUriBaseIds"][lieux[0]["artifactLocation"]["uriBaseId"]]["uri"]
            # The relative path leads from the module's folder to the source.
            chemin = os.path.normpath(os.path.join(base[len("file://"):].lstrip("/").split(":", 1)[-1], uri))
            if not chemin.replace("\\", "/").endswith(a.file):
                fautes.append(f"the base and the path lead to {chemin}")
    if fautes:
        sys.stdout.write(r.stdout.decode("utf-8", "replace"))
        sys.stdout.write(r.stderr.decode("utf-8", "replace"))
        for f in fautes:
            print(f)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
