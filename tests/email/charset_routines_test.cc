// Texts in the application's code page, through the routines: received
// subjects, display names, bodies and attachment names come out in the
// system code page (Linux: UTF-8; Windows: the ANSI code page, which Wine
// takes from the locale: LC_ALL=ru_RU.UTF-8 gives windows-1251), whatever
// charset the mail was written in; raw forms stay raw; attachments are
// saved under names that keep their letters, the same on every system.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/email/email_routines.h"

namespace email_test {
namespace {

namespace fs = std::filesystem;

// Percent escapes of every byte that is not a letter, digit, '.' or '-'.
std::string Percent(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
        c == '-') {
      out.push_back(static_cast<char>(c));
    } else {
      out += '%';
      out.push_back(kDigits[c >> 4]);
      out.push_back(kDigits[c & 15]);
    }
  }
  return out;
}

class CharsetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runs with different code pages may run at once.
    const char* run = std::getenv("MAILSIFT_EXPECT_CHARSET");
    dir_ = ::testing::TempDir() + "charset-" + (run ? run : "default") + "/";
    fs::remove_all(fs::u8path(dir_));
    fs::create_directories(fs::u8path(dir_));
    log_ = dir_ + "debug.log";
    object_ = NewObject(false, log_);
  }
  void TearDown() override {
    object_.reset();
    fs::remove_all(fs::u8path(dir_));
  }
  void Load(const std::string& message) {
    WriteFile(dir_ + "mail.eml", message);
    object_->Action(kFreeDiskMail);
    object_->Action(kLoadDiskMail, {dir_ + "mail.eml"});
  }
  std::string dir_;
  std::string log_;
  std::unique_ptr<host::Object> object_;
};

// What a code page makes of a text: the test's expectation in UTF-8, and
// for the two code pages the Windows runs use, the exact bytes (nullptr:
// only that it is the text as Utf8ToSystem gives it).
struct Received {
  const char* what;
  std::string message;
  int expression;
  std::string utf8;
  const char* cp1252;
  const char* cp1251;
};

TEST_F(CharsetTest, ReceivedTextsAreInTheCodePage) {
  const std::string head = "From: a@example.org\r\nMIME-Version: 1.0\r\n";
  const std::vector<Received> cases = {
      {"UTF-8 Q subject", head + "Subject: =?utf-8?q?Gr=C3=BC=C3=9Fe?=\r\n\r\nx\r\n", kDskSubject,
       "Gr\xC3\xBC\xC3\x9F" "e", "Gr\xFC\xDF" "e", nullptr},
      {"UTF-8 B subject",
       head + "Subject: =?UTF-8?B?0J/RgNC40LLQtdGC?=\r\n\r\nx\r\n", kDskSubject,
       "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "??????",
       "\xCF\xF0\xE8\xE2\xE5\xF2"},
      {"KOI8-R subject with text around it",
       head + "Subject: Re: =?koi8-r?q?=F0=D2=C9=D7=C5=D4?= again\r\n\r\nx\r\n", kDskSubject,
       "Re: \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 again", "Re: ?????? again",
       "Re: \xCF\xF0\xE8\xE2\xE5\xF2 again"},
      {"a character split over two words",
       head + "Subject: =?utf-8?q?Gr=C3?= =?utf-8?q?=BC=C3=9Fe?=\r\n\r\nx\r\n", kDskSubject,
       "Gr\xC3\xBC\xC3\x9F" "e", "Gr\xFC\xDF" "e", nullptr},
      {"Latin-1 label read as windows-1252",
       head + "Subject: =?iso-8859-1?q?=93quoted=94_=80?=\r\n\r\nx\r\n", kDskSubject,
       "\xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x82\xAC", "\x93quoted\x94 \x80", nullptr},
      {"raw UTF-8 subject", head + "Subject: Gr\xC3\xBC\xC3\x9F" "e\r\n\r\nx\r\n", kDskSubject,
       "Gr\xC3\xBC\xC3\x9F" "e", "Gr\xFC\xDF" "e", nullptr},
      {"From display name",
       "From: =?utf-8?q?J=C3=B6rg?= <j@example.org>\r\n\r\nx\r\n", kDskFrom,
       "J\xC3\xB6rg <j@example.org>", "J\xF6rg <j@example.org>", nullptr},
      {"To with a comma in a decoded name",
       "To: =?utf-8?q?Smith=2C_J=C3=B6rg?= <js@example.org>, b@example.org\r\n\r\nx\r\n", kDskTo,
       "\"Smith, J\xC3\xB6rg\" <js@example.org>, b@example.org",
       "\"Smith, J\xF6rg\" <js@example.org>, b@example.org", nullptr},
      {"Cc with a Cyrillic name",
       "Cc: =?windows-1251?b?z/Do4uXy?= <p@example.org>\r\n\r\nx\r\n", kDskCc,
       "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 <p@example.org>",
       "?????? <p@example.org>", "\xCF\xF0\xE8\xE2\xE5\xF2 <p@example.org>"},
      {"Reply-To falls back to a decoded From",
       "From: =?utf-8?q?Ren=C3=A9e?= <r@example.org>\r\n\r\nx\r\n", kDskReplyTo,
       "Ren\xC3\xA9" "e <r@example.org>", "Ren\xE9" "e <r@example.org>", nullptr},
      {"the address itself is never decoded",
       "From: Ann <=?utf-8?q?x?=@example.org>\r\n\r\nx\r\n", kDskFrom,
       "Ann <=?utf-8?q?x?=@example.org>", "Ann <=?utf-8?q?x?=@example.org>", nullptr},
      {"KOI8-R plain body",
       head + "Content-Type: text/plain; charset=koi8-r\r\n"
              "Content-Transfer-Encoding: quoted-printable\r\n\r\n=F0=D2=C9=D7=C5=D4",
       kDskPlainBody, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "??????",
       "\xCF\xF0\xE8\xE2\xE5\xF2"},
      {"UTF-8 plain body",
       head + "Content-Type: text/plain; charset=\"UTF-8\"\r\n"
              "Content-Transfer-Encoding: base64\r\n\r\nR3LDvMOfZSDigqwK",
       kDskPlainBody, "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC\n", "Gr\xFC\xDF" "e \x80\n", nullptr},
      {"windows-1251 HTML body",
       head + "Content-Type: multipart/alternative; boundary=b\r\n\r\n"
              "--b\r\nContent-Type: text/html; charset=windows-1251\r\n"
              "Content-Transfer-Encoding: quoted-printable\r\n\r\n<p>=CF=F0=E8=E2=E5=F2</p>\r\n"
              "--b--\r\n",
       kDskHtmlBody, "<p>\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82</p>", "<p>?????" "?</p>",
       "<p>\xCF\xF0\xE8\xE2\xE5\xF2</p>"},
      {"attachment name in RFC 2231 UTF-8",
       head + "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
              "--b\r\nContent-Type: text/plain\r\nContent-Disposition: attachment;"
              " filename*=utf-8''%D1%84%D0%B0%D0%B9%D0%BB.txt\r\n\r\nx\r\n--b--\r\n",
       kDskAttachmentName, "\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB.txt", "????.txt",
       "\xF4\xE0\xE9\xEB.txt"},
      {"attachment name as a Latin-1 encoded word",
       head + "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
              "--b\r\nContent-Type: application/pdf; name=\"=?iso-8859-1?q?r=E9sum=E9.pdf?=\"\r\n"
              "\r\nx\r\n--b--\r\n",
       kDskAttachmentName, "r\xC3\xA9sum\xC3\xA9.pdf", "r\xE9sum\xE9.pdf", nullptr},
      // The raw forms stay as received.
      {"header item", head + "Subject: =?utf-8?q?Gr=C3=BC=C3=9Fe?=\r\n\r\nx\r\n", kDskHeaderItem,
       "=?utf-8?q?Gr=C3=BC=C3=9Fe?=", "=?utf-8?q?Gr=C3=BC=C3=9Fe?=",
       "=?utf-8?q?Gr=C3=BC=C3=9Fe?="},
      {"raw body", head + "Content-Type: text/plain; charset=koi8-r\r\n\r\n\xF0\xD2\xC9\r\n",
       kDskRawBody, "\xF0\xD2\xC9\r\n", "\xF0\xD2\xC9\r\n", "\xF0\xD2\xC9\r\n"},
  };
  const std::string charset = platform::SystemCharsetName();
  for (const Received& c : cases) {
    Load(c.message);
    host::Arguments args;
    if (c.expression == kDskAttachmentName) args = {1};
    if (c.expression == kDskHeaderItem) args = {"subject", 0};
    const std::string got = Text(*object_, c.expression, args);
    const bool raw = c.expression == kDskHeaderItem || c.expression == kDskRawBody;
    EXPECT_EQ(got, raw ? c.utf8 : platform::Utf8ToSystem(c.utf8)) << c.what;
    const char* exact = charset == "utf-8"          ? c.utf8.c_str()
                        : charset == "windows-1252" ? c.cp1252
                        : charset == "windows-1251" ? c.cp1251
                                                    : nullptr;
    if (exact != nullptr) {
      EXPECT_EQ(got, exact) << c.what;
    }
  }
}

// One attachment named `name` (UTF-8, RFC 2231), or with no name at all.
std::string WithAttachment(const std::string& name) {
  std::string disposition = "Content-Disposition: attachment";
  if (!name.empty()) disposition += "; filename*=utf-8''" + Percent(name);
  return "From: a@example.org\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
         "--b\r\nContent-Type: text/plain\r\n\r\nbody\r\n"
         "--b\r\nContent-Type: application/pdf\r\n" + disposition + "\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\naGVsbG8=\r\n--b--\r\n";
}

// Saved into a folder, an attachment gets its saved name; saved under the
// name the application read, it gets the same file with the real letters,
// also where the code page lacks them. Both systems give the same names.
TEST_F(CharsetTest, SavedNamesAreTheSameOnEverySystem) {
  const std::string a300 = std::string(296, 'a') + ".pdf";
  const struct {
    std::string name;   // UTF-8, as the mail gives it
    std::string saved;  // UTF-8, the file written
  } cases[] = {
      {"report.v2.final.pdf", "report.v2.final.pdf"},
      {"r\xC3\xA9sum\xC3\xA9.docx", "r\xC3\xA9sum\xC3\xA9.docx"},
      {"My Report \xC3\xA4.pdf", "My Report \xC3\xA4.pdf"},
      {"\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB.txt", "\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB.txt"},
      {"\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82 \xD0\xB7\xD0\xB0 \xD0\xBC\xD0\xB0\xD0\xB9.xlsx",
       "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82 \xD0\xB7\xD0\xB0 \xD0\xBC\xD0\xB0\xD0\xB9.xlsx"},
      {a300, std::string(196, 'a') + ".pdf"},
      {"CON.txt", "CON_.txt"},
      {"..", "__"},
      {"", "attachment1.pdf"},
      {"a/b:c*d?.pdf", "a_b_c_d_.pdf"},
  };
  const std::string sep(1, platform::PathSeparator());
  for (const auto& c : cases) {
    Load(WithAttachment(c.name));
    ASSERT_EQ(Number(*object_, kDskNAttachments), 1) << c.name;
    const std::string shown = Text(*object_, kDskAttachmentName, {1});
    EXPECT_EQ(shown, platform::Utf8ToSystem(c.saved)) << c.name;

    const std::string folder = dir_ + "out" + sep;
    fs::create_directories(fs::u8path(folder));
    object_->Action(kSaveDiskAttachment, {1, folder});  // into the folder
    EXPECT_EQ(Listing(folder), std::vector<std::string>{c.saved}) << c.name;
    fs::remove_all(fs::u8path(folder));

    fs::create_directories(fs::u8path(folder));
    object_->Action(kSaveDiskAttachment, {1, dir_ + "out"});  // a folder without separator
    EXPECT_EQ(Listing(folder), std::vector<std::string>{c.saved}) << c.name;
    fs::remove_all(fs::u8path(folder));

    fs::create_directories(fs::u8path(folder));
    object_->Action(kSaveDiskAttachment, {1, folder + shown});  // the name as read
    EXPECT_EQ(Listing(folder), std::vector<std::string>{c.saved}) << c.name;
    EXPECT_EQ(ReadFile(log_), "") << c.name;
    std::string bytes;
    std::FILE* file = platform::OpenFileForReading(folder + c.saved, platform::PathCharset::kUtf8);
    if (file != nullptr) {
      char buffer[16];
      bytes.assign(buffer, std::fread(buffer, 1, sizeof buffer, file));
      std::fclose(file);
    }
    EXPECT_EQ(bytes, "hello") << c.name;
    fs::remove_all(fs::u8path(folder));
  }
}

// A save into a folder that does not exist (or is a file) writes nothing,
// and says so: one log line with the path and the last error, 3.
TEST_F(CharsetTest, SavesIntoMissingFoldersAreLogged) {
  Load(WithAttachment("x.pdf"));
  WriteFile(dir_ + "plain-file", "x");
  const std::string sep(1, platform::PathSeparator());
  const struct {
    std::string path;
    std::string logged;  // the path the log line names
  } cases[] = {
      {dir_ + "missing" + sep + "x.pdf", dir_ + "missing" + sep + "x.pdf"},
      {dir_ + "missing" + sep, dir_ + "missing" + sep + "x.pdf"},
      {dir_ + "plain-file" + sep + "x.pdf", dir_ + "plain-file" + sep + "x.pdf"},
  };
  for (const auto& c : cases) {
    std::remove(log_.c_str());
    object_->Action(kSaveDiskAttachment, {1, c.path});
    std::string log = ReadFile(log_);
    EXPECT_NE(log.find("Failed to create the file " + c.logged + " for an attachment"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("(error 3)"), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  }
  EXPECT_FALSE(fs::exists(fs::u8path(dir_ + "missing")));
}

}  // namespace
}  // namespace email_test
