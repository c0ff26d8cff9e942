// The email object's POP3-side and general actions: work the mailbox, keep
// the mail list, save and free received mails and their attachments, and
// load a mail from a file as the disk mail.
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include "common/debug_log.h"
#include "email/email_object.h"
#include "email/mail_list.h"
#include "email/pop3/mail_content.h"
#include "email/mailbox_session.h"
#include "email/routine_support.h"
#include "email/routines.h"
#include "email/worker_threads.h"
#include "email/workers.h"
#include "platform/platform.h"

namespace email {
namespace {

bool Pop3Ready(EmailObject* object) { return object->pop3->ready() != 0; }

// With worker threads on, an action issued while the POP3 worker still has
// work (a connect under way) waits its turn: the worker checks the session
// and the mail number when it gets to it.
bool Pop3QueueBusy(EmailObject* object) {
  return object->useThreads != 0 && object->threads->pop3.Busy();
}

bool Pop3CanTake(EmailObject* object, int32_t number) {
  return Pop3QueueBusy(object) || (Pop3Ready(object) && object->mails->Get(number));
}

// Reads the whole file at `path`; false when it cannot be opened. A read
// that stops early keeps the bytes read so far.
bool ReadWholeFile(const char* path, std::string* out) {
  // A directory or device is not a mail file: the disk mail stays.
  std::FILE* file = platform::OpenFileForReading(path);
  // Returns before *out is touched, so a failed open changes nothing for the caller.
  if (file == nullptr) return false;
  out->clear();
  char chunk[4096];
  try {
    // The size only reserves memory. If the seek fails or ftell gives -1, the reservation is
    // skipped and the loop below still reads to the end.
    if (std::fseek(file, 0, SEEK_END) == 0) {
      long size = std::ftell(file);
      if (size > 0) out->reserve(static_cast<size_t>(size));
    }
    // Goes back to the start; from the end position the first fread would return 0 and the result
    // would be empty.
    std::fseek(file, 0, SEEK_SET);
    for (;;) {
      size_t got = std::fread(chunk, 1, sizeof chunk, file);
      // Zero means end of file or a read error, and both end the loop. A 10,000-byte file arrives
      // as 4096, 4096 and 1808 bytes, then 0.
      if (got == 0) break;
      out->append(chunk, got);
    }
  } catch (const std::exception&) {
    // Out of memory: what was read stands.
  }
  // Also reached after the catch above, so the file is closed when memory runs out.
  std::fclose(file);
  return true;
}

// The log line of a save that wrote nothing: the path and the system's
// error (3: the folder does not exist, 5: it cannot be written). The last
// error stays the system's.
void LogFailedSave(const char* what, const std::string& path, bool created) {
  uint32_t error = platform::GetLastErrorCode();
  if (!created) {
    common::DebugLog::Format(
        "Failed to create the file %s for %s: the folder does not exist or cannot be written "
        "(error %u)\n",
        path.c_str(), what, static_cast<unsigned>(error));
  } else {
    common::DebugLog::Format("Failed to write the file %s for %s (error %u)\n", path.c_str(),
                             what, static_cast<unsigned>(error));
  }
  platform::SetLastErrorCode(error);
}

void SaveAttachmentOf(const MailContent& mail, int32_t attachment, const char* path) {
  std::string written;
  MailContent::SaveResult result = mail.SaveAttachment(attachment, path, &written);
  if (result == MailContent::SaveResult::kCannotCreate ||
      result == MailContent::SaveResult::kWriteFailed) {
    LogFailedSave("an attachment", written, result == MailContent::SaveResult::kWriteFailed);
  }
}

}  // namespace

int16_t FRAME_CALL ActionPop3Connect(frame::ObjectRecord* record, int32_t, int32_t) {
  auto job = std::make_unique<Pop3ConnectJob>();
  job->object = Object(record);
  // Each call takes the next parameter, so these four lines must keep the order server, user,
  // password, port.
  job->server = NextActionText(record);
  job->user = NextActionText(record);
  job->password = NextActionText(record);
  job->port = NextActionInteger(record);
  // With threads the job is moved to the worker, which outlives this call; otherwise it runs here
  // and is freed on return.
  if (job->object->useThreads) {
    StartPop3Connect(std::move(job));
  } else {
    RunPop3Connect(*job);
  }
  return 0;
}

int16_t FRAME_CALL ActionPop3Disconnect(frame::ObjectRecord* record, int32_t, int32_t) {
  EmailObject* object = Object(record);
  if (!Pop3QueueBusy(object) && !Pop3Ready(object)) return 0;
  if (object->useThreads) {
    StartPop3Disconnect(object);
  } else {
    RunPop3Disconnect(object);
  }
  return 0;
}

int16_t FRAME_CALL ActionPop3Delete(frame::ObjectRecord* record, int32_t number, int32_t) {
  EmailObject* object = Object(record);
  if (!Pop3CanTake(object, number)) return 0;
  auto job = std::make_unique<MailNumberJob>(MailNumberJob{number, object});
  if (object->useThreads) {
    StartDelete(std::move(job));
  } else {
    RunDelete(*job);
  }
  return 0;
}

int16_t FRAME_CALL ActionPop3Retrieve(frame::ObjectRecord* record, int32_t number, int32_t) {
  EmailObject* object = Object(record);
  if (!Pop3CanTake(object, number)) return 0;
  auto job = std::make_unique<MailNumberJob>(MailNumberJob{number, object});
  if (object->useThreads) {
    StartRetrieve(std::move(job));
  } else {
    RunRetrieve(*job);
  }
  return 0;
}

int16_t FRAME_CALL ActionPop3SetTimeout(frame::ObjectRecord* record, int32_t ms, int32_t) {
  Object(record)->pop3->SetTimeoutMs(static_cast<uint32_t>(ms));
  return 0;
}

int16_t FRAME_CALL ActionPop3Noop(frame::ObjectRecord* record, int32_t, int32_t) {
  EmailObject* object = Object(record);
  // There is no Pop3Ready test here, unlike in delete and retrieve, so the call is made whether or
  // not the session is ready. Reset and UIDL follow the same pattern.
  object->useThreads ? StartNoop(object) : RunNoop(object);
  return 0;
}

int16_t FRAME_CALL ActionPop3Reset(frame::ObjectRecord* record, int32_t, int32_t) {
  EmailObject* object = Object(record);
  object->useThreads ? StartReset(object) : RunReset(object);
  return 0;
}

int16_t FRAME_CALL ActionPop3Uidl(frame::ObjectRecord* record, int32_t, int32_t) {
  EmailObject* object = Object(record);
  object->useThreads ? StartUidl(object) : RunUidl(object);
  return 0;
}

int16_t FRAME_CALL ActionSaveMail(frame::ObjectRecord* record, int32_t number, int32_t path) {
  MailList::EntryPtr entry = Object(record)->mails->Get(number);
  if (!entry) return 0;
  std::lock_guard<std::mutex> hold(entry->lock);
  if (!entry->mail.retrieved()) return 0;
  platform::WholeFileWriter file;
  if (!file.Open(TextOrEmpty(path))) {
    LogFailedSave("a mail", TextOrEmpty(path), false);
    return 0;
  }
  const char* text = entry->mail.text();
  if (text != nullptr) file.Write(text, std::char_traits<char>::length(text));  // to the first NUL
  if (!file.Commit()) LogFailedSave("a mail", TextOrEmpty(path), true);
  return 0;
}

int16_t FRAME_CALL ActionFreeMail(frame::ObjectRecord* record, int32_t number, int32_t) {
  MailList::EntryPtr entry = Object(record)->mails->Get(number);
  if (entry) entry->Free();
  return 0;
}

int16_t FRAME_CALL ActionFreeAllMails(frame::ObjectRecord* record, int32_t, int32_t) {
  // Calls Free on each entry; this action itself takes none out of the list.
  for (const MailList::EntryPtr& entry : Object(record)->mails->All()) entry->Free();
  return 0;
}

int16_t FRAME_CALL ActionSaveMailAttachment(frame::ObjectRecord* record, int32_t, int32_t) {
  int32_t number = NextActionInteger(record);
  int32_t attachment = NextActionInteger(record);
  std::string path = NextActionText(record);
  MailList::EntryPtr entry = Object(record)->mails->Get(number);
  if (!entry) return 0;
  std::lock_guard<std::mutex> hold(entry->lock);
  const ReceivedMail& mail = entry->mail;
  if (!mail.retrieved() || attachment < 1 || attachment > mail.AttachmentCount()) return 0;
  SaveAttachmentOf(mail, attachment, path.c_str());
  return 0;
}

int16_t FRAME_CALL ActionSaveDiskAttachment(frame::ObjectRecord* record, int32_t attachment,
                                            int32_t path) {
  const MailContent* disk = Object(record)->diskMail;
  if (disk == nullptr || attachment < 1 || attachment > disk->AttachmentCount()) return 0;
  SaveAttachmentOf(*disk, attachment, TextOrEmpty(path));
  return 0;
}

int16_t FRAME_CALL ActionLoadDiskMail(frame::ObjectRecord* record, int32_t path, int32_t) {
  std::string text;
  // The file is read into a local string first, so a path that cannot be opened leaves the current
  // disk mail in place.
  if (!ReadWholeFile(TextOrEmpty(path), &text)) return 0;
  EmailObject* object = Object(record);
  delete object->diskMail;
  // Cleared before the new mail is built: if an allocation below throws, the object holds null and
  // not a pointer to freed memory.
  object->diskMail = nullptr;
  auto disk = std::make_unique<MailContent>();
  disk->SetText(std::move(text));
  // Scan works on the text held by the object, so SetText has to come first.
  disk->Scan();
  // Ownership passes to the plain pointer in the object, which must be released with delete, as
  // here and in ActionFreeDiskMail.
  object->diskMail = disk.release();
  return 0;
}

int16_t FRAME_CALL ActionFreeDiskMail(frame::ObjectRecord* record, int32_t, int32_t) {
  EmailObject* object = Object(record);
  delete object->diskMail;
  // Null marks the absence of a disk mail for the conditions and makes a second free harmless.
  object->diskMail = nullptr;
  return 0;
}

int16_t FRAME_CALL ActionPop3HistorySize(frame::ObjectRecord* record, int32_t slots, int32_t) {
  try {
    Object(record)->pop3->ResizeHistory(slots);
  } catch (const std::exception&) {
    common::DebugLog::Format("Not enough memory for a response buffer of %d entries\n", slots);
  }
  return 0;
}

int16_t FRAME_CALL ActionAbortReceiving(frame::ObjectRecord* record, int32_t, int32_t) {
  EmailObject* object = Object(record);
  object->pop3->Abort();
  object->threads->pop3.Clear();  // the receiving actions not yet begun go too
  return 0;
}

}  // namespace email
