#!/usr/bin/env python3
"""Writes a copy of an XMLTV guide whose times are moved so that programmes are on at
the present hour: by whole days, its first programme starting at 06:00 local time today
(every programme keeps its time of day relative to the first one). When nothing would be
on at the present hour that way (at night, or a guide too short), the first programme
starts at the beginning of the present hour instead.

    shift-guide.py [--now YYYY-MM-DDTHH:MM] IN.xml OUT.xml

--now takes the given local time as the present moment (for tests).
"""
import datetime
import re
import sys

STAMP = re.compile(r'(start|stop)="(\d{14}) ([+-]\d{4})"')
PROGRAMME = re.compile(r'<programme\b[^>]*\bstart="(\d{14}) ([+-]\d{4})"[^>]*\bstop="(\d{14}) ([+-]\d{4})"')
FIRST_HOUR = 6


def parse(stamp, zone):
    t = datetime.datetime.strptime(stamp, "%Y%m%d%H%M%S")
    sign = 1 if zone[0] == "+" else -1
    offset = datetime.timedelta(hours=int(zone[1:3]), minutes=int(zone[3:5])) * sign
    return (t - offset).replace(tzinfo=datetime.timezone.utc)


def shift_for(first, programmes, now):
    """The time to add to every stamp; programmes are (start, stop) pairs, now is an
    aware local time."""
    hour = now.replace(minute=0, second=0, microsecond=0).astimezone(datetime.timezone.utc)
    day = now.replace(hour=FIRST_HOUR, minute=0, second=0, microsecond=0)
    shift = day.astimezone(datetime.timezone.utc) - first
    if not any(start + shift <= hour < stop + shift for start, stop in programmes):
        shift = hour - first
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
    programmes = [(parse(m.group(1), m.group(2)), parse(m.group(3), m.group(4))) for m in PROGRAMME.finditer(text)]
    shift = shift_for(min(stamps), programmes, now)

    def repl(m):
        t = parse(m.group(2), m.group(3)) + shift
        return '%s="%s +0000"' % (m.group(1), t.strftime("%Y%m%d%H%M%S"))

    open(dst, "w", encoding="utf-8").write(STAMP.sub(repl, text))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
