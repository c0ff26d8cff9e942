// Mail files as other programs save them: the test messages of Python's
// email package (Debian's libpython3.11-testsuite, LF line ends, folder in
// MAILSIFT_EMAIL_CORPUS) are loaded as the disk mail as they are and
// converted to CR LF, and every disk-mail expression must give the same
// header fields, bodies and attachments in both forms (texts compared with
// their line ends made alike).
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/email/email_routines.h"

namespace email_test {
namespace {

std::string WithCrLf(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out.push_back('\r');
    out.push_back(text[i]);
  }
  return out;
}

std::string WithLf(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

// Everything the disk-mail expressions and conditions say about the mail.
std::vector<std::string> Readings(host::Object& object, const std::string& dir,
                                  const std::string& tag) {
  std::vector<std::string> r;
  for (int e : {kDskSubject, kDskFrom, kDskDate, kDskTo, kDskCc, kDskReplyTo}) {
    r.push_back(Text(object, e));
  }
  for (const char* field : {"Content-Type", "Message-ID", "MIME-Version", "Received", "X-Mailer",
                            "Content-Transfer-Encoding", "Return-Path", "Sender", "Subject"}) {
    for (int i = 0; i < 3; ++i) r.push_back(field + (": " + Text(object, kDskHeaderItem, {field, i})));
  }
  for (int e : {kDskMsgText, kDskHeader, kDskRawBody, kDskPlainBody, kDskHtmlBody}) {
    r.push_back(WithLf(Text(object, e)));
  }
  r.push_back("plain " + std::to_string(object.Condition(kDiskHasPlain)));
  r.push_back("html " + std::to_string(object.Condition(kDiskHasHtml)));
  int n = Number(object, kDskNAttachments);
  r.push_back("attachments " + std::to_string(n));
  for (int k = 1; k <= n; ++k) {
    r.push_back("name " + Text(object, kDskAttachmentName, {k}));
    const std::string path = dir + tag + "-attachment.bin";
    std::remove(path.c_str());
    object.Action(kSaveDiskAttachment, {k, path});
    r.push_back("bytes " + WithLf(ReadFile(path)));
  }
  return r;
}

TEST(DiskCorpusTest, LfAndCrLfFilesReadTheSame) {
  const char* corpus = std::getenv("MAILSIFT_EMAIL_CORPUS");
  ASSERT_TRUE(corpus && *corpus) << "MAILSIFT_EMAIL_CORPUS is not set";
  ASSERT_TRUE(std::filesystem::is_directory(corpus))
      << corpus << " is missing: install libpython3.11-testsuite (tools/packages.txt)";
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("msg_", 0) == 0) files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), 40u);
  const std::string dir = ::testing::TempDir();
  auto object = NewObject(false);
  int withSubject = 0;
  for (const std::string& file : files) {
    const std::string lf = ReadFile(file);
    WriteFile(dir + "corpus-lf.eml", lf);
    WriteFile(dir + "corpus-crlf.eml", WithCrLf(lf));
    object->Action(kLoadDiskMail, {dir + "corpus-crlf.eml"});
    std::vector<std::string> crlf = Readings(*object, dir, "crlf");
    object->Action(kLoadDiskMail, {dir + "corpus-lf.eml"});
    std::vector<std::string> bare = Readings(*object, dir, "lf");
    EXPECT_EQ(bare, crlf) << file;
    withSubject += !crlf[0].empty();
  }
  EXPECT_GE(withSubject, 30);  // the corpus really has header fields to compare
}

// The header reader on its own: LF line ends, folds and a body that starts
// right after the blank line.
TEST(DiskCorpusTest, HeaderFieldsOfLfFiles) {
  struct Case {
    std::string text;
    std::string subject, from, rawBody;
  };
  const std::vector<Case> cases = {
      {"Subject: one\nFrom: a@x\n\nbody\n", "one", "a@x", "body\n"},
      {"Subject: folded\n over\n\tlines\nFrom: a@x\n\n\nbody", "folded over lines", "a@x",
       "\nbody"},
      {"From: a@x\r\nSubject: mixed\n\r\nbody", "mixed", "a@x", "body"},
      {"Subject: no body\nFrom: a@x\n", "no body", "a@x", ""},
      {"Subject: crlf\r\nFrom: a@x\r\n\r\nbody\r\n", "crlf", "a@x", "body\r\n"},
  };
  const std::string path = ::testing::TempDir() + "header-lf.eml";
  auto object = NewObject(false);
  for (const Case& c : cases) {
    WriteFile(path, c.text);
    object->Action(kLoadDiskMail, {path});
    EXPECT_EQ(Text(*object, kDskSubject), c.subject) << c.text;
    EXPECT_EQ(Text(*object, kDskFrom), c.from) << c.text;
    EXPECT_EQ(Text(*object, kDskRawBody), c.rawBody) << c.text;
  }
}

}  // namespace
}  // namespace email_test
