#!/usr/bin/env python3
"""Writes the fuzzers' seed corpora into tests/fuzz/corpus/<target>/: each seed is
an input in the target's own format (see the target's source) that reaches a
case worth starting from, plus a few random inputs from a fixed seed. Run it
again after changing a format; the files are committed."""
import os
import random
import struct
import sys

RACINE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def m16(v):
    return struct.pack("<H", v & 0xFFFF)


def m32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def entre(bas, haut, v):
    """The bytes that Flux::Entre(bas, haut) reads as v."""
    etendue = haut - bas + 1
    d = v - bas
    if etendue <= 0x100:
        return bytes([d])
    if etendue <= 0x10000:
        return m16(d)
    return m32(d)


def munger():
    abc = b"ABCDEFGHIJ"
    debut = m16(10) + b"\0" + bytes([10]) + abc  # h holds A to J
    g = {}
    # Munger(h, 0, "CD", 2, "xyz", 3): off case 0, search case 1, replacement case 1.
    g["remplace"] = debut + bytes([0x24]) + entre(0, 10, 0) + bytes([2]) + b"CD" + bytes([3, 0]) + b"xyz"
    # Munger(h, 0, "CD", 2, r, 0): deletes the match.
    g["efface"] = debut + bytes([0x24]) + entre(0, 10, 0) + bytes([2]) + b"CD" + bytes([0, 0])
    # Munger(h, 4, null, -1, Z, 1): replaces the rest (off case 0, search case 0, ls -1).
    g["reste"] = debut + bytes([0x20]) + entre(0, 10, 4) + entre(-2, 12, -1) + bytes([1, 0]) + b"Z"
    # Munger(h, 10, "", 0, xy, 2): appends at the end (off case 3).
    g["ajoute"] = debut + bytes([0x27]) + bytes([0]) + bytes([2, 0]) + b"xy"
    # A run of the data as search bytes, replaced by a long pattern, then a
    # refused growth.
    g["trouve"] = debut + bytes([0x48]) + entre(0, 10, 0) + entre(0, 10, 6) + entre(0, 4, 3) + entre(0, 1200, 900) + b"\7" \
        + bytes([0xC8]) + entre(0, 907, 0) + entre(0, 907, 10) + entre(0, 8, 8) + entre(0, 1200, 1000) + b"\3"
    long_ = m16(1400) + b"\x11" + bytes([0])
    # 1400 bytes: 700 from offset 10 replaced by 5 (the tail covers 690 bytes
    # of the target), then 20 from offset 10 by 1 (it covers 19).
    g["retrait_long"] = long_ + bytes([0x20]) + entre(0, 1400, 10) + entre(-2, 1402, 700) + bytes([5, 0]) + b"abcde" \
        + bytes([0x20]) + entre(0, 705, 10) + entre(-2, 707, 20) + bytes([1, 0]) + b"q"
    # The same with each shrink refused.
    g["retrait_refuse"] = long_ + bytes([0xA0]) + entre(0, 1400, 10) + entre(-2, 1402, 700) + bytes([5, 0]) + b"abcde" \
        + bytes([0xA0]) + entre(0, 1400, 10) + entre(-2, 1402, 20) + bytes([1, 0]) + b"q"
    # Search bytes inside the handle, and a negative length with an address.
    g["dans_la_poignee"] = debut + bytes([0x0C]) + entre(0, 10, 2) + entre(0, 10, 6) + entre(0, 4, 2) + bytes([0x20, 1, 0]) + b"!" \
        + bytes([0x7C]) + entre(0, 10, 0) + entre(0, 10, 0) + entre(1, 3, 1) + entre(1, 4, 2)
    # No replacement, any lengths; out-of-range offsets.
    g["sans_remplacement"] = debut + bytes([0x11]) + entre(-3, 13, -1) + m32(0x7FFFFFFF) + entre(-5, 300, 4) \
        + bytes([0x12]) + m32(0xFFFFFFFF) + m32(5) + m32(0x80000000)
    return g


def liste():
    g = {}
    # Element size 4, capacity 0: additions through several growth steps, a
    # sort, removals down past the shrink margin, an adjustment.
    ops = b""
    for k in range(120):
        ops += bytes([0x02]) + struct.pack("<i", k)
    ops += bytes([0x0F])  # sorted by the bytes
    for k in range(100):
        ops += bytes([0x03]) + entre(0, 119 - k, (k * 7) % (120 - k))
    ops += bytes([0x07])
    g["croissance_retrait"] = bytes([0, 4 - 1, 0]) + ops
    # Increment 0, refused growth steps (one, then both), insertions at the front.
    ops = bytes([0x0E]) + entre(0, 2, 0)
    for k in range(20):
        ops += bytes([0x41 if k % 3 else 0xC1]) + bytes([k] * 6)
    g["increment_nul_refus"] = bytes([0, 6 - 1, 3]) + ops
    # Element size 10, capacity 2, insertion at every index, a sort, then Ajuste.
    ops = b""
    for k in range(12):
        ops += bytes([0x00]) + entre(0, k, k // 2) + bytes([0x30 + k] * 10)
    ops += bytes([0x0F, 0x07, 0x04, 0x05, 0x87])
    g["insertions"] = bytes([0, 10 - 1, 2]) + ops
    g["creation_refusee"] = bytes([0xF1, 8, 4])
    # 8 + 16 x 0x10000000 wraps to 8 bytes: an empty list with no room, which
    # then grows; 8 + 16 x 0x0FFFFFFF wraps below 8 and is refused.
    ops = b"".join(bytes([0x02]) + bytes([k] * 16) for k in range(7)) + bytes([0x03, 2])
    g["produit_replie"] = bytes([0xE0]) + entre(1, 0x7FFF, 16) + m32(0x10000000) + ops
    g["produit_sous_entete"] = bytes([0xE0]) + entre(1, 0x7FFF, 16) + m32(0x0FFFFFFF)
    return g


def tri():
    g = {}
    sept = b"".join(struct.pack("<i", v) for v in (5, 3, 8, 1, 9, 2, 7))
    # The seven elements of 4 bytes, ordered by their first byte, even and odd bases.
    g["sept"] = bytes([0x01]) + entre(-2, 24, 4) + entre(0, 300, 7) + sept
    g["sept_impaire"] = bytes([0x05]) + entre(-2, 24, 4) + entre(0, 300, 7) + sept
    # Ten equal elements, by their bytes.
    g["egaux"] = bytes([0x00]) + entre(-2, 24, 2) + entre(0, 300, 10) + b"\1\1" * 10
    # Signs from the input, 10-byte elements at an odd base.
    g["signes"] = bytes([0x06]) + entre(-2, 24, 10) + entre(0, 300, 40) + bytes(range(200)) + bytes(range(0, 256, 3)) * 2
    g["taille_nulle"] = bytes([0x00]) + entre(-2, 24, 0) + entre(0, 300, 5)
    g["un_octet"] = bytes([0x00]) + entre(-2, 24, 1) + entre(0, 300, 200) + bytes((i * 37) & 0xFF for i in range(200))
    return g


def extrait():
    g = {}

    def hote(n, octets, choix=0, reponse=b""):
        return bytes([choix]) + (bytes([n]) if n < 256 else m16(n)) + octets + reponse

    # Reads moving forward, served from the window, a host delivering less
    # than it says and more than it can.
    s = bytes([0])
    s += bytes([0x01]) + entre(-3, 1, 0) + entre(0, 8, 1) + bytes([0x01]) + m16(100) + bytes(range(100)) + m16(500)
    s += bytes([0x02]) + entre(0, 500, 50) + entre(0, 8, 8)
    s += bytes([0x01]) + entre(-3, 1, 0) + entre(0, 8, 4) + bytes([0x03, 3]) + b"xyz" + entre(1, 3, 2)
    s += bytes([0x00]) + entre(-2, 2, -1) + entre(0, 8, 1) + bytes([0x07, 2]) + b"ab" + entre(1, 3, 1)
    g["fenetre"] = s
    # Growth past 4096, then a read of exactly the capacity, then a huge read.
    s = bytes([0])
    s += bytes([0x0B]) + m32(1000) + m16(4097) + bytes([0x00, 10]) + bytes(range(10))
    s += bytes([0x4B]) + m32(5000) + entre(-1, 2, 0) + bytes([0x02, 5]) + b"hello" + m32(0xFFFFFFFF)
    s += bytes([0x4F]) + m32(1) + m16(3) + bytes([0x00, 0])
    g["croissance"] = s
    # A refused growth, then a read that allocates again.
    s = bytes([0])
    s += bytes([0xBB]) + m32(70) + m16(8000)
    s += bytes([0x01]) + entre(-3, 1, 0) + entre(0, 8, 2) + bytes([0x00, 2]) + b"ok"
    g["croissance_refusee"] = s
    # A refused construction.
    g["construction_refusee"] = bytes([0xFF]) + bytes([0x00]) + entre(-2, 2, 0) + entre(0, 8, 0) \
        + bytes([0x01]) + entre(-3, 1, 0) + entre(0, 8, 3) + bytes([0x00, 3]) + b"abc"
    # DonneCar at or past the end of what was delivered, and negative counts.
    s = bytes([0])
    s += bytes([0x43]) + m32(0xFFFFFF00) + entre(0, 8, 1) + bytes([0x00, 1]) + b"Q"
    s += bytes([0x45]) + entre(-3, 1, 0) + entre(-2, 300, 1) + bytes([0x00, 0])
    s += bytes([0x0D]) + entre(-3, 1, 1) + entre(-2, 300, -2) + bytes([0x00, 0])
    g["car_et_negatifs"] = s
    return g


def extension():
    lignes = [
        (b"Rapport.TXT", b"txt"), (b"Rapport.TXT  ", b"txt"), (b"Rapport.Txt\t\r", b"txt"),
        (b"a.b.DOC", b"doc"), (b"a.DOC.B", b"doc"), (b"archive.TAR", b"TAR"), (b"NOTE.TXT", b".txt"),
        (b"a. txt", b"txt"), (b"fichier  ", b"txt"), (b"fichier.", b""), (b"fichier.", b"txt"),
        (b".   ", b""), (b"x.\xc9", b"\xc9"), (b"x.\xc9", b"\xe9"), (b"n.\x0b\x0c\n\xa0 ", b""),
    ]
    g = {}
    for i, (nom, ext) in enumerate(lignes):
        g["ligne%02d" % i] = bytes([0]) + nom + b"\0" + ext + b"\0"
    g["nom_nul"] = bytes([0xFF]) + b"a.txt\0txt\0"
    g["extension_nulle"] = bytes([0xFE]) + b"Rapport.TXT\0"
    return g


def conversions():
    textes = [b"007", b"+7", b"-12abc", b"12 34", b" 5", b"+-5", b"--5", b"-", b"", b"2147483647",
              b"2147483648", b"4294967295", b"4294967296", b"-2147483648", b"123456789012345"]
    valeurs = [0, 10, -5, 0x7FFFFFFF, -0x80000000, 1, -1, 999999999, 1000000000]
    g = {}
    for i, t in enumerate(textes):
        g["texte%02d" % i] = m32(valeurs[i % len(valeurs)]) + t
    return g


def reels(cible):
    """The real modules committed in the target's folder (files named reel-*,
    copied from a build with their debug sections stripped)."""
    dossier = os.path.join(RACINE, cible)
    return {f: open(os.path.join(dossier, f), "rb").read() for f in sorted(os.listdir(dossier)) if f.startswith("reel-")}


def ecrit32(octets, position, v):
    return octets[:position] + m32(v) + octets[position + 4:]


def ecrit16(octets, position, v):
    return octets[:position] + m16(v) + octets[position + 2:]


def module_pe():
    g = {}
    for nom, d in reels("module_pe").items():
        base = nom[len("reel-"):].split(".")[0]
        nt = struct.unpack_from("<i", d, 0x3C)[0]
        opt = nt + 24
        sections = opt + struct.unpack_from("<H", d, nt + 20)[0]
        g[base + "-moitie"] = d[: len(d) // 2]
        g[base + "-entetes"] = d[: nt + 100]
        g[base + "-lfanew_loin"] = ecrit32(d, 0x3C, len(d) + 16)
        g[base + "-lfanew_negatif"] = ecrit32(d, 0x3C, 0x80000000)
        g[base + "-sections_nombreuses"] = ecrit16(d, nt + 6, 0xFFFF)
        g[base + "-section_hors_fichier"] = ecrit32(d, sections + 20, 0xFFFFFF00)
        g[base + "-section_geante"] = ecrit32(d, sections + 16, 0x7FFFFFFF)
        g[base + "-imports_hors_fichier"] = ecrit32(d, opt + 96 + 8, 0x7FFFFFF0)
        g[base + "-exports_nombreux"] = d
        # The export directory's count of names made huge (when it has one).
        rva_exports = struct.unpack_from("<I", d, opt + 96)[0]
        nb = struct.unpack_from("<H", d, nt + 6)[0]
        for i in range(nb):
            _, va, brute, pos = struct.unpack_from("<IIII", d, sections + 40 * i + 8)
            if va <= rva_exports < va + brute and rva_exports:
                g[base + "-exports_nombreux"] = ecrit32(d, pos + rva_exports - va + 24, 0xFFFFFFF0)
        if g[base + "-exports_nombreux"] is d:
            del g[base + "-exports_nombreux"]
    return g


def module_elf():
    g = {}
    for nom, d in reels("module_elf").items():
        base = nom[len("reel-"):].split(".")[0]
        shoff = struct.unpack_from("<I", d, 0x20)[0]
        shnum = struct.unpack_from("<H", d, 0x30)[0]
        g[base + "-moitie"] = d[: len(d) // 2]
        g[base + "-sans_sections"] = d[:shoff]
        g[base + "-executable"] = ecrit16(d, 0x10, 2)  # ET_EXEC
        g[base + "-shoff_loin"] = ecrit32(d, 0x20, 0xFFFFFFF0)
        # Each section's string table made NOBITS far away, then each
        # section's offset past the end.
        for i in range(shnum):
            en = shoff + 40 * i
            type_ = struct.unpack_from("<I", d, en + 4)[0]
            if type_ == 3:  # SHT_STRTAB
                g[base + "-chaines_nobits%d" % i] = ecrit32(ecrit32(d, en + 4, 8), en + 16, 0xFFFFF000)
            if type_ in (6, 11):  # SHT_DYNAMIC, SHT_DYNSYM
                g[base + "-section_loin%d" % i] = ecrit32(d, en + 16, 0xFFFFFF00)
                g[base + "-lien_loin%d" % i] = ecrit32(d, en + 24, 0xFFFF)
    return g


def reponses():
    g = {
        "exemple": b"# attachments\n1028 5 77\n\n1028 6   # no slot 1\n1029 -3\n",
        "hex": b"1004 0x10\n1004 0XfF 0x7fffffff\n1029 -0x80000000\n",
        "bornes": b"1028 4294967295 2147483648\n1028 -2147483648\n1028 4294967296\n",
        "zeros": b"01004 010 09\n",
        "malformee": b"1004 1\n1004 x\n",
        "jamais": b"1003 1\n",
        "mots": b"1004\n1004 1 2 3\n",
        "signes": b"+1004 +0x 1\n- 1\n1004 --1\n",
        "espaces": b"\t1004\v2\f\r\n \n#\n1026 3",
    }
    return g


def texte():
    def taille(n):
        return entre(0, 3000, n)

    g = {}
    depart = b"le texte de l'h\xf4te\n" * 4
    # 1026 reads everywhere: at 0, in the middle, at the end, past it, a null buffer.
    s = taille(len(depart)) + depart
    for position, capacite in ((0, 10), (30, 4000), (len(depart) - 1, 1), (len(depart), 5), (-1, 3), (0, 0)):
        s += bytes([0x00]) + entre(-3, len(depart) + 3, position) + entre(-2, 4000, capacite)
    s += bytes([0x40]) + entre(-3, len(depart) + 3, 0) + entre(-2, 4000, 8)
    s += bytes([0x80]) + m32(0x80000000) + entre(-2, 4000, 8)
    g["lectures"] = s
    # 1009 of 1023, 1024 and 1025 bytes, then a read of the whole text.
    s = taille(0)
    for n in (1023, 1024, 1025, 0, -1):
        s += bytes([0x01]) + entre(-1, 2100, n) + bytes((i * 7) & 0xFF for i in range(max(n, 0)))
    s += bytes([0x00]) + entre(-3, 3, 0) + entre(-2, 4000, 4000)
    g["insertions"] = s
    # 1002 of 1023, 1024 and 1025 bytes.
    s = taille(0)
    for n in (1023, 1024, 1025, 0):
        s += bytes([0x02]) + entre(0, 1100, n) + b"\x7f\"..." * (n // 5) + b"x" * (n % 5) + bytes([1])
    g["alertes"] = s
    return g


def session():
    """Session files of the recording build: the sample module's requests, two
    threads, a 1002 with a null text, an end line, a second recording, and
    lines broken in the ways the reader must tell."""
    h = b'{"format": "passerelle-session", "version": 1, "library": "1.1.0", "time": "2026-12-22T10:15:33Z"}\n'
    s1 = b'{"session": 1, "module": "module_exemple.dll", "base": "0x01150000"}\n'

    def r(seq, selecteur, slots, fin, fil=408):
        return (b'{"seq": %d, "session": 1, "thread": %d, "selector": %d, "export": "X", "slots": %s, "result": 17393%s}\n'
                % (seq, fil, selecteur, slots, fin))
    echantillon = h + s1 + r(1, 1004, b'{"1": 1, "2": 0, "3": 105, "4": 0}', b', "answer": 7001, "slot1": 1') \
        + r(2, 1009, b'{"1": "0x00145474", "2": 5, "3": 0, "4": 0}', b', "answer": 0, "slot1": 1332340, "text": "Un\\n\\"\\u00e9"') \
        + r(3, 1015, b'{"1": 7001, "2": 0, "3": 1, "4": -1}', b', "answer": 0, "slot1": 7001') \
        + r(4, 1026, b'{"1": 0, "2": "0x0014d6ec", "3": 4096, "4": 0}', b', "answer": 7, "slot1": 0, "bytes": "Le text"') \
        + r(5, 1010, b"null", b"")
    g = {"echantillon": echantillon}
    g["fils"] = h + s1 + r(2, 1004, b'{"1": 1, "2": 0, "3": 5, "4": 0}', b', "answer": 7002, "slot1": 1', 9) \
        + r(1, 1004, b'{"1": 1, "2": 0, "3": 5, "4": 0}', b', "answer": 7001, "slot1": 1', 8) \
        + r(3, 1028, b'{"1": 0, "2": 0, "3": 0, "4": 0}', b', "answer": 1, "slot1": 20480', 8)
    g["alerte_nulle"] = h + s1 + r(1, 1002, b'{"1": 65535, "2": "0x00000000", "3": 0, "4": 0}', b', "answer": 2, "slot1": 65535, "text": null')
    g["fin"] = echantillon + b'{"end": "size bound", "seq": 6}\n' + h + s1 + r(1, 1012, b"null", b"")
    g["coupee"] = echantillon + b'{"seq": 6, "sess'
    h2 = h.replace(b'"version": 1', b'"version": 2')
    g["version_2"] = h2 + s1 + r(1, 1004, b'{"1": 1, "2": 0, "3": 105, "4": 0}', b', "answer": 7001, "slot1": 1, "error": 1772') \
        + r(2, 1010, b"null", b', "error": 0')
    g["version_3"] = h.replace(b'"version": 1', b'"version": 3')
    # What an abnormal end of the recorder leaves: a line cut short, zeros.
    g["zeros"] = echantillon + b'{"seq": 6, "sess' + b"\0" * 300
    g["profonde"] = h + b'{"session": [[[[[[[[[[[[]]]]]]]]]]]]}\n'
    g["octets_de_trop"] = h + s1 + r(1, 1026, b'{"1": 0, "2": "0x0014d6ec", "3": 2, "4": 0}', b', "answer": 7, "slot1": 0, "bytes": "Le t"')
    return g


def aleatoires(graine, nombre=4):
    r = random.Random(graine)
    return {"aleatoire%d" % i: bytes(r.randrange(256) for _ in range(r.randrange(8, 200))) for i in range(nombre)}


def main():
    cibles = {"munger": munger, "liste": liste, "tri": tri, "extrait": extrait, "extension": extension,
              "conversions": conversions, "module_pe": module_pe, "module_elf": module_elf, "reponses": reponses,
              "texte": texte, "session": session}
    # Each target's random seed: the order the targets were added in, so
    # that a new target leaves the others' seeds as they were.
    ordre = ["conversions", "extension", "extrait", "liste", "munger", "tri", "module_elf", "module_pe", "reponses",
             "texte", "session"]
    for cible, fabrique in sorted(cibles.items()):
        n = ordre.index(cible)
        dossier = os.path.join(RACINE, cible)
        os.makedirs(dossier, exist_ok=True)
        # Regression inputs (files named regression-*) and real modules
        # (reel-*) are kept; the rest is made anew.
        for f in os.listdir(dossier):
            if not f.startswith(("regression-", "reel-")):
                os.remove(os.path.join(dossier, f))
        graines = fabrique()
        graines.update(aleatoires(n))
        for nom, octets in graines.items():
            with open(os.path.join(dossier, nom), "wb") as f:
                f.write(octets)
    return 0


if __name__ == "__main__":
    sys.exit(main())
