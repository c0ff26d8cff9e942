// The email object's composing actions, message expressions, settings and
// the conditions and expressions that need no server, driven through our
// host as the authoring tool calls them.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/email/email_routines.h"

namespace email_test {
namespace {

class ComposeTest : public ::testing::Test {
 protected:
  void SetUp() override { object_ = NewObject(false); }
  void Create(int mime = 1, int html = 0, const std::string& charset = "") {
    object_->Action(kCreateMessage, {mime, html, charset});
  }
  std::vector<std::string> Addresses(int countExpression, int addressExpression) {
    std::vector<std::string> out;
    int n = Number(*object_, countExpression);
    for (int i = 0; i < n; ++i) out.push_back(Text(*object_, addressExpression, {i}));
    return out;
  }
  std::unique_ptr<host::Object> object_;
};

TEST_F(ComposeTest, CreateMessageSetsMimeAndCharset) {
  // No charset: the system code page's (the texts are in it).
  Create(0, 0, "");
  EXPECT_EQ(Text(*object_, kCharset), platform::SystemCharsetName());
  if (const char* expected = std::getenv("MAILSIFT_EXPECT_CHARSET")) {
    EXPECT_EQ(Text(*object_, kCharset), expected);
  }
  EXPECT_EQ(Number(*object_, kMimeEncoded), 0);
  Create(1, 1, "utf-8");
  EXPECT_EQ(Text(*object_, kCharset), "utf-8");
  EXPECT_EQ(Number(*object_, kMimeEncoded), 1);
  EXPECT_EQ(object_->parameterOverruns(), 0);
}

// The MIME flag reads back as given; any nonzero value composes multipart,
// and adding an attachment keeps the body text of such a message.
TEST_F(ComposeTest, MimeFlagIsKeptAsGiven) {
  struct Case {
    int mime;
    bool multipart;
  };
  const Case cases[] = {{0, false}, {1, true}, {7, true}, {-2, true}, {65536, true}};
  const std::string dir = ::testing::TempDir();
  WriteFile(dir + "mime-flag.bin", "x");
  for (const Case& c : cases) {
    Create(c.mime);
    EXPECT_EQ(Number(*object_, kMimeEncoded), c.mime);
    object_->Action(kSetFrom, {"me@example.org"});
    object_->Action(kAddBodyText, {"the text"});
    object_->Action(kSaveMessage, {dir + "mime-flag.eml"});
    std::string saved = ReadFile(dir + "mime-flag.eml");
    EXPECT_EQ(saved.find("MIME-Version: 1.0") != std::string::npos, c.multipart) << c.mime;
    object_->Action(kAddAttachments, {dir + "mime-flag.bin"});
    EXPECT_EQ(Number(*object_, kMimeEncoded), c.mime == 0 ? 1 : c.mime);
    object_->Action(kSaveMessage, {dir + "mime-flag.eml"});
    saved = ReadFile(dir + "mime-flag.eml");
    EXPECT_NE(saved.find("\r\n\r\nthe text"), std::string::npos) << c.mime;
    EXPECT_NE(saved.find("filename=\"mime-flag.bin\""), std::string::npos) << c.mime;
  }
}

// The header lines a saved message gets for the sender, the recipients and
// the reply address: plain names and bare addresses exactly as given, a
// name with specials quoted, a name with bytes above 127 as encoded words
// with its address outside them.
TEST_F(ComposeTest, AddressLinesKeepTheAddressOutsideTheName) {
  struct Case {
    int field;            // the action that sets it
    std::string given;
    std::string charset;
    std::string line;     // the header line written, without CR LF
  };
  const std::vector<Case> cases = {
      {kSetTo, "ann@example.org", "", "To: ann@example.org"},
      {kSetTo, "Ann Example <ann@example.org>, bob@example.org", "",
       "To: Ann Example <ann@example.org>,bob@example.org"},
      {kSetTo, "Dr. Who <who@example.org>", "", "To: \"Dr. Who\" <who@example.org>"},
      {kSetTo, "\"Already Quoted\" <q@example.org>", "", "To: \"Already Quoted\" <q@example.org>"},
      {kSetTo, "J\xf6rg <j@example.org>", "iso-8859-1", "To: =?iso-8859-1?q?J=F6rg?= <j@example.org>"},
      {kSetTo, "\"J\xf6rg M.\" <j@example.org>", "iso-8859-1",
       "To: =?iso-8859-1?q?J=F6rg_M=2E?= <j@example.org>"},
      {kSetCc, "Zo\xc3\xab <zoe@example.org>", "utf-8",
       "Cc: =?utf-8?q?Zo=C3=AB?= <zoe@example.org>"},
      {kSetFrom, "me@example.org", "", "From: me@example.org"},
      {kSetFrom, "Me Myself <me@example.org>", "", "From: Me Myself <me@example.org>"},
      {kSetFrom, "Ren\xe9 <r@example.org>", "iso-8859-1", "From: =?iso-8859-1?q?Ren=E9?= <r@example.org>"},
      {kSetReplyTo, "Ren\xe9 <r@example.org>", "iso-8859-1",
       "Reply-To: =?iso-8859-1?q?Ren=E9?= <r@example.org>"},
      {kSetReplyTo, "Back Here <back@example.org>", "", "Reply-To: Back Here <back@example.org>"},
  };
  const std::string path = ::testing::TempDir() + "address-lines.eml";
  for (const Case& c : cases) {
    Create(0, 0, c.charset);
    object_->Action(c.field, {c.given});
    object_->Action(kSaveMessage, {path});
    const std::string saved = "\r\n" + ReadFile(path);
    const std::string name = c.line.substr(0, c.line.find(' ') + 1);
    size_t at = saved.find("\r\n" + name);
    ASSERT_NE(at, std::string::npos) << c.given;
    at += 2;
    EXPECT_EQ(saved.substr(at, saved.find("\r\n", at) - at), c.line) << c.given;
  }
}

// An attachment's name in its part header: a plain name exactly as before,
// quoted in Content-Type when it holds specials; with bytes above 127 an
// encoded name and an RFC 2231 filename*, cut into numbered sections when
// long.
TEST_F(ComposeTest, AttachmentNamesInThePartHeader) {
  struct Case {
    std::string file;
    std::string lines;  // from "name=" to the end of Content-Disposition
  };
  // n escapes of the byte 0xE9, as `escape` writes one.
  auto repeat = [](const char* escape, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += escape;
    return s;
  };
  const std::string word19 = repeat("=E9", 19);  // what a 75-character word holds
  const std::vector<Case> cases = {
      {"notes.txt",
       "name=notes.txt\r\nContent-Transfer-Encoding: base64\r\n"
       "Content-Disposition: attachment; filename=\"notes.txt\"\r\n"},
      {"my (draft).txt",
       "name=\"my (draft).txt\"\r\nContent-Transfer-Encoding: base64\r\n"
       "Content-Disposition: attachment; filename=\"my (draft).txt\"\r\n"},
      {"caf\xe9 1.txt",
       "name=\"=?iso-8859-1?q?caf=E9_1=2Etxt?=\"\r\nContent-Transfer-Encoding: base64\r\n"
       "Content-Disposition: attachment; filename*=iso-8859-1''caf%E9%201.txt\r\n"},
      {std::string(30, '\xe9') + ".txt",
       "name=\"=?iso-8859-1?q?" + word19 + "?=\r\n =?iso-8859-1?q?" + repeat("=E9", 11) +
           "=2Etxt?=\"\r\nContent-Transfer-Encoding: base64\r\n"
           "Content-Disposition: attachment;\r\n filename*0*=iso-8859-1''" +
           repeat("%E9", 20) + ";\r\n filename*1*=" + repeat("%E9", 10) + ".txt\r\n"},
  };
  const std::string dir = ::testing::TempDir();
  for (const Case& c : cases) {
    WriteFile(dir + c.file, "x");
    Create(1, 0, "iso-8859-1");
    object_->Action(kAddAttachments, {dir + c.file});
    object_->Action(kSaveMessage, {dir + "attachment-names.eml"});
    const std::string saved = ReadFile(dir + "attachment-names.eml");
    size_t at = saved.find("charset=iso-8859-1; name=");
    ASSERT_NE(at, std::string::npos) << c.file;
    at += 20;
    EXPECT_EQ(saved.substr(at, c.lines.size()), c.lines) << c.file;
    std::remove((dir + c.file).c_str());
  }
}

TEST_F(ComposeTest, ComposingBeforeAnyMessageDoesNothing) {
  object_->Action(kSetTo, {"ann@example.org"});
  object_->Action(kSetFrom, {"me@example.org"});
  object_->Action(kSetSubject, {"lost"});
  object_->Action(kAddCustomHeader, {"X-Lost: 1"});
  object_->Action(kSetPriority, {1});
  EXPECT_EQ(Number(*object_, kNRecipientsTo), 0);
  EXPECT_EQ(Text(*object_, kSubject), "");
  EXPECT_EQ(Text(*object_, kFrom), "");
  EXPECT_EQ(Text(*object_, kCharset), "");
  EXPECT_EQ(Text(*object_, kRecipientTo, {0}), "");
  EXPECT_EQ(object_->Condition(kEnoughToSend), 0);
  Create();
  EXPECT_EQ(Number(*object_, kNRecipientsTo), 0);
  EXPECT_EQ(Number(*object_, kNCustomHeaders), 0);
  EXPECT_EQ(Text(*object_, kSubject), "");
}

// Runs of separators shrink to one ',' and end separators go before the
// parser sees the text; a single ';' stays.
TEST_F(ComposeTest, RecipientTextsAreTidiedBeforeParsing) {
  struct Case {
    const char* text;
    std::vector<std::string> addresses;
  };
  const Case cases[] = {
      {",a@x.org,,b@x.org;;c@x.org,;", {"a@x.org", "b@x.org", "c@x.org"}},
      {";a@x.org,;b@x.org;,c@x.org,", {"a@x.org", "b@x.org", "c@x.org"}},
      {"a@x.org;b@x.org", {"a@x.org", "b@x.org"}},
      {"Ann <a@x.org> ,,, ;; Bob <b@x.org>", {"a@x.org", "b@x.org"}},
      {",;,;", {}},
      {"", {}},
      {"\"Smith,, John\" <j@x.org>;; Team: a@x.org,,b@x.org;,c@x.org",
       {"j@x.org", "a@x.org", "b@x.org", "c@x.org"}},
  };
  for (const Case& c : cases) {
    Create();
    object_->Action(kSetTo, {c.text});
    EXPECT_EQ(Addresses(kNRecipientsTo, kAddressTo), c.addresses) << c.text;
  }
}

TEST_F(ComposeTest, RecipientListsKeepTheirOwnEntries) {
  Create();
  object_->Action(kSetTo, {"Ann <ann@x.org>, bob@x.org"});
  object_->Action(kSetTo, {"carl@x.org"});
  object_->Action(kSetCc, {"Cid <cid@x.org>"});
  object_->Action(kSetBcc, {"dan@x.org;eve@x.org"});
  EXPECT_EQ(Addresses(kNRecipientsTo, kAddressTo),
            (std::vector<std::string>{"ann@x.org", "bob@x.org", "carl@x.org"}));
  EXPECT_EQ(Text(*object_, kRecipientTo, {0}), "Ann <ann@x.org>");
  EXPECT_EQ(Text(*object_, kRecipientTo, {1}), "bob@x.org");
  EXPECT_EQ(Text(*object_, kNameTo, {0}), "Ann");
  EXPECT_EQ(Text(*object_, kNameTo, {1}), "");
  EXPECT_EQ(Text(*object_, kRecipientCc, {0}), "Cid <cid@x.org>");
  EXPECT_EQ(Text(*object_, kNameCc, {0}), "Cid");
  EXPECT_EQ(Addresses(kNRecipientsBcc, kAddressBcc),
            (std::vector<std::string>{"dan@x.org", "eve@x.org"}));
  EXPECT_EQ(Text(*object_, kRecipientBcc, {1}), "eve@x.org");
  EXPECT_EQ(Text(*object_, kNameBcc, {0}), "");
}

// Only an index inside the list removes anything; indexes count from 0.
TEST_F(ComposeTest, RemoveActionsTakeOnlyIndexesInsideTheList) {
  const int kRemoves[][3] = {{kSetTo, kRemoveTo, kNRecipientsTo},
                             {kSetCc, kRemoveCc, kNRecipientsCc},
                             {kSetBcc, kRemoveBcc, kNRecipientsBcc}};
  for (const auto& r : kRemoves) {
    Create();
    object_->Action(r[0], {"a@x.org,b@x.org,c@x.org"});
    for (int bad : {-1, 3, INT_MAX, INT_MIN}) object_->Action(r[1], {bad});
    EXPECT_EQ(Number(*object_, r[2]), 3);
    object_->Action(r[1], {1});
    EXPECT_EQ(Number(*object_, r[2]), 2);
  }
  Create();
  EXPECT_EQ(Text(*object_, kAddressTo, {0}), "");
  object_->Action(kSetTo, {"a@x.org,b@x.org,c@x.org"});
  object_->Action(kRemoveTo, {0});
  EXPECT_EQ(Text(*object_, kAddressTo, {0}), "b@x.org");
  EXPECT_EQ(Text(*object_, kAddressTo, {2}), "");
  EXPECT_EQ(Text(*object_, kAddressTo, {-1}), "");
}

TEST_F(ComposeTest, CustomHeadersAndPriority) {
  Create();
  object_->Action(kAddCustomHeader, {"X-One: 1"});
  object_->Action(kAddCustomHeader, {""});
  object_->Action(kAddCustomHeader, {"X-Two: 2"});
  EXPECT_EQ(Number(*object_, kNCustomHeaders), 2);
  for (int bad : {-1, 2, INT_MAX}) object_->Action(kRemoveCustomHeader, {bad});
  EXPECT_EQ(Number(*object_, kNCustomHeaders), 2);
  object_->Action(kRemoveCustomHeader, {0});
  EXPECT_EQ(Text(*object_, kCustomHeader, {0}), "X-Two: 2");
  EXPECT_EQ(Text(*object_, kCustomHeader, {1}), "");

  // Priorities are clamped to 1..5 and kept in one X-Priority line.
  const int kPriorities[][2] = {{0, 1}, {-7, 1}, {INT_MIN, 1}, {1, 1},
                                {3, 3}, {5, 5},  {9, 5},       {INT_MAX, 5}};
  for (const auto& p : kPriorities) {
    object_->Action(kSetPriority, {p[0]});
    EXPECT_EQ(Number(*object_, kNCustomHeaders), 2) << p[0];
    EXPECT_EQ(Text(*object_, kCustomHeader, {1}), "X-Priority: " + std::to_string(p[1])) << p[0];
  }
}

TEST_F(ComposeTest, EmptyTextsEmptyOnlyTheSubjectAndXMailer) {
  Create();
  object_->Action(kSetFrom, {"me@x.org"});
  object_->Action(kSetSubject, {"Hello"});
  object_->Action(kSetXMailer, {"Mailer 1"});
  EXPECT_EQ(Text(*object_, kSubject), "Hello");
  EXPECT_EQ(Text(*object_, kXMailer), "Mailer 1");
  object_->Action(kSetFrom, {""});
  object_->Action(kSetSubject, {""});
  object_->Action(kSetXMailer, {""});
  EXPECT_EQ(Text(*object_, kFrom), "me@x.org");
  EXPECT_EQ(Text(*object_, kSubject), "");
  EXPECT_EQ(Text(*object_, kXMailer), "");
}

TEST_F(ComposeTest, EnoughToSendNeedsFromAndAnyRecipient) {
  EXPECT_EQ(object_->Condition(kEnoughToSend), 0);  // no message
  Create();
  object_->Action(kSetTo, {"ann@x.org"});
  EXPECT_EQ(object_->Condition(kEnoughToSend), 0);  // no from
  Create();
  object_->Action(kSetFrom, {"me@x.org"});
  EXPECT_EQ(object_->Condition(kEnoughToSend), 0);  // no recipient
  object_->Action(kSetBcc, {"hidden@x.org"});
  EXPECT_EQ(object_->Condition(kEnoughToSend), 1);  // Bcc alone is enough
  object_->Action(kRemoveBcc, {0});
  object_->Action(kSetCc, {"cc@x.org"});
  EXPECT_EQ(object_->Condition(kEnoughToSend), 1);
}

TEST_F(ComposeTest, SendWithoutEnoughDoesNothing) {
  for (bool threads : {false, true}) {
    auto object = NewObject(threads);
    object->Action(kCreateMessage, {1, 0, ""});
    object->Action(kSetFrom, {"me@x.org"});
    object->Action(kSendMessage);
    EXPECT_EQ(object->Condition(kThreadsRunning), 0);
    EXPECT_EQ(object->Condition(kMessageSent), 0);
  }
}

// Built texts live in the object until its next text expression; stored
// texts where they are stored, until an action changes them.
TEST_F(ComposeTest, ExpressionTextsLiveAsLongAsPromised) {
  Create();
  object_->Action(kSetFrom, {"me@x.org"});
  object_->Action(kSetSubject, {"Stored subject"});
  object_->Action(kSetTo, {"Ann <ann@x.org>"});
  frame::ObjectRecord* record = object_->record();
  const frame::ExpressionRoutine* table = EmailPlugin().tables().expressions;
  record->resultFlags = 0;
  const char* from = frame::Text(table[kFrom](record, 0));
  EXPECT_NE(record->resultFlags & frame::kStringResult, 0);
  const char* subject = frame::Text(table[kSubject](record, 0));
  const char* charset = frame::Text(table[kCharset](record, 0));
  EXPECT_EQ(Number(*object_, kNRecipientsTo), 1);
  EXPECT_EQ(Number(*object_, kSmtpTimeout), 60000);
  EXPECT_STREQ(from, "me@x.org");  // stored texts do not touch the built one
  EXPECT_STREQ(subject, "Stored subject");
  EXPECT_EQ(std::string(charset), platform::SystemCharsetName());
  // The next built text replaces the first.
  EXPECT_EQ(Text(*object_, kRecipientTo, {0}), "Ann <ann@x.org>");
  EXPECT_EQ(Text(*object_, kFrom), "me@x.org");
}

// A host may keep the address of a stored text and read it later: each one
// stays where it is, with its characters, while other recipients and
// header lines are added and removed and other texts are set, until an
// action changes that very text. (Through the host library: the script
// runner copies every text at once.)
TEST_F(ComposeTest, StoredTextsStayWhereTheyAreUntilTheyChange) {
  Create(1, 0, "utf-8");
  object_->Action(kSetTo, {"Ann <ann@x.org>"});
  object_->Action(kSetCc, {"Cy <cy@x.org>"});
  object_->Action(kSetBcc, {"Bo <bo@x.org>"});
  object_->Action(kAddCustomHeader, {"X-First: one"});
  object_->Action(kSetSubject, {"Kept subject"});
  object_->Action(kSetXMailer, {"Kept mailer"});
  struct Kept {
    int expression;
    host::Arguments args;
    const char* text;
    const char* address;
  };
  std::vector<Kept> kept = {
      {kCharset, {}, "utf-8", nullptr},        {kCustomHeader, {0}, "X-First: one", nullptr},
      {kSubject, {}, "Kept subject", nullptr}, {kXMailer, {}, "Kept mailer", nullptr},
      {kAddressTo, {0}, "ann@x.org", nullptr}, {kAddressCc, {0}, "cy@x.org", nullptr},
      {kAddressBcc, {0}, "bo@x.org", nullptr}, {kNameTo, {0}, "Ann", nullptr},
      {kNameCc, {0}, "Cy", nullptr},           {kNameBcc, {0}, "Bo", nullptr},
  };
  for (Kept& k : kept) {
    host::Value value = object_->Expression(k.expression, k.args);
    ASSERT_TRUE(value.isText);
    k.address = frame::Text(value.number);
  }
  // Enough additions that a list kept in one block would move many times.
  for (int i = 0; i < 100; ++i) {
    std::string n = std::to_string(i);
    object_->Action(kSetTo, {"Person " + n + " <to" + n + "@x.org>"});
    object_->Action(kSetCc, {"cc" + n + "@x.org"});
    object_->Action(kSetBcc, {"Hidden " + n + " <bcc" + n + "@x.org>"});
    object_->Action(kAddCustomHeader, {"X-Number: " + n});
  }
  for (int action : {kRemoveTo, kRemoveCc, kRemoveBcc, kRemoveCustomHeader}) {
    object_->Action(action, {1});
  }
  object_->Action(kSetPriority, {2});
  object_->Action(kSetFrom, {"me@x.org"});
  object_->Action(kSetReplyTo, {"back@x.org"});
  object_->Action(kAddBodyText, {"Body"});
  EXPECT_EQ(Text(*object_, kRecipientTo, {0}), "Ann <ann@x.org>");  // a built text between
  for (const Kept& k : kept) {
    SCOPED_TRACE(k.text);
    EXPECT_STREQ(k.address, k.text);  // under ASan: no read of freed memory
    EXPECT_EQ(frame::Text(object_->Expression(k.expression, k.args).number), k.address);
  }
  EXPECT_EQ(Number(*object_, kNRecipientsTo), 100);
  EXPECT_EQ(Text(*object_, kAddressTo, {1}), "to1@x.org");
  EXPECT_EQ(Text(*object_, kCustomHeader, {100}), "X-Priority: 2");
}

// A built text stays where it is, with its characters, until the object's
// next text expression, whatever actions run in between (also those that
// change or free what it was built from). Each kept under ASan.
TEST_F(ComposeTest, BuiltTextsStayUntilTheNextTextExpression) {
  const std::string disk = "compose_built_texts.eml";
  ASSERT_TRUE(WriteFile(disk,
                        "From: Dee <dee@x.org>\r\nTo: ann@x.org\r\nCc: cy@x.org\r\n"
                        "Subject: On disk\r\nX-Note: kept\r\nContent-Type: multipart/mixed; "
                        "boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nPlain "
                        "text\r\n--b\r\nContent-Type: application/octet-stream\r\n"
                        "Content-Disposition: attachment; filename=\"a.bin\"\r\n\r\nxyz\r\n"
                        "--b--\r\n"));
  struct Built {
    int expression;
    host::Arguments args;
  };
  const Built built[] = {
      {kFrom, {}},         {kRecipientTo, {0}},         {kRecipientCc, {0}},
      {kRecipientBcc, {0}}, {kDskSubject, {}},          {kDskFrom, {}},
      {kDskTo, {}},        {kDskCc, {}},                {kDskHeaderItem, {"X-Note", 0}},
      {kDskMsgText, {}},   {kDskHeader, {}},            {kDskRawBody, {}},
      {kDskAttachmentName, {1}}, {kDskPlainBody, {}},
  };
  // Actions that change, free or rebuild what the texts come from.
  const std::vector<std::pair<int, host::Arguments>> actions = {
      {kSetFrom, {"Other <other@x.org>"}}, {kRemoveTo, {0}},      {kSetTo, {"Bo <bo@x.org>"}},
      {kRemoveCc, {0}},                    {kRemoveBcc, {0}},     {kSetSubject, {"New"}},
      {kAddCustomHeader, {"X-A: b"}},      {kFreeDiskMail, {}},   {kLoadDiskMail, {disk}},
      {kFreeDiskMail, {}},                 {kCreateMessage, {1, 0, ""}}, {kFreeAllMails, {}},
      {kSmtpDisconnect, {}},               {kPop3Disconnect, {}}, {kSetSmtpHistorySize, {3}},
  };
  for (const Built& b : built) {
    SCOPED_TRACE(b.expression);
    Create();
    object_->Action(kSetFrom, {"Me <me@x.org>"});
    object_->Action(kSetTo, {"Ann <ann@x.org>"});
    object_->Action(kSetCc, {"Cy <cy@x.org>"});
    object_->Action(kSetBcc, {"Hidden <bcc@x.org>"});
    object_->Action(kLoadDiskMail, {disk});
    host::Value value = object_->Expression(b.expression, b.args);
    ASSERT_TRUE(value.isText);
    const char* address = frame::Text(value.number);
    const std::string text = address;
    EXPECT_FALSE(text.empty());
    for (const auto& action : actions) object_->Action(action.first, action.second);
    // Numbers and conditions between do not touch it either.
    EXPECT_EQ(0, Number(*object_, kNRecipientsTo));
    EXPECT_EQ(0, object_->Condition(kDiskHasPlain));
    EXPECT_EQ(text, std::string(address));  // under ASan: no read of freed memory
  }
}

TEST_F(ComposeTest, SessionSettingsAndHistorySizes) {
  EXPECT_EQ(Number(*object_, kSmtpTimeout), 60000);
  EXPECT_EQ(Number(*object_, kPopTimeout), 2000);
  object_->Action(kSmtpSetTimeout, {1500});
  object_->Action(kPop3SetTimeout, {0});
  EXPECT_EQ(Number(*object_, kSmtpTimeout), 1500);
  EXPECT_EQ(Number(*object_, kPopTimeout), 0);

  struct History {
    int resize, size, reply;
  };
  for (History h : {History{kSetSmtpHistorySize, kSmtpHistorySize, kSmtpResponseNo},
                    History{kSetPop3HistorySize, kPopHistorySize, kPopResponseNo}}) {
    EXPECT_EQ(Number(*object_, h.size), 10);
    object_->Action(h.resize, {3});
    EXPECT_EQ(Number(*object_, h.size), 3);
    for (int unchanged : {0, -1, INT_MIN}) object_->Action(h.resize, {unchanged});
    EXPECT_EQ(Number(*object_, h.size), 3);
    for (int index : {0, 2, 3, -1, INT_MAX}) EXPECT_EQ(Text(*object_, h.reply, {index}), "");
    object_->Action(h.resize, {INT_MAX});  // more than memory holds: unchanged, no crash
    EXPECT_GE(Number(*object_, h.size), 3);
    object_->Action(h.resize, {12});
    EXPECT_EQ(Number(*object_, h.size), 12);
  }
  EXPECT_EQ(Number(*object_, kSmtpLastResponseCode), 0);
  EXPECT_EQ(Number(*object_, kPopBytesReceived), 0);
  EXPECT_EQ(Number(*object_, kPopBytesExpected), 0);
  EXPECT_EQ(Number(*object_, kSmtpBytesSent), 0);
  EXPECT_EQ(Number(*object_, kSmtpBytesTotal), 0);
}

}  // namespace
}  // namespace email_test
