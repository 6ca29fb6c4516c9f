#!/usr/bin/env python3
"""The browser test of the pages that change things: booking and cancelling against a
test recording service, and the music page against the stand-in shell over both
carriers (window copy-data, then the music-remote port). Debian's chromium driven by
playwright-core as in browser_check.py, one browser for every run (its start is the
dearest step). Exits 77 (skipped) when node, npm or chromium is missing.

    browser_pages_check.py STAGE_DIR TOOLS_DIR SOURCE_ROOT WORK_DIR
"""
import datetime
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import serverproc  # noqa: E402

SKIP = 77


def guide(path):
    start = datetime.datetime.now(datetime.timezone.utc).replace(minute=0, second=0, microsecond=0)
    start += datetime.timedelta(hours=1)
    stamp = lambda t: t.strftime("%Y%m%d%H%M%S +0000")  # noqa: E731
    progs = [("Tom &amp; Jerry &lt;b&gt;bold&lt;/b&gt;", 0, 30), ("Ärger über Öl", 30, 60)]
    with open(path, "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<tv>\n'
                '<channel id="one.test"><display-name>One</display-name><display-name>1</display-name></channel>\n')
        for title, a, b in progs:
            f.write('<programme start="%s" stop="%s" channel="one.test"><title>%s</title></programme>\n' % (
                stamp(start + datetime.timedelta(minutes=a)), stamp(start + datetime.timedelta(minutes=b)), title))
        f.write("</tv>\n")


def wait_for(path, timeout=60):
    end = time.time() + timeout
    while time.time() < end:
        if os.path.exists(path) and os.path.getsize(path) > 0:
            return True
        time.sleep(0.05)
    return False


def main():
    stage, tools, source, work = sys.argv[1:5]
    node, npm = shutil.which("node"), shutil.which("npm")
    if not node or not npm or not os.path.exists("/usr/bin/chromium"):
        print("node, npm or /usr/bin/chromium missing: browser test skipped")
        return SKIP
    env = serverproc.browser_folder(source, work, "pages_test.js")

    browser = serverproc.Browser(node, "pages_test.js", work, env)
    failed = True
    try:
        failed = run_all(tools, stage, source, browser.run)
    finally:
        failed |= not browser.close()
    return 1 if failed else 0


# A server with its peers (the test recording service and the stand-in shell on CARRIER):
# (proc, port, home, peers). The peers started for a server that then failed to start end
# too.
def start_server(tools, stage, source, carrier):
    peers = []

    def before(senv):
        home = senv["NDX_HOME"]
        src = os.path.join(home, "guide.xml")
        guide(src)
        subprocess.run([os.path.join(tools, "ndx-web-guide"), src, os.path.join(home, "data")], env=senv,
                       check=True, stdout=subprocess.DEVNULL)
        rec = subprocess.Popen([os.path.join(tools, "ndx-web-testpeer"), "recorder",
                                os.path.join(home, "recorder.log")], env=senv, stdout=subprocess.PIPE, text=True)
        peers.append(rec)
        if rec.stdout.readline().strip() != "ready":
            raise RuntimeError("the test recording service did not start")
        covers = os.path.join(home, "covers")
        os.makedirs(covers)
        shell = subprocess.Popen([os.path.join(tools, "ndx-standin-music-shell"), "-log",
                                  os.path.join(home, "shell.log"), "-covers", covers, "-port", "0",
                                  "-portfile", os.path.join(home, "shell.port")], env=senv)
        peers.append(shell)
        if not wait_for(os.path.join(home, "shell.port")) or not wait_for(os.path.join(home, "shell.log")):
            raise RuntimeError("the stand-in shell did not start")
        port = open(os.path.join(home, "shell.port")).read().strip()
        for key, value in (("MusicLink", carrier), ("MusicLinkPort", port)):
            subprocess.run([os.path.join(tools, "ndx-web-testpeer"), "profile", "WEBServer", key, value],
                           env=senv, check=True)

    try:
        proc, port, home = serverproc.start(stage, tools, source, guide=False, before=before)
    except BaseException:
        end_peers(peers)
        raise
    return proc, port, home, peers


def end_peers(peers):
    for p in peers:
        p.terminate()
        try:
            p.wait(10)
        except subprocess.TimeoutExpired:
            p.kill()


def stop_server(server):
    proc, _, home, peers = server
    end_peers(peers)
    serverproc.stop(proc, home)


# Both carriers, each on a server of its own (both start at once, while the browser does);
# whether a job failed.
def run_all(tools, stage, source, run):
    failed = False
    servers = serverproc.start_all([lambda c=c: start_server(tools, stage, source, c) for c in ("window", "tcp")],
                                   end=stop_server)
    try:
        for carrier, (_, port, home, _) in zip(("window", "tcp"), servers):
            base = "http://127.0.0.1:%d/" % port
            jobs = [{"url": base, "home": home, "mode": "music", "log": os.path.join(home, "shell.log"),
                     "carrier": carrier}]
            if carrier == "window":
                jobs.insert(0, {"url": base, "home": home, "mode": "schedules",
                                "log": os.path.join(home, "recorder.log")})
            for job in jobs:
                failed |= not run(job)
    finally:
        for server in servers:
            stop_server(server)
    return failed


if __name__ == "__main__":
    sys.exit(main())
