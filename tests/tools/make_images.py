#!/usr/bin/env python3
"""Writes the image files the resource tests pack: an icon of three sizes (16, 32 and 48
pixels, 32-bit images in the .ico's own bitmap form), a 24-bit splash bitmap of 40 x 30
pixels and a small PNG. The same files every time.

usage: make_images.py OUTDIR"""
import os
import struct
import sys
import zlib


def icon_image(size, seed):
    """One icon image: BITMAPINFOHEADER with the doubled height, BGRA pixels, AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for y in range(size):
        for x in range(size):
            pixels += bytes(((x * 8 + seed) & 0xFF, (y * 8) & 0xFF, (x * y + seed) & 0xFF, 0xFF))
    mask_row = ((size + 31) // 32) * 4
    return header + bytes(pixels) + bytes(mask_row * size)


def icon(sizes):
    images = [icon_image(size, i * 40) for i, size in enumerate(sizes)]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return out + b"".join(images)


def bitmap(width, height):
    row = (width * 3 + 3) // 4 * 4
    pixels = bytearray()
    for y in range(height):
        line = bytearray()
        for x in range(width):
            line += bytes(((x * 6) & 0xFF, (y * 8) & 0xFF, 0x80))
        pixels += line + bytes(row - len(line))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    offset = 14 + len(info)
    return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + info + bytes(pixels)


def png(width, height):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\x00" + bytes((x * 4) & 0xFF for x in range(width * 3)) for _ in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    files = {"app.ico": icon([16, 32, 48]), "splash.bmp": bitmap(40, 30), "splash.png": png(24, 16)}
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
