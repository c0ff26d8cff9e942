#include "host/script.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include "host/settings.h"
#include "platform/platform.h"

namespace host {

bool ParseInteger(const std::string& text, int32_t* value, bool* outOfRange) {
  if (outOfRange != nullptr) *outOfRange = false;
  if (text.empty() || text[0] == ' ' || text[0] == '\t') return false;
  char* end = nullptr;
  errno = 0;
  long long parsed = std::strtoll(text.c_str(), &end, 0);
  if (end == text.c_str() || *end != '\0') return false;
  if (errno == ERANGE || parsed < std::numeric_limits<int32_t>::min() ||
      parsed > std::numeric_limits<int32_t>::max()) {
    if (outOfRange != nullptr) *outOfRange = true;
    return false;
  }
  *value = static_cast<int32_t>(parsed);
  return true;
}

namespace {

// An integer word of a command; a number outside 32 bits is a usage error.
bool IntegerWord(const std::string& text, int32_t* value) {
  bool outOfRange = false;
  if (ParseInteger(text, value, &outOfRange)) return true;
  if (outOfRange) throw Error("the number " + text + " does not fit in 32 bits");
  return false;
}

char Unescape(char c) {
  switch (c) {
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return c;
  }
}

// Roughly the reverse of the escapes that Tokenize accepts, so printed text stays on one line.
// Tabs are copied unchanged.
std::string Quote(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '\n')
      quoted += "\\n";
    else if (c == '\r')
      quoted += "\\r";
    else if (c == '"' || c == '\\')
      quoted += std::string("\\") + c;
    else
      quoted += c;
  }
  return quoted + "\"";
}

// Binary mode keeps the bytes exact on platforms that translate line ends. An empty file gives an
// empty vector, not an error.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw Error("cannot open settings file " + path);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file),
                              std::istreambuf_iterator<char>());
}

}  // namespace

// Appends to both vectors without clearing them, so callers pass fresh ones; tokens and quoted
// stay the same length. The quoted flag lets later code tell the text "5" from the number 5 and a
// quoted word from a keyword.
bool Tokenize(const std::string& line, std::vector<std::string>* tokens, std::vector<bool>* quoted,
              std::string* error) {
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    // This is reached only at the start of a token, so a#b stays one token while a #b drops the
    // rest of the line.
    if (c == '#') break;
    std::string token;
    if (c == '"') {
      ++i;
      while (i < line.size() && line[i] != '"') {
        // A backslash as the very last character has nothing to escape and is taken literally; the
        // text is then reported as unterminated.
        if (line[i] == '\\' && i + 1 < line.size())
          ++i, token += Unescape(line[i]);
        else
          token += line[i];
        ++i;
      }
      if (i >= line.size()) {
        *error = "unterminated quoted text";
        return false;
      }
      ++i;
      tokens->push_back(token);
      quoted->push_back(true);
      continue;
    }
    // Quotes have no special meaning inside a bare token: a"b c" splits into a"b and c".
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
      token += line[i++];
    tokens->push_back(token);
    quoted->push_back(false);
  }
  return true;
}

// The object is dropped before the plug-in it came from, and while the other members are still
// alive.
Script::~Script() {
  object_.reset();
  plugin_.reset();
}

int Script::Run(std::istream& in, const std::string& name) {
  int number = 0;
  // The same source is handed to blocks, so the lines a block reads are consumed from the stream
  // and counted here, and Run continues after the block's "end".
  LineSource next = [&](Line* line) {
    if (!std::getline(in, line->text)) return false;
    line->number = ++number;
    return true;
  };
  Line line;
  while (next(&line)) {
    if (!RunOne(line, name, next)) return 1;
  }
  return 0;
}

bool Script::RunOne(const Line& line, const std::string& name, const LineSource& more) {
  try {
    RunLine(line, more);
    ShowNewLogLines();
    out_.flush();
    return true;
  } catch (const std::exception& e) {
    ShowNewLogLines();
    out_.flush();
    err_ << name << ":" << currentLine_ << ": " << e.what() << std::endl;
    return false;
  }
}

namespace {

// Whether a line opens a block: "for ..." or "on <condition>" alone.
bool OpensBlock(const std::vector<std::string>& texts, const std::vector<bool>& quoted) {
  // The empty check must come first, as quoted[0] needs a token. An "on" with three or more tokens
  // carries its command on the same line and opens no block.
  if (texts.empty() || quoted[0]) return false;
  return texts[0] == "for" || (texts[0] == "on" && texts.size() == 2);
}

bool EndsBlock(const std::vector<std::string>& texts, const std::vector<bool>& quoted) {
  return texts.size() == 1 && !quoted[0] && texts[0] == "end";
}

}  // namespace

// Collects the raw lines up to the matching "end", which is consumed but not stored. Depth starts
// at 1 for the header: with a nested "on 3" it goes to 2, the inner "end" brings it back to 1 and
// stays in the body, and the outer "end" reaches 0. An empty `more` supplies nothing, so the block
// is reported as having no end.
std::vector<Script::Line> Script::ReadBlock(const Line& header, const LineSource& more) {
  std::vector<Line> body;
  int depth = 1;
  Line line;
  while (more && more(&line)) {
    std::vector<std::string> texts;
    std::vector<bool> quoted;
    std::string error;
    // A line that cannot be split is still stored; its error appears when the body runs, under its
    // own line number.
    if (Tokenize(line.text, &texts, &quoted, &error)) {
      if (OpensBlock(texts, quoted)) ++depth;
      if (EndsBlock(texts, quoted) && --depth == 0) return body;
    }
    body.push_back(line);
  }
  currentLine_ = header.number;
  throw Error("the block has no \"end\"");
}

void Script::RunBlock(const std::vector<Line>& body) {
  size_t at = 0;
  // Nested blocks read from this same source, which moves `at` past their bodies so their lines
  // are not run a second time here.
  LineSource next = [&](Line* line) {
    if (at >= body.size()) return false;
    *line = body[at++];
    return true;
  };
  Line line;
  while (next(&line)) RunLine(line, next);
}

// The counter is wider than its bounds, so that a loop up to the largest
// 32-bit number ends.
void Script::For(const std::vector<Token>& tokens, const std::vector<Line>& body) {
  int32_t from = 0, to = 0;
  if (tokens.size() != 4) UsageError("for");
  bool outOfRange = false, outOfRangeTo = false;
  bool parsed = ParseInteger(tokens[2].text, &from, &outOfRange);
  parsed = ParseInteger(tokens[3].text, &to, &outOfRangeTo) && parsed;
  if (!parsed) {
    if (outOfRange || outOfRangeTo) {
      throw Error("usage: for <name> <from> <to> ... end (the bounds are 32-bit integers)");
    }
    UsageError("for");
  }
  int header = currentLine_;
  for (int64_t i = from; i <= to; ++i) {
    if (++loopRuns_ > bounds_.maxLoopRuns) {
      throw Error("the loops ran more than " + std::to_string(bounds_.maxLoopRuns) + " times");
    }
    variables_[tokens[1].text] = std::to_string(i);
    RunBlock(body);
    currentLine_ = header;
  }
}

std::string Script::Substitute(const std::string& text) const {
  std::string result;
  size_t at = 0;
  for (size_t open = text.find("${"); open != std::string::npos; open = text.find("${", at)) {
    size_t close = text.find('}', open);
    if (close == std::string::npos) throw Error("unterminated ${ in \"" + text + "\"");
    std::string name = text.substr(open + 2, close - open - 2);
    auto it = variables_.find(name);
    if (it == variables_.end() && name == "result") {
      result += text.substr(at, open - at) + lastResult_;
      at = close + 1;
      continue;
    }
    if (it == variables_.end()) throw Error("no variable \"" + name + "\" (use: set " + name + " value)");
    result += text.substr(at, open - at) + it->second;
    at = close + 1;
    if (result.size() > bounds_.maxWord) {
      throw Error("a word longer than " + std::to_string(bounds_.maxWord) + " characters");
    }
  }
  return result + text.substr(at);
}

uint32_t Script::Milliseconds(const std::string& text) const {
  int32_t value = 0;
  if (!IntegerWord(text, &value) || value < 0) {
    throw Error("expected a time in milliseconds, got \"" + text + "\"");
  }
  uint32_t ms = static_cast<uint32_t>(value);
  return ms < bounds_.maxMs ? ms : bounds_.maxMs;
}

// Joins the value tokens with single spaces, so wider gaps between bare words are lost unless the
// value is quoted. With onlyIfUnset, a variable that exists but is empty also counts as unset.
void Script::SetCommand(const std::vector<Token>& tokens, bool onlyIfUnset) {
  std::string value;
  for (size_t i = 2; i < tokens.size(); ++i) value += (i > 2 ? " " : "") + tokens[i].text;
  auto it = variables_.find(tokens[1].text);
  if (!onlyIfUnset || it == variables_.end() || it->second.empty()) variables_[tokens[1].text] = value;
}

void Script::RunLine(const Line& line, const LineSource& more) {
  currentLine_ = line.number;
  std::vector<std::string> texts;
  std::vector<bool> quoted;
  std::string error;
  if (!Tokenize(line.text, &texts, &quoted, &error)) throw Error(error);
  if (texts.empty()) return;
  if (EndsBlock(texts, quoted)) throw Error("\"end\" without for or on");
  // The block test uses the text before substitution, the same view ReadBlock has of nested lines,
  // so a variable's value cannot open or close a block.
  bool block = OpensBlock(texts, quoted);
  std::vector<Token> tokens;
  // Substituting after splitting keeps a value with spaces or # in one token. The quoted flag is
  // that of the script text, so a bare ${n} holding 5 still counts as a number.
  for (size_t i = 0; i < texts.size(); ++i) tokens.push_back({Substitute(texts[i]), quoted[i]});
  if (!block) {
    RunCommand(tokens);
    return;
  }
  std::vector<Line> body = ReadBlock(line, more);
  currentLine_ = line.number;
  if (tokens[0].text == "for") {
    For(tokens, body);
  } else {
    OnBlock(tokens, body);
  }
}

Plugin& Script::RequirePlugin() {
  if (!plugin_) throw Error("no plug-in loaded (use: load email)");
  return *plugin_;
}

Object& Script::RequireObject() {
  // Checking the plug-in first makes the message name the earliest missing step.
  RequirePlugin();
  if (!object_) throw Error("no object (use: create)");
  return *object_;
}

void Script::Unload(const std::vector<Token>&) {
  object_.reset();
  plugin_.reset();
}

void Script::String(const std::vector<Token>& tokens) {
  int32_t id = 0;
  if (!IntegerWord(tokens[1].text, &id)) throw Error("not a string id: " + tokens[1].text);
  lastResult_ = RequirePlugin().String(static_cast<uint32_t>(id));
  out_ << "string " << id << " = " << Quote(lastResult_) << "\n";
}

void Script::Destroy(const std::vector<Token>&) {
  RequireObject();
  object_.reset();
  out_ << "object destroyed\n";
}

void Script::Pump(const std::vector<Token>& tokens) {
  int handled = RequireObject().Pump(Milliseconds(tokens[1].text));
  out_ << "pumped " << handled << " event(s)\n";
}

void Script::Print(const std::vector<Token>& tokens) {
  for (size_t i = 1; i < tokens.size(); ++i) out_ << (i > 1 ? " " : "") << tokens[i].text;
  out_ << "\n";
}

void Script::Set(const std::vector<Token>& tokens) { SetCommand(tokens, false); }
void Script::Default(const std::vector<Token>& tokens) { SetCommand(tokens, true); }

void Script::HelpCommand(const std::vector<Token>& tokens) {
  out_ << Help(tokens.size() > 1 ? tokens[1].text : "");
}

void Script::Sleep(const std::vector<Token>& tokens) {
  platform::SleepMs(Milliseconds(tokens[1].text));
}

void Script::Load(const std::vector<Token>& tokens) {
  const std::string& name = tokens[1].text;
  // A slash, backslash or dot marks a path; a plain word such as email is looked up through
  // PluginPath.
  bool isPath = name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
                name.find('.') != std::string::npos;
  object_.reset();
  // The old plug-in goes before the new one is constructed. If that construction throws, nothing
  // is loaded.
  plugin_.reset();
  plugin_.reset(new Plugin(isPath ? name : PluginPath(name)));
  out_ << "loaded " << plugin_->String(2) << " (StartApp " << plugin_->startAppResult() << ")\n";
}

void Script::Info(const std::vector<Token>&) {
  Plugin& plugin = RequirePlugin();
  const frame::RoutineTables& t = plugin.tables();
  char id[5];
  for (int i = 0; i < 4; ++i) id[i] = static_cast<char>(t.identifier >> (8 * (3 - i)));
  id[4] = '\0';
  out_ << "plug-in " << Quote(plugin.String(2)) << " tag " << Quote(plugin.String(1))
       << " identifier " << Quote(id) << "\n"
       << "  conditions " << t.conditionCount << ", actions " << t.actionCount << ", expressions "
       << t.expressionCount << ", settings " << t.settingsSize << " bytes, object record "
       << plugin.dataSize() << " bytes\n";
}

void Script::List(const std::vector<Token>& tokens) {
  Plugin& plugin = RequirePlugin();
  std::vector<Kind> kinds;
  std::string which = tokens.size() > 1 ? tokens[1].text : "all";
  if (which == "conditions" || which == "all") kinds.push_back(Kind::kCondition);
  if (which == "actions" || which == "all") kinds.push_back(Kind::kAction);
  if (which == "expressions" || which == "all") kinds.push_back(Kind::kExpression);
  if (kinds.empty()) UsageError("list");
  for (Kind kind : kinds) {
    for (int i = 0; i < plugin.Count(kind); ++i) out_ << "  " << Describe(kind, i) << "\n";
  }
}

std::string Script::Named(Kind kind, int index) {
  return readable_ ? Describe(kind, index) : KindName(kind) + (" " + std::to_string(index));
}

// Uses plugin_ without a check, so callers must already have made sure that a plug-in is loaded.
std::string Script::Describe(Kind kind, int index) {
  std::string name = plugin_->Name(kind, index);
  return std::string(KindName(kind)) + " " + std::to_string(index) +
         (name.empty() ? std::string(" (no name)") : " " + Quote(name));
}

// Starts from default settings and applies the name=value tokens in order. The split is at the
// first '=', so a value may itself contain one. Bad tokens throw before the current object is
// touched.
void Script::Create(const std::vector<Token>& tokens) {
  Plugin& plugin = RequirePlugin();
  bool email = plugin.tables().identifier == frame::kEmailIdentifier;
  std::vector<uint8_t> settings = email ? EmailSettings(false) : WordsiftSettings().Bytes();
  WordsiftSettings fields;
  bool fromFields = false;
  for (size_t i = 1; i < tokens.size(); ++i) {
    const std::string& text = tokens[i].text;
    size_t eq = text.find('=');
    if (eq == std::string::npos) throw Error("expected name=value, got \"" + text + "\"");
    std::string name = text.substr(0, eq), value = text.substr(eq + 1);
    if (name == "file") {
      settings = ReadFile(value);
    } else if (email && name == "threads") {
      settings = EmailSettings(value != "0");
    } else if (!email && fields.Set(name, value)) {
      fromFields = true;
    } else {
      throw Error("unknown setting \"" + name + "\" or bad value \"" + value + "\"");
    }
  }
  // Individual fields are turned into bytes once, after the loop; these bytes then replace
  // whatever a file= token supplied.
  if (fromFields) settings = fields.Bytes();
  // The previous object is destroyed before the new one is made, so a failed creation leaves no
  // object.
  object_.reset();
  object_ = plugin.CreateObject(settings);
  out_ << "object created\n";
}

int Script::ResolveRoutine(Kind kind, const Token& token) {
  Plugin& plugin = RequirePlugin();
  int32_t index = 0;
  if (!token.quoted && IntegerWord(token.text, &index)) {
    if (index < 0 || index >= plugin.Count(kind)) {
      throw Error(std::string("no ") + KindName(kind) + " " + token.text + " (the plug-in has " +
                  std::to_string(plugin.Count(kind)) + ")");
    }
    return index;
  }
  index = plugin.Find(kind, token.text);
  if (index < 0) throw Error(std::string("unknown ") + KindName(kind) + " " + Quote(token.text));
  return index;
}

Arguments Script::ToArguments(const std::vector<Token>& tokens, size_t first, Kind kind,
                              int index) {
  Arguments args;
  for (size_t i = first; i < tokens.size(); ++i) {
    int32_t value = 0;
    if (!tokens[i].quoted && IntegerWord(tokens[i].text, &value))
      args.emplace_back(value);
    else
      args.emplace_back(tokens[i].text);
  }
  int expected = RequirePlugin().ParameterCount(kind, index);
  if (expected >= 0 && static_cast<int>(args.size()) != expected) {
    throw Error(Describe(kind, index) + " takes " + std::to_string(expected) +
                " argument(s), got " + std::to_string(args.size()));
  }
  return args;
}

void Script::Call(const std::vector<Token>& tokens) {
  const size_t first = 0;
  const std::string& command = tokens[first].text;
  Kind kind = command == "condition" ? Kind::kCondition
              : command == "action"  ? Kind::kAction
                                     : Kind::kExpression;
  Object& object = RequireObject();
  int index = ResolveRoutine(kind, tokens[first + 1]);
  Arguments args = ToArguments(tokens, first + 2, kind, index);
  if (bounds_.arguments) bounds_.arguments(kind, index, &args);
  if (kind == Kind::kCondition) {
    lastResult_ = std::to_string(object.Condition(index, args));
    out_ << Named(kind, index) << " = " << lastResult_ << "\n";
  } else if (kind == Kind::kAction) {
    object.Action(index, args);
    lastResult_.clear();
    out_ << Named(kind, index) << " done\n";
  } else {
    Value value = object.Expression(index, args);
    lastResult_ = value.isText ? value.text : std::to_string(value.number);
    out_ << Named(kind, index) << " = " << (value.isText ? Quote(value.text) : lastResult_)
         << "\n";
  }
}

void Script::Type(const std::vector<Token>& tokens) {
  bool optional = tokens.size() > 2 && tokens[2].text == "if-present";
  std::ifstream file(tokens[1].text, std::ios::binary);
  if (!file && optional) {
    lastResult_.clear();
    out_ << "(no file " << tokens[1].text << ")\n";
    return;
  }
  if (!file) throw Error("cannot open " + tokens[1].text);
  std::stringstream text;
  // For an empty file this insertion sets the stream's fail bit, but str() still returns "".
  text << file.rdbuf();
  lastResult_ = text.str();
  // The added newline goes to the output and not into the stored result.
  out_ << lastResult_ << (lastResult_.empty() || lastResult_.back() != '\n' ? "\n" : "");
}

namespace {

// A debug-log line without the "YYYY-MM-DD HH:MM:SS.mmm " it starts with.
std::string WithoutTimeStamp(const std::string& line) {
  static const char kShape[] = "0000-00-00 00:00:00.000 ";
  const size_t length = sizeof kShape - 1;
  if (line.size() < length) return line;
  for (size_t i = 0; i < length; ++i) {
    const bool digit = line[i] >= '0' && line[i] <= '9';
    if (kShape[i] == '0' ? !digit : line[i] != kShape[i]) return line;
  }
  return line.substr(length);
}

}  // namespace

// From now on, the lines the file gains are printed after the line of the
// script that made them ("log: ..."), also when that line fails.
void Script::WatchLog(const std::vector<Token>& tokens) {
  watchedLog_ = tokens[1].text;
  std::ifstream file(watchedLog_, std::ios::binary | std::ios::ate);
  watchedShown_ = file ? static_cast<uint64_t>(file.tellg()) : 0;
}

void Script::ShowNewLogLines() {
  if (watchedLog_.empty()) return;
  std::ifstream file(watchedLog_, std::ios::binary | std::ios::ate);
  if (!file) return;
  const uint64_t size = static_cast<uint64_t>(file.tellg());
  if (size < watchedShown_) watchedShown_ = 0;  // the file was replaced
  if (size == watchedShown_) return;
  file.seekg(static_cast<std::streamoff>(watchedShown_));
  std::string text(static_cast<size_t>(size - watchedShown_), '\0');
  file.read(&text[0], static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(file.gcount()));
  watchedShown_ += text.size();
  std::istringstream lines(text);
  for (std::string one; std::getline(lines, one);) {
    if (!one.empty() && one.back() == '\r') one.pop_back();
    out_ << "log: " << WithoutTimeStamp(one) << "\n";
  }
}

void Script::AddHandler(int index, std::function<void()> body) {
  RequireObject().OnCondition(index, [this, index, body](Object&) {
    out_ << "raised " << Named(Kind::kCondition, index) << "\n";
    if (handlerDepth_ >= kMaxHandlerDepth) {
      throw Error("handlers run inside handlers more than " + std::to_string(kMaxHandlerDepth) +
                  " deep");
    }
    int line = currentLine_;
    ++handlerDepth_;
    try {
      body();
    } catch (...) {
      --handlerDepth_;
      throw;
    }
    --handlerDepth_;
    currentLine_ = line;
  });
}

void Script::OnBlock(const std::vector<Token>& tokens, const std::vector<Line>& body) {
  RequireObject();
  // The body is copied because the handler outlives this call. Its lines are substituted each time
  // it runs, so they see the variables as they are at that moment.
  AddHandler(ResolveRoutine(Kind::kCondition, tokens[1]), [this, body] { RunBlock(body); });
}

void Script::On(const std::vector<Token>& tokens) {
  RequireObject();
  // Drops "on" and the condition, leaving a command whose variables were already filled in when
  // the handler was attached.
  std::vector<Token> handler(tokens.begin() + 2, tokens.end());
  AddHandler(ResolveRoutine(Kind::kCondition, tokens[1]), [this, handler] { RunCommand(handler); });
}

void Script::Wait(const std::vector<Token>& tokens) {
  uint32_t ms = Milliseconds(tokens[1].text);
  Object& object = RequireObject();
  auto keyword = [&](size_t at, const char* word) {
    return at < tokens.size() && !tokens[at].quoted && tokens[at].text == word;
  };
  size_t at = keyword(2, "condition") ? 3 : 2;
  bool negate = keyword(at, "not");
  if (negate) ++at;
  size_t end = tokens.size();
  bool progress = end >= at + 3 && keyword(end - 3, "progress");
  if (progress) end -= 3;
  if (end <= at) UsageError("wait");
  int index = ResolveRoutine(Kind::kCondition, tokens[at]);
  std::vector<Token> callTokens(tokens.begin(), tokens.begin() + static_cast<long>(end));
  Arguments args = ToArguments(callTokens, at + 1, Kind::kCondition, index);
  if (bounds_.arguments) bounds_.arguments(Kind::kCondition, index, &args);
  auto lastDraw = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  auto held = [&] {
    bool holds = (object.Condition(index, args) != 0) != negate;
    auto now = std::chrono::steady_clock::now();
    if (progress && progressBars_ && (holds || now - lastDraw >= std::chrono::milliseconds(100))) {
      lastDraw = now;
      DrawProgress(ProgressValue(tokens[end + 1]), ProgressValue(tokens[end + 2]), holds);
    }
    return holds;
  };
  if (!object.WaitUntil(held, ms)) {
    if (progress && progressBars_) out_ << "\n";
    throw Error(Describe(Kind::kCondition, index) + (negate ? " still held after " : " did not hold within ") +
                std::to_string(ms) + " ms");
  }
  out_ << Named(Kind::kCondition, index) << (negate ? " no longer holds\n" : " holds\n");
}

int32_t Script::ProgressValue(const Token& token) {
  int32_t value = 0;
  if (!token.quoted && IntegerWord(token.text, &value)) return value;
  Value result = RequireObject().Expression(ResolveRoutine(Kind::kExpression, token), {});
  return result.isText ? 0 : result.number;
}

// Redraws the bar in place by starting with a carriage return. With 45 of 200 the percentage is 22
// and 22 * 30 / 100 fills 6 of the 30 cells. A total of 0 or less avoids the division and shows 0,
// or 100 on the last draw.
void Script::DrawProgress(int32_t done, int32_t total, bool last) {
  const int kWidth = 30;
  int percent = total > 0 ? static_cast<int>(100.0 * done / total) : (last ? 100 : 0);
  if (last && total > 0 && done < total) percent = 100;  // counters may stop just short
  // The clamp also keeps `filled` between 0 and 30, so neither string length below can be
  // negative.
  percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
  int filled = percent * kWidth / 100;
  out_ << "\r[" << std::string(static_cast<size_t>(filled), '#')
       << std::string(static_cast<size_t>(kWidth - filled), '.') << "] " << percent << "% ("
       << done << " / " << total << ")" << (last ? "\n" : "") << std::flush;
}

// Compares as text, so "expect 0x10" does not match a result of 16. An action clears the result,
// and expect "" then succeeds.
void Script::Expect(const std::vector<Token>& tokens) {
  std::string wanted;
  for (size_t i = 1; i < tokens.size(); ++i) wanted += (i > 1 ? " " : "") + tokens[i].text;
  if (wanted != lastResult_) {
    throw Error("expected " + Quote(wanted) + ", got " + Quote(lastResult_));
  }
}

}  // namespace host
