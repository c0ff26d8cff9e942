"""The most a client can reach on a server: the message's wire form (dot
transparency applied beforehand, untimed) handed to the socket in one call.
Usage: raw_sender.py PORT FILE [CA]; with CA, over implicit TLS (smtps), the
server's certificate checked against CA. Prints RATE (MB/s of the message,
MAIL to the final reply, as the other senders are timed)."""
import socket
import ssl
import sys
import time

port, path = int(sys.argv[1]), sys.argv[2]
message = open(path, "rb").read()
wire = (b"." if message.startswith(b".") else b"") + message.replace(b"\n.", b"\n..")
wire += b".\r\n" if wire.endswith(b"\r\n") else b"\r\n.\r\n"
connection = socket.create_connection(("127.0.0.1", port))
if len(sys.argv) > 3:
    context = ssl.create_default_context(cafile=sys.argv[3])
    connection = context.wrap_socket(connection, server_hostname="127.0.0.1")
replies = connection.makefile("rb")


def reply():
    while True:
        line = replies.readline()
        if line[3:4] != b"-":
            return line


reply()
connection.sendall(b"EHLO bench.test\r\n")
reply()
start = time.perf_counter()
for command in (b"MAIL FROM:<sender@example.test>\r\n", b"RCPT TO:<receiver@example.test>\r\n",
                b"DATA\r\n"):
    connection.sendall(command)
    reply()
connection.sendall(wire)
if not reply().startswith(b"250"):
    sys.exit("raw_sender: the message was refused")
seconds = time.perf_counter() - start
connection.sendall(b"QUIT\r\n")
reply()
mb = len(message) / 1e6
print("raw socket: %.1f MB message in %.3f s\nRATE %.2f" % (mb, seconds, mb / seconds))
