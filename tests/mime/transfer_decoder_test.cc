/*
 * Runs the transfer decoders, the saving of a part to a file, and the choice of a file name, all
 * on small texts held in memory. A MemoryStream feeds a PartReader, which ends the part at a
 * pushed boundary or at the end of the text, and a decoder pulls from the reader into a sink or a
 * file. Boundary tests must push the boundary, skip to the first delimiter and read it before
 * decoding. After a part has been consumed, ReadBoundary tells whether more parts follow.
 */
#include "email/mime/transfer_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "email/mime/file_name.h"
#include "email/mime/memory_stream.h"
#include "email/mime/part_reader.h"
#include "tests/support/files.h"

namespace {

using email::TransferEncoding;

enum class Decoder { kBase64, kBase64DropCr, kQuotedPrintable, kQuotedPrintableKeepCr, kCopy };

// Decodes `content` as one part, optionally followed by a delimiter (the
// part then ends before the line end in front of it).
std::string Decode(Decoder decoder, const std::string& content, bool delimited) {
  // The CR LF added after the content belongs to the delimiter, so the decoded result must be the
  // same with and without the wrapping.
  std::string text = delimited ? "--b\r\n" + content + "\r\n--b--\r\n" : content;
  email::MemoryStream stream(text.data(), text.size());
  email::PartReader reader(&stream);
  if (delimited) {
    reader.PushBoundary("b");
    // The pushed-back line feed puts the reader at the start of a line, where the opening "--b"
    // counts as a delimiter. SkipToEnd then stops there with nothing in front of it.
    reader.UnreadChar('\n');
    reader.SkipToEnd();
    // ReadBoundary returns false for a delimiter that opens another part and true for the closing
    // "--b--", which is what the check after decoding expects.
    EXPECT_FALSE(reader.ReadBoundary());
  }
  std::string out;
  email::StringSink sink(&out);
  switch (decoder) {
    // The last argument drops CRs in both decoders when true, but the plain names differ: kBase64
    // keeps CRs, while kQuotedPrintable drops them and has a KeepCr twin.
    case Decoder::kBase64: email::DecodeBase64Part(&reader, &sink, false); break;
    case Decoder::kBase64DropCr: email::DecodeBase64Part(&reader, &sink, true); break;
    case Decoder::kQuotedPrintable: email::DecodeQuotedPrintablePart(&reader, &sink, true); break;
    case Decoder::kQuotedPrintableKeepCr:
      email::DecodeQuotedPrintablePart(&reader, &sink, false);
      break;
    case Decoder::kCopy: email::CopyPart(&reader, &sink); break;
  }
  // Every decoder reads its part to the end.
  EXPECT_EQ(reader.NextChar(), email::PartReader::kEndOfPart);
  if (delimited) {
    EXPECT_TRUE(reader.ReadBoundary());
  }
  return out;
}

struct DecodeCase {
  Decoder decoder;
  std::string input;
  std::string expected;
};

TEST(TransferDecoderTest, DecodesLikeRfc2045) {
  // Base64 works in groups of four: "SGVsbG8" gives "Hel" from "SGVs", and the three characters
  // left over yield nothing. In quoted-printable only an encoded CR (=0D) is dropped; the literal
  // CR LF between two lines stays. A character that is no hex digit counts as 127 and the sum is
  // cut to one byte, so "=ZZ" is 2159, or 0x86F, and leaves 0x6F.
  const DecodeCase cases[] = {
      {Decoder::kBase64, "SGVsbG8=", "Hello"},
      {Decoder::kBase64, "SGVs\r\nbG8=", "Hello"},
      {Decoder::kBase64, "S G\tV*s\nb!G8=", "Hello"},  // non-alphabet ignored
      {Decoder::kBase64, "SGVsbG8", "Hel"},            // short last group dropped
      {Decoder::kBase64, "SGk=SGVsbG8=", "Hi"},        // nothing after the pad
      {Decoder::kBase64, "SG==", "H"},
      {Decoder::kBase64, "====", ""},
      {Decoder::kBase64, "AA0K", std::string("\0\r\n", 3)},  // binary bytes kept
      {Decoder::kBase64DropCr, "YQ0KYg0K", "a\nb\n"},        // "a\r\nb\r\n"
      {Decoder::kBase64, "YQ0KYg0K", "a\r\nb\r\n"},
      {Decoder::kQuotedPrintable, "caf=E9", "caf\xE9"},
      {Decoder::kQuotedPrintable, "a=3Db", "a=b"},
      {Decoder::kQuotedPrintable, "soft=\r\nbreak", "softbreak"},
      {Decoder::kQuotedPrintable, "soft=\nbreak", "softbreak"},
      {Decoder::kQuotedPrintable, "cr=0Dgone", "crgone"},
      {Decoder::kQuotedPrintableKeepCr, "cr=0D=0Akept", "cr\r\nkept"},
      {Decoder::kQuotedPrintable, "line one\r\nline two", "line one\r\nline two"},
      {Decoder::kQuotedPrintable, "lower=e9", "lower\xE9"},
      {Decoder::kQuotedPrintable, "bad=ZZ", "bad\x6F"},    // 127 * 16 + 127
      {Decoder::kQuotedPrintable, "half=Az", "half\x1F"},  // 10 * 16 + 127
      {Decoder::kQuotedPrintable, "end=", "end\xFF"},
      {Decoder::kCopy, "as\r\nit =3D is\r\n", "as\r\nit =3D is\r\n"},
  };
  // Both ways of ending a part are tried, since a decoder may meet the end of the stream or a
  // delimiter in the middle of a group or an escape.
  for (const DecodeCase& c : cases) {
    EXPECT_EQ(Decode(c.decoder, c.input, false), c.expected) << c.input;
    EXPECT_EQ(Decode(c.decoder, c.input, true), c.expected) << c.input << " (delimited)";
  }
}

TEST(TransferDecoderTest, LargeInputsDecodeAcrossBlocks) {
  // Every byte value, many times, encoded in 76-character lines.
  std::string bytes;
  // As 7 is odd, 256 steps in a row hit each byte value once, and i / 256 shifts the pattern by
  // one from block to block. The 50000 bytes leave two over after the groups of three, so the
  // base64 text ends in a single "=".
  for (int i = 0; i < 50000; ++i) bytes.push_back(static_cast<char>((i * 7 + i / 256) & 0xFF));
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string encoded, qp;
  size_t line = 0;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // Packs up to three bytes into 24 bits, which are then cut into four 6-bit indexes. Missing
    // bytes stay zero here and show up as "=" below.
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
    encoded += kAlphabet[(v >> 18) & 63];
    encoded += kAlphabet[(v >> 12) & 63];
    encoded += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    encoded += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
    // Counts only the alphabet and pad characters: 19 groups make 76, holding 57 bytes, and then
    // the line breaks.
    if ((line += 4) == 76) encoded += "\r\n", line = 0;
  }
  for (size_t i = 0; i < bytes.size(); ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "=%02X", static_cast<unsigned char>(bytes[i]));
    qp += hex;
    // 25 escapes of three characters plus the "=" of the soft break make a line of 76. The soft
    // break adds no bytes to the decoded result.
    if (i % 25 == 24) qp += "=\r\n";
  }
  // Here each CR is written as =0D, so the dropping decoders must lose all of them and nothing
  // else.
  std::string noCr;
  for (char c : bytes) {
    if (c != '\r') noCr.push_back(c);
  }
  for (bool delimited : {false, true}) {
    EXPECT_TRUE(Decode(Decoder::kBase64, encoded, delimited) == bytes) << delimited;
    EXPECT_TRUE(Decode(Decoder::kBase64DropCr, encoded, delimited) == noCr) << delimited;
    EXPECT_TRUE(Decode(Decoder::kQuotedPrintable, qp, delimited) == noCr) << delimited;
    EXPECT_TRUE(Decode(Decoder::kQuotedPrintableKeepCr, qp, delimited) == bytes) << delimited;
  }
}

using test_support::ReadFile;

// Saving keeps CRs whatever the type or encoding, unlike the decoders when told to drop them.
// Expected values holding a NUL are built with an explicit length, as a plain literal would end at
// it. No boundary is pushed, so a part runs to the end of its text.
TEST(SavePartToFileTest, WritesExactlyTheDecodedBytes) {
  struct Case {
    const char* type;
    TransferEncoding encoding;
    std::string content;
    std::string expected;
  } cases[] = {
      {"application/pdf", TransferEncoding::kBase64,
       "JVBERg0KAP8=", std::string("%PDF\r\n\0\xFF", 8)},
      {"text/plain", TransferEncoding::kBase64, "YQ0KYg0K", "a\r\nb\r\n"},  // CRs kept
      {"text/plain", TransferEncoding::kQuotedPrintable, "x=3D1\r\ny", "x=1\r\ny"},
      {"application/octet-stream", TransferEncoding::kQuotedPrintable, "=0D=0A=00",
       std::string("\r\n\0", 3)},
      {"text/plain", TransferEncoding::kNone, "one\r\ntwo\n", "one\r\ntwo\n"},
  };
  const char* path = "save_part_test.bin";
  for (const auto& c : cases) {
    email::MemoryStream stream(c.content.data(), c.content.size());
    email::PartReader reader(&stream);
    ASSERT_EQ(email::SavePartToFile(&reader, c.type, c.encoding, path), email::FileSave::kSaved)
        << c.type;
    EXPECT_EQ(ReadFile(path), c.expected) << c.type;
  }
  std::remove(path);
}

// A file that cannot be created must not leave the reader inside the part. "QUJD" has to be
// consumed all the same, or the following ReadBoundary would not stand at the delimiter and the
// next part could not be read.
TEST(SavePartToFileTest, UnwritablePathSkipsThePart) {
  std::string text = "--b\r\nQUJD\r\n--b\r\nnext\r\n--b--";
  email::MemoryStream stream(text.data(), text.size());
  email::PartReader reader(&stream);
  reader.PushBoundary("b");
  reader.UnreadChar('\n');
  reader.SkipToEnd();
  ASSERT_FALSE(reader.ReadBoundary());
  EXPECT_EQ(email::SavePartToFile(&reader, "image/png", TransferEncoding::kBase64,
                                  "no-such-dir/sub/file.bin"),
            email::FileSave::kCannotCreate);
  ASSERT_FALSE(reader.ReadBoundary());  // the walk goes on with the next part
  std::string next;
  email::StringSink sink(&next);
  email::CopyPart(&reader, &sink);
  EXPECT_EQ(next, "next");
}

TEST(SavedFileNameTest, KeepsLettersDotsAndExtensions) {
  const std::string a300 = std::string(296, 'a') + ".pdf";
  // 296 bytes of letters and 4 of extension make 300. The result keeps 196 bytes, which is 98
  // whole two-byte letters, plus ".txt": 200 bytes in all, the same limit as for the ASCII name.
  const std::string cyrillic300 = [] {
    std::string s;
    for (int i = 0; i < 148; ++i) s += "\xD0\xB6";  // 148 x zhe: 296 bytes
    return s + ".txt";
  }();
  // The number and type matter here only for an empty name, which becomes "attachment", the number
  // and an extension chosen from the type without regard to case, or ".bin" for a type without
  // one. In a given name, a leading dot, trailing dots and spaces, path separators and control
  // characters turn into "_" one for one. A device name gets its "_" before the first dot or
  // space, so "Lpt9.tar.gz" becomes "Lpt9_.tar.gz".
  struct Case {
    std::string name;
    int32_t number;
    const char* type;
    std::string expected;
  } cases[] = {
      {"report.v2.final.pdf", 1, "application/pdf", "report.v2.final.pdf"},
      {"r\xC3\xA9sum\xC3\xA9.docx", 1, "application/octet-stream", "r\xC3\xA9sum\xC3\xA9.docx"},
      {"My Report \xC3\xA4.pdf", 1, "application/pdf", "My Report \xC3\xA4.pdf"},
      {"\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB.txt", 1, "text/plain",
       "\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB.txt"},
      {"\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82 2024.xlsx", 1, "application/vnd.ms-excel",
       "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82 2024.xlsx"},
      {"\xE6\x8A\xA5\xE5\x91\x8A.pdf", 1, "application/pdf", "\xE6\x8A\xA5\xE5\x91\x8A.pdf"},
      {a300, 1, "application/pdf", std::string(196, 'a') + ".pdf"},
      {cyrillic300, 1, "text/plain", cyrillic300.substr(0, 196) + ".txt"},  // whole letters
      {"CON.txt", 1, "text/plain", "CON_.txt"},
      {"con", 1, "text/plain", "con_"},
      {"Lpt9.tar.gz", 1, "application/gzip", "Lpt9_.tar.gz"},
      {"nul .txt", 1, "text/plain", "nul_ .txt"},
      {"console.txt", 1, "text/plain", "console.txt"},
      {"com0.txt", 1, "text/plain", "com0.txt"},
      {"..", 3, "application/pdf", "__"},
      {".bashrc", 1, "text/plain", "_bashrc"},
      {"notes. ", 1, "text/plain", "notes__"},
      {"a/b\\c:d*e?f\"g<h>i|j", 1, "text/plain", "a_b_c_d_e_f_g_h_i_j"},
      {"C:\\docs\\x+y.txt", 1, "text/plain", "C__docs_x+y.txt"},
      {"tab\there\x7F.txt", 1, "text/plain", "tab_here_.txt"},
      {"-_^$~!#%&{}@`'() ok;=,[].txt", 1, "text/plain", "-_^$~!#%&{}@`'() ok;=,[].txt"},
      {"", 2, "application/pdf", "attachment2.pdf"},
      {"", 1, "image/JPEG", "attachment1.jpg"},
      {"", 4, "image/webp", "attachment4.webp"},
      {"", 5, "application/x-tar", "attachment5.tar"},
      {"", 6, "application/vnd.ms-excel", "attachment6.bin"},
      {"", 7, "text/plain", "attachment7.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(email::SavedFileName(c.name, c.number, c.type), c.expected) << c.name;
  }
}

// Case does not matter, the whole length must match, and "com" and "lpt" need exactly one digit
// from 1 to 9.
TEST(SavedFileNameTest, ReservedDeviceNames) {
  for (const char* name : {"aux", "CON", "nul", "Prn", "com1", "COM9", "lpt1", "lpt9"}) {
    EXPECT_TRUE(email::IsReservedDeviceName(name, std::char_traits<char>::length(name))) << name;
  }
  for (const char* name : {"", "au", "auxx", "com0", "lpt0", "lpt", "con1", "comx"}) {
    EXPECT_FALSE(email::IsReservedDeviceName(name, std::char_traits<char>::length(name))) << name;
  }
}

}  // namespace
