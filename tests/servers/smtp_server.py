#!/usr/bin/python3
"""A real SMTP server for the tests and benchmarks: aiosmtpd on loopback.

  smtp_server.py start --dir DIR [--maildir MAILDIR [--maildir-owner USER]] [--discard]
  smtp_server.py stop --dir DIR

`start` runs the server in the background and returns once it listens. It
writes into DIR:
  smtp_port        the main server: AUTH LOGIN (prompts "Username:" and
                   "Password:"), CRAM-MD5
                   (written here with hmac) and the plain-text
                   "AUTH LOGIN PLAIN" dialogue ("334 Username:", "334
                   Password:"), all optional (HELO senders are accepted)
  smtp_stock_port  a stock aiosmtpd (AUTH LOGIN prompting "User Name\\0",
                   AUTH PLAIN; no hooks), stored under DIR/stock/messages
  smtp_ipv6_port  the main server once more, on ::1 (0: the system has no
                   IPv6 loopback)
  smtp_user, smtp_password   the one account both servers accept
  smtp_server.pid, smtp_server.log
With --tls-dir CADIR (a folder made by test_ca.py) two more servers run
like the main one, with CADIR/good.pem, and DIR/tls_ports lists them as
"name port" lines:
  smtps      TLS from the first byte (RFC 8314)
  starttls   STARTTLS offered and required before anything else, AUTH only
             over TLS
Every server with the main one's logins (main, smtps, starttls) offers
AUTH PLAIN and LOGIN (stock), CRAM-MD5, the LOGIN PLAIN dialogue and
XOAUTH2 (user smtp_user, the bearer token in DIR/smtp_token; a wrong token
is answered with a 334 error challenge, then 535), and writes every AUTH
and DATA command it sees, as "AUTH MECHANISM" and "DATA", to
commands.log in its folder (DIR for the main server, DIR/NAME otherwise;
its messages go to messages/ there), and the envelope sender of every
connection that ended (or "-") to closed.log there.

Each message received is answered "250 2.0.0 Ok: stored N" and kept in
DIR/messages/N/ (unless --discard):
  raw.eml        the content as received, dot transparency undone
  envelope.txt   "mail_from X", one "rcpt X" per recipient, "login X"
  headers.txt    each header field "Name: value" as parsed by Python's email
  subject.bin    the Subject with its encoded words decoded (raw bytes)
  part-K.info    "content_type", "charset", "filename", "encoding" lines of
                 the K-th leaf part (K from 1)
  part-K.bin     its payload, transfer encoding undone
  done           written last
With --maildir, every message is also delivered into that Maildir; with
--maildir-owner USER the Maildir's folders and delivered files are given to
that user (e.g. "dovecot", so a POP3 server running as it can serve them).
"""

import argparse
import asyncio
import base64
import email
import email.header
import email.policy
import hmac
import mailbox
import os
import pwd
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import threading
import time

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import MISSING, SMTP, AuthResult, LoginPassword

USER = b"mailsift-user"
PASSWORD = b"S3cret pass-word!"
TOKEN = b"ya29.mailsift-test-access-token"
XOAUTH2_ERROR = b'{"status":"401","schemes":"bearer","scope":"https://mail.mailsift.test/"}'


def authenticator(server, session, envelope, mechanism, auth_data):
    ok = (isinstance(auth_data, LoginPassword) and auth_data.login == USER and
          auth_data.password == PASSWORD)
    return AuthResult(success=ok, handled=False, auth_data=auth_data)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def store_parsed(folder, content):
    """Parses `content` with Python's email package and writes its pieces."""
    msg = email.message_from_bytes(content, policy=email.policy.compat32)
    lines = []
    for name, value in msg.items():
        lines.append(("%s: %s\n" % (name, value)).encode("utf-8", "surrogateescape"))
    write(os.path.join(folder, "headers.txt"), b"".join(lines))
    subject = msg.get("Subject")
    if subject is not None:
        pieces = email.header.decode_header(subject)
        raw = b"".join(p if isinstance(p, bytes) else
                       p.encode("utf-8", "surrogateescape") for p, _ in pieces)
        write(os.path.join(folder, "subject.bin"), raw)
    k = 0
    for part in msg.walk():
        if part.is_multipart():
            continue
        k += 1
        info = "content_type %s\ncharset %s\nfilename %s\nencoding %s\n" % (
            part.get_content_type(), part.get_content_charset() or "",
            part.get_filename() or "", part.get("Content-Transfer-Encoding", ""))
        write(os.path.join(folder, "part-%d.info" % k), info.encode("utf-8", "surrogateescape"))
        write(os.path.join(folder, "part-%d.bin" % k), part.get_payload(decode=True) or b"")


class Handler:
    def __init__(self, state_dir, maildir, discard, owner=None):
        self.state_dir = state_dir
        os.makedirs(state_dir, exist_ok=True)
        self.messages = os.path.join(state_dir, "messages")
        self.maildir_path = maildir
        self.maildir = mailbox.Maildir(maildir, create=True) if maildir else None
        self.owner = pwd.getpwnam(owner) if owner else None
        if self.maildir is not None and self.owner is not None:
            for sub in ("", "new", "cur", "tmp"):
                self.give(os.path.join(maildir, sub))
        self.discard = discard
        self.count = 0
        self.lock = threading.Lock()

    def note(self, text):
        with self.lock, open(os.path.join(self.state_dir, "commands.log"), "a") as f:
            f.write(text + "\n")

    async def handle_DATA(self, server, session, envelope):
        self.note("DATA")
        with self.lock:
            self.count += 1
            n = self.count
        if self.discard:
            return "250 2.0.0 Ok: stored %d" % n
        content = envelope.original_content
        folder = os.path.join(self.messages, str(n))
        os.makedirs(folder, exist_ok=True)
        write(os.path.join(folder, "raw.eml"), content)
        login = getattr(session.auth_data, "login", None) or b""
        if isinstance(login, bytes):
            login = login.decode("utf-8", "replace")
        env = ["mail_from %s" % envelope.mail_from]
        env += ["rcpt %s" % r for r in envelope.rcpt_tos]
        env.append("login %s" % login)
        write(os.path.join(folder, "envelope.txt"), ("\n".join(env) + "\n").encode())
        store_parsed(folder, content)
        if self.maildir is not None:
            key = self.maildir.add(content)
            if self.owner is not None:
                self.give(os.path.join(self.maildir_path, "new", key))
        write(os.path.join(folder, "done"), b"")
        return "250 2.0.0 Ok: stored %d" % n


    def give(self, path):
        os.chown(path, self.owner.pw_uid, self.owner.pw_gid)


class AuthHandler(Handler):
    """Adds CRAM-MD5 (RFC 2195) and the plain-text LOGIN PLAIN dialogue."""

    async def auth_CRAM__MD5(self, server, args):
        challenge = ("<%d.%d@mailsift.test>" % (os.getpid(), time.time_ns())).encode()
        answer = await server.challenge_auth(challenge)
        if answer is MISSING:
            return AuthResult(success=False, handled=True)
        user, _, digest = answer.rpartition(b" ")
        expected = hmac.new(PASSWORD, challenge, "md5").hexdigest().encode()
        ok = user == USER and hmac.compare_digest(digest, expected)
        return AuthResult(success=ok, handled=False, auth_data=LoginPassword(user, b""))

    async def auth_XOAUTH2(self, server, args):
        initial = args[1] if len(args) > 1 else await server.challenge_auth("")
        if initial is MISSING:
            return AuthResult(success=False, handled=True)
        try:
            fields = base64.b64decode(initial, validate=True).split(b"\x01")
        except ValueError:
            fields = []
        user = fields[0][5:] if fields and fields[0].startswith(b"user=") else None
        token = (fields[1][12:] if len(fields) == 4 and fields[1].startswith(b"auth=Bearer ")
                 and fields[2:] == [b"", b""] else None)
        if user == USER and token is not None and hmac.compare_digest(token, TOKEN):
            return AuthResult(success=True, handled=False, auth_data=LoginPassword(user, b""))
        await server.challenge_auth(XOAUTH2_ERROR)  # the client answers with an empty line
        return AuthResult(success=False, handled=False,
                          message="535 5.7.8 Username and Password not accepted")

    async def handle_AUTH(self, server, session, envelope, args):
        self.note("AUTH " + " ".join(args[:1]).upper())
        if [a.upper() for a in args] != ["LOGIN", "PLAIN"]:
            return MISSING
        await server.push("334 Username:")
        user = (await server._reader.readline()).rstrip(b"\r\n")
        await server.push("334 Password:")
        password = (await server._reader.readline()).rstrip(b"\r\n")
        if user == USER and password == PASSWORD:
            session.authenticated = True
            session.auth_data = LoginPassword(user, b"")
            return "235 2.7.0 Authentication successful"
        return "535 5.7.8 Authentication credentials invalid"


class ConventionalSMTP(SMTP):
    """AUTH LOGIN with the prompts most servers send ("Username:" and
    "Password:", RFC 4954 examples); stock aiosmtpd sends "User Name\\0"
    and "Password\\0"."""
    AuthLoginUsernameChallenge = "Username:"
    AuthLoginPasswordChallenge = "Password:"

    def connection_lost(self, error):
        # One line per ended connection in closed.log, the envelope sender
        # it had (or "-"), so that a test can wait for the end of one it cut
        # off instead of guessing how long the server takes to see it.
        handler = self.event_handler
        sender = self.envelope.mail_from if self.envelope is not None else None
        with handler.lock, open(os.path.join(handler.state_dir, "closed.log"), "a") as f:
            f.write("%s\n" % (sender or "-"))
        super().connection_lost(error)


class ConventionalController(Controller):
    def factory(self):
        return ConventionalSMTP(self.handler, **self.SMTP_kwargs)


def free_port(host="127.0.0.1"):
    with socket.socket(socket.AF_INET6 if ":" in host else socket.AF_INET) as s:
        s.bind((host, 0))
        return s.getsockname()[1]


def start_controller(handler, controller_class=Controller, host="127.0.0.1", **tls):
    """A started controller on a free loopback port (retried on a clash)."""
    for attempt in range(20):
        controller = controller_class(handler, hostname=host, port=free_port(host),
                                auth_require_tls=tls.pop("auth_require_tls", False),
                                authenticator=authenticator,
                                data_size_limit=0, server_hostname="mailsift.test", **tls)
        try:
            controller.start()
            return controller
        except Exception:
            if attempt == 19:
                raise
            time.sleep(0.05)


def serve(args):
    os.makedirs(os.path.join(args.dir, "messages"), exist_ok=True)
    main_handler = AuthHandler(args.dir, args.maildir, args.discard, args.maildir_owner)
    main = start_controller(main_handler, ConventionalController)
    stock = start_controller(Handler(os.path.join(args.dir, "stock"), None, args.discard))
    try:  # the main server once more, on ::1, where the system has IPv6
        ipv6 = start_controller(main_handler, ConventionalController, host="::1")
    except Exception:
        ipv6 = None
    write(os.path.join(args.dir, "smtp_ipv6_port"), str(ipv6.port if ipv6 else 0).encode())
    tls_servers = start_tls_controllers(args) if args.tls_dir else []
    write(os.path.join(args.dir, "smtp_user"), USER)
    write(os.path.join(args.dir, "smtp_password"), PASSWORD)
    write(os.path.join(args.dir, "smtp_token"), TOKEN)
    write(os.path.join(args.dir, "smtp_stock_port.tmp"), str(stock.port).encode())
    os.replace(os.path.join(args.dir, "smtp_stock_port.tmp"),
               os.path.join(args.dir, "smtp_stock_port"))
    write(os.path.join(args.dir, "smtp_port.tmp"), str(main.port).encode())
    os.replace(os.path.join(args.dir, "smtp_port.tmp"), os.path.join(args.dir, "smtp_port"))
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    stop.wait()
    main.stop()
    stock.stop()
    if ipv6:
        ipv6.stop()
    for _, controller in tls_servers:
        controller.stop()


def server_context(ca_dir):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    ctx.load_cert_chain(os.path.join(ca_dir, "good.pem"), os.path.join(ca_dir, "good.key"))
    return ctx


def start_tls_controllers(args):
    """The smtps and starttls servers; their ports go to DIR/tls_ports."""
    servers = []
    for name, tls in (("smtps", {"ssl_context": server_context(args.tls_dir)}),
                      ("starttls", {"tls_context": server_context(args.tls_dir),
                                    "require_starttls": True, "auth_require_tls": True})):
        folder = os.path.join(args.dir, name)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(os.path.join(folder, "messages"))
        handler = AuthHandler(folder, args.maildir, args.discard, args.maildir_owner)
        servers.append((name, start_controller(handler, ConventionalController, **tls)))
    lines = "".join("%s %d\n" % (name, c.port) for name, c in servers)
    write(os.path.join(args.dir, "tls_ports"), lines.encode())
    return servers


def stop(args):
    pid_file = os.path.join(args.dir, "smtp_server.pid")
    try:
        pid = int(open(pid_file).read())
    except (OSError, ValueError):
        return 0
    try:
        os.kill(pid, signal.SIGTERM)
        for _ in range(100):
            os.kill(pid, 0)
            time.sleep(0.05)
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    os.remove(pid_file)
    return 0


def start(args):
    stop(args)
    os.makedirs(args.dir, exist_ok=True)
    port_file = os.path.join(args.dir, "smtp_port")
    for name in ("smtp_port", "smtp_stock_port"):
        if os.path.exists(os.path.join(args.dir, name)):
            os.remove(os.path.join(args.dir, name))
    for folder in ("messages", os.path.join("stock", "messages")):
        shutil.rmtree(os.path.join(args.dir, folder), ignore_errors=True)  # numbers restart at 1
    command = [sys.executable, os.path.abspath(__file__), "serve", "--dir", args.dir]
    if args.maildir:
        command += ["--maildir", args.maildir]
    if args.maildir_owner:
        command += ["--maildir-owner", args.maildir_owner]
    if args.discard:
        command.append("--discard")
    if args.tls_dir:
        command += ["--tls-dir", args.tls_dir]
    for name in ("commands.log", "closed.log", "tls_ports"):
        if os.path.exists(os.path.join(args.dir, name)):
            os.remove(os.path.join(args.dir, name))
    log = open(os.path.join(args.dir, "smtp_server.log"), "ab")
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                               start_new_session=True)
    write(os.path.join(args.dir, "smtp_server.pid"), str(process.pid).encode())
    for _ in range(200):
        if os.path.exists(port_file):
            print("smtp server on port %s" % open(port_file).read())
            return 0
        if process.poll() is not None:
            break
        time.sleep(0.05)
    print("smtp server did not start; see %s" % log.name, file=sys.stderr)
    return 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("command", choices=["start", "stop", "serve"])
    parser.add_argument("--dir", required=True, help="state folder (ports, messages)")
    parser.add_argument("--maildir", help="also deliver every message into this Maildir")
    parser.add_argument("--maildir-owner", help="user to own the Maildir and its messages")
    parser.add_argument("--discard", action="store_true", help="store nothing (benchmarks)")
    parser.add_argument("--tls-dir", help="certificate folder: also run the TLS servers")
    args = parser.parse_args()
    args.dir = os.path.abspath(args.dir)
    if args.tls_dir:
        args.tls_dir = os.path.abspath(args.tls_dir)
    if args.maildir:
        args.maildir = os.path.abspath(args.maildir)
    if args.command == "serve":
        serve(args)
        return 0
    return start(args) if args.command == "start" else stop(args)


if __name__ == "__main__":
    sys.exit(main())
