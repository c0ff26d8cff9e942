/*
 * Checks how a message text is split into header fields, body, readable parts and attachments, and
 * how encoded words in field values are decoded. Field lookups work straight on the text that was
 * set, while part flags, attachment names and body texts are checked after a scan. The last test
 * covers a mail that holds a separate header message beside its own text until it is freed.
 */
#include "email/pop3/mail_content.h"
#include "platform/charset.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "email/mime/encoded_word.h"
#include "email/pop3/received_mail.h"
#include "tests/support/files.h"

namespace {

using email::MailContent;

// Sets the text without scanning it, so a test that needs parts or attachments has to call Scan
// itself.
MailContent Make(const std::string& text) {
  MailContent m;
  m.SetText(text.data(), static_cast<int32_t>(text.size()));
  return m;
}

// The index counts fields of the same name from 0, and a negative index gives the first. A fold
// becomes one space and trailing blanks go: "second\r\n\tcontinued\twith tabs " reads as "second
// continued with tabs".
TEST(MailContentTest, HeaderItemMatchesFieldsAtLineStarts) {
  MailContent m = Make(
      "Received: first\r\n"
      "X-From: not this\r\n"
      "subject: Hello\r\n world\r\n"
      "Received: second\r\n"
      "\tcontinued\twith tabs \r\n"
      "To : spaced name\r\n"
      "Empty:\r\n"
      "\r\n"
      "Received: in the body\r\n");
  struct Case {
    const char* name;
    int32_t index;
    const char* expected;
  } cases[] = {
      {"Subject", 0, "Hello world"},
      {"SUBJECT", 0, "Hello world"},
      {"Received", 0, "first"},
      {"Received", 1, "second continued with tabs"},
      {"Received", 2, ""},  // the body is not searched
      {"Received", -1, "first"},
      {"From", 0, ""},  // X-From does not start with From
      {"To", 0, ""},    // a space before the colon
      {"Empty", 0, ""},
      {"Missing", 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(m.HeaderItem(c.name, c.index), c.expected) << c.name << " " << c.index;
  }
}

// The first blank line splits the text, and the line end before it belongs to neither half; later
// blank lines stay in the body. Without a blank line the whole text is header and keeps its final
// CR LF.
TEST(MailContentTest, HeaderBlockAndBody) {
  struct Case {
    std::string text;
    std::string header, body;
  } cases[] = {
      {"A: 1\r\nB: 2\r\n\r\nbody\r\n\r\nmore", "A: 1\r\nB: 2", "body\r\n\r\nmore"},
      {"A: 1\r\nno blank line\r\n", "A: 1\r\nno blank line\r\n", ""},
      {"\r\n\r\nonly body", "", "only body"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    MailContent m = Make(c.text);
    EXPECT_EQ(m.HeaderBlock(), c.header) << c.text;
    EXPECT_EQ(m.Body(), c.body) << c.text;
  }
  // Without any text the pointer is null, yet the accessors still return empty strings.
  MailContent none;
  EXPECT_EQ(none.text(), nullptr);
  EXPECT_EQ(none.HeaderBlock(), "");
  EXPECT_EQ(none.Subject(), "");
}

TEST(MailContentTest, NamedFieldsAndReplyToFallBacks) {
  MailContent full = Make(
      "From: a@x\r\nDate: Mon, 1 Jan 2024\r\nTo: b@y\r\nCc: c@z\r\nReply-To: r@x\r\n"
      "Subject: =?iso-8859-1?q?Caf=E9?=\r\n\r\n");
  EXPECT_EQ(full.From(), "a@x");
  EXPECT_EQ(full.Date(), "Mon, 1 Jan 2024");
  EXPECT_EQ(full.To(), "b@y");
  EXPECT_EQ(full.Cc(), "c@z");
  // Subject decodes the word and converts it to the system code page, so the expected bytes are
  // computed at run time.
  EXPECT_EQ(full.Subject(), platform::Utf8ToSystem("Caf\xC3\xA9"));
  // Each row drops the field preferred so far, which fixes the order Reply-To, From, Sender,
  // Return-Path.
  struct Case {
    const char* text;
    const char* replyTo;
  } cases[] = {
      {"Reply-To: r@x\r\nFrom: f@x\r\n\r\n", "r@x"},
      {"From: f@x\r\nSender: s@x\r\n\r\n", "f@x"},
      {"Sender: s@x\r\nReturn-Path: <p@x>\r\n\r\n", "s@x"},
      {"Return-Path: <p@x>\r\n\r\n", "<p@x>"},
      {"X: y\r\n\r\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Make(c.text).ReplyTo(), c.replyTo) << c.text;
}

// The decoded bytes stay in the word's own charset: =E9 comes out as the single byte E9. In the
// =ZZ row each bad digit counts as 127, so the sum is 2159 (0x86F), and its low byte 6F is the
// letter o.
TEST(DecodeEncodedWordTest, DecodesEveryWordAndKeepsTheRest) {
  struct Case {
    std::string value;
    std::string expected;
  } cases[] = {
      {"", ""},
      {"plain subject", "plain subject"},
      {"what? really?", "what? really?"},
      {"=?iso-8859-1?Q?Caf=E9_au_lait?=", "Caf\xE9 au lait"},
      {"=?utf-8?B?SGVsbG8=?=", "Hello"},
      {"=?utf-8?b?SGVsbG8=?=", "Hello"},
      {"=?x?Z?abc?=", "=?x?Z?abc?="},         // unknown encoding
      {"Re: =?utf-8?q?hi?=", "Re: hi"},       // text before is kept
      {"=?a?q?one?= =?a?q?two?=", "onetwo"},  // space between words dropped
      {"=?a?q?one?= and =?a?b?dHdv?= end", "one and two end"},
      {"=?a?q?cr=0Dgone?=", "crgone"},
      {"=?a?q?soft=\nbreak?=", "softbreak"},
      {"=?a?q?cut=?=", "cut="},  // cut-off escape kept
      {"=?a?q?cut=4?=", "cut=4"},
      {"=?a?q?bad=ZZ?=", "bad\x6F"},  // 127 * 16 + 127
      {"=?broken?q?no end", "=?broken?q?no end"},
      {"=??q?empty charset?=", "=??q?empty charset?="},
  };
  for (const auto& c : cases) EXPECT_EQ(email::DecodeEncodedWord(c.value), c.expected) << c.value;
}

using test_support::ReadFile;

TEST(MailContentTest, ScanBodyTextAndSaveAttachment) {
  MailContent m = Make(
      "From: a@x\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
      "--b\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\nYQ0KYg0K\r\n"
      "--b\r\nContent-Type: text/html\r\n\r\n<b>x</b>\r\n"
      "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment;\r\n"
      " filename=\"con.txt\"\r\nContent-Transfer-Encoding: base64\r\n\r\nAAEC\r\n"
      "--b--\r\n");
  // Scan fills the part flags and the attachment list that the checks below read.
  m.Scan();
  EXPECT_EQ(m.hasPlain(), 1);
  EXPECT_EQ(m.hasHtml(), 1);
  ASSERT_EQ(m.AttachmentCount(), 1);
  // CON is a reserved device name on Windows even with an extension, hence the added underscore.
  EXPECT_EQ(m.AttachmentName(1), "con_.txt");
  // The part decodes to "a\r\nb\r\n" and is returned without the CRs. Argument 1 selects the plain
  // text, 0 the HTML.
  EXPECT_EQ(m.BodyText(1), "a\nb\n");
  EXPECT_EQ(m.BodyText(0), "<b>x</b>");
  const char* path = "mail_content_test.bin";
  ASSERT_EQ(m.SaveAttachment(1, path), MailContent::SaveResult::kSaved);
  // The length is given because the content begins with a NUL, which would otherwise end the
  // string at once.
  EXPECT_EQ(ReadFile(path), std::string("\0\1\2", 3));
  std::remove(path);
  // Attachment numbers start at 1, so with one attachment 2 is the first number out of range.
  EXPECT_EQ(m.SaveAttachment(2, path), MailContent::SaveResult::kNoSuchPart);

  // A second scan appends; Clear empties everything.
  m.Scan();
  EXPECT_EQ(m.AttachmentCount(), 2);
  m.Clear();
  EXPECT_EQ(m.text(), nullptr);
  EXPECT_EQ(m.length(), 0);
  EXPECT_EQ(m.hasPlain() | m.hasHtml() | m.AttachmentCount(), 0);
}

// The header message and the mail's own text are independent: each keeps its own subject until
// Free drops both and resets the retrieved flag. The pointer from MakeServerHeader must not be
// used after Free.
TEST(ReceivedMailTest, ServerHeaderLivesUntilFree) {
  email::ReceivedMail mail;
  EXPECT_EQ(mail.serverHeader(), nullptr);
  EXPECT_EQ(mail.retrieved(), 0);
  email::MailContent* header = mail.MakeServerHeader();
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(mail.MakeServerHeader(), header);  // made once, then kept
  header->SetText(std::string("Subject: top\r\n\r\n"));
  mail.SetText(std::string("Subject: full\r\n\r\nbody"));
  mail.setRetrieved(1);
  EXPECT_EQ(mail.serverHeader()->Subject(), "top");
  EXPECT_EQ(mail.Subject(), "full");
  mail.Free();
  EXPECT_EQ(mail.serverHeader(), nullptr);
  EXPECT_EQ(mail.retrieved(), 0);
  EXPECT_EQ(mail.text(), nullptr);
}

}  // namespace
