#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes two small .ico fixtures for the icon reader:
no_alpha.ico: 32x32, 24 bits per pixel (no alpha), left half transparent by
its mask, right half opaque #3366cc; mono.ico: 32x32, 1 bit per pixel."""
import struct
import sys
from pathlib import Path

SIDE = 32


def ico(bit_count, palette, xor_rows, and_rows, colours):
    header = struct.pack("<IiiHHIIiiII", 40, SIDE, SIDE * 2, 1, bit_count, 0, 0, 0, 0, 0, 0)
    image = header + palette + b"".join(reversed(xor_rows)) + b"".join(reversed(and_rows))
    entry = struct.pack("<BBBBHHII", SIDE, SIDE, colours, 0, 1, bit_count, len(image), 6 + 16)
    return struct.pack("<HHH", 0, 1, 1) + entry + image


def mask_row(transparent):
    bits = bytearray(4)  # 32 pixels, already a multiple of 4 bytes
    for x in range(SIDE):
        if transparent(x):
            bits[x // 8] |= 0x80 >> (x % 8)
    return bytes(bits)


def no_alpha():
    row = b"".join(b"\0\0\0" if x < SIDE // 2 else bytes([0xcc, 0x66, 0x33]) for x in range(SIDE))
    mask = mask_row(lambda x: x < SIDE // 2)
    return ico(24, b"", [row] * SIDE, [mask] * SIDE, 0)


def mono():
    palette = bytes([0, 0, 0, 0, 0xff, 0xff, 0xff, 0])
    xor = bytes([0x0f, 0x0f, 0x0f, 0x0f])
    return ico(1, palette, [xor] * SIDE, [mask_row(lambda x: False)] * SIDE, 2)


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    (out / "no_alpha.ico").write_bytes(no_alpha())
    (out / "mono.ico").write_bytes(mono())


if __name__ == "__main__":
    main()
