"""Python's smtplib.SMTP_SSL and poplib.POP3_SSL on the same servers, the
certificate checked against CA.

  python_peers.py send CA PORT FILE            MB/s of one sendmail
  python_peers.py retrieve CA PORT USER PASSWORD ROUNDS   MB/s of RETR 1, best round
Prints RATE."""
import poplib
import smtplib
import ssl
import sys
import time

kind, ca, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
context = ssl.create_default_context(cafile=ca)
if kind == "send":
    message = open(sys.argv[4], "rb").read()
    client = smtplib.SMTP_SSL("127.0.0.1", port, context=context)
    client.ehlo("bench.test")
    start = time.perf_counter()
    client.sendmail("sender@example.test", ["receiver@example.test"], message)
    seconds = time.perf_counter() - start
    client.quit()
    mb = len(message) / 1e6
    print("smtplib.SMTP_SSL: %.1f MB message in %.3f s\nRATE %.2f" % (mb, seconds, mb / seconds))
else:
    user, password, rounds = sys.argv[4], sys.argv[5], int(sys.argv[6])
    client = poplib.POP3_SSL("127.0.0.1", port, context=context)
    client.user(user)
    client.pass_(password)
    best, size = 1e30, 0
    for _ in range(rounds):
        start = time.perf_counter()
        _, lines, octets = client.retr(1)
        best = min(best, time.perf_counter() - start)
        size = octets
    client.quit()
    print("poplib.POP3_SSL: RETR of a %.1f MB message, best of %d: %.3f s\nRATE %.1f"
          % (size / 1e6, rounds, best, size / 1e6 / best))
