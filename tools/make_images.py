#!/usr/bin/env python3
"""Draws the program's icons and the finish page's picture (our own artwork, made by code).

Usage: tools/make_images.py setup/res   (writes setup.ico, uninstall.ico and finish.bmp there)
"""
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


def uninstall_pixel(size):
    def px(x, y):
        cx = cy = (size - 1) / 2
        inside = abs(x - cx) <= size * 0.45 and abs(y - cy) <= size * 0.45
        if not inside:
            return (0, 0, 0, 0)
        # The same box in warm colours with an arrow pointing up and out of it: "remove".
        shade = int(40 + 120 * y / size)
        arrow = abs(x - cx) <= size * 0.08 and size * 0.38 <= y <= size * 0.82
        head = y < size * 0.45 and y > size * 0.2 and abs(x - cx) <= (y - size * 0.2)
        if arrow or head:
            return (255, 255, 255, 255)
        return (150 + shade // 2, 50 + shade // 3, 20, 255)
    return px


def ico(sizes, pixel=icon_pixel):
    images = []
    for s in sizes:
        header = struct.pack("<IiiHHIIiiII", 40, s, s * 2, 1, 32, 0, 0, 0, 0, 0, 0)
        xor = bmp_rows(s, s, pixel(s))
        and_row = ((s + 31) // 32) * 4
        images.append(header + xor + bytes(and_row * s))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, img in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    return out + b"".join(images)


def finish_pixel(width, height):
    """Palette index per pixel: 0 is the background, 1..64 a blue gradient, 65 white."""
    cx, cy, r = (width - 1) / 2, height * 0.42, width * 0.42

    def px(x, y):
        dx, dy = x - cx, y - cy
        if dx * dx + dy * dy > r * r:
            # A shadow line under the disc, the rest background.
            if abs(y - (cy + r + 12)) <= 1 and abs(dx) <= r * 0.8:
                return 66
            return 0
        # A white tick across the disc.
        u, v = dx / r, dy / r
        if (abs(v - (u * 1.0 + 0.15)) < 0.13 and -0.45 <= u <= 0.0) or \
           (abs(v - (-u * 1.6 + 0.15)) < 0.16 and 0.0 <= u <= 0.5):
            return 65
        return 1 + min(63, int(64 * (y - (cy - r)) / (2 * r)))
    return px


def bmp(width, height):
    """An 8-bit picture whose background is pure red (255, 0, 0): the page maps that colour to the dialog's
    background. Palette-based, so that a colour-table mapping finds it as well as a pixel-wise one."""
    palette = [(255, 0, 0)]
    for i in range(64):
        t = i / 63
        palette.append((int(30 + 40 * t), int(70 + 90 * t), int(150 + 90 * t)))
    palette.append((255, 255, 255))
    palette.append((128, 128, 128))
    palette += [(0, 0, 0)] * (256 - len(palette))
    px = finish_pixel(width, height)
    rows = []
    for y in range(height - 1, -1, -1):  # bottom-up
        row = bytearray(px(x, y) for x in range(width))
        row += bytes((4 - len(row) % 4) % 4)
        rows.append(bytes(row))
    data = b"".join(rows)
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, len(data), 2835, 2835, 256, 0)
    offset = 14 + len(info) + len(table)
    return b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset) + info + table + data


if __name__ == "__main__":
    folder = sys.argv[1]
    open(f"{folder}/setup.ico", "wb").write(ico([16, 32, 48]))
    open(f"{folder}/uninstall.ico", "wb").write(ico([16, 32, 48], uninstall_pixel))
    # Small enough for the finish page (118 dialog units high, about 190 pixels at 96 dpi).
    open(f"{folder}/finish.bmp", "wb").write(bmp(112, 176))
