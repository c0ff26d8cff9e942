"""The most a client can reach on a POP3 server: RETR 1 read by a socket
into one buffer until the reply's terminator, nothing else done (no
unstuffing, no store). Usage: raw_reader.py PORT USER PASSWORD [CA]; with
CA, over implicit TLS (pop3s), the server's certificate checked against CA.
Prints RATE (MB/s of the reply, RETR to its last byte, as ours is timed)."""
import socket
import ssl
import sys
import time

port, user, password = int(sys.argv[1]), sys.argv[2], sys.argv[3]
connection = socket.create_connection(("127.0.0.1", port))
if len(sys.argv) > 4:
    context = ssl.create_default_context(cafile=sys.argv[4])
    connection = context.wrap_socket(connection, server_hostname="127.0.0.1")
replies = connection.makefile("rb", buffering=0)
replies.readline()
for command in ("USER " + user, "PASS " + password):
    connection.sendall(command.encode() + b"\r\n")
    if not replies.readline().startswith(b"+OK"):
        sys.exit("raw_reader: the login was refused")
held = bytearray(64 << 20)
view = memoryview(held)
size = 0
start = time.perf_counter()
connection.sendall(b"RETR 1\r\n")
while held[max(0, size - 5):size] != b"\r\n.\r\n":
    got = connection.recv_into(view[size:])
    if got == 0:
        sys.exit("raw_reader: the server closed the connection")
    size += got
seconds = time.perf_counter() - start
connection.sendall(b"QUIT\r\n")
connection.close()
print("raw socket: RETR of %.1f MB in %.3f s\nRATE %.1f" % (size / 1e6, seconds, size / 1e6 / seconds))
