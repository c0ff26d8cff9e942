/*
 * Checks how recipient text becomes a list of addresses and how a message files those addresses by
 * kind. A table of texts goes through ParseRecipients, and the flag, the list, the log and the
 * last error code are compared for each text. The other tests format single addresses, then add,
 * read, list and remove them through an SmtpMessage by index and kind. Where log lines are
 * compared, the capture is created before the calls that write them.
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

const char kParseError[] = "An error occurred while parsing the recipients string\n";

struct ParseCase {
  const char* name;
  // A std::string rather than a C string, because one case holds a NUL byte.
  std::string text;
  bool ok;
  std::vector<MailAddress> expected;
};

TEST(ParseRecipients, CutsStripsAndSplitsTokens) {
  const std::vector<ParseCase> cases = {
      {"mixed separators, spaces, trailing comma",
       " a@x.org ; b@y.org,\tc@z.org , ",
       true,
       {{"", "a@x.org"}, {"", "b@y.org"}, {"", "c@z.org"}}},
      {"name and address", "Ann Smith <ann@x.org>", true, {{"Ann Smith", "ann@x.org"}}},
      {"spaces inside the brackets", "Ann < ann@x.org >", true, {{"Ann", "ann@x.org"}}},
      {"brackets only", "  <ann@x.org>  ", true, {{"", "ann@x.org"}}},
      {"a comma in the name splits it",
       "Smith, John <john@x.org>",
       true,
       {{"", "Smith"}, {"John", "john@x.org"}}},
      {"quotes mean nothing",
       "\"Doe; Jane\" <j@x.org>",
       true,
       {{"", "\"Doe"}, {"Jane\"", "j@x.org"}}},
      {"text after the bracket is dropped", "Ann <ann@x.org> (work)", true, {{"Ann", "ann@x.org"}}},
      {"empty tokens only", ",,; ;", true, {}},
      {"empty text", "", true, {}},
      {"empty brackets are skipped", "Nobody <>, b@y.org", true, {{"", "b@y.org"}}},
      {"a trailing line end is white space", "a@x.org\r\n", true, {{"", "a@x.org"}}},
      {"no closing bracket", "a@x.org, Ann <ann@x.org", false, {}},
      {"closing before opening", "Ann >ann@x.org<", false, {}},
      {"an RCPT line hidden in a name", "a@x.org\r\nRCPT TO:<evil@x.org>", false, {}},
      {"a command after the address", "a@x.org\nDATA, b@y.org", false, {}},
      {"a CR inside the brackets", "Ann <ann@x.org\rQUIT>", false, {}},
      {"a NUL in the address", std::string("a@x.org\0b", 9), false, {}},
  };
  for (const ParseCase& c : cases) {
    test_support::LogCapture log("log_parse.txt");
    // Cleared so that the 13 checked below must come from this parse and not from an earlier case.
    platform::SetLastErrorCode(0);
    // Starts as the opposite of the expected flag, so a parse that never writes it fails the case.
    bool ok = !c.ok;
    std::vector<MailAddress> got = email::ParseRecipients(c.text, &ok);
    const uint32_t error = platform::GetLastErrorCode();  // before file reads change it
    EXPECT_EQ(ok, c.ok) << c.name;
    EXPECT_EQ(got, c.expected) << c.name;
    EXPECT_EQ(log.Text(), c.ok ? "" : kParseError) << c.name;
    if (!c.ok) {
      EXPECT_EQ(error, 13u) << c.name;
    }
  }
}

TEST(MailAddress, FormatsNameAndAddress) {
  EXPECT_EQ(MailAddress("Ann", "ann@x.org").Format(), "Ann <ann@x.org>");
  EXPECT_EQ(MailAddress("", "ann@x.org").Format(), "ann@x.org");
  // Without an address the name is dropped too.
  EXPECT_EQ(MailAddress("Ann", "").Format(), "");
}

TEST(SmtpMessageRecipients, AFailedTextAddsNobodyAndKeepsTheOthers) {
  test_support::LogCapture log("log_failed_text.txt");
  email::SmtpMessage m;
  EXPECT_TRUE(m.AddRecipients("first@x.org", email::kRecipientTo));
  EXPECT_FALSE(m.AddRecipients("b@y.org; Ann <ann@x.org", email::kRecipientTo));
  EXPECT_FALSE(m.AddRecipients("c@z.org\r\nRCPT TO:<evil@x.org>", email::kRecipientTo));
  ASSERT_EQ(m.RecipientCount(email::kRecipientTo), 1);
  EXPECT_EQ(m.Recipient(0, email::kRecipientTo).address, "first@x.org");
  EXPECT_EQ(log.Text(), std::string(kParseError) + kParseError);
}

TEST(SmtpMessageRecipients, ListsByKind) {
  email::SmtpMessage m;
  // The result is the index within the list of that kind: the second To gets 1, while the first Cc
  // starts at 0 again.
  EXPECT_EQ(m.AddRecipient(MailAddress("", "t1@x.org"), email::kRecipientTo), 0);
  EXPECT_EQ(m.AddRecipient(MailAddress("", "t2@x.org"), email::kRecipientTo), 1);
  EXPECT_EQ(m.AddRecipient(MailAddress("", "c@x.org"), email::kRecipientCc), 0);
  EXPECT_EQ(m.AddRecipient(MailAddress("B", "b@x.org"), email::kRecipientBcc), 0);
  // Kinds 3 and -1 lie outside the three lists, and a name without an address is refused as well.
  EXPECT_EQ(m.AddRecipient(MailAddress("", "x@x.org"), 3), -1);
  EXPECT_EQ(m.AddRecipient(MailAddress("", "x@x.org"), -1), -1);
  EXPECT_EQ(m.AddRecipient(MailAddress("Name", ""), email::kRecipientTo), -1);
  {
    // Created only here, so the comparison below covers just the two refusals for line breaks.
    test_support::LogCapture log("log_direct.txt");
    EXPECT_EQ(m.AddRecipient(MailAddress("Eve\r\nBcc: v@x.org", "e@x.org"), email::kRecipientTo),
              -1);
    EXPECT_EQ(m.AddRecipient(MailAddress("", "e@x.org>\r\nDATA"), email::kRecipientCc), -1);
    EXPECT_EQ(log.Text(), std::string(kParseError) + kParseError);
  }
  EXPECT_EQ(m.RecipientCount(3), 0);
  EXPECT_EQ(m.RecipientCount(email::kRecipientTo), 2);
  // An index or kind out of range reads as an empty address.
  EXPECT_EQ(m.Recipient(5, email::kRecipientTo).address, "");
  EXPECT_EQ(m.Recipient(0, 7).address, "");

  std::vector<std::string> envelope;
  // The order is To, Cc, Bcc, and within a kind the order of adding.
  for (const MailAddress& a : m.AllRecipients()) envelope.push_back(a.address);
  EXPECT_EQ(envelope, (std::vector<std::string>{"t1@x.org", "t2@x.org", "c@x.org", "b@x.org"}));

  // Two To entries exist, so index 2 is one past the end.
  EXPECT_FALSE(m.RemoveRecipient(2, email::kRecipientTo));
  EXPECT_FALSE(m.RemoveRecipient(-1, email::kRecipientTo));
  EXPECT_FALSE(m.RemoveRecipient(0, 9));
  EXPECT_TRUE(m.RemoveRecipient(0, email::kRecipientTo));
  ASSERT_EQ(m.RecipientCount(email::kRecipientTo), 1);
  EXPECT_EQ(m.Recipient(0, email::kRecipientTo).address, "t2@x.org");
}

}  // namespace
