// Letters beyond ASCII: normalised forms (case folding, composition,
// apostrophes), base letters, sound codes and case matching.
#include <string>

#include "gtest/gtest.h"
#include "wordsift/folds.h"
#include "wordsift/suggest.h"
#include "wordsift/unicode.h"

namespace wordsift {
namespace {

// Two spellings with one normalised form, or two with different ones.
TEST(UnicodeTest, NormalisedFormsMeetForEveryCaseAndComposition) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"\xC3\x84pfel", "\xC3\xA4pfel", true},               // Äpfel / äpfel
      {"\xC3\x89L\xC3\x88VE", "\xC3\xA9l\xC3\xA8ve", true},  // ÉLÈVE / élève
      {"\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1", "\xCF\x89\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1",
       true},                                              // Ωμέγα / ωμέγα
      {"\xD0\x94\xD0\x9E\xD0\x9C", "\xD0\xB4\xD0\xBE\xD0\xBC", true},  // ДОМ / дом
      {"caf\x65\xCC\x81", "caf\xC3\xA9", true},           // e + combining acute / é
      {"CAF\x45\xCC\x81", "caf\xC3\xA9", true},           // E + combining acute / é
      {"\xC3\x85ngstr\xC3\xB6m", "\xE2\x84\xAB" "ngstr\xC3\xB6m", true},  // Å / Angstrom sign
      {"\xE1\xBA\x9E", "\xC3\x9F", true},                 // capital sharp s / ß
      {"don\xE2\x80\x99t", "don't", true},                // ’ counts as '
      {"\xC2\xAB" "Stra\xC3\x9F" "e\xC2\xBB", "stra\xC3\x9F" "e", true},  // «»  dropped
      {"stra\xC3\x9F" "e", "strasse", false},             // ß is not ss in a check
      {"\xC3\xA9l\xC3\xA8ve", "eleve", false},            // accents count
      {"ber", "\xC3\xBC" "ber", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.same, NormaliseWord(c.a) == NormaliseWord(c.b)) << c.a << " / " << c.b;
  }
  // ASCII is normalised byte by byte as ever.
  EXPECT_EQ("don't-2", NormaliseWord("Don't-2!"));
}

TEST(UnicodeTest, CompositionOfDecomposedText) {
  EXPECT_EQ("\xC3\xA9t\xC3\xA9", unicode::Nfc("e\xCC\x81te\xCC\x81"));
  // Marks in canonical order: dot below (220) before the circumflex (230).
  EXPECT_EQ("\xE1\xBB\x87", unicode::Nfc("e\xCC\x82\xCC\xA3"));
  EXPECT_EQ("\xE1\xBB\x87", unicode::Nfc("e\xCC\xA3\xCC\x82"));
  EXPECT_EQ("\xEA\xB0\x81", unicode::Nfc("\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8"));  // Hangul
  EXPECT_EQ("plain", unicode::Nfc("plain"));
}

TEST(UnicodeTest, BaseLettersOfAccentsAndLigatures) {
  const struct {
    const char* text;
    const char* base;
  } cases[] = {
      {"M\xC3\xA4" "dchen", "Madchen"}, {"Stra\xC3\x9F" "e", "Strasse"},
      {"gar\xC3\xA7on", "garcon"},      {"ni\xC3\xB1o", "nino"},
      {"\xC5\x93uvre", "oeuvre"},       {"\xC3\xB8l", "ol"},
      {"\xC3\x86gir", "aegir"},         {"\xC5\x81\xC3\xB3" "d\xC5\xBA", "lodz"},
      {"e\xCC\x81", "e"},               {"\xD1\x91\xD0\xB6", "\xD0\xB5\xD0\xB6"},  // ёж: е
  };
  for (const auto& c : cases) EXPECT_EQ(c.base, unicode::BaseLetters(c.text)) << c.text;
}

// The sound code of a word beyond ASCII is that of its base letters, so an
// unaccented misspelling lands in the accented word's bucket.
TEST(UnicodeTest, SoundCodeFoldsAccents) {
  const struct {
    const char* accented;
    const char* plain;
  } cases[] = {
      {"M\xC3\xA4" "dchen", "Madchen"}, {"gar\xC3\xA7on", "garcon"}, {"ni\xC3\xB1o", "nino"},
      {"\xC3\x89l\xC3\xA8ve", "eleve"}, {"Stra\xC3\x9F" "e", "Strasse"},
      {"\xC5\x93uvre", "oeuvre"},
  };
  for (const auto& c : cases) EXPECT_EQ(PhoneticKey(c.plain), PhoneticKey(c.accented)) << c.accented;
  // Cyrillic words are spread by their first letter.
  EXPECT_NE(PhoneticKey("\xD0\xB4\xD0\xBE\xD0\xBC"), PhoneticKey("\xD0\xBA\xD0\xBE\xD1\x82"));
  EXPECT_EQ(PhoneticKey("\xD0\x94\xD0\xBE\xD0\xBC"), PhoneticKey("\xD0\xB4\xD0\xBE\xD0\xBC"));
}

TEST(UnicodeTest, CaseMatchingForEveryLetter) {
  const struct {
    const char* text;
    const char* word;
    const char* matched;
  } cases[] = {
      {"\xC3\xA4pfel", "Apfle", "\xC3\x84pfel"},                 // äpfel after Apfle: Äpfel
      {"m\xC3\xA4" "dchen", "MADCHN", "M\xC3\x84" "DCHEN"},
      {"M\xC3\xA4" "dchen", "madchn", "m\xC3\xA4" "dchen"},
      {"\xC3\xA9l\xC3\xA8ve", "\xC3\x89leve", "\xC3\x89l\xC3\xA8ve"},
      {"\xD0\xB4\xD0\xBE\xD0\xBC", "\xD0\x94\xD0\x9E\xD0\x9D", "\xD0\x94\xD0\x9E\xD0\x9C"},
      {"\xCF\x89\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1", "\xCE\xA9mega",
       "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1"},
      {"hello", "Helo", "Hello"},  // ASCII as ever
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    MatchCase(&text, c.word);
    EXPECT_EQ(c.matched, text) << c.text << " after " << c.word;
  }
}

// Aligned character by character: the accented word scores like a close
// match, far above an unrelated one, and every text against itself 5 a
// character.
TEST(UnicodeTest, AlignmentBeyondAscii) {
  SuggestSettings s;
  EXPECT_EQ(35, AlignmentScore("M\xC3\xA4" "dchen", "M\xC3\xA4" "dchen", s));
  EXPECT_EQ(34, AlignmentScore("Madchen", "M\xC3\xA4" "dchen", s));
  EXPECT_EQ(15, AlignmentScore("\xD0\xB4\xD0\xBE\xD0\xBC", "\xD0\x94\xD0\x9E\xD0\x9C", s));
  EXPECT_EQ(100, StrCompare("ni\xC3\xB1o", "ni\xC3\xB1o", s));
  EXPECT_GT(StrCompare("nino", "ni\xC3\xB1o", s), 90);
}

}  // namespace
}  // namespace wordsift
