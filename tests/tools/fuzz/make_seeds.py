#!/usr/bin/env python3
"""Seeds for stub_resources_fuzz: two small PE images (PE32 and PE32+) laid out like the
stubs, a resource section holding a string table followed by base relocations, and the
resource tests' icon and bitmap.

usage: make_seeds.py OUTDIR IMAGES-DIR"""
import os
import shutil
import struct
import sys


def resource_section(rva):
    strings = b"".join(struct.pack("<H", len(t)) + t.encode("utf-16-le") for t in ["", "Hello", "World"])
    strings += b"\0\0" * 13
    root = struct.pack("<IIHHHH", 0, 0, 0, 0, 0, 1) + struct.pack("<II", 6, 0x80000018)
    names = struct.pack("<IIHHHH", 0, 0, 0, 0, 0, 1) + struct.pack("<II", 1, 0x80000030)
    langs = struct.pack("<IIHHHH", 0, 0, 0, 0, 0, 1) + struct.pack("<II", 0x409, 0x48)
    entry = struct.pack("<IIII", rva + 0x58, len(strings), 0, 0)
    return root + names + langs + entry + strings


def image(pe32):
    optional_size = 224 if pe32 else 240
    table = 0x40 + 4 + 20 + optional_size
    rsrc = resource_section(0x1000)
    reloc = struct.pack("<IIHH", 0x1000, 12, 0xA000 if not pe32 else 0x3000, 0)
    coff = struct.pack("<HHIIIHH", 0x14C if pe32 else 0x8664, 2, 0, 0, 0, optional_size, 0x22)
    directories = [(0, 0)] * 16
    directories[2] = (0x1000, len(rsrc))
    directories[5] = (0x2000, len(reloc))
    if pe32:
        optional = struct.pack("<HBBIIIIIII", 0x10B, 2, 40, 0, 0x400, 0, 0, 0, 0, 0x400000)
    else:
        optional = struct.pack("<HBBIIIIIQ", 0x20B, 2, 40, 0, 0x400, 0, 0, 0, 0x140000000)
    optional += struct.pack("<IIHHHHHHIIIIHH", 0x1000, 0x200, 4, 0, 0, 0, 5, 2, 0, 0x3000, 0x200, 0, 2, 0x160)
    sizes = struct.pack("<IIII", 0x100000, 0x1000, 0x100000, 0x1000) if pe32 else \
        struct.pack("<QQQQ", 0x100000, 0x1000, 0x100000, 0x1000)
    optional += sizes + struct.pack("<II", 0, 16) + b"".join(struct.pack("<II", *d) for d in directories)
    assert len(optional) == optional_size
    sections = struct.pack("<8sIIIIIIHHI", b".rsrc", len(rsrc), 0x1000, 0x200, 0x200, 0, 0, 0, 0, 0x40000040)
    sections += struct.pack("<8sIIIIIIHHI", b".reloc", len(reloc), 0x2000, 0x200, 0x400, 0, 0, 0, 0, 0x42000040)
    dos = b"MZ" + b"\0" * 58 + struct.pack("<I", 0x40)
    header = dos + b"PE\0\0" + coff + optional + sections
    out = header.ljust(0x200, b"\0") + rsrc.ljust(0x200, b"\0") + reloc.ljust(0x200, b"\0")
    return out + b"TOVARIN-ARCHIVELEN"


def main():
    out, images = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    for name, data in {"pe32": image(True), "pe32plus": image(False)}.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    for name in ("app.ico", "splash.bmp"):
        shutil.copy(os.path.join(images, name), os.path.join(out, name))


if __name__ == "__main__":
    main()
