// Win32 implementation of the platform layer: Winsock 2 calls (WS2_32) and
// the Win32 API directly.
// Order matters: winsock2.h before windows.h, rpc.h after it.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <rpc.h>
// clang-format on

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "platform/platform.h"
#include "platform/platform_files.h"

namespace platform {
namespace {

// Gives the program sockets, time, files, message boxes and library loading behind system-neutral
// types, turning Winsock's SOCKET and SOCKET_ERROR into SocketHandle, kInvalidSocket and -1. A
// failed socket call leaves its reason in the thread's last-error value, which GetLastErrorCode
// reads. Sockets work only between a successful StartSockets and its StopSockets. Timed waits rest
// on SocketWait: SocketWaitReadable exposes its read side, and SocketSendUnlessStopped pairs its
// write side with SocketSend. The state kept between calls is gMessageBoxHook, set by
// SetMessageBoxHook and read by ShowMessageBox.
MessageBoxHook gMessageBoxHook = nullptr;

// Takes `address` already in network byte order but `port` in host order; only the port is swapped
// here.
sockaddr_in MakeAddress(uint32_t address, uint16_t port) {
  sockaddr_in sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = address;
  return sa;
}

}  // namespace

// Winsock errors share this per-thread value on Win32, so tls.cc can read the code of a failed
// SocketSend or SocketRecv through it.
uint32_t GetLastErrorCode() { return ::GetLastError(); }
void SetLastErrorCode(uint32_t code) { ::SetLastError(code); }

int StartSockets(uint16_t version, uint16_t* granted) {
  WSADATA data;
  int rc = ::WSAStartup(version, &data);
  // The code comes back as the result because WSAGetLastError cannot be relied on when startup
  // itself failed; *granted is then left unwritten.
  if (rc != 0) return rc;
  if (granted) *granted = data.wVersion;
  return 0;
}

void StopSockets() { ::WSACleanup(); }

SocketHandle SocketCreate() {
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
  return s == INVALID_SOCKET ? kInvalidSocket : static_cast<SocketHandle>(s);
}

bool ResolveIpv4(const char* text, uint32_t* address) {
  if (text == nullptr) {
    ::WSASetLastError(WSAEINVAL);
    return false;
  }
  unsigned long numeric = ::inet_addr(text);
  if (numeric != INADDR_NONE) {
    *address = numeric;
    return true;
  }
  hostent* h = ::gethostbyname(text);
  if (h == nullptr || h->h_addr_list == nullptr || h->h_addr_list[0] == nullptr) {
    ::WSASetLastError(WSAEINVAL);
    return false;
  }
  // Takes just the first address of the host; like inet_addr's result it is in network byte order,
  // as MakeAddress expects.
  std::memcpy(address, h->h_addr_list[0], 4);
  return true;
}

int SocketBind(SocketHandle s, uint32_t address, uint16_t port) {
  sockaddr_in sa = MakeAddress(address, port);
  return ::bind(static_cast<SOCKET>(s), reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 ? 0 : -1;
}

int SocketConnect(SocketHandle s, uint32_t address, uint16_t port) {
  sockaddr_in sa = MakeAddress(address, port);
  return ::connect(static_cast<SOCKET>(s), reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 ? 0
                                                                                             : -1;
}

int SocketSend(SocketHandle s, const void* data, int length) {
  int n = ::send(static_cast<SOCKET>(s), static_cast<const char*>(data), length, 0);
  return n == SOCKET_ERROR ? -1 : n;
}

int SocketRecv(SocketHandle s, void* buffer, int size) {
  int n = ::recv(static_cast<SOCKET>(s), static_cast<char*>(buffer), size, 0);
  // A result of 0 means the peer closed its side and is passed on unchanged; ReceiveMore in tls.cc
  // tells it apart from -1.
  return n == SOCKET_ERROR ? -1 : n;
}

namespace {

// Returns 1 when the socket is ready, 0 when `waitMs` ran out and -1 when select failed.
int SocketWait(SocketHandle s, bool write, uint32_t waitMs) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(static_cast<SOCKET>(s), &set);
  timeval tv;
  tv.tv_sec = static_cast<long>(waitMs / 1000);
  // The remainder goes over in microseconds: 1500 ms becomes 1 s and 500000 us, and 250 ms becomes
  // 0 s and 250000 us.
  tv.tv_usec = static_cast<long>((waitMs % 1000) * 1000);
  // Winsock ignores select's first argument, so 0 does here.
  int rc = write ? ::select(0, nullptr, &set, nullptr, &tv) : ::select(0, &set, nullptr, nullptr, &tv);
  if (rc == SOCKET_ERROR) return -1;
  return rc > 0 ? 1 : 0;
}

}  // namespace

int SocketWaitReadable(SocketHandle s, uint32_t waitMs) { return SocketWait(s, false, waitMs); }

// A shutdown does not always end a send already blocked for room (Wine's
// does not), so the data goes out in pieces, each once the socket has room,
// and the stop switch is seen between them within one wait step.
int SocketSendUnlessStopped(SocketHandle s, const void* data, int length,
                            const std::atomic<bool>* stop) {
  constexpr int kPiece = 16 * 1024;
  constexpr uint32_t kWaitStepMs = 250;
  const char* next = static_cast<const char*>(data);
  int left = length;
  while (left > 0) {
    if (stop->load()) {
      ::WSASetLastError(kWsaEshutdown);
      return -1;
    }
    int ready = SocketWait(s, true, kWaitStepMs);
    if (ready < 0) return -1;
    // No room yet: going round again rereads the stop switch before the next wait.
    if (ready == 0) continue;
    // With 40000 bytes the pieces are at most 16384, 16384 and 7232. Progress follows `sent`, not
    // the piece size, so a partly taken piece continues where it ended.
    int sent = SocketSend(s, next, left < kPiece ? left : kPiece);
    if (sent < 0) return -1;
    next += sent;
    left -= sent;
  }
  return length;
}

int SocketClose(SocketHandle s) { return ::closesocket(static_cast<SOCKET>(s)) == 0 ? 0 : -1; }

SocketHandle SocketListenLoopback(uint16_t* port, bool ipv6, int backlog) {
  SOCKET s = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) return kInvalidSocket;
  sockaddr_storage ss;
  std::memset(&ss, 0, sizeof ss);
  int len;
  if (ipv6) {
    sockaddr_in6* sa6 = reinterpret_cast<sockaddr_in6*>(&ss);
    sa6->sin6_family = AF_INET6;
    sa6->sin6_port = htons(port ? *port : 0);
    sa6->sin6_addr.s6_addr[15] = 1;  // ::1
    len = sizeof *sa6;
  } else {
    sockaddr_in sa = MakeAddress(htonl(INADDR_LOOPBACK), port ? *port : 0);
    std::memcpy(&ss, &sa, sizeof sa);
    len = sizeof sa;
  }
  if (::bind(s, reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(s, backlog) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&ss), &len) != 0) {
    int e = ::WSAGetLastError();
    ::closesocket(s);
    ::WSASetLastError(e);
    return kInvalidSocket;
  }
  if (port) {
    *port = ipv6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port)
                 : ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
  }
  return static_cast<SocketHandle>(s);
}

uint32_t ResolveAll(const char* host, uint16_t port, bool numericOnly,
                    std::vector<SocketAddress>* addresses, std::string* reason) {
  addresses->clear();
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = numericOnly ? AI_NUMERICHOST : 0;
  char service[8];
  std::snprintf(service, sizeof service, "%u", static_cast<unsigned>(port));
  addrinfo* list = nullptr;
  int rc = host == nullptr ? WSAHOST_NOT_FOUND : ::getaddrinfo(host, service, &hints, &list);
  if (rc == 0) {
    for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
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
  if (addresses->empty()) {
    if (reason != nullptr)
      *reason = rc == 0 ? "no IPv4 or IPv6 address" : SocketErrorText(static_cast<uint32_t>(rc));
    ::WSASetLastError(WSAEINVAL);
    return kWsaEinval;
  }
  return 0;
}

std::string SocketAddressText(const SocketAddress& address) {
  if (address.length == 0) return std::string();
  char host[NI_MAXHOST] = {0};
  char service[NI_MAXSERV] = {0};
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(address.bytes), address.length, host,
                    sizeof host, service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return "?";
  return address.ipv6 ? "[" + std::string(host) + "]:" + service
                      : std::string(host) + ":" + service;
}

bool IsLoopbackAddress(const SocketAddress& address) {
  if (address.length == 0) return false;
  if (!address.ipv6) {
    return reinterpret_cast<const unsigned char*>(
               &reinterpret_cast<const sockaddr_in*>(address.bytes)->sin_addr)[0] == 127;
  }
  const unsigned char* a = reinterpret_cast<const sockaddr_in6*>(address.bytes)->sin6_addr.s6_addr;
  static const unsigned char kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  return std::memcmp(a, kLoopback, 16) == 0 || (std::memcmp(a, kMapped, 12) == 0 && a[12] == 127);
}

SocketHandle SocketCreateFor(const SocketAddress& address) {
  SOCKET s = ::socket(address.ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
  return s == INVALID_SOCKET ? kInvalidSocket : static_cast<SocketHandle>(s);
}

int SocketBindTo(SocketHandle s, const SocketAddress& address) {
  return ::bind(static_cast<SOCKET>(s), reinterpret_cast<const sockaddr*>(address.bytes),
                address.length) == 0
             ? 0
             : -1;
}

int SocketStartConnect(SocketHandle s, const SocketAddress& address) {
  u_long on = 1;
  if (::ioctlsocket(static_cast<SOCKET>(s), FIONBIO, &on) != 0) return -1;
  if (::connect(static_cast<SOCKET>(s), reinterpret_cast<const sockaddr*>(address.bytes),
                address.length) == 0)
    return 0;
  int e = ::WSAGetLastError();
  return e == WSAEWOULDBLOCK || e == WSAEINPROGRESS ? 1 : -1;
}

// select, not WSAPoll: WSAPoll misses a refused connect on some systems. A
// connect that fails shows in the exception set, one that stands in the
// write set.
int SocketWaitConnectEnded(const SocketHandle* sockets, int count, uint32_t waitMs) {
  fd_set writable, failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  for (int i = 0; i < count && i < FD_SETSIZE; ++i) {
    FD_SET(static_cast<SOCKET>(sockets[i]), &writable);
    FD_SET(static_cast<SOCKET>(sockets[i]), &failed);
  }
  timeval tv;
  tv.tv_sec = static_cast<long>(waitMs / 1000);
  tv.tv_usec = static_cast<long>((waitMs % 1000) * 1000);
  int rc = ::select(0, nullptr, &writable, &failed, &tv);
  if (rc == SOCKET_ERROR) return -2;
  for (int i = 0; i < count; ++i) {
    SOCKET s = static_cast<SOCKET>(sockets[i]);
    if (FD_ISSET(s, &writable) || FD_ISSET(s, &failed)) return i;
  }
  return -1;
}

uint32_t SocketFinishConnect(SocketHandle s) {
  int error = 0;
  int len = sizeof error;
  if (::getsockopt(static_cast<SOCKET>(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error),
                   &len) != 0)
    error = ::WSAGetLastError();
  if (error != 0) return static_cast<uint32_t>(error);
  u_long off = 0;
  if (::ioctlsocket(static_cast<SOCKET>(s), FIONBIO, &off) != 0)
    return static_cast<uint32_t>(::WSAGetLastError());
  return 0;
}

std::string SocketErrorText(uint32_t code) {
  char text[512] = {0};
  DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, 0, text, sizeof text, nullptr);
  std::string line(text, n);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ' ||
                           line.back() == '.'))
    line.pop_back();
  for (char& c : line) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  if (!line.empty()) return line;
  static const struct {
    uint32_t code;
    const char* text;
  } kTexts[] = {
      {kWsaEintr, "Interrupted"},
      {kWsaEinval, "Invalid argument"},
      {kWsaEaddrnotavail, "Cannot assign requested address"},
      {kWsaEnetunreach, "Network is unreachable"},
      {kWsaEconnreset, "Connection reset by peer"},
      {kWsaEtimedout, "Connection timed out"},
      {kWsaEconnrefused, "Connection refused"},
      {kWsaEhostunreach, "No route to host"},
      {11001, "Host not found"},
  };
  for (const auto& t : kTexts) {
    if (t.code == code) return t.text;
  }
  return "error " + std::to_string(code);
}

SocketHandle SocketAccept(SocketHandle listener) {
  SOCKET s = ::accept(static_cast<SOCKET>(listener), nullptr, nullptr);
  return s == INVALID_SOCKET ? kInvalidSocket : static_cast<SocketHandle>(s);
}

// Ends both directions but keeps the handle, which still has to go to SocketClose.
void SocketShutdown(SocketHandle s) { ::shutdown(static_cast<SOCKET>(s), 2); }

namespace {

struct Detached {
  void (*run)(void*);
  void* arg;
  HMODULE module;  // held for the thread, released as it ends
};

DWORD WINAPI DetachedMain(LPVOID p) {
  Detached job = *static_cast<Detached*>(p);
  delete static_cast<Detached*>(p);
  job.run(job.arg);
  if (job.module != nullptr) ::FreeLibraryAndExitThread(job.module, 0);
  return 0;
}

}  // namespace

bool StartDetachedThread(void (*run)(void*), void* arg) {
  HMODULE module = nullptr;
  if (!::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCSTR>(reinterpret_cast<uintptr_t>(&DetachedMain)),
                            &module))
    module = nullptr;
  Detached* job = new (std::nothrow) Detached{run, arg, module};
  HANDLE thread = job == nullptr ? nullptr : ::CreateThread(nullptr, 0, DetachedMain, job, 0, nullptr);
  if (thread == nullptr) {
    delete job;
    if (module != nullptr) ::FreeLibrary(module);
    return false;
  }
  ::CloseHandle(thread);
  return true;
}

uint32_t TickCount() { return ::GetTickCount(); }

void SleepMs(uint32_t ms) { ::Sleep(ms); }

LocalTime GetLocalTime() {
  int millisecond = 0;
  return GetLocalTimeWithMilliseconds(&millisecond);
}

LocalTime GetLocalTimeWithMilliseconds(int* millisecond) {
  SYSTEMTIME st;
  ::GetLocalTime(&st);
  *millisecond = st.wMilliseconds;
  TIME_ZONE_INFORMATION tz;
  DWORD mode = ::GetTimeZoneInformation(&tz);
  LocalTime t;
  t.year = st.wYear;
  t.month = st.wMonth;
  t.day = st.wDay;
  t.weekday = st.wDayOfWeek;
  t.hour = st.wHour;
  t.minute = st.wMinute;
  t.second = st.wSecond;
  t.biasMinutes = static_cast<int>(tz.Bias);
  if (mode == TIME_ZONE_ID_DAYLIGHT)
    t.biasMinutes += static_cast<int>(tz.DaylightBias);
  else if (mode == TIME_ZONE_ID_STANDARD)
    t.biasMinutes += static_cast<int>(tz.StandardBias);
  return t;
}

std::string NewUuidText() {
  UUID id;
  ::UuidCreate(&id);
  // 32 hex digits, 4 hyphens and the terminating null make 37.
  char text[37];
  std::snprintf(text, sizeof text, "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                static_cast<unsigned long>(id.Data1), id.Data2, id.Data3, id.Data4[0], id.Data4[1],
                id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
  return text;
}

bool GetLocalHostName(char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return false;
  return ::gethostname(buffer, size) == 0;
}

namespace {

// A path as UTF-16 for the wide-character file API. A long absolute path
// ("X:\..." of 240 characters or more, room kept for a temporary suffix)
// gets the "\\?\" prefix, which lifts the 260-character limit.
std::wstring WidePath(const std::string& path, PathCharset charset) {
  const UINT codePage = charset == PathCharset::kUtf8 ? CP_UTF8 : CP_ACP;
  std::wstring wide;
  if (path.empty()) return wide;
  int n = ::MultiByteToWideChar(codePage, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
  if (n <= 0) return wide;
  wide.resize(static_cast<size_t>(n));
  ::MultiByteToWideChar(codePage, 0, path.data(), static_cast<int>(path.size()), &wide[0], n);
  if (wide.size() >= 240 && wide.size() > 3 && wide[1] == L':' &&
      (wide[2] == L'\\' || wide[2] == L'/')) {
    for (wchar_t& c : wide) {
      if (c == L'/') c = L'\\';
    }
    wide.insert(0, L"\\\\?\\");
  }
  return wide;
}

}  // namespace

std::FILE* OpenFileForReading(const std::string& path, PathCharset charset) {
  std::wstring wide = WidePath(path, charset);
  DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    ::CloseHandle(handle);  // a device such as "con" or "nul"
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(handle);
    return nullptr;
  }
  std::FILE* file = ::_fdopen(fd, "rb");
  if (file == nullptr) ::_close(fd);
  return file;
}

bool IsDirectory(const std::string& path, PathCharset charset) {
  if (path.empty()) return false;
  DWORD attributes = ::GetFileAttributesW(WidePath(path, charset).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

char PathSeparator() { return '\\'; }
bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

std::FILE* CreateNewFile(const std::string& path, const std::string&, PathCharset charset) {
  std::wstring wide = WidePath(path, charset);
  HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(handle);
    ::DeleteFileW(wide.c_str());
    return nullptr;
  }
  std::FILE* file = ::_fdopen(fd, "wb");
  if (file == nullptr) {
    ::_close(fd);
    ::DeleteFileW(wide.c_str());
  }
  return file;
}

bool MoveFileOver(const std::string& from, const std::string& to, PathCharset charset) {
  return ::MoveFileExW(WidePath(from, charset).c_str(), WidePath(to, charset).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool RemoveFile(const std::string& path, PathCharset charset) {
  return ::DeleteFileW(WidePath(path, charset).c_str()) != 0;
}

void ShowMessageBox(const char* text, const char* title) {
  MessageBoxHook hook = gMessageBoxHook;
  if (hook) {
    hook(text, title);
    return;
  }
  ::MessageBoxA(nullptr, text, title, MB_OK);
}

void SetMessageBoxHook(MessageBoxHook hook) { gMessageBoxHook = hook; }

bool StandardInputIsTerminal() { return _isatty(_fileno(stdin)) != 0; }
bool StandardOutputIsTerminal() { return _isatty(_fileno(stdout)) != 0; }

std::string ProgramDirectory() {
  char path[MAX_PATH + 1];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // A truncated path returns the full buffer size, so that length counts as failure and gives an
  // empty string.
  if (length == 0 || length >= MAX_PATH) return "";
  std::string program(path, length);
  size_t slash = program.find_last_of("\\/");
  return slash == std::string::npos ? "" : program.substr(0, slash);
}

namespace {

// One argument in the quoting CommandLineToArgvW undoes: inside quotes,
// backslashes are literal unless they precede a quote.
std::string QuotedArgument(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, '\\');
  return quoted + "\"";
}

}  // namespace

int RunProgram(const std::string& path, const std::vector<std::string>& arguments) {
  std::string commandLine = QuotedArgument(path);
  for (const std::string& argument : arguments) commandLine += " " + QuotedArgument(argument);
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back('\0');
  std::fflush(nullptr);
  STARTUPINFOA startup;
  std::memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  std::memset(&process, 0, sizeof process);
  if (!::CreateProcessA(path.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
    return -1;
  }
  ::CloseHandle(process.hThread);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  BOOL known = ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hProcess);
  return known ? static_cast<int>(code) : -1;
}

bool ReadInteractiveLine(const char* prompt, std::string* line) {
  return ReadPromptedLine(prompt, line);
}

void* LoadLibraryFile(const char* path, std::string* error) {
  HMODULE h = ::LoadLibraryA(path);
  // *error is written only on failure; on success it keeps its old content.
  if (!h && error) {
    char text[64];
    std::snprintf(text, sizeof text, "LoadLibrary failed, error %lu",
                  static_cast<unsigned long>(::GetLastError()));
    *error = text;
  }
  return reinterpret_cast<void*>(h);
}

void* FindSymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

void FreeLibraryFile(void* library) {
  if (library) ::FreeLibrary(static_cast<HMODULE>(library));
}

int LoadResourceString(void* library, uint32_t id, char* buffer, int size) {
  // Emptied before the other checks, so a usable buffer holds a valid string even when `library`
  // is null and the result is 0.
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
  if (library == nullptr || buffer == nullptr || size <= 0) return 0;
  return ::LoadStringA(static_cast<HMODULE>(library), id, buffer, size);
}

}  // namespace platform
