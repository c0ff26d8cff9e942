// libFuzzer target over the mailsift-host script language: any text runs
// line by line against the probe plug-in without a fault. Every command,
// variable, for loop and on block runs; the script's bounds keep what
// reaches the probe small: numbers and texts handed to it are capped, loops,
// pumps, sleeps and waits are short, and the commands that reach outside the
// fuzzer's folder (load, unload, type, create file=) are refused.
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "host/script.h"

namespace {

constexpr int32_t kMaxNumber = 1000;  // probe: repeat count, events posted
constexpr size_t kMaxText = 1000;

void RefuseOutside(const std::vector<std::string>& words) {
  for (const char* refused : {"load", "unload", "type"}) {
    if (words[0] == refused) throw host::Error("refused here");
  }
  if (words[0] == "create") {
    for (const std::string& word : words) {
      if (word.compare(0, 5, "file=") == 0) throw host::Error("refused here");
    }
  }
}

int32_t Capped(long value) {
  return static_cast<int32_t>(value > kMaxNumber ? kMaxNumber : value < -kMaxNumber ? -kMaxNumber : value);
}

// The probe routines that read a text parameter as an address: a script
// may give them a number there (the script runner cannot know the kinds),
// which no real host does. Their text positions get the number's text.
bool TakesText(host::Kind kind, int index, size_t position) {
  return (kind == host::Kind::kCondition && index == 1 && position == 0) ||
         (kind == host::Kind::kAction && index == 0 && position == 1) ||
         (kind == host::Kind::kAction && index == 5 && position == 0);
}

// Integers are capped; a text is cut and, where the host would read it as a
// number (its leading digits), that number is capped too.
void CapArguments(host::Kind kind, int index, host::Arguments* args) {
  for (size_t i = 0; i < args->size(); ++i) {
    host::Argument& arg = (*args)[i];
    if (!arg.isText) {
      arg.number = Capped(arg.number);
      if (TakesText(kind, index, i)) arg = host::Argument(std::to_string(arg.number));
      continue;
    }
    if (arg.text.size() > kMaxText) arg.text.resize(kMaxText);
    char* end = nullptr;
    long value = std::strtol(arg.text.c_str(), &end, 10);
    if (end != arg.text.c_str() && Capped(value) != value) {
      arg.text = std::to_string(Capped(value)) + arg.text.substr(static_cast<size_t>(end - arg.text.c_str()));
    }
  }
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
  host::Script::Bounds bounds;
  bounds.command = RefuseOutside;
  bounds.arguments = CapArguments;
  bounds.maxWord = 4096;
  bounds.maxLoopRuns = 1000;
  bounds.maxCommands = 1000;
  bounds.maxMs = 1;
  script.SetBounds(bounds);
  lines.clear();
  next = 0;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::string text;
  for (int number = 1; std::getline(in, text) && number <= 200; ++number) lines.push_back({text, number});
  for (host::Script::Line line; more(&line);) script.RunOne(line, "fuzz", more);
  return 0;
}
