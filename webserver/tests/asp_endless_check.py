#!/usr/bin/env python3
"""A page that never ends, run over and over while ab fetches a static file from the same
NDXServer: every run of the page must end with the budget's script error, and ab must
see no failed request.

    asp_endless_check.py STAGE_DIR TOOLS_DIR SOURCE_ROOT
"""
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import serverproc  # noqa: E402

# The loop's statements are lines 2 to 4 of the program the page becomes.
BUDGET_ERROR = re.compile(r"Script error detected at line [234]\.\nSource line: .*\n"
                          r"Description: The page ran out of its time or statement budget")


def fetch(port, path):
    with socket.create_connection(("127.0.0.1", port), timeout=120) as s:
        s.sendall(("GET %s HTTP/1.0\r\n\r\n" % path).encode())
        data = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                return data
            data += chunk


def main():
    stage, tools, source = sys.argv[1:4]
    if not shutil.which("ab"):
        print("ab (apache2-utils) missing")
        return 1
    pages = tempfile.mkdtemp(prefix="ndxpages-", dir=os.environ.get("TMPDIR"))
    shutil.copytree(os.path.join(stage, "Web", "Pages"), pages, dirs_exist_ok=True)
    with open(os.path.join(pages, "endless.asp"), "w", newline="") as f:
        f.write("<p>before</p>\r\n<% Dim n\r\nDo\r\n    n = n + 1\r\nLoop %>\r\n<p>never</p>\r\n")

    failed = False
    proc, port, home = serverproc.start(stage, tools, source, guide=False, args=["-pages", pages])
    try:
        answers = []
        started = threading.Event()
        stop = threading.Event()

        def endless():
            while True:
                started.set()
                answers.append(fetch(port, "/endless.asp"))
                if stop.is_set():
                    return

        worker = threading.Thread(target=endless)
        worker.start()
        started.wait()
        ab = subprocess.run(["ab", "-n", "1000", "-c", "8", "http://127.0.0.1:%d/style.css" % port],
                            capture_output=True, text=True, timeout=300)
        stop.set()
        worker.join(120)
        print(ab.stdout)
        print(ab.stderr, file=sys.stderr)

        def figure(name):
            m = re.search(r"^%s:\s+(\d+)" % re.escape(name), ab.stdout, re.M)
            return int(m.group(1)) if m else None

        checks = [
            (ab.returncode == 0, "ab ran to its end"),
            (figure("Complete requests") == 1000, "ab completed every request"),
            (figure("Failed requests") == 0, "no failed request"),
            ("Non-2xx responses" not in ab.stdout, "every answer 200"),
            (not worker.is_alive(), "the endless page came back"),
            (len(answers) >= 1, "the endless page ran beside ab (%d runs)" % len(answers)),
        ]
        for a in answers:
            head, _, body = a.partition(b"\r\n\r\n")
            checks.append((head.startswith(b"HTTP/1.0 200 ")
                           and b"\r\nContent-Type: text/plain; charset=UTF-8\r\n" in head + b"\r\n"
                           and BUDGET_ERROR.fullmatch(body.decode()) is not None, "endless page ended with the budget error: %r" % a[-200:]))
        # The server still answers pages afterwards.
        after = fetch(port, "/form.asp")
        checks.append((after.startswith(b"HTTP/1.0 200 ") and b"Visits: 1" in after, "pages served afterwards"))
        for ok, what in checks:
            print(("ok: " if ok else "FAILED: ") + what)
            failed |= not ok
    finally:
        serverproc.stop(proc, home)
        shutil.rmtree(pages, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
