#include "wordsift/text_parser.h"
#include "frame/fault_switch.h"

#include <algorithm>
#include <cstring>

namespace wordsift {

namespace {

// Letters A-Z, a-z and digits, by byte.
struct CharacterTable {
  bool letterOrDigit[256] = {};
  constexpr CharacterTable() {
    for (int c = 0; c < 256; ++c) {
      letterOrDigit[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    }
  }
};
constexpr CharacterTable kCharacters;

inline bool IsLetterOrDigit(char c) {
  return kCharacters.letterOrDigit[static_cast<unsigned char>(c)];
}

// Apostrophes and hyphens are the characters whose class depends on
// neighbours. *length receives the character's length in bytes.
inline bool IsBreakAt(std::string_view text, size_t position, const TextCharset& charset,
                      size_t* length) {
  char c = text[position];
  *length = 1;
  bool joining = c == '\'' || c == '-';
  if (static_cast<unsigned char>(c) < 0x80) {
    if (IsLetterOrDigit(c)) return false;
    if (!joining) return true;
  } else {
    const TextCharset::Class kind = charset.At(text, position, length);
    if (kind == TextCharset::kLetter) return false;
    if (kind == TextCharset::kBreak) return true;
  }
  const size_t after = position + *length;
  bool letterBefore = charset.Before(text, position) == TextCharset::kLetter;
  size_t next_length;
  bool letterAfter =
      after < text.size() && charset.At(text, after, &next_length) == TextCharset::kLetter;
  return !(letterBefore && letterAfter);
}

// True when `text` continues with the non-empty `piece` at `position`.
bool ContinuesWith(std::string_view text, size_t position, const std::string& piece) {
  return !piece.empty() && piece.size() <= text.size() - position &&
         std::memcmp(text.data() + position, piece.data(), piece.size()) == 0;
}

// The first text of `list` that continues at `position`, or nullptr.
const std::string* FirstMatch(const std::vector<std::string>& list, std::string_view text,
                              size_t position) {
  for (const std::string& piece : list) {
    if (ContinuesWith(text, position, piece)) return &piece;
  }
  return nullptr;
}

// The first usable key of `keys` whose start continues at `position`.
const ParseKey* FirstKeyStart(const std::vector<ParseKey>& keys, std::string_view text,
                              size_t position) {
  for (const ParseKey& key : keys) {
    if (key.Usable() && ContinuesWith(text, position, key.start)) return &key;
  }
  return nullptr;
}

enum class Region { kNeutral, kCheck, kIgnore };
enum class Step { kNotHere, kTaken, kStop };

// One walk over one text; private to the thread that runs it.
class ParseRun {
 public:
  ParseRun(const TextParser& parser, std::string_view text, void* object)
      : parser_(parser),
        charset_(parser.charset != nullptr ? *parser.charset : TextCharset::System()),
        text_(text),
        object_(object) {
    MarkFirstBytes();
    for (int c = 0; c < 256; ++c) plain_[c] = kCharacters.letterOrDigit[c] && !special_[c];
    SetRegion(Region::kNeutral);
  }

  bool Run() {
    while (position_ < text_.size()) {
      if (StopAsked()) return false;
      char c = text_[position_];
      if (!special_[static_cast<unsigned char>(c)]) {
        // No escape, quote or key text can begin here: straight to step 5.
        justEscaped_ = false;
        if (checking_ && IsLetterOrDigit(c)) {
          if (!TakeLetters()) return false;
        } else if (!TakeCharacter()) {
          return false;
        }
        continue;
      }
      if (TryEscape() || TryQuote()) continue;
      Step step = TryKey();
      if (step == Step::kStop) return false;
      if (step == Step::kTaken) continue;
      if (!TakeCharacter()) return false;
    }
    return wordLength_ == 0 || Report();
  }

 private:
  // Marks every byte with which a usable escape, quote or key text begins.
  void MarkFirstBytes() {
    auto mark = [this](const std::string& piece) {
      if (!piece.empty()) special_[static_cast<unsigned char>(piece[0])] = true;
    };
    for (const std::string& piece : parser_.escapes) mark(piece);
    for (const std::string& piece : parser_.quotes) mark(piece);
    for (const auto* keys : {&parser_.checkKeys, &parser_.ignoreKeys}) {
      for (const ParseKey& key : *keys) {
        if (!key.Usable()) continue;
        mark(key.start);
        mark(key.end);
      }
    }
  }

  bool StopAsked() const {
    if (parser_.onCheckStop != nullptr) return parser_.onCheckStop(object_);
    return parser_.stopState != nullptr &&
           parser_.stopState->load(std::memory_order_relaxed) == parser_.stopValue;
  }

  // Step 5 for a run of letters and digits that no escape, quote or key
  // text begins with, while words are built: they all join the word, a stop
  // check before each but the first (asked already). False on a stop.
  bool TakeLetters() {
    const unsigned char* t = reinterpret_cast<const unsigned char*>(text_.data());
    const size_t from = position_;
    size_t to = from + 1;
    while (to < text_.size() && plain_[t[to]]) {
      if (StopAsked()) {
        AppendRun(from, to);
        position_ = to;
        return false;
      }
      ++to;
    }
    AppendRun(from, to);
    position_ = to;
    return true;
  }

  bool EscapesAllowedHere() const {
    if (insideQuotes_ && !parser_.escapesInQuotes) return false;
    return region_ == Region::kNeutral ? parser_.escapesInNeutral : key_->allowEscapes;
  }

  // An escape text skips itself and the character after it.
  bool TryEscape() {
    if (justEscaped_) {
      justEscaped_ = false;
      return false;
    }
    if (!EscapesAllowedHere()) return false;
    const std::string* escape = FirstMatch(parser_.escapes, text_, position_);
    if (escape == nullptr) return false;
    // The escape text and the whole character after it.
    size_t after = position_ + escape->size(), length = 1;
    if (after < text_.size()) charset_.At(text_, after, &length);
    position_ = std::min(text_.size(), after + length);
    justEscaped_ = true;
    return true;
  }

  bool TryQuote() {
    bool allowed = region_ == Region::kNeutral ? parser_.quotesInNeutral : key_->allowQuotes;
    if (!allowed) return false;
    const std::string* quote = FirstMatch(parser_.quotes, text_, position_);
    if (quote == nullptr) return false;
    insideQuotes_ = !insideQuotes_;
    position_ += quote->size();
    return true;
  }

  Step TryKey() {
    if (insideQuotes_) return Step::kNotHere;
    return region_ == Region::kNeutral ? TryOpenKey() : TryCloseKey();
  }

  // The end of a check key reports the current word, even an empty one.
  Step TryCloseKey() {
    if (!ContinuesWith(text_, position_, key_->end)) return Step::kNotHere;
    if (region_ == Region::kCheck && !Report()) return Step::kStop;
    SetRegion(Region::kNeutral);
    position_ += key_->end.size();
    key_ = nullptr;
    return Step::kTaken;
  }

  Step TryOpenKey() {
    if (const ParseKey* key = FirstKeyStart(parser_.checkKeys, text_, position_)) {
      Enter(Region::kCheck, key);  // the word being built goes on inside
      return Step::kTaken;
    }
    if (const ParseKey* key = FirstKeyStart(parser_.ignoreKeys, text_, position_)) {
      if (wordLength_ != 0 && !Report()) return Step::kStop;
      Enter(Region::kIgnore, key);
      return Step::kTaken;
    }
    return Step::kNotHere;
  }

  void Enter(Region region, const ParseKey* key) {
    SetRegion(region);
    key_ = key;
    position_ += key->start.size();
  }

  // Words are built inside a check key, and in neutral when checkInNeutral.
  void SetRegion(Region region) {
    region_ = region;
    checking_ = region == Region::kCheck || (region == Region::kNeutral && parser_.checkInNeutral);
  }

  // Step 5: the byte joins the word, ends it, or is passed over.
  bool TakeCharacter() {
    size_t length = 1;
    if (checking_) {
      if (!IsBreakAt(text_, position_, charset_, &length)) {
        AppendRun(position_, position_ + length);
      } else if (wordLength_ != 0 && !Report()) {
        return false;
      }
    } else if (static_cast<unsigned char>(text_[position_]) >= 0x80) {
      charset_.At(text_, position_, &length);  // past the whole character
    }
    position_ += length;
    return true;
  }

  // The word is kept as a span of the text while its bytes are adjacent,
  // and copied into word_ once a skipped byte falls inside it.
  void AppendRun(size_t from, size_t to) {
    if (wordLength_ == 0) {
      wordStart_ = from;
    } else if (!buffered_ && wordStart_ + wordLength_ != from) {
      word_.assign(text_.data() + wordStart_, wordLength_);
      buffered_ = true;
    }
    if (buffered_) word_.append(text_.data() + from, to - from);
    wordLength_ += to - from;
  }

  std::string_view Word() const {
    return buffered_ ? std::string_view(word_) : text_.substr(wordStart_, wordLength_);
  }

  // Hands the current word over, with a stop check on either side.
  bool Report() {
    if (StopAsked()) return false;
    parser_.onWord(Word(), static_cast<int32_t>(position_ - wordLength_), object_);
    wordLength_ = 0;
    buffered_ = false;
    word_.clear();
    return !StopAsked();
  }

 private:
  const TextParser& parser_;
  const TextCharset& charset_;
  std::string_view text_;
  void* object_;
  Region region_ = Region::kNeutral;
  bool checking_ = false;
  const ParseKey* key_ = nullptr;
  bool insideQuotes_ = false;
  bool justEscaped_ = false;
  bool special_[256] = {};
  bool plain_[256] = {};  // letters and digits that begin no escape, quote or key
  std::string word_;
  size_t wordStart_ = 0;
  size_t wordLength_ = 0;
  bool buffered_ = false;
  size_t position_ = 0;
};

}  // namespace

void TextParser::ResetLists() {
  checkKeys.clear();
  ignoreKeys.clear();
  escapes.clear();
  quotes.clear();
}

bool IsWordBreak(std::string_view text, size_t position) {
  size_t length;
  return IsBreakAt(text, position, TextCharset::System(), &length);
}

bool ParseText(const TextParser& parser, std::string_view text, void* object) {
  frame::FaultPoint(frame::kFaultTextParser);
  return ParseRun(parser, text, object).Run();
}

}  // namespace wordsift
