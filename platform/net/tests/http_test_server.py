#!/usr/bin/python3
"""Loopback HTTP(S) server for the network layer's tests and benchmark.

Prints "PORT <n>" once it listens on 127.0.0.1, then serves until it is killed or its
parent ends. Paths:
  /file/<name>        a file of --root
  /redirect/<n>       302 to /redirect/<n-1>; /redirect/0 answers "arrived"
  /redirect-loop      302 to itself
  /redirect-ftp       302 to an ftp:// URL
  /status/<code>      that status with the body "status <code>"
  /chunked            a chunked answer of five pieces
  /gzip               a gzip-encoded answer
  /cut                announces 100000 bytes, sends 50000 and closes
  /silent             accepts and never answers
  /headonly           sends its head, then no body ever
  /big/<n>            n bytes
  /echo               the request as text: request line, headers, blank line, body
  /soap               a SOAP service (see soap_reply)
A request line with an absolute URI (a proxy request) is served the same, with the header
X-Proxied: 1.
"""
import gzip
import os
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse
import xml.etree.ElementTree as ET
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ROOT = "."
SOAP_NS = "http://schemas.xmlsoap.org/soap/envelope/"


def soap_reply(body):
    """Echoes the operation: <opResponse><opResult>values joined by '|'</opResult></opResponse>.
    An operation named Fail answers a fault (HTTP 500)."""
    env = ET.fromstring(body)
    op = env.find("{%s}Body" % SOAP_NS)[0]
    ns, local = op.tag[1:].split("}") if op.tag.startswith("{") else ("", op.tag)
    if local == "Fail":
        return 500, ('<?xml version="1.0" encoding="utf-8"?>'
                     '<soap:Envelope xmlns:soap="%s"><soap:Body><soap:Fault>'
                     '<faultcode>soap:Client</faultcode>'
                     '<faultstring>Unknown product key &amp; more</faultstring>'
                     '<detail><why>none</why></detail>'
                     '</soap:Fault></soap:Body></soap:Envelope>' % SOAP_NS)
    values = "|".join((c.text or "") for c in op)
    return 200, ('<?xml version="1.0" encoding="utf-8"?>'
                 '<soap:Envelope xmlns:soap="%s"><soap:Body>'
                 '<%sResponse xmlns="%s"><%sResult>%s</%sResult><count>%d</count></%sResponse>'
                 '</soap:Body></soap:Envelope>'
                 % (SOAP_NS, local, ns, local, values.replace("&", "&amp;").replace("<", "&lt;"),
                    local, len(list(op)), local))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def send_body(self, code, body, ctype="text/plain", extra=()):
        if isinstance(body, str):
            body = body.encode("utf-8")
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        for k, v in extra:
            self.send_header(k, v)
        if self.proxied:
            self.send_header("X-Proxied", "1")
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def read_body(self):
        n = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(n) if n else b""

    def do_POST(self):
        self.do_GET()

    def do_PUT(self):
        self.do_GET()

    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        self.proxied = self.path.startswith("http://")
        path = urllib.parse.urlsplit(self.path).path
        parts = [p for p in path.split("/") if p]
        head = parts[0] if parts else ""
        if head == "file" and len(parts) == 2:
            name = os.path.join(ROOT, os.path.basename(parts[1]))
            if not os.path.isfile(name):
                return self.send_body(404, "no such file")
            size = os.path.getsize(name)
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(size))
            if self.proxied:
                self.send_header("X-Proxied", "1")
            self.end_headers()
            with open(name, "rb") as f:
                while True:
                    chunk = f.read(1 << 20)
                    if not chunk:
                        break
                    self.wfile.write(chunk)
            return
        if head == "redirect" and len(parts) == 2:
            n = int(parts[1])
            if n <= 0:
                return self.send_body(200, "arrived")
            return self.send_body(302, "moved", extra=[("Location", "/redirect/%d" % (n - 1))])
        if head == "redirect-loop":
            return self.send_body(302, "moved", extra=[("Location", "/redirect-loop")])
        if head == "redirect-ftp":
            return self.send_body(302, "moved", extra=[("Location", "ftp://127.0.0.1:1/x")])
        if head == "status" and len(parts) == 2:
            code = int(parts[1])
            return self.send_body(code, "status %d" % code)
        if head == "chunked":
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for i in range(5):
                piece = ("piece %d;" % i).encode()
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                self.wfile.flush()
            self.wfile.write(b"0\r\n\r\n")
            return
        if head == "gzip":
            text = ("compressed line\n" * 1000).encode()
            return self.send_body(200, gzip.compress(text), extra=[("Content-Encoding", "gzip")])
        if head == "cut":
            self.send_response(200)
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(b"x" * 50000)
            self.wfile.flush()
            self.close_connection = True
            return
        if head in ("silent", "headonly"):
            if head == "headonly":
                self.send_response(200)
                self.send_header("Content-Length", "10")
                self.end_headers()
                self.wfile.flush()
            time.sleep(30)
            self.close_connection = True
            return
        if head == "big" and len(parts) == 2:
            return self.send_body(200, b"b" * int(parts[1]))
        if head == "echo":
            body = self.read_body()
            text = "%s %s\n" % (self.command, self.path)
            for k, v in self.headers.items():
                text += "%s: %s\n" % (k, v)
            return self.send_body(200, text.encode() + b"\n" + body)
        if head == "soap":
            code, text = soap_reply(self.read_body())
            return self.send_body(code, text, "text/xml; charset=utf-8",
                                  extra=[("X-SOAPAction", self.headers.get("SOAPAction", ""))])
        return self.send_body(404, "not found")


class Server(ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 64

    def handle_error(self, request, client_address):
        pass  # clients that go away mid-answer are part of the tests


def main():
    global ROOT
    args = sys.argv[1:]
    cert = key = None
    while args:
        a = args.pop(0)
        if a == "--root":
            ROOT = args.pop(0)
        elif a == "--tls":
            cert, key = args.pop(0), args.pop(0)
    server = Server(("127.0.0.1", 0), Handler)
    if cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(cert, key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)
    # Ends when killed or when the test process that started it goes away.
    parent = os.getppid()
    while os.getppid() == parent:
        time.sleep(0.5)
    os._exit(0)


if __name__ == "__main__":
    main()
