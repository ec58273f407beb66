#!/usr/bin/python3
"""The document converter on documents made by other tools (python-docx, LibreOffice).

    check_docs.py QOLU_CLI WORKDIR

Makes the documents (make_docs.py), converts each with `qolu-cli convert` in the direction its
manifest names, and checks the results against the inputs:
  - the container: the same entries in the same order, every entry other than a text part byte
    for byte the same (for .odt also "mimetype" first and stored);
  - the text parts, run by run: each group of legacy runs (consecutive runs of one font, a word
    split across runs included) holds exactly what `qolu-cli legacy` gives for the group's joined
    text, in the font of the other side, with its other properties unchanged; every other run
    keeps its text, font and properties; for .docx everything around the runs stays the same;
  - the report (--report json): the runs converted, the parts changed, the fonts found, the
    unsure runs (runs left alone) and the new file's name;
  - python-docx opens every .docx result; LibreOffice renders every result to PDF; pdftotext of
    the PDF holds the expected words (at least 95 %, the misses printed) and the fonts of the PDF
    include the Unicode fonts;
  - without OUT, the new names beside the input; the input unchanged, the same bytes twice;
  - damaged, encrypted, empty files and unwritable outputs: exit status 2, a message, nothing left.
Exit status 0 when all checks pass, 1 otherwise.
"""
import copy
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unicodedata
import zipfile

from lxml import etree

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import make_docs  # noqa: E402

LEGACY_FONT = make_docs.LEGACY_FONT
UNICODE_FONT = make_docs.UNICODE_FONT
FONT_ARGS = ["--font", LEGACY_FONT["kn"] + "=kn", "--font", LEGACY_FONT["dev"] + "=dev"]
W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
NS = {
    "w": W,
    "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
    "style": "urn:oasis:names:tc:opendocument:xmlns:style:1.0",
    "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0",
    "fo": "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0",
    "svg": "urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0",
}
RANGES = {"kn": (0x0C80, 0x0CFF), "dev": (0x0900, 0x097F)}
failures = []


def fail(what):
    failures.append(what)
    print("FAIL: " + what)


def ok(what):
    print("ok: " + what)


def check(cond, what):
    (ok if cond else fail)(what)
    return cond


def has_script(text, scr):
    lo, hi = RANGES[scr]
    return any(lo <= ord(c) <= hi for c in text)


def q(tag):
    p, t = tag.split(":")
    return "{%s}%s" % (NS[p], t)


# ---- qolu-cli legacy, batched: one process per script and direction ----

class Legacy:
    def __init__(self, cli):
        self.cli, self.want, self.got = cli, set(), {}

    def need(self, scr, to, text):
        self.want.add((scr, to, text))

    def run(self):
        for scr in ("kn", "dev"):
            for to in ("unicode", "legacy"):
                texts = sorted(t for s, d, t in self.want if s == scr and d == to and (s, d, t) not in self.got)
                if texts:
                    assert not any("\n" in t for t in texts)
                    for t, r in zip(texts, make_docs.cli_legacy(self.cli, scr, to, texts)):
                        self.got[(scr, to, t)] = r

    def __call__(self, scr, to, text):
        return self.got[(scr, to, text)]


# ---- runs: (text, fonts, properties) per paragraph, for both formats ----

class Seg:
    """One run: its text, its fonts (its own), the fonts in force for it (its own, else its
    styles'), its other properties."""

    def __init__(self, text, fonts, props, node, eff=None):
        self.text, self.fonts, self.props, self.node = text, fonts, props, node
        self.eff = fonts if eff is None else eff

    def has_font(self, name):
        return name.lower() in (f.lower() for f in self.eff.values() if f)


FONT_SLOTS = (("latin", "ascii"), ("hAnsi", "hAnsi"), ("cs", "cs"), ("eastAsia", "eastAsia"))


def rfonts(rpr):
    out = {}
    rf = rpr.find(q("w:rFonts")) if rpr is not None else None
    if rf is not None:
        for key, attr in FONT_SLOTS:
            v = rf.get("{%s}%s" % (W, attr))
            if v is not None:
                out[key] = v
    return out


class DocxStyles:
    """The fonts of word/styles.xml: of each style (with the style it is based on) and the
    document's defaults."""

    def __init__(self, root):
        self.styles, self.default_para, self.defaults = {}, None, {}
        if root is None:
            return
        for st in root.iter(q("w:style")):
            sid = st.get(q("w:styleId"))
            based = st.find(q("w:basedOn"))
            self.styles[sid] = (rfonts(st.find(q("w:rPr"))), based.get(q("w:val")) if based is not None else None)
            if st.get(q("w:type")) == "paragraph" and st.get(q("w:default")) in ("1", "true"):
                self.default_para = sid
        for d in root.iter(q("w:rPrDefault")):
            self.defaults = rfonts(d.find(q("w:rPr")))

    def fonts(self, sid):
        out, seen = {}, set()
        while sid in self.styles and sid not in seen:
            seen.add(sid)
            own, sid = self.styles[sid]
            for k, v in own.items():
                out.setdefault(k, v)
        return out

    def effective(self, direct, rstyle, pstyle):
        out = dict(direct)
        for more in (self.fonts(rstyle), self.fonts(pstyle or self.default_para), self.defaults):
            for k, v in more.items():
                out.setdefault(k, v)
        return out


def docx_paragraphs(root, styles=None):
    styles = styles or DocxStyles(None)
    out = []
    for p in root.iter(q("w:p")):
        ps = p.find(q("w:pPr") + "/" + q("w:pStyle"))
        pstyle = ps.get(q("w:val")) if ps is not None else None
        segs = []
        for r in p.iter(q("w:r")):
            # a run of a paragraph inside this one (a text box) belongs to that one
            if next(r.iterancestors(q("w:p"))) is not p:
                continue
            text = "".join(c.text or "" if c.tag == q("w:t") else "\t" if c.tag == q("w:tab") else "\n"
                           for c in r if c.tag in (q("w:t"), q("w:tab"), q("w:br"), q("w:cr")))
            rpr = r.find(q("w:rPr"))
            fonts, props, rstyle = rfonts(rpr), {}, None
            if rpr is not None:
                rs = rpr.find(q("w:rStyle"))
                rstyle = rs.get(q("w:val")) if rs is not None else None
                for c in rpr:
                    if c.tag != q("w:rFonts") and isinstance(c.tag, str):
                        props["w:" + etree.QName(c).localname] = repr(sorted((short(k), v) for k, v in c.attrib.items())) + \
                            "".join(etree.tostring(x, method="c14n").decode() for x in c)
            segs.append(Seg(text, fonts, props, r, styles.effective(fonts, rstyle, pstyle)))
        out.append(segs)
    return out


class OdtStyles:
    """The styles a part of an .odt sees: the common ones and the part's automatic ones."""
    FONT_ATTRS = {"font-name": "latin", "font-name-complex": "cs", "font-name-asian": "eastAsia"}

    def __init__(self, common_root, part_root):
        self.faces, self.styles, self.defaults = {}, {}, {}
        for root in (common_root, part_root):
            for ff in root.iter(q("style:font-face")):
                fam = ff.get(q("svg:font-family"), ff.get(q("style:name")))
                self.faces[ff.get(q("style:name"))] = fam.strip("'\"")
        for sec in ("office:styles",):
            for s in common_root.iter(q(sec)):
                for st in s.findall(q("style:style")):
                    self.styles[(st.get(q("style:family")), st.get(q("style:name")))] = st
                for d in s.findall(q("style:default-style")):
                    self.defaults[d.get(q("style:family"))] = d
        for st in part_root.iter(q("style:style")):
            if st.getparent().tag == q("office:automatic-styles"):
                self.styles[(st.get(q("style:family")), st.get(q("style:name")))] = st

    def chain(self, family, name):
        seen = []
        while name and (family, name) in self.styles and name not in seen:
            seen.append(name)
            st = self.styles[(family, name)]
            yield st
            name = st.get(q("style:parent-style-name"))
        if family in self.defaults:
            yield self.defaults[family]

    def props(self, elems):
        """The text properties in force for text inside elems (innermost first)."""
        merged = {}
        for el in elems:
            family = "text" if el.tag == q("text:span") else "paragraph"
            for st in self.chain(family, el.get(q("text:style-name"))):
                tp = st.find(q("style:text-properties"))
                if tp is None:
                    continue
                for k, v in tp.attrib.items():
                    merged.setdefault(k, v)
        fonts, other = {}, {}
        for k, v in merged.items():
            local = etree.QName(k).localname
            if local in self.FONT_ATTRS:
                fonts[self.FONT_ATTRS[local]] = self.faces.get(v, v)
            elif "font-family" in local or "font-pitch" in local or "font-charset" in local or \
                    "font-style-name" in local or "rsid" in local:
                continue
            else:
                other[short(k)] = v
        return fonts, other


PREFIX = {v: k for k, v in NS.items()}


def short(name):
    qn_ = etree.QName(name)
    return "%s:%s" % (PREFIX.get(qn_.namespace, qn_.namespace), qn_.localname)


# The properties Word and LibreOffice apply to complex-script text (Kannada, Devanagari), each
# with the one that applies to Latin text: a run turned into Unicode needs them to look the same.
MIRRORS = {"w:b": "w:bCs", "w:i": "w:iCs", "w:sz": "w:szCs",
           "fo:font-weight": "style:font-weight-complex", "fo:font-style": "style:font-style-complex",
           "fo:font-size": "style:font-size-complex"}
COMPLEX = set(MIRRORS.values())


def props_diff(a, b, skip=()):
    keys = sorted(k for k in set(a) | set(b) if a.get(k) != b.get(k) and k not in skip)
    return ", ".join("%s %s -> %s" % (k, a.get(k), b.get(k)) for k in keys)


def complex_props(k):
    return k in COMPLEX or k.endswith("-complex")


def odt_paragraphs(root, styles):
    out = []
    for p in root.iter(q("text:p"), q("text:h")):
        if not any(a.tag == q("office:text") or a.tag == q("style:master-page") for a in p.iterancestors()):
            continue
        pieces = []  # (element holding the text, text)

        def walk(el):
            if el.text:
                pieces.append((el, el.text))
            for c in el:
                if c.tag in (q("text:p"), q("text:h"), q("text:note")) or c.tag.startswith("{urn:oasis:names:tc:opendocument:xmlns:drawing"):
                    pass
                elif c.tag == q("text:s"):
                    pieces.append((el, " " * int(c.get(q("text:c"), "1"))))
                elif c.tag == q("text:tab"):
                    pieces.append((el, "\t"))
                elif c.tag == q("text:line-break"):
                    pieces.append((el, "\n"))
                else:
                    if c.tag == q("text:span"):
                        pieces.append((c, ""))  # a span emptied by the conversion is still a run
                    walk(c)
                if c.tail:
                    pieces.append((el, c.tail))

        walk(p)
        segs = []
        for el, text in pieces:
            if segs and segs[-1].node is el:
                segs[-1].text += text
                continue
            chain = [el] + [a for a in el.iterancestors() if a.tag in (q("text:span"), q("text:p"), q("text:h"))]
            chain = chain[:chain.index(p) + 1] if p in chain else chain
            fonts, props = styles.props(chain)
            segs.append(Seg(text, fonts, props, el))
        out.append(segs)
    return out


TEXT_PARTS = re.compile(r"^word/(document|header\d*|footer\d*|footnotes|endnotes|comments)\.xml$")


def text_parts(zf, kind):
    names = zf.namelist()
    if kind == "odt":
        return [n for n in ("content.xml", "styles.xml") if n in names]
    return [n for n in names if TEXT_PARTS.match(n)]


def paragraphs(zf, kind, part):
    root = etree.fromstring(zf.read(part))
    if kind == "docx":
        st = etree.fromstring(zf.read("word/styles.xml")) if "word/styles.xml" in zf.namelist() else None
        return root, docx_paragraphs(root, DocxStyles(st))
    common = etree.fromstring(zf.read("styles.xml"))
    return root, odt_paragraphs(root, OdtStyles(common, root))


# ---- what the converter must do to one run group ----

def legacy_script(seg):
    for scr, name in LEGACY_FONT.items():
        if seg.has_font(name):
            return scr
    return None


def groups(segs, pick):
    """Maximal runs of consecutive segments with the same pick() (not None) and the same font."""
    out, cur = [], []
    for i, s in enumerate(segs):
        k = pick(s)
        if k is not None and cur and pick(segs[cur[-1]]) == k and segs[cur[-1]].eff == s.eff:
            cur.append(i)
            continue
        if cur:
            out.append(cur)
        cur = [i] if k is not None else []
    if cur:
        out.append(cur)
    return out


def plan(in_pars, to, scr_only, guess_only):
    """For each paragraph: the groups to convert, as (indices, script)."""
    res = []
    for segs in in_pars:
        if to == "unicode":
            def pick(s):
                scr = legacy_script(s)
                if scr is None and s.text.strip() in guess_only:
                    scr = guess_only[s.text.strip()]
                return scr if s.text else None
        else:
            def pick(s):
                return scr_only if has_script(s.text, scr_only) else None
        res.append([(g, pick(segs[g[0]])) for g in groups(segs, pick)])
    return res


def expect_legacy(leg, in_pars, planned, to):
    for segs, gs in zip(in_pars, planned):
        for g, scr in gs:
            leg.need(scr, to, "".join(segs[i].text for i in g))


def compare_part(label, leg, kind, in_pars, out_pars, planned, to, words):
    """Run by run; returns the number of groups converted. words collects the expected words."""
    if not check(len(in_pars) == len(out_pars), "%s: %d paragraphs stay %d" % (label, len(in_pars), len(out_pars))):
        return 0
    converted, bad = 0, []
    for n, (a, b, gs) in enumerate(zip(in_pars, out_pars, planned)):
        if len(a) != len(b):
            bad.append("paragraph %d: %d runs became %d" % (n, len(a), len(b)))
            continue
        inside = set()
        for g, scr in gs:
            inside.update(g)
            joined_in = "".join(a[i].text for i in g)
            want = leg(scr, to, joined_in)
            got = "".join(b[i].text for i in g)
            words.append((scr, want))
            converted += 1
            if got != want:
                bad.append("paragraph %d runs %s: text %r, expected %r (from %r)" % (n, g, got, want, joined_in))
            font = UNICODE_FONT[scr] if to == "unicode" else LEGACY_FONT[scr]
            for i in g:
                if not b[i].text:
                    continue
                slot = "cs" if to == "unicode" else "latin"
                if (b[i].eff.get(slot) or "").lower() != font.lower():
                    bad.append("paragraph %d run %d: fonts %r, expected %s as the %s font" % (n, i, b[i].eff, font, slot))
                if to == "unicode" and any(f and f.lower() in (x.lower() for x in LEGACY_FONT.values()) for f in b[i].eff.values()):
                    bad.append("paragraph %d run %d: still names a legacy font: %r" % (n, i, b[i].eff))
                if kind == "docx" and to == "legacy" and (b[i].eff.get("hAnsi") or "").lower() != font.lower():
                    bad.append("paragraph %d run %d: hAnsi font %r, expected %s" % (n, i, b[i].eff, font))
                # the complex-script properties may follow the text to its new side; the rest stays
                d = props_diff(a[i].props, b[i].props, [k for k in set(a[i].props) | set(b[i].props) if complex_props(k)])
                if d:
                    bad.append("paragraph %d run %d: properties changed: %s" % (n, i, d))
                if to == "unicode":
                    for latin, cs in MIRRORS.items():
                        if latin in a[i].props and b[i].props.get(cs) != a[i].props[latin]:
                            bad.append("paragraph %d run %d: %s %s does not reach the script's text (%s is %s)" % (n, i, latin, a[i].props[latin], cs, b[i].props.get(cs)))
        for i, (x, y) in enumerate(zip(a, b)):
            if i in inside:
                continue
            if (x.text, x.fonts, x.props) != (y.text, y.fonts, y.props):
                bad.append("paragraph %d run %d (left alone): %r %r -> %r %r; %s" % (n, i, x.text, x.fonts, y.text, y.fonts, props_diff(x.props, y.props)))
    for m in bad[:20]:
        print("   " + m)
    check(not bad, "%s: %d groups converted as qolu-cli legacy converts them, every other run unchanged (%d faults)" % (label, converted, len(bad)))
    return converted


def docx_rest_same(label, in_root, out_root, in_pars, out_pars, planned):
    """Everything in a .docx part but the converted runs' text and fonts stays the same."""
    a, b = copy.deepcopy(in_root), copy.deepcopy(out_root)
    pa, pb = docx_paragraphs(a), docx_paragraphs(b)
    if len(pa) != len(pb):
        return
    for segs_a, segs_b, gs in zip(pa, pb, planned):
        if len(segs_a) != len(segs_b):
            return
        for g, _ in gs:
            for i in g:
                for r in (segs_a[i].node, segs_b[i].node):
                    for t in r.findall(q("w:t")):
                        t.text = ""
                        t.attrib.pop("{http://www.w3.org/XML/1998/namespace}space", None)
                    rpr = r.find(q("w:rPr"))
                    if rpr is not None:
                        for rf in list(rpr):
                            if rf.tag == q("w:rFonts") or "w:" + etree.QName(rf).localname in COMPLEX:
                                rpr.remove(rf)
                        if not len(rpr) and not rpr.attrib:
                            r.remove(rpr)
    # the paragraph mark's font may follow its text
    for root in (a, b):
        for ppr in root.iter(q("w:pPr")):
            rpr = ppr.find(q("w:rPr"))
            if rpr is not None:
                for rf in rpr.findall(q("w:rFonts")):
                    rpr.remove(rf)
    same = etree.tostring(a, method="c14n") == etree.tostring(b, method="c14n")
    check(same, "%s: everything around the converted runs is unchanged" % label)


def check_report(label, to, out, rep, parts, order):
    """The report tells what was done: the runs converted, the fonts found, the parts changed and
    the runs left alone as unsure, which are runs the conversion did leave alone."""
    runs, changed, alone = 0, [], {}
    for part, ri, pi, ro, po, planned in parts:
        inside = set()
        for n, gs in enumerate(planned):
            for g, _ in gs:
                runs += sum(1 for i in g if pi[n][i].text)
                inside.update((n, i) for i in g)
        if any(planned):
            changed.append(part)
        alone[part] = {pi[n][i].text for n in range(len(pi)) for i in range(len(pi[n])) if (n, i) not in inside}
    changed.sort(key=order.index)  # in container order
    check(rep.get("runs") == runs, "%s: the report counts %s runs converted, the document has %d" % (label, rep.get("runs"), runs))
    check(rep.get("parts") == changed, "%s: the report's changed parts %s are %s" % (label, rep.get("parts"), changed))
    found = {f.lower() for f in rep.get("fonts", {})}
    want = (list(LEGACY_FONT.values()) + [make_docs.ORDINARY_FONT, make_docs.ORDINARY_FONT_DEV]) if to == "unicode" \
        else list(UNICODE_FONT.values())
    check(all(f.lower() in found for f in want), "%s: the report's fonts %s include %s" % (label, sorted(rep.get("fonts", {})), want))
    wrong = [u.get("text") for u in rep.get("unsure", []) if u.get("text") not in alone.get(u.get("part"), set())]
    check(not wrong and rep.get("unsureCount") == len(rep.get("unsure", [])),
          "%s: the %s unsure runs listed are runs left alone%s" % (label, rep.get("unsureCount"), (": not %r" % wrong[:3]) if wrong else ""))
    english = [u.get("text") for u in rep.get("unsure", []) if u.get("text", "").strip() in make_docs.ENGLISH]
    check(not english, "%s: no English run is listed as unsure%s" % (label, (": %r" % english[:3]) if english else ""))
    check(os.path.abspath(rep.get("output", "")) == os.path.abspath(out), "%s: the report names the new file" % label)


# ---- running qolu-cli convert ----

def convert_args(to, scr):
    if to == "unicode":
        return ["convert", "--to", "unicode"] + FONT_ARGS
    return ["convert", "--to", "legacy", "--script", scr] + FONT_ARGS


def run_cli(cli, args, prefix=()):
    r = subprocess.run(list(prefix) + [cli] + args, capture_output=True, timeout=120)
    return r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")


def check_container(label, kind, zin, zout):
    a, b = zin.infolist(), zout.infolist()
    check([i.filename for i in a] == [i.filename for i in b], "%s: the same entries in the same order" % label)
    changed = set(text_parts(zin, kind))
    diff = [i.filename for i in a if i.filename not in changed and i.filename in zout.namelist()
            and zin.read(i.filename) != zout.read(i.filename)]
    check(not diff, "%s: every part other than the text parts is byte for byte the same%s" % (label, (": " + ", ".join(diff)) if diff else ""))
    if kind == "odt":
        first = b[0] if b else None
        check(first is not None and first.filename == "mimetype" and first.compress_type == zipfile.ZIP_STORED,
              "%s: mimetype is the first entry, stored" % label)


def guess_only_texts(leg_texts):
    """The legacy texts set in an ordinary font: only the guess can find them."""
    return {leg_texts[scr][k]: scr for scr in leg_texts for k in ("ordinary", "ordinary_other") if k in leg_texts[scr]}


def words_of(text):
    return [w for w in (unicodedata.normalize("NFC", t.strip(".,;:!?()[]—|\"'")) for t in text.split()) if w]


def pdf_words(label, pdf, expected, to):
    txt = subprocess.run(["pdftotext", "-enc", "UTF-8", pdf, "-"], capture_output=True).stdout.decode("utf-8", "replace")
    found = set(words_of(txt))
    want = set()
    for scr, text in expected:
        for w in words_of(text):
            if to == "legacy" or has_script(w, scr):
                want.add(w)
    if not check(want, "%s: expected words to look for" % label):
        return
    miss = sorted(want - found)
    share = 1 - len(miss) / len(want)
    if miss:
        print("   %s: words not in pdftotext's text: %s" % (label, " ".join(miss[:40])))
    check(share >= 0.95, "%s: pdftotext holds %d of %d expected words (%.1f %%, at least 95 %%)" % (label, len(want) - len(miss), len(want), 100 * share))


def pdf_fonts(pdf):
    r = subprocess.run(["pdffonts", pdf], capture_output=True)
    return r.stdout.decode("utf-8", "replace").replace("-", "").replace(" ", "").lower()


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    cli, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    shutil.rmtree(work, ignore_errors=True)
    # QOLU's settings (the legacy fonts kept) of a data folder of the test's own, none at first
    os.environ["XDG_DATA_HOME"] = os.path.join(work, "data")
    os.environ["APPDATA"] = os.path.join(work, "data")
    indir, outdir, pdfdir = (os.path.join(work, d) for d in ("in", "out", "pdf"))
    for d in (indir, outdir, pdfdir):
        os.makedirs(d)
    subprocess.run([sys.executable, os.path.join(HERE, "make_docs.py"), indir, "--cli", cli], check=True)
    manifest = json.load(open(os.path.join(indir, "manifest.json"), encoding="utf-8"))
    uni = {scr: make_docs.pieces(scr, make_docs.sample_words(cli, scr)) for scr in ("kn", "dev")}
    leg_texts = {scr: make_docs.to_legacy(cli, scr, uni[scr]) for scr in ("kn", "dev")}
    guess_only = guess_only_texts(leg_texts)
    leg = Legacy(cli)

    jobs = []  # (label, kind, in path, out path, to, script)
    for f in manifest["files"]:
        stem, ext = os.path.splitext(f["name"])
        scripts = [None] if f["to"] == "unicode" else ["kn", "dev"]
        for scr in scripts:
            out = os.path.join(outdir, "%s-%s-%s%s%s" % (stem, ext[1:], f["to"], "-" + scr if scr else "", ext))
            jobs.append((os.path.basename(out), f["kind"], os.path.join(indir, f["name"]), out, f["to"], scr))

    done, reports = [], {}
    for label, kind, src, out, to, scr in jobs:
        before = open(src, "rb").read()
        rc, so, se = run_cli(cli, convert_args(to, scr) + ["--report", "json", src, out])
        if not check(rc == 0 and os.path.exists(out), "%s: qolu-cli convert exits 0 (rc %d%s)" % (label, rc, (", " + se.strip()[:300]) if rc else "")):
            continue
        check(not se and open(src, "rb").read() == before,
              "%s: nothing on standard error, the input as it was (%d bytes on standard error)" % (label, len(se)))
        try:
            reports[label] = json.loads(so)
        except ValueError:
            fail("%s: the report is not JSON" % label)
            reports[label] = {}
        done.append((label, kind, src, out, to, scr))

    # every text part's runs, with the cli's conversions asked for in one batch
    parsed = []
    for label, kind, src, out, to, scr in done:
        zin, zout = zipfile.ZipFile(src), zipfile.ZipFile(out)
        parts = []
        for part in text_parts(zin, kind):
            ri, pi = paragraphs(zin, kind, part)
            ro, po = paragraphs(zout, kind, part)
            planned = plan(pi, to, scr, guess_only)
            expect_legacy(leg, pi, planned, to)
            parts.append((part, ri, pi, ro, po, planned))
        parsed.append((label, kind, src, out, to, scr, zin, zout, parts))
    leg.run()

    expected_words = {}
    for label, kind, src, out, to, scr, zin, zout, parts in parsed:
        check_container(label, kind, zin, zout)
        words, total = [], 0
        for part, ri, pi, ro, po, planned in parts:
            total += compare_part("%s %s" % (label, part), leg, kind, pi, po, planned, to, words)
            if kind == "docx":
                docx_rest_same("%s %s" % (label, part), ri, ro, pi, po, planned)
        # the body, the header, the footer and the footnote each hold converted runs
        check(total >= 10, "%s: %d run groups converted in all" % (label, total))
        check_report(label, to, out, reports[label], parts, zin.namelist())
        expected_words[label] = words
        if kind == "docx":
            try:
                import docx
                d = docx.Document(out)
                n = sum(len(p.text) for p in d.paragraphs) + len(d.tables)
                check(n > 0, "%s: python-docx opens it" % label)
            except Exception as e:  # noqa: BLE001 - any failure to open is the finding
                fail("%s: python-docx cannot open it: %s" % (label, e))

    # LibreOffice renders every result to PDF in one start
    outs = [p[3] for p in parsed]
    if outs:
        with tempfile.TemporaryDirectory(prefix="qolu-doc-lo-") as tmp:
            make_docs.soffice(["--convert-to", "pdf", "--outdir", pdfdir] + outs, os.path.join(tmp, "profile"))
        for label, kind, src, out, to, scr, *_ in parsed:
            pdf = os.path.join(pdfdir, os.path.splitext(label)[0] + ".pdf")
            if not check(os.path.exists(pdf) and os.path.getsize(pdf) > 0, "%s: LibreOffice renders it to PDF" % label):
                continue
            pdf_words(label, pdf, expected_words[label], to)
            if to == "unicode":
                fonts = pdf_fonts(pdf)
                for s, name in UNICODE_FONT.items():
                    check(name.replace(" ", "").lower() in fonts, "%s: the PDF is set in %s" % (label, name))

    check_default_names(cli, work, indir)
    check_refusals(cli, work, indir)
    print("%d checks failed" % len(failures) if failures else "all checks passed")
    return 1 if failures else 0


def check_default_names(cli, work, indir):
    """Without OUT: "<name> (Unicode).docx" beside the input, then "(Unicode 2)"; a name in
    Kannada script with spaces."""
    d = os.path.join(work, "names")
    os.makedirs(d)
    src = os.path.join(d, "ವರದಿ 2023.docx")
    shutil.copy(os.path.join(indir, "legacy.docx"), src)
    made = []
    for n in (1, 2):
        rc, so, se = run_cli(cli, convert_args("unicode", None) + [src])
        made.append(rc)
    new = ["ವರದಿ 2023 (Unicode).docx", "ವರದಿ 2023 (Unicode 2).docx"]
    want = sorted(["ವರದಿ 2023.docx"] + new)
    got = sorted(os.listdir(d))
    check(made == [0, 0] and got == want, "without OUT: the new files are %s (status %s, the folder holds %s)" % (new, made, got))
    if got == want:
        a = open(os.path.join(d, new[0]), "rb").read()
        b = open(os.path.join(d, new[1]), "rb").read()
        check(a == b, "the same document converted twice gives the same bytes")
    src = os.path.join(d, "unicode.odt")
    if os.path.exists(os.path.join(indir, "unicode.odt")):
        shutil.copy(os.path.join(indir, "unicode.odt"), src)
        rc, so, se = run_cli(cli, convert_args("legacy", "kn") + [src])
        check(rc == 0 and os.path.exists(os.path.join(d, "unicode (legacy).odt")), "without OUT: unicode (legacy).odt (status %d)" % rc)


# ---- files that are not documents one can convert ----

def ole_file():
    """An empty-looking compound file: what a password-protected .docx is."""
    import struct
    header = bytearray(512)
    header[0:8] = bytes.fromhex("D0CF11E0A1B11AE1")
    struct.pack_into("<HHHH", header, 24, 0x3E, 3, 0xFFFE, 9)
    struct.pack_into("<H", header, 32, 6)
    struct.pack_into("<IIIIIIII", header, 44, 1, 1, 0, 0x1000, 0xFFFFFFFE, 0, 0xFFFFFFFE, 0)
    header[76:512] = b"\xff" * 436
    struct.pack_into("<I", header, 76, 0)
    fat = bytearray(b"\xff" * 512)
    struct.pack_into("<III", fat, 0, 0xFFFFFFFD, 0xFFFFFFFE, 0xFFFFFFFE)
    dirs = bytearray(512)

    def entry(i, name, typ, start, size, child=0xFFFFFFFF, right=0xFFFFFFFF):
        e = bytearray(128)
        n = (name + "\0").encode("utf-16-le")
        e[0:len(n)] = n
        struct.pack_into("<HBB", e, 64, len(n), typ, 1)
        struct.pack_into("<III", e, 68, 0xFFFFFFFF, right, child)
        struct.pack_into("<II", e, 116, start, size)
        dirs[i * 128:(i + 1) * 128] = e

    entry(0, "Root Entry", 5, 0xFFFFFFFE, 0, child=1)
    entry(1, "EncryptionInfo", 2, 0xFFFFFFFE, 0, right=2)
    entry(2, "EncryptedPackage", 2, 2, 8)
    data = bytearray(512)
    return bytes(header + fat + dirs + data)


def encrypted_odt(src, dst):
    """src with content.xml replaced by bytes that are not XML and a manifest that says they are
    encrypted, the way an .odt saved with a password is."""
    with zipfile.ZipFile(src) as zi, zipfile.ZipFile(dst, "w") as zo:
        for info in zi.infolist():
            data = zi.read(info.filename)
            if info.filename == "content.xml":
                data = bytes((i * 131 + 7) % 256 for i in range(len(data)))
            elif info.filename == "META-INF/manifest.xml":
                s = data.decode("utf-8")
                s = re.sub(r'(<manifest:file-entry manifest:full-path="content.xml"[^>]*?)\s*/>',
                           r'\1><manifest:encryption-data manifest:checksum-type="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0#sha256-1k" manifest:checksum="AAAA"><manifest:algorithm manifest:algorithm-name="http://www.w3.org/2001/04/xmlenc#aes256-cbc" manifest:initialisation-vector="AAAA"/><manifest:key-derivation manifest:key-derivation-name="PBKDF2" manifest:key-size="32" manifest:iteration-count="100000" manifest:salt="AAAA"/></manifest:encryption-data></manifest:file-entry>',
                           s, count=1)
                assert "encryption-data" in s
                data = s.encode("utf-8")
            zo.writestr(info, data)


def check_refusals(cli, work, indir):
    bad = os.path.join(work, "bad")
    os.makedirs(bad)
    legacy_docx = open(os.path.join(indir, "legacy.docx"), "rb").read()
    cases = {
        "empty.docx": b"",
        "truncated.docx": legacy_docx[:len(legacy_docx) // 2],
        "encrypted.docx": ole_file(),
        "text.docx": "PÀ£ÀßqÀ not a document\n".encode("utf-8"),
        "other.docx": None,  # a zip that is neither kind
    }
    if os.path.exists(os.path.join(indir, "legacy.odt")):
        odt = open(os.path.join(indir, "legacy.odt"), "rb").read()
        cases["truncated.odt"] = odt[:len(odt) * 2 // 3]
        encrypted_odt(os.path.join(indir, "legacy.odt"), os.path.join(bad, "encrypted.odt"))
        cases["encrypted.odt"] = open(os.path.join(bad, "encrypted.odt"), "rb").read()
        cases["empty.odt"] = b""
    for name, data in cases.items():
        path = os.path.join(bad, name)
        if data is None:
            with zipfile.ZipFile(path, "w") as z:
                z.writestr("readme.txt", "a zip of no document\n")
        else:
            with open(path, "wb") as f:
                f.write(data)
    # the same command line converts a good document, so a refusal below is the file's doing
    control = os.path.join(work, "refused", "control")
    os.makedirs(control)
    rc, so, se = run_cli(cli, convert_args("unicode", None) + [os.path.join(indir, "legacy.docx"), os.path.join(control, "x.docx")])
    check(rc == 0, "control: the refusals' command line converts legacy.docx (rc %d)" % rc)

    def told(msg, name):
        m = msg.lower()
        if not m.strip() or "usage" in m or "unknown" in m:
            return False
        # a password-protected file says so: the user can do something about it
        return "encrypted" not in name or "password" in m or "encrypt" in m

    for name in sorted(cases):
        src = os.path.join(bad, name)
        outdir = os.path.join(work, "refused", name)
        os.makedirs(outdir)
        out = os.path.join(outdir, "x-" + name)
        rc, so, se = run_cli(cli, convert_args("unicode", None) + [src, out])
        left = os.listdir(outdir)
        check(rc == 2 and told(se, name) and not left,
              "%s: exit 2 with a message, nothing left (rc %d, message %r, left %s)" % (name, rc, se.strip()[:120], left))
    # outputs that cannot be written
    src = os.path.join(indir, "legacy.docx")
    for label, out in (("an output that exists", "taken.docx"),
                       ("an output in a missing folder", os.path.join("no such folder", "x.docx")),
                       ("an output below a file", os.path.join("taken.docx", "x.docx"))):
        outdir = os.path.join(work, "refused", label.replace(" ", "-"))
        os.makedirs(outdir)
        taken = os.path.join(outdir, "taken.docx")
        with open(taken, "wb") as f:
            f.write(b"keep me")
        rc, so, se = run_cli(cli, convert_args("unicode", None) + [src, os.path.join(outdir, out)])
        left = sorted(os.listdir(outdir))
        check(rc == 2 and told(se, "") and left == ["taken.docx"] and open(taken, "rb").read() == b"keep me",
              "%s: exit 2 with a message, nothing written (rc %d, message %r, left %s)" % (label, rc, se.strip()[:120], left))
    # a folder one may not write in; root may write anywhere, so then the program runs as nobody
    ro = os.path.join(work, "refused", "read-only")
    os.makedirs(ro)
    os.chmod(ro, 0o555)
    who = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] if os.geteuid() == 0 else []
    rc, so, se = run_cli(cli, convert_args("unicode", None) + [src, os.path.join(ro, "x.docx")], who)
    left = os.listdir(ro)
    os.chmod(ro, 0o755)
    check(rc == 2 and told(se, "") and not left,
          "an output in a read-only folder: exit 2 with a message, nothing written (rc %d, message %r, left %s)" % (rc, se.strip()[:120], left))


if __name__ == "__main__":
    sys.exit(main())
