/*
 * Builds the reference page of a loaded plug-in by filling two markers in a hand-written notes
 * page, and finds the first line where two texts differ. Reference picks the notes and the routine
 * descriptions by the plug-in's identifier, drops the notes' leading comment, then puts in the
 * summary table and after it the routine sections. The sections join two sources that have to
 * agree: the plug-in's own texts and tables, and the compiled-in descriptions. When their counts
 * or parameter lists disagree, an Error leaves Reference, so the caller gets no page at all.
 */
#include "reference/reference.h"

#include <map>
#include <sstream>
#include <vector>

#include "email/routine_descriptions.h"
#include "wordsift/routine_descriptions.h"

namespace reference {

using host::Error;
using host::Kind;
using host::KindName;
using host::Plugin;

// The hand-written pages (docs/notes/*.md), compiled in by the build.
extern const char kEmailNotes[];
extern const char kWordsiftNotes[];

namespace {

const char kRoutinesMarker[] = "@routines@";
const char kSummaryMarker[] = "@summary@";

// The order here is the order of the sections on the page.
const Kind kKinds[] = {Kind::kCondition, Kind::kAction, Kind::kExpression};

// Empty text gives no parts, so a routine described with "" has zero parameters, not one empty
// one. A separator at the very end does give a last empty part: "a\n" cut at "\n" becomes "a" and
// "".
std::vector<std::string> Split(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  if (text.empty()) return parts;
  size_t start = 0;
  for (size_t at = text.find(separator); at != std::string::npos;
       at = text.find(separator, start)) {
    parts.push_back(text.substr(start, at - start));
    start = at + separator.size();
  }
  parts.push_back(text.substr(start));
  return parts;
}

const frame::RoutineDoc* DocsOf(const frame::PluginDocs& docs, Kind kind, int* count) {
  switch (kind) {
    case Kind::kCondition: *count = docs.conditionCount; return docs.conditions;
    case Kind::kAction: *count = docs.actionCount; return docs.actions;
    // Expressions take the default branch, so *count is set on every path.
    default: *count = docs.expressionCount; return docs.expressions;
  }
}

std::string Title(Kind kind) {
  std::string name = KindName(kind);
  // Works only for a lowercase ASCII first letter: 'c' - 'a' + 'A' is 'C'.
  name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return name;
}

// Prompt strings by the routine they belong to: every string between the
// routine texts of a kind goes to the nearest routine text below it whose
// routine takes parameters.
class Prompts {
 public:
  Prompts(const Plugin& plugin, Kind kind) {
    std::map<uint32_t, int> routines;  // text id -> index
    for (int i = 0; i < plugin.Count(kind); ++i) {
      uint32_t id = plugin.TextId(kind, i);
      // An id of 0 means the routine has no text resource. Letting it into the map would start the
      // walk below at 0.
      if (id != 0) routines[id] = i;
    }
    if (routines.empty()) return;
    // The last routine has no following text to end its prompts, so the walk goes on for nine more
    // ids: with the last text at 340, strings up to 349 are read.
    uint32_t last = routines.rbegin()->first + 10;
    for (uint32_t id = routines.begin()->first; id < last; ++id) {
      if (routines.count(id) != 0) continue;
      std::string text = plugin.String(id);
      if (text.empty()) continue;
      // upper_bound finds the first routine text above this id, so the first step back lands on
      // the nearest one below. Routines without parameters are passed over: with texts at 100 (one
      // parameter) and 101 (none), string 102 goes to the routine of 100. An expression takes the
      // string whatever its parameter count. If no routine fits, the string is dropped.
      for (auto it = routines.upper_bound(id); it != routines.begin();) {
        --it;
        if (kind == Kind::kExpression || plugin.ParameterCount(kind, it->second) > 0) {
          byRoutine_[it->second].push_back({id, text});
          break;
        }
      }
    }
  }
  const std::vector<std::pair<uint32_t, std::string>>& Of(int index) const {
    // Static, because the method returns a reference and a routine without prompts has no vector
    // in the map to refer to.
    static const std::vector<std::pair<uint32_t, std::string>> none;
    auto it = byRoutine_.find(index);
    return it == byRoutine_.end() ? none : it->second;
  }

 private:
  // Keyed by routine index. Each list is in ascending id order, since the constructor walks the
  // ids upwards.
  std::map<int, std::vector<std::pair<uint32_t, std::string>>> byRoutine_;
};

void WriteRoutine(const Plugin& plugin, Kind kind, const frame::RoutineDoc& doc,
                  const Prompts& prompts, std::ostream& out) {
  // The index comes from the description, while WriteIndex numbers rows by table position. The
  // tables must therefore be kept in index order for both parts of the page to agree.
  int index = doc.index;
  std::string name = plugin.Name(kind, index);
  out << "#### " << Title(kind) << " " << index << ": "
      << (name.empty() ? std::string("(no name)") : "`" + name + "`") << "\n\n";
  std::vector<std::string> params = Split(doc.params, "; ");
  int fromText = plugin.ParameterCount(kind, index);
  // A negative count means there is none to compare with, and the description's list is then taken
  // as it stands.
  if (fromText >= 0 && fromText != static_cast<int>(params.size())) {
    throw Error(std::string(KindName(kind)) + " " + std::to_string(index) + ": the description lists " +
                std::to_string(params.size()) + " parameter(s), the menu text shows " +
                std::to_string(fromText));
  }
  for (const std::string& param : params) {
    // The prefix is required because WriteIndex prints what stands before the colon as the
    // parameter's type.
    if (param.compare(0, 9, "integer: ") != 0 && param.compare(0, 6, "text: ") != 0) {
      throw Error(std::string(KindName(kind)) + " " + std::to_string(index) +
                  ": a parameter's description must begin \"integer: \" or \"text: \": " + param);
    }
  }
  uint32_t id = plugin.TextId(kind, index);
  out << (id != 0 ? "Resource " + std::to_string(id) : std::string("No resource"));
  if (params.empty()) {
    out << "; no parameters.\n\n";
  } else {
    out << "; parameters:\n\n";
    for (size_t i = 0; i < params.size(); ++i) out << i + 1 << ". " << params[i] << "\n";
    out << "\n";
  }
  const auto& own = prompts.Of(index);
  if (!own.empty()) {
    out << "Prompts:";
    for (size_t i = 0; i < own.size(); ++i) {
      out << (i == 0 ? " " : ", ") << own[i].first << " \"" << own[i].second << "\"";
    }
    out << ".\n\n";
  }
  out << doc.does << "\n\n";
  // An empty failures text leaves the whole paragraph out. The pointer itself must not be null, as
  // its first character is read here.
  if (doc.failures[0] != '\0') out << "Failures and events: " << doc.failures << "\n\n";
}

// One table row per routine: index, text and the parameters' types.
void WriteIndex(const Plugin& plugin, Kind kind, const frame::RoutineDoc* table, int count,
                std::ostream& out) {
  out << "| Index | " << (kind == Kind::kExpression ? "Name" : "Menu text") << " | Parameters |\n"
      << "|---|---|---|\n";
  for (int i = 0; i < count; ++i) {
    std::string name = plugin.Name(kind, i);
    std::string types;
    for (const std::string& param : Split(table[i].params, "; ")) {
      // "integer: port" gives "integer". Without a colon the whole description would land in the
      // cell, but WriteRoutine then throws for that parameter, so such a row never reaches a
      // finished page.
      types += (types.empty() ? "" : ", ") + param.substr(0, param.find(':'));
    }
    out << "| " << i << " | " << (name.empty() ? std::string("(no name)") : "`" + name + "`")
        << " | " << (types.empty() ? std::string("none") : types) << " |\n";
  }
  out << "\n";
}

std::string Routines(const Plugin& plugin, const frame::PluginDocs& docs) {
  std::ostringstream out;
  for (Kind kind : kKinds) {
    int count = 0;
    const frame::RoutineDoc* table = DocsOf(docs, kind, &count);
    // Checked before anything is written for the kind, because the code below uses one count both
    // for the description table and for the plug-in's routines.
    if (count != plugin.Count(kind)) {
      throw Error(std::string("the plug-in has ") + std::to_string(plugin.Count(kind)) + " " +
                  KindName(kind) + "s, the descriptions " + std::to_string(count));
    }
    out << "### " << Title(kind) << "s (" << count << ")\n\n";
    WriteIndex(plugin, kind, table, count, out);
    Prompts prompts(plugin, kind);
    for (int i = 0; i < count; ++i) WriteRoutine(plugin, kind, table[i], prompts, out);
  }
  std::string text = out.str();
  // The text cannot be empty here, since each kind writes at least its heading, so size() - 1 does
  // not wrap round.
  return text.substr(0, text.size() - 1);  // the marker's line ends the last block
}

std::string Summary(const Plugin& plugin) {
  const frame::RoutineTables& t = plugin.tables();
  char id[5];
  // The identifier packs four characters, the first in the highest byte: 0x41424344 is shifted by
  // 24, 16, 8 and 0 bits and reads "ABCD".
  for (int i = 0; i < 4; ++i) id[i] = static_cast<char>(t.identifier >> (8 * (3 - i)));
  id[4] = '\0';
  std::ostringstream out;
  out << "| Object name | Host tag | Identifier | Conditions | Actions | Expressions | Settings | "
         "Object record |\n"
      << "|---|---|---|---|---|---|---|---|\n"
      << "| " << plugin.String(2) << " | " << plugin.String(1) << " | " << id << " | "
      << t.conditionCount << " | " << t.actionCount << " | " << t.expressionCount << " | "
      << t.settingsSize << " bytes | " << plugin.dataSize() << " bytes |\n\n"
      << plugin.String(131);
  return out.str();
}

// The notes page without its leading comment (the note for editors).
std::string Page(const char* notes) {
  std::string page = notes;
  if (page.compare(0, 4, "<!--") == 0) {
    size_t end = page.find("-->");
    // A comment that is never closed stays on the page whole. Otherwise the closing mark and the
    // line ends after it go too: "<!-- x -->\n\n# T" becomes "# T".
    if (end != std::string::npos) {
      end += 3;
      while (end < page.size() && page[end] == '\n') ++end;
      page.erase(0, end);
    }
  }
  return page;
}

// Fills the first occurrence only; a second marker of the same name would stay on the page as
// text.
void Replace(std::string* page, const std::string& marker, const std::string& text) {
  size_t at = page->find(marker);
  if (at == std::string::npos) throw Error("the notes page has no " + marker + " line");
  page->replace(at, marker.size(), text);
}

}  // namespace

std::string Reference(const Plugin& plugin) {
  uint32_t identifier = plugin.tables().identifier;
  const char* notes = nullptr;
  const frame::PluginDocs* docs = nullptr;
  const char* name = nullptr;
  if (identifier == frame::kEmailIdentifier) {
    notes = kEmailNotes, docs = &email::RoutineDocs(), name = "email";
  } else if (identifier == frame::kWordsiftIdentifier) {
    notes = kWordsiftNotes, docs = &wordsift::RoutineDocs(), name = "wordsift";
  } else {
    throw Error("no reference for this plug-in (neither email nor wordsift)");
  }
  std::string page = Page(notes);
  // Each call searches the page from its top, text already filled in included, so the summary must
  // not contain the routines marker.
  Replace(&page, kSummaryMarker, Summary(plugin));
  Replace(&page, kRoutinesMarker, Routines(plugin, *docs));
  return std::string("<!-- Made by `mailsift-host reference ") + name + "` from docs/notes/" +
         name + ".md and " + name +
         "/routine_descriptions.cc: edit those and run `bash tools/reference`. -->\n\n" + page;
}

// Compares by line number without realigning, so one inserted line is reported where it stands and
// nothing after it is looked at. An empty result is the sign for equal texts.
std::string FirstDifference(const std::string& expected, const std::string& actual) {
  auto lines = [](const std::string& text) {
    std::vector<std::string> result = Split(text, "\n");
    for (std::string& line : result) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
    }
    return result;
  };
  std::vector<std::string> a = lines(expected), b = lines(actual);
  for (size_t i = 0; i < a.size() || i < b.size(); ++i) {
    std::string left = i < a.size() ? a[i] : "(end of text)";
    std::string right = i < b.size() ? b[i] : "(end of text)";
    // The lengths are tested on their own, so a real line that reads "(end of text)" is not taken
    // for the end of the other text.
    if (i >= a.size() || i >= b.size() || left != right) {
      return "line " + std::to_string(i + 1) + ": expected \"" + left + "\" / got \"" + right + "\"";
    }
  }
  return "";
}

}  // namespace reference
