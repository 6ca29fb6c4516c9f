#!/usr/bin/env python3
"""Writes a copy of an XMLTV guide whose times are moved so that its first programme
starts today at 06:00 local time (whole days are kept, so every programme keeps its
time of day relative to the first one).

    shift-guide.py IN.xml OUT.xml
"""
import datetime
import re
import sys

STAMP = re.compile(r'(start|stop)="(\d{14}) ([+-]\d{4})"')


def parse(stamp, zone):
    t = datetime.datetime.strptime(stamp, "%Y%m%d%H%M%S")
    sign = 1 if zone[0] == "+" else -1
    offset = datetime.timedelta(hours=int(zone[1:3]), minutes=int(zone[3:5])) * sign
    return (t - offset).replace(tzinfo=datetime.timezone.utc)


def main():
    src, dst = sys.argv[1], sys.argv[2]
    text = open(src, encoding="utf-8").read()
    stamps = [parse(m.group(2), m.group(3)) for m in STAMP.finditer(text)]
    if not stamps:
        open(dst, "w", encoding="utf-8").write(text)
        return
    first = min(stamps)
    today = datetime.datetime.now().astimezone().replace(hour=6, minute=0, second=0, microsecond=0)
    shift = today.astimezone(datetime.timezone.utc) - first

    def repl(m):
        t = parse(m.group(2), m.group(3)) + shift
        return '%s="%s +0000"' % (m.group(1), t.strftime("%Y%m%d%H%M%S"))

    open(dst, "w", encoding="utf-8").write(STAMP.sub(repl, text))


if __name__ == "__main__":
    main()
