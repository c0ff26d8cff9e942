#include "email/mime/part_reader.h"

#include <algorithm>
#include <cstring>

#include "email/mime/memory_stream.h"

namespace email {

namespace {

constexpr size_t kInitialBuffer = 1024;
constexpr size_t kSlotSize = PartReader::kMaxBoundary + 1;
constexpr size_t kSlotGrowth = 20;
// How much of an over-long boundary is kept for its closing delimiter.
constexpr size_t kMaxTail = 512;
// A CR LF, two hyphens and the longest stored boundary.
constexpr size_t kDelimiterLookahead = 2 + 2 + PartReader::kMaxBoundary;

}  // namespace

PartReader::PartReader(MemoryStream* stream) : stream_(stream), buffer_(kInitialBuffer) {}

bool PartReader::Fill() {
  if (available_ > 0) return true;
  cursor_ = 0;
  runEnd_ = 0;
  if (streamDone_) return false;
  available_ = stream_->Read(buffer_.data(), 1, buffer_.size());
  if (available_ == 0) streamDone_ = true;
  return available_ > 0;
}

void PartReader::EnsureLookahead(size_t need) {
  if (available_ >= need || streamDone_) return;
  if (buffer_.size() - cursor_ < need) {
    std::memmove(buffer_.data(), buffer_.data() + cursor_, available_);
    cursor_ = 0;
    runEnd_ = 0;
  }
  while (available_ < need && !streamDone_) {
    size_t tail = cursor_ + available_;
    size_t got = stream_->Read(buffer_.data() + tail, 1, buffer_.size() - tail);
    if (got == 0) streamDone_ = true;
    available_ += got;
  }
}

bool PartReader::DelimiterAtCursor() {
  if (lengths_.empty()) return false;
  EnsureLookahead(kDelimiterLookahead);
  const unsigned char* p = buffer_.data() + cursor_;
  size_t lineEnd;
  if (p[0] == '\n') {
    lineEnd = 1;
  } else if (available_ >= 2 && p[1] == '\n') {
    lineEnd = 2;  // CR LF
  } else {
    return false;  // a CR on its own is no line end
  }
  if (available_ < lineEnd + 2 || p[lineEnd] != '-' || p[lineEnd + 1] != '-') return false;
  const unsigned char* after = p + lineEnd + 2;
  size_t rest = available_ - lineEnd - 2;
  for (size_t i = 0; i < lengths_.size(); ++i) {
    size_t n = lengths_[i];
    if (rest >= n && std::memcmp(after, &boundaries_[i * kSlotSize], n) == 0) {
      seen_ = static_cast<int>(i);
      return true;
    }
  }
  return false;
}

int PartReader::NextChar() {
  if (seen_ < Depth()) return kEndOfPart;
  if (available_ == 0 && !Fill()) {
    seen_ = 0;  // the text is over: every level sees its end
    return kEndOfPart;
  }
  unsigned char c = buffer_[cursor_];
  if ((c == '\n' || c == '\r') && DelimiterAtCursor()) return kEndOfPart;
  ++cursor_;
  --available_;
  return c;
}

size_t PartReader::PeekRun(const unsigned char** run) {
  if (seen_ < Depth() || available_ == 0) return 0;
  const unsigned char* start = buffer_.data() + cursor_;
  *run = start;
  if (runEnd_ > cursor_) return runEnd_ - cursor_;  // checked before
  if (lengths_.empty()) return available_;          // no delimiter can end the part
  // The run goes on over every line end that the bytes in the buffer show
  // is not followed by "--"; it stops before any other line end (a LF, or
  // the CR before it). A CR that ends the buffer may begin a line end.
  // Hyphens are far rarer than line ends (base64 has none), so look for
  // them rather than for every line end.
  size_t at = available_;  // the LF the run stops at, if any
  for (size_t from = 1; from + 1 < available_;) {
    const void* hyphen = std::memchr(start + from, '-', available_ - 1 - from);
    if (hyphen == nullptr) break;
    size_t h = static_cast<size_t>(static_cast<const unsigned char*>(hyphen) - start);
    if (start[h - 1] == '\n' && start[h + 1] == '-') {
      at = h - 1;
      break;
    }
    from = h + 1;
  }
  if (at == available_) {  // a LF in the last two bytes may yet be a delimiter's
    if (available_ >= 2 && start[available_ - 2] == '\n') {
      at = available_ - 2;
    } else if (start[available_ - 1] == '\n') {
      at = available_ - 1;
    } else {
      size_t n = available_;
      if (start[n - 1] == '\r') --n;
      runEnd_ = cursor_ + n;
      return n;
    }
  }
  if (at > 0 && start[at - 1] == '\r') --at;
  runEnd_ = cursor_ + at;
  return at;
}

size_t PartReader::ReadLine(char* destination, size_t room) {
  if (room < 2) return 0;
  size_t n = 0;
  while (n + 1 < room) {
    const unsigned char* run;
    size_t got = PeekRun(&run);
    if (got > 0) {
      size_t take = std::min(got, room - 1 - n);
      const void* lf = std::memchr(run, '\n', take);
      if (lf != nullptr)
        take = static_cast<size_t>(static_cast<const unsigned char*>(lf) - run) + 1;
      std::memcpy(destination + n, run, take);
      Skip(take);
      n += take;
      if (lf != nullptr) break;
      continue;
    }
    int c = NextChar();
    if (c == kEndOfPart) break;
    destination[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  if (n > 0) destination[n] = '\0';
  return n;
}

void PartReader::MakeRoomBefore(size_t length) {
  runEnd_ = 0;  // the bytes move, or new ones go in front
  if (buffer_.size() < length + available_ + 1) {
    buffer_.resize(length + available_ + 1);
  }
  if (cursor_ < length + 1) {
    std::memmove(buffer_.data() + length + 1, buffer_.data() + cursor_, available_);
    cursor_ = length + 1;
  }
}

void PartReader::UnreadLine(const char* text, size_t length) {
  if (length == 0) return;
  MakeRoomBefore(length);
  cursor_ -= length;
  std::memcpy(buffer_.data() + cursor_, text, length);
  available_ += length;
  // The pushed bytes are read before any end found at the old cursor; the
  // delimiter test (or the end of the text) is met again behind them.
  seen_ = Depth();
}

void PartReader::UnreadChar(unsigned char c) {
  MakeRoomBefore(1);
  buffer_[--cursor_] = c;
  ++available_;
  seen_ = Depth();
}

void PartReader::PushBoundary(const std::string& boundary) {
  size_t depth = lengths_.size();
  if (boundaries_.size() < (depth + 1) * kSlotSize) {
    boundaries_.resize((depth + kSlotGrowth) * kSlotSize);
  }
  size_t n = std::min(boundary.size(), kMaxBoundary);
  char* slot = &boundaries_[depth * kSlotSize];
  std::memcpy(slot, boundary.data(), n);
  slot[n] = '\0';
  bool noneSeen = seen_ == Depth();
  runEnd_ = 0;  // line ends are now checked
  lengths_.push_back(n);
  tails_.push_back(boundary.substr(n, kMaxTail));
  if (noneSeen) seen_ = Depth();
}

void PartReader::PopBoundary() {
  lengths_.pop_back();
  tails_.pop_back();
  if (seen_ > Depth()) seen_ = Depth();
}

bool PartReader::ReadBoundary() {
  if (Depth() == 0) return true;
  if (seen_ >= Depth()) SkipToEnd();
  if (seen_ < Depth() - 1) {
    // An enclosing multipart's delimiter: that level reads it itself.
    PopBoundary();
    return true;
  }
  if (available_ == 0) return true;  // the text is over
  size_t lineEnd = buffer_[cursor_] == '\n' ? 1 : 2;
  size_t step = lineEnd + 2 + lengths_[static_cast<size_t>(seen_)];
  cursor_ += step;
  available_ -= step;
  const std::string& tail = tails_[static_cast<size_t>(seen_)];
  seen_ = Depth();
  if (!tail.empty()) {
    EnsureLookahead(tail.size() + 2);
    if (available_ >= tail.size() &&
        std::memcmp(buffer_.data() + cursor_, tail.data(), tail.size()) == 0) {
      Skip(tail.size());
    }
  }
  EnsureLookahead(2);
  bool closing = false;
  if (available_ >= 2 && buffer_[cursor_] == '-' && buffer_[cursor_ + 1] == '-') {
    PopBoundary();
    closing = true;
  }
  // The rest of the delimiter line, up to and including its LF.
  for (;;) {
    const unsigned char* run;
    size_t got = PeekRun(&run);
    if (got > 0) {
      const void* lf = std::memchr(run, '\n', got);
      if (lf == nullptr) {
        Skip(got);
        continue;
      }
      Skip(static_cast<size_t>(static_cast<const unsigned char*>(lf) - run) + 1);
      break;
    }
    int c = NextChar();
    if (c == kEndOfPart || c == '\n') break;
  }
  return closing;
}

void PartReader::SkipToEnd() {
  for (;;) {
    const unsigned char* run;
    size_t n = PeekRun(&run);
    if (n > 0) {
      Skip(n);
    } else if (NextChar() == kEndOfPart) {
      return;
    }
  }
}

}  // namespace email
