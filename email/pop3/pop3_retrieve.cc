// RETR and TOP n 0, and the storing of their replies in a MailContent.
#include <algorithm>

#include "email/pop3/mail_content.h"
#include "common/debug_log.h"
#include "email/pop3/pop3_parse.h"
#include "email/pop3/pop3_session.h"
#include "platform/platform.h"

namespace email {
namespace {

// The message's reply buffer: 100 bytes more than LIST announced, so that a
// message usually arrives without regrowth.
size_t MessageBufferSize(int32_t size) {
  return static_cast<size_t>(std::max<int32_t>(size, 0)) + 100;
}

// Replaces the content's text by the message the reply holds and scans it.
void StoreReply(ReplyBuffer* reply, MailContent* content) {
  content->SetText(MessageFromReply(reply->TakeAll()));
  content->Scan();
}

}  // namespace

bool Pop3Session::RetrieveInto(int32_t n, MailContent* content, bool wholeMessage) {
  if (!connected()) return false;
  std::lock_guard<std::recursive_mutex> hold(lock());
  int32_t size = 0;
  if (!MessageSize(n, &size)) return false;
  std::string command =
      wholeMessage ? "RETR " + std::to_string(n) + "\r\n" : "TOP " + std::to_string(n) + " 0\r\n";
  if (!SendText(command)) {
    common::DebugLog::Write(wholeMessage ? "Failed to send the RETR command to the POP3 server\n"
                         : "Failed to send the TOP command to the POP3 server\n");
    return false;
  }
  ReplyBuffer reply(MessageBufferSize(size), 32000);
  bool read = wholeMessage ? ReadMessageResponse(&reply, "\r\n.\r\n", size)
                           : ReadResponse(&reply, "\r\n.\r\n", BodyBounds(size));
  if (!read) {
    common::DebugLog::Write(wholeMessage && abortReceiving_ ? "Recieving mail aborted"
                                            : "Error retrieving the RETR response");
    return false;
  }
  if (!reply.BeginsWithOk()) {
    platform::SetLastErrorCode(platform::kWsaEprotonosupport);
    common::DebugLog::Write("POP3 server did not respond correctly to the RETR response\n");
    return false;
  }
  StoreReply(&reply, content);
  return true;
}

bool Pop3Session::Retrieve(int32_t n, MailContent* content) {
  return RetrieveInto(n, content, true);
}

bool Pop3Session::RetrieveHeader(int32_t n, MailContent* content) {
  return RetrieveInto(n, content, false);
}

}  // namespace email
