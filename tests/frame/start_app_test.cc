// The e-mail StartApp decision against socket libraries granting
// different versions.
#include <gtest/gtest.h>

#include "email/plugin_start_app.h"

namespace {

int startResult;
uint16_t grantedVersion;
uint16_t askedVersion;
int stops;

int FakeStart(uint16_t version, uint16_t* granted) {
  askedVersion = version;
  if (startResult == 0) *granted = grantedVersion;
  return startResult;
}
void FakeStop() { ++stops; }

TEST(StartAppTest, AnswersByGrantedVersion) {
  struct Case {
    int startResult;
    uint16_t granted;
    int32_t answer;
    int stops;
  };
  const Case cases[] = {
      {0, 0x0101, 1, 0},          // 1.1 granted
      {0, 0x0001, 0, 1},          // 1.0 only: shut down again
      {0, 0x0202, 0, 1},          // 2.2: not exactly 1.1
      {0, 0x0201, 0, 1},          // major 1, minor 2
      {10091, 0x0101, 10091, 0},  // start-up failed (WSASYSNOTREADY)
      {10092, 0x0000, 10092, 0},  // WSAVERNOTSUPPORTED
  };
  for (const Case& c : cases) {
    startResult = c.startResult;
    grantedVersion = c.granted;
    stops = 0;
    EXPECT_EQ(c.answer, email::StartSockets11(FakeStart, FakeStop)) << std::hex << c.granted;
    EXPECT_EQ(0x0101, askedVersion);
    EXPECT_EQ(c.stops, stops) << std::hex << c.granted;
  }
}

}  // namespace
