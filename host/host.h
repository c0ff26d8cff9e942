// Our replacement host: loads a plug-in, creates objects and calls their
// routines the way the authoring tool does, so tests and the script runner
// can drive a plug-in without the tool.
//
//   host::Plugin plugin(host::PluginPath("email"));   // load + StartApp
//   auto object = plugin.CreateObject(host::EmailSettings(false));
//   object->Action(31, {0});                          // set debug off
//   int32_t ok = object->Condition(9, {"someone@example.org"});
//   host::Value v = object->Expression(16, {0});      // v.isText, v.text
//   object->ActionNamed("01Set debug to %s", {1});
//   object->OnCondition(3, [&](host::Object&) { ... });  // raised events
//   object->Pump(500);                                // posted events
//
// Calling rules (as the authoring tool's):
//   - Conditions and actions: the first two arguments go as routine
//     arguments (integer value or text address); every argument is also
//     served, in order, by GetParameter. Actions with three or more
//     arguments get 0, 0 as routine arguments.
//   - Expressions: StringResult is cleared before the call; the arguments are
//     served by GetFirst/NextExpressionParameter; after the call the
//     StringResult bit tells text from number.
//   - GetParameter/expression parameters convert by kind: kind 0 asks for an
//     integer (a text argument is read as a decimal number), kind 1 for text
//     (an integer argument is written in decimal), kind -1 the argument as
//     it is. Fetching past the last argument answers 0 and is counted in
//     Object::parameterOverruns().
//   - TriggerCondition runs the handlers registered for that condition at
//     once on the calling thread. PostCondition (any thread) queues the
//     condition; Pump/WaitUntil run the queued handlers on the caller's
//     thread. A raised condition counts as true: its handlers always run.
//   - AllocateString memory belongs to the object and stays valid for its
//     last 256 allocations or until the object is destroyed.
//   - Text arguments are valid only during the call, as in the real host.
//
// Failures of the host itself (missing file, missing export, index out of
// range, unknown name) throw host::Error with a readable message; nothing a
// plug-in does is turned into an exception.
//
// Thread safety: a Plugin and its Objects belong to one thread (the host's
// thread), except that plug-ins may call PostCondition from any thread.
#ifndef HOST_HOST_H_
#define HOST_HOST_H_

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame/frame.h"

namespace host {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& what) : std::runtime_error(what) {}
};

// A routine argument: an integer or a text.
struct Argument {
  Argument(int32_t value) : isText(false), number(value) {}                           // NOLINT
  Argument(const char* value) : isText(true), number(0), text(value ? value : "") {}  // NOLINT
  Argument(const std::string& value) : isText(true), number(0), text(value) {}        // NOLINT
  bool isText;
  int32_t number;
  std::string text;
};
using Arguments = std::vector<Argument>;

// An expression's result: text (isText, text) or number.
struct Value {
  bool isText = false;
  int32_t number = 0;
  std::string text;
  bool nullText = false;  // StringResult set but a null address returned
};

enum class Kind { kCondition, kAction, kExpression };
const char* KindName(Kind kind);

// Path of a plug-in ("email" -> <dir>/email.so or email.dll). The
// directory is $MAILSIFT_PLUGIN_DIR, else the running program's folder when
// the plug-in is there (an installed host), else the build tree's plug-in
// folder.
std::string PluginPath(const std::string& name);

// A whole settings record (header included) for an email object.
std::vector<uint8_t> EmailSettings(bool useThreads);

class Object;

// One loaded plug-in. The constructor loads the file, calls StartApp,
// GetRunObjectInfos and GetRunObjectDataSize; the destructor calls EndApp
// when the plug-in has one, then unloads it.
// REQUIRES: every Object of this plug-in is destroyed before the Plugin.
class Plugin {
 public:
  explicit Plugin(const std::string& path);
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  const std::string& path() const { return path_; }
  int32_t startAppResult() const { return startAppResult_; }
  const frame::RoutineTables& tables() const { return tables_; }
  int32_t dataSize() const { return dataSize_; }
  int Count(Kind kind) const;

  // Raw entry points, for tests of the frame.
  void* FindExport(const char* name) const;  // null when absent
  int32_t GetInfos(int32_t query) const;
  int16_t GetRunObjectInfos(frame::RoutineTables* tables) const;
  int32_t StartApp();  // an extra call; the destructor balances it
  int32_t EndApp();    // REQUIRES: the plug-in exports EndApp
  bool HasEndApp() const { return endApp_ != nullptr; }
  // For tests: arms the plug-in's fault switch (frame/fault_switch.h) and
  // returns the faults it threw since it was last armed; Error when the
  // plug-in has no switch.
  uint32_t FaultSwitch(uint32_t site, uint32_t skip, uint32_t count, uint32_t kind);

  // String resource `id` ("" when absent).
  std::string String(uint32_t id) const;
  // Resource identifier of routine `index` of `kind` (0 when unknown).
  uint32_t TextId(Kind kind, int index) const;
  // Menu text / expression name of a routine ("" when none).
  std::string Name(Kind kind, int index) const;
  // Number of parameters a condition or action takes, read from its menu
  // text (email "%s" after the two-digit prefix, the object's name not
  // counted; otherwise distinct %0..%9); -1 when unknown (expressions).
  int ParameterCount(Kind kind, int index) const;
  // Index of the routine whose menu text or expression name is `name`
  // (expression names match with or without the final "("); -1 if none.
  int Find(Kind kind, const std::string& name) const;

  // A new object from `settings` (padded with zeros, or cut, to the
  // plug-in's settings size).
  std::unique_ptr<Object> CreateObject(const std::vector<uint8_t>& settings = {});

  // Linux: observe the plug-in's message boxes (null restores printing).
  void SetMessageBoxHook(void (*hook)(const char* text, const char* title));

 private:
  friend class Object;
  friend class Services;
  void* Require(const char* name) const;

  std::string path_;
  void* library_ = nullptr;
  frame::RoutineTables tables_{};
  int32_t dataSize_ = 0;
  int32_t startAppResult_ = 0;
  int startsToBalance_ = 0;
  void* endApp_ = nullptr;
};

// One object of a plug-in: its record, its host services and its events.
class Object {
 public:
  using Handler = std::function<void(Object&)>;

  ~Object();  // DestroyRunObject
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  int32_t Condition(int index, const Arguments& args = {});
  int16_t Action(int index, const Arguments& args = {});
  Value Expression(int index, const Arguments& args = {});
  // The same by menu text / expression name; Error when unknown.
  int32_t ConditionNamed(const std::string& name, const Arguments& args = {});
  int16_t ActionNamed(const std::string& name, const Arguments& args = {});
  Value ExpressionNamed(const std::string& name, const Arguments& args = {});

  // Handlers for a raised (triggered or posted) condition, run in order.
  void OnCondition(int index, Handler handler);
  // Times condition `index` has been raised and handled so far.
  int RaisedCount(int index) const;
  // Runs queued posted conditions, waiting up to `ms` for more; returns the
  // number handled. Pump(0) handles only what is queued now.
  int Pump(uint32_t ms);
  // Pumps until `predicate` holds (checked after each event and every
  // 10 ms) or `ms` pass; true when it held.
  bool WaitUntil(const std::function<bool()>& predicate, uint32_t ms);

  frame::ObjectRecord* record() { return record_; }
  Plugin& plugin() { return *plugin_; }
  int parameterOverruns() const;
  // TriggerCondition calls that came from a thread other than the one that
  // created the object (their handlers still ran, on that thread).
  int offThreadTriggers() const;
  int allocations() const;

  struct State;  // the host's side of the object (host/object.cc)

 private:
  friend class Plugin;
  friend class Services;
  Object(Plugin* plugin, const std::vector<uint8_t>& settings);
  int FindOrThrow(Kind kind, const std::string& name) const;
  void RethrowHandlerError();

  Plugin* plugin_;
  frame::ObjectRecord* record_;
  std::unique_ptr<State> state_;
};

}  // namespace host

#endif  // HOST_HOST_H_
