#!/usr/bin/env python3
"""Writes the small PNG fixtures of the rendering tests into the folder given as the only argument.

Plain zlib, so the build needs nothing beyond python3. Every picture has colours the tests can name.
"""
import struct
import sys
import zlib
from pathlib import Path


def png(width, height, pixel):
    """pixel(x, y) -> (r, g, b, a); 8-bit RGBA, no interlace."""
    rows = b"".join(
        b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9))
            + chunk(b"IEND", b""))


def two_cells(x, y):
    # Cell 0 (x < 20) red with a half-transparent white corner pixel and a blue bottom row (to tell
    # top-down from bottom-up); cell 1 green.
    if x >= 20:
        return (0, 255, 0, 255)
    if (x, y) == (0, 0):
        return (255, 255, 255, 128)
    if y == 9:
        return (0, 0, 255, 255)
    return (255, 0, 0, 255)


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    files = {
        "strip_two_cells.png": png(40, 10, two_cells),
        "strip_narrow.png": png(90, 44, lambda x, y: (128, 128, 128, 255)),
        "logo_magenta.png": png(216, 72, lambda x, y: (255, 0, 255, 255)),
        "logo_cyan.png": png(216, 72, lambda x, y: (0, 255, 255, 255)),
        "not_a_png.bin": b"these bytes are no picture" * 4,
    }
    for name, data in files.items():
        (out / name).write_bytes(data)


if __name__ == "__main__":
    main()
