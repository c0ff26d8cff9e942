// Shared by the charset implementations of each system; not for callers.
#ifndef PLATFORM_CHARSET_INTERNAL_H_
#define PLATFORM_CHARSET_INTERNAL_H_

#include <string>
#include <string_view>

namespace platform {
namespace charset_internal {

// Lower case, with the usual aliases folded onto one spelling
// ("UTF8" -> "utf-8", "latin1" -> "iso-8859-1", "cp1251" -> "windows-1251").
std::string Canonical(std::string_view name);

// `text` with every invalid UTF-8 byte replaced by U+FFFD.
std::string SanitizeUtf8(std::string_view text, bool* lossy);

}  // namespace charset_internal
}  // namespace platform

#endif  // PLATFORM_CHARSET_INTERNAL_H_
