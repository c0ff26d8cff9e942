// Cross-check against Python's email package: make_messages.py writes varied
// messages and what Python decodes from them; every message must give the
// same attachments, body texts (in UTF-8), flags and subject (in the system
// code page) here.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "email/pop3/mail_content.h"
#include "platform/charset.h"
#include "tests/support/files.h"

namespace {

using test_support::ReadFile;

// Turns pairs of hex digits into bytes, so "0d0a" becomes CR LF and a value holding line ends or
// NULs still fits on one line of an .expect file. An odd last digit is ignored, and an empty
// string gives an empty result.
std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

struct Expected {
  std::string subject, plain, html;
  int hasPlain = 0, hasHtml = 0;
  std::vector<std::string> attachments;
};

// Splits a line at its first space into key and hex value. A line without a space is all key with
// an empty value, so a bare "attachment" still counts as one empty attachment. Unknown keys are
// ignored, and attachments keep the file's order because the test compares them by position.
Expected ReadExpected(const std::string& path) {
  Expected e;
  std::istringstream in(ReadFile(path));
  std::string line;
  while (std::getline(in, line)) {
    size_t space = line.find(' ');
    std::string key = line.substr(0, space);
    std::string value = space == std::string::npos ? "" : line.substr(space + 1);
    if (key == "subject") e.subject = Unhex(value);
    if (key == "plain") e.plain = Unhex(value);
    if (key == "html") e.html = Unhex(value);
    if (key == "attachment") e.attachments.push_back(Unhex(value));
    if (key == "flags") std::sscanf(value.c_str(), "%d %d", &e.hasPlain, &e.hasHtml);
  }
  return e;
}

TEST(PythonOracleTest, DecodesLikePythonsEmailPackage) {
  const char* dir = std::getenv("MIME_ORACLE_DIR");
  if (dir == nullptr) GTEST_SKIP() << "MIME_ORACLE_DIR is not set (run through CTest)";
  // atoi gives 0 for text that is not a number, and the assertion then stops a run that would
  // otherwise pass without checking a message.
  int count = std::atoi(ReadFile(std::string(dir) + "/count").c_str());
  ASSERT_GT(count, 0) << "no messages in " << dir;
  const std::string saved = "oracle_attachment.bin";
  int attachments = 0, bodies = 0;
  for (int n = 0; n < count; ++n) {
    std::string base = std::string(dir) + "/" + std::to_string(n);
    std::string text = ReadFile(base + ".eml");
    Expected e = ReadExpected(base + ".expect");
    email::MailContent mail;
    mail.SetText(text.data(), static_cast<int32_t>(text.size()));
    mail.Scan();
    SCOPED_TRACE(base + ".eml");
    EXPECT_EQ(mail.Subject(), platform::Utf8ToSystem(e.subject));
    EXPECT_EQ(mail.hasPlain(), e.hasPlain);
    EXPECT_EQ(mail.hasHtml(), e.hasHtml);
    // Comparing inside EXPECT_TRUE keeps a whole body out of the failure output.
    EXPECT_TRUE(mail.BodyText(1, "utf-8") == e.plain) << "plain body differs";
    EXPECT_TRUE(mail.BodyText(0, "utf-8") == e.html) << "html body differs";
    // Adds 0, 1 or 2, one for each expected body that is not empty.
    bodies += !e.plain.empty() + !e.html.empty();
    ASSERT_EQ(mail.AttachmentCount(), static_cast<int32_t>(e.attachments.size()));
    // SaveAttachment counts from 1 while the expected list counts from 0, hence k - 1 below.
    for (size_t k = 1; k <= e.attachments.size(); ++k) {
      // Without this, the file of an earlier attachment could be compared in place of one that was
      // not written.
      std::remove(saved.c_str());
      ASSERT_EQ(mail.SaveAttachment(static_cast<int32_t>(k), saved.c_str()),
                email::MailContent::SaveResult::kSaved)
          << k;
      EXPECT_TRUE(ReadFile(saved) == e.attachments[k - 1]) << "attachment " << k << " differs";
      ++attachments;
    }
  }
  std::remove(saved.c_str());
  // The generator must have exercised both sides.
  EXPECT_GT(attachments, count / 2);
  // With 100 messages, at least 51 attachments and 26 bodies must have been compared.
  EXPECT_GT(bodies, count / 4);
}

}  // namespace
