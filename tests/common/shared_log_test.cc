// Both plug-ins loaded at once, through our host: each writes its failures
// to the default log file, and a path set through the e-mail plug-in moves
// only the e-mail plug-in's texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "host/host.h"
#include "platform/platform.h"
#include "tests/support/files.h"
#include "tests/wordsift/wordsift_settings.h"

namespace {

using test_support::ReadFile;

constexpr int kSetDebugFile = 32;  // email
constexpr int kSmtpConnect = 8;    // email
constexpr int kStrCompare = 3;     // wordsift expression
constexpr uint32_t kFaultWordCheck = 5;

const char kDefaultLog[] = "c:\\MailDgb.txt";  // Linux: in the working folder
const char kSmtpText[] = "Could not connect to the SMTP server";
const char kWordsiftText[] = "An unexpected error (std::bad_alloc) stopped expression 3";

int ClosedPort() {
  uint16_t port = 0;
  platform::SocketHandle s = platform::SocketListenLoopback(&port);
  platform::SocketClose(s);
  return port;
}

TEST(SharedLog, BothPluginsWriteTheDefaultFileAndEachKeepsItsOwnPath) {
  host::Plugin email(host::PluginPath("email"));
  host::Plugin wordsift(host::PluginPath("wordsift"));
  auto mail = email.CreateObject(host::EmailSettings(false));
  auto words = wordsift.CreateObject(wordsift_test::SettingsBuilder().bytes());
  auto smtpFails = [&] { mail->Action(kSmtpConnect, {"127.0.0.1", 0, "", "", ClosedPort(), ""}); };
  auto wordsiftFails = [&] {
    wordsift.FaultSwitch(kFaultWordCheck, 0, 1000000, 0);
    words->Expression(kStrCompare, {"hello", "hello"});
    EXPECT_GT(wordsift.FaultSwitch(0, 0, 0, 0), 0u);
  };

  // The wordsift plug-in has no path of its own to set: its texts always
  // go to the default file.
  struct Step {
    const char* name;
    const char* emailPath;  // null: leave it
    bool smtpInDefault;     // else in the other file
  };
  const std::string other = "shared_log_other.txt";
  const Step steps[] = {
      {"default path", nullptr, true},
      {"e-mail moved", other.c_str(), false},
      {"e-mail back", kDefaultLog, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    std::remove(kDefaultLog);
    std::remove(other.c_str());
    if (step.emailPath != nullptr) mail->Action(kSetDebugFile, {step.emailPath});
    smtpFails();
    wordsiftFails();
    const std::string inDefault = ReadFile(kDefaultLog), inOther = ReadFile(other);
    EXPECT_EQ(step.smtpInDefault, inDefault.find(kSmtpText) != std::string::npos) << inDefault;
    EXPECT_EQ(!step.smtpInDefault, inOther.find(kSmtpText) != std::string::npos) << inOther;
    EXPECT_NE(std::string::npos, inDefault.find(kWordsiftText)) << inDefault;
    EXPECT_EQ(std::string::npos, inOther.find(kWordsiftText)) << inOther;
  }
  std::remove(kDefaultLog);
  std::remove(other.c_str());
}

}  // namespace
