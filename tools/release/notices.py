#!/usr/bin/env python3
"""Writes THIRD-PARTY-NOTICES.txt of a release: the licence texts of everything inside qolu.exe
that QOLU's own developers did not write.

Usage: notices.py --root TREE --npm NPM_FOLDER --httplib HTTPLIB_FOLDER --doclibs DOCLIBS_FOLDER
                  --version X.Y.Z OUT

- the Debian packages of tools/release/shipped-packages.txt, each with its copyright file
  (packages whose files are identical are listed together under one text);
- cpp-httplib, with the LICENSE that scripts/httplib.sh keeps beside the header;
- pugixml and minizip, with the licence files that scripts/doclibs.sh keeps beside their sources;
- the pages' npm packages: the direct dependencies of tools/page-libs/package.json, each with
  its LICENSE (or COPYING) file; one without such a file gets its package.json licence, the
  copyright lines found in its files and, for MIT, the MIT licence text.
A package or file that is missing stops the tool with its name, so a release never goes out
with a notice left out.
"""
import argparse
import json
import os
import re
import sys

MIT = """Permission is hereby granted, free of charge, to any person obtaining a copy of this software
and associated documentation files (the "Software"), to deal in the Software without
restriction, including without limitation the rights to use, copy, modify, merge, publish,
distribute, sublicense, and/or sell copies of the Software, and to permit persons to whom the
Software is furnished to do so, subject to the following conditions:

The above copyright notice and this permission notice shall be included in all copies or
substantial portions of the Software.

THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING
BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND
NONINFRINGEMENT. IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM,
DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,
OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE SOFTWARE.
"""

RULE = "=" * 78


def read_list(root, rel, seen=None):
    """Package names of a list, with its @includes and -drops applied, in order."""
    seen = seen or set()
    if rel in seen:
        return []
    seen.add(rel)
    names, drops = [], set()
    with open(os.path.join(root, rel), encoding="utf-8") as f:
        for line in f:
            word = line.split("#", 1)[0].strip().split()
            if not word:
                continue
            w = word[0]
            if w.startswith("@"):
                names += read_list(root, w[1:], seen)
            elif w.startswith("-"):
                drops.add(w[1:])
            else:
                names.append(w)
    out = []
    for n in names:
        if n not in drops and n not in out:
            out.append(n)
    return out


def read_text(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read().replace("\r\n", "\n").rstrip() + "\n"


def licence_file(folder):
    for n in sorted(os.listdir(folder)):
        if re.match(r"(?i)^(licen[cs]e|copying)(\.(md|txt))?$", n):
            return os.path.join(folder, n)
    return None


def copyright_lines(folder, limit=8):
    """Distinct 'Copyright ...' lines from the package's own text files, at most limit."""
    found = []
    for base, dirs, files in os.walk(folder):
        dirs[:] = sorted(d for d in dirs if d != "node_modules")
        for n in sorted(files):
            if not re.search(r"\.(js|mjs|md|txt)$", n):
                continue
            p = os.path.join(base, n)
            if os.path.getsize(p) > 4 << 20:
                continue
            with open(p, encoding="utf-8", errors="replace") as f:
                for line in f:
                    m = re.search(r"(Copyright\s+(\(c\)|©)?\s*\d{4}.*)", line, re.I)
                    if m:
                        text = m.group(1).strip().rstrip("*/ ").strip()
                        if text not in found:
                            found.append(text)
                            if len(found) >= limit:
                                return found
    return found


def npm_section(root, npm):
    with open(os.path.join(root, "tools/page-libs/package.json"), encoding="utf-8") as f:
        deps = json.load(f).get("dependencies", {})
    groups = {}  # licence text -> [name@version]
    for name in sorted(deps):
        folder = os.path.join(npm, "node_modules", name)
        meta_path = os.path.join(folder, "package.json")
        if not os.path.isfile(meta_path):
            sys.exit("notices.py: the npm package %s is not installed in %s" % (name, npm))
        with open(meta_path, encoding="utf-8") as f:
            meta = json.load(f)
        lic = meta.get("license") or "see the package"
        path = licence_file(folder)
        if path:
            text = read_text(path)
        else:
            author = meta.get("author")
            if isinstance(author, dict):
                author = author.get("name")
            lines = copyright_lines(folder) or (["Copyright the package's authors%s" % (
                " (%s)" % author if author else "")])
            text = "Licence: %s (as its package.json says)\n\n%s\n" % (lic, "\n".join(lines))
            if lic.strip("()").upper() == "MIT":
                text += "\n" + MIT
        groups.setdefault(text, []).append("%s %s (licence: %s)" % (name, meta.get("version", "?"), lic))
    return groups


def debian_section(root):
    groups = {}
    for pkg in read_list(root, "tools/release/shipped-packages.txt"):
        path = "/usr/share/doc/%s/copyright" % pkg
        if not os.path.isfile(path):
            sys.exit("notices.py: %s is missing: is the Debian package %s installed?" % (path, pkg))
        groups.setdefault(read_text(path), []).append(pkg)
    return groups


def main(argv):
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--npm", required=True)
    ap.add_argument("--httplib", required=True)
    ap.add_argument("--doclibs", required=True)
    ap.add_argument("--version", required=True)
    ap.add_argument("out")
    a = ap.parse_args(argv[1:])

    httplib = os.path.join(a.httplib, "LICENSE")
    if not os.path.isfile(httplib):
        sys.exit("notices.py: %s is missing (scripts/httplib.sh fetches it)" % httplib)
    doclibs = [("pugixml (the document converter's XML reader)", os.path.join(a.doclibs, "pugixml", "LICENSE.md")),
               ("minizip (the document converter's zip reader and writer)",
                os.path.join(a.doclibs, "minizip", "LICENSE"))]
    for _, path in doclibs:
        if not os.path.isfile(path):
            sys.exit("notices.py: %s is missing (scripts/doclibs.sh fetches it)" % path)
    debian = debian_section(a.root)
    npm = npm_section(a.root, a.npm)

    out = []
    out.append("QOLU %s by Vant Sila: notices of the parts that others made\n" % a.version)
    out.append(
        "qolu.exe carries the parts below inside it. Each is listed with its licence text.\n"
        "The fonts in the folder \"fonts\" beside qolu.exe carry their own licences in\n"
        "fonts\\licences (one file per font package; fonts\\sources.json names the package\n"
        "of each file); the web fonts inside qolu.exe are made from those same fonts.\n")

    out.append("\n%s\nPART 1: libraries and data built into qolu.exe\n%s\n" % (RULE, RULE))
    out.append("\n%s\ncpp-httplib (the HTTP server and client)\n%s\n\n" % ("-" * 78, "-" * 78))
    out.append(read_text(httplib))
    for title, path in doclibs:
        out.append("\n%s\n%s\n%s\n\n" % ("-" * 78, title, "-" * 78))
        out.append(read_text(path))
    for text, pkgs in debian.items():
        out.append("\n%s\nFrom the Debian package%s %s\n%s\n\n" % (
            "-" * 78, "s" if len(pkgs) > 1 else "", ", ".join(pkgs), "-" * 78))
        out.append(text)

    out.append("\n%s\nPART 2: libraries and data of the pages (from npm)\n%s\n" % (RULE, RULE))
    for text, pkgs in npm.items():
        out.append("\n%s\n%s\n%s\n\n" % ("-" * 78, "\n".join(pkgs), "-" * 78))
        out.append(text)

    data = "".join(out).replace("\n", "\r\n")  # read in Notepad
    tmp = a.out + ".tmp"
    with open(tmp, "w", encoding="utf-8", newline="") as f:
        f.write(data)
    os.replace(tmp, a.out)
    print("notices.py: %d Debian packages in %d texts, %d npm packages in %d texts" % (
        sum(len(v) for v in debian.values()), len(debian), sum(len(v) for v in npm.values()), len(npm)))


if __name__ == "__main__":
    main(sys.argv)
