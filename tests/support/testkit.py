"""Helpers the Python test scripts share: reading the PNG files our programs
write, and the child processes a test starts and stops by PID."""
import struct
import subprocess
import zlib


def decode_png_rgb(data):
    """(width, height, rgb) of an 8-bit RGB or RGBA, non-interlaced PNG (what
    the map programs write), rgb holding 3 bytes a pixel; ValueError for any
    other file."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    if header is None:
        raise ValueError("a PNG file without a header")
    width, height, depth, colour_type, _, _, interlace = header
    if depth != 8 or colour_type not in (2, 6) or interlace != 0:
        raise ValueError(f"unexpected PNG: depth {depth}, colour type {colour_type}, interlace {interlace}")
    bpp = 4 if colour_type == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * bpp
    prior = bytearray(stride)
    out = bytearray()
    for y in range(height):
        start = y * (stride + 1)
        kind = raw[start]
        row = bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = row[i - bpp] if i >= bpp else 0
            b = prior[i]
            c = prior[i - bpp] if i >= bpp else 0
            if kind == 1:
                row[i] = (row[i] + a) & 255
            elif kind == 2:
                row[i] = (row[i] + b) & 255
            elif kind == 3:
                row[i] = (row[i] + ((a + b) >> 1)) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[i] = (row[i] + (a if pa <= pb and pa <= pc else (b if pb <= pc else c))) & 255
        for x in range(width):
            out += row[x * bpp:x * bpp + 3]
        prior = row
    return width, height, bytes(out)


class ChildProcesses:
    """Every child a test starts, stopped by its PID at the end (SIGTERM, then
    SIGKILL after `grace` seconds)."""

    def __init__(self, grace=5):
        self.children = []
        self.grace = grace

    def start(self, argv, **kwargs):
        p = subprocess.Popen(argv, **kwargs)
        self.children.append(p)
        return p

    def stop_all(self):
        for p in reversed(self.children):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(timeout=self.grace)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
