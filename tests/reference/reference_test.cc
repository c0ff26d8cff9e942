// The reference generator: every routine of both plug-ins described once,
// with its resource texts, and the comparison that tells a stale page.
#include "reference/reference.h"

#include <gtest/gtest.h>

#include <string>

#include "host/host.h"

namespace {

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

TEST(ReferenceTest, EveryRoutineOnceWithItsTexts) {
  struct Case {
    const char* plugin;
    size_t conditions, actions, expressions;
    const char* sample;  // a routine block's heading and resource line
  };
  const Case cases[] = {
      {"email", 11, 42, 69,
       "#### Action 19: `01SMTP: Add %s as attachment`\n\nResource 5095; parameters:"},
      {"wordsift", 9, 26, 10,
       "#### Condition 0: `%o: Is %0 in the ignore list?`\n\nResource 26000; parameters:\n\n"
       "1. text: word\n\nPrompts: 26001 \"%o: Word\"."},
  };
  for (const Case& c : cases) {
    host::Plugin plugin(host::PluginPath(c.plugin));
    std::string page = reference::Reference(plugin);
    EXPECT_EQ(c.conditions, Count(page, "\n#### Condition ")) << c.plugin;
    EXPECT_EQ(c.actions, Count(page, "\n#### Action ")) << c.plugin;
    EXPECT_EQ(c.expressions, Count(page, "\n#### Expression ")) << c.plugin;
    EXPECT_NE(std::string::npos, page.find(c.sample)) << c.plugin;
    EXPECT_EQ(std::string::npos, page.find("@routines@")) << c.plugin;
    EXPECT_EQ(std::string::npos, page.find("This comment is")) << c.plugin;  // editors' note
  }
  host::Plugin probe(host::PluginPath("probe"));
  EXPECT_THROW(reference::Reference(probe), host::Error);
}

TEST(ReferenceTest, FirstDifferenceNamesTheLine) {
  struct Case {
    const char* expected;
    const char* actual;
    const char* difference;
  };
  const Case cases[] = {
      {"a\nb\n", "a\nb\n", ""},
      {"a\r\nb\r\n", "a\nb\n", ""},  // a checkout with CR LF line ends
      {"a\nb\n", "a\nc\n", "line 2: expected \"b\" / got \"c\""},
      {"a\n", "a\nb\n", "line 2: expected \"\" / got \"b\""},
      {"a\nb", "a", "line 2: expected \"b\" / got \"(end of text)\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.difference, reference::FirstDifference(c.expected, c.actual)) << c.expected;
  }
}

}  // namespace
