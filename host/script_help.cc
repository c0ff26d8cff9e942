// The help texts of mailsift-host's commands (`mailsift-host --help`,
// `help` and `help COMMAND` in a script or at the prompt).
#include <sstream>

#include "host/script.h"

namespace host {
namespace {

// One entry of the help table. Help compares name with the requested command, so it holds the bare
// command word, while usage and text are printed as they stand.
struct CommandHelp {
  const char* name;
  const char* usage;
  // Printed after two spaces when one command is asked for; the full list leaves it out. Leaving
  // out the comma after usage would join the two literals and leave this pointer null, which must
  // not be streamed.
  const char* text;
};

// Help walks this table from top to bottom, so the order here is the order of the printed list.
// The rows hold text alone, so a changed command needs its row changed by hand. Long texts are
// adjacent literals that the compiler joins without a space, so each piece needs its own space at
// the join.
const CommandHelp kCommands[] = {
    {"load", "load <email|wordsift|path>",
     "Unloads the previous plug-in, loads this one (by name from the plug-in folder, or by "
     "path) and calls StartApp."},
    {"unload", "unload", "Destroys the object, calls EndApp when the plug-in has it, unloads."},
    {"info", "info", "The plug-in's tag, name, identifier, routine counts and sizes."},
    {"list", "list [conditions|actions|expressions]", "Every routine with its index and text."},
    {"string", "string <id>", "Prints a string resource of the plug-in."},
    {"create", "create [name=value ...]",
     "Creates the object. email: threads=0|1 (the use-threads setting). wordsift: "
     "contractionMode hyphenMode maxResults minRelevance startGapCost continueGapCost "
     "(integers), escapesInQuotes flagDoubleWords checkInNeutral escapesInNeutral "
     "quotesInNeutral (0/1), base= contraction= quote= escape= (repeatable), "
     "checkKey=start,end[,1] ignoreKey=start,end[,1] (1: allow quotes). Both: file=<path> "
     "reads the whole settings record from a file."},
    {"destroy", "destroy", "Destroys the object (DestroyRunObject)."},
    {"condition", "condition <index|\"text\"> [arguments...]",
     "Asks a condition and prints its answer. Give as many arguments as its menu text "
     "shows; an unquoted number is an integer, anything else a text."},
    {"action", "action <index|\"text\"> [arguments...]", "Runs an action."},
    {"expression", "expression <index|\"name\"> [arguments...]",
     "Evaluates an expression and prints the number or the text (the final \"(\" of the name "
     "may be left out)."},
    {"on", "on <condition> <command...>   or   on <condition>  ...lines...  end",
     "When the plug-in raises that condition, prints it and runs the command, or the lines up "
     "to the matching end (any command but load, unload, create and destroy; ${...} in the "
     "lines is filled in each time they run)."},
    {"pump", "pump <ms>", "Handles raised conditions for that long."},
    {"wait",
     "wait <ms> [condition] [not] <condition> [arguments...] [progress <expression> "
     "<total>]",
     "Handles raised conditions until the condition holds (with not: until it no longer "
     "holds); an error after <ms>. With progress, draws a progress bar on a terminal from the "
     "expression's value against <total> (a number or an expression), e.g. progress "
     "\"POPBytesRecieved(\" \"POPTotalRecieveSize(\"."},
    {"expect", "expect <value>",
     "The last result must equal the value (compared as text), or the script stops."},
    {"set", "set <name> <value...>",
     "Sets a variable; ${name} in later lines is its value. ${result} is the last result "
     "(what expect compares) unless a variable of that name is set."},
    {"default", "default <name> <value...>",
     "Sets a variable unless it is already set to a non-empty value (for example on the "
     "command line: mailsift-host script.txt name=value)."},
    {"print", "print [words...]", "Prints the words."},
    {"sleep", "sleep <ms>", "Pauses."},
    {"type", "type <file> [if-present]",
     "Prints a file (e.g. the debug log); an error when it cannot be opened, unless "
     "if-present is given."},
    {"for", "for <name> <from> <to>  ...lines...  end",
     "Runs the lines up to the matching end once for each number from <from> to <to>, with "
     "${name} set to it."},
    {"help", "help [command]", "This list, or one command in detail."},
};

}  // namespace

// Serves both forms from one loop: an empty command collects every usage line, and a named one
// returns at its first match. The comparison is exact, so "Load" does not find "load".
std::string Script::Help(const std::string& command) {
  std::ostringstream out;
  for (const CommandHelp& help : kCommands) {
    if (command.empty()) {
      out << "  " << help.usage << "\n";
    } else if (command == help.name) {
      out << help.usage << "\n  " << help.text << "\n";
      // Returning here keeps the syntax notes out of the single-command answer and means that
      // reaching the end of the loop with a name proves it unknown.
      return out.str();
    }
  }
  // Must stay after the loop, since only then has every row been compared. An empty command is the
  // request for the full list, not an error.
  if (!command.empty()) throw Error("no command \"" + command + "\" (try: help)");
  // The doubled backslashes print as single ones, so the reader sees the escapes as they are typed
  // in a script.
  out << "One command per line; \"...\" is a text (\\\" \\\\ \\n \\r \\t), # starts a comment,\n"
         "${name} is a variable.\n"
         "help <command> tells more.\n";
  return out.str();
}

}  // namespace host
