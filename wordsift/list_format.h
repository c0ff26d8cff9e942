// How a word-list file's bytes are read: its charset, the optional first
// line `#!wordsift key=value ...`, and the conversion of its text into the
// dictionary's form (UTF-8, canonical composition).
//
// A list is read as UTF-8 when it begins with a byte-order mark, when its
// first line declares `charset=UTF-8`, or when it holds multi-byte UTF-8
// sequences and no byte that is not valid UTF-8; a list declaring another
// charset is read in that one; any other list in the system code page. A
// list of ASCII bytes only is taken as it stands.
//
// Thread safety: pure functions, callable from any thread.
#ifndef WORDSIFT_LIST_FORMAT_H_
#define WORDSIFT_LIST_FORMAT_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wordsift {

// The first-line form that carries settings of a list: `#!wordsift` and
// then key=value pairs separated by spaces or tabs.
constexpr std::string_view kListDirective = "#!wordsift";

// The key=value pairs of a first line, in order (keys lower case); empty
// when the line is not a `#!wordsift` line. `*isDirective` tells which.
std::vector<std::pair<std::string, std::string>> ParseListDirective(std::string_view line,
                                                                    bool* isDirective);

// What the start of a list says about how to read it.
struct ListEncoding {
  bool ascii = false;       // nothing but ASCII after the first line: taken as it stands
  bool utf8 = false;        // read as UTF-8 (no conversion)
  bool validUtf8 = false;   // read as UTF-8, and every byte of it is valid
  bool mayCompose = false;  // as UTF-8, its canonical composition may differ
  bool directive = false;   // the first line was a `#!wordsift` line
  std::string charset;      // the charset read in: "utf-8", "windows-1252" ...
  std::string declared;     // the charset named by the directive, as written
  size_t begin = 0;         // first byte of the words: past a BOM and the first line
  // The directive's other keys, for the settings a list may carry.
  std::vector<std::pair<std::string, std::string>> keys;
};

// Decides how to read the n bytes of a list. `systemCharset` is the system
// code page's name (SystemCharsetName()).
ListEncoding ExamineList(const char* text, size_t n, const std::string& systemCharset);

// Whether the canonical composition of UTF-8 `text` may differ from it
// (it holds a code point from U+0300 on).
bool NeedsComposition(std::string_view text);

// The bytes [begin, n) of a UTF-8 list without the lines that hold an
// invalid sequence (each left out with its line break), in canonical
// composition. `badLines` receives the numbers (from 1, counting the first
// line) of the lines left out.
std::string CleanUtf8List(std::string_view text, size_t begin, std::vector<size_t>* badLines);

}  // namespace wordsift

#endif  // WORDSIFT_LIST_FORMAT_H_
