#!/usr/bin/env python3
"""Writes the PNG seed corpus: small images of every colour type and bit
depth, palette and colour-key transparency, Adam7 interlacing, all five row
filters, split image data and ancillary chunks. Run from anywhere; it
rewrites fuzz/png/corpus/."""
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")

GRAY, RGB, PALETTE, GRAY_ALPHA, RGBA = 0, 2, 3, 4, 6
CHANNELS = {GRAY: 1, RGB: 3, PALETTE: 1, GRAY_ALPHA: 2, RGBA: 4}
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def chunk(kind, body):
    data = kind + body
    return struct.pack(">I", len(body)) + data + struct.pack(">I", zlib.crc32(data) & 0xFFFFFFFF)


def sample(x, y, c, depth):
    """A deterministic sample value that varies across x, y and channel."""
    top = (1 << depth) - 1
    return (x * 37 + y * 101 + c * 53 + x * y * 7) % (top + 1)


def pack_row(values, depth):
    if depth == 8:
        return bytes(values)
    if depth == 16:
        return b"".join(struct.pack(">H", v) for v in values)
    out = bytearray()
    per = 8 // depth
    for i in range(0, len(values), per):
        byte = 0
        group = values[i:i + per]
        for j, v in enumerate(group):
            byte |= v << (8 - depth * (j + 1))
        out.append(byte)
    return bytes(out)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_rows(rows, bpp, first_filter):
    out = bytearray()
    prev = bytes(len(rows[0])) if rows else b""
    for i, row in enumerate(rows):
        f = (first_filter + i) % 5
        out.append(f)
        for x, v in enumerate(row):
            a = row[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            pred = (0, a, b, (a + b) // 2, paeth(a, b, c))[f]
            out.append((v - pred) & 0xFF)
        prev = row
    return bytes(out)


def image_data(width, height, colour, depth, interlaced, palette_size):
    channels = CHANNELS[colour]
    bpp = max(1, channels * depth // 8)

    def pixel_values(x, y):
        if colour == PALETTE:
            return [sample(x, y, 0, depth) % palette_size]
        return [sample(x, y, c, depth) for c in range(channels)]

    def rows_of(xs, ys):
        return [pack_row([v for x in xs for v in pixel_values(x, y)], depth) for y in ys]

    if not interlaced:
        return filter_rows(rows_of(range(width), range(height)), bpp, 0)
    raw = bytearray()
    for n, (x0, y0, dx, dy) in enumerate(ADAM7):
        xs, ys = range(x0, width, dx), range(y0, height, dy)
        if len(xs) and len(ys):
            raw += filter_rows(rows_of(xs, ys), bpp, n)
    return bytes(raw)


def png(width, height, colour, depth, interlaced=False, trns=None, palette_size=0, extra=(), idat_parts=1):
    body = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 1 if interlaced else 0)
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", body)
    for kind, data in extra:
        out += chunk(kind, data)
    if colour == PALETTE:
        out += chunk(b"PLTE", bytes((i * 29 + c * 83) % 256 for i in range(palette_size) for c in range(3)))
    if trns is not None:
        out += chunk(b"tRNS", trns)
    compressed = zlib.compress(image_data(width, height, colour, depth, interlaced, palette_size), 9)
    step = -(-len(compressed) // idat_parts)
    for i in range(0, len(compressed), step):
        out += chunk(b"IDAT", compressed[i:i + step])
    return out + chunk(b"IEND", b"")


CASES = {
    "gray1.png": png(13, 3, GRAY, 1),
    "gray2.png": png(7, 4, GRAY, 2),
    "gray4-trns.png": png(9, 5, GRAY, 4, trns=struct.pack(">H", 5)),
    "gray8.png": png(16, 6, GRAY, 8),
    "gray16-interlaced.png": png(11, 9, GRAY, 16, interlaced=True),
    "graya8.png": png(6, 6, GRAY_ALPHA, 8),
    "graya16.png": png(5, 3, GRAY_ALPHA, 16),
    "rgb8-trns.png": png(8, 8, RGB, 8, trns=struct.pack(">HHH", 37, 90, 106)),
    "rgb16.png": png(4, 5, RGB, 16),
    "rgba8-interlaced.png": png(9, 9, RGBA, 8, interlaced=True),
    "rgba16.png": png(3, 7, RGBA, 16),
    "palette1-trns.png": png(17, 2, PALETTE, 1, trns=bytes([0]), palette_size=2),
    "palette2.png": png(6, 5, PALETTE, 2, palette_size=4),
    "palette4-trns-interlaced.png": png(7, 5, PALETTE, 4, interlaced=True, trns=bytes([0, 128, 255, 64]),
                                        palette_size=12),
    "palette8-trns.png": png(20, 4, PALETTE, 8, trns=bytes(range(0, 250, 10)), palette_size=200),
    "rgba8-split-ancillary.png": png(12, 12, RGBA, 8, idat_parts=3,
                                     extra=((b"gAMA", struct.pack(">I", 45455)),
                                            (b"tEXt", b"Comment\x00velkora seed"),
                                            (b"pHYs", struct.pack(">IIB", 2835, 2835, 1)))),
    "rgb8-1x1.png": png(1, 1, RGB, 8),
    "rgba8-tile.png": png(256, 2, RGBA, 8),
}


def main():
    os.makedirs(OUT, exist_ok=True)
    for name in os.listdir(OUT):
        os.remove(os.path.join(OUT, name))
    for name, data in CASES.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
