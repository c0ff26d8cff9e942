"""Python's smtplib on the same server: small PORT COUNT FILE | big PORT FILE.
Prints RATE (messages/s for small, MB/s for big)."""
import smtplib
import sys
import time

kind, port, rest = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
count = int(rest[0]) if kind == "small" else 1
message = open(rest[-1], "rb").read()
client = smtplib.SMTP("127.0.0.1", port)
client.helo("bench.test")
start = time.perf_counter()
for _ in range(count):
    client.sendmail("sender@example.test", ["receiver@example.test"], message)
seconds = time.perf_counter() - start
client.quit()
if kind == "small":
    print("smtplib: %d messages in %.3f s\nRATE %.1f" % (count, seconds, count / seconds))
else:
    mb = len(message) / 1e6
    print("smtplib: %.1f MB message in %.3f s\nRATE %.2f" % (mb, seconds, mb / seconds))
