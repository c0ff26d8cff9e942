// SmtpSession's mail transactions: the envelope (MAIL, RCPT, DATA), the
// content with dot transparency on the wire, and the end of the message.
#include <string>
#include <vector>

#include "email/smtp/body_part.h"
#include "common/debug_log.h"
#include "email/smtp/smtp_message.h"
#include "email/smtp/smtp_session.h"
#include "email/smtp/wire_stuffer.h"
#include "email/smtp/wire_writer.h"
#include "platform/platform.h"

namespace email {
namespace {

constexpr size_t kDefaultChunkSize = 4096;
constexpr size_t kBatchBytes = 64 * 1024;

// An address that would end its command line early is never sent.
bool SendableAddress(const std::string& address) {
  if (!HoldsLineBreakOrNul(address)) return true;
  platform::SetLastErrorCode(platform::kErrAccess);
  return false;
}

// Sets the last error to 22 (unexpected reply) and logs `text`.
bool UnexpectedReply(const char* text) {
  platform::SetLastErrorCode(platform::kErrInvalidArgument);
  common::DebugLog::Write(text);
  return false;
}

// RFC 5321 4.5.3.1.6: at most 998 characters before a line's CR LF, as the
// line goes out (a leading '.' doubled).
constexpr size_t kMaxWireLine = 998;

bool HasOverlongLine(const std::string& text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    size_t length = end - start;
    if (end < text.size() && length > 0 && text[end - 1] == '\r') --length;
    if (length > 0 && text[start] == '.') ++length;
    if (length > kMaxWireLine) return true;
    start = end + 1;
  }
  return false;
}

// A plain message goes out as stored, so a body line too long for SMTP
// would make the server refuse it in the middle of DATA. Such a message is
// refused before the first command: nothing is sent, the session stays as it
// was (last error 10040, one log line).
bool SendableBody(const SmtpMessage& message) {
  const BodyPart& root = message.root();
  if (root.ChildCount() > 0 || message.mime() != 0 || !HasOverlongLine(root.text())) return true;
  common::DebugLog::Write(
      "The message was not sent: a line of its body is longer than 998 characters, which SMTP "
      "servers refuse");
  platform::SetLastErrorCode(platform::kWsaEmsgsize);
  return false;
}

}  // namespace

// After DATA was accepted, a message whose body part cannot be produced (an
// attachment gone since it was added) must never get its end marker: closing
// the connection makes the server discard what it received, and the session
// is left disconnected so that the next action does not talk into the
// half-sent message.
bool SmtpSession::AbandonData() {
  common::DebugLog::Write(
      "The message could not be completed after DATA; the connection was closed so that the "
      "server discards it");
  DropConnection();
  return false;
}

bool SmtpSession::SendEnvelope(const std::string& from,
                               const std::vector<MailAddress>& recipients) {
  if (!SendableAddress(from) || !SendText("MAIL FROM:<" + from + ">\r\n")) {
    common::DebugLog::WriteWithLastError("Failed in call to send MAIL command, GetLastError returns: %d");
    return false;
  }
  if (!ReadResponse(250)) return UnexpectedReply("An unexpected MAIL response was received");
  for (const MailAddress& recipient : recipients) {
    if (!SendableAddress(recipient.address) ||
        !SendText("RCPT TO:<" + recipient.address + ">\r\n")) {
      common::DebugLog::WriteWithLastError("Failed in call to send RCPT command, GetLastError returns: %d");
      return false;
    }
    // RFC 5321: 251 (user not local; will forward) accepts the recipient too.
    if (!ReadResponse(250, 251)) return UnexpectedReply("An unexpected RCPT response was received");
  }
  if (!SendText("DATA\r\n")) return false;
  if (!ReadResponse(354)) return UnexpectedReply("An unexpected DATA response was received");
  return true;
}

bool SmtpSession::ReadEndOfMessageReply() {
  if (!ReadResponse(250)) {
    return UnexpectedReply("An unexpected end of message response was received");
  }
  return true;
}

bool SmtpSession::SendMessage(const SmtpMessage& message) {
  if (connected() == 0) return false;
  std::lock_guard<std::recursive_mutex> hold(lock());
  if (connected() == 0) return false;  // disconnected while waiting for the lock
  if (!SendableBody(message) || !message.AttachmentsReadable("sent")) return false;
  if (!SendEnvelope(EnvelopeAddress(message.from().address), message.AllRecipients())) {
    return false;
  }
  bool unproduced = false;
  if (!SendContent(message, &unproduced)) {
    if (unproduced) return AbandonData();
    DropConnection();  // the server is inside DATA
    return false;
  }
  return ReadEndOfMessageReply();
}

// The header, the separator, the body and the end marker of `message`.
// `unproduced` tells that a body part could not be produced.
bool SmtpSession::SendContent(const SmtpMessage& message, bool* unproduced) {
  WireWriter writer(&socket());
  if (!writer.Append(message.BuildHeader())) {
    common::DebugLog::WriteWithLastError("Failed in call to send the header, GetLastError returns: %d");
    return false;
  }
  if (!writer.Append("\r\n", 2)) {
    common::DebugLog::WriteWithLastError(
        "Failed in call to send the header / body separator, GetLastError returns: %d");
    return false;
  }
  const BodyPart& root = message.root();
  if (root.ChildCount() > 0 || message.mime() != 0) {
    if (!SendBodyPart(root, true, &writer, unproduced)) return false;
  } else if (!writer.Append(root.text())) {
    return false;
  }
  if (!writer.Finish()) {
    common::DebugLog::WriteWithLastError(
        "Failed in call to send end of message indicator, GetLastError returns: %d");
    return false;
  }
  return true;
}

// A part's header (children only), its body, its children while nothing has
// failed, and its closing boundary when it has children.
bool SmtpSession::SendBodyPart(const BodyPart& part, bool isRoot, WireWriter* writer,
                               bool* unproduced) {
  bool failed = false;
  if (!isRoot && !writer->Append(part.HeaderText())) {
    common::DebugLog::WriteWithLastError("Failed in call to send body parts header, GetLastError returns: %d");
    failed = true;
  }
  // The body goes out piece by piece as it is encoded: a large attachment's
  // encoding overlaps the sending, and no whole copy of it is made.
  bool sendFailed = false;
  bool made = part.StreamBody([writer, &sendFailed](const std::string& piece) {
    sendFailed = !writer->Append(piece);
    return !sendFailed;
  });
  if (!made) {
    common::DebugLog::WriteWithLastError("Failed in call to send body parts body, GetLastError returns: %d");
    if (!sendFailed) {  // the file could not be read
      *unproduced = true;
      return false;
    }
    failed = true;
  }
  for (size_t i = 0; i < part.ChildCount() && !failed; ++i) {
    if (!SendBodyPart(part.Child(i), false, writer, unproduced)) failed = true;
  }
  if (part.ChildCount() > 0 && !writer->Append(part.FooterText())) {
    common::DebugLog::WriteWithLastError("Failed in call to send body parts footer, GetLastError returns: %d");
    failed = true;
  }
  return !failed;
}

bool SmtpSession::SendPreparedMessage(const char* data, size_t length,
                                      const std::vector<MailAddress>& recipients,
                                      const SmtpMessage& message, size_t chunkSize) {
  if (connected() == 0) return false;
  std::lock_guard<std::recursive_mutex> hold(lock());
  if (connected() == 0) return false;  // disconnected while waiting for the lock
  if (!SendableBody(message)) return false;
  if (!SendEnvelope(EnvelopeAddress(message.from().address), recipients)) return false;
  continueSending_ = 1;
  bytesSent_ = 0;
  bytesTotal_ = 0;
  if (data == nullptr) length = 0;
  if (!SendPreparedContent(data, length, chunkSize == 0 ? kDefaultChunkSize : chunkSize)) {
    DropConnection();  // aborted or failed inside DATA
    return false;
  }
  return ReadEndOfMessageReply();
}

// The content in chunks of `chunkSize` wire bytes (the stuffed form, which
// `bytesTotal` counts). Progress is reported before each chunk goes out,
// counting that chunk, and a cleared `continueSending` stops the send before
// the next chunk. Chunks are handed to the socket in batches of about
// kBatchBytes (one system call and segment train instead of many small
// ones); an abort still sends the chunks already reported, then nothing
// more. The end marker travels with the last chunk.
bool SmtpSession::SendPreparedContent(const char* data, size_t length, size_t chunkSize) {
  const size_t total = WireStuffer::StuffedLength(data, length, true);
  const std::string marker = EndOfDataMarker(data, length);
  std::string batch;
  batch.reserve(kBatchBytes + chunkSize + marker.size());
  WireStuffer stuffer;
  stuffer.Reset(data, length);
  size_t sent = 0;
  while (sent < total) {
    size_t held = batch.size();
    batch.resize(held + chunkSize);
    size_t n = stuffer.Fill(&batch[held], chunkSize);
    batch.resize(held + n);
    sent += n;
    bool go = ReportProgress(static_cast<int32_t>(sent), static_cast<int32_t>(total)) != 0;
    if (!go) batch.resize(held);
    if (go && sent == total) batch += marker;
    if ((!go || batch.size() >= kBatchBytes || sent == total) && !batch.empty()) {
      if (!socket().Send(batch.data(), static_cast<int>(batch.size()))) {
        common::DebugLog::WriteWithLastError("Failed in call to send the message, GetLastError returns: %d");
        return false;
      }
      batch.clear();
    }
    if (!go) return false;
  }
  if (total == 0 && !SendText(marker)) {
    common::DebugLog::WriteWithLastError(
        "Failed in call to send end of message indicator, GetLastError returns: %d");
    return false;
  }
  return true;
}

}  // namespace email
