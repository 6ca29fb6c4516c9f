#!/usr/bin/env python3
"""Loopback HTTP server of the feed plug-in tests.

GET /f/<path>          a file under --root; its Content-Type comes from a "Header:" line
                       in the file's leading comment (application/xml when none)
GET /weather/local/<id>  --root/forecast/<id>.xml (404 when missing)
GET /search/search     --root/search/<where>.xml for the decoded "where" value
GET /status/<n>        an HTML page with status n
GET /big               a well-formed RSS document of about 9 MB
GET /hang              accepts and never answers
GET /gate/<name>/<p>   waits until /open/<name> was asked, then serves /f/<p>
GET /open/<name>       opens that gate
GET /hits?p=<path>     how many requests the path (without query) had
GET /last              the raw path and query of the last other request
Prints "PORT <n>" on its first line.
"""
import argparse
import os
import re
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ROOT = "."
HITS = {}
LAST = [""]
GATES = {}
LOCK = threading.Lock()
HEADER = re.compile(r"Header:\s*Content-type:\s*([^\r\n]*)", re.I)


def content_type(data):
    for enc in ("utf-8", "utf-16", "utf-32", "utf-16-le", "utf-16-be", "utf-32-le", "utf-32-be", "latin-1"):
        try:
            text = data.decode(enc, errors="ignore")
        except Exception:
            continue
        m = HEADER.search(text)
        if m:
            return m.group(1).strip()
    return "application/xml"


def gate(name):
    with LOCK:
        return GATES.setdefault(name, threading.Event())


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def send(self, status, body, ctype):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def serve_file(self, rel):
        path = os.path.normpath(os.path.join(ROOT, rel))
        if not path.startswith(os.path.abspath(ROOT)) or not os.path.isfile(path):
            return self.send(404, b"<html><body>missing</body></html>", "text/html")
        data = open(path, "rb").read()
        self.send(200, data, content_type(data))

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        p = url.path
        if p == "/hits":
            q = urllib.parse.parse_qs(url.query).get("p", [""])[0]
            with LOCK:
                n = HITS.get(q, 0)
            return self.send(200, str(n).encode(), "text/plain")
        if p == "/last":
            with LOCK:
                last = LAST[0]
            return self.send(200, last.encode(), "text/plain")
        with LOCK:
            HITS[p] = HITS.get(p, 0) + 1
            LAST[0] = self.path
        if p.startswith("/open/"):
            gate(p[6:]).set()
            return self.send(200, b"open", "text/plain")
        if p.startswith("/gate/"):
            name, _, rel = p[6:].partition("/")
            gate(name).wait(60)
            return self.serve_file(urllib.parse.unquote(rel))
        if p == "/hang":
            time.sleep(3600)
            return
        if p.startswith("/status/"):
            return self.send(int(p[8:]), b"<html><body><p>Server error</p></body></html>", "text/html")
        if p == "/big":
            item = b"<item><title>t</title><description>" + b"x" * 1000 + b"</description></item>"
            body = b"<rss><channel><title>big</title>" + item * 9500 + b"</channel></rss>"
            return self.send(200, body, "application/rss+xml")
        if p.startswith("/f/"):
            return self.serve_file(urllib.parse.unquote(p[3:]))
        if p.startswith("/weather/local/"):
            return self.serve_file("forecast/" + urllib.parse.unquote(p[15:]) + ".xml")
        if p == "/search/search":
            where = urllib.parse.parse_qs(url.query, keep_blank_values=True).get("where", [""])[0]
            return self.serve_file("search/" + where + ".xml")
        self.send(404, b"<html><body>no such page</body></html>", "text/html")


def main():
    global ROOT
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", default=".")
    args = ap.parse_args()
    ROOT = os.path.abspath(args.root)
    class Server(ThreadingHTTPServer):
        daemon_threads = True

        def handle_error(self, request, client_address):
            pass  # clients that give up early (size caps, stops) are part of the tests

    srv = Server(("127.0.0.1", 0), Handler)
    print("PORT %d" % srv.server_address[1], flush=True)
    srv.serve_forever()


if __name__ == "__main__":
    main()
