// A well-behaved POP3 mailbox for the scripted loopback server of the tests.
//
// Thread safety: the handler runs on the server's thread.
#ifndef TESTS_POP3_MAILBOX_HANDLER_H_
#define TESTS_POP3_MAILBOX_HANDLER_H_

#include <map>
#include <string>
#include <vector>

#include "tests/support/loopback_server.h"

namespace pop3test {

using test_support::CommandServer;
using test_support::Handler;
using test_support::Reply;
using test_support::Say;

// Answers USER, PASS (password "secret"), STAT, LIST, UIDL, RETR, TOP,
// DELE, RSET, NOOP and QUIT for the given messages (lines ending in CR LF,
// no final CR LF), byte-stuffing them as RFC 1939 says. `overrides` answers
// a command first when its text starts with a key.
Handler MailboxHandler(std::vector<std::string> messages,
                       std::map<std::string, Reply> overrides = {});

}  // namespace pop3test

#endif  // TESTS_POP3_MAILBOX_HANDLER_H_
