// Writes rendered sample messages and their attachment files into the folder
// named by SMTP_COMPOSE_SAMPLES, for check_samples.py to parse with Python's
// email package. The texts here and in the script must match.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "email/smtp/smtp_message.h"
#include "tests/smtp/compose_test_util.h"

namespace {

// An unset or empty variable gives an empty prefix, which puts the samples into the working
// directory.
std::string Folder() {
  const char* dir = std::getenv("SMTP_COMPOSE_SAMPLES");
  return dir && *dir ? std::string(dir) + "/" : std::string();
}

TEST(ComposeSamples, WritesMultipartMessage) {
  const std::string dir = Folder();
  compose_test::WriteFile(dir + "bytes.bin", compose_test::AllBytes(300));
  compose_test::WriteFile(dir + "empty.bin", "");
  // The byte values 100 to 156: 57 bytes fill one base64 line of 76 characters exactly, with no
  // padding.
  compose_test::WriteFile(dir + "exact57.bin", compose_test::AllBytes(1).substr(100, 57));
  compose_test::WriteFile(dir + "notes.txt", "first\r\n.second\r\n");

  email::SmtpMessage m;
  m.SetMime(1);
  m.SetCharset("iso-8859-1");
  m.SetFrom("sender@example.org");
  m.AddRecipients("Ann Example <ann@example.org>, bob@example.org", email::kRecipientTo);
  m.AddRecipients("carol@example.org", email::kRecipientCc);
  m.AddRecipients("dave@example.org", email::kRecipientBcc);
  // The literal is split because a hex escape takes every hex digit that follows: joined, the "e"
  // would become part of \xdf.
  m.SetSubject(
      "Gr\xfc\xdf"
      "e from the composer");
  m.SetXMailer("mailsift test");
  m.SetReplyTo("replies@example.org");
  m.AddCustomHeader("X-Tracking: 42");
  m.AddCustomHeader("X-Long: part one\r\n part two");
  m.SetPriority(1);
  // The 200 w's exceed the 76 characters quoted-printable allows on a line, so the encoder has to
  // insert soft breaks. Lines starting with dots must come back unchanged.
  m.AddText(".leading dot\r\nline with = sign and caf\xe9\r\n" + std::string(200, 'w') +
            "\r\n..two dots\r\nend");
  m.AddHtml("<html><body><p>Hi &amp; bye</p>\n.<p>dot</p></body></html>", "");
  // Mixes both separators on purpose. The folder name itself must not contain a comma or
  // semicolon, or its paths would be split.
  ASSERT_EQ(m.AddAttachments(dir + "bytes.bin;" + dir + "empty.bin," + dir + "exact57.bin;" + dir +
                             "notes.txt"),
            4);
  ASSERT_TRUE(m.SaveToFile(dir + "multipart.eml"));
}

TEST(ComposeSamples, WritesPlainMessage) {
  email::SmtpMessage m;
  m.SetFrom("sender@example.org");
  m.AddRecipients("to@example.org", email::kRecipientTo);
  m.SetSubject("Plain one");
  m.AddText("Hello,\n.a dot line\r\n\r\nbye\r\n");
  ASSERT_TRUE(m.SaveToFile(Folder() + "plain.eml"));
}

}  // namespace
