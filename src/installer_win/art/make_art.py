#!/usr/bin/env python3
"""Draws the module's icon (installer.ico) and the side picture of its dialogs
(side.bmp) with nothing but the standard library, so that the artwork can be
rebuilt anywhere: python3 make_art.py [output folder]."""
import math
import os
import struct
import sys
import zlib


def lerp(a, b, t):
    return a + (b - a) * t


def mix(c1, c2, t):
    return tuple(int(round(lerp(a, b, t))) for a, b in zip(c1, c2))


def coverage(inside, x, y, samples=4):
    """Fraction of the pixel (x, y) for which inside(px, py) holds (anti-aliasing)."""
    hits = 0
    for i in range(samples):
        for j in range(samples):
            if inside(x + (i + 0.5) / samples, y + (j + 0.5) / samples):
                hits += 1
    return hits / (samples * samples)


def rounded_rect(x0, y0, x1, y1, r):
    def inside(px, py):
        if px < x0 or px > x1 or py < y0 or py > y1:
            return False
        cx = min(max(px, x0 + r), x1 - r)
        cy = min(max(py, y0 + r), y1 - r)
        return (px - cx) ** 2 + (py - cy) ** 2 <= r * r
    return inside


def polygon(points):
    def inside(px, py):
        result = False
        n = len(points)
        for i in range(n):
            xa, ya = points[i]
            xb, yb = points[(i + 1) % n]
            if (ya > py) != (yb > py):
                if px < xa + (py - ya) * (xb - xa) / (yb - ya):
                    result = not result
        return result
    return inside


def icon_pixels(size):
    """RGBA rows, top first: a blue box with a white arrow pointing into it."""
    s = size / 32.0
    box = rounded_rect(3 * s, 11 * s, 29 * s, 29.5 * s, 3.2 * s)
    lid = rounded_rect(3 * s, 11 * s, 29 * s, 15 * s, 1.5 * s)
    arrow = polygon([(13 * s, 1.5 * s), (19 * s, 1.5 * s), (19 * s, 11 * s), (24 * s, 11 * s),
                     (16 * s, 20.5 * s), (8 * s, 11 * s), (13 * s, 11 * s)])
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            t = y / max(1, size - 1)
            color = (0, 0, 0)
            alpha = 0.0
            a_box = coverage(box, x, y)
            if a_box > 0:
                color = mix((56, 132, 224), (18, 72, 160), t)
                alpha = a_box
            a_lid = coverage(lid, x, y)
            if a_lid > 0:
                color = mix(color, (120, 184, 245), a_lid)
                alpha = max(alpha, a_lid)
            a_outline = coverage(polygon([(12 * s, 0.5 * s), (20 * s, 0.5 * s), (20 * s, 10 * s),
                                          (26.5 * s, 10 * s), (16 * s, 22 * s), (5.5 * s, 10 * s),
                                          (12 * s, 10 * s)]), x, y)
            if a_outline > 0:
                color = mix(color, (16, 56, 120), a_outline) if alpha > 0 else (16, 56, 120)
                alpha = max(alpha, a_outline)
            a_arrow = coverage(arrow, x, y)
            if a_arrow > 0:
                color = mix(color, (255, 255, 255), a_arrow)
                alpha = max(alpha, a_arrow)
            row.append(color + (int(round(alpha * 255)),))
        rows.append(row)
    return rows


def dib(rows, with_alpha):
    """A bottom-up device-independent bitmap body (header and pixels)."""
    height = len(rows)
    width = len(rows[0])
    bits = 32 if with_alpha else 24
    stride = ((width * bits // 8) + 3) & ~3
    pixels = bytearray()
    for row in reversed(rows):
        line = bytearray()
        for p in row:
            line += bytes((p[2], p[1], p[0]))
            if with_alpha:
                line.append(p[3])
        line += b"\0" * (stride - len(line))
        pixels += line
    return width, height, bits, pixels


def png(rows):
    """RGBA rows as a PNG file: the icon entries are stored compressed, which
    keeps the module small (Windows reads PNG entries in icons)."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    raw = bytearray()
    for row in rows:
        raw.append(0)
        for p in row:
            raw += bytes(p)
    header = struct.pack(">IIBBBBB", len(rows[0]), len(rows), 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def write_ico(path, sizes):
    images = [(size, png(icon_pixels(size))) for size in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    with open(path, "wb") as f:
        f.write(out)


def side_pixels(width, height):
    """The dialogs' side picture: a deep blue band, soft diagonal light, the box."""
    top = (22, 60, 128)
    bottom = (8, 28, 72)
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            t = y / (height - 1)
            c = mix(top, bottom, t)
            # A soft light from the top left, in horizontal bands.
            glow = max(0.0, 1 - math.hypot(x / width * 0.6, y / height * 1.6))
            c = mix(c, (70, 140, 220), 0.35 * round(glow * 6) / 6)
            # A lighter edge on the right separates the picture from the page.
            if x >= width - 2:
                c = mix(c, (200, 220, 245), 0.5)
            row.append(c + (255,))
        rows.append(row)
    # The icon, large, near the top.
    size = 64
    icon = icon_pixels(size)
    ox = (width - size) // 2
    oy = 28
    for y in range(size):
        for x in range(size):
            p = icon[y][x]
            if p[3] == 0 or not (0 <= ox + x < width):
                continue
            a = p[3] / 255.0
            base = rows[oy + y][ox + x]
            rows[oy + y][ox + x] = mix(base[:3], p[:3], a) + (255,)
    return rows


def palette_of(rows, count):
    """Up to `count` colours: the most frequent of the picture at 4 bits a channel."""
    bins = {}
    for row in rows:
        for p in row:
            key = (p[0] >> 3, p[1] >> 3, p[2] >> 3)
            bins[key] = bins.get(key, 0) + 1
    chosen = sorted(bins, key=lambda k: -bins[k])[:count]
    return [(k[0] * 8 + 4, k[1] * 8 + 4, k[2] * 8 + 4) for k in chosen]


def rle8(indices, width):
    """One row in the 8-bit run-length encoding of bitmaps (runs only, end of line)."""
    out = bytearray()
    x = 0
    while x < width:
        run = 1
        while x + run < width and run < 255 and indices[x + run] == indices[x]:
            run += 1
        out += bytes((run, indices[x]))
        x += run
    out += b"\0\0"
    return out


def write_bmp(path, rows):
    """An 8-bit, run-length encoded bitmap: the side picture is mostly horizontal
    runs, so it costs a few kilobytes of the module instead of eighty."""
    palette = palette_of(rows, 256)
    cache = {}

    def index(p):
        key = p[:3]
        if key not in cache:
            cache[key] = min(range(len(palette)), key=lambda i: sum(
                (a - b) ** 2 for a, b in zip(palette[i], key)))
        return cache[key]

    width = len(rows[0])
    height = len(rows)
    pixels = bytearray()
    for row in reversed(rows):
        pixels += rle8([index(p) for p in row], width)
    pixels[-2:] = b"\0\1"  # end of bitmap
    colours = b"".join(bytes((c[2], c[1], c[0], 0)) for c in palette)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 1, len(pixels), 2835, 2835,
                       len(palette), 0)
    offset = 14 + len(info) + len(colours)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    with open(path, "wb") as f:
        f.write(header + info + colours + bytes(pixels))


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    write_ico(os.path.join(folder, "installer.ico"), [16, 24, 32, 48])
    # 61 x 186 dialog units of the 8-point dialog font at 96 dpi.
    write_bmp(os.path.join(folder, "side.bmp"), side_pixels(92, 302))


if __name__ == "__main__":
    main()
