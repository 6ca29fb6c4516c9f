#!/usr/bin/env python3
"""One client address holding many slow connections (slowhttptest -H, from 127.0.0.1)
while a second address (127.0.0.2) fetches pages from the same NDXServer: the second
must be served throughout, because one address may hold only its share of the slots.

    slow_clients_check.py STAGE_DIR TOOLS_DIR SOURCE_ROOT
"""
import os
import shutil
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import serverproc  # noqa: E402

ATTACK_CONNECTIONS = 120   # well over the 64 slots
ATTACK_SECONDS = 14
FETCH_SECONDS = 6
LIMIT = 30


def fetch_from(source, port, path):
    """Status of a GET sent from the loopback address source."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.settimeout(5)
        s.bind((source, 0))
        s.connect(("127.0.0.1", port))
        s.sendall(("GET %s HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n" % path).encode())
        data = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    line = data.split(b"\r\n", 1)[0].decode("latin-1")
    parts = line.split(" ")
    return int(parts[1]) if len(parts) > 1 and parts[1].isdigit() else 0


def established(port):
    """Connections to the server's port that the kernel holds established."""
    n = 0
    with open("/proc/net/tcp") as f:
        next(f)
        for row in f:
            fields = row.split()
            local_port = int(fields[1].split(":")[1], 16)
            if local_port == port and fields[3] == "01":
                n += 1
    return n


def main():
    stage, tools, source = sys.argv[1:4]
    if not shutil.which("slowhttptest"):
        print("slowhttptest missing")
        return 1
    proc, port, home = serverproc.start(stage, tools, source, guide=False)
    attack = None
    try:
        if fetch_from("127.0.0.2", port, "/style.css") != 200:
            print("server not answering before the attack")
            return 1
        attack = subprocess.Popen(
            ["slowhttptest", "-H", "-c", str(ATTACK_CONNECTIONS), "-r", str(ATTACK_CONNECTIONS), "-i", "5",
             "-l", str(ATTACK_SECONDS), "-p", "3", "-u", "http://127.0.0.1:%d/" % port],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # The attack is on once its connections stand: at least one address's share of the
        # 64 slots (all of them, and more waiting, when nothing limits it).
        end = time.monotonic() + LIMIT
        while established(port) < 16:
            if time.monotonic() > end or attack.poll() is not None:
                print("the attack did not get its connections up (%d)" % established(port))
                return 1
            time.sleep(0.05)
        statuses = []
        stop = time.monotonic() + FETCH_SECONDS
        while time.monotonic() < stop:
            for path in ("/style.css", "/"):
                try:
                    statuses.append(fetch_from("127.0.0.2", port, path))
                except OSError as e:
                    print("fetch failed: %s" % e)
                    statuses.append(0)
            time.sleep(0.1)
        if attack.poll() is not None:
            print("the attack ended before the fetches did")
            return 1
        bad = [s for s in statuses if s != 200]
        print("%d fetches during the attack, %d not served" % (len(statuses), len(bad)))
        return 0 if statuses and not bad else 1
    finally:
        if attack and attack.poll() is None:
            attack.terminate()
            try:
                attack.wait(10)
            except subprocess.TimeoutExpired:
                attack.kill()
        serverproc.stop(proc, home)


if __name__ == "__main__":
    sys.exit(main())
