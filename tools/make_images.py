#!/usr/bin/env python3
"""Draws the program's icon and the finish page's picture (our own artwork, made by code)."""
import struct
import sys
import zlib  # noqa: F401  (kept stdlib-only on purpose)


def bmp_rows(width, height, pixel):
    rows = []
    for y in range(height - 1, -1, -1):  # bottom-up
        row = bytearray()
        for x in range(width):
            r, g, b, a = pixel(x, y)
            row += bytes((b, g, r, a))
        rows.append(bytes(row))
    return b"".join(rows)


def icon_pixel(size):
    def px(x, y):
        cx = cy = (size - 1) / 2
        inside = abs(x - cx) <= size * 0.45 and abs(y - cy) <= size * 0.45
        if not inside:
            return (0, 0, 0, 0)
        # A box with a downward arrow: "install".
        shade = int(40 + 120 * y / size)
        arrow = abs(x - cx) <= size * 0.08 and size * 0.18 <= y <= size * 0.62
        head = y > size * 0.55 and y < size * 0.8 and abs(x - cx) <= (size * 0.8 - y)
        if arrow or head:
            return (255, 255, 255, 255)
        return (20, 60 + shade // 2, 140 + shade // 2, 255)
    return px


def ico(sizes):
    images = []
    for s in sizes:
        header = struct.pack("<IiiHHIIiiII", 40, s, s * 2, 1, 32, 0, 0, 0, 0, 0, 0)
        xor = bmp_rows(s, s, icon_pixel(s))
        and_row = ((s + 31) // 32) * 4
        images.append(header + xor + bytes(and_row * s))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, img in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    return out + b"".join(images)


def bmp(width, height):
    def px(x, y):
        t = y / height
        return (int(30 + 40 * t), int(70 + 90 * t), int(150 + 90 * t), 255)
    rows = []
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            r, g, b, _ = px(x, y)
            row += bytes((b, g, r))
        row += bytes((4 - len(row) % 4) % 4)
        rows.append(bytes(row))
    data = b"".join(rows)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + len(info) + len(data), 0, 0, 14 + 40) + info + data


if __name__ == "__main__":
    folder = sys.argv[1]
    open(f"{folder}/setup.ico", "wb").write(ico([16, 32, 48]))
    open(f"{folder}/finish.bmp", "wb").write(bmp(164, 314))
