#include "email/pop3/pop3_parse.h"

#include <cstring>
#include <limits>

namespace email {
namespace {

constexpr size_t kMaxIdLength = 1011;

// The text up to its first NUL.
std::string_view UpToNul(std::string_view text) {
  const void* nul = std::memchr(text.data(), '\0', text.size());
  if (nul == nullptr) return text;
  return text.substr(0, static_cast<const char*>(nul) - text.data());
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool IsSeparator(char c) { return c == ' ' || c == '\t'; }

// The rest of the text after its first LF; empty when there is none.
std::string_view AfterFirstLine(std::string_view text) {
  size_t lf = text.find('\n');
  if (lf == std::string_view::npos) return std::string_view();
  return text.substr(lf + 1);
}

}  // namespace

int32_t ParseLeadingNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int64_t value = 0;
  const int64_t limit = static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > limit) value = limit;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) value = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

int ParseStatReply(std::string_view reply, int32_t* count, int32_t* total) {
  reply = UpToNul(reply);
  int found = 0;
  for (size_t i = 0; i < reply.size() && found < 2; ++i) {
    if (!IsSeparator(reply[i])) continue;
    int32_t value = ParseLeadingNumber(reply.substr(i));
    *(found == 0 ? count : total) = value;
    ++found;
  }
  return found;
}

void ParseSizeListing(std::string_view reply, std::vector<int32_t>* sizes) {
  sizes->clear();
  std::string_view listing = AfterFirstLine(UpToNul(reply));
  for (size_t i = 0; i < listing.size(); ++i) {
    if (IsSeparator(listing[i])) sizes->push_back(ParseLeadingNumber(listing.substr(i)));
  }
}

void ParseIdListing(std::string_view reply, int32_t count, std::vector<std::string>* ids) {
  ids->clear();
  std::string_view rest = AfterFirstLine(UpToNul(reply));
  for (int32_t k = 0; k < count && !rest.empty(); ++k) {
    size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
    size_t i = 0;
    while (i < line.size() && IsSpace(line[i])) ++i;  // the message number
    while (i < line.size() && !IsSpace(line[i])) ++i;
    while (i < line.size() && IsSpace(line[i])) ++i;  // the identifier
    size_t start = i;
    while (i < line.size() && !IsSpace(line[i]) && i - start < kMaxIdLength) ++i;
    ids->emplace_back(line.substr(start, i - start));
  }
}

std::string MessageFromReply(std::string_view reply) {
  std::string_view text = AfterFirstLine(UpToNul(reply));
  std::string message;
  message.reserve(text.size());
  // RFC 1939 byte-stuffing puts one extra '.' before every line that begins
  // with '.': drop the first '.' of each line that begins with "..".
  size_t from = text.substr(0, 2) == ".." ? 1 : 0;
  for (;;) {
    size_t stuffed = text.find("\n..", from);
    if (stuffed == std::string_view::npos) break;
    message.append(text.data() + from, stuffed + 1 - from);
    from = stuffed + 2;
  }
  message.append(text.data() + from, text.size() - from);
  return message;
}

}  // namespace email
