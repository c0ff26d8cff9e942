/*
 * Checks the reading of MIME part headers at two levels. The header tests send a whole part
 * through a memory stream and a part reader, have the header read first, and then drain the same
 * reader to see where the body begins. The other tests hand C strings straight to the value
 * parsers, with no stream or reader. A content type is handled in two steps, first split into type
 * and parameters and then searched for one name, while a disposition's filename is looked up
 * directly in the raw text.
 */
#include "email/mime/part_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "email/mime/memory_stream.h"
#include "email/mime/part_reader.h"

namespace {

using email::ContentType;
using email::PartHeader;
using email::TransferEncoding;

// What the reader delivers after the header.
std::string Rest(email::PartReader* reader) {
  std::string out;
  // c stays an int until it has been compared with the end mark; narrowing it to a char first
  // could make an ordinary byte look like the end.
  for (int c; (c = reader->NextChar()) != email::PartReader::kEndOfPart;) {
    out.push_back(static_cast<char>(c));
  }
  return out;
}

// A nullptr in a field's column means that the header must not offer that field at all, which
// differs from offering an empty one.
struct HeaderCase {
  const char* name;
  std::string message;
  const char* contentType;  // the value up to its line end, or nullptr
  TransferEncoding encoding;
  const char* disposition;  // the value up to its line end, or nullptr
  std::string body;         // what follows the header
};

// A value pointer leads into the header text and may run on into later lines, so both sides are
// cut at the first line end. The "(none)" text lets a missing value be compared like any other, as
// a std::string can't be built from nullptr.
std::string ValueLine(const char* value) {
  if (value == nullptr) return "(none)";
  std::string s(value);
  return s.substr(0, s.find_first_of("\r\n"));
}

// The rule for repeated fields differs by field: an empty Content-Type leaves the earlier value
// standing, while an empty Content-Transfer-Encoding resets it to none. A line that is not a field
// ends the header and is itself kept as the start of the body.
TEST(ReadPartHeaderTest, FindsFieldsAndWhereTheBodyStarts) {
  const HeaderCase cases[] = {
      {"plain header and body",
       "Content-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\nQUJD\r\n",
       "text/plain", TransferEncoding::kBase64, nullptr, "QUJD\r\n"},
      {"names in any case, value after comments and folding",
       "content-TYPE: (c (nested)) \r\n  image/png\r\nCONTENT-DISPOSITION: attachment\r\n\r\nx",
       "image/png", TransferEncoding::kNone, "attachment", "x"},
      {"a later field with a value wins, an empty one does not",
       "Content-Type: text/plain\r\nContent-Type: text/html\r\nContent-Type:\r\n\r\n", "text/html",
       TransferEncoding::kNone, nullptr, ""},
      {"a later empty transfer encoding gives none",
       "Content-Transfer-Encoding: base64\r\nContent-Transfer-Encoding: \r\n\r\nx", nullptr,
       TransferEncoding::kNone, nullptr, "x"},
      {"no blank line: the first non-field line starts the body",
       "Content-Type: text/plain\r\nthis is the body\r\nmore\r\n", "text/plain",
       TransferEncoding::kNone, nullptr, "this is the body\r\nmore\r\n"},
      {"a non-field first line is body even when it is indented", "  indented\r\nbody", nullptr,
       TransferEncoding::kNone, nullptr, "  indented\r\nbody"},
      {"empty header: the part starts with a blank line", "\r\nContent-Type: a/b\r\n", nullptr,
       TransferEncoding::kNone, nullptr, "Content-Type: a/b\r\n"},
      {"a space before the colon is no field", "Content-Type : text/html\r\n\r\n", nullptr,
       TransferEncoding::kNone, nullptr, "Content-Type : text/html\r\n\r\n"},
      {"lf line ends", "Content-Type: text/html\nX: y\n\nbody\n", "text/html",
       TransferEncoding::kNone, nullptr, "body\n"},
      {"header at the end of the text without a line end", "Content-Transfer-Encoding: BASE64",
       nullptr, TransferEncoding::kBase64, nullptr, ""},
  };
  for (const HeaderCase& c : cases) {
    email::MemoryStream stream(c.message.data(), c.message.size());
    email::PartReader reader(&stream);
    PartHeader header;
    // Takes the header from the reader and leaves it at the first body byte; the Rest call below
    // depends on that position, so it has to come after this.
    email::ReadPartHeader(&reader, &header);
    EXPECT_EQ(ValueLine(header.At(header.contentType)), ValueLine(c.contentType)) << c.name;
    EXPECT_EQ(header.transferEncoding, c.encoding) << c.name;
    EXPECT_EQ(ValueLine(header.At(header.disposition)), ValueLine(c.disposition)) << c.name;
    EXPECT_EQ(Rest(&reader), c.body) << c.name;
  }
}

// The 5000-character line has to be kept in one piece, and the field after it still has to be
// found, so header storage must grow with the input.
TEST(ReadPartHeaderTest, LongFoldedHeaderIsReadWhole) {
  std::string filler(5000, 'f');
  std::string message = "X-Long: " + filler + "\r\nContent-Type: text/html\r\n\r\nbody";
  email::MemoryStream stream(message.data(), message.size());
  email::PartReader reader(&stream);
  PartHeader header;
  email::ReadPartHeader(&reader, &header);
  EXPECT_EQ(ValueLine(header.At(header.contentType)), "text/html");
  EXPECT_NE(header.text.find(filler), std::string::npos);
  EXPECT_EQ(Rest(&reader), "body");
}

// A line end closes the field unless the next line starts with a space or tab, and that holds
// inside a comment too. Comments nest: in "(outer (inner) \) still) v" the depth goes 1, 2, 1, the
// escaped bracket does not count, and the last one brings it to 0, leaving "v". Reaching the end
// inside a comment gives nullptr.
TEST(SkipSpaceAndCommentsTest, StopsAtTheFirstRealCharacterOrTheFieldEnd) {
  struct Case {
    const char* text;
    const char* expected;  // the rest from the result, or nullptr for none
  } cases[] = {
      {"  \t value", "value"},
      {"(a comment) value", "value"},
      {"(outer (inner) \\) still) v", "v"},
      {"\r\n\tfolded", "folded"},
      {"\r\nNext: field", nullptr},
      {"(comment\r\n continues) x", "x"},
      {"(comment\r\nends the field) x", nullptr},
      {"(unclosed", nullptr},
      {"   ", nullptr},
  };
  for (const Case& c : cases) {
    const char* got = email::SkipSpaceAndComments(c.text);
    if (c.expected == nullptr) {
      EXPECT_EQ(got, nullptr) << c.text;
    } else {
      ASSERT_NE(got, nullptr) << c.text;
      EXPECT_STREQ(got, c.expected) << c.text;
    }
  }
}

// Spaces and comments vanish from the type, whose letters keep their case. Parameters are split at
// semicolons outside quotes, so "x;y" stays whole. A closed comment inside a parameter is replaced
// by as many spaces: "(comment)" leaves nine between a and b. The last parameter keeps the
// carriage return of its line end, so whoever reads a value must stop before it.
TEST(ParseContentTypeTest, CondensesTheTypeAndSplitsParameters) {
  struct Case {
    const char* value;
    const char* type;
    std::vector<std::string> params;
  } cases[] = {
      {"text/plain\r\n", "text/plain", {}},
      {"TEXT/PLAIN; charset=us-ascii\r\n", "TEXT/PLAIN", {"charset=us-ascii\r"}},
      {"text / plain (comment) ; a=1;b=\"x;y\"\r\n", "text/plain", {"a=1", "b=\"x;y\"\r"}},
      {"multipart/mixed;\r\n\tboundary=\"q\"\r\nNext: x\r\n",
       "multipart/mixed",
       {"boundary=\"q\"\r"}},
      {"image/png; name=a(comment)b", "image/png", {"name=a         b"}},
      {"a/b; x=1 (unclosed", "a/b", {"x=1 "}},
      {"a/b;", "a/b", {}},
  };
  for (const auto& c : cases) {
    ContentType ct;
    email::ParseContentType(c.value, &ct);
    EXPECT_STREQ(ct.type(), c.type) << c.value;
    std::vector<std::string> params;
    for (size_t i = 0; i < ct.params.size(); ++i) params.push_back(ct.param(i));
    EXPECT_EQ(params, c.params) << c.value;
  }
}

// The name has to match as a whole, in any case: "names" and "filename" are not "name". An
// unquoted value ends at a space, so "simple more" gives "simple". Nothing after the equals sign
// counts as not found, but an empty pair of quotes is found with an empty value.
TEST(GetParamTest, FindsValuesQuotedOrNot) {
  struct Case {
    const char* value;
    const char* name;
    const char* expected;  // nullptr: none
  } cases[] = {
      {"multipart/mixed; boundary=\"=_a b\\\"c\"", "boundary", "=_a b\"c"},
      {"multipart/mixed; BOUNDARY = simple more", "boundary", "simple"},
      {"text/plain; charset=x; name=report.pdf", "name", "report.pdf"},
      {"text/plain; filename=a; name=b", "name", "b"},
      {"text/plain; names=a", "name", nullptr},
      {"text/plain; name", "name", nullptr},
      {"text/plain; name=", "name", nullptr},
      {"text/plain; name=\"unclosed", "name", nullptr},
      {"text/plain; name=\"\"", "name", ""},
      {"text/plain", "name", nullptr},
  };
  for (const auto& c : cases) {
    ContentType ct;
    email::ParseContentType(c.value, &ct);
    std::string value;
    bool found = email::GetParam(ct, c.name, &value);
    EXPECT_EQ(found, c.expected != nullptr) << c.value;
    // Both conditions are needed: if a value turns up where none was expected, the check above has
    // already failed, and comparing with nullptr here would be undefined.
    if (found && c.expected) {
      EXPECT_EQ(value, c.expected) << c.value;
    }
  }
}

// Spaces and comments may stand around the equals sign, and an unquoted value ends at a semicolon
// or comment, so "a(comment)" gives "a". Text inside another parameter's quotes is not searched,
// and neither "filenames" nor "filename*" passes for the name.
TEST(GetDispositionFilenameTest, FindsTheFilenameParameter) {
  struct Case {
    const char* value;
    const char* expected;
  } cases[] = {
      {"attachment; filename=\"my file.pdf\"\r\n", "my file.pdf"},
      {"attachment; size=3; FILENAME = plain.txt\r\n", "plain.txt"},
      {"attachment; filename=a(comment)\r\n", "a"},
      {"attachment; filename=a;size=3\r\n", "a"},
      {"attachment; filename (c) = \"q\\\"x\"\r\n", "q\"x"},
      {"inline\r\nX-Other: y; filename=x\r\n", "x"},  // the search runs on
      {"attachment; x=\"; filename=no\"\r\n", nullptr},
      {"attachment; filenames=a\r\n", nullptr},
      {"attachment; filename*=utf-8''a\r\n", nullptr},
      {"attachment\r\n", nullptr},
      {"attachment; filename=\"open\r\n", nullptr},
  };
  // found is compared first, so a case that expects nothing passes on the return value alone,
  // whatever the output string holds.
  for (const auto& c : cases) {
    std::string value;
    bool found = email::GetDispositionFilename(c.value, &value);
    EXPECT_EQ(found, c.expected != nullptr) << c.value;
    if (found && c.expected) {
      EXPECT_EQ(value, c.expected) << c.value;
    }
  }
}

// The word must match completely, in any case, with comments allowed on both sides: "base64x"
// gives none. Encodings such as 7bit and binary also give none, the same answer as an empty value.
TEST(ParseTransferEncodingTest, RecognisesTheTwoEncodings) {
  struct Case {
    const char* value;
    TransferEncoding expected;
  } cases[] = {
      {" base64\r\n", TransferEncoding::kBase64},
      {"(c) BASE64 (c)\r\n", TransferEncoding::kBase64},
      {"Quoted-Printable\r\n", TransferEncoding::kQuotedPrintable},
      {"base64x\r\n", TransferEncoding::kNone},
      {"7bit\r\n", TransferEncoding::kNone},
      {"8bit", TransferEncoding::kNone},
      {"binary\r\n", TransferEncoding::kNone},
      {"\r\n", TransferEncoding::kNone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(email::ParseTransferEncoding(c.value), c.expected) << c.value;
  }
}

}  // namespace
