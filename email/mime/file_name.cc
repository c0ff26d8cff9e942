/*
 * Turns the display name of a received attachment into a name to save it under, or makes one up
 * from the attachment's number and content type. SavedFileName first replaces bytes one for one,
 * then deals with the empty name, then with device names and last with the length. The order
 * matters: the device check may insert a byte, which the length limit has to count. The functions
 * keep no state between calls.
 */
#include "email/mime/file_name.h"

#include <cstring>

namespace email {

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool Forbidden(unsigned char c) {
  // Bytes from 0x80 up match nothing here, so the letters of a UTF-8 name pass unchanged.
  return c < 0x20 || c == 0x7F || std::strchr("\\/:*?\"<>|", c) != nullptr;
}

// Where the UTF-8 character holding byte `at` starts.
size_t CharacterStart(const std::string& s, size_t at) {
  while (at > 0 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
  return at;
}

}  // namespace

bool IsReservedDeviceName(const char* text, size_t length) {
  static const char* const kThree[] = {"aux", "con", "nul", "prn"};
  auto equals = [&](const char* name, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      if (Lower(text[i]) != name[i]) return false;
    }
    return true;
  };
  if (length == 3) {
    for (const char* name : kThree) {
      if (equals(name, 3)) return true;
    }
  } else if (length == 4 && text[3] >= '1' && text[3] <= '9') {
    // The digit is already checked, so three letters remain: COM7 matches, COM0 and COM10 do not.
    return equals("com", 3) || equals("lpt", 3);
  }
  return false;
}

std::string ExtensionForType(const char* typeWord) {
  static const char* const kKnown[][2] = {
      {"application/pdf", "pdf"},      {"text/plain", "txt"},
      {"text/html", "html"},           {"image/jpeg", "jpg"},
      {"image/svg+xml", "svg"},        {"message/rfc822", "eml"},
      {"application/msword", "doc"},   {"application/octet-stream", "bin"},
      {"application/x-zip-compressed", "zip"},
      {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "docx"},
      {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx"},
  };
  std::string type;
  for (const char* p = typeWord ? typeWord : ""; *p; ++p) type.push_back(Lower(*p));
  // The table goes first because the subtype rule below would turn text/plain into "plain" and
  // image/jpeg into "jpeg".
  for (const auto& known : kKnown) {
    if (type == known[0]) return known[1];
  }
  size_t slash = type.find('/');
  std::string sub = slash == std::string::npos ? std::string() : type.substr(slash + 1);
  // image/x-png gives png; a bare "x-" becomes empty and ends as bin, as does a null type.
  if (sub.compare(0, 2, "x-") == 0) sub.erase(0, 2);
  bool word = !sub.empty() && sub.size() <= 8;
  for (char c : sub) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) word = false;
  }
  return word ? sub : "bin";
}

std::string SavedFileName(const std::string& name, int32_t number, const char* typeWord) {
  std::string s = name;
  for (char& c : s) {
    if (Forbidden(static_cast<unsigned char>(c))) c = '_';
  }
  for (size_t i = 0; i < s.size() && s[i] == '.'; ++i) s[i] = '_';
  // Replacing instead of removing keeps a non-empty name non-empty: "a. " becomes "a__".
  for (size_t i = s.size(); i > 0 && (s[i - 1] == '.' || s[i - 1] == ' '); --i) s[i - 1] = '_';
  if (s.empty()) return "attachment" + std::to_string(number) + "." + ExtensionForType(typeWord);

  // The base name is what comes before the last dot (the whole name when
  // there is none); Windows also drops spaces before the extension when it
  // looks for device names.
  size_t dot = s.rfind('.');
  if (dot == std::string::npos) dot = s.size();
  // The device check looks before the first dot, the extension starts at the last: con.tar.gz has
  // stem 3 and dot 7, and becomes con_.tar.gz with dot 8.
  size_t firstDot = s.find('.');
  size_t stem = firstDot == std::string::npos ? s.size() : firstDot;
  while (stem > 0 && s[stem - 1] == ' ') --stem;
  if (IsReservedDeviceName(s.data(), stem)) {
    s.insert(stem, "_");
    if (dot >= stem) ++dot;
  }

  if (s.size() > kMaxSavedNameBytes) {
    std::string extension = s.substr(dot);
    if (extension.size() > kMaxSavedNameBytes / 2) extension.clear();
    // With ".pdf" the cut falls at byte 196, or earlier if that would split a character. The name
    // is over 200 bytes here, so a kept extension starts after the cut and is not doubled.
    size_t keep = CharacterStart(s, kMaxSavedNameBytes - extension.size());
    std::string base = s.substr(0, keep);
    while (!base.empty() && (base.back() == ' ' || base.back() == '.')) base.pop_back();
    s = base + extension;
    if (extension.empty()) {
      for (size_t i = s.size(); i > 0 && (s[i - 1] == '.' || s[i - 1] == ' '); --i) s[i - 1] = '_';
    }
  }
  return s;
}

}  // namespace email
