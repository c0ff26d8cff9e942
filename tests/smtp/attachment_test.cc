#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "email/base/base64_coder.h"
#include "email/smtp/smtp_message.h"
#include "tests/smtp/compose_test_util.h"

namespace {

using test_support::LogCapture;
using compose_test::ReadFile;
using compose_test::WriteFile;
using email::SmtpMessage;

const char kMissing[] = "Failed to get the status for file %s, probably does not exist\n";

// Renderings compared with each other need a clock that does not move.
platform::LocalTime FixedTime() {
  platform::LocalTime t{};
  t.year = 2026;
  t.month = 1;
  t.day = 1;
  return t;
}

std::string MissingLine(const std::string& path) {
  std::string line = kMissing;
  return line.replace(line.find("%s"), 2, path);
}

// The base64 body of the only attachment of a rendered message.
std::string AttachmentBody(const std::string& rendered) {
  // Works for the last part of a message: the final CR LF plus "--" found from the end belongs to
  // the closing boundary, while the body keeps the CR LF of its own last line. An empty attachment
  // gives an empty string.
  size_t start = rendered.find("Content-Disposition: attachment");
  start = rendered.find("\r\n\r\n", start) + 4;
  size_t end = rendered.rfind("\r\n--");
  return rendered.substr(start, end - start);
}

TEST(Attachments, Base64LinesOf76CharactersEachEndingInCrLf) {
  struct Case {
    size_t bytes;
    std::vector<size_t> lineLengths;
  };
  // 57 input bytes encode to 57 / 3 * 4 = 76 characters, one full line, so byte 58 starts a second
  // line of four characters. No bytes must give no line at all.
  const std::vector<Case> cases = {
      {0, {}},       {1, {4}},        {57, {76}},
      {58, {76, 4}}, {114, {76, 76}}, {1000, std::vector<size_t>(17, 76)},
  };
  for (const Case& c : cases) {
    std::string data = compose_test::AllBytes(4).substr(0, c.bytes);
    WriteFile("lines.bin", data);
    SmtpMessage m;
    ASSERT_EQ(m.AddAttachments("lines.bin"), 1);
    std::string out;
    ASSERT_TRUE(m.SaveToMemory(&out));
    std::string body = AttachmentBody(out);
    std::vector<size_t> lengths;
    std::string joined;
    for (size_t at = 0; at < body.size();) {
      size_t end = body.find("\r\n", at);
      ASSERT_NE(end, std::string::npos) << "every line ends in CR LF";
      lengths.push_back(end - at);
      joined += body.substr(at, end - at);
      at = end + 2;
    }
    std::vector<size_t> expected = c.lineLengths;
    // The table lists the 17 full lines, which cover 969 bytes. The 31 left over round up to 11
    // groups of three, so the last line has 11 * 4 = 44 characters.
    if (c.bytes == 1000) expected.push_back(1000 % 57 == 0 ? 76 : ((1000 % 57) + 2) / 3 * 4);
    EXPECT_EQ(lengths, expected) << c.bytes;
    email::Base64Coder coder;
    coder.Decode(joined.c_str());
    ASSERT_EQ(coder.DecodedLength(), data.size());
    EXPECT_EQ(std::memcmp(coder.Decoded(), data.data(), data.size()), 0) << c.bytes;
  }
  std::remove("lines.bin");
}

TEST(Attachments, MissingFilesAndDirectoriesAreSkippedWithTheirLogText) {
  LogCapture log("log_missing.txt");
  WriteFile("present.txt", "here");
  compose_test::WriteFile("present2.txt", "too");
  SmtpMessage m;
  m.AddText("keep me");
  // Both comma and semicolon separate entries, and blanks around a name are dropped. Blank entries
  // vanish silently, while the directory "." is logged just like a missing file. Two names remain
  // to be attached.
  EXPECT_EQ(m.AddAttachments("no_such_file.txt, ; present.txt;.;  ,present2.txt , gone/x.bin"), 2);
  EXPECT_EQ(log.Text(),
            MissingLine("no_such_file.txt") + MissingLine(".") + MissingLine("gone/x.bin"));
  ASSERT_EQ(m.root().ChildCount(), 3u);
  EXPECT_EQ(m.root().Child(0).text(), "keep me");
  EXPECT_EQ(m.root().Child(1).name(), "present.txt");
  EXPECT_EQ(m.root().Child(2).name(), "present2.txt");

  SmtpMessage none;
  EXPECT_EQ(none.AddAttachments(" ; , "), 0);
  // A list that names no file must not switch the message to MIME.
  EXPECT_EQ(none.mime(), 0);
  std::remove("present.txt");
  std::remove("present2.txt");
}

TEST(Attachments, TheNameDropsTheDirectories) {
  WriteFile("name with space.tar.gz", "x");
  SmtpMessage m;
  // This path leads back to the file just written only if the working directory is called smtp.
  ASSERT_EQ(m.AddAttachments("../smtp/name with space.tar.gz"), 1);
  EXPECT_EQ(m.root().Child(0).name(), "name with space.tar.gz");
  EXPECT_EQ(m.root().Child(0).filePath(), "../smtp/name with space.tar.gz");
  std::string out;
  ASSERT_TRUE(m.SaveToMemory(&out));
  // A space is special in a parameter value: the name is quoted.
  EXPECT_NE(out.find("; name=\"name with space.tar.gz\"\r\n"), std::string::npos);
  EXPECT_NE(out.find("filename=\"name with space.tar.gz\"\r\n"), std::string::npos);
  std::remove("name with space.tar.gz");
}

// A file added and gone (or unreadable) by the time of rendering stops the
// rendering before anything is made: the memory text gets nothing, a saved
// file keeps what it held, the log names the path, last error 2.
TEST(Attachments, AFileGoneAtRenderTimeStopsTheWholeRendering) {
  WriteFile("first.bin", "first");
  WriteFile("vanishing.bin", "soon gone");
  WriteFile("last.bin", "last");
  SmtpMessage m;
  m.SetClock(&FixedTime);
  m.SetMime(1);
  ASSERT_EQ(m.AddAttachments("first.bin;vanishing.bin;last.bin"), 3);
  std::remove("vanishing.bin");
  WriteFile("vanished.eml", "the old file");
  uint32_t error = 0;  // taken right after the rendering: file reads change it
  const struct {
    const char* what;
    std::function<bool()> render;
    std::string log;
  } kCases[] = {
      {"memory",
       [&m, &error] {
         std::string out = "kept:";
         bool ok = m.SaveToMemory(&out);
         error = platform::GetLastErrorCode();
         EXPECT_EQ(out, "kept:");
         return ok;
       },
       "The attached file vanishing.bin cannot be read, so the message was not sent\n"},
      {"file",
       [&m, &error] {
         bool ok = m.SaveToFile("vanished.eml");
         error = platform::GetLastErrorCode();
         EXPECT_EQ(ReadFile("vanished.eml"), "the old file");
         return ok;
       },
       "The attached file vanishing.bin cannot be read, so the message was not saved\n"},
      {"new file",
       [&m, &error] {
         bool ok = m.SaveToFile("never-made.eml");
         error = platform::GetLastErrorCode();
         EXPECT_FALSE(std::ifstream("never-made.eml").good());
         return ok;
       },
       "The attached file vanishing.bin cannot be read, so the message was not saved\n"},
  };
  for (const auto& c : kCases) {
    LogCapture log("log_vanished.txt");
    platform::SetLastErrorCode(0);
    EXPECT_FALSE(c.render()) << c.what;
    EXPECT_EQ(error, 2u) << c.what;
    EXPECT_EQ(log.Text(), c.log) << c.what;
  }
  WriteFile("vanishing.bin", "back again");
  std::string out;
  EXPECT_TRUE(m.SaveToMemory(&out));
  EXPECT_TRUE(m.SaveToFile("vanished.eml"));
  EXPECT_NE(ReadFile("vanished.eml").find("filename=\"last.bin\""), std::string::npos);
  for (const char* f : {"vanished.eml", "first.bin", "vanishing.bin", "last.bin"}) std::remove(f);
}

TEST(Attachments, EachRenderingReadsTheFileAgain) {
  WriteFile("changing.txt", "one");
  SmtpMessage m;
  ASSERT_EQ(m.AddAttachments("changing.txt"), 1);
  std::string first, second;
  ASSERT_TRUE(m.SaveToMemory(&first));
  WriteFile("changing.txt", "two!");
  ASSERT_TRUE(m.SaveToMemory(&second));
  EXPECT_EQ(AttachmentBody(first), "b25l\r\n");
  EXPECT_EQ(AttachmentBody(second), "dHdvIQ==\r\n");
  std::remove("changing.txt");
}

TEST(SaveToFile, UncreatableFileFailsWithoutALogLine) {
  LogCapture log("log_uncreatable.txt");
  SmtpMessage m;
  EXPECT_FALSE(m.SaveToFile("no_such_folder/x.eml"));
  EXPECT_FALSE(m.SaveToFile(""));
  EXPECT_FALSE(m.SaveToMemory(nullptr));
  EXPECT_EQ(log.Text(), "");
}

TEST(SaveToFile, TruncatesAndWritesWhatMemoryGets) {
  // The old content is longer than the new message, so a missing truncation would leave z's at the
  // end.
  WriteFile("saved.eml", std::string(5000, 'z'));
  SmtpMessage m;
  m.SetClock(&FixedTime);
  m.SetFrom("a@x.org");
  m.AddText(".starts with a dot\n.and another");
  std::string memory;
  ASSERT_TRUE(m.SaveToMemory(&memory));
  ASSERT_TRUE(m.SaveToFile("saved.eml"));
  // The message as composed: no transport stuffing in the file.
  EXPECT_EQ(ReadFile("saved.eml"), memory);
  EXPECT_NE(memory.find("\r\n\r\n.starts with a dot\r\n.and another"), std::string::npos);
  std::remove("saved.eml");
}

TEST(BadInput, HugeEmptyAndHighByteTextsRender) {
  std::string huge;
  for (int i = 0; i < 200000; ++i) huge += "line \xe9\xff with = and \x01\r\n";
  const std::string highBytes = compose_test::AllBytes(2);
  for (int mime = 0; mime <= 1; ++mime) {
    for (const std::string& text : {std::string(), huge, highBytes}) {
      SmtpMessage m;
      m.SetMime(mime);
      m.SetSubject(highBytes.substr(1));  // no NUL in a header value
      m.AddText(text);
      m.AddHtml(text, "");
      std::string out;
      ASSERT_TRUE(m.SaveToMemory(&out));
      EXPECT_GE(out.size(), text.size());
      if (mime == 1) {
        // Quoted-printable leaves only printable ASCII, CR and LF (and tab
        // and space) in the body.
        size_t body = out.find("\r\n\r\n");
        // Starts at the first blank line, so the top headers are exempt but the boundaries and
        // headers of the parts are checked too.
        for (size_t i = body; i < out.size(); ++i) {
          unsigned char c = static_cast<unsigned char>(out[i]);
          ASSERT_TRUE(c == '\r' || c == '\n' || c == '\t' || (c >= 32 && c < 127)) << i;
        }
      }
    }
  }
}

}  // namespace
