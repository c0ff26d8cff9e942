// Character sets: the system code page and conversion between charsets.
//
// Texts exchanged with the application are in the system code page: the
// ANSI code page on Windows (GetACP), UTF-8 on Linux. Everything a plug-in
// converts goes through here, and so through the operating system's own
// converters (MultiByteToWideChar / WideCharToMultiByte on Windows, iconv
// on Linux); there are no conversion tables of our own.
//
// Charsets are named as MIME and IANA spell them ("utf-8", "us-ascii",
// "iso-8859-15", "windows-1251", "koi8-r", "cp1252" ...), case-insensitive.
//
// Thread safety: every function may be called from any thread.
#ifndef PLATFORM_CHARSET_H_
#define PLATFORM_CHARSET_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The system code page's number (65001 for UTF-8, as on Linux).
uint32_t SystemCodePage();

// The system code page's MIME name, lower case: "windows-1252",
// "windows-1251", "utf-8", ... ("utf-8" on Linux).
std::string SystemCharsetName();

// True when `name` is a charset the system can convert from and to.
bool KnownCharset(std::string_view name);

// True when both names denote the same charset ("UTF8" and "utf-8",
// "latin1" and "iso-8859-1", "cp1252" and "windows-1252").
bool SameCharset(std::string_view a, std::string_view b);

// Converts `text` from charset `from` into charset `to`, appending to
// `*out`. Returns false, leaving `*out` as it was, when either charset is
// unknown. Bytes that are not valid in `from` and characters `to` cannot
// hold become the target's best-fit letter where the system has one, else
// '?' (U+FFFD when `to` is UTF-8 and the input byte was invalid); `*lossy`
// (when given) is set to true if anything was replaced, else false.
bool ConvertCharset(std::string_view text, std::string_view from, std::string_view to,
                    std::string* out, bool* lossy = nullptr);

// System code page <-> UTF-8 (both are identities on Linux, apart from
// invalid UTF-8 sequences, which become U+FFFD).
std::string SystemToUtf8(std::string_view text);
std::string Utf8ToSystem(std::string_view text, bool* lossy = nullptr);

// Length of the well-formed UTF-8 sequence that starts at text[i] (1 for
// an ASCII byte), 0 when none does. REQUIRES: i < text.size().
size_t Utf8SequenceLength(std::string_view text, size_t i);

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or
// values past U+10FFFF).
bool IsValidUtf8(std::string_view text);

}  // namespace platform

#endif  // PLATFORM_CHARSET_H_
