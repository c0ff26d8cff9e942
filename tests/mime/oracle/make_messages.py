#!/usr/bin/python3
"""Makes varied MIME messages and, with Python's email package as the
oracle, the bytes each one should decode to.

Usage: make_messages.py OUTDIR [COUNT] [SEED]

For message N it writes N.eml and N.expect; N.expect holds, in order:
  subject <hex>           the RFC 2047 decoded subject, in UTF-8
  flags <plain> <html>    whether an inline text/plain, text/html part exists
  plain <hex>             the decoded text/plain body text in UTF-8 (CRs of
  html <hex>              base64 parts dropped, as body texts do; a part
                          without a charset keeps its bytes)
  attachment <hex>        one line per attachment, its decoded bytes
The classification of parts (attachment, inline text, ignored) follows the
walk's documented rules, applied to the tree Python parsed; all payload
bytes come from Python's get_payload(decode=True), texts are converted from
their charset as mail readers do (iso-8859-1 read as windows-1252).
"""
import base64
import email
import email.header
import email.policy
import os
import random
import re
import sys

WORDS = ("alpha beta gamma delta caf\xe9 na\xefve r\xe9sum\xe9 lorem ipsum dolor sit amet "
         "consectetur = equals ?question _under -- dash tab\there").split(" ")
NAMES = ["report.pdf", "report.final.pdf", "con.txt", "a b.txt", "x+y.png", "photo.JPG",
         "data.bin", "notes", "\xe9t\xe9.doc", "lpt1", "dir/sub/file.txt"]


class Gen:
    def __init__(self, rng):
        self.rng = rng
        self.count = 0

    def boundary(self):
        self.count += 1
        n = self.rng.choice([1, 8, 30, 60, 70 - len(str(self.count))])
        chars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789'()+_,-./:=?"
        body = "".join(self.rng.choice(chars) for _ in range(n))
        # Unique and never a prefix of another: a counter and a closing mark.
        return "=_" + str(self.count) + "Z" + body[: max(0, 66 - len(str(self.count)))]

    def text(self, lines=None):
        rng = self.rng
        out = []
        for _ in range(lines or rng.randint(1, 12)):
            out.append(" ".join(rng.choice(WORDS) for _ in range(rng.randint(0, 14))))
        return "\r\n".join(out).encode("latin-1")

    def binary(self):
        n = self.rng.choice([0, 1, 2, 3, 57, 1000, 5000])
        return bytes(self.rng.randrange(256) for _ in range(n))

    @staticmethod
    def b64(data):
        return base64.encodebytes(data).replace(b"\n", b"\r\n").rstrip(b"\r\n")

    def qp(self, data, binary):
        out, line = bytearray(), 0
        i = 0
        while i < len(data):
            b = data[i]
            if not binary and data[i:i + 2] == b"\r\n":
                out += b"\r\n"
                line = 0
                i += 2
                continue
            nxt = data[i + 1:i + 3]
            plain = 33 <= b <= 126 and b != 61 or (b in (32, 9) and nxt not in (b"", b"\r\n")
                                                    and not binary)
            piece = bytes([b]) if plain else b"=%02X" % b
            if line + len(piece) > 74:
                out += b"=\r\n"
                line = 0
            out += piece
            line += len(piece)
            i += 1
        return bytes(out)

    def header_line(self, name, value, params=()):
        """A field, sometimes folded before its parameters."""
        text = name + ": " + value
        for k, v in params:
            quoted = self.rng.random() < 0.6 or any(c in v for c in " ()<>@,;:\\\"/[]?=")
            v = '"' + v.replace("\\", "\\\\").replace('"', '\\"') + '"' if quoted else v
            sep = ";\r\n\t" if self.rng.random() < 0.4 else "; "
            text += sep + k + "=" + v
        return text.encode("latin-1") + b"\r\n"

    def leaf(self, kind):
        rng = self.rng
        head = b""
        if kind in ("plain", "html"):
            data = self.text()
            if kind == "html":
                data = b"<html><body>" + data + b"</body></html>"
            ctype = "text/" + kind
            params = [("charset", "iso-8859-1")] if rng.random() < 0.7 else []
            if rng.random() < 0.2:
                ctype = ctype.upper()
            head += self.header_line("Content-Type", ctype, params)
        else:
            ctype = rng.choice(["application/pdf", "image/png", "application/octet-stream",
                                "text/plain", "text/csv"])
            data = self.binary() if not ctype.startswith("text/") else self.text()
            params = [("name", rng.choice(NAMES))] if rng.random() < 0.5 else []
            head += self.header_line("Content-Type", ctype, params)
            if not params or rng.random() < 0.5:
                head += self.header_line("Content-Disposition", "attachment",
                                         [("filename", rng.choice(NAMES))])
        binary = not ctype.lower().startswith("text/")
        encodings = ["base64", "quoted-printable"] + ([] if binary else ["7bit", "8bit", None])
        cte = rng.choice(encodings)
        if cte:
            head += self.header_line("Content-Transfer-Encoding",
                                     cte.upper() if rng.random() < 0.2 else cte)
        if cte == "base64":
            body = self.b64(data)
        elif cte == "quoted-printable":
            body = self.qp(data, binary)
        else:
            body = data
        return head, body

    def message(self, depth, digest_child=False):
        """Header fields and body of one message or body part."""
        rng = self.rng
        choices = ["plain", "html", "attachment"]
        if depth < 4:
            choices += ["mixed", "alternative", "digest", "appledouble", "rfc822"] * 2
        kind = rng.choice(choices)
        if digest_child:
            # A digest's children default to message/rfc822.
            head = b"" if rng.random() < 0.7 else b"Content-Type: message/rfc822\r\n"
            inner_head, inner_body = self.message(depth + 1)
            return head, self.subject_field() + inner_head + b"\r\n" + inner_body
        if kind == "rfc822":
            inner_head, inner_body = self.message(depth + 1)
            return (b"Content-Type: message/rfc822\r\n",
                    self.subject_field() + inner_head + b"\r\n" + inner_body)
        if kind in ("plain", "html", "attachment"):
            return self.leaf(kind)
        return self.multipart(kind, depth)

    def multipart(self, kind, depth):
        rng = self.rng
        boundary = self.boundary()
        head = self.header_line("Content-Type", "multipart/" + kind, [("boundary", boundary)])
        body = b""
        if rng.random() < 0.5:
            body += self.text(2) + b"\r\n"  # preamble
        parts = []
        for i in range(rng.randint(1, 4)):
            if kind == "appledouble":
                parts.append(self.leaf("attachment" if i == 0 else rng.choice(["plain",
                                                                               "attachment"])))
            else:
                parts.append(self.message(depth + 1, digest_child=(kind == "digest")))
        for h, b in parts:
            body += b"--" + boundary.encode() + b"\r\n" + h + b"\r\n" + b + b"\r\n"
        if rng.random() < 0.85:
            body += b"--" + boundary.encode() + b"--\r\n"
            if rng.random() < 0.5:
                body += self.text(1) + b"\r\n"  # epilogue
        else:
            body = body[:-2]  # a missing closing delimiter: the part ends the text
        return head, body

    def subject_field(self):
        rng = self.rng
        word = rng.choice(["Caf\xe9 cr\xe8me", "hello world", "a_b=c?d", "\xfcber"])
        raw = word.encode("latin-1")
        q = b"".join(bytes([c]) if (48 <= c <= 57 or 65 <= c <= 90 or 97 <= c <= 122)
                     else b"_" if c == 32 else b"=%02X" % c for c in raw)
        qword = b"=?iso-8859-1?" + rng.choice([b"q", b"Q"]) + b"?" + q + b"?="
        bword = (b"=?utf-8?" + rng.choice([b"b", b"B"]) + b"?" +
                 base64.b64encode(word.encode("utf-8")) + b"?=")
        value = rng.choice([b"plain subject", qword, bword, b"Re: " + qword,
                            qword + b" " + bword, qword + b"\r\n " + bword,
                            b"Fwd: " + bword + b" (more)"])
        return b"Subject: " + value + b"\r\n"


def classify(part, boundaries, in_apple, out):
    """Walks Python's tree by the walk's rules, collecting what it yields."""
    ctype = part.get_content_type()
    if ctype == "message/rfc822":
        classify(part.get_payload(0), boundaries, False, out)
        return
    if ctype.startswith("message/"):
        return
    if ctype.startswith("multipart/"):
        for child in part.get_payload():
            classify(child, boundaries + 1, ctype == "multipart/appledouble", out)
        return
    filename = part.get_param("filename", header="content-disposition")
    name = part.get_param("name")
    cte = (part.get("Content-Transfer-Encoding") or "").strip().lower()
    encoded = cte in ("base64", "quoted-printable")
    is_text = ctype.startswith("text/")
    payload = part.get_payload(decode=True)
    if boundaries == 0 and is_text and not encoded and filename is None and name is None:
        return
    if in_apple or not is_text or filename is not None or name is not None:
        out["attachments"].append(payload)
        return
    if cte == "base64":
        payload = payload.replace(b"\r", b"")  # body texts drop the CRs of base64 parts
    charset = part.get_content_charset()
    if charset is not None:
        payload = payload.decode(reading_charset(charset)).encode("utf-8")
    for kind in ("plain", "html"):
        if ctype == "text/" + kind:
            out[kind] += payload
            out["has_" + kind] = 1


def reading_charset(charset):
    """Latin-1 and ASCII labels read as windows-1252, as mail readers do."""
    return "cp1252" if charset.lower() in ("iso-8859-1", "latin1", "us-ascii") else charset


def decoded_subject(message):
    raw = message.get("Subject")
    if raw is None:
        return b""
    raw = raw.encode("latin-1", "surrogateescape") if isinstance(raw, str) else raw
    value = re.sub(rb"\r\n", b"", raw).replace(b"\t", b" ").strip()
    pieces = email.header.decode_header(value.decode("latin-1"))
    text = "".join(p.decode(reading_charset(c) if c else "latin-1") if isinstance(p, bytes) else p
                   for p, c in pieces)
    return text.encode("utf-8")


def main():
    outdir = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 400
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 2047)
    os.makedirs(outdir, exist_ok=True)
    for n in range(count):
        gen = Gen(rng)
        head, body = gen.message(0)
        text = b"From: a@example.com\r\n" + gen.subject_field() + b"MIME-Version: 1.0\r\n" + \
            head + b"\r\n" + body
        parsed = email.message_from_bytes(text, policy=email.policy.compat32)
        out = {"attachments": [], "plain": b"", "html": b"", "has_plain": 0, "has_html": 0}
        classify(parsed, 0, False, out)
        with open(os.path.join(outdir, "%d.eml" % n), "wb") as f:
            f.write(text)
        with open(os.path.join(outdir, "%d.expect" % n), "w") as f:
            f.write("subject %s\n" % decoded_subject(parsed).hex())
            f.write("flags %d %d\n" % (out["has_plain"], out["has_html"]))
            f.write("plain %s\n" % out["plain"].hex())
            f.write("html %s\n" % out["html"].hex())
            for a in out["attachments"]:
                f.write("attachment %s\n" % a.hex())
    with open(os.path.join(outdir, "count"), "w") as f:
        f.write("%d\n" % count)


if __name__ == "__main__":
    main()
