#include "email/smtp/smtp_message.h"

#include <cstdio>
#include <exception>

#include "common/debug_log.h"
#include "email/smtp/content_encoders.h"
#include "frame/fault_switch.h"

namespace email {

// Where a rendering goes: text pieces, and part bodies produced in place.
class RenderSink {
 public:
  virtual ~RenderSink() = default;
  virtual void Text(const std::string& piece) = 0;
  // Produces the part's body at the current place in the output. False makes Render skip the
  // remaining parts.
  virtual bool Body(const BodyPart& part) = 0;
};

namespace {

// Appends straight to the caller's string, which it does not own. The header is already in that
// string when a body is added, so BodyText has to append and not replace.
class MemorySink : public RenderSink {
 public:
  explicit MemorySink(std::string* out) : out_(out) {}
  void Text(const std::string& piece) override { out_->append(piece); }
  bool Body(const BodyPart& part) override { return part.BodyText(out_); }

 private:
  std::string* out_;
};

// Builds each body completely in scratch_ before writing it, so a part that fails adds none of its
// body to the file. The buffer is reused from part to part; the writer belongs to the caller.
class FileSink : public RenderSink {
 public:
  explicit FileSink(platform::WholeFileWriter* file) : file_(file) {}
  void Text(const std::string& piece) override { file_->Write(piece.data(), piece.size()); }
  bool Body(const BodyPart& part) override {
    scratch_.clear();
    if (!part.BodyText(&scratch_)) return false;
    Text(scratch_);
    return true;
  }

 private:
  platform::WholeFileWriter* file_;
  std::string scratch_;
};

// A header line may hold CR LF only as a fold: followed by a space or tab.
bool IsSafeHeaderLine(const std::string& line) {
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\n') return false;
    if (line[i] == '\r') {
      // At least one character must follow the CR LF, so a line ending in CR LF is refused: "A:
      // b\r\n\tc" passes, "A: b\r\n" does not.
      if (i + 2 >= line.size() || line[i + 1] != '\n') return false;
      if (line[i + 2] != ' ' && line[i + 2] != '\t') return false;
      // Steps over the LF of an accepted fold, which the bare LF test above would otherwise refuse
      // on the next round.
      ++i;
    }
  }
  return true;
}

std::string TwoDigits(int v) {
  char text[4];
  std::snprintf(text, sizeof text, "%02d", v % 100);
  return text;
}

// "Name: value\r\n", folded where it would pass 998 characters.
std::string TextLine(const char* name, const std::string& value) {
  return FoldLongLines(std::string(name) + ": " + value, false) + "\r\n";
}
// The same for an address list, which may also fold after a comma.
std::string AddressLine(const char* name, const std::string& value) {
  return FoldLongLines(std::string(name) + ": " + value, true) + "\r\n";
}

// "<uuid@host>" with the local host name (MessageIdDomain).
std::string NewMessageId() {
  char host[260] = "";
  // Without a host name the empty text is passed on, and MessageIdDomain makes
  // "localhost.localdomain" of it.
  const bool named = platform::GetLocalHostName(host, sizeof host);
  return "<" + platform::NewUuidText() + "@" + MessageIdDomain(named ? host : "") + ">";
}

// Last error of a send or save stopped by an attached file that cannot be
// read (ERROR_FILE_NOT_FOUND).
constexpr uint32_t kFileNotReadable = 2;

void LogRefusedRecipient() {
  common::DebugLog::Write("An error occurred while parsing the recipients string\n");
  platform::SetLastErrorCode(platform::kErrAccess);
}

}  // namespace

bool SmtpMessage::SetFrom(const std::string& text) {
  if (HoldsLineBreakOrNul(text)) {
    common::DebugLog::Write("The from address holds a line break or NUL and was refused\n");
    return false;
  }
  from_ = MailAddress("", text);
  return true;
}

bool SmtpMessage::SetReplyTo(const std::string& text) {
  if (HoldsLineBreakOrNul(text)) {
    common::DebugLog::Write("The reply-to address holds a line break or NUL and was refused\n");
    return false;
  }
  replyTo_ = MailAddress("", text);
  return true;
}

void SmtpMessage::SetSubject(const std::string& text) { subject_ = LineBreaksToSpaces(text); }

void SmtpMessage::SetXMailer(const std::string& text) { xMailer_ = LineBreaksToSpaces(text); }

bool SmtpMessage::SetCharset(const std::string& charset) {
  if (HoldsLineBreakOrNul(charset)) {
    common::DebugLog::Write("The charset holds a line break or NUL and was refused\n");
    return false;
  }
  root_.set_charset(charset);
  return true;
}

std::string MessageIdDomain(const std::string& hostName) {
  std::string name;
  for (char c : hostName) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '.' || c == '_';
    if (keep) name.push_back(c);
  }
  while (!name.empty() && name.back() == '.') name.pop_back();
  while (!name.empty() && name.front() == '.') name.erase(0, 1);
  // Comes before the dot test, so the fallback also gets the suffix: "..." gives
  // "localhost.localdomain", while "my pc." gives "mypc.localdomain".
  if (name.empty()) name = "localhost";
  if (name.find('.') == std::string::npos) name += ".localdomain";
  return name;
}

SmtpMessage::SmtpMessage() : messageId_(NewMessageId()) {}

void SmtpMessage::SetMime(int flag) {
  // The value is kept as given; only turning multipart on or off changes
  // the body.
  bool on = flag != 0;
  bool wasOn = mime_ != 0;
  mime_ = flag;
  // Going from one nonzero value to another, such as 1 to 2, stops here and keeps the children.
  if (on == wasOn) return;
  root_.RemoveChildren();
  if (!on) return;
  // Copied before ResetPreamble overwrites the root's text. mime_ is already nonzero by now, so
  // AddText puts the copy into a child and not back into the root.
  std::string kept = root_.text();
  ResetPreamble();
  if (!kept.empty()) AddText(kept);
}

// Makes the root the multipart container. AddText and AddHtml call it again before adding a child;
// repeating it just stores the same two values.
void SmtpMessage::ResetPreamble() {
  root_.SetText(kPreamble);
  root_.set_contentType("multipart/mixed");
}

SmtpMessage::Recipients* SmtpMessage::List(int kind) {
  switch (kind) {
    case kRecipientTo: return &to_;
    case kRecipientCc: return &cc_;
    case kRecipientBcc: return &bcc_;
    default: return nullptr;
  }
}

// Shares the switch with the other overload; the result is const again, so callers can only read
// through it.
const SmtpMessage::Recipients* SmtpMessage::List(int kind) const {
  return const_cast<SmtpMessage*>(this)->List(kind);
}

int SmtpMessage::AddRecipient(const MailAddress& address, int kind) {
  Recipients* list = List(kind);
  // A bad kind or empty address is turned down silently; only a line break or NUL is logged and
  // sets the last error.
  if (list == nullptr || address.address.empty()) return -1;
  if (HoldsLineBreakOrNul(address.address) || HoldsLineBreakOrNul(address.displayName)) {
    LogRefusedRecipient();
    return -1;
  }
  list->push_back(address);
  return static_cast<int>(list->size()) - 1;
}

bool SmtpMessage::AddRecipients(const std::string& text, int kind) {
  frame::FaultPoint(frame::kFaultCompose);
  bool ok = false;
  std::vector<MailAddress> records = ParseRecipients(text, &ok);
  // After a failed parse the list is empty, so one bad token means that none of the text's
  // recipients are added.
  for (const MailAddress& record : records) AddRecipient(record, kind);
  return ok;
}

int SmtpMessage::RecipientCount(int kind) const {
  const Recipients* list = List(kind);
  return list ? static_cast<int>(list->size()) : 0;
}

const MailAddress& SmtpMessage::Recipient(int index, int kind) const {
  // Static, because the function returns a reference that must outlive the call.
  static const MailAddress kNone;
  const Recipients* list = List(kind);
  if (list == nullptr || index < 0 || static_cast<size_t>(index) >= list->size()) return kNone;
  return (*list)[static_cast<size_t>(index)];
}

bool SmtpMessage::RemoveRecipient(int index, int kind) {
  Recipients* list = List(kind);
  if (list == nullptr || index < 0 || static_cast<size_t>(index) >= list->size()) return false;
  list->erase(static_cast<size_t>(index));
  return true;
}

// Bcc addresses are included here although BuildHeader never writes them. Duplicates stay: a
// mailbox in both To and Cc comes back twice.
std::vector<MailAddress> SmtpMessage::AllRecipients() const {
  std::vector<MailAddress> all;
  all.reserve(to_.size() + cc_.size() + bcc_.size());
  for (const Recipients* list : {&to_, &cc_, &bcc_}) {
    for (const MailAddress& address : *list) all.push_back(address);
  }
  return all;
}

bool SmtpMessage::AddCustomHeader(const std::string& line) {
  frame::FaultPoint(frame::kFaultCompose);
  if (!IsSafeHeaderLine(line)) {
    common::DebugLog::Write("The custom header holds a line break that does not fold it and was refused\n");
    return false;
  }
  customHeaders_.push_back(line);
  return true;
}

const std::string& SmtpMessage::CustomHeader(int index) const {
  static const std::string kNone;
  if (index < 0 || static_cast<size_t>(index) >= customHeaders_.size()) return kNone;
  return customHeaders_[static_cast<size_t>(index)];
}

bool SmtpMessage::RemoveCustomHeader(int index) {
  if (index < 0 || static_cast<size_t>(index) >= customHeaders_.size()) return false;
  customHeaders_.erase(static_cast<size_t>(index));
  return true;
}

void SmtpMessage::SetPriority(int n) {
  std::string line = "X-Priority: " + std::to_string(n);
  for (size_t i = 0; i < customHeaders_.size(); ++i) {
    if (customHeaders_[i].find("X-Priority:") != std::string::npos) {
      // Replaced in place, so the line keeps its position among the custom headers and repeated
      // calls do not pile up. The text needs no fold check, being a fixed name and an integer.
      customHeaders_[i] = line;
      return;
    }
  }
  customHeaders_.push_back(line);
}

// Gives the first direct child whose type is exactly equal, or null. AddText and AddHtml use it to
// choose between replacing a text and adding a part.
BodyPart* SmtpMessage::FindChild(const char* contentType) {
  for (size_t i = 0; i < root_.ChildCount(); ++i) {
    if (root_.Child(i).contentType() == contentType) return root_.MutableChild(i);
  }
  return nullptr;
}

void SmtpMessage::AddText(const std::string& text) {
  if (mime_ == 0) {
    root_.SetText(text);
    return;
  }
  if (BodyPart* plain = FindChild("text/plain")) {
    plain->SetText(text);
    return;
  }
  ResetPreamble();
  BodyPart part;
  part.set_charset(root_.charset());
  part.SetText(text);
  root_.AddChild(part);
}

void SmtpMessage::AddHtml(const std::string& html, const std::string& contentBase) {
  // A plain message has no place for a second text, so the HTML is dropped without a log line.
  if (mime_ == 0) return;
  if (BodyPart* existing = FindChild("text/html")) {
    // Only the text changes here; the child keeps its charset and content base, and the
    // `contentBase` argument is not used.
    existing->ReplaceText(html);
    return;
  }
  ResetPreamble();
  BodyPart part;
  part.set_charset(root_.charset());
  part.SetText(html);
  part.set_contentType("text/html");
  part.set_contentBase(LineBreaksToSpaces(contentBase));
  root_.AddChild(part);
}

int SmtpMessage::AddAttachments(const std::string& paths) {
  static const char kSpace[] = " \t\n\v\f\r";
  int count = 0;
  size_t start = 0;
  // The last token sets start to size + 1, which ends the loop. For "a.txt; ,b.txt" the tokens are
  // "a.txt", a blank one that is skipped, and "b.txt", giving 2 if both can be attached.
  while (start <= paths.size()) {
    size_t end = paths.find_first_of(",;", start);
    if (end == std::string::npos) end = paths.size();
    std::string path = paths.substr(start, end - start);
    size_t first = path.find_first_not_of(kSpace);
    path = first == std::string::npos
               ? ""
               : path.substr(first, path.find_last_not_of(kSpace) - first + 1);
    start = end + 1;
    if (path.empty()) continue;
    BodyPart part;
    if (!part.SetAttachment(path)) continue;
    // Done only once a file was accepted, so a list of unusable paths leaves a plain message
    // plain. It must precede AddChild, because turning multipart on removes all children.
    if (mime_ == 0) SetMime(1);
    root_.AddChild(part);
    ++count;
  }
  return count;
}

// Members of one group given one after the other are written as that
// group: "Team: a@x.org,b@y.org;".
std::string SmtpMessage::JoinRecipients(const Recipients& list) const {
  std::string joined;
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string& group = list[i].group;
    const bool opens = !group.empty() && (i == 0 || list[i - 1].group != group);
    if (i > 0) joined += ",";
    if (opens) joined += FormatGroupName(group, root_.charset()) + ": ";
    joined += list[i].FormatForHeader(root_.charset());
    if (!group.empty() && (i + 1 == list.size() || list[i + 1].group != group)) joined += ";";
  }
  return joined;
}

std::string SmtpMessage::FormatDate(const platform::LocalTime& t) {
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d ",
                platform::EnglishDayName(t.weekday), t.day, platform::EnglishMonthName(t.month),
                t.year, t.hour, t.minute, t.second);
  // A bias of -330 gives east = 330 and "+0530"; a bias of 300 gives east = -300 and "-0500".
  // Splitting the magnitude keeps the sign out of the hour and minute digits.
  int east = -t.biasMinutes;  // the bias is what turns local time into UTC
  int magnitude = east < 0 ? -east : east;
  return text + std::string(east < 0 ? "-" : "+") + TwoDigits(magnitude / 60) +
         TwoDigits(magnitude % 60);
}

std::string SmtpMessage::BuildHeader() const {
  const std::string& cs = root_.charset();
  std::string h = AddressLine("From", from_.FormatForHeader(cs));
  // Written even when the list is empty, unlike Cc.
  h += AddressLine("To", JoinRecipients(to_));
  std::string cc = JoinRecipients(cc_);
  if (!cc.empty()) h += AddressLine("Cc", cc);
  h += TextLine("Subject", EncodeHeaderValue(subject_, cs));
  // The clock is read on each call, so two renderings of one message can differ in Date while
  // Message-ID stays the same.
  h += TextLine("Date", FormatDate(clock_()));
  if (!HasCustomMessageId()) h += TextLine("Message-ID", messageId_);
  h += TextLine("X-Mailer", EncodeHeaderValue(xMailer_, cs));
  if (mime_ != 0) {
    h += "Content-Transfer-Encoding: quoted-printable\r\nMIME-Version: 1.0\r\n";
    h += "Content-Type: " + root_.contentType();
    if (root_.ChildCount() > 0) h += "; boundary=\"" + root_.boundary() + "\"";
    h += "\r\n";
  } else {
    h += "Content-Type: " + root_.contentType() + ";\r\n\tcharset=" + cs + "\r\n";
  }
  if (!replyTo_.address.empty()) h += AddressLine("Reply-To", replyTo_.FormatForHeader(cs));
  for (const std::string& line : customHeaders_) h += FoldLongLines(line, false) + "\r\n";
  return h;
}

// Compares the start of each line with the lower-case name, folding A to Z by adding 32.
// "MESSAGE-ID: <a@b>" matches; "X-Message-ID: ..." fails at its first letter.
bool SmtpMessage::HasCustomMessageId() const {
  static const char kName[] = "message-id:";
  for (const std::string& line : customHeaders_) {
    size_t i = 0;
    while (kName[i] != '\0' && i < line.size() &&
           ((line[i] >= 'A' && line[i] <= 'Z') ? line[i] + 32 : line[i]) == kName[i]) {
      ++i;
    }
    if (kName[i] == '\0') return true;
  }
  return false;
}

bool SmtpMessage::Render(RenderSink* sink) const {
  frame::FaultPoint(frame::kFaultCompose);
  sink->Text(BuildHeader());
  sink->Text("\r\n");
  if (root_.ChildCount() == 0 && mime_ == 0) {
    sink->Text(root_.text());
    return true;
  }
  bool ok = sink->Body(root_);
  for (size_t i = 0; ok && i < root_.ChildCount(); ++i) {
    const BodyPart& child = root_.Child(i);
    sink->Text(child.HeaderText());
    if (!sink->Body(child)) {
      common::DebugLog::Format("Failed in call to send body parts body, GetLastError returns: %d\n",
                            static_cast<int>(platform::GetLastErrorCode()));
      ok = false;
    }
  }
  if (root_.ChildCount() > 0) sink->Text(root_.FooterText());
  return ok;
}

bool SmtpMessage::AttachmentsReadable(const char* what) const {
  for (size_t i = 0; i < root_.ChildCount(); ++i) {
    const BodyPart& part = root_.Child(i);
    if (!part.isAttachment()) continue;
    std::FILE* f = platform::OpenFileForReading(part.filePath());
    if (f != nullptr) {
      std::fclose(f);
      continue;
    }
    common::DebugLog::Format("The attached file %s cannot be read, so the message was not %s\n",
                             part.filePath().c_str(), what);
    platform::SetLastErrorCode(kFileNotReadable);
    return false;
  }
  return true;
}

bool SmtpMessage::SaveToFile(const std::string& path) const {
  // The target is replaced only by a whole rendering, so a message saved
  // onto one of its own attachments still reads the old file.
  // A message missing a part, an interrupted rendering or a failed write
  // keeps the old file.
  if (!AttachmentsReadable("saved")) return false;
  platform::WholeFileWriter file;
  if (!file.Open(path)) return false;
  bool ok = false;
  try {
    FileSink sink(&file);
    ok = Render(&sink);
  } catch (const std::exception&) {
    common::DebugLog::Format("A file exception occured while trying to save the message to file %s\n",
                        path.c_str());
  }
  if (!ok) file.Abandon();  // never a message without one of its parts
  return file.Commit() && ok;
}

bool SmtpMessage::SaveToMemory(std::string* out) const {
  if (out == nullptr || !AttachmentsReadable("sent")) return false;
  try {
    size_t hint = 1024 + root_.BodyTextSizeHint();
    for (size_t i = 0; i < root_.ChildCount(); ++i) hint += 512 + root_.Child(i).BodyTextSizeHint();
    out->reserve(out->size() + hint);
    MemorySink sink(out);
    return Render(&sink);
  } catch (const std::exception&) {
    common::DebugLog::Write("A file exception occured while trying to save the message to memory");
    return false;
  }
}

}  // namespace email
