/*
 * One pass with three states, for quotes, nested comments and angle brackets, in which characters
 * are copied through unchanged. Outside them a whole run of separators is consumed at once, and
 * what it leaves depends on whether a group is open. The ends are trimmed last, on the finished
 * text.
 */
#include "email/normalise_separators.h"

namespace email {
namespace {

bool IsSeparator(char c) { return c == ',' || c == ';'; }

}  // namespace

std::string NormaliseSeparators(std::string text) {
  std::string out;
  out.reserve(text.size());
  bool quoted = false;
  bool angle = false;
  bool inGroup = false;
  int comments = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted || comments > 0) {
      out.push_back(c);
      if (c == '\\' && i + 1 < text.size()) {
        // Copied together with its backslash, so that \" does not close the quote and \) does not
        // close the comment.
        out.push_back(text[++i]);
      } else if (quoted && c == '"') {
        quoted = false;
      } else if (!quoted && c == '(') {
        ++comments;
      } else if (!quoted && c == ')') {
        --comments;
      }
      continue;
    }
    if (angle) {
      out.push_back(c);
      if (c == '>') angle = false;
      continue;
    }
    if (!IsSeparator(c)) {
      out.push_back(c);
      if (c == '"') quoted = true;
      if (c == '(') comments = 1;
      if (c == '<') angle = true;
      if (c == ':') inGroup = true;
      continue;
    }
    size_t end = i;
    bool semicolon = false;
    while (end < text.size() && IsSeparator(text[end])) semicolon |= text[end++] == ';';
    if (inGroup && semicolon) {
      out.push_back(';');  // the end of the group
      // In "T: a;,b" the run stays ";,", while the same run outside a group shrinks to ",".
      if (end - i > 1) out.push_back(',');
      inGroup = false;
    } else {
      out.push_back(end - i > 1 ? ',' : c);
    }
    i = end - 1;
  }
  if (!out.empty() && IsSeparator(out.front())) out.erase(0, 1);
  if (!out.empty() && IsSeparator(out.back())) out.pop_back();
  return out;
}

}  // namespace email
