// The script language of mailsift-host (see host/README.md): one command
// per line, run in order against one loaded plug-in and its current object.
//
// Thread safety: one Script belongs to one thread.
#ifndef HOST_SCRIPT_H_
#define HOST_SCRIPT_H_

#include <cstdint>
#include <functional>
#include <istream>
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

 private:
  struct Token {
    std::string text;
    bool quoted;
  };
  void RunLine(const Line& line, const LineSource& more);
  void RunBlock(const std::vector<Line>& body);
  std::vector<Line> ReadBlock(const Line& header, const LineSource& more);
  void For(const std::vector<Token>& tokens, const std::vector<Line>& body);
  void OnBlock(const std::vector<Token>& tokens, const std::vector<Line>& body);
  void Type(const std::vector<Token>& tokens);
  void RunCommand(const std::vector<Token>& tokens);
  void Load(const std::vector<Token>& tokens);
  void Create(const std::vector<Token>& tokens);
  void Call(const std::vector<Token>& tokens, size_t first);
  void On(const std::vector<Token>& tokens);
  void AddHandler(int index, std::function<void()> body);
  void Wait(const std::vector<Token>& tokens);
  void SetCommand(const std::vector<Token>& tokens, bool onlyIfUnset);
  std::string Substitute(const std::string& text) const;
  int32_t ProgressValue(const Token& token);
  void DrawProgress(int32_t done, int32_t total, bool last);
  void Expect(const std::vector<Token>& tokens);
  void List(const std::vector<Token>& tokens);
  void Info();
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
  bool readable_ = false;
  bool progressBars_ = false;
  std::map<std::string, std::string> variables_;
};

// Splits a script line into tokens: whitespace separated; "..." is one
// text token with \" \\ \n \r \t escapes; # starts a comment outside quotes.
// False (with *error) for an unterminated quote.
bool Tokenize(const std::string& line, std::vector<std::string>* tokens, std::vector<bool>* quoted,
              std::string* error);

}  // namespace host

#endif  // HOST_SCRIPT_H_
