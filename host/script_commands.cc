// The command table of mailsift-host's script language: one row per
// command, from which RunCommand dispatches and checks the word counts, and
// from which the usage errors and `help` (`mailsift-host --help`, `help`,
// `help COMMAND`) come.
#include <sstream>

#include "host/script.h"

namespace host {

// Holds the script language's vocabulary as data and turns a tokenized line into a member call.
// The table is built on the first call to Commands() and stays constant and in place afterwards,
// so the row pointers FindCommand hands out remain valid. RunCommand looks up the row for the
// first token, checks it against the interpreter's state and limits, then calls through the row's
// member pointer. The handler receives the whole token list, name included, so several rows can
// share one handler, as condition, action and expression do. Help and UsageError read the same
// rows and need no Script object.
const std::vector<Script::Command>& Script::Commands() {
  static const std::vector<Command> commands = {
      {"load", 1, 1, false, "load <email|wordsift|path>",
       "Unloads the previous plug-in, loads this one (by name from the plug-in folder, or by "
       "path) and calls StartApp.",
       &Script::Load},
      {"unload", 0, 0, false, "unload",
       "Destroys the object, calls EndApp when the plug-in has it, unloads.", &Script::Unload},
      {"info", 0, 0, true, "info", "The plug-in's tag, name, identifier, routine counts and sizes.",
       &Script::Info},
      {"list", 0, 1, true, "list [conditions|actions|expressions]",
       "Every routine with its index and text.", &Script::List},
      {"string", 1, 1, true, "string <id>", "Prints a string resource of the plug-in.",
       &Script::String},
      {"create", 0, kAnyWords, false, "create [name=value ...]",
       "Creates the object. email: threads=0|1 (the use-threads setting). wordsift: "
       "contractionMode hyphenMode maxResults minRelevance startGapCost continueGapCost "
       "(integers), escapesInQuotes flagDoubleWords checkInNeutral escapesInNeutral "
       "quotesInNeutral (0/1), base= contraction= quote= escape= (repeatable), "
       "checkKey=start,end[,1] ignoreKey=start,end[,1] (1: allow quotes). Both: file=<path> "
       "reads the whole settings record from a file.",
       &Script::Create},
      {"destroy", 0, 0, false, "destroy", "Destroys the object (DestroyRunObject).",
       &Script::Destroy},
      {"condition", 1, kAnyWords, true, "condition <index|\"text\"> [arguments...]",
       "Asks a condition and prints its answer. Give as many arguments as its menu text "
       "shows; an unquoted number is an integer (32 bits), anything else a text.",
       &Script::Call},
      {"action", 1, kAnyWords, true, "action <index|\"text\"> [arguments...]", "Runs an action.",
       &Script::Call},
      {"expression", 1, kAnyWords, true, "expression <index|\"name\"> [arguments...]",
       "Evaluates an expression and prints the number or the text (the final \"(\" of the name "
       "may be left out).",
       &Script::Call},
      {"on", 2, kAnyWords, true,
       "on <condition> <command...>   or   on <condition>  ...lines...  end",
       "When the plug-in raises that condition, prints it and runs the command, or the lines up "
       "to the matching end (any command but load, unload, create and destroy; ${...} in the "
       "lines is filled in each time they run).",
       &Script::On},
      {"pump", 1, 1, true, "pump <ms>", "Handles raised conditions for that long.",
       &Script::Pump},
      {"wait", 2, kAnyWords, true,
       "wait <ms> [condition] [not] <condition> [arguments...] [progress <expression> "
       "<total>]",
       "Handles raised conditions until the condition holds (with not: until it no longer "
       "holds); an error after <ms>. With progress, draws a progress bar on a terminal from the "
       "expression's value against <total> (a number or an expression), e.g. progress "
       "\"POPBytesRecieved(\" \"POPTotalRecieveSize(\".",
       &Script::Wait},
      {"expect", 1, kAnyWords, true, "expect <value>",
       "The last result must equal the value (compared as text), or the script stops.",
       &Script::Expect},
      {"set", 2, kAnyWords, true, "set <name> <value...>",
       "Sets a variable; ${name} in later lines is its value. ${result} is the last result "
       "(what expect compares) unless a variable of that name is set.",
       &Script::Set},
      {"default", 2, kAnyWords, true, "default <name> <value...>",
       "Sets a variable unless it is already set to a non-empty value (for example on the "
       "command line: mailsift-host script.txt name=value).",
       &Script::Default},
      {"print", 0, kAnyWords, true, "print [words...]", "Prints the words.", &Script::Print},
      {"sleep", 1, 1, true, "sleep <ms>", "Pauses.", &Script::Sleep},
      {"type", 1, 2, true, "type <file> [if-present]",
       "Prints a file (e.g. the debug log); an error when it cannot be opened, unless "
       "if-present is given.",
       &Script::Type},
      {"watch-log", 1, 1, true, "watch-log <file>",
       "From now on prints, after each line of the script (also one that fails), the lines the "
       "file gained meanwhile as \"log: ...\" (e.g. the debug log: an author sees why a step "
       "failed).",
       &Script::WatchLog},
      {"for", 3, 3, true, "for <name> <from> <to>  ...lines...  end",
       "Runs the lines up to the matching end once for each number from <from> to <to> "
       "(32-bit integers), with ${name} set to it.",
       nullptr},
      {"help", 0, 1, true, "help [command]", "This list, or one command in detail.",
       &Script::HelpCommand},
  };
  return commands;
}

// Exact, case-sensitive search from the top of the table: "Load" finds nothing. The result points
// into the shared table, so callers must not free it. Null means there is no such row; a block
// such as for is found even though its run pointer is null, so callers that dispatch must test
// both.
const Script::Command* Script::FindCommand(const std::string& name) {
  for (const Command& command : Commands()) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

// Ends by throwing, so code after a call is not reached. A name without a row still gives a
// message, with the name itself in place of the usage text.
void Script::UsageError(const std::string& name) {
  const Command* command = FindCommand(name);
  throw Error(std::string("usage: ") + (command != nullptr ? command->usage : name.c_str()));
}

// Needs at least one token: tokens[0] is read unchecked, and the unsigned word count below would
// wrap on an empty list. The checks all come before the handler call, so a command refused by any
// of them has had no effect through its handler.
void Script::RunCommand(const std::vector<Token>& tokens) {
  const std::string& name = tokens[0].text;
  const Command* command = FindCommand(name);
  // The for row exists for its usage and help texts; its null run must be caught here, because
  // calling through a null member pointer is undefined.
  if (command == nullptr || command->run == nullptr) {
    throw Error("unknown command \"" + name + "\"");
  }
  // A depth above zero means an 'on' handler is running. The rows barred there are load, unload,
  // create and destroy, which replace or remove the plug-in or object whose condition is being
  // handled.
  if (handlerDepth_ > 0 && !command->inHandler) {
    throw Error("\"" + name + "\" cannot run inside an 'on' handler");
  }
  // The name is not counted. For type (1 to 2 words), "type a.log if-present" gives 2 and passes,
  // while a bare "type" gives 0 and ends in its usage error.
  size_t words = tokens.size() - 1;
  if (words < command->minWords || (command->maxWords != kAnyWords && words > command->maxWords)) {
    UsageError(name);
  }
  // Counts before comparing: with maxCommands at 3, the fourth command throws. Commands rejected
  // above are not counted, but one that the hook below refuses is.
  if (++commandsRun_ > bounds_.maxCommands) {
    throw Error("more than " + std::to_string(bounds_.maxCommands) + " commands ran");
  }
  // The hook gets copies of the texts with the name first and without the quoted flags, so it can
  // refuse by throwing but cannot alter what the handler receives.
  if (bounds_.command) {
    std::vector<std::string> texts;
    for (const Token& token : tokens) texts.push_back(token.text);
    bounds_.command(texts);
  }
  (this->*command->run)(tokens);
}

std::string Script::Help(const std::string& name) {
  std::ostringstream out;
  if (!name.empty()) {
    // Only the row is consulted, so help works for for as well, although RunCommand cannot run it.
    const Command* command = FindCommand(name);
    if (command == nullptr) throw Error("no command \"" + name + "\" (try: help)");
    out << command->usage << "\n  " << command->help << "\n";
    return out.str();
  }
  for (const Command& command : Commands()) out << "  " << command.usage << "\n";
  out << "One command per line; \"...\" is a text (\\\" \\\\ \\n \\r \\t), # starts a comment,\n"
         "${name} is a variable.\n"
         "help <command> tells more.\n";
  return out.str();
}

}  // namespace host
