"""Cleaning rules for dictionary words: one raw entry in, clean words of one language out.

The spell-checking lists and the OCR word lists carry the faults of the text they were drawn
from: Latin letters, digits and punctuation glued to words, zero-width joiners that change
nothing, the Kannada digit zero typed for the anusvara, Malayalam chillus in the old
three-character form. A word survives only in the form the typing engines produce.
"""
import functools
import unicodedata

ZWNJ, ZWJ = "\u200c", "\u200d"

# Start of each Indic language's 128-code-point block.
INDIC_BLOCK = {
    "hi": 0x0900, "mr": 0x0900, "ne": 0x0900, "bn": 0x0980, "pa": 0x0A00, "gu": 0x0A80,
    "or": 0x0B00, "ta": 0x0B80, "te": 0x0C00, "kn": 0x0C80, "ml": 0x0D00,
}

# Offsets inside an Indic block, the same in every block.
NUKTA, VIRAMA = 0x3C, 0x4D
VOWEL_SIGNS = set(range(0x3A, 0x4D)) - {NUKTA, 0x3D} | {0x4E, 0x4F, 0x55, 0x56, 0x57, 0x62, 0x63}
LENGTH_MARKS = {0x55, 0x56, 0x57}          # may follow a vowel sign (Telugu, Kannada, Malayalam)
CODAS = {0x00, 0x01, 0x02, 0x03}           # candrabindu, anusvara, visarga
CONSONANTS = set(range(0x15, 0x3A)) | set(range(0x58, 0x60))
VOWELS = set(range(0x04, 0x15)) | {0x60, 0x61}

# Per language: letters beyond the common offsets, and which of them may begin a word.
EXTRA_CONSONANTS = {"or": {0x71}, "ml": {0x3A}}
EXTRA_INITIALS = {
    "hi": set(range(0x72, 0x80)), "mr": set(range(0x72, 0x80)), "ne": set(range(0x72, 0x80)),
    "pa": {0x72, 0x73},                    # the bearers of the Gurmukhi vowels
    "ta": {0x03},                          # the aytham, also in front of pa for f
}
# Gurmukhi tippi and addak behave like the anusvara: they follow a letter or a vowel sign.
EXTRA_CODAS = {"pa": {0x70, 0x71}}
# Malayalam has two more viramas, the vertical bar and the circle.
EXTRA_VIRAMAS = {"ml": {0x3B, 0x3C}}

# Gurmukhi nasal marks and the vowel signs that take each.
PA_TIPPI, PA_BINDI = "\u0a70", "\u0a02"
PA_SHORT_SIGNS = set("\u0a3f\u0a41")
PA_LONG_SIGNS = set("\u0a3e\u0a40\u0a47\u0a48\u0a4b\u0a4c")

# Malayalam chillus: consonant + virama + ZWJ (the encoding before Unicode 5.1) -> the letter.
ML_CHILLU = {
    "\u0d23\u0d4d\u200d": "\u0d7a", "\u0d28\u0d4d\u200d": "\u0d7b", "\u0d30\u0d4d\u200d": "\u0d7c",
    "\u0d32\u0d4d\u200d": "\u0d7d", "\u0d33\u0d4d\u200d": "\u0d7e", "\u0d15\u0d4d\u200d": "\u0d7f",
}
ML_CHILLUS = set(range(0x7A, 0x80)) | {0x54, 0x55, 0x56}

# The non-Indic languages: the script of their words (the start of the Unicode character names).
SCRIPT_OF = {
    "ar": "ARABIC", "fa": "ARABIC", "he": "HEBREW", "el": "GREEK", "ru": "CYRILLIC",
    "uk": "CYRILLIC", "ko": "HANGUL", "th": "THAI", "si": "SINHALA",
    "de": "LATIN", "en": "LATIN", "es": "LATIN", "fr": "LATIN", "id": "LATIN", "it": "LATIN",
    "nl": "LATIN", "pl": "LATIN", "pt": "LATIN", "sv": "LATIN", "tr": "LATIN", "vi": "LATIN",
}
# Joiners that are part of the spelling: the Persian half-space, the Sinhala conjuncts.
KEEP_JOINERS = {"fa": {ZWNJ}, "si": {ZWJ}}
# Ukrainian writes the apostrophe inside words (м'ясо); it is a letter there.
APOSTROPHES = {"uk": {"'", "\u02bc", "\u2019"}}


def split_entry(raw):
    """Words of one raw line: tab- or space-joined entries come apart."""
    return raw.split()


def _indic_repair(word, lang):
    base = INDIC_BLOCK[lang]
    if lang == "kn":
        # The digit zero looks like the anusvara and was typed for it after letters and signs.
        zero, anusvara = chr(base + 0x66), chr(base + 0x02)
        out = []
        for i, ch in enumerate(word):
            if ch == zero and i > 0 and base <= ord(word[i - 1]) < base + 0x66:
                ch = anusvara
            out.append(ch)
        word = "".join(out)
    if lang == "ml":
        for old, new in ML_CHILLU.items():
            word = word.replace(old, new)
    if lang == "pa":
        # The nasal is the tippi over the inherent vowel and the short vowels, the bindi over the
        # long ones (ਪੰਜ, ਸਿੰਘ; ਮਾਂ, ਨਹੀਂ): the other mark on a vowel sign is a slip for it.
        out = []
        for i, ch in enumerate(word):
            prev = word[i - 1] if i else ""
            if ch == PA_TIPPI and prev in PA_LONG_SIGNS:
                ch = PA_BINDI
            elif ch == PA_BINDI and prev in PA_SHORT_SIGNS:
                ch = PA_TIPPI
            out.append(ch)
        word = "".join(out)
    if lang in ("mr", "hi", "ne"):
        # The eyelash ra written with a joiner is the same letter as RRA + virama.
        word = word.replace("\u0930\u094d\u200d", "\u0931\u094d")
    # A joiner at the end, or anywhere but after a virama, changes nothing that is typed; nor
    # does one in Tamil, which makes no conjuncts.
    word = word.rstrip(ZWNJ + ZWJ)
    virama = chr(base + VIRAMA)
    out = []
    for i, ch in enumerate(word):
        if ch == ZWJ:
            continue
        if ch == ZWNJ and (lang == "ta" or i == 0 or word[i - 1] != virama):
            continue
        out.append(ch)
    return "".join(out)


def _indic_well_formed(word, lang):
    """Every code point a letter or sign of the block, every sign on a base that can carry it."""
    base = INDIC_BLOCK[lang]
    consonants = CONSONANTS | EXTRA_CONSONANTS.get(lang, set())
    codas = CODAS | EXTRA_CODAS.get(lang, set())
    viramas = {VIRAMA} | EXTRA_VIRAMAS.get(lang, set())
    initials = VOWELS | consonants | EXTRA_INITIALS.get(lang, set())
    prev = None          # class of the previous code point
    for i, ch in enumerate(word):
        if ch == ZWNJ:
            if prev != "virama" or i == len(word) - 1:
                return False
            prev = "zwnj"
            continue
        d = ord(ch) - base
        if not 0 <= d < 128:
            return False
        cat = unicodedata.category(ch)
        if i == 0 and (cat != "Lo" or d not in initials):
            return False
        if cat == "Lo":
            if lang == "ml" and d in ML_CHILLUS:
                if prev == "zwnj":
                    return False
                prev = "chillu"
            elif d in consonants:
                prev = "cons"
            elif d in VOWELS:
                prev = "vowel"
            else:        # khanda ta, dot reph, aytham, the rarer letters
                prev = "letter"
        elif cat in ("Mn", "Mc"):
            if d in viramas:
                ok, prev = prev in ("cons", "nukta"), "virama"
            elif d == NUKTA:
                ok, prev = prev == "cons", "nukta"
            elif d in codas:
                ok, prev = prev in ("cons", "nukta", "vowel", "sign", "letter"), "coda"
            elif d in VOWEL_SIGNS:
                ok = prev in ("cons", "nukta") or (prev == "sign" and d in LENGTH_MARKS)
                prev = "sign"
            else:        # stress and Vedic marks
                ok = False
            if not ok:
                return False
        else:            # digits, punctuation, symbols
            return False
    return True


def clean_indic(word, lang):
    """The word in the engines' form, or None when it is not a word of the language."""
    word = unicodedata.normalize("NFC", word)
    word = _indic_repair(word, lang)
    if not word or not _indic_well_formed(word, lang):
        return None
    # A doubled consonant never begins a word: such entries are damaged text.
    if len(word) >= 3 and word[1] == chr(INDIC_BLOCK[lang] + VIRAMA) and word[0] == word[2]:
        return None
    return word


@functools.lru_cache(maxsize=None)
def _in_script(ch, lang):
    """A letter or mark of the language's script, or a joiner or apostrophe its words hold."""
    script = SCRIPT_OF[lang]
    if ch in KEEP_JOINERS.get(lang, ()):
        return True
    cat = unicodedata.category(ch)
    if cat[0] not in "LM" or (cat == "Lm" and script != "THAI"):
        return False
    name = unicodedata.name(ch, "")
    return name.startswith(script) or (cat[0] == "M" and name.startswith("COMBINING"))


def clean_other(word, lang):
    """A word of the language's script: letters and marks of that script only."""
    word = unicodedata.normalize("NFC", word).strip(ZWNJ + ZWJ)
    if not word or unicodedata.category(word[0])[0] != "L":
        return None
    apostrophes = APOSTROPHES.get(lang, ())
    for i, ch in enumerate(word):
        if not (_in_script(ch, lang) or (ch in apostrophes and 0 < i < len(word) - 1)):
            return None
    # All-capital entries of the cased scripts are abbreviations, not words to type.
    if len(word) > 1 and word.isupper():
        return None
    return word


def clean(raw, lang):
    """Clean words of the language from one raw entry of a source list."""
    cleaner = clean_indic if lang in INDIC_BLOCK else clean_other
    out = []
    for w in split_entry(raw):
        c = cleaner(w, lang)
        if c:
            out.append(c)
    return out
