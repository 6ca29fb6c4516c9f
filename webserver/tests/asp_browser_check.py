#!/usr/bin/env python3
"""The server pages in a browser: NDXServer with the guide service registered and the
sample guide moved around the current time, Debian's chromium driven by playwright-core.
The "on now" page reaches the real guide service program, which the page's CreateObject
starts. Exits 77 (skipped) when node, npm or chromium is missing.

    asp_browser_check.py STAGE_DIR TOOLS_DIR SOURCE_ROOT WORK_DIR
"""
import datetime
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import serverproc  # noqa: E402

SKIP = 77
STAMP = re.compile(r'(start|stop)="(\d{14}) ([+-]\d{4})"')


def parse_stamp(stamp, zone):
    t = datetime.datetime.strptime(stamp, "%Y%m%d%H%M%S")
    sign = 1 if zone[0] == "+" else -1
    offset = datetime.timedelta(hours=int(zone[1:3]), minutes=int(zone[3:5])) * sign
    return (t - offset).replace(tzinfo=datetime.timezone.utc)


def shifted_guide(src, dst, now):
    """Writes src moved so that the current time lies well inside a programme of every
    channel (at least 10 minutes from any start or end), and returns what each channel
    shows now as [(channel id in the store, title)], in line-up order."""
    text = open(src, encoding="utf-8").read()
    first = min(parse_stamp(m.group(2), m.group(3)) for m in STAMP.finditer(text))
    progs = re.findall(r'<programme start="(\d{14}) ([+-]\d{4})" stop="(\d{14}) ([+-]\d{4})" channel="([^"]+)">'
                       r'\s*<title[^>]*>([^<]*)</title>', text)
    for minutes in range(60, 24 * 60, 15):
        shift = (now - datetime.timedelta(minutes=minutes)).replace(second=0, microsecond=0) - first
        edges = [parse_stamp(p[0], p[1]) + shift for p in progs] + [parse_stamp(p[2], p[3]) + shift for p in progs]
        if all(abs((e - now).total_seconds()) > 600 for e in edges):
            break

    def repl(m):
        t = parse_stamp(m.group(2), m.group(3)) + shift
        return '%s="%s +0000"' % (m.group(1), t.strftime("%Y%m%d%H%M%S"))

    with open(dst, "w", encoding="utf-8") as f:
        f.write(STAMP.sub(repl, text))
    on_now = {}
    for start, szone, stop, tzone, channel, title in progs:
        if parse_stamp(start, szone) + shift <= now < parse_stamp(stop, tzone) + shift:
            on_now[channel] = title.replace("&amp;", "&")
    return on_now


def channel_ids(channels_xml):
    """The store's channel ids in line-up order."""
    text = open(channels_xml, encoding="utf-8").read()
    return [i.replace("&amp;", "&") for i in re.findall(r'<channel[^>]* id="([^"]+)"', text)]


def service_pids(home):
    """Guide service processes started for this test's data folder."""
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                cmd = f.read().split(b"\0")
            with open("/proc/%s/environ" % entry, "rb") as f:
                env = f.read().split(b"\0")
        except OSError:
            continue
        if cmd and cmd[0].endswith(b"/ZTVEpg") and ("NDX_HOME=" + home).encode() in env:
            pids.append(int(entry))
    return pids


def stop_services(home):
    pids = service_pids(home)
    for pid in pids:
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    deadline = time.monotonic() + 10
    while pids and time.monotonic() < deadline:
        pids = [p for p in pids if os.path.exists("/proc/%d" % p) and not zombie(p)]
        time.sleep(0.1)
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def zombie(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def main():
    stage, tools, source, work = sys.argv[1:5]
    node, npm = shutil.which("node"), shutil.which("npm")
    if not node or not npm or not os.path.exists("/usr/bin/chromium"):
        print("node, npm or /usr/bin/chromium missing: browser test skipped")
        return SKIP
    env = serverproc.browser_folder(source, work, "asp_browser_test.js")

    now = datetime.datetime.now(datetime.timezone.utc)
    expected = []

    # The guide the service keeps: its default guide file, converted into its store, and
    # the service registered so that the page's CreateObject starts it.
    def prepare(server_env):
        data = os.path.join(server_env["NDX_HOME"], "data")
        guide = os.path.join(data, "Guide", "epg.xml")
        os.makedirs(os.path.dirname(guide), exist_ok=True)
        on_now = shifted_guide(os.path.join(source, "resources/Guide/SampleGuide.xml"), guide, now)
        subprocess.run([os.path.join(tools, "ndx-web-guide"), guide, data], env=server_env, check=True,
                       stdout=subprocess.DEVNULL)
        # The store names a channel "number name", name being its first display name.
        names = dict((n.replace("&amp;", "&"), x) for x, n in re.findall(
            r'<channel id="([^"]+)">\s*<display-name>([^<]*)</display-name>', open(guide, encoding="utf-8").read()))
        for i in channel_ids(os.path.join(data, "Guide", "Data", "channels.xml")):
            expected.append([i, on_now.get(names.get(i.split(" ", 1)[-1]), "-")])
        subprocess.run([os.path.join(stage, "Components", "ZTVEpg"), "-regserver"], env=server_env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)

    proc, port, home = serverproc.start(stage, tools, source, guide=False, before=prepare)
    try:
        print("expected on now:", expected)
        r = subprocess.run([node, "asp_browser_test.js", "http://127.0.0.1:%d/" % port, json.dumps(expected)],
                           cwd=work, env=env, timeout=240)
        failed = r.returncode != 0
    finally:
        stop_services(home)
        serverproc.stop(proc, home)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
