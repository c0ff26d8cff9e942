// POSIX implementation of the platform layer: errno is mapped to the
// Winsock numbers so that callers see the same codes on every system.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>

#include "platform/platform.h"
#include "platform/platform_files.h"

namespace platform {
namespace {

// Carries out the platform interface with POSIX calls: sockets, threads, time, files, child
// programs and plug-in loading. A socket handle is the file descriptor itself, cast to unsigned.
// Failing socket calls go through MapErrno, and file calls through FileError, into this per-thread
// code, which GetLastErrorCode reads and which a success does not reset. A connect that can be
// waited for runs SocketStartConnect, SocketWaitConnectEnded and SocketFinishConnect in that
// order, as the first leaves the socket non-blocking and the last makes it blocking again.
thread_local uint32_t tLastError = 0;

uint32_t MapErrno(int e) {
  switch (e) {
    case EINTR: return kWsaEintr;
    case EBADF: return kWsaEnotsock;
    case EACCES: return kWsaEacces;
    case EFAULT: return kWsaEfault;
    case EINVAL: return kWsaEinval;
    case EAGAIN: return kWsaEwouldblock;
    case EINPROGRESS: return kWsaEinprogress;
    case ENOTSOCK: return kWsaEnotsock;
    case EMSGSIZE: return kWsaEmsgsize;
    case EPROTONOSUPPORT: return kWsaEprotonosupport;
    case EAFNOSUPPORT: return kWsaEafnosupport;
    case EADDRINUSE: return kWsaEaddrinuse;
    case EADDRNOTAVAIL: return kWsaEaddrnotavail;
    case ENETDOWN: return kWsaEnetdown;
    case ENETUNREACH: return kWsaEnetunreach;
    case ECONNABORTED: return kWsaEconnaborted;
    case ECONNRESET: return kWsaEconnreset;
    // A send on a connection that is already closed gives EPIPE; callers see it as a reset, the
    // same as ECONNRESET.
    case EPIPE: return kWsaEconnreset;
    case ENOBUFS: return kWsaEnobufs;
    case ENOMEM: return kWsaEnobufs;
    case EISCONN: return kWsaEisconn;
    case ENOTCONN: return kWsaEnotconn;
    case ESHUTDOWN: return kWsaEshutdown;
    case ETIMEDOUT: return kWsaEtimedout;
    case ECONNREFUSED: return kWsaEconnrefused;
    case EHOSTUNREACH: return kWsaEhostunreach;
    case EMFILE: return 10024;  // WSAEMFILE
    // An errno without a case passes through unchanged, so callers can also meet small system
    // numbers.
    default: return static_cast<uint32_t>(e);
  }
}

// Call this straight after the failing call, before anything else can change errno. The -1 lets
// callers fail in one return statement.
int FailWithErrno() {
  tLastError = MapErrno(errno);
  return -1;
}

// `address` is already in network order and is stored as it is, while `port` comes in host order
// and is swapped here.
sockaddr_in MakeAddress(uint32_t address, uint16_t port) {
  sockaddr_in sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = address;
  return sa;
}

void DefaultMessageBox(const char* text, const char* title) {
  std::fprintf(stderr, "[message box] %s: %s\n", title ? title : "", text ? text : "");
}

// Never null, since SetMessageBoxHook turns nullptr into the default; ShowMessageBox therefore
// calls it without a check.
MessageBoxHook gMessageBoxHook = DefaultMessageBox;

}  // namespace

uint32_t GetLastErrorCode() { return tLastError; }
void SetLastErrorCode(uint32_t code) { tLastError = code; }

int StartSockets(uint16_t version, uint16_t* granted) {
  // Like Winsock 2: versions from 1.0 up to 2.2 are granted as asked.
  uint8_t major = version & 0xFF, minor = version >> 8;
  if (major == 0) {
    tLastError = 10092;  // WSAVERNOTSUPPORTED
    return 10092;
  }
  // The low byte is the major number: 0x0302 asks for 2.3 and is granted 0x0202, while 0x0101
  // stays 1.1.
  if (major > 2 || (major == 2 && minor > 2)) version = 0x0202;
  if (granted) *granted = version;
  return 0;
}

// StartSockets acquires nothing on POSIX, so there is nothing to release.
void StopSockets() {}

SocketHandle SocketCreate() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    FailWithErrno();
    return kInvalidSocket;
  }
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  // The descriptor is marked close-on-exec above, so that a program started by RunProgram does not
  // inherit the connection and hold it open.
  return static_cast<SocketHandle>(fd);
}

bool ResolveIpv4(const char* text, uint32_t* address) {
  if (text == nullptr) {
    tLastError = kWsaEinval;
    return false;
  }
  uint32_t numeric = ::inet_addr(text);
  if (numeric != INADDR_NONE) {
    *address = numeric;
    return true;
  }
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  // Asking for AF_INET alone is what makes the cast of ai_addr to sockaddr_in below valid.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(text, nullptr, &hints, &list) != 0 || list == nullptr) {
    tLastError = kWsaEinval;
    return false;
  }
  *address = reinterpret_cast<sockaddr_in*>(list->ai_addr)->sin_addr.s_addr;
  ::freeaddrinfo(list);
  return true;
}

int SocketBind(SocketHandle s, uint32_t address, uint16_t port) {
  sockaddr_in sa = MakeAddress(address, port);
  if (::bind(static_cast<int>(s), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
    return FailWithErrno();
  return 0;
}

int SocketConnect(SocketHandle s, uint32_t address, uint16_t port) {
  sockaddr_in sa = MakeAddress(address, port);
  int rc;
  do {
    rc = ::connect(static_cast<int>(s), reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return FailWithErrno();
  return 0;
}

// Returns `length` or -1, never a partial count; after -1 some of the bytes may already have gone
// out.
int SocketSend(SocketHandle s, const void* data, int length) {
  // A blocking Winsock send takes the whole buffer; loop over partial writes
  // so that the same holds here.
  const char* p = static_cast<const char*>(data);
  int left = length;
  while (left > 0) {
    // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE, which by default
    // ends the whole process.
    ssize_t n = ::send(static_cast<int>(s), p, static_cast<size_t>(left), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return FailWithErrno();
    }
    p += n;
    left -= static_cast<int>(n);
  }
  return length;
}

// A shutdown from another thread ends a send blocked for room at once.
int SocketSendUnlessStopped(SocketHandle s, const void* data, int length,
                            const std::atomic<bool>* stop) {
  // The flag is read once, before sending. A stop that comes later works through SocketShutdown,
  // which makes the send fail with EPIPE, reported as 10054.
  if (stop->load()) {
    tLastError = kWsaEshutdown;
    return -1;
  }
  return SocketSend(s, data, length);
}

int SocketRecv(SocketHandle s, void* buffer, int size) {
  ssize_t n;
  do {
    n = ::recv(static_cast<int>(s), buffer, static_cast<size_t>(size), 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return FailWithErrno();
  return static_cast<int>(n);
}

int SocketWaitReadable(SocketHandle s, uint32_t waitMs) {
  pollfd p;
  p.fd = static_cast<int>(s);
  p.events = POLLIN;
  p.revents = 0;
  uint32_t start = TickCount();
  for (;;) {
    // Unsigned subtraction stays right when the tick count wraps: from 4294967290 to 10 gives 16.
    uint32_t spent = TickCount() - start;
    // After a signal only the rest is waited for: with waitMs 1000 and 300 spent, the next poll
    // gets 700.
    int timeout = spent >= waitMs ? 0 : static_cast<int>(waitMs - spent);
    int rc = ::poll(&p, 1, timeout);
    if (rc < 0) {
      if (errno == EINTR) continue;
      return FailWithErrno();
    }
    // poll reports a bad descriptor through revents and not as a failure, so it needs its own
    // check.
    if (rc > 0 && (p.revents & POLLNVAL)) {
      tLastError = kWsaEnotsock;
      return -1;
    }
    // A hang-up or socket error also counts as ready; the SocketRecv that follows then reports it.
    return rc > 0 ? 1 : 0;
  }
}

int SocketClose(SocketHandle s) {
  // Not repeated after EINTR: Linux has released the descriptor by then, and a second close could
  // hit one that another thread has just opened.
  if (::close(static_cast<int>(s)) != 0) return FailWithErrno();
  return 0;
}

uint32_t ResolveAll(const char* host, uint16_t port, bool numericOnly,
                    std::vector<SocketAddress>* addresses, std::string* reason) {
  addresses->clear();
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo would list the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  // No AI_ADDRCONFIG: it would hide ::1 on a host whose only IPv6 address
  // is the loopback one; an address of a family without a route fails its
  // connect at once and the next one is tried.
  hints.ai_flags = numericOnly ? AI_NUMERICHOST : 0;
  // Room for the longest port, "65535", and its NUL.
  char service[8];
  std::snprintf(service, sizeof service, "%u", static_cast<unsigned>(port));
  addrinfo* list = nullptr;
  int rc = host == nullptr ? EAI_NONAME : ::getaddrinfo(host, service, &hints, &list);
  if (rc == 0) {
    for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
      // Both families fit the 32 bytes (sockaddr_in takes 16, sockaddr_in6 28 on Linux); the
      // length check guards the memcpy below.
      if ((a->ai_family != AF_INET && a->ai_family != AF_INET6) ||
          a->ai_addrlen > sizeof(SocketAddress::bytes))
        continue;
      SocketAddress address;
      std::memcpy(address.bytes, a->ai_addr, a->ai_addrlen);
      address.length = static_cast<int>(a->ai_addrlen);
      address.ipv6 = a->ai_family == AF_INET6;
      addresses->push_back(address);
    }
    ::freeaddrinfo(list);
  }
  // Also reached when the look-up succeeded but no entry was usable; rc is then 0 and the fixed
  // text is the reason. errno explains only EAI_SYSTEM, other codes have their text in
  // gai_strerror.
  if (addresses->empty()) {
    if (reason != nullptr) {
      *reason = rc == 0 ? "no IPv4 or IPv6 address"
                : rc == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(rc);
    }
    tLastError = kWsaEinval;
    return kWsaEinval;
  }
  return 0;
}

std::string SocketAddressText(const SocketAddress& address) {
  // The 16 extra bytes cover the brackets, the colon and a port of up to five digits.
  char text[INET6_ADDRSTRLEN + 16] = {0};
  if (address.length == 0) return std::string();
  if (address.ipv6) {
    const sockaddr_in6* sa = reinterpret_cast<const sockaddr_in6*>(address.bytes);
    char host[INET6_ADDRSTRLEN] = {0};
    ::inet_ntop(AF_INET6, &sa->sin6_addr, host, sizeof host);
    std::snprintf(text, sizeof text, "[%s]:%u", host, static_cast<unsigned>(ntohs(sa->sin6_port)));
  } else {
    const sockaddr_in* sa = reinterpret_cast<const sockaddr_in*>(address.bytes);
    char host[INET_ADDRSTRLEN] = {0};
    ::inet_ntop(AF_INET, &sa->sin_addr, host, sizeof host);
    std::snprintf(text, sizeof text, "%s:%u", host, static_cast<unsigned>(ntohs(sa->sin_port)));
  }
  return text;
}

bool IsLoopbackAddress(const SocketAddress& address) {
  if (address.length == 0) return false;
  if (!address.ipv6) {
    // The address is in network order, so its first byte in memory is the first number of the
    // dotted form, whatever the machine's byte order.
    return reinterpret_cast<const unsigned char*>(
               &reinterpret_cast<const sockaddr_in*>(address.bytes)->sin_addr)[0] == 127;
  }
  const unsigned char* a = reinterpret_cast<const unsigned char*>(
      &reinterpret_cast<const sockaddr_in6*>(address.bytes)->sin6_addr);
  static const unsigned char kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  return std::memcmp(a, kLoopback, 16) == 0 || (std::memcmp(a, kMapped, 12) == 0 && a[12] == 127);
}

SocketHandle SocketCreateFor(const SocketAddress& address) {
  int fd = ::socket(address.ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    FailWithErrno();
    return kInvalidSocket;
  }
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return static_cast<SocketHandle>(fd);
}

int SocketBindTo(SocketHandle s, const SocketAddress& address) {
  if (::bind(static_cast<int>(s), reinterpret_cast<const sockaddr*>(address.bytes),
             static_cast<socklen_t>(address.length)) != 0)
    return FailWithErrno();
  return 0;
}

int SocketStartConnect(SocketHandle s, const SocketAddress& address) {
  int fd = static_cast<int>(s);
  int flags = ::fcntl(fd, F_GETFL, 0);
  // Non-blocking mode must be on before connect, which would otherwise wait for the peer. The
  // other status flags are kept.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return FailWithErrno();
  int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(address.bytes),
                     static_cast<socklen_t>(address.length));
  // Even when connected at once, the socket is still non-blocking; SocketFinishConnect has to run
  // in this case too.
  if (rc == 0) return 0;
  // An interrupted connect carries on in the background, so EINTR means under way just as
  // EINPROGRESS does.
  if (errno == EINPROGRESS || errno == EINTR) return 1;
  return FailWithErrno();
}

int SocketWaitConnectEnded(const SocketHandle* sockets, int count, uint32_t waitMs) {
  std::vector<pollfd> set(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    set[static_cast<size_t>(i)].fd = static_cast<int>(sockets[i]);
    // A socket turns writable when its connect succeeds; a failed one shows as POLLERR or POLLHUP,
    // which poll reports without being asked.
    set[static_cast<size_t>(i)].events = POLLOUT;
    set[static_cast<size_t>(i)].revents = 0;
  }
  int rc;
  do {
    rc = ::poll(set.data(), static_cast<nfds_t>(count), static_cast<int>(waitMs));
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) {
    FailWithErrno();
    return -2;
  }
  for (int i = 0; i < count; ++i) {
    // When several have ended, the lowest index wins. The result does not tell success from
    // failure; SocketFinishConnect does.
    if (set[static_cast<size_t>(i)].revents != 0) return i;
  }
  return -1;
}

uint32_t SocketFinishConnect(SocketHandle s) {
  int fd = static_cast<int>(s);
  int error = 0;
  socklen_t len = sizeof error;
  // SO_ERROR holds the outcome of the background connect, and reading it clears it, so a second
  // call would not see the same failure.
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
  // The number is returned only, the thread's last error is not set; the socket stays non-blocking
  // after a failure.
  if (error != 0) return MapErrno(error);
  int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return MapErrno(errno);
  return 0;
}

// Goes back from the Winsock number to an errno for strerror: 10061 becomes ECONNREFUSED and so
// "Connection refused". A number outside the table, such as 10035, gives "error 10035".
std::string SocketErrorText(uint32_t code) {
  static const struct {
    uint32_t code;
    int error;
  } kErrnos[] = {
      {kWsaEintr, EINTR},           {kWsaEacces, EACCES},
      {kWsaEinval, EINVAL},         {kWsaEafnosupport, EAFNOSUPPORT},
      {kWsaEaddrinuse, EADDRINUSE}, {kWsaEaddrnotavail, EADDRNOTAVAIL},
      {kWsaEnetdown, ENETDOWN},     {kWsaEnetunreach, ENETUNREACH},
      {kWsaEconnaborted, ECONNABORTED}, {kWsaEconnreset, ECONNRESET},
      {kWsaEnobufs, ENOBUFS},       {kWsaEisconn, EISCONN},
      {kWsaEnotconn, ENOTCONN},     {kWsaEshutdown, ESHUTDOWN},
      {kWsaEtimedout, ETIMEDOUT},   {kWsaEconnrefused, ECONNREFUSED},
      {kWsaEhostunreach, EHOSTUNREACH}, {kWsaEnotsock, ENOTSOCK},
      {10024, EMFILE},
  };
  for (const auto& e : kErrnos) {
    if (e.code == code) return std::strerror(e.error);
  }
  return "error " + std::to_string(code);
}

SocketHandle SocketListenLoopback(uint16_t* port, bool ipv6, int backlog) {
  int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    FailWithErrno();
    return kInvalidSocket;
  }
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  // SO_REUSEADDR lets a fixed port be bound again while old connections on it are still in
  // TIME_WAIT.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Large enough for either family, so that bind and getsockname below can share it.
  sockaddr_storage ss;
  std::memset(&ss, 0, sizeof ss);
  socklen_t len;
  if (ipv6) {
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    sockaddr_in6* sa6 = reinterpret_cast<sockaddr_in6*>(&ss);
    sa6->sin6_family = AF_INET6;
    sa6->sin6_port = htons(port ? *port : 0);
    sa6->sin6_addr = in6addr_loopback;
    len = sizeof *sa6;
  } else {
    sockaddr_in sa = MakeAddress(htonl(INADDR_LOOPBACK), port ? *port : 0);
    std::memcpy(&ss, &sa, sizeof sa);
    len = sizeof sa;
  }
  // getsockname has to follow bind: only then has port 0 been replaced by the port the system
  // picked.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) {
    // errno is taken before close, which could overwrite it.
    FailWithErrno();
    ::close(fd);
    return kInvalidSocket;
  }
  if (port) {
    *port = ipv6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port)
                 : ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
  }
  return static_cast<SocketHandle>(fd);
}

SocketHandle SocketAccept(SocketHandle listener) {
  int fd;
  do {
    fd = ::accept(static_cast<int>(listener), nullptr, nullptr);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    FailWithErrno();
    return kInvalidSocket;
  }
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  // On Linux an accepted socket does not inherit close-on-exec from its listener, so it is set
  // again above.
  return static_cast<SocketHandle>(fd);
}

// The descriptor stays open, so its number cannot be reused while another thread is still in a
// call on it; SocketClose must still follow.
void SocketShutdown(SocketHandle s) { ::shutdown(static_cast<int>(s), SHUT_RDWR); }

namespace {

// Carries both values through the single pointer that pthread_create passes on. It lives on the
// heap because StartDetachedThread may return before the thread reads it.
struct Detached {
  void (*run)(void*);
  void* arg;
};

void* DetachedMain(void* p) {
  // The job is copied and freed before it runs, so nothing is left behind even if run ends the
  // thread itself.
  Detached job = *static_cast<Detached*>(p);
  delete static_cast<Detached*>(p);
  job.run(job.arg);
  return nullptr;
}

}  // namespace

bool StartDetachedThread(void (*run)(void*), void* arg) {
  Detached* job = new (std::nothrow) Detached{run, arg};
  if (job == nullptr) return false;
  pthread_attr_t attributes;
  pthread_t thread;
  bool started = pthread_attr_init(&attributes) == 0;
  if (started) {
    // A detached thread gives back its resources when it ends; nobody joins it.
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    started = pthread_create(&thread, &attributes, DetachedMain, job) == 0;
    pthread_attr_destroy(&attributes);
  }
  // Once the thread has started, DetachedMain owns the job; only a failed start leaves it to be
  // freed here.
  if (!started) delete job;
  return started;
}

uint32_t TickCount() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t ms =
      static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  // Keeps the low 32 bits, so 4294967301 ms becomes 5. Compare two ticks by unsigned subtraction,
  // not by size.
  return static_cast<uint32_t>(ms);
}

void SleepMs(uint32_t ms) {
  timespec ts;
  ts.tv_sec = ms / 1000;
  ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  // nanosleep writes the time still left into ts, so a sleep cut short by a signal goes on with
  // the rest.
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

LocalTime GetLocalTime() {
  int millisecond = 0;
  return GetLocalTimeWithMilliseconds(&millisecond);
}

LocalTime GetLocalTimeWithMilliseconds(int* millisecond) {
  timespec clock;
  ::clock_gettime(CLOCK_REALTIME, &clock);
  *millisecond = static_cast<int>(clock.tv_nsec / 1000000);
  // Seconds and milliseconds come from one clock reading, so they cannot fall on different sides
  // of a second's end.
  time_t now = clock.tv_sec;
  tm local;
  ::localtime_r(&now, &local);
  LocalTime t;
  t.year = local.tm_year + 1900;
  t.month = local.tm_mon + 1;
  t.day = local.tm_mday;
  t.weekday = local.tm_wday;
  t.hour = local.tm_hour;
  t.minute = local.tm_min;
  t.second = local.tm_sec;
  // tm_gmtoff counts seconds east of UTC, the opposite sign of the bias: 3600 gives -60, and
  // -18000 gives 300.
  t.biasMinutes = static_cast<int>(-local.tm_gmtoff / 60);
  return t;
}

std::string NewUuidText() {
  // One engine per thread needs no lock; it is seeded on the thread's first call.
  static thread_local std::mt19937_64 engine{std::random_device{}()};
  unsigned char b[16];
  for (int i = 0; i < 16; i += 8) {
    uint64_t v = engine();
    std::memcpy(b + i, &v, 8);
  }
  // Only the high four bits are replaced: 0xAB becomes 0x4B. The next line sets the top two bits
  // in the same way, so 0xFF becomes 0xBF.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  // 32 hex digits, 4 hyphens and the NUL.
  char text[37];
  std::snprintf(text, sizeof text,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return text;
}

bool GetLocalHostName(char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return false;
  char name[256];
  if (::gethostname(name, sizeof name) != 0) return false;
  // POSIX does not promise a NUL when the name was cut to fit.
  name[sizeof name - 1] = '\0';
  // A name that does not fit is refused and not cut: nine characters need a size of at least 10.
  if (std::strlen(name) + 1 > static_cast<size_t>(size)) return false;
  std::strcpy(buffer, name);
  return true;
}

namespace {

// The Windows error number for a failed file operation: a missing part of
// the path is 2 for the file itself (`creating` false) or 3 for its
// folder (`creating` true); a refused one is 5.
uint32_t FileError(int error, bool creating) {
  switch (error) {
    case ENOENT: return creating ? 3 : 2;
    case ENOTDIR: return 3;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return 5;
    default: return static_cast<uint32_t>(error);
  }
}

}  // namespace

std::FILE* OpenFileForReading(const std::string& path, PathCharset) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    tLastError = FileError(errno, false);
    return nullptr;
  }
  struct stat st;
  // fopen can open a folder for reading on Linux, so the type is checked. fstat looks at the
  // opened file itself, not at whatever the path names by now.
  if (::fstat(::fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fclose(file);
    tLastError = 2;  // ERROR_FILE_NOT_FOUND: not a file
    return nullptr;
  }
  return file;
}

bool IsDirectory(const std::string& path, PathCharset) {
  struct stat st;
  // stat follows symbolic links, so a link to a folder counts as one.
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

char PathSeparator() { return '/'; }
bool IsPathSeparator(char c) { return c == '/'; }

std::FILE* CreateNewFile(const std::string& path, const std::string& modelPath, PathCharset) {
  // O_EXCL makes an existing file an error, on which WholeFileWriter::Open tries another name. The
  // umask reduces 0666.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    tLastError = FileError(errno, true);
    return nullptr;
  }
  struct stat st;
  // fchmod ignores the umask, so the new file gets exactly the model's bits: mode 0100640 masked
  // with 07777 leaves 0640.
  if (::stat(modelPath.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    ::fchmod(fd, st.st_mode & 07777);
  }
  std::FILE* file = ::fdopen(fd, "wb");
  // A successful fdopen takes over the descriptor. When it fails, the descriptor and the new empty
  // file are both still ours to remove.
  if (file == nullptr) {
    tLastError = static_cast<uint32_t>(errno);
    ::close(fd);
    ::unlink(path.c_str());
  }
  return file;
}

bool MoveFileOver(const std::string& from, const std::string& to, PathCharset) {
  // rename swaps the name in one step, so readers find either the old or the new file. It cannot
  // cross file systems, which is why the temporary file sits in the target's folder.
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  tLastError = FileError(errno, true);
  return false;
}

bool RemoveFile(const std::string& path, PathCharset) { return ::unlink(path.c_str()) == 0; }

void ShowMessageBox(const char* text, const char* title) {
  MessageBoxHook hook = gMessageBoxHook;
  hook(text, title);
}

void SetMessageBoxHook(MessageBoxHook hook) { gMessageBoxHook = hook ? hook : DefaultMessageBox; }

bool StandardInputIsTerminal() { return isatty(0) == 1; }
bool StandardOutputIsTerminal() { return isatty(1) == 1; }

std::string ProgramDirectory() {
  char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (length <= 0) return "";
  // readlink adds no NUL, so the length it returned bounds the string.
  std::string program(path, static_cast<size_t>(length));
  size_t slash = program.find_last_of('/');
  return slash == std::string::npos ? "" : program.substr(0, slash);
}

int RunProgram(const std::string& path, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  // The pointers refer to the strings of `path` and `arguments`, which outlive the call; execv
  // does not change them.
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // Output still buffered is written first, so that it appears before the child's.
  std::fflush(nullptr);
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    execv(path.c_str(), argv.data());
    // Reached only when execv failed. _exit skips the exit handlers and stream flushing that
    // belong to the parent.
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A child ended by a signal has no exit status and gives -1.
  if (!WIFEXITED(status)) return -1;
  // 127 is the child's mark for a failed execv, so a program that itself ends with 127 is reported
  // as -1 too.
  return WEXITSTATUS(status) == 127 ? -1 : WEXITSTATUS(status);
}

bool ReadInteractiveLine(const char* prompt, std::string* line) {
  using ReadlineFn = char* (*)(const char*);
  using AddHistoryFn = void (*)(const char*);
  // Static, so the library is looked for once, on the first call, and a failed attempt is not
  // repeated.
  static void* library = dlopen("libreadline.so.8", RTLD_NOW | RTLD_LOCAL);
  static ReadlineFn readline =
      library != nullptr ? reinterpret_cast<ReadlineFn>(dlsym(library, "readline")) : nullptr;
  static AddHistoryFn addHistory =
      library != nullptr ? reinterpret_cast<AddHistoryFn>(dlsym(library, "add_history"))
                         : nullptr;
  if (readline != nullptr) {
    char* text = readline(prompt);
    if (text == nullptr) return false;
    *line = text;
    // Empty lines stay out of the history. add_history keeps its own copy, so the text can be
    // freed next.
    if (addHistory != nullptr && text[0] != '\0') addHistory(text);
    std::free(text);
    return true;
  }
  return ReadPromptedLine(prompt, line);
}

void* LoadLibraryFile(const char* path, std::string* error) {
  // RTLD_NOW makes a missing function fail here and not at its first call; RTLD_LOCAL keeps one
  // plug-in's symbols from resolving another's.
  void* h = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!h && error) {
    // dlerror clears its message when read, so the result is kept in a variable and not asked for
    // twice.
    const char* e = ::dlerror();
    *error = e ? e : "cannot load library";
  }
  return h;
}

void* FindSymbol(void* library, const char* name) { return ::dlsym(library, name); }

void FreeLibraryFile(void* library) {
  if (library) ::dlclose(library);
}

// The plug-ins' calling convention; a 64-bit build (the race check, which
// loads no plug-in) has only one.
#if defined(__i386__)
#define PLATFORM_PLUGIN_CALL __attribute__((stdcall))
#else
#define PLATFORM_PLUGIN_CALL
#endif

int LoadResourceString(void* library, uint32_t id, char* buffer, int size) {
  using GetString = int32_t(PLATFORM_PLUGIN_CALL*)(uint32_t, char*, int32_t);
  // The buffer holds an empty string from the start, so the early returns with 0 leave it
  // terminated.
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
  if (library == nullptr) return 0;
  // The type must carry the plug-in's calling convention: under stdcall the called function clears
  // the stack, and a mismatch would corrupt it.
  auto get = reinterpret_cast<GetString>(::dlsym(library, "LinuxGetString"));
  if (get == nullptr) return 0;
  return get(id, buffer, size);
}

}  // namespace platform
