#!/usr/bin/env python3
"""Word frequencies of the Indic languages, counted in running text that Debian packages carry.

Usage: word_freq.py LANG            (prints "word<TAB>count" lines, commonest first)
       word_freq.py --tokens LANG    (the total number of words counted, and the sources)

The text is the translated user interface of LibreOffice (libreoffice-l10n-<code>: its message
catalogs under program/resource/<code>/ and its translated configuration under share/), which
is sentences and labels written by the translators of each language. For Punjabi, whose pack is
among the smallest, also Firefox's and Thunderbird's language packs (firefox-esr-l10n-pa-in,
thunderbird-l10n-pa-in: their .ftl, .properties and .dtd files), which scripts/langpacks.sh
fetches into build/thirdparty/langpacks/. Every run of the
language's script is a word; the counts are of the words in the form the dictionaries keep
(dict_clean), so that a count can be matched to a list entry.
"""
import collections
import glob
import io
import os
import re
import struct
import sys
import zipfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dict_clean  # noqa: E402

# The language pack's name where it is not the language code.
PACKAGE_CODE = {"pa": "pa-IN"}
# Its folder of message catalogs, where the name differs again.
RESOURCE_CODE = {"pa": "pa_IN"}
ROOT = "/usr/lib/libreoffice"
# The further language packs, by language.
LANGPACKS = {"pa": ["firefox-esr-l10n-pa-in", "thunderbird-l10n-pa-in"]}
LANGPACK_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build", "thirdparty",
                            "langpacks")


class FreqError(Exception):
    pass


def package(lang):
    return "libreoffice-l10n-" + PACKAGE_CODE.get(lang, lang).lower()


def source_files(lang):
    code = PACKAGE_CODE.get(lang, lang)
    res = RESOURCE_CODE.get(lang, code)
    files = sorted(glob.glob(f"{ROOT}/program/resource/{res}/LC_MESSAGES/*.mo"))
    files += sorted(glob.glob(f"{ROOT}/share/.registry/*{code}.xcd"))
    files += sorted(glob.glob(f"{ROOT}/share/.registry/res/*_{code}.xcd"))
    if not files:
        raise FreqError(f"no LibreOffice translation for {lang}: install {package(lang)}"
                        " (scripts/setup.sh does)")
    for name in LANGPACKS.get(lang, []):
        path = os.path.join(LANGPACK_DIR, name + ".xpi")
        if not os.path.exists(path):
            raise FreqError(f"no {name} language pack: run scripts/langpacks.sh (scripts/setup.sh does)")
        files.append(path)
    return files


def mo_strings(data):
    """The translated strings of a GNU message catalog."""
    if len(data) < 20:
        return []
    for order in ("<", ">"):
        magic, _, n, _, trans = struct.unpack(order + "5I", data[:20])
        if magic == 0x950412DE:
            break
    else:
        return []
    out = []
    for k in range(n):
        length, offset = struct.unpack(order + "2I", data[trans + 8 * k: trans + 8 * k + 8])
        out.extend(data[offset: offset + length].decode("utf-8", "replace").split("\0"))
    return out


def texts(path):
    with open(path, "rb") as f:
        data = f.read()
    if path.endswith(".mo"):
        return mo_strings(data)
    if path.endswith(".xpi"):
        # A zip of the program's translated strings; the keys beside them are ASCII.
        with zipfile.ZipFile(io.BytesIO(data)) as z:
            return [z.read(i).decode("utf-8", "replace") for i in z.infolist()
                    if i.filename.endswith((".ftl", ".properties", ".dtd"))]
    return [data.decode("utf-8", "replace")]


def count(lang):
    base = dict_clean.INDIC_BLOCK[lang]
    # A word: letters and marks of the block, with the joiners that some words need.
    word = re.compile("[%s-%s\u200c\u200d]+" % (chr(base), chr(base + 0x7F)))
    digits = re.compile("[%s-%s]" % (chr(base + 0x66), chr(base + 0x6F)))
    counts = collections.Counter()
    for path in source_files(lang):
        for t in texts(path):
            # Mnemonic marks (~) and tags never belong to a word.
            t = t.replace("~", "")
            for raw in word.findall(t):
                for piece in digits.split(raw):
                    for w in dict_clean.clean(piece, lang):
                        counts[w] += 1
    return counts


def main(argv):
    if len(argv) == 3 and argv[1] == "--tokens":
        c = count(argv[2])
        srcs = " and ".join([package(argv[2])] + LANGPACKS.get(argv[2], []))
        print(f"{argv[2]}: {sum(c.values())} words, {len(c)} distinct, from {srcs}")
        return 0
    if len(argv) != 2 or argv[1] not in dict_clean.INDIC_BLOCK:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    for w, n in sorted(count(argv[1]).items(), key=lambda x: (-x[1], x[0])):
        print(f"{w}\t{n}")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except FreqError as e:
        print(f"word_freq: {e}", file=sys.stderr)
        sys.exit(1)
