// Readers and writers of IMAP4rev1 texts (RFC 3501, with the IMAP4rev2
// forms of RFC 9051 a server may use): where one server response ends,
// what a response says, the attributes of a FETCH response, and the
// mailbox names a client sends.
//
// All functions are pure: they read the text they are given and touch no
// other state, so they can be fed any buffer without a socket (the unit
// tests and the fuzz target do).
//
// Thread safety: every function may be called from any thread.
#ifndef EMAIL_IMAP_IMAP_PARSE_H_
#define EMAIL_IMAP_IMAP_PARSE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace email {

// ---- Framing ----

// Where the first response held by `buffer` ends. A response is a line
// ending in CR LF, unless the line ends with a literal announcement
// ("{n}" or IMAP4rev2's "~{n}"), in which case the n bytes after its CR LF
// belong to the response and the line goes on after them.
struct ImapFrame {
  enum Status {
    kIncomplete,  // more bytes are needed
    kComplete,    // `length` bytes hold the whole response, CR LF included
    kTooLarge,    // a literal announced more than `maxLiteral` bytes
  };
  Status status = kIncomplete;
  size_t length = 0;
  // The largest literal the response announced so far.
  uint64_t largestLiteral = 0;
};
ImapFrame FindImapResponse(std::string_view buffer, uint64_t maxLiteral);

// ---- Responses ----

struct ImapResponse {
  enum Kind {
    kTagged,        // "<tag> OK|NO|BAD ..."
    kUntagged,      // "* ..."
    kContinuation,  // "+ ..."
    kMalformed,
  };
  Kind kind = kMalformed;
  std::string tag;     // kTagged: the tag
  std::string status;  // upper case: OK, NO, BAD, BYE, PREAUTH; or for
                       // numbered data ("* 3 EXISTS") the keyword:
                       // EXISTS, EXPUNGE, FETCH, RECENT; or the data
                       // keyword (CAPABILITY, FLAGS, SEARCH, LIST, ...)
  int64_t number = -1;          // "* 3 EXISTS": 3; -1 when none
  std::string code;             // the response code's text between [ and ], if any
  std::string text;             // the rest of the line after status (and code)
};
// Reads one complete response (as FindImapResponse delimits it). Literals
// stay inside `text`.
ImapResponse ParseImapResponse(std::string_view response);

// True when `status` of a tagged or untagged response says OK.
inline bool ImapOk(const ImapResponse& r) { return r.status == "OK"; }

// The capability names of a "CAPABILITY ..." text (a CAPABILITY response's
// text, or the inside of a [CAPABILITY ...] response code), upper case.
std::vector<std::string> ParseImapCapabilities(std::string_view text);

// True when `capabilities` holds `name` (compared case-insensitively).
bool HasImapCapability(const std::vector<std::string>& capabilities, std::string_view name);

// ---- FETCH ----

// What the client takes from one FETCH response: "* n FETCH (UID u
// RFC822.SIZE s BODY[] {k}\r\n... FLAGS (\Deleted))".
struct ImapFetch {
  int64_t number = -1;    // message sequence number
  int64_t uid = -1;       // UID, -1 when not given
  int64_t size = -1;      // RFC822.SIZE, -1 when not given
  bool hasBody = false;   // a BODY[...] or BINARY[...] item was given (NIL counts)
  // Its value: a literal's bytes (a view into the response), or a quoted
  // string's text with its escapes undone.
  std::string_view literal;
  std::string quoted;
  std::string_view body() const { return literal.data() != nullptr ? literal : quoted; }
  bool hasFlags = false;
  std::vector<std::string> flags;  // as given ("\Deleted", "\Seen", ...)
};
// Reads a complete FETCH response (the whole frame). False when it is not
// a FETCH response or its attribute list is malformed. `body` may point
// into `response`, which must outlive the use of *fetch.
bool ParseImapFetch(std::string_view response, ImapFetch* fetch);

// ---- Values a client sends ----

// `utf8` as an IMAP mailbox name in modified UTF-7 (RFC 3501 5.1.3):
// printable ASCII stays as it is ('&' becomes "&-"), every other run of
// characters becomes '&' + modified base64 of its UTF-16 + '-'. False when
// `utf8` is not valid UTF-8.
bool EncodeImapMailbox(std::string_view utf8, std::string* out);

// `text` as an IMAP quoted string ("...", with \ and " escaped). False when
// it holds CR, LF or NUL, which a quoted string cannot carry.
bool QuoteImapString(std::string_view text, std::string* out);

// Percent-decodes `text` ("%C3%9Cbersicht" -> "Übersicht" in UTF-8). False
// on a '%' not followed by two hex digits, or on a decoded NUL.
bool PercentDecode(std::string_view text, std::string* out);

}  // namespace email

#endif  // EMAIL_IMAP_IMAP_PARSE_H_
