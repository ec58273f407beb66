"""The order of a typing dictionary, which is the tie-break order of mobile typing.

Mobile typing ranks the dictionary words that share the loose romanised form of the typed keys;
words of equal score fall to the order of the list. Among the words that share a loose form, a
misspelling of web text (ಓಂದು for ಒಂದು) often scores the same as the word meant, and even
better when it is what the phonetic engine writes for the keys. The lists say nothing about how
common a word is, but the source words do: a word that is written often comes with many
endings, so many source words begin with its stem, while a slip comes with few.

So within a loose form a word whose stem is far less used than a rival's goes to the end of the
list, behind every well-attested word (it still ranks, it only loses ties and the capped index
buckets); a word used once that differs in one letter from a rival used dozens of times is a
slip and is dropped, and so is a Marathi or Punjabi word written with a short final i or u
beside its standard long form; a Punjabi word written without the addak beside its form with it goes to the
end. Beside a Malayalam word written with the old final u sign (ചോറു), its form with the
chandrakkala (ചോറ്) takes its place and the old one goes right behind it. In the Odia and
Punjabi lists, the words of one loose form take their places in the order of their stems' uses.
The common words are never moved or dropped.
"""
import bisect
import collections
import unicodedata

# The rough romanisation of the index (by offset in an Indic block), so that the tool groups
# words exactly as the typing side does.
CONS_ROMAN = {
    0x15: "k", 0x16: "k", 0x17: "g", 0x18: "g", 0x19: "n", 0x1A: "c", 0x1B: "c", 0x1C: "j",
    0x1D: "j", 0x1E: "n", 0x1F: "t", 0x20: "t", 0x21: "d", 0x22: "d", 0x23: "n", 0x24: "t",
    0x25: "t", 0x26: "d", 0x27: "d", 0x28: "n", 0x29: "n", 0x2A: "p", 0x2B: "p", 0x2C: "b",
    0x2D: "b", 0x2E: "m", 0x2F: "y", 0x30: "r", 0x31: "r", 0x32: "l", 0x33: "l", 0x34: "l",
    0x35: "v", 0x36: "s", 0x37: "s", 0x38: "s", 0x39: "h", 0x58: "k", 0x59: "k", 0x5A: "g",
    0x5B: "j", 0x5C: "d", 0x5D: "d", 0x5E: "p", 0x5F: "y",
}
VOWEL_ROMAN = {
    0x05: "a", 0x06: "a", 0x07: "i", 0x08: "i", 0x09: "u", 0x0A: "u", 0x0B: "ru", 0x0C: "lu",
    0x0D: "e", 0x0E: "e", 0x0F: "e", 0x10: "ai", 0x11: "o", 0x12: "o", 0x13: "o", 0x14: "au",
}
SIGN_ROMAN = {
    0x3E: "a", 0x3F: "i", 0x40: "i", 0x41: "u", 0x42: "u", 0x43: "ru", 0x44: "ru", 0x45: "e",
    0x46: "e", 0x47: "e", 0x48: "ai", 0x49: "o", 0x4A: "o", 0x4B: "o", 0x4C: "au", 0x57: "au",
}
CHILLU_ROMAN = {0x0D7A: "n", 0x0D7B: "n", 0x0D7C: "r", 0x0D7D: "l", 0x0D7E: "l", 0x0D7F: "k"}
PA_TIPPI = 0x0A70
NUKTA, VIRAMA = 0x3C, 0x4D
STOPS = set("kgcjtdpb")
SOUTH = {"kn", "te", "ml", "ta"}

# Malayalam chillus stand for consonant + virama: their stem is the consonant's.
CHILLU_CONSONANT = {"\u0d7a": "\u0d23", "\u0d7b": "\u0d28", "\u0d7c": "\u0d30",
                    "\u0d7d": "\u0d32", "\u0d7e": "\u0d33", "\u0d7f": "\u0d15"}

# A stem shorter than this (code points) begins too many words to tell anything: such words
# are never compared.
MIN_STEM_LEN = 3
# A word goes behind its rivals when the best of them has a stem this many times as used...
DEMOTE_RATIO = 4
# ...and used at least this often.
DEMOTE_MIN_USES = 8
# Marathi writes the final i and u of a word long (मुक्ती, करू): beside the long form, the
# short one is the Sanskrit or careless spelling of the same word. So does today's Punjabi (ਰਸੀ,
# ਵੀ): a final sihari or aunkar (ਰਸਿ, ਨਾਮੁ) is the grammar of the scriptures' language, which the
# web text of the lists quotes.
LONG_FINALS = {"mr": {"\u093f": "\u0940", "\u0941": "\u0942"},
               "pa": {"\u0a3f": "\u0a40", "\u0a41": "\u0a42"}}
# Malayalam once wrote a word's final half-said u with the u sign (ചോറു, മൂന്നു); the reformed
# script writes the chandrakkala (ചോറ്, മൂന്ന്), as print, schoolbooks and phone keyboards do
# today. Beside that form, the old one loses the tie.
OLD_FINALS = {"ml": ("\u0d41", "\u0d4d")}
# Gurmukhi's addak doubles the consonant after it; the standard spelling writes it.
DOUBLING_MARKS = {"pa": "\u0a71"}
# Odia and Punjabi lists hold many everyday words beside a variant one letter short of them (ଅଖି
# beside ଆଖି, ଧିରେ beside ଧୀରେ), which length and code point put first. In these lists, words of
# the same loose form are ordered by how many source words begin with their stems, however short
# the stem (the sorted order breaks the ties).
ATTESTED_ORDER = {"or", "pa"}
# A slip: a stem used at most this often, one letter away from a rival used this many times as
# often and at least DROP_RIVAL_USES times.
DROP_MAX_USES = 1
DROP_RATIO = 16
DROP_RIVAL_USES = 24


def rough(word, north):
    cps = [ord(c) for c in word]
    out = []
    for k, c in enumerate(cps):
        if not 0x0900 <= c <= 0x0D7F:
            out.append(chr(c))
            continue
        block = c & ~0x7F
        d = c - block
        if d in CONS_ROMAN:
            out.append(CONS_ROMAN[d])
            i = k + 1
            if i < len(cps) and cps[i] == block + NUKTA:
                i += 1
            same = i < len(cps) and cps[i] & ~0x7F == block
            if same and (cps[i] - block == VIRAMA or cps[i] - block in SIGN_ROMAN):
                continue
            if north and not same:
                continue
            out.append("a")
        elif d in VOWEL_ROMAN:
            out.append(VOWEL_ROMAN[d])
        elif d in SIGN_ROMAN:
            out.append(SIGN_ROMAN[d])
        elif d == 0x01:
            out.append("n")
        elif d == 0x02 or c == PA_TIPPI:
            out.append("n" if north else "m")
        elif d == 0x03:
            out.append("h")
        elif c in CHILLU_ROMAN:
            out.append(CHILLU_ROMAN[c])
    return "".join(out).lower()


def loose(word, north):
    """The loose form under which the index files the word."""
    t = rough(word, north).lower()
    out = []
    for i, ch in enumerate(t):
        if ch == "m" and i + 1 < len(t) and t[i + 1] in STOPS:
            ch = "n"
        if out and out[-1] == ch:
            continue
        out.append(ch)
    t = "".join(out)
    if len(t) > 2 and t.startswith("ye"):
        t = t[1:]
    while len(t) > 1 and t.endswith("a"):
        t = t[:-1]
    return t


def stem(word):
    """The word less its final signs (vowel signs, virama, nasal marks)."""
    if word[-1] in CHILLU_CONSONANT:
        word = word[:-1] + CHILLU_CONSONANT[word[-1]]
    i = len(word)
    while i > 1 and (unicodedata.category(word[i - 1])[0] == "M" or word[i - 1] in "\u200c\u200d"):
        i -= 1
    return word[:i]


class _Uses:
    """How many source words begin with the word's stem."""

    def __init__(self, sources):
        self.sorted = sorted(sources)

    def __call__(self, word):
        p = stem(word)
        return bisect.bisect_left(self.sorted, p + "\U0010ffff") - bisect.bisect_left(self.sorted, p)


def _one_letter_apart(a, b):
    return len(a) == len(b) and sum(x != y for x, y in zip(a, b)) == 1


def order(words, sources, lang, keep=()):
    """The words without the slips, in the order of the list file: the well-attested words by
    length and code point, then the outdone ones the same way. Words in keep stay in front."""
    north = lang not in SOUTH
    uses = _Uses(sources)
    groups = collections.defaultdict(list)
    for w in words:
        groups[loose(w, north)].append(w)
    late, slips = set(), set()
    for form in groups.values():
        group = [w for w in form if len(stem(w)) >= MIN_STEM_LEN]
        if len(group) < 2:
            continue
        n = {w: uses(w) for w in group}
        best = max(n.values())
        if best >= DEMOTE_MIN_USES:
            late.update(w for w in group if n[w] * DEMOTE_RATIO <= best)
        for w in group:
            if n[w] <= DROP_MAX_USES and any(
                    n[v] >= DROP_RIVAL_USES and n[v] >= DROP_RATIO * n[w]
                    and _one_letter_apart(v, w) for v in group if v != w):
                slips.add(w)
    if lang in LONG_FINALS:
        present = set(words)
        slips.update(w for w in words if w[-1] in LONG_FINALS[lang]
                     and w[:-1] + LONG_FINALS[lang][w[-1]] in present)
    if lang in DOUBLING_MARKS:
        # Web text often leaves out the doubling mark (ਦੁਧ for ਦੁੱਧ): beside the word with it, the
        # form without it loses the ties.
        mark = DOUBLING_MARKS[lang]
        present = set(words)
        late.update(w.replace(mark, "") for w in words if mark in w and w.replace(mark, "") in present)
    keep = set(keep)
    late -= keep
    slips -= keep
    kept = [w for w in words if w not in slips]
    late -= slips
    # The reformed spelling takes the old one's place, and the old one goes right behind it.
    ahead = {}
    if lang in OLD_FINALS:
        old, new = OLD_FINALS[lang]
        present = set(kept)
        ahead = {w[:-1] + new: w for w in kept if w[-1] == old and w[:-1] + new in present}

    def place(w):
        if w in ahead:
            return (w in late, len(w), ahead[w], 0)
        return (w in late, len(w), w, 1)

    out = sorted(kept, key=place)
    if lang in ATTESTED_ORDER:
        # Within a loose form (and a run), the places stay where they are and the words whose
        # stems the sources use more take the earlier ones.
        places = collections.defaultdict(list)
        for i, w in enumerate(out):
            if w not in keep:
                places[(loose(w, north), w in late)].append(i)
        for at in places.values():
            if len(at) > 1:
                for i, w in zip(at, sorted((out[i] for i in at), key=lambda w: -uses(w))):
                    out[i] = w
    return out, len(late), len(slips)
