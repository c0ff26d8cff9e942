/*
 * Decodes one mail part a character at a time, as the plain reading that the MIME fuzz target
 * compares with the block-reading decoders. `ReferenceDecode` picks the decoder, and every path
 * leaves the reader at the end of the part, so the caller can go on to the next boundary.
 */
#include "tests/fuzz/reader_oracle.h"

#include <cstring>

namespace fuzz {

namespace {

using email::PartReader;

int Sextet(int c) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (c == '=') return 64;
  // Zero must be kept out: `strchr` would find the terminator at index 64, the value that stands
  // for '='.
  const char* at = c > 0 ? std::strchr(kAlphabet, c) : nullptr;
  return at ? static_cast<int>(at - kAlphabet) : -1;
}

// The next character that is in the alphabet or '=', or -1 at the end.
int NextSymbol(PartReader* reader) {
  for (;;) {
    int c = reader->NextChar();
    if (c == PartReader::kEndOfPart) return -1;
    if (Sextet(c) >= 0) return Sextet(c);
  }
}

std::string Base64(PartReader* reader, bool dropCr) {
  std::string out;
  auto put = [&](int b) {
    if (!(dropCr && b == '\r')) out.push_back(static_cast<char>(b));
  };
  for (;;) {
    int v[4];
    for (int& x : v) {
      x = NextSymbol(reader);
      if (x < 0) return out;  // an incomplete group is dropped
    }
    if (v[0] == 64 || v[1] == 64) break;
    // For "TWFu" the values are 19, 22, 5 and 46, which give 77, 97 and 110, or "Man".
    put(((v[0] << 2) | (v[1] >> 4)) & 0xFF);
    if (v[2] == 64) break;
    put(((v[1] << 4) | (v[2] >> 2)) & 0xFF);
    if (v[3] == 64) break;
    put(((v[2] << 6) | v[3]) & 0xFF);
  }
  // Padding ends the data, so whatever follows it in the part is ignored.
  reader->SkipToEnd();
  return out;
}

int Hex(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 127;
}

std::string QuotedPrintable(PartReader* reader, bool dropCr) {
  std::string out;
  for (;;) {
    int c = reader->NextChar();
    if (c == PartReader::kEndOfPart) return out;
    if (c != '=') {
      // A literal CR is kept even with `dropCr`, which affects only escaped ones.
      out.push_back(static_cast<char>(c));
      continue;
    }
    int c1 = reader->NextChar();
    if (c1 == PartReader::kEndOfPart) {
      out.push_back('\xFF');
      return out;
    }
    if (c1 == '\n') continue;
    int c2 = reader->NextChar();
    if (c1 == '\r' && c2 == '\n') continue;
    // A non-hex digit counts as 127 and the sum is cut to a byte: "=4G" gives 64 + 127 = 0xBF.
    int b = (Hex(c1) * 16 + (c2 == PartReader::kEndOfPart ? 127 : Hex(c2))) & 0xFF;
    if (!(dropCr && b == '\r')) out.push_back(static_cast<char>(b));
    if (c2 == PartReader::kEndOfPart) return out;
  }
}

}  // namespace

std::string ReferenceDecode(PartReader* reader, Decoding decoding) {
  switch (decoding) {
    case Decoding::kBase64: return Base64(reader, false);
    case Decoding::kBase64DropCr: return Base64(reader, true);
    case Decoding::kQuotedPrintable: return QuotedPrintable(reader, false);
    case Decoding::kQuotedPrintableDropCr: return QuotedPrintable(reader, true);
    case Decoding::kCopy: break;
  }
  std::string out;
  for (int c; (c = reader->NextChar()) != PartReader::kEndOfPart;)
    out.push_back(static_cast<char>(c));
  return out;
}

}  // namespace fuzz
