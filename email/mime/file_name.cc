/*
 * Rewrites a name in place with a read and a write index. Each byte read stores at most one byte,
 * so write never passes read and no second buffer is needed. Device names are tested on the bytes
 * already written, so a name that becomes reserved only once characters are dropped is caught too:
 * "c*on" turns into "con", then "co".
 */
#include "email/mime/file_name.h"

#include <cstring>

namespace email {

namespace {

bool IsAllowed(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // strchr also finds the string's closing NUL, so a zero byte has to be ruled out first.
  return c != '\0' && std::strchr(" -_^$~!#%&{}@`'()", c) != nullptr;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

}  // namespace

bool IsReservedDeviceName(const char* text, size_t length) {
  static const char* const kThree[] = {"aux", "con", "nul", "prn"};
  static const char* const kFour[] = {"com1", "com2", "com3", "com4", "lpt1", "lpt2", "lpt3"};
  auto equals = [&](const char* name) {
    for (size_t i = 0; i < length; ++i) {
      if (Lower(text[i]) != name[i]) return false;
    }
    return true;
  };
  if (length == 3) {
    for (const char* name : kThree) {
      if (equals(name)) return true;
    }
  } else if (length == 4) {
    for (const char* name : kFour) {
      if (equals(name)) return true;
    }
  }
  return false;
}

void SanitizeFileName(std::string* name) {
  std::string& s = *name;
  if (s.empty()) return;
  size_t start = (s.size() >= 2 && s[1] == ':') ? 2 : 0;  // a drive prefix stays
  for (size_t i = start; i < s.size(); ++i) {
    if (s[i] == '/') s[i] = '\\';
  }
  if (start < s.size() && s[start] == '\\') start = s.rfind('\\') + 1;

  size_t write = start;
  size_t componentStart = start;
  bool dotSeen = false;
  // Ends a base name or a component: a bare device name loses its last
  // character.
  auto endName = [&]() {
    // Once dotSeen is set, the base name has been tested at its dot and the extension is left
    // alone: "a.con" stays.
    if (!dotSeen && IsReservedDeviceName(&s[componentStart], write - componentStart)) --write;
  };
  for (size_t read = start; read < s.size(); ++read) {
    unsigned char c = static_cast<unsigned char>(s[read]);
    if (c == '\\') {
      // The dots are changed ahead of read, so the next two passes copy them as letters: "a\..\b"
      // becomes "a\XX\b".
      if (s.compare(read, 4, "\\..\\") == 0) s[read + 1] = s[read + 2] = 'X';
      endName();
      s[write++] = '\\';
      componentStart = write;
      dotSeen = false;
    } else if (c == '.') {
      if (dotSeen) continue;
      endName();
      s[write++] = '.';
      dotSeen = true;
    } else if (IsAllowed(c)) {
      s[write++] = static_cast<char>(c);
    }
  }
  // The last component has no '\' after it to start this test.
  endName();
  s.resize(write);
}

}  // namespace email
