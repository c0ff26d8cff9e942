#include "wordsift/text_parser.h"

#include <algorithm>
#include <cstring>

namespace wordsift {

namespace {

bool IsLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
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
      : parser_(parser), text_(text), object_(object) {
    word_.reserve(64);
  }

  bool Run() {
    while (position_ < text_.size()) {
      if (StopAsked()) return false;
      if (TryEscape() || TryQuote()) continue;
      Step step = TryKey();
      if (step == Step::kStop) return false;
      if (step == Step::kTaken) continue;
      if (!TakeCharacter()) return false;
    }
    return word_.empty() || Report();
  }

 private:
  bool StopAsked() { return parser_.onCheckStop != nullptr && parser_.onCheckStop(object_); }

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
    position_ = std::min(text_.size(), position_ + escape->size() + 1);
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
    region_ = Region::kNeutral;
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
      if (!word_.empty() && !Report()) return Step::kStop;
      Enter(Region::kIgnore, key);
      return Step::kTaken;
    }
    return Step::kNotHere;
  }

  void Enter(Region region, const ParseKey* key) {
    region_ = region;
    key_ = key;
    position_ += key->start.size();
  }

  // Step 5: the byte joins the word, ends it, or is passed over.
  bool TakeCharacter() {
    bool checking =
        region_ == Region::kCheck || (region_ == Region::kNeutral && parser_.checkInNeutral);
    if (checking) {
      if (!IsWordBreak(text_, position_)) {
        word_.push_back(text_[position_]);
      } else if (!word_.empty() && !Report()) {
        return false;
      }
    }
    ++position_;
    return true;
  }

  // Hands the current word over, with a stop check on either side.
  bool Report() {
    if (StopAsked()) return false;
    parser_.onWord(word_, static_cast<int32_t>(position_ - word_.size()), object_);
    word_.clear();
    return !StopAsked();
  }

 private:
  const TextParser& parser_;
  std::string_view text_;
  void* object_;
  Region region_ = Region::kNeutral;
  const ParseKey* key_ = nullptr;
  bool insideQuotes_ = false;
  bool justEscaped_ = false;
  std::string word_;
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
  char c = text[position];
  if (c != '\'' && c != '-') return !IsLetterOrDigit(c);
  bool letterBefore = position > 0 && IsLetterOrDigit(text[position - 1]);
  bool letterAfter = position + 1 < text.size() && IsLetterOrDigit(text[position + 1]);
  return !(letterBefore && letterAfter);
}

bool ParseText(const TextParser& parser, std::string_view text, void* object) {
  return ParseRun(parser, text, object).Run();
}

}  // namespace wordsift
