// The email object's conditions, actions and expressions, as the routine
// tables (email/routine_tables.cc) point at them. Each table index and menu
// text is given beside its routine.
//
// Calling rules: conditions and actions with at most two parameters get them
// as p1 and p2; actions with three or more fetch them all with
// frame::GetParameter (kind -1) first; expressions fetch each parameter once,
// in order, before any check, and a text expression sets the string-result
// bit after the fetches. Every routine returns normally; failures show only
// in state that conditions and expressions read and in the debug log.
//
// Thread safety: the host's thread. Conditions never wait for a lock held
// during network work; expressions of the mailbox and server-header kinds
// talk to the POP3 server and so may wait while a worker holds its lock.
#ifndef EMAIL_ROUTINES_H_
#define EMAIL_ROUTINES_H_

#include "frame/frame.h"

namespace email {

#define EMAIL_CONDITION(name) int32_t FRAME_CALL name(frame::ObjectRecord*, int32_t, int32_t)
#define EMAIL_ACTION(name) int16_t FRAME_CALL name(frame::ObjectRecord*, int32_t, int32_t)
#define EMAIL_EXPRESSION(name) int32_t FRAME_CALL name(frame::ObjectRecord*, int32_t)

// ---- Conditions (email/routines_conditions.cc) ----
EMAIL_CONDITION(ConditionPop3Connected);   // 0 "10%s: POP3 - Connected to server"
EMAIL_CONDITION(ConditionSmtpConnected);   // 1 "10%s: SMTP - Connected to server"
EMAIL_CONDITION(ConditionMailReceived);    // 2 "11%s: POP3 - Mail number %s is recieved"
EMAIL_CONDITION(ConditionMessageSent);     // 3 "10%s: SMTP - Last message sent"
EMAIL_CONDITION(ConditionMailHasPlain);    // 4 "11%s: POP3 - Mail no %s has plain text"
EMAIL_CONDITION(ConditionMailHasHtml);     // 5 "11%s: POP3 - Mail no %s has HTML text"
EMAIL_CONDITION(ConditionDiskHasPlain);    // 6 "10%s: POP3 - Has plain text (Disk)"
EMAIL_CONDITION(ConditionDiskHasHtml);     // 7 "10%s: POP3 - Has HTML text (Disk)"
EMAIL_CONDITION(ConditionEnoughToSend);    // 8 "10%s: SMTP - Enought info to send"
EMAIL_CONDITION(ConditionThreadsRunning);  // 10 "10%s: There are threads running"

// ---- SMTP-side actions (email/routines_smtp.cc) ----
EMAIL_ACTION(ActionSmtpConnect);         // 8
EMAIL_ACTION(ActionSmtpDisconnect);      // 9
EMAIL_ACTION(ActionSmtpSetTimeout);      // 10
EMAIL_ACTION(ActionSetTo);               // 11
EMAIL_ACTION(ActionRemoveTo);            // 12
EMAIL_ACTION(ActionAddCustomHeader);     // 13
EMAIL_ACTION(ActionSaveMessage);         // 14
EMAIL_ACTION(ActionSetFrom);             // 15
EMAIL_ACTION(ActionSetSubject);          // 16
EMAIL_ACTION(ActionSetXMailer);          // 17
EMAIL_ACTION(ActionSetReplyTo);          // 18
EMAIL_ACTION(ActionAddAttachments);      // 19
EMAIL_ACTION(ActionCreateMessage);       // 20
EMAIL_ACTION(ActionSetCc);               // 21
EMAIL_ACTION(ActionRemoveCc);            // 22
EMAIL_ACTION(ActionSetBcc);              // 23
EMAIL_ACTION(ActionRemoveBcc);           // 24
EMAIL_ACTION(ActionRemoveCustomHeader);  // 25
EMAIL_ACTION(ActionSendMessage);         // 26
EMAIL_ACTION(ActionAddBodyText);         // 27
EMAIL_ACTION(ActionSmtpHistorySize);     // 37
EMAIL_ACTION(ActionSetPriority);         // 39
EMAIL_ACTION(ActionAbortSending);        // 41

// ---- POP3-side and general actions (email/routines_pop3.cc) ----
EMAIL_ACTION(ActionPop3Connect);         // 0
EMAIL_ACTION(ActionPop3Disconnect);      // 1
EMAIL_ACTION(ActionPop3Delete);          // 2
EMAIL_ACTION(ActionPop3Retrieve);        // 3
EMAIL_ACTION(ActionPop3SetTimeout);      // 4
EMAIL_ACTION(ActionPop3Noop);            // 5
EMAIL_ACTION(ActionPop3Reset);           // 6
EMAIL_ACTION(ActionPop3Uidl);            // 7
EMAIL_ACTION(ActionSaveMail);            // 28
EMAIL_ACTION(ActionFreeMail);            // 29
EMAIL_ACTION(ActionFreeAllMails);        // 30
EMAIL_ACTION(ActionSaveMailAttachment);  // 33
EMAIL_ACTION(ActionSaveDiskAttachment);  // 34
EMAIL_ACTION(ActionLoadDiskMail);        // 35
EMAIL_ACTION(ActionFreeDiskMail);        // 36
EMAIL_ACTION(ActionPop3HistorySize);     // 38
EMAIL_ACTION(ActionAbortReceiving);      // 40

// ---- Expressions: mailbox, received mail, server header, disk mail
//      (email/expressions_mail.cc) ----
EMAIL_EXPRESSION(ExprPopNMails);          // 0 "POPNMails("
EMAIL_EXPRESSION(ExprPopTotalSize);       // 1 "POPTotalSize("
EMAIL_EXPRESSION(ExprPopMsgSize);         // 2 "POPMsgSize("
EMAIL_EXPRESSION(ExprPopMsgId);           // 3 "POPMsgID("
EMAIL_EXPRESSION(ExprPopMsgText);         // 5 "POPMsgText("
EMAIL_EXPRESSION(ExprPopHeader);          // 6 "POPHeader("
EMAIL_EXPRESSION(ExprPopNAttachments);    // 7 "POPNAttachments("
EMAIL_EXPRESSION(ExprPopRawBody);         // 8 "POPRawBody("
EMAIL_EXPRESSION(ExprPopSubject);         // 9 "POPSubject("
EMAIL_EXPRESSION(ExprPopFrom);            // 10 "POPFrom("
EMAIL_EXPRESSION(ExprPopDate);            // 11 "POPDate("
EMAIL_EXPRESSION(ExprPopTo);              // 12 "POPTo("
EMAIL_EXPRESSION(ExprPopCc);              // 13 "POPCC("
EMAIL_EXPRESSION(ExprPopReplyTo);         // 14 "POPReplyTo("
EMAIL_EXPRESSION(ExprPopHeaderItem);      // 38 "POPHeaderItem("
EMAIL_EXPRESSION(ExprPopSubjectSvr);      // 39 "POPSubjectSvr("
EMAIL_EXPRESSION(ExprPopFromSvr);         // 40 "POPFromSvr("
EMAIL_EXPRESSION(ExprPopDateSvr);         // 41 "POPDateSvr("
EMAIL_EXPRESSION(ExprPopToSvr);           // 42 "POPToSvr("
EMAIL_EXPRESSION(ExprPopCcSvr);           // 43 "POPCCSvr("
EMAIL_EXPRESSION(ExprPopReplyToSvr);      // 44 "POPReplyToSvr("
EMAIL_EXPRESSION(ExprPopHeaderItemSvr);   // 45 "POPHeaderItemSvr("
EMAIL_EXPRESSION(ExprPopAttachmentName);  // 46 "POPAttachmentName("
EMAIL_EXPRESSION(ExprPopPlainBody);       // 47 "POPPlainBody("
EMAIL_EXPRESSION(ExprPopHtmlBody);        // 48 "POPHtmlBody("
EMAIL_EXPRESSION(ExprDskSubject);         // 49 "POPSubjecDskt("
EMAIL_EXPRESSION(ExprDskFrom);            // 50 "POPFromDsk("
EMAIL_EXPRESSION(ExprDskDate);            // 51 "POPDateDsk("
EMAIL_EXPRESSION(ExprDskTo);              // 52 "POPToDsk("
EMAIL_EXPRESSION(ExprDskCc);              // 53 "POPCCDsk("
EMAIL_EXPRESSION(ExprDskReplyTo);         // 54 "POPReplyToDsk("
EMAIL_EXPRESSION(ExprDskHeaderItem);      // 55 "POPHeaderItemDsk("
EMAIL_EXPRESSION(ExprDskMsgText);         // 56 "POPMsgTextDsk("
EMAIL_EXPRESSION(ExprDskHeader);          // 57 "POPHeaderDsk("
EMAIL_EXPRESSION(ExprDskNAttachments);    // 58 "POPNAttachmentsDsk("
EMAIL_EXPRESSION(ExprDskRawBody);         // 59 "POPRawBodyDsk("
EMAIL_EXPRESSION(ExprDskAttachmentName);  // 60 "POPAttachmentNameDsk("
EMAIL_EXPRESSION(ExprDskPlainBody);       // 61 "POPPlainBodyDsk("
EMAIL_EXPRESSION(ExprDskHtmlBody);        // 62 "POPHtmlBodyDsk("

// ---- Expressions: sessions and the message under composition
//      (email/expressions_session.cc) ----
EMAIL_EXPRESSION(ExprPopTimeout);            // 4 "POPTimeout("
EMAIL_EXPRESSION(ExprPopResponseNo);         // 15 "POPResponseNo("
EMAIL_EXPRESSION(ExprSmtpResponseNo);        // 16 "SMTPResponseNo("
EMAIL_EXPRESSION(ExprSmtpLastResponseCode);  // 17 "SMTPLastResponseCode("
EMAIL_EXPRESSION(ExprSmtpTimeout);           // 18 "SMTPTimeout("
EMAIL_EXPRESSION(ExprNRecipientsTo);         // 19 "SMTPNRecipiantsTO("
EMAIL_EXPRESSION(ExprRecipientTo);           // 20 "SMTPRecipiantTO("
EMAIL_EXPRESSION(ExprMimeEncoded);           // 21 "SMTPMimeEncoded("
EMAIL_EXPRESSION(ExprCharset);               // 22 "SMTPCharset("
EMAIL_EXPRESSION(ExprCustomHeader);          // 23 "SMTPCustomHeader("
EMAIL_EXPRESSION(ExprNCustomHeaders);        // 24 "SMTPNCustomHeaders("
EMAIL_EXPRESSION(ExprFrom);                  // 25 "SMTPFrom("
EMAIL_EXPRESSION(ExprSubject);               // 26 "SMTPSubject("
EMAIL_EXPRESSION(ExprXMailer);               // 27 "SMTPXMailer("
EMAIL_EXPRESSION(ExprNRecipientsCc);         // 28 "SMTPNRecipiantsCC("
EMAIL_EXPRESSION(ExprRecipientCc);           // 29 "SMTPRecipiantCC("
EMAIL_EXPRESSION(ExprNRecipientsBcc);        // 30 "SMTPNRecipiantsBCC("
EMAIL_EXPRESSION(ExprRecipientBcc);          // 31 "SMTPRecipiantBCC("
EMAIL_EXPRESSION(ExprAddressTo);             // 32 "SMTPRecipiantAddressTO("
EMAIL_EXPRESSION(ExprAddressCc);             // 33 "SMTPRecipiantAddressCC("
EMAIL_EXPRESSION(ExprAddressBcc);            // 34 "SMTPRecipiantAddressBCC("
EMAIL_EXPRESSION(ExprNameTo);                // 35 (no name)
EMAIL_EXPRESSION(ExprNameCc);                // 36 (no name)
EMAIL_EXPRESSION(ExprNameBcc);               // 37 (no name)
EMAIL_EXPRESSION(ExprSmtpHistorySize);       // 63 "SMTPResponseBufferSize("
EMAIL_EXPRESSION(ExprPopHistorySize);        // 64 "POPResponseBufferSize("
EMAIL_EXPRESSION(ExprPopBytesExpected);      // 65 "POPTotalRecieveSize("
EMAIL_EXPRESSION(ExprSmtpBytesTotal);        // 66 "POPTotalSendSize("
EMAIL_EXPRESSION(ExprPopBytesReceived);      // 67 "POPBytesRecieved("
EMAIL_EXPRESSION(ExprSmtpBytesSent);         // 68 "POPBytesSent("

#undef EMAIL_CONDITION
#undef EMAIL_ACTION
#undef EMAIL_EXPRESSION

}  // namespace email

#endif  // EMAIL_ROUTINES_H_
