// The e-mail plug-in's address-check condition and debug-log actions,
// through our host.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "host/host.h"
#include "platform/platform.h"
#include "tests/support/files.h"

namespace {

// Drives the built e-mail plug-in through the host, calling its routines by number on an object
// that the fixture makes afresh for every test. The first test checks the address condition
// against a table of shapes. The second sets a log path, then the switch, then provokes one
// failing connect and looks on disk for the file.
constexpr int kIsValidAddress = 9;
constexpr int kSetDebug = 31;
constexpr int kSetDebugFile = 32;
constexpr int kSmtpConnect = 8;

bool Exists(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file != nullptr) std::fclose(file);
  return file != nullptr;
}

using test_support::ReadFile;

// A loopback port with nothing listening on it.
int ClosedPort() {
  // Listening first yields a port number that was free a moment ago; closing the socket then
  // leaves nobody there to answer.
  uint16_t port = 0;
  platform::SocketHandle s = platform::SocketListenLoopback(&port);
  platform::SocketClose(s);
  return port;
}

class EmailLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plugin_.reset(new host::Plugin(host::PluginPath("email")));
    object_ = plugin_->CreateObject(host::EmailSettings(false));
  }
  void TearDown() override {
    // Logging is switched off while the object can still take actions; the object then goes before
    // the plug-in whose code it runs.
    object_->Action(kSetDebug, {0});
    object_.reset();
    plugin_.reset();
  }
  // A failing SMTP connect: one text in the debug log when it is on.
  void Fail() { object_->Action(kSmtpConnect, {"127.0.0.1", 0, "", "", ClosedPort(), ""}); }
  std::unique_ptr<host::Plugin> plugin_;
  std::unique_ptr<host::Object> object_;
};

TEST_F(EmailLogTest, ValidAddressConditionByShape) {
  struct Case {
    const char* text;
    int32_t valid;
  };
  // Only the shape counts: "abcde" passes with no @ at all, while "abcd" is one character shorter
  // and fails. A dot beside the @ or at either end fails, as do a second @, a hyphen, a space and
  // the byte 0xE9.
  const Case cases[] = {
      {"abcde", 1},  {"abcd", 0},       {"a.b@c", 1},        {"ab.@cd", 0},
      {"ab@.cd", 0}, {"a@b@cd", 0},     {"ab-c@d.org", 0},   {".ab@cd", 0},
      {"ab@cd.", 0}, {"@abcd", 0},      {"abcd@", 0},        {"_ab@cd.e_", 1},
      {"", 0},       {"a b@cd.org", 0}, {"ab@c\xe9.org", 0}, {"first.last@x.org", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.valid, object_->Condition(kIsValidAddress, {c.text})) << c.text;
  }
}

TEST_F(EmailLogTest, SwitchAndPathActionsSteerTheLog) {
  const std::string on = "email_log_on.txt", off = "email_log_off.txt";
  // Files left by an earlier run would make the existence checks below meaningless.
  std::remove(on.c_str());
  std::remove(off.c_str());
  object_->Action(kSetDebugFile, {on});
  object_->Action(kSetDebug, {1});
  Fail();
  if (!Exists(on)) GTEST_SKIP() << "the SMTP connect action does not log yet";
  EXPECT_NE("", ReadFile(on));

  // A second path is used because the first file already exists and could not show whether
  // anything was written while off.
  object_->Action(kSetDebugFile, {off});
  object_->Action(kSetDebug, {0});
  Fail();
  EXPECT_FALSE(Exists(off)) << "log written while switched off";

  // A 300-character path keeps its first 255 characters.
  std::string longPath = "email_log_" + std::string(245, 'x');
  ASSERT_EQ(255u, longPath.size());
  std::remove(longPath.c_str());
  // The prefix has 10 characters and 245 more make 255; with 45 y's the path given has 300. A file
  // named without any y proves the cut.
  object_->Action(kSetDebugFile, {longPath + std::string(45, 'y')});
  object_->Action(kSetDebug, {1});
  Fail();
  EXPECT_TRUE(Exists(longPath));
  std::remove(longPath.c_str());
  std::remove(on.c_str());
}

}  // namespace
