/*
 * Creates a mail entry's server header on demand and empties the entry for reuse.
 */
#include "email/pop3/received_mail.h"

namespace email {

MailContent* ReceivedMail::MakeServerHeader() {
  if (!serverHeader_) serverHeader_.reset(new MailContent());
  return serverHeader_.get();
}

void ReceivedMail::Free() {
  ReleaseServerHeader();
  retrieved_ = 0;
  Clear();
}

}  // namespace email
