#!/usr/bin/python3
"""Loopback stand-ins for the internet video library's peers: the maker's RovOdivi and
DovER SOAP services and a video site with hosted-video pages, a download server and
thumbnails. Prints "PORT <n>" once it listens on 127.0.0.1, then serves until killed.

SOAP endpoints answer below a mode prefix: /Infosrvcs/... answers normally; /fault/...
with an HTTP 500 fault, /fault200/... with a fault in a 200 answer, /notfound/... with a
404 page, /garbage/... with text that is no XML, /notsoap/... with XML that is no envelope,
/silent/... never, /dtd/... with a normal answer carrying a DTD, /huge/... with 17 MB, /flood/... with
250,000 header elements, /deep/... with a record holding 200 nested elements.

Every request except the /_ ones is recorded: /_last gives the last one as text
(request line, headers, blank line, body), /_log one line per request ("METHOD target
VERSION|User-Agent"), /_clear forgets them.
"""
import os
import sys
import threading
import time
import xml.etree.ElementTree as ET
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from xml.sax.saxutils import escape

SOAP_NS = "http://schemas.xmlsoap.org/soap/envelope/"
XSI_NS = "http://www.w3.org/2001/XMLSchema-instance"
MODES = ("", "/fault", "/fault200", "/notfound", "/garbage", "/notsoap", "/silent", "/dtd", "/huge", "/flood", "/deep")
LOCK = threading.Lock()
REQUESTS = []


def envelope(inner):
    return ('<?xml version="1.0" encoding="utf-8"?>'
            '<soap:Envelope xmlns:soap="%s" xmlns:xsi="%s"><soap:Body>%s</soap:Body></soap:Envelope>'
            % (SOAP_NS, XSI_NS, inner))


def el(name, value):
    if value is None:
        return '<%s xsi:nil="true" />' % name
    return "<%s>%s</%s>" % (name, escape(str(value)), name)


def record(tag, fields):
    return "<%s>%s</%s>" % (tag, "".join(el(n, v) for n, v in fields), tag)


def full_row(i, title):
    return [("m_sTitle", title), ("m_sDesc", "Description %d" % i), ("m_sURL", "http://video.example/watch?v=%d&x=1" % i),
            ("m_sPhotoURL", "http://img.example/%d.jpg" % i), ("m_sTime", "3:2%d" % i), ("m_sAddTime", "2026-11-0%d" % i),
            ("m_sUserName", "user%d" % i), ("m_sUserId", "id%d" % i), ("m_iViews", 1000 + i),
            ("m_iNumRatings", 10 + i), ("m_dRating", 3.5 + i / 4)]


def search_rows(query):
    if query == "empty":
        return ""
    if query == "long":
        return record("CSrchRes", full_row(1, "\u00e9" * 150))
    if query == "badnum":
        return record("CSrchRes", [("m_sTitle", "x"), ("m_iViews", "lots")])
    # The second record carries another element name, a nil title and no numbers.
    return (record("CSrchRes", full_row(1, "Caf\u00e9 & <Cats> %s" % (query or "nil")))
            + record("anyType", [("m_sTitle", None), ("m_sDesc", "second"), ("m_sURL", "http://video.example/2")]))


def values(op):
    out = {}
    for c in op:
        name = c.tag.split("}")[-1]
        out[name] = None if c.get("{%s}nil" % XSI_NS) in ("1", "true") else (c.text or "")
    return out


def soap_answer(body):
    env = ET.fromstring(body)
    op = env.find("{%s}Body" % SOAP_NS)[0]
    ns, name = op.tag[1:].split("}")
    v = values(op)
    parts = []
    if name in ("SearchYoutTube", "SearchGoogle", "SearchMySpace"):
        page = el("iPage", int(v["iPage"]) + 1)
        total = el("iTotalPages", 12)
        result = "<%sResult>%s</%sResult>" % (name, search_rows(v["sSrch"]), name)
        parts = {"SearchYoutTube": [result, page, total], "SearchGoogle": [total, page, result],
                 "SearchMySpace": [page, result, total]}[name]
    elif name in ("FillYouTubeInfo", "FillGoogleInfo", "FillMySpaceInfo"):
        url = v["sURL"] or ""
        ok = "false" if url.endswith("false") else "true"
        desc = "\u00fc" * 150 if url.endswith("long") else "About " + url
        parts = [el("sDesc", desc), el("sUserName", "maker"), el("sAddTime", "2026-12-01")]
        if name == "FillMySpaceInfo":
            parts += [el("sTime", "4:33"), el("sUserId", "u77"), el("iViews", int(v["iViews"]) + 100),
                      el("dRating", float(v["dRating"]) + 1.5)]
        else:
            parts += [el("dRating", float(v["dRating"]) + 1.5), el("iNumRatings", int(v["iNumRatings"]) + 10)]
        parts.append(el(name + "Result", ok))
    elif name == "GetYouTubeVideoPlaybackURL":
        ok = "false" if v["sLogin"] == "refused" else "true"
        parts = [el(name + "Result", ok), el("pDstURL", "http://media.example/play?v=%s&fmt=18" % v["sURL"])]
    elif name in ("GetDovERCountries", "GetDovERCategories"):
        rows = ([("Germany", "/tv/de", 12), ("France", "/tv/fr", 7)] if name == "GetDovERCountries"
                else [("News", "/tv/cat/news", 30)])
        recs = "".join(record("CTVCountryRes", [("m_sDesc", d), ("m_sURL", u), ("m_iViews", n)]) for d, u, n in rows)
        parts = ["<%sResult>%s</%sResult>" % (name, recs, name)]
    elif name == "GetDovERChannels":
        url = v["sURL"]
        recs = "" if url == "/tv/empty" else "".join(
            record("CTVChannelRes", [("m_sTitle", "Channel %d of %s" % (i, url)), ("m_sDesc", "Desc %d" % i),
                                     ("m_sURL", "mms://tv.example/%d" % i), ("m_sPhotoURL", "http://img.example/c%d.png" % i),
                                     ("m_sUserName", "owner%d" % i)]) for i in (1, 2))
        parts = ["<%sResult>%s</%sResult>" % (name, recs, name)]
    else:
        return None
    return envelope('<%sResponse xmlns="%s">%s</%sResponse>' % (name, ns, "".join(parts), name))


FAULT = envelope("<soap:Fault><faultcode>soap:Server</faultcode><faultstring>No such key</faultstring></soap:Fault>")


def video_bytes(n):
    return bytes(i % 251 for i in range(n))


def hosted_page(docid):
    marker = "videoUrl=http%3A%2F%2Fdl.example%2Fvideodownload%3Fid%3D7%26x%3D1&messagesUrl=http%3A%2F%2Fm"
    if docid == "7":
        return "<html><body><embed flashvars=\"%s\"></body></html>" % marker
    if docid == "big":
        return ("<html>" + marker + "<p>").ljust(70000, "x")
    if docid == "late":
        return ("<html>" + "x" * 66000 + marker).ljust(70000, "x")
    return "<html><body>no video here</body></html>"


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def handle_one_request(self):
        # Clients that give up (limits under test) are no error here.
        try:
            super().handle_one_request()
        except (ConnectionError, BrokenPipeError):
            self.close_connection = True

    def send(self, code, body, ctype="text/xml; charset=utf-8", length=True):
        if isinstance(body, str):
            body = body.encode("utf-8")
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        if length:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def remember(self, body=b""):
        text = "%s %s %s\r\n" % (self.command, self.path, self.request_version)
        text += "".join("%s: %s\r\n" % (k, v) for k, v in self.headers.items())
        text += "\r\n" + body.decode("utf-8", "replace")
        with LOCK:
            REQUESTS.append((text, "%s %s %s|%s" % (self.command, self.path, self.request_version,
                                                    self.headers.get("User-Agent", ""))))

    def silent(self):
        time.sleep(120)

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        self.remember(body)
        mode, _, rest = self.path.partition("/Infosrvcs/")
        if rest not in ("RovOdivi.asmx", "DovER.asmx") or mode not in MODES:
            return self.send(404, "<html>no service</html>", "text/html")
        if mode == "/silent":
            return self.silent()
        if mode == "/fault":
            return self.send(500, FAULT)
        if mode == "/fault200":
            return self.send(200, FAULT)
        if mode == "/notfound":
            return self.send(404, "<html><body>Not Found</body></html>", "text/html")
        if mode == "/garbage":
            return self.send(200, "this is <b>no XML")
        if mode == "/notsoap":
            return self.send(200, "<?xml version=\"1.0\"?><html><body>hello</body></html>")
        answer = soap_answer(body)
        if answer is None:
            return self.send(500, FAULT)
        if mode == "/dtd":
            answer = answer.replace("<soap:Envelope", "<!DOCTYPE soap:Envelope [<!ENTITY e \"x\">]><soap:Envelope", 1)
        if mode == "/flood":
            answer = answer.replace("<soap:Body>", "<soap:Header>" + "<pad/>" * 250000 + "</soap:Header><soap:Body>", 1)
        if mode == "/deep":
            answer = answer.replace("<CSrchRes>", "<CSrchRes>" + "<x>" * 200 + "</x>" * 200, 1)
        if mode == "/huge":
            answer = answer.replace("<soap:Body>", "<soap:Body><!--" + "x" * (17 << 20) + "-->", 1)
        self.send(200, answer)

    def do_GET(self):
        path, _, query = self.path.partition("?")
        if path == "/_last":
            with LOCK:
                return self.send(200, REQUESTS[-1][0] if REQUESTS else "", "text/plain")
        if path == "/_log":
            with LOCK:
                return self.send(200, "".join(line + "\n" for _, line in REQUESTS), "text/plain")
        if path == "/_clear":
            with LOCK:
                REQUESTS.clear()
            return self.send(200, "", "text/plain")
        self.remember()
        if path == "/silent":
            return self.silent()
        if path.startswith("/video/"):
            return self.send(200, video_bytes(int(path[7:])), "video/x-flv")
        if path == "/empty":
            return self.send(200, b"", "video/x-flv")
        if path == "/site/videohosted":
            docid = query[6:] if query.startswith("docid=") else ""
            return self.send(200, hosted_page(docid), "text/html")
        if path == "/plainpage":
            return self.send(200, hosted_page("7"), "text/html")
        if path == "/dl/videodownload" and query == "id=7&x=1":
            return self.send(200, video_bytes(150000), "video/x-flv")
        if path.startswith("/image/"):
            n = int(path[7:])
            if query not in ("", "a=1&b=2") and not query.startswith("pad="):
                return self.send(404, "<html>bad query</html>", "text/html")
            # Without a length the body ends with the connection.
            return self.send(200, video_bytes(n), "image/jpeg", length=query == "")
        return self.send(404, "<html><body>Not Found</body></html>", "text/html")


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print("PORT %d" % server.server_address[1], flush=True)

    # Ends with the test that started it.
    def watch_parent():
        parent = os.getppid()
        while os.getppid() == parent:
            time.sleep(0.5)
        os._exit(0)

    threading.Thread(target=watch_parent, daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
