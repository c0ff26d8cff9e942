// Reads one body part of a message at a time (RFC 2046).
//
// The reader takes bytes from a MemoryStream in blocks and keeps a stack of
// the boundaries of the multipart parts it is inside (index 0 outermost).
// It reports the end of the current part as soon as the next line is a
// delimiter of any of them: a line end (LF, or CR LF) followed by "--" and a
// stored boundary, compared as a prefix of at most 70 characters, so the
// line may go on after it (as the closing "--" does). The line end before a
// delimiter belongs to the delimiter. A delimiter of an enclosing multipart
// also ends every inner one, and the end of the text ends every level.
//
// Callers read a part either byte by byte (NextChar) or in runs (TakeRun):
// a run is the bytes from the cursor that are certainly content, line ends
// included where the buffer shows no "--" after them; at the first line end
// it cannot vouch for, it stops, and NextChar delivers that line end after
// the delimiter test.
//
// Thread safety: one thread at a time; made for one walk.
#ifndef EMAIL_MIME_PART_READER_H_
#define EMAIL_MIME_PART_READER_H_

#include <cstddef>
#include <string>
#include <vector>

namespace email {

class MemoryStream;

class PartReader {
 public:
  static constexpr int kEndOfPart = -1;
  static constexpr size_t kMaxBoundary = 70;  // RFC 2046

  // REQUIRES: `stream` outlives the reader.
  explicit PartReader(MemoryStream* stream);
  PartReader(const PartReader&) = delete;
  PartReader& operator=(const PartReader&) = delete;

  // The next byte of the current part (0-255), or kEndOfPart.
  int NextChar();
  // Takes a run of content bytes from the buffer and returns its length: 0
  // when the part has ended, the buffer is empty, or a line end that may
  // precede a delimiter is next. `*run` points at the bytes until the next
  // call on the reader.
  size_t TakeRun(const unsigned char** run) {
    size_t n = PeekRun(run);
    Skip(n);
    return n;
  }
  // The same run without taking it.
  size_t PeekRun(const unsigned char** run);
  // Takes `n` bytes of the run PeekRun returned. REQUIRES: n <= that run.
  void Skip(size_t n) {
    cursor_ += n;
    available_ -= n;
  }
  // Reads up to and including a LF, or room - 1 bytes, or to the end of the
  // part, and NUL-terminates. Returns the byte count; 0 (and nothing
  // written) when no byte could be read or room < 2.
  size_t ReadLine(char* destination, size_t room);
  // Puts `length` bytes back in front of the cursor; they are read next,
  // even when the part had already ended at the cursor.
  void UnreadLine(const char* text, size_t length);
  // Puts one byte back in front of the cursor; the part reads on.
  void UnreadChar(unsigned char c);
  // Stores the first 70 characters of `boundary` as the innermost one. A
  // longer (non-conforming) boundary is still compared by its first 70
  // characters; the rest only lets its closing delimiter be recognised.
  void PushBoundary(const std::string& boundary);
  // REQUIRES: the current part has ended. Steps over the delimiter; true
  // when the multipart is over (closing delimiter, a delimiter of an
  // enclosing multipart, or the end of the text), false when a part follows.
  bool ReadBoundary();
  // Reads and discards up to the end of the current part.
  void SkipToEnd();
  // Boundaries on the stack.
  int Depth() const { return static_cast<int>(lengths_.size()); }

  // Buffer size, for tests of the push-back.
  size_t bufferSize() const { return buffer_.size(); }

 private:
  // Reads a new block when the buffer is empty; false at the end of the text.
  bool Fill();
  // Makes at least `need` bytes available from the cursor when the stream
  // still has them.
  void EnsureLookahead(size_t need);
  // Makes room for `length` bytes in front of the cursor.
  void MakeRoomBefore(size_t length);
  // At a CR or LF at the cursor: true when it is a line end followed by a
  // delimiter (sets seen_ to the matching boundary).
  bool DelimiterAtCursor();
  void PopBoundary();

  MemoryStream* stream_;
  std::vector<unsigned char> buffer_;  // sized once, grown only by push-back
  size_t cursor_ = 0;
  size_t available_ = 0;
  size_t runEnd_ = 0;             // buffer_[cursor_, runEnd_) is known content
  std::vector<char> boundaries_;  // kMaxBoundary + 1 bytes per slot
  std::vector<size_t> lengths_;
  std::vector<std::string> tails_;  // characters beyond the first 70
  int seen_ = 0;                    // index of the boundary that ended the part; Depth() if none
  bool streamDone_ = false;
};

}  // namespace email

#endif  // EMAIL_MIME_PART_READER_H_
