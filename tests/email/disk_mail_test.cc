// The disk-mail actions in their table order (34 save attachment, 35 load,
// 36 free), the mail-list routines before any connection, and bad input
// through the routines.
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/email/email_routines.h"

namespace email_test {
namespace {

// Gives 40 rounds of the 256 byte values, 10240 bytes in all. NUL, CR, LF and bytes above 127 are
// all in it, so an attachment that is cut at a NUL or has its line ends changed on the way cannot
// compare equal.
std::string BinaryBytes() {
  std::string bytes;
  for (int round = 0; round < 40; ++round) {
    for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  }
  return bytes;
}

// Gives a test its own object with no disk mail loaded, and two attachment sources in the
// temporary folder: one binary, one text with CR LF line ends. The message goes through a real
// file, so the composer writes what the disk-mail reader then has to parse.
class DiskMailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    object_ = NewObject(false);
    dir_ = ::testing::TempDir();
    WriteFile(dir_ + "photo.bin", BinaryBytes());
    WriteFile(dir_ + "notes.txt", "line one\r\nline two\r\n");
    // The temporary folder can still hold files of an earlier run. Without this, a check that no
    // file was written could fail on a leftover, and a check of saved bytes could pass on one.
    for (const char* stale : {"early.bin", "bad.bin", "photo.out", "notes.out"}) {
      std::remove((dir_ + stale).c_str());
    }
  }
  // A multipart HTML message with two attachments, saved to `path`.
  void SaveComposed(const std::string& path) {
    object_->Action(kCreateMessage, {1, 1, ""});
    object_->Action(kSetFrom, {"me@example.org"});
    object_->Action(kSetTo, {"Ann <ann@example.org>"});
    object_->Action(kSetCc, {"cc@example.org"});
    object_->Action(kSetSubject, {Subject()});
    object_->Action(kAddBodyText, {"<p>HTML</p>"});
    // Several paths go in one text, separated by a semicolon. Their order fixes the numbers used
    // later: photo.bin is attachment 1 and notes.txt is attachment 2.
    object_->Action(kAddAttachments, {dir_ + "photo.bin;" + dir_ + "notes.txt"});
    object_->Action(kSaveMessage, {path});
  }
  // A subject in the application's code page (and so in the message's
  // charset, which is the code page's).
  static std::string Subject() { return platform::Utf8ToSystem("Disk \xC3\xA9t\xC3\xA9"); }
  std::unique_ptr<host::Object> object_;
  std::string dir_;
};

// Walks one object through the whole life of a disk mail. The order matters: the save before the
// load needs an object that has loaded nothing, the failed loads need a mail that could be lost,
// and the free comes last.
TEST_F(DiskMailTest, SaveLoadReadAndFreeInTableOrder) {
  std::string path = dir_ + "saved.eml";
  SaveComposed(path);
  ASSERT_TRUE(FileExists(path));

  // 34 before anything is loaded does nothing.
  object_->Action(kSaveDiskAttachment, {1, dir_ + "early.bin"});
  EXPECT_FALSE(FileExists(dir_ + "early.bin"));

  object_->Action(kLoadDiskMail, {path});  // 35
  EXPECT_EQ(Text(*object_, kDskSubject), Subject());
  EXPECT_EQ(Text(*object_, kDskFrom), "me@example.org");
  EXPECT_EQ(Text(*object_, kDskTo), "Ann <ann@example.org>");
  EXPECT_EQ(Text(*object_, kDskCc), "cc@example.org");
  // SaveComposed sets no reply address, so this value comes from the composer, which uses the
  // sender's.
  EXPECT_EQ(Text(*object_, kDskReplyTo), "me@example.org");
  EXPECT_FALSE(Text(*object_, kDskDate).empty());
  // Header fields are found without regard to case and counted from 0, unlike attachments, which
  // count from 1. The message has one To field, so index 1 on the next line is past the end and
  // gives the empty text.
  EXPECT_EQ(Text(*object_, kDskHeaderItem, {"to", 0}), "Ann <ann@example.org>");
  EXPECT_EQ(Text(*object_, kDskHeaderItem, {"To", 1}), "");
  EXPECT_EQ(Text(*object_, kDskMsgText), ReadFile(path));
  // Neither the header nor the raw body includes the blank line between them. Putting CR LF CR LF
  // back must restore the file byte for byte, which shows that nothing is lost or doubled at the
  // split.
  EXPECT_EQ(Text(*object_, kDskHeader) + "\r\n\r\n" + Text(*object_, kDskRawBody), ReadFile(path));
  EXPECT_EQ(object_->Condition(kDiskHasHtml), 1);
  // The composer ends each part with a line end before the next delimiter.
  EXPECT_EQ(Text(*object_, kDskHtmlBody), "<p>HTML</p>\r\n");
  EXPECT_EQ(Number(*object_, kDskNAttachments), 2);
  EXPECT_EQ(Text(*object_, kDskAttachmentName, {1}), "photo.bin");
  EXPECT_EQ(Text(*object_, kDskAttachmentName, {2}), "notes.txt");
  // With two attachments the valid numbers are 1 and 2. 0 and 3 lie just outside that range, and
  // INT_MAX would show up an index calculation that overflows.
  for (int bad : {0, 3, -1, INT_MAX}) EXPECT_EQ(Text(*object_, kDskAttachmentName, {bad}), "");

  // INT_MIN stands here because subtracting 1 from it, as a change from 1-based to 0-based would,
  // overflows. One output name serves all four numbers, so a single check afterwards covers them.
  for (int bad : {0, 3, -1, INT_MIN}) {
    object_->Action(kSaveDiskAttachment, {bad, dir_ + "bad.bin"});  // 34
  }
  EXPECT_FALSE(FileExists(dir_ + "bad.bin"));
  object_->Action(kSaveDiskAttachment, {1, dir_ + "photo.out"});
  EXPECT_EQ(ReadFile(dir_ + "photo.out"), BinaryBytes());

  // A missing file keeps the disk mail.
  object_->Action(kLoadDiskMail, {dir_ + "no-such-file.eml"});
  EXPECT_EQ(Text(*object_, kDskSubject), Subject());
  // An empty path counts as a failed load too. The count of 2 shows that the attachments survived
  // it along with the header fields.
  object_->Action(kLoadDiskMail, {""});
  EXPECT_EQ(Number(*object_, kDskNAttachments), 2);

  object_->Action(kFreeDiskMail);  // 36
  EXPECT_EQ(object_->Condition(kDiskHasHtml), 0);
  EXPECT_EQ(object_->Condition(kDiskHasPlain), 0);
  // After the free the texts must be empty and the count 0, the same answers an object gives
  // before its first load.
  for (int e :
       {kDskSubject, kDskFrom, kDskMsgText, kDskHeader, kDskRawBody, kDskHtmlBody, kDskPlainBody}) {
    EXPECT_EQ(Text(*object_, e), "") << e;
  }
  EXPECT_EQ(Number(*object_, kDskNAttachments), 0);
  object_->Action(kFreeDiskMail);  // twice is harmless
}

TEST_F(DiskMailTest, PlainTextMessageReadsBackFromDisk) {
  std::string path = dir_ + "plain.eml";
  object_->Action(kCreateMessage, {1, 0, ""});
  object_->Action(kSetFrom, {"me@example.org"});
  object_->Action(kSetTo, {"ann@example.org"});
  // The body has bare LF line ends and a line that starts with a dot. SMTP doubles such a dot
  // while sending, but a saved file is not an SMTP transfer, so the dot must come back single.
  object_->Action(kAddBodyText, {"first\n.second\nthird"});
  object_->Action(kAddAttachments, {dir_ + "notes.txt"});
  object_->Action(kSaveMessage, {path});
  object_->Action(kLoadDiskMail, {path});
  EXPECT_EQ(object_->Condition(kDiskHasPlain), 1);
  EXPECT_EQ(object_->Condition(kDiskHasHtml), 0);
  // Both LFs have become CR LF, and the last line end is the one the composer adds after the part:
  // "third" goes in and "third" with CR LF comes out.
  EXPECT_EQ(Text(*object_, kDskPlainBody), "first\r\n.second\r\nthird\r\n");
  EXPECT_EQ(Text(*object_, kDskHtmlBody), "");
  object_->Action(kSaveDiskAttachment, {1, dir_ + "notes.out"});
  // Looks for the two lines rather than comparing the whole file, so this test does not fix which
  // line ends a text attachment is saved with.
  std::string saved = ReadFile(dir_ + "notes.out");
  EXPECT_NE(saved.find("line one"), std::string::npos);
  EXPECT_NE(saved.find("line two"), std::string::npos);
}

TEST(MailListTest, NothingBeforeTheFirstConnect) {
  auto object = NewObject(false);
  std::string dir = ::testing::TempDir();
  std::remove((dir + "never.eml").c_str());
  std::remove((dir + "never.bin").c_str());
  // The mail list is empty here, so 1 and 2 are as invalid as 0, the negative numbers and the two
  // int limits. Reads must give 0 or the empty text, and actions must do nothing.
  for (int n : {0, 1, -1, 2, INT_MAX, INT_MIN}) {
    for (int c : {kMailReceived, kMailHasPlain, kMailHasHtml}) {
      EXPECT_EQ(object->Condition(c, {n}), 0) << c << " " << n;
    }
    for (int e : {kPopSubject, kPopMsgText, kPopPlainBody, kPopSubjectSvr, kPopMsgId}) {
      EXPECT_EQ(Text(*object, e, {n}), "") << e << " " << n;
    }
    EXPECT_EQ(Text(*object, kPopHeaderItem, {n, "Subject", 0}), "");
    EXPECT_EQ(Text(*object, kPopHeaderItemSvr, {n, "Subject", 0}), "");
    EXPECT_EQ(Text(*object, kPopAttachmentName, {n, 1}), "");
    EXPECT_EQ(Number(*object, kPopNAttachments, {n}), 0);
    EXPECT_EQ(Number(*object, kPopMsgSize, {n}), 0);
    object->Action(kPop3Retrieve, {n});
    object->Action(kPop3Delete, {n});
    object->Action(kFreeMail, {n});
    object->Action(kSaveMail, {n, dir + "never.eml"});
    object->Action(kSaveMailAttachment, {n, 1, dir + "never.bin"});
  }
  // These actions take no mail number and act on a list or connection that does not exist yet.
  // They have to return, and the checks below show that they leave no state behind.
  object->Action(kFreeAllMails);
  object->Action(kPop3Disconnect);
  object->Action(kPop3Noop);
  object->Action(kPop3Reset);
  object->Action(kPop3Uidl);
  object->Action(kSmtpDisconnect);
  object->Action(kAbortReceiving);
  object->Action(kAbortSending);
  EXPECT_FALSE(FileExists(dir + "never.eml"));
  EXPECT_FALSE(FileExists(dir + "never.bin"));
  EXPECT_EQ(Number(*object, kPopNMails), 0);
  EXPECT_EQ(Number(*object, kPopTotalSize), 0);
  EXPECT_EQ(object->Condition(kPop3Connected), 0);
  EXPECT_EQ(object->Condition(kSmtpConnected), 0);
  EXPECT_EQ(object->Condition(kThreadsRunning), 0);
  EXPECT_EQ(object->Condition(kMessageSent), 0);
  EXPECT_EQ(object->Condition(kDiskHasPlain), 0);
  EXPECT_EQ(object->Condition(kDiskHasHtml), 0);
}

// Connects that cannot succeed fail without hanging the host's thread and
// leave everything as it was, with workers on and off.
TEST(BadInputTest, ConnectsThatCannotSucceed) {
  // Without workers a connect has finished when Action returns. With workers it may still be
  // running, which is why WaitIdle comes before the results are read.
  for (bool threads : {false, true}) {
    auto object = NewObject(threads);
    object->Action(kPop3Connect, {"", "", "", 110});
    object->Action(kPop3Connect, {"127.0.0.1", "user", "pass", 1});
    object->Action(kPop3Connect, {"127.0.0.1", "user", "pass", -5});
    object->Action(kSmtpConnect, {"", 0, "", "", 25, ""});
    object->Action(kSmtpConnect, {"127.0.0.1", 99, "u", "p", 1, ""});
    // Port 70000 is above 65535, the highest TCP port, and the number in second place is negative.
    // Both must end in a plain failure to connect.
    object->Action(kSmtpConnect, {"127.0.0.1", -4, "u", "p", 70000, "not-an-address.invalid"});
    EXPECT_TRUE(WaitIdle(*object));
    EXPECT_EQ(object->Condition(kPop3Connected), 0);
    EXPECT_EQ(object->Condition(kSmtpConnected), 0);
    EXPECT_EQ(Number(*object, kPopNMails), 0);
    EXPECT_EQ(object->parameterOverruns(), 0);
  }
}

TEST(BadInputTest, FilesThatCannotBeWritten) {
  auto object = NewObject(false);
  object->Action(kCreateMessage, {1, 0, ""});
  object->Action(kSetFrom, {"me@x.org"});
  object->Action(kSetTo, {"ann@x.org"});
  object->Action(kAddAttachments, {"/no/such/dir/file.bin"});
  object->Action(kAddAttachments, {""});
  object->Action(kSaveMessage, {"/no/such/dir/out.eml"});
  object->Action(kSaveMessage, {""});
  object->Action(kLoadDiskMail, {"/no/such/dir/in.eml"});
  EXPECT_EQ(object->Condition(kDiskHasPlain), 0);
  EXPECT_EQ(Text(*object, kDskSubject), "");
  // The sender and recipient set above still make the message ready to send, so neither the bad
  // attachment paths nor the failed saves have damaged it.
  EXPECT_EQ(object->Condition(kEnoughToSend), 1);
}

// A host may hand over a null text address: every text parameter taken as a
// routine argument is read as the empty text.
TEST(BadInputTest, NullTextArguments) {
  auto object = NewObject(false);
  std::string path = ::testing::TempDir() + "null-args.eml";
  object->Action(kCreateMessage, {1, 0, ""});
  object->Action(kSetFrom, {"me@x.org"});
  object->Action(kSetTo, {"ann@x.org"});
  object->Action(kSetSubject, {"Kept"});
  object->Action(kSaveMessage, {path});
  object->Action(kLoadDiskMail, {path});
  // The calls below go straight to the plug-in's tables with raw parameters, because a null
  // address cannot be written as a text in an Arguments list.
  frame::ObjectRecord* record = object->record();
  const frame::RoutineTables& tables = EmailPlugin().tables();
  const int kTextFirst[] = {kSetTo,       kAddCustomHeader, kSaveMessage,    kSetFrom, kSetSubject,
                            kSetXMailer,  kSetReplyTo,      kAddAttachments, kSetCc,   kSetBcc,
                            kAddBodyText, kLoadDiskMail,    kSetDebugFile};
  // These actions take their text as the first parameter, so the first 0 is the null address. The
  // two calls after the loop take a number first, and there the null path is the second parameter.
  for (int action : kTextFirst) tables.actions[action](record, 0, 0);
  tables.actions[kSaveMail](record, 1, 0);
  tables.actions[kSaveDiskAttachment](record, 1, 0);
  EXPECT_EQ(tables.conditions[kValidAddress](record, 0, 0), 0);
  EXPECT_EQ(Text(*object, kSubject), "");  // a null subject empties it, as "" does
  // A null sender leaves the old one in place, while a null subject clears the subject. The
  // recipient count below stays at 1 because a null list adds nobody.
  EXPECT_EQ(Text(*object, kFrom), "me@x.org");
  EXPECT_EQ(Number(*object, kNRecipientsTo), 1);
  EXPECT_EQ(Text(*object, kDskSubject), "Kept");  // a null path loads nothing
}

}  // namespace
}  // namespace email_test

namespace email_test {
namespace {

// Attachment names as other mail programs write them: RFC 2231 extended
// and continued parameters, RFC 2047 encoded words in filename and name;
// the decoded name is cleaned as every display name is. The name is read
// the same way for the scan, the list and the save.
TEST(DiskMailNamesTest, AttachmentNamesWrittenByOtherPrograms) {
  struct Case {
    std::string headers;  // the part's header lines after its Content-Type type
    std::string name;
  };
  // The expected names show the precedence: the numbered pieces of a name are joined by number,
  // not by position, filename* wins over filename, and both win over name. In cleaning,
  // "../../etc/passwd" becomes "___.._etc_passwd": the two leading dots and each slash turn into
  // underscores, while the inner dots stay. "con.txt" gets an underscore because CON is a reserved
  // device name on Windows.
  const std::vector<Case> cases = {
      {"; name=plain.txt", "plain.txt"},
      {"\r\nContent-Disposition: attachment; filename*=utf-8''my%20report.pdf", "my report.pdf"},
      {"\r\nContent-Disposition: attachment; filename*=UTF-8'en'caf%C3%A9.pdf",
       platform::Utf8ToSystem("caf\xC3\xA9.pdf")},
      {"\r\nContent-Disposition: attachment;\r\n filename*0*=utf-8''long%20na;\r\n"
       " filename*1*=me%20here;\r\n filename*2=\".txt\"",
       "long name here.txt"},
      {"\r\nContent-Disposition: attachment; filename*1=\"b.txt\"; filename*0=\"a \"", "a b.txt"},
      {"\r\nContent-Disposition: attachment; filename=\"=?utf-8?q?Hello_world.txt?=\"",
       "Hello world.txt"},
      {"; name=\"=?iso-8859-1?b?SGVsbG8udHh0?=\"", "Hello.txt"},
      {"; name*=utf-8''from%20name.txt", "from name.txt"},
      {"; name=fallback.txt\r\nContent-Disposition: attachment;\r\n"
       " filename=\"old.txt\"; filename*=utf-8''new.txt",
       "new.txt"},
      // Cleaned as the same name written plainly would be: never a path.
      {"\r\nContent-Disposition: attachment; filename*=utf-8''..%2F..%2Fetc%2Fpasswd",
       "___.._etc_passwd"},
      {"\r\nContent-Disposition: attachment; filename=\"../../etc/passwd\"", "___.._etc_passwd"},
      {"\r\nContent-Disposition: attachment; filename*=utf-8''con.txt", "con_.txt"},
  };
  const std::string dir = ::testing::TempDir();
  auto object = NewObject(false);
  for (const Case& c : cases) {
    // The headers text follows "text/plain" directly. It therefore starts either with "; " to add
    // a parameter to Content-Type, or with CR LF to begin a new header line. The base64 content
    // decodes to "hello".
    const std::string text =
        "From: a@x\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
        "--b\r\nContent-Type: text/plain\r\n\r\nbody\r\n"
        "--b\r\nContent-Type: text/plain" + c.headers + "\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\naGVsbG8=\r\n--b--\r\n";
    WriteFile(dir + "names.eml", text);
    object->Action(kLoadDiskMail, {dir + "names.eml"});
    ASSERT_EQ(Number(*object, kDskNAttachments), 1) << c.headers;
    EXPECT_EQ(Text(*object, kDskAttachmentName, {1}), c.name) << c.headers;
    // Removes the output of the case before, which holds the same "hello" and would hide a save
    // that wrote nothing.
    std::remove((dir + "names.out").c_str());
    object->Action(kSaveDiskAttachment, {1, dir + "names.out"});
    EXPECT_EQ(ReadFile(dir + "names.out"), "hello") << c.headers;
    // The CR LF before a delimiter belongs to the delimiter, so the body is "body" with no line
    // end. The named part is also text/plain and must not be taken for the body.
    EXPECT_EQ(Text(*object, kDskPlainBody), "body") << c.headers;
  }
}

}  // namespace
}  // namespace email_test
