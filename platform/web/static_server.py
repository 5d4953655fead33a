"""Serves the web page's directory as static files: python3's own http.server, plus https on request.

    static_server.py --site DIR [--bind ADDR] [--port N] [--cert PEM --key PEM [--ca-cert PEM]] [--quiet] [--banner TEXT]

Port 0 picks a free port. Prints the banner, then "listening on ADDR:PORT", once the socket is open; a
port that is taken is said in one line with a free one to try, exit 1.

A file with a .br or .gz copy beside it (the build makes them) is sent as that copy with its
Content-Encoding when the browser accepts it. Files with a content hash in their name (page.1a2b3c4d5e.js)
never change under it and may be kept for a year; everything else (the page, sw.js, the manifest) must
be asked for again each time, so a rebuild shows at the next load.

--ca-cert offers the certificate authority that signed --cert at /ca.crt, for phones to install (it is
public; its key is never given to the server).
"""
import argparse
import errno
import email.utils
import functools
import http.server
import os
import re
import socket
import ssl
import sys

HASHED = re.compile(r'\.[0-9a-f]{10}\.[a-z0-9]+$')
ENCODINGS = [('br', '.br'), ('gzip', '.gz')]


def accepted(header):
    """The content codings an Accept-Encoding header allows (q=0 refuses)."""
    out = set()
    for part in (header or '').split(','):
        fields = part.strip().split(';')
        name = fields[0].strip().lower()
        q = 1.0
        for f in fields[1:]:
            k, _, v = f.strip().partition('=')
            if k == 'q':
                try:
                    q = float(v)
                except ValueError:
                    q = 0.0
        if name and q > 0:
            out.add(name)
    return out


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      '.wasm': 'application/wasm', '.js': 'text/javascript',
                      '.webmanifest': 'application/manifest+json', '.png': 'image/png'}

    def send_head(self):
        if self.server.ca_cert and self.path.split('?', 1)[0] == '/ca.crt':
            return self.send_file(self.server.ca_cert, 'application/x-x509-ca-cert')
        path = self.translate_path(self.path)
        if os.path.isdir(path):
            if not self.path.split('?', 1)[0].endswith('/'):
                return super().send_head()  # the redirect to DIR/
            path = os.path.join(path, 'index.html')
        if not os.path.isfile(path):
            self.send_error(404, 'File not found')
            return None
        ctype = self.guess_type(path)
        encoding, sent = None, path
        allowed = accepted(self.headers.get('Accept-Encoding'))
        for name, suffix in ENCODINGS:
            if name in allowed and os.path.isfile(path + suffix):
                encoding, sent = name, path + suffix
                break
        try:
            f = open(sent, 'rb')
        except OSError:
            self.send_error(404, 'File not found')
            return None
        st = os.fstat(f.fileno())
        self.send_response(200)
        self.send_header('Content-Type', ctype)
        if encoding:
            self.send_header('Content-Encoding', encoding)
        if any(os.path.isfile(path + s) for _, s in ENCODINGS):
            self.send_header('Vary', 'Accept-Encoding')
        self.send_header('Content-Length', str(st.st_size))
        self.send_header('Last-Modified', email.utils.formatdate(st.st_mtime, usegmt=True))
        if HASHED.search(os.path.basename(path)):
            self.send_header('Cache-Control', 'public, max-age=31536000, immutable')
        else:
            self.send_header('Cache-Control', 'no-cache')
        self.end_headers()
        return f

    def send_file(self, path, ctype):
        try:
            f = open(path, 'rb')
        except OSError:
            self.send_error(404, 'File not found')
            return None
        self.send_response(200)
        self.send_header('Content-Type', ctype)
        self.send_header('Content-Length', str(os.fstat(f.fileno()).st_size))
        self.send_header('Cache-Control', 'no-cache')
        self.end_headers()
        return f

    def log_message(self, format, *args):
        if self.server.quiet:
            return
        super().log_message(format, *args)


def free_port(bind, taken):
    """The first port after `taken` that can be listened on (what to suggest instead)."""
    for port in range(taken + 1, min(taken + 100, 65536)):
        try:
            with socket.create_server((bind, port)):
                return port
        except OSError:
            continue
    return 0


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument('--site', required=True)
    p.add_argument('--bind', default='127.0.0.1')
    p.add_argument('--port', type=int, default=8000)
    p.add_argument('--cert')
    p.add_argument('--key')
    p.add_argument('--ca-cert', help='the authority of --cert, offered at /ca.crt')
    p.add_argument('--quiet', action='store_true', help='no request log')
    p.add_argument('--banner', help='printed once the socket is open')
    a = p.parse_args()
    if bool(a.cert) != bool(a.key):
        p.error('--cert and --key go together')
    if a.ca_cert and not a.cert:
        p.error('--ca-cert goes with --cert')

    handler = functools.partial(Handler, directory=a.site)
    try:
        server = http.server.ThreadingHTTPServer((a.bind, a.port), handler)
    except OSError as e:
        if e.errno != errno.EADDRINUSE:
            print(f'cannot listen on {a.bind}:{a.port}: {e.strerror}', file=sys.stderr)
            return 1
        print(f'port {a.port} is taken (another ./run.sh web?): --port {free_port(a.bind, a.port)}', file=sys.stderr)
        return 1
    server.quiet = a.quiet
    server.ca_cert = a.ca_cert
    if a.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(a.cert, a.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    host, port = server.server_address[:2]
    if a.banner:
        print(a.banner)
    print(f'listening on {host}:{port}', flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == '__main__':
    sys.exit(main())
