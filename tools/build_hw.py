#!/usr/bin/python3
"""Builds the pen pad's recognition data from the font collection.

Usage: build_hw.py CACHEDIR        hw.bin and hw.json into CACHEDIR (kept while neither the tools
                                   nor the font collection change)
       build_hw.py --eval FILE     held-out drawings as JSON, for tools/hw_eval.mjs
       build_hw.py --split         which fonts make the templates and which are held out
       build_hw.py --strokes FONTFILE TEXT   one jittered drawing of TEXT as JSON strokes

Every letter of tools/hw_letters.py is rendered with real text shaping (Pillow with libraqm), so
conjuncts and vowel signs take the form the font gives them. The rendering is thinned to a
one-pixel skeleton, its short spurs are pruned, and the skeleton is traced into polylines:
that is what a pen drawing of the letter looks like. The polylines, simplified and quantised to
a 0..255 box, are the templates; hw.js resamples and matches them exactly as it does a drawing.

The fonts of each script are split by family: about a third of the families are held out for
the evaluation and never become templates. The held-out drawings are made the same way from
those fonts, with jitter (stroke thickness, rotation, shear, scale, a smooth wobble of the hand)
and with points spaced as pointer events come.

hw.json: {"format": 1, "scripts": {key: {"name", "langs", "labels", "groups" (how many labels
          are letters, conjuncts and syllables, in that order), "fonts", "offset", "size",
          "templates"}}, "heldOut": {key: [font files]}}
hw.bin:  per script, at its offset, one record per template: label index (uint16, little end),
         font index (uint8), stroke count (uint8), then per stroke its point count (uint8) and
         the points as x, y bytes.
"""
import hashlib
import json
import math
import os
import random
import re
import struct
import subprocess
import sys

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import hw_letters  # noqa: E402

try:
    import numpy as np
    from PIL import Image, ImageDraw, ImageFont, features
    from fontTools.ttLib import TTFont
except ImportError as e:
    sys.exit("build_hw.py: %s (scripts/packages-hw.txt lists the Debian packages; scripts/setup.sh "
             "installs them)" % e)

SIZE = 64             # font size in pixels for the renderings
MAX_TEMPLATE_FAMILIES = 14
MAX_HELD_OUT_FAMILIES = 4
WEIGHT_ORDER = ["Regular", "Book", "Normal", "Medium", "Light", "SemiBold", "DemiLight",
                "Bold", "ExtraLight", "ExtraBold", "Thin", "Black"]
FORMAT = 1


# ---------------------------------------------------------------- fonts

def font_table():
    out = subprocess.run([sys.executable, os.path.join(HERE, "build_fonts.py"), "--table"],
                         check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def family_of(row):
    """The design a font belongs to: its family name without the words that mark a variant of
    the same drawing (UI metrics, slant, weight, a supplement), and the Lohit fonts of one
    script as one design. A held-out font must not have its twin among the templates."""
    name = ""
    try:
        tt = TTFont(row["source"], lazy=True, fontNumber=0)
        names = tt["name"]
        name = names.getDebugName(16) or names.getDebugName(1) or ""
        tt.close()
    except Exception:
        pass
    if not name:
        name = re.sub(r"-[^-]*\.ttf$", "", row["file"], flags=re.I)
    key = re.sub(r"[-_.\s]+", " ", name.lower())
    key = re.sub(r"\b(ui|slanted|supplement|bold|italic|regular|medium|normal|\d+(\s\d+)*)\b", " ", key)
    key = re.sub(r"bold$", "", key.replace(" ", ""))
    if key.startswith("lohit") and "classical" not in key:
        key = "lohit"
    return key


def split(table):
    """Per script key: (template rows, held-out rows, held-out is the template font itself)."""
    result = {}
    for key, (name, _, _) in hw_letters.SCRIPTS.items():
        fams = {}
        for row in table:
            if row.get("script") == name and os.path.exists(row["source"]):
                fams.setdefault(family_of(row), []).append(row)
        names = sorted(fams)
        def pick(rows):
            # The regular weight of the plainest member: the one named for the script, with the
            # shortest file name (not the UI twin).
            return sorted(rows, key=lambda r: (WEIGHT_ORDER.index(r["weight"])
                                               if r["weight"] in WEIGHT_ORDER else 99,
                                               name.lower() not in r["file"].lower(),
                                               len(r["file"]), r["file"]))[0]
        held = []
        if len(names) >= 2:
            n_hold = max(1, min(MAX_HELD_OUT_FAMILIES, len(names) // 3))
            step = len(names) / n_hold
            held = [names[int(step * i + step / 2)] for i in range(n_hold)]
        templ = [f for f in names if f not in held]
        if len(templ) > MAX_TEMPLATE_FAMILIES:
            # Spread the choice over the categories (sans, serif, hand ...).
            by_cat = {}
            for f in templ:
                by_cat.setdefault(pick(fams[f])["cat"], []).append(f)
            chosen = []
            while len(chosen) < MAX_TEMPLATE_FAMILIES:
                for cat in sorted(by_cat):
                    if by_cat[cat] and len(chosen) < MAX_TEMPLATE_FAMILIES:
                        chosen.append(by_cat[cat].pop(0))
            templ = sorted(chosen)
        t_rows = [pick(fams[f]) for f in templ]
        h_rows = [pick(fams[f]) for f in held]
        same = False
        if not h_rows and t_rows:
            # One family only: its other weights, or the template font itself, stand in.
            others = [r for r in fams[templ[0]] if r is not t_rows[0]]
            h_rows = others[:MAX_HELD_OUT_FAMILIES] or [t_rows[0]]
            same = not others
        result[key] = (t_rows, h_rows, same)
    return result


# ---------------------------------------------------------------- rendering and thinning

def _thin_tables():
    # Neighbours P2..P9 clockwise from north; bit i is P(i+2).
    t1 = np.zeros(256, bool)
    t2 = np.zeros(256, bool)
    for c in range(256):
        p = [(c >> i) & 1 for i in range(8)]
        b = sum(p)
        a = sum(1 for i in range(8) if p[i] == 0 and p[(i + 1) % 8] == 1)
        p2, p3, p4, p5, p6, p7, p8, p9 = p
        if 2 <= b <= 6 and a == 1:
            t1[c] = p2 * p4 * p6 == 0 and p4 * p6 * p8 == 0
            t2[c] = p2 * p4 * p8 == 0 and p2 * p6 * p8 == 0
    return t1, t2


THIN1, THIN2 = _thin_tables()
OFFS = [(-1, 0), (-1, 1), (0, 1), (1, 1), (1, 0), (1, -1), (0, -1), (-1, -1)]  # (dy, dx) P2..P9


def thin(img):
    a = np.pad(img.astype(bool), 1)
    h, w = a.shape
    while True:
        changed = False
        for table in (THIN1, THIN2):
            code = np.zeros((h - 2, w - 2), np.uint8)
            for i, (dy, dx) in enumerate(OFFS):
                code |= a[1 + dy:h - 1 + dy, 1 + dx:w - 1 + dx].astype(np.uint8) << i
            kill = a[1:-1, 1:-1] & table[code]
            if kill.any():
                a[1:-1, 1:-1] &= ~kill
                changed = True
        if not changed:
            return a[1:-1, 1:-1]


def dilate(a, n):
    for _ in range(n):
        p = np.pad(a, 1)
        a = p[1:-1, 1:-1] | p[:-2, 1:-1] | p[2:, 1:-1] | p[1:-1, :-2] | p[1:-1, 2:]
    return a


def erode(a):
    p = np.pad(a, 1)
    return p[1:-1, 1:-1] & p[:-2, 1:-1] & p[2:, 1:-1] & p[1:-1, :-2] & p[1:-1, 2:]


class Font:
    def __init__(self, path):
        self.path = path
        self.pil = ImageFont.truetype(path, SIZE, layout_engine=ImageFont.Layout.RAQM)
        try:
            tt = TTFont(path, lazy=True, fontNumber=0)
            self.cmap = set(tt.getBestCmap() or {})
            tt.close()
        except Exception:
            self.cmap = None

    def has(self, text):
        return self.cmap is None or all(ord(ch) in self.cmap for ch in text)

    def render(self, text):
        box = self.pil.getbbox(text)
        if not box or box[2] <= box[0] or box[3] <= box[1]:
            return None
        pad = 6
        w, h = box[2] - box[0] + 2 * pad, box[3] - box[1] + 2 * pad
        im = Image.new("L", (w, h), 0)
        ImageDraw.Draw(im).text((pad - box[0], pad - box[1]), text, font=self.pil, fill=255)
        a = np.asarray(im) > 110
        return a if a.any() else None


# ---------------------------------------------------------------- skeleton to polylines

# Neighbour offsets (dy, dx) by bit: the four sides, then the corners. A corner is a neighbour
# only when neither side pixel between them is set, so a staircase is one path, not a ring.
NBR = [(-1, 0), (1, 0), (0, -1), (0, 1), (-1, -1), (-1, 1), (1, -1), (1, 1)]
NBR_LISTS = [[NBR[i] for i in range(8) if m >> i & 1] for m in range(256)]


def _graph(sk):
    """The skeleton image as a graph: pixel (y, x) -> its neighbour pixels."""
    a = np.pad(sk, 1)
    h, w = a.shape
    at = lambda dy, dx: a[1 + dy:h - 1 + dy, 1 + dx:w - 1 + dx]
    n, s_, wst, e = at(-1, 0), at(1, 0), at(0, -1), at(0, 1)
    mask = (n.astype(np.uint16) | s_.astype(np.uint16) << 1 | wst.astype(np.uint16) << 2
            | e.astype(np.uint16) << 3
            | (at(-1, -1) & ~n & ~wst).astype(np.uint16) << 4
            | (at(-1, 1) & ~n & ~e).astype(np.uint16) << 5
            | (at(1, -1) & ~s_ & ~wst).astype(np.uint16) << 6
            | (at(1, 1) & ~s_ & ~e).astype(np.uint16) << 7)
    ys, xs = np.nonzero(sk)
    ms = mask[ys, xs].tolist()
    return {(y, x): [(y + dy, x + dx) for dy, dx in NBR_LISTS[m]]
            for y, x, m in zip(ys.tolist(), xs.tolist(), ms)}


def _walk(g):
    """The skeleton graph as polylines between its ends and junctions (cycles whole)."""
    seen = set()
    lines = []
    nodes = [p for p, n in g.items() if len(n) != 2]
    for p in sorted(nodes):
        if not g[p]:
            lines.append([p])
            continue
        for q in g[p]:
            if (p, q) in seen:
                continue
            line = [p]
            a, b = p, q
            while True:
                seen.add((a, b))
                seen.add((b, a))
                line.append(b)
                if len(g[b]) != 2:
                    break
                nxt = g[b][0] if g[b][0] != a else g[b][1]
                if (b, nxt) in seen:
                    break
                a, b = b, nxt
            lines.append(line)
    for p in sorted(g):
        for q in g[p]:
            if (p, q) in seen:
                continue
            line = [p]
            a, b = p, q
            while (a, b) not in seen:
                seen.add((a, b))
                seen.add((b, a))
                line.append(b)
                nxt = g[b][0] if g[b][0] != a else g[b][1]
                a, b = b, nxt
            lines.append(line)
    return lines


def _length(line):
    return sum(math.hypot(line[i + 1][0] - line[i][0], line[i + 1][1] - line[i][1])
               for i in range(len(line) - 1))


def polylines(img):
    """Skeleton polylines of a binary image, spurs pruned, as lists of (x, y)."""
    sk = thin(img)
    count = int(sk.sum())
    if not count:
        return []
    width = max(1.0, img.sum() / count)
    spur = max(3.0, 1.3 * width)
    for _ in range(2):
        g = _graph(sk)
        drop = []
        for line in _walk(g):
            if len(line) < 2:
                continue
            da, db = len(g[line[0]]), len(g[line[-1]])
            if ((da == 1 and db >= 3) or (db == 1 and da >= 3)) and _length(line) < spur:
                drop += line[:-1] if db >= 3 else line[1:]
        if not drop:
            break
        for y, x in drop:
            sk[y, x] = False
    g = _graph(sk)
    return [[(x, y) for (y, x) in line] for line in _walk(g)]


def simplify(line, tol):
    if len(line) < 3:
        return list(line)
    (x0, y0), (x1, y1) = line[0], line[-1]
    dx, dy = x1 - x0, y1 - y0
    n = math.hypot(dx, dy)
    best, bi = -1.0, 0
    for i in range(1, len(line) - 1):
        x, y = line[i]
        d = abs(dy * (x - x0) - dx * (y - y0)) / n if n else math.hypot(x - x0, y - y0)
        if d > best:
            best, bi = d, i
    if best <= tol:
        return [line[0], line[-1]]
    return simplify(line[:bi + 1], tol)[:-1] + simplify(line[bi:], tol)


def quantise(lines):
    pts = [p for l in lines for p in l]
    minx = min(p[0] for p in pts)
    miny = min(p[1] for p in pts)
    span = max(max(p[0] for p in pts) - minx, max(p[1] for p in pts) - miny, 1)
    s = 255.0 / span
    out = []
    for l in lines:
        q = []
        for x, y in l:
            p = (int(round((x - minx) * s)), int(round((y - miny) * s)))
            if not q or q[-1] != p:
                q.append(p)
        out.append(q)
    return out


# ---------------------------------------------------------------- jitter for held-out drawings

def drawing(font, text, rng):
    """A drawing of the text as a hand would bring it: strokes of pointer positions."""
    img = font.render(text)
    if img is None:
        return None
    t = rng.choice([0, 0, 1, 1, 2, -1])
    if t > 0:
        img = dilate(img, t)
    elif t < 0:
        e = erode(img)
        if e.sum() > 0.5 * img.sum():
            img = e
    lines = polylines(img)
    if not lines:
        return None
    pts = [p for l in lines for p in l]
    cx = (min(p[0] for p in pts) + max(p[0] for p in pts)) / 2
    cy = (min(p[1] for p in pts) + max(p[1] for p in pts)) / 2
    size = max(max(p[0] for p in pts) - min(p[0] for p in pts),
               max(p[1] for p in pts) - min(p[1] for p in pts), 1)
    rot = math.radians(rng.uniform(-8, 8))
    shear = rng.uniform(-0.2, 0.2)
    sx, sy = rng.uniform(0.85, 1.15), rng.uniform(0.85, 1.15)
    amp = 0.025 * size
    fx, fy = rng.uniform(0.5, 1.5), rng.uniform(0.5, 1.5)
    ph1, ph2 = rng.uniform(0, 6.3), rng.uniform(0, 6.3)
    scale = rng.uniform(180, 300) / size   # drawn on a pad some hundred pixels wide
    ox, oy = rng.uniform(150, 250), rng.uniform(150, 250)

    def move(x, y):
        x, y = (x - cx) / size, (y - cy) / size
        x += amp / size * math.sin(2 * math.pi * fy * y + ph1)
        y += amp / size * math.sin(2 * math.pi * fx * x + ph2)
        x, y = x * sx + shear * y, y * sy
        x, y = x * math.cos(rot) - y * math.sin(rot), x * math.sin(rot) + y * math.cos(rot)
        return x * size * scale + ox, y * size * scale + oy

    strokes = []
    for l in lines:
        moved = [move(x, y) for x, y in l]
        out = [moved[0]]
        # Pointer events come every few pixels along the way.
        for (x0, y0), (x1, y1) in zip(moved, moved[1:]):
            n = max(1, int(math.hypot(x1 - x0, y1 - y0) / 3))
            for k in range(1, n + 1):
                out.append((x0 + (x1 - x0) * k / n, y0 + (y1 - y0) * k / n))
        strokes.append([[round(x + rng.uniform(-0.6, 0.6), 1), round(y + rng.uniform(-0.6, 0.6), 1)]
                        for x, y in out])
    return strokes


# ---------------------------------------------------------------- jobs (one per font)

def template_job(args):
    key, path = args
    font = Font(path)
    out = []
    for i, text in enumerate(hw_letters.letters(key)):
        if not font.has(text):
            continue
        img = font.render(text)
        if img is None:
            continue
        lines = [simplify(l, 0.7) for l in polylines(img)]
        if lines:
            out.append((i, quantise(lines)))
    return out


def eval_job(args):
    key, path, seed = args
    font = Font(path)
    out = []
    for i, text in enumerate(hw_letters.letters(key)):
        if not font.has(text):
            continue
        rng = random.Random("%s|%s|%d|%d" % (key, os.path.basename(path), i, seed))
        d = drawing(font, text, rng)
        if d:
            out.append([i, d])
    return out


def run_jobs(fn, jobs):
    if len(jobs) <= 1:
        return [fn(j) for j in jobs]
    import multiprocessing
    with multiprocessing.Pool(min(len(jobs), len(os.sched_getaffinity(0)) or 1)) as pool:
        return pool.map(fn, jobs, chunksize=1)


def encode(records):
    b = bytearray()
    for label, font_index, lines in records:
        pieces = []
        for l in lines:
            for k in range(0, len(l), 255):
                pieces.append(l[k:k + 255])
        pieces = pieces[:255]
        b += struct.pack("<HBB", label, font_index, len(pieces))
        for p in pieces:
            b.append(len(p))
            for x, y in p:
                b += bytes((x, y))
    return bytes(b)


def cache_key(table):
    h = hashlib.sha256()
    for f in ("build_hw.py", "hw_letters.py"):
        with open(os.path.join(HERE, f), "rb") as fh:
            h.update(fh.read())
    h.update(json.dumps(table, sort_keys=True).encode())
    for row in table:
        try:
            st = os.stat(row["source"])
            h.update(("%s %d %d" % (row["source"], st.st_size, int(st.st_mtime))).encode())
        except OSError:
            h.update(row["source"].encode())
    h.update(Image.__version__.encode() if hasattr(Image, "__version__") else b"")
    return h.hexdigest()


def build(cache):
    table = font_table()
    key = cache_key(table)
    os.makedirs(cache, exist_ok=True)
    stamp = os.path.join(cache, "hw.key")
    outs = [os.path.join(cache, "hw.bin"), os.path.join(cache, "hw.json")]
    import fcntl
    with open(os.path.join(cache, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)  # another build tree may be making the same files
        try:
            with open(stamp) as fh:
                if fh.read().strip() == key and all(os.path.exists(o) for o in outs):
                    for o in outs:
                        os.utime(o)  # newer than what the build asked it for
                    return
        except OSError:
            pass
        if not features.check("raqm"):
            sys.exit("build_hw.py: Pillow has no libraqm, so conjuncts cannot be shaped "
                     "(install libraqm0)")
        parts = split(table)
        jobs = [(k, r["source"]) for k, (t, _, _) in parts.items() for r in t]
        results = dict(zip(jobs, run_jobs(template_job, jobs)))
        index = {"format": FORMAT, "scripts": {}, "heldOut": {}}
        blob = bytearray()
        for k, (t_rows, h_rows, same) in parts.items():
            name, _, langs = hw_letters.SCRIPTS[k]
            records = []
            for fi, r in enumerate(t_rows):
                records += [(label, fi, lines) for label, lines in results[(k, r["source"])]]
            records.sort(key=lambda rec: (rec[0], rec[1]))
            data = encode(records)
            index["scripts"][k] = {
                "name": name, "langs": langs, "labels": hw_letters.letters(k),
                "groups": [len(g) for g in hw_letters.groups(k)],
                "fonts": [r["file"] for r in t_rows], "offset": len(blob), "size": len(data),
                "templates": len(records),
            }
            index["heldOut"][k] = [r["file"] for r in h_rows] if not same else []
            blob += data
        for path, data in ((outs[0], bytes(blob)),
                           (outs[1], json.dumps(index, ensure_ascii=False, separators=(",", ":")).encode())):
            tmp = path + ".tmp"
            with open(tmp, "wb") as fh:
                fh.write(data)
            os.replace(tmp, path)
        with open(stamp + ".tmp", "w") as fh:
            fh.write(key + "\n")
        os.replace(stamp + ".tmp", stamp)


def build_eval(path, seed=1):
    parts = split(font_table())
    jobs = [(k, r["source"], seed) for k, (_, h, _) in parts.items() for r in h]
    results = dict(zip(jobs, run_jobs(eval_job, jobs)))
    out = {"scripts": {}}
    for k, (t_rows, h_rows, same) in parts.items():
        items = []
        for r in h_rows:
            items += results[(k, r["source"], seed)]
        out["scripts"][k] = {"fonts": [r["file"] for r in h_rows], "sameFont": same,
                             "labels": hw_letters.letters(k), "items": items}
    tmp = path + ".tmp"
    with open(tmp, "w") as fh:
        json.dump(out, fh, ensure_ascii=False, separators=(",", ":"))
    os.replace(tmp, path)


def main(argv):
    if len(argv) == 2 and argv[1] == "--split":
        for k, (t, h, same) in split(font_table()).items():
            print("%-4s templates: %s" % (k, ", ".join(r["file"] for r in t)))
            print("     held out:  %s%s" % (", ".join(r["file"] for r in h),
                                             " (the template font itself)" if same else ""))
        return 0
    if len(argv) == 3 and argv[1] == "--eval":
        build_eval(argv[2])
        return 0
    if len(argv) == 4 and argv[1] == "--strokes":
        rows = [r for r in font_table() if r["file"] == argv[2]]
        if not rows:
            sys.exit("build_hw.py: no font %s in the collection" % argv[2])
        d = drawing(Font(rows[0]["source"]), argv[3], random.Random(argv[3]))
        print(json.dumps(d))
        return 0
    if len(argv) == 2 and not argv[1].startswith("-"):
        build(argv[1])
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
