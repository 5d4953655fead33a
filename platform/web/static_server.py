"""Serves the web page's directory as static files: python3's own http.server, plus https on request.

    static_server.py --site DIR [--bind ADDR] [--port N] [--cert PEM --key PEM]

Port 0 picks a free port. Prints "listening on ADDR:PORT" once the socket is open.
"""
import argparse
import functools
import http.server
import ssl
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      '.wasm': 'application/wasm', '.js': 'text/javascript'}

    def end_headers(self):
        # A rebuilt toy must not meet a cached page of the previous build.
        self.send_header('Cache-Control', 'no-cache')
        super().end_headers()

    def log_message(self, format, *args):
        if self.server.quiet:
            return
        super().log_message(format, *args)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument('--site', required=True)
    p.add_argument('--bind', default='127.0.0.1')
    p.add_argument('--port', type=int, default=8000)
    p.add_argument('--cert')
    p.add_argument('--key')
    p.add_argument('--quiet', action='store_true', help='no request log')
    a = p.parse_args()
    if bool(a.cert) != bool(a.key):
        p.error('--cert and --key go together')

    handler = functools.partial(Handler, directory=a.site)
    server = http.server.ThreadingHTTPServer((a.bind, a.port), handler)
    server.quiet = a.quiet
    if a.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(a.cert, a.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    host, port = server.server_address[:2]
    print(f'listening on {host}:{port}', flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == '__main__':
    sys.exit(main())
