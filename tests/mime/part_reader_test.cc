/*
 * Checks how PartReader splits a text served by MemoryStream into parts, and how it reads lines
 * and takes bytes back. The tests follow one cycle: push a boundary, push back a newline, read or
 * skip the preamble to its end, then call ReadBoundary. False means that another part follows;
 * true means that the innermost level is over and its boundary popped. ReadPart and Split run this
 * cycle for the tables, once by single bytes and once by runs, and both ways must give the same
 * parts.
 */
#include "email/mime/part_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "email/mime/memory_stream.h"

namespace {

using email::MemoryStream;
using email::PartReader;

// Reads the current part to its end, byte by byte or in runs.
std::string ReadPart(PartReader* reader, bool runs) {
  std::string out;
  for (;;) {
    const unsigned char* run;
    // A run of length 0 does not mean the end of the part. The loop then falls back to NextChar,
    // which alone decides whether the part is over, so the runs mode exercises both calls on the
    // same reader.
    size_t n = runs ? reader->TakeRun(&run) : 0;
    if (n > 0) {
      out.append(reinterpret_cast<const char*>(run), n);
      continue;
    }
    int c = reader->NextChar();
    // The value is compared while it is still an int; narrowed to a char first, the end marker
    // could no longer be told from a content byte.
    if (c == PartReader::kEndOfPart) return out;
    out.push_back(static_cast<char>(c));
  }
}

TEST(MemoryStreamTest, ReadsWholeItemsThenTheRest) {
  const char text[] = "abcdefg";
  MemoryStream stream(text, 7);
  char out[8] = {};
  EXPECT_EQ(stream.Read(out, 2, 2), 2u);
  EXPECT_EQ(std::string(out, 4), "abcd");
  EXPECT_EQ(stream.Read(out, 2, 5), 1u);  // three bytes left: one whole item
  // The count covers whole items only, yet the odd third byte is copied and consumed too: two-byte
  // items from "efg" give a count of 1, and the next Read finds nothing.
  EXPECT_EQ(std::string(out, 3), "efg");
  EXPECT_EQ(stream.Read(out, 1, 4), 0u);
}

// The parts a multipart body splits into, as the walk reads them: the
// preamble, then each part up to the next delimiter.
struct SplitCase {
  const char* name;
  std::vector<std::string> boundaries;  // outermost first
  std::string body;
  std::vector<std::string> parts;  // preamble first
};

std::vector<std::string> Split(const SplitCase& c, bool runs) {
  MemoryStream stream(c.body.data(), c.body.size());
  PartReader reader(&stream);
  for (const std::string& b : c.boundaries) reader.PushBoundary(b);
  // A delimiter counts only after a line end, so this newline lets one on the very first line be
  // found. It then belongs to the delimiter and the preamble is empty; if the text starts
  // otherwise, the newline stays as content, as in "\npre".
  reader.UnreadChar('\n');
  std::vector<std::string> parts;
  parts.push_back(ReadPart(&reader, runs));
  while (!reader.ReadBoundary()) parts.push_back(ReadPart(&reader, runs));
  return parts;
}

TEST(PartReaderTest, SplitsAtDelimiters) {
  const std::string long71(71, 'q');
  // Only the last line end before a delimiter is taken from the part: "part two\r\n\r\n--b--"
  // leaves "part two\r\n". Text after the closing delimiter, such as "epilogue", shows up in no
  // part, because Split stops once ReadBoundary returns true.
  const SplitCase cases[] = {
      {"crlf before a delimiter belongs to it",
       {"b"},
       "pre\r\n--b\r\npart one\r\n--b\r\npart two\r\n\r\n--b--\r\nepilogue",
       {"\npre", "part one", "part two\r\n"}},
      {"lf line ends", {"b"}, "--b\nx\n--b\ny\n--b--\n", {"", "x", "y"}},
      {"delimiter on the first line", {"b"}, "--b\r\nonly\r\n--b--", {"", "only"}},
      {"prefix match: the line goes on after the boundary",
       {"abc"},
       "--abcdef\r\none\r\n--abc--",
       {"", "one"}},
      {"a lone CR is no line end", {"b"}, "--b\r\na\r--b\r\n--b--", {"", "a\r--b"}},
      {"hyphens inside a line are content", {"b"}, "--b\r\nx --b y\r\n--b--", {"", "x --b y"}},
      {"boundary longer than 70: its first 70 characters are compared",
       {long71},
       "--" + long71 + "\r\nA\r\n--" + long71.substr(0, 70) + "Z\r\nB\r\n--" + long71 + "--\r\n",
       {"", "A", "B"}},
      {"missing closing delimiter: the text ends the part",
       {"b"},
       "--b\r\none\r\n--b\r\ntwo\r\n",
       {"", "one", "two\r\n"}},
      {"empty boundary: every line starting with -- is a delimiter",
       {""},
       "--\r\nx\r\n--anything\r\ny",
       {"", "x", "y"}},
      {"empty part between two delimiters", {"b"}, "--b\r\n--b\r\nz\r\n--b--", {"", "", "z"}},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(Split(c, false), c.parts) << c.name << " (bytes)";
    EXPECT_EQ(Split(c, true), c.parts) << c.name << " (runs)";
  }
}

TEST(PartReaderTest, OuterDelimiterEndsTheInnerMultipart) {
  std::string body =
      "--out\r\n"
      "--in\r\n"
      "inner one\r\n"
      "--out\r\n"
      "after\r\n"
      "--out--\r\n";
  MemoryStream stream(body.data(), body.size());
  PartReader reader(&stream);
  reader.PushBoundary("out");
  reader.UnreadChar('\n');
  EXPECT_EQ(ReadPart(&reader, true), "");
  ASSERT_FALSE(reader.ReadBoundary());
  // The reader now stands at the start of the outer part's content. The inner level needs its own
  // pushed-back newline, or "--in" on the first line would not be seen as a delimiter.
  reader.PushBoundary("in");
  EXPECT_EQ(reader.Depth(), 2);
  reader.UnreadChar('\n');
  EXPECT_EQ(ReadPart(&reader, true), "");
  ASSERT_FALSE(reader.ReadBoundary());
  // No "--in--" ever comes: the part ends because the delimiters of the enclosing levels are
  // looked for as well.
  EXPECT_EQ(ReadPart(&reader, true), "inner one");
  // The outer delimiter ends the inner level without being consumed ...
  EXPECT_TRUE(reader.ReadBoundary());
  EXPECT_EQ(reader.Depth(), 1);
  // ... and the outer level then reads it.
  ASSERT_FALSE(reader.ReadBoundary());
  EXPECT_EQ(ReadPart(&reader, false), "after");
  EXPECT_TRUE(reader.ReadBoundary());
  EXPECT_EQ(reader.Depth(), 0);
}

TEST(PartReaderTest, EndOfTextEndsEveryLevel) {
  std::string body = "--out\r\n--in\r\nlast words";
  MemoryStream stream(body.data(), body.size());
  PartReader reader(&stream);
  reader.PushBoundary("out");
  reader.UnreadChar('\n');
  ReadPart(&reader, true);
  ASSERT_FALSE(reader.ReadBoundary());
  reader.PushBoundary("in");
  reader.UnreadChar('\n');
  ReadPart(&reader, true);
  ASSERT_FALSE(reader.ReadBoundary());
  EXPECT_EQ(ReadPart(&reader, true), "last words");
  EXPECT_TRUE(reader.ReadBoundary());  // inner level
  // The end is sticky: with the text used up, NextChar keeps returning the marker after a level
  // has been popped, so nested walks can unwind one ReadBoundary at a time.
  EXPECT_EQ(reader.NextChar(), PartReader::kEndOfPart);
  EXPECT_TRUE(reader.ReadBoundary());  // outer level
  EXPECT_EQ(reader.NextChar(), PartReader::kEndOfPart);
}

TEST(PartReaderTest, ReadLineKeepsLineEndsAndRespectsRoom) {
  std::string body = "one\r\ntwo\nthree";
  MemoryStream stream(body.data(), body.size());
  PartReader reader(&stream);
  char line[16] = "untouched";
  EXPECT_EQ(reader.ReadLine(line, 1), 0u);  // room 1 reads nothing
  EXPECT_STREQ(line, "untouched");
  EXPECT_EQ(reader.ReadLine(line, sizeof line), 5u);
  EXPECT_STREQ(line, "one\r\n");
  // The room includes the terminating NUL, so 3 leaves two bytes for "tw". The rest of the line is
  // not lost; the next call continues with "o\n".
  EXPECT_EQ(reader.ReadLine(line, 3), 2u);  // room - 1 bytes
  EXPECT_STREQ(line, "tw");
  EXPECT_EQ(reader.ReadLine(line, sizeof line), 2u);
  EXPECT_STREQ(line, "o\n");
  EXPECT_EQ(reader.ReadLine(line, sizeof line), 5u);
  EXPECT_STREQ(line, "three");
  EXPECT_EQ(reader.ReadLine(line, sizeof line), 0u);
}

TEST(PartReaderTest, PushBackLongerThanTheBufferGrowsItAndKeepsOrder) {
  std::string body(3000, 'x');
  body += "tail";
  MemoryStream stream(body.data(), body.size());
  PartReader reader(&stream);
  // Reading one byte first leaves 3003 of the 3004 bytes unread, so the pushed text has to go in
  // front of them without overwriting any.
  EXPECT_EQ(reader.NextChar(), 'x');
  std::string pushed(5000, 'p');
  reader.UnreadLine(pushed.data(), pushed.size());
  EXPECT_GE(reader.bufferSize(), 5000u);
  EXPECT_EQ(ReadPart(&reader, true), pushed + body.substr(1));
}

TEST(PartReaderTest, PushedBackLineIsReadBeforeTheDelimiterThatEndedThePart) {
  std::string body = "--b\r\nhello\r\n--b--";
  MemoryStream stream(body.data(), body.size());
  PartReader reader(&stream);
  reader.PushBoundary("b");
  reader.UnreadChar('\n');
  ReadPart(&reader, true);
  ASSERT_FALSE(reader.ReadBoundary());
  char line[32];
  ASSERT_EQ(reader.ReadLine(line, sizeof line), 5u);  // the part ends after it
  // The line is 5 bytes long because the CR LF after "hello" belongs to the delimiter. Pushing it
  // back after the part has ended must reopen the part for just these bytes and leave the
  // delimiter in place for ReadBoundary.
  reader.UnreadLine(line, 5);
  EXPECT_EQ(ReadPart(&reader, true), "hello");
  EXPECT_TRUE(reader.ReadBoundary());
}

TEST(PartReaderTest, DelimiterStraddlingBlockEdgesIsFound) {
  // Put the CR LF "--b" at every offset around the 1024-byte block edge.
  for (size_t pad = 1010; pad < 1030; ++pad) {
    // The opening delimiter line takes 5 bytes, so the CR lies at offset pad + 5, from 1015 to
    // 1034. With pad from 1015 to 1018 the five bytes CR LF "--b" are cut by the edge at 1024.
    std::string body = "--b\r\n" + std::string(pad, 'a') + "\r\n--b--\r\n";
    SplitCase c{"edge", {"b"}, body, {"", std::string(pad, 'a')}};
    EXPECT_EQ(Split(c, true), c.parts) << pad;
    EXPECT_EQ(Split(c, false), c.parts) << pad;
  }
}

TEST(PartReaderTest, SkipToEndStopsAtTheDelimiter) {
  std::string body = "--b\r\n" + std::string(5000, 'z') + "\r\nline\n\r\n--b\r\nnext\r\n--b--";
  MemoryStream stream(body.data(), body.size());
  PartReader reader(&stream);
  reader.PushBoundary("b");
  reader.UnreadChar('\n');
  reader.SkipToEnd();
  ASSERT_FALSE(reader.ReadBoundary());
  // This part spans several blocks and ends in an empty line, so the skip has to pass line ends
  // that no delimiter follows before it stops.
  reader.SkipToEnd();
  ASSERT_FALSE(reader.ReadBoundary());
  EXPECT_EQ(ReadPart(&reader, true), "next");
  EXPECT_TRUE(reader.ReadBoundary());
}

}  // namespace
