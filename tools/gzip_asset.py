#!/usr/bin/env python3
"""Compresses one page file for embedding: gzip at the highest level, with no file name and a
zero time stamp, so the same input always gives the same bytes.

Usage: gzip_asset.py <input> <output>
"""
import gzip
import os
import sys


def main() -> int:
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    src, dst = sys.argv[1], sys.argv[2]
    with open(src, "rb") as f:
        data = f.read()
    os.makedirs(os.path.dirname(dst) or ".", exist_ok=True)
    tmp = dst + ".tmp"
    with open(tmp, "wb") as f:
        f.write(gzip.compress(data, compresslevel=9, mtime=0))
    os.replace(tmp, dst)
    return 0


if __name__ == "__main__":
    sys.exit(main())
