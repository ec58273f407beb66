#!/usr/bin/env python3
"""Builds the font collection delivered beside the program from Debian's font packages.

Usage: build_fonts.py FONTDIR GENDIR
       build_fonts.py --list        (the file names written to FONTDIR, separated by semicolons)
       build_fonts.py --table       (the collection as JSON: for each font its file, source path,
                                     script, style, weight and category; other build tools, such
                                     as the pen pad's template renderer, read the fonts through it)

FONTDIR (the "fonts" folder beside the executables) receives every font of the table below under
its collection name, the packages' copyright files under licences/, and sources.json, which says
for each file where it came from, under which licence and which family name the font carries.
GENDIR receives what the program carries inside:
  font-list.json   the installer's list: "licence/family/file" for every font, in table order
  web-fonts.json   web font name ("t001-400.woff2") -> the font file it stands for
  fonts.json.z     the pages' font catalogue (gzip), by script code, each entry named by the
                   family name the font itself carries
Only TrueType fonts are taken; a file that is missing means its package is not installed
(scripts/packages-fonts.txt lists them; scripts/setup.sh installs them).
"""
import gzip
import json
import os
import shutil
import struct
import sys

sys.dont_write_bytecode = True

# One row per font: package, file in the package, licence folder, family folder, script, style,
# weight, catalogue category. Collection names are QOLU + script + style + number + "-" + weight,
# numbered per script and style in table order. The first three rows decide whether the fonts
# are available at all, so they are fonts that every delivery holds.
TT = "/usr/share/fonts/truetype/"
FONTS = [
    ("fonts-lohit-knda", TT + "lohit-kannada/Lohit-Kannada.ttf", "ofl", "lohitkannada", "Kannada", "Plain", "Regular", "Sans"),
    ("fonts-gubbi", TT + "Gubbi/Gubbi.ttf", "gpl", "gubbi", "Kannada", "Book", "Regular", "Sans"),
    ("fonts-navilu", TT + "Navilu/Navilu.ttf", "ofl", "navilu", "Kannada", "Hand", "Regular", "Cursive"),
    ("fonts-lohit-taml", TT + "lohit-tamil/Lohit-Tamil.ttf", "ofl", "lohittamil", "Tamil", "Plain", "Regular", "Sans"),
    ("fonts-samyak-taml", TT + "samyak-fonts/Samyak-Tamil.ttf", "gpl", "samyaktamil", "Tamil", "Book", "Regular", "Sans"),
    ("fonts-lohit-telu", TT + "lohit-telugu/Lohit-Telugu.ttf", "ofl", "lohittelugu", "Telugu", "Plain", "Regular", "Sans"),
    ("fonts-lohit-mlym", TT + "lohit-malayalam/Lohit-Malayalam.ttf", "ofl", "lohitmalayalam", "Malayalam", "Plain", "Regular", "Sans"),
    ("fonts-samyak-mlym", TT + "samyak-fonts/Samyak-Malayalam.ttf", "gpl", "samyakmalayalam", "Malayalam", "Book", "Regular", "Sans"),
    ("fonts-lohit-deva", TT + "lohit-devanagari/Lohit-Devanagari.ttf", "ofl", "lohitdevanagari", "Devanagari", "Plain", "Regular", "Sans"),
    ("fonts-samyak-deva", TT + "samyak/Samyak-Devanagari.ttf", "gpl", "samyakdevanagari", "Devanagari", "Book", "Regular", "Sans"),
    ("fonts-lohit-beng-bengali", TT + "lohit-bengali/Lohit-Bengali.ttf", "ofl", "lohitbengali", "Bengali", "Plain", "Regular", "Sans"),
    ("fonts-lohit-gujr", TT + "lohit-gujarati/Lohit-Gujarati.ttf", "ofl", "lohitgujarati", "Gujarati", "Plain", "Regular", "Sans"),
    ("fonts-samyak-gujr", TT + "samyak-fonts/Samyak-Gujarati.ttf", "gpl", "samyakgujarati", "Gujarati", "Book", "Regular", "Sans"),
    ("fonts-lohit-guru", TT + "lohit-punjabi/Lohit-Gurmukhi.ttf", "ofl", "lohitgurmukhi", "Gurmukhi", "Plain", "Regular", "Sans"),
    ("fonts-lohit-orya", TT + "lohit-oriya/Lohit-Odia.ttf", "ofl", "lohitodia", "Odia", "Plain", "Regular", "Sans"),
    ("fonts-samyak-orya", TT + "samyak-fonts/Samyak-Oriya.ttf", "gpl", "samyakodia", "Odia", "Book", "Regular", "Sans"),
    ("fonts-dejavu-core", TT + "dejavu/DejaVuSans.ttf", "vera", "dejavusans", "Latin", "Sans", "Regular", "Sans"),
    ("fonts-dejavu-core", TT + "dejavu/DejaVuSans-Bold.ttf", "vera", "dejavusans", "Latin", "Sans", "Bold", "Sans"),
    ("fonts-dejavu-core", TT + "dejavu/DejaVuSerif.ttf", "vera", "dejavuserif", "Latin", "Serif", "Regular", "Serif"),
    ("fonts-dejavu-core", TT + "dejavu/DejaVuSerif-Bold.ttf", "vera", "dejavuserif", "Latin", "Serif", "Bold", "Serif"),
    ("fonts-dejavu-core", TT + "dejavu/DejaVuSansMono.ttf", "vera", "dejavusansmono", "Latin", "Mono", "Regular", "Mono"),
    ("fonts-dejavu-core", TT + "dejavu/DejaVuSansMono-Bold.ttf", "vera", "dejavusansmono", "Latin", "Mono", "Bold", "Mono"),
]

# The pages' catalogue keys by script; Devanagari serves Hindi, Marathi and Nepali.
CATALOGUE_KEYS = {
    "Kannada": ["kn"], "Tamil": ["ta"], "Telugu": ["te"], "Malayalam": ["ml"],
    "Devanagari": ["hi", "mr", "ne"], "Bengali": ["bn"], "Gujarati": ["gu"], "Gurmukhi": ["pa"],
    "Odia": ["or"], "Latin": ["latin"],
}
CATALOGUE_ORDER = ["kn", "ta", "te", "ml", "hi", "bn", "gu", "pa", "or", "latin", "mr", "ne"]
WEIGHTS = {"Regular": 400, "Bold": 700}


def collection():
    """The table with each row's collection family (QOLU + script + style + number) and file."""
    numbers, families, out = {}, {}, []
    for row in FONTS:
        pkg, src, lic, folder, script, style, weight, cat = row
        key = (script, style, folder)
        if key not in families:
            n = numbers.get((script, style), 0) + 1
            numbers[(script, style)] = n
            families[key] = "QOLU%s%s%02d" % (script, style, n)
        family = families[key]
        out.append(dict(package=pkg, source=src, licence=lic, folder=folder, script=script,
                        style=style, weight=weight, cat=cat, family=family,
                        file="%s-%s.ttf" % (family, weight)))
    return out


def family_name(path):
    """The font's own family name (name ID 1, Windows Unicode entry first); checks TrueType."""
    with open(path, "rb") as f:
        data = f.read()
    version, count = struct.unpack(">IH", data[:6])
    if version not in (0x00010000, 0x74727565):  # TrueType outlines only, no CFF
        sys.exit("build_fonts: %s is not a TrueType font" % path)
    for i in range(count):
        tag, _, offset, _ = struct.unpack(">4sIII", data[12 + 16 * i:28 + 16 * i])
        if tag != b"name":
            continue
        _, n, strings = struct.unpack(">HHH", data[offset:offset + 6])
        found = {}
        for j in range(n):
            pid, eid, lang, nid, length, off = struct.unpack(
                ">HHHHHH", data[offset + 6 + 12 * j:offset + 18 + 12 * j])
            if nid != 1:
                continue
            raw = data[offset + strings + off:offset + strings + off + length]
            if pid == 3 and eid in (0, 1):
                found.setdefault(0 if lang == 0x409 else 1, raw.decode("utf-16-be"))
            elif pid == 1 and eid == 0:
                found.setdefault(2, raw.decode("latin-1"))
        if found:
            return found[min(found)]
    sys.exit("build_fonts: %s has no family name" % path)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def as_json(value):
    return (json.dumps(value, ensure_ascii=False, indent=1) + "\n").encode("utf-8")


def main():
    fonts = collection()
    if sys.argv[1:] == ["--list"]:
        print(";".join(f["file"] for f in fonts), end="")
        return 0
    if sys.argv[1:] == ["--table"]:
        keys = ("file", "source", "package", "script", "style", "weight", "cat")
        print(json.dumps([{k: f[k] for k in keys} for f in fonts], ensure_ascii=False, indent=1))
        return 0
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    fontdir, gendir = sys.argv[1], sys.argv[2]
    missing = sorted({f["package"] for f in fonts if not os.path.isfile(f["source"])})
    if missing:
        sys.exit("build_fonts: font packages not installed: %s (run scripts/setup.sh)" % " ".join(missing))

    sources = []
    os.makedirs(fontdir, exist_ok=True)
    for f in fonts:
        shutil.copyfile(f["source"], os.path.join(fontdir, f["file"]))
        f["name"] = family_name(f["source"])
        sources.append(dict(file=f["file"], family=f["name"], package=f["package"],
                            source=f["source"], licence=f["licence"]))
    os.makedirs(os.path.join(fontdir, "licences"), exist_ok=True)
    for pkg in sorted({f["package"] for f in fonts}):
        shutil.copyfile("/usr/share/doc/%s/copyright" % pkg, os.path.join(fontdir, "licences", pkg + ".txt"))
    write(os.path.join(fontdir, "sources.json"), as_json(sources))

    write(os.path.join(gendir, "font-list.json"),
          as_json(["%s/%s/%s" % (f["licence"], f["folder"], f["file"]) for f in fonts]))

    # One web font number per collection family, one face per weight.
    web, catalogue, ids = {}, {k: [] for k in CATALOGUE_ORDER}, {}
    for f in fonts:
        if f["family"] not in ids:
            ids[f["family"]] = len(ids) + 1
        woff = "t%03d-%d.woff2" % (ids[f["family"]], WEIGHTS[f["weight"]])
        web[woff] = f["file"]
    for family, n in ids.items():
        faces = {f["weight"]: f for f in fonts if f["family"] == family}
        first = next(iter(faces.values()))
        # The name shown is the one the word processors list once the font is installed.
        entry = {"id": "f%03d" % n, "name": first["name"],
                 "cat": first["cat"], "reg": "t%03d-400.woff2" % n, "w": 400}
        if "Bold" in faces:
            entry["bold"] = "t%03d-700.woff2" % n
        for key in CATALOGUE_KEYS[first["script"]]:
            catalogue[key].append(entry)
    write(os.path.join(gendir, "web-fonts.json"), as_json(web))
    write(os.path.join(gendir, "fonts.json.z"), gzip.compress(as_json(catalogue), compresslevel=9, mtime=0))
    return 0


if __name__ == "__main__":
    sys.exit(main())
