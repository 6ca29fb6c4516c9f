#!/usr/bin/python3
"""Loopback stand-ins for the internet radio library's peers: the maker's ZidOraza SOAP
service, the outside radio directory's result pages and play lists. Prints "PORT <n>"
once it listens on 127.0.0.1, then serves until its parent ends.

ZidOraza answers below a mode prefix: /Infosrvcs/ZidOraza.asmx normally, /fault/... with
an HTTP 500 fault, /garbage/... with text that is no XML. A search for "empty" gives no
rows, "long" names of 300 bytes, "badrate" a record whose bit rate is no number.
The genre list for the client key "subgenres" (the name before any "#") holds sub-genres ("-" first).

Directory pages: /radio/search/?ss=Q[&mpc=N] gives a page of rows for query Q; the page
for ss "nonav" has no navigation link, "nocounter" a Next link without a counter,
"last" a Previous link with "Results 1 - 80 of 80", "open" a row without its bit rate.

Play lists: /pl/<file> from the data folder, /pl/ref.asx an .asx with a <REF entry,
/pl/none.pls a .pls without "File1=", /pl/station-<port>.pls and .asx lists whose first
entry is the loopback station http://127.0.0.1:<port>/stream.mp3 (a dead one follows).

Every request except the /_ ones is recorded: /_last gives the last one as text
(request line, headers, blank line, body), /_clear forgets them.
"""
import os
import re
import sys
import threading
import time
import xml.etree.ElementTree as ET
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs
from xml.sax.saxutils import escape

SOAP_NS = "http://schemas.xmlsoap.org/soap/envelope/"
XSI_NS = "http://www.w3.org/2001/XMLSchema-instance"
DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")
LOCK = threading.Lock()
REQUESTS = []
FAULT = ('<?xml version="1.0"?><soap:Envelope xmlns:soap="%s"><soap:Body><soap:Fault>'
         '<faultcode>soap:Server</faultcode><faultstring>broken</faultstring></soap:Fault>'
         '</soap:Body></soap:Envelope>' % SOAP_NS)


def envelope(inner):
    return ('<?xml version="1.0" encoding="utf-8"?>'
            '<soap:Envelope xmlns:soap="%s" xmlns:xsi="%s"><soap:Body>%s</soap:Body></soap:Envelope>'
            % (SOAP_NS, XSI_NS, inner))


def el(name, value):
    return "<%s>%s</%s>" % (name, escape(str(value)), name)


def station(i, query, rate=None):
    name = "\u00e9" * 150 if query == "long" else "Station %d %s" % (i, query)
    return ("<CRadioSrchRes>" + el("m_sName", name) + el("m_sTitle", "Title %d" % i)
            + el("m_sURL", "http://radio.example/%d" % i) + el("m_iBitrate", 128 if rate is None else rate)
            + "</CRadioSrchRes>")


def soap_answer(body):
    env = ET.fromstring(body)
    op = env.find("{%s}Body" % SOAP_NS)[0]
    ns, name = op.tag[1:].split("}")
    v = {c.tag.split("}")[-1]: (c.text or "") for c in op}
    if name == "SearchZidOraza":
        q = v.get("sSrch", "")
        if q == "empty":
            rows = ""
        elif q == "badrate":
            rows = station(1, q, "fast")
        else:
            # The second record carries another element name.
            rows = station(1, q) + station(2, q).replace("CRadioSrchRes", "anyType")
        page = int(v.get("iPage", "0")) or 1
        inner = ("<SearchZidOrazaResponse xmlns=\"%s\"><SearchZidOrazaResult>%s</SearchZidOrazaResult>"
                 "<iPage>%d</iPage><iTotalPages>7</iTotalPages></SearchZidOrazaResponse>" % (ns, rows, page))
        return envelope(inner)
    if name == "GetZidOrazaGenres":
        names = ("Blues", "Jazz", "Rock & Roll")
        if v.get("sProdKey", "").split("#")[0] == "subgenres":
            # Sub-genres follow their main genre with a hyphen first.
            names = ("Blues", "-Delta ", "Jazz", "- Bebop", "Rock & Roll")
        genres = "".join(el("string", g) for g in names)
        return envelope("<GetZidOrazaGenresResponse xmlns=\"%s\"><GetZidOrazaGenresResult>%s"
                        "</GetZidOrazaGenresResult></GetZidOrazaGenresResponse>" % (ns, genres))
    return None


def row(i, rate=True):
    cell = '<td class="lnk1">%dk</td>' % (64 + i) if rate else ""
    return ("<tr><td><a href=\"javascript:LINT('x')\">i</a>"
            "<a href=\"javascript:LINT('http://radio.example/s%d')\">Station %d</a></td>%s</tr>" % (i, i, cell))


def directory_page(ss, mpc):
    rows = "".join(row(i) for i in range(3))
    if ss == "open":
        return "<html><table>%s%s%s</table></html>" % (row(0), row(1, rate=False), row(2))
    if ss == "nonav":
        return "<html><table>%s</table>Results 1 - 3 of 3</html>" % rows
    if ss == "nocounter":
        return "<html><table>%s</table><a href=\"n\">Next</a></html>" % rows
    if ss == "last":
        return "<html><table>%s</table>Results 1 - 80 of 80 <a href=\"p\">Previous</a></html>" % rows
    first = int(mpc) if mpc else 81
    return ("<html><table>%s</table><p>Results %d - %d of 250 <a href=\"n\">Next</a></p></html>"
            % (rows, first, first + 79))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, code, body, ctype="text/xml; charset=utf-8"):
        if isinstance(body, str):
            body = body.encode("utf-8")
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def remember(self, body=b""):
        text = "%s %s %s\r\n" % (self.command, self.path, self.request_version)
        text += "".join("%s: %s\r\n" % (k, v) for k, v in self.headers.items())
        text += "\r\n" + body.decode("utf-8", "replace")
        with LOCK:
            REQUESTS.append(text)

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        self.remember(body)
        mode, _, rest = self.path.partition("/Infosrvcs/")
        if rest != "ZidOraza.asmx" or mode not in ("", "/fault", "/garbage"):
            return self.send(404, "<html>no service</html>", "text/html")
        if mode == "/fault":
            return self.send(500, FAULT)
        if mode == "/garbage":
            return self.send(200, "this is <b>no XML")
        answer = soap_answer(body)
        self.send(200, answer) if answer else self.send(500, FAULT)

    def do_GET(self):
        path, _, query = self.path.partition("?")
        if path == "/_last":
            with LOCK:
                return self.send(200, REQUESTS[-1] if REQUESTS else "", "text/plain")
        if path == "/_clear":
            with LOCK:
                REQUESTS.clear()
            return self.send(200, "", "text/plain")
        self.remember()
        if path == "/radio/search/":
            q = parse_qs(query)
            return self.send(200, directory_page(q.get("ss", [""])[0], q.get("mpc", [""])[0]), "text/html")
        if path == "/pl/ref.asx":
            return self.send(200, '<asx version="3.0"><entry><REF href="http://radio.example/asx-one"/></entry>'
                                  '<entry><REF href="http://radio.example/asx-two"/></entry></asx>', "video/x-ms-asf")
        if path == "/pl/none.pls":
            return self.send(200, "[playlist]\nTitle1=nothing\n", "audio/x-scpls")
        station = re.fullmatch(r"/pl/station-(\d{1,5})\.(pls|asx)", path, re.IGNORECASE)
        if station:
            first = "http://127.0.0.1:%s/stream.mp3" % station.group(1)
            if station.group(2).lower() == "pls":
                return self.send(200, "[playlist]\r\nNumberOfEntries=2\r\nFile1=%s\r\nTitle1=Loopback\r\n"
                                      "File2=http://127.0.0.1:1/none\r\n" % first, "audio/x-scpls")
            return self.send(200, '<ASX version="3.0"><Entry><REF HREF="%s"/></Entry>'
                                  '<Entry><REF HREF="http://127.0.0.1:1/none"/></Entry></ASX>' % first,
                             "video/x-ms-asf")
        if path.startswith("/pl/"):
            name = os.path.basename(path[4:])
            full = os.path.join(DATA, name)
            if os.path.isfile(full):
                with open(full, "rb") as f:
                    return self.send(200, f.read(), "audio/x-scpls")
        return self.send(404, "<html><body>Not Found</body></html>", "text/html")


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # Clients that hang up early (a station reader probing a play list) are expected.
        if not isinstance(sys.exc_info()[1], ConnectionError):
            super().handle_error(request, client_address)


def main():
    server = Server(("127.0.0.1", 0), Handler)
    print("PORT %d" % server.server_address[1], flush=True)

    def watch_parent():
        parent = os.getppid()
        while os.getppid() == parent:
            time.sleep(0.5)
        os._exit(0)

    threading.Thread(target=watch_parent, daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
