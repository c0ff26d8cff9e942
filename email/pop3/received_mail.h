// One entry of an email object's list of the mailbox's messages (entry n - 1
// for message n): the retrieved message as a MailContent, the header fetched
// from the server with TOP n 0 (made on the first request, kept until the
// entry is freed) and the retrieved flag the email object sets after a
// successful retrieval.
//
// Thread safety: none of its own; an entry must not be read while a worker
// retrieves into it.
#ifndef EMAIL_POP3_RECEIVED_MAIL_H_
#define EMAIL_POP3_RECEIVED_MAIL_H_

#include <cstdint>
#include <memory>

#include "email/pop3/mail_content.h"

namespace email {

class ReceivedMail : public MailContent {
 public:
  ReceivedMail() = default;
  ReceivedMail(ReceivedMail&&) = default;
  ReceivedMail& operator=(ReceivedMail&&) = default;
  ~ReceivedMail() override = default;

  // The server header, or nullptr when none has been made.
  MailContent* serverHeader() const { return serverHeader_.get(); }
  // Makes a new empty server header when there is none; returns it.
  MailContent* MakeServerHeader();
  // Releases the server header (if any).
  void ReleaseServerHeader() { serverHeader_.reset(); }

  int32_t retrieved() const { return retrieved_; }
  void setRetrieved(int32_t value) { retrieved_ = value; }

  // What the free actions do: releases the server header, clears the
  // retrieved flag and clears the content. The entry stays usable.
  void Free();

 private:
  std::unique_ptr<MailContent> serverHeader_;
  int32_t retrieved_ = 0;
};

}  // namespace email

#endif  // EMAIL_POP3_RECEIVED_MAIL_H_
