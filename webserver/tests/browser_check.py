#!/usr/bin/env python3
"""The browser test: NDXServer with the sample guide moved to today, Debian's chromium
driven by playwright-core (installed with npm ci from the committed lock file into the
build folder). Exits 77 (skipped) when node, npm or chromium is missing.

    browser_check.py STAGE_DIR TOOLS_DIR SOURCE_ROOT WORK_DIR
"""
import datetime
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import serverproc  # noqa: E402

SKIP = 77


def main():
    stage, tools, source, work = sys.argv[1:5]
    node, npm = shutil.which("node"), shutil.which("npm")
    if not node or not npm or not os.path.exists("/usr/bin/chromium"):
        print("node, npm or /usr/bin/chromium missing: browser test skipped")
        return SKIP
    env = serverproc.browser_folder(source, work, "browser_test.js")

    # Hours from now to today's noon: the sample guide runs from 06:00 today.
    now = datetime.datetime.now()
    noon = now.replace(hour=12, minute=0, second=0, microsecond=0)
    hours = int((noon - now).total_seconds() // 3600)
    if hours < 0:
        hours = -int((now - noon).total_seconds() // 3600)

    failed = False
    proc, port, home = serverproc.start(stage, tools, source)
    try:
        r = subprocess.run([node, "browser_test.js", "http://127.0.0.1:%d/" % port, str(hours), "guide"],
                           cwd=work, env=env, timeout=240)
        failed |= r.returncode != 0
    finally:
        serverproc.stop(proc, home)

    proc, port, home = serverproc.start(stage, tools, source, before=lambda env: subprocess.run(
        [os.path.join(stage, "NDXServer"), "-setlogin", "admin"], input="open sesame\n", text=True, env=env,
        check=True))
    try:
        r = subprocess.run([node, "browser_test.js", "http://127.0.0.1:%d/" % port, str(hours), "login"],
                           cwd=work, env=env, timeout=240)
        failed |= r.returncode != 0
    finally:
        serverproc.stop(proc, home)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
