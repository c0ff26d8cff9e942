#include "email/normalise_separators.h"

#include "gtest/gtest.h"

namespace email {
namespace {

TEST(NormaliseSeparatorsTest, RunsShrinkAndEndsGo) {
  const char* const kCases[][2] = {
      {"a,,b", "a,b"},    {"a,,,,,b", "a,b"}, {"a;;b", "a,b"},    {"a,;b", "a,b"},
      {"a;,b", "a,b"},    {"a;,;,;b", "a,b"}, {"a;b", "a;b"},  // a single ';' stays
      {"a, ,b", "a, ,b"},                                      // spaces are not separators
      {",a,", "a"},       {";a;", "a"},       {",,a;;", "a"},     {",", ""},
      {",;", ""},         {"", ""},           {"plain", "plain"},
      // quoted strings, comments and brackets are copied as they are
      {"\"a,,b\" <c>,,d", "\"a,,b\" <c>,d"},
      {"x (a;;b),;y", "x (a;;b),y"},
      {"<@a,,@b:c>", "<@a,,@b:c>"},
      // a run holding ';' keeps the end of a group
      {"T: a,b;,c", "T: a,b;,c"},
      {"T: a,,;;b", "T: a;,b"},
      {"T: a;", "T: a"},
  };
  for (const auto& c : kCases) EXPECT_EQ(NormaliseSeparators(c[0]), c[1]) << c[0];
}

}  // namespace
}  // namespace email
