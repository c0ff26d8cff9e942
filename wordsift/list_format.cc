#include "wordsift/list_format.h"

#include <cctype>

#include "platform/charset.h"
#include "wordsift/unicode.h"

namespace wordsift {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The end of the first line: its CR, LF or NUL, or n.
size_t FirstLineEnd(const char* text, size_t n) {
  size_t i = 0;
  while (i < n && text[i] != '\n' && text[i] != '\r' && text[i] != '\0') ++i;
  return i;
}

// Past the line break at `at` (CR LF, CR or LF), if there is one.
size_t PastLineBreak(const char* text, size_t n, size_t at) {
  if (at < n && text[at] == '\r') ++at;
  if (at < n && text[at] == '\n') ++at;
  return at;
}

// A charset the platform converts that keeps ASCII as it is (not UTF-16
// or EBCDIC): a list's words are cut by their ASCII bytes.
bool AsciiCompatible(const std::string& charset) {
  if (!platform::KnownCharset(charset)) return false;
  static const std::string_view kProbe = "#!wordsift az AZ 09 '-\n";
  std::string out;
  bool lossy = false;
  return platform::ConvertCharset(kProbe, charset, "utf-8", &out, &lossy) && !lossy &&
         out == kProbe;
}

}  // namespace

// A code point from U+0300 on is the first that a composition can change
// (each such code point's lead byte is 0xCC or above).
bool NeedsComposition(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0xCC) return true;
  }
  return false;
}

std::vector<std::pair<std::string, std::string>> ParseListDirective(std::string_view line,
                                                                    bool* isDirective) {
  std::vector<std::pair<std::string, std::string>> keys;
  *isDirective = line.substr(0, kListDirective.size()) == kListDirective &&
                 (line.size() == kListDirective.size() || IsSpace(line[kListDirective.size()]));
  if (!*isDirective) return keys;
  size_t i = kListDirective.size();
  while (i < line.size()) {
    while (i < line.size() && IsSpace(line[i])) ++i;
    const size_t start = i;
    while (i < line.size() && !IsSpace(line[i])) ++i;
    const std::string_view pair = line.substr(start, i - start);
    const size_t equals = pair.find('=');
    if (pair.empty() || equals == std::string_view::npos || equals == 0) continue;
    keys.emplace_back(Lower(pair.substr(0, equals)), std::string(pair.substr(equals + 1)));
  }
  return keys;
}

ListEncoding ExamineList(const char* text, size_t n, const std::string& systemCharset) {
  ListEncoding e;
  const std::string_view all(text, n);
  size_t at = 0;
  bool bom = false;
  if (n >= 3 && all.substr(0, 3) == "\xEF\xBB\xBF") bom = true, at = 3;
  const size_t line_end = at + FirstLineEnd(text + at, n - at);
  bool directive = false;
  auto keys = ParseListDirective(all.substr(at, line_end - at), &directive);
  if (directive) {
    e.directive = true;
    at = PastLineBreak(text, n, line_end);
    for (auto& key : keys) {
      if (key.first == "charset") {
        e.declared = key.second;
      } else {
        e.keys.push_back(std::move(key));
      }
    }
  }
  e.begin = at;
  const unicode::TextScan scan = unicode::Scan(all.substr(at));
  e.ascii = scan.ascii;
  e.mayCompose = scan.mayCompose;
  if (!e.declared.empty() && AsciiCompatible(e.declared)) {
    e.charset = Lower(e.declared);
    e.utf8 = platform::SameCharset(e.declared, "utf-8");
  } else if (bom || (!scan.ascii && scan.validUtf8)) {
    e.charset = "utf-8";
    e.utf8 = true;
  } else {
    e.charset = systemCharset;
    e.utf8 = platform::SameCharset(systemCharset, "utf-8");
  }
  e.validUtf8 = e.utf8 && scan.validUtf8;
  return e;
}

std::string CleanUtf8List(std::string_view text, size_t begin, std::vector<size_t>* badLines) {
  std::string out;
  out.reserve(text.size() - begin);
  size_t line = 1;
  for (size_t k = 0; k < begin; ++k) line += text[k] == '\n';
  size_t line_start = begin;
  bool bad = false;
  // A line ends after its LF (or at the end); a bad one is left out whole.
  auto end_line = [&](size_t end) {
    if (bad) {
      badLines->push_back(line);
    } else {
      out.append(text.data() + line_start, end - line_start);
    }
    bad = false;
    line_start = end;
  };
  for (size_t i = begin; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      end_line(++i);
      ++line;
      continue;
    }
    if (c < 0x80) {
      ++i;
      continue;
    }
    const size_t length = unicode::SequenceLength(text, i);
    if (length == 0) {
      bad = true;
      ++i;
    } else {
      i += length;
    }
  }
  end_line(text.size());
  if (NeedsComposition(out)) out = unicode::Nfc(out);
  return out;
}

}  // namespace wordsift
