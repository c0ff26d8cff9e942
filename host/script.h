// The script language of mailsift-host (see host/README.md): one command
// per line, run in order against one loaded plug-in and its current object.
//
// Thread safety: one Script belongs to one thread.
#ifndef HOST_SCRIPT_H_
#define HOST_SCRIPT_H_

#include <cstdint>
#include <functional>
#include <istream>
#include <limits>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "host/host.h"

namespace host {

class Script {
 public:
  // Results go to `out`, error messages to `err`.
  Script(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}
  ~Script();

  // Runs every line of `in`; `name` is used in error messages. Returns 0
  // when every line ran, 1 at the first failing line (message printed).
  int Run(std::istream& in, const std::string& name);
  // A line of a script with its number.
  struct Line {
    std::string text;
    int number;
  };
  // Supplies the next line (false at the end); blocks (for ... end, on ...
  // end) read their bodies from it.
  using LineSource = std::function<bool(Line*)>;

  // Runs one line (and the block it opens, read from `more`); on an error
  // prints "name:number: message" to `err` and returns false.
  bool RunOne(const Line& line, const std::string& name, const LineSource& more);
  // The same for a line on its own (a block it opens has no body to read).
  bool RunOne(const std::string& line, const std::string& name, int number) {
    return RunOne(Line{line, number}, name, LineSource());
  }

  // Output form: terse by default ("action 19 done"); readable names each
  // routine ("action 19 \"01SMTP: Add %s as attachment\" done").
  void SetReadable(bool readable) { readable_ = readable; }
  // Whether `wait ... progress` draws its bar (meant for a terminal).
  void SetProgressBars(bool draw) { progressBars_ = draw; }
  // A variable for ${name} in later lines (as the `set` command does).
  void SetVariable(const std::string& name, const std::string& value) { variables_[name] = value; }

  // The command list (`command` empty) or one command's help; Error for an
  // unknown command.
  static std::string Help(const std::string& command);

  // Bounds for a script of unknown origin (the fuzz harness); the defaults
  // bound nothing. Each breach is an error of its line.
  struct Bounds {
    // Called with each command's name and its words (variables filled in)
    // before it runs; throws host::Error to refuse it.
    std::function<void(const std::vector<std::string>&)> command;
    // Called with each routine call's arguments before the call; may change
    // them.
    std::function<void(Kind, int, Arguments*)> arguments;
    // Longest word after ${...} are filled in.
    size_t maxWord = std::numeric_limits<size_t>::max();
    // Times that for-loop bodies may run in all, and commands in all.
    uint64_t maxLoopRuns = std::numeric_limits<uint64_t>::max();
    uint64_t maxCommands = std::numeric_limits<uint64_t>::max();
    // Longest pump, sleep or wait (ms); longer ones are cut to it.
    uint32_t maxMs = std::numeric_limits<uint32_t>::max();
  };
  void SetBounds(Bounds bounds) { bounds_ = std::move(bounds); }

  // Handlers run inside handlers (a handler's command raising its own
  // condition again) at most this deep.
  static constexpr int kMaxHandlerDepth = 64;

 private:
  struct Token {
    std::string text;
    bool quoted;
  };
  // One row of the command table (script_commands.cc): dispatch, usage
  // errors and help all come from it.
  struct Command {
    const char* name;
    size_t minWords;  // words after the name
    size_t maxWords;  // kAnyWords: no limit
    bool inHandler;   // may run inside an 'on' handler
    const char* usage;
    const char* help;
    void (Script::*run)(const std::vector<Token>& tokens);  // null: a block only (for)
  };
  static constexpr size_t kAnyWords = static_cast<size_t>(-1);
  static const std::vector<Command>& Commands();
  static const Command* FindCommand(const std::string& name);
  [[noreturn]] static void UsageError(const std::string& name);
  void RunLine(const Line& line, const LineSource& more);
  void RunBlock(const std::vector<Line>& body);
  std::vector<Line> ReadBlock(const Line& header, const LineSource& more);
  void For(const std::vector<Token>& tokens, const std::vector<Line>& body);
  void OnBlock(const std::vector<Token>& tokens, const std::vector<Line>& body);
  void RunCommand(const std::vector<Token>& tokens);
  // The commands' handlers (one per row of the table).
  void Load(const std::vector<Token>& tokens);
  void Unload(const std::vector<Token>& tokens);
  void Info(const std::vector<Token>& tokens);
  void List(const std::vector<Token>& tokens);
  void String(const std::vector<Token>& tokens);
  void Create(const std::vector<Token>& tokens);
  void Destroy(const std::vector<Token>& tokens);
  void Call(const std::vector<Token>& tokens);
  void On(const std::vector<Token>& tokens);
  void Pump(const std::vector<Token>& tokens);
  void Wait(const std::vector<Token>& tokens);
  void Expect(const std::vector<Token>& tokens);
  void Print(const std::vector<Token>& tokens);
  void Type(const std::vector<Token>& tokens);
  void WatchLog(const std::vector<Token>& tokens);
  void ShowNewLogLines();
  void Set(const std::vector<Token>& tokens);
  void Default(const std::vector<Token>& tokens);
  void HelpCommand(const std::vector<Token>& tokens);
  void Sleep(const std::vector<Token>& tokens);

  void AddHandler(int index, std::function<void()> body);
  void SetCommand(const std::vector<Token>& tokens, bool onlyIfUnset);
  std::string Substitute(const std::string& text) const;
  uint32_t Milliseconds(const std::string& text) const;
  int32_t ProgressValue(const Token& token);
  void DrawProgress(int32_t done, int32_t total, bool last);
  Plugin& RequirePlugin();
  Object& RequireObject();
  int ResolveRoutine(Kind kind, const Token& token);
  Arguments ToArguments(const std::vector<Token>& tokens, size_t first, Kind kind, int index);
  std::string Describe(Kind kind, int index);
  std::string Named(Kind kind, int index);

  std::ostream& out_;
  std::ostream& err_;
  std::unique_ptr<Plugin> plugin_;
  std::unique_ptr<Object> object_;
  std::string lastResult_;
  int handlerDepth_ = 0;  // > 0 while an 'on' handler runs
  int currentLine_ = 0;
  // `watch-log`: the file, and how much of it has been shown.
  std::string watchedLog_;
  uint64_t watchedShown_ = 0;
  bool readable_ = false;
  bool progressBars_ = false;
  std::map<std::string, std::string> variables_;
  Bounds bounds_;
  uint64_t loopRuns_ = 0;
  uint64_t commandsRun_ = 0;
};

// Reads a whole integer (decimal, 0x hexadecimal or 0 octal, with a sign):
// false when `text` is not one. A number outside 32 bits is no integer
// either: *outOfRange is set (when given) and the caller makes it a usage
// error.
bool ParseInteger(const std::string& text, int32_t* value, bool* outOfRange = nullptr);

// Splits a script line into tokens: whitespace separated; "..." is one
// text token with \" \\ \n \r \t escapes; # starts a comment outside quotes.
// False (with *error) for an unterminated quote.
bool Tokenize(const std::string& line, std::vector<std::string>* tokens, std::vector<bool>* quoted,
              std::string* error);

}  // namespace host

#endif  // HOST_SCRIPT_H_
