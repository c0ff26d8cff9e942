#!/usr/bin/python3
"""run_example.py [--servers DIR] [--pop3-user U:P] [--expect TEXT]... -- HOST... SCRIPT [name=value]...

With --shown-in PAGE, the script's commands (without its comments) must
stand in PAGE as one indented block. Runs an example script with our host (HOST... may start with the Wine
runner) in the current folder and checks that it succeeds and that its
output holds every TEXT. With --servers, the test mail servers' ports and
account (written by tests/servers/*.py into DIR/smtp and DIR/pop3) are
passed as SMTP_PORT, POP3_PORT, SMTP_USER, SMTP_PASSWORD and, from
--pop3-user, POP3_USER and POP3_PASSWORD, unless the command names them.
A value of the command may name one of the TLS servers' values instead:
@smtps and @starttls (SMTP ports from DIR/smtp/tls_ports), @pop3s (the
pop3s port), @imap and @imaps (dovecot's IMAP ports), @token (the XOAUTH2 access token). With --needs-trust CADIR the
example is skipped (exit status 77) when test_ca.py could not make the
system trust the authority. With --exit-status N the script must end with
status N instead of 0 (1: a step failed and stopped it)."""
import argparse
import os
import subprocess
import sys


def read(path):
    with open(path) as f:
        return f.read().strip()


def tls_value(servers, key):
    """The value that "@key" names (see the module text)."""
    smtp = os.path.join(servers, "smtp")
    if key in ("smtps", "starttls"):
        with open(os.path.join(smtp, "tls_ports")) as f:
            return dict(line.split() for line in f)[key]
    if key == "pop3s":
        return read(os.path.join(servers, "pop3", "pop3s_port"))
    if key in ("imap", "imaps"):
        return read(os.path.join(servers, "pop3", key + "_port"))
    if key == "token":
        return read(os.path.join(smtp, "smtp_token"))
    raise KeyError(key)


def resolve(argument, servers):
    name, equals, value = argument.partition("=")
    if not equals or not value.startswith("@"):
        return argument
    return name + "=" + tls_value(servers, value[1:])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--servers")
    parser.add_argument("--pop3-user", default="")
    parser.add_argument("--expect", action="append", default=[])
    parser.add_argument("--shown-in", help="a page that must show the script's commands")
    parser.add_argument("--needs-trust", help="the authority folder the example must be trusted")
    parser.add_argument("--exit-status", type=int, default=0,
                        help="the status the script must end with (1: a step failed)")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = [c for c in args.command if c != "--"]
    if args.needs_trust and os.path.exists(os.path.join(args.needs_trust, "no-system-trust")):
        print("SKIP: " + read(os.path.join(args.needs_trust, "no-system-trust")))
        return 77
    if args.servers:
        command = [resolve(c, args.servers) for c in command]
        smtp, pop3 = os.path.join(args.servers, "smtp"), os.path.join(args.servers, "pop3")
        user, password = args.pop3_user.split(":", 1)
        given = {c.split("=", 1)[0] for c in command if "=" in c}
        values = [("SMTP_PORT", read(os.path.join(smtp, "smtp_port"))),
                  ("SMTP_USER", read(os.path.join(smtp, "smtp_user"))),
                  ("SMTP_PASSWORD", read(os.path.join(smtp, "smtp_password"))),
                  ("POP3_PORT", read(os.path.join(pop3, "port"))),
                  ("POP3_USER", user), ("POP3_PASSWORD", password)]
        command += [name + "=" + value for name, value in values if name not in given]
    failures = []
    if args.shown_in:
        script = next(c for c in command if c.endswith(".script"))
        with open(script) as f:
            lines = [line for line in f.read().splitlines() if line and not line.startswith("#")]
        with open(args.shown_in) as f:
            if "\n".join("    " + line for line in lines) not in f.read():
                failures.append("%s does not show the commands of %s" % (args.shown_in, script))
    run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600)
    output = run.stdout.decode("latin-1").replace("\r\n", "\n")
    print(output)
    if run.returncode != args.exit_status:
        failures.append("exit status %d" % run.returncode)
    failures += ["missing from the output: %r" % text for text in args.expect
                 if text not in output]
    for failure in failures:
        print("FAILED: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
