#!/usr/bin/env python3
# Writes requests.golden: every request the handheld sends, built here from the wire rules
# (508-byte header: int32 code, "NMSCONN" and a zero, the rest zero; integers little-endian;
# texts in the wide form 0xFF, 0xFFFE, the length in UTF-16 units, the units). One line per
# request: its name, a colon and the bytes as hex. Run it again only when a request changes.
import struct

PATH = "/music/Zo\u00eb/\u00c9t\u00e9/01 Soleil.mp3"
COVER = "/music/Zo\u00eb/\u00c9t\u00e9/cover.jpg"
LONG = "/music/" + "x" * 300 + ".mp3"


def header(code):
    h = bytearray(508)
    h[0:4] = struct.pack("<i", code)
    h[4:12] = b"NMSCONN\0"
    return bytes(h)


def i32(v):
    return struct.pack("<i", v)


def wide(s):
    units = s.encode("utf-16-le")
    n = len(units) // 2
    if n < 0xFF:
        length = struct.pack("<B", n)
    elif n < 0xFFFE:
        length = b"\xff" + struct.pack("<H", n)
    else:
        length = b"\xff\xff\xff" + struct.pack("<I", n)
    return b"\xff" + struct.pack("<H", 0xFFFE) + length + units


def cmd(sub, *rest):
    return header(2009) + i32(sub) + b"".join(rest)


REQUESTS = [
    ("get_artists", header(2002)),
    ("get_albums", header(2004) + i32(3)),
    ("get_album_files", header(2006) + i32(3) + i32(1)),
    ("get_selected", header(2008) + i32(2)),
    ("get_devices", header(2016)),
    ("set_device", header(2017) + i32(1)),
    ("get_image", header(2024) + wide(COVER)),
    ("add_file", cmd(1, i32(3), i32(1), wide(PATH))),
    ("remove_file", cmd(2, wide(PATH))),
    ("remove_file_long", cmd(2, wide(LONG))),
    ("move_up", cmd(3, i32(4))),
    ("move_down", cmd(4, i32(4))),
    ("clear", cmd(5)),
    ("play_file", cmd(6, wide(PATH))),
    ("play_file_empty", cmd(6, wide(""))),
    ("stop", cmd(8)),
    ("get_state", cmd(9)),
    ("forward", cmd(12)),
    ("backward", cmd(13)),
    ("get_position", cmd(14)),
    ("next_track", cmd(21)),
    ("prev_track", cmd(22)),
    ("select_all", cmd(23, i32(3), i32(1))),
    ("bye", header(98)),
]

with open("requests.golden", "w") as f:
    for name, data in REQUESTS:
        f.write(name + ":" + data.hex() + "\n")
