#include "email/normalise_separators.h"

namespace email {
namespace {

// Replaces every `pair` by "," until none is left; true when any was.
bool ShrinkPair(std::string* text, const char* pair) {
  bool replaced = false;
  size_t at = text->find(pair);
  while (at != std::string::npos) {
    text->replace(at, 2, ",");
    replaced = true;
    at = text->find(pair, at);  // a new pair may begin at the ',' just written
  }
  return replaced;
}

}  // namespace

std::string NormaliseSeparators(std::string text) {
  static const char* const kPairs[] = {",,", ",;", ";,", ";;"};
  bool replaced = true;
  while (replaced) {
    replaced = false;
    for (const char* pair : kPairs) replaced |= ShrinkPair(&text, pair);
  }
  if (!text.empty() && (text.front() == ',' || text.front() == ';')) text.erase(0, 1);
  if (!text.empty() && (text.back() == ',' || text.back() == ';')) text.pop_back();
  return text;
}

}  // namespace email
