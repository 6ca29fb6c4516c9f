#!/usr/bin/env python3
"""Runs NDXServer and checks every answer it gives to a table of requests with h11, the
independent HTTP/1.1 implementation: each answer must be one well-framed response and
nothing after it. Then a slow-headers run of slowhttptest must leave the server answering
normal requests.

    http_check.py STAGE_DIR TOOLS_DIR SOURCE_ROOT
"""
import os
import shutil
import socket
import subprocess
import sys
import time

import h11

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import serverproc  # noqa: E402

# (request bytes, method h11 is told, expected status)
CASES = [
    (b"GET / HTTP/1.0\r\n\r\n", "GET", 200),
    (b"GET /EPG.ndx?Hours=2&Chans=0 HTTP/1.1\r\nHost: x\r\n\r\n", "GET", 200),
    (b"GET /EPG.ndx?Hours=-30&Chans=-4 HTTP/1.1\r\nHost: x\r\n\r\n", "GET", 200),
    (b"HEAD /EPG.ndx HTTP/1.0\r\n\r\n", "HEAD", 200),
    (b"GET /style.css HTTP/1.1\r\nHost: x\r\n\r\n", "GET", 200),
    (b"HEAD /style.css HTTP/1.1\r\nHost: x\r\n\r\n", "HEAD", 200),
    (b"GET /images/icon.png HTTP/1.0\r\n\r\n", "GET", 200),
    (b"GET /Login.ndx HTTP/1.0\r\n\r\n", "GET", 200),
    (b"GET /RunNDX.ndx HTTP/1.0\r\n\r\n", "GET", 302),
    (b"GET /Logout.ndx HTTP/1.0\r\n\r\n", "GET", 302),
    (b"GET /nothing.ndx HTTP/1.0\r\n\r\n", "GET", 404),
    (b"GET /missing.txt HTTP/1.0\r\n\r\n", "GET", 404),
    (b"GET /../etc/passwd HTTP/1.0\r\n\r\n", "GET", 403),
    (b"GET /%2e%2e/%2e%2e/etc/passwd HTTP/1.0\r\n\r\n", "GET", 403),
    (b"POST /Login.ndx HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
     b"Content-Length: 17\r\n\r\nLogin=a&Pass=b&x=", "POST", 302),
    (b"POST /EPG.ndx HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", "POST", 200),
    (b"DELETE /style.css HTTP/1.0\r\n\r\n", "DELETE", 501),
    (b"OPTIONS * HTTP/1.1\r\nHost: x\r\n\r\n", "OPTIONS", 501),
    (b"GET HTTP/1.1\r\n\r\n", "GET", 400),
    (b"GET / HTTP/1.1\r\n\r\n", "GET", 400),
    (b"GET / HTTP/2.0\r\n\r\n", "GET", 505),
    (b"GET / HTTP/1.0\n\n", "GET", 400),
    (b"GET / HTTP/1.1\r\nHost: x\r\nX: a\r\n b\r\n\r\n", "GET", 400),
    (b"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\nGET / HTTP/1.1\r\n\r\n",
     "POST", 400),
    (b"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", "POST", 400),
    (b"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n", "POST", 501),
    (b"POST / HTTP/1.0\r\nContent-Length: 2000000\r\n\r\n", "POST", 413),
    (b"GET /" + b"a" * 9000 + b" HTTP/1.0\r\n\r\n", "GET", 414),
    (b"GET / HTTP/1.0\r\nX: " + b"a" * 9000 + b"\r\n\r\n", "GET", 431),
    (b"GET /a%00b HTTP/1.0\r\n\r\n", "GET", 400),
]


def exchange(port, raw):
    with socket.create_connection(("127.0.0.1", port), timeout=20) as s:
        s.sendall(raw)
        out = b""
        while True:
            try:
                chunk = s.recv(65536)
            except ConnectionResetError:
                break
            if not chunk:
                break
            out += chunk
    return out


def check(answer, method):
    """One response, framed as h11 reads it, and nothing after it. Returns its status."""
    conn = h11.Connection(our_role=h11.CLIENT)
    conn.send(h11.Request(method=method, target="/", headers=[("Host", "x")]))
    conn.send(h11.EndOfMessage())
    conn.receive_data(answer)
    conn.receive_data(b"")  # the server closed
    status = None
    body = b""
    while True:
        ev = conn.next_event()
        if isinstance(ev, h11.Response):
            status = ev.status_code
            headers = dict((k.lower(), v) for k, v in ev.headers)
            assert headers.get(b"connection") == b"close", "no Connection: close"
            for k, v in ev.headers:
                assert b"\r" not in v and b"\n" not in v
        elif isinstance(ev, h11.Data):
            body += ev.data
        elif isinstance(ev, h11.EndOfMessage):
            break
        elif ev is h11.NEED_DATA or isinstance(ev, h11.ConnectionClosed):
            raise AssertionError("answer ends before its message does")
    ev = conn.next_event()
    assert isinstance(ev, h11.ConnectionClosed), "bytes after the answer: %r" % (ev,)
    return status


def main():
    stage, tools, source = sys.argv[1:4]
    proc, port, home = serverproc.start(stage, tools, source)
    failures = 0
    try:
        for raw, method, expected in CASES:
            answer = exchange(port, raw)
            try:
                status = check(answer, method)
                if status != expected:
                    raise AssertionError("status %s, expected %s" % (status, expected))
            except Exception as e:  # noqa: BLE001
                failures += 1
                print("FAIL %r: %s\n  answer %r" % (raw[:60], e, answer[:200]))
        # Slow headers: many clients trickle header lines; afterwards all is normal.
        slow = shutil.which("slowhttptest")
        if slow:
            subprocess.run([slow, "-H", "-c", "40", "-r", "40", "-i", "2", "-l", "6", "-x", "24", "-p", "3",
                            "-u", "http://127.0.0.1:%d/" % port], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=60)
            time.sleep(0.5)
            for _ in range(5):
                status = check(exchange(port, b"GET /EPG.ndx HTTP/1.0\r\n\r\n"), "GET")
                if status != 200:
                    failures += 1
                    print("FAIL after slowhttptest: status %s" % status)
        else:
            print("slowhttptest not installed: slow-headers run left out")
        if proc.poll() is not None:
            failures += 1
            print("FAIL: NDXServer ended with %s" % proc.returncode)
    finally:
        serverproc.stop(proc, home)
    print("%d cases, %d failures" % (len(CASES), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
