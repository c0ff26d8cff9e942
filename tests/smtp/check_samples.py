#!/usr/bin/python3
"""Parses the messages compose_samples wrote with Python's email package and
checks that headers, body texts and attachment bytes equal what was composed."""
import email
import email.policy
import email.utils
import os
import sys

dir = sys.argv[1]
failures = []


def check(what, got, expected):
    if got != expected:
        failures.append("%s: got %r, expected %r" % (what, got, expected))


def read(name):
    with open(os.path.join(dir, name), "rb") as f:
        return f.read()


def check_multipart():
    raw = read("multipart.eml")
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    check("From", str(msg["From"]), "sender@example.org")
    check("To", [(a.display_name, a.username + "@" + a.domain) for a in msg["To"].addresses],
          [("Ann Example", "ann@example.org"), ("", "bob@example.org")])
    check("Cc", str(msg["Cc"]), "carol@example.org")
    check("no Bcc header", msg["Bcc"], None)
    check("Bcc address nowhere", b"dave@" in raw, False)
    check("Subject", str(msg["Subject"]), "Gr\u00fc\u00dfe from the composer")
    check("X-Mailer", str(msg["X-Mailer"]), "mailsift test")
    check("Reply-To", str(msg["Reply-To"]), "replies@example.org")
    check("X-Tracking", str(msg["X-Tracking"]), "42")
    check("X-Long unfolds", str(msg["X-Long"]), "part one part two")
    check("X-Priority", str(msg["X-Priority"]), "1")
    check("Date parses", email.utils.parsedate_to_datetime(str(msg["Date"])) is not None, True)
    check("content type", msg.get_content_type(), "multipart/mixed")
    parts = list(msg.iter_parts())
    check("part count", len(parts), 6)
    if len(parts) != 6:
        return
    text, html = parts[0], parts[1]
    check("text type", text.get_content_type(), "text/plain")
    check("text charset", text.get_content_charset(), "iso-8859-1")
    check("text body", text.get_payload(decode=True),
          b".leading dot\r\nline with = sign and caf\xe9\r\n" + b"w" * 200 +
          b"\r\n..two dots\r\nend")
    check("html type", html.get_content_type(), "text/html")
    # An attachment's part header starts with an extra CR LF, which ends up
    # in the part before it.
    check("html body", html.get_payload(decode=True),
          b"<html><body><p>Hi &amp; bye</p>\r\n.<p>dot</p></body></html>\r\n")
    for part, name in zip(parts[2:], ["bytes.bin", "empty.bin", "exact57.bin", "notes.txt"]):
        check(name + " type", part.get_content_type(), "application/octet-stream")
        check(name + " disposition", part.get_content_disposition(), "attachment")
        check(name + " filename", part.get_filename(), name)
        check(name + " bytes", part.get_payload(decode=True), read(name))
        check(name + " defects", [type(d).__name__ for d in part.defects], [])


def check_plain():
    msg = email.message_from_bytes(read("plain.eml"), policy=email.policy.default)
    check("plain type", msg.get_content_type(), "text/plain")
    check("plain charset", msg.get_content_charset(), "iso-8859-1")
    check("plain MIME-Version", msg["MIME-Version"], None)
    check("plain subject", str(msg["Subject"]), "Plain one")
    check("plain body", msg.get_payload(decode=True),
          b"Hello,\r\n.a dot line\r\n\r\nbye\r\n")


check_multipart()
check_plain()
for f in failures:
    print("FAIL", f)
print("%d failures" % len(failures))
sys.exit(1 if failures else 0)
