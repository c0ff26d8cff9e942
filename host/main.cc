// mailsift-host: runs a script that drives a plug-in (see host/README.md).
//   mailsift-host [--terse] [--progress] <script file | -> [name=value ...]
//   mailsift-host                      (a prompt when standard input is a terminal)
//   mailsift-host reference <email|wordsift|path> [--check <file>]
//   mailsift-host --help | help <command>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "mailsift_version.h"
#include "host/script.h"
#include "platform/platform.h"

namespace {

const char kUsage[] =
    "usage: mailsift-host [--terse] [--progress] <script file | -> [name=value ...]\n"
    "       mailsift-host [--terse]            (a prompt when standard input is a terminal)\n"
    "       mailsift-host reference <email|wordsift|path> [--check <file>]\n"
    "       mailsift-host --help | help <command> | --version\n";

const char kOptions[] =
    "Runs a script against a plug-in the way the authoring tool calls it.\n"
    "  --terse      results as \"action 19 done\" instead of naming each routine\n"
    "  --progress   draw wait ... progress bars also when the output is not a terminal\n"
    "  name=value   sets ${name} for the script\n"
    "  reference    prints the plug-in's routine reference (docs/<plug-in>.md)\n"
    "Commands:\n";

// Prints the reference of a plug-in, or compares it with a file: the
// reference generator mailsift-reference, which stands beside this program
// in the build tree, makes it (the host itself knows a plug-in only as a
// file).
int RunReference(int argc, char** argv) {
  if (argc != 3 && !(argc == 5 && std::string(argv[3]) == "--check")) {
    std::cerr << "usage: mailsift-host reference <email|wordsift|path> [--check <file>]\n";
    return 2;
  }
#if defined(_WIN32)
  const std::string tool = platform::ProgramDirectory() + "\\mailsift-reference.exe";
#else
  const std::string tool = platform::ProgramDirectory() + "/mailsift-reference";
#endif
  std::cout.flush();
  int status = platform::RunProgram(tool, std::vector<std::string>(argv + 2, argv + argc));
  if (status < 0) {
    std::cerr << "mailsift-host: cannot run the reference generator " << tool
              << " (it is built beside mailsift-host: cmake --build --preset linux)\n";
    return 2;
  }
  return status;
}

int RunHelp(const std::string& command) {
  try {
    if (command.empty()) std::cout << kUsage << kOptions;
    std::cout << host::Script::Help(command);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "mailsift-host: " << e.what() << "\n";
    return 2;
  }
}

// The prompt: each line runs at once; an error is printed and the session
// goes on.
int RunInteractive(host::Script& script) {
  std::cout << "mailsift-host: one command per line (help lists them; end with Ctrl-D or quit)\n";
  int number = 0;
  host::Script::LineSource more = [&](host::Script::Line* line) {
    line->number = ++number;
    return platform::ReadInteractiveLine("...> ", &line->text);
  };
  host::Script::Line line;
  while (platform::ReadInteractiveLine("mailsift> ", &line.text)) {
    // The match is exact and happens just at the main prompt: a line fetched through the callback
    // above does not end the session, even if it reads "quit".
    if (line.text == "quit" || line.text == "exit") break;
    line.number = ++number;
    script.RunOne(line, "<prompt>", more);
  }
  std::cout << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // These words count as commands only in first place, so a script file that is itself called
  // "reference" or "help" has to be given with a path, as in ./help.
  if (argc >= 2 && std::string(argv[1]) == "reference") return RunReference(argc, argv);
  if (argc >= 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h"))
    return RunHelp("");
  if (argc >= 2 && std::string(argv[1]) == "--version") {
    std::cout << "mailsift-host " << MAILSIFT_VERSION << "\n";
    return 0;
  }
  if (argc >= 2 && std::string(argv[1]) == "help") return RunHelp(argc > 2 ? argv[2] : "");
  // Progress bars start out on for a terminal and off for a pipe or file; --progress can turn them
  // on, and no option turns them off.
  bool terse = false, progress = platform::StandardOutputIsTerminal();
  int at = 1;
  // Options end at the first argument without two leading dashes, so a lone "-" passes through as
  // the script name for standard input. Reading the second character is fine for "-" because it is
  // then the terminating zero.
  for (; at < argc && argv[at][0] == '-' && argv[at][1] == '-'; ++at) {
    std::string option = argv[at];
    if (option == "--terse") {
      terse = true;
    } else if (option == "--progress") {
      progress = true;
    } else {
      std::cerr << "mailsift-host: unknown option " << option << "\n" << kUsage;
      return 2;
    }
  }
  host::Script script(std::cout, std::cerr);
  script.SetReadable(!terse);
  script.SetProgressBars(progress);
  std::string name = at < argc ? argv[at++] : "";
  for (; at < argc; ++at) {
    std::string assignment = argv[at];
    // The first equals sign splits the argument: "a=b=c" sets a to "b=c", and "a=" sets a to an
    // empty text. "=x" has no name and is refused.
    size_t eq = assignment.find('=');
    if (eq == std::string::npos || eq == 0) {
      std::cerr << "mailsift-host: expected name=value, got " << assignment << "\n" << kUsage;
      return 2;
    }
    script.SetVariable(assignment.substr(0, eq), assignment.substr(eq + 1));
  }
  // An explicit "-" reads standard input as a script even at a terminal; the prompt needs the name
  // to be absent or empty.
  if (name.empty() && platform::StandardInputIsTerminal()) return RunInteractive(script);
  if (name.empty() || name == "-") return script.Run(std::cin, "<stdin>");
  std::ifstream file(name);
  if (!file) {
    std::cerr << "mailsift-host: cannot open script " << name << "\n";
    return 2;
  }
  return script.Run(file, name);
}
