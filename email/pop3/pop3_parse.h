// Readers of POP3 reply texts (RFC 1939): the STAT line, the LIST and UIDL
// listings, and the message text of a RETR or TOP reply.
//
// All functions are pure: they read the text they are given and touch no
// other state, so they can be fed any buffer without a socket (the unit
// tests and the fuzz targets do). A text ends at its first NUL or at its end, whichever comes
// first.
//
// Thread safety: every function may be called from any thread.
#ifndef EMAIL_POP3_POP3_PARSE_H_
#define EMAIL_POP3_POP3_PARSE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace email {

// The decimal number at the start of `text` by the rules of atoi: leading
// white space (space, tab, CR, LF, VT, FF) and one sign are skipped and the
// conversion stops at the first non-digit. 0 when there is no digit; values
// beyond the 32-bit range saturate.
int32_t ParseLeadingNumber(std::string_view text);

// The STAT reply "+OK count total". At the first space or tab the number
// that starts there becomes *count, at the second one *total. Separators are
// counted one by one, so two adjacent spaces are two separators. Returns how
// many of the two numbers were stored (0, 1 or 2).
int ParseStatReply(std::string_view reply, int32_t* count, int32_t* total);

// A LIST reply with its terminator cut: the first line is skipped; at every
// following space or tab the number that starts there is appended to *sizes
// (emptied first). With the standard "number size" lines element i is the
// size of message i + 1.
void ParseSizeListing(std::string_view reply, std::vector<int32_t>* sizes);

// A UIDL reply with its terminator cut: the first line is skipped, then at
// most `count` lines are read; the second white-space separated word of each
// (at most 1011 characters) is appended to *ids (emptied first). A line
// without two words appends an empty identifier, so that later identifiers
// stay at their own numbers. The scan stops at the end of the listing.
void ParseIdListing(std::string_view reply, int32_t count, std::vector<std::string>* ids);

// The message held by a RETR or TOP reply with its terminator cut: the text
// after the first LF (empty when there is none), ending at its first NUL,
// with the byte-stuffing undone (a line that arrived as ".." + text becomes
// "." + text). Works in the reply's own memory: pass it with std::move.
std::string MessageFromReply(std::string reply);

}  // namespace email

#endif  // EMAIL_POP3_POP3_PARSE_H_
