// One sender, reply address or recipient of an outgoing message, and the
// parser of recipient texts: RFC 5322 address lists
// ("Ann <ann@x.org>, \"Smith, John\" <john@y.org>; Team: a@x.org, b@y.org;").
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
  MailAddress(std::string name, std::string mailbox, std::string groupName = std::string())
      : displayName(std::move(name)), address(std::move(mailbox)), group(std::move(groupName)) {}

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
  // The display name of the group the recipient was given in, as written
  // ("Team" for "Team: a@x.org, b@y.org;"); empty outside a group. The
  // header writes a run of members of one group as that group.
  std::string group;
};

inline bool operator==(const MailAddress& a, const MailAddress& b) {
  return a.displayName == b.displayName && a.address == b.address && a.group == b.group;
}

// A group's display name as a header writes it: as written when it is
// ASCII, encoded words in `charset` when it holds bytes above 127.
std::string FormatGroupName(const std::string& name, const std::string& charset);

// True when `text` holds a CR, an LF or a NUL: such a text could end an SMTP
// command or a header line early and is never taken as an address.
bool HoldsLineBreakOrNul(const std::string& text);
// `text` with each CR and LF turned into a space, for free-text header values.
std::string LineBreaksToSpaces(std::string text);

// Reads `text` as an RFC 5322 address list. Members are separated by ','
// or ';' outside quoted strings, comments and angle brackets; empty members
// are skipped. A member is "name <address>" (the name as written, quotes
// kept), "<address>", or an address with optional comments around it
// ("a@x.org (Ann)": the first comment becomes the display name). A group
// "Team: a@x.org, b@y.org;" gives each member with `group` "Team"; its ';'
// (or the end of the text) closes it, and a group without members adds
// nobody. An address is local-part "@" domain, each a dot-atom (letters,
// digits, bytes above 127 and !#$%&'*+-/=?^_`{|}~ with dots) or a quoted
// string, the domain also a [literal]; a route ("@a,@b:") is dropped.
// A member that is no address (unbalanced quotes or brackets, text after
// '>', white space inside an address, no '@', CR, LF or NUL inside it) is
// left out with one log line naming it, "An error occurred while parsing
// the recipients string: \"...\" is no address and was left out\n", and
// the thread's last error 13; the other members are kept. `ok` (optional)
// receives whether nothing was left out.
std::vector<MailAddress> ParseRecipients(const std::string& text, bool* ok = nullptr);

// The address alone of a sender text in any form a header allows
// ("Name <a@x.org>", "\"Quoted, Name\" <a@x.org>", "a@x.org (comment)"),
// for MAIL FROM; a text that is not one such mailbox is returned unchanged.
std::string EnvelopeAddress(const std::string& text);

}  // namespace email

#endif  // EMAIL_SMTP_MAIL_ADDRESS_H_
