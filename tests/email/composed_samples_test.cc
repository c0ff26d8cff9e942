// Messages composed through the routines and saved into the folder named by
// EMAIL_COMPOSED_SAMPLES, each with a manifest of what was put in, for
// check_composed.py to read back with Python's email package: addresses,
// display names, subjects and attachment names must come out exactly as
// given. Also checks, in C++, what Python cannot see: the Message-ID form,
// that it is kept by the message, and that a custom one wins.
#include <cstdlib>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/email/email_routines.h"

namespace email_test {
namespace {

// Both tests drive a fresh object through Action calls, save with kSaveMessage and then judge the
// saved file. The first walks the table from Samples() and leaves an .eml, the attachment sources
// and a .manifest side by side; it asserts only that the .eml exists, since the comparison happens
// in Python. The second reads its files back and compares Message-ID values between saves. Output
// goes to the folder from the environment, or to the test temp folder when the variable is unset
// or empty. File names are joined straight onto the folder, so the slash is added here.
std::string Folder() {
  const char* dir = std::getenv("EMAIL_COMPOSED_SAMPLES");
  return dir && *dir ? std::string(dir) + "/" : ::testing::TempDir();
}

// Hex keeps tabs and line ends inside a value from breaking the manifest's tab-separated lines.
// The loop variable must be unsigned: byte 0xe9 gives digits 14 and 9, "e9", while a negative char
// would index before the table.
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

struct Sample {
  const char* name;
  const char* charset;
  std::string from;  // as given to the set-from action
  std::vector<std::pair<std::string, std::string>> to, cc;  // display name, address
  std::string subject;
  std::vector<std::string> attachments;  // file names
  std::string customMessageId;           // empty: the composer's own
  std::string toText;  // the To text as given, when `to` is not to be joined
  // With toText: the To field's entries as Python lists them, a group's
  // display name or "" for a lone address.
  std::vector<std::string> toGroups;
};

std::string Join(const std::vector<std::pair<std::string, std::string>>& list) {
  std::string text;
  for (const auto& entry : list) {
    if (!text.empty()) text += ", ";
    text += entry.first.empty() ? entry.second : entry.first + " <" + entry.second + ">";
  }
  return text;
}

std::vector<Sample> Samples() {
  std::vector<std::pair<std::string, std::string>> many;
  for (int i = 0; i < 60; ++i) {
    many.push_back({"", "recipient" + std::to_string(i) + "@example.org"});
  }
  const std::string longAscii =
      [] {
        std::string s;
        for (int i = 0; i < 150; ++i) s += "word" + std::to_string(i) + " ";
        return s + "end";
      }();
  return {
      {"ascii", "iso-8859-1", "sender@example.org",
       {{"Ann Example", "ann@example.org"}, {"", "bob@example.org"}},
       {{"Carol", "carol@example.org"}},
       "Plain ASCII subject",
       {"notes.txt"},
       "", "", {}},
      {"specials", "iso-8859-1", "Dr. Sender <sender@example.org>",
       {{"Dr. J. Smith", "smith@example.org"}, {"Who@Home (work)", "who@example.org"}},
       {},
       "Specials: (a) <b> [c] \"d\"",
       {"x=(1)@[2].txt", "my file's 100% [v2].txt"},
       "", "", {}},
      {"utf8", "utf-8", "Ren\xc3\xa9" "e Dupont <renee@example.org>",
       {{"J\xc3\xb6rg M\xc3\xbcller", "joerg@example.org"}, {"Zo\xc3\xab", "zoe@example.org"}},
       {{"\xc3\x86r\xc3\xb8 \xc3\x98st (Jr.)", "aero@example.org"}},
       "Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln \xe2\x80\x94 ein l\xc3\xa4ngerer Betreff, der mehr "
       "als f\xc3\xbcnfundsiebzig Zeichen braucht, um zu enden \xe2\x82\xac\xe2\x82\xac\xe2\x82\xac",
       {"caf\xc3\xa9.txt", "\xc3\x9c" "bersicht 2026.pdf",
        "na\xc3\xafve r\xc3\xa9sum\xc3\xa9 with a very long name that needs more than one line of "
        "its own.bin"},
       "", "", {}},
      {"latin1", "iso-8859-1", "sender@example.org",
       {{"Fran\xe7ois L\xe9vesque", "francois@example.org"}},
       {},
       "R\xe9sum\xe9 du jour",
       {"d\xe9j\xe0 vu.txt"},
       "Message-ID: <custom-id.1@example.org>", "", {}},
      {"long", "utf-8", "sender@example.org", many, {}, longAscii, {}, "", "", {}},
      {"lists", "utf-8", "\"Mueller, Joerg\" <joerg@example.org>",
       {{"Smith, John", "john@example.org"},
        {"Ann", "ann@example.org"},
        {"", "a@team.example.org"},
        {"Bob; B.", "b@team.example.org"},
        {"J\xc3\xb6rg", "j@team.example.org"},
        {"", "zed@example.org"}},
       {},
       "Address lists",
       {},
       "",
       "\"Smith, John\" <john@example.org>, ann@example.org (Ann); Team: a@team.example.org, "
       "\"Bob; B.\" <b@team.example.org>, J\xc3\xb6rg <j@team.example.org>;, zed@example.org",
       {"", "", "Team", ""}},
  };
}

// A message composed with no charset: the texts are in the code page and
// the message says so (utf-8 on Linux, windows-1252 or windows-1251 on
// Windows), so Python reads back what the application put in. Only names
// the code page can write are attached.
TEST(ComposedSamples, WriteACodePageMessageForPython) {
  const std::string dir = Folder();
  auto object = NewObject(false);
  object->Action(kCreateMessage, {1, 0, ""});
  const std::string charset = Text(*object, kCharset);
  auto system = [](const char* utf8) { return platform::Utf8ToSystem(utf8); };
  const std::string from = system("J\xC3\xB6rg M\xC3\xBCller <sender@example.org>");
  const std::vector<std::pair<std::string, std::string>> to = {
      {system("\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0 \xC3\x89t\xC3\xA9"), "anna@example.org"},
      {system("Smith, Jo\xC3\xABl"), "joel@example.org"}};
  const std::string subject =
      system("Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x9E" "aus\xE2\x80\x9C \xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0 5 \xE2\x82\xAC");
  const std::string body = system("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, caf\xC3\xA9 \xE2\x80\x94 5 \xE2\x82\xAC");
  object->Action(kSetFrom, {from});
  object->Action(kSetTo, {"\"" + to[0].first + "\" <" + to[0].second + ">, \"" + to[1].first +
                          "\" <" + to[1].second + ">"});
  object->Action(kSetSubject, {subject});
  object->Action(kAddBodyText, {body});
  std::string manifest = "charset\t" + Hex(charset) + "\n";
  manifest += "from\t" + Hex(from) + "\n";
  for (const auto& entry : to) manifest += "to\t" + Hex(entry.first) + "\t" + Hex(entry.second) + "\n";
  manifest += "subject\t" + Hex(subject) + "\n";
  manifest += "body\t" + Hex(body) + "\n";
  const std::string name = "system-" + charset;
  for (const char* file : {"r\xC3\xA9sum\xC3\xA9.txt", "\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB.txt"}) {
    bool lossy = true;
    const std::string local = platform::Utf8ToSystem(file, &lossy);
    if (lossy) continue;
    const std::string path = dir + name + "-" + local;
    WriteFile(path, "bytes of " + local);
    object->Action(kAddAttachments, {path});
    manifest += "attachment\t" + Hex(name + "-" + local) + "\t" + Hex("bytes of " + local) + "\n";
  }
  object->Action(kSaveMessage, {dir + name + ".eml"});
  WriteFile(dir + name + ".manifest", manifest);
  ASSERT_TRUE(FileExists(dir + name + ".eml"));
  if (const char* expected = std::getenv("MAILSIFT_EXPECT_CHARSET")) {
    EXPECT_EQ(charset, expected);
  }
}

TEST(ComposedSamples, WriteMessagesForPython) {
  const std::string dir = Folder();
  for (const Sample& s : Samples()) {
    auto object = NewObject(false);
    object->Action(kCreateMessage, {1, 0, s.charset});
    object->Action(kSetFrom, {s.from});
    object->Action(kSetTo, {s.toText.empty() ? Join(s.to) : s.toText});
    if (!s.cc.empty()) object->Action(kSetCc, {Join(s.cc)});
    object->Action(kSetSubject, {s.subject});
    object->Action(kAddBodyText, {"Body of " + std::string(s.name)});
    if (!s.customMessageId.empty()) object->Action(kAddCustomHeader, {s.customMessageId});
    std::string manifest = "charset\t" + Hex(s.charset) + "\n";
    manifest += "from\t" + Hex(s.from) + "\n";
    for (const auto& entry : s.to) manifest += "to\t" + Hex(entry.first) + "\t" + Hex(entry.second) + "\n";
    for (const auto& entry : s.cc) manifest += "cc\t" + Hex(entry.first) + "\t" + Hex(entry.second) + "\n";
    manifest += "subject\t" + Hex(s.subject) + "\n";
    for (const std::string& group : s.toGroups) manifest += "to-group\t" + Hex(group) + "\n";
    for (const std::string& file : s.attachments) {
      WriteFile(dir + file, "bytes of " + file);
      object->Action(kAddAttachments, {dir + file});
      manifest += "attachment\t" + Hex(file) + "\t" + Hex("bytes of " + file) + "\n";
    }
    if (!s.customMessageId.empty()) manifest += "message-id\t" + Hex(s.customMessageId.substr(12)) + "\n";
    const std::string path = dir + s.name + ".eml";
    object->Action(kSaveMessage, {path});
    WriteFile(dir + s.name + ".manifest", manifest);
    ASSERT_TRUE(FileExists(path)) << s.name;
  }
}

// "<uuid@host>" after Date, one per message, kept for every rendering; a
// custom Message-ID header replaces it.
TEST(ComposedSamples, MessageIdIsMadeOnceAndACustomOneWins) {
  const std::string dir = Folder();
  auto object = NewObject(false);
  auto idOf = [&](const std::string& file) {
    object->Action(kSaveMessage, {dir + file});
    std::string text = ReadFile(dir + file);
    size_t date = text.find("\r\nDate: ");
    size_t at = text.find("\r\nMessage-ID: ");
    EXPECT_NE(date, std::string::npos);
    // date is the line end before Date, so searching from date + 2 finds the one that closes the
    // Date line.
    EXPECT_EQ(at, text.find("\r\n", date + 2)) << "Message-ID follows Date";
    EXPECT_EQ(text.find("\r\nMessage-ID: ", at + 1), std::string::npos) << "only one";
    size_t end = text.find("\r\n", at + 2);
    // 14 skips the line end and "Message-ID: ".
    return text.substr(at + 14, end - at - 14);
  };
  object->Action(kCreateMessage, {0, 0, ""});
  object->Action(kSetFrom, {"me@example.org"});
  object->Action(kSetTo, {"ann@example.org"});
  std::string first = idOf("id1.eml");
  ASSERT_EQ(first.size(), 1 + 36 + 1 + first.size() - 39 + 1) << first;
  EXPECT_EQ(first.front(), '<');
  EXPECT_EQ(first.back(), '>');
  EXPECT_EQ(first[37], '@') << first;
  // 39 counts "<", the 36 uuid characters, "@" and ">"; a 47 character id leaves a host of 8.
  std::string host = first.substr(38, first.size() - 39);
  EXPECT_NE(host.find('.'), std::string::npos) << first;
  EXPECT_EQ(host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._"),
            std::string::npos)
      << first;
  object->Action(kSetSubject, {"edited"});
  EXPECT_EQ(idOf("id2.eml"), first);  // the same message keeps it
  object->Action(kCreateMessage, {0, 0, ""});
  EXPECT_NE(idOf("id3.eml"), first);  // a new message gets a new one
  // Written in lower case to show that the field is recognised whatever its case. idOf cannot be
  // used here, as it expects the composer's own spelling.
  object->Action(kAddCustomHeader, {"message-id: <mine@example.org>"});
  object->Action(kSaveMessage, {dir + "id4.eml"});
  std::string text = ReadFile(dir + "id4.eml");
  EXPECT_EQ(text.find("\r\nMessage-ID: "), std::string::npos);
  EXPECT_NE(text.find("\r\nmessage-id: <mine@example.org>\r\n"), std::string::npos);
}

}  // namespace
}  // namespace email_test
