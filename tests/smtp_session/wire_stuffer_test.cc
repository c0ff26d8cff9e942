// WireStuffer: dot transparency in output buffers of any size and over
// content split into pieces; the reply-completeness and code helpers.
#include "email/smtp/wire_stuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "email/smtp/smtp_reply.h"

namespace {

// Dots stand at the start of the content, after a bare LF, after CR LF and inside lines; only the
// first three places call for an extra dot, so "a.b\r\nc.d." must come out unchanged.
const char* const kContents[] = {
    "",        ".",           "..",        "\n.",          "a\r\n.b\r\n..c\r\n", ".x\n.y\n.z",
    "no dots", "a.b\r\nc.d.", "\r\n\r\n.", "....\n....\n", "\n\n\n...\n.",
};

// Line-by-line oracle: each line (split after LF) that begins with '.' gets
// one more.
std::string Stuffed(const std::string& content) {
  std::string out;
  size_t at = 0;
  while (at < content.size()) {
    // The LF stays with the line it ends, with or without a CR before it. For "\n." the first
    // round copies the LF and the second finds the dot at index 1, giving "\n..".
    size_t lf = content.find('\n', at);
    size_t end = lf == std::string::npos ? content.size() : lf + 1;
    if (content[at] == '.') out += '.';
    out.append(content, at, end - at);
    at = end;
  }
  return out;
}

TEST(WireStufferTest, AnyOutputSizeGivesTheSameStream) {
  for (const char* text : kContents) {
    const std::string content = text;
    const std::string expected = Stuffed(content);
    EXPECT_EQ(email::WireStuffer::StuffedLength(content.data(), content.size(), true),
              expected.size())
        << content;
    for (size_t capacity = 1; capacity <= 8; ++capacity) {
      email::WireStuffer stuffer;
      stuffer.Reset(content.data(), content.size());
      std::string out;
      char buffer[8];
      while (!stuffer.Done()) {
        size_t n = stuffer.Fill(buffer, capacity);
        // A fill may be short only when it finishes the content, so a fill without progress fails
        // here instead of looping forever. At capacity 1 the two dots made from "." must come from
        // separate calls.
        ASSERT_TRUE(n == capacity || stuffer.Done()) << "short fill before the end";
        out.append(buffer, n);
      }
      EXPECT_EQ(out, expected) << "content \"" << content << "\" capacity " << capacity;
    }
  }
}

TEST(WireStufferTest, PiecesStuffAsTheirConcatenation) {
  for (const char* text : kContents) {
    const std::string content = text;
    // Cuts at 0 and at the full size make one piece empty. The stuffer must carry its line state
    // across Reset: "\n." cut at 1 still needs its dot doubled, while "a.b\r\nc.d." cut at 1 must
    // not gain one.
    for (size_t cut = 0; cut <= content.size(); ++cut) {
      email::WireStuffer stuffer;
      std::string out;
      char buffer[64];
      for (const std::string& piece : {content.substr(0, cut), content.substr(cut)}) {
        stuffer.Reset(piece.data(), piece.size());
        while (!stuffer.Done()) out.append(buffer, stuffer.Fill(buffer, sizeof buffer));
      }
      EXPECT_EQ(out, Stuffed(content)) << "content \"" << content << "\" cut " << cut;
    }
  }
}

TEST(SmtpReplyTest, CompleteOnlyAtAFinalLine) {
  const struct {
    const char* data;
    bool complete;
  } kCases[] = {
      {"", false},
      {"250 ok", false},
      {"250 ok\r", false},
      {"250 ok\r\n", true},
      {"250\r\n", true},
      {"250-first\r\n", false},
      {"250-first\r\n250-second\r\n", false},
      {"250-first\r\n250 last\r\n", true},
      {"250-first\r\n250\r\n", true},
      {"+OK not smtp\r\n", true},
      {"\r\n", true},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(email::IsCompleteSmtpReply(c.data, std::strlen(c.data)), c.complete) << c.data;
  }
}

// Parsing stops at the first character that does not fit, so "2a0" gives 2, and the
// three-character limit turns "2500" into 250. Without a digit it fails, and the code is then not
// compared.
TEST(SmtpReplyTest, CodeFromTheFirstThreeCharacters) {
  const struct {
    const char* line;
    bool parsed;
    int code;
  } kCases[] = {
      {"250 ok", true, 250}, {"2500", true, 250}, {"25", true, 25}, {" 25x", true, 25},
      {"-12", true, -12},    {"abc", false, 0},   {"", false, 0},   {"2a0", true, 2},
  };
  for (const auto& c : kCases) {
    int code = 0;
    EXPECT_EQ(email::ParseSmtpReplyCode(c.line, std::strlen(c.line), &code), c.parsed) << c.line;
    if (c.parsed) {
      EXPECT_EQ(code, c.code) << c.line;
    }
  }
}

}  // namespace
