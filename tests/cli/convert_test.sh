#!/usr/bin/env bash
# qolu-cli convert as a user runs it: arguments, exit statuses and messages, the output's name,
# nothing left behind on a failure, and a 200 MB document full of images: its images come out
# as the same compressed bytes and the conversion's peak memory is printed (and held under 100 MB).
# The documents are zips written here with Python's zipfile.
# Usage: convert_test.sh PATH_TO_QOLU_CLI [--no-huge]
set -uo pipefail
cli=$(realpath "$1")
huge=1; [ "${2:-}" = "--no-huge" ] && huge=0
work=$(mktemp -d); trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
# A data folder of the test's own: the fonts come from its settings.json, never the user's.
export XDG_DATA_HOME=$work/data
pass=0 fail=0
check() {  # check NAME CONDITION...
  local name=$1; shift
  if "$@"; then pass=$((pass + 1)); else fail=$((fail + 1)); echo "FAIL: $name"; fi
}
run() {  # run ARGS... -> $work/out, $work/err, $rc
  "$cli" convert "$@" >"$work/out" 2>"$work/err"; rc=$?
}
err_has() { grep -q -- "$1" "$work/err"; }
out_has() { grep -q -- "$1" "$work/out"; }
# The names in a folder, sorted, one line.
names() { (cd "$1" && ls -A | sort | tr '\n' '|'); }
# same_entries A B REGEX COUNT: both zips have the same entries in the same order, every CRC
# right, and the COUNT entries whose names match REGEX have the same compressed bytes, CRC,
# method, date and flags (but the data-descriptor bit: the sizes go into the local header).
same_entries() {
  python3 - "$@" <<'PY'
import sys, zipfile, struct, hashlib, re
def entries(path):
    out = []
    with open(path, "rb") as f, zipfile.ZipFile(path) as z:
        if z.testzip() is not None:
            sys.exit("%s: a CRC does not match" % path)
        for i in z.infolist():
            f.seek(i.header_offset)
            n, e = struct.unpack("<HH", f.read(30)[26:30])
            f.seek(i.header_offset + 30 + n + e)
            left, d = i.compress_size, hashlib.sha256()
            while left:
                chunk = f.read(min(left, 1 << 20))
                d.update(chunk)
                left -= len(chunk)
            out.append((i.filename, i.CRC, i.compress_type, i.date_time, i.flag_bits & ~8, i.compress_size, d.hexdigest()))
    return out
a, b = entries(sys.argv[1]), entries(sys.argv[2])
pick = lambda es: [e for e in es if re.search(sys.argv[3], e[0])]
ok = [e[0] for e in a] == [e[0] for e in b] and pick(a) == pick(b) and len(pick(a)) == int(sys.argv[4])
sys.exit(0 if ok else 1)
PY
}

# mkdoc KIND PATH: a small .docx or .odt with an image.
mkdoc() {
  python3 - "$1" "$2" <<'PY'
import sys, zipfile, random
kind, path = sys.argv[1], sys.argv[2]
rnd = random.Random(7).randbytes
with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
    if kind == "odt":
        z.writestr(zipfile.ZipInfo("mimetype", (2024, 1, 2, 3, 4, 6)), "application/vnd.oasis.opendocument.text",
                   zipfile.ZIP_STORED)
        z.writestr("content.xml", "<office:document-content/>")
        z.writestr("META-INF/manifest.xml", "<manifest:manifest/>")
    else:
        z.writestr("[Content_Types].xml", "<Types/>")
        z.writestr("word/document.xml", "<w:document><w:body/></w:document>")
    z.writestr("media/image1.png", rnd(30000), zipfile.ZIP_STORED)
PY
}

run --help
check "help" eval '[ $rc = 0 ] && out_has "--to unicode|legacy"'

mkdir -p "$work/d"
mkdoc docx "$work/d/letter.docx"
mkdoc odt "$work/d/letter.odt"

# Arguments: each wrong one is exit status 2 with its own message, and no file is written.
# clang-format off
while IFS='|' read -r label needle args; do
  # shellcheck disable=SC2086
  eval "run $args"
  check "arguments: $label" eval '[ $rc = 2 ] && err_has "$needle" && [ "$(names "$work/d")" = "letter.docx|letter.odt|" ]'
done <<'CASES'
no --to|--to unicode or --to legacy is required|"$work/d/letter.docx"
a wrong --to|--to must be unicode or legacy|--to latin "$work/d/letter.docx"
no file|give the document|--to unicode
three files|give the document|--to unicode "$work/d/letter.docx" a b
an unknown option|unknown argument|--to unicode --frob "$work/d/letter.docx"
a font without a script|NAME=kn or NAME=dev|--to unicode --font Foo "$work/d/letter.docx"
a font of an unknown script|NAME=kn or NAME=dev|--to unicode --font Foo=ta "$work/d/letter.docx"
--script with --to unicode|--script is for --to legacy|--to unicode --script kn "$work/d/letter.docx"
--to legacy without its font|needs the legacy font|--to legacy --script dev --font "Test Kannada Legacy=kn" "$work/d/letter.docx"
a wrong --report|--report must be|--to unicode --report xml "$work/d/letter.docx"
a value missing|needs a value|--to unicode "$work/d/letter.docx" --font
CASES
# clang-format on

run --to unicode --font "Test Kannada Legacy=kn" "$work/d/letter.docx"
check "a .docx converts next to the original" \
  eval '[ $rc = 0 ] && [ -f "$work/d/letter (Unicode).docx" ] && out_has "Written: .*letter (Unicode).docx" && [ ! -s "$work/err" ]'
run --to unicode "$work/d/letter.docx"
check "a second conversion takes the next free name" eval '[ $rc = 0 ] && [ -f "$work/d/letter (Unicode 2).docx" ]'
run --to legacy --script kn --font "Test Kannada Legacy=kn" --report json "$work/d/letter.odt"
check "an .odt, the other way, with a JSON report" \
  eval '[ $rc = 0 ] && python3 -c "import json,sys; j=json.load(open(sys.argv[1])); assert j[\"format\"]==\"odt\" and j[\"output\"].endswith(\"letter (legacy).odt\") and isinstance(j[\"fonts\"],dict)" "$work/out"'
check "the converted documents open in Python's zipfile, every CRC right" \
  python3 -c 'import sys,zipfile; [sys.exit(1) for p in sys.argv[1:] if zipfile.ZipFile(p).testzip() is not None]' \
  "$work/d/letter (Unicode).docx" "$work/d/letter (legacy).odt"
# The legacy font chosen in the settings is the one --to legacy gives, with no --font.
mkdir -p "$work/data/QOLU by VantSila"
printf '{"legacyFonts": [{"name": "Settings Devanagari Legacy", "script": "dev"}]}' \
  >"$work/data/QOLU by VantSila/settings.json"
run --to legacy --script dev "$work/d/letter.docx" "$work/d/from-settings.docx"
check "the settings' legacy fonts are used" eval '[ $rc = 0 ] && [ -f "$work/d/from-settings.docx" ]'
rm -f "$work/d/from-settings.docx" "$work/data/QOLU by VantSila/settings.json"
cp "$work/d/letter (Unicode).docx" "$work/keep"
run --to unicode "$work/d/letter.docx" "$work/d/letter (Unicode).docx"
check "an output that exists: status 2, the file untouched" \
  eval '[ $rc = 2 ] && err_has "already there" && cmp -s "$work/keep" "$work/d/letter (Unicode).docx"'
before=$(names "$work/d")
run --to unicode "$work/d/letter.docx" "$work/d/letter.odt/sub/out.docx"
check "an output folder that cannot be made: status 2, the system's reason" \
  eval '[ $rc = 2 ] && err_has "could not be written: " && [ "$(names "$work/d")" = "$before" ]'
if [ "$(id -u)" != 0 ]; then
  mkdir "$work/ro" && chmod a-w "$work/ro"
  run --to unicode "$work/d/letter.docx" "$work/ro/out.docx"
  check "a read-only output folder: status 2, nothing in it" eval '[ $rc = 2 ] && err_has "could not be written" && [ -z "$(ls -A "$work/ro")" ]'
fi

# A disk that fills up halfway through the output (a 1 MB file system of the test's own, where
# root may mount one): status 2, the system's reason, nothing left on it.
python3 -c 'import sys,zipfile,os; z=zipfile.ZipFile(sys.argv[1],"w"); z.writestr("[Content_Types].xml","<Types/>"); z.writestr("word/document.xml","<w:document/>"); z.writestr("word/media/big.png",os.urandom(3<<20)); z.close()' "$work/d/big.docx"
mkdir -p "$work/full"
if [ "$(id -u)" = 0 ] && unshare -m true 2>/dev/null; then
  unshare -m sh -c 'mount -t tmpfs -o size=1m qolu-full "$1" && "$2" convert --to unicode "$3" "$1/out.docx" >"$4/out" 2>"$4/err"; echo $? >"$4/rc"; ls -A "$1" >"$4/left"' \
    sh "$work/full" "$cli" "$work/d/big.docx" "$work"
  check "a disk that fills up: status 2, nothing left on it" \
    eval '[ "$(cat "$work/rc")" = 2 ] && err_has "could not be written: No space left on device" && [ ! -s "$work/left" ]'
fi
rm -f "$work/d/big.docx"

# Files that are not documents one can convert: status 2, the user's message, nothing written.
mkdir -p "$work/bad"
python3 - "$work/bad" <<'PY'
import sys, zipfile, os
d = sys.argv[1]
open(os.path.join(d, "notes.docx"), "w").write("plain text, not a document\n")
open(os.path.join(d, "empty.docx"), "w").close()
open(os.path.join(d, "old.doc"), "wb").write(bytes.fromhex("D0CF11E0A1B11AE1") + bytes(2000))
with zipfile.ZipFile(os.path.join(d, "whole.docx"), "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("[Content_Types].xml", "<Types/>")
    z.writestr("word/document.xml", "<w:document/>")
    z.writestr("word/media/image1.png", os.urandom(50000), zipfile.ZIP_STORED)
b = open(os.path.join(d, "whole.docx"), "rb").read()
open(os.path.join(d, "cut.docx"), "wb").write(b[: len(b) // 2])
i = b.index(b"word/media/image1.png") + 21 + 1000
open(os.path.join(d, "crc.docx"), "wb").write(b[:i] + bytes([b[i] ^ 1]) + b[i + 1:])
with zipfile.ZipFile(os.path.join(d, "locked.odt"), "w") as z:
    z.writestr("mimetype", "application/vnd.oasis.opendocument.text")
    z.writestr("content.xml", os.urandom(300))
    z.writestr("META-INF/manifest.xml", '<manifest:manifest><manifest:file-entry manifest:full-path="content.xml">'
               '<manifest:encryption-data/></manifest:file-entry></manifest:manifest>')
# The zip's own encryption: the flag bit of each header of one entry.
x = bytearray(b)
for sig, off in ((b"PK\x03\x04", 6), (b"PK\x01\x02", 8)):
    at = x.index(sig + b"", x.index(sig))
    x[at + off] |= 1
open(os.path.join(d, "zipcrypt.docx"), "wb").write(bytes(x))
os.remove(os.path.join(d, "whole.docx"))
PY
# clang-format off
while IFS='|' read -r file needle; do
  before=$(names "$work/bad")
  run --to unicode "$work/bad/$file"
  check "refused: $file" eval '[ $rc = 2 ] && err_has "$needle" && [ ! -s "$work/out" ] && [ "$(names "$work/bad")" = "$before" ]'
done <<'CASES'
notes.docx|is not a Word (.docx) or OpenDocument (.odt) document
empty.docx|is not a Word (.docx) or OpenDocument (.odt) document
old.doc|encrypted or not a .docx
cut.docx|damaged and cannot be read
crc.docx|damaged and cannot be read (word/media/image1.png)
locked.odt|protected by a password
zipcrypt.docx|protected by a password
missing.docx|could not be opened
CASES
# clang-format on

# Entries with data descriptors after their data (sizes unknown when the header was written, as
# LibreOffice writes a .docx): each comes out as the same compressed bytes, CRC and date.
python3 - "$work/d/streamed.docx" <<'PY'
import sys, zipfile, os
class stream:  # not seekable: zipfile writes a data descriptor after each entry
    def __init__(self, f): self.f, self.n = f, 0
    def write(self, b): self.n += len(b); return self.f.write(b)
    def tell(self): return self.n
    def flush(self): self.f.flush()
with open(sys.argv[1], "wb") as f, zipfile.ZipFile(stream(f), "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("[Content_Types].xml", "<Types/>")
    z.writestr("word/document.xml", "<w:document/>")
    z.writestr("word/media/image1.png", os.urandom(40000))
PY
run --to unicode "$work/d/streamed.docx"
check "entries with data descriptors are copied as they were" \
  eval '[ $rc = 0 ] && same_entries "$work/d/streamed.docx" "$work/d/streamed (Unicode).docx" "." 3'

# A name in Kannada script, and one that starts with a dash.
mkdoc docx "$work/d/ಪತ್ರ.docx"
run --to unicode "$work/d/ಪತ್ರ.docx"
check "a non-ASCII file name" eval '[ $rc = 0 ] && [ -f "$work/d/ಪತ್ರ (Unicode).docx" ]'
mkdoc docx "$work/d/-x.docx"
(cd "$work/d" && "$cli" convert --to unicode -- -x.docx >"$work/out" 2>"$work/err"); rc=$?
check "-- ends the options" eval '[ $rc = 0 ] && [ -f "$work/d/-x (Unicode).docx" ]'

if [ $huge = 1 ]; then
  # 200 MB of incompressible images (stored and deflated) beside a small document.xml with a
  # run in a legacy font (its text from qolu-cli's own encoder).
  mkdir -p "$work/big"
  printf 'ಕನ್ನಡ ಪತ್ರ' | "$cli" legacy --script kn --to legacy >"$work/legacy.txt"
  python3 - "$work/big/huge.docx" "$work/legacy.txt" <<'PY'
import sys, zipfile, os
from xml.sax.saxutils import escape
legacy = escape(open(sys.argv[2], encoding="utf-8").read())
W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
    z.writestr("[Content_Types].xml", "<Types/>")
    z.writestr("word/document.xml", '<w:document %s><w:body><w:p><w:r><w:rPr><w:rFonts w:ascii="Test Kannada Legacy" '
               'w:hAnsi="Test Kannada Legacy"/></w:rPr><w:t>%s</w:t></w:r><w:r><w:t> English</w:t></w:r></w:p>'
               '</w:body></w:document>' % (W, legacy))
    for i in range(4):
        info = zipfile.ZipInfo("word/media/image%d.jpeg" % i, (2023, 5, 6, 7, 8, 10))
        info.compress_type = zipfile.ZIP_STORED if i % 2 == 0 else zipfile.ZIP_DEFLATED
        with z.open(info, "w", force_zip64=(i == 3)) as f:
            for _ in range(50):
                f.write(os.urandom(1 << 20))
PY
  /usr/bin/time -v -o "$work/time" "$cli" convert --to unicode --font "Test Kannada Legacy=kn" "$work/big/huge.docx" \
    >"$work/out" 2>"$work/err"; rc=$?
  peak_kb=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$work/time")
  secs=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$work/time")
  size_mb=$(( $(stat -c %s "$work/big/huge.docx") / 1048576 ))
  echo "convert: a ${size_mb} MB document in ${secs}, peak memory $((peak_kb / 1024)) MB"
  check "the 200 MB document converts, its legacy run with it" \
    eval '[ $rc = 0 ] && out_has "Converted 1 runs" && python3 -c "import sys, zipfile; sys.exit(\"ಕನ್ನಡ ಪತ್ರ\" not in zipfile.ZipFile(sys.argv[1]).read(\"word/document.xml\").decode())" "$work/big/huge (Unicode).docx"'
  check "its peak memory stays under 100 MB" eval '[ -n "$peak_kb" ] && [ "$peak_kb" -lt 102400 ]'
  # Every image's compressed bytes, CRC, method and date, the same in both.
  check "its images are the same compressed bytes" \
    same_entries "$work/big/huge.docx" "$work/big/huge (Unicode).docx" "/media/" 4
fi

echo "convert cli: $pass passed, $fail failed"
[ $fail = 0 ]
