// The parts of the platform layer that are the same on every system.
#include "platform/platform.h"

#include <cstdio>

#include "platform/platform_files.h"

namespace platform {

// Holds the system-independent parts: English date names, plain line input and the whole-file
// save. A save runs Open, Write and Commit in that order, with failed_ remembering any write error
// until Commit decides between moving the temporary file and discarding it. Out-of-range days and
// months give an empty string.
const char* EnglishDayName(int weekday) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  return (weekday >= 0 && weekday < 7) ? kDays[weekday] : "";
}

const char* EnglishMonthName(int month) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return (month >= 1 && month <= 12) ? kMonths[month - 1] : "";
}

bool ReadPromptedLine(const char* prompt, std::string* line) {
  std::fputs(prompt, stdout);
  std::fflush(stdout);
  line->clear();
  int c;
  while ((c = std::fgetc(stdin)) != EOF && c != '\n') *line += static_cast<char>(c);
  // A last line that ends without a newline still counts; false means the input ended before any
  // character.
  return c != EOF || !line->empty();
}

WholeFileWriter::~WholeFileWriter() { Discard(); }

bool WholeFileWriter::Open(const std::string& path, PathCharset charset) {
  Discard();
  failed_ = false;
  charset_ = charset;
  if (path.empty()) return false;
  // "<target>.~<8 hex digits>.tmp": in the target's folder, never an
  // existing file (a clash with a left-over one takes the next name).
  for (int attempt = 0; attempt < 8 && file_ == nullptr; ++attempt) {
    std::string temp = path + ".~" + NewUuidText().substr(0, 8) + ".tmp";
    file_ = CreateNewFile(temp, path, charset);
    if (file_ != nullptr) temp_ = temp;
  }
  if (file_ == nullptr) return false;
  target_ = path;
  return true;
}

bool WholeFileWriter::Write(const void* data, size_t n) {
  if (n == 0) return true;
  if (file_ == nullptr || std::fwrite(data, 1, n, file_) != n) failed_ = true;
  return !failed_;
}

bool WholeFileWriter::Commit() {
  if (file_ == nullptr) return false;
  if (std::ferror(file_)) failed_ = true;
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  if (failed_ || !MoveFileOver(temp_, target_, charset_)) {
    failed_ = true;
    // The clean-up in Discard may change the last error, so the code of the failure is kept across
    // it.
    uint32_t error = GetLastErrorCode();
    Discard();
    SetLastErrorCode(error);
    return false;
  }
  // The temporary name now belongs to no file of ours; clearing it keeps the destructor from
  // removing anything.
  temp_.clear();
  return true;
}

void WholeFileWriter::Discard() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  if (!temp_.empty()) RemoveFile(temp_, charset_);
  temp_.clear();
}

}  // namespace platform
