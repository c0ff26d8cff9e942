// The failure log of a plug-in: one process-wide append-only text file.
// Both plug-ins compile this in, each its own copy with its own switch,
// path and lock; with the default path both write the same file.
//
// Every write opens the file for appending in binary mode, writes the text
// and closes it again, all under one plug-in-wide lock, so that texts from
// different threads never interleave and a new path takes effect with the
// next write. Each text ends its line: a line end ("\n") is added to one
// that has none, and every line starts with the local time it was written,
// "YYYY-MM-DD HH:MM:SS.mmm " (the text after it is as given). An empty text
// writes nothing. A file that cannot be opened loses the text silently.
// Writing never changes the thread's last-error code.
//
// Thread safety: every member may be called from any thread.
#ifndef COMMON_DEBUG_LOG_H_
#define COMMON_DEBUG_LOG_H_

#include <string>

namespace common {

class DebugLog {
 public:
  static constexpr size_t kMaxPathLength = 255;
  static constexpr const char* kDefaultPath = "c:\\MailDgb.txt";

  // Appends `text` character for character ('%' is ordinary), as lines.
  static void Write(const char* text);
  // The same for callers that must not throw (the exception barrier): a
  // text that cannot be written is lost.
  static void WriteSafely(const char* text) noexcept;
  static void Write(const std::string& text) { Write(text.c_str()); }
  // Appends `format` (printf rules) filled with its arguments.
  static void Format(const char* format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 1, 2)))
#endif
      ;
  // Appends `format` with its one %d filled by the thread's last-error code.
  static void WriteWithLastError(const char* format);

  // The set-debug action: nonzero switches the log on.
  static void SetEnabled(int enabled);
  static int enabled();
  // The set-debug-output-file action: keeps the first 255 characters.
  static void SetPath(const char* path);
  static std::string path();
};

}  // namespace common

#endif  // COMMON_DEBUG_LOG_H_
