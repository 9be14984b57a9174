#!/usr/bin/env python3
"""Draws the program's own icon and mode-toolbar bitmaps and writes them as .ico and .bmp.

usage: draw_art.py OUTPUT_FOLDER

Every picture is drawn here from simple shapes on a 16 x 16 grid (the icon also at 32 x 32),
so the repository holds no image taken from elsewhere. Outputs:
  zorvex.ico       the program icon (16 x 16 and 32 x 32, 32-bit with alpha)
  modebar32.bmp    the eight mode buttons, 128 x 16, 32-bit with alpha
  modebar32_20.bmp the same pictures for higher DPIs: 20, 24 and 32 pixels square, each
  modebar32_24.bmp drawn from the same shapes at eight times 16 pixels and reduced to its size
  modebar32_32.bmp by averaging the area every pixel covers (no stretched 16-pixel picture)
  modebar4.bmp     the same without alpha on magenta (systems older than Windows XP)
  modebarhot.bmp   the hot (hovered) form of modebar4.bmp
  up.ico           the results list's "up one folder" row (16 x 16)
"""
import os
import struct
import sys

MAGENTA = (255, 0, 255, 255)


class Canvas:
    """Pixels of w x h grid cells, each cell `scale` pixels square; shapes take grid units."""

    def __init__(self, w, h, scale=1):
        self.s = scale
        self.w, self.h = w * scale, h * scale
        self.px = [[(0, 0, 0, 0)] * self.w for _ in range(self.h)]

    def set_pixel(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def put(self, x, y, c):
        self.rect(x, y, x, y, c)

    def rect(self, x0, y0, x1, y1, c):
        s = self.s
        for y in range(y0 * s, (y1 + 1) * s):
            for x in range(x0 * s, (x1 + 1) * s):
                self.set_pixel(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        for x in range(x0, x1 + 1):
            self.put(x, y0, c)
            self.put(x, y1, c)
        for y in range(y0, y1 + 1):
            self.put(x0, y, c)
            self.put(x1, y, c)

    def disc(self, cx, cy, r, c, inner=-1.0):
        s = self.s
        for y in range(self.h):
            for x in range(self.w):
                d = (((x + 0.5) / s - cx) ** 2 + ((y + 0.5) / s - cy) ** 2) ** 0.5
                if inner < d <= r:
                    self.set_pixel(x, y, c)

    def line(self, x0, y0, x1, y1, c, width=1):
        s = self.s
        steps = max(abs(x1 - x0), abs(y1 - y0), 1) * 2 * s
        for i in range(steps + 1):
            x = (x0 + (x1 - x0) * i / steps) * s
            y = (y0 + (y1 - y0) * i / steps) * s
            for dx in range(width * s):
                for dy in range(width * s):
                    self.set_pixel(int(round(x)) + dx, int(round(y)) + dy, c)

    def blit(self, other, ox, oy):
        for y in range(other.h):
            for x in range(other.w):
                if other.px[y][x][3]:
                    self.set_pixel(ox + x, oy + y, other.px[y][x])


def reduce(canvas, size):
    """The canvas (square) at size x size pixels: each pixel the average of the area it covers,
    colours weighted by their alpha, so that edges blend and nothing is stretched."""
    f = canvas.w / size
    out = Canvas(size, size)
    for ty in range(size):
        for tx in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            y0, y1 = ty * f, (ty + 1) * f
            x0, x1 = tx * f, (tx + 1) * f
            for sy in range(int(y0), min(canvas.h, int(y1 + 0.999999))):
                wy = min(y1, sy + 1) - max(y0, sy)
                for sx in range(int(x0), min(canvas.w, int(x1 + 0.999999))):
                    w = wy * (min(x1, sx + 1) - max(x0, sx))
                    r, g, b, a = canvas.px[sy][sx]
                    acc[0] += r * a * w
                    acc[1] += g * a * w
                    acc[2] += b * a * w
                    acc[3] += a * w
            area = f * f
            alpha = acc[3] / area
            if acc[3] > 0:
                colour = tuple(int(round(v / acc[3])) for v in acc[:3])
                out.px[ty][tx] = colour + (int(round(alpha)),)
    return out


INK = (40, 52, 74, 255)
BLUE = (52, 120, 214, 255)
LIGHT = (200, 226, 250, 255)
GREEN = (58, 160, 90, 255)
ORANGE = (232, 140, 40, 255)
RED = (200, 64, 64, 255)
WHITE = (255, 255, 255, 255)
PAPER = (246, 246, 240, 255)


def magnifier(s=1, glass=LIGHT):
    c = Canvas(16, 16, s)
    c.disc(6.5, 6.5, 5.5, INK, 4.0)
    c.disc(6.5, 6.5, 4.0, glass)
    c.line(10, 10, 14, 14, INK, 2)
    return c


def note(s=1):
    c = Canvas(16, 16, s)
    c.disc(4.5, 12.5, 2.5, BLUE)
    c.disc(11.5, 10.5, 2.5, BLUE)
    c.rect(6, 2, 6, 12, INK)
    c.rect(13, 1, 13, 10, INK)
    c.line(6, 2, 13, 0, INK, 2)
    return c


def film(s=1):
    c = Canvas(16, 16, s)
    c.rect(1, 3, 14, 12, INK)
    c.rect(4, 5, 11, 10, LIGHT)
    for x in (2, 12):
        for y in (4, 6, 8, 10):
            c.put(x, y, WHITE)
            c.put(x + 1, y, WHITE)
    return c


def picture(s=1):
    c = Canvas(16, 16, s)
    c.rect(1, 2, 14, 13, INK)
    c.rect(2, 3, 13, 12, LIGHT)
    c.disc(10.5, 6.0, 1.8, ORANGE)
    for i in range(6):
        c.rect(3 + i, 11 - i, 9 - i, 11 - i, GREEN)
    return c


def program(s=1):
    c = Canvas(16, 16, s)
    c.rect(1, 2, 14, 13, INK)
    c.rect(2, 5, 13, 12, WHITE)
    c.rect(2, 3, 13, 3, BLUE)
    c.line(4, 7, 6, 9, INK)
    c.line(6, 9, 4, 11, INK)
    c.rect(8, 11, 11, 11, INK)
    return c


def document(s=1):
    c = Canvas(16, 16, s)
    c.rect(3, 1, 12, 14, INK)
    c.rect(4, 2, 11, 13, PAPER)
    for y in (4, 6, 8, 10):
        c.rect(5, y, 10, y, BLUE)
    c.rect(5, 12, 8, 12, BLUE)
    return c


def download(s=1):
    c = Canvas(16, 16, s)
    c.rect(6, 1, 9, 8, GREEN)
    for i in range(5):
        c.rect(3 + i, 8 + i, 12 - i, 8 + i, GREEN)
    c.rect(2, 14, 13, 14, INK)
    return c


def show_all(s=1):
    c = Canvas(16, 16, s)
    for y in (2, 6, 10):
        c.rect(1, y, 3, y + 2, BLUE)
        c.rect(5, y + 1, 14, y + 1, INK)
    c.rect(1, 14, 14, 14, INK)
    return c


def app_icon(scale):
    s = scale
    c = Canvas(16 * s, 16 * s)
    c.disc(8 * s, 8 * s, 7.5 * s, BLUE)
    c.disc(8 * s, 8 * s, 6.5 * s, (70, 140, 230, 255))
    z = WHITE
    w = max(1, s)
    c.line(4 * s, 4 * s, 11 * s, 4 * s, z, 2 * w)
    c.line(11 * s, 5 * s, 4 * s, 11 * s, z, 2 * w)
    c.line(4 * s, 11 * s, 11 * s, 11 * s, z, 2 * w)
    return c


def up_folder(s=1):
    c = Canvas(16, 16, s)
    # A folder with an arrow pointing up out of it.
    c.rect(1, 6, 14, 14, INK)
    c.rect(2, 7, 13, 13, (240, 200, 90, 255))
    c.rect(1, 4, 6, 5, INK)
    c.rect(2, 5, 5, 5, (240, 200, 90, 255))
    c.rect(7, 4, 8, 12, GREEN)
    for i in range(4):
        c.rect(7 - i, 1 + i, 8 + i, 1 + i, GREEN)
    return c


MODE_GLYPHS = [magnifier, note, film, picture, program, document, download, show_all]


def bmp32(canvas):
    rows = b"".join(
        b"".join(struct.pack("<BBBB", b, g, r, a) for (r, g, b, a) in canvas.px[y])
        for y in range(canvas.h - 1, -1, -1))
    header = struct.pack("<IiiHHIIiiII", 40, canvas.w, canvas.h, 1, 32, 0, len(rows), 2835, 2835, 0, 0)
    return struct.pack("<2sIHHI", b"BM", 14 + 40 + len(rows), 0, 0, 54) + header + rows


def bmp24(canvas, background):
    stride = (canvas.w * 3 + 3) & ~3
    rows = b""
    for y in range(canvas.h - 1, -1, -1):
        row = b""
        for (r, g, b, a) in canvas.px[y]:
            if a == 0:
                r, g, b, _ = background
            row += struct.pack("<BBB", b, g, r)
        rows += row + b"\0" * (stride - len(row))
    header = struct.pack("<IiiHHIIiiII", 40, canvas.w, canvas.h, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    return struct.pack("<2sIHHI", b"BM", 14 + 40 + len(rows), 0, 0, 54) + header + rows


def ico(canvases):
    images = []
    for c in canvases:
        xor = b"".join(
            b"".join(struct.pack("<BBBB", b, g, r, a) for (r, g, b, a) in c.px[y])
            for y in range(c.h - 1, -1, -1))
        mask_stride = ((c.w + 31) // 32) * 4
        mask = b""
        for y in range(c.h - 1, -1, -1):
            bits = bytearray(mask_stride)
            for x in range(c.w):
                if c.px[y][x][3] == 0:
                    bits[x // 8] |= 0x80 >> (x % 8)
            mask += bytes(bits)
        header = struct.pack("<IiiHHIIiiII", 40, c.w, c.h * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
        images.append((c, header + xor + mask))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for c, data in images:
        out += struct.pack("<BBBBHHII", c.w % 256, c.h % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


SUPERSAMPLE = 8


def strip(hot, size=16):
    c = Canvas(size * len(MODE_GLYPHS), size)
    for i, glyph in enumerate(MODE_GLYPHS):
        g = glyph() if size == 16 else reduce(glyph(SUPERSAMPLE), size)
        if hot:
            for y in range(g.h):
                for x in range(g.w):
                    r, gg, b, a = g.px[y][x]
                    if a:
                        g.px[y][x] = (min(255, r + 40), min(255, gg + 40), min(255, b + 40), a)
        c.blit(g, size * i, 0)
    return c


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    files = {
        "zorvex.ico": ico([app_icon(1), app_icon(2)]),
        "modebar32.bmp": bmp32(strip(False)),
        "modebar32_20.bmp": bmp32(strip(False, 20)),
        "modebar32_24.bmp": bmp32(strip(False, 24)),
        "modebar32_32.bmp": bmp32(strip(False, 32)),
        "modebar4.bmp": bmp24(strip(False), MAGENTA),
        "modebarhot.bmp": bmp24(strip(True), MAGENTA),
        "up.ico": ico([up_folder()]),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
