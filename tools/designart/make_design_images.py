#!/usr/bin/env python3
"""Draws the default design's pictures: transport states, guide booking marks, library
icons and the two busy animations (animated GIF, written by the small encoder below); and
the pictures the shell carries inside itself: the transport state icons 154-158, the
transport bar's picture 153, the built-in logo 202 and the toolbar strips 128 and 204.

Every picture is drawn here from shapes; nothing is copied. The files are kept in the
repository, so the build does not run this. Run it after a change:
    tools/designart/make_design_images.py resources/Designs/default/images
    tools/designart/make_design_images.py --program shell/app/res
"""
import math
import os
import struct
import sys
import zlib

SS = 4  # samples per pixel side


def clamp(v, lo=0.0, hi=1.0):
    return lo if v < lo else hi if v > hi else v


# --- shapes: each answers whether a point (in pixels) lies inside -------------------------

def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r0, r1):
    return lambda x, y: r0 * r0 <= (x - cx) ** 2 + (y - cy) ** 2 <= r1 * r1


def rect(x0, y0, x1, y1, r=0.0):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        dx = max(x0 + r - x, 0, x - (x1 - r))
        dy = max(y0 + r - y, 0, y - (y1 - r))
        return dx * dx + dy * dy <= r * r
    return inside


def polygon(pts):
    def inside(x, y):
        c = False
        j = len(pts) - 1
        for i in range(len(pts)):
            xi, yi = pts[i]
            xj, yj = pts[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                c = not c
            j = i
        return c
    return inside


def sector(cx, cy, r0, r1, a0, a1):
    """Part of a ring between two angles (degrees, clockwise from the top)."""
    def inside(x, y):
        d2 = (x - cx) ** 2 + (y - cy) ** 2
        if not (r0 * r0 <= d2 <= r1 * r1):
            return False
        a = math.degrees(math.atan2(x - cx, cy - y)) % 360
        return a0 <= a <= a1 if a0 <= a1 else a >= a0 or a <= a1
    return inside


def capsule(x0, y0, x1, y1, r):
    """A stroke of half-width r with round ends."""
    dx, dy = x1 - x0, y1 - y0
    d2 = float(dx * dx + dy * dy) or 1.0

    def inside(x, y):
        t = clamp(((x - x0) * dx + (y - y0) * dy) / d2)
        ex, ey = x - (x0 + t * dx), y - (y0 + t * dy)
        return ex * ex + ey * ey <= r * r
    return inside


def polyline(pts, r):
    strokes = [capsule(*pts[i], *pts[i + 1], r) for i in range(len(pts) - 1)]
    return lambda x, y: any(s(x, y) for s in strokes)


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


class Picture:
    """RGBA picture; shapes are painted with supersampled coverage."""

    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[(0.0, 0.0, 0.0, 0.0)] * w for _ in range(h)]

    def fill(self, shape, colour, box=None):
        r, g, b, a = colour
        x0, y0, x1, y1 = box or (0, 0, self.w, self.h)
        for py in range(max(0, int(y0)), min(self.h, int(math.ceil(y1)))):
            for px in range(max(0, int(x0)), min(self.w, int(math.ceil(x1)))):
                hits = 0
                for sy in range(SS):
                    for sx in range(SS):
                        if shape(px + (sx + 0.5) / SS, py + (sy + 0.5) / SS):
                            hits += 1
                if not hits:
                    continue
                cov = hits / (SS * SS) * a / 255.0
                dr, dg, db, da = self.px[py][px]
                oa = cov + da * (1 - cov)
                if oa <= 0:
                    continue
                mix = lambda s, d: (s * cov + d * da * (1 - cov)) / oa
                self.px[py][px] = (mix(r, dr), mix(g, dg), mix(b, db), oa)

    def gradient_fill(self, shape, top, bottom):
        for band in range(self.h):
            t = band / max(1, self.h - 1)
            c = tuple(top[i] + (bottom[i] - top[i]) * t for i in range(4))
            self.fill(lambda x, y, b=band: b <= y < b + 1 and shape(x, y), c, (0, band, self.w, band + 1))

    def rgba_bytes(self):
        out = bytearray()
        for row in self.px:
            for r, g, b, a in row:
                out += bytes((int(clamp(r / 255) * 255 + 0.5), int(clamp(g / 255) * 255 + 0.5),
                              int(clamp(b / 255) * 255 + 0.5), int(clamp(a) * 255 + 0.5)))
        return out

    def save_png(self, path, key=None, matte=None):
        """RGBA; or, with a key colour, 24-bit RGB: uncovered pixels take the key colour
        (the toolbar's transparent colour) and edges are blended over the matte colour."""
        raw = bytearray()
        data = self.rgba_bytes()
        for y in range(self.h):
            raw.append(0)
            if key is None:
                raw += data[y * self.w * 4:(y + 1) * self.w * 4]
                continue
            for x in range(self.w):
                r, g, b, a = data[(y * self.w + x) * 4:(y * self.w + x) * 4 + 4]
                if a == 0:
                    raw += bytes(key)
                else:
                    raw += bytes(int((c * a + m * (255 - a)) / 255 + 0.5) for c, m in zip((r, g, b), matte))

        def chunk(tag, body):
            c = struct.pack(">I", len(body)) + tag + body
            return c + struct.pack(">I", zlib.crc32(tag + body) & 0xFFFFFFFF)

        kind = 6 if key is None else 2
        png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, kind, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
        with open(path, "wb") as f:
            f.write(png)


# --- GIF: a palette of at most 256 colours, one transparent, LZW coded ---------------------

def lzw_encode(indices, min_code_size):
    clear = 1 << min_code_size
    end = clear + 1
    table = {bytes([i]): i for i in range(clear)}
    next_code = end + 1
    size = min_code_size + 1
    out, bits, nbits = bytearray(), 0, 0

    def put(code):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += size
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8

    put(clear)
    w = b""
    for i in indices:
        wc = w + bytes([i])
        if wc in table:
            w = wc
            continue
        put(table[w])
        if next_code < 4096:
            table[wc] = next_code
            next_code += 1
            if next_code > (1 << size) and size < 12:
                size += 1
        else:
            put(clear)
            table = {bytes([k]): k for k in range(clear)}
            next_code = end + 1
            size = min_code_size + 1
        w = bytes([i])
    if w:
        put(table[w])
    put(end)
    if nbits:
        out.append(bits & 0xFF)
    return bytes(out)


def save_gif(frames, path, delay_cs):
    """Frames are Pictures of one size; alpha below one half is transparent."""
    w, h = frames[0].w, frames[0].h
    palette = [(0, 0, 0)]  # entry 0: transparent
    index = {}
    coded = []
    for fr in frames:
        data = fr.rgba_bytes()
        idx = bytearray()
        for p in range(w * h):
            r, g, b, a = data[p * 4:p * 4 + 4]
            if a < 128:
                idx.append(0)
                continue
            key = (r >> 3 << 3, g >> 3 << 3, b >> 3 << 3)
            if key not in index:
                if len(palette) >= 256:
                    key = min(index, key=lambda k: sum((k[i] - key[i]) ** 2 for i in range(3)))
                else:
                    index[key] = len(palette)
                    palette.append(key)
            idx.append(index[key])
        coded.append(bytes(idx))
    bits = max(1, (len(palette) - 1).bit_length())
    size = 1 << bits
    pal = b"".join(bytes(c) for c in palette) + b"\x00" * 3 * (size - len(palette))
    out = bytearray(b"GIF89a" + struct.pack("<HHBBB", w, h, 0x80 | (bits - 1), 0, 0) + pal)
    out += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"  # repeat for ever
    for idx in coded:
        out += b"\x21\xF9\x04" + struct.pack("<BHBB", 0x09, delay_cs, 0, 0)  # restore to background
        out += b"\x2C" + struct.pack("<HHHHB", 0, 0, w, h, 0)
        min_code = max(2, bits)
        lzw = lzw_encode(idx, min_code)
        out.append(min_code)
        for i in range(0, len(lzw), 255):
            block = lzw[i:i + 255]
            out.append(len(block))
            out += block
        out.append(0)
    out.append(0x3B)
    with open(path, "wb") as f:
        f.write(out)


# --- the pictures -------------------------------------------------------------------------

WHITE = (245, 248, 252, 255)
SHADE = (0, 0, 0, 110)
RED = (226, 52, 52, 255)
BLUE = (60, 140, 230, 255)
AMBER = (250, 184, 56, 255)


def state_icon(kind, s=64):
    p = Picture(s, s)
    u = s / 64.0
    shapes = {
        "play": [polygon([(20 * u, 14 * u), (50 * u, 32 * u), (20 * u, 50 * u)])],
        "pause": [rect(17 * u, 14 * u, 28 * u, 50 * u, 2 * u), rect(36 * u, 14 * u, 47 * u, 50 * u, 2 * u)],
        "stop": [rect(16 * u, 16 * u, 48 * u, 48 * u, 4 * u)],
        "ff": [polygon([(10 * u, 16 * u), (32 * u, 32 * u), (10 * u, 48 * u)]),
               polygon([(32 * u, 16 * u), (54 * u, 32 * u), (32 * u, 48 * u)])],
        "rew": [polygon([(54 * u, 16 * u), (32 * u, 32 * u), (54 * u, 48 * u)]),
                polygon([(32 * u, 16 * u), (10 * u, 32 * u), (32 * u, 48 * u)])],
        "rec": [circle(32 * u, 32 * u, 17 * u)],
        "skipback": [rect(10 * u, 16 * u, 15 * u, 48 * u, 1.5 * u),
                     polygon([(36 * u, 16 * u), (16 * u, 32 * u), (36 * u, 48 * u)]),
                     polygon([(56 * u, 16 * u), (36 * u, 32 * u), (56 * u, 48 * u)])],
        "skipfwd": [polygon([(8 * u, 16 * u), (28 * u, 32 * u), (8 * u, 48 * u)]),
                    polygon([(28 * u, 16 * u), (48 * u, 32 * u), (28 * u, 48 * u)]),
                    rect(49 * u, 16 * u, 54 * u, 48 * u, 1.5 * u)],
    }[kind]
    colour = RED if kind == "rec" else WHITE
    for sh in shapes:  # a soft shadow below and right, then the glyph
        p.fill(lambda x, y, sh=sh: sh(x - 2 * u, y - 2 * u), SHADE)
    for sh in shapes:
        p.fill(sh, colour)
    return p


def booking_mark(series, s=32):
    p = Picture(s, s)
    u = s / 32.0
    if series:
        p.fill(circle(12 * u, 12 * u, 9 * u), (255, 255, 255, 255))
        p.fill(circle(12 * u, 12 * u, 7 * u), RED)
        p.fill(circle(20 * u, 20 * u, 10 * u), (255, 255, 255, 255))
        p.fill(circle(20 * u, 20 * u, 8 * u), RED)
    else:
        p.fill(circle(16 * u, 16 * u, 14 * u), (255, 255, 255, 255))
        p.fill(circle(16 * u, 16 * u, 11 * u), RED)
    return p


def tile(s=256):
    p = Picture(s, s)
    u = s / 256.0
    body = rect(8 * u, 8 * u, 248 * u, 248 * u, 40 * u)
    p.gradient_fill(body, (60, 84, 124, 255), (26, 36, 56, 255))
    p.fill(lambda x, y: body(x, y) and not rect(12 * u, 12 * u, 244 * u, 244 * u, 36 * u)(x, y), (110, 140, 190, 160))
    return p, u


def movie_icon():
    p, u = tile()
    p.fill(rect(52 * u, 70 * u, 204 * u, 186 * u, 10 * u), WHITE)
    p.fill(rect(64 * u, 90 * u, 192 * u, 166 * u, 4 * u), (40, 56, 86, 255))
    for i in range(6):
        x = (62 + i * 24) * u
        p.fill(rect(x, 76 * u, x + 12 * u, 84 * u, 2 * u), (40, 56, 86, 255))
        p.fill(rect(x, 172 * u, x + 12 * u, 180 * u, 2 * u), (40, 56, 86, 255))
    p.fill(polygon([(112 * u, 104 * u), (150 * u, 128 * u), (112 * u, 152 * u)]), AMBER)
    return p


def music_icon():
    p, u = tile()
    p.fill(circle(96 * u, 180 * u, 26 * u), WHITE)
    p.fill(circle(176 * u, 160 * u, 26 * u), WHITE)
    p.fill(rect(112 * u, 72 * u, 124 * u, 180 * u), WHITE)
    p.fill(rect(192 * u, 52 * u, 204 * u, 160 * u), WHITE)
    p.fill(polygon([(112 * u, 72 * u), (204 * u, 52 * u), (204 * u, 78 * u), (112 * u, 98 * u)]), AMBER)
    return p


def photo_icon():
    p, u = tile()
    p.fill(rect(48 * u, 64 * u, 208 * u, 192 * u, 12 * u), WHITE)
    p.fill(rect(60 * u, 76 * u, 196 * u, 180 * u, 6 * u), (70, 130, 200, 255))
    p.fill(circle(160 * u, 108 * u, 14 * u), AMBER)
    p.fill(polygon([(60 * u, 180 * u), (110 * u, 112 * u), (150 * u, 180 * u)]), (40, 90, 60, 255))
    p.fill(polygon([(120 * u, 180 * u), (160 * u, 134 * u), (196 * u, 180 * u)]), (60, 120, 80, 255))
    return p


def tuner_icon():
    p, u = tile()
    p.fill(rect(40 * u, 72 * u, 216 * u, 196 * u, 16 * u), WHITE)
    p.fill(rect(54 * u, 86 * u, 202 * u, 182 * u, 8 * u), (30, 44, 70, 255))
    p.fill(polygon([(98 * u, 36 * u), (128 * u, 70 * u), (124 * u, 74 * u), (94 * u, 40 * u)]), WHITE)
    p.fill(polygon([(158 * u, 36 * u), (128 * u, 70 * u), (132 * u, 74 * u), (162 * u, 40 * u)]), WHITE)
    p.fill(rect(100 * u, 200 * u, 156 * u, 212 * u, 4 * u), WHITE)
    return p


def spinner_frames(disk, s=96, n=12):
    frames = []
    for k in range(n):
        p = Picture(s, s)
        c = s / 2.0
        if disk:
            p.fill(circle(c, c, 40 * s / 96), (200, 208, 222, 255))
            p.fill(ring(c, c, 12 * s / 96, 40 * s / 96), (150, 164, 190, 255))
            a = k * 360.0 / n
            p.fill(sector(c, c, 14 * s / 96, 38 * s / 96, a, (a + 40) % 360), (236, 242, 250, 255))
            p.fill(circle(c, c, 12 * s / 96), (0, 0, 0, 0))
            p.fill(ring(c, c, 6 * s / 96, 12 * s / 96), (90, 104, 130, 255))
        else:
            for i in range(n):
                a = (i * 360.0 / n)
                age = (k - i) % n  # the head is bright, the tail fades
                level = max(0.0, 1.0 - age / (n * 0.75))
                col = tuple(int(60 + (v - 60) * level) for v in (96, 170, 250)) + (255,)
                if level <= 0:
                    col = (52, 66, 92, 255)
                p.fill(sector(c, c, 26 * s / 96, 44 * s / 96, (a - 9) % 360, (a + 9) % 360), col)
        frames.append(p)
    return frames


# --- the shell's own pictures -------------------------------------------------------------

# The transport state icons by number: playing, stopped, paused, skipping back and forward.
STATE_ICONS = ((154, "play"), (155, "stop"), (156, "pause"), (157, "skipback"), (158, "skipfwd"))

def bar_picture(w=256, h=20):
    """The transport bar's plain picture: a rounded track, lighter at the top."""
    p = Picture(w, h)
    track = rect(1, 3, w - 1, h - 3, (h - 6) / 2.0)
    p.gradient_fill(track, (96, 120, 160, 255), (34, 46, 70, 255))
    inner = rect(3, 5, w - 3, h - 5, (h - 10) / 2.0)
    p.fill(lambda x, y: track(x, y) and not inner(x, y), (150, 180, 220, 140))
    return p


# Toolbar strips: 32 x 24 cells, one per button command, in the toolbar's order.
TOOL_CELL_W, TOOL_CELL_H = 32, 24
TOOL_KEY = (255, 0, 255)      # the strip's transparent colour (its bottom-left pixel)
TOOL_MATTE = (236, 238, 244)  # edges are blended over a light toolbar face
TOOL_GLYPH = (44, 62, 94, 255)
TOOLBAR_128 = (173, 112, 190, 120, 183, 184, 185, 186, 187, 188, 189)
TOOLBAR_204 = (173, 112, 205, 206, 128)


def tool_glyph(command):
    """Shapes of one toolbar button, drawn in an 18 x 18 box centred in its cell."""
    ox, oy = (TOOL_CELL_W - 18) / 2.0, (TOOL_CELL_H - 18) / 2.0
    P = lambda pts: polygon([(ox + x, oy + y) for x, y in pts])
    R = lambda x0, y0, x1, y1, r=0.0: rect(ox + x0, oy + y0, ox + x1, oy + y1, r)
    L = lambda pts, w=1.1: polyline([(ox + x, oy + y) for x, y in pts], w)
    C = lambda cx, cy, r: circle(ox + cx, oy + cy, r)
    glyphs = {
        173: [P([(9, 1), (17.5, 8.5), (0.5, 8.5)]), R(3, 8, 15, 17, 0.8)],        # main menu: home
        112: [P([(0.5, 9), (8, 2), (8, 16)]), R(7, 6.5, 17, 11.5, 0.8)],         # back
        205: [P([(17.5, 9), (10, 2), (10, 16)]), R(1, 6.5, 11, 11.5, 0.8)],      # forward
        190: [L([(1, 6), (1, 1), (6, 1)]), L([(12, 1), (17, 1), (17, 6)]),       # full screen
              L([(1, 12), (1, 17), (6, 17)]), L([(12, 17), (17, 17), (17, 12)])],
        120: [P([(4, 1), (16, 9), (4, 17)])],                                    # play
        183: [R(3, 2, 7.5, 16, 0.8), R(10.5, 2, 15, 16, 0.8)],                   # pause
        184: [R(2.5, 2.5, 15.5, 15.5, 1.2)],                                     # stop
        185: [C(9, 9, 7)],                                                       # record
        186: [P([(9, 3), (0.5, 9), (9, 15)]), P([(17.5, 3), (9, 9), (17.5, 15)])],  # rewind
        187: [P([(0.5, 3), (9, 9), (0.5, 15)]), P([(9, 3), (17.5, 9), (9, 15)])],  # fast forward
        188: [R(1.5, 3, 4, 15, 0.6), P([(16.5, 2), (4.5, 9), (16.5, 16)])],       # previous
        189: [P([(1.5, 2), (13.5, 9), (1.5, 16)]), R(14, 3, 16.5, 15, 0.6)],      # next
        206: [sector(ox + 9, oy + 9.5, 5, 7.4, 70, 359.9),                      # refresh
              P([(8.5, -0.5), (14, 3.3), (8.5, 7.1)])],
        128: [L([(3, 3), (15, 15)], 1.5), L([(15, 3), (3, 15)], 1.5)],           # close
    }
    return glyphs[command]


def toolbar_strip(commands):
    p = Picture(TOOL_CELL_W * len(commands), TOOL_CELL_H)
    for cell, command in enumerate(commands):
        colour = RED if command == 185 else TOOL_GLYPH
        box = (cell * TOOL_CELL_W, 0, (cell + 1) * TOOL_CELL_W, TOOL_CELL_H)
        for sh in tool_glyph(command):
            p.fill(lambda x, y, sh=sh, dx=cell * TOOL_CELL_W: sh(x - dx, y), colour, box)
    return p


# Letters of the logo's name as strokes in a 10 x 14 box.
LETTERS = {
    "N": [[(0, 14), (0, 0), (10, 14), (10, 0)]],
    "U": [[(0, 0), (0, 9), (1.2, 12.4), (5, 14), (8.8, 12.4), (10, 9), (10, 0)]],
    "V": [[(0, 0), (5, 14), (10, 0)]],
    "A": [[(0, 14), (5, 0), (10, 14)], [(2.3, 9.2), (7.7, 9.2)]],
    "D": [[(0, 0), (0, 14), (5, 14), (8.6, 12.4), (10, 9), (10, 5), (8.6, 1.6), (5, 0), (0, 0)]],
    "E": [[(10, 0), (0, 0), (0, 14), (10, 14)], [(0, 7), (8, 7)]],
    "X": [[(0, 0), (10, 14)], [(10, 0), (0, 14)]],
}


def logo(w=480, h=240):
    """The built-in logo: the program's emblem over its name, on a clear ground."""
    p = Picture(w, h)
    s = 140.0
    x0, y0 = (w - s) / 2.0, 8.0
    tile_shape = rect(x0, y0, x0 + s, y0 + s, s * 0.2)
    box = (x0 - 2, y0 - 2, x0 + s + 8, y0 + s + 8)
    p.fill(lambda x, y: tile_shape(x - 4, y - 5), (0, 0, 0, 90), box)  # shadow
    for band in range(int(y0), int(y0 + s) + 1):  # blue, lighter at the top
        t = (band - y0) / s
        c = (70 - 40 * t, 140 - 58 * t, 230 - 60 * t, 255)
        p.fill(lambda x, y, b=band: b <= y < b + 1 and tile_shape(x, y), c, (x0, band, x0 + s, band + 1))
    inner = rect(x0 + 4, y0 + 4, x0 + s - 4, y0 + s - 4, s * 0.2 - 4)
    p.fill(lambda x, y: tile_shape(x, y) and not inner(x, y), (150, 196, 255, 120), box)
    u = s / 28.0
    p.fill(polygon([(x0 + 10.5 * u, y0 + 7 * u), (x0 + 21.5 * u, y0 + 14 * u), (x0 + 10.5 * u, y0 + 21 * u)]),
           WHITE, box)
    # The name, 14 units high, letters 10 wide with 3.6 between.
    name = "NUVADEX"
    k = 4.0
    width = (len(name) * 10 + (len(name) - 1) * 3.6) * k
    tx, ty = (w - width) / 2.0, y0 + s + 16
    stroke = 1.15 * k
    for i, ch in enumerate(name):
        lx = tx + i * 13.6 * k
        lines = [[(lx + a * k, ty + b * k) for a, b in line] for line in LETTERS[ch]]
        shape = union(*[polyline(line, stroke) for line in lines])
        # A dark edge keeps the white name readable on light colour sets too.
        edge = union(*[polyline(line, stroke + 2.6) for line in lines])
        lbox = (lx - stroke - 6, ty - stroke - 6, lx + 10 * k + stroke + 7, ty + 14 * k + stroke + 7)
        p.fill(lambda x, y, sh=edge: sh(x - 2, y - 3), (0, 0, 0, 70), lbox)
        p.fill(edge, (26, 38, 62, 235), lbox)
        p.fill(shape, WHITE, lbox)
    return p


def program_pictures(res):
    """The pictures the shell carries: state icons, the bar picture, the logo and the toolbar strips."""
    for folder in ("icons", "png", "bitmaps"):
        os.makedirs(os.path.join(res, folder), exist_ok=True)
    for number, kind in STATE_ICONS:
        state_icon(kind).save_png(os.path.join(res, "icons", "%d.png" % number))
    bar_picture().save_png(os.path.join(res, "bitmaps", "153.png"))
    logo().save_png(os.path.join(res, "png", "202.png"))
    toolbar_strip(TOOLBAR_128).save_png(os.path.join(res, "bitmaps", "128.png"), TOOL_KEY, TOOL_MATTE)
    toolbar_strip(TOOLBAR_204).save_png(os.path.join(res, "bitmaps", "204.png"), TOOL_KEY, TOOL_MATTE)


def main():
    args = sys.argv[1:]
    if args[:1] == ["--program"]:
        program_pictures(args[1] if len(args) > 1 else ".")
        return
    out = args[0] if args else "."
    os.makedirs(out, exist_ok=True)
    for kind in ("play", "pause", "stop", "ff", "rew", "rec"):
        state_icon(kind).save_png(os.path.join(out, "state_%s.png" % kind))
    booking_mark(False).save_png(os.path.join(out, "guiderec.png"))
    booking_mark(True).save_png(os.path.join(out, "guideserrec.png"))
    movie_icon().save_png(os.path.join(out, "movie.png"))
    music_icon().save_png(os.path.join(out, "music.png"))
    photo_icon().save_png(os.path.join(out, "photo.png"))
    tuner_icon().save_png(os.path.join(out, "tuner.png"))
    save_gif(spinner_frames(False), os.path.join(out, "anim_reg.gif"), 8)
    save_gif(spinner_frames(True), os.path.join(out, "anim_disk.gif"), 8)


if __name__ == "__main__":
    main()
