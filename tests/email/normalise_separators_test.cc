/*
 * Runs NormaliseSeparators over pairs of input and expected output: a run of commas and semicolons
 * between texts becomes one comma, a single separator there keeps its kind, and those at either
 * end disappear.
 */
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
  };
  for (const auto& c : kCases) EXPECT_EQ(NormaliseSeparators(c[0]), c[1]) << c[0];
}

}  // namespace
}  // namespace email
