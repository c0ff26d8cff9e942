#!/usr/bin/python3
"""Retrieval speed of Python's poplib on the same mailbox as pop3_bench.

  poplib_bench.py PORT USER PASSWORD big ROUNDS | small COUNT
prints "RATE <MB/s>" (best round) or "RATE <messages/s>".
"""
import poplib
import sys
import time

port, user, password, mode, n = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
box = poplib.POP3("127.0.0.1", int(port))
box.user(user)
box.pass_(password)
if mode == "big":
    best, length = 1e30, 0
    for _ in range(n):
        start = time.perf_counter()
        _, lines, octets = box.retr(1)
        best = min(best, time.perf_counter() - start)
        length = octets
    print("poplib: RETR of a %.1f MB message, best of %d: %.3f s" % (length / 1e6, n, best))
    print("RATE %.1f" % (length / 1e6 / best))
else:
    start = time.perf_counter()
    for i in range(1, n + 1):
        box.retr(i)
    elapsed = time.perf_counter() - start
    print("poplib: %d messages in %.3f s" % (n, elapsed))
    print("RATE %.0f" % (n / elapsed))
box.quit()
