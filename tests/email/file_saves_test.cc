// Files the email plug-in writes whole (saved messages, saved mails, saved
// attachments) through the routines: the old file stands until the new one
// is complete, so a save onto one of its own attachments reads the old
// bytes and a save that fails leaves what was there; and a path that cannot
// be read as a file never replaces the disk mail.
#include <filesystem>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/email/email_routines.h"
#include "tests/email/fake_mail_servers.h"

namespace email_test {
namespace {

namespace fs = std::filesystem;

class FileSavesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ::testing::TempDir() + "file-saves/";
    fs::remove_all(dir_);
    fs::create_directories(dir_ + "taken.dir");
    object_ = NewObject(false);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // A multipart message with one attachment, `path`.
  void Compose(const std::string& attachment) {
    object_->Action(kCreateMessage, {1, 0, ""});
    object_->Action(kSetFrom, {"me@example.org"});
    object_->Action(kSetTo, {"ann@example.org"});
    object_->Action(kSetSubject, {"Saves"});
    object_->Action(kAddBodyText, {"text"});
    object_->Action(kAddAttachments, {attachment});
  }
  std::string dir_;
  std::unique_ptr<host::Object> object_;
};

TEST_F(FileSavesTest, AMessageSavedOntoItsOwnAttachmentCarriesTheOldBytes) {
  const std::string attachment = dir_ + "self.eml";
  const std::string original(5000, 'q');
  WriteFile(attachment, original);
  Compose(attachment);
  object_->Action(kSaveMessage, {attachment});
  object_->Action(kLoadDiskMail, {attachment});
  ASSERT_EQ(Number(*object_, kDskNAttachments), 1);
  EXPECT_EQ(Text(*object_, kDskSubject), "Saves");
  object_->Action(kSaveDiskAttachment, {1, dir_ + "out.bin"});
  EXPECT_EQ(ReadFile(dir_ + "out.bin"), original);
  EXPECT_EQ(Listing(dir_), (std::vector<std::string>{"out.bin", "self.eml", "taken.dir"}));
}

// Each whole-file save: a longer old file is replaced without a trace of
// its old bytes, and a target that cannot be replaced (a folder) stays as
// it was, with no temporary file left beside it, unless an attachment is
// saved into it.
TEST_F(FileSavesTest, SavesReplaceWholeOrLeaveWhatStood) {
  WriteFile(dir_ + "part.bin", "attached");
  Compose(dir_ + "part.bin");
  object_->Action(kSaveMessage, {dir_ + "message.eml"});
  const std::string rendered = ReadFile(dir_ + "message.eml");
  object_->Action(kLoadDiskMail, {dir_ + "message.eml"});
  struct Case {
    const char* what;
    std::function<void(const std::string&)> save;
    std::string expected;
    std::vector<std::string> intoFolder;
  };
  const std::vector<Case> cases = {
      {"message", [&](const std::string& p) { object_->Action(kSaveMessage, {p}); },
       rendered.substr(0, rendered.find("Date: ")), {}},
      {"disk attachment", [&](const std::string& p) { object_->Action(kSaveDiskAttachment, {1, p}); },
       "attached", {"part.bin"}},
  };
  for (const Case& c : cases) {
    const std::string target = dir_ + "target";
    WriteFile(target, std::string(100000, 'x'));
    c.save(target);
    std::string saved = ReadFile(target);
    EXPECT_EQ(saved.substr(0, c.expected.size()), c.expected) << c.what;
    EXPECT_EQ(saved.find('x' + std::string(20, 'x')), std::string::npos) << c.what;
    std::remove(target.c_str());

    // A message cannot replace a folder; an attachment goes into it under
    // its own name.
    c.save(dir_ + "taken.dir");
    EXPECT_TRUE(fs::is_directory(dir_ + "taken.dir")) << c.what;
    EXPECT_EQ(Listing(dir_ + "taken.dir"), c.intoFolder) << c.what;
    for (const std::string& name : c.intoFolder) fs::remove(dir_ + "taken.dir/" + name);
    EXPECT_EQ(Listing(dir_),
              (std::vector<std::string>{"message.eml", "part.bin", "taken.dir"}))
        << c.what;
  }
}

TEST_F(FileSavesTest, ASavedMailReplacesWholeOrLeavesWhatStood) {
  Pop3Script script;
  script.messages = {SmallMessage("saved")};
  auto server = StartPop3(script);
  object_->Action(kPop3Connect, {"127.0.0.1", "user", "secret", server->port()});
  ASSERT_EQ(object_->Condition(kPop3Connected), 1);
  object_->Action(kPop3Retrieve, {1});
  ASSERT_EQ(object_->Condition(kMailReceived, {1}), 1);
  const std::string target = dir_ + "mail.eml";
  WriteFile(target, std::string(100000, 'x'));
  object_->Action(kSaveMail, {1, target});
  EXPECT_EQ(ReadFile(target), script.messages[0].substr(0, script.messages[0].size() - 2));
  object_->Action(kSaveMail, {1, dir_ + "taken.dir"});
  EXPECT_TRUE(fs::is_directory(dir_ + "taken.dir"));
  EXPECT_EQ(Listing(dir_), (std::vector<std::string>{"mail.eml", "taken.dir"}));
  object_.reset();  // leaves the server before the server goes
}

// A saved mail that cannot be written says why, naming the path: a folder
// that does not exist (last error 3), a target that is a folder (5).
TEST_F(FileSavesTest, AMailThatCannotBeSavedIsLogged) {
  Pop3Script script;
  script.messages = {SmallMessage("logged")};
  auto server = StartPop3(script);
  const std::string log = dir_ + "debug.log";
  object_ = NewObject(false, log);
  object_->Action(kPop3Connect, {"127.0.0.1", "user", "secret", server->port()});
  object_->Action(kPop3Retrieve, {1});
  ASSERT_EQ(object_->Condition(kMailReceived, {1}), 1);
  const std::string sep(1, platform::PathSeparator());
  const struct {
    std::string path;
    std::string line;
  } cases[] = {
      {dir_ + "missing" + sep + "mail.eml",
       "Failed to create the file " + dir_ + "missing" + sep +
           "mail.eml for a mail: the folder does not exist or cannot be written (error 3)\n"},
      {dir_ + "taken.dir", "Failed to write the file " + dir_ + "taken.dir for a mail (error 5)\n"},
  };
  for (const auto& c : cases) {
    std::remove(log.c_str());
    object_->Action(kSaveMail, {1, c.path});
    const std::string text = ReadFile(log);
    EXPECT_NE(text.find(c.line), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  }
  EXPECT_EQ(Listing(dir_), (std::vector<std::string>{"debug.log", "taken.dir"}));
  object_.reset();  // leaves the server before the server goes
}

// A folder (or a missing file) is not a mail file: the disk mail stays as it
// was, also when there is none yet.
TEST_F(FileSavesTest, LoadingWhatIsNotAFileKeepsTheDiskMail) {
  WriteFile(dir_ + "good.eml", "Subject: good\r\n\r\nbody\r\n");
  struct Case {
    const char* before;  // loaded first, or nullptr
    std::string path;
    const char* subject;
  };
  const std::vector<Case> cases = {
      {nullptr, dir_ + "taken.dir", ""},
      {"good.eml", dir_ + "taken.dir", "good"},
      {"good.eml", dir_ + "taken.dir/", "good"},
      {"good.eml", dir_, "good"},
      {"good.eml", dir_ + "missing.eml", "good"},
  };
  for (const Case& c : cases) {
    object_->Action(kFreeDiskMail);
    if (c.before) object_->Action(kLoadDiskMail, {dir_ + c.before});
    object_->Action(kLoadDiskMail, {c.path});
    EXPECT_EQ(Text(*object_, kDskSubject), c.subject) << c.path;
    EXPECT_EQ(Text(*object_, kDskRawBody), c.before ? "body\r\n" : "") << c.path;
  }
}

}  // namespace
}  // namespace email_test
