#!/usr/bin/python3
"""The README's pictures of a document before and after `qolu-cli convert --to unicode`.

    render_pages.py QOLU_CLI [DOCS_DIR]

Makes the test documents (make_docs.py), converts legacy.docx, has LibreOffice render the first
page of both (one start) and writes DOCS_DIR/document-before.png and document-after.png
(pdftoppm, 60 dpi). The legacy fonts are not installed here, so the page before shows the legacy
text in a stand-in font: the Latin letters a reader without that font sees.
"""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import make_docs  # noqa: E402


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    cli = os.path.abspath(sys.argv[1])
    docs = os.path.abspath(sys.argv[2] if len(sys.argv) == 3 else os.path.join(make_docs.ROOT, "docs"))
    with tempfile.TemporaryDirectory(prefix="qolu-doc-pages-") as tmp:
        subprocess.run([sys.executable, os.path.join(HERE, "make_docs.py"), tmp, "--cli", cli, "--no-office"], check=True)
        before = os.path.join(tmp, "before.docx")
        after = os.path.join(tmp, "after.docx")
        shutil.copy(os.path.join(tmp, "legacy.docx"), before)
        fonts = []
        for scr, name in make_docs.LEGACY_FONT.items():
            fonts += ["--font", "%s=%s" % (name, scr)]
        subprocess.run([cli, "convert", "--to", "unicode"] + fonts + [before, after], check=True,
                       stdout=subprocess.DEVNULL)
        make_docs.soffice(["--convert-to", "pdf", "--outdir", tmp, before, after], os.path.join(tmp, "profile"))
        for name in ("before", "after"):
            subprocess.run(["pdftoppm", "-png", "-r", "60", "-f", "1", "-l", "1", "-singlefile",
                            os.path.join(tmp, name + ".pdf"), os.path.join(tmp, name)], check=True)
            shutil.copy(os.path.join(tmp, name + ".png"), os.path.join(docs, "document-%s.png" % name))
            print("wrote " + os.path.join(docs, "document-%s.png" % name))


if __name__ == "__main__":
    main()
