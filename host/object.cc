/*
 * Hosts one running plug-in object: it builds the memory record the plug-in works on, calls the
 * plug-in's routines and answers the calls they make back. Each routine call pushes a frame with
 * its arguments, and the callbacks find the object through a pointer kept in the record, then
 * serve arguments from the innermost frame. Events reach the handlers in two ways: a trigger runs
 * them at once inside the routine, while a post goes into a locked queue that Pump empties on its
 * caller's thread. Exceptions from triggered handlers are held until the plug-in has returned,
 * then thrown to the caller.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "host/host.h"

namespace host {
namespace {

using CreateFn = int16_t(FRAME_CALL*)(frame::ObjectRecord*, const uint8_t*, uint32_t);
using DestroyFn = int16_t(FRAME_CALL*)(frame::ObjectRecord*, uint32_t);

// The number of most recent strings from AllocateString that stay alive; older ones are freed as
// new ones arrive.
constexpr size_t kAllocationPool = 256;
// Passed to an expression as its handle and expected back with its parameter requests. A different
// value is counted as an overrun, but the request is still served.
constexpr int32_t kExpressionHandle = 0x5EED;

}  // namespace

// One routine call in progress: its arguments and the next one to serve.
struct Call {
  explicit Call(const Arguments* arguments) : args(arguments) {}
  const Arguments* args;
  size_t next = 0;
  // A deque keeps its elements in place when it grows. The plug-in holds raw pointers into these
  // strings until the call ends, and a growing vector could move short texts and leave those
  // pointers dangling.
  std::deque<std::string> converted;  // texts made for kind-1 requests
};

// Everything the callbacks share with Object. The queue is guarded by the mutex and the two atomic
// counters can be read without it; the other fields have no lock of their own.
struct Object::State {
  frame::HostServices services{};
  // Held as 32-bit words rather than bytes so that the record placed on it is aligned.
  std::unique_ptr<uint32_t[]> memory;
  // More than one entry appears when a triggered handler calls a routine of the same object while
  // the outer routine is still running.
  std::vector<Call*> calls;  // innermost last
  std::deque<std::unique_ptr<char[]>> allocations;
  // Counts every request, including strings the pool has since dropped, so it can exceed the
  // pool's size.
  int allocationCount = 0;
  // Requests past the last argument, plus expression requests that came with the wrong handle.
  int overruns = 0;
  std::thread::id hostThread = std::this_thread::get_id();
  std::atomic<int> offThreadTriggers{0};
  std::map<int, std::vector<Handler>> handlers;
  std::map<int, int> raised;
  std::exception_ptr handlerError;
  std::mutex mutex;  // guards `posted`
  std::condition_variable postedChanged;
  std::deque<int> posted;
  std::atomic<uint32_t> postCount{0};  // every post so far, read without the lock

  // The count goes up before the handlers run, so a handler that reads RaisedCount sees its own
  // event included. The list is copied because a handler may register another one, which could
  // move the vector during the loop; the newcomer runs from the next event on.
  void Raise(Object& object, int index) {
    ++raised[index];
    std::vector<Handler> list = handlers[index];
    for (Handler& handler : list) handler(object);
  }
};

namespace {

// Reads back the pointer that the Object constructor stored in the record. It is copied bytewise,
// as it was written, so the field's own type and alignment do not matter.
Object* OwnerOf(frame::ObjectRecord* record) {
  Object* object;
  std::memcpy(&object, record->hostArea0, sizeof object);
  return object;
}

// Serves the next argument of the innermost call in the form `kind` asks.
uint32_t NextArgument(Call* call, int* overruns, int32_t kind) {
  // A request with no call in progress, or past the last argument, yields 0 and is counted instead
  // of reading out of bounds.
  if (call == nullptr || call->next >= call->args->size()) {
    ++*overruns;
    return 0;
  }
  const Argument& arg = (*call->args)[call->next++];
  // Text asked for as a number is read up to the first character that does not fit: "12abc" gives
  // 12 and "abc" gives 0.
  if (kind == frame::kParamInteger && arg.isText) {
    return static_cast<uint32_t>(std::strtol(arg.text.c_str(), nullptr, 10));
  }
  // A number asked for as text, such as 42, becomes "42" in storage owned by the call. The plug-in
  // receives its address as a 32-bit word, valid until the routine returns.
  if (kind == frame::kParamText && !arg.isText) {
    call->converted.push_back(std::to_string(arg.number));
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(call->converted.back().c_str()));
  }
  if (arg.isText) return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arg.text.c_str()));
  return static_cast<uint32_t>(arg.number);
}

}  // namespace

class Services {
 public:
  static Object::State& StateOf(frame::ObjectRecord* record) { return *OwnerOf(record)->state_; }
  static Call* Current(Object::State& state) {
    return state.calls.empty() ? nullptr : state.calls.back();
  }
  static uint32_t FRAME_CALL GetParameter(frame::ObjectRecord* record, uint32_t kind, uint32_t) {
    Object::State& state = StateOf(record);
    return NextArgument(Current(state), &state.overruns, static_cast<int32_t>(kind));
  }
  static uint32_t FRAME_CALL FirstExpressionParameter(frame::ObjectRecord* record, uint32_t kind,
                                                      uint32_t handle) {
    Object::State& state = StateOf(record);
    Call* call = Current(state);
    // Starts again at the first argument, so an expression can read its arguments more than once.
    if (call != nullptr) call->next = 0;
    if (static_cast<int32_t>(handle) != kExpressionHandle) ++state.overruns;
    return NextArgument(call, &state.overruns, static_cast<int32_t>(kind));
  }
  static uint32_t FRAME_CALL NextExpressionParameter(frame::ObjectRecord* record, uint32_t kind,
                                                     uint32_t handle) {
    Object::State& state = StateOf(record);
    if (static_cast<int32_t>(handle) != kExpressionHandle) ++state.overruns;
    return NextArgument(Current(state), &state.overruns, static_cast<int32_t>(kind));
  }
  static uint32_t FRAME_CALL Trigger(frame::ObjectRecord* record, uint32_t index, uint32_t) {
    Object* object = OwnerOf(record);
    // A trigger from another thread is just counted here; its handlers still run, on that thread.
    if (std::this_thread::get_id() != object->state_->hostThread)
      ++object->state_->offThreadTriggers;
    try {
      object->state_->Raise(*object, static_cast<int32_t>(index));
    } catch (...) {
      // Never let an exception travel through the plug-in's frames.
      if (!object->state_->handlerError) object->state_->handlerError = std::current_exception();
    }
    return 0;
  }
  static uint32_t FRAME_CALL Post(frame::ObjectRecord* record, uint32_t index, uint32_t) {
    Object::State& state = StateOf(record);
    {
      // The queue and the counter change under one lock. Pump depends on this: when it holds the
      // lock and sees an empty queue, the count it reads includes all earlier posts.
      std::lock_guard<std::mutex> lock(state.mutex);
      state.posted.push_back(static_cast<int32_t>(index));
      state.postCount.fetch_add(1, std::memory_order_release);
    }
    state.postedChanged.notify_all();
    return 0;
  }
  static uint32_t FRAME_CALL AllocateString(frame::ObjectRecord* record, uint32_t size, uint32_t) {
    Object::State& state = StateOf(record);
    // One extra byte, with the whole block zeroed, keeps the text terminated even if the plug-in
    // fills all of size.
    state.allocations.emplace_back(new char[size + 1]());
    ++state.allocationCount;
    char* memory = state.allocations.back().get();
    // The new string is already at the back, so the 257th request frees the first string and
    // leaves the one being returned alone.
    if (state.allocations.size() > kAllocationPool) state.allocations.pop_front();
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(memory));
  }
};

namespace {

// Pushes a call frame for the duration of one routine call.
class CallScope {
 public:
  // The destructor takes the frame off again, so the stack stays balanced even if the call is left
  // by an exception. Scopes must end in the reverse of the order they began.
  CallScope(Object::State* state, Call* call) : state_(state) { state_->calls.push_back(call); }
  ~CallScope() { state_->calls.pop_back(); }

 private:
  Object::State* state_;
};

// Missing arguments become 0, so routines with fewer than two parameters still get two defined
// words.
int32_t ArgumentWord(const Arguments& args, size_t i) {
  if (i >= args.size()) return 0;
  if (args[i].isText) return frame::TextResult(args[i].text.c_str());
  return args[i].number;
}

}  // namespace

Object::Object(Plugin* plugin, const std::vector<uint8_t>& settings)
    : plugin_(plugin), state_(new State) {
  // The record is at least as large as the part the host itself uses, even if the plug-in reports
  // a smaller size. The size is then rounded up to whole words: 45 bytes take 12 words, or 48
  // bytes.
  size_t size = plugin->dataSize() > static_cast<int32_t>(frame::kObjectRecordSize)
                    ? static_cast<size_t>(plugin->dataSize())
                    : frame::kObjectRecordSize;
  state_->memory.reset(new uint32_t[(size + 3) / 4]());
  record_ = reinterpret_cast<frame::ObjectRecord*>(state_->memory.get());
  Object* self = this;
  // The owner pointer and the services must be in place before the create call below, since the
  // plug-in may use them while it sets itself up. No frame exists at that point, so a parameter
  // request made then would get 0 and count as an overrun.
  std::memcpy(record_->hostArea0, &self, sizeof self);
  frame::HostServices& services = state_->services;
  services.getParameter = &Services::GetParameter;
  services.getFirstExpressionParameter = &Services::FirstExpressionParameter;
  services.getNextExpressionParameter = &Services::NextExpressionParameter;
  services.triggerCondition = &Services::Trigger;
  services.postCondition = &Services::Post;
  services.allocateString = &Services::AllocateString;
  record_->hostServices = &services;

  // The plug-in gets exactly the number of settings bytes it declares. Shorter input is padded
  // with zeros and longer input is cut.
  std::vector<uint8_t> stored(plugin->tables().settingsSize, 0);
  std::memcpy(stored.data(), settings.data(), std::min(settings.size(), stored.size()));
  auto create = reinterpret_cast<CreateFn>(plugin->Require("CreateRunObject"));
  create(record_, stored.data(), 0);
}

// The plug-in must outlive the object, as its library is called here. The members are destroyed
// after this body, so the record and services still work during the call.
Object::~Object() {
  auto destroy = reinterpret_cast<DestroyFn>(plugin_->Require("DestroyRunObject"));
  destroy(record_, 0);
}

namespace {

// The routine tables are plain arrays, so a bad index must be stopped here. With a count of 20,
// indexes 0 to 19 pass.
void CheckIndex(const Plugin& plugin, Kind kind, int index) {
  int count = plugin.Count(kind);
  if (index < 0 || index >= count) {
    throw Error(std::string("no ") + KindName(kind) + " " + std::to_string(index) +
                " (the plug-in has " + std::to_string(count) + ")");
  }
}

}  // namespace

// The first two arguments go along as words, whatever the count, and the full list is also
// available through GetParameter from its start.
int32_t Object::Condition(int index, const Arguments& args) {
  CheckIndex(*plugin_, Kind::kCondition, index);
  Call call(&args);
  int32_t result;
  {
    CallScope scope(state_.get(), &call);
    result =
        plugin_->tables().conditions[index](record_, ArgumentWord(args, 0), ArgumentWord(args, 1));
  }
  RethrowHandlerError();
  return result;
}

int16_t Object::Action(int index, const Arguments& args) {
  CheckIndex(*plugin_, Kind::kAction, index);
  Call call(&args);
  // With one or two arguments the words carry them directly. With three or more both words are 0,
  // and the routine has to fetch its arguments through GetParameter.
  bool direct = args.size() <= 2;
  int16_t result;
  {
    CallScope scope(state_.get(), &call);
    result = plugin_->tables().actions[index](record_, direct ? ArgumentWord(args, 0) : 0,
                                              direct ? ArgumentWord(args, 1) : 0);
  }
  RethrowHandlerError();
  return result;
}

Value Object::Expression(int index, const Arguments& args) {
  CheckIndex(*plugin_, Kind::kExpression, index);
  Call call(&args);
  Value value;
  // The flag may still be set from an earlier expression. Without clearing it, a numeric result
  // such as 7 would be taken for the address of a text.
  record_->resultFlags = static_cast<uint16_t>(record_->resultFlags & ~frame::kStringResult);
  int32_t result;
  {
    CallScope scope(state_.get(), &call);
    result = plugin_->tables().expressions[index](record_, kExpressionHandle);
  }
  value.number = result;
  if ((record_->resultFlags & frame::kStringResult) != 0) {
    value.isText = true;
    const char* text = frame::Text(result);
    value.nullText = text == nullptr;
    // The text is copied right away, because it may lie in the string pool, where later
    // allocations can free it. A null result is marked by nullText, which tells it apart from an
    // empty text.
    if (text != nullptr) value.text = text;
  }
  RethrowHandlerError();
  return value;
}

int Object::FindOrThrow(Kind kind, const std::string& name) const {
  int index = plugin_->Find(kind, name);
  if (index < 0) throw Error(std::string("no ") + KindName(kind) + " named \"" + name + "\"");
  return index;
}

int32_t Object::ConditionNamed(const std::string& name, const Arguments& args) {
  return Condition(FindOrThrow(Kind::kCondition, name), args);
}
int16_t Object::ActionNamed(const std::string& name, const Arguments& args) {
  return Action(FindOrThrow(Kind::kAction, name), args);
}
Value Object::ExpressionNamed(const std::string& name, const Arguments& args) {
  return Expression(FindOrThrow(Kind::kExpression, name), args);
}

// Several handlers may share an index; they run in the order they were added.
void Object::OnCondition(int index, Handler handler) {
  state_->handlers[index].push_back(std::move(handler));
}

int Object::RaisedCount(int index) const {
  auto it = state_->raised.find(index);
  return it == state_->raised.end() ? 0 : it->second;
}

namespace {

// Spins until the object's post count moves on from `seen` or `until`
// passes, pausing between looks and giving up the processor now and then.
void WaitForPost(const Object::State& state, uint32_t seen,
                 std::chrono::steady_clock::time_point until) {
  // The acquire load pairs with the release in Post. Testing for a change rather than a larger
  // value also works when the counter wraps around to 0.
  for (uint32_t look = 1; state.postCount.load(std::memory_order_acquire) == seen; ++look) {
#if defined(__i386__) || defined(__x86_64__)
    __builtin_ia32_pause();
#endif
    // The clock is read on every 64th look because that costs more than a look at the counter;
    // every 256th look also yields. The time limit may therefore be noticed slightly late.
    if (look % 64 != 0) continue;
    if (std::chrono::steady_clock::now() >= until) return;
    if (look % 256 == 0) std::this_thread::yield();
  }
}

}  // namespace

// Keeps handling events until the time is up and the queue is empty, then returns how many it
// handled; it does not stop at the first one. Pump(0) still works through what is already queued.
// An exception from a handler goes straight to the caller, with its event already removed.
int Object::Pump(uint32_t ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  int handled = 0;
  for (;;) {
    int index;
    {
      std::unique_lock<std::mutex> lock(state_->mutex);
      // A worker that posts an event usually waits for the handler's answer
      // (a parse waits to be resumed): look again for a moment before
      // sleeping, without holding the lock that the worker's post needs, so
      // that such a ping-pong costs no thread wake-up on either side.
      if (state_->posted.empty()) {
        const uint32_t seen = state_->postCount.load(std::memory_order_acquire);
        lock.unlock();
        // Spins for at most about 200 microseconds, and not past the caller's own deadline when
        // that is nearer.
        WaitForPost(*state_, seen, std::min(deadline, std::chrono::steady_clock::now() +
                                                          std::chrono::microseconds(200)));
        lock.lock();
      }
      // The queue is tested before any sleep, so a post that arrived during the spin is taken at
      // once.
      if (!state_->postedChanged.wait_until(lock, deadline,
                                            [this] { return !state_->posted.empty(); })) {
        return handled;
      }
      index = state_->posted.front();
      state_->posted.pop_front();
    }
    // Runs with the lock released: a handler may call a routine that posts again, and Post needs
    // the same mutex.
    state_->Raise(*this, index);
    ++handled;
  }
}

// The predicate is tested before the clock, so it gets one chance even with ms at 0 and another
// after the last wait. Events are pumped in slices of at most 10 milliseconds, so 25 become
// roughly 10, 10 and 5, with a new test after each.
bool Object::WaitUntil(const std::function<bool()>& predicate, uint32_t ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (predicate()) return true;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    Pump(static_cast<uint32_t>(left < 10 ? left : 10));
  }
}

int Object::parameterOverruns() const { return state_->overruns; }
int Object::offThreadTriggers() const { return state_->offThreadTriggers; }
int Object::allocations() const { return state_->allocationCount; }

void Object::RethrowHandlerError() {
  if (!state_->handlerError) return;
  std::exception_ptr error = state_->handlerError;
  // Cleared before throwing, so the next routine call does not report the same error again.
  state_->handlerError = nullptr;
  std::rethrow_exception(error);
}

}  // namespace host
