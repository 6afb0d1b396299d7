# The web server the download tests talk to: Python's http.server on
# 127.0.0.1 with a handler for the cases the tests need. It prints
# "READY <port>" once it listens and one "REQUEST ..." line per request.
#
#   web_origin.py ROOT [CERT KEY]
#
# /files/NAME       the file NAME of ROOT
# /empty            200 with an empty body
# /missing          404 with an error page
# /loop             a redirect to itself
# /chain/K/NAME     K redirects, then /files/NAME
# /to-file          a redirect to file:///etc/passwd
# /short            announces 1000 bytes, sends 400 and closes
# /stall            announces 100 bytes, then sends nothing until the client
#                   goes (at most 20 s)
# /silent           answers nothing until the client goes (at most 20 s)
# /huge             announces 2 GiB, sends a little and closes
# /trickle          announces 1000 bytes, then sends one every 50 ms until the
#                   client goes (at most 20 s)
import os
import select
import ssl
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def note(self):
        agent = self.headers.get("User-Agent", "-")
        via = self.headers.get("Via", "-")
        print(f"REQUEST {self.path} agent={agent} via={via}", flush=True)

    def body(self, status, data, extra=()):
        self.send_response(status)
        self.send_header("Content-Length", str(len(data)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(data)

    def wait_for_close(self):
        end = time.monotonic() + 20
        while time.monotonic() < end:
            ready, _, _ = select.select([self.connection], [], [], 0.2)
            if ready and not self.connection.recv(1, 0):
                break
        self.close_connection = True

    def do_GET(self):
        self.note()
        path = self.path
        if path.startswith("/files/"):
            name = os.path.basename(path[len("/files/"):])
            try:
                with open(os.path.join(self.server.root, name), "rb") as f:
                    data = f.read()
            except OSError:
                self.body(404, b"<html>no such file</html>")
                return
            self.body(200, data)
        elif path == "/empty":
            self.body(200, b"")
        elif path == "/missing":
            self.body(404, b"<html>not found</html>")
        elif path == "/loop":
            self.body(302, b"", [("Location", "/loop")])
        elif path.startswith("/chain/"):
            _, _, count, name = path.split("/", 3)
            k = int(count)
            target = f"/chain/{k - 1}/{name}" if k > 0 else f"/files/{name}"
            self.body(302, b"moved", [("Location", target)])
        elif path == "/to-file":
            self.body(302, b"", [("Location", "file:///etc/passwd")])
        elif path == "/short":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"x" * 400)
            self.wfile.flush()
            self.close_connection = True
        elif path == "/stall":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.flush()
            self.wait_for_close()
        elif path == "/silent":
            self.wait_for_close()
        elif path == "/trickle":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            end = time.monotonic() + 20
            try:
                while time.monotonic() < end:
                    self.wfile.write(b"t")
                    self.wfile.flush()
                    time.sleep(0.05)
            except OSError:
                pass
            self.close_connection = True
        elif path == "/huge":
            self.send_response(200)
            self.send_header("Content-Length", str(2 ** 31))
            self.end_headers()
            self.wfile.write(b"x" * 1000)
            self.close_connection = True
        else:
            self.body(404, b"<html>unknown</html>")


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.root = sys.argv[1]
    if len(sys.argv) > 3:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[2], sys.argv[3])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(f"READY {server.server_address[1]}", flush=True)
    server.serve_forever()


main()
