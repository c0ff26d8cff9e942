/* An SMTP server on loopback that accepts every message and throws it
 * away as fast as the bytes arrive: it only looks for the end of the data
 * (CR LF . CR LF) with memmem over large reads, so that the clients sending
 * to it, not the server, set the pace.
 *
 *   discard_server PORTFILE   listens on a free loopback port, writes it to
 *                             PORTFILE, then serves one connection after the
 *                             other until it is killed.
 *
 * Replies: 220 greeting, 250 to EHLO (8BITMIME) and to every other command,
 * 354 to DATA and 250 at its end, 221 to QUIT. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

enum { kBufferSize = 1 << 20, kKeep = 4 };

static char buffer[kBufferSize];
static size_t start, end; /* the unread bytes are buffer[start, end) */

static int Say(int fd, const char* text) {
  return send(fd, text, strlen(text), MSG_NOSIGNAL) == (ssize_t)strlen(text);
}

/* Moves the unread bytes (and `keep` bytes before them) to the front and
 * receives more after them; 0 when the peer is gone. */
static int Receive(int fd, size_t keep) {
  size_t from = start - keep;
  memmove(buffer, buffer + from, end - from);
  end -= from;
  start = keep;
  ssize_t n = recv(fd, buffer + end, kBufferSize - end, 0);
  if (n <= 0) return 0;
  end += (size_t)n;
  return 1;
}

/* The next command line, NUL-terminated in place; NULL when the peer is gone. */
static char* Line(int fd) {
  for (;;) {
    char* lf = memchr(buffer + start, '\n', end - start);
    if (lf != NULL) {
      char* line = buffer + start;
      *lf = '\0';
      start = (size_t)(lf - buffer) + 1;
      return line;
    }
    if (end - start == kBufferSize || !Receive(fd, 0)) return NULL;
  }
}

/* Skips the data up to and including CR LF . CR LF; the CR LF ending the
 * DATA line counts as the marker's first. 0 when the peer is gone. */
static int SkipData(int fd) {
  static const char kMarker[] = "\r\n.\r\n";
  /* The DATA line's CR LF sits just before `start` (the line was cut at LF). */
  size_t keep = 2;
  buffer[start - 2] = '\r';
  buffer[start - 1] = '\n';
  for (;;) {
    char* found = memmem(buffer + start - keep, end - start + keep, kMarker, 5);
    if (found != NULL) {
      start = (size_t)(found - buffer) + 5;
      return 1;
    }
    keep = end - start + keep < kKeep ? end - start + keep : kKeep;
    start = end;
    if (!Receive(fd, keep)) return 0;
  }
}

static void Serve(int fd) {
  start = end = 2; /* room for the CR LF that SkipData may write in front */
  if (!Say(fd, "220 discard ESMTP\r\n")) return;
  char* line;
  while ((line = Line(fd)) != NULL) {
    int ok;
    if (strncasecmp(line, "EHLO", 4) == 0) {
      ok = Say(fd, "250-discard\r\n250 8BITMIME\r\n");
    } else if (strncasecmp(line, "DATA", 4) == 0) {
      ok = Say(fd, "354 End data with <CR><LF>.<CR><LF>\r\n") && SkipData(fd) &&
           Say(fd, "250 2.0.0 Ok: discarded\r\n");
    } else if (strncasecmp(line, "QUIT", 4) == 0) {
      Say(fd, "221 2.0.0 Bye\r\n");
      return;
    } else {
      ok = Say(fd, "250 2.0.0 Ok\r\n");
    }
    if (!ok) return;
  }
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: discard_server PORTFILE\n");
    return 2;
  }
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in address;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || bind(listener, (struct sockaddr*)&address, sizeof address) != 0 ||
      listen(listener, 16) != 0 ||
      getsockname(listener, (struct sockaddr*)&address, &length) != 0) {
    perror("discard_server");
    return 1;
  }
  FILE* portFile = fopen(argv[1], "w");
  if (portFile == NULL) {
    perror(argv[1]);
    return 1;
  }
  fprintf(portFile, "%d\n", ntohs(address.sin_port));
  fclose(portFile);
  for (;;) {
    int fd = accept(listener, NULL, NULL);
    if (fd < 0) continue;
    Serve(fd);
    close(fd);
  }
}
