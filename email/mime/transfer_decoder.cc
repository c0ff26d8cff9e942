#include "email/mime/transfer_decoder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "email/base/base64_coder.h"
#include "email/mime/part_reader.h"

namespace email {

namespace {

constexpr unsigned char kPad = kBase64Pad;
constexpr unsigned char kNotHex = 127;

constexpr uint32_t kNotSextet = 0x80000000u;

struct Tables {
  unsigned char base64[256];
  // The value of a character already shifted into place in a group of four
  // (position 0 is the first character); kNotSextet for '=' and others.
  uint32_t shifted[4][256];
  unsigned char hex[256];
  Tables() {
    std::memcpy(base64, Base64Values(), sizeof base64);
    for (int c = 0; c < 256; ++c) {
      for (int k = 0; k < 4; ++k) {
        shifted[k][c] =
            base64[c] < 64 ? static_cast<uint32_t>(base64[c]) << (18 - 6 * k) : kNotSextet;
      }
    }
    std::memset(hex, kNotHex, sizeof hex);
    for (int i = 0; i < 10; ++i) hex['0' + i] = i;
    for (int i = 0; i < 6; ++i) hex['A' + i] = hex['a' + i] = 10 + i;
  }
};
const Tables kTables;

// Collects decoded bytes and hands them to the sink in blocks of the size
// the sink prefers.
class BlockWriter {
 public:
  explicit BlockWriter(ByteSink* sink)
      : sink_(sink), capacity_(sink->BlockSize()), block_(new unsigned char[capacity_]) {}
  ~BlockWriter() { Flush(); }
  size_t capacity() const { return capacity_; }
  // Makes room for `n` more bytes (n <= capacity()) and returns where they go.
  unsigned char* Room(size_t n) {
    if (used_ + n > capacity_) Flush();
    return block_.get() + used_;
  }
  void Advance(size_t n) { used_ += n; }
  void Put(unsigned char c) {
    *Room(1) = c;
    ++used_;
  }
  void Write(const unsigned char* bytes, size_t n) {
    if (n > capacity_ - used_) {
      Flush();
      sink_->Append(bytes, n);
      return;
    }
    std::memcpy(block_.get() + used_, bytes, n);
    used_ += n;
  }
  void Flush() {
    if (used_ > 0) sink_->Append(block_.get(), used_);
    used_ = 0;
  }

 private:
  ByteSink* sink_;
  size_t capacity_;
  std::unique_ptr<unsigned char[]> block_;
  size_t used_ = 0;
};

// One base64 group at a time, until a pad ends the decoding.
class Base64State {
 public:
  Base64State(BlockWriter* out, bool dropCr) : out_(out), dropCr_(dropCr) {}

  // Decodes a run of characters; returns false once a pad has ended it.
  bool Feed(const unsigned char* p, size_t n) {
    const unsigned char* table = kTables.base64;
    size_t i = 0;
    while (i < n) {
      if (count_ == 0 && i + 4 <= n) i += FastGroups(p + i, n - i);
      if (i == n) break;
      unsigned char v = table[p[i++]];
      if (v == kBase64Other) continue;
      group_[count_++] = v;
      if (count_ == 4 && !Group()) return false;
    }
    return true;
  }

 private:
  // Decodes whole groups of four alphabet characters straight into the
  // output block; returns the characters used (a multiple of 4).
  size_t FastGroups(const unsigned char* p, size_t n) {
    size_t groups = std::min(n / 4, out_->capacity() / 3);
    unsigned char* start = out_->Room(groups * 3);
    unsigned char* end = dropCr_ ? Decode<true>(p, groups, start) : Decode<false>(p, groups, start);
    out_->Advance(static_cast<size_t>(end - start));
    return consumed_;
  }
  // Decodes up to `groups` groups from `p` into `o`, stopping before a group
  // that holds a pad or a character to skip; sets consumed_.
  template <bool kDropCr>
  unsigned char* Decode(const unsigned char* p, size_t groups, unsigned char* o) {
    const uint32_t(&t)[4][256] = kTables.shifted;
    size_t g = 0;
    for (; g < groups; ++g, p += 4) {
      uint32_t w = t[0][p[0]] | t[1][p[1]] | t[2][p[2]] | t[3][p[3]];
      if (w & kNotSextet) break;
      unsigned char x = static_cast<unsigned char>(w >> 16);
      unsigned char y = static_cast<unsigned char>(w >> 8);
      unsigned char z = static_cast<unsigned char>(w);
      if (!kDropCr) {
        o[0] = x, o[1] = y, o[2] = z;
        o += 3;
      } else {
        *o = x, o += x != '\r';
        *o = y, o += y != '\r';
        *o = z, o += z != '\r';
      }
    }
    consumed_ = g * 4;
    return o;
  }
  void Emit(unsigned char x) {
    if (!(dropCr_ && x == '\r')) out_->Put(x);
  }
  // A complete group of four; false when it holds a pad.
  bool Group() {
    count_ = 0;
    const unsigned char* g = group_;
    if (g[0] == kPad || g[1] == kPad) return Stop();
    Emit(static_cast<unsigned char>((g[0] << 2) | (g[1] >> 4)));
    if (g[2] == kPad) return Stop();
    Emit(static_cast<unsigned char>((g[1] << 4) | (g[2] >> 2)));
    if (g[3] == kPad) return Stop();
    Emit(static_cast<unsigned char>((g[2] << 6) | g[3]));
    return true;
  }
  // A pad ends the decoding.
  static bool Stop() { return false; }

  BlockWriter* out_;
  bool dropCr_;
  size_t consumed_ = 0;
  unsigned char group_[4];
  int count_ = 0;
};

// The byte of an escape "=" c1 c2; a non-digit or a missing character
// (kEndOfPart) counts as 127.
unsigned char QpByte(int c1, int c2) {
  unsigned v1 = c1 < 0 ? kNotHex : kTables.hex[c1];
  unsigned v2 = c2 < 0 ? kNotHex : kTables.hex[c2];
  return static_cast<unsigned char>(v1 * 16 + v2);
}

}  // namespace

void DecodeBase64Part(PartReader* reader, ByteSink* destination, bool dropCr) {
  BlockWriter out(destination);
  Base64State state(&out, dropCr);
  for (;;) {
    const unsigned char* run;
    size_t n = reader->TakeRun(&run);
    unsigned char one;
    if (n == 0) {
      // A line-end byte, or the first byte of a new block.
      int c = reader->NextChar();
      if (c == PartReader::kEndOfPart) return;
      one = static_cast<unsigned char>(c);
      run = &one;
      n = 1;
    }
    if (!state.Feed(run, n)) break;
  }
  reader->SkipToEnd();  // everything after the first pad
}

// Decodes the escape after an '='; false when the part has ended.
bool DecodeEscape(PartReader* reader, BlockWriter* out, bool dropCr) {
  const unsigned char* run;
  size_t n = reader->PeekRun(&run);
  if (n >= 1 && run[0] == '\n') {
    reader->Skip(1);  // soft line break
    return true;
  }
  if (n >= 2) {
    if (run[0] == '\r' && run[1] == '\n') {
      reader->Skip(2);  // soft line break
      return true;
    }
    unsigned char b = QpByte(run[0], run[1]);
    reader->Skip(2);
    if (b != '\r' || !dropCr) out->Put(b);
    return true;
  }
  int c1 = reader->NextChar();
  if (c1 == PartReader::kEndOfPart) {
    out->Put(0xFF);  // a lone '=' at the end of the part
    return false;
  }
  if (c1 == '\n') return true;  // soft line break
  int c2 = reader->NextChar();
  if (c1 == '\r' && c2 == '\n') return true;  // soft line break
  unsigned char b = QpByte(c1, c2);
  if (b != '\r' || !dropCr) out->Put(b);
  return c2 != PartReader::kEndOfPart;
}

void DecodeQuotedPrintablePart(PartReader* reader, ByteSink* destination, bool dropCr) {
  BlockWriter out(destination);
  for (;;) {
    const unsigned char* run;
    size_t n = reader->PeekRun(&run);
    int c;
    if (n > 0) {
      // Bytes up to the next '=' go out as they are.
      const void* eq = std::memchr(run, '=', n);
      size_t plain = eq ? static_cast<size_t>(static_cast<const unsigned char*>(eq) - run) : n;
      out.Write(run, plain);
      reader->Skip(eq ? plain + 1 : plain);
      if (eq == nullptr) continue;
      c = '=';
    } else {
      c = reader->NextChar();
      if (c == PartReader::kEndOfPart) return;
    }
    if (c != '=') {
      out.Put(static_cast<unsigned char>(c));
    } else if (!DecodeEscape(reader, &out, dropCr)) {
      return;
    }
  }
}

void CopyPart(PartReader* reader, ByteSink* destination) {
  BlockWriter out(destination);
  for (;;) {
    const unsigned char* run;
    size_t n = reader->TakeRun(&run);
    if (n > 0) {
      out.Write(run, n);
      continue;
    }
    int c = reader->NextChar();
    if (c == PartReader::kEndOfPart) return;
    out.Put(static_cast<unsigned char>(c));
  }
}

void DecodePartToText(PartReader* reader, TransferEncoding encoding, std::string* text) {
  StringSink sink(text);
  switch (encoding) {
    case TransferEncoding::kBase64: DecodeBase64Part(reader, &sink, true); break;
    case TransferEncoding::kQuotedPrintable: DecodeQuotedPrintablePart(reader, &sink, true); break;
    case TransferEncoding::kNone: CopyPart(reader, &sink); break;
  }
}

FileSave SavePartToFile(PartReader* reader, const char* typeWord, TransferEncoding encoding,
                        const char* path, platform::PathCharset charset) {
  (void)typeWord;  // every file holds exactly the decoded bytes
  platform::WholeFileWriter file;
  if (path == nullptr || !file.Open(path, charset)) {
    uint32_t error = platform::GetLastErrorCode();
    reader->SkipToEnd();
    platform::SetLastErrorCode(error);
    return FileSave::kCannotCreate;
  }
  FileSink sink(&file);
  switch (encoding) {
    case TransferEncoding::kBase64: DecodeBase64Part(reader, &sink, false); break;
    case TransferEncoding::kQuotedPrintable: DecodeQuotedPrintablePart(reader, &sink, false); break;
    case TransferEncoding::kNone: CopyPart(reader, &sink); break;
  }
  return file.Commit() ? FileSave::kSaved : FileSave::kWriteFailed;
}

}  // namespace email
