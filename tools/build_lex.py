#!/usr/bin/env python3
"""Builds the pages' English lexicon from Debian's WordNet data (package wordnet-base).

Usage: build_lex.py OUTDIR

Writes OUTDIR/en.tsv and OUTDIR/en-LICENSE.txt, and both gzipped by gzip_asset.py as name + ".z",
so that the build trees embed them without compressing them again. en.tsv is UTF-8, one line per word,
sorted by byte order of the word:

    word TAB item | item | ...

The word is WordNet's lower-case lemma with spaces for its underscores. An item is a part of
speech and one definition ("n. ...", "v. ...", "adj. ...", "adv. "), the first senses of each part
of speech in WordNet's order (most frequent first), without the example sentences and cut to a
readable length; or "= base, base" when the word is also an irregular form of other words
(WordNet's exception lists: "went" = go, "mice" = mouse). A word that is only such a form has
only that item. The first line, starting with "#", carries WordNet's copyright notice.

The results are reused while OUTDIR/stamp matches the tools' source and the installed version of
wordnet-base, so several build trees can share one OUTDIR; a lock keeps two builds from writing it
at once.
"""
import concurrent.futures
import fcntl
import hashlib
import os
import re
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree

PACKAGE = "wordnet-base"
WORDNET = "/usr/share/wordnet"
POS_FILES = ("noun", "verb", "adj", "adv")
# ss_type of a synset → the label shown before its definition. Adjective satellites are adjectives.
LABELS = {"n": "n.", "v": "v.", "a": "adj.", "s": "adj.", "r": "adv."}
# Senses kept per part of speech, and the longest definition (characters) before it is cut.
SENSES_PER_POS = 2
MAX_DEFINITION = 120
ITEM_SEP = " | "
GZIP_TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "gzip_asset.py")


class BuildError(Exception):
    pass


def package_version():
    try:
        out = subprocess.run(["dpkg-query", "-W", "-f=${Version}", PACKAGE], capture_output=True,
                             text=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        out = ""
    if not out or not os.path.exists(os.path.join(WORDNET, "data.noun")):
        raise BuildError(f"{WORDNET} not found: install {PACKAGE} (scripts/setup.sh does)")
    return out


def content_lines(path):
    """The records of a WordNet file: every line but the licence lines, which start with two
    spaces."""
    with open(path, encoding="ascii", errors="replace") as f:
        for line in f:
            if not line.startswith("  "):
                yield line.rstrip("\n").rstrip()


def licence_text():
    """The licence as WordNet's data files carry it at their top ("  N text" lines)."""
    lines = []
    with open(os.path.join(WORDNET, "data.noun"), encoding="ascii") as f:
        for line in f:
            if not line.startswith("  "):
                break
            lines.append(re.sub(r"^  \d+ ?", "", line.rstrip()))
    return "\n".join(lines).strip() + "\n"


def short_definition(gloss):
    """The definition part of a gloss, without its quoted examples, cut at a word boundary."""
    text = gloss.strip()
    # Examples follow the definition as '; "..."' (sometimes without the semicolon).
    m = re.search(r';?\s*"', text)
    if m and m.start() > 0:
        text = text[:m.start()]
    text = text.strip().rstrip(";:,").strip()
    # A gloss made only of examples has no definition of its own.
    if not text or text.startswith('"'):
        return ""
    text = re.sub(r"\s+", " ", text).replace("|", "/")
    # WordNet quotes a word as `word'.
    text = re.sub(r"`([^`']*)'", "‘\\1’", text)
    if len(text) > MAX_DEFINITION:
        cut = text.rfind(" ", 0, MAX_DEFINITION - 1)
        text = text[:cut if cut > MAX_DEFINITION // 2 else MAX_DEFINITION - 1].rstrip(" ,;:(") + "…"
    return text


def read_pos(pos):
    """One part of speech: {lemma: [item, ...]} for its first senses."""
    glosses = {}
    for line in content_lines(os.path.join(WORDNET, "data." + pos)):
        head, sep, gloss = line.partition(" | ")
        if not sep:
            continue
        fields = head.split(" ", 3)
        glosses[fields[0]] = (LABELS[fields[2]], short_definition(gloss))
    entries = {}
    for line in content_lines(os.path.join(WORDNET, "index." + pos)):
        f = line.split(" ")
        lemma, synset_cnt, p_cnt = f[0], int(f[2]), int(f[3])
        offsets = f[6 + p_cnt:6 + p_cnt + synset_cnt]
        items = []
        for off in offsets:
            label, definition = glosses[off]
            if definition and definition not in (d for _, d in items):
                items.append((label, definition))
            if len(items) == SENSES_PER_POS:
                break
        if items:
            entries[lemma.replace("_", " ")] = [f"{label} {d}" for label, d in items]
    return pos, entries


def read_exceptions(pos):
    """{inflected form: [base, ...]} from one exception list."""
    forms = {}
    for line in content_lines(os.path.join(WORDNET, pos + ".exc")):
        f = line.split()
        if len(f) >= 2:
            forms[f[0].replace("_", " ")] = [b.replace("_", " ") for b in f[1:]]
    return forms


def build():
    workers = min(len(POS_FILES), len(os.sched_getaffinity(0)))
    with concurrent.futures.ProcessPoolExecutor(workers) as pool:
        parts = dict(pool.map(read_pos, POS_FILES))
        exceptions = list(pool.map(read_exceptions, POS_FILES))
    words = {}
    for pos in POS_FILES:  # nouns first, then verbs, adjectives, adverbs
        for lemma, items in parts[pos].items():
            words.setdefault(lemma, []).extend(items)
    headwords = len(words)
    forms = {}
    for table in exceptions:
        for form, bases in table.items():
            for b in bases:
                if b in words and b != form and b not in forms.setdefault(form, []):
                    forms[form].append(b)
    form_only = 0
    for form, bases in forms.items():
        if not bases:
            continue
        if form not in words:
            words[form] = []
            form_only += 1
        words[form].append("= " + ", ".join(bases))
    lines = [f"{w}\t{ITEM_SEP.join(items)}" for w, items in sorted(words.items(),
                                                                      key=lambda kv: kv[0].encode())]
    return lines, headwords, form_only


def tool_hash(version):
    h = hashlib.sha256(version.encode() + b"\0")
    for path in (os.path.abspath(__file__), GZIP_TOOL):
        with open(path, "rb") as f:
            h.update(f.read())
    return h.hexdigest()


def write_atomic(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    tsv, lic, stamp = (os.path.join(out, n) for n in ("en.tsv", "en-LICENSE.txt", "stamp"))
    outputs = [tsv, lic, tsv + ".z", lic + ".z"]
    with open(os.path.join(out, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        version = package_version()
        current = tool_hash(version)
        try:
            with open(stamp) as f:
                made = f.read().strip()
        except FileNotFoundError:
            made = ""
        if made != current or not all(os.path.exists(p) for p in outputs):
            t0 = time.monotonic()
            lines, headwords, form_only = build()
            notice = (f"# English glosses from WordNet 3.0 ({PACKAGE} {version}). WordNet 3.0 "
                      "Copyright 2006 by Princeton University. All rights reserved. "
                      "Licence: en-LICENSE.txt\n")
            data = (notice + "\n".join(lines) + "\n").encode("utf-8")
            write_atomic(tsv, data)
            write_atomic(lic, (
                "lex/en.tsv holds the first definitions of the words of WordNet 3.0, taken from\n"
                f"Debian's package {PACKAGE} {version} and shortened. WordNet is licensed as follows.\n\n"
                + licence_text()).encode("utf-8"))
            for path in (tsv, lic):
                subprocess.run([sys.executable, GZIP_TOOL, path, path + ".z"], check=True)
            write_atomic(stamp, (current + "\n").encode())
            print(f"build_lex: en.tsv: {headwords} headwords and {form_only} irregular forms, "
                  f"{len(data)} bytes, in {time.monotonic() - t0:.1f} s", file=sys.stderr)
        # Up to date now, also for a build that found the outputs older than a touched tool.
        for path in outputs:
            os.utime(path)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except BuildError as e:
        print(f"build_lex: {e}", file=sys.stderr)
        sys.exit(1)
