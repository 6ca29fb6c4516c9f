#!/usr/bin/python3
"""Loopback update server for the update tests.

Prints "PORT <n>" once it listens on 127.0.0.1, then serves until killed or its parent ends.
  /downloads/getupdates.aspx  <root>/list.xml, with the header NDX-Signature holding
                              <root>/list.sig when that exists; the query is appended to
                              <root>/queries.txt
  /files/<name>               a file of <root>/files
Anything else answers 404.
"""
import os
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ROOT = "."


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def send_body(self, body, headers=()):
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        for k, v in headers:
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        path = urllib.parse.unquote(url.path)
        if path == "/downloads/getupdates.aspx":
            with open(os.path.join(ROOT, "queries.txt"), "a") as q:
                q.write(url.query + "\n")
            try:
                with open(os.path.join(ROOT, "list.xml"), "rb") as f:
                    body = f.read()
            except OSError:
                self.send_error(404)
                return
            headers = []
            sig = os.path.join(ROOT, "list.sig")
            if os.path.exists(sig):
                with open(sig) as f:
                    headers.append(("NDX-Signature", f.read().strip()))
            self.send_body(body, headers)
            return
        if path.startswith("/files/"):
            name = path[len("/files/"):]
            if "/" not in name and name not in ("", ".", ".."):
                try:
                    with open(os.path.join(ROOT, "files", name), "rb") as f:
                        self.send_body(f.read())
                        return
                except OSError:
                    pass
        self.send_error(404)


def watch_parent():
    parent = os.getppid()
    while True:
        time.sleep(0.5)
        if os.getppid() != parent:
            os._exit(0)


def main():
    global ROOT
    args = sys.argv[1:]
    if len(args) >= 2 and args[0] == "--root":
        ROOT = args[1]
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=watch_parent, daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
