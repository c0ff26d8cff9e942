#!/usr/bin/python3
"""Starts and stops a private dovecot POP3 server on a free loopback port.

  pop3_server.py start --state DIR [--maildir DIR] [--fixtures DIR]
                       [--user NAME:PASSWORD ...] [--tls-dir CADIR]
  pop3_server.py stop --state DIR

`start` writes a dovecot configuration of its own into the state folder (POP3,
and IMAP on the same mailbox where dovecot-imapd is installed: ports in
STATE/imap_port and, with TLS, STATE/imaps_port; no TLS, plaintext logins allowed, a passwd-file user list, the
mail processes running as the dovecot user), replaces the Maildir's
messages by the fixture messages (files copied byte for byte into new/, in
name order) when --fixtures is given, starts dovecot and waits until it accepts connections. Every user of
the list reads the same Maildir (default: STATE/Maildir), so an SMTP test
server may deliver into it as well.

With --tls-dir (a folder made by test_ca.py) the server has TLS instead,
with CADIR/good.pem: `ssl = required` (no login before STLS on the plain
port) and a pop3s listener (TLS from the first byte) on the port in
STATE/pop3s_port.

Where the system has an IPv6 loopback the listeners are on ::1 as well,
on the same ports.

The state folder then holds:
  port      the POP3 port, as decimal text
  ipv6      "1" when the server listens on ::1 too, else "0"
  maildir   the Maildir's absolute path
  users     the user list (passwd-file lines)
  pid       the dovecot master's process id
  dovecot.log

`stop` ends the dovecot master named in STATE/pid and waits for it.
Must run as root (dovecot then switches to its own users).
"""

import argparse
import os
import pwd
import shutil
import signal
import socket
import subprocess
import sys
import time

DOVECOT = "/usr/sbin/dovecot"
IMAP_SERVER = "/usr/lib/dovecot/imap"

PLAIN = """\
ssl = no
disable_plaintext_auth = no"""

TLS = """\
ssl = required
disable_plaintext_auth = yes
ssl_cert = <{tls}/good.pem
ssl_key = <{tls}/good.key
ssl_min_protocol = TLSv1.2"""

CONFIG = """\
protocols = {protocols}
listen = {addresses}
base_dir = {state}/run
state_dir = {state}/lib
log_path = {state}/dovecot.log
info_log_path = {state}/dovecot.log
{ssl}
auth_mechanisms = plain
first_valid_uid = 1
mail_location = maildir:{maildir}
mail_fsync = never
pop3_uidl_format = %08Xu%08Xv
passdb {{
  driver = passwd-file
  args = scheme=PLAIN username_format=%u {state}/users
}}
userdb {{
  driver = static
  args = uid={uid} gid={gid} home={state}/home
}}
service pop3-login {{
  inet_listener pop3 {{
    address = {addresses}
    port = {port}
  }}
  inet_listener pop3s {{
    address = {addresses}
    port = {pop3s_port}
    ssl = yes
  }}
}}
# No growing delay for the logins that follow a failed one (tests try wrong
# passwords on purpose); a failed login itself is still answered after
# dovecot's usual delay.
service anvil {{
  unix_listener anvil-auth-penalty {{
    mode = 0
  }}
}}
service imap-login {{
  inet_listener imap {{
    address = {addresses}
    port = {imap_port}
  }}
  inet_listener imaps {{
    address = {addresses}
    port = {imaps_port}
    ssl = yes
  }}
}}
"""


def free_port():
    """A port free on 127.0.0.1 and, where the system has it, on ::1."""
    for _ in range(20):
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        if not has_ipv6():
            return port
        try:
            with socket.socket(socket.AF_INET6, socket.SOCK_STREAM) as s:
                s.bind(("::1", port))
            return port
        except OSError:
            continue
    return port


def has_ipv6():
    try:
        with socket.socket(socket.AF_INET6, socket.SOCK_STREAM) as s:
            s.bind(("::1", 0))
        return True
    except OSError:
        return False


def chown_tree(path, uid, gid):
    os.chown(path, uid, gid)
    for root, dirs, files in os.walk(path):
        for name in dirs + files:
            os.chown(os.path.join(root, name), uid, gid)


def fill_maildir(maildir, fixtures, uid, gid):
    for sub in ("new", "cur", "tmp"):
        os.makedirs(os.path.join(maildir, sub), exist_ok=True)
    if fixtures:
        # Sorted names give the message numbers; unique names keep them in
        # that order for dovecot (it sorts new/ by name on first scan).
        for i, name in enumerate(sorted(os.listdir(fixtures))):
            source = os.path.join(fixtures, name)
            if name.startswith(".") or not os.path.isfile(source):
                continue
            target = os.path.join(maildir, "new",
                                  "%010d.fixture%04d.localhost" % (1000000000 + i, i))
            shutil.copyfile(source, target)
    chown_tree(maildir, uid, gid)


def wait_for_port(port, proc, seconds):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if proc.poll() is not None:
            return False
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1) as s:
                s.settimeout(2)
                if s.recv(64).startswith(b"+OK"):
                    s.sendall(b"QUIT\r\n")
                    return True
        except OSError:
            time.sleep(0.05)
    return False


def stop_pid(state):
    try:
        with open(os.path.join(state, "pid")) as f:
            pid = int(f.read().strip())
    except (OSError, ValueError):
        return
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    for _ in range(100):
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            break
        time.sleep(0.05)
    os.remove(os.path.join(state, "pid"))


def start(args):
    state = os.path.abspath(args.state)
    stop_pid(state)  # a server left over from an earlier run
    for sub in ("run", "lib", "home"):
        shutil.rmtree(os.path.join(state, sub), ignore_errors=True)
    os.makedirs(state, exist_ok=True)
    os.chmod(state, 0o755)  # the mail processes run as the dovecot user
    maildir = os.path.abspath(args.maildir or os.path.join(state, "Maildir"))
    if args.fixtures and os.path.isdir(os.path.join(maildir, "cur")):
        shutil.rmtree(maildir)  # a fresh mailbox: fixture messages only
    dovecot_user = pwd.getpwnam("dovecot")
    uid, gid = dovecot_user.pw_uid, dovecot_user.pw_gid
    fill_maildir(maildir, args.fixtures, uid, gid)
    os.makedirs(os.path.join(state, "home"), exist_ok=True)
    os.chown(os.path.join(state, "home"), uid, gid)
    with open(os.path.join(state, "users"), "w") as f:
        for entry in args.user or ["tester:secret"]:
            name, _, password = entry.partition(":")
            f.write("%s:{PLAIN}%s\n" % (name, password))
    with open(os.path.join(state, "maildir"), "w") as f:
        f.write(maildir)
    for attempt in range(5):
        port = free_port()
        pop3s_port = free_port() if args.tls_dir else 0
        # IMAP on the same mailbox where dovecot-imapd is installed.
        imap = os.path.exists(IMAP_SERVER)
        imap_port = free_port() if imap else 0
        imaps_port = free_port() if imap and args.tls_dir else 0
        tls = TLS.format(tls=os.path.abspath(args.tls_dir)) if args.tls_dir else PLAIN
        conf = os.path.join(state, "dovecot.conf")
        with open(conf, "w") as f:
            f.write(CONFIG.format(state=state, maildir=maildir, uid=uid, gid=gid, port=port,
                                  pop3s_port=pop3s_port, ssl=tls,
                                  addresses="127.0.0.1, ::1" if has_ipv6() else "127.0.0.1",
                                  protocols="pop3 imap" if imap else "pop3",
                                  imap_port=imap_port, imaps_port=imaps_port))
        # Its own output goes to a file: a test runner waits for the end of
        # every pipe this script holds.
        with open(os.path.join(state, "dovecot.out"), "ab") as out:
            proc = subprocess.Popen([DOVECOT, "-F", "-c", conf], stdin=subprocess.DEVNULL,
                                    stdout=out, stderr=out, start_new_session=True)
        if wait_for_port(port, proc, 15):
            with open(os.path.join(state, "pid"), "w") as f:
                f.write(str(proc.pid))
            with open(os.path.join(state, "port"), "w") as f:
                f.write(str(port))
            with open(os.path.join(state, "pop3s_port"), "w") as f:
                f.write(str(pop3s_port))
            with open(os.path.join(state, "ipv6"), "w") as f:
                f.write("1" if has_ipv6() else "0")
            for name, value in (("imap_port", imap_port), ("imaps_port", imaps_port)):
                with open(os.path.join(state, name), "w") as f:
                    f.write(str(value))
            return 0
        if proc.poll() is None:
            proc.terminate()
            proc.wait()
    sys.stderr.write("dovecot did not start; see %s/dovecot.log\n" % state)
    return 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("command", choices=["start", "stop"])
    parser.add_argument("--state", required=True)
    parser.add_argument("--maildir")
    parser.add_argument("--fixtures")
    parser.add_argument("--user", action="append")
    parser.add_argument("--tls-dir")
    args = parser.parse_args()
    if args.command == "start":
        return start(args)
    stop_pid(os.path.abspath(args.state))
    return 0


if __name__ == "__main__":
    sys.exit(main())
