// The one interface between the plug-ins and the operating system.
//
// Everything that needs an OS header lives behind this file: sockets with
// Winsock 2 semantics (error numbers are the WSA ones on every system),
// the thread's last-error code, time, UUIDs, the host name, files written
// whole and the message box. platform_posix.cc and platform_win32.cc implement it.
//
// Thread safety: every function may be called from any thread; the
// last-error code is per thread.
#ifndef PLATFORM_PLATFORM_H_
#define PLATFORM_PLATFORM_H_

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace platform {

// ---- Error numbers (Winsock values, also used on Linux) ----
enum : uint32_t {
  kErrAccess = 13,           // a recipients text that does not parse
  kErrInvalidArgument = 22,  // unexpected SMTP reply
  kWsaEintr = 10004,
  kWsaEbadf = 10009,
  kWsaEacces = 10013,
  kWsaEfault = 10014,
  kWsaEinval = 10022,  // address that does not resolve
  kWsaEwouldblock = 10035,
  kWsaEinprogress = 10036,
  kWsaEnotsock = 10038,
  kWsaEmsgsize = 10040,
  kWsaEprotonosupport = 10043,  // no reply line with the expected code
  kWsaEopnotsupp = 10045,  // STARTTLS or STLS not offered or refused
  kWsaEafnosupport = 10047,
  kWsaEaddrinuse = 10048,
  kWsaEaddrnotavail = 10049,
  kWsaEnetdown = 10050,
  kWsaEnetunreach = 10051,
  kWsaEconnaborted = 10053,
  kWsaEconnreset = 10054,
  kWsaEnobufs = 10055,
  kWsaEisconn = 10056,
  kWsaEnotconn = 10057,
  kWsaEshutdown = 10058,
  kWsaEtimedout = 10060,  // reply time-out
  kWsaEconnrefused = 10061,
  kWsaEhostunreach = 10065,
  kWsaNotinitialised = 10093,
};

// The calling thread's last system error code (GetLastError on Windows).
uint32_t GetLastErrorCode();
void SetLastErrorCode(uint32_t code);

// ---- Sockets (blocking TCP) ----
using SocketHandle = uint32_t;
constexpr SocketHandle kInvalidSocket = 0xFFFFFFFFu;

// Starts the socket library asking for `version` (low byte major, high byte
// minor, as MAKEWORD). Returns 0 and the granted version, or an error code.
int StartSockets(uint16_t version, uint16_t* granted);
void StopSockets();

// A new AF_INET stream socket, or kInvalidSocket with the last error set.
SocketHandle SocketCreate();
// Resolves `text`: dotted IPv4 first, else a name look-up taking the first
// address. On failure sets 10022 and returns false. Address in network order.
bool ResolveIpv4(const char* text, uint32_t* address);
// Returns 0 on success, -1 with the last error set.
int SocketBind(SocketHandle s, uint32_t address, uint16_t port);
int SocketConnect(SocketHandle s, uint32_t address, uint16_t port);
// One send/recv call. Returns bytes, 0 (recv: peer closed), -1 on error.
int SocketSend(SocketHandle s, const void* data, int length);
int SocketRecv(SocketHandle s, void* buffer, int size);
// Readability: waits up to `waitMs` (0 = pure poll) and returns at once when
// data (or a close) is waiting. 1 ready, 0 not ready, -1 error.
int SocketWaitReadable(SocketHandle s, uint32_t waitMs);
// As SocketSend, but for a send that another thread may have to stop: once
// *stop is set and that thread has called SocketShutdown, a send waiting
// for room fails within 250 ms (10058 when it never started).
int SocketSendUnlessStopped(SocketHandle s, const void* data, int length,
                            const std::atomic<bool>* stop);
// Returns 0 on success, -1 with the last error set.
int SocketClose(SocketHandle s);

// ---- Addresses of either family, connects that can be waited for ----
// One IPv4 or IPv6 socket address (with its port) as the system lays it out.
struct SocketAddress {
  alignas(8) unsigned char bytes[32];
  int length = 0;  // 0: no address
  bool ipv6 = false;
};

// Every address of `host` for TCP on `port`, in the system's order of
// preference. `numericOnly` takes `host` only as an IPv4 (dotted) or IPv6
// literal, without a look-up. Returns 0, or 10022 when nothing was found
// (the last error is set too), with the system's reason in *reason.
uint32_t ResolveAll(const char* host, uint16_t port, bool numericOnly,
                    std::vector<SocketAddress>* addresses, std::string* reason);
// "192.0.2.1:25" or "[2001:db8::1]:25".
std::string SocketAddressText(const SocketAddress& address);
// 127.0.0.0/8, ::1 (also as ::ffff:127.x.y.z).
bool IsLoopbackAddress(const SocketAddress& address);
// A new stream socket of the address's family, or kInvalidSocket (last error set).
SocketHandle SocketCreateFor(const SocketAddress& address);
// Returns 0 on success, -1 with the last error set.
int SocketBindTo(SocketHandle s, const SocketAddress& address);
// Starts a connect on `s`, which is switched to non-blocking mode until
// SocketFinishConnect: 0 when already connected, 1 when under way, -1 on
// failure (last error set).
int SocketStartConnect(SocketHandle s, const SocketAddress& address);
// Waits up to `waitMs` for one of `count` connects under way to end
// (connected or failed). Returns its index, -1 when none ended in time,
// -2 when the wait itself failed (last error set).
int SocketWaitConnectEnded(const SocketHandle* sockets, int count, uint32_t waitMs);
// After a connect ended: 0 when it stands (the socket is blocking again),
// otherwise the reason's error number.
uint32_t SocketFinishConnect(SocketHandle s);
// The system's text for a socket error number ("Connection refused"), one
// line, without a final stop.
std::string SocketErrorText(uint32_t code);

// Server side, for the project's tests and tools: listens on 127.0.0.1
// (on ::1 when `ipv6`) with room for `backlog` waiting connections.
// `port` 0 picks a free port; the chosen port is returned through *port.
SocketHandle SocketListenLoopback(uint16_t* port, bool ipv6 = false, int backlog = 16);
SocketHandle SocketAccept(SocketHandle listener);
// Shuts down both directions (wakes a blocked recv/accept in another thread).
void SocketShutdown(SocketHandle s);

// ---- Threads ----
// Runs run(arg) on a new thread that nobody waits for (a name look-up given
// up on). On Windows the thread keeps the module that holds this code
// loaded until it ends, so that a plug-in unloaded meanwhile is unmapped
// only afterwards. False (nothing started) when no thread can be had.
bool StartDetachedThread(void (*run)(void*), void* arg);

// ---- Time ----
// Milliseconds since an arbitrary start, wrapping at 2^32.
uint32_t TickCount();
void SleepMs(uint32_t ms);

struct LocalTime {
  int year;     // e.g. 2026
  int month;    // 1..12
  int day;      // 1..31
  int weekday;  // 0 = Sunday
  int hour, minute, second;
  // Minutes to add to local time to get UTC (Windows bias convention:
  // standard bias plus daylight bias when daylight time is in force).
  // Central Europe in winter: -60; New York in winter: 300.
  int biasMinutes;
};
LocalTime GetLocalTime();
// The same with the milliseconds of the second (0..999) in `*millisecond`.
LocalTime GetLocalTimeWithMilliseconds(int* millisecond);
// English three-letter names: weekday 0..6 from "Sun", month 1..12 from "Jan".
const char* EnglishDayName(int weekday);
const char* EnglishMonthName(int month);

// ---- Identity ----
// A new random UUID, 36 lower-case characters in 8-4-4-4-12 groups.
std::string NewUuidText();
// The local host name into `buffer` (NUL-terminated). False when the system
// cannot report it (the buffer is then left unchanged).
bool GetLocalHostName(char* buffer, int size);

// ---- Files ----
// Paths are texts in the system code page, as applications pass them, or in
// UTF-8 (names taken from received mail, which may hold letters the code
// page lacks). On Windows either is converted to UTF-16 and the files are
// opened through the wide-character API; on POSIX both are the bytes of the
// path. A failed open, create or move leaves a Windows error number as the
// last error on every system: 2 no such file, 3 no such folder (a folder of
// the path is missing or is a file), 5 access denied (also: the target is a
// folder).
enum class PathCharset { kSystem, kUtf8 };

// Opens an existing regular file for binary reading. nullptr for a missing
// file, a directory or anything else that cannot be read as a file.
std::FILE* OpenFileForReading(const std::string& path,
                              PathCharset charset = PathCharset::kSystem);
// True when `path` names an existing folder.
bool IsDirectory(const std::string& path, PathCharset charset = PathCharset::kSystem);
// The path separator of the system ('\\' on Windows, '/' on POSIX), and
// whether `c` ends a folder name in a path ('\\' and '/' on Windows).
char PathSeparator();
bool IsPathSeparator(char c);

// A file written whole: the bytes go to a new temporary file in the
// target's folder, which replaces the target (MoveFileEx with replace on
// Windows, rename on POSIX, where it also takes over the target's
// permission bits) only when Commit finds every write done. Until then the
// target keeps its old content, so a failed or abandoned save never leaves
// a half-written file where a good one stood, and a save may read the
// target while it writes (a message saved onto one of its attachments).
//
// Thread safety: one thread at a time per object.
class WholeFileWriter {
 public:
  WholeFileWriter() = default;
  // Removes the temporary file when Commit did not run or failed.
  ~WholeFileWriter();
  WholeFileWriter(const WholeFileWriter&) = delete;
  WholeFileWriter& operator=(const WholeFileWriter&) = delete;

  // Creates the temporary file for `path`; false (last error set: 3 when
  // the folder does not exist, 5 when it cannot be written) when it cannot
  // be created.
  bool Open(const std::string& path, PathCharset charset = PathCharset::kSystem);
  // The temporary file, open for binary writing. REQUIRES: Open succeeded.
  std::FILE* file() const { return file_; }
  // Writes `n` bytes; false (and Commit will fail) when not all were written.
  bool Write(const void* data, size_t n);
  // Marks the save as failed, so that Commit keeps the target as it was.
  void Abandon() { failed_ = true; }
  // Closes the temporary file and moves it over the target. False, with the
  // target untouched and the temporary file removed, when a write or the
  // close failed, the save was abandoned, or the move failed.
  bool Commit();

 private:
  void Discard();

  std::string target_;
  std::string temp_;
  PathCharset charset_ = PathCharset::kSystem;
  std::FILE* file_ = nullptr;
  bool failed_ = false;
};

// ---- Message box ----
// Shows a modal message box with one OK button (MessageBoxA on Windows).
// On Linux it calls the hook set below, which prints to standard error by
// default; our host installs its own hook to observe it.
using MessageBoxHook = void (*)(const char* text, const char* title);
void ShowMessageBox(const char* text, const char* title);
void SetMessageBoxHook(MessageBoxHook hook);  // nullptr restores the default

// ---- Dynamic libraries (for our host only) ----
void* LoadLibraryFile(const char* path, std::string* error);
void* FindSymbol(void* library, const char* name);
void FreeLibraryFile(void* library);
// True when standard input / standard output is an interactive terminal
// (a console on Windows), not a file or a pipe.
bool StandardInputIsTerminal();
bool StandardOutputIsTerminal();
// The folder of the running program, without a final separator ("" when
// the system cannot tell).
std::string ProgramDirectory();
// Runs the program at `path` with `arguments`, sharing this program's
// standard input, output and error, and waits for it: its exit status, or
// -1 when it could not be started.
int RunProgram(const std::string& path, const std::vector<std::string>& arguments);
// Shows `prompt` and reads one line from standard input for interactive
// use, with line editing and history where the system offers them (Linux:
// GNU readline when libreadline.so.8 is installed, loaded at run time;
// Windows: the console's own editing). False at the end of input.
bool ReadInteractiveLine(const char* prompt, std::string* line);
// The same without line editing (the fallback of ReadInteractiveLine).
bool ReadPromptedLine(const char* prompt, std::string* line);
// String resource `id` of a loaded plug-in into `buffer` (at most size-1
// characters and a NUL), as LoadStringA does; on Linux through the
// plug-in's LinuxGetString export. Returns the characters copied, 0 when
// the plug-in has no such string.
int LoadResourceString(void* library, uint32_t id, char* buffer, int size);

}  // namespace platform

#endif  // PLATFORM_PLATFORM_H_
