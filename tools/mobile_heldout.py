#!/usr/bin/env python3
"""Writes the held-out fixture of mobile typing: tests/data/mobile-heldout/<code>.tsv, or with
--dev the development fixture: tests/data/mobile-dev/<code>.tsv.

Usage: mobile_heldout.py [--dev] DICTS_DIR OUT_DIR [LANG ...]

Per language, 300 words that people use (the commonest words of the running text that
word_freq.py counts, which the typing dictionary holds and tests/data/mobile/<code>.tsv does
not), each typed once the way people type on phones. The typing is made here with rules of its
own, not those of the typing side: a plain phonetic spelling of the word, then seeded random
changes: vowels dropped, no length marks, "sh" as "s", aspirates dropped, nasal marks as n or m
or dropped, doubled consonants single, the unspoken vowels of the northern languages left out.

The development fixture is drawn the same way, with a seed of its own, from the same commonest
words less those of the held-out fixture (drawn again here, never read from its files) and of
the project's fixture, so that its typing is of the held-out kind and its words are in neither.
Ranking is tuned on it and on the project's fixture; the held-out fixture only measures.

The fixtures are written once and then kept as they are: run this again only to build new ones.
"""
import gzip
import os
import random
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import word_freq  # noqa: E402

LANGS = ["kn", "te", "ta", "ml", "hi", "mr", "ne", "bn", "gu", "pa", "or"]
PAIRS = 300
POOL = 1200  # the words are drawn from this many of the commonest
SOUTH = {"kn", "te", "ta", "ml"}
BLOCK = {"hi": 0x0900, "mr": 0x0900, "ne": 0x0900, "bn": 0x0980, "pa": 0x0A00, "gu": 0x0A80,
         "or": 0x0B00, "ta": 0x0B80, "te": 0x0C00, "kn": 0x0C80, "ml": 0x0D00}

# A careful spelling of each consonant by its offset in the block: (plain, aspirated or
# marked form). The careless typing may drop the mark.
CONS = {
    0x15: ("k", "k"), 0x16: ("k", "kh"), 0x17: ("g", "g"), 0x18: ("g", "gh"), 0x19: ("n", "ng"),
    0x1A: ("ch", "ch"), 0x1B: ("ch", "chh"), 0x1C: ("j", "j"), 0x1D: ("j", "jh"), 0x1E: ("n", "ny"),
    0x1F: ("t", "t"), 0x20: ("t", "th"), 0x21: ("d", "d"), 0x22: ("d", "dh"), 0x23: ("n", "n"),
    0x24: ("t", "th"), 0x25: ("t", "th"), 0x26: ("d", "d"), 0x27: ("d", "dh"), 0x28: ("n", "n"),
    0x29: ("n", "n"), 0x2A: ("p", "p"), 0x2B: ("p", "ph"), 0x2C: ("b", "b"), 0x2D: ("b", "bh"),
    0x2E: ("m", "m"), 0x2F: ("y", "y"), 0x30: ("r", "r"), 0x31: ("r", "r"), 0x32: ("l", "l"),
    0x33: ("l", "l"), 0x34: ("l", "zh"), 0x35: ("v", "w"), 0x36: ("s", "sh"), 0x37: ("s", "sh"),
    0x38: ("s", "s"), 0x39: ("h", "h"), 0x58: ("k", "q"), 0x59: ("k", "kh"), 0x5A: ("g", "gh"),
    0x5B: ("j", "z"), 0x5C: ("r", "d"), 0x5D: ("rh", "dh"), 0x5E: ("f", "ph"), 0x5F: ("y", "y"),
}
# Vowel signs and letters by offset: (short typing, careful typing).
VOWEL = {
    0x3E: ("a", "aa"), 0x3F: ("i", "i"), 0x40: ("i", "ee"), 0x41: ("u", "u"), 0x42: ("u", "oo"),
    0x43: ("ri", "ru"), 0x44: ("ri", "ru"), 0x45: ("e", "e"), 0x46: ("e", "e"), 0x47: ("e", "e"),
    0x48: ("ai", "ai"), 0x49: ("o", "o"), 0x4A: ("o", "o"), 0x4B: ("o", "o"), 0x4C: ("au", "ou"),
    0x57: ("au", "ou"),
}
LETTER = {0x05: 0x00, 0x06: 0x3E, 0x07: 0x3F, 0x08: 0x40, 0x09: 0x41, 0x0A: 0x42, 0x0B: 0x43,
          0x0D: 0x45, 0x0E: 0x46, 0x0F: 0x47, 0x10: 0x48, 0x11: 0x49, 0x12: 0x4A, 0x13: 0x4B,
          0x14: 0x4C, 0x60: 0x44}
VIRAMA, NUKTA, CANDRA, ANUS, VISARGA = 0x4D, 0x3C, 0x01, 0x02, 0x03
CHILLU = {0x0D7A: "n", 0x0D7B: "n", 0x0D7C: "r", 0x0D7D: "l", 0x0D7E: "l", 0x0D7F: "k"}
LABIALS = {0x2A, 0x2B, 0x2C, 0x2D, 0x2E}


def syllables(word, lang):
    """The word as units: ("C", offset, nukta) consonants and ("V", offset) vowels, with
    ("N",) nasal marks, ("H",) visarga, ("X",) a doubling mark, ("L", letters) chillus; a
    consonant's vowel follows it, None for the inherent one, "-" for none (virama)."""
    base = BLOCK[lang]
    out = []
    cps = [ord(c) for c in word]
    i = 0
    while i < len(cps):
        c = cps[i]
        d = c - base
        if c in CHILLU:
            out.append(["L", CHILLU[c]])
        elif d in CONS:
            unit = ["C", d, False, None]
            j = i + 1
            if j < len(cps) and cps[j] - base == NUKTA:
                unit[2] = True
                j += 1
            if j < len(cps) and cps[j] - base == VIRAMA:
                unit[3] = "-"
                j += 1
            elif j < len(cps) and cps[j] - base in VOWEL:
                unit[3] = cps[j] - base
                j += 1
            out.append(unit)
            i = j
            continue
        elif d in LETTER:
            out.append(["V", LETTER[d]])
        elif d in (CANDRA, ANUS) or (lang == "pa" and d == 0x70):
            out.append(["N"])
        elif d == VISARGA:
            out.append(["H"])
        elif lang == "pa" and d == 0x71:
            out.append(["X"])
        elif lang == "pa" and d in (0x72, 0x73):
            pass  # the bearers of the Gurmukhi vowels: the vowel sign that follows is the sound
        elif d in VOWEL:
            out.append(["V", d])
        i += 1
    return out


def inherent(lang, rnd):
    if lang == "bn" and rnd.random() < 0.5:
        return "o"
    if lang == "or" and rnd.random() < 0.3:
        return "o"
    return "a"


def consonant(d, nukta, lang, rnd):
    plain, marked = CONS[d]
    if nukta and d in (0x1C, 0x2B, 0x21, 0x22, 0x15, 0x16, 0x17):
        plain, marked = {0x1C: ("j", "z"), 0x2B: ("f", "ph"), 0x21: ("r", "d"), 0x22: ("rh", "dh"),
                         0x15: ("k", "q"), 0x16: ("kh", "kh"), 0x17: ("g", "gh")}[d]
    if lang in ("bn", "or", "as") and d == 0x35:
        plain, marked = "b", "b"
    if lang in ("bn", "or") and d == 0x2F:
        plain, marked = ("y", "y") if nukta else ("j", "y")
    if lang == "ta":
        # Tamil writes one letter for voiced and unvoiced stops; people type what they say.
        if d == 0x34:
            return "zh" if rnd.random() < 0.5 else "l"
        if d == 0x31:
            return "r"
        if d == 0x1A:
            return "s" if rnd.random() < 0.5 else "ch"
    if lang == "ml" and d == 0x34:
        return "zh" if rnd.random() < 0.6 else "l"
    # Aspirates and "sh" are sometimes typed, sometimes not.
    return marked if rnd.random() < 0.45 else plain


def typing(word, lang, rnd):
    units = syllables(word, lang)
    north = lang not in SOUTH
    parts = []  # (letters, kind) kind: "C" consonant, "a" inherent vowel, "v" other vowel
    n = len(units)
    for k, u in enumerate(units):
        if u[0] == "C":
            _, d, nukta, vowel = u
            letters = consonant(d, nukta, lang, rnd)
            if (lang == "ta" and d in (0x15, 0x24, 0x1F, 0x2A) and k > 0 and vowel != "-"
                    and units[k - 1][0] != "C"):
                # between vowels a Tamil stop is voiced
                if rnd.random() < 0.6:
                    letters = {0x15: "g", 0x24: "d", 0x1F: "d", 0x2A: "b"}[d]
            if lang == "ta" and d in (0x15, 0x24, 0x1F, 0x2A) and k > 0 and units[k - 1][0] == "C" \
                    and units[k - 1][3] == "-" and units[k - 1][1] in (0x19, 0x1E, 0x23, 0x28, 0x29, 0x2E):
                if rnd.random() < 0.6:
                    letters = {0x15: "g", 0x24: "d", 0x1F: "d", 0x2A: "b"}[d]
            parts.append([letters, "C"])
            if vowel is None:
                parts.append([inherent(lang, rnd), "a"])
            elif vowel != "-":
                short, careful = VOWEL[vowel]
                parts.append([careful if rnd.random() < 0.25 else short, "v"])
            elif lang in ("ta", "ml") and k == n - 1:
                # a Tamil or Malayalam word that ends in a bare consonant is often said with a u
                if lang == "ml" and rnd.random() < 0.6:
                    parts.append(["u", "v"])
        elif u[0] == "V":
            if u[1] == 0x00:
                parts.append(["a", "v"])
            else:
                short, careful = VOWEL[u[1]]
                parts.append([careful if rnd.random() < 0.25 else short, "v"])
        elif u[0] == "N":
            nxt = units[k + 1] if k + 1 < n else None
            r = rnd.random()
            if r < 0.25:
                continue
            if nxt and nxt[0] == "C" and nxt[1] in LABIALS and r < 0.7:
                parts.append(["m", "N"])
            elif not north and nxt is None:
                parts.append(["m", "N"])
            else:
                parts.append(["n", "N"])
        elif u[0] == "H":
            if rnd.random() < 0.5:
                parts.append(["h", "C"])
        elif u[0] == "X":
            pass  # the doubling mark: the next consonant once, the commoner typing
        elif u[0] == "L":
            parts.append([u[1], "C"])
    # The northern languages leave out the final inherent vowel and the one between two
    # pronounced syllables; Odia says both.
    if north and lang != "or":
        # after a cluster (स्वतंत्र) the vowel is often said and typed
        cluster = len(parts) > 2 and parts[-3][1] == "C"
        if parts and parts[-1][1] == "a" and len(parts) > 2 and rnd.random() < (0.4 if cluster else 0.85):
            parts.pop()
        for k in range(2, len(parts) - 2):
            if (parts[k][1] == "a" and parts[k - 1][1] == "C" and parts[k - 2][1] in "av"
                    and parts[k + 1][1] == "C" and parts[k + 2][1] in "av"
                    and rnd.random() < (0.7 if lang in ("hi", "mr", "pa", "gu") else 0.4)):
                parts[k][0] = ""
    # Texting drops an inherent vowel inside a long word now and then.
    inner = [k for k in range(1, len(parts) - 1) if parts[k][1] == "a" and parts[k][0]
             and parts[k - 1][1] == "C" and parts[k + 1][1] == "C"]
    if len(parts) > 6 and inner and rnd.random() < 0.2:
        parts[rnd.choice(inner)][0] = ""
    text = "".join(p[0] for p in parts)
    # Doubled letters (geminates, long vowels typed twice) are often typed once.
    out = []
    for ch in text:
        if out and out[-1] == ch and rnd.random() < 0.5:
            continue
        out.append(ch)
    return "".join(out)


def read_list(path):
    with open(path, "rb") as f:
        return gzip.decompress(f.read()).decode("utf-8").split()


def own_words(lang):
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "mobile",
                        lang + ".tsv")
    words = set()
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or "\t" not in line:
                continue
            words.add(line.rstrip("\n").split("\t")[1])
    return words


def main(argv):
    dev = len(argv) > 1 and argv[1] == "--dev"
    if dev:
        argv = argv[:1] + argv[2:]
    if len(argv) < 3:
        print(__doc__.strip().splitlines()[3], file=sys.stderr)
        return 2
    dicts, out = argv[1], argv[2]
    os.makedirs(out, exist_ok=True)
    for lang in argv[3:] or LANGS:
        listed = set(read_list(os.path.join(dicts, "dict", lang + ".txt.z")))
        own = own_words(lang)
        counts = word_freq.count(lang)
        common = [w for w, _ in sorted(counts.items(), key=lambda x: (-x[1], x[0]))
                  if w in listed and w not in own and len(w) >= 2]
        pool = common[:POOL]
        rnd = random.Random("heldout-" + lang)
        words = rnd.sample(pool, min(PAIRS, len(pool)))
        if dev:
            heldout = set(words)
            pool = [w for w in pool if w not in heldout]
            rnd = random.Random("dev-" + lang)
            words = rnd.sample(pool, min(PAIRS, len(pool)))
        with open(os.path.join(out, lang + ".tsv"), "w", encoding="utf-8") as f:
            if dev:
                f.write(f"# made by tools/mobile_heldout.py --dev: {len(words)} of the {POOL} "
                        f"commonest words of {word_freq.package(lang)} that the list holds and "
                        "neither the project's fixture nor the held-out one does, typed by the "
                        "held-out fixture's seeded phone-typing rules with a seed of their own; "
                        "for tuning\n")
            else:
                f.write(f"# made by tools/mobile_heldout.py: {len(words)} of the {POOL} commonest "
                        f"words of {word_freq.package(lang)} that the list holds and the project's "
                        "fixture does not, typed by its own seeded phone-typing rules\n")
            f.write("# keys typed loosely on a phone\tthe word meant\n")
            for w in words:
                f.write(f"{typing(w, lang, rnd)}\t{w}\n")
        print(f"mobile_heldout: {lang}: {len(words)} pairs{' (dev)' if dev else ''}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
