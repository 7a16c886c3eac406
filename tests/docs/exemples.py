#!/usr/bin/env python3
"""Every C++ and CMake block of the documents in docs/ is text of a file in
examples/docs/, which the tests build: a block that drifts from its file
fails here.

  exemples.py DOCS_DIR EXAMPLES_DIR
"""
import glob
import os
import re
import sys


def main():
    docs, exemples = sys.argv[1], sys.argv[2]
    fichiers = {}
    for chemin in glob.glob(os.path.join(exemples, "**", "*"), recursive=True):
        if os.path.isfile(chemin):
            fichiers[chemin] = open(chemin).read()
    echecs = 0
    total = 0
    for doc in sorted(glob.glob(os.path.join(docs, "*.md"))):
        texte = open(doc).read()
        for langue, bloc in re.findall(r"^```(\w*)\n(.*?)^```", texte, re.M | re.S):
            if langue not in ("cpp", "c", "cmake"):
                continue
            total += 1
            sources = [c for c, contenu in fichiers.items() if bloc in contenu]
            premiere = bloc.splitlines()[0] if bloc.strip() else ""
            if sources:
                print("ok    %s: %s... is in %s" % (os.path.basename(doc), premiere.strip()[:50],
                                                    os.path.relpath(sources[0], os.path.dirname(exemples))))
            else:
                print("FAIL  %s: this block is in no file of examples/docs:\n%s" % (os.path.basename(doc), bloc))
                echecs += 1
    if total == 0:
        sys.exit("no code block found in %s" % docs)
    if echecs:
        sys.exit("%d block(s) of %d are not example files" % (echecs, total))


if __name__ == "__main__":
    main()
