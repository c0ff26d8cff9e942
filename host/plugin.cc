/*
 * Loads a plug-in library, starts it, and answers questions about its routines. Construction
 * resolves the exports it depends on, calls StartApp, then stores the routine tables and object
 * size that later lookups and objects use. Names and parameter counts are not in those tables;
 * they are worked out from the library's resource strings. Starts and ends are counted so that
 * destruction can balance them before the library is unloaded.
 */
#include <cstdlib>
#include <cstring>

#include "host/host.h"
#include "host/routine_ids.h"
#include "platform/platform.h"

namespace host {
namespace {

using GetInfosFn = int32_t(FRAME_CALL*)(int32_t);
using GetRunObjectInfosFn = int16_t(FRAME_CALL*)(uint32_t, frame::RoutineTables*);
using GetRunObjectDataSizeFn = int16_t(FRAME_CALL*)(uint32_t, uint32_t);
using AppHookFn = int32_t(FRAME_CALL*)(uint32_t, uint32_t);
using FaultSwitchFn = uint32_t(FRAME_CALL*)(uint32_t, uint32_t, uint32_t, uint32_t);
using SetHookFn = void(FRAME_CALL*)(void (*)(const char*, const char*));

bool FileExists(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

}  // namespace

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kCondition: return "condition";
    case Kind::kAction: return "action";
    default: return "expression";
  }
}

// A non-empty MAILSIFT_PLUGIN_DIR wins without a look at whether the file is there, so a wrong
// folder shows up as an error when the plug-in is loaded. Next comes the program's own folder, if
// it has the file, then the built-in default or the bare file name.
std::string PluginPath(const std::string& name) {
#if defined(_WIN32)
  const std::string file = name + ".dll";
#else
  const std::string file = name + ".so";
#endif
  const char* dir = std::getenv("MAILSIFT_PLUGIN_DIR");
  if (dir != nullptr && *dir != '\0') return std::string(dir) + "/" + file;
  // An installed host keeps its plug-ins beside it.
  std::string beside = platform::ProgramDirectory();
  if (!beside.empty() && FileExists(beside + "/" + file)) return beside + "/" + file;
#if defined(MAILSIFT_DEFAULT_PLUGIN_DIR)
  return std::string(MAILSIFT_DEFAULT_PLUGIN_DIR) + "/" + file;
#else
  return file;
#endif
}

std::vector<uint8_t> EmailSettings(bool useThreads) {
  std::vector<uint8_t> settings(30, 0);
  // The first byte after the header holds the thread choice; the other bytes stay 0.
  settings[frame::kSettingsHeaderSize] = useThreads ? 1 : 0;
  return settings;
}

Plugin::Plugin(const std::string& path) : path_(path) {
  if (!FileExists(path)) throw Error("plug-in file not found: " + path);
  std::string error;
  library_ = platform::LoadLibraryFile(path.c_str(), &error);
  if (library_ == nullptr) throw Error("cannot load plug-in " + path + ": " + error);
  try {
    // The needed exports are looked up before StartApp runs, so a library that lacks one is
    // refused before its start routine is called.
    auto start = reinterpret_cast<AppHookFn>(Require("StartApp"));
    auto infos = reinterpret_cast<GetRunObjectInfosFn>(Require("GetRunObjectInfos"));
    auto size = reinterpret_cast<GetRunObjectDataSizeFn>(Require("GetRunObjectDataSize"));
    // Looked up for the check alone. Object's destructor requires DestroyRunObject, and an
    // exception thrown there would end the program.
    Require("CreateRunObject");
    Require("DestroyRunObject");
    // EndApp may be absent. The destructor then skips it, while a direct call to Plugin::EndApp
    // throws.
    endApp_ = FindExport("EndApp");
    startAppResult_ = start(0, 0);
    startsToBalance_ = 1;
    infos(0, &tables_);
    dataSize_ = size(0, 0);
  } catch (...) {
    // The destructor does not run for an object whose constructor threw, so the library has to be
    // released here.
    platform::FreeLibraryFile(library_);
    throw;
  }
}

// Calls EndApp once for each start still open: after the constructor and one extra StartApp, that
// is twice. The library goes last because those calls run code inside it, and objects made from
// this plug-in must be gone by then.
Plugin::~Plugin() {
  while (endApp_ != nullptr && startsToBalance_ > 0) EndApp();
  platform::FreeLibraryFile(library_);
}

void* Plugin::FindExport(const char* name) const { return platform::FindSymbol(library_, name); }

void* Plugin::Require(const char* name) const {
  void* address = FindExport(name);
  if (address == nullptr) throw Error(path_ + " does not export " + name);
  return address;
}

int Plugin::Count(Kind kind) const {
  switch (kind) {
    case Kind::kCondition: return tables_.conditionCount;
    case Kind::kAction: return tables_.actionCount;
    default: return tables_.expressionCount;
  }
}

// Looked up at the time of the call, so a plug-in without this export still loads and the error
// comes on use.
int32_t Plugin::GetInfos(int32_t query) const {
  return reinterpret_cast<GetInfosFn>(Require("GetInfos"))(query);
}

int16_t Plugin::GetRunObjectInfos(frame::RoutineTables* tables) const {
  return reinterpret_cast<GetRunObjectInfosFn>(Require("GetRunObjectInfos"))(0, tables);
}

int32_t Plugin::StartApp() {
  int32_t result = reinterpret_cast<AppHookFn>(Require("StartApp"))(0, 0);
  // Counted after the call, so a failed lookup leaves the balance unchanged.
  ++startsToBalance_;
  return result;
}

uint32_t Plugin::FaultSwitch(uint32_t site, uint32_t skip, uint32_t count, uint32_t kind) {
  return reinterpret_cast<FaultSwitchFn>(Require("FaultSwitch"))(site, skip, count, kind);
}

int32_t Plugin::EndApp() {
  if (endApp_ == nullptr) throw Error(path_ + " does not export EndApp");
  --startsToBalance_;
  return reinterpret_cast<AppHookFn>(endApp_)(0, 0);
}

std::string Plugin::String(uint32_t id) const {
  char buffer[1024];
  int length = platform::LoadResourceString(library_, id, buffer, sizeof buffer);
  return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

uint32_t Plugin::TextId(Kind kind, int index) const {
  return RoutineTextId(tables_.identifier, kind, index);
}

std::string Plugin::Name(Kind kind, int index) const {
  uint32_t id = TextId(kind, index);
  return id != 0 ? String(id) : std::string();
}

// Works out the parameter count from the menu text, since the tables do not give it here. The
// result is -1 when the text cannot tell: for expressions and for routines without a text.
int Plugin::ParameterCount(Kind kind, int index) const {
  if (kind == Kind::kExpression) return -1;
  std::string text = Name(kind, index);
  if (text.empty()) return -1;
  bool prefixed =
      text.size() >= 2 && (text[0] == '0' || text[0] == '1') && (text[1] == '0' || text[1] == '1');
  // Texts that begin with two characters, each 0 or 1, mark parameters with "%s". A leading 1
  // takes one off the count: "10%s is %s" gives 1, while "00%s is %s" gives 2.
  if (prefixed) {
    int count = 0;
    for (size_t at = text.find("%s"); at != std::string::npos; at = text.find("%s", at + 2)) {
      ++count;
    }
    return text[0] == '1' && count > 0 ? count - 1 : count;
  }
  // Other texts number their parameters, and a repeated number counts once: "Copy %0 to %1, keep
  // %0" gives 2.
  bool seen[10] = {};
  int count = 0;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '%' || text[i + 1] < '0' || text[i + 1] > '9') continue;
    int digit = text[i + 1] - '0';
    if (!seen[digit]) ++count;
    seen[digit] = true;
  }
  return count;
}

int Plugin::Find(Kind kind, const std::string& name) const {
  for (int i = 0; i < Count(kind); ++i) {
    std::string text = Name(kind, i);
    if (text.empty()) continue;
    if (text == name) return i;
    // An expression's text may end with an opening bracket, so "Len" also finds "Len(". The first
    // match in index order wins, and case matters.
    if (kind == Kind::kExpression && text == name + "(") return i;
  }
  return -1;
}

// The object keeps a plain pointer to this plug-in and must be destroyed before it.
std::unique_ptr<Object> Plugin::CreateObject(const std::vector<uint8_t>& settings) {
  return std::unique_ptr<Object>(new Object(this, settings));
}

void Plugin::SetMessageBoxHook(void (*hook)(const char* text, const char* title)) {
  void* setter = FindExport("LinuxSetMessageBoxHook");
  if (setter != nullptr) reinterpret_cast<SetHookFn>(setter)(hook);
}

}  // namespace host
