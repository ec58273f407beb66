#!/usr/bin/python3
"""Writes the test documents of the document converter with tools other than QOLU.

    make_docs.py OUTDIR [--cli QOLU_CLI] [--no-office]

python-docx writes the .docx files; LibreOffice (headless, a private profile, one start for all
files) turns them into .odt and turns each .odt back into a .docx of its own making. The legacy
text comes from QOLU's own encoder (`qolu-cli legacy --to legacy`) on fixed sentences and on
words drawn with a fixed seed from the build's word lists. The output is the same on every run
as far as the tools allow: python-docx's parts and the zip entries' dates are fixed; the files
LibreOffice writes carry its own dates.

Files written (a manifest.json lists them with their kind and direction):
    legacy.docx        legacy Kannada and Devanagari runs mixed with English (toUnicode input)
    legacy.odt         the same, by LibreOffice
    legacy-lo.docx     legacy.odt saved back as .docx by LibreOffice
    unicode.docx       Unicode Kannada and Devanagari runs mixed with English (toLegacy input)
    unicode.odt, unicode-lo.docx   likewise
"""
import argparse
import datetime
import io
import json
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib
from xml.sax.saxutils import escape

import docx
from docx.opc.constants import RELATIONSHIP_TYPE as RT
from docx.opc.packuri import PackURI
from docx.opc.part import Part
from docx.oxml import OxmlElement
from docx.oxml.ns import qn
from docx.enum.style import WD_STYLE_TYPE
from docx.shared import Pt

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

LEGACY_FONT = {"kn": "Test Kannada Legacy", "dev": "Test Devanagari Legacy"}
UNICODE_FONT = {"kn": "Noto Sans Kannada", "dev": "Noto Sans Devanagari"}
# Ordinary fonts: the Kannada and the Devanagari runs in them only the guess can find. The first
# carries a run of each script (and English), the second one more Devanagari run.
ORDINARY_FONT = "Times New Roman"
ORDINARY_FONT_DEV = "Arial"
FIXED_DATE = datetime.datetime(2024, 1, 2, 3, 4, 5)
SEED = 19
WORDS_PER_LIST = 24

# Fixed sentences, written for these tests.
SENTENCES = {
    "kn": [
        "ಕನ್ನಡ ನಾಡು ನುಡಿ",
        "ನಮಸ್ಕಾರ ಗೆಳೆಯರೇ",
        "ಬೆಂಗಳೂರು ನಗರದಲ್ಲಿ ಇಂದು ಮಳೆ ಬಂದಿದೆ",
        "ಶಾಲೆಯ ಮಕ್ಕಳು ಆಟವಾಡುತ್ತಿದ್ದಾರೆ",
        "ಪುಸ್ತಕ ಪ್ರಕಟಣೆ ಸರ್ಕಾರ ಕ್ಷೇತ್ರ",
        "ಜಿಲ್ಲಾ ಕಚೇರಿಯ ವಾರ್ಷಿಕ ವರದಿ",
        "ರೈತರು ಹೊಲದಲ್ಲಿ ಕೆಲಸ ಮಾಡುತ್ತಾರೆ",
        "ಕೃಷಿ ಇಲಾಖೆಯ ಸೂಚನೆಗಳು",
    ],
    "dev": [
        "नमस्ते दुनिया",
        "भारत एक विशाल देश है",
        "महाराष्ट्र राज्य की राजधानी मुंबई है",
        "मराठी भाषा आमची मायबोली आहे",
        "शाळेतील मुले मैदानात खेळत आहेत",
        "प्रकाशन विभाग का वार्षिक प्रतिवेदन",
        "श्रीमान क्षत्रिय कृषि विद्यालय",
        "किसान खेतों में काम करते हैं",
    ],
}
# The word word lists behind each script's sample.
WORDLISTS = {"kn": ["kn.txt"], "dev": ["hi.txt", "mr.txt"]}
# A word the body splits across a plain and a bold run of the same legacy font.
SPLIT_WORD = {"kn": "ಬೆಂಗಳೂರು", "dev": "प्रकाशित"}

ENGLISH = [
    "The district office publishes its annual report.",
    "Figures are in thousands of rupees.",
    "Approved by the committee on 12 March.",
]


def cli_legacy(cli, scr, to, lines):
    """Converts each line with qolu-cli legacy (one process for all lines)."""
    data = "\n".join(lines) + "\n"
    out = subprocess.run([cli, "legacy", "--script", scr, "--to", to], input=data.encode("utf-8"),
                         capture_output=True, check=True).stdout.decode("utf-8")
    got = out.split("\n")
    if got and got[-1] == "":
        got.pop()
    if len(got) != len(lines):
        sys.exit("make_docs: qolu-cli legacy gave %d lines for %d" % (len(got), len(lines)))
    return got


def is_legacy_form(s):
    """Whether s is all legacy glyphs: U+0020..U+00FF, or the Windows-1252 characters of 0x80..0x9F."""
    def glyph(c):
        if 0x20 <= ord(c) <= 0xFF:
            return True
        try:
            return 0x80 <= c.encode("cp1252")[0] <= 0x9F
        except UnicodeEncodeError:
            return False
    return all(glyph(c) for c in s)


def sample_words(cli, scr):
    """Words from the build's word lists (fixed seed) that encode to legacy glyphs and back."""
    pool = []
    for name in WORDLISTS[scr]:
        path = os.path.join(ROOT, "build", "wordlists", name)
        if not os.path.exists(path):
            print("make_docs: %s is missing; the sample of %s words is left out" % (path, scr), file=sys.stderr)
            continue
        with open(path, encoding="utf-8") as f:
            words = sorted({w.strip() for w in f if 3 <= len(w.strip()) <= 12})
        pool += random.Random(SEED).sample(words, min(len(words), 4 * WORDS_PER_LIST))
    if not pool:
        return []
    leg = cli_legacy(cli, scr, "legacy", pool)
    back = cli_legacy(cli, scr, "unicode", leg)
    keep = [w for w, l, b in zip(pool, leg, back) if b == w and is_legacy_form(l)]
    return keep[:WORDS_PER_LIST * len(WORDLISTS[scr])]


def make_png(w=48, h=32):
    """A small RGB gradient as PNG bytes."""
    rows = b"".join(b"\x00" + bytes(v for x in range(w) for v in (x * 5 % 256, y * 8 % 256, 128)) for y in range(h))

    def chunk(tag, body):
        return struct.pack(">I", len(body)) + tag + body + struct.pack(">I", zlib.crc32(tag + body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def set_font(run, name, complex_too=False):
    """The font of a run or a style."""
    run.font.name = name
    if complex_too:
        run.element.get_or_add_rPr().get_or_add_rFonts().set(qn("w:cs"), name)


def add(par, text, font=None, bold=False, italic=False, size=None, complex_too=False):
    run = par.add_run(text)
    if font:
        set_font(run, font, complex_too)
    if bold:
        run.bold = True
    if italic:
        run.italic = True
    if size:
        run.font.size = Pt(size)
    return run


def add_footnote(doc, par, text, font, complex_too=False):
    """A real footnote (word/footnotes.xml) with text in font, referenced from par."""
    w = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
    cs = ' w:cs="%s"' % escape(font) if complex_too else ""
    xml = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
           '<w:footnotes xmlns:w="%s">'
           '<w:footnote w:type="separator" w:id="-1"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>'
           '<w:footnote w:type="continuationSeparator" w:id="0"><w:p><w:r><w:continuationSeparator/></w:r></w:p></w:footnote>'
           '<w:footnote w:id="1"><w:p><w:r><w:rPr><w:vertAlign w:val="superscript"/></w:rPr><w:footnoteRef/></w:r>'
           '<w:r><w:t xml:space="preserve"> </w:t></w:r>'
           '<w:r><w:rPr><w:rFonts w:ascii="%s" w:hAnsi="%s"%s/></w:rPr><w:t xml:space="preserve">%s</w:t></w:r>'
           '</w:p></w:footnote></w:footnotes>') % (w, escape(font), escape(font), cs, escape(text))
    part = Part(PackURI("/word/footnotes.xml"),
                "application/vnd.openxmlformats-officedocument.wordprocessingml.footnotes+xml",
                xml.encode("utf-8"), doc.part.package)
    doc.part.relate_to(part, RT.FOOTNOTES)
    run = par.add_run()
    rpr = run._element.get_or_add_rPr()
    va = OxmlElement("w:vertAlign")
    va.set(qn("w:val"), "superscript")
    rpr.append(va)
    ref = OxmlElement("w:footnoteReference")
    ref.set(qn("w:id"), "1")
    run._element.append(ref)


def add_link(par, url, text, font, complex_too=False):
    """A hyperlink whose text is one run in font."""
    h = OxmlElement("w:hyperlink")
    h.set(qn("r:id"), par.part.relate_to(url, RT.HYPERLINK, is_external=True))
    run = OxmlElement("w:r")
    rpr = OxmlElement("w:rPr")
    rf = OxmlElement("w:rFonts")
    for slot in ("w:ascii", "w:hAnsi") + (("w:cs",) if complex_too else ()):
        rf.set(qn(slot), font)
    rpr.append(rf)
    u = OxmlElement("w:u")
    u.set(qn("w:val"), "single")
    rpr.append(u)
    run.append(rpr)
    t = OxmlElement("w:t")
    t.text = text
    run.append(t)
    h.append(run)
    par._p.append(h)


def build(texts, fonts, unicode_side):
    """One document. texts[scr] is a dict of named pieces of text in the document's encoding;
    fonts[scr] the font of its script's runs (None: a run with no font of its own)."""
    cx = unicode_side  # Unicode Kannada and Devanagari are complex script text: Word names w:cs
    doc = docx.Document()
    cp = doc.core_properties
    cp.author, cp.last_modified_by, cp.title = "QOLU tests", "QOLU tests", "Document converter test"
    cp.created = cp.modified = FIXED_DATE
    cp.revision = 1
    kn, dev = texts["kn"], texts["dev"]
    fk, fd = fonts["kn"], fonts["dev"]

    sec = doc.sections[0]
    add(sec.header.paragraphs[0], "Header: ")
    add(sec.header.paragraphs[0], kn["header"], fk, complex_too=cx)
    fp = sec.footer.paragraphs[0]
    add(fp, dev["footer"], fd, complex_too=cx)
    add(fp, " | page footer", italic=True)

    h = doc.add_heading(level=1)
    add(h, kn["title"], fk, complex_too=cx)

    p = doc.add_paragraph()
    add(p, ENGLISH[0] + " ")
    add(p, kn["s0"], fk, complex_too=cx)
    add(p, " and ")
    add(p, kn["s1"], fk, bold=True, complex_too=cx)
    add(p, " bold English", bold=True)
    add(p, " then ")
    add(p, kn["s2"], fk, italic=True, complex_too=cx)
    add(p, ".")

    # The same word in two runs of one font, the second bold.
    p = doc.add_paragraph()
    add(p, "Split word: ")
    add(p, kn["split_a"], fk, complex_too=cx)
    add(p, kn["split_b"], fk, bold=True, complex_too=cx)
    add(p, " ")
    add(p, dev["split_a"], fd, complex_too=cx)
    add(p, dev["split_b"], fd, bold=True, complex_too=cx)
    add(p, " end.", italic=True)

    p = doc.add_paragraph()
    add(p, dev["s0"], fd, complex_too=cx)
    add(p, " — ")
    add(p, dev["s1"], fd, bold=True, italic=True, complex_too=cx)
    add(p, " " + ENGLISH[1], ORDINARY_FONT)
    add_footnote(doc, p, kn["footnote"], fk, complex_too=cx)

    p = doc.add_paragraph()
    add(p, "Link: ")
    add_link(p, "https://example.invalid/report", kn["link"], fk, complex_too=cx)

    t = doc.add_table(rows=3, cols=3)
    t.style = "Table Grid"
    cells = [
        ("Item", None, False), (kn["cell0"], fk, False), (dev["cell0"], fd, False),
        ("2023", None, True), (kn["cell1"], fk, True), (dev["cell1"], fd, False),
        ("Total", None, False), (kn["cell2"], fk, False), (dev["cell2"], fd, True),
    ]
    for i, (text, font, bold) in enumerate(cells):
        add(t.cell(i // 3, i % 3).paragraphs[0], text, font, bold=bold, complex_too=cx and font is not None)

    doc.add_picture(io.BytesIO(make_png()))
    cap = doc.add_paragraph()
    add(cap, "Figure 1: ", italic=True)
    add(cap, dev["caption"], fd, italic=True, complex_too=cx)

    # Text in an ordinary font: only the guess can tell it is in the legacy encoding.
    # (a paragraph each: LibreOffice joins neighbouring runs of the same font and properties)
    add(doc.add_paragraph(), ENGLISH[2], ORDINARY_FONT)
    p = doc.add_paragraph()
    add(p, kn["ordinary"], ORDINARY_FONT)
    # The Devanagari run in the font that carried the Kannada one: each run's own text decides.
    p = doc.add_paragraph()
    add(p, dev["ordinary"], ORDINARY_FONT)
    p = doc.add_paragraph()
    add(p, dev["ordinary_other"], ORDINARY_FONT_DEV)
    if unicode_side:
        # Unicode text in a run with no font of its own.
        add(doc.add_paragraph(), kn["s0"])
        add(doc.add_paragraph(), dev["s0"])

    for scr, font in (("kn", fk), ("dev", fd)):
        p = doc.add_paragraph()
        add(p, "Words: ")
        add(p, texts[scr]["words"], font, complex_too=cx)

    # Runs whose font comes from a style: a paragraph style and a character style.
    ps = doc.styles.add_style("Script Body", WD_STYLE_TYPE.PARAGRAPH)
    ps.base_style = doc.styles["Normal"]
    set_font(ps, fk, cx)
    cs = doc.styles.add_style("Script Char", WD_STYLE_TYPE.CHARACTER)
    set_font(cs, fd, cx)
    p = doc.add_paragraph(style="Script Body")
    add(p, kn["styled"] + " ")
    add(p, kn["styled_bold"], bold=True)
    p = doc.add_paragraph()
    add(p, "Styled: ")
    p.add_run(dev["styled"], style="Script Char")

    # A paragraph set like a note at the foot of the page.
    p = doc.add_paragraph()
    add(p, "1", size=8).font.superscript = True
    add(p, " Note: ", size=8)
    add(p, dev["note"], fd, size=8, complex_too=cx)
    return doc


def pieces(scr, words):
    s = SENTENCES[scr]
    w = SPLIT_WORD[scr]
    return {
        "header": s[5], "footer": s[6], "title": s[0], "s0": s[1], "s1": s[2], "s2": s[3],
        "split": w, "cell0": s[4].split()[0], "cell1": s[4].split()[1], "cell2": s[7],
        "caption": s[7], "footnote": s[6], "link": s[5],
        "styled": s[1], "styled_bold": s[7], "note": s[3], "ordinary": s[2] + " " + s[3],
        "ordinary_other": s[4] + " " + s[5],
        "words": " ".join(words) if words else s[4],
    }


def split_point(cli, scr, to, word):
    """Where to split word in two runs so that converting the halves apart gives another text than
    converting the whole: the middle of a syllable, which only a converter joining the runs gets
    right. The position nearest the middle."""
    n = len(word)
    cuts = sorted(range(1, n), key=lambda i: (abs(2 * i - n), i))
    halves = [h for i in cuts for h in (word[:i], word[i:])]
    conv = cli_legacy(cli, scr, to, [word] + halves)
    for k, i in enumerate(cuts):
        if conv[1 + 2 * k] + conv[2 + 2 * k] != conv[0]:
            return i
    sys.exit("make_docs: no split of the %s word converts apart differently" % scr)


def to_legacy(cli, scr, p):
    keys = sorted(p)
    out = dict(zip(keys, cli_legacy(cli, scr, "legacy", [p[k] for k in keys])))
    whole = out.pop("split")
    i = split_point(cli, scr, "unicode", whole)
    out["split_a"], out["split_b"] = whole[:i], whole[i:]
    return out


def split_unicode(cli, scr, p):
    out = dict(p)
    w = out.pop("split")
    i = split_point(cli, scr, "legacy", w)
    out["split_a"], out["split_b"] = w[:i], w[i:]
    return out


def save_fixed(doc, path):
    """Saves doc with fixed zip dates, so the bytes are the same on every run."""
    buf = io.BytesIO()
    doc.save(buf)
    src = zipfile.ZipFile(io.BytesIO(buf.getvalue()))
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as dst:
        for info in src.infolist():
            zi = zipfile.ZipInfo(info.filename, FIXED_DATE.timetuple()[:6])
            zi.compress_type = zipfile.ZIP_DEFLATED
            zi.external_attr = 0o644 << 16
            dst.writestr(zi, src.read(info.filename))


def soffice(args, profile):
    exe = shutil.which("soffice") or shutil.which("libreoffice")
    if not exe:
        sys.exit("make_docs: LibreOffice (soffice) is not installed")
    cmd = [exe, "--headless", "--norestore", "--nologo", "-env:UserInstallation=file://" + profile] + args
    r = subprocess.run(cmd, capture_output=True, timeout=300)
    if r.returncode != 0:
        sys.exit("make_docs: soffice failed (%d): %s" % (r.returncode, r.stderr.decode(errors="replace")))


def office_copies(outdir, names):
    """legacy.docx -> legacy.odt -> legacy-lo.docx, for each name; one LibreOffice start a step."""
    with tempfile.TemporaryDirectory(prefix="qolu-doc-lo-") as tmp:
        profile = os.path.join(tmp, "profile")
        soffice(["--convert-to", "odt", "--outdir", outdir] + [os.path.join(outdir, n + ".docx") for n in names], profile)
        back = os.path.join(tmp, "back")
        soffice(["--convert-to", "docx:MS Word 2007 XML", "--outdir", back] + [os.path.join(outdir, n + ".odt") for n in names], profile)
        for n in names:
            src = os.path.join(outdir, n + ".odt")
            if not os.path.exists(src):
                sys.exit("make_docs: LibreOffice wrote no %s" % src)
            shutil.move(os.path.join(back, n + ".docx"), os.path.join(outdir, n + "-lo.docx"))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("outdir")
    ap.add_argument("--cli", default=os.environ.get("QOLU_CLI", os.path.join(ROOT, "build", "linux", "qolu-cli")))
    ap.add_argument("--no-office", action="store_true", help="write the python-docx files only")
    a = ap.parse_args()
    os.makedirs(a.outdir, exist_ok=True)

    uni = {scr: pieces(scr, sample_words(a.cli, scr)) for scr in ("kn", "dev")}
    leg = {scr: to_legacy(a.cli, scr, uni[scr]) for scr in ("kn", "dev")}
    save_fixed(build(leg, LEGACY_FONT, False), os.path.join(a.outdir, "legacy.docx"))
    save_fixed(build({s: split_unicode(a.cli, s, uni[s]) for s in uni}, UNICODE_FONT, True),
               os.path.join(a.outdir, "unicode.docx"))
    files = {"legacy.docx": ["docx", "unicode"], "unicode.docx": ["docx", "legacy"]}
    if not a.no_office:
        office_copies(a.outdir, ["legacy", "unicode"])
        files.update({"legacy.odt": ["odt", "unicode"], "legacy-lo.docx": ["docx", "unicode"],
                      "unicode.odt": ["odt", "legacy"], "unicode-lo.docx": ["docx", "legacy"]})
    manifest = {
        "legacyFonts": LEGACY_FONT, "unicodeFonts": UNICODE_FONT, "ordinaryFonts": [ORDINARY_FONT, ORDINARY_FONT_DEV],
        "files": [{"name": n, "kind": k, "to": t} for n, (k, t) in sorted(files.items())],
    }
    with open(os.path.join(a.outdir, "manifest.json"), "w", encoding="utf-8") as f:
        json.dump(manifest, f, indent=1, sort_keys=True)
        f.write("\n")


if __name__ == "__main__":
    main()
