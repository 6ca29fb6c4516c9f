#!/usr/bin/env python3
"""Writes a copy of an XMLTV guide whose times are moved by whole days so that the
present hour lies inside it: its first programme starts at 06:00 local time today, or
yesterday when it is not yet 06:00 (every programme keeps its time of day relative to
the first one). A guide too short to reach the present hour that way starts at the
beginning of the present hour instead.

    shift-guide.py [--now YYYY-MM-DDTHH:MM] IN.xml OUT.xml

--now takes the given local time as the present moment (for tests).
"""
import datetime
import re
import sys

STAMP = re.compile(r'(start|stop)="(\d{14}) ([+-]\d{4})"')
FIRST_HOUR = 6


def parse(stamp, zone):
    t = datetime.datetime.strptime(stamp, "%Y%m%d%H%M%S")
    sign = 1 if zone[0] == "+" else -1
    offset = datetime.timedelta(hours=int(zone[1:3]), minutes=int(zone[3:5])) * sign
    return (t - offset).replace(tzinfo=datetime.timezone.utc)


def shift_for(first, last, now):
    """The time to add to every stamp; now is an aware local time."""
    hour = now.replace(minute=0, second=0, microsecond=0)
    day = now.replace(hour=FIRST_HOUR, minute=0, second=0, microsecond=0)
    if day > hour:
        day -= datetime.timedelta(days=1)
    shift = day.astimezone(datetime.timezone.utc) - first
    if last + shift <= hour.astimezone(datetime.timezone.utc):
        shift = hour.astimezone(datetime.timezone.utc) - first
    return shift


def main(argv):
    now = datetime.datetime.now().astimezone()
    if len(argv) >= 2 and argv[0] == "--now":
        now = datetime.datetime.strptime(argv[1], "%Y-%m-%dT%H:%M").astimezone()
        argv = argv[2:]
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    src, dst = argv
    text = open(src, encoding="utf-8").read()
    stamps = [parse(m.group(2), m.group(3)) for m in STAMP.finditer(text)]
    if not stamps:
        open(dst, "w", encoding="utf-8").write(text)
        return 0
    shift = shift_for(min(stamps), max(stamps), now)

    def repl(m):
        t = parse(m.group(2), m.group(3)) + shift
        return '%s="%s +0000"' % (m.group(1), t.strftime("%Y%m%d%H%M%S"))

    open(dst, "w", encoding="utf-8").write(STAMP.sub(repl, text))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
