// The reply readers of the POP3 session, on the shared reply reader.
#include <cstring>
#include <string_view>

#include "email/net/reply_limits.h"
#include "email/net/reply_reader.h"
#include "email/pop3/pop3_session.h"
#include "platform/platform.h"

namespace email {
namespace {

// A POP3 reply is complete when the bytes held end exactly with its
// terminator. A multi-line reply (terminator "\r\n.\r\n") whose first line
// is "-ERR" has no more lines (RFC 1939): it is complete once that line has
// ended. What was held goes into the history up to its first NUL; of a
// message body only the status line.
class TerminatedReplyRule : public ReplyRule {
 public:
  TerminatedReplyRule(const char* terminator, bool body)
      : terminator_(terminator, std::strlen(terminator)),
        multiLine_(terminator_.size() > kLineEnd.size()),
        body_(body) {}
  bool IsComplete(const ReplyBuffer& reply) const override {
    return reply.EndsWith(terminator_) || IsErrorLine(reply);
  }
  std::string HistoryText(const ReplyBuffer& reply) const override {
    if (!body_) return reply.Text();
    // The status line alone, found in place: a body is never copied whole.
    std::string_view text = reply.View();
    text = text.substr(0, text.find('\0'));
    return std::string(text.substr(0, text.find("\r\n")));
  }
  WaitStyle waitStyle() const override { return WaitStyle::kPollThenWait; }
  // What ends a reply held whole: the terminator, or the error line's end.
  size_t TailSize(const ReplyBuffer& reply) const {
    return IsErrorLine(reply) && !reply.EndsWith(terminator_) ? kLineEnd.size()
                                                             : terminator_.size();
  }

 private:
  static constexpr std::string_view kLineEnd = "\r\n";

  // A multi-line reply held as one line beginning "-ERR" (any letter case).
  bool IsErrorLine(const ReplyBuffer& reply) const {
    if (!multiLine_ || !reply.EndsWith(kLineEnd)) return false;
    std::string_view text = reply.View();
    if (text.size() < 4 || text[0] != '-' || text.find('\n') != text.size() - 1) return false;
    const char* err = "err";
    for (size_t i = 0; i < 3; ++i) {
      char c = text[i + 1];
      if ((c >= 'A' && c <= 'Z' ? c + 32 : c) != err[i]) return false;
    }
    return true;
  }

  std::string_view terminator_;
  bool multiLine_;
  bool body_;
};

}  // namespace

Pop3Session::Bounds Pop3Session::StatusBounds() const {
  return Bounds{kMaxReplyBytes, ReplyDeadlineMs(timeoutMs()), false};
}

Pop3Session::Bounds Pop3Session::ListingBounds(int32_t count) const {
  return Bounds{ListingCapBytes(count), ListingDeadlineMs(timeoutMs(), count), false};
}

Pop3Session::Bounds Pop3Session::BodyBounds(int32_t announcedSize) {
  return Bounds{BodyCapBytes(announcedSize), 0, true};
}

ReadOutcome Pop3Session::Collect(ReplyBuffer* reply, const char* terminator,
                                 const Bounds& bounds, bool reportProgress,
                                 int32_t expectedSize) {
  const TerminatedReplyRule rule(terminator, bounds.body);
  ReadSettings settings;
  settings.deadlineMs = bounds.deadlineMs;
  settings.maxBytes = bounds.maxBytes;
  if (reportProgress) {
    settings.progress = [this, expectedSize](size_t held) {
      return ReportProgress(static_cast<int32_t>(held), expectedSize);
    };
  }
  // Anything but a whole reply drops the connection.
  const ReadOutcome outcome = ReadReply(rule, settings, reply);
  // A whole reply counts whole: the progress seen last is what arrived.
  if (outcome == ReadOutcome::kComplete && reportProgress) {
    ReportProgress(static_cast<int32_t>(reply->size()), expectedSize);
  }
  if (outcome == ReadOutcome::kComplete || outcome == ReadOutcome::kAborted) {
    reply->CutTail(rule.TailSize(*reply));
  }
  return outcome;
}

bool Pop3Session::ReadResponse(ReplyBuffer* reply, const char* terminator, const Bounds& bounds) {
  if (!connected()) return false;
  if (Collect(reply, terminator, bounds, false, 0) != ReadOutcome::kComplete) return false;
  if (!reply->BeginsWithOk()) {
    history().Push(TerminatedReplyRule(terminator, bounds.body).HistoryText(*reply));
    platform::SetLastErrorCode(platform::kWsaEprotonosupport);
    return false;
  }
  return true;
}

bool Pop3Session::ReadMessageResponse(ReplyBuffer* reply, const char* terminator,
                                      int32_t expectedSize) {
  if (!connected()) return false;
  abortReceiving_ = cancelled() ? 1 : 0;
  bytesReceived_ = 0;
  bytesExpected_ = 0;
  const Bounds bounds = BodyBounds(expectedSize);
  ReadOutcome outcome = Collect(reply, terminator, bounds, true, expectedSize);
  if (outcome != ReadOutcome::kComplete && outcome != ReadOutcome::kAborted) return false;
  if (!reply->BeginsWithOk()) {
    history().Push(TerminatedReplyRule(terminator, true).HistoryText(*reply));
    platform::SetLastErrorCode(platform::kWsaEprotonosupport);
  }
  return outcome == ReadOutcome::kComplete;
}

bool Pop3Session::ReadStatusLine() {
  ReplyBuffer reply(1000, 4096);
  return ReadResponse(&reply, "\r\n", StatusBounds());
}

}  // namespace email
