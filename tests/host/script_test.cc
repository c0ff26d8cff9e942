// The mailsift-host script language: results printed, events handled, and
// every script error stopping at its line with a clear message.
#include "host/script.h"

#include <gtest/gtest.h>

#include <sstream>

#include "host/host.h"

namespace {

struct Outcome {
  int code;
  std::string out;
  std::string err;
};

Outcome RunScript(const std::string& text) {
  std::ostringstream out, err;
  int code;
  {
    host::Script script(out, err);
    std::istringstream in(text);
    code = script.Run(in, "test.script");
  }
  return {code, out.str(), err.str()};
}

std::string Load(const char* name) { return "load \"" + host::PluginPath(name) + "\"\n"; }

TEST(ScriptTest, RoutinesByIndexAndByNameWithResults) {
  Outcome o = RunScript(Load("probe") +
                        "create\n"
                        "condition 0 2 3\n"
                        "expect 5\n"
                        "condition 1 \"four\"   # a comment\n"
                        "expect 4\n"
                        "action 0 1 \"with \\\"quotes\\\"\" 2\n"
                        "expression 3\n"
                        "expect \"with \\\"quotes\\\"\"\n"
                        "expression 1 \"ab\" 2\n"
                        "expect abab\n"
                        "destroy\n");
  EXPECT_EQ(0, o.code) << o.err;
  EXPECT_NE(std::string::npos, o.out.find("condition 0 = 5")) << o.out;
  EXPECT_NE(std::string::npos, o.out.find("expression 1 = \"abab\"")) << o.out;
}

TEST(ScriptTest, HandlersRunForTriggeredAndPostedConditions) {
  Outcome o = RunScript(Load("probe") +
                        "create\n"
                        "on 2 expression 2\n"
                        "on 3 print posted\n"
                        "action 2\n"
                        "action 3 3\n"
                        "pump 300\n");
  EXPECT_EQ(0, o.code) << o.err;
  EXPECT_NE(std::string::npos, o.out.find("raised condition 2\nexpression 2 = 7\n")) << o.out;
  size_t posted = 0;
  for (size_t at = o.out.find("posted\n"); at != std::string::npos;
       at = o.out.find("posted\n", at + 1)) {
    ++posted;
  }
  EXPECT_EQ(3u, posted) << o.out;
}

TEST(ScriptTest, ErrorsNameTheLineAndStop) {
  struct Case {
    std::string script;
    std::string message;
  };
  const std::string probe = Load("probe");
  const Case cases[] = {
      {"load \"/no/such/dir/email.so\"\n", "test.script:1: plug-in file not found"},
      {"create\n", "test.script:1: no plug-in loaded"},
      {probe + "condition 0 1 2\n", "test.script:2: no object"},
      {probe + "create\naction 9\n", "test.script:3: no action 9 (the plug-in has 7)"},
      {probe + "create\naction \"Fly to the moon\"\n", "test.script:3: unknown action"},
      {probe + "create\nfrobnicate 1\n", "test.script:3: unknown command \"frobnicate\""},
      {probe + "create\nprint \"open quote\n", "test.script:3: unterminated quoted text"},
      {probe + "create\ncondition 0 1 2\nexpect 4\n", "test.script:4: expected \"4\", got \"3\""},
      {probe + "create\nwait 50 condition 0 0 0\n", "did not hold within 50 ms"},
      {probe + "create\npump soon\n", "test.script:3: expected a time in milliseconds"},
      {probe + "create bogus\n", "test.script:2: expected name=value"},
      {"type \"/no/such/file.txt\"\n", "test.script:1: cannot open /no/such/file.txt"},
      {probe + "create\non 2 destroy\naction 2\n", "cannot run inside an 'on' handler"},
  };
  for (const Case& c : cases) {
    Outcome o = RunScript(c.script + "print not reached\n");
    EXPECT_EQ(1, o.code) << c.script;
    EXPECT_NE(std::string::npos, o.err.find(c.message)) << c.script << " -> " << o.err;
    EXPECT_EQ(std::string::npos, o.out.find("not reached")) << c.script;
  }
}

TEST(ScriptTest, ArgumentCountsAreCheckedAgainstMenuTexts) {
  const std::string email = Load("email") + "create threads=0\n";
  struct Case {
    std::string line;
    bool ok;
  };
  const Case cases[] = {
      {"condition 9 \"someone@example.org\"", true},
      {"condition 9", false},
      {"condition 9 \"a@b.cd\" 2", false},
      {"condition \"10%s: There are threads running\"", true},
      {"action 31 0", true},
      {"action 31", false},
      {"action \"01Set debug to %s\" 0 1", false},
  };
  for (const Case& c : cases) {
    Outcome o = RunScript(email + c.line + "\n");
    EXPECT_EQ(c.ok ? 0 : 1, o.code) << c.line << " -> " << o.err;
    if (!c.ok) {
      EXPECT_NE(std::string::npos, o.err.find("argument(s), got")) << o.err;
    }
  }
}

}  // namespace
