"""The most a client can reach on an IMAP server: UID FETCH 1 (BODY.PEEK[])
read by a TLS socket into one buffer until the tagged reply, nothing else
done (no parsing, no store). Usage: raw_reader.py PORT USER PASSWORD CA
(implicit TLS, the server's certificate checked against CA). Prints RATE
(MB/s of the reply, the command to its last byte, as ours is timed)."""
import socket
import ssl
import sys
import time

port, user, password, ca = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
context = ssl.create_default_context(cafile=ca)
connection = context.wrap_socket(socket.create_connection(("127.0.0.1", port)),
                                 server_hostname="127.0.0.1")
replies = connection.makefile("rb", buffering=0)


def command(tag, text):
    connection.sendall(tag + b" " + text + b"\r\n")
    while True:
        line = replies.readline()
        if not line:
            sys.exit("raw_reader: the server closed the connection")
        if line.startswith(tag + b" "):
            if not line.startswith(tag + b" OK"):
                sys.exit("raw_reader: %r" % line)
            return


replies.readline()  # the greeting
command(b"a1", b'LOGIN "%s" "%s"' % (user.encode(), password.encode()))
command(b"a2", b"SELECT INBOX")
held = bytearray(64 << 20)
view = memoryview(held)
size = 0
end = b"\r\na3 OK"
start = time.perf_counter()
connection.sendall(b"a3 UID FETCH 1 (BODY.PEEK[])\r\n")
while True:
    got = connection.recv_into(view[size:])
    if got == 0:
        sys.exit("raw_reader: the server closed the connection")
    size += got
    if held.find(end, max(0, size - 4096), size) >= 0 and held[size - 2:size] == b"\r\n":
        break
seconds = time.perf_counter() - start
connection.sendall(b"a4 LOGOUT\r\n")
connection.close()
print("raw TLS socket: UID FETCH of %.1f MB in %.3f s\nRATE %.1f" % (size / 1e6, seconds,
                                                                    size / 1e6 / seconds))
