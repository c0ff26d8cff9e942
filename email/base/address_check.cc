/*
 * Scans the text once from left to right and rejects it at the first byte outside a small ASCII
 * set or the first misplaced '@' or dot.
 */
#include "email/base/address_check.h"

#include <cstring>

namespace email {
namespace {

bool IsAllowed(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '@' || c == '_';
}

}  // namespace

int IsValidAddress(const char* text) {
  if (text == nullptr) return 0;
  const size_t n = std::strlen(text);
  if (n < 5) return 0;
  bool seenAt = false;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!IsAllowed(c)) return 0;
    const bool atEdge = (i == 0 || i == n - 1);
    // One byte of look-back covers both orders: in "a.@bc" the '@' finds the dot before it, in
    // "a@.bc" the dot finds the '@'.
    const unsigned char before = i > 0 ? static_cast<unsigned char>(text[i - 1]) : 0;
    if (c == '@') {
      if (seenAt || atEdge || before == '.') return 0;
      seenAt = true;
    } else if (c == '.') {
      if (atEdge || before == '.' || before == '@') return 0;
    }
  }
  return 1;
}

}  // namespace email
