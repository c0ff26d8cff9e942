#include "email/imap/imap_session.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/debug_log.h"
#include "email/base/base64_coder.h"
#include "email/net/reply_limits.h"
#include "email/pop3/mail_content.h"
#include "platform/charset.h"
#include "platform/platform.h"

namespace email {
namespace {

using common::DebugLog;

constexpr int kImapPort = 143;
constexpr int kImapsPort = 993;

constexpr ConnectionTexts kImapTexts = {
    "Refused the IMAP server text \"%s\" before connecting: %s, GetLastError:%d\n",
    "Failed to create client socket, GetLastError:%d\n",
    "Failed while connected to read the greeting of the IMAP server\n",
    "TLS with the IMAP server %s failed: %s, GetLastError:%d\n",
    "Already disconnected\n",
    MailProtocol::kImap,
};

bool HoldsLineBreakOrNul(const std::string& text) {
  return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

bool IsPlainAscii(const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// A UID set in the shortest form: "3,5:9,12".
std::string UidSet(std::vector<int64_t> uids) {
  std::sort(uids.begin(), uids.end());
  uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
  std::string set;
  for (size_t i = 0; i < uids.size();) {
    size_t j = i;
    while (j + 1 < uids.size() && uids[j + 1] == uids[j] + 1) ++j;
    if (!set.empty()) set += ',';
    set += std::to_string(uids[i]);
    if (j > i) set += ':' + std::to_string(uids[j]);
    i = j + 1;
  }
  return set;
}

// Completes a read when the buffer holds a whole response tagged `tag`
// (an empty tag: any first response, for the greeting), a continuation, a
// tagged response of another tag (a fault the session reports), or a
// literal past the limit. Frames already passed are not
// scanned again.
class ImapReplyRule : public ReplyRule {
 public:
  ImapReplyRule(std::string tag, uint64_t maxLiteral, bool body)
      : tag_(std::move(tag)), maxLiteral_(maxLiteral), body_(body) {}
  bool IsComplete(const ReplyBuffer& reply) const override {
    std::string_view held = reply.View();
    while (scanned_ < held.size()) {
      ImapFrame frame = FindImapResponse(held.substr(scanned_), maxLiteral_);
      if (frame.status == ImapFrame::kTooLarge) return true;
      if (frame.status == ImapFrame::kIncomplete) return false;
      std::string_view text = held.substr(scanned_, frame.length);
      scanned_ += frame.length;
      if (tag_.empty()) return true;
      // A continuation ends the read whether asked for or not (the session
      // reports one out of turn), and so does any tagged response: ours,
      // or the fault of another tag.
      if (text[0] != '*') return true;
    }
    return false;
  }
  std::string HistoryText(const ReplyBuffer& reply) const override {
    std::string_view text = reply.View();
    if (body_) text = text.substr(0, text.find("\r\n"));
    return std::string(text.substr(0, std::min(text.size(), kMaxHistoryEntryBytes + 1)));
  }
  WaitStyle waitStyle() const override { return WaitStyle::kPollThenWait; }

 private:
  std::string tag_;
  uint64_t maxLiteral_;
  bool body_;
  mutable size_t scanned_ = 0;
};

}  // namespace

bool IsImapServerText(const std::string& server) {
  const std::string lower = Lower(server.substr(0, 16));
  return StartsWith(lower, "imap://") || StartsWith(lower, "imaps://") ||
         StartsWith(lower, "imap+starttls://");
}

ImapTarget ParseImapTarget(const std::string& server, int port) {
  ImapTarget target;
  const std::string lower = Lower(server.substr(0, 16));
  size_t skip = 0;
  int usual = kImapPort;
  if (StartsWith(lower, "imaps://")) {
    skip = 8, usual = kImapsPort;
    target.address.tls = TlsMode::kImplicit;
  } else if (StartsWith(lower, "imap+starttls://")) {
    skip = 16;
    target.address.tls = TlsMode::kUpgrade;
  } else {
    skip = 7;
    target.address.tls = TlsMode::kNone;
  }
  std::string rest = server.substr(skip);
  size_t slash = rest.find('/');
  std::string path = slash == std::string::npos ? "" : rest.substr(slash + 1);
  std::string hostPort = rest.substr(0, slash);
  if (!path.empty() && path.back() == '/') path.pop_back();
  if (path.empty()) {
    target.mailbox = "INBOX";
  } else if (!PercentDecode(platform::SystemToUtf8(path), &target.mailbox)) {
    // Letters written as they are come in the application's code page; a
    // %-escape stands for a byte of UTF-8.
    target.refusal = "a mailbox name with a bad %-escape";
    return target;
  }
  std::string host = hostPort;
  int textPort = 0;
  // "[v6]:port", "[v6]", "host:port", or a bare IPv6 address.
  if (!host.empty() && host[0] == '[') {
    size_t close = host.find(']');
    if (close == std::string::npos) {
      target.refusal = "an unclosed [";
      return target;
    }
    std::string after = host.substr(close + 1);
    host = host.substr(1, close - 1);
    if (!after.empty()) {
      if (after[0] != ':' || after.size() == 1) {
        target.refusal = "text after the address";
        return target;
      }
      hostPort = after.substr(1);
      textPort = -1;
    }
  } else if (std::count(host.begin(), host.end(), ':') == 1) {
    size_t colon = host.find(':');
    hostPort = host.substr(colon + 1);
    host = host.substr(0, colon);
    textPort = -1;
  }
  if (textPort == -1) {
    textPort = 0;
    if (hostPort.empty() || hostPort.size() > 5 ||
        !std::all_of(hostPort.begin(), hostPort.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        (textPort = std::stoi(hostPort)) < 1 || textPort > 65535) {
      target.refusal = "a port that is not a number from 1 to 65535";
      return target;
    }
    if (port != 0 && port != textPort) {
      target.refusal = "a port in the text that differs from the port argument";
      return target;
    }
  }
  if (host.empty()) {
    target.refusal = "no host";
    return target;
  }
  std::string why;
  if (ClassifyHost(host, &why) == HostKind::kInvalid) {
    target.refusal = why;
    return target;
  }
  target.address.host = host;
  target.address.port = port != 0 ? port : (textPort != 0 ? textPort : usual);
  return target;
}

ImapSession::ImapSession() : Connection(kImapTexts, kDefaultTimeoutMs, kDefaultHistorySlots) {
  ResetState();
}

ImapSession::~ImapSession() { SayGoodbye(); }

void ImapSession::ResetState() {
  std::lock_guard<std::recursive_mutex> hold(lock());
  ForgetConnection();
  messageCount_ = 0;
  bytesReceived_ = 0;
  bytesExpected_ = 0;
  ResetConnection(kDefaultTimeoutMs, kDefaultHistorySlots);
}

void ImapSession::ForgetConnection() {
  tagCounter_ = 0;
  capabilities_.clear();
  preauthenticated_ = false;
  uidValidity_ = 0;
  exists_ = 0;
  listed_ = false;
  uids_.clear();
  sizes_.clear();
  marked_.clear();
}

ImapSession::Bounds ImapSession::StatusBounds() const {
  return Bounds{kMaxReplyBytes, ReplyDeadlineMs(timeoutMs()), 0, false, 0};
}

std::string ImapSession::NextTag() { return "a" + std::to_string(++tagCounter_); }

bool ImapSession::ReportProgress(int32_t held, int32_t expected) {
  bytesReceived_ = held;
  bytesExpected_ = expected;
  return abortReceiving_ == 0;
}

bool ImapSession::Exchange(const std::string& command, const Bounds& bounds, Reply* reply,
                           bool untilContinuation) {
  if (!connected()) return false;
  const std::string tag = NextTag();
  if (!SendText(tag + " " + command + "\r\n")) {
    const std::string verb = command.substr(0, command.find(' '));
    DebugLog::Write("Failed to send the " + verb + " command to the IMAP server\n");
    return false;
  }
  return ReadUntilTagged(tag, bounds, reply, untilContinuation);
}

bool ImapSession::ReadUntilTagged(const std::string& tag, const Bounds& bounds, Reply* reply,
                                  bool untilContinuation) {
  if (!connected()) return false;
  const ImapReplyRule rule(tag, bounds.maxLiteral, bounds.body);
  ReadSettings settings;
  settings.deadlineMs = bounds.deadlineMs;
  settings.maxBytes = bounds.maxBytes;
  const int32_t expected = bounds.expected;
  if (expected > 0) {
    settings.progress = [this, expected](size_t held) {
      return ReportProgress(static_cast<int32_t>(held), expected);
    };
  }
  ReplyBuffer buffer(bounds.body ? static_cast<size_t>(std::max(expected, 0)) + 256 : 4096,
                     32000);
  const ReadOutcome outcome = ReadReply(rule, settings, &buffer, !quiet_);
  if (outcome == ReadOutcome::kAborted) {
    DebugLog::Write("Recieving mail aborted\n");
    return false;
  }
  if (outcome != ReadOutcome::kComplete) {
    DebugLog::WriteWithLastError("Failed while connected to read a response of the IMAP server, "
                                 "GetLastError:%d\n");
    return false;
  }
  if (expected > 0) ReportProgress(static_cast<int32_t>(buffer.size()), expected);
  reply->held = buffer.TakeAll();
  reply->untagged.clear();
  std::string_view held = reply->held;
  size_t at = 0;
  while (at < held.size()) {
    ImapFrame frame = FindImapResponse(held.substr(at), bounds.maxLiteral);
    if (frame.status == ImapFrame::kTooLarge) {
      platform::SetLastErrorCode(platform::kWsaEmsgsize);
      DebugLog::Write("The IMAP server announced a literal larger than the message\n");
      history().Push(std::string(held.substr(0, std::min(held.size(), held.find("\r\n")))));
      DropConnection();
      return false;
    }
    if (frame.status != ImapFrame::kComplete) break;
    std::string_view text = held.substr(at, frame.length);
    at += frame.length;
    // Untagged data is kept as it came (a message's literal is not parsed
    // or copied here); only status lines are read.
    if (text[0] == '*' && !tag.empty()) {
      reply->untagged.push_back(text);
      continue;
    }
    ImapResponse response = ParseImapResponse(text);
    if (response.kind == ImapResponse::kUntagged) {  // the greeting
      reply->status = std::move(response);
      return true;
    }
    if (response.kind == ImapResponse::kContinuation && untilContinuation) {
      reply->status = std::move(response);
      return true;
    }
    if (response.kind == ImapResponse::kTagged && response.tag == tag) {
      reply->status = std::move(response);
      if (ImapOk(reply->status)) return true;
      if (!quiet_) history().Push(std::string(text.substr(0, text.find("\r\n"))));
      platform::SetLastErrorCode(platform::kWsaEprotonosupport);
      return false;
    }
    // Another tag, a continuation nobody asked for, or no response at all:
    // the conversation is out of step.
    platform::SetLastErrorCode(platform::kWsaEprotonosupport);
    DebugLog::Write(response.kind == ImapResponse::kTagged
                        ? "The IMAP server answered with the tag of another command\n"
                        : "The IMAP server sent a response out of turn\n");
    history().Push(std::string(text.substr(0, text.find("\r\n"))));
    DropConnection();
    return false;
  }
  platform::SetLastErrorCode(platform::kWsaEprotonosupport);
  DebugLog::Write("The IMAP server ended the connection\n");
  DropConnection();
  return false;
}

bool ImapSession::Simple(const std::string& command, const char* what, Reply* reply) {
  Reply local;
  Reply* out = reply != nullptr ? reply : &local;
  if (Exchange(command, StatusBounds(), out)) return true;
  if (connected() && !out->status.status.empty()) {
    DebugLog::Write(std::string(what) + ": " + out->status.status + " " + out->status.text + "\n");
  }
  return false;
}

bool ImapSession::ReadGreeting() {
  Reply reply;
  if (!ReadUntilTagged("", StatusBounds(), &reply, false)) return false;
  const ImapResponse& greeting = reply.status;
  if (greeting.kind != ImapResponse::kUntagged ||
      (greeting.status != "OK" && greeting.status != "PREAUTH")) {
    platform::SetLastErrorCode(platform::kWsaEprotonosupport);
    history().Push(greeting.status + " " + greeting.text);
    return false;
  }
  preauthenticated_ = greeting.status == "PREAUTH";
  if (StartsWith(Lower(greeting.code), "capability ")) {
    capabilities_ = ParseImapCapabilities(greeting.code);
  }
  return true;
}

bool ImapSession::Capabilities() {
  Reply reply;
  if (!Simple("CAPABILITY", "The IMAP server refused CAPABILITY", &reply)) return false;
  capabilities_.clear();
  for (std::string_view frame : reply.untagged) {
    ImapResponse r = ParseImapResponse(frame);
    if (r.status == "CAPABILITY") capabilities_ = ParseImapCapabilities(r.text);
  }
  return true;
}

bool ImapSession::Login(const std::string& user, const std::string& password) {
  const bool loginDisabled = HasImapCapability(capabilities_, "LOGINDISABLED");
  const bool plain = HasImapCapability(capabilities_, "AUTH=PLAIN");
  const bool ascii = IsPlainAscii(user) && IsPlainAscii(password);
  Reply reply;
  bool ok = false;
  if (plain && (loginDisabled || !ascii)) {
    std::string credentials = std::string(1, '\0') + user + std::string(1, '\0') + password;
    Base64Coder coder;
    coder.Encode(credentials.data(), credentials.size());
    const std::string encoded(coder.Encoded(), coder.EncodedLength());
    if (HasImapCapability(capabilities_, "SASL-IR")) {
      ok = Exchange("AUTHENTICATE PLAIN " + encoded, StatusBounds(), &reply);
    } else {
      const std::string tag = NextTag();
      if (!SendText(tag + " AUTHENTICATE PLAIN\r\n")) return false;
      if (!ReadUntilTagged(tag, StatusBounds(), &reply, true)) return false;
      if (reply.status.kind != ImapResponse::kContinuation) return false;
      reply = Reply();
      if (!SendText(encoded + "\r\n")) return false;
      ok = ReadUntilTagged(tag, StatusBounds(), &reply, false);
    }
  } else if (loginDisabled) {
    platform::SetLastErrorCode(platform::kWsaEopnotsupp);
    DebugLog::Write("The IMAP server offers no login this client can use\n");
    return false;
  } else {
    std::string quotedUser, quotedPassword;
    QuoteImapString(user, &quotedUser);
    QuoteImapString(password, &quotedPassword);
    ok = Exchange("LOGIN " + quotedUser + " " + quotedPassword, StatusBounds(), &reply);
  }
  if (!ok) {
    if (connected() && !reply.status.status.empty()) {
      DebugLog::Write("The IMAP server refused the login: " + reply.status.status + " " +
                      (reply.status.code.empty() ? "" : "[" + reply.status.code + "] ") +
                      reply.status.text + "\n");
    }
    return false;
  }
  if (StartsWith(Lower(reply.status.code), "capability ")) {
    capabilities_ = ParseImapCapabilities(reply.status.code);
    return true;
  }
  return Capabilities();
}

bool ImapSession::Select(const std::string& mailbox) {
  std::string encoded, quoted;
  if (!EncodeImapMailbox(mailbox, &encoded) || !QuoteImapString(encoded, &quoted)) {
    platform::SetLastErrorCode(platform::kWsaEinval);
    DebugLog::Write("The IMAP mailbox name is not valid UTF-8\n");
    return false;
  }
  Reply reply;
  if (!Simple("SELECT " + quoted, ("The IMAP server did not open the mailbox " + mailbox).c_str(),
              &reply)) {
    return false;
  }
  for (std::string_view frame : reply.untagged) {
    ImapResponse r = ParseImapResponse(frame);
    if (r.status == "EXISTS" && r.number >= 0) {
      exists_ = static_cast<int32_t>(std::min<int64_t>(r.number, INT32_MAX));
    }
    if (r.status == "OK" && StartsWith(Lower(r.code), "uidvalidity ")) {
      uidValidity_ = std::atoll(r.code.c_str() + 12);
    }
  }
  if (exists_ > kMaxMessages) {
    platform::SetLastErrorCode(platform::kWsaEmsgsize);
    DebugLog::Format("The IMAP mailbox holds more than %d messages\n", kMaxMessages);
    return false;
  }
  return true;
}

bool ImapSession::Connect(const std::string& server, const std::string& user,
                          const std::string& password, int port) {
  std::lock_guard<std::recursive_mutex> hold(lock());
  if (HoldsLineBreakOrNul(user) || HoldsLineBreakOrNul(password)) {
    platform::SetLastErrorCode(platform::kWsaEinval);
    DebugLog::Write("Refused an IMAP user name or password holding CR, LF or NUL\n");
    return false;
  }
  ImapTarget target = ParseImapTarget(server, port);
  if (!target.refusal.empty()) target.address.refusal = target.refusal;
  if (!Open(server.c_str(), target.address, nullptr)) return false;
  if (target.address.tls == TlsMode::kUpgrade) {
    if (!HasImapCapability(capabilities_, "STARTTLS") && !Capabilities()) {
      DropConnection();
      return false;
    }
    Reply reply;
    if (!HasImapCapability(capabilities_, "STARTTLS") ||
        !Exchange("STARTTLS", StatusBounds(), &reply)) {
      platform::SetLastErrorCode(platform::kWsaEopnotsupp);
      DebugLog::Write("The IMAP server " + target.address.host + " refused STARTTLS, GetLastError:" +
                      std::to_string(platform::kWsaEopnotsupp) + "\n");
      DropConnection();
      return false;
    }
    if (!StartTlsOrDrop(target.address.host)) return false;
    capabilities_.clear();  // what was said before TLS is not to be trusted
    preauthenticated_ = false;
  }
  if (!preauthenticated_) {
    if (!socket().isTls() && !socket().PeerIsLoopback()) {
      platform::SetLastErrorCode(platform::kWsaEacces);
      DebugLog::Write("Refused to send an IMAP login without TLS to " + target.address.host +
                      ": use imaps:// or imap+starttls://\n");
      DisconnectAfterFailure();
      return false;
    }
    if (capabilities_.empty() && !Capabilities()) {
      DisconnectAfterFailure();
      return false;
    }
    if (!Login(user, password)) {
      DisconnectAfterFailure();
      return false;
    }
  } else if (capabilities_.empty() && !Capabilities()) {
    DisconnectAfterFailure();
    return false;
  }
  if (!Select(target.mailbox)) {
    DisconnectAfterFailure();
    return false;
  }
  MarkReady();
  return true;
}

void ImapSession::LogConnectFailure(const ServerAddress& target, const char*) {
  DebugLog::WriteWithLastError(("Could not connect to the IMAP mailbox " + target.host + ":" +
                                std::to_string(target.port) + ", GetLastError:%d\n")
                                   .c_str());
}

bool ImapSession::ReadListing() {
  if (listed_) return true;
  uids_.clear();
  sizes_.clear();
  if (exists_ > 0) {
    Bounds bounds{ListingCapBytes(exists_), ListingDeadlineMs(timeoutMs(), exists_), 0, false, 0};
    Reply reply;
    if (!Exchange("UID FETCH 1:* (UID RFC822.SIZE)", bounds, &reply)) {
      if (connected()) DebugLog::Write("The IMAP server refused to list the messages\n");
      return false;
    }
    std::map<int64_t, std::pair<int64_t, int64_t>> bySequence;
    for (std::string_view frame : reply.untagged) {
      ImapFetch fetch;
      if (ParseImapFetch(frame, &fetch) && fetch.uid > 0) {
        bySequence[fetch.number] = {fetch.uid, fetch.size};
      }
    }
    for (const auto& entry : bySequence) {
      if (uids_.size() >= static_cast<size_t>(kMaxMessages)) break;
      uids_.push_back(entry.second.first);
      int64_t size = entry.second.second;
      sizes_.push_back(static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(size, 0), INT32_MAX)));
    }
  }
  messageCount_ = static_cast<int32_t>(uids_.size());
  listed_ = true;
  return true;
}

bool ImapSession::Stat(int32_t* count, int32_t* totalSize) {
  if (!connected()) return false;
  std::lock_guard<std::recursive_mutex> hold(lock());
  if (!ReadListing()) return false;
  int64_t total = 0;
  for (int32_t size : sizes_) total += size;
  *count = messageCount_;
  *totalSize = static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
  return true;
}

bool ImapSession::List() {
  if (!connected()) return false;
  std::lock_guard<std::recursive_mutex> hold(lock());
  return ReadListing();
}

bool ImapSession::Uidl() { return List(); }

bool ImapSession::MessageSize(int32_t n, int32_t* size) {
  if (!connected()) return false;
  std::lock_guard<std::recursive_mutex> hold(lock());
  if (!ReadListing() || n < 1 || n > messageCount_) return false;
  *size = sizes_[static_cast<size_t>(n - 1)];
  return true;
}

bool ImapSession::MessageId(int32_t n, std::string* id) {
  if (!connected()) return false;
  std::lock_guard<std::recursive_mutex> hold(lock());
  if (!ReadListing() || n < 1 || n > messageCount_) return false;
  *id = std::to_string(uidValidity_) + "." + std::to_string(uids_[static_cast<size_t>(n - 1)]);
  return true;
}

bool ImapSession::FetchInto(int32_t n, MailContent* content, bool wholeMessage) {
  if (!connected()) return false;
  std::lock_guard<std::recursive_mutex> hold(lock());
  int32_t size = 0;
  if (!MessageSize(n, &size)) return false;
  const int64_t uid = uids_[static_cast<size_t>(n - 1)];
  abortReceiving_ = cancelled() ? 1 : 0;
  bytesReceived_ = 0;
  bytesExpected_ = 0;
  const size_t cap = BodyCapBytes(size);
  Bounds bounds{cap + kMaxReplyBytes, 0, cap, true, wholeMessage ? std::max(size, 1) : 0};
  Reply reply;
  const std::string command = "UID FETCH " + std::to_string(uid) +
                              (wholeMessage ? " (BODY.PEEK[])" : " (BODY.PEEK[HEADER])");
  if (!Exchange(command, bounds, &reply)) {
    if (connected()) DebugLog::Write("Error retrieving the IMAP FETCH response\n");
    return false;
  }
  for (std::string_view frame : reply.untagged) {
    ImapFetch fetch;
    if (!ParseImapFetch(frame, &fetch) || !fetch.hasBody) continue;
    if (fetch.uid > 0 && fetch.uid != uid) continue;
    std::string_view body = fetch.body();
    // As a POP3 reply holds it: the message's last line end ends the reply.
    if (body.size() >= 2 && body.compare(body.size() - 2, 2, "\r\n") == 0) {
      body.remove_suffix(2);
    }
    std::string text;
    if (fetch.literal.data() != nullptr) {
      // The literal stays where it arrived: the bytes around it go.
      const size_t start = static_cast<size_t>(body.data() - reply.held.data());
      const size_t length = body.size();
      text = std::move(reply.held);
      text.erase(start + length);
      text.erase(0, start);
    } else {
      text.assign(body);
    }
    content->SetText(std::move(text));
    content->Scan();
    return true;
  }
  platform::SetLastErrorCode(platform::kWsaEprotonosupport);
  DebugLog::Write("The IMAP server sent no text for the message\n");
  return false;
}

bool ImapSession::Retrieve(int32_t n, MailContent* content) { return FetchInto(n, content, true); }

bool ImapSession::RetrieveHeader(int32_t n, MailContent* content) {
  return FetchInto(n, content, false);
}

bool ImapSession::StoreDeleted(const std::vector<int64_t>& uids, bool add) {
  return Simple("UID STORE " + UidSet(uids) + (add ? " +" : " -") + "FLAGS.SILENT (\\Deleted)",
                "The IMAP server refused to change a message's flags");
}

bool ImapSession::Delete(int32_t n) {
  if (!connected()) return false;
  std::lock_guard<std::recursive_mutex> hold(lock());
  if (!ReadListing() || n < 1 || n > messageCount_) return false;
  const int64_t uid = uids_[static_cast<size_t>(n - 1)];
  if (!StoreDeleted({uid}, true)) return false;
  if (std::find(marked_.begin(), marked_.end(), uid) == marked_.end()) marked_.push_back(uid);
  return true;
}

bool ImapSession::Reset() {
  if (!connected()) return false;
  std::lock_guard<std::recursive_mutex> hold(lock());
  if (marked_.empty()) return Simple("NOOP", "The IMAP server refused NOOP");
  if (!StoreDeleted(marked_, false)) return false;
  marked_.clear();
  return true;
}

bool ImapSession::Noop() {
  if (!connected()) return false;
  std::lock_guard<std::recursive_mutex> hold(lock());
  return Simple("NOOP", "The IMAP server refused NOOP");
}

void ImapSession::CommitMarks() {
  if (marked_.empty() || !connected()) return;
  if (HasImapCapability(capabilities_, "UIDPLUS")) {
    if (Simple("UID EXPUNGE " + UidSet(marked_), "The IMAP server refused UID EXPUNGE"))
      marked_.clear();
    return;
  }
  Reply reply;
  if (!Simple("UID SEARCH DELETED", "The IMAP server refused SEARCH", &reply)) return;
  std::vector<int64_t> flagged;
  for (std::string_view frame : reply.untagged) {
    ImapResponse r = ParseImapResponse(frame);
    if (r.status != "SEARCH") continue;
    const char* p = r.text.c_str();
    while (*p != '\0') {
      char* end = nullptr;
      long long v = std::strtoll(p, &end, 10);
      if (end == p) break;
      flagged.push_back(v);
      p = end;
    }
  }
  for (int64_t uid : flagged) {
    if (std::find(marked_.begin(), marked_.end(), uid) == marked_.end()) {
      DebugLog::Format("Left %d IMAP messages marked deleted: other messages of the mailbox are "
                       "marked too\n",
                       static_cast<int>(marked_.size()));
      marked_.clear();
      return;
    }
  }
  if (Simple("EXPUNGE", "The IMAP server refused EXPUNGE")) marked_.clear();
}

bool ImapSession::Quit(bool afterFailure) {
  // After a failed step the failure's answer stays the newest history
  // entry: the goodbye's answers are read, not recorded.
  quiet_ = afterFailure;
  CommitMarks();
  const bool ok = connected() && Simple("LOGOUT", "The IMAP server refused LOGOUT");
  quiet_ = false;
  return ok;
}

bool ImapSession::ResetAndDisconnect() {
  std::lock_guard<std::recursive_mutex> hold(lock());
  Reset();
  return Disconnect();
}

}  // namespace email
