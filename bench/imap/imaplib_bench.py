#!/usr/bin/python3
"""Python's imaplib over imaps:// on the same dovecot; prints "RATE".

  imaplib_bench.py big CAFILE PORT USER PASSWORD ROUNDS    MB/s, best round
  imaplib_bench.py small CAFILE PORT USER PASSWORD COUNT   messages per second,
                                                           the whole session timed
"""
import imaplib
import ssl
import sys
import time


def main():
    mode, cafile, port, user, password, n = sys.argv[1:7]
    begin = time.perf_counter()
    context = ssl.create_default_context(cafile=cafile)
    imap = imaplib.IMAP4_SSL("127.0.0.1", int(port), ssl_context=context)
    imap.login(user, password)
    imap.select("INBOX")
    if mode == "big":
        best, length = 1e30, 0
        for _ in range(int(n)):
            start = time.perf_counter()
            typ, data = imap.uid("FETCH", "1", "(BODY.PEEK[])")
            best = min(best, time.perf_counter() - start)
            length = len(data[0][1])
        print("imaplib.IMAP4_SSL: UID FETCH of a %.1f MB message, best of %s: %.3f s"
              % (length / 1e6, n, best))
        print("RATE %.1f" % (length / 1e6 / best))
    else:
        count = int(n)
        for uid in range(1, count + 1):
            imap.uid("FETCH", str(uid), "(BODY.PEEK[])")
        imap.logout()
        seconds = time.perf_counter() - begin
        print("imaplib.IMAP4_SSL: %d small messages in %.3f s (login included)" % (count, seconds))
        print("RATE %.1f" % (count / seconds))
        return
    imap.logout()


if __name__ == "__main__":
    main()
