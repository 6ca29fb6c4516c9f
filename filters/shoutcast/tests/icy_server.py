#!/usr/bin/env python3
"""A scripted ICY peer on 127.0.0.1 for the tests.

Usage: icy_server.py SCRIPT.json LOG
Prints "PORT n" once listening. The script is a list of connections, served in order
(the last one repeats); each is a list of steps:
  {"send": "text"}                      latin-1 text as bytes
  {"file": path, "from": a, "to": b}    bytes of a file
  {"pause": ms}
  {"reset": true}                       abortive close (RST)
  {"hold": true}                        keep the connection open until the client leaves
  {"read": true}                        wait for the request's empty line first
Every request's header block is appended to LOG, followed by a line "--".
The connection is closed after its last step.
"""
import json
import os
import socket
import struct
import sys
import threading
import time


def read_request(conn, log):
    data = b""
    conn.settimeout(10)
    try:
        while b"\r\n\r\n" not in data and len(data) < 65536:
            got = conn.recv(4096)
            if not got:
                break
            data += got
    except OSError:
        pass
    with open(log, "ab") as f:
        f.write(data.split(b"\r\n\r\n")[0] + b"\r\n--\n")


def serve(conn, steps, log):
    try:
        for step in steps:
            if step.get("read"):
                read_request(conn, log)
            elif "send" in step:
                conn.sendall(step["send"].encode("latin-1"))
            elif "file" in step:
                with open(step["file"], "rb") as f:
                    body = f.read()
                conn.sendall(body[step.get("from", 0):step.get("to", len(body))])
            elif "wait_file" in step:
                while not os.path.exists(step["wait_file"]):
                    time.sleep(0.01)
            elif "pause" in step:
                time.sleep(step["pause"] / 1000.0)
            elif step.get("reset"):
                conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                conn.close()
                return
            elif step.get("hold"):
                conn.settimeout(None)
                while conn.recv(4096):
                    pass
        conn.shutdown(socket.SHUT_WR)
        conn.settimeout(5)
        while conn.recv(4096):
            pass
    except OSError:
        pass
    finally:
        conn.close()


def main():
    with open(sys.argv[1]) as f:
        script = json.load(f)
    log = sys.argv[2]
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", 0))
    srv.listen(16)
    print("PORT %d" % srv.getsockname()[1], flush=True)
    n = 0
    while True:
        conn, _ = srv.accept()
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        steps = script[min(n, len(script) - 1)]
        n += 1
        threading.Thread(target=serve, args=(conn, steps, log), daemon=True).start()


if __name__ == "__main__":
    main()
