#!/usr/bin/python3
"""Writes the benchmark messages into a folder, one file per message.

  make_mailbox.py DIR big [B]  one message of about 27 MB: a short text part
                               and a 20 MB (B bytes) base64 attachment
  make_mailbox.py DIR small N  N messages of a few kilobytes of text
Lines end in CR LF; some lines begin with '.', as real mail has.
"""
import base64
import os
import random
import sys


def write(path, lines):
    with open(path, "wb") as f:
        f.write(("\r\n".join(lines)).encode("ascii"))


def header(i, subject, extra=()):
    return ["From: Sender %d <sender%d@example.org>" % (i, i),
            "To: reader@example.net",
            "Subject: %s" % subject,
            "Date: Tue, 22 Dec 2026 10:%02d:00 +0000" % (i % 60),
            "Message-ID: <bench-%d@example.org>" % i] + list(extra) + [""]


def main():
    folder, kind = sys.argv[1], sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(7)
    if kind == "big":
        size = int(sys.argv[3]) if len(sys.argv) > 3 else 20000000
        data = bytes(rng.getrandbits(8) for _ in range(1 << 16)) * max(1, size >> 16)
        encoded = base64.encodebytes(data).decode().split("\n")
        lines = header(1, "Big attachment", ["MIME-Version: 1.0",
                                             'Content-Type: multipart/mixed; boundary="==b=="'])
        lines += ["--==b==", "Content-Type: text/plain; charset=us-ascii", "",
                  "The figures are attached.", ".", "--==b==",
                  "Content-Type: application/octet-stream; name=\"figures.bin\"",
                  "Content-Disposition: attachment; filename=\"figures.bin\"",
                  "Content-Transfer-Encoding: base64", ""]
        lines += [l for l in encoded if l] + ["--==b==--"]
        write(os.path.join(folder, "big.eml"), lines)
        return
    words = ("the quick brown fox jumps over a lazy dog while mail servers "
             "deliver messages to every reader").split()
    for i in range(1, int(sys.argv[3]) + 1):
        body = []
        for _ in range(rng.randint(20, 60)):
            line = " ".join(rng.choice(words) for _ in range(rng.randint(5, 12)))
            body.append("." + line if rng.random() < 0.05 else line)
        write(os.path.join(folder, "m%05d.eml" % i), header(i, "Note %d" % i) + body)


main()
