/*
 * Checks email::IsValidAddress against a table of texts with the exact result expected, 1 or 0,
 * and against a null pointer.
 */
#include "email/base/address_check.h"

#include <gtest/gtest.h>

namespace {

struct AddressCase {
  const char* text;
  int valid;
};

TEST(IsValidAddress, ByShape) {
  // Texts without '@' can be valid: "abcde" passes at five characters, while "abcd" fails.
  const AddressCase cases[] = {
      {"abcde", 1},     {"abcd", 0},
      {"a@b.", 0},      {"a.b@c", 1},
      {"ab.@cd", 0},    {"ab@.cd", 0},
      {"a@b@cd", 0},    {"ab-c@d.e", 0},
      {".ab@cd", 0},    {"ab@cd.", 0},
      {"@abcd", 0},     {"abcd@", 0},
      {"_a.b@c.d_", 1}, {"", 0},
      {"a..b@cd", 0},   {"ab cd@e.f", 0},
      {"ab+c@d.ef", 0}, {"\xe9tude@x.fr", 0},
      {"12345", 1},     {"john.doe@mail.example.com", 1},
  };
  for (const AddressCase& c : cases) {
    EXPECT_EQ(email::IsValidAddress(c.text), c.valid) << '"' << c.text << '"';
  }
  EXPECT_EQ(email::IsValidAddress(nullptr), 0);
}

}  // namespace
