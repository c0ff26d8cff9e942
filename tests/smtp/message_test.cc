/*
 * Builds messages through the public calls of SmtpMessage and compares the rendered text, the
 * header block or the tree of parts with what is expected. A shared factory pins the clock, the
 * boundary and the Message-ID, so whole messages can be compared byte for byte. The first group
 * fixes the layout, and later ones cover dates, custom headers, values with line breaks, the MIME
 * switch and copying. Tests that attach files create them in the working directory first and
 * remove them at the end.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "email/smtp/smtp_message.h"
#include "platform/platform.h"
#include "tests/smtp/compose_test_util.h"

namespace {

using email::SmtpMessage;

const char kBoundary[] = "11111111-2222-3333-4444-555555555555";

// The weekday counts from Sunday as 0, so 3 is Wednesday, which matches 2 December 2026. The bias
// is UTC minus local time in minutes: -60 prints as +0100.
platform::LocalTime FixedTime() {
  platform::LocalTime t{};
  t.year = 2026;
  t.month = 12;
  t.day = 2;
  t.weekday = 3;
  t.hour = 9;
  t.minute = 4;
  t.second = 5;
  t.biasMinutes = -60;
  return t;
}

// A failed save is reported but does not stop the test, so the caller then compares whatever was
// written.
std::string Render(const SmtpMessage& m) {
  std::string out;
  EXPECT_TRUE(m.SaveToMemory(&out));
  return out;
}

// Replaces the three values that would otherwise differ from run to run: time, boundary and
// Message-ID.
SmtpMessage NewMessage(int mime) {
  SmtpMessage m;
  m.SetClock(&FixedTime);
  m.SetMime(mime);
  m.mutable_root()->set_boundary(kBoundary);
  m.set_messageId("<fixed@example.org>");
  return m;
}

// Fixes the order of the header lines, which is not the order of the calls: Reply-To and the
// custom headers follow Content-Type, and the priority comes last as one more custom header. The
// Bcc recipient appears nowhere. In the body, lone CR and LF become CRLF, while the byte e9 and
// the leading dot go out unchanged.
TEST(SmtpMessageLayout, PlainMessageByteForByte) {
  SmtpMessage m = NewMessage(0);
  m.SetFrom("sender@example.org");
  m.AddRecipients("Ann <ann@example.org>, bob@example.org", email::kRecipientTo);
  m.AddRecipients("cc@example.org", email::kRecipientCc);
  m.AddRecipients("hidden@example.org", email::kRecipientBcc);
  m.SetSubject("Hello");
  m.SetXMailer("mailsift");
  m.SetReplyTo("replies@example.org");
  m.AddCustomHeader("X-Custom: yes");
  m.SetPriority(2);
  m.AddText("line one\r.dot line\nline three\r\n\r\n\xe9nd");
  const std::string expected =
      "From: sender@example.org\r\n"
      "To: Ann <ann@example.org>,bob@example.org\r\n"
      "Cc: cc@example.org\r\n"
      "Subject: Hello\r\n"
      "Date: Wed, 02 Dec 2026 09:04:05 +0100\r\n"
      "Message-ID: <fixed@example.org>\r\n"
      "X-Mailer: mailsift\r\n"
      "Content-Type: text/plain;\r\n"
      "\tcharset=iso-8859-1\r\n"
      "Reply-To: replies@example.org\r\n"
      "X-Custom: yes\r\n"
      "X-Priority: 2\r\n"
      "\r\n"
      "line one\r\n.dot line\r\nline three\r\n\r\n\xe9nd";
  EXPECT_EQ(Render(m), expected);
  // BuildHeader ends with the CRLF of its last line and leaves out the empty line that separates
  // the body, hence the 2 added to the position.
  EXPECT_EQ(m.BuildHeader(), expected.substr(0, expected.find("\r\n\r\n") + 2));
}

TEST(SmtpMessageLayout, MultipartMessageByteForByte) {
  compose_test::WriteFile("golden.txt", "hello");
  SmtpMessage m = NewMessage(1);
  // Set before the parts are added, because a part takes the charset in force when it is made. The
  // attachment still says iso-8859-1.
  m.SetCharset("utf-8");
  m.SetFrom("s@example.org");
  m.AddRecipients("t@example.org", email::kRecipientTo);
  m.SetSubject("Caf\xc3\xa9");
  m.AddText("Hi =\n.x");
  m.AddHtml("<p>Hi</p>", "http://example.org/");
  EXPECT_EQ(m.AddAttachments("golden.txt"), 1);
  const std::string b = kBoundary;
  // Each delimiter brings its own leading CRLF. The text part runs straight into it, the HTML part
  // adds one more, and the attachment first ends its last base64 line.
  const std::string expected =
      "From: s@example.org\r\n"
      "To: t@example.org\r\n"
      "Subject: =?utf-8?q?Caf=C3=A9?=\r\n"
      "Date: Wed, 02 Dec 2026 09:04:05 +0100\r\n"
      "Message-ID: <fixed@example.org>\r\n"
      "X-Mailer: \r\n"
      "Content-Transfer-Encoding: quoted-printable\r\n"
      "MIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"" +
      b +
      "\"\r\n"
      "\r\n"
      "This is a multi-part message in MIME format\r\n"
      "\r\n--" +
      b +
      "\r\n"
      "Content-Type: text/plain; charset=utf-8\r\n"
      "Content-Transfer-Encoding: quoted-printable\r\n"
      "\r\n"
      "Hi =3D\r\n.x"
      "\r\n--" +
      b +
      "\r\n"
      "Content-Type: text/html; charset=utf-8\r\n"
      "Content-Transfer-Encoding: quoted-printable\r\n"
      "Content-Base: http://example.org/\r\n"
      "\r\n"
      "<p>Hi</p>"
      "\r\n\r\n--" +
      b +
      "\r\n"
      "Content-Type: application/octet-stream; charset=iso-8859-1; name=golden.txt\r\n"
      "Content-Transfer-Encoding: base64\r\n"
      "Content-Disposition: attachment; filename=\"golden.txt\"\r\n"
      "\r\n"
      "aGVsbG8=\r\n"
      "\r\n--" +
      b + "--";
  EXPECT_EQ(Render(m), expected);
  // The file must hold the same bytes as the memory form, with no line end translated on the way.
  ASSERT_TRUE(m.SaveToFile("golden.eml"));
  EXPECT_EQ(compose_test::ReadFile("golden.eml"), expected);
  std::remove("golden.eml");
  std::remove("golden.txt");
}

// With no children the body is the preamble alone: no boundary parameter, no delimiter and no
// closing line.
TEST(SmtpMessageLayout, MimeWithoutPartsHasNoBoundary) {
  SmtpMessage m = NewMessage(1);
  std::string out = Render(m);
  EXPECT_NE(out.find("MIME-Version: 1.0\r\nContent-Type: multipart/mixed\r\n\r\n"
                     "This is a multi-part message in MIME format\r\n"),
            std::string::npos);
  EXPECT_EQ(out.find("boundary"), std::string::npos);
  const std::string end = "MIME format\r\n";
  EXPECT_EQ(out.substr(out.size() - end.size()), end);
  EXPECT_EQ(out.find("--"), std::string::npos);
}

// From, To, Subject and X-Mailer are written even when empty, whereas Cc and Reply-To are left
// out.
TEST(SmtpMessageLayout, EmptyValuesStillWriteTheirLines) {
  SmtpMessage m = NewMessage(0);
  EXPECT_EQ(m.BuildHeader(),
            "From: \r\nTo: \r\nSubject: \r\nDate: Wed, 02 Dec 2026 09:04:05 +0100\r\n"
            "Message-ID: <fixed@example.org>\r\nX-Mailer: \r\nContent-Type: text/plain;\r\n\tcharset=iso-8859-1\r\n");
}

// The host part of the Message-ID: characters a message identifier may
// hold, and always a dot.
TEST(SmtpMessageId, TheDomainFromTheHostName) {
  const struct {
    const char* host;
    const char* domain;
  } kCases[] = {
      {"mail.example.org", "mail.example.org"}, {"pc17", "pc17.localdomain"},
      {"", "localhost.localdomain"},            {"...", "localhost.localdomain"},
      {"bad name!.example.", "badname.example"}, {".lead", "lead.localdomain"},
      {"My_PC-2", "My_PC-2.localdomain"},        {"\xe9t\xe9", "t.localdomain"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(email::MessageIdDomain(c.host), c.domain) << c.host;
  }
}

// The zone is the bias with its sign turned and split into hours and minutes: -330 is 5 hours 30,
// printed as +0530, and 210 gives -0330. The weekday is printed as given, not worked out from the
// date: 2 January 2026 is a Friday, yet weekday 0 prints Sun.
TEST(SmtpMessageDate, EnglishNamesAndTheZoneFromTheBias) {
  struct Case {
    int bias, weekday, month;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {0, 0, 1, "Sun, 02 Jan 2026 09:04:05 +0000"},
      {-60, 1, 2, "Mon, 02 Feb 2026 09:04:05 +0100"},
      {-330, 5, 6, "Fri, 02 Jun 2026 09:04:05 +0530"},
      {210, 6, 9, "Sat, 02 Sep 2026 09:04:05 -0330"},
      {300, 4, 11, "Thu, 02 Nov 2026 09:04:05 -0500"},
      {-765, 2, 12, "Tue, 02 Dec 2026 09:04:05 +1245"},
  };
  for (const Case& c : cases) {
    platform::LocalTime t = FixedTime();
    t.biasMinutes = c.bias;
    t.weekday = c.weekday;
    t.month = c.month;
    EXPECT_EQ(SmtpMessage::FormatDate(t), c.expected);
  }
}

// No clock is set here, so only the shape can be checked. A date such as "Wed, 02 Dec 2026
// 09:04:05 +0100" has 31 characters, with the zone's sign at index 26.
TEST(SmtpMessageDate, TheRealClockGivesAWellFormedDate) {
  SmtpMessage m;
  std::string header = m.BuildHeader();
  size_t at = header.find("Date: ");
  ASSERT_NE(at, std::string::npos);
  std::string date = header.substr(at + 6, header.find("\r\n", at) - at - 6);
  ASSERT_EQ(date.size(), 31u) << date;
  EXPECT_EQ(date.substr(3, 2), ", ");
  EXPECT_TRUE(date[26] == '+' || date[26] == '-') << date;
}

// Setting the priority twice must leave one line. An existing line is replaced as a whole and
// keeps its place, and the name has to stand at the start, so "Old-X-Priority" is not touched.
TEST(SmtpMessageHeaders, PriorityReplacesTheFirstXPriorityLine) {
  SmtpMessage m;
  m.SetPriority(3);
  m.SetPriority(3);
  ASSERT_EQ(m.CustomHeaderCount(), 1);
  EXPECT_EQ(m.CustomHeader(0), "X-Priority: 3");

  SmtpMessage n;
  n.AddCustomHeader("X-One: 1");
  n.AddCustomHeader("X-Priority: 1 (Highest)");
  n.AddCustomHeader("Old-X-Priority: 4");
  n.SetPriority(5);
  EXPECT_EQ(n.CustomHeader(1), "X-Priority: 5");
  EXPECT_EQ(n.CustomHeader(2), "Old-X-Priority: 4");
  ASSERT_EQ(n.CustomHeaderCount(), 3);
}

// Lines are stored as given, even without a colon. Removing one moves the later ones down, so
// callers must not keep old indexes. An index out of range makes the removal return false and the
// lookup return an empty string.
TEST(SmtpMessageHeaders, CustomHeadersListAndRemove) {
  SmtpMessage m;
  EXPECT_TRUE(m.AddCustomHeader("A: 1"));
  EXPECT_TRUE(m.AddCustomHeader("not even a header"));
  EXPECT_TRUE(m.AddCustomHeader("C: 3"));
  EXPECT_FALSE(m.RemoveCustomHeader(3));
  EXPECT_FALSE(m.RemoveCustomHeader(-1));
  EXPECT_TRUE(m.RemoveCustomHeader(0));
  ASSERT_EQ(m.CustomHeaderCount(), 2);
  EXPECT_EQ(m.CustomHeader(0), "not even a header");
  EXPECT_EQ(m.CustomHeader(2), "");
  std::string header = m.BuildHeader();
  EXPECT_NE(header.find("\r\nnot even a header\r\nC: 3\r\n"), std::string::npos);
}

// Every line of a header block is a "Name:" line or a folded continuation.
void ExpectOnlyHeaderLines(const std::string& header, const std::vector<std::string>& names) {
  size_t start = 0;
  while (start < header.size()) {
    size_t end = header.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    std::string line = header.substr(start, end - start);
    ASSERT_FALSE(line.empty()) << "empty line inside the header";
    // The line was cut at a CRLF pair, so anything found here is a lone CR or LF.
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    bool known = line[0] == ' ' || line[0] == '\t';
    // Searching backwards from position 0 can match only at the start of the line.
    for (const std::string& name : names) known = known || line.rfind(name + ":", 0) == 0;
    EXPECT_TRUE(known) << line;
    start = end + 2;
  }
}

// Values with line breaks are handled in two ways. Addresses and custom headers are refused and
// logged, and the earlier value stays; the subject and X-Mailer are accepted with each CR or LF
// turned into one space.
TEST(SmtpMessageInjection, NothingGivenCanAddAHeaderLineOrCommand) {
  test_support::LogCapture log("log_injection.txt");
  SmtpMessage m = NewMessage(0);
  EXPECT_TRUE(m.SetFrom("good@x.org"));
  EXPECT_TRUE(m.SetReplyTo("reply@x.org"));
  EXPECT_FALSE(m.SetFrom("evil@x.org>\r\nRCPT TO:<victim@x.org"));
  // The explicit length of 11 keeps the zero byte in the string; without it the address would end
  // before the zero and be an ordinary one.
  EXPECT_FALSE(m.SetFrom(std::string("evil@x.org\0", 11)));
  EXPECT_FALSE(m.SetReplyTo("r@x.org\nBcc: victim@x.org"));
  EXPECT_EQ(m.from().address, "good@x.org");
  EXPECT_EQ(m.replyTo().address, "reply@x.org");
  m.SetSubject("Hi\r\nBcc: victim@x.org\rX: y\n");
  m.SetXMailer("M\r\n\r\nbody");
  EXPECT_EQ(m.subject(), "Hi  Bcc: victim@x.org X: y ");
  EXPECT_EQ(m.xMailer(), "M    body");

  struct HeaderCase {
    std::string line;
    bool accepted;
  };
  // A line break is allowed only as a full CRLF followed by a space or tab. A bare LF is refused
  // even before a space, and so is a CRLF at the very end.
  const std::vector<HeaderCase> headers = {
      {"X-Folded: one\r\n two\r\n\tthree", true},
      {"X-Plain: value", true},
      {"X-Evil: a\r\nBcc: victim@x.org", false},
      {"X-Evil: a\nB: c", false},
      {"X-Evil: a\rB: c", false},
      {"X-Evil: a\r\n", false},
      {"X-Evil: a\r\n\r\nbody", false},
      {"X-Evil: a\n c", false},
  };
  int refused = 0;
  for (const HeaderCase& h : headers) {
    EXPECT_EQ(m.AddCustomHeader(h.line), h.accepted) << h.line;
    refused += !h.accepted;
  }
  ASSERT_EQ(m.CustomHeaderCount(), 2);
  ExpectOnlyHeaderLines(m.BuildHeader(), {"From", "To", "Subject", "Date", "Message-ID",
                                          "X-Mailer", "Content-Type", "Reply-To", "X-Folded", "X-Plain"});
  // One line for each refused sender, reply-to and custom header.
  std::string text = log.Text();
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  // Three refused addresses and six refused headers make nine lines. A log entry that repeated the
  // line breaks of a refused value would raise the count.
  EXPECT_EQ(lines, static_cast<size_t>(3 + refused)) << text;
}

// A charset with a line break is refused and the old one kept, while the content base and file
// names are accepted with spaces in place of CR and LF.
TEST(SmtpMessageInjection, CharsetContentBaseAndFileNamesStayOnTheirLines) {
  test_support::LogCapture log("log_charset.txt");
  SmtpMessage m = NewMessage(1);
  EXPECT_TRUE(m.SetCharset("utf-8"));
  EXPECT_FALSE(m.SetCharset("utf-8\r\nBcc: victim@x.org"));
  EXPECT_EQ(m.Charset(), "utf-8");
  EXPECT_EQ(log.Text(), "The charset holds a line break or NUL and was refused\n");
  m.AddHtml("<p/>", "http://a/\r\nX-Evil: 1");
  EXPECT_EQ(m.root().Child(0).contentBase(), "http://a/  X-Evil: 1");

  // Only some systems allow line breaks in file names.
  const std::string evil = "evil\r\nX-Evil: 1.txt";
  compose_test::WriteFile(evil, "x");
  // Reading the file back shows whether this system accepted the name; if not, the attachment
  // checks are skipped.
  if (compose_test::ReadFile(evil) == "x") {
    ASSERT_EQ(m.AddAttachments(evil), 1);
    EXPECT_EQ(m.root().Child(1).name(), "evil  X-Evil: 1.txt");
  }
  std::string out;
  ASSERT_TRUE(m.SaveToMemory(&out));
  // The text itself may appear inside another line, but no line may begin with it.
  EXPECT_EQ(out.find("\nX-Evil"), std::string::npos);
  std::remove(evil.c_str());
}

TEST(SmtpMessageBody, LineEndsAreNormalisedAndDotsLeftForTheWire) {
  SmtpMessage m = NewMessage(0);
  // The "\r\r\n" near the end is a lone CR followed by a proper pair, so it becomes two line ends,
  // not one or three.
  m.AddText("a\rb\nc\r\n.d\r\r\n");
  EXPECT_EQ(m.root().text(), "a\r\nb\r\nc\r\n.d\r\n\r\n");
  // Without MIME there is a single body, so a second call replaces the first text.
  m.AddText("second");
  EXPECT_EQ(m.root().text(), "second");
  EXPECT_EQ(m.root().contentType(), "text/plain");
}

TEST(SmtpMessageMime, TurningMimeOnMovesTheTextIntoAPlainChild) {
  compose_test::WriteFile("switch.bin", "xyz");
  SmtpMessage m = NewMessage(0);
  m.SetCharset("koi8-r");
  m.AddText("body\n.dot");
  // Adding an attachment turns MIME on by itself. The list is split at semicolons and blanks
  // around names are trimmed; the blank entry after the separator is not counted.
  EXPECT_EQ(m.AddAttachments(" switch.bin ; "), 1);
  EXPECT_EQ(m.mime(), 1);
  EXPECT_EQ(m.root().contentType(), "multipart/mixed");
  EXPECT_EQ(m.root().text(), SmtpMessage::kPreamble);
  ASSERT_EQ(m.root().ChildCount(), 2u);
  EXPECT_EQ(m.root().Child(0).contentType(), "text/plain");
  EXPECT_EQ(m.root().Child(0).text(), "body\r\n.dot");
  EXPECT_EQ(m.root().Child(0).charset(), "koi8-r");
  EXPECT_EQ(m.root().Child(1).contentType(), "application/octet-stream");
  EXPECT_EQ(m.root().Child(1).charset(), "iso-8859-1");
  EXPECT_EQ(m.root().Child(1).name(), "switch.bin");

  m.SetMime(1);  // same flag: nothing happens
  EXPECT_EQ(m.root().ChildCount(), 2u);
  m.SetMime(0);  // off: the children go, the root stays multipart
  EXPECT_EQ(m.root().ChildCount(), 0u);
  EXPECT_EQ(m.root().contentType(), "multipart/mixed");
  std::remove("switch.bin");
}

// A second call finds the child of the same type and changes only its text: the child keeps its
// place in the order and the content base from the first call.
TEST(SmtpMessageMime, TextAndHtmlAreReplacedNotAdded) {
  SmtpMessage m = NewMessage(1);
  m.AddHtml("<b>1</b>", "http://a/");
  m.AddText("one");
  m.AddText("two");
  m.AddHtml("<b>2</b>\n", "http://ignored/");
  ASSERT_EQ(m.root().ChildCount(), 2u);
  EXPECT_EQ(m.root().Child(0).contentType(), "text/html");
  EXPECT_EQ(m.root().Child(0).text(), "<b>2</b>\r\n");
  EXPECT_EQ(m.root().Child(0).contentBase(), "http://a/");
  EXPECT_EQ(m.root().Child(1).contentType(), "text/plain");
  EXPECT_EQ(m.root().Child(1).text(), "two");

  // With MIME off there is no part to hold HTML, so the call leaves the message empty.
  SmtpMessage plain = NewMessage(0);
  plain.AddHtml("<b>x</b>", "");
  EXPECT_EQ(plain.root().ChildCount(), 0u);
  EXPECT_EQ(plain.root().text(), "");
}

// An existing part keeps the charset it was created with; to affect a part, SetCharset has to come
// before it is added.
TEST(SmtpMessageMime, CharsetChangesTheRootOnly) {
  SmtpMessage m = NewMessage(1);
  EXPECT_EQ(m.Charset(), "iso-8859-1");
  m.AddText("t");
  m.SetCharset("utf-8");
  EXPECT_EQ(m.Charset(), "utf-8");
  EXPECT_EQ(m.root().Child(0).charset(), "iso-8859-1");
}

TEST(SmtpMessageMime, TextPartsGoOutQuotedPrintableInMimeOnly) {
  const std::string text = "caf\xe9 = " + std::string(90, 'x') + "\r\n.end";
  SmtpMessage mime = NewMessage(1);
  mime.AddText(text);
  std::string out = Render(mime);
  // Broken after the last space, then after 77 letters; the dot line as is.
  EXPECT_NE(out.find("caf=E9 =3D =\r\n" + std::string(77, 'x') + "=\r\n" + std::string(13, 'x') +
                     "\r\n.end\r\n--"),
            std::string::npos)
      << out;
  SmtpMessage plain = NewMessage(0);
  plain.AddText(text);
  out = Render(plain);
  // Without MIME the body is the end of the output, so its tail must equal the text, raw byte and
  // long line included.
  EXPECT_EQ(out.substr(out.size() - text.size()), text);
}

TEST(SmtpMessageCopy, ACopyRendersTheSameAndOwnsItsParts) {
  compose_test::WriteFile("copy.bin", std::string(100, '\x80'));
  SmtpMessage m = NewMessage(1);
  m.SetFrom("a@x.org");
  m.AddRecipients("b@x.org", email::kRecipientBcc);
  m.AddText("text");
  m.AddAttachments("copy.bin");
  SmtpMessage copy = m;
  EXPECT_EQ(Render(copy), Render(m));
  // The children of the copy must point to the copy's own root. A parent pointer still aimed at
  // the source would dangle once that message is gone.
  for (size_t i = 0; i < copy.root().ChildCount(); ++i) {
    EXPECT_EQ(copy.root().Child(i).parent(), &copy.root());
  }
  m.AddText("changed");
  EXPECT_EQ(copy.root().Child(0).text(), "text");
  EXPECT_EQ(Render(copy).find("b@x.org"), std::string::npos);  // Bcc never in the header
  std::remove("copy.bin");
}

}  // namespace
