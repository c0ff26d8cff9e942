// Routine indexes of the email plug-in and small helpers for driving it
// through our host, shared by the email tests.
#ifndef TESTS_EMAIL_EMAIL_ROUTINES_H_
#define TESTS_EMAIL_EMAIL_ROUTINES_H_

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "platform/charset.h"
#include "platform/platform.h"
#include "tests/support/files.h"
#include "tests/support/log_capture.h"

namespace email_test {

// Conditions.
enum Condition {
  // The values are positions in the plug-in's condition table, and tests also index that table
  // with them directly. They must match its order: a wrong number calls another routine without
  // any compile error.
  kPop3Connected = 0,
  kSmtpConnected = 1,
  kMailReceived = 2,
  kMessageSent = 3,
  kMailHasPlain = 4,
  kMailHasHtml = 5,
  kDiskHasPlain = 6,
  kDiskHasHtml = 7,
  kEnoughToSend = 8,
  kValidAddress = 9,
  kThreadsRunning = 10,
};

// Actions.
enum Action {
  // Positions in the action table, counted separately from the conditions and expressions. The
  // same number means something else in each table, and since the routines are passed as plain
  // int, the compiler does not catch a constant from the wrong enum.
  kPop3Connect = 0,
  kPop3Disconnect = 1,
  kPop3Delete = 2,
  kPop3Retrieve = 3,
  kPop3SetTimeout = 4,
  kPop3Noop = 5,
  kPop3Reset = 6,
  kPop3Uidl = 7,
  kSmtpConnect = 8,
  kSmtpDisconnect = 9,
  kSmtpSetTimeout = 10,
  kSetTo = 11,
  kRemoveTo = 12,
  kAddCustomHeader = 13,
  kSaveMessage = 14,
  kSetFrom = 15,
  kSetSubject = 16,
  kSetXMailer = 17,
  kSetReplyTo = 18,
  kAddAttachments = 19,
  kCreateMessage = 20,
  kSetCc = 21,
  kRemoveCc = 22,
  kSetBcc = 23,
  kRemoveBcc = 24,
  kRemoveCustomHeader = 25,
  kSendMessage = 26,
  kAddBodyText = 27,
  kSaveMail = 28,
  kFreeMail = 29,
  kFreeAllMails = 30,
  kSetDebug = 31,
  kSetDebugFile = 32,
  kSaveMailAttachment = 33,
  kSaveDiskAttachment = 34,
  kLoadDiskMail = 35,
  kFreeDiskMail = 36,
  kSetSmtpHistorySize = 37,
  kSetPop3HistorySize = 38,
  kSetPriority = 39,
  kAbortReceiving = 40,
  kAbortSending = 41,
};

// Expressions.
enum Expression {
  // Positions in the expression table. Some of these give a text and others a number, so a test
  // has to pick Text or Number below to match.
  kPopNMails = 0,
  kPopTotalSize = 1,
  kPopMsgSize = 2,
  kPopMsgId = 3,
  kPopTimeout = 4,
  kPopMsgText = 5,
  kPopHeader = 6,
  kPopNAttachments = 7,
  kPopRawBody = 8,
  kPopSubject = 9,
  kPopFrom = 10,
  kPopDate = 11,
  kPopTo = 12,
  kPopCc = 13,
  kPopReplyTo = 14,
  kPopResponseNo = 15,
  kSmtpResponseNo = 16,
  kSmtpLastResponseCode = 17,
  kSmtpTimeout = 18,
  kNRecipientsTo = 19,
  kRecipientTo = 20,
  kMimeEncoded = 21,
  kCharset = 22,
  kCustomHeader = 23,
  kNCustomHeaders = 24,
  kFrom = 25,
  kSubject = 26,
  kXMailer = 27,
  kNRecipientsCc = 28,
  kRecipientCc = 29,
  kNRecipientsBcc = 30,
  kRecipientBcc = 31,
  kAddressTo = 32,
  kAddressCc = 33,
  kAddressBcc = 34,
  kNameTo = 35,
  kNameCc = 36,
  kNameBcc = 37,
  kPopHeaderItem = 38,
  kPopSubjectSvr = 39,
  kPopFromSvr = 40,
  kPopDateSvr = 41,
  kPopToSvr = 42,
  kPopCcSvr = 43,
  kPopReplyToSvr = 44,
  kPopHeaderItemSvr = 45,
  kPopAttachmentName = 46,
  kPopPlainBody = 47,
  kPopHtmlBody = 48,
  kDskSubject = 49,
  kDskFrom = 50,
  kDskDate = 51,
  kDskTo = 52,
  kDskCc = 53,
  kDskReplyTo = 54,
  kDskHeaderItem = 55,
  kDskMsgText = 56,
  kDskHeader = 57,
  kDskNAttachments = 58,
  kDskRawBody = 59,
  kDskAttachmentName = 60,
  kDskPlainBody = 61,
  kDskHtmlBody = 62,
  kSmtpHistorySize = 63,
  kPopHistorySize = 64,
  kPopBytesExpected = 65,
  kSmtpBytesTotal = 66,
  kPopBytesReceived = 67,
  kSmtpBytesSent = 68,
};

// The plug-in, loaded once per test program (StartApp once, as the host).
inline host::Plugin& EmailPlugin() {
  // The static is set up on the first call and, being in an inline function, is shared by all test
  // files of the program. The plug-in is not deleted, so it is still there for objects destroyed
  // late at exit.
  static host::Plugin* plugin = new host::Plugin(host::PluginPath("email"));
  return *plugin;
}

// A new email object; the debug log goes to `logPath` (or is switched off).
inline std::unique_ptr<host::Object> NewObject(bool useThreads, const std::string& logPath = "") {
  // With useThreads false, the tests read results right after an action. With true, they call
  // WaitIdle first.
  auto object = EmailPlugin().CreateObject(host::EmailSettings(useThreads));
  if (logPath.empty()) {
    object->Action(kSetDebug, {0});
  } else {
    object->Action(kSetDebug, {1});
    object->Action(kSetDebugFile, {logPath});
  }
  return object;
}

// Evaluates an expression that should give a text. A number comes back as "<number>" rather than
// the empty text, so a test expecting "" still fails when the type is wrong.
inline std::string Text(host::Object& object, int expression, const host::Arguments& args = {}) {
  host::Value value = object.Expression(expression, args);
  return value.isText ? value.text : std::string("<number>");
}
// The counterpart of Text. A text result gives -999999, which cannot be mistaken for a count or
// size of 0.
inline int32_t Number(host::Object& object, int expression, const host::Arguments& args = {}) {
  host::Value value = object.Expression(expression, args);
  return value.isText ? -999999 : value.number;
}

// Polls `done` every millisecond, as an application polls each frame, for
// at most `ms`; true when it held.
inline bool PollUntil(const std::function<bool()>& done, uint32_t ms) {
  uint32_t start = platform::TickCount();
  // The condition is tested before the clock, so one that already holds succeeds even when ms is
  // 0. The limit bounds the waiting between calls, not the time a single call of done takes.
  while (!done()) {
    if (platform::TickCount() - start > ms) return false;
    platform::SleepMs(1);
  }
  return true;
}

// Waits until the object reports no running worker, for up to 30 seconds by default. False means
// that a worker was still running at the limit, so callers should check the result.
inline bool WaitIdle(host::Object& object, uint32_t ms = 30000) {
  return PollUntil([&] { return object.Condition(kThreadsRunning) == 0; }, ms);
}

using test_support::ReadFile;
using test_support::WriteFile;

// The names in the folder `dir` (UTF-8), sorted.
inline std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  // u8path reads the name as UTF-8 on every platform. A plain std::string would be taken in the
  // code page on Windows, and a folder with non-ASCII letters would not be found.
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::u8path(dir))) {
    names.push_back(entry.path().filename().u8string());
  }
  // A directory iterator gives entries in no fixed order, so a test could not compare the list
  // without sorting it.
  std::sort(names.begin(), names.end());
  return names;
}

// Tells whether the file could be read, by way of ReadFile's second result. The contents are read
// and dropped, so an empty file still counts as existing.
inline bool FileExists(const std::string& path) {
  bool exists = false;
  ReadFile(path, &exists);
  return exists;
}

}  // namespace email_test

#endif  // TESTS_EMAIL_EMAIL_ROUTINES_H_
