// The parts of the platform layer that are the same on every system.
#include "platform/platform.h"

#include <cstdio>

namespace platform {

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
  return c != EOF || !line->empty();
}

}  // namespace platform
