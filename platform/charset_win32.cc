// Charsets through MultiByteToWideChar / WideCharToMultiByte. The system
// code page of a Windows plug-in is the ANSI code page (GetACP).
#include <windows.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/charset.h"
#include "platform/charset_internal.h"

namespace platform {
namespace {

using charset_internal::Canonical;

// Converts text between charsets by way of UTF-16, and maps charset names to Windows code page
// numbers and back. A name goes through Canonical and CodePageOf to a number, with 0 standing for
// unknown, and KnownCodePage then asks the system whether that page is installed. ConvertCharset
// passes the bytes through ToWide and then FromWide; both raise the same flag and neither lowers
// it, so a loss in either half reaches the caller.
struct Named {
  const char* name;
  UINT codePage;
};

// MIME names of the code pages Windows converts (the converters are the
// system's; this only names them).
constexpr Named kNames[] = {
    {"utf-8", 65001},       {"us-ascii", 20127},     {"koi8-r", 20866},
    {"koi8-u", 21866},      {"ibm866", 866},         {"cp866", 866},
    {"ibm850", 850},        {"cp850", 850},          {"ibm437", 437},
    {"cp437", 437},         {"shift_jis", 932},      {"gbk", 936},
    {"gb2312", 936},        {"gb18030", 54936},      {"big5", 950},
    {"euc-kr", 51949},      {"ks_c_5601-1987", 949}, {"euc-jp", 20932},
    {"iso-2022-jp", 50220}, {"macintosh", 10000},    {"tis-620", 874},
    {"iso-8859-11", 874},   {"windows-874", 874},
};

UINT CodePageOf(const std::string& canonical) {
  for (const Named& n : kNames)
    if (canonical == n.name) return n.codePage;
  if (canonical.compare(0, 9, "iso-8859-") == 0) {
    int part = std::atoi(canonical.c_str() + 9);
    // Part n is code page 28590 + n, so "iso-8859-15" gives 28605. Part 11 is answered by the
    // table above as 874, and part 12 counts as unknown.
    if (part >= 1 && part <= 16 && part != 11 && part != 12)
      return static_cast<UINT>(28590 + part);
    return 0;
  }
  if (canonical.compare(0, 8, "windows-") == 0) {
    int number = std::atoi(canonical.c_str() + 8);
    if (number >= 1250 && number <= 1258) return static_cast<UINT>(number);
    return 0;
  }
  // Any positive number passes here, even one that names no code page; KnownCodePage rejects those
  // through IsValidCodePage.
  if (canonical.compare(0, 2, "cp") == 0 && canonical.size() > 2) {
    int number = std::atoi(canonical.c_str() + 2);
    if (number > 0) return static_cast<UINT>(number);
  }
  return 0;
}

UINT KnownCodePage(std::string_view name) {
  UINT cp = CodePageOf(Canonical(name));
  if (cp == 0) return 0;
  if (cp != 65001 && !IsValidCodePage(cp)) return 0;
  return cp;
}

// Code pages for which WideCharToMultiByte takes no default character.
bool TakesNoDefaultChar(UINT cp) {
  return cp == 65001 || cp == 54936 || (cp >= 50220 && cp <= 50229) || cp == 52936 ||
         (cp >= 57002 && cp <= 57011) || cp == 65000 || cp == 42;
}

bool ToWide(UINT cp, std::string_view text, std::wstring* wide, bool* replaced) {
  wide->clear();
  if (text.empty()) return true;
  const int size = static_cast<int>(text.size());
  int n = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  DWORD flags = MB_ERR_INVALID_CHARS;
  // The strict pass failed, so the text is measured again without the flag, and the result counts
  // as lossy. The second call must use the same flags as the measuring one, or the length could
  // differ.
  if (n == 0) {
    flags = 0;
    *replaced = true;
    n = MultiByteToWideChar(cp, 0, text.data(), size, nullptr, 0);
    if (n == 0) return false;
  }
  wide->resize(static_cast<size_t>(n));
  MultiByteToWideChar(cp, flags, text.data(), size, &(*wide)[0], n);
  return true;
}

bool FromWide(UINT cp, const std::wstring& wide, std::string* out, bool* replaced) {
  if (wide.empty()) return true;
  const int size = static_cast<int>(wide.size());
  BOOL usedDefault = FALSE;
  // WideCharToMultiByte fails for UTF-8 when given a used-default pointer, so such code pages get
  // nullptr and usedDefault stays FALSE.
  BOOL* used = TakesNoDefaultChar(cp) ? nullptr : &usedDefault;
  int n = WideCharToMultiByte(cp, 0, wide.data(), size, nullptr, 0, nullptr, used);
  if (n == 0) return false;
  std::string bytes(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(cp, 0, wide.data(), size, &bytes[0], n, nullptr, used);
  if (usedDefault) *replaced = true;
  if (!*replaced && cp != 65001) {
    // Best-fit letters leave no default-character mark: a round trip
    // tells them.
    std::wstring back;
    // The flag of the trip back is dropped, as the comparison with the original UTF-16 text
    // decides.
    bool ignored = false;
    if (!ToWide(cp, bytes, &back, &ignored) || back != wide) *replaced = true;
  }
  out->append(bytes);
  return true;
}

}  // namespace

uint32_t SystemCodePage() { return GetACP(); }

std::string SystemCharsetName() {
  const UINT cp = GetACP();
  if (cp >= 1250 && cp <= 1258) return "windows-" + std::to_string(cp);
  if (cp >= 28591 && cp <= 28606) return "iso-8859-" + std::to_string(cp - 28590);
  // The first entry with the number wins: 866 gives "ibm866", not "cp866", and 936 gives "gbk".
  for (const Named& n : kNames)
    if (n.codePage == cp) return n.name;
  return "cp" + std::to_string(cp);
}

bool KnownCharset(std::string_view name) { return KnownCodePage(name) != 0; }

bool ConvertCharset(std::string_view text, std::string_view fromName, std::string_view toName,
                    std::string* out, bool* lossy) {
  const UINT from = KnownCodePage(fromName), to = KnownCodePage(toName);
  if (from == 0 || to == 0) return false;
  bool replaced = false;
  std::string result;
  // UTF-8 to itself skips UTF-16, but invalid bytes are still replaced and reported.
  if (from == 65001 && to == 65001) {
    result = charset_internal::SanitizeUtf8(text, &replaced);
  } else {
    std::wstring wide;
    if (!ToWide(from, text, &wide, &replaced)) return false;
    if (!FromWide(to, wide, &result, &replaced)) return false;
  }
  // Output is appended only once both halves have succeeded; on failure *out and *lossy keep their
  // values.
  out->append(result);
  if (lossy != nullptr) *lossy = replaced;
  return true;
}

}  // namespace platform
