// The application's texts and the dictionary's words. The application
// hands over and receives texts in the system code page (the ANSI code page
// on Windows, UTF-8 on Linux); the dictionary holds its words in UTF-8.
// Texts are converted at that boundary, through the platform's converters.
// TextCharset tells the parser which bytes of a text in some charset make
// letters, so that it finds the words of a text where it stands, and the
// positions it reports are the text's own.
//
// Thread safety: every function may be called from any thread; the system's
// tables are made once, on first use.
#ifndef WORDSIFT_SYSTEM_TEXT_H_
#define WORDSIFT_SYSTEM_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace wordsift {

class TextCharset {
 public:
  // What a character is to the parser.
  enum Class : uint8_t {
    kBreak = 0,       // not part of a word
    kLetter = 1,      // letter, mark or digit
    kApostrophe = 2,  // U+2019, which joins words as ' does
  };
  // The system code page's.
  static const TextCharset& System();
  static const TextCharset& Utf8();
  // A single-byte charset, each byte above 127 classed by the character it
  // stands for (through the platform's converter). A charset the platform
  // cannot convert, or one of several bytes a character, classes every byte
  // above 127 as a letter.
  static TextCharset Named(const std::string& name);

  // The class of the character that begins at `position` and its length in
  // bytes. A byte below 128 is classed as ASCII: letters and digits are
  // letters, every other byte a break (' and - included: the parser decides
  // on them by their neighbours). REQUIRES: position < text.size().
  Class At(std::string_view text, size_t position, size_t* length) const;
  // The class of the character that ends just before `position` (kBreak at
  // the text's start).
  Class Before(std::string_view text, size_t position) const;

 private:
  TextCharset() = default;
  bool utf8_ = false;
  uint8_t high_[128] = {};  // classes of bytes 128..255 of a single-byte charset
};

// The dictionary's form (UTF-8) of a text in the system code page: `text`
// itself when it needs no conversion (ASCII, or valid UTF-8 where that is
// the system code page), else the converted text, kept in *room.
std::string_view SystemToWords(std::string_view text, std::string* room);
// The system code page's form of a dictionary text; *lossy (when given)
// tells whether a character had no place in it.
std::string WordsToSystem(std::string_view words, bool* lossy = nullptr);
// Whether the system code page can show every character of a dictionary
// text.
bool ShowableInSystem(std::string_view words);

}  // namespace wordsift

#endif  // WORDSIFT_SYSTEM_TEXT_H_
