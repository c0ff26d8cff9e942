// What each email routine does, for the user reference (docs/email.md, made
// by `mailsift-host reference email`; tools/reference rewrites it). One entry
// per routine of email/routine_tables.cc, same index; a routine without its
// entry stops the build (CheckedPluginDocs).
#include "email/routine_descriptions.h"

#include "email/routine_tables.h"

namespace email {
namespace {

using frame::RoutineDoc;

// Shared phrases: the failure notes of the long operations.
#define SMTP_FAILURES                                                                        \
  "Writes the SMTP texts of the debug log on failure; leaves last error 22 (unexpected "    \
  "reply), 10060 (time-out), 10043 (no reply line with the expected code; a reply line "   \
  "without a three-digit code counts as code 0) or 10022 (server name that does not "     \
  "resolve)."
// These phrases are macros because the compiler joins only adjacent string literals; a named
// constant could not be spliced into an entry. This one opens the failure field wherever it is
// used, so it has no leading space, and text added after it must bring its own, as in action 0. It
// serves the POP3 actions that talk to the server and the expressions that may do so, namely 0 to
// 3 and 39 to 45. Code 10043 is the one Pop3Session sets when a reply lacks "+OK".
#define POP3_FAILURES                                                                       \
  "Writes the POP3 texts of the debug log on failure; leaves last error 10060 (time-out) " \
  "or 10043 (a reply not beginning with \"+OK\")."
// The leading space matters, since this follows another sentence in actions 0 and 8, the two that
// open a connection. The large negative codes are 32-bit values with the top bit set, written as
// signed numbers: -2146893019 plus 4294967296 is 2148074277, or 0x80090325. Code 10045 is what
// Pop3Session::Connect leaves when STLS fails, and 10060 stands here as well as in the phrases
// before it because a handshake can time out just as a reply can.
#define TLS_FAILURES                                                                          \
  " TLS failures close the connection without another command and leave last error "          \
  "-2146893019 (certificate not trusted), -2146893016 (expired), -2146893022 (name mismatch), " \
  "-2146893018 (handshake failed), -2146893051 (no TLS on this system), 10060 (time-out), "     \
  "10054 (closed during the handshake) or 10045 (STARTTLS or STLS not offered or refused)."
// Appended after the closing full stop of a description, hence the leading space. It marks actions
// 0 to 3, 5 to 8 and 26, which hold a conversation with a server. Action 9 also talks to a server
// but leaves it out, because it stays on the host's thread. For a reader of the reference,
// "returns at once" means the result is not there yet when the next action runs; condition 10
// tells when the background work is over.
#define WORKER " With worker threads on it runs on a worker and returns at once."
// For the actions that change, fill or save the message under composition: 11 to 19, 21 to 25, 27
// and 39. Action 20 creates the message and so goes without it, and action 26 names condition 8 as
// its requirement instead. Several entries go on after this phrase, and their next literal then
// begins with a space, as in " An empty text adds nobody."
#define NEEDS_MESSAGE " Does nothing before the first create-new-message action."
// Has no leading space and no full stop because it fills the parameter field, either alone or as
// the first of several parameters joined by "; ". In action 33 the field becomes "integer: mail
// number, from 1; integer: attachment number, from 1; text: file path". Mail and attachment
// numbers count from 1, while recipient, custom header and reply indexes count from 0, so this
// phrase does not suit those.
#define MAIL_NUMBER "integer: mail number, from 1"

constexpr RoutineDoc kConditionDocs[] = {
    {0, "", "True while the POP3 connection is logged in.", ""},
    {1, "", "True while the SMTP connection is open and greeted (and logged in).", ""},
    {2, MAIL_NUMBER,
     "True when that mail has been retrieved and not freed; false for a number outside the "
     "mail list.",
     ""},
    {3, "",
     "True when the server accepted the last message sent; cleared by each send action, so it "
     "is false while a background send runs and after a failed one.",
     ""},
    {4, MAIL_NUMBER, "True when that retrieved mail has a plain-text body part.", ""},
    {5, MAIL_NUMBER, "True when that retrieved mail has an HTML body part.", ""},
    {6, "", "True when the mail loaded from a file has a plain-text body part.", ""},
    {7, "", "True when the mail loaded from a file has an HTML body part.", ""},
    {8, "",
     "True when the message under composition has a from address and at least one To, Cc or "
     "Bcc recipient (what the send action needs).",
     ""},
    {9, "text: the text to check",
     "True when the text has the shape of an e-mail address: at least 5 characters, only "
     "letters, digits, '.', '@' and '_', at most one '@', no '.' or '@' first or last, no '.' "
     "or '@' directly after a '.', no '.' directly after '@'.",
     ""},
    {10, "",
     "The number of this object's background actions queued or running (true while any is); "
     "once it is false every worker's result is visible.",
     ""},
};

// Some entries lean on others by number: 21 and 23 on 11, 22 and 24 on 12, 30 on 29, 33 and 34 on
// 28, so a change to one of those must still hold for its followers. The %s and %d inside quoted
// log texts are shown as they stand and are not filled in here. In action 0 the default ports
// follow the order in which the schemes are listed. Actions 0 and 1 treat deletions differently:
// mail 3 marked by action 2 stays on the server after action 1, which sends RSET before QUIT, but
// is removed when action 0 reconnects, which sends QUIT alone.
constexpr RoutineDoc kActionDocs[] = {
    {0,
     "text: server name or address, optionally with a TLS scheme (pop3s://host, "
     "pop3+stls://host) or an IMAP scheme (imap://host/MAILBOX, imaps://host/MAILBOX, "
     "imap+starttls://host/MAILBOX); text: user name; text: password; integer: port (0 with a "
     "scheme: 995, 110, 143, 993 or 143)",
     "Logs into the POP3 mailbox (USER, PASS), then NOOP and STAT, and rebuilds the mail list "
     "with one empty entry per message; a standing connection is first ended with QUIT (which "
     "removes messages marked for deletion). A failed login keeps the old mail list. "
     "\"pop3s://\" speaks TLS from the first byte, \"pop3+stls://\" sends STLS after the "
     "greeting; the certificate is always checked (trust store, server name). With an IMAP "
     "scheme the same routines read that IMAP mailbox (default INBOX): greeting, CAPABILITY, "
     "STARTTLS where asked, LOGIN or AUTHENTICATE PLAIN, SELECT, and UID FETCH 1:* (UID "
     "RFC822.SIZE) for the count and sizes." WORKER,
     POP3_FAILURES " A user name or password holding CR, LF or NUL is refused before anything "
                   "is sent (last error 10022)." TLS_FAILURES},
    {1, "",
     "When logged in: RSET (withdrawing this connection's deletions), then QUIT." WORKER,
     POP3_FAILURES},
    {2, MAIL_NUMBER,
     "When logged in and the number is valid: marks the message for deletion (DELE); the "
     "server removes it when the connection ends with QUIT alone." WORKER,
     POP3_FAILURES},
    {3, MAIL_NUMBER,
     "When logged in and the number is valid: retrieves the message (RETR) with progress "
     "(\"POPBytesRecieved(\", \"POPTotalRecieveSize(\"), stores it and scans it for attachment "
     "names and body kinds; condition 2 turns true on success." WORKER,
     POP3_FAILURES},
    {4, "integer: time-out in milliseconds",
     "Sets how long the POP3 session waits for a reply (default 2000 ms); 0 means a single "
     "look.",
     ""},
    {5, "", "Sends NOOP to keep the POP3 connection alive." WORKER, POP3_FAILURES},
    {6, "", "Sends RSET: withdraws the deletions marked in this connection." WORKER,
     POP3_FAILURES},
    {7, "", "Sends UIDL and stores each message's unique identifier (\"POPMsgID(\")." WORKER,
     POP3_FAILURES},
    {8,
     "text: server name or address, optionally with a TLS scheme (smtps://host, "
     "smtp+starttls://host); integer: authentication method (0 none, 1 CRAM-MD5, 2 LOGIN, 3 "
     "LOGIN PLAIN, 4 PLAIN, 5 XOAUTH2 with the access token as password, others count as 0); "
     "text: user name; text: password; integer: port (0 with a scheme: 465 or 587); text: local "
     "address to bind, empty for none",
     "Connects to the SMTP server, reads its greeting, sends HELO (method 0) or EHLO and the "
     "chosen login. \"smtps://\" speaks TLS from the first byte; \"smtp+starttls://\" sends "
     "EHLO, STARTTLS and EHLO again over TLS; the certificate is always checked (trust store, "
     "server name). Methods 4 and 5 run without TLS only to a loopback address (else last "
     "error 10013). On the host's thread it does nothing while connected (disconnect first); "
     "the worker ends a standing connection itself." WORKER,
     SMTP_FAILURES TLS_FAILURES},
    {9, "", "Sends QUIT and closes the SMTP connection; always on the host's thread.",
     "Writes \"Already disconnected from SMTP server, doing nothing\" when not connected."},
    {10, "integer: time-out in milliseconds",
     "Sets how long the SMTP session waits for a reply (default 60000 ms); 0 means a single "
     "look.",
     ""},
    {11,
     "text: an address list: recipients separated by ',' or ';', each an address, Name "
     "<address>, \"Quoted, Name\" <address> or address (comment), also groups (Team: a@x.org, "
     "b@y.org closed by a semicolon)",
     "Adds the recipients to the To list (runs of separators count as one; a comma inside "
     "quotes or a comment is no separator; recipients already listed stay). A group's members "
     "are each sent to and the header shows the group." NEEDS_MESSAGE
     " An empty text adds nobody.",
     "A member that is no address (no '@', unbalanced quotes or brackets, a space inside the "
     "address) is left out with \"An error occurred while parsing the recipients string: "
     "\"...\" is no address and was left out\" naming it, last error 13; the rest is added."},
    {12, "integer: index in the To list, from 0",
     "Removes that To recipient; an index outside the list changes nothing." NEEDS_MESSAGE, ""},
    {13, "text: a whole header line, e.g. X-Tag: value",
     "Adds a header line to the message (rendered after the standard fields)." NEEDS_MESSAGE
     " An empty text adds nothing.",
     "A line holding a CR or LF that does not fold it is refused with a debug-log text."},
    {14, "text: file path",
     "Renders the message exactly as it would be sent and writes it to the file, which is "
     "replaced only once the whole message is written (so it may be one of the message's own "
     "attachments)." NEEDS_MESSAGE,
     "Writes \"A file exception occured while trying to save the message to file %s\" when the "
     "file cannot be written. An attached file that cannot be read any more stops the save "
     "(the file stays as it was): \"The attached file %s cannot be read, so the message was "
     "not saved\", last error 2."},
    {15, "text: address, Name <address>, \"Quoted, Name\" <address> or address (comment)",
     "Sets the sender: the header shows the text, MAIL FROM carries the address alone."
     NEEDS_MESSAGE " An empty text keeps the old sender.",
     "An address holding CR, LF or NUL is refused with a debug-log text."},
    {16, "text: subject",
     "Sets the subject (an empty text empties it; CR and LF become spaces; non-ASCII text is "
     "encoded)." NEEDS_MESSAGE,
     ""},
    {17, "text: mailer name",
     "Sets the X-Mailer field (an empty text empties it)." NEEDS_MESSAGE, ""},
    {18, "text: address or Name <address>",
     "Sets the Reply-To address." NEEDS_MESSAGE " An empty text keeps the old one.",
     "An address holding CR, LF or NUL is refused with a debug-log text."},
    {19, "text: one or more file paths separated by ',' or ';'",
     "Adds the files as attachments (base64, named by their file name; the message becomes "
     "MIME); their bytes are read when the message is rendered." NEEDS_MESSAGE,
     "A file that cannot be found is not added and is logged (\"Failed to get the status for "
     "file %s, probably does not exist\"); one gone or unreadable by the time the message is "
     "sent or saved stops that send or save (see actions 14 and 26)."},
    {20,
     "integer: MIME flag (0 plain message, any other value MIME, kept as given); integer: HTML flag (body text goes in as "
     "HTML when not 0); text: charset, empty for the system code page (utf-8 on Linux, windows-1252, "
     "windows-1251, ... on Windows)",
     "Starts a new, empty message, releasing the previous one.", ""},
    {21, "text: recipients separated by ',' or ';'",
     "As action 11, for the Cc list." NEEDS_MESSAGE,
     "As action 11 (a member that is no address is left out and logged, last error 13)."},
    {22, "integer: index in the Cc list, from 0", "As action 12, for the Cc list." NEEDS_MESSAGE,
     ""},
    {23, "text: recipients separated by ',' or ';'",
     "As action 11, for the Bcc list (sent to, never shown in the header)." NEEDS_MESSAGE,
     "As action 11 (a member that is no address is left out and logged, last error 13)."},
    {24, "integer: index in the Bcc list, from 0",
     "As action 12, for the Bcc list." NEEDS_MESSAGE, ""},
    {25, "integer: index of the custom header, from 0",
     "Removes that custom header line; an index outside the list changes nothing." NEEDS_MESSAGE,
     ""},
    {26, "",
     "Clears condition 3, then, when condition 8 holds, sends the message over the open SMTP "
     "connection (MAIL FROM, one RCPT TO per To, Cc and Bcc recipient, DATA, the message in "
     "4096-byte chunks with progress in \"POPBytesSent(\" / \"POPTotalSendSize(\"); condition 3 "
     "turns true when the server accepts it. The message stays and can be sent again." WORKER,
     SMTP_FAILURES " An attached file that cannot be read any more stops the send before "
     "MAIL FROM (nothing reaches the server; \"The attached file %s cannot be read, so the "
     "message was not sent\", last error 2; condition 3 stays false). A plain (non-MIME) "
     "message with a body line over 998 characters is not sent at all (nothing reaches the "
     "server; last error 10040). An attachment gone during a foreground send closes the "
     "connection instead of ending the message, so the server discards it."},
    {27, "text: body text",
     "Appends the text to the body, as HTML when the message was created with the HTML flag, "
     "else as plain text." NEEDS_MESSAGE " An empty text adds nothing.",
     ""},
    {28, MAIL_NUMBER "; text: file path",
     "Writes the retrieved mail's raw text to the file, replacing it only once the whole text "
     "is written; nothing for a mail that is not retrieved.",
     "A file that cannot be created or written is logged with its path (last error 3: no such "
     "folder, 5: it cannot be written)."},
    {29, MAIL_NUMBER,
     "Frees the mail's stored text and server header; the entry stays in the list and reads as "
     "not retrieved.",
     ""},
    {30, "", "Frees every mail of the list as action 29 does.", ""},
    {31, "integer: 1 on, 0 off",
     "Switches the debug log on or off for the whole plug-in (all objects); it starts on.", ""},
    {32, "text: file path",
     "Sets the debug log's file for the whole plug-in (its first 255 characters); the next "
     "text goes there.",
     ""},
    {33, MAIL_NUMBER "; integer: attachment number, from 1; text: file path",
     "Decodes that attachment of the retrieved mail into the file (replaced only once it is "
     "whole); a path naming a folder (or ending in a separator) saves it there under its own "
     "name with all its letters; numbers outside the mail or its attachments do nothing.",
     "As action 28."},
    {34, "integer: attachment number, from 1; text: file path",
     "Decodes that attachment of the mail loaded from a file into the file (replaced only once "
     "it is whole), or into a folder as action 33; nothing without a loaded mail or for a "
     "number outside its attachments.",
     "As action 28."},
    {35, "text: file path",
     "Loads a saved raw mail from the file as the disk mail (replacing the previous one) and "
     "scans it for attachments and body kinds; lines may end in CR LF or LF alone. A file that "
     "cannot be opened, or a folder, keeps the previous disk mail.",
     ""},
    {36, "", "Releases the mail loaded from a file.", ""},
    {37, "integer: number of replies kept",
     "Sets how many SMTP server replies \"SMTPResponseNo(\" can show (default 10).",
     "A size too large for memory keeps the old size and writes \"Not enough memory for a "
     "response buffer of %d entries\"."},
    {38, "integer: number of replies kept",
     "Sets how many POP3 server replies \"POPResponseNo(\" can show (default 10).",
     "A size too large for memory keeps the old size and writes \"Not enough memory for a "
     "response buffer of %d entries\"."},
    {39, "integer: priority, 1 high, 3 normal, 5 low",
     "Sets the message's priority (below 1 counts as 1, above 5 as 5)." NEEDS_MESSAGE, ""},
    {40, "", "Stops a running POP3 retrieve at its next step; with worker threads on, the POP3 "
            "actions not yet begun are dropped.", ""},
    {41, "", "Stops a running background send before its next 4096-byte chunk; the SMTP actions "
            "not yet begun are dropped.", ""},
};

// One wording serves both kinds of result: a text expression gives an empty text and a counting
// one, such as 7, gives 0. It goes with the expressions that read a retrieved mail from memory: 5
// to 14, 38 and 46 to 48. None of these contacts the server, so their failure field is empty.
// After action 29 frees a mail they fall back to empty or 0, since the entry then reads as not
// retrieved.
#define NEEDS_MAIL " Empty (or 0) unless the mail number is valid and the mail is retrieved."
// For expressions 39 to 45, which mirror some of the retrieved-mail expressions but work before
// any RETR. The 0 in TOP n 0 asks for no body lines, so a large message costs only its header. The
// fetch is why these entries also carry the POP3 failure notes. The fetched header stays with the
// mail's entry until it is freed, so reading Subject and then From of the same mail needs one TOP;
// after action 29 the next read has to fetch again.
#define SERVER_HEADER                                                                          \
  " The mail need not be retrieved: on first use the header is fetched from the server (TOP " \
  "n 0); empty when that fails or the number is invalid."
// Goes with expressions 49 to 62, which take no mail number because there is a single disk mail at
// a time. Action 35 loads it and action 36 releases it. When action 35 cannot open its file, the
// previous disk mail remains, so these expressions then still answer from the old one and an empty
// result is no test for a failed load.
#define NEEDS_DISK " Empty (or 0) without a mail loaded from a file."
// The counterpart of NEEDS_MESSAGE for expressions: an action without a message does nothing,
// whereas an expression still has to return something. It goes with expressions 19 to 37, which
// read the message under composition. The two names are easily confused, and swapping them would
// still compile but would print the wrong consequence in the reference.
#define NEEDS_MSG " Empty (or 0) before the first create-new-message action."
// Two parameters in one phrase, used alone by expression 55 and after MAIL_NUMBER "; " by 38 and
// 45. The bases differ within one call: the mail counts from 1 and the occurrence from 0, so the
// first Received field of the second mail is asked for with 2, "Received" and 0. The occurrence is
// needed because a header may repeat a field.
#define HEADER_ITEM "text: header field name; integer: occurrence, from 0"

// A description that begins with "Text:" marks an expression returning text; those without it
// return a number, and a new entry should keep to this. Expressions 0 and 1 send STAT at each
// call, while 2 and 3 ask the server on first use only. Expression 67 can end above 65: the
// expected size is the one LIST announced, but Pop3Session counts the whole reply. A message of
// 1000 bytes ending in CR LF, with no stuffed lines and a bare "+OK" status line, ends at 1008: 5
// bytes of status line, 1000 of message and 3 for the final dot line.
constexpr RoutineDoc kExpressionDocs[] = {
    {0, "", "Number of messages in the mailbox (sends STAT at each call); 0 when not logged in.",
     POP3_FAILURES},
    {1, "", "Total size of the mailbox in bytes (STAT); 0 when not logged in.", POP3_FAILURES},
    {2, MAIL_NUMBER,
     "Size of that message in bytes (LIST on first use); 0 when not logged in or unknown.",
     POP3_FAILURES},
    {3, MAIL_NUMBER,
     "Text: the message's unique identifier (UIDL on first use); empty when not logged in or "
     "unknown.",
     POP3_FAILURES},
    {4, "", "The POP3 reply time-out in milliseconds.", ""},
    {5, MAIL_NUMBER, "Text: the whole message as received." NEEDS_MAIL, ""},
    {6, MAIL_NUMBER, "Text: the message's header block." NEEDS_MAIL, ""},
    {7, MAIL_NUMBER, "Number of attachments of the message." NEEDS_MAIL, ""},
    {8, MAIL_NUMBER, "Text: the message's raw body (after the header block)." NEEDS_MAIL, ""},
    {9, MAIL_NUMBER, "Text: the Subject field, encoded words decoded, in the code page." NEEDS_MAIL, ""},
    {10, MAIL_NUMBER, "Text: the From field, display names decoded into the code page." NEEDS_MAIL, ""},
    {11, MAIL_NUMBER, "Text: the Date field." NEEDS_MAIL, ""},
    {12, MAIL_NUMBER, "Text: the To field, display names decoded." NEEDS_MAIL, ""},
    {13, MAIL_NUMBER, "Text: the Cc field, display names decoded." NEEDS_MAIL, ""},
    {14, MAIL_NUMBER, "Text: the Reply-To field (else From, Sender, Return-Path), display names decoded." NEEDS_MAIL, ""},
    {15, "integer: reply index, 0 the newest",
     "Text: a recent POP3 server reply; empty outside the kept replies.", ""},
    {16, "integer: reply index, 0 the newest",
     "Text: a recent SMTP server reply; empty outside the kept replies.", ""},
    {17, "", "The code of the last SMTP reply read (e.g. 250).", ""},
    {18, "", "The SMTP reply time-out in milliseconds.", ""},
    {19, "", "Number of To recipients of the message under composition." NEEDS_MSG, ""},
    {20, "integer: index in the To list, from 0",
     "Text: that To recipient as Name <address>, or the bare address without a name." NEEDS_MSG,
     ""},
    {21, "",
     "The message's MIME flag as given to action 20 (1 once an attachment made a plain message "
     "MIME)." NEEDS_MSG,
     ""},
    {22, "", "Text: the message's charset." NEEDS_MSG, ""},
    {23, "integer: index, from 0", "Text: that custom header line." NEEDS_MSG, ""},
    {24, "", "Number of custom header lines." NEEDS_MSG, ""},
    {25, "", "Text: the sender as Name <address> or the bare address." NEEDS_MSG, ""},
    {26, "", "Text: the subject." NEEDS_MSG, ""},
    {27, "", "Text: the X-Mailer text." NEEDS_MSG, ""},
    {28, "", "Number of Cc recipients." NEEDS_MSG, ""},
    {29, "integer: index in the Cc list, from 0", "Text: that Cc recipient, formatted." NEEDS_MSG,
     ""},
    {30, "", "Number of Bcc recipients." NEEDS_MSG, ""},
    {31, "integer: index in the Bcc list, from 0",
     "Text: that Bcc recipient, formatted." NEEDS_MSG, ""},
    {32, "integer: index in the To list, from 0",
     "Text: the address alone of that To recipient." NEEDS_MSG, ""},
    {33, "integer: index in the Cc list, from 0",
     "Text: the address alone of that Cc recipient." NEEDS_MSG, ""},
    {34, "integer: index in the Bcc list, from 0",
     "Text: the address alone of that Bcc recipient." NEEDS_MSG, ""},
    {35, "integer: index in the To list, from 0",
     "Text: the display name alone of that To recipient (no name in the editor: call it by "
     "index)." NEEDS_MSG,
     ""},
    {36, "integer: index in the Cc list, from 0",
     "Text: the display name alone of that Cc recipient (call it by index)." NEEDS_MSG, ""},
    {37, "integer: index in the Bcc list, from 0",
     "Text: the display name alone of that Bcc recipient (call it by index)." NEEDS_MSG, ""},
    {38, MAIL_NUMBER "; " HEADER_ITEM,
     "Text: the value of that occurrence of the header field." NEEDS_MAIL, ""},
    {39, MAIL_NUMBER, "Text: the Subject field from the server's header." SERVER_HEADER,
     POP3_FAILURES},
    {40, MAIL_NUMBER, "Text: the From field from the server's header." SERVER_HEADER,
     POP3_FAILURES},
    {41, MAIL_NUMBER, "Text: the Date field from the server's header." SERVER_HEADER,
     POP3_FAILURES},
    {42, MAIL_NUMBER, "Text: the To field from the server's header." SERVER_HEADER,
     POP3_FAILURES},
    {43, MAIL_NUMBER, "Text: the Cc field from the server's header." SERVER_HEADER,
     POP3_FAILURES},
    {44, MAIL_NUMBER, "Text: the Reply-To field from the server's header." SERVER_HEADER,
     POP3_FAILURES},
    {45, MAIL_NUMBER "; " HEADER_ITEM,
     "Text: that occurrence of the header field from the server's header." SERVER_HEADER,
     POP3_FAILURES},
    {46, MAIL_NUMBER "; integer: attachment number, from 1",
     "Text: the attachment's file name (RFC 2231 and RFC 2047 forms decoded, in the code page, "
     "only what a file system forbids made '_'; attachment<n>.<ext> when it has none); empty for "
     "a number outside its attachments." NEEDS_MAIL,
     ""},
    {47, MAIL_NUMBER,
     "Text: the decoded plain-text body, converted from its charset into the code page; empty "
     "when the mail has none." NEEDS_MAIL, ""},
    {48, MAIL_NUMBER, "Text: the decoded HTML body, in the code page; empty when the mail has none." NEEDS_MAIL,
     ""},
    {49, "", "Text: the Subject field of the mail loaded from a file." NEEDS_DISK, ""},
    {50, "", "Text: its From field." NEEDS_DISK, ""},
    {51, "", "Text: its Date field." NEEDS_DISK, ""},
    {52, "", "Text: its To field." NEEDS_DISK, ""},
    {53, "", "Text: its Cc field." NEEDS_DISK, ""},
    {54, "", "Text: its Reply-To field." NEEDS_DISK, ""},
    {55, HEADER_ITEM, "Text: that occurrence of the header field of the disk mail." NEEDS_DISK,
     ""},
    {56, "", "Text: the whole disk mail." NEEDS_DISK, ""},
    {57, "", "Text: the disk mail's header block." NEEDS_DISK, ""},
    {58, "", "Number of attachments of the disk mail." NEEDS_DISK, ""},
    {59, "", "Text: the disk mail's raw body." NEEDS_DISK, ""},
    {60, "integer: attachment number, from 1",
     "Text: that attachment's file name, as expression 46; empty outside its attachments." NEEDS_DISK,
     ""},
    {61, "", "Text: the disk mail's decoded plain-text body." NEEDS_DISK, ""},
    {62, "", "Text: the disk mail's decoded HTML body." NEEDS_DISK, ""},
    {63, "", "How many SMTP replies are kept.", ""},
    {64, "", "How many POP3 replies are kept.", ""},
    {65, "", "Bytes expected by the running (or last) POP3 retrieve.", ""},
    {66, "", "Bytes to send in the running (or last) SMTP send.", ""},
    {67, "",
     "Bytes received so far by the running (or last) POP3 retrieve; the whole reply once it "
     "is complete.",
     ""},
    {68, "", "Bytes sent so far by the running (or last) SMTP send.", ""},
};

#undef SMTP_FAILURES
#undef POP3_FAILURES
#undef WORKER
#undef NEEDS_MESSAGE
#undef MAIL_NUMBER
#undef NEEDS_MAIL
#undef SERVER_HEADER
#undef NEEDS_DISK
#undef NEEDS_MSG
#undef HEADER_ITEM

// The counts come from the routine tables and the arrays from above, both in the order conditions,
// actions, expressions, which has to match. Being constexpr, the object is built during
// compilation, so a mismatch shows up there and not when the reference is printed. As it stands
// the arrays hold 11, 42 and 69 entries, numbered from 0. The phrase macros can be undefined
// before this point because the arrays have already absorbed their text.
constexpr frame::PluginDocs kDocs =
    frame::CheckedPluginDocs<kConditionCount, kActionCount, kExpressionCount>(
        kConditionDocs, kActionDocs, kExpressionDocs);

}  // namespace

// The one way to these tables from outside, as everything else here sits in an unnamed namespace.
// The reference stays valid for the whole run, since the object has static storage. It is constant
// and initialised at compile time, so any thread may read it without a lock, and so may the
// start-up code of other source files, whatever the order in which they are initialised.
const frame::PluginDocs& RoutineDocs() { return kDocs; }

}  // namespace email
