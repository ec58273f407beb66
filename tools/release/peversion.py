#!/usr/bin/env python3
"""Reads the version block and the icon groups of a Windows program, as Explorer would, and
checks them against what the release expects.

Usage: peversion.py PROGRAM.exe [--expect VERSION]
Prints the fixed file and product versions, every string of the block and the icon group ids,
one "key: value" line each. With --expect X.Y.Z the exit status is 1 unless the fixed versions
are X.Y.Z.0, FileVersion and ProductVersion are X.Y.Z, ProductName is QOLU, CompanyName is
Vant Sila, OriginalFilename is qolu.exe and the first icon group has the id 1.
"""
import struct
import sys

RT_GROUP_ICON = 14
RT_VERSION = 16


class PE:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("not a Windows program (no MZ header)")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE header")
        nsect, = struct.unpack_from("<H", data, pe + 6)
        optsize, = struct.unpack_from("<H", data, pe + 20)
        opt = pe + 24
        magic, = struct.unpack_from("<H", data, opt)
        dirs = opt + (112 if magic == 0x20B else 96)
        self.rsrc_rva, self.rsrc_size = struct.unpack_from("<II", data, dirs + 2 * 8)
        self.sections = []
        for i in range(nsect):
            s = opt + optsize + 40 * i
            vsize, va, rawsize, raw = struct.unpack_from("<IIII", data, s + 8)
            self.sections.append((va, max(vsize, rawsize), raw))

    def offset(self, rva):
        for va, size, raw in self.sections:
            if va <= rva < va + size:
                return raw + rva - va
        raise ValueError("address %#x is in no section" % rva)

    def entries(self, table):
        """(id or name, is_directory, offset inside the resource section) of one table."""
        base = self.offset(self.rsrc_rva)
        at = base + table
        named, ids = struct.unpack_from("<HH", self.data, at + 12)
        out = []
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", self.data, at + 16 + 8 * i)
            if name & 0x80000000:
                p = base + (name & 0x7FFFFFFF)
                n, = struct.unpack_from("<H", self.data, p)
                key = self.data[p + 2:p + 2 + 2 * n].decode("utf-16-le")
            else:
                key = name
            out.append((key, bool(target & 0x80000000), target & 0x7FFFFFFF))
        return out

    def resources(self, rtype):
        """{name: bytes of its first language} for one resource type."""
        if not self.rsrc_rva:
            return {}
        base = self.offset(self.rsrc_rva)
        found = {}
        for key, is_dir, off in self.entries(0):
            if key != rtype or not is_dir:
                continue
            for name, ndir, noff in self.entries(off):
                langs = self.entries(noff) if ndir else []
                if not langs:
                    continue
                rva, size = struct.unpack_from("<II", self.data, base + langs[0][2])
                p = self.offset(rva)
                found[name] = self.data[p:p + size]
        return found


def align4(n):
    return (n + 3) & ~3


def version_block(blob):
    """(fixed file version, fixed product version, {string: value}) of a VS_VERSIONINFO."""
    def node(at):
        length, vlen, vtype = struct.unpack_from("<HHH", blob, at)
        p = at + 6
        end = blob.index(b"\0\0", p)
        while (end - p) % 2:
            end = blob.index(b"\0\0", end + 1)
        key = blob[p:end].decode("utf-16-le")
        value = align4(end + 2)
        return length, vlen, vtype, key, value

    length, vlen, _, key, value = node(0)
    if key != "VS_VERSION_INFO":
        raise ValueError("the version resource does not start with VS_VERSION_INFO")
    sig, _, fms, fls, pms, pls = struct.unpack_from("<IIIIII", blob, value)
    if sig != 0xFEEF04BD:
        raise ValueError("no fixed file information in the version block")
    fixed = lambda ms, ls: "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    strings = {}
    child = align4(value + vlen)
    while child < length:
        clen, _, _, ckey, cval = node(child)
        if ckey == "StringFileInfo":
            table = cval
            while table < child + clen:
                tlen, _, _, _, tval = node(table)
                s = tval
                while s < table + tlen:
                    slen, svlen, _, skey, sval = node(s)
                    text = blob[sval:sval + 2 * svlen].decode("utf-16-le").rstrip("\0")
                    strings[skey] = text
                    s = align4(s + slen)
                table = align4(table + tlen)
        child = align4(child + clen)
    return fixed(fms, fls), fixed(pms, pls), strings


def main(argv):
    args = argv[1:]
    expect = None
    if "--expect" in args:
        i = args.index("--expect")
        expect = args[i + 1]
        del args[i:i + 2]
    if len(args) != 1:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with open(args[0], "rb") as f:
        pe = PE(f.read())
    versions = pe.resources(RT_VERSION)
    groups = list(pe.resources(RT_GROUP_ICON))
    problems = []
    if not versions:
        problems.append("no version block")
        fixed_file = fixed_product = ""
        strings = {}
    else:
        fixed_file, fixed_product, strings = version_block(next(iter(versions.values())))
    print("FixedFileVersion: %s" % fixed_file)
    print("FixedProductVersion: %s" % fixed_product)
    for k in sorted(strings):
        print("%s: %s" % (k, strings[k]))
    print("IconGroups: %s" % " ".join(str(g) for g in groups))
    if expect is not None:
        want = {"FileVersion": expect, "ProductVersion": expect, "ProductName": "QOLU",
                "CompanyName": "Vant Sila", "OriginalFilename": "qolu.exe"}
        if fixed_file != expect + ".0" or fixed_product != expect + ".0":
            problems.append("fixed versions %s / %s, not %s.0" % (fixed_file, fixed_product, expect))
        for k, v in want.items():
            if strings.get(k) != v:
                problems.append("%s is %r, not %r" % (k, strings.get(k), v))
        for k in ("FileDescription", "LegalCopyright"):
            if not strings.get(k):
                problems.append("no %s" % k)
        if not groups or groups[0] != 1:
            problems.append("the first icon group is %r, not 1" % (groups[0] if groups else None))
    for p in problems:
        print("peversion: %s: %s" % (args[0], p), file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
