#!/usr/bin/env python3
"""The browser test: NDXServer with the sample guide moved to today, Debian's chromium
driven by playwright-core (installed with npm ci from the committed lock file into the
build folder). Exits 77 (skipped) when node, npm or chromium is missing.

    browser_check.py STAGE_DIR TOOLS_DIR SOURCE_ROOT WORK_DIR
"""
import datetime
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import serverproc  # noqa: E402

SKIP = 77


def hours_to_midday_movie(guide):
    """Hours from now to the start of the guide's first midday film, as moved to today
    (noon by day; at night the guide starts at the present hour, so the film comes six
    hours on), rounded towards nought as the guide page's hour offset takes them."""
    text = open(guide, encoding="utf-8").read()
    m = re.search(r'<programme start="(\d{14}) ([+-]\d{4})"[^>]*>\s*<title[^>]*>Midday Movie', text)
    if not m:
        raise RuntimeError("no midday film in " + guide)
    start = datetime.datetime.strptime(m.group(1), "%Y%m%d%H%M%S")
    zone = m.group(2)
    offset = datetime.timedelta(hours=int(zone[1:3]), minutes=int(zone[3:5])) * (1 if zone[0] == "+" else -1)
    start = (start - offset).replace(tzinfo=datetime.timezone.utc)
    seconds = (start - datetime.datetime.now(datetime.timezone.utc)).total_seconds()
    return int(seconds // 3600) if seconds >= 0 else -int(-seconds // 3600)


def main():
    stage, tools, source, work = sys.argv[1:5]
    node, npm = shutil.which("node"), shutil.which("npm")
    if not node or not npm or not os.path.exists("/usr/bin/chromium"):
        print("node, npm or /usr/bin/chromium missing: browser test skipped")
        return SKIP
    env = serverproc.browser_folder(source, work, "browser_test.js")

    # One browser for both servers' jobs; the servers start while it does.
    browser = serverproc.Browser(node, "browser_test.js", work, env)
    failed = False
    try:
        servers = serverproc.start_all([
            lambda: serverproc.start(stage, tools, source),
            lambda: serverproc.start(stage, tools, source, before=lambda env: subprocess.run(
                [os.path.join(stage, "NDXServer"), "-setlogin", "admin"], input="open sesame\n", text=True,
                env=env, check=True))])
        try:
            (_, port, home), (_, login_port, _) = servers
            hours = hours_to_midday_movie(os.path.join(home, "SampleGuide.xml"))
            failed |= not browser.run({"url": "http://127.0.0.1:%d/" % port, "hours": hours, "mode": "guide"})
            failed |= not browser.run({"url": "http://127.0.0.1:%d/" % login_port, "hours": hours,
                                       "mode": "login"})
        finally:
            for proc, _, home in servers:
                serverproc.stop(proc, home)
    finally:
        failed |= not browser.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
