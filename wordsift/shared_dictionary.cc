// The process-wide dictionary and its count of users (StartApp / EndApp).
#include <atomic>
#include <mutex>

#include "common/debug_log.h"
#include "wordsift/dictionary.h"

namespace wordsift {

namespace {

std::mutex& UsersMutex() {
  static std::mutex mutex;
  return mutex;
}

int32_t users = 0;  // guarded by UsersMutex()
std::atomic<Dictionary*> shared{nullptr};

}  // namespace

int32_t DictionaryStartApp() {
  std::lock_guard<std::mutex> guard(UsersMutex());
  if (users == 0) {
    SetLogWriter(common::DebugLog::WriteSafely);  // the failure notes go to the debug log
    delete shared.exchange(nullptr);
    shared = new Dictionary;
  }
  return ++users;
}

int32_t DictionaryEndApp() {
  std::lock_guard<std::mutex> guard(UsersMutex());
  if (users == 0) return 0;
  if (--users == 0) delete shared.exchange(nullptr);
  return users;
}

Dictionary* SharedDictionary() { return shared.load(); }

int32_t DictionaryUsers() {
  std::lock_guard<std::mutex> guard(UsersMutex());
  return users;
}

}  // namespace wordsift
