#!/usr/bin/python3
"""A small HTTP peer for the text fetch tests. Prints its port, then serves until killed."""
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, code, body, length=True, ctype="text/plain"):
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        if length:
            self.send_header("Content-Length", str(len(body)))
        else:
            self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path, _, query = self.path.partition("?")
        arg = int(query) if query.isdigit() else 0
        if path == "/text":
            self.send_body(200, b"abc")
        elif path == "/sized":  # arg bytes, with a length header
            self.send_body(200, b"x" * arg)
        elif path == "/unsized":  # arg bytes, no length header: ends with the connection
            self.send_body(200, b"y" * arg, length=False)
        elif path == "/pieces":  # the body in five parts with pauses between them
            self.send_response(200)
            self.send_header("Content-Length", "25")
            self.end_headers()
            for i in range(5):
                self.wfile.write(b"%05d" % i)
                self.wfile.flush()
                time.sleep(0.05)
        elif path == "/nul":
            self.send_body(200, b"ab\0cd")
        elif path == "/gbk":
            self.send_body(200, "提示信息".encode("gbk"))
        elif path == "/redirect":
            self.send_response(302)
            self.send_header("Location", "/text")
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif path == "/loop":
            self.send_response(302)
            self.send_header("Location", "/loop")
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif path == "/missing":
            self.send_body(404, b"not here")
        elif path == "/broken":
            self.send_body(500, b"server error")
        elif path == "/slow":  # headers, then silence for arg ms
            self.send_response(200)
            self.send_header("Content-Length", "10")
            self.end_headers()
            self.wfile.write(b"12")
            self.wfile.flush()
            time.sleep(arg / 1000.0)
        elif path == "/agent":
            self.send_body(200, self.headers.get("User-Agent", "").encode())
        else:
            self.send_body(404, b"")


class QuietServer(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # clients that give up early (size caps, time-outs) are expected


def main():
    server = QuietServer(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
