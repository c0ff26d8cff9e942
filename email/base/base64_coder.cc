#include "email/base/base64_coder.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace email {

const char kBase64Alphabet[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

namespace {

struct ValueTable {
  ValueTable() {
    std::memset(values, kBase64Other, sizeof values);
    for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kBase64Alphabet[i])] = i;
    values[static_cast<unsigned char>('=')] = kBase64Pad;
  }
  unsigned char values[256];
};

constexpr unsigned char kNotInAlphabet = 254;
constexpr unsigned char kPad = 255;

// Two base64 characters for every 12-bit value, so that three input bytes
// cost two table loads.
struct PairTable {
  PairTable() {
    for (int i = 0; i < 4096; ++i) {
      pairs[2 * i] = kBase64Alphabet[i >> 6];
      pairs[2 * i + 1] = kBase64Alphabet[i & 63];
    }
  }
  char pairs[8192];
};

const char* Pairs() {
  static const PairTable table;
  return table.pairs;
}

// The coder's reading of each byte: the alphabet's value of the byte less
// its high bit, with '=' as kPad and everything else as kNotInAlphabet
// (both go into the arithmetic as they are). Built on the first decode,
// never freed.
struct DecodeTable {
  DecodeTable() {
    const unsigned char* shared = Base64Values();
    for (int c = 0; c < 256; ++c) {
      unsigned char v = shared[c & 0x7F];
      values[c] = v == kBase64Pad ? kPad : v == kBase64Other ? kNotInAlphabet : v;
    }
  }
  unsigned char values[256];
};

const unsigned char* DecodeValues() {
  static const DecodeTable table;
  return table.values;
}

// Writes the 4 characters of each complete 3-byte group and the padded last
// group; returns the end of the written text.
char* EncodeBlock(const unsigned char* in, size_t n, char* out) {
  const char* pairs = Pairs();
  size_t groups = n / 3;
  for (size_t g = 0; g < groups; ++g, in += 3, out += 4) {
    uint32_t v = (uint32_t{in[0]} << 16) | (uint32_t{in[1]} << 8) | in[2];
    std::memcpy(out, pairs + 2 * (v >> 12), 2);
    std::memcpy(out + 2, pairs + 2 * (v & 0xFFF), 2);
  }
  size_t rest = n % 3;
  if (rest != 0) {
    uint32_t v = uint32_t{in[0]} << 16;
    if (rest == 2) v |= uint32_t{in[1]} << 8;
    out[0] = kBase64Alphabet[v >> 18];
    out[1] = kBase64Alphabet[(v >> 12) & 63];
    out[2] = rest == 2 ? kBase64Alphabet[(v >> 6) & 63] : '=';
    out[3] = '=';
    out += 4;
  }
  return out;
}

bool IsSkippedInBase64(unsigned char c) { return (c >= 7 && c <= 13) || c == 32; }

}  // namespace

const unsigned char* Base64Values() {
  static const ValueTable table;
  return table.values;
}

Base64Coder::~Base64Coder() {
  std::free(plain_);
  std::free(encoded_);
}

Base64Coder::Base64Coder(const Base64Coder& other) { *this = other; }

Base64Coder& Base64Coder::operator=(const Base64Coder& other) {
  if (this == &other) return *this;
  Prepare(&plain_, &plainCapacity_, other.plainCapacity_ ? other.plainCapacity_ - 1 : 0);
  Prepare(&encoded_, &encodedCapacity_, other.encodedCapacity_ ? other.encodedCapacity_ - 1 : 0);
  if (other.plain_) std::memcpy(plain_, other.plain_, other.plainCapacity_);
  if (other.encoded_) std::memcpy(encoded_, other.encoded_, other.encodedCapacity_);
  plainLength_ = other.plainLength_;
  encodedLength_ = other.encodedLength_;
  return *this;
}

void Base64Coder::Prepare(char** buffer, size_t* capacity, size_t size) {
  if (*buffer == nullptr || *capacity <= size) {
    size_t grown = (size / 4096 + 1) * 4096;
    char* fresh = static_cast<char*>(std::malloc(grown));
    if (fresh == nullptr) throw std::bad_alloc();
    std::free(*buffer);
    *buffer = fresh;
    *capacity = grown;
  }
  std::memset(*buffer, 0, *capacity);
}

void Base64Coder::Encode(const char* text) { Encode(text, text ? std::strlen(text) : 0); }

void Base64Coder::Encode(const void* data, size_t n) {
  const unsigned char* in = static_cast<const unsigned char*>(data);
  Prepare(&plain_, &plainCapacity_, n);
  if (n > 0) std::memcpy(plain_, in, n);
  plainLength_ = n;
  // Twice the input always leaves room for the padded text and a zero,
  // because capacities lie above the size asked for in 4096-byte steps.
  Prepare(&encoded_, &encodedCapacity_, 2 * n);
  encodedLength_ = static_cast<size_t>(EncodeBlock(in, n, encoded_) - encoded_);
}

void Base64Coder::Decode(const char* text) { Decode(text, text ? std::strlen(text) : 0); }

void Base64Coder::Decode(const void* data, size_t n) {
  const unsigned char* in = static_cast<const unsigned char*>(data);
  Prepare(&encoded_, &encodedCapacity_, n);
  size_t m = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!IsSkippedInBase64(in[i])) encoded_[m++] = static_cast<char>(in[i]);
  }
  encodedLength_ = m;
  Prepare(&plain_, &plainCapacity_, n);

  const unsigned char* table = DecodeValues();
  const unsigned char* text = reinterpret_cast<const unsigned char*>(encoded_);
  unsigned char* out = reinterpret_cast<unsigned char*>(plain_);
  size_t written = 0;
  size_t lastGroupBytes = 0;
  for (size_t i = 0; i < m; i += 4) {
    size_t count = m - i < 4 ? m - i : 4;
    unsigned char v[4] = {0, 0, 0, 0};
    size_t leading = 0;  // characters before the first pad
    bool padSeen = false;
    for (size_t k = 0; k < count; ++k) {
      v[k] = table[text[i + k]];
      if (v[k] == kPad) padSeen = true;
      if (!padSeen) ++leading;
      // A pad reads as 0 in the last two places, and anywhere in a final
      // incomplete group; elsewhere its value goes in unchanged.
      if (v[k] == kPad && (k >= 2 || count < 4)) v[k] = 0;
    }
    out[written] = static_cast<unsigned char>((v[0] << 2) | (v[1] >> 4));
    out[written + 1] = static_cast<unsigned char>((v[1] << 4) | (v[2] >> 2));
    out[written + 2] = static_cast<unsigned char>((v[2] << 6) | v[3]);
    written += 3;
    lastGroupBytes = leading > 0 ? leading - 1 : 0;
  }
  // The last group carries only the bytes its characters complete ("Zm9"
  // is "fo", not "fo@"); the rest stay zero, as after a padded ending.
  if (m > 0) std::memset(out + written - 3 + lastGroupBytes, 0, 3 - lastGroupBytes);
  plainLength_ = m == 0 ? 0 : written - 3 + lastGroupBytes;
}

size_t Base64Coder::EncodedLinesSize(size_t n, size_t lineLength) {
  size_t perLine = lineLength / 4 * 3;
  size_t full = n / perLine;
  size_t rest = n % perLine;
  return full * (lineLength + 2) + (rest ? (rest + 2) / 3 * 4 + 2 : 0);
}

void Base64Coder::AppendEncodedLines(const unsigned char* data, size_t n, size_t lineLength,
                                     std::string* out) {
  if (n == 0) return;
  size_t perLine = lineLength / 4 * 3;
  size_t start = out->size();
  out->resize(start + EncodedLinesSize(n, lineLength));
  char* p = &(*out)[start];
  while (n > 0) {
    size_t take = n < perLine ? n : perLine;
    p = EncodeBlock(data, take, p);
    *p++ = '\r';
    *p++ = '\n';
    data += take;
    n -= take;
  }
}

}  // namespace email
