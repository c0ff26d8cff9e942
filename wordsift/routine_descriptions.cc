// What each wordsift routine does, for the user reference (docs/wordsift.md,
// made by `mailsift-host reference wordsift`; tools/reference rewrites it).
// One entry per routine of wordsift/routine_tables.cc, same index; a routine
// without its entry stops the build (CheckedPluginDocs).
#include "wordsift/routine_descriptions.h"

#include "wordsift/routine_tables.h"

namespace wordsift {
namespace {

using frame::RoutineDoc;

// The leading space matters: adjacent literals are joined, so this sentence follows directly on
// the one before it. Used for conditions 3, 4, 6, 7 and 8, the codes that kConditions maps to
// ConditionEvent, which answers 1 without looking at its record.
#define EVENT " Always true when asked: use it as an event."
// Added to the actions that change the shared dictionary: 1, 2, 5 to 8 and 12 to 15. Saving (3 and
// 4) goes without it. A new action that changes the words, the ignore list or the contraction
// lists needs it too, since its effect reaches beyond the object it is called on.
#define SHARED " The dictionary is shared by every wordsift object of the application."
// One text for actions 20 and 21, which share AddKeyAction. The order is the one in which that
// function fetches the four parameters. The third is fetched and dropped, but stays listed because
// the caller still has to supply it.
#define KEY_PARAMS                                                                   \
  "text: start text of the region (e.g. <); text: end text (e.g. >); integer: allow " \
  "escapes (no effect: escapes always count in keys); integer: allow quotes, 1 or 0"
// Closes the entries of actions 20 to 24. A caller who wants such a change to count has to make it
// before action 16 starts the parse.
#define NEXT_PARSE " A parse already running keeps the settings it started with."

// An entry holds the code, the parameters, the effect, and a remark on the thread or the way an
// event is raised; an empty text means there is nothing to say. Code 0 is constantly false, 1, 2
// and 5 ask the object, and the rest are events. Of these, 3 is triggered while action 0 runs,
// whereas 4, 6, 7 and 8 are posted from other threads, so text about timing must keep the two
// apart.
constexpr RoutineDoc kConditionDocs[] = {
    {0, "text: word",
     "Always false, whatever the word (ignored words show as correct in condition 1).", ""},
    {1, "text: word",
     "True when the word is correct: in the dictionary or the ignore list, allowing this "
     "object's contraction and hyphen modes and a plural s.",
     ""},
    {2, "", "True while this object's parse runs (also while it waits at an incorrect word).",
     ""},
    {3, "",
     "Raised once for each suggestion listed by action 0, with \"Suggestion$(\" set." EVENT,
     "Raised with TriggerCondition on the host's thread, during action 0."},
    {4, "",
     "Raised at each progress step of a background load, with \"LoadingPercentage(\" set." EVENT,
     "Posted from the loader thread (PostCondition); handled when the host pumps its events."},
    {5, "", "True while a background load started by this object runs.", ""},
    {6, "",
     "Raised for each incorrect word the parse finds; the parse waits until action 17 or 18, "
     "and \"IncorrectWord$(\", \"IncorrectIndex(\" and \"IncorrectLen(\" describe the "
     "word." EVENT,
     "Posted from the parse thread."},
    {7, "", "Raised when a parse has run to the end of its text." EVENT,
     "Posted from the parse thread."},
    {8, "", "Raised when a parse ends because action 18 stopped it." EVENT,
     "Posted from the parse thread, once per stopped parse."},
};

// Parameter texts follow the order in which the routine reads them: entry 9 names the relevance
// before the count, as SetRelevanceLimits(p1, p2) takes them, and the five integers of entry 24
// are flags[0] to flags[4] in ActionNeutralSettings. Adjacent literals are joined, so it is the
// comma that ends a field: the parameter text of entry 9 runs over two lines. A comma lost between
// two fields would merge them.
constexpr RoutineDoc kActionDocs[] = {
    {0, "text: word",
     "Lists suggestions for the word, best first, within this object's relevance and count "
     "limits: condition 3 is raised once per suggestion with \"Suggestion$(\" set.",
     "Raises condition 3 on the host's thread before the action returns."},
    {1, "text: word-list file path",
     "Adds every word of the file (runs of letters and apostrophes) to the dictionary, on the "
     "host's thread; ignored while a background load runs; a file that cannot be opened is "
     "passed over." SHARED,
     ""},
    {2, "text: word-list file path",
     "Loads the file on a background thread, with progress in \"LoadingPercentage(\" and "
     "condition 4 at each step; condition 5 holds meanwhile; ignored while a background load "
     "runs." SHARED,
     "Posts condition 4 from the loader thread."},
    {3, "text: file path",
     "Writes every word of the dictionary to the file, each followed by a NUL byte; the file "
     "is replaced only once it is whole.",
     ""},
    {4, "text: file path",
     "Writes every word of the dictionary to the file, each followed by CR LF; the file is "
     "replaced only once it is whole.",
     ""},
    {5, "text: word", "Adds the word to the dictionary." SHARED, ""},
    {6, "text: word", "Removes the word from the dictionary." SHARED, ""},
    {7, "text: word",
     "Adds the word (in lower case) to the ignore list: it then checks as correct." SHARED, ""},
    {8, "text: word", "Takes the word off the ignore list." SHARED, ""},
    {9, "integer: least relevance in percent (0 or less: no limit); integer: most results (-1 "
        "no limit, below 2 gives 1)",
     "Sets this object's suggestion limits (both kept as 16-bit values).", ""},
    {10, "integer: start gap cost; integer: continue gap cost",
     "Sets the gap costs this object's suggestions are ranked with (larger costs punish "
     "missing or extra letters more).",
     ""},
    {11, "integer: contraction mode, 0 none, 1 selective bases, 2 any; integer: hyphen mode, 1 "
         "checks hyphenated words half by half",
     "Sets this object's contraction and hyphen modes for checks and parses.", ""},
    {12, "text: base (e.g. should)",
     "Adds a base that contractions may follow in mode 1 (stored in lower case)." SHARED, ""},
    {13, "text: base", "Removes a contraction base." SHARED, ""},
    {14, "text: contraction ending (e.g. 've or n't)", "Adds a contraction ending." SHARED, ""},
    {15, "text: contraction ending", "Removes a contraction ending." SHARED, ""},
    {16, "text: the text to check",
     "Starts checking a copy of the text on a parse thread, through this object's keys, "
     "escapes and quotes: condition 6 for each incorrect word (the parse waits), condition 7 "
     "at the end, condition 8 after a stop.",
     "Posts conditions 6, 7 and 8 from the parse thread. A parse already running shows the "
     "message box \"Error: AutoParse already running\" and starts nothing."},
    {17, "", "Lets a parse waiting at an incorrect word go on (unless a stop is pending).", ""},
    {18, "", "Stops the running parse; condition 8 follows.", ""},
    {19, "text: replacement",
     "Replaces the last reported word in \"ParseStr$(\" with the replacement (positions of "
     "later words shift accordingly); a word outside the text changes nothing.",
     ""},
    {20, KEY_PARAMS,
     "Adds an ignore key: text between its start and end is skipped." NEXT_PARSE, ""},
    {21, KEY_PARAMS,
     "Adds a spell-check key: words between its start and end are checked." NEXT_PARSE, ""},
    {22, "text: escape text (e.g. \\)",
     "Adds an escape: the character after it is not taken as a key, quote or word "
     "character." NEXT_PARSE,
     ""},
    {23, "text: quote text (e.g. \")",
     "Adds a quote: key texts inside quotes do not open or close regions (where quotes are "
     "allowed)." NEXT_PARSE,
     ""},
    {24, "integer: check words outside keys; integer: escapes count outside keys; integer: "
         "quotes count outside keys; integer: escapes count inside quotes; integer: report a "
         "doubled word as incorrect",
     "Sets the five parse flags, each on when not 0." NEXT_PARSE, ""},
    {25, "", "Removes every quote, escape, ignore key and spell-check key of this object.", ""},
};

// An effect that starts with "Text:" belongs to a routine that answers through TextExpression (4,
// 6 and 9); the others answer a number. Entry 3 is the one with parameters, fetched in the listed
// order. Entries 0 to 2 read back what actions 11 and 9 set: the first parameter of action 9
// appears as expression 2, its second as expression 1.
constexpr RoutineDoc kExpressionDocs[] = {
    {0, "", "This object's contraction mode.", ""},
    {1, "", "This object's most results (-1 no limit).", ""},
    {2, "", "This object's least relevance in percent.", ""},
    {3, "text: first text; text: second text",
     "A number: how alike the two texts are, in percent (0 when the second scores 0 against "
     "itself).",
     ""},
    {4, "", "Text: the suggestion being announced by condition 3.", ""},
    {5, "", "Progress of this object's background load, 0 to 100.", ""},
    {6, "", "Text: the last word the parse reported as incorrect.", ""},
    {7, "", "Position (from 0) of that word in the text being parsed.", ""},
    {8, "", "Length of that word.", ""},
    {9, "", "Text: the parsed text with the corrections made so far.", ""},
};

#undef EVENT
#undef SHARED
#undef KEY_PARAMS
#undef NEXT_PARSE

// The counts are the constants that also size the routine tables, so a new routine means a higher
// count, a table entry and an entry here, changed together. Because kDocs is constexpr, the check
// runs during compilation.
constexpr frame::PluginDocs kDocs =
    frame::CheckedPluginDocs<kConditionCount, kActionCount, kExpressionCount>(
        kConditionDocs, kActionDocs, kExpressionDocs);

}  // namespace

// The reference is to a constant with static storage, so a caller may keep it for the whole run.
const frame::PluginDocs& RoutineDocs() { return kDocs; }

}  // namespace wordsift
