// The readers of POP3 reply texts, fed directly with reply texts.
#include "email/pop3/pop3_parse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using email::MessageFromReply;
using email::ParseIdListing;
using email::ParseLeadingNumber;
using email::ParseSizeListing;
using email::ParseStatReply;

TEST(Pop3ParseTest, LeadingNumberFollowsAtoi) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {
      {"42", 42},
      {" \t\r\n 7x", 7},
      {"-12", -12},
      {"+5", 5},
      {"--5", 0},
      {"abc", 0},
      {"", 0},
      {"99999999999", 2147483647},
      {"-99999999999", -2147483647 - 1},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseLeadingNumber(c.text), c.value) << c.text;
}

TEST(Pop3ParseTest, StatReplyCountsSeparatorsOneByOne) {
  struct Case {
    std::string reply;
    int found;
    int32_t count, total;
  } cases[] = {
      {"+OK 2 320", 2, 2, 320},
      {"+OK  2 320", 2, 2, 2},  // two spaces: the second separator starts " 2"
      {"+OK\t3\t99 more", 2, 3, 99},
      {"+OK 5", 1, 5, -1},
      {"+OK", 0, -1, -1},
      {std::string("+OK 1\0 9", 8), 1, 1, -1},  // ends at its NUL
  };
  for (const Case& c : cases) {
    int32_t count = -1, total = -1;
    EXPECT_EQ(ParseStatReply(c.reply, &count, &total), c.found) << c.reply;
    EXPECT_EQ(count, c.count) << c.reply;
    EXPECT_EQ(total, c.total) << c.reply;
  }
}

TEST(Pop3ParseTest, SizeListingSkipsTheStatusLine) {
  struct Case {
    const char* reply;
    std::vector<int32_t> sizes;
  } cases[] = {
      {"+OK 2 messages (320 octets)\r\n1 120\r\n2 200", {120, 200}},
      {"+OK\r\n1\t77", {77}},
      {"+OK", {}},
      {"+OK\r\n", {}},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> sizes = {9, 9, 9};
    ParseSizeListing(c.reply, &sizes);
    EXPECT_EQ(sizes, c.sizes) << c.reply;
  }
}

TEST(Pop3ParseTest, IdListingKeepsEveryMessageAtItsNumber) {
  struct Case {
    const char* reply;
    int32_t count;
    std::vector<std::string> ids;
  } cases[] = {
      {"+OK\r\n1 whqtswO00WBw418f9t5JxYwZ\r\n2 QhdPYR:00WBw1Ph7x7",
       2,
       {"whqtswO00WBw418f9t5JxYwZ", "QhdPYR:00WBw1Ph7x7"}},
      {"+OK\r\n1 a\r\n2\r\n3 c", 3, {"a", "", "c"}},  // a line of one word
      {"+OK\r\n1 a\r\n2 b\r\n3 c", 2, {"a", "b"}},    // at most count lines
      {"+OK\r\n1 a", 3, {"a"}},                       // the listing ends first
      {"+OK\r\n  1   spaced  extra\r\n", 1, {"spaced"}},
      {"+OK", 1, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> ids = {"old"};
    ParseIdListing(c.reply, c.count, &ids);
    EXPECT_EQ(ids, c.ids) << c.reply;
  }
  std::vector<std::string> ids;
  ParseIdListing("+OK\r\n1 " + std::string(1100, 'u'), 1, &ids);
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(ids[0], std::string(1011, 'u'));
}

TEST(Pop3ParseTest, MessageIsTheTextAfterTheStatusLineUnstuffed) {
  struct Case {
    std::string reply;
    std::string message;
  } cases[] = {
      {"+OK 10 octets\r\nSubject: x\r\n\r\nbody", "Subject: x\r\n\r\nbody"},
      {"+OK\r\na\r\n..\r\n..hidden\r\n...two\r\nz", "a\r\n.\r\n.hidden\r\n..two\r\nz"},
      {"+OK\r\n..first line", ".first line"},
      {"+OK\r\n.x stays\r\na..b stays", ".x stays\r\na..b stays"},
      {"+OK\r\nH: 1\r\n", "H: 1\r\n"},  // TOP n 0: each header line keeps its CR LF
      {"+OK", ""},
      {std::string("+OK\r\nab\0cd", 10), "ab"},  // ends at its first NUL
  };
  for (const Case& c : cases) EXPECT_EQ(MessageFromReply(c.reply), c.message) << c.reply;
}

// A long reply is unstuffed a block of 64 KB at a time: stuffed lines and a
// NUL on every side of a block's end come out as in a short one.
TEST(Pop3ParseTest, LongMessageUnstuffsTheSameAcrossItsBlocks) {
  const std::string tail(70000, 'y');
  for (size_t at = 65520; at < 65550; ++at) {
    const std::string lines = std::string(at - 2, 'x') + "\r\n";
    const std::string wire = "+OK\r\n" + lines + "..a\r\n..\r\n...b\r\n" + tail;
    EXPECT_TRUE(MessageFromReply(wire) == lines + ".a\r\n.\r\n..b\r\n" + tail) << at;
    std::string cut = wire;
    cut[5 + at + 1] = '\0';  // ".\0a": the text ends after the line's one dot
    EXPECT_TRUE(MessageFromReply(cut) == lines + ".") << at;
  }
}

}  // namespace
