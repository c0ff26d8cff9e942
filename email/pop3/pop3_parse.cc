#include "email/pop3/pop3_parse.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace email {
namespace {

constexpr size_t kMaxIdLength = 1011;
// Bytes of a message reply unstuffed at a time (well within the cache).
constexpr size_t kUnstuffBlock = 64 * 1024;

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

std::string MessageFromReply(std::string reply) {
  // The text ends at its first NUL; the message starts after the first LF.
  char* p = &reply[0];
  const size_t size = reply.size();
  const void* firstLf = std::memchr(p, '\n', size);
  if (firstLf == nullptr) return std::string();
  const size_t lf = static_cast<size_t>(static_cast<const char*>(firstLf) - p);
  if (std::memchr(p, '\0', lf) != nullptr) return std::string();
  // RFC 1939 byte-stuffing puts one extra '.' before every line that begins
  // with '.': drop the first '.' of each line that begins with "..". Dots
  // are far rarer than line ends (base64 has none), so look for them. The
  // text moves to the front of the buffer as it goes, a block at a time, so
  // that each byte is looked at and moved while it is in the cache.
  size_t kept = 0;       // message bytes at the front
  size_t from = lf + 1;  // the first byte not yet moved
  size_t end = size;
  for (size_t block = lf + 1; block < end; block += kUnstuffBlock) {
    size_t stop = std::min(block + kUnstuffBlock, end);
    if (const void* nul = std::memchr(p + block, '\0', stop - block)) {
      end = stop = static_cast<size_t>(static_cast<const char*>(nul) - p);
    }
    for (size_t i = block; i < stop;) {
      const void* found = std::memchr(p + i, '.', stop - i);
      if (found == nullptr) break;
      size_t dot = static_cast<size_t>(static_cast<const char*>(found) - p);
      // No NUL comes before the byte after the dot: when that byte is a
      // '.', it is part of the text.
      if (p[dot - 1] == '\n' && dot + 1 < size && p[dot + 1] == '.') {
        std::memmove(p + kept, p + from, dot - from);
        kept += dot - from;
        from = dot + 1;
        i = dot + 2;
      } else {
        i = dot + 1;
      }
    }
    if (stop > from) {
      std::memmove(p + kept, p + from, stop - from);
      kept += stop - from;
      from = stop;
    }
  }
  reply.resize(kept);
  return reply;
}

}  // namespace email
