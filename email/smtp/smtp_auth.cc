// SmtpSession's login exchanges: AUTH LOGIN (RFC 4954 style, base64
// prompts), the plain-text AUTH LOGIN PLAIN dialogue, AUTH CRAM-MD5
// (RFC 2195), AUTH PLAIN (RFC 4616) and AUTH XOAUTH2 (an OAuth 2 bearer
// token, as the large providers document it). Each failing step writes its one text and answers
// false; Connect then disconnects. User names and passwords never reach the log.
#include <cstring>
#include <string>

#include "email/base/base64_coder.h"
#include "email/smtp/md5.h"
#include "common/debug_log.h"
#include "email/smtp/smtp_session.h"
#include "platform/platform.h"

namespace email {
namespace {

const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

bool HoldsLineBreak(const char* text) { return std::strpbrk(text, "\r\n") != nullptr; }

std::string Base64Line(const std::string& text) {
  Base64Coder coder;
  coder.Encode(text.data(), text.size());
  return std::string(coder.Encoded(), coder.EncodedLength()) + "\r\n";
}

// Fails with `text` in the log.
bool Fail(const char* text) {
  common::DebugLog::Write(text);
  return false;
}

}  // namespace

// The newest reply without its code and the space after it.
std::string SmtpSession::Challenge() const {
  return lastReply_.size() > 4 ? lastReply_.substr(4) : std::string();
}

// The prompts of AUTH LOGIN are not standardised ("Username:", "User Name",
// ...): the first challenge is answered with the user name and the second
// with the password, whatever they say. A third challenge fails the login.
bool SmtpSession::AuthLogin(const char* user, const char* password) {
  if (!SendText("AUTH LOGIN\r\n")) {
    return Fail("An unexpected error occurred while sending the AUTH command");
  }
  if (!ReadResponse(334)) return Fail("Server does not support AUTH LOGIN");
  if (!SendText(Base64Line(OrEmpty(user)))) {
    return Fail("An unexpected error occurred while sending the username");
  }
  if (!ReadResponse(334)) {
    return Fail("Server did not respond correctly to AUTH LOGIN username field");
  }
  if (!SendText(Base64Line(OrEmpty(password)))) {
    return Fail("An unexpected error occurred while sending the password");
  }
  if (!ReadResponse(235, 334)) return Fail("AUTH LOGIN authentication was unsuccessful");
  if (lastResponseCode_ == 334) {
    return Fail(
        "AUTH LOGIN authentication was unsuccessful: the server sent a third challenge where "
        "two (user name, password) were expected");
  }
  return true;
}

// The user name and password go out as plain text lines, so a text holding
// CR or LF (which would add a command of its own) is refused before anything
// is sent; a prompt other than the expected one ends the exchange.
bool SmtpSession::AuthLoginPlain(const char* user, const char* password) {
  user = OrEmpty(user);
  password = OrEmpty(password);
  if (HoldsLineBreak(user)) return Fail("An unexpected error occurred while sending the username");
  if (HoldsLineBreak(password)) {
    return Fail("An unexpected error occurred while sending the password");
  }
  if (!SendText("AUTH LOGIN PLAIN\r\n")) {
    return Fail("An unexpected error occurred while sending the AUTH command");
  }
  if (!ReadResponse(334)) return Fail("Server does not support AUTH LOGIN PLAIN");
  if (Challenge() != "Username:" || !SendText(std::string(user) + "\r\n")) {
    return Fail("An unexpected error occurred while sending the username");
  }
  if (!ReadResponse(334)) {
    return Fail("Server did not response correctly to AUTH LOGIN PLAIN username field");
  }
  if (Challenge() != "Password:" || !SendText(std::string(password) + "\r\n")) {
    return Fail("An unexpected error occurred while sending the password");
  }
  if (!ReadResponse(235)) return Fail("AUTH LOGIN PLAIN authentication was unsuccessful");
  return true;
}

bool SmtpSession::AuthCramMd5(const char* user, const char* password) {
  if (!SendText("AUTH CRAM-MD5\r\n")) {
    return Fail("An unexpected error occurred while sending the AUTH command");
  }
  if (!ReadResponse(334)) return Fail("Server does not support AUTH CRAM-MD5");
  Base64Coder coder;
  const std::string challenge64 = Challenge();
  coder.Decode(challenge64.data(), challenge64.size());
  const char* challenge = coder.Decoded();  // up to its first zero byte
  password = OrEmpty(password);
  uint8_t digest[kMd5DigestSize];
  HmacMd5(challenge, std::strlen(challenge), password, std::strlen(password), digest);
  static const char kHexDigits[] = "0123456789abcdef";
  std::string response = std::string(OrEmpty(user)) + " ";
  for (uint8_t byte : digest) {
    response += kHexDigits[byte >> 4];
    response += kHexDigits[byte & 15];
  }
  if (!SendText(Base64Line(response))) {
    return Fail("An unexpected error occurred while sending the username");
  }
  if (!ReadResponse(235)) return Fail("AUTH CRAM-MD5 authentication was unsuccessful");
  return true;
}

// One command with the initial response "\0user\0password" in base64.
bool SmtpSession::AuthPlain(const char* user, const char* password) {
  std::string token = std::string(1, '\0') + OrEmpty(user) + '\0' + OrEmpty(password);
  if (!SendText("AUTH PLAIN " + Base64Line(token))) {
    return Fail("An unexpected error occurred while sending the AUTH command");
  }
  if (!ReadResponse(235)) return Fail("AUTH PLAIN authentication was unsuccessful");
  return true;
}

// One command with "user=U\x01auth=Bearer T\x01\x01" in base64. A refused
// token is answered with a 334 challenge holding the reason (base64 JSON);
// the empty line that must follow makes the server end the exchange with
// its failure reply, which stays in the history.
bool SmtpSession::AuthXoauth2(const char* user, const char* token) {
  if (HoldsLineBreak(OrEmpty(user)) || HoldsLineBreak(OrEmpty(token))) {
    return Fail("An unexpected error occurred while sending the AUTH command");
  }
  std::string request =
      std::string("user=") + OrEmpty(user) + "\x01" + "auth=Bearer " + OrEmpty(token) + "\x01\x01";
  if (!SendText("AUTH XOAUTH2 " + Base64Line(request))) {
    return Fail("An unexpected error occurred while sending the AUTH command");
  }
  if (!ReadResponse(235, 334)) return Fail("AUTH XOAUTH2 authentication was unsuccessful");
  if (lastResponseCode_ == 235) return true;
  Base64Coder coder;
  const std::string challenge64 = Challenge();
  coder.Decode(challenge64.data(), challenge64.size());
  std::string reason = coder.Decoded();
  for (char& c : reason) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  SendText("\r\n");
  ReadResponse(235);
  platform::SetLastErrorCode(platform::kWsaEprotonosupport);
  common::DebugLog::Format("AUTH XOAUTH2 authentication was unsuccessful: %s", reason.c_str());
  return false;
}

}  // namespace email
