/*
 * Checks how recipient text becomes name, address and group entries, and how a message stores
 * them. One table drives the parser over address lists and compares the entries, the success flag,
 * the log and the last-error code for each text. The rule behind most rows is that a bad member is
 * left out and logged while its good neighbours stay. Further tests take the bare address from a
 * sender, format an entry, and add, list and remove recipients by kind.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "email/smtp/mail_address.h"
#include "email/smtp/smtp_message.h"
#include "platform/platform.h"
#include "tests/smtp/compose_test_util.h"

namespace {

using email::MailAddress;

// The line logged when a single MailAddress is refused; unlike the line for a list member, it does
// not quote the text.
const char kParseError[] = "An error occurred while parsing the recipients string\n";

// The log line of one member left out.
std::string LeftOut(const std::string& member) {
  // The member is given as the log shows it, with control characters spelled out: a line break in
  // the input appears as the four characters \r\n, so it cannot start a new log line.
  return "An error occurred while parsing the recipients string: \"" + member +
         "\" is no address and was left out\n";
}

// A row with an empty `leftOut` must parse without complaint; otherwise each entry there stands
// for one log line.
struct ParseCase {
  const char* name;
  // A std::string, because one row has a NUL in the middle of an address.
  std::string text;
  // Each entry is the name, the address and, for members of a group, the group's name. Quoted
  // names keep their quotes and backslashes.
  std::vector<MailAddress> expected;
  std::vector<std::string> leftOut;  // members named in the log, in order
};

TEST(ParseRecipients, ReadsAddressListsAndLeavesOutWhatIsNoAddress) {
  const std::vector<ParseCase> cases = {
      {"mixed separators, spaces, trailing comma",
       " a@x.org ; b@y.org,\tc@z.org , ",
       {{"", "a@x.org"}, {"", "b@y.org"}, {"", "c@z.org"}},
       {}},
      {"name and address", "Ann Smith <ann@x.org>", {{"Ann Smith", "ann@x.org"}}, {}},
      {"spaces inside the brackets", "Ann < ann@x.org >", {{"Ann", "ann@x.org"}}, {}},
      {"brackets only", "  <ann@x.org>  ", {{"", "ann@x.org"}}, {}},
      {"a comma in a quoted name",
       "\"Smith, John\" <john@x.org>, b@y.org",
       {{"\"Smith, John\"", "john@x.org"}, {"", "b@y.org"}},
       {}},
      {"a semicolon and an escaped quote in a quoted name",
       "\"Doe; \\\"J\\\" Jane\" <j@x.org>",
       {{"\"Doe; \\\"J\\\" Jane\"", "j@x.org"}},
       {}},
      {"a comment after the address names it",
       "john@x.org (Smith, John), b@y.org",
       {{"Smith, John", "john@x.org"}, {"", "b@y.org"}},
       {}},
      {"a comment after the bracket is dropped",
       "Ann <ann@x.org> (work, home)",
       {{"Ann", "ann@x.org"}},
       {}},
      {"a comment in the name stays in it",
       "Ann (work) <ann@x.org>",
       {{"Ann (work)", "ann@x.org"}},
       {}},
      {"a quoted local part and a literal domain",
       "\"john smith\"@x.org; root@[192.0.2.1]",
       {{"", "\"john smith\"@x.org"}, {"", "root@[192.0.2.1]"}},
       {}},
      {"a route is dropped", "Ann <@relay.org,@b.org:ann@x.org>", {{"Ann", "ann@x.org"}}, {}},
      {"a group",
       "Team: a@x.org, Bob <b@y.org>;, c@z.org",
       {{"", "a@x.org", "Team"}, {"Bob", "b@y.org", "Team"}, {"", "c@z.org"}},
       {}},
      {"a group ended by the text, with a quoted name",
       "x@x.org, \"Team, A\": a@x.org",
       {{"", "x@x.org"}, {"", "a@x.org", "\"Team, A\""}},
       {}},
      {"a group without members adds nobody", "undisclosed-recipients:;", {}, {}},
      {"empty members only", ",,; ;", {}, {}},
      {"empty text", "", {}, {}},
      {"a trailing line end is white space", "a@x.org\r\n", {{"", "a@x.org"}}, {}},
      {"a comma in an unquoted name",
       "Smith, John <john@x.org>",
       {{"John", "john@x.org"}},
       {"Smith"}},
      {"two addresses with only a space between", "a@x.org b@y.org", {}, {"a@x.org b@y.org"}},
      {"no closing bracket, the rest kept",
       "a@x.org, Ann <ann@x.org, c@z.org",
       {{"", "a@x.org"}, {"", "c@z.org"}},
       {"Ann <ann@x.org"}},
      {"an unclosed quote, the rest kept",
       "\"Smith <j@x.org>; b@y.org",
       {{"", "b@y.org"}},
       {"\"Smith <j@x.org>"}},
      {"closing before opening", "Ann >ann@x.org<", {}, {"Ann >ann@x.org<"}},
      {"text after the bracket", "Ann <ann@x.org> more", {}, {"Ann <ann@x.org> more"}},
      {"empty brackets", "Nobody <>, b@y.org", {{"", "b@y.org"}}, {"Nobody <>"}},
      {"no at sign", "postmaster", {}, {"postmaster"}},
      {"an RCPT line hidden in a name",
       "a@x.org\r\nRCPT TO:<evil@x.org>",
       {},
       {"a@x.org\\r\\nRCPT TO:<evil@x.org>"}},
      {"a command after the address, the rest kept",
       "a@x.org\nDATA, b@y.org",
       {{"", "b@y.org"}},
       {"a@x.org\\nDATA"}},
      {"a CR inside the brackets", "Ann <ann@x.org\rQUIT>", {}, {"Ann <ann@x.org\\rQUIT>"}},
      {"a NUL in the address", std::string("a@x.org\0b", 9), {}, {"a@x.org\\0b"}},
      {"a member of a group that is no address",
       "Team: a@x.org, broken, b@y.org;",
       {{"", "a@x.org", "Team"}, {"", "b@y.org", "Team"}},
       {"broken"}},
  };
  for (const ParseCase& c : cases) {
    // A fresh capture for each row, so the log compared below holds that row's lines only.
    test_support::LogCapture log("log_parse.txt");
    // Set to 0 first, because rows without a refused member must leave the code at 0.
    platform::SetLastErrorCode(0);
    bool ok = c.leftOut.empty();
    std::vector<MailAddress> got = email::ParseRecipients(c.text, &ok);
    const uint32_t error = platform::GetLastErrorCode();  // before file reads change it
    EXPECT_EQ(ok, c.leftOut.empty()) << c.name;
    EXPECT_EQ(got, c.expected) << c.name;
    // One line for each member left out, in the order of the text; with none left out the log must
    // be empty.
    std::string expectedLog;
    for (const std::string& member : c.leftOut) expectedLog += LeftOut(member);
    EXPECT_EQ(log.Text(), expectedLog) << c.name;
    // The code is 13 as soon as one member was left out, even if others were accepted.
    EXPECT_EQ(error, c.leftOut.empty() ? 0u : 13u) << c.name;
  }
}

// MAIL FROM takes the address alone from whatever form the sender has.
TEST(EnvelopeAddress, TakesTheAddressFromEveryHeaderForm) {
  // Each pair is the sender text and the address expected from it. When the text does not hold
  // exactly one mailbox, it comes back unchanged instead of being cut down to a guess.
  const char* const kCases[][2] = {
      {"me@example.com", "me@example.com"},
      {"Joerg Mueller <me@example.com>", "me@example.com"},
      {"\"Mueller, Joerg\" <me@example.com>", "me@example.com"},
      {"me@example.com (Joerg Mueller)", "me@example.com"},
      {"  <me@example.com>  ", "me@example.com"},
      {"J\xc3\xb6rg <me@example.com>", "me@example.com"},
      {"localuser", "localuser"},                // no mailbox: kept as given
      {"a@x.org, b@y.org", "a@x.org, b@y.org"},  // two: kept as given
  };
  for (const auto& c : kCases) EXPECT_EQ(email::EnvelopeAddress(c[0]), c[1]) << c[0];
}

TEST(MailAddress, FormatsNameAndAddress) {
  EXPECT_EQ(MailAddress("Ann", "ann@x.org").Format(), "Ann <ann@x.org>");
  EXPECT_EQ(MailAddress("", "ann@x.org").Format(), "ann@x.org");
  // A name without an address formats to nothing, so no header entry appears that cannot be
  // delivered to.
  EXPECT_EQ(MailAddress("Ann", "").Format(), "");
}

TEST(SmtpMessageRecipients, AMemberLeftOutKeepsTheRestAndTheListBefore) {
  test_support::LogCapture log("log_failed_text.txt");
  email::SmtpMessage m;
  EXPECT_TRUE(m.AddRecipients("first@x.org", email::kRecipientTo));
  EXPECT_FALSE(m.AddRecipients("b@y.org; Ann <ann@x.org", email::kRecipientTo));
  EXPECT_FALSE(m.AddRecipients("c@z.org\r\nRCPT TO:<evil@x.org>", email::kRecipientTo));
  ASSERT_EQ(m.RecipientCount(email::kRecipientTo), 2);
  EXPECT_EQ(m.Recipient(0, email::kRecipientTo).address, "first@x.org");
  EXPECT_EQ(m.Recipient(1, email::kRecipientTo).address, "b@y.org");
  // The log gathers the lines of both failed calls in order; the successful first call wrote none.
  EXPECT_EQ(log.Text(), LeftOut("Ann <ann@x.org") + LeftOut("c@z.org\\r\\nRCPT TO:<evil@x.org>"));
}

TEST(SmtpMessageRecipients, ListsByKind) {
  email::SmtpMessage m;
  // The return value is the new entry's index within its own kind, so the first Cc gets 0 although
  // two To entries exist. A refused entry gives -1.
  EXPECT_EQ(m.AddRecipient(MailAddress("", "t1@x.org"), email::kRecipientTo), 0);
  EXPECT_EQ(m.AddRecipient(MailAddress("", "t2@x.org"), email::kRecipientTo), 1);
  EXPECT_EQ(m.AddRecipient(MailAddress("", "c@x.org"), email::kRecipientCc), 0);
  EXPECT_EQ(m.AddRecipient(MailAddress("B", "b@x.org"), email::kRecipientBcc), 0);
  // Kinds outside the three lists are refused at both ends, and so is an entry that has a name but
  // no address.
  EXPECT_EQ(m.AddRecipient(MailAddress("", "x@x.org"), 3), -1);
  EXPECT_EQ(m.AddRecipient(MailAddress("", "x@x.org"), -1), -1);
  EXPECT_EQ(m.AddRecipient(MailAddress("Name", ""), email::kRecipientTo), -1);
  {
    // The inner block limits the capture to these two refusals. A line break in the name would
    // start a header line of its own, here a Bcc, and one in the address a new command, so both
    // are refused rather than stripped.
    test_support::LogCapture log("log_direct.txt");
    EXPECT_EQ(m.AddRecipient(MailAddress("Eve\r\nBcc: v@x.org", "e@x.org"), email::kRecipientTo),
              -1);
    EXPECT_EQ(m.AddRecipient(MailAddress("", "e@x.org>\r\nDATA"), email::kRecipientCc), -1);
    EXPECT_EQ(log.Text(), std::string(kParseError) + kParseError);
  }
  // Reading with an unknown kind or an index past the end is allowed and gives a count of 0 or an
  // entry with an empty address.
  EXPECT_EQ(m.RecipientCount(3), 0);
  EXPECT_EQ(m.RecipientCount(email::kRecipientTo), 2);
  EXPECT_EQ(m.Recipient(5, email::kRecipientTo).address, "");
  EXPECT_EQ(m.Recipient(0, 7).address, "");

  // The envelope takes To, then Cc, then Bcc, each in the order added. None of the refused entries
  // from above may turn up here.
  std::vector<std::string> envelope;
  for (const MailAddress& a : m.AllRecipients()) envelope.push_back(a.address);
  EXPECT_EQ(envelope, (std::vector<std::string>{"t1@x.org", "t2@x.org", "c@x.org", "b@x.org"}));

  // The To list holds indexes 0 and 1, so 2 is just past its end. The three refused calls must
  // leave the list as it was.
  EXPECT_FALSE(m.RemoveRecipient(2, email::kRecipientTo));
  EXPECT_FALSE(m.RemoveRecipient(-1, email::kRecipientTo));
  EXPECT_FALSE(m.RemoveRecipient(0, 9));
  EXPECT_TRUE(m.RemoveRecipient(0, email::kRecipientTo));
  ASSERT_EQ(m.RecipientCount(email::kRecipientTo), 1);
  EXPECT_EQ(m.Recipient(0, email::kRecipientTo).address, "t2@x.org");
}

}  // namespace
