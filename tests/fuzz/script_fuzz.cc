// libFuzzer target over the mailsift-host script language: any text runs
// line by line against the probe plug-in without a fault. Commands that
// load other files, sleep or wait are left out (they would only make the
// fuzzer slow or reach outside its folder).
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "host/script.h"

namespace {

const char* const kLeftOut[] = {"load", "unload", "type", "sleep", "wait", "pump", "on", "for"};

// The probe routines that read a text parameter as an address: a script
// may give them a number there (the script runner cannot know the kinds),
// which no real host does.
bool TakesText(const std::vector<std::string>& tokens) {
  if (tokens.size() < 2) return false;
  long index = std::strtol(tokens[1].c_str(), nullptr, 10);
  return (tokens[0] == "condition" && index == 1) ||
         (tokens[0] == "action" && (index == 0 || index == 5));
}

// A line that names a left-out command anywhere (also in an 'on' handler),
// holds a '$' (a variable could name one) or a number of six digits or more
// (the probe would post that many events), or calls a probe routine that
// takes a text, is passed over.
bool LeftOut(const std::string& line) {
  if (line.find('$') != std::string::npos) return true;
  std::vector<std::string> tokens;
  std::vector<bool> quoted;
  std::string error;
  if (!host::Tokenize(line, &tokens, &quoted, &error)) return false;  // an error to run
  if (TakesText(tokens)) return true;
  for (const std::string& token : tokens) {
    if (token.find_first_not_of("+-0123456789") == std::string::npos && token.size() >= 6) {
      return true;
    }
    for (const char* word : kLeftOut) {
      if (token == word) return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::ostringstream out, err;
  host::Script script(out, err);
  // The probe plug-in; its actions 3 and 6 start threads, 5 shows a
  // message box (printed).
  std::vector<host::Script::Line> lines = {{"load probe", 1}, {"create", 2}};
  size_t next = 0;
  host::Script::LineSource more = [&](host::Script::Line* line) {
    if (next >= lines.size()) return false;
    *line = lines[next++];
    return true;
  };
  for (host::Script::Line line; more(&line);) {
    if (!script.RunOne(line, "prologue", more)) std::abort();
  }
  lines.clear();
  next = 0;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::string text;
  for (int number = 1; std::getline(in, text) && number <= 200; ++number) {
    if (!LeftOut(text)) lines.push_back({text, number});
  }
  for (host::Script::Line line; more(&line);) script.RunOne(line, "fuzz", more);
  return 0;
}
