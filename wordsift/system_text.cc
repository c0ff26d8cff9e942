/*
 * Classes characters for word finding and carries texts between the system code page and UTF-8.
 * For a charset other than UTF-8, a probe converts the bytes above 127 one by one to learn what
 * each stands for; class tables and the list of showable characters are both built from its
 * result. The system's own tables are built on first use and then shared by the conversions and
 * the showable test, so a later change of the system charset goes unnoticed.
 */
#include "wordsift/system_text.h"

#include <algorithm>
#include <vector>

#include "platform/charset.h"
#include "wordsift/unicode.h"

namespace wordsift {

namespace {

// More bytes above 127 than this without a character of their own: a
// charset of several bytes a character.
constexpr int kMostUndefinedBytes = 32;

TextCharset::Class ClassOf(uint32_t cp) {
  if (cp == unicode::kRightSingleQuote) return TextCharset::kApostrophe;
  if (unicode::IsWordLetter(cp) || unicode::IsDigit(cp)) return TextCharset::kLetter;
  return TextCharset::kBreak;
}

inline bool IsAsciiLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The characters of bytes 128..255 of a single-byte charset (0: none).
struct HighBytes {
  uint32_t cp[128] = {};
  bool singleByte = false;
};

HighBytes ReadHighBytes(const std::string& name) {
  HighBytes h;
  int undefined = 0;
  for (int b = 128; b < 256; ++b) {
    std::string out;
    bool lossy = false;
    const char byte = static_cast<char>(b);
    if (!platform::ConvertCharset(std::string_view(&byte, 1), name, "utf-8", &out, &lossy)) {
      // One failed conversion ends the probe with singleByte still false. Entries of cp filled
      // before that must not be relied on, so the flag decides whether they count.
      return h;
    }
    size_t i = 0;
    const uint32_t cp = out.empty() ? 0 : unicode::Decode(out, &i);
    // A byte counts as undefined unless it alone yields exactly one character without loss.
    if (lossy || out.empty() || i != out.size() || cp == unicode::kReplacement) {
      ++undefined;
      continue;
    }
    h.cp[b - 128] = cp;
  }
  // With 32 undefined bytes the charset still passes as single-byte, with 33 it does not.
  h.singleByte = undefined <= kMostUndefinedBytes;
  return h;
}

struct SystemTables {
  bool utf8 = false;
  bool singleByte = false;
  std::vector<uint32_t> showable;  // sorted: the characters above 127 it has
  TextCharset charset = TextCharset::Utf8();
};

const SystemTables& System() {
  static const SystemTables tables = [] {
    SystemTables t;
    const std::string name = platform::SystemCharsetName();
    t.utf8 = platform::SameCharset(name, "utf-8");
    if (t.utf8) return t;
    t.charset = TextCharset::Named(name);
    const HighBytes h = ReadHighBytes(name);
    t.singleByte = h.singleByte;
    for (uint32_t cp : h.cp) {
      // Drops the zeros of undefined bytes; ASCII results are not needed, since the search skips
      // characters below 128.
      if (cp >= 0x80) t.showable.push_back(cp);
    }
    std::sort(t.showable.begin(), t.showable.end());
    return t;
  }();
  return tables;
}

}  // namespace

const TextCharset& TextCharset::Utf8() {
  static const TextCharset utf8 = [] {
    TextCharset c;
    c.utf8_ = true;
    return c;
  }();
  return utf8;
}

// The qualifier matters: a bare System() here would name this member and call itself without end.
const TextCharset& TextCharset::System() { return wordsift::System().charset; }

TextCharset TextCharset::Named(const std::string& name) {
  if (platform::SameCharset(name, "utf-8")) return Utf8();
  TextCharset c;
  const HighBytes h = ReadHighBytes(name);
  for (int k = 0; k < 128; ++k) c.high_[k] = h.singleByte ? ClassOf(h.cp[k]) : kLetter;
  return c;
}

TextCharset::Class TextCharset::At(std::string_view text, size_t position, size_t* length) const {
  const unsigned char c = static_cast<unsigned char>(text[position]);
  *length = 1;
  if (c < 0x80) return IsAsciiLetterOrDigit(static_cast<char>(c)) ? kLetter : kBreak;
  if (!utf8_) return static_cast<Class>(high_[c - 128]);
  size_t i = position;
  const uint32_t cp = unicode::Decode(text, &i);
  *length = i - position;
  return ClassOf(cp);
}

TextCharset::Class TextCharset::Before(std::string_view text, size_t position) const {
  if (position == 0) return kBreak;
  size_t start = position - 1;
  if (utf8_) {
    // Back over at most three continuation bytes to the character's start.
    while (start > 0 && position - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
  }
  size_t length;
  const Class c = At(text, start, &length);
  // The character found must end exactly at `position`. For the bytes C3 A9, position 2 steps back
  // to 0 and finds length 2, a match; position 1 also starts at 0, but 0 + 2 is not 1, so the
  // answer is kBreak.
  return start + length == position ? c : kBreak;
}

std::string_view SystemToWords(std::string_view text, std::string* room) {
  if (unicode::IsAscii(text)) return text;
  if (System().utf8 && platform::IsValidUtf8(text)) return text;
  *room = platform::SystemToUtf8(text);
  // The view points into *room, so the caller must keep that string alive and unchanged while
  // using it.
  return *room;
}

std::string WordsToSystem(std::string_view words, bool* lossy) {
  if (lossy != nullptr) *lossy = false;
  if (unicode::IsAscii(words) || System().utf8) return std::string(words);
  return platform::Utf8ToSystem(words, lossy);
}

bool ShowableInSystem(std::string_view words) {
  if (unicode::IsAscii(words)) return true;
  const SystemTables& t = System();
  if (t.utf8) return true;
  if (t.singleByte) {
    for (size_t i = 0; i < words.size();) {
      const uint32_t cp = unicode::Decode(words, &i);
      if (cp >= 0x80 && !std::binary_search(t.showable.begin(), t.showable.end(), cp)) {
        return false;
      }
    }
    return true;
  }
  // Without a one-byte table, only a trial conversion of the whole text can tell.
  bool lossy = false;
  WordsToSystem(words, &lossy);
  return !lossy;
}

}  // namespace wordsift
