// Builds a wordsift object's 6028-byte stored settings record (the host's
// 28-byte header included) for tests.
#ifndef TESTS_WORDSIFT_WORDSIFT_SETTINGS_H_
#define TESTS_WORDSIFT_WORDSIFT_SETTINGS_H_

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace wordsift_test {

// Setters write straight into the byte record at fixed offsets and return the builder, so calls
// can be chained and a later call overwrites an earlier one. The vector keeps its size, so the
// pointer from data() stays valid as long as the builder lives.
class SettingsBuilder {
 public:
  // Zero bytes mean empty texts and zero flags, so every list starts out empty.
  SettingsBuilder() : bytes_(6028, 0) {
    Int(32, -1);  // no limit on suggestions
    Int(40, 10);  // start gap cost
    Int(44, 2);   // continue gap cost
  }

  SettingsBuilder& ContractionMode(uint8_t mode) { return Byte(28, mode); }
  SettingsBuilder& HyphenMode(uint8_t mode) { return Byte(30, mode); }
  SettingsBuilder& MaxResults(int32_t v) { return Int(32, v); }
  SettingsBuilder& MinRelevance(int32_t v) { return Int(36, v); }
  SettingsBuilder& GapCosts(int32_t start, int32_t more) { return Int(40, start).Int(44, more); }
  // There is room for 60 bases: 48 + 60 * 19 = 1188, where the contractions start. Slots are not
  // range-checked, so a slot of 60 or more would write into the next field.
  SettingsBuilder& Base(int slot, const std::string& t) { return Text(48 + 19 * slot, 19, t); }
  // Again 60 slots: 1188 + 60 * 11 = 1848, the first of the flag bytes.
  SettingsBuilder& Contraction(int slot, const std::string& t) {
    return Text(1188 + 11 * slot, 11, t);
  }
  SettingsBuilder& EscapesInQuotes(bool on) { return Byte(1848, on); }
  SettingsBuilder& FlagDoubleWords(bool on) { return Byte(1849, on); }
  SettingsBuilder& CheckInNeutral(bool on) { return Byte(1850, on); }
  SettingsBuilder& EscapesInNeutral(bool on) { return Byte(1851, on); }
  SettingsBuilder& QuotesInNeutral(bool on) { return Byte(1852, on); }
  // Thirty keys of 68 bytes fill 1856 up to 3896, where the ignore keys follow.
  SettingsBuilder& CheckKey(int slot, const std::string& start, const std::string& end,
                            uint32_t flags) {
    return Key(1856 + 68 * slot, start, end, flags);
  }
  SettingsBuilder& IgnoreKey(int slot, const std::string& start, const std::string& end,
                             uint32_t flags) {
    return Key(3896 + 68 * slot, start, end, flags);
  }
  // Five quote slots of 9 bytes reach 5981, where the escapes start.
  SettingsBuilder& Quote(int slot, const std::string& t) { return Text(5936 + 9 * slot, 9, t); }
  SettingsBuilder& Escape(int slot, const std::string& t) { return Text(5981 + 9 * slot, 9, t); }

  // Raw bytes: a text filling its slot has no NUL.
  SettingsBuilder& Fill(size_t offset, size_t size, char c) {
    std::memset(bytes_.data() + offset, c, size);
    return *this;
  }

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  const uint8_t* data() const { return bytes_.data(); }

 private:
  SettingsBuilder& Byte(size_t offset, uint8_t v) {
    bytes_[offset] = v;
    return *this;
  }
  // Bytes go in lowest first whatever the machine's own order. 65537 is stored as 1, 0, 1, 0, so a
  // reader taking two bytes sees 1.
  SettingsBuilder& Int(size_t offset, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) bytes_[offset + i] = static_cast<uint8_t>(u >> (8 * i));
    return *this;
  }
  // The slot is cleared first so that a shorter text leaves nothing of an earlier one behind. A
  // longer text is cut to the slot, and one of exactly that size has no NUL.
  SettingsBuilder& Text(size_t offset, size_t size, const std::string& t) {
    std::memset(bytes_.data() + offset, 0, size);
    std::memcpy(bytes_.data() + offset, t.data(), t.size() < size ? t.size() : size);
    return *this;
  }
  // The two texts take 31 + 33 = 64 bytes, which puts the flags at offset 64.
  SettingsBuilder& Key(size_t offset, const std::string& start, const std::string& end,
                       uint32_t flags) {
    Text(offset, 31, start);
    Text(offset + 31, 33, end);
    return Int(offset + 64, static_cast<int32_t>(flags));
  }

  std::vector<uint8_t> bytes_;
};

}  // namespace wordsift_test

#endif  // TESTS_WORDSIFT_WORDSIFT_SETTINGS_H_
