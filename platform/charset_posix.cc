// Charsets through iconv. The system code page of a Linux plug-in is UTF-8.
//
// A conversion runs in two steps through UTF-8, which holds every
// character: `from` -> UTF-8 (an invalid input byte becomes U+FFFD, one
// byte at a time), then UTF-8 -> `to` (a character `to` cannot hold becomes
// iconv's transliteration, its best fit, or '?').
#include <errno.h>
#include <iconv.h>

#include <string>
#include <string_view>

#include "platform/charset.h"
#include "platform/charset_internal.h"

namespace platform {
namespace {

using charset_internal::Canonical;

class Converter {
 public:
  Converter(const std::string& from, const std::string& to)
      : handle_(iconv_open(to.c_str(), from.c_str())) {}
  ~Converter() {
    if (ok()) iconv_close(handle_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return handle_; }

 private:
  iconv_t handle_;
};

// Runs `converter` over `text`. On a byte it cannot take, calls
// `onFailure(position)`, which appends a replacement and answers how many
// input bytes to skip.
template <typename OnFailure>
void Run(const Converter& converter, std::string_view text, std::string* out,
         OnFailure onFailure) {
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char buffer[4096];
  while (inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    size_t r = iconv(converter.get(), &in, &inLeft, &outPtr, &outLeft);
    out->append(buffer, static_cast<size_t>(outPtr - buffer));
    if (r != static_cast<size_t>(-1) || errno == E2BIG) continue;
    size_t skip = onFailure(static_cast<size_t>(in - text.data()));
    if (skip > inLeft) skip = inLeft;
    in += skip;
    inLeft -= skip;
    iconv(converter.get(), nullptr, nullptr, nullptr, nullptr);
  }
  char* outPtr = buffer;
  size_t outLeft = sizeof buffer;
  iconv(converter.get(), nullptr, nullptr, &outPtr, &outLeft);
  out->append(buffer, static_cast<size_t>(outPtr - buffer));
}

bool ToUtf8(const std::string& from, std::string_view text, std::string* out, bool* replaced) {
  if (from == "utf-8") {
    out->append(charset_internal::SanitizeUtf8(text, replaced));
    return true;
  }
  Converter converter(from, "utf-8");
  if (!converter.ok()) return false;
  Run(converter, text, out, [&](size_t) {
    *replaced = true;
    out->append("\xEF\xBF\xBD");
    return size_t{1};
  });
  return true;
}

bool FromUtf8(const std::string& to, std::string_view utf8, std::string* out, bool* replaced) {
  if (to == "utf-8") {
    out->append(utf8);
    return true;
  }
  Converter converter("utf-8", to);
  Converter fitting("utf-8", to + "//TRANSLIT");
  if (!converter.ok()) return false;
  Run(converter, utf8, out, [&](size_t at) {
    // The input is well-formed UTF-8: the character at `at` is one `to`
    // cannot hold.
    *replaced = true;
    size_t length = Utf8SequenceLength(utf8, at);
    if (length == 0) length = 1;
    std::string fit;
    if (fitting.ok()) {
      char* in = const_cast<char*>(utf8.data() + at);
      size_t inLeft = length;
      char small[32];
      char* outPtr = small;
      size_t outLeft = sizeof small;
      iconv(fitting.get(), nullptr, nullptr, nullptr, nullptr);
      if (iconv(fitting.get(), &in, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1) &&
          inLeft == 0)
        fit.assign(small, static_cast<size_t>(outPtr - small));
    }
    out->append(fit.empty() ? std::string("?") : fit);
    return length;
  });
  return true;
}

}  // namespace

uint32_t SystemCodePage() { return 65001; }

std::string SystemCharsetName() { return "utf-8"; }

bool KnownCharset(std::string_view name) {
  std::string canonical = Canonical(name);
  if (canonical.empty()) return false;
  if (canonical == "utf-8") return true;
  Converter probe(canonical, "utf-8");
  Converter back("utf-8", canonical);
  return probe.ok() && back.ok();
}

bool ConvertCharset(std::string_view text, std::string_view fromName, std::string_view toName,
                    std::string* out, bool* lossy) {
  const std::string from = Canonical(fromName), to = Canonical(toName);
  if (!KnownCharset(from) || !KnownCharset(to)) return false;
  bool replaced = false;
  std::string utf8;
  if (!ToUtf8(from, text, &utf8, &replaced)) return false;
  std::string result;
  if (!FromUtf8(to, utf8, &result, &replaced)) return false;
  out->append(result);
  if (lossy != nullptr) *lossy = replaced;
  return true;
}

}  // namespace platform
