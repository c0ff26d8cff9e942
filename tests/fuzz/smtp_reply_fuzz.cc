// libFuzzer target over the SMTP reply grammar fed as a server would: the
// input arrives in chunks (sizes from its first bytes) in a reply buffer,
// completeness is asked after each, and the code of every line is read.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "email/net/reply_buffer.h"
#include "email/smtp/smtp_reply.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  uint8_t chunk = input.Byte() % 64 + 1;
  uint8_t nominal = input.Byte() % 200 + 2;
  std::string wire = input.Rest();
  email::ReplyBuffer buffer(nominal, chunk);
  size_t at = 0;
  while (at < wire.size()) {
    int room = 0;
    char* into = buffer.Room(&room);
    if (into == nullptr || room <= 0) std::abort();
    size_t take = std::min(std::min(static_cast<size_t>(room), static_cast<size_t>(chunk)), wire.size() - at);
    std::memcpy(into, wire.data() + at, take);
    buffer.Commit(static_cast<int>(take));
    at += take;
    if (buffer.size() != at || buffer.View() != std::string_view(wire.data(), at)) std::abort();
    if (email::IsCompleteSmtpReply(buffer.data(), buffer.size())) break;
  }
  std::string_view held = buffer.View();
  for (size_t line = 0; line < held.size();) {
    size_t end = held.find('\n', line);
    if (end == std::string_view::npos) end = held.size();
    int code = 0;
    email::ParseSmtpReplyCode(held.data() + line, end - line, &code);
    line = end + 1;
  }
  buffer.EndsWith("\r\n");
  buffer.BeginsWithOk();
  return 0;
}
