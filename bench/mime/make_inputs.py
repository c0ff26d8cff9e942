#!/usr/bin/python3
"""Writes the benchmark inputs into OUTDIR: big.eml (a text and HTML body and
a 20 MB base64 attachment) and small/0.eml ... small/999.eml (about 5 KB
each, multipart/alternative with quoted-printable text and HTML).
Usage: make_inputs.py OUTDIR [SMALL_COUNT ATTACHMENT_BYTES] (default 1000 20000000)."""
import base64
import os
import random
import sys

out = sys.argv[1]
small_count = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
attachment_bytes = int(sys.argv[3]) if len(sys.argv) > 3 else 20000000
rng = random.Random(5)
os.makedirs(os.path.join(out, "small"), exist_ok=True)

HEAD = (b"Received: from mx.example.org (mx.example.org [192.0.2.1])\r\n"
        b"\tby mail.example.com with ESMTP id 4711; Tue, 22 Dec 2026 10:00:00 +0000\r\n"
        b"From: Sender <sender@example.org>\r\nTo: Receiver <to@example.com>\r\n"
        b"Subject: =?iso-8859-1?q?Caf=E9_report?=\r\nDate: Tue, 22 Dec 2026 10:00:00 +0000\r\n"
        b"Message-ID: <%d@example.org>\r\nMIME-Version: 1.0\r\n")
WORDS = b"the quick brown fox jumps over lazy dog caf\xe9 na\xefve = report data".split(b" ")


def text(n):
    words, size = [], 0
    while size < n:
        w = rng.choice(WORDS)
        words.append(w)
        size += len(w) + 1
    lines, line = [], b""
    for w in words:
        if len(line) + len(w) > 70:
            lines.append(line)
            line = b""
        line += w + b" "
    lines.append(line)
    return b"\r\n".join(l.rstrip() for l in lines)


def qp(data):
    out = bytearray()
    for line in data.split(b"\r\n"):
        enc = b"".join(bytes([c]) if 33 <= c <= 126 and c != 61 or c == 32 else b"=%02X" % c
                       for c in line)
        while len(enc) > 75:
            cut = 75
            while enc[cut - 3:cut].find(b"=") >= 0 and enc[cut - 3] != 61:
                cut -= 1
            if enc[cut - 3] == 61:
                cut -= 3
            out += enc[:cut] + b"=\r\n"
            enc = enc[cut:]
        out += enc + b"\r\n"
    return bytes(out[:-2])


def alternative(n, plain, html, extra=b""):
    b = b"----=_Part_%d_bench" % n
    return (HEAD % n + b"Content-Type: multipart/mixed; boundary=\"" + b + b"\"\r\n\r\n"
            b"This is a multi-part message in MIME format.\r\n"
            b"--" + b + b"\r\nContent-Type: multipart/alternative; boundary=\"" + b + b"_alt\"\r\n\r\n"
            b"--" + b + b"_alt\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
            b"Content-Transfer-Encoding: quoted-printable\r\n\r\n" + qp(plain) + b"\r\n"
            b"--" + b + b"_alt\r\nContent-Type: text/html; charset=iso-8859-1\r\n"
            b"Content-Transfer-Encoding: quoted-printable\r\n\r\n" + qp(html) + b"\r\n"
            b"--" + b + b"_alt--\r\n" + extra + b"--" + b + b"--\r\n")


def small(n, plain, html):
    b = b"----=_Alt_%d_bench" % n
    return (HEAD % n + b"Content-Type: multipart/alternative; boundary=\"" + b + b"\"\r\n\r\n"
            b"--" + b + b"\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
            b"Content-Transfer-Encoding: quoted-printable\r\n\r\n" + qp(plain) + b"\r\n"
            b"--" + b + b"\r\nContent-Type: text/html; charset=iso-8859-1\r\n"
            b"Content-Transfer-Encoding: quoted-printable\r\n\r\n" + qp(html) + b"\r\n"
            b"--" + b + b"--\r\n")


for n in range(small_count):
    body = text(1900)
    html = b"<html><body><p>" + text(2300) + b"</p></body></html>"
    with open(os.path.join(out, "small", "%d.eml" % n), "wb") as f:
        f.write(small(n, body, html))

data = os.urandom(attachment_bytes)
attachment = (b"--" + b"----=_Part_0_bench" + b"\r\nContent-Type: application/octet-stream; "
              b"name=\"data.bin\"\r\nContent-Transfer-Encoding: base64\r\n"
              b"Content-Disposition: attachment; filename=\"data.bin\"\r\n\r\n" +
              base64.encodebytes(data).replace(b"\n", b"\r\n") + b"\r\n")
with open(os.path.join(out, "big.eml"), "wb") as f:
    f.write(alternative(0, text(3000), b"<p>" + text(3000) + b"</p>", attachment))
