// Win32 implementation of the platform layer: Winsock 1.1 calls and the
// Win32 API directly.
// Order matters: winsock.h before windows.h, rpc.h after it.
// clang-format off
#include <winsock.h>
#include <windows.h>
#include <rpc.h>
// clang-format on

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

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

SocketHandle SocketListenLoopback(uint16_t* port) {
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) return kInvalidSocket;
  // *port is both input and output: 0, or a null `port`, lets the system choose a free port.
  // INADDR_LOOPBACK is in host order, hence the htonl.
  sockaddr_in sa = MakeAddress(htonl(INADDR_LOOPBACK), port ? *port : 0);
  int len = sizeof sa;
  // The order is fixed: listen needs the bound socket, and getsockname then overwrites `sa` with
  // the port really in use.
  if (::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(s, 16) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
    // Saved first because closesocket may change the last error, and the caller should see why the
    // setup failed.
    int e = ::WSAGetLastError();
    ::closesocket(s);
    ::WSASetLastError(e);
    return kInvalidSocket;
  }
  if (port) *port = ntohs(sa.sin_port);
  return static_cast<SocketHandle>(s);
}

SocketHandle SocketAccept(SocketHandle listener) {
  SOCKET s = ::accept(static_cast<SOCKET>(listener), nullptr, nullptr);
  return s == INVALID_SOCKET ? kInvalidSocket : static_cast<SocketHandle>(s);
}

// Ends both directions but keeps the handle, which still has to go to SocketClose.
void SocketShutdown(SocketHandle s) { ::shutdown(static_cast<SOCKET>(s), 2); }

uint32_t TickCount() { return ::GetTickCount(); }

void SleepMs(uint32_t ms) { ::Sleep(ms); }

LocalTime GetLocalTime() {
  SYSTEMTIME st;
  ::GetLocalTime(&st);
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
  // Bias is UTC minus local time in minutes. With Bias -60 and DaylightBias -60, summer gives
  // -120; a zone without daylight saving keeps the plain Bias.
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

std::FILE* OpenFileForReading(const std::string& path) {
  DWORD attributes = ::GetFileAttributesA(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would pass
  // for a directory.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return nullptr;
  if (::GetFileType(reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file)))) !=
      FILE_TYPE_DISK) {
    std::fclose(file);  // a device such as "con" or "nul"
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  return file;
}

std::FILE* CreateNewFile(const std::string& path, const std::string&) {
  // _O_EXCL makes the call fail if the path already exists, so no existing file is overwritten;
  // _O_NOINHERIT keeps the descriptor out of child processes.
  int fd = ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                   _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  std::FILE* file = ::_fdopen(fd, "wb");
  // No stream took over the descriptor, so it is closed here, and before the delete, since Windows
  // would refuse to delete the file while it is open this way.
  if (file == nullptr) {
    ::_close(fd);
    ::DeleteFileA(path.c_str());
  }
  return file;
}

bool MoveFileOver(const std::string& from, const std::string& to) {
  // Without MOVEFILE_COPY_ALLOWED a move to another volume fails; write-through delays the return
  // until the move has reached the disk.
  return ::MoveFileExA(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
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
