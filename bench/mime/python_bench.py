#!/usr/bin/python3
"""Python's email package as the peer: parse each message and decode every
leaf part's payload. Usage: python_bench.py big FILE ROUNDS | small DIR COUNT ROUNDS"""
import email
import email.policy
import statistics
import sys
import time


def read_message(data):
    message = email.message_from_bytes(data, policy=email.policy.compat32)
    message.get("Subject")
    size = 0
    for part in message.walk():
        if not part.is_multipart():
            size += len(part.get_payload(decode=True) or b"")
    return size


if sys.argv[1] == "big":
    data = open(sys.argv[2], "rb").read()
    rates = []
    for _ in range(int(sys.argv[3])):
        start = time.perf_counter()
        read_message(data)
        rates.append(len(data) / 1e6 / (time.perf_counter() - start))
    print("python: %d-byte message, median %.1f MB/s" % (len(data), statistics.median(rates)))
else:
    texts = [open("%s/%d.eml" % (sys.argv[2], n), "rb").read() for n in range(int(sys.argv[3]))]
    rates = []
    for _ in range(int(sys.argv[4])):
        start = time.perf_counter()
        for t in texts:
            read_message(t)
        rates.append(len(texts) / (time.perf_counter() - start))
    print("python: %d messages, median %.0f msg/s" % (len(texts), statistics.median(rates)))
print("RATE %.1f" % statistics.median(rates))
