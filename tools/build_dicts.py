#!/usr/bin/env python3
"""Builds the typing dictionaries from Debian's word lists.

Usage: build_dicts.py OUTDIR [LANG ...]
       build_dicts.py --list        (the language codes, separated by semicolons)
       build_dicts.py --list-freq   (the codes of the languages that get word counts)

Writes OUTDIR/dict/<code>.txt.z for every language (or the ones named): gzip-compressed UTF-8,
one word per line, ordered by length in code points and then by code point (for the Indic
languages, in two runs: see dict_order). The words come from two kinds of source:
spell-checking dictionaries (aspell word lists, hunspell stems) and the word lists inside the
OCR language data, which were drawn from web text. Neither says how common a word is. The
hand-written common words (assets/common/<code>.txt) and the words that both kinds hold are the
surest; after those come the words that one kind holds and the other attests (see select), up
to the list's size.

For the Indic languages it also writes OUTDIR/freq/<code>.txt.z: "word<TAB>count" lines,
commonest first, for the listed words that running text of the language uses (word_freq).

The results are reused while OUTDIR/stamp matches this tool's own source, so several build trees
can share one OUTDIR; a lock keeps two builds from writing it at once.
"""
import bisect
import collections
import concurrent.futures
import fcntl
import glob
import gzip
import hashlib
import os
import subprocess
import sys
import tempfile
import unicodedata
import zlib

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dict_clean  # noqa: E402
import dict_order  # noqa: E402
import word_freq  # noqa: E402


def aspell(code):
    return ("aspell", code, "aspell-" + code)


def hunspell(name, pkg):
    return ("hunspell", name, pkg)


def ocr(name):
    return ("ocr", name, "tesseract-ocr-" + name)


# Per language: its spell-checking lists, its OCR word list and the size of the result
# (at least, at most). A list smaller than its minimum is an error: a package is missing.
# "kin" names the OCR lists of languages that share the script and much of the vocabulary:
# a spell-checked word that they hold is attested in web text of the script. "trust_web"
# takes every web word, attested or not, where the spell lists are too small to judge them.
INDIC = (39000, 60000)


def further(spell, web, low=20000):
    return dict(spell=[spell], web=ocr(web), size=(low, 60000), trust_web=True)


LANGS = {
    "kn": dict(spell=[aspell("kn")], web=ocr("kan"), size=INDIC),
    "te": dict(spell=[aspell("te"), hunspell("te_IN", "hunspell-te")], web=ocr("tel"), size=INDIC),
    # The Tamil spell list is small and attests few of the web words: the list is filled to its
    # largest size with the web words that other web words extend most.
    "ta": dict(spell=[aspell("ta")], web=ocr("tam"), size=INDIC, fill=True),
    "ml": dict(spell=[aspell("ml"), hunspell("ml_IN", "hunspell-ml")], web=ocr("mal"), size=INDIC),
    # The Hindi web list is short and clean, the most frequent words: all of it is taken.
    "hi": dict(spell=[aspell("hi"), hunspell("hi_IN", "hunspell-hi")], web=ocr("hin"), size=INDIC,
               kin=[ocr("mar"), ocr("nep")], trust_web=True),
    "mr": dict(spell=[aspell("mr")], web=ocr("mar"), size=INDIC, kin=[ocr("hin"), ocr("nep")]),
    "ne": dict(spell=[hunspell("ne_NP", "hunspell-ne")], web=ocr("nep"), size=INDIC,
               kin=[ocr("hin"), ocr("mar")]),
    # The Bengali spell lists are mostly generated verb forms of the old literary style; the web
    # list is clean modern text: all of it is taken.
    "bn": dict(spell=[aspell("bn"), hunspell("bn_BD", "hunspell-bn")], web=ocr("ben"), size=INDIC,
               trust_web=True),
    "gu": dict(spell=[aspell("gu"), hunspell("gu_IN", "hunspell-gu")], web=ocr("guj"), size=INDIC),
    # The Punjabi and Odia spell lists are too small to attest much: the web lists carry these.
    "pa": dict(spell=[aspell("pa")], web=ocr("pan"), size=(2000, 60000), trust_web=True),
    "or": dict(spell=[aspell("or")], web=ocr("ori"), size=(1000, 60000), trust_web=True),
    # The further languages of the pages: their OCR lists are clean enough to take as they are.
    "ar": further(hunspell("ar", "hunspell-ar"), "ara"),
    "de": further(hunspell("de_DE", "hunspell-de-de"), "deu"),
    "el": further(hunspell("el_GR", "hunspell-el"), "ell"),
    "en": further(hunspell("en_US", "hunspell-en-us"), "eng"),
    "es": further(hunspell("es_ES", "hunspell-es"), "spa"),
    "fa": further(hunspell("fa_IR", "myspell-fa"), "fas"),
    "fr": further(hunspell("fr", "hunspell-fr-classical"), "fra"),
    "he": further(hunspell("he_IL", "hunspell-he"), "heb"),
    "id": further(hunspell("id_ID", "hunspell-id"), "ind"),
    "it": further(hunspell("it_IT", "hunspell-it"), "ita"),
    "ko": further(hunspell("ko", "hunspell-ko"), "kor"),
    "nl": further(hunspell("nl", "hunspell-nl"), "nld"),
    "pl": further(hunspell("pl_PL", "hunspell-pl"), "pol"),
    "pt": further(hunspell("pt_BR", "hunspell-pt-br"), "por"),
    "ru": further(hunspell("ru_RU", "hunspell-ru"), "rus"),
    "si": further(hunspell("si_LK", "hunspell-si"), "sin"),
    "sv": further(hunspell("sv_SE", "hunspell-sv"), "swe"),
    # Thai writes no spaces between words, so its web list is short and attests no endings:
    # the curated spell list carries it.
    "th": further(hunspell("th_TH", "hunspell-th"), "tha", low=50000),
    "tr": further(hunspell("tr_TR", "hunspell-tr"), "tur"),
    "uk": further(hunspell("uk_UA", "hunspell-uk"), "ukr"),
    # Vietnamese is written in syllables: its lists are syllable lists.
    "vi": further(hunspell("vi_VN", "hunspell-vi"), "vie", low=5000),
}

# Words found in only one kind of source must be at least this long (code points): the short
# ones are mostly fragments of longer words.
MIN_SINGLE_SOURCE_LEN = 3
# A stem shorter than this (code points) explains nothing: every word starts with some syllable.
MIN_STEM_LEN = 3
# A short single-source word is kept when a kindred language's web text holds it too and it is
# the stem of at least this many words of both kinds, each with one of the commonest endings.
MIN_SHORT_STEM_USES = 3
COMMON_ENDINGS = 50
# Selections made to fill the places of dropped slips (see build).
MAX_SLIP_PASSES = 3

COMMON_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets", "common")
# Everyday words that no source holds (numbers, short verbs), written by hand; they count as
# common words for the lists.
EXTRA_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "dict_extra")
TOOL_FILES = [os.path.abspath(__file__), dict_clean.__file__, dict_order.__file__, word_freq.__file__]


class BuildError(Exception):
    pass


def _need(path, pkg):
    if not os.path.exists(path):
        raise BuildError(f"{path} not found: install {pkg} (scripts/setup.sh does)")
    return path


def read_aspell(code, pkg):
    """The aspell word list: the compressed .cwl expanded by precat."""
    path = _need(f"/usr/share/aspell/{code}.cwl.gz", pkg)
    with gzip.open(path, "rb") as f:
        data = subprocess.run(["precat"], input=f.read(), stdout=subprocess.PIPE, check=True).stdout
    return data.decode("utf-8").splitlines()


def read_hunspell(name, pkg):
    """The stems of a hunspell dictionary, in the encoding its .aff file names."""
    dic = _need(f"/usr/share/hunspell/{name}.dic", pkg)
    encoding = "utf-8"
    with open(_need(f"/usr/share/hunspell/{name}.aff", pkg), "rb") as f:
        for line in f:
            line = line.lstrip(b"\xef\xbb\xbf").strip()
            if line.startswith(b"SET"):
                encoding = line.split()[1].decode("ascii").lower().replace("microsoft-", "")
                break
    with open(dic, "rb") as f:
        lines = f.read().decode(encoding).lstrip("\ufeff").splitlines()
    if lines and lines[0].split()[0].isdigit():
        lines = lines[1:]          # the entry count
    # A line is the word, then /flags, then tab- or space-separated morphology.
    words = []
    for line in lines:
        fields = line.split("/", 1)[0].split(None, 1)
        if fields:
            words.append(fields[0])
    return words


def read_ocr(name, pkg):
    """The word list of the OCR language data: the word graph unpacked with its character set."""
    found = sorted(glob.glob(f"/usr/share/tesseract-ocr/*/tessdata/{name}.traineddata"))
    if not found:
        raise BuildError(f"{name}.traineddata not found: install {pkg} (scripts/setup.sh does)")
    with tempfile.TemporaryDirectory() as tmp:
        prefix = os.path.join(tmp, name + ".")
        subprocess.run(["combine_tessdata", "-u", found[-1], prefix], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        words = []
        for charset, graph in (("lstm-unicharset", "lstm-word-dawg"), ("unicharset", "word-dawg")):
            if os.path.exists(prefix + graph) and os.path.exists(prefix + charset):
                out = prefix + graph + ".txt"
                subprocess.run(["dawg2wordlist", prefix + charset, prefix + graph, out], check=True,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                with open(out, encoding="utf-8") as f:
                    words += f.read().splitlines()
    return words


READERS = {"aspell": read_aspell, "hunspell": read_hunspell, "ocr": read_ocr}


def clean_all(lines, lang):
    words = set()
    for line in lines:
        words.update(dict_clean.clean(line, lang))
    return words


def _hash(word):
    # An order that favours no initial letter, so a cut through equal scores keeps every letter.
    return zlib.crc32(word.encode())


class _Splitter:
    """Where a word may split into a stem and an ending: between syllables, never before a
    vowel sign or other mark, nor inside a conjunct (after a virama), except in Tamil whose
    virama ends a syllable."""

    def __init__(self, words, lang):
        chars = set()
        for w in words:
            chars.update(w)
        self.no_start = {ch for ch in chars
                         if unicodedata.category(ch)[0] == "M" or ch in "\u200c\u200d"}
        block = dict_clean.INDIC_BLOCK.get(lang)
        self.virama = chr(block + dict_clean.VIRAMA) if block is not None and lang != "ta" else None

    def __call__(self, w):
        no_start, virama = self.no_start, self.virama
        return [k for k in range(MIN_STEM_LEN, len(w))
                if w[k] not in no_start and w[k - 1] != virama]


def _ending_counts(words, stems, splits):
    """How often each ending follows a stem among the words of both kinds: the endings of the
    language, learnt from words that a spell checker and web text agree on."""
    counts = collections.Counter()
    for w in words:
        for k in splits(w):
            if w[:k] in stems:
                counts[w[k:]] += 1
    return dict(counts)


def _attestation(words, other, endings, splits, inflected_there=True):
    """How well the other kind of source attests each word, as a count of its ending's uses.

    A word is attested when it is a stem of the other source plus a productive ending (an
    inflection of a known word), or, for a spell-checked word, when the other source writes it
    with such an ending (a known word that web text inflects). Web words are not credited the
    second way: a fragment of damaged text is the start of many a real word. The commoner the
    ending, the likelier the word is typed.
    """
    ending = endings.get
    score = {}
    for w in words:
        best = 0
        for k in splits(w):
            if w[:k] in other:
                n = ending(w[k:], 0)
                if n > best:
                    best = n
        score[w] = best
    for o in other if inflected_there else ():
        for k in splits(o):
            p = o[:k]
            if p in score:
                n = ending(o[k:], 0)
                if n > score[p]:
                    score[p] = n
    return score


def _best(words, rank, n):
    """The n words of lowest rank; among equal ranks at the cut, an order by hash."""
    words = sorted(words, key=rank.__getitem__)
    if len(words) <= n:
        return words
    cut = rank[words[n - 1]]
    head = [w for w in words[:n] if rank[w] != cut]
    ties = sorted((w for w in words if rank[w] == cut), key=_hash)
    return head + ties[: n - len(head)]


def _short_words(short, both, kin_web, endings, splits):
    """The short single-source words that are words: held by a kindred language's web text as
    well, and used as the stem of words of both kinds with the language's commonest endings.
    A fragment of damaged text passes neither test often, a real word passes both."""
    common = {e for e, _ in sorted(endings.items(), key=lambda x: (-x[1], x[0]))[:COMMON_ENDINGS]}
    cands = {w for w in short if w in kin_web and not _broken_off(w)}
    uses = collections.Counter()
    for w in both:
        for k in range(1, min(MIN_SINGLE_SOURCE_LEN, len(w))):
            if (w[:k] in cands and w[k] not in splits.no_start and w[k - 1] != splits.virama
                    and w[k:] in common):
                uses[w[:k]] += 1
    return {w for w in cands if uses[w] >= MIN_SHORT_STEM_USES}


# Short i and short u: a consonant with one of them is the first syllable of many words, and
# the languages that need the short-word rule end their short words in the long vowels (ती तू).
SHORT_VOWEL_SIGNS = {0x3F, 0x41}


def _broken_off(w):
    """A lone consonant, or one with a short i or u: in web text, the start of a longer word
    that was broken off, which stands as the stem of every word that continues it."""
    # The Indic blocks are 128 code points long and aligned, so the offset is the remainder.
    if not w or ord(w[0]) % 128 not in dict_clean.CONSONANTS:
        return False
    return len(w) == 1 or (len(w) == 2 and ord(w[1]) % 128 in SHORT_VOWEL_SIGNS)


def _family(words, base):
    """Per word, how many words of the list begin with it less its final signs: a word that
    web text uses often shows up with many endings."""
    ordered = sorted(words)
    out = {}
    for w in words:
        b = base(w)
        i = bisect.bisect_left(ordered, b)
        j = bisect.bisect_left(ordered, b + "\U0010ffff")
        out[w] = j - i
    return out


def select(spell, web, kin, size, lang, trust_web=False, kin_web=(), fill=False):
    """Words of both kinds first, then the single-source words that the other kind attests best.

    Among those, spell-checked words that web text of a kindred language holds come first.
    Words that the other kind does not attest at all (rare or learned words of a spell list,
    fragments and slips of web text) only fill a list up to its minimum size, unless the web
    list is trusted as it is.
    """
    low, high = size
    both = spell & web
    chosen = set(_best(both, dict.fromkeys(both, 0), high))
    rest = {w for w in (spell | web) - both if len(w) >= MIN_SINGLE_SOURCE_LEN}
    splits = _Splitter(spell | web, lang)
    endings = _ending_counts(both, both, splits)
    short = {w for w in (spell | web) - both if len(w) < MIN_SINGLE_SOURCE_LEN}
    chosen.update(_best(_short_words(short, both, kin_web, endings, splits),
                        collections.defaultdict(int), high - len(chosen)))
    score = _attestation(rest & spell, web, endings, splits)
    score.update(_attestation(rest & web, spell, endings, splits, inflected_there=False))
    unkin = 1 << 40
    rank = {w: (0 if w in kin else unkin) - score[w] for w in rest}
    trusted = web if trust_web else ()
    used = [w for w in rest if w in kin or score[w] > 0 or w in trusted]
    unused = [w for w in rest if not (w in kin or score[w] > 0 or w in trusted)]
    chosen.update(_best(used, rank, high - len(chosen)))
    # The filler prefers what a spell checker accepts: rare but rightly spelt.
    rank.update((w, unkin + (0 if w in spell else 1)) for w in unused)
    if fill:
        # Among the web words, the ones that many other web words extend come first.
        family = _family(web, lambda w: w.rstrip("".join(sorted(splits.no_start))))
        rank.update((w, (unkin, -family[w])) if w not in spell else (w, (unkin - 1, 0))
                    for w in unused)
    chosen.update(_best(unused, rank, max(0, (high if fill else low) - len(chosen))))
    return chosen


def read_words(source, lang):
    kind, name, pkg = source
    return clean_all(READERS[kind](name, pkg), lang)


def repair_tamil_pulli(web, spell):
    """The Tamil web list often lost the pulli at the end of a word (காதல for காதல்). A web
    word ending in a bare consonant that a spell list does not hold, and whose form with the
    pulli is attested too, is that form; the spell list keeps the real words that end in a
    consonant with its vowel (நல்ல, அந்த)."""
    block = dict_clean.INDIC_BLOCK["ta"]
    pulli = chr(block + dict_clean.VIRAMA)
    consonants = {chr(block + d) for d in dict_clean.CONSONANTS}
    attested = web | spell
    return {w + pulli if w[-1] in consonants and w not in spell and w + pulli in attested else w
            for w in web}


def common_words(lang):
    """The hand-written common and extra words of the language, when it has them. Lines that
    start with # are notes."""
    words = set()
    for folder in (COMMON_DIR, EXTRA_DIR):
        path = os.path.join(folder, lang + ".txt")
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                text = "\n".join(l for l in f.read().split("\n") if not l.startswith("#"))
            words |= clean_all(text.split(), lang)
    return words


def build(lang):
    entry = LANGS[lang]
    spell = set().union(*(read_words(s, lang) for s in entry["spell"]))
    web = read_words(entry["web"], lang)
    if lang == "ta":
        web = repair_tamil_pulli(web, spell)
    kin = set().union(*(read_words(s, lang) for s in entry.get("kin", [])))
    common = common_words(lang)
    # Only spell-checked words gain from kin: web text of one language holds many of another.
    # Short web words need it as well as a use as a stem (see _short_words). The common words
    # count as held by both kinds: they are spelt by hand, and their endings attest web words.
    spell, web = spell | common, web | common
    dropped = set()

    def pick():
        return select(spell - dropped, web - dropped, (kin & spell) - dropped, entry["size"], lang,
                      entry.get("trust_web", False), kin_web=kin, fill=entry.get("fill", False))

    if lang not in dict_clean.INDIC_BLOCK:
        ordered, late = sorted(pick(), key=lambda w: (len(w), w)), 0
    else:
        # The slips that the ordering drops give their places to the words that came next,
        # which can hold slips of their own.
        for _ in range(MAX_SLIP_PASSES):
            words = pick()
            ordered, late, n_slips = dict_order.order(words, spell | web, lang, keep=common)
            dropped |= words - set(ordered)
            if not n_slips:
                break
    if len(ordered) < entry["size"][0]:
        raise BuildError(f"{lang}: only {len(ordered)} words (at least {entry['size'][0]} expected)")
    return lang, ordered, len(spell), len(web), len(spell & web), late, len(dropped), freq_of(lang, ordered)


def freq_of(lang, words):
    """How often running text of the language uses each listed word (word_freq), for the
    languages of mobile typing; None for the others."""
    if lang not in dict_clean.INDIC_BLOCK:
        return None
    try:
        counts = word_freq.count(lang)
    except word_freq.FreqError as e:
        raise BuildError(str(e))
    listed = set(words)
    return sorted(((w, n) for w, n in counts.items() if w in listed), key=lambda x: (-x[1], x[0]))


def tool_hash():
    h = hashlib.sha256()
    for path in (TOOL_FILES + sorted(glob.glob(os.path.join(COMMON_DIR, "*.txt")))
                 + sorted(glob.glob(os.path.join(EXTRA_DIR, "*.txt")))):
        with open(path, "rb") as f:
            h.update(f.read())
    return h.hexdigest()


def write_atomic(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def main(argv):
    if len(argv) < 2:
        print("\n".join(__doc__.strip().splitlines()[2:4]), file=sys.stderr)
        return 2
    if argv[1] == "--list":
        print(";".join(LANGS), end="")
        return 0
    if argv[1] == "--list-freq":
        print(";".join(l for l in LANGS if l in dict_clean.INDIC_BLOCK), end="")
        return 0
    out = argv[1]
    langs = argv[2:] or list(LANGS)
    for lang in langs:
        if lang not in LANGS:
            print(f"build_dicts: unknown language {lang}", file=sys.stderr)
            return 2
    os.makedirs(os.path.join(out, "dict"), exist_ok=True)
    os.makedirs(os.path.join(out, "freq"), exist_ok=True)
    outputs = {lang: os.path.join(out, "dict", lang + ".txt.z") for lang in langs}
    freqs = {lang: os.path.join(out, "freq", lang + ".txt.z") for lang in langs
             if lang in dict_clean.INDIC_BLOCK}
    stamp = os.path.join(out, "stamp")
    with open(os.path.join(out, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        current = tool_hash()
        try:
            with open(stamp) as f:
                made = dict(line.split() for line in f if line.strip())
        except FileNotFoundError:
            made = {}
        todo = [l for l in langs if made.get(l) != current or not os.path.exists(outputs[l])
                or (l in freqs and not os.path.exists(freqs[l]))]
        if todo:
            workers = min(len(todo), len(os.sched_getaffinity(0)))
            with concurrent.futures.ProcessPoolExecutor(workers) as pool:
                for lang, words, n_spell, n_web, n_both, late, slips, freq in pool.map(build, todo):
                    data = ("\n".join(words) + "\n").encode("utf-8")
                    write_atomic(outputs[lang], gzip.compress(data, compresslevel=9, mtime=0))
                    if freq is not None:
                        data = "".join(f"{w}\t{n}\n" for w, n in freq).encode("utf-8")
                        write_atomic(freqs[lang], gzip.compress(data, compresslevel=9, mtime=0))
                    made[lang] = current
                    order = f"; {late} put last, {slips} slips dropped" if late or slips else ""
                    print(f"build_dicts: {lang}: {len(words)} words (spell {n_spell}, web {n_web}, "
                          f"both {n_both}{order})", file=sys.stderr)
            write_atomic(stamp, "".join(f"{l} {h}\n" for l, h in sorted(made.items())).encode())
        # Up to date now, also for a build that found the outputs older than a touched tool.
        for path in list(outputs.values()) + list(freqs.values()):
            os.utime(path)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except BuildError as e:
        print(f"build_dicts: {e}", file=sys.stderr)
        sys.exit(1)
