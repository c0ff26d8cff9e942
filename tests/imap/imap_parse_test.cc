/*
 * Feeds server text straight to the IMAP parsers, with no connection, and compares the results
 * with tables. FindImapResponse measures the first complete response in a buffer,
 * ParseImapResponse splits a response into kind, tag, status, number, code and text, and
 * ParseImapFetch reads the attributes of a FETCH. The last tests go the other way, turning a
 * folder name into what the client sends: percent-decoding, modified UTF-7 and quoting.
 */
#include "email/imap/imap_parse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace email {
namespace {

TEST(ImapFrame, FindsWhereAResponseEnds) {
  // A literal is counted, not searched. In the {5} row the first line takes 23 bytes, the literal
  // "ab\r\nc" 5 and the rest with its line end 9, so the length is 37 and the CR LF inside the
  // literal ends nothing.
  const struct {
    const char* what;
    std::string buffer;
    ImapFrame::Status status;
    size_t length;
  } cases[] = {
      {"a line", "* 3 EXISTS\r\n* 0 RECENT\r\n", ImapFrame::kComplete, 12},
      {"no line end yet", "* 3 EXIS", ImapFrame::kIncomplete, 0},
      {"bare LF ends a line too", "a1 OK done\n", ImapFrame::kComplete, 11},
      {"a literal and the rest of its line",
       "* 1 FETCH (BODY[] {5}\r\nab\r\nc UID 7)\r\nnext\r\n", ImapFrame::kComplete, 37},
      {"a literal not all here", "* 1 FETCH (BODY[] {10}\r\nabc", ImapFrame::kIncomplete, 0},
      {"the line after a literal not ended", "* 1 FETCH (BODY[] {2}\r\nab UID 7",
       ImapFrame::kIncomplete, 0},
      {"a literal holding CR LF and braces", "* 1 FETCH (BODY[] {7}\r\n{3}\r\n\r\n)\r\n",
       ImapFrame::kComplete, 33},
      {"two literals", "* 1 FETCH (A {1}\r\nx B {1}\r\ny)\r\n", ImapFrame::kComplete, 31},
      {"IMAP4rev2 binary literal", "* 1 FETCH (BINARY[] ~{3}\r\n\0\1\2)\r\n",
       ImapFrame::kComplete, 33},
      {"a literal past the limit", "* 1 FETCH (BODY[] {1000001}\r\n", ImapFrame::kTooLarge, 0},
      {"a literal size past 64 bits", "* 1 FETCH (BODY[] {99999999999999999999999}\r\n",
       ImapFrame::kTooLarge, 0},
      {"braces that are no literal", "* OK {nope}\r\n", ImapFrame::kComplete, 13},
  };
  for (const auto& c : cases) {
    std::string buffer = c.buffer;
    // The row's string is built from a char pointer and so stops at the NUL that starts the
    // literal. The buffer is rebuilt here with an explicit length of 3, and the expected length is
    // taken from it.
    if (std::string(c.what) == "IMAP4rev2 binary literal") {
      buffer = std::string("* 1 FETCH (BINARY[] ~{3}\r\n") + std::string("\0\1\2", 3) + ")\r\n";
    }
    // The limit is judged by the announced size: {1000001} is one past it and gives kTooLarge
    // before a byte of the literal has come.
    ImapFrame frame = FindImapResponse(buffer, 1000000);
    EXPECT_EQ(frame.status, c.status) << c.what;
    if (c.status == ImapFrame::kComplete) {
      EXPECT_EQ(frame.length, std::string(c.what) == "IMAP4rev2 binary literal" ? buffer.size()
                                                                                  : c.length)
          << c.what;
    }
  }
}

TEST(ImapResponse, ReadsEveryKind) {
  const struct {
    std::string text;
    ImapResponse::Kind kind;
    const char* tag;
    const char* status;
    // -1 stands for a response without a number.
    int64_t number;
    const char* code;
    const char* rest;
  } cases[] = {
      {"* OK [CAPABILITY IMAP4rev1 STARTTLS] Dovecot ready.\r\n", ImapResponse::kUntagged, "",
       "OK", -1, "CAPABILITY IMAP4rev1 STARTTLS", "Dovecot ready."},
      {"* PREAUTH welcome\r\n", ImapResponse::kUntagged, "", "PREAUTH", -1, "", "welcome"},
      {"* 172 EXISTS\r\n", ImapResponse::kUntagged, "", "EXISTS", 172, "", ""},
      {"* ok [UIDVALIDITY 3857529045] UIDs valid\r\n", ImapResponse::kUntagged, "", "OK", -1,
       "UIDVALIDITY 3857529045", "UIDs valid"},
      {"* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\n", ImapResponse::kUntagged, "", "CAPABILITY", -1, "",
       "IMAP4rev1 AUTH=PLAIN"},
      {"a7 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n", ImapResponse::kTagged, "a7",
       "NO", -1, "AUTHENTICATIONFAILED", "Authentication failed."},
      {"a8 OK done\r\n", ImapResponse::kTagged, "a8", "OK", -1, "", "done"},
      {"+ \r\n", ImapResponse::kContinuation, "", "", -1, "", ""},
      {"+ UGFzc3dvcmQ6\r\n", ImapResponse::kContinuation, "", "", -1, "", "UGFzc3dvcmQ6"},
      {"a9 MAYBE later\r\n", ImapResponse::kMalformed, "", "", -1, "", ""},
      {"a9\r\n", ImapResponse::kMalformed, "", "", -1, "", ""},
      {"\r\n", ImapResponse::kMalformed, "", "", -1, "", ""},
      {"* 5\r\n", ImapResponse::kMalformed, "", "", -1, "", ""},
  };
  for (const auto& c : cases) {
    ImapResponse r = ParseImapResponse(c.text);
    EXPECT_EQ(r.kind, c.kind) << c.text;
    // For a malformed response only the kind is promised, so the other columns of those rows are
    // not compared.
    if (c.kind == ImapResponse::kMalformed) continue;
    EXPECT_EQ(r.tag, c.tag) << c.text;
    // The status comes back in upper case: "* ok" is expected as "OK".
    EXPECT_EQ(r.status, c.status) << c.text;
    EXPECT_EQ(r.number, c.number) << c.text;
    EXPECT_EQ(r.code, c.code) << c.text;
    EXPECT_EQ(r.text, c.rest) << c.text;
  }
}

TEST(ImapResponse, Capabilities) {
  // The leading word CAPABILITY is dropped, so the list reads the same from an untagged response
  // or from a response code.
  std::vector<std::string> caps = ParseImapCapabilities("CAPABILITY IMAP4rev1 uidplus AUTH=PLAIN");
  EXPECT_EQ(caps, (std::vector<std::string>{"IMAP4REV1", "UIDPLUS", "AUTH=PLAIN"}));
  // The double space must not yield an empty name, nor the CR LF stick to the last one.
  caps = ParseImapCapabilities("IMAP4rev2 LOGINDISABLED  STARTTLS\r\n");
  EXPECT_EQ(caps, (std::vector<std::string>{"IMAP4REV2", "LOGINDISABLED", "STARTTLS"}));
  EXPECT_TRUE(HasImapCapability(caps, "starttls"));
  EXPECT_FALSE(HasImapCapability(caps, "UIDPLUS"));
  EXPECT_TRUE(ParseImapCapabilities("").empty());
}

TEST(ImapFetch, ReadsTheAttributesTheClientUses) {
  // One object serves all the reads below, so each must clear what the one before left: the two
  // flags read here have to be gone after "FLAGS ()".
  ImapFetch f;
  ASSERT_TRUE(ParseImapFetch("* 12 FETCH (UID 4827313 RFC822.SIZE 44827 FLAGS (\\Seen \\Deleted))\r\n",
                             &f));
  EXPECT_EQ(f.number, 12);
  EXPECT_EQ(f.uid, 4827313);
  EXPECT_EQ(f.size, 44827);
  EXPECT_FALSE(f.hasBody);
  EXPECT_TRUE(f.hasFlags);
  EXPECT_EQ(f.flags, (std::vector<std::string>{"\\Seen", "\\Deleted"}));

  // These 31 bytes hold a parenthesis, a brace group and quotes that would end or confuse a read
  // by syntax; only the count {31} gives the body back whole.
  const std::string body = "Subject: x\r\n\r\n) {3}\r\n\"quoted\"\r\n";
  const std::string response = "* 2 FETCH (UID 9 BODY[] {" + std::to_string(body.size()) +
                               "}\r\n" + body + " FLAGS ())\r\n";
  ASSERT_TRUE(ParseImapFetch(response, &f));
  EXPECT_EQ(f.uid, 9);
  EXPECT_TRUE(f.hasBody);
  EXPECT_EQ(f.body(), body);
  EXPECT_TRUE(f.flags.empty());

  ASSERT_TRUE(ParseImapFetch("* 3 FETCH (BODY[HEADER] \"a \\\"b\\\"\" UID 1)\r\n", &f));
  EXPECT_EQ(f.body(), "a \"b\"");
  // NIL still counts as a body that was sent: hasBody is true and the text is empty, not the
  // quoted string of the read before.
  ASSERT_TRUE(ParseImapFetch("* 3 FETCH (BODY[HEADER.FIELDS (DATE FROM)]<0> NIL)\r\n", &f));
  EXPECT_TRUE(f.hasBody);
  EXPECT_EQ(f.body(), "");
  // Attributes the client does not use are stepped over with their nested lists, so the UID after
  // them is still found.
  ASSERT_TRUE(ParseImapFetch("* 4 FETCH (MODSEQ (12) ENVELOPE (NIL \"s\" ((NIL NIL \"a\" \"b\"))) UID 5)\r\n",
                             &f));
  EXPECT_EQ(f.uid, 5);
}

TEST(ImapFetch, RefusesMalformedResponses) {
  const char* const bad[] = {
      "* 2 EXISTS\r\n",
      "* x FETCH (UID 1)\r\n",
      "* 2 FETCH UID 1\r\n",
      "* 2 FETCH (UID)\r\n",
      "* 2 FETCH (UID abc)\r\n",
      "* 2 FETCH (BODY[] {50}\r\nshort)\r\n",
      "* 2 FETCH (BODY[] \"unterminated)\r\n",
      "* 2 FETCH (UID 1\r\n",
  };
  for (const char* text : bad) {
    ImapFetch f;
    EXPECT_FALSE(ParseImapFetch(text, &f)) << text;
  }
  // Nesting deeper than any real response ends the read.
  std::string deep = "* 1 FETCH (X " + std::string(10000, '(') + std::string(10000, ')') + ")\r\n";
  // The parentheses are balanced, so it is the depth of 10000 that makes the read fail, not a
  // missing end.
  ImapFetch f;
  EXPECT_FALSE(ParseImapFetch(deep, &f));
}

TEST(ImapMailbox, ModifiedUtf7) {
  const struct {
    const char* utf8;
    const char* wire;
  } cases[] = {
      {"INBOX", "INBOX"},
      {"Archive/2026", "Archive/2026"},
      {"\xC3\x9C" "bersicht", "&ANw-bersicht"},
      {"Tom & Jerry", "Tom &- Jerry"},
      {"\xE5\x8F\xB0\xE5\x8C\x97", "&U,BTFw-"},  // 台北 (RFC 3501's example)
      {"~peter/mail/\xE5\x8F\xB0\xE5\x8C\x97/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
       "~peter/mail/&U,BTFw-/&ZeVnLIqe-"},
      {"\xF0\x9F\x93\xA7", "&2D3c5w-"},  // a character past U+FFFF: a surrogate pair
      {"\xD0\x9F\xD0\xB8\xD1\x81\xD1\x8C\xD0\xBC\xD0\xB0", "&BB8EOARBBEwEPAQw-"},
  };
  // Text beyond ASCII goes as base64 of its UTF-16 units between "&" and "-": U+00DC is the bytes
  // 00 DC, giving "ANw". A plain "&" becomes "&-", and "," replaces "/" in the base64 alphabet.
  for (const auto& c : cases) {
    std::string out;
    ASSERT_TRUE(EncodeImapMailbox(c.utf8, &out)) << c.utf8;
    EXPECT_EQ(out, c.wire) << c.utf8;
  }
  // A failed encoding must leave the output as it was; the byte FF never occurs in UTF-8.
  std::string out = "kept";
  EXPECT_FALSE(EncodeImapMailbox("bad\xFF", &out));
  EXPECT_EQ(out, "kept");
}

TEST(ImapMailbox, QuotingAndPercentDecoding) {
  std::string out;
  ASSERT_TRUE(QuoteImapString("a \"b\" \\c", &out));
  EXPECT_EQ(out, "\"a \\\"b\\\" \\\\c\"");
  // A quoted string cannot carry CR, LF or NUL, so these are refused, not escaped. The length 4
  // brings the NUL into the argument.
  EXPECT_FALSE(QuoteImapString("line\r\nbreak", &out));
  EXPECT_FALSE(QuoteImapString(std::string("nul\0", 4), &out));

  ASSERT_TRUE(PercentDecode("%C3%9Cbersicht", &out));
  EXPECT_EQ(out, "\xC3\x9C" "bersicht");
  ASSERT_TRUE(PercentDecode("Archive/2026%20old", &out));
  EXPECT_EQ(out, "Archive/2026 old");
  // A cut-off escape, digits that are not hexadecimal and an encoded NUL all fail.
  EXPECT_FALSE(PercentDecode("bad%2", &out));
  EXPECT_FALSE(PercentDecode("bad%zz", &out));
  EXPECT_FALSE(PercentDecode("nul%00", &out));
}

}  // namespace
}  // namespace email
