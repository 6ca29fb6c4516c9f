#!/usr/bin/env python3
"""Draws the shell's pictures (program icon, button pictures, logo, bitmaps) as PNG files.

Run from this folder; the files are kept in the repository, so the build does not run it.
"""
import math
import struct
import zlib

GLYPH = (52, 72, 104, 255)
RED = (200, 40, 40, 255)
BACK = (240, 240, 250, 255)
GREY = (150, 150, 160, 255)
BLUE = (40, 90, 170, 255)
WHITE = (255, 255, 255, 255)
CLEAR = (0, 0, 0, 0)


class Canvas:
    def __init__(self, w, h, fill=CLEAR):
        self.w, self.h = w, h
        self.px = [[fill] * w for _ in range(h)]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):  # inclusive
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        self.rect(x0, y0, x1, y0, c)
        self.rect(x0, y1, x1, y1, c)
        self.rect(x0, y0, x0, y1, c)
        self.rect(x1, y0, x1, y1, c)

    def poly(self, pts, c):
        for y in range(self.h):
            for x in range(self.w):
                if inside(pts, x + 0.5, y + 0.5):
                    self.set(x, y, c)

    def disc(self, cx, cy, r, c):
        for y in range(self.h):
            for x in range(self.w):
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                    self.set(x, y, c)

    def line(self, x0, y0, x1, y1, c, width=1.5):
        for y in range(self.h):
            for x in range(self.w):
                if seg_dist(x + 0.5, y + 0.5, x0, y0, x1, y1) <= width / 2:
                    self.set(x, y, c)

    def rounded(self, x0, y0, x1, y1, r, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                dx = max(x0 + r - x, 0, x - (x1 - r))
                dy = max(y0 + r - y, 0, y - (y1 - r))
                if dx * dx + dy * dy <= r * r:
                    self.set(x, y, c)

    def blit(self, other, ox, oy, opaque_only=True):
        for y in range(other.h):
            for x in range(other.w):
                p = other.px[y][x]
                if not opaque_only or p[3]:
                    self.set(ox + x, oy + y, p)

    def recolour(self, c):
        out = Canvas(self.w, self.h)
        for y in range(self.h):
            for x in range(self.w):
                if self.px[y][x][3]:
                    out.px[y][x] = c
        return out

    def png(self, path):
        raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in self.px)
        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
        data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0))
        data += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
        with open(path, "wb") as f:
            f.write(data)


def inside(pts, x, y):
    n, result = len(pts), False
    j = n - 1
    for i in range(n):
        xi, yi = pts[i]
        xj, yj = pts[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            result = not result
        j = i
    return result


def seg_dist(px, py, x0, y0, x1, y1):
    dx, dy = x1 - x0, y1 - y0
    t = max(0.0, min(1.0, ((px - x0) * dx + (py - y0) * dy) / float(dx * dx + dy * dy or 1)))
    return math.hypot(px - (x0 + t * dx), py - (y0 + t * dy))


def button(draw):
    c = Canvas(24, 18)
    draw(c)
    return c


BUTTONS = [
    (210, lambda c: (c.rect(5, 5, 10, 6, GLYPH), c.rect(4, 7, 19, 14, GLYPH), c.rect(5, 8, 18, 13, BACK[:3] + (0,)))),
    (173, lambda c: [c.rect(6 + 5 * i, 3 + 5 * j, 9 + 5 * i, 6 + 5 * j, GLYPH) for i in range(3) for j in range(3)]),
    (112, lambda c: (c.poly([(4, 9), (11, 3), (11, 15)], GLYPH), c.rect(11, 7, 19, 11, GLYPH))),
    (190, lambda c: [c.line(*s, GLYPH) for s in [(4, 3, 9, 3), (4, 3, 4, 7), (20, 3, 15, 3), (20, 3, 20, 7),
                                               (4, 15, 9, 15), (4, 15, 4, 11), (20, 15, 15, 15), (20, 15, 20, 11)]]),
    (211, lambda c: [c.rect(5, 4 + 4 * i, 18, 5 + 4 * i, GLYPH) for i in range(3)]),
    (185, lambda c: c.disc(12, 9, 5.5, RED)),
    (120, lambda c: c.poly([(8, 3), (18, 9), (8, 15)], GLYPH)),
    (183, lambda c: (c.rect(7, 4, 10, 14, GLYPH), c.rect(14, 4, 17, 14, GLYPH))),
    (184, lambda c: c.rect(7, 4, 16, 13, GLYPH)),
    (186, lambda c: (c.poly([(3, 9), (11, 3), (11, 15)], GLYPH), c.poly([(11, 9), (19, 3), (19, 15)], GLYPH))),
    (187, lambda c: (c.poly([(5, 3), (13, 9), (5, 15)], GLYPH), c.poly([(13, 3), (21, 9), (13, 15)], GLYPH))),
    (188, lambda c: (c.rect(5, 4, 7, 14, GLYPH), c.poly([(8, 9), (18, 3), (18, 15)], GLYPH))),
    (189, lambda c: (c.poly([(6, 3), (16, 9), (6, 15)], GLYPH), c.rect(17, 4, 19, 14, GLYPH))),
    (800, lambda c: c.rect(7, 12, 16, 13, GLYPH)),
    (801, lambda c: (c.frame(6, 4, 17, 13, GLYPH), c.rect(6, 5, 17, 5, GLYPH))),
    (802, lambda c: (c.frame(9, 3, 17, 10, GLYPH), c.rect(6, 7, 14, 14, BACK), c.frame(6, 7, 14, 14, GLYPH))),
    (803, lambda c: (c.line(7, 4, 17, 14, GLYPH, 2), c.line(17, 4, 7, 14, GLYPH, 2))),
]


def logo(size):
    c = Canvas(size, size)
    c.rounded(0, 0, size - 1, size - 1, max(3, size // 6), BLUE)
    s = size / 28.0
    c.poly([(10 * s, 7 * s), (21 * s, 14 * s), (10 * s, 21 * s)], WHITE)
    return c


def main():
    pictures = {}
    for number, draw in BUTTONS:
        pic = button(draw)
        pictures[number] = pic
        pic.png("png/%d.png" % number)
    logo(28).png("png/201.png")
    logo(32).png("icon128.png")
    # The button bar's strip: the first eleven pictures on the chrome's background, and the
    # same cells greyed; the small program picture; the logo on the chrome's background.
    strip, grey = Canvas(264, 18, BACK), Canvas(264, 18, BACK)
    for cell, (number, _) in enumerate(BUTTONS[:11]):
        strip.blit(pictures[number], 24 * cell, 0)
        grey.blit(pictures[number].recolour(GREY), 24 * cell, 0)
    strip.png("bitmaps/200.png")
    grey.png("bitmaps/208.png")
    logo(16).png("bitmaps/199.png")
    framed = Canvas(28, 28, BACK)
    framed.blit(logo(28), 0, 0)
    framed.png("bitmaps/201.png")


if __name__ == "__main__":
    main()
