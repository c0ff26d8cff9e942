// The email object's workers and the POP3/SMTP routines against scripted
// servers: busy counts, flags that appear only when the work is done,
// aborts, servers that vanish or stall, and destruction while workers run.
#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "tests/email/email_routines.h"
#include "tests/email/fake_mail_servers.h"

namespace email_test {
namespace {

constexpr uint32_t kWaitMs = 30000;
// Destroying an object returns within one wait step of its sessions' reads;
// the rest is what a loaded machine (two cores, Wine) may add.
constexpr uint32_t kDestroyBoundMs = 250 + 2500;

// A failed ASSERT leaves only this helper, not the test that called it. The test goes on unless it
// wraps the call in ASSERT_NO_FATAL_FAILURE.
void ConnectPop3(host::Object& object, uint16_t port) {
  object.Action(kPop3Connect, {"127.0.0.1", "user", "secret", port});
  ASSERT_TRUE(WaitIdle(object, kWaitMs));
  ASSERT_EQ(object.Condition(kPop3Connected), 1);
}

// Checks that a session stands afterwards, not that a new one was made. A connect refused because
// of a standing session passes too, which ConnectOverAStandingConnection relies on.
void ConnectSmtp(host::Object& object, uint16_t port) {
  object.Action(kSmtpConnect, {"127.0.0.1", 0, "", "", port, ""});
  ASSERT_TRUE(WaitIdle(object, kWaitMs));
  ASSERT_EQ(object.Condition(kSmtpConnected), 1);
}

// Uses one recipient of each kind, so a test can check the order of the RCPT commands and that the
// Bcc address stays out of the content. The body has a line starting with a dot, which SMTP has to
// escape inside DATA.
void Compose(host::Object& object, const std::string& attachment = "") {
  object.Action(kCreateMessage, {1, 0, ""});
  object.Action(kSetFrom, {"me@example.org"});
  object.Action(kSetTo, {"Ann <ann@example.org>"});
  object.Action(kSetCc, {"cc@example.org"});
  object.Action(kSetBcc, {"hidden@example.org"});
  object.Action(kSetSubject, {"Worker test"});
  object.Action(kAddBodyText, {"Hello\n.dot\n"});
  if (!attachment.empty()) object.Action(kAddAttachments, {attachment});
}

TEST(Pop3WorkerTest, RetrievesRunInTheBackgroundAndCountUp) {
  Pop3Script script;
  script.messages = {SmallMessage("one"), SmallMessage("two"), SmallMessage("three")};
  // The delays keep the workers busy long enough for the counts below to be read before the first
  // one finishes.
  script.retrieveDelayMs = 500;
  script.noopDelayMs = 1000;
  auto server = StartPop3(script);
  auto object = NewObject(true);
  ConnectPop3(*object, server->port());

  object->Action(kPop3Noop);
  object->Action(kPop3Noop);
  EXPECT_EQ(object->Condition(kThreadsRunning), 2);
  ASSERT_TRUE(WaitIdle(*object, kWaitMs));

  for (int n : {1, 2, 3}) object->Action(kPop3Retrieve, {n});
  // All three workers count as running from the start, although they share one session and have to
  // take turns on it.
  EXPECT_EQ(object->Condition(kThreadsRunning), 3);
  EXPECT_EQ(object->Condition(kMailReceived, {1}), 0);
  // Starts at the count just checked, so polling can only raise it. Ending at 3 shows that no
  // further worker appeared while the three ran down.
  int highest = 3;
  ASSERT_TRUE(PollUntil(
      [&] {
        int busy = object->Condition(kThreadsRunning);
        highest = std::max(highest, busy);
        return busy == 0;
      },
      kWaitMs));
  EXPECT_EQ(highest, 3);
  const char* const kSubjects[] = {"one", "two", "three"};
  for (int n : {1, 2, 3}) {
    EXPECT_EQ(object->Condition(kMailReceived, {n}), 1) << n;
    EXPECT_EQ(object->Condition(kMailHasPlain, {n}), 1) << n;
    EXPECT_EQ(object->Condition(kMailHasHtml, {n}), 0) << n;
    EXPECT_EQ(Text(*object, kPopSubject, {n}), kSubjects[n - 1]);
  }
  EXPECT_EQ(Text(*object, kPopPlainBody, {2}), "Body line");  // the last line end ends the reply
  // Invalid numbers start nothing.
  for (int bad : {0, -1, 4, INT32_MAX}) object->Action(kPop3Retrieve, {bad});
  // The list holds three mails, so 0 and 4 lie just outside its two ends; -1 and INT32_MAX would
  // expose index arithmetic that wraps.
  EXPECT_EQ(object->Condition(kThreadsRunning), 0);
}

// The threads of this process (Linux); -1 where it cannot be told.
int ProcessThreads() {
#if defined(__linux__)
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  int threads = -1;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "Threads: %d", &threads) == 1) break;
  }
  std::fclose(status);
  return threads;
#else
  return -1;
#endif
}

// Actions issued at once, even before the connect has finished, run one
// after another in the order issued, on the POP3 worker.
TEST(Pop3WorkerTest, ActionsIssuedBeforeTheConnectEndsWaitTheirTurn) {
  Pop3Script script;
  script.messages = {SmallMessage("one"), SmallMessage("two"), SmallMessage("three")};
  auto server = StartPop3(script);
  auto object = NewObject(true);
  object->Action(kPop3Connect, {"127.0.0.1", "user", "secret", server->port()});
  for (int n : {3, 1, 2}) object->Action(kPop3Retrieve, {n});
  object->Action(kPop3Delete, {2});
  object->Action(kPop3Noop);
  EXPECT_EQ(object->Condition(kThreadsRunning), 6);
  ASSERT_TRUE(WaitIdle(*object, kWaitMs));
  for (int n : {1, 2, 3}) EXPECT_EQ(object->Condition(kMailReceived, {n}), 1) << n;
  EXPECT_EQ(Text(*object, kPopSubject, {3}), "three");
  std::vector<std::string> seen;
  for (const std::string& line : script.commands->Lines()) {
    if (line.rfind("RETR", 0) == 0 || line.rfind("DELE", 0) == 0 || line.rfind("NOOP", 0) == 0)
      seen.push_back(line);
  }
  // The connect's own NOOP comes first.
  const std::vector<std::string> expected = {"NOOP", "RETR 3", "RETR 1", "RETR 2", "DELE 2",
                                             "NOOP"};
  EXPECT_EQ(seen, expected);
}

// However many actions one frame issues, an object runs at most one worker
// per session; the busy count is the number still queued or running.
TEST(Pop3WorkerTest, ThousandsOfActionsInOneFrameUseOneWorker) {
  Pop3Script script;
  script.messages = {SmallMessage("one")};
  auto server = StartPop3(script);
  auto object = NewObject(true);
  ConnectPop3(*object, server->port());
  const int before = ProcessThreads();
  constexpr int kActions = 10000;
  int highest = 0;
  for (int i = 0; i < kActions; ++i) {
    object->Action(kPop3Noop);
    if (i % 500 == 0) highest = std::max(highest, ProcessThreads());
  }
  EXPECT_GT(object->Condition(kThreadsRunning), 0);
  ASSERT_TRUE(PollUntil(
      [&] {
        highest = std::max(highest, ProcessThreads());
        return object->Condition(kThreadsRunning) == 0;
      },
      kWaitMs * 4));
  if (before >= 0) {
    EXPECT_LE(highest - before, 1) << "threads before " << before;
  }
  size_t noops = 0;
  for (const std::string& line : script.commands->Lines()) noops += line == "NOOP";
  EXPECT_EQ(noops, static_cast<size_t>(kActions) + 1);
}

// Abort drops the receiving actions that have not begun.
TEST(Pop3WorkerTest, AbortEmptiesTheQueue) {
  Pop3Script script;
  script.messages = {SmallMessage("one"), SmallMessage("two"), SmallMessage("three")};
  script.retrieveDelayMs = 300;
  auto server = StartPop3(script);
  auto object = NewObject(true);
  ConnectPop3(*object, server->port());
  for (int n : {1, 2, 3}) object->Action(kPop3Retrieve, {n});
  object->Action(kAbortReceiving);
  ASSERT_TRUE(WaitIdle(*object, kWaitMs));
  int received = 0;
  for (int n : {1, 2, 3}) received += object->Condition(kMailReceived, {n});
  EXPECT_LE(received, 1);
  EXPECT_EQ(object->Condition(kMailReceived, {3}), 0);
}

TEST(Pop3WorkerTest, AnyNonzeroSettingsByteRunsConnectOnAWorker) {
  Pop3Script script;
  script.noopDelayMs = 1000;  // the connect's NOOP keeps the worker busy
  auto server = StartPop3(script);
  std::vector<uint8_t> settings = host::EmailSettings(false);
  settings.resize(30);
  // The value is 2 and not 1 on purpose: code that compared this byte with 1 would connect on the
  // host's thread, and the running count below would be 0.
  settings[28] = 2;
  auto object = EmailPlugin().CreateObject(settings);
  object->Action(kSetDebug, {0});
  object->Action(kPop3Connect, {"127.0.0.1", "user", "secret", server->port()});
  EXPECT_EQ(object->Condition(kThreadsRunning), 1);
  ASSERT_TRUE(WaitIdle(*object, kWaitMs));
  EXPECT_EQ(object->Condition(kPop3Connected), 1);
}

TEST(Pop3RoutineTest, FreedAndRefusedEntriesReadAsNotRetrieved) {
  Pop3Script script;
  script.messages = {SmallMessage("kept"), SmallMessage("refused")};
  // The number of the message whose RETR is refused, counted from 1: the first mail can be
  // retrieved, the second cannot.
  script.refuseRetrieve = 2;
  auto server = StartPop3(script);
  auto object = NewObject(false);
  ConnectPop3(*object, server->port());
  EXPECT_EQ(Number(*object, kPopNMails), 2);
  EXPECT_EQ(Number(*object, kPopMsgSize, {1}), static_cast<int>(script.messages[0].size()));
  EXPECT_EQ(Text(*object, kPopMsgId, {2}), "uid2");
  EXPECT_EQ(Text(*object, kPopSubject, {1}), "");  // not retrieved yet
  // Unlike kPopSubject, which reads the retrieved mail, this expression asks the server, so it has
  // an answer before any retrieve.
  EXPECT_EQ(Text(*object, kPopSubjectSvr, {1}), "kept");

  object->Action(kPop3Retrieve, {1});
  object->Action(kPop3Retrieve, {2});
  EXPECT_EQ(object->Condition(kMailReceived, {1}), 1);
  EXPECT_EQ(object->Condition(kMailReceived, {2}), 0);
  EXPECT_FALSE(Text(*object, kPopResponseNo, {0}).empty());  // the -ERR reply
  // A whole reply with an unexpected code leaves the connection standing.
  EXPECT_EQ(object->Condition(kPop3Connected), 1);

  object->Action(kFreeMail, {1});
  EXPECT_EQ(object->Condition(kMailReceived, {1}), 0);
  EXPECT_EQ(object->Condition(kMailHasPlain, {1}), 0);
  EXPECT_EQ(Text(*object, kPopSubject, {1}), "");
  std::string path = ::testing::TempDir() + "freed.eml";
  // Clears a file left by an earlier run, so that its absence after the save proves that saving a
  // freed entry writes nothing.
  std::remove(path.c_str());
  object->Action(kSaveMail, {1, path});
  EXPECT_FALSE(FileExists(path));
  // Freeing drops the stored mail but keeps its entry in the list, so the same number can be
  // retrieved again.
  object->Action(kPop3Retrieve, {1});
  object->Action(kSaveMail, {1, path});
  // Stored as received: without the line end that begins the terminator.
  EXPECT_EQ(ReadFile(path), script.messages[0].substr(0, script.messages[0].size() - 2));
  object->Action(kFreeAllMails);
  EXPECT_EQ(object->Condition(kMailReceived, {1}), 0);
  EXPECT_EQ(Text(*object, kPopSubjectSvr, {1}), "kept");  // fetched anew after the free
}

TEST(Pop3RoutineTest, ReconnectRebuildsTheList) {
  Pop3Script three;
  three.messages = {SmallMessage("a"), SmallMessage("b"), SmallMessage("c")};
  Pop3Script one;
  one.messages = {SmallMessage("only")};
  auto first = StartPop3(three);
  // Both servers run side by side because the second connect is made while the first session still
  // stands.
  auto second = StartPop3(one);
  auto object = NewObject(false);
  ConnectPop3(*object, first->port());
  object->Action(kPop3Retrieve, {3});
  EXPECT_EQ(object->Condition(kMailReceived, {3}), 1);
  ConnectPop3(*object, second->port());  // QUITs the first connection
  EXPECT_EQ(three.commands->Starting("QUIT").size(), 1u);
  EXPECT_TRUE(three.commands->Starting("RSET").empty());
  EXPECT_EQ(object->Condition(kMailReceived, {3}), 0);
  // Entry 2 existed in the old list of three but not in the new list of one. The result must be
  // empty without asking the server, which the missing TOP command confirms.
  EXPECT_EQ(Text(*object, kPopSubjectSvr, {2}), "");  // beyond the new list
  EXPECT_TRUE(one.commands->Starting("TOP").empty());
  // Entry 1 now has to come from the second server: "only", where the old list had "a".
  object->Action(kPop3Retrieve, {1});
  EXPECT_EQ(Text(*object, kPopSubject, {1}), "only");
}

TEST(Pop3RoutineTest, DisconnectWithdrawsDeletionsAndReconnectKeepsThem) {
  Pop3Script script;
  script.messages = {SmallMessage("a"), SmallMessage("b")};
  // Allows three connections, one after the other: one ended by the disconnect, one replaced by
  // the reconnect, and the last still standing when the commands are read.
  auto server = StartPop3(script, 3);
  auto object = NewObject(false);
  ConnectPop3(*object, server->port());
  object->Action(kPop3Delete, {2});
  // In POP3, QUIT carries out the deletions marked in the session and RSET unmarks them. A
  // disconnect therefore sends RSET first, while the reconnect further down sends QUIT alone and
  // lets the deletion stand.
  object->Action(kPop3Disconnect);
  EXPECT_EQ(object->Condition(kPop3Connected), 0);
  ConnectPop3(*object, server->port());
  object->Action(kPop3Delete, {2});
  ConnectPop3(*object, server->port());
  std::vector<std::string> lines;
  for (const std::string& line : script.commands->Lines()) {
    // Keeps just the commands that decide the fate of a deletion; the login and listing commands
    // in between would only blur the order.
    if (line.rfind("DELE", 0) == 0 || line == "RSET" || line == "QUIT") lines.push_back(line);
  }
  // The first session gives DELE 2, RSET, QUIT and the second DELE 2, QUIT. The third has not
  // ended yet, so it adds nothing.
  EXPECT_EQ(lines, (std::vector<std::string>{"DELE 2", "RSET", "QUIT", "DELE 2", "QUIT"}));
}

TEST(Pop3WorkerTest, ServerThatGoesAwayMidRetrieve) {
  for (bool threads : {false, true}) {
    Pop3Script script;
    script.messages = {SmallMessage("lost", std::string(20000, 'x') + "\r\n")};
    // The connection drops inside the reply, after the status line promised a message. A part of a
    // mail must not be kept as a received one, on either kind of thread.
    script.dropInRetrieve = true;
    auto server = StartPop3(script);
    auto object = NewObject(threads);
    ConnectPop3(*object, server->port());
    object->Action(kPop3Retrieve, {1});
    ASSERT_TRUE(WaitIdle(*object, kWaitMs));
    EXPECT_EQ(object->Condition(kMailReceived, {1}), 0) << threads;
    EXPECT_EQ(Text(*object, kPopSubject, {1}), "");
  }
}

// One 20 KB message whose RETR reply stops half way and never goes on.
Pop3Script StallingRetrieveScript() {
  Pop3Script script;
  script.messages = {SmallMessage("stalled", std::string(20000, 'x') + "\r\n")};
  script.stallInRetrieve = true;
  return script;
}

TEST(Pop3WorkerTest, AbortEndsAStalledRetrieve) {
  Pop3Script script = StallingRetrieveScript();
  auto server = StartPop3(script);
  auto object = NewObject(true);
  // Twice as long as kWaitMs, so when the worker ends within the wait below, the abort ended it
  // and not the time-out.
  object->Action(kPop3SetTimeout, {60000});
  ConnectPop3(*object, server->port());
  object->Action(kPop3Retrieve, {1});
  // Waits for the first bytes so that the abort meets a read in progress and not a worker that has
  // yet to begin.
  ASSERT_TRUE(PollUntil([&] { return Number(*object, kPopBytesReceived) > 0; }, kWaitMs));
  // The expected count is the message's size and is already known while the reply is incomplete.
  EXPECT_EQ(Number(*object, kPopBytesExpected), static_cast<int>(script.messages[0].size()));
  EXPECT_EQ(object->Condition(kThreadsRunning), 1);
  object->Action(kAbortReceiving);
  ASSERT_TRUE(WaitIdle(*object, kWaitMs));
  EXPECT_EQ(object->Condition(kMailReceived, {1}), 0);
  object->Action(kPop3SetTimeout, {500});  // the stalled server never answers QUIT
}

TEST(Pop3WorkerTest, DestroyWhileARetrieveStalls) {
  Pop3Script script = StallingRetrieveScript();
  auto server = StartPop3(script);
  auto object = NewObject(true);
  object->Action(kPop3SetTimeout, {60000});
  ConnectPop3(*object, server->port());
  object->Action(kPop3Retrieve, {1});
  object->Action(kPop3Retrieve, {1});  // a second worker waits for the session
  // Bytes have arrived, so the first worker is inside its read while the second is queued: the
  // destruction has to release a blocked reader and a waiting worker.
  ASSERT_TRUE(PollUntil([&] { return Number(*object, kPopBytesReceived) > 0; }, kWaitMs));
  object->Action(kPop3SetTimeout, {500});  // for the QUIT of the destruction
  object.reset();                          // aborts both, waits, releases
  // There is nothing left to compare: the test passes by getting here, since a missed abort would
  // keep the destruction waiting on the stalled read.
  SUCCEED();
}

TEST(SmtpWorkerTest, BackgroundSendSetsTheFlagWhenAccepted) {
  SmtpScript script;
  // The server answers the message only once the test opens the gate, so
  // the flag is seen before the worker can have set it.
  script.gate = std::make_shared<std::atomic<bool>>(false);
  auto server = StartSmtp(script);
  auto object = NewObject(true);
  ConnectSmtp(*object, server->port());
  Compose(*object);
  object->Action(kSendMessage);
  EXPECT_EQ(object->Condition(kMessageSent), 0);
  EXPECT_EQ(object->Condition(kThreadsRunning), 1);
  // Composing after the send cannot change what the worker renders.
  object->Action(kSetSubject, {"Changed later"});
  object->Action(kSetTo, {"late@example.org"});
  EXPECT_EQ(object->Condition(kMessageSent), 0);
  script.gate->store(true);
  ASSERT_TRUE(WaitIdle(*object, kWaitMs));
  EXPECT_EQ(object->Condition(kMessageSent), 1);
  EXPECT_EQ(Number(*object, kSmtpLastResponseCode), 250);
  EXPECT_EQ(script.commands->Starting("RCPT"),
            (std::vector<std::string>{"RCPT TO:<ann@example.org>", "RCPT TO:<cc@example.org>",
                                      "RCPT TO:<hidden@example.org>"}));
  std::vector<std::string> contents = script.contents->Lines();
  ASSERT_EQ(contents.size(), 1u);
  EXPECT_NE(contents[0].find("Subject: Worker test\r\n"), std::string::npos);
  EXPECT_EQ(contents[0].find("hidden@example.org"), std::string::npos);
  EXPECT_EQ(contents[0].find("Changed later"), std::string::npos);
  EXPECT_GT(Number(*object, kSmtpBytesTotal), 0);
  EXPECT_EQ(Number(*object, kSmtpBytesSent), Number(*object, kSmtpBytesTotal));
}

// Starts a background send of a 16 MB attachment, far more than the socket
// buffers hold, to a server whose script holds a closed gate; returns once
// the first bytes are out, so the worker is still sending.
void StartStalledSend(host::Object& object, uint16_t port, const std::string& fileName) {
  std::string path = ::testing::TempDir() + fileName;
  // 16 << 20 is 16,777,216 bytes.
  WriteFile(path, std::string(16 << 20, '\x5a'));
  object.Action(kSmtpSetTimeout, {1000});
  ConnectSmtp(object, port);
  Compose(object, path);
  object.Action(kSendMessage);
  // As this ASSERT would leave only the helper, the tests call it through ASSERT_NO_FATAL_FAILURE
  // and stop if the send never got going.
  ASSERT_TRUE(PollUntil([&] { return Number(object, kSmtpBytesSent) > 0; }, kWaitMs));
}

TEST(SmtpWorkerTest, AbortStopsABackgroundSendBeforeTheNextChunk) {
  SmtpScript script;
  // A closed gate holds the server back from reading on. It is set before the server starts, and
  // the test keeps its own reference to open it later.
  script.gate = std::make_shared<std::atomic<bool>>(false);
  auto server = StartSmtp(script);
  auto object = NewObject(true);
  ASSERT_NO_FATAL_FAILURE(StartStalledSend(*object, server->port(), "big.bin"));
  object->Action(kAbortSending);
  // The gate opens only after the abort. The other way round, the server could take the rest of
  // the message before the worker saw the request.
  script.gate->store(true);
  ASSERT_TRUE(WaitIdle(*object, kWaitMs));
  EXPECT_EQ(object->Condition(kMessageSent), 0);
  EXPECT_LT(Number(*object, kSmtpBytesSent), Number(*object, kSmtpBytesTotal));
  // No content was recorded because the end marker was never sent: the server must not take the
  // part it received for a finished message.
  EXPECT_TRUE(script.contents->Lines().empty());
}

// The destruction does not wait on a server stuck inside DATA, even with
// the worker blocked in a send the server does not read: the socket is shut
// down, and no QUIT goes out after the content.
TEST(SmtpWorkerTest, DestroyDuringABackgroundSendSaysNoGoodbye) {
  SmtpScript script;
  script.gate = std::make_shared<std::atomic<bool>>(false);
  auto server = StartSmtp(script);
  auto object = NewObject(true);
  ASSERT_NO_FATAL_FAILURE(StartStalledSend(*object, server->port(), "destroyed.bin"));
  // Far above kDestroyBoundMs, so a destruction that waited for the blocked send to time out would
  // miss the bound.
  object->Action(kSmtpSetTimeout, {60000});
  // No byte count equals -1, so the loop takes at least two readings, 100 ms apart. Two equal ones
  // mean that the socket buffers are full and the worker is blocked in its send.
  int32_t sent = -1;
  ASSERT_TRUE(PollUntil(
      [&] {
        int32_t now = Number(*object, kSmtpBytesSent);
        bool stuck = now == sent;
        sent = now;
        platform::SleepMs(100);
        return stuck;
      },
      kWaitMs));
  const uint32_t start = platform::TickCount();
  object.reset();
  // The unsigned difference stays right even if the tick counter wraps between the two readings.
  EXPECT_LE(platform::TickCount() - start, kDestroyBoundMs);
  // The server is still held at the gate, so it has to be opened before the server can finish. The
  // commands are read after the server is gone, when no late QUIT can be added.
  script.gate->store(true);
  server.reset();
  EXPECT_TRUE(script.commands->Starting("QUIT").empty());
}

// Nor on a greeting that never comes: the connect's read is cancelled.
TEST(SmtpWorkerTest, DestroyWhileAConnectWaitsForTheGreeting) {
  // This peer accepts one connection and reads what comes but sends nothing, so the client stays
  // in its wait for the greeting.
  test_support::LoopbackServer server([](test_support::Peer& peer) { peer.Drain(); }, 1, 0);
  auto object = NewObject(true);
  object->Action(kSmtpConnect, {"127.0.0.1", 0, "", "", server.port(), ""});  // 60 s time-out
  // The destruction must meet a connection that is already made, not one still being opened.
  ASSERT_TRUE(PollUntil([&] { return server.accepted() == 1; }, kWaitMs));
  const uint32_t start = platform::TickCount();
  object.reset();
  EXPECT_LE(platform::TickCount() - start, kDestroyBoundMs);
  server.Join();
  // The client speaks only after a greeting, so an empty transcript shows that the cancelled
  // connect did not send a QUIT either.
  EXPECT_EQ(server.Transcript(), "");
}

TEST(SmtpWorkerTest, ServerThatGoesAwayMidSend) {
  for (bool threads : {false, true}) {
    SmtpScript script;
    script.dropInData = true;
    auto server = StartSmtp(script);
    auto object = NewObject(threads);
    // Limits how long the send can wait for a reply that will not come, and stays well below
    // kWaitMs.
    object->Action(kSmtpSetTimeout, {2000});
    ConnectSmtp(*object, server->port());
    Compose(*object);
    object->Action(kSendMessage);
    ASSERT_TRUE(WaitIdle(*object, kWaitMs));
    // The flag stands for the server's acceptance of the message, and the connection went before
    // that reply.
    EXPECT_EQ(object->Condition(kMessageSent), 0) << threads;
  }
}

TEST(SmtpWorkerTest, ConnectOverAStandingConnection) {
  // With workers the old connection is left with QUIT, then a new one made.
  SmtpScript threaded;
  auto server = StartSmtp(threaded, 2);
  auto object = NewObject(true);
  ConnectSmtp(*object, server->port());
  ConnectSmtp(*object, server->port());
  EXPECT_EQ(server->accepted(), 2);
  // One QUIT, from the connection that was replaced; the second one still stands.
  EXPECT_EQ(threaded.commands->Starting("QUIT").size(), 1u);

  // On the host's thread the standing connection refuses the connect.
  SmtpScript direct;
  auto server2 = StartSmtp(direct, 2);
  auto foreground = NewObject(false);
  ConnectSmtp(*foreground, server2->port());
  ConnectSmtp(*foreground, server2->port());
  // The server would have taken two connections, so a count of 1 shows that the object itself
  // declined the second connect.
  EXPECT_EQ(server2->accepted(), 1);
  foreground->Action(kSmtpDisconnect);
  EXPECT_EQ(foreground->Condition(kSmtpConnected), 0);
  EXPECT_EQ(direct.commands->Starting("QUIT").size(), 1u);
}

TEST(SmtpWorkerTest, DestroyWhileASendIsSlow) {
  SmtpScript script;
  script.gate = std::make_shared<std::atomic<bool>>(false);
  auto server = StartSmtp(script);
  auto object = NewObject(true);
  ASSERT_NO_FATAL_FAILURE(StartStalledSend(*object, server->port(), "big2.bin"));
  // The server reads on only a while after the destruction began (long
  // enough for a destruction under Valgrind to have cut the connection).
  std::thread opener([&] {
    platform::SleepMs(1500);
    script.gate->store(true);
  });
  object.reset();
  opener.join();
  EXPECT_TRUE(script.contents->Lines().empty());
}

TEST(SmtpWorkerTest, ConnectReturnsAtOnceWhileTheServerIsSlowToGreet) {
  SmtpScript script;
  // A second of silence makes the state in between visible: one worker running and no connection
  // reported yet.
  script.greetingDelayMs = 1000;
  auto server = StartSmtp(script);
  auto object = NewObject(true);
  object->Action(kSmtpConnect, {"127.0.0.1", 0, "", "", server->port(), ""});
  EXPECT_EQ(object->Condition(kThreadsRunning), 1);
  EXPECT_EQ(object->Condition(kSmtpConnected), 0);
  ASSERT_TRUE(WaitIdle(*object, kWaitMs));
  EXPECT_EQ(object->Condition(kSmtpConnected), 1);
}

TEST(EmailObjectTest, DestroyQuitsBothStandingConnections) {
  SmtpScript smtp;
  Pop3Script pop3;
  pop3.messages = {SmallMessage("a")};
  auto smtpServer = StartSmtp(smtp);
  auto pop3Server = StartPop3(pop3);
  auto object = NewObject(false);
  ConnectSmtp(*object, smtpServer->port());
  ConnectPop3(*object, pop3Server->port());
  object.reset();
  EXPECT_EQ(smtp.commands->Starting("QUIT").size(), 1u);
  EXPECT_EQ(pop3.commands->Starting("QUIT").size(), 1u);
  // The destruction leaves POP3 as a reconnect does, with QUIT alone; RSET belongs to the explicit
  // disconnect.
  EXPECT_TRUE(pop3.commands->Starting("RSET").empty());
}

}  // namespace
}  // namespace email_test
