// WireStuffer: dot transparency in output buffers of any size and over
// content split into pieces.
#include "email/smtp/wire_stuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

const char* const kContents[] = {
    "",        ".",           "..",        "\n.",          "a\r\n.b\r\n..c\r\n", ".x\n.y\n.z",
    "no dots", "a.b\r\nc.d.", "\r\n\r\n.", "....\n....\n", "\n\n\n...\n.",
    // Dots inside lines longer than an output buffer, and line-start dots
    // after them.
    "a.b.c.d.e.f.g.h.i.j\r\n.k.l\r\n", "0123456789.\n.0123456789\n..", "x.\n.\n.\n",
};

// Line-by-line oracle: each line (split after LF) that begins with '.' gets
// one more.
std::string Stuffed(const std::string& content) {
  // For example, "a\r\n.b\r\n..c\r\n" becomes "a\r\n..b\r\n...c\r\n".
  std::string out;
  size_t at = 0;
  while (at < content.size()) {
    size_t lf = content.find('\n', at);
    // The LF belongs to the line it ends, and a last line without one runs to the end of the
    // content, so every round moves forward.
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
    // With a capacity of 1, a dot and its double always fall into different fills, so the stuffer
    // has to remember that it still owes one.
    for (size_t capacity = 1; capacity <= 8; ++capacity) {
      email::WireStuffer stuffer;
      stuffer.Reset(content.data(), content.size());
      std::string out;
      char buffer[8];
      while (!stuffer.Done()) {
        size_t n = stuffer.Fill(buffer, capacity);
        // Also ends the test if a fill returns nothing before the end, which would otherwise loop
        // forever.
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
    for (size_t cut = 0; cut <= content.size(); ++cut) {
      // One stuffer serves both pieces, so Reset must keep whether the last byte was an LF: "\n."
      // cut after the LF still doubles the dot, while "a.b" cut before its dot does not. The first
      // and last cuts add an empty piece, which must not change that state.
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

}  // namespace
