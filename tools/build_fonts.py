#!/usr/bin/env python3
"""Builds the font collection delivered beside the program from Debian's font packages.

Usage: build_fonts.py FONTDIR GENDIR [--cache DIR]
       build_fonts.py --webfonts CACHEDIR OUTDIR
       build_fonts.py --list           (the font file names, separated by semicolons)
       build_fonts.py --webfont-list   (the web font names, separated by semicolons)
       build_fonts.py --table          (the collection as JSON, one object per font: file, source,
                                        package, script, style ("Upright" or "Italic"), weight
                                        ("Thin" ... "Regular" ... "Black", from the font's weight
                                        class), cat, family (the font's own family name), width
                                        (its width class, 5 is normal), licence, regular (true for
                                        the face that stands for its family on the pages); other
                                        build tools, such as the pen pad's template renderer, read
                                        the fonts through it)

The collection is what the rules below select from the packages of scripts/packages-fonts.txt:
TrueType outlines only (a CFF font or a font collection is refused), static fonts only (a font
with variation axes is refused: Windows lists only its default instance in most programs), and
each file under its real name, so that the family a user picks in a word processor is the one the
file carries. File names are unique, and so is each family's face (family, weight, slant).

FONTDIR (the "fonts" folder beside the executables) receives every font, licences/ with each
package's copyright file and the common licence texts they refer to, and sources.json, which says
for each file where it came from, under which licence and which family name it carries. The files
are hard links into a cache shared by all build trees (--cache, default build/fonts-cache/ttf
beside this tool's checkout), copied only when a link cannot be made.
GENDIR receives what the program carries inside:
  font-list.json   the installer's list: "licence/family/file" for every font, in install order
  web-fonts.json   web font name ("t001-400.woff2") -> the font file it was made from
  fonts.json.z     the pages' font catalogue (gzip), by script code; each family's entry carries
                   the family name the font itself has and the scripts (ISO 15924 codes) whose
                   letters its regular face holds
  ui-fonts.css.z   @font-face rules of the family "QOLU UI": one face per script and weight with
                   its unicode-range, for the pages' own interface text
--webfonts makes the WOFF2 files with woff2_compress, one per web font, in parallel, into
CACHEDIR keyed by the TrueType file's SHA-256 (so every build tree and preset pays for each font
once), and copies them into OUTDIR under their web font names.
"""
import concurrent.futures
import fnmatch
import gzip
import hashlib
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True

ROOT = "/usr/share/fonts/"
DPKG_INFO = "/var/lib/dpkg/info/"
HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_CACHE = os.path.join(os.path.dirname(HERE), "build", "fonts-cache", "ttf")

NOTO = ("fonts-noto-core", "fonts-noto-extra")
NOTO_UI = ("fonts-noto-ui-core", "fonts-noto-ui-extra")
NOTO_MONO = ("fonts-noto-mono", "fonts-noto-extra")

# The rules, in install and catalogue order: packages, file pattern below /usr/share/fonts/,
# script, category (one for all, or by file name; None: from the Noto family name), and for
# Noto the normal width only (the condensed widths would triple the count). Every rule must
# find at least one file.
RULES = []


def rule(pkgs, pattern, script, cat=None, normal_width=False, exclude=()):
    RULES.append(dict(pkgs=(pkgs,) if isinstance(pkgs, str) else pkgs, pattern=pattern,
                      script=script, cat=cat, normal_width=normal_width, exclude=exclude))


def noto(script, name, with_ui=True, serif=True, extra=()):
    rule(NOTO, "truetype/noto/NotoSans%s-*.ttf" % name, script, normal_width=True)
    if with_ui:
        rule(NOTO_UI, "truetype/noto/NotoSans%sUI-*.ttf" % name, script, normal_width=True)
    if serif:
        rule(NOTO, "truetype/noto/NotoSerif%s-*.ttf" % name, script, normal_width=True)
    for e in extra:
        rule(NOTO, "truetype/noto/%s-*.ttf" % e, script, normal_width=True)


rule("fonts-lohit-knda", "truetype/lohit-kannada/*.ttf", "Kannada", "Sans")
noto("Kannada", "Kannada")
rule("fonts-gubbi", "truetype/Gubbi/*.ttf", "Kannada", "Sans")
rule("fonts-navilu", "truetype/Navilu/*.ttf", "Kannada", "Cursive")

rule("fonts-lohit-taml", "truetype/lohit-tamil/*.ttf", "Tamil", "Sans")
rule("fonts-lohit-taml-classical", "truetype/lohit-tamil-classical/*.ttf", "Tamil", "Serif")
noto("Tamil", "Tamil", extra=("NotoSerifTamilSlanted", "NotoSansTamilSupplement"))
rule("fonts-samyak-taml", "truetype/samyak-fonts/Samyak-Tamil.ttf", "Tamil", "Sans")
rule("fonts-meera-inimai", "truetype/fonts-meera-inimai/*.ttf", "Tamil", "Sans")
rule("fonts-taml-tscu", "truetype/fonts-taml-tscu/*.ttf", "Tamil",
     {"TSCu_Comic.ttf": "Cursive", "*": "Serif"})

rule("fonts-lohit-telu", "truetype/lohit-telugu/*.ttf", "Telugu", "Sans")
noto("Telugu", "Telugu")
rule("fonts-teluguvijayam", "truetype/teluguvijayam/*.ttf", "Telugu", {
    "Gidugu.ttf": "Display", "Gurajada.ttf": "Serif", "LakkiReddy.ttf": "Display",
    "Mandali-Regular.ttf": "Serif", "NATS.ttf": "Sans", "NTR.ttf": "Serif",
    "Peddana-Regular.ttf": "Serif", "Ponnala.ttf": "Display", "PottiSreeramulu.ttf": "Display",
    "Ramaraja-Regular.ttf": "Serif", "RaviPrakash.ttf": "Display",
    "SreeKrushnadevaraya.ttf": "Serif", "Suravaram.ttf": "Serif", "SyamalaRamana.ttf": "Display",
    "TenaliRamakrishna-Regular.ttf": "Sans", "TimmanaRegular.ttf": "Display",
    "dhurjati.ttf": "Display", "mallanna.ttf": "Sans", "ramabhadra.ttf": "Display",
    "suranna.ttf": "Serif"})
rule("fonts-telu-extra", "truetype/fonts-telu-extra/*.ttf", "Telugu",
     {"Pothana2000.ttf": "Serif", "vemana2000.ttf": "Cursive"})

rule("fonts-lohit-mlym", "truetype/lohit-malayalam/*.ttf", "Malayalam", "Sans")
noto("Malayalam", "Malayalam")
rule("fonts-samyak-mlym", "truetype/samyak-fonts/Samyak-Malayalam.ttf", "Malayalam", "Sans")
rule("fonts-smc-rachana", "truetype/malayalam/Rachana-*.ttf", "Malayalam", "Serif")
rule("fonts-smc-meera", "truetype/malayalam/Meera-*.ttf", "Malayalam", "Sans")
rule("fonts-smc-anjalioldlipi", "truetype/malayalam/AnjaliOldLipi-*.ttf", "Malayalam", "Sans")
rule("fonts-smc-raghumalayalamsans", "truetype/malayalam/RaghuMalayalamSans-*.ttf", "Malayalam", "Sans")
rule("fonts-smc-suruma", "truetype/malayalam/Suruma.ttf", "Malayalam", "Sans")
rule("fonts-smc-dyuthi", "truetype/malayalam/Dyuthi-*.ttf", "Malayalam", "Display")
rule("fonts-smc-keraleeyam", "truetype/malayalam/Keraleeyam-*.ttf", "Malayalam", "Display")
rule("fonts-smc-uroob", "truetype/malayalam/Uroob-*.ttf", "Malayalam", "Display")
rule("fonts-smc-karumbi", "truetype/malayalam/Karumbi-*.ttf", "Malayalam", "Cursive")
rule("fonts-rit-sundar", "truetype/malayalam/RIT-Sundar.ttf", "Malayalam", "Display")

rule("fonts-lohit-deva", "truetype/lohit-devanagari/*.ttf", "Devanagari", "Sans")
noto("Devanagari", "Devanagari")
rule("fonts-lohit-deva-marathi", "truetype/lohit-marathi/*.ttf", "Devanagari", "Sans")
rule("fonts-lohit-deva-nepali", "truetype/lohit-nepali/*.ttf", "Devanagari", "Sans")
rule("fonts-samyak-deva", "truetype/samyak/Samyak-Devanagari.ttf", "Devanagari", "Sans")
rule("fonts-sil-annapurna", "truetype/annapurna/*.ttf", "Devanagari", "Serif")
rule("fonts-sarai", "truetype/Sarai/*.ttf", "Devanagari", "Serif")
rule("fonts-gargi", "truetype/Gargi/*.ttf", "Devanagari", "Sans")
rule("fonts-nakula", "truetype/Nakula/*.ttf", "Devanagari", "Serif")
rule("fonts-sahadeva", "truetype/Sahadeva/*.ttf", "Devanagari", "Serif")
rule("fonts-aksharyogini2", "truetype/fonts-aksharyogini2/*.ttf", "Devanagari", "Sans")
rule("fonts-deva-extra", "truetype/fonts-deva-extra/*.ttf", "Devanagari",
     {"chandas1-2.ttf": "Serif", "*": "Sans"})

rule("fonts-lohit-beng-bengali", "truetype/lohit-bengali/*.ttf", "Bengali", "Sans")
noto("Bengali", "Bengali")
rule("fonts-lohit-beng-assamese", "truetype/lohit-assamese/*.ttf", "Bengali", "Sans")
rule("fonts-beng-extra", "truetype/fonts-beng-extra/*.ttf", "Bengali", {
    "Ani.ttf": "Sans", "JamrulNormal.ttf": "Display", "LikhanNormal.ttf": "Cursive",
    "MitraMono.ttf": "Mono", "Mukti*.ttf": "Serif"})

rule("fonts-lohit-gujr", "truetype/lohit-gujarati/*.ttf", "Gujarati", "Sans")
noto("Gujarati", "Gujarati")
rule("fonts-samyak-gujr", "truetype/samyak-fonts/Samyak-Gujarati.ttf", "Gujarati", "Sans")
rule("fonts-yrsa-rasa", "truetype/fonts-yrsa-rasa/Rasa-*.ttf", "Gujarati", "Serif")
rule("fonts-kalapi", "truetype/fonts-kalapi/*.ttf", "Gujarati", "Display")
# padmaa-Medium-0.5.ttf is an older cut of padmaa.ttf under the same family and style: two
# files with one name would shadow each other in the word processors.
rule("fonts-gujr-extra", "truetype/fonts-gujr-extra/*.ttf", "Gujarati",
     {"padmaa*.ttf": "Serif", "*": "Sans"}, exclude=("padmaa-Medium-0.5.ttf",))

rule("fonts-lohit-guru", "truetype/lohit-punjabi/*.ttf", "Gurmukhi", "Sans")
noto("Gurmukhi", "Gurmukhi")
rule("fonts-guru-extra", "truetype/fonts-guru-extra/*.ttf", "Gurmukhi", "Sans")

rule("fonts-lohit-orya", "truetype/lohit-oriya/*.ttf", "Odia", "Sans")
noto("Odia", "Oriya", serif=False)
rule("fonts-samyak-orya", "truetype/samyak-fonts/Samyak-Oriya.ttf", "Odia", "Sans")
rule("fonts-orya-extra", "truetype/fonts-orya-extra/*.ttf", "Odia", "Serif")

rule(NOTO, "truetype/noto/NotoSans-*.ttf", "Latin", normal_width=True)
rule(NOTO, "truetype/noto/NotoSerif-*.ttf", "Latin", normal_width=True)
rule(NOTO, "truetype/noto/NotoSansDisplay-*.ttf", "Latin", normal_width=True)
rule(NOTO, "truetype/noto/NotoSerifDisplay-*.ttf", "Latin", normal_width=True)
rule(NOTO_MONO, "truetype/noto/NotoSansMono-*.ttf", "Latin", normal_width=True)
rule("fonts-noto-mono", "truetype/noto/NotoMono-*.ttf", "Latin", "Mono")
rule(("fonts-dejavu-core", "fonts-dejavu-extra"), "truetype/dejavu/DejaVu*.ttf", "Latin",
     {"DejaVuSansMono*": "Mono", "DejaVuSerif*": "Serif", "*": "Sans"},
     exclude=("DejaVuMathTeXGyre.ttf",))
# Liberation 2 supersedes Liberation 1 under the same file names; Liberation 1 alone has the
# narrow sans.
rule("fonts-liberation2", "truetype/liberation2/*.ttf", "Latin",
     {"LiberationMono*": "Mono", "LiberationSerif*": "Serif", "*": "Sans"})
rule("fonts-liberation", "truetype/liberation/LiberationSansNarrow-*.ttf", "Latin", "Sans")
rule("fonts-yrsa-rasa", "truetype/fonts-yrsa-rasa/Yrsa-*.ttf", "Latin", "Serif")

# The first three entries decide whether the fonts are available at all (the installer looks
# for them), so they come first: fonts every delivery holds.
FIRST = ["Lohit-Kannada.ttf", "NotoSansKannada-Regular.ttf", "NotoSansDevanagari-Regular.ttf"]
LIMIT = 500

# The pages' catalogue keys by script; Devanagari serves Hindi, Marathi and Nepali.
CATALOGUE_KEYS = {
    "Kannada": ["kn"], "Tamil": ["ta"], "Telugu": ["te"], "Malayalam": ["ml"],
    "Devanagari": ["hi", "mr", "ne"], "Bengali": ["bn"], "Gujarati": ["gu"], "Gurmukhi": ["pa"],
    "Odia": ["or"], "Latin": ["latin"],
}
CATALOGUE_ORDER = ["kn", "ta", "te", "ml", "hi", "bn", "gu", "pa", "or", "latin", "mr", "ne"]
# Each script's letters; a font must carry this many of them to be taken for the script, and its
# family's regular face to enter the catalogue (a supplement of symbols is installed, not shown).
BLOCKS = {
    "Kannada": [(0x0C80, 0x0CFF)], "Tamil": [(0x0B80, 0x0BFF)], "Telugu": [(0x0C00, 0x0C7F)],
    "Malayalam": [(0x0D00, 0x0D7F)], "Devanagari": [(0x0900, 0x097F)],
    "Bengali": [(0x0980, 0x09FF)], "Gujarati": [(0x0A80, 0x0AFF)], "Gurmukhi": [(0x0A00, 0x0A7F)],
    "Odia": [(0x0B00, 0x0B7F)], "Latin": [(0x41, 0x5A), (0x61, 0x7A)],
}
ENOUGH = {"Latin": 52}
ENOUGH_INDIC = 40
SCRIPT_CODES = {
    "Kannada": "Knda", "Tamil": "Taml", "Telugu": "Telu", "Malayalam": "Mlym", "Devanagari": "Deva",
    "Bengali": "Beng", "Gujarati": "Gujr", "Gurmukhi": "Guru", "Odia": "Orya", "Latin": "Latn",
}
# The interface font of the pages for each script (a family name of the collection) and the
# characters it is used for.
UI_FACES = [
    ("Latin", "Noto Sans", "U+0000-00FF,U+0100-024F,U+0259,U+0300-036F,U+0370-03FF,U+0400-052F,"
     "U+1E00-1EFF,U+2000-200B,U+200E-206F,U+20A0-20CF,U+2100-214F,U+2190-21FF,U+2212"),
    ("Devanagari", "Noto Sans Devanagari UI", "U+0900-097F,U+1CD0-1CFF,U+A8E0-A8FF,U+200C-200D,U+25CC"),
    ("Bengali", "Noto Sans Bengali UI", "U+0980-09FF,U+200C-200D,U+25CC"),
    ("Gurmukhi", "Noto Sans Gurmukhi UI", "U+0A00-0A7F,U+200C-200D,U+25CC"),
    ("Gujarati", "Noto Sans Gujarati UI", "U+0A80-0AFF,U+200C-200D,U+25CC"),
    ("Odia", "Noto Sans Oriya UI", "U+0B00-0B7F,U+200C-200D,U+25CC"),
    ("Tamil", "Noto Sans Tamil UI", "U+0B80-0BFF,U+200C-200D,U+25CC"),
    ("Telugu", "Noto Sans Telugu UI", "U+0C00-0C7F,U+200C-200D,U+25CC"),
    ("Kannada", "Noto Sans Kannada UI", "U+0C80-0CFF,U+200C-200D,U+25CC"),
    ("Malayalam", "Noto Sans Malayalam UI", "U+0D00-0D7F,U+200C-200D,U+25CC"),
]
UI_FAMILY = "QOLU UI"
WEIGHT_WORDS = {"Thin", "ExtraLight", "Light", "Medium", "SemiBold", "Bold", "ExtraBold", "Black"}
WEIGHT_NAMES = {100: "Thin", 200: "ExtraLight", 300: "Light", 400: "Regular", 500: "Medium",
                600: "SemiBold", 700: "Bold", 800: "ExtraBold", 900: "Black"}


def fail(message):
    sys.exit("build_fonts: " + message)


# ---------------------------------------------------------------- reading fonts

def sfnt_tables(data, path):
    if len(data) < 12:
        fail("%s is no font" % path)
    version, count = struct.unpack(">IH", data[:6])
    if version == 0x4F54544F:  # "OTTO"
        fail("%s has CFF outlines; only TrueType fonts are delivered" % path)
    if version == 0x74746366:  # "ttcf"
        fail("%s is a font collection; only single TrueType fonts are delivered" % path)
    if version not in (0x00010000, 0x74727565):
        fail("%s is not a TrueType font" % path)
    tables = {}
    for i in range(count):
        tag, _, offset, length = struct.unpack(">4sIII", data[12 + 16 * i:28 + 16 * i])
        tables[tag.decode("latin-1")] = (offset, length)
    if "glyf" not in tables or "CFF " in tables or "CFF2" in tables:
        fail("%s has no TrueType outlines" % path)
    if "fvar" in tables:
        fail("%s is a variable font; only static fonts are delivered" % path)
    return tables


def font_names(data, tables):
    """Name ID -> text: the Windows US English entry first, then any Windows entry, then Mac."""
    offset, _ = tables["name"]
    _, n, strings = struct.unpack(">HHH", data[offset:offset + 6])
    found = {}
    for j in range(n):
        pid, eid, lang, nid, length, off = struct.unpack(
            ">HHHHHH", data[offset + 6 + 12 * j:offset + 18 + 12 * j])
        raw = data[offset + strings + off:offset + strings + off + length]
        if pid == 3 and eid in (0, 1, 10):
            rank, text = (0 if lang == 0x409 else 1), raw.decode("utf-16-be", "replace")
        elif pid == 1 and eid == 0:
            rank, text = 2, raw.decode("latin-1")
        else:
            continue
        if nid not in found or rank < found[nid][0]:
            found[nid] = (rank, text)
    return {k: v[1].strip() for k, v in found.items()}


def block_coverage(data, tables, blocks):
    """How many code points of the blocks the font's Unicode character map covers."""
    offset, _ = tables["cmap"]
    _, n = struct.unpack(">HH", data[offset:offset + 4])
    best = None
    for i in range(n):
        pid, eid, sub = struct.unpack(">HHI", data[offset + 4 + 8 * i:offset + 12 + 8 * i])
        fmt = struct.unpack(">H", data[offset + sub:offset + sub + 2])[0]
        rank = {(3, 10, 12): 0, (0, 4, 12): 1, (3, 1, 4): 2, (0, 3, 4): 3}.get((pid, eid, fmt))
        if rank is None and pid == 0 and fmt in (4, 12):
            rank = 4
        if rank is not None and (best is None or rank < best[0]):
            best = (rank, offset + sub, fmt)
    if best is None:
        return 0
    _, at, fmt = best
    ranges = []
    if fmt == 4:
        segs = struct.unpack(">H", data[at + 6:at + 8])[0] // 2
        ends = struct.unpack(">%dH" % segs, data[at + 14:at + 14 + 2 * segs])
        starts = struct.unpack(">%dH" % segs, data[at + 16 + 2 * segs:at + 16 + 4 * segs])
        ranges = [(s, e) for s, e in zip(starts, ends) if s != 0xFFFF]
    else:
        groups = struct.unpack(">I", data[at + 12:at + 16])[0]
        for g in range(groups):
            s, e, _ = struct.unpack(">III", data[at + 16 + 12 * g:at + 28 + 12 * g])
            ranges.append((s, e))
    return sum(max(0, min(e, hi) - max(s, lo) + 1) for s, e in ranges for lo, hi in blocks)


def read_face(path, script):
    with open(path, "rb") as f:
        data = f.read()
    tables = sfnt_tables(data, path)
    names = font_names(data, tables)
    o, _ = tables["OS/2"]
    weight, width = struct.unpack(">HH", data[o + 4:o + 8])
    selection = struct.unpack(">H", data[o + 62:o + 64])[0]
    h, _ = tables["head"]
    mac_style = struct.unpack(">H", data[h + 44:h + 46])[0]
    family = names.get(1, "")
    if not family:
        fail("%s has no family name" % path)
    # The typographic family groups the weights that Windows lists as families of their own
    # ("Noto Sans Kannada Light" is a face of "Noto Sans Kannada").
    typo = names.get(16, "")
    if typo and family.startswith(typo):
        group = typo
    else:
        # A font without a typographic family still names its weight last.
        words = family.split()
        group = " ".join(words[:-1]) if len(words) > 1 and words[-1] in WEIGHT_WORDS else family
    # Every script whose letters the face carries, by its ISO 15924 code, so that the pages draw a
    # sample only in a family that has its letters.
    scripts = [code for name, code in SCRIPT_CODES.items()
               if block_coverage(data, tables, BLOCKS[name]) >= ENOUGH.get(name, ENOUGH_INDIC)]
    return dict(family=family, group=group, weight_class=weight, width=width,
                italic=bool(selection & 1 or mac_style & 2), size=len(data),
                coverage=block_coverage(data, tables, BLOCKS[script]), scripts=scripts)


# ---------------------------------------------------------------- the packages

def package_files(pkg):
    for name in (pkg + ".list", pkg + ":all.list", pkg + ":amd64.list"):
        path = DPKG_INFO + name
        if os.path.isfile(path):
            with open(path, encoding="utf-8") as f:
                return [line.strip() for line in f if line.strip()]
    return None


def dep5_paragraphs(text):
    paras, cur, key = [], {}, None
    for line in text.split("\n"):
        if not line.strip():
            if cur:
                paras.append(cur)
            cur, key = {}, None
        elif line[0] in " \t" and key:
            cur[key] += "\n" + line.strip()
        else:
            m = re.match(r"([A-Za-z-]+):\s*(.*)", line)
            if m:
                key = m.group(1).lower()
                cur[key] = m.group(2)
    if cur:
        paras.append(cur)
    return paras


# Packages whose copyright file is not machine-readable: the licence folder by hand.
LICENCE_BY_HAND = {"fonts-liberation": ("gpl", "GPL-2 with font exception")}


def licence_of(pkg, file_name, cache={}):
    """The licence folder and the licence's name for a font file, from the package's copyright
    file: the last Files paragraph that names it (the packaging's own files aside)."""
    if pkg in LICENCE_BY_HAND:
        return LICENCE_BY_HAND[pkg]
    if pkg not in cache:
        with open("/usr/share/doc/%s/copyright" % pkg, encoding="utf-8", errors="replace") as f:
            cache[pkg] = dep5_paragraphs(f.read())
    name = file_name.lower()
    found = None
    for p in cache[pkg]:
        for pattern in p.get("files", "").split():
            if pattern.startswith("debian/"):
                continue
            pattern = os.path.basename(pattern).lower()
            # A source file of the font ("mukti.sfd" for Mukti.ttf) names it too.
            if (pattern == "*" or fnmatch.fnmatch(name, pattern)
                    or fnmatch.fnmatch(os.path.splitext(name)[0], os.path.splitext(pattern)[0])):
                found = p.get("license", "").split("\n")[0].strip()
    if not found:
        fail("no licence for %s in /usr/share/doc/%s/copyright" % (file_name, pkg))
    low = found.lower()
    if "ofl" in low or "sil-1.1" in low:
        return "ofl", found
    if "vera" in low:
        return "vera", found
    if "apache" in low:
        return "apache", found
    if "gpl" in low:
        return "gpl", found
    fail("unknown licence %r for %s" % (found, file_name))


def category(rule_cat, file_name, group):
    if isinstance(rule_cat, str):
        return rule_cat
    if isinstance(rule_cat, dict):
        for pattern, cat in rule_cat.items():
            if fnmatch.fnmatchcase(file_name, pattern):
                return cat
        fail("no category for %s" % file_name)
    for word, cat in (("Mono", "Mono"), ("Display", "Display"), ("Serif", "Serif")):
        if word in group:
            return cat
    return "Sans"


def weight_name(weight_class):
    return WEIGHT_NAMES[min(900, max(100, int(round(weight_class / 100.0)) * 100))]


def collection():
    """The fonts, in install order, each with its package, source, licence, script, category,
    family, face and the web font that stands for it on the pages (when it has one)."""
    fonts, missing = [], []
    for r in RULES:
        files = []
        for pkg in r["pkgs"]:
            listed = package_files(pkg)
            if listed is None:
                missing.append(pkg)
                continue
            files += [(pkg, p) for p in listed if p.startswith(ROOT) and not os.path.islink(p)
                      and fnmatch.fnmatchcase(p[len(ROOT):], r["pattern"])
                      and os.path.basename(p) not in r["exclude"]]
        chosen = []
        for pkg, path in files:
            face = read_face(path, r["script"])
            if r["normal_width"] and face["width"] != 5:
                continue
            name = os.path.basename(path)
            enough = ENOUGH.get(r["script"], ENOUGH_INDIC)
            if face["coverage"] < enough and "Supplement" not in name:
                fail("%s has %d letters of %s, not a font of that script" % (path, face["coverage"], r["script"]))
            licence, licence_name = licence_of(pkg, name)
            face.update(package=pkg, source=path, file=name, script=r["script"],
                        licence=licence, licence_name=licence_name,
                        cat=category(r["cat"], name, face["group"]),
                        style="Italic" if face["italic"] else "Upright",
                        weight=weight_name(face["weight_class"]))
            chosen.append(face)
        if not chosen and not missing:
            fail("no font matches %s in %s" % (r["pattern"], " ".join(r["pkgs"])))
        # A family's faces together, upright before italic, from light to heavy.
        chosen.sort(key=lambda f: (f["group"], f["width"], f["italic"], f["weight_class"], f["file"]))
        fonts += chosen
    if missing:
        fail("font packages not installed: %s (run scripts/setup.sh)" % " ".join(sorted(set(missing))))

    for name in reversed(FIRST):
        at = [i for i, f in enumerate(fonts) if f["file"] == name]
        if not at:
            fail("the first font %s is not in the collection" % name)
        fonts.insert(0, fonts.pop(at[0]))

    seen, faces = {}, {}
    for f in fonts:
        if f["file"] in seen:
            fail("%s comes from both %s and %s" % (f["file"], seen[f["file"]], f["source"]))
        seen[f["file"]] = f["source"]
        face = (f["family"], f["weight_class"], f["italic"])
        if face in faces:
            fail("%s and %s are the same face of %s" % (faces[face], f["source"], f["family"]))
        faces[face] = f["source"]
        if not re.fullmatch(r"[A-Za-z0-9._-]+\.ttf", f["file"]):
            fail("unexpected file name %s" % f["file"])
    if len(fonts) > LIMIT:
        fail("%d fonts, more than %d" % (len(fonts), LIMIT))

    # The families of the pages: each family (and width) of a script, with its regular face (the
    # upright face nearest to weight 400) and its bold face (upright 700) as web fonts.
    families = []
    by_key = {}
    for f in fonts:
        key = (f["script"], f["group"], f["width"])
        if key not in by_key:
            by_key[key] = []
            families.append(key)
        by_key[key].append(f)
    number = 0
    for key in families:
        members = by_key[key]
        upright = [f for f in members if not f["italic"]] or members
        reg = min(upright, key=lambda f: (abs(f["weight_class"] - 400), f["weight_class"]))
        reg["regular"] = True
        if reg["coverage"] < ENOUGH.get(reg["script"], ENOUGH_INDIC):
            continue
        number += 1
        reg["web"] = "t%03d-400.woff2" % number
        bold = [f for f in upright if f["weight_class"] == 700 and f is not reg]
        entry = {"id": "f%03d" % number, "name": reg["family"], "cat": reg["cat"],
                 "reg": reg["web"], "w": 400, "scripts": reg["scripts"]}
        if bold:
            bold[0]["web"] = "t%03d-700.woff2" % number
            entry["bold"] = bold[0]["web"]
        reg["entry"] = entry
    return fonts


def catalogue_of(fonts):
    catalogue = {k: [] for k in CATALOGUE_ORDER}
    for f in fonts:
        if "entry" in f:
            for key in CATALOGUE_KEYS[f["script"]]:
                catalogue[key].append(f["entry"])
    return catalogue


def web_fonts_of(fonts):
    return {f["web"]: f["file"] for f in fonts if "web" in f}


def ui_css(fonts):
    by_family = {}
    for f in fonts:
        if "entry" in f:
            by_family.setdefault(f["entry"]["name"], f["entry"])
    out = ["/* The pages' interface text in every script, in the collection's fonts (made by\n"
           "   tools/build_fonts.py). Each face is fetched only for text in its range. */\n"]
    for script, family, ranges in UI_FACES:
        entry = by_family.get(family)
        if not entry:
            fail("the interface font %s for %s is not in the catalogue" % (family, script))
        for weight, key in ((400, "reg"), (700, "bold")):
            if key not in entry:
                fail("the interface font %s has no %s face" % (family, key))
            out.append('@font-face { font-family: "%s"; src: url("/fonts/%s") format("woff2"); '
                       "font-weight: %d; font-style: normal; font-display: swap; "
                       "unicode-range: %s; } /* %s */\n" % (UI_FAMILY, entry[key], weight, ranges, family))
    return "".join(out).encode("utf-8")


# ---------------------------------------------------------------- writing

def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = "%s.%d.tmp" % (path, os.getpid())
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def as_json(value):
    return (json.dumps(value, ensure_ascii=False, indent=1) + "\n").encode("utf-8")


def gz(data):
    return gzip.compress(data, compresslevel=9, mtime=0)


def same_file(a, b):
    try:
        return os.path.samefile(a, b)
    except OSError:
        return False


def place(src, dst):
    """dst becomes src's file: a hard link, or a copy where no link can be made."""
    if same_file(src, dst):
        return
    tmp = "%s.%d.tmp" % (dst, os.getpid())
    try:
        os.link(src, tmp)
    except OSError:
        shutil.copyfile(src, tmp)
    os.replace(tmp, dst)


def cached(cache, f):
    """The font's copy in the shared cache, copied again when the package's file changed (the
    note beside it says which file it was copied from)."""
    path = os.path.join(cache, f["file"])
    st = os.stat(f["source"])
    note = "%s %d %d\n" % (f["source"], st.st_size, st.st_mtime_ns)
    try:
        with open(path + ".from", encoding="utf-8") as fh:
            if fh.read() == note and os.path.getsize(path) == st.st_size:
                return path
    except OSError:
        pass
    tmp = "%s.%d.tmp" % (path, os.getpid())
    shutil.copyfile(f["source"], tmp)
    os.replace(tmp, path)
    write(path + ".from", note.encode("utf-8"))
    return path


def build(fontdir, gendir, cache):
    start = time.monotonic()
    fonts = collection()
    os.makedirs(cache, exist_ok=True)
    os.makedirs(fontdir, exist_ok=True)
    names = {f["file"] for f in fonts}
    # What an earlier collection left here would be packed with the program.
    for old in os.listdir(fontdir):
        if old.endswith((".ttf", ".aside", ".tmp")) and old not in names:
            os.remove(os.path.join(fontdir, old))
    now = time.time()
    for f in fonts:
        dst = os.path.join(fontdir, f["file"])
        place(cached(cache, f), dst)
        # The build tool judges the files by their time: they are as new as this run. (Nothing
        # is built from them, so the other trees' links, which share the time, lose nothing.)
        os.utime(dst, (now, now))

    lic = os.path.join(fontdir, "licences")
    os.makedirs(lic, exist_ok=True)
    keep, common = set(), set()
    for pkg in sorted({f["package"] for f in fonts}):
        with open("/usr/share/doc/%s/copyright" % pkg, "rb") as fh:
            text = fh.read()
        write(os.path.join(lic, pkg + ".txt"), text)
        keep.add(pkg + ".txt")
        common.update(re.findall(rb"/usr/share/common-licenses/([A-Za-z0-9.+-]+[A-Za-z0-9+])", text))
    for name in sorted(common):
        name = name.decode()
        src = "/usr/share/common-licenses/" + name
        if os.path.isfile(src):
            shutil.copyfile(src, os.path.join(lic, "common-%s.txt" % name))
            keep.add("common-%s.txt" % name)
    for old in os.listdir(lic):
        if old not in keep:
            os.remove(os.path.join(lic, old))
    write(os.path.join(fontdir, "sources.json"), as_json([
        dict(file=f["file"], family=f["family"], package=f["package"], source=f["source"],
             licence=f["licence"], licenceName=f["licence_name"], script=f["script"])
        for f in fonts]))

    write(os.path.join(gendir, "font-list.json"), as_json(
        ["%s/%s/%s" % (f["licence"], re.sub(r"[^a-z0-9]", "", f["group"].lower()), f["file"])
         for f in fonts]))
    write(os.path.join(gendir, "web-fonts.json"), as_json(web_fonts_of(fonts)))
    write(os.path.join(gendir, "fonts.json.z"), gz(as_json(catalogue_of(fonts))))
    write(os.path.join(gendir, "ui-fonts.css.z"), gz(ui_css(fonts)))
    size = sum(f["size"] for f in fonts)
    print("build_fonts: %d fonts, %d families on the pages, %.1f MB, %.2f s" % (
        len(fonts), sum(1 for f in fonts if "entry" in f), size / 1e6, time.monotonic() - start))


def compress(ttf, cache):
    """The WOFF2 file of one TrueType file, made once per distinct file content."""
    with open(ttf, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()[:32]
    out = os.path.join(cache, digest + ".woff2")
    if os.path.isfile(out):
        return out, False
    work = tempfile.mkdtemp(prefix="woff2-", dir=cache)
    try:
        shutil.copyfile(ttf, os.path.join(work, digest + ".ttf"))
        subprocess.run(["woff2_compress", os.path.join(work, digest + ".ttf")], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.replace(os.path.join(work, digest + ".woff2"), out)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return out, True


def webfonts(cache, outdir):
    start = time.monotonic()
    if not shutil.which("woff2_compress"):
        fail("woff2_compress is missing (Debian package woff2; run scripts/setup.sh)")
    fonts = collection()
    web = web_fonts_of(fonts)
    source = {f["file"]: f["source"] for f in fonts}
    os.makedirs(cache, exist_ok=True)
    os.makedirs(outdir, exist_ok=True)
    try:
        cores = len(os.sched_getaffinity(0))
    except AttributeError:
        cores = os.cpu_count() or 1
    made = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, min(cores, 8))) as pool:
        jobs = {name: pool.submit(compress, source[ttf], cache) for name, ttf in web.items()}
        for name, job in jobs.items():
            path, new = job.result()
            made += new
            # A copy of its own: the programs' embedded media are rebuilt from its time, which a
            # link would share with every other build tree.
            dst = os.path.join(outdir, name)
            tmp = "%s.%d.tmp" % (dst, os.getpid())
            shutil.copyfile(path, tmp)
            os.replace(tmp, dst)
    for old in os.listdir(outdir):
        if old.endswith(".woff2") and old not in web:
            os.remove(os.path.join(outdir, old))
    size = sum(os.path.getsize(os.path.join(outdir, n)) for n in web)
    print("build_fonts: %d web fonts (%d made now, %d from the cache), %.1f MB, %.1f s" % (
        len(web), made, len(web) - made, size / 1e6, time.monotonic() - start))


def main():
    args = sys.argv[1:]
    if args == ["--list"]:
        print(";".join(f["file"] for f in collection()), end="")
        return 0
    if args == ["--webfont-list"]:
        print(";".join(web_fonts_of(collection())), end="")
        return 0
    if args == ["--table"]:
        keys = ("file", "source", "package", "script", "style", "weight", "cat", "family",
                "width", "licence")
        print(json.dumps([dict({k: f[k] for k in keys}, regular=bool(f.get("regular")))
                          for f in collection()], ensure_ascii=False, indent=1))
        return 0
    if len(args) == 3 and args[0] == "--webfonts":
        webfonts(args[1], args[2])
        return 0
    if len(args) == 4 and args[2] == "--cache":
        build(args[0], args[1], args[3])
        return 0
    if len(args) == 2 and not args[0].startswith("--"):
        build(args[0], args[1], DEFAULT_CACHE)
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
