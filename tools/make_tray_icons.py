#!/usr/bin/env python3
"""Draws the tray icons: a white Q on a rounded tile, saffron while typing is on ("qolu.ico") and
grey while it is off ("qolu-off.ico"), at 16, 24, 32 and 48 pixels, each size a 32-bit image with
its transparency mask; and the pages' icon ("app-icon.png", the saffron tile at 192 pixels, also
the phone's home-screen icon). The same script always writes the same bytes.

Usage: make_tray_icons.py <output folder>
"""
import math
import os
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48)
SAMPLES = 4  # per pixel and axis, for smooth edges
WHITE = (255, 255, 255)
TILES = {"qolu.ico": (232, 113, 10), "qolu-off.ico": (128, 128, 128)}


def in_tile(x, y):
    """A rounded square that nearly fills the icon."""
    lo, hi, r = 0.03, 0.97, 0.2
    cx = min(max(x, lo + r), hi - r)
    cy = min(max(y, lo + r), hi - r)
    return lo <= x <= hi and lo <= y <= hi and (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_glyph(x, y):
    """The letter Q: a ring and a short tail towards the lower right."""
    d = math.hypot(x - 0.47, y - 0.46)
    if 0.17 <= d <= 0.30:
        return True
    ax, ay, bx, by = 0.50, 0.52, 0.78, 0.82
    t = ((x - ax) * (bx - ax) + (y - ay) * (by - ay)) / ((bx - ax) ** 2 + (by - ay) ** 2)
    t = min(max(t, 0.0), 1.0)
    return math.hypot(x - (ax + t * (bx - ax)), y - (ay + t * (by - ay))) <= 0.075


def draw(size, tile):
    """Rows top to bottom of (r, g, b, a)."""
    rows = []
    n = SAMPLES * SAMPLES
    for py in range(size):
        row = []
        for px in range(size):
            t = g = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) / size
                    y = (py + (sy + 0.5) / SAMPLES) / size
                    if in_tile(x, y):
                        t += 1
                        g += in_glyph(x, y)
            if t == 0:
                row.append((0, 0, 0, 0))
                continue
            k = g / t
            rgb = tuple(round(c * (1 - k) + w * k) for c, w in zip(tile, WHITE))
            row.append(rgb + (round(255 * t / n),))
        rows.append(row)
    return rows


def dib(rows):
    """One icon image: the header, the colour pixels bottom-up, then the 1-bit mask."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    return header + pixels + bytes(mask)


def ico(tile):
    images = [dib(draw(s, tile)) for s in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, img in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    return out + b"".join(images)


def png(rows):
    """An 8-bit RGBA PNG, each row with filter type 0."""
    size = len(rows)
    raw = b"".join(b"\0" + bytes(v for px in row for v in px) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    head = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, tile in TILES.items():
        path = os.path.join(folder, name)
        with open(path + ".tmp", "wb") as f:
            f.write(ico(tile))
        os.replace(path + ".tmp", path)
    path = os.path.join(folder, "app-icon.png")
    with open(path + ".tmp", "wb") as f:
        f.write(png(draw(192, TILES["qolu.ico"])))
    os.replace(path + ".tmp", path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
