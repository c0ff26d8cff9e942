// The parts of the charset support that need no operating system.
#include <cctype>
#include <string>
#include <string_view>

#include "platform/charset.h"
#include "platform/charset_internal.h"

namespace platform {
namespace charset_internal {

// Supplies the charset name matching and UTF-8 checking that the rest of the charset support
// builds on. Canonical reduces a name to one spelling, and SameCharset compares two such results,
// so neither checks that the system knows the charset. Utf8SequenceLength is the single judge of
// well-formed input: IsValidUtf8 stops at its first 0, while SanitizeUtf8 replaces the byte and
// carries on.
std::string Canonical(std::string_view name) {
  std::string lower;
  for (char c : name) {
    if (c == ' ' || c == '\t' || c == '"') continue;
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  // Common aliases onto one spelling each.
  if (lower == "utf8") return "utf-8";
  if (lower == "ascii" || lower == "us-ascii" || lower == "ansi_x3.4-1968") return "us-ascii";
  if (lower == "latin1" || lower == "latin-1" || lower == "iso8859-1" || lower == "iso_8859-1" ||
      lower == "l1")
    return "iso-8859-1";
  if (lower.compare(0, 8, "iso8859-") == 0) return "iso-8859-" + lower.substr(8);
  if (lower.compare(0, 9, "iso_8859-") == 0) return "iso-8859-" + lower.substr(9);
  // Handles names with no separator, "iso885915" becoming "iso-8859-15". It must follow the
  // "iso8859-" test, or "iso8859-15" would come out with two hyphens.
  if (lower.compare(0, 7, "iso8859") == 0 && lower.size() > 7) return "iso-8859-" + lower.substr(7);
  // The length test comes before the indexing. "cp1252" becomes "windows-1252", while "cp866"
  // falls through unchanged.
  if (lower.compare(0, 2, "cp") == 0 && lower.size() == 6 && lower[2] == '1' && lower[3] == '2' &&
      lower[4] == '5')
    return "windows-" + lower.substr(2);
  if (lower.compare(0, 8, "windows_") == 0) return "windows-" + lower.substr(8);
  if (lower == "koi8r") return "koi8-r";
  if (lower == "koi8u") return "koi8-u";
  if (lower == "sjis" || lower == "shift-jis" || lower == "ms_kanji") return "shift_jis";
  return lower;
}

void AppendReplacementUtf8(std::string* out) { out->append("\xEF\xBF\xBD"); }

std::string SanitizeUtf8(std::string_view text, bool* lossy) {
  std::string out;
  out.reserve(text.size());
  bool replaced = false;
  for (size_t i = 0; i < text.size();) {
    size_t n = platform::Utf8SequenceLength(text, i);
    if (n == 0) {
      AppendReplacementUtf8(&out);
      replaced = true;
      // Advances one byte, so a valid character right after a broken sequence survives: E2 82 41
      // gives two U+FFFD and then "A".
      ++i;
    } else {
      out.append(text.data() + i, n);
      i += n;
    }
  }
  if (lossy != nullptr) *lossy = replaced;
  return out;
}

}  // namespace charset_internal

size_t Utf8SequenceLength(std::string_view text, size_t i) {
  const unsigned char c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) return 1;
  size_t n;
  uint32_t min;
  uint32_t value;
  // Lead bytes C0 and C1 could only start overlong forms, and those above F4 only values past the
  // Unicode range, so they are refused here.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2, min = 0x80, value = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, min = 0x800, value = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, min = 0x10000, value = c & 0x07;
  } else {
    return 0;
  }
  if (i + n > text.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    const unsigned char d = static_cast<unsigned char>(text[i + k]);
    if ((d & 0xC0) != 0x80) return 0;
    value = (value << 6) | (d & 0x3F);
  }
  // Catches what the lead byte alone cannot: E0 80 80 decodes to 0, below min 0x800, and ED A0 80
  // to the surrogate 0xD800. E2 82 AC gives 0x20AC and passes with length 3.
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return n;
}

bool IsValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    size_t n = Utf8SequenceLength(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

bool SameCharset(std::string_view a, std::string_view b) {
  return charset_internal::Canonical(a) == charset_internal::Canonical(b);
}

std::string SystemToUtf8(std::string_view text) {
  std::string out;
  // When the system charset cannot be converted, the bytes are returned unchanged instead of being
  // lost, so the result may then not be UTF-8.
  if (!ConvertCharset(text, SystemCharsetName(), "utf-8", &out)) out.assign(text);
  return out;
}

std::string Utf8ToSystem(std::string_view text, bool* lossy) {
  std::string out;
  if (!ConvertCharset(text, "utf-8", SystemCharsetName(), &out, lossy)) out.assign(text);
  return out;
}

}  // namespace platform
