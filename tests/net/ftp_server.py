"""The FTP server of the FTP tests: pyftpdlib on 127.0.0.1 (an ephemeral
port), one user with full rights on a folder, at most 20 connections, and
gone after a lifetime (20 s by default) whatever happens to the test.

Arguments: root user password [lifetime-seconds]. Prints "READY <port>",
then one "LOG ..." line per server log record (commands included).
A file whose name starts with "stall" is sent half-way and then the data
connection stays open without another byte ("STALLED" is printed).
"""
import logging
import os
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer


class StallingDTP(DTPHandler):
    def close_when_done(self):
        if getattr(self.cmd_channel, "stalling", False):
            print("STALLED", flush=True)
            return
        super().close_when_done()


class Handler(FTPHandler):
    dtp_handler = StallingDTP
    stalling = False
    auth_failed_timeout = 0.1  # a wrong password is answered at once

    def ftp_RETR(self, file):
        if not os.path.basename(file).startswith("stall"):
            return super().ftp_RETR(file)
        with open(file, "rb") as f:
            data = f.read()
        self.stalling = True
        self.push_dtp_data(data[: len(data) // 2], isproducer=False, cmd="RETR")
        return file


def main():
    root, user, password = sys.argv[1:4]
    lifetime = float(sys.argv[4]) if len(sys.argv) > 4 else 20.0
    logging.basicConfig(stream=sys.stdout, level=logging.DEBUG, format="LOG %(message)s")
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elradfmwMT")
    Handler.authorizer = authorizer
    Handler.banner = "qvbot test server ready"
    server = FTPServer(("127.0.0.1", 0), Handler)
    server.max_cons = 20
    server.max_cons_per_ip = 20
    stop = threading.Timer(lifetime, lambda: os._exit(0))
    stop.daemon = True
    stop.start()
    print("READY", server.socket.getsockname()[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
