// The mailsift-host script language: results printed, events handled, and
// every script error stopping at its line with a clear message.
#include "host/script.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "host/host.h"

namespace {

// The exit code Script::Run returned, with everything the script wrote to its two streams. A code
// of 0 is a script that ran to its end, and 1 is one that an error stopped.
struct Outcome {
  int code;
  std::string out;
  std::string err;
};

// Settings handed to the script before its first line runs. The defaults give the terse output
// without progress bars that most cases here look for.
struct Style {
  bool readable = false;
  bool progressBars = false;
  std::vector<std::pair<std::string, std::string>> variables;
};

// Runs the text as a script named "test.script", the name that the expected errors carry before
// their line number, as in "test.script:3:".
Outcome RunScript(const std::string& text, const Style& style = Style()) {
  std::ostringstream out, err;
  // Declared outside the block so that it outlives the script. The block ends the script's life
  // before the streams are read, so text written while the script is torn down would be in the
  // Outcome too.
  int code;
  {
    host::Script script(out, err);
    script.SetReadable(style.readable);
    script.SetProgressBars(style.progressBars);
    // Variables must be set before Run, since a first line such as "default WORD other" already
    // depends on whether the caller gave WORD.
    for (const auto& variable : style.variables) script.SetVariable(variable.first, variable.second);
    std::istringstream in(text);
    code = script.Run(in, "test.script");
  }
  return {code, out.str(), err.str()};
}

// A script with what its output must hold, or the error it must stop with.
struct ScriptCase {
  std::string script;
  std::string out;    // expected in the output ("" when the script fails)
  std::string error;  // expected in the error ("" when it succeeds)
};

// The array is taken by reference so that N is deduced and a table needs no count. The expected
// exit code follows from the case itself: 0 when error is empty, otherwise 1. Texts are searched
// for as substrings, so a case may give only the part that matters, and an empty text is not
// looked for.
template <size_t N>
void ExpectCases(const ScriptCase (&cases)[N], const Style& style) {
  for (const ScriptCase& c : cases) {
    Outcome o = RunScript(c.script, style);
    // EXPECT rather than ASSERT lets the remaining cases run after one fails, and the script text
    // in the message tells which case it was.
    EXPECT_EQ(c.error.empty() ? 0 : 1, o.code) << c.script << o.err;
    if (!c.out.empty()) {
      EXPECT_NE(std::string::npos, o.out.find(c.out)) << c.script << o.out;
    }
    if (!c.error.empty()) {
      EXPECT_NE(std::string::npos, o.err.find(c.error)) << c.script << o.err;
    }
  }
}

std::string Load(const char* name) { return "load \"" + host::PluginPath(name) + "\"\n"; }

// Each expect compares with the result of the routine before it. The probe adds 2 and 3 to 5,
// measures "four" as 4, and gives back through expression 3 the text that action 0 stored, so the
// escaped quotes make the trip in both directions. A text result also matches an unquoted word, as
// with abab.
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

// Action 2 stores 7, triggers condition 2, then stores 8. The handler must print 7, which proves
// that it runs inside the trigger call; a handler put off until the action returned would print 8.
// Action 3 posts from a thread of its own, so the script has to pump for those events to arrive.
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
  // Counts the handler's runs: one for each of the three events posted, so a lost or doubled event
  // changes the total.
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
  // The line numbers count the load line and, where present, the create line. Action 9 is out of
  // range because the probe's eight actions are 0 to 7. The wait can never succeed, since
  // condition 0 returns 0 + 0. In the last case action 2 raises condition 2, whose handler then
  // tries to destroy the object that is still inside its own action.
  const Case cases[] = {
      {"load \"/no/such/dir/email.so\"\n", "test.script:1: plug-in file not found"},
      {"create\n", "test.script:1: no plug-in loaded"},
      {probe + "condition 0 1 2\n", "test.script:2: no object"},
      {probe + "create\naction 9\n", "test.script:3: no action 9 (the plug-in has 8)"},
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
    // The extra line is the check for stopping: its text may not appear in the output, whatever
    // the error before it.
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
  // The %s in "10%s: There are threads running" does not count as an argument, since that
  // condition passes with none. Too few and too many arguments are both refused, whether the
  // routine is given by index or by its text.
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

// Adding "hello" first makes it both a correct word and a possible suggestion for "helo". The
// suggestions arrive as condition 3 while the script waits for condition 2 to end, so without that
// wait the handler's output could be absent. The name "ParseStr$" is shorter than the menu text
// "ParseStr$(", and still finds it.
TEST(ScriptTest, ReadableOutputNamesEachRoutine) {
  Style readable;
  readable.readable = true;
  Outcome o = RunScript(Load("wordsift") +
                            "create\n"
                            "action 5 hello\n"
                            "condition 1 hello\n"
                            "expression \"ParseStr$\"\n"
                            "on 3 print suggested\n"
                            "action \"List suggestions for word %0\" helo\n"
                            "wait 5000 not 2\n"
                            "wait 5000 condition 1 hello\n",
                        readable);
  EXPECT_EQ(0, o.code) << o.err;
  const char* lines[] = {
      "action 5 \"Add Word %0\" done\n",
      "condition 1 \"%o: Is %0 correct?\" = 1\n",
      "expression 9 \"ParseStr$(\" = \"\"\n",
      "raised condition 3 \"%o: On Correction\"\nsuggested\n",
      "action 0 \"List suggestions for word %0\" done\n",
      "condition 2 \"%o: Is parse in progress?\" no longer holds\n",
      "condition 1 \"%o: Is %0 correct?\" holds\n",
  };
  for (const char* line : lines) EXPECT_NE(std::string::npos, o.out.find(line)) << line << o.out;
  // The terse form stays as it was.
  Outcome terse = RunScript(Load("wordsift") + "create\naction 5 hello\ncondition 1 hello\n");
  EXPECT_NE(std::string::npos, terse.out.find("action 5 done\ncondition 1 = 1\n")) << terse.out;
}

TEST(ScriptTest, VariablesComeFromTheCallerSetAndDefault) {
  // The caller's WORD wins over default, which fills in only a name that has no value yet, while
  // set replaces it. A value with a space stays one piece when filled in: ${WORD}x becomes "two
  // wordsx".
  const ScriptCase cases[] = {
      {"default WORD other\nprint ${WORD}\n", "given\n", ""},
      {"default NEW other\nprint ${NEW}\n", "other\n", ""},
      {"set WORD two words\nprint \"<${WORD}>\" ${WORD}x\n", "<two words> two wordsx\n", ""},
      {"print ${MISSING}\n", "", "test.script:1: no variable \"MISSING\""},
      {"print ${WORD\n", "", "unterminated ${"},
      {"set ONLY\n", "", "usage: set <name> <value...>"},
  };
  Style style;
  style.variables = {{"WORD", "given"}};
  ExpectCases(cases, style);
}

TEST(ScriptTest, WaitWithProgressDrawsABarToTheEnd) {
  const std::string list = "script_test_words.txt";
  {
    // The inner block closes the file, and so flushes it, before the script loads it. The pairs of
    // i % 26 and i % 977 repeat after 26 * 977 = 25402 lines, so the 200000 lines hold each word
    // about eight times.
    std::ofstream file(list, std::ios::binary);
    for (int i = 0; i < 200000; ++i) file << "word" << static_cast<char>('a' + i % 26) << i % 977 << "\n";
  }
  const std::string script = Load("wordsift") +
                             "create\n"
                             "action \"Load %0 in background\" \"" + list + "\"\n"
                             "wait 60000 not \"Is %o loading in background\" progress "
                             "\"LoadingPercentage(\" 100\n";
  Style bars;
  bars.progressBars = true;
  Outcome drawn = RunScript(script, bars);
  EXPECT_EQ(0, drawn.code) << drawn.err;
  // The finished bar is 30 marks wide, starts with a carriage return so that it overwrites the
  // earlier drawing, and ends with a line break so that later output starts on a new line.
  EXPECT_NE(std::string::npos, drawn.out.find("\r[" + std::string(30, '#') + "] 100% (100 / 100)\n"))
      << drawn.out;
  Outcome plain = RunScript(script);
  EXPECT_EQ(0, plain.code) << plain.err;
  // With bars off, the same wait prints only its closing line, so no bracket may appear anywhere.
  // The condition given by its text is reported under its index, 5.
  EXPECT_EQ(std::string::npos, plain.out.find('[')) << plain.out;
  EXPECT_NE(std::string::npos, plain.out.find("condition 5 no longer holds\n")) << plain.out;
  // The word progress needs an expression and a total after it.
  Outcome bad = RunScript(Load("wordsift") + "create\nwait 10 2 progress\n");
  EXPECT_EQ(1, bad.code);
  std::remove(list.c_str());
}

TEST(ScriptTest, HelpListsEveryCommandAndExplainsOne) {
  // The line break in front lets a command on the very first line of the help match the same "\n
  // name" search as the others.
  std::string all = "\n" + host::Script::Help("");
  for (const char* command : {"load", "create", "action", "expression", "wait", "on", "set", "help"}) {
    EXPECT_NE(std::string::npos, all.find(std::string("\n  ") + command)) << command << all;
  }
  EXPECT_NE(std::string::npos, host::Script::Help("wait").find("progress <expression> <total>"));
  EXPECT_THROW(host::Script::Help("frobnicate"), host::Error);
  Outcome o = RunScript("help expect\n");
  EXPECT_EQ(0, o.code);
  EXPECT_NE(std::string::npos, o.out.find("expect <value>")) << o.out;
}

TEST(ScriptTest, BlocksRepeatLinesAndHandleEvents) {
  const std::string wordsift = Load("wordsift") + "create\n";
  const ScriptCase cases[] = {
      {"for I 1 2\n  for J ${I} 2\n    print ${I}${J}\n  end\nend\nprint after\n",
       "11\n12\n22\nafter\n", ""},
      {"for I 3 2\n  print never\nend\nprint none\n", "none\n", ""},
      // The body's ${...} are filled in when the handler runs, not when it is set.
      {wordsift + "on \"%o: On Correction\"\n  expression \"Suggestion$(\"\n  print got ${result}\nend\n"
                  "action 5 hello\naction 0 helo\n",
       "got hello\n", ""},
      {"for I 1 2\n  print ${I}\n", "", "test.script:1: the block has no \"end\""},
      {"print a\nend\n", "", "test.script:2: \"end\" without for or on"},
      {"for I 1 x\nend\n", "", "test.script:1: usage: for <name> <from> <to>"},
      {"for I 1 2\n  print ok\n  frobnicate\nend\n", "", "test.script:3: unknown command"},
      {"type \"/no/such/file.txt\" if-present\nprint next\n", "(no file /no/such/file.txt)\nnext\n", ""},
  };
  ExpectCases(cases, Style());
}

}  // namespace

namespace {

TEST(ScriptTest, NumbersAreThirtyTwoBitAndEveryLoopEnds) {
  const std::string probe = Load("probe") + "create\n";
  // The refused values are ones that would look valid if cut to 32 bits: 4294967297 would become 1
  // and 4294967296 would become 0, so the loop from 4294967297 to 4294967298 would quietly run
  // from 1 to 2. The sum of the two extreme bounds is -1 and fits. In quotes the digits are a
  // text, so condition 1 returns their length, 10.
  const ScriptCase cases[] = {
      // The counter does not overflow at the largest bound, nor at the smallest.
      {"for I 2147483646 2147483647\n  print ${I}\nend\nprint after\n",
       "2147483646\n2147483647\nafter\n", ""},
      {"for I -2147483648 -2147483647\n  print ${I}\nend\n", "-2147483648\n-2147483647\n", ""},
      {"print a\nfor I 4294967297 4294967298\n  print ${I}\nend\n", "",
       "test.script:2: usage: for <name> <from> <to>"},
      {"for I 1 2147483648\n  print ${I}\nend\n", "", "test.script:1: usage: for <name> <from> <to>"},
      {probe + "expression 0 2147483647 -2147483648\n", "expression 0 = -1\n", ""},
      {probe + "expression 0 4294967297 1\n", "",
       "test.script:3: the number 4294967297 does not fit in 32 bits"},
      {probe + "expression 0 0x100000000 1\n", "", "test.script:3: the number 0x100000000 does not"},
      {probe + "action 99999999999\n", "", "test.script:3: the number 99999999999 does not"},
      {probe + "pump 2147483648\n", "", "test.script:3: the number 2147483648 does not"},
      {"string 4294967296\n", "", "test.script:1: the number 4294967296 does not"},
      // Quoted, a long number is a text.
      {probe + "condition 1 \"4294967297\"\n", "condition 1 = 10\n", ""},
  };
  ExpectCases(cases, Style());
}

// A wrong number of words gives the usage line that help shows.
TEST(ScriptTest, UsageErrorsComeFromTheCommandTable) {
  struct Case {
    const char* line;
    const char* command;
  };
  const Case cases[] = {
      {"load", "load"},           {"unload now", "unload"},   {"info x", "info"},
      {"list a b", "list"},       {"list widgets", "list"},   {"string", "string"},
      {"destroy x", "destroy"},   {"condition", "condition"}, {"action", "action"},
      {"expression", "expression"}, {"pump", "pump"},
      {"pump 1 2", "pump"},       {"wait 5", "wait"},         {"wait 5 not", "wait"},
      {"expect", "expect"},       {"set X", "set"},           {"default X", "default"},
      {"sleep", "sleep"},         {"type", "type"},           {"type a b c", "type"},
      {"for I 1\nend", "for"},    {"help a b", "help"},
  };
  for (const Case& c : cases) {
    std::string help = host::Script::Help(c.command);
    // The first line of a command's help is its usage, so the expected text is taken from there
    // and a reworded usage needs no change here.
    std::string usage = help.substr(0, help.find('\n'));
    Outcome o = RunScript(Load("probe") + "create\n" + c.line + "\n");
    EXPECT_EQ(1, o.code) << c.line;
    EXPECT_NE(std::string::npos, o.err.find("test.script:3: usage: " + usage)) << c.line << " -> " << o.err;
  }
}

}  // namespace

namespace {

// watch-log prints what the file gained after each line, also after the line
// that stops the script; what was there before the watch is not shown.
TEST(ScriptTest, WatchLogShowsTheNewLinesOfEachStep) {
  const std::string log = "script_test_watched.log";
  {
    // The file must hold a line before watch-log starts, or the check that old content stays
    // hidden would prove nothing. The block closes it before the plug-in writes to the same file.
    std::ofstream file(log, std::ios::binary);
    file << "old line\r\n";
  }
  const std::string email = Load("email") + "create threads=0\n" +
                            "action \"01Set debug output file to %s\" \"" + log + "\"\n" +
                            "watch-log \"" + log + "\"\n" +
                            "action \"SMTP: Create new message. (Mime = %0, HTML = %1, "
                            "charset = %2)\" 1 0 \"\"\n";
  // A missing attachment does not stop the script; the failure shows only as a line in the log.
  // That line must be printed before "after", which shows that the file is read at the end of each
  // step and not once at the end of the script.
  const std::string missing = "action \"01SMTP: Add %s as attachment\" \"no-such-file.pdf\"\n";
  Outcome added = RunScript(email + missing + "print after\n");
  EXPECT_EQ(0, added.code) << added.err;
  EXPECT_NE(std::string::npos,
            added.out.find("log: Failed to get the status for file no-such-file.pdf, probably "
                           "does not exist\nafter\n"))
      << added.out;
  EXPECT_EQ(std::string::npos, added.out.find("old line")) << added.out;
  Outcome stopped =
      RunScript(email + "condition \"10%s: SMTP - Enought info to send\"\nexpect 1\n");
  EXPECT_EQ(1, stopped.code);
  // Creating the message adds nothing to the watched file, so the log line in the first run comes
  // from the attachment step alone.
  Outcome quiet = RunScript(email + "print only\n");
  EXPECT_EQ(std::string::npos, quiet.out.find("log: ")) << quiet.out;
  std::remove(log.c_str());
}

}  // namespace
