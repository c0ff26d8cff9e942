#!/usr/bin/python3
"""Reads every message composed_samples_test saved, with Python's email
package (policy default), and checks it against its manifest: addresses,
display names, subject (and body, where the manifest has one), attachment
names and bytes exactly as put in, the
composer's Message-ID or the custom one, no header line over 998 characters,
and no defect other than the multipart transfer-encoding one."""
import email
import email.policy
import glob
import os
import re
import sys

ALLOWED_DEFECTS = {"InvalidMultipartContentTransferEncodingDefect"}
failures = []


def check(what, got, expected):
    if got != expected:
        failures.append("%s: got %r, expected %r" % (what, got, expected))


def name_and_address(a):
    """A parsed address as (display name, user@domain)."""
    return (a.display_name, a.username + ("@" + a.domain if a.domain else ""))


def check_message(path):
    name = os.path.basename(path)[:-4]
    with open(path, "rb") as f:
        raw = f.read()
    fields = {}
    with open(path[:-4] + ".manifest") as f:
        for line in f.read().splitlines():
            key, *values = line.split("\t")
            fields.setdefault(key, []).append([bytes.fromhex(v) for v in values])
    charset = fields["charset"][0][0].decode()
    text = lambda b: b.decode(charset)
    msg = email.message_from_bytes(raw, policy=email.policy.default)

    header = raw.split(b"\r\n\r\n", 1)[0]
    for line in header.split(b"\r\n"):
        check(name + " header line length", len(line) <= 998, True)

    given_from = text(fields["from"][0][0])
    m = re.match(r"^(.*?)\s*<(.*)>$", given_from)
    from_pair = (m.group(1), m.group(2)) if m else ("", given_from)
    if len(from_pair[0]) >= 2 and from_pair[0][0] == from_pair[0][-1] == '"':
        from_pair = (from_pair[0][1:-1], from_pair[1])
    got = [name_and_address(a) for a in msg["From"].addresses]
    check(name + " From", got, [from_pair])
    for key, field in (("to", "To"), ("cc", "Cc")):
        expected = [(text(n), text(a)) for n, a in fields.get(key, [])]
        got = [name_and_address(a) for a in msg[field].addresses] if msg[field] else []
        check(name + " " + field, got, expected)
    if "to-group" in fields:
        expected = [text(g[0]) or None for g in fields["to-group"]]
        check(name + " To groups", [g.display_name for g in msg["To"].groups], expected)
    check(name + " Subject", str(msg["Subject"]), text(fields["subject"][0][0]))
    if "body" in fields:
        plain = msg.get_body(("plain",))
        check(name + " body", plain.get_content().rstrip("\r\n") if plain else None,
              text(fields["body"][0][0]))

    ids = msg.get_all("Message-ID")
    if "message-id" in fields:
        check(name + " custom Message-ID", [str(i) for i in ids],
              [text(fields["message-id"][0][0])])
    else:
        check(name + " one Message-ID", len(ids), 1)
        check(name + " Message-ID form",
              bool(re.match(r"^<[0-9a-f-]{36}@[^@<>\s]+\.[^@<>\s]+>$", str(ids[0]))), True)

    attachments = [p for p in msg.walk() if p.get_content_disposition() == "attachment"]
    expected = [(text(n), b) for n, b in fields.get("attachment", [])]
    check(name + " attachments",
          [(p.get_filename(), p.get_payload(decode=True)) for p in attachments], expected)

    for part in msg.walk():
        for d in part.defects:
            if type(d).__name__ not in ALLOWED_DEFECTS:
                failures.append("%s: defect %r in %s" % (name, d, part.get_content_type()))


paths = sorted(glob.glob(os.path.join(sys.argv[1], "*.eml")))
paths = [p for p in paths if os.path.exists(p[:-4] + ".manifest")]
if not paths:
    failures.append("no composed samples in " + sys.argv[1])
for p in paths:
    check_message(p)
for f in failures:
    print("FAIL", f)
print("%d messages, %d failures" % (len(paths), len(failures)))
sys.exit(1 if failures else 0)
