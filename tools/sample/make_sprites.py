#!/usr/bin/env python3
# Writes assets/sprites.png: the sample's sprite page, 48 x 32 pixels: the
# player (16 x 16, a round yellow face looking right) at (0, 0) and the sky
# (32 x 32, a blue gradient with a small cloud, tiled by the background
# layer) at (16, 0).
import os
import struct
import zlib

WIDTH, HEIGHT = 48, 32


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def player(x, y):
    dx, dy = x - 7.5, y - 7.5
    d = dx * dx + dy * dy
    if d > 56:
        return (0, 0, 0, 0)
    if d > 42:
        return (0x60, 0x40, 0x10, 255)
    if 9 <= x <= 11 and 5 <= y <= 7:
        return (0x20, 0x20, 0x20, 255)
    return (0xF0, 0xD0, 0x30, 255)


def sky(x, y):
    cloud = ((x - 10) ** 2) / 36 + ((y - 12) ** 2) / 9 <= 1 or ((x - 16) ** 2) / 25 + ((y - 10) ** 2) / 9 <= 1
    if cloud:
        return (0xF4, 0xF4, 0xFA, 255)
    return (0x50 + y * 2, 0x90 + y * 2, 0xE0, 255)


def main():
    rows = b""
    for y in range(HEIGHT):
        rows += b"\x00"
        for x in range(WIDTH):
            if x < 16:
                pixel = player(x, y) if y < 16 else (0, 0, 0, 0)
            else:
                pixel = sky(x - 16, y)
            rows += bytes(pixel)
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 6, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "assets", "sprites.png")
    with open(out, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()
