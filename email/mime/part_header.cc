#include "email/mime/part_header.h"

#include <cstring>

#include "email/mime/encoded_word.h"
#include "email/mime/part_reader.h"

namespace email {

namespace {

// Header pieces are read in lines of at most this many bytes; a longer line
// goes on in further pieces.
constexpr size_t kPieceRoom = 1000;

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// True when the `n` bytes at `p` equal the lower-case `word` without regard
// to letter case. REQUIRES: `p` holds n bytes or a NUL before them.
bool StartsWithNoCase(const char* p, const char* word) {
  for (; *word; ++p, ++word) {
    if (*p == '\0' || Lower(*p) != *word) return false;
  }
  return true;
}

// A field line has a name of printable, non-space characters before a ':'.
bool IsFieldLine(const char* line, size_t n) {
  size_t i = 0;
  while (i < n && line[i] != ':') {
    signed char c = static_cast<signed char>(line[i]);
    if (c <= ' ' || c >= 127) return false;
    ++i;
  }
  return i > 0 && i < n;
}

bool IsBlankLine(const char* line, size_t n) {
  return (n == 1 && line[0] == '\n') || (n == 2 && line[0] == '\r' && line[1] == '\n');
}

// Skips a comment starting at the '(' at `p`; returns the byte after its
// ')' or nullptr when it does not close within the field.
const char* SkipComment(const char* p) {
  int depth = 0;
  for (;;) {
    char c = *p;
    if (c == '\0') return nullptr;
    if (c == '\\') {
      if (p[1] == '\0') return nullptr;
      p += 2;
      continue;
    }
    if (c == '\n' && p[1] != ' ' && p[1] != '\t') return nullptr;
    if (c == '(') ++depth;
    if (c == ')' && --depth == 0) return p + 1;
    ++p;
  }
}

// Skips a quoted string starting at the '"' at `p`; returns the byte after
// its closing quote, or nullptr when it does not close.
const char* SkipQuoted(const char* p) {
  for (++p; *p; ++p) {
    if (*p == '\\') {
      if (p[1] == '\0') return nullptr;
      ++p;
    } else if (*p == '"') {
      return p + 1;
    }
  }
  return nullptr;
}

// Copies a parameter value at `p` (after the '=' and white space): quoted,
// with backslash escapes, or up to white space or one of `stops`.
bool CopyValue(const char* p, const char* stops, std::string* value) {
  value->clear();
  if (*p == '"') {
    for (++p; *p != '"'; ++p) {
      if (*p == '\0') return false;
      if (*p == '\\') {
        if (*++p == '\0') return false;
      }
      value->push_back(*p);
    }
    return true;
  }
  while (*p && !IsSpace(*p) && std::strchr(stops, *p) == nullptr) value->push_back(*p++);
  return true;
}

const char* SkipPlainSpace(const char* p) {
  while (*p && IsSpace(*p)) ++p;
  return p;
}

// Notes where the values of the fields the walk reads begin.
void FindFields(PartHeader* header) {
  struct Field {
    const char* rest;  // the name after its first letter, with the colon
    size_t PartHeader::*slot;
  };
  static const Field kContent[] = {
      {"ontent-type:", &PartHeader::contentType},
      {"ontent-transfer-encoding:", nullptr},
      {"ontent-disposition:", &PartHeader::disposition},
      {"ontent-md5:", &PartHeader::contentMd5},
  };
  const char* text = header->text.c_str();
  for (const char* p = std::strchr(text, '\n'); p != nullptr; p = std::strchr(p + 1, '\n')) {
    char letter = Lower(p[1]);
    const Field* field = nullptr;
    Field subject = {"ubject:", &PartHeader::subject};
    if (letter == 'c') {
      for (const Field& f : kContent) {
        if (StartsWithNoCase(p + 2, f.rest)) field = &f;
      }
    } else if (letter == 's' && StartsWithNoCase(p + 2, subject.rest)) {
      field = &subject;
    }
    if (field == nullptr) continue;
    const char* value = SkipSpaceAndComments(p + 2 + std::strlen(field->rest));
    if (field->slot == nullptr) {
      header->transferEncoding = value ? ParseTransferEncoding(value) : TransferEncoding::kNone;
    } else if (value != nullptr) {
      header->*(field->slot) = static_cast<size_t>(value - text);
    }
  }
}

}  // namespace

void ReadPartHeader(PartReader* reader, PartHeader* header) {
  header->text.assign(1, '\n');
  header->contentType = header->disposition = PartHeader::kNone;
  header->contentMd5 = header->subject = PartHeader::kNone;
  header->transferEncoding = TransferEncoding::kNone;
  char piece[kPieceRoom + 1];
  bool lineStart = true;  // the header text ends with a LF
  for (;;) {
    size_t n = reader->ReadLine(piece, sizeof piece);
    if (n == 0) break;
    if (lineStart) {
      if (IsBlankLine(piece, n)) break;
      bool first = header->text.size() == 1;
      if (!IsFieldLine(piece, n) && (first || (piece[0] != ' ' && piece[0] != '\t'))) {
        reader->UnreadLine(piece, n);  // the first line of the body
        break;
      }
    }
    header->text.append(piece, n);
    lineStart = piece[n - 1] == '\n';
  }
  FindFields(header);
}

const char* SkipSpaceAndComments(const char* p) {
  for (;;) {
    char c = *p;
    if (c == '\0') return nullptr;
    if (c == '\n') {
      if (p[1] != ' ' && p[1] != '\t') return nullptr;  // the field has ended
      ++p;
    } else if (IsSpace(c)) {
      ++p;
    } else if (c == '(') {
      p = SkipComment(p);
      if (p == nullptr) return nullptr;
    } else {
      return p;
    }
  }
}

void ParseContentType(const char* value, ContentType* out) {
  // The value ends at the first LF that does not begin a folded line.
  const char* end = value;
  while (*end && !(end[0] == '\n' && end[1] != ' ' && end[1] != '\t')) ++end;
  out->copy.assign(value, static_cast<size_t>(end - value));
  out->params.clear();
  out->hasParams = false;
  char* copy = &out->copy[0];

  // Condense the type word at the start of the copy.
  char* write = copy;
  const char* read = copy;
  while (*read && *read != ';') {
    if (IsSpace(*read) || *read == '(') {
      read = SkipSpaceAndComments(read);
      if (read == nullptr) break;
      continue;
    }
    *write++ = *read++;
  }
  if (read == nullptr || *read != ';') {
    *write = '\0';
    return;
  }
  char* rest = copy + (read - copy) + 1;
  *write = '\0';
  out->hasParams = true;

  // The parameters: each ends at a ';' outside quotes and comments, which
  // becomes a NUL; comments are blanked out.
  for (char* p = rest;;) {
    const char* start = SkipSpaceAndComments(p);
    if (start == nullptr) return;
    p = copy + (start - copy);
    out->params.push_back(static_cast<size_t>(p - copy));
    for (;;) {
      if (*p == '\0') return;
      if (*p == '"') {
        const char* after = SkipQuoted(p);
        if (after == nullptr) return;
        p = copy + (after - copy);
      } else if (*p == '(') {
        const char* after = SkipComment(p);
        if (after == nullptr) {
          *p = '\0';
          return;
        }
        std::memset(p, ' ', static_cast<size_t>(after - p));
        p = copy + (after - copy);
      } else if (*p == ';') {
        *p++ = '\0';
        break;
      } else {
        ++p;
      }
    }
  }
}

bool GetParam(const ContentType& contentType, const char* name, std::string* value) {
  size_t length = std::strlen(name);
  for (size_t i = 0; i < contentType.params.size(); ++i) {
    const char* p = contentType.param(i);
    bool match = true;
    for (size_t j = 0; j < length && match; ++j) match = p[j] && Lower(p[j]) == Lower(name[j]);
    if (!match || (p[length] != '=' && !IsSpace(p[length]))) continue;
    p = SkipPlainSpace(p + length);
    if (*p != '=') return false;
    p = SkipPlainSpace(p + 1);
    if (*p == '\0') return false;
    return CopyValue(p, "", value);
  }
  return false;
}

bool GetDispositionFilename(const char* value, std::string* filename) {
  const char* p = value;
  for (;;) {
    // The next ';' outside quoted strings and comments.
    while (*p && *p != ';') {
      if (*p == '"') {
        p = SkipQuoted(p);
      } else if (*p == '(') {
        p = SkipComment(p);
      } else {
        ++p;
      }
      if (p == nullptr) return false;
    }
    if (*p == '\0') return false;
    p = SkipSpaceAndComments(p + 1);
    if (p == nullptr) return false;
    if (StartsWithNoCase(p, "filename") && (IsSpace(p[8]) || p[8] == '=' || p[8] == '(')) {
      p = SkipSpaceAndComments(p + 8);
      if (p == nullptr || *p != '=') return false;
      p = SkipSpaceAndComments(p + 1);
      if (p == nullptr) return false;
      return CopyValue(p, "(;", filename);
    }
  }
}

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX escapes turned into their bytes; a '%' without two digits stays.
std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    int high = i + 2 < text.size() && text[i] == '%' ? HexValue(text[i + 1]) : -1;
    int low = high >= 0 ? HexValue(text[i + 2]) : -1;
    if (low >= 0) {
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// One parameter "attribute=value" of a parsed list: the attribute as
// written, and the value unquoted. False when it has no value.
bool SplitParam(const char* p, std::string* attribute, std::string* value) {
  attribute->clear();
  while (*p && *p != '=' && !IsSpace(*p)) attribute->push_back(*p++);
  p = SkipPlainSpace(p);
  if (*p != '=') return false;
  p = SkipPlainSpace(p + 1);
  return *p != '\0' && CopyValue(p, "", value);
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// Drops the charset'language' prefix of an escaped first section, noting
// the charset.
std::string AfterLanguage(const std::string& value, std::string* charset) {
  size_t first = value.find('\'');
  size_t second = first == std::string::npos ? first : value.find('\'', first + 1);
  if (second == std::string::npos) return value;
  if (charset != nullptr) *charset = value.substr(0, first);
  return value.substr(second + 1);
}

}  // namespace

bool GetExtendedParam(const ContentType& contentType, const char* name, std::string* value,
                      std::string* charset) {
  if (charset != nullptr) charset->clear();
  const std::string base = name;
  std::string attribute, raw;
  for (size_t i = 0; i < contentType.params.size(); ++i) {
    if (SplitParam(contentType.param(i), &attribute, &raw) &&
        EqualsNoCase(attribute, base + "*")) {
      *value = Unescape(AfterLanguage(raw, charset));
      return true;
    }
  }
  std::string joined;
  bool found = false;
  for (int section = 0;; ++section) {
    const std::string plain = base + "*" + std::to_string(section);
    bool got = false;
    for (size_t i = 0; i < contentType.params.size() && !got; ++i) {
      if (!SplitParam(contentType.param(i), &attribute, &raw)) continue;
      if (EqualsNoCase(attribute, plain)) {
        joined += raw;
        got = true;
      } else if (EqualsNoCase(attribute, plain + "*")) {
        joined += Unescape(section == 0 ? AfterLanguage(raw, charset) : raw);
        got = true;
      }
    }
    if (!got) break;
    found = true;
  }
  if (found) *value = joined;
  return found;
}

bool GetPartFileName(const char* disposition, const ContentType& contentType,
                     ContentType* scratch, std::string* fileName) {
  // Names of no declared charset: UTF-8 when they are well-formed UTF-8,
  // else the part's charset, else windows-1252 (what older programs wrote).
  std::string fallback;
  if (!GetParam(contentType, "charset", &fallback)) fallback = "windows-1252";
  std::string charset;
  if (disposition != nullptr) {
    ParseContentType(disposition, scratch);
    if (GetExtendedParam(*scratch, "filename", fileName, &charset)) {
      *fileName = charset.empty() ? ConvertUndeclared(*fileName, fallback, "utf-8")
                                  : ConvertFromCharset(*fileName, charset, "utf-8");
      return true;
    }
    if (GetDispositionFilename(disposition, fileName)) {
      *fileName = ConvertUndeclared(DecodeHeaderText(*fileName, "utf-8", HeaderKind::kText),
                                    fallback, "utf-8");
      return true;
    }
  }
  if (GetExtendedParam(contentType, "name", fileName, &charset)) {
    *fileName = charset.empty() ? ConvertUndeclared(*fileName, fallback, "utf-8")
                                : ConvertFromCharset(*fileName, charset, "utf-8");
    return true;
  }
  if (GetParam(contentType, "name", fileName)) {
    *fileName = ConvertUndeclared(DecodeHeaderText(*fileName, "utf-8", HeaderKind::kText),
                                  fallback, "utf-8");
    return true;
  }
  return false;
}

TransferEncoding ParseTransferEncoding(const char* value) {
  const char* p = SkipSpaceAndComments(value);
  if (p == nullptr) return TransferEncoding::kNone;
  struct Word {
    const char* text;
    size_t length;
    TransferEncoding encoding;
  };
  static const Word kWords[] = {
      {"quoted-printable", 16, TransferEncoding::kQuotedPrintable},
      {"base64", 6, TransferEncoding::kBase64},
  };
  for (const Word& w : kWords) {
    if (!StartsWithNoCase(p, w.text)) continue;
    char next = p[w.length];
    if (next == '\0' || IsSpace(next) || next == '(') return w.encoding;
  }
  return TransferEncoding::kNone;
}

}  // namespace email
