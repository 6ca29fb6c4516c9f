#!/usr/bin/env python3
# Writes the busy indicator: a 35 x 35 GIF of 8 frames (10/100 s each, looping), a white
# dot going round a grey ring on black. Run once; its output is busy375.gif.
import math, struct, sys

W = H = 35
PAL = [(0, 0, 0), (64, 64, 64), (255, 255, 255), (128, 128, 128)]

def frame(i):
    a = math.radians(i * 45)
    dx, dy = 17 + 11 * math.cos(a), 17 + 11 * math.sin(a)
    px = []
    for y in range(H):
        for x in range(W):
            r = math.hypot(x - 17, y - 17)
            c = 1 if 8 <= r <= 14 else 0
            if math.hypot(x - dx, y - dy) <= 4:
                c = 2
            px.append(c)
    return px

def lzw(px):
    # Code size 2: clear 4, end 5, 3-bit codes; a clear after every two pixels keeps the
    # table (and the code width) from growing.
    bits, nbits, out = 0, 0, bytearray()
    def put(code):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += 3
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8
    for i, p in enumerate(px):
        if i % 2 == 0:
            put(4)
        put(p)
    put(5)
    if nbits:
        out.append(bits & 0xFF)
    data = bytearray([2])
    for k in range(0, len(out), 255):
        chunk = out[k:k + 255]
        data += bytes([len(chunk)]) + chunk
    return bytes(data + b"\x00")

g = bytearray(b"GIF89a")
g += struct.pack("<HHBBB", W, H, 0x81, 0, 0)  # global table of 4 colours
for c in PAL:
    g += bytes(c)
g += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"  # loop forever
for i in range(8):
    g += b"\x21\xF9\x04" + struct.pack("<BHB", 0x04, 10, 0) + b"\x00"  # keep, 10/100 s
    g += b"\x2C" + struct.pack("<HHHHB", 0, 0, W, H, 0)
    g += lzw(frame(i))
g += b"\x3B"
open(sys.argv[1] if len(sys.argv) > 1 else "busy375.gif", "wb").write(g)
