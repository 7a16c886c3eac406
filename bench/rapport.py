#!/usr/bin/env python3
"""Runs bench_rapport on the host build and on the DLL under Wine, one after
the other, and writes docs/performance.md: the machine, the commands, one
table of figures and ratios beside their aims, and per routine where the time
goes and what the library's contract fixes.

  rapport.py --host BIN --windows EXE --wine WINE_RUN --sortie FILE [--tours N]
"""
import argparse
import datetime
import os
import platform
import subprocess
import sys

# Where the simulator's section starts (written by bench/canal.py).
SECTION_CANAL = "## The simulator's channel"

# id: (routine and case, baseline, aim on the DLL, aim on the host); an aim is
# a largest ratio, None when the contract fixes the cost and there is no aim.
LIGNES = [
    ("tri_1e5", "`TriRapide`, 1e5 random 4-byte ints", "`std::sort`, same comparison through a pointer", 1.10, 1.10),
    ("tri_1e6", "`TriRapide`, 1e6 random 4-byte ints", "`std::sort`, same comparison through a pointer", 1.10, 1.10),
    ("tri_1e5_qsort", "`TriRapide`, 1e5 random 4-byte ints", "C library `qsort`, same comparison", None, 0.90),
    ("tri_1e6_qsort", "`TriRapide`, 1e6 random 4-byte ints", "C library `qsort`, same comparison", None, 0.90),
    ("tri_orgue_1e5", "`TriRapide`, 1e5 organ-pipe ints (fixed comparisons)", "`std::sort`", None, None),
    ("tri_8cles_2e4", "`TriRapide`, 2e4 ints, 8 distinct keys (fixed: quadratic)", "`std::sort`", None, None),
    ("donnecar", "`CExtrait::DonneCar`, 1 MB forward", "a plain loop over a buffer", 4.0, 4.0),
    ("donne64", "`CExtrait::Donne`, 64-byte reads copied out", "`memcpy` from a plain buffer", 2.0, 1.5),
    ("donnecar_fenetre", "`CExtrait::DonneCar`, 1 MB forward", "the same loop over a 4096-byte window refilled as the host does",
     None, None),
    ("donne64_fenetre", "`CExtrait::Donne`, 64-byte reads copied out",
     "`memcpy` from a 4096-byte window refilled as the host does", None, None),
    ("donne64_appel", "`CExtrait::Donne`, 64-byte reads copied out",
     "the 4096-byte window refilled as the host does, reached through a call", None, None),
    ("liste_reserve", "`ListeIAjouteElement`, 1e6 appends into room made at creation", "`reserve` + `push_back`",
     1.5, 1.5),
    ("liste_reserve_appel", "`ListeIAjouteElement`, 1e6 appends into room made at creation",
     "`reserve` + `push_back` through a call", None, None),
    ("liste_vide", "`ListeIAjouteElement`, 1e6 appends from empty (growth steps fixed)", "`push_back`", None, 2.0),
    ("liste_retire", "`ListeIRetireElement`, 1e6 removals from the end", "`vector::erase`", 2.0, None),
    ("liste_retire_appel", "`ListeIRetireElement`, 1e6 removals from the end", "`vector::erase` through a call",
     None, None),
    ("liste_alterne", "`ListeIRetireElement` + `ListeIAjouteElement` in turn at the end of 1e6 (no resize)",
     "`vector::erase` + `push_back`", None, None),
    ("munger_cherche", "`Munger` search, 16-byte needle near the end of 1 MB, common first byte",
     "`std::string_view::find`", 1.10, 1.10),
    ("munger_retire", "`Munger` deleting 600 bytes at offset 1000 of 1 MB",
     "`BlockMove` of the tail, then `SetHandleSize_x`", 1.10, 1.10),
    ("blockmove_64_apart", "`BlockMove`, 64 bytes apart", "`memmove`", 1.20, None),
    ("blockmove_64_overlap", "`BlockMove`, 64 bytes overlapping", "`memmove`", 1.20, None),
    ("blockmove_64_odd", "`BlockMove`, 64 bytes at odd addresses", "`memmove`", 1.20, None),
    ("blockmove_64_apart_appel", "`BlockMove`, 64 bytes apart", "`memmove` through a call", None, None),
    ("blockmove_64_overlap_appel", "`BlockMove`, 64 bytes overlapping", "`memmove` through a call", None, None),
    ("blockmove_64_odd_appel", "`BlockMove`, 64 bytes at odd addresses", "`memmove` through a call", None, None),
    ("blockmove_4k", "`BlockMove`, 4 KB within one 64 KB span", "`memmove`", 1.08, 1.08),
    ("blockmove_32k", "`BlockMove`, 32 KB within one 64 KB span", "`memmove`", 1.08, 1.08),
    ("blockmove_1m", "`BlockMove`, 1 MB (pieces at 64 KB boundaries)", "`memmove`", 1.08, 1.08),
    ("blockmove_16m", "`BlockMove`, 16 MB (pieces at 64 KB boundaries)", "`memmove`", 1.08, 1.08),
    ("nombre_aleatoire", "`NombreVersChaine`, 1e6 random values", "`std::to_chars`", 1.10, 1.10),
    ("nombre_petits", "`NombreVersChaine`, 1e6 values below 1024", "`std::to_chars`", 1.10, 1.10),
    ("nombre_aleatoire_appel", "`NombreVersChaine`, 1e6 random values", "`std::to_chars` through a call", None, None),
    ("nombre_petits_appel", "`NombreVersChaine`, 1e6 values below 1024", "`std::to_chars` through a call", None, None),
    ("sethandlesize", "`SetHandleSize_x` of 1 MB by +16 bytes and back", "`realloc`", None, 10.0),
    ("ptrandhand", "`PtrAndHand` of 16 bytes to a 1 MB handle", "`vector::insert` at the end", None, 10.0),
    ("copie", "`CopieEntreFichier_x`, 1 MB on tmpfs", "a bare loop of 256-byte read/write (DLL: `ReadFile`/`WriteFile`)",
     None, 1.10),
]

NOTES = """\
## Calls through the import table

On Windows the header declares every function `__declspec(dllimport)`, so a
client's call goes through the import table at once (`call *__imp_…`), where
it used to call a stub that the linker makes (`call stub`, then `jmp
*__imp_…`). The rows that a call bounds, on the DLL under Wine, before and
after that change: `bench_rapport.exe 21 liste_reserve liste_retire
blockmove_64 donnecar`, built twice from the same sources (before: built with
`PASSERELLE_CONSTRUCTION`, which leaves the macro empty) against the same
`passerelle.dll`, the two programs run in turn five times; each figure is the
median of the five runs' ratios, each run's ratio the median of its 21
alternating rounds (times: medians of each side). Measured on 2026-12-22.

| routine, case | baseline | before | after |
|---|---|---|---|
| `CExtrait::DonneCar`, 1 MB forward | a plain loop over a buffer | 3.10 (3.05 ms / 981.8 µs) | 2.72 (2.73 ms / 995.8 µs) |
| `CExtrait::DonneCar`, 1 MB forward | the same loop over a 4096-byte window refilled as the host does | 2.99 (3.01 ms / 1.01 ms) | 2.81 (2.78 ms / 1.03 ms) |
| `ListeIAjouteElement`, 1e6 appends into room made at creation | `reserve` + `push_back` | 1.58 (5.61 ms / 3.52 ms) | 1.57 (5.46 ms / 3.52 ms) |
| `ListeIAjouteElement`, 1e6 appends into room made at creation | `reserve` + `push_back` through a call | 1.15 (5.63 ms / 4.87 ms) | 1.14 (5.47 ms / 4.88 ms) |
| `ListeIRetireElement`, 1e6 removals from the end | `vector::erase` | 6.07 (2.98 ms / 491.9 µs) | 5.48 (2.75 ms / 501.6 µs) |
| `ListeIRetireElement`, 1e6 removals from the end | `vector::erase` through a call | 1.30 (2.95 ms / 2.27 ms) | 1.36 (2.60 ms / 1.90 ms) |
| `BlockMove`, 64 bytes apart | `memmove` | 1.16 (1.06 ms / 924.2 µs) | 1.19 (1.10 ms / 922.1 µs) |
| `BlockMove`, 64 bytes overlapping | `memmove` | 1.14 (859.1 µs / 752.3 µs) | 1.17 (879.3 µs / 762.1 µs) |
| `BlockMove`, 64 bytes at odd addresses | `memmove` | 1.15 (1.27 ms / 1.11 ms) | 1.17 (1.29 ms / 1.10 ms) |
| `BlockMove`, 64 bytes apart | `memmove` through a call | 1.10 (1.07 ms / 970.8 µs) | 1.13 (1.10 ms / 971.5 µs) |
| `BlockMove`, 64 bytes overlapping | `memmove` through a call | 1.12 (901.7 µs / 806.8 µs) | 1.16 (887.2 µs / 757.7 µs) |
| `BlockMove`, 64 bytes at odd addresses | `memmove` through a call | 1.08 (1.25 ms / 1.16 ms) | 1.11 (1.28 ms / 1.16 ms) |

`DonneCar` and the removals from the end gain 8 to 12% (the library's side
takes 0.2 to 0.35 ms less per million calls); the appends, whose call does
more, about 3%. The 64-byte `BlockMove` rows rose by 2 to 3% although the
library's side lost the stub's jump: the two programs' loops are the same
instructions but for the call, and the loop after the change starts 8 bytes
past a 16-byte boundary and crosses a 32-byte one, where the loop before
fitted one. Figures at this scale move with code placement (the removals'
"through a call" baseline, unchanged code, went from 2.27 to 1.90 ms), so
the change is read from the library's times more than from the ratios.

## Where the time goes, and what the contract fixes

Instruction counts are from `valgrind --tool=callgrind` on the host build
(`build/host/bin/bench_rapport 1 CASE`); the DLL runs the same code, compiled
by mingw-w64.

- **`TriRapide`.** The comparisons are the interface: median of three, both
  scans passing over elements equal to the pivot and over the pivot itself
  without a comparison, each scan bounded by the range, the nested call on
  the part that is not larger. Their sequence is pinned by the tests and may
  not change; for random input it is about as many comparisons as
  `std::sort` makes (above). The sort's own work is now about 15
  instructions per comparison, exchanges included (it was 27.5): for the
  whole-width sizes the scans go by addresses alone with the size a
  constant, each step testing one bound (the other sizes carry indices
  beside the addresses, so as to need no division). The time fell less than
  the instructions: it goes to the comparison's indirect call and to the
  mispredicted branch where each scan stops. Profile of one sort of the 1e5
  random ints (callgrind with `--branch-sim=yes`, host build): the quicksort
  makes 1.899 million comparisons, `std::sort` 1.948 million; besides the
  comparison itself (10 instructions) the quicksort spends 15.0 instructions
  per comparison and `std::sort` 13.1; but the quicksort's conditional
  branches miss 881 thousand times (0.46 per comparison) and `std::sort`'s
  752 thousand (0.39). Three quarters of the quicksort's misses are the
  comparisons that end a scan, whose outcome is the data's; an eighth are
  the two- and three-element ranges and the median of three, which the
  contract finishes by comparisons where `std::sort` uses an insertion sort
  (one miss per element placed) and scans without bounds (its sentinels).
  Neither keeps the comparison sequence, so the last 10% or so is what the
  contract fixes. The C library's `qsort` on the host is a merge sort that makes
  fewer comparisons (0.92 n log2 n against the quicksort's 1.14), so
  the 0.90 aim against it asks for fewer comparisons than the contract's
  algorithm makes; per comparison the quicksort is the cheaper. Organ-pipe
  input takes about 4 n log2 n comparisons, and few distinct keys make the
  sort quadratic (the scans pass over every element equal to the pivot, and
  the equal run is split off only one pivot at a time): 8 keys give 32
  n log2 n comparisons at 2e4 elements, 148 at 1e5, and 1e6 elements take
  minutes. **Workaround for few distinct keys:** give the sort a comparison
  that breaks ties with a second key (the element's original position, or
  any field that makes every element distinct); the sort then sees distinct
  keys and stays near n log2 n. Sizes other than 1, 2, 4 and 10 bytes (and
  any size but 1 at an odd base address) are exchanged byte by byte, as the
  contract sets; the bytes go through registers, never through the stack.
- **`CExtrait`.** A hit is a call into the library and a test of the window
  in 32 bits (`DonneCar` has its own; 18 instructions, with the refill out of
  line; `Donne`'s is 27 instructions with 0.016 branch misses per call). A miss refills the whole buffer with one host call, as the contract
  sets, so the host copies every byte into the buffer before the reader hands
  it out: the plain-buffer baselines do not pay that copy, the window
  baselines do, and against them what is left is the call. Both members are
  exported functions, which a client cannot inline: against the same window
  reached through a call (34 instructions, the baseline's own) `Donne` is
  within 1.05 to 1.2 of it. The plain-buffer baseline copies the same 64 bytes
  out but pays neither the refill nor a call.
- **`ListeIAjouteElement` / `ListeIRetireElement`.** An append of a 4-byte
  element with room is 20 instructions (the used size by a shift, one 32-bit
  test against the handle's size, one word stored), and the caller's loop 11
  more (the call, the element passed by address); the inlined `push_back`
  loop is 10 instructions in all, and through a call 20, against which the
  append is within 1.1 to 1.2 on the host and 1.2 to 1.45 on the DLL (whose
  call goes through the import thunk, a jump more). Both loops touch the same 4 MB; what is left
  is the call into an exported function, which a client cannot inline. From
  empty, the contract fixes one handle resize per growth step (a sixteenth of
  the length, at least `Increment`), each a `GlobalReAlloc`: on the DLL that
  is Wine's reallocation, which moves the data (the 10x there is Wine's, not
  the list's); on the host the portable layer resizes in place. A removal
  of the last 4-byte element of a list below 2^28 elements moves nothing and
  needs no frame: the growth step and the shrink test are exact in 32 bits
  there (24 instructions, down from 49 with the 64-bit test, which the other
  removals keep, since two steps can pass what a long holds). When the spare
  room passes two steps it resizes, as the contract sets. The inlined
  `vector::erase` of the last element is a compare and a decrement (5
  instructions a removal, loop included), and never gives memory back;
  through a call it is 26, and the removal is within 1.0 to 1.2 of that on
  the host and about 1.6 on the DLL, whose call goes through the import
  thunk. The DLL's code for it is the host's without the position-independent
  set-up: no stack protector, no exception frame, no frame at all on this
  path; the larger DLL ratio is the inlined baseline's, faster there.
- **`Munger`.** The search compares directly at each position, with no
  tables, as the contract sets: candidates by their first byte (inline, then
  `memchr` when none is near), the last byte tested next, then the rest. A
  large shrink keeps the covered bytes in a temporary (on the stack up to
  512, else from the heap, nothrow), moves the tail once down with
  `BlockMove` and resizes once; only when no temporary can be had does it
  rotate the data instead. A refused shrink puts every byte back.
- **`BlockMove`.** Every piece is one `memmove`; pieces never cross a 64 KB
  boundary of either address (the contract's piece table), so a move of more
  than 64 KB makes one call per piece. A move that one piece covers (32 KB or
  less within one 64 KB span of both addresses) is found before the table is
  built and goes to `memmove` as a tail call from a frameless path: what is
  left of the 64-byte cases is the call into the DLL (through its import) and
  that test, 17 instructions on the DLL. The contract moves every piece with
  the C library's `memmove`, so both sides pay the same `memmove` (msvcrt's,
  under Wine, a call through the import on both sides); against `memmove`
  reached through a call of its own the 64-byte moves are within 1.1 to
  1.2. The host build has no aim here: its 30 or so instructions a call
  include the position-independent set-up and the call to `memmove` through
  the PLT, which needs the GOT register restored after it and so cannot be a
  tail call.
- **`NombreVersChaine`.** Up to three digits are written by multiplications
  alone (v × 41 >> 12 is v / 100 below 1000, v × 205 >> 11 is v / 10), with
  no table, no division and no frame: 30 instructions a call for values
  below 1024 (it was 38), with 0.13 branch misses, as many as
  `std::to_chars`. Longer numbers count their digits, then write them in
  place from the end, in pairs from a 200-byte table, out of line.
- **`SetHandleSize_x` / `PtrAndHand`.** The contract fixes one
  `GlobalReAlloc` per call, with no reserve: on the DLL that is Wine's own
  reallocation; on the host it is the portable layer's, whose cost (its lock,
  registry and `realloc`) is the layer's and not the library's.
- **`CopieEntreFichier_x`.** The contract fixes 256-byte passes, each one
  read and one write call: the time is those calls (`Lire_x` and `Ecrire_x`
  add the error register's store). On the host each goes through the
  portable layer's `ReadFile`/`WriteFile`.
"""


def lance(commande, tours):
    sortie = subprocess.run(commande + [str(tours)], check=True, capture_output=True, text=True).stdout
    figures, remarques = {}, []
    for ligne in sortie.splitlines():
        if ligne.startswith("#"):
            remarques.append(ligne[1:].strip())
            continue
        champs = ligne.split("\t")
        if len(champs) == 4:
            figures[champs[0]] = (float(champs[1]), float(champs[2]), float(champs[3]))
    return figures, remarques


def duree(ns):
    if ns >= 1e6:
        return "%.2f ms" % (ns / 1e6)
    if ns >= 1e3:
        return "%.1f µs" % (ns / 1e3)
    return "%.0f ns" % ns


def case(figures, ident, but):
    if ident not in figures:
        return "–"
    biblio, reference, ratio = figures[ident]
    marque = ""
    if but is not None:
        marque = " ✓" if ratio <= but else " ✗"
    return "%.2f%s (%s / %s)" % (ratio, marque, duree(biblio), duree(reference))


def but(valeur):
    return "–" if valeur is None else "≤ %.2f" % valeur


def charge():
    try:
        return " ".join(os.getloadavg and ("%.1f" % x for x in os.getloadavg()))
    except OSError:
        return "?"


def machine():
    modele = platform.processor() or "?"
    try:
        with open("/proc/cpuinfo") as f:
            for ligne in f:
                if ligne.startswith("model name"):
                    modele = ligne.split(":", 1)[1].strip()
                    break
    except OSError:
        pass

    def version(commande):
        try:
            return subprocess.run(commande, capture_output=True, text=True).stdout.splitlines()[0].strip()
        except (OSError, IndexError):
            return "?"

    return [
        "CPU: %s, %d logical processors, shared with other builds while measuring (load average %s)"
        % (modele, os.cpu_count() or 0, charge()),
        "System: %s %s" % (platform.system(), platform.release()),
        "Host compiler: %s (-m32, RelWithDebInfo: -O2)" % version(["g++", "--version"]),
        "DLL compiler: %s (RelWithDebInfo: -O2)" % version(["i686-w64-mingw32-g++-posix", "--version"]),
        "Wine: %s" % version(["wine", "--version"]),
    ]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--host", required=True)
    p.add_argument("--windows", required=True)
    p.add_argument("--wine", required=True)
    p.add_argument("--sortie", required=True)
    p.add_argument("--tours", type=int, default=11)
    a = p.parse_args()

    print("host build...", file=sys.stderr)
    hote, remarques_hote = lance([a.host], a.tours)
    print("DLL under Wine...", file=sys.stderr)
    dll, remarques_dll = lance([a.wine, a.windows], a.tours)

    lignes = []
    lignes.append("# Performance\n")
    lignes.append("Measured by `make bench` on %s UTC.\n" % datetime.datetime.utcnow().strftime("%Y-%m-%d %H:%M"))
    lignes.append("## Machine\n")
    lignes += ["- %s" % m for m in machine()]
    lignes.append("")
    lignes.append("## How\n")
    lignes.append("`bench/rapport.cpp` and its area files are one program built twice: against `libpasserelle.so` on the host build, and")
    lignes.append("against `passerelle.dll` by the windows preset, run under Wine. Each case times the library's run")
    lignes.append("and its baseline's in the same process, in %d rounds that alternate which goes first; the ratio" % a.tours)
    lignes.append("is library / baseline, the median of the rounds' ratios (times are the medians of each side).")
    lignes.append("Below 1 the library is faster. ✓ meets the aim, ✗ does not; – has no aim, its cost being fixed.")
    lignes.append("Rows whose baseline is \"through a call\" run the same baseline behind a function reached through")
    lignes.append("a volatile pointer, so that, like a routine exported by the library, it cannot be inlined into the")
    lignes.append("caller's loop: they show what is left once both sides pay a call.\n")
    lignes.append("```")
    lignes.append("make bench")
    lignes.append("# which runs:")
    lignes.append("cmake --build --preset host && cmake --build --preset windows --target bench_rapport")
    lignes.append("python3 bench/rapport.py --host build/host/bin/bench_rapport \\")
    lignes.append("    --windows build/windows/bin/bench_rapport.exe --wine build/windows/wine-run \\")
    lignes.append("    --sortie docs/performance.md --tours %d" % a.tours)
    lignes.append("```\n")
    lignes.append("## Figures\n")
    lignes.append("Ratio (library time / baseline time).\n")
    lignes.append("| routine, case | baseline | DLL under Wine | host | aim, DLL | aim, host |")
    lignes.append("|---|---|---|---|---|---|")
    for ident, routine, reference, but_dll, but_hote in LIGNES:
        lignes.append("| %s | %s | %s | %s | %s | %s |" % (routine, reference, case(dll, ident, but_dll),
                                                         case(hote, ident, but_hote), but(but_dll), but(but_hote)))
    lignes.append("")
    remarques = ["host: %s" % r for r in remarques_hote] + ["DLL: %s" % r for r in remarques_dll]
    if remarques:
        lignes.append("Comparison counts (`qsort` is glibc's merge sort on the host, msvcrt's on the DLL):\n")
        lignes += ["- %s" % r for r in remarques]
        lignes.append("")
    lignes.append(NOTES)
    # The simulator's section is bench/canal.py's: kept as it is.
    suite = ""
    if os.path.exists(a.sortie):
        with open(a.sortie, encoding="utf-8") as f:
            ancien = f.read()
        if SECTION_CANAL in ancien:
            suite = "\n" + ancien[ancien.index(SECTION_CANAL):]
    with open(a.sortie, "w") as f:
        f.write("\n".join(lignes) + suite)
    print("wrote %s" % a.sortie, file=sys.stderr)


if __name__ == "__main__":
    main()
