#!/usr/bin/python3
# Loopback stand-in for the cover-art web service, for the tests. Listens on 127.0.0.1
# only, prints "PORT <n>", and for every POST stores the request's headers and body in
# the control folder (request-headers.txt, request.xml), then answers as the folder's
# files say: "status" holds an HTTP status or "hang" (no answer for 30 s), "reply.xml"
# the body.
import http.server
import os
import sys
import time

control = sys.argv[1]


def read(name, default=''):
    try:
        with open(os.path.join(control, name), 'rb') as f:
            return f.read()
    except OSError:
        return default.encode()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get('Content-Length', '0'))
        body = self.rfile.read(length)
        with open(os.path.join(control, 'request-headers.txt'), 'w') as f:
            f.write('PATH %s\n' % self.path)
            for k, v in self.headers.items():
                f.write('%s: %s\n' % (k, v))
        with open(os.path.join(control, 'request.xml'), 'wb') as f:
            f.write(body)
        status = read('status', '200').decode().strip()
        if status == 'hang':
            time.sleep(30)
            return
        reply = read('reply.xml')
        self.send_response(int(status))
        self.send_header('Content-Type', 'text/xml; charset=utf-8')
        self.send_header('Content-Length', str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)


server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
server.daemon_threads = True
print('PORT %d' % server.server_address[1], flush=True)
server.serve_forever()
