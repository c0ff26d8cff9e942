// One sender, reply address or recipient of an outgoing message, and the
// parser of recipient texts ("Ann <ann@x.org>, bob@y.org; ...").
//
// Thread safety: plain values; ParseRecipients may be called from any
// thread (it writes to the process-wide DebugLog on failure).
#ifndef EMAIL_SMTP_MAIL_ADDRESS_H_
#define EMAIL_SMTP_MAIL_ADDRESS_H_

#include <string>
#include <vector>

namespace email {

// Selects one of the three recipient lists; any other value selects none.
enum RecipientKind : int { kRecipientTo = 0, kRecipientCc = 1, kRecipientBcc = 2 };

struct MailAddress {
  MailAddress() = default;
  MailAddress(std::string name, std::string mailbox)
      : displayName(std::move(name)), address(std::move(mailbox)) {}

  // "name <address>" when both are set, the bare address when the name is
  // empty, "" when the address is empty.
  std::string Format() const;
  // The form written in a header field: Format, except that a display name
  // holding bytes above 127 becomes Q encoded words in `charset` (the
  // address stays outside them) and an ASCII one holding RFC 5322 specials
  // ( ) < > [ ] : ; @ \ , . " is quoted, unless it is quoted already. A
  // record without a display name whose address reads "name <address>" (a
  // sender given whole) is split at its '<' first. Other records, bare
  // addresses included, give Format's bytes.
  std::string FormatForHeader(const std::string& charset) const;

  std::string displayName;  // may be empty
  std::string address;      // the bare mailbox
};

inline bool operator==(const MailAddress& a, const MailAddress& b) {
  return a.displayName == b.displayName && a.address == b.address;
}

// True when `text` holds a CR, an LF or a NUL: such a text could end an SMTP
// command or a header line early and is never taken as an address.
bool HoldsLineBreakOrNul(const std::string& text);
// `text` with each CR and LF turned into a space, for free-text header values.
std::string LineBreaksToSpaces(std::string text);

// Cuts `text` into tokens at ',' and ';' (quotes have no meaning). A token
// without '<' is a bare address; otherwise the name is the text before the
// first '<' and the address the text up to the first '>' after it. Both are
// stripped of white space; tokens with an empty address are skipped.
// Fails for a token whose '<' has no later '>' and for an address or name
// holding CR, LF or NUL: the result is then empty, the thread's last error
// is 13 and "An error occurred while parsing the recipients string\n" is
// logged. `ok` (optional) receives whether the parse succeeded.
std::vector<MailAddress> ParseRecipients(const std::string& text, bool* ok = nullptr);

}  // namespace email

#endif  // EMAIL_SMTP_MAIL_ADDRESS_H_
