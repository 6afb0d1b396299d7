"""The SMTP peer of the mail tests: aiosmtpd on 127.0.0.1, a free port.

Prints "READY <port>" once it listens. Into --dir it writes transcript.txt
(every line the client sends, "C: ...", and every reply, "S: ...") and, per
accepted message N, mailN.eml (the bytes as stored) and mailN.txt, the message
as Python's email package reads it:
  FROM <envelope sender>        RCPT <recipient>      (envelope)
  HEADER <name>: <value>        (in order, folding undone)
  TYPE <content type>
  LINE <text>                   (each line of the text body or first part)
  PART <n> <content type> <file name>   and mailN.partN (decoded bytes)
Run with Debian's /usr/bin/python3, which has python3-aiosmtpd.
"""
import argparse
import asyncio
import base64
import email
import email.policy
import hmac
import os
import secrets
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword, MISSING

USER = b"qvuser"
PASSWORD = b"qv secret"


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--dir", required=True)
    p.add_argument("--auth", default="", help="mechanisms offered, comma separated")
    p.add_argument("--refuse-ehlo", action="store_true")
    p.add_argument("--refuse-helo", action="store_true")
    p.add_argument("--refuse-rcpt", default="", help="address answered with 550")
    p.add_argument("--refuse-data", action="store_true")
    p.add_argument("--banner421", action="store_true")
    return p.parse_args()


OPTS = parse_args()
TRANSCRIPT = open(os.path.join(OPTS.dir, "transcript.txt"), "a", encoding="latin-1", newline="\n")
COUNT = [0]


def record(text):
    TRANSCRIPT.write(text + "\n")
    TRANSCRIPT.flush()


def text_of(data):
    if isinstance(data, bytes):
        data = data.decode("latin-1")
    return data.rstrip("\r\n")


class Handler:
    async def handle_HELO(self, server, session, envelope, hostname):
        if OPTS.refuse_helo:
            return "550 HELO refused"
        session.host_name = hostname
        return "250 peer"

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        if OPTS.refuse_ehlo:
            return ["502 5.5.1 EHLO not implemented"]
        session.host_name = hostname
        return responses

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if OPTS.refuse_rcpt and address == OPTS.refuse_rcpt:
            return "550 5.1.1 No such user"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if OPTS.refuse_data:
            return "554 5.6.0 Message refused"
        COUNT[0] += 1
        base = os.path.join(OPTS.dir, "mail%d" % COUNT[0])
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content)
        describe(base, envelope)
        return "250 OK stored"

    # CRAM mechanisms are not built into aiosmtpd.
    async def auth_CRAM__MD5(self, server, args):
        return await cram(server, "md5")

    async def auth_CRAM__SHA1(self, server, args):
        return await cram(server, "sha1")


async def cram(server, digest):
    challenge = ("<%s@peer>" % secrets.token_hex(8)).encode()
    answer = await server.challenge_auth(challenge)
    if answer is MISSING:
        return AuthResult(success=False, handled=True)
    user, _, given = answer.partition(b" ")
    expected = hmac.new(PASSWORD, challenge, digest).hexdigest().encode()
    ok = user == USER and hmac.compare_digest(given, expected)
    record("AUTH-%s CRAM-%s" % ("OK" if ok else "FAILED", digest.upper()))
    return AuthResult(success=ok, handled=False)


def authenticator(server, session, envelope, mechanism, auth_data):
    ok = isinstance(auth_data, LoginPassword) and auth_data.login == USER and auth_data.password == PASSWORD
    record("AUTH-%s %s" % ("OK" if ok else "FAILED", mechanism))
    return AuthResult(success=ok, handled=False)


def describe(base, envelope):
    msg = email.message_from_bytes(envelope.original_content, policy=email.policy.compat32)
    out = ["FROM " + envelope.mail_from]
    out += ["RCPT " + r for r in envelope.rcpt_tos]
    for name, value in msg.items():
        out.append("HEADER %s: %s" % (name, value.replace("\r\n", "").replace("\n", "")))
    out.append("TYPE " + msg.get_content_type())
    parts = list(msg.walk()) if msg.is_multipart() else [msg]
    leaves = [p for p in parts if not p.is_multipart()]
    text = leaves[0].get_payload(decode=True) if leaves else b""
    lines = text.decode("latin-1").replace("\r\n", "\n").split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    out += ["LINE " + line for line in lines]
    for n, part in enumerate(leaves[1:], start=1):
        with open("%s.part%d" % (base, n), "wb") as f:
            f.write(part.get_payload(decode=True) or b"")
        out.append("PART %d %s %s" % (n, part.get_content_type(), part.get_filename() or "-"))
    with open(base + ".txt", "w", encoding="latin-1", newline="\n") as f:
        f.write("\n".join(out) + "\n")


class PeerSMTP(SMTP):
    # The client sends body lines of up to 1,022 characters, beyond RFC 5321's 998.
    line_length_limit = 2048

    def connection_made(self, transport):
        super().connection_made(transport)
        record("CONNECT")
        reader = self._reader
        readuntil = reader.readuntil

        # readline reads through readuntil, so this sees every line once.
        async def logged_readuntil(*args, **kwargs):
            line = await readuntil(*args, **kwargs)
            record("C: " + text_of(line))
            return line

        reader.readuntil = logged_readuntil

    def connection_lost(self, error):
        record("CLOSE")
        super().connection_lost(error)

    async def push(self, status):
        record("S: " + text_of(status))
        await super().push(status)

    async def _handle_client(self):
        if not OPTS.banner421:
            return await super()._handle_client()
        await self.push("421 4.3.2 Service not available")
        # Whatever the client still says is recorded until it goes.
        while True:
            line = await self._reader.readline()
            if not line:
                break
        self.transport.close()


async def main():
    loop = asyncio.get_running_loop()
    offered = [m for m in OPTS.auth.split(",") if m]
    all_mechanisms = ["PLAIN", "LOGIN", "CRAM-MD5", "CRAM-SHA1"]
    excluded = [m for m in all_mechanisms if m not in offered] if offered else all_mechanisms

    def factory():
        return PeerSMTP(Handler(), hostname="peer", auth_require_tls=False,
                        auth_exclude_mechanism=excluded, authenticator=authenticator,
                        timeout=20)

    server = await loop.create_server(factory, "127.0.0.1", 0)
    port = server.sockets[0].getsockname()[1]
    print("READY %d" % port, flush=True)
    # The test's process ends this one; a forgotten peer goes by itself.
    await asyncio.sleep(120)


asyncio.run(main())
