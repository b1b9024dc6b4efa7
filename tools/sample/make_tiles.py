#!/usr/bin/env python3
# Writes assets/tiles.png: the sample's tileset, four 16 x 16 tiles in a row
# (grass, earth, water, sand), each with a darker top and left edge.
import os
import struct
import zlib

WIDTH, HEIGHT, TILE = 64, 16, 16
COLOURS = [(0x3A, 0x7D, 0x44), (0x8B, 0x5A, 0x2B), (0x4A, 0x90, 0xD9), (0xE0, 0xC0, 0x40)]


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    rows = b""
    for y in range(HEIGHT):
        rows += b"\x00"
        for x in range(WIDTH):
            r, g, b = COLOURS[x // TILE]
            if x % TILE == 0 or y == 0:
                r, g, b = r // 2, g // 2, b // 2
            rows += bytes([r, g, b, 255])
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 6, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "assets", "tiles.png")
    with open(out, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()
