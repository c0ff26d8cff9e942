#!/usr/bin/python3
"""Fills IMAP folders of a test dovecot with messages, through imaplib.

  imap_folders.py STATE USER:PASSWORD FOLDER=FILE[,FILE...] ...

STATE is a pop3_server.py state folder (its imap_port is used). Each FOLDER
(UTF-8; created when missing, emptied when present) receives the files in
the order given. Used by the IMAP tests to set up folders other than the
inbox, with names beyond ASCII.
"""
import imaplib
import os
import sys


def mutf7(name):
    """The modified UTF-7 form of a mailbox name (RFC 3501 5.1.3)."""
    out, run = [], []

    def flush():
        if run:
            data = "".join(run).encode("utf-16-be")
            import base64
            out.append("&" + base64.b64encode(data).decode().rstrip("=").replace("/", ",") + "-")
            run.clear()

    for ch in name:
        if 0x20 <= ord(ch) <= 0x7E:
            flush()
            out.append("&-" if ch == "&" else ch)
        else:
            run.append(ch)
    flush()
    return "".join(out)


def main():
    state, credentials, folders = sys.argv[1], sys.argv[2], sys.argv[3:]
    user, _, password = credentials.partition(":")
    port = int(open(os.path.join(state, "imap_port")).read())
    imap = imaplib.IMAP4("127.0.0.1", port)
    imap.login(user, password)
    for entry in folders:
        folder, _, files = entry.partition("=")
        wire = '"' + mutf7(folder) + '"'
        imap.create(wire)
        imap.select(wire)
        typ, data = imap.search(None, "ALL")
        if data and data[0]:
            imap.store(b",".join(data[0].split()).decode(), "+FLAGS.SILENT", "(\\Deleted)")
            imap.expunge()
        for path in files.split(","):
            with open(path, "rb") as f:
                text = f.read().replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
            imap.append(wire, None, None, text)
    imap.logout()
    return 0


if __name__ == "__main__":
    sys.exit(main())
