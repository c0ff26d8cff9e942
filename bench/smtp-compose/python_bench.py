#!/usr/bin/python3
"""The peer: Python's email builds the same message (add_attachment, as_bytes)."""
import statistics
import sys
import time
from email.message import EmailMessage

path, rounds = sys.argv[1], int(sys.argv[2])
seconds = []
size = 0
for _ in range(rounds):
    start = time.perf_counter()
    msg = EmailMessage()
    msg["From"] = "sender@example.org"
    msg["To"] = "to@example.org"
    msg["Subject"] = "Bench"
    msg.set_content("Hello, the attachment follows.\r\n")
    with open(path, "rb") as f:
        data = f.read()
    msg.add_attachment(data, maintype="application", subtype="octet-stream", filename="data.bin")
    size = len(msg.as_bytes())
    seconds.append(time.perf_counter() - start)
megabytes = len(data) / 1e6
print("python: %d bytes, best %.1f MB/s, median %.1f MB/s"
      % (size, megabytes / min(seconds), megabytes / statistics.median(seconds)))
print("RATE %.1f" % (megabytes / statistics.median(seconds)))
