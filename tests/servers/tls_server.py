#!/usr/bin/python3
"""TLS servers on loopback for the TLS layer's tests (Python's ssl module).

  tls_server.py start --dir DIR --ca-dir CADIR
  tls_server.py stop --dir DIR

`start` runs them in the background and returns once all listen; DIR/ports
then holds one "name port" line per listener:
  good       certificate good.pem (localhost, 127.0.0.1), TLS 1.2 and later;
             a line protocol after the handshake:
               "echo TEXT\\n"  answers "TEXT\\n"
               "send N\\n"     answers N bytes, byte i = i % 251
               "recv N\\n"     reads N bytes, answers "got N SUM\\n" (byte sum)
               "crc N\\n"      reads N bytes, answers "crc N HEX\\n" (their CRC-32)
               "close\\n"      sends close_notify and closes
  tls11      the same certificate, but TLS 1.1 at most
  untrusted  certificate of an authority nobody trusts
  wrongname  certificate for other.mailsift.test
  expired    certificate expired in 2021
  garbage    answers the client's first bytes with text that is not TLS
  hangup     closes the connection after the client's first bytes
  stall      reads the client's bytes and never answers
  deaf       certificate good.pem; after the handshake sends "+OK deaf\r\n"
             and never reads again (a client's sends fill the buffers and
             block), closing after 60 s
  smtp_slow  SMTP over TLS (good.pem) that takes any login and reads a
             message's content slowly (16 KB per 20 ms), logging
             "smtp_slow data COMMAND" and "smtp_slow message" once the
             content's end arrived (every SMTP listener here does the same)
  pop3_slow  POP3 over TLS (good.pem) with one message of 8 MB that it
             sends slowly (16 KB per 20 ms), logging "pop3_slow data COMMAND"
  pop3_nostls  a plain POP3 greeting; STLS (and every other command but
             QUIT) is answered "-ERR"; each command is logged as
             "pop3_nostls data COMMAND"
  starttls_refused  plain SMTP that offers STARTTLS and answers it "454"
  untrusted_after_starttls  plain SMTP that offers STARTTLS, answers it
             "220" and then presents the certificate of the untrusted
             authority
  expired_after_stls  plain POP3 that answers STLS "+OK" and then presents
             the expired certificate
  pause      certificate good.pem; answers each line with the same line in
             one record whose bytes go out in two halves 1.5 s apart
  smtp_outside  plain SMTP (no STARTTLS) on this machine's address that is
             not loopback, when it has one: that address is in
             DIR/outside_address
  wildcard   like good, with the certificate for *.mailsift.test
  dhe2048    like good, offering TLS 1.2 with DHE (2,048-bit group) only
  sni        like good, logging the name the client asked for as
             "sni NAME" ("sni None" without one)
  sha1_signed, rsa1024  like good, with the certificates of that name
  sha1_sigalg  TLS 1.2 with good.pem that signs its key exchange with SHA-1
             only (an `openssl s_server` behind a relay; what it answers
             after the handshake does not matter)
and for each hostile server HOSTILE (the certificates of test_ca.py of that
name, and "rsa_kx", TLS 1.2 with RSA key exchange only, and "dhe1024",
TLS 1.2 with DHE in a 1,024-bit group only, both with good.pem) four
listeners with the mail protocols: HOSTILE_smtps (TLS from the first
byte), HOSTILE_starttls (plain SMTP that upgrades with STARTTLS),
HOSTILE_pop3s and HOSTILE_stls (plain POP3 that upgrades with STLS).
The SMTP and POP3 listeners log each command as "NAME data COMMAND" (the
upgrading ones before and after the upgrade alike).
Every connection is logged to DIR/tls_server.log (a new one for each
start) as "NAME accepted", once the handshake is through on the server's
side as "NAME handshake done" (with TLS 1.2 before the client has judged
the certificate) and for every command line received as "NAME data".
"""

import argparse
import os
import signal
import socket
import ssl
import subprocess
import sys
import threading
import time
import zlib

PAUSE_S = 1.5
CERTS = {"good": "good", "pause": "good", "deaf": "good", "tls11": "good", "untrusted": "untrusted", "wrongname": "other",
         "expired": "expired", "smtp_slow": "good", "pop3_slow": "good", "wildcard": "wildcard",
         "dhe2048": "good", "sni": "good", "sha1_signed": "sha1_signed", "rsa1024": "rsa1024"}
HOSTILE = {"ca_false_issuer": "ca_false_issuer", "no_basic_constraints": "no_basic_constraints",
           "name_constrained": "name_constrained", "tld_wildcard": "tld_wildcard",
           "cn_only": "cn_only", "expired_intermediate": "expired_intermediate",
           "rsa_kx": "good", "dhe1024": "good"}
FORMS = ("smtps", "starttls", "pop3s", "stls")
for _hostile, _cert in HOSTILE.items():
    for _form in FORMS:
        CERTS["%s_%s" % (_hostile, _form)] = _cert
# What a listener offers beyond TLS 1.2 and later with the default suites:
# (highest version or None, cipher string, Diffie-Hellman group file).
PROFILES = {"tls11": ("TLSv1_1", "ALL:@SECLEVEL=0", None),
            # certificates the library would not even load at its level
            "sha1_signed": (None, "DEFAULT:@SECLEVEL=0", None),
            "rsa1024": (None, "DEFAULT:@SECLEVEL=0", None),
            "rsa_kx": ("TLSv1_2", "AES128-GCM-SHA256:AES256-GCM-SHA384:AES128-SHA256", None),
            "dhe1024": ("TLSv1_2", "DHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES256-GCM-SHA384:@SECLEVEL=0",
                        "dh1024.pem"),
            "dhe2048": ("TLSv1_2", "DHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES256-GCM-SHA384",
                        "dh2048.pem")}
SLOW_SIZE = 8 << 20
RAW = ("garbage", "hangup", "stall", "pop3_nostls", "starttls_refused", "smtp_outside",
       "sha1_sigalg")
# Plain-text servers that upgrade with STARTTLS or STLS to this certificate.
UPGRADES = {"untrusted_after_starttls": "untrusted", "expired_after_stls": "expired"}


class Log:
    def __init__(self, path):
        self.lock = threading.Lock()
        self.path = path

    def write(self, text):
        with self.lock, open(self.path, "a") as f:
            f.write(text + "\n")


def profile_of(name):
    return PROFILES.get(name) or PROFILES.get(name.rsplit("_", 1)[0])


def context(ca_dir, cert, name, log):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    profile = profile_of(name)
    ctx.minimum_version = ssl.TLSVersion.TLSv1 if name == "tls11" else ssl.TLSVersion.TLSv1_2
    if profile:
        highest, ciphers, group = profile
        if highest:
            ctx.maximum_version = getattr(ssl.TLSVersion, highest)
        ctx.set_ciphers(ciphers)
        if group:
            ctx.load_dh_params(os.path.join(ca_dir, group))
    ctx.load_cert_chain(os.path.join(ca_dir, cert + ".pem"), os.path.join(ca_dir, cert + ".key"))
    if name == "sni":
        ctx.sni_callback = lambda _socket, server_name, _ctx: log.write("sni %s" % server_name)
    return ctx


def read_line(conn):
    line = b""
    while not line.endswith(b"\n"):
        chunk = conn.recv(1)
        if not chunk:
            return None
        line += chunk
    return line


def fold_received(conn, n, fold):
    """Reads `n` bytes, folding each chunk into a value that starts at 0;
    None when the client closes first."""
    value = 0
    while n > 0:
        chunk = conn.recv(min(n, 65536))
        if not chunk:
            return None
        value = fold(chunk, value)
        n -= len(chunk)
    return value


def serve_lines(conn, name, log):
    pattern = bytes(i % 251 for i in range(251 * 64))
    while True:
        line = read_line(conn)
        if line is None:
            return
        log.write("%s data" % name)
        command, _, arg = line.rstrip(b"\n").partition(b" ")
        if command == b"echo":
            conn.sendall(arg + b"\n")
        elif command == b"send":
            left = int(arg)
            while left > 0:
                piece = pattern[:min(left, len(pattern))]
                conn.sendall(piece)
                left -= len(piece)
        elif command in (b"recv", b"crc"):
            if command == b"recv":
                total = fold_received(conn, int(arg), lambda chunk, t: t + sum(chunk))
                answer = b"got %d %d\n"
            else:
                total = fold_received(conn, int(arg), zlib.crc32)
                answer = b"crc %d %08x\n"
            if total is None:
                return
            conn.sendall(answer % (int(arg), total & 0xFFFFFFFF))
        elif command == b"close":
            conn.unwrap()
            return


def commands(conn, name, log):
    """Yields each command line's words (the command upper-cased), logged
    as "NAME data COMMAND", until the client closes."""
    while True:
        line = read_line(conn)
        if line is None:
            return
        words = line.strip().split(b" ")
        words[0] = words[0].upper()
        log.write("%s data %s" % (name, words[0].decode("ascii", "replace")))
        yield words


def serve_smtp(conn, name, log, starttls=None, greet=True):
    """SMTP that takes any login; a message's content is read slowly.
    `starttls`: None (not offered), "refuse", or the context to upgrade to."""
    if greet:
        conn.sendall(b"220 mailsift.test ESMTP\r\n")
    for words in commands(conn, name, log):
        command = words[0]
        if command in (b"EHLO", b"HELO"):
            offer = b"250-STARTTLS\r\n" if starttls is not None and greet else b""
            conn.sendall(b"250-mailsift.test\r\n" + offer + b"250 AUTH PLAIN XOAUTH2\r\n")
        elif command == b"STARTTLS" and starttls == "refuse":
            conn.sendall(b"454 4.7.0 TLS not available\r\n")
        elif command == b"STARTTLS" and starttls is not None:
            conn.sendall(b"220 2.0.0 Ready to start TLS\r\n")
            tls = starttls.wrap_socket(conn, server_side=True)
            log.write("%s handshake done" % name)
            serve_smtp(tls, name, log, greet=False)
            return
        elif command == b"AUTH":
            conn.sendall(b"235 2.7.0 Authentication successful\r\n")
        elif command == b"DATA":
            conn.sendall(b"354 End data with <CR><LF>.<CR><LF>\r\n")
            tail = b""
            while not tail.endswith(b"\r\n.\r\n"):
                chunk = conn.recv(16384)
                if not chunk:
                    return
                tail = (tail + chunk)[-5:]
                time.sleep(0.02)
            log.write("%s message" % name)
            conn.sendall(b"250 2.0.0 Ok\r\n")
        elif command == b"QUIT":
            conn.sendall(b"221 Bye\r\n")
            return
        else:
            conn.sendall(b"250 Ok\r\n")


def serve_slow_pop3(conn, name, log):
    header = b"Subject: slow\r\nFrom: a@example.org\r\n\r\n"
    line = b"x" * 1022 + b"\r\n"
    body = line * ((SLOW_SIZE - len(header)) // len(line))
    size = len(header) + len(body)
    conn.sendall(b"+OK slow POP3\r\n")
    for words in commands(conn, name, log):
        command = words[0]
        if command == b"STAT":
            conn.sendall(b"+OK 1 %d\r\n" % size)
        elif command == b"LIST":
            conn.sendall(b"+OK 1 %d\r\n" % size if len(words) > 1 else
                         b"+OK\r\n1 %d\r\n.\r\n" % size)
        elif command == b"UIDL":
            conn.sendall(b"+OK 1 slow1\r\n" if len(words) > 1 else b"+OK\r\n1 slow1\r\n.\r\n")
        elif command == b"TOP":
            conn.sendall(b"+OK\r\n" + header + b".\r\n")
        elif command == b"RETR":
            conn.sendall(b"+OK %d octets\r\n" % size + header)
            for i in range(0, len(body), 16384):
                conn.sendall(body[i:i + 16384])
                time.sleep(0.02)
            conn.sendall(b".\r\n")
        elif command == b"QUIT":
            conn.sendall(b"+OK bye\r\n")
            return
        else:
            conn.sendall(b"+OK\r\n")


def serve_paused(raw, ctx, name, log):
    """TLS over memory buffers, so that a record can be cut in two."""
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    tls = ctx.wrap_bio(incoming, outgoing, server_side=True)

    def receive():
        data = raw.recv(65536)
        if not data:
            raise EOFError
        incoming.write(data)

    while True:
        try:
            tls.do_handshake()
            break
        except ssl.SSLWantReadError:
            raw.sendall(outgoing.read())
            receive()
    raw.sendall(outgoing.read())
    log.write("%s handshake done" % name)
    held = b""
    while True:
        try:
            held += tls.read(65536)
        except ssl.SSLWantReadError:
            receive()
            continue
        while b"\n" in held:
            line, held = held.split(b"\n", 1)
            log.write("%s data" % name)
            tls.write(line + b"\n")
            record = outgoing.read()
            raw.sendall(record[:len(record) // 2])
            time.sleep(PAUSE_S)
            raw.sendall(record[len(record) // 2:])


def relay(conn, port):
    """Carries bytes both ways between `conn` and 127.0.0.1:port."""
    backend = socket.create_connection(("127.0.0.1", port))

    def pump(source, sink):
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                sink.sendall(data)
        except OSError:
            pass
        for s in (source, sink):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    back = threading.Thread(target=pump, args=(backend, conn), daemon=True)
    back.start()
    pump(conn, backend)
    back.join()
    backend.close()


def start_sha1_backend(ca_dir):
    """`openssl s_server` signing with SHA-1 only; (process, port)."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    process = subprocess.Popen(
        ["openssl", "s_server", "-quiet", "-accept", "127.0.0.1:%d" % port,
         "-cert", os.path.join(ca_dir, "good.pem"), "-key", os.path.join(ca_dir, "good.key"),
         "-tls1_2", "-sigalgs", "RSA+SHA1", "-cipher", "ECDHE-RSA-AES128-GCM-SHA256:@SECLEVEL=0"],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            break
        except OSError:
            time.sleep(0.05)
    return process, port


def handle(name, conn, ctx, log):
    log.write("%s accepted" % name)
    conn.settimeout(60)
    try:
        if name == "garbage":
            conn.recv(4096)
            conn.sendall(b"220 mailsift.test ESMTP this is no TLS at all\r\n" * 8)
            time.sleep(0.5)
        elif name == "hangup":
            conn.recv(4096)
        elif name == "stall":
            while conn.recv(4096):
                pass
        elif name == "pop3_nostls":
            conn.sendall(b"+OK mailsift test POP3 without TLS\r\n")
            for words in commands(conn, name, log):
                if words[0] == b"QUIT":
                    conn.sendall(b"+OK bye\r\n")
                    break
                conn.sendall(b"-ERR not available here\r\n")
        elif name == "expired_after_stls" or name.endswith("_stls"):
            conn.sendall(b"+OK mailsift test POP3\r\n")
            for words in commands(conn, name, log):
                if words[0] == b"STLS":
                    conn.sendall(b"+OK Begin TLS negotiation\r\n")
                    tls = ctx.wrap_socket(conn, server_side=True)
                    log.write("%s handshake done" % name)
                    serve_slow_pop3(tls, name, log)
                    break
                conn.sendall(b"-ERR STLS first\r\n")
        elif name == "pause":
            serve_paused(conn, ctx, name, log)
        elif name == "sha1_sigalg":
            relay(conn, SHA1_BACKEND[1])
        elif name in ("starttls_refused", "smtp_outside", "untrusted_after_starttls") or \
                name.endswith("_starttls"):
            serve_smtp(conn, name, log, "refuse" if name == "starttls_refused" else
                       None if name == "smtp_outside" else ctx)
        elif name == "deaf":
            tls = ctx.wrap_socket(conn, server_side=True)
            log.write("%s handshake done" % name)
            tls.sendall(b"+OK deaf\r\n")
            conn = tls
            time.sleep(60)
        else:
            tls = ctx.wrap_socket(conn, server_side=True)
            log.write("%s handshake done" % name)
            serving = serve_lines
            if name == "smtp_slow" or name.endswith("_smtps"):
                serving = serve_smtp
            elif name == "pop3_slow" or name.endswith("_pop3s"):
                serving = serve_slow_pop3
            serving(tls, name, log)
            conn = tls
    except (OSError, ssl.SSLError, ValueError, EOFError) as e:
        log.write("%s ended: %s" % (name, e.__class__.__name__))
    finally:
        try:
            conn.close()
        except OSError:
            pass


def outside_address():
    """This machine's address on its default route, None when there is no
    such address that is not loopback (no packet is sent)."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        try:
            s.connect(("192.0.2.1", 9))
            address = s.getsockname()[0]
        except OSError:
            return None
    return None if address.startswith("127.") or address == "0.0.0.0" else address


def listen(name, ctx, log, address="127.0.0.1"):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((address, 0))
    s.listen(16)

    def loop():
        while True:
            conn, _ = s.accept()
            threading.Thread(target=handle, args=(name, conn, ctx, log), daemon=True).start()

    threading.Thread(target=loop, daemon=True).start()
    return s.getsockname()[1]


SHA1_BACKEND = [None, 0]  # the process and port of start_sha1_backend


def serve(args):
    log = Log(os.path.join(args.dir, "tls_server.log"))
    SHA1_BACKEND[:] = start_sha1_backend(args.ca_dir)
    lines = []
    outside = outside_address()
    certs = dict(CERTS, **UPGRADES)
    for name in list(certs) + list(RAW):
        ctx = context(args.ca_dir, certs[name], name, log) if name in certs else None
        if name == "smtp_outside":
            if outside is None:
                continue
            with open(os.path.join(args.dir, "outside_address"), "w") as f:
                f.write(outside)
        address = outside if name == "smtp_outside" else "127.0.0.1"
        lines.append("%s %d\n" % (name, listen(name, ctx, log, address)))
    with open(os.path.join(args.dir, "ports.tmp"), "w") as f:
        f.write("".join(lines))
    os.replace(os.path.join(args.dir, "ports.tmp"), os.path.join(args.dir, "ports"))
    def end(*_):
        SHA1_BACKEND[0].kill()
        os._exit(0)

    signal.signal(signal.SIGTERM, end)
    while True:
        signal.pause()


def stop(args):
    pid_file = os.path.join(args.dir, "tls_server.pid")
    try:
        pid = int(open(pid_file).read())
        os.kill(pid, signal.SIGTERM)
        for _ in range(100):
            os.kill(pid, 0)
            time.sleep(0.05)
        os.kill(pid, signal.SIGKILL)
    except (OSError, ValueError):
        pass
    if os.path.exists(pid_file):
        os.remove(pid_file)
    return 0


def start(args):
    stop(args)
    os.makedirs(args.dir, exist_ok=True)
    ports = os.path.join(args.dir, "ports")
    for name in (ports, os.path.join(args.dir, "outside_address"),
                 os.path.join(args.dir, "tls_server.log")):
        if os.path.exists(name):
            os.remove(name)
    command = [sys.executable, os.path.abspath(__file__), "serve", "--dir", args.dir,
               "--ca-dir", args.ca_dir]
    out = open(os.path.join(args.dir, "tls_server.out"), "ab")
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                               start_new_session=True)
    with open(os.path.join(args.dir, "tls_server.pid"), "w") as f:
        f.write(str(process.pid))
    for _ in range(200):
        if os.path.exists(ports):
            return 0
        if process.poll() is not None:
            break
        time.sleep(0.05)
    sys.stderr.write("tls server did not start; see %s\n" % out.name)
    return 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("command", choices=["start", "stop", "serve"])
    parser.add_argument("--dir", required=True)
    parser.add_argument("--ca-dir")
    args = parser.parse_args()
    args.dir = os.path.abspath(args.dir)
    if args.ca_dir:
        args.ca_dir = os.path.abspath(args.ca_dir)
    if args.command == "serve":
        serve(args)
        return 0
    return start(args) if args.command == "start" else stop(args)


if __name__ == "__main__":
    sys.exit(main())
