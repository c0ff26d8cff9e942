// STAT, LIST and UIDL, and the per-connection tables they fill.
#include <algorithm>

#include "common/debug_log.h"
#include "email/net/reply_limits.h"
#include "email/pop3/pop3_parse.h"
#include "email/pop3/pop3_session.h"
#include "platform/platform.h"

namespace email {
namespace {

// The listing buffer for `count` messages: 14 bytes a line and 100 more.
// A count announced by the server is not trusted with the allocation: the
// reply buffer only grows as data arrives.
size_t ListingBufferSize(int32_t count) {
  // The product is formed in 64 bits because 14 times a large count overflows 32. Three messages
  // give 142 bytes; a negative count is taken as 0 and gives 100.
  int64_t size = 14 * static_cast<int64_t>(std::max<int32_t>(count, 0)) + 100;
  return static_cast<size_t>(std::min<int64_t>(size, int64_t{1} << 30));
}

}  // namespace

// Returns true only when both numbers were read. A reply with just the count still updates
// messageCount_ and *count, although the result is false.
bool Pop3Session::Stat(int32_t* count, int32_t* totalSize) {
  if (!connected()) return false;
  std::lock_guard<std::recursive_mutex> hold(lock());
  if (!SendText("STAT\r\n")) {
    common::DebugLog::Write("Failed to send the STAT command to the POP3 server\n");
    return false;
  }
  ReplyBuffer reply(100, 4096);
  if (!ReadResponse(&reply, "\r\n", StatusBounds())) {
    common::DebugLog::Write("Error retrieving the STAT response from the POP3 server");
    return false;
  }
  if (!reply.BeginsWithOkExactly()) {
    common::DebugLog::Write("POP3 server did not respond correctly to the STAT response\n");
    return false;
  }
  int32_t readCount = 0, readTotal = 0;
  // "+OK 2 320" gives found = 2, readCount = 2 and readTotal = 320.
  int found = ParseStatReply(reply.View(), &readCount, &readTotal);
  // Checked before messageCount_ is assigned, so a refused count leaves the earlier one in place.
  if (found >= 1 && (readCount < 0 || readCount > kMaxMessages)) {
    // Nothing is reserved for a mailbox that cannot sensibly be held.
    platform::SetLastErrorCode(platform::kWsaEmsgsize);
    common::DebugLog::Format("The POP3 server announced %d messages, more than the %d that can be held\n",
                     static_cast<int>(readCount), static_cast<int>(kMaxMessages));
    return false;
  }
  if (found >= 1) {
    messageCount_ = readCount;
    if (count) *count = readCount;
  }
  if (found < 2) return false;
  if (totalSize) *totalSize = readTotal;
  return true;
}

// The caller holds the lock. STAT is sent until it succeeds once, after which the stored count is
// reused. Stat itself does not set statDone_, so calling it directly does not spare the first
// listing its own STAT.
bool Pop3Session::CountForListing(int32_t* count) {
  if (!statDone_) {
    int32_t total = 0;
    if (!Stat(count, &total)) return false;
    statDone_ = true;
  }
  *count = messageCount_;
  return true;
}

// Stat takes the same lock again through CountForListing, which works because the mutex is
// recursive.
bool Pop3Session::List() {
  if (!connected()) return false;
  std::lock_guard<std::recursive_mutex> hold(lock());
  int32_t count = 0;
  if (!CountForListing(&count)) return false;
  if (!SendText("LIST\r\n")) {
    common::DebugLog::Write("Failed to send the LIST command to the POP3 server\n");
    return false;
  }
  ReplyBuffer reply(ListingBufferSize(count), 4096);
  // The terminator includes the line end before the dot, so an empty listing, "+OK" followed
  // directly by the dot line, matches too.
  if (!ReadResponse(&reply, "\r\n.\r\n", ListingBounds(count))) {
    common::DebugLog::Write("Error retrieving the LIST response from the POP3 server");
    return false;
  }
  // Only a head start, held to 65536 entries however large the count is; the vector grows past
  // that as sizes are parsed.
  messageSizes_.reserve(
      static_cast<size_t>(std::min<int32_t>(std::max<int32_t>(count, 0), 1 << 16)));
  ParseSizeListing(reply.View(), &messageSizes_);
  // Set only after parsing, so that a failed LIST is tried again by the next MessageSize.
  sizesListed_ = true;
  return true;
}

bool Pop3Session::Uidl() {
  if (!connected()) return false;
  std::lock_guard<std::recursive_mutex> hold(lock());
  int32_t count = 0;
  if (!CountForListing(&count)) return false;
  if (!SendText("UIDL\r\n")) {
    common::DebugLog::Write("Failed to send the UIDL command to the POP3 server\n");
    return false;
  }
  ReplyBuffer reply(ListingBufferSize(count), 4096);
  if (!ReadResponse(&reply, "\r\n.\r\n", ListingBounds(count))) {
    common::DebugLog::Write("Error retrieving the UIDL response from the POP3 server");
    return false;
  }
  // Clears the old table first and keeps at most count identifiers, ignoring further lines.
  ParseIdListing(reply.View(), count, &messageIds_);
  idsListed_ = true;
  return true;
}

// Sends LIST on first use and answers from the table afterwards. Messages count from 1, so n = 1
// reads entry 0; when n is out of range, *size is left untouched.
bool Pop3Session::MessageSize(int32_t n, int32_t* size) {
  std::lock_guard<std::recursive_mutex> hold(lock());
  if (!sizesListed_ && !List()) return false;
  if (n < 1 || static_cast<size_t>(n) > messageSizes_.size()) return false;
  *size = messageSizes_[static_cast<size_t>(n) - 1];
  return true;
}

// Has its own flag, apart from the one for sizes, so UIDL is sent only once an identifier is asked
// for.
bool Pop3Session::MessageId(int32_t n, std::string* id) {
  std::lock_guard<std::recursive_mutex> hold(lock());
  if (!idsListed_ && !Uidl()) return false;
  if (n < 1 || static_cast<size_t>(n) > messageIds_.size()) return false;
  *id = messageIds_[static_cast<size_t>(n) - 1];
  return true;
}

}  // namespace email
