/*
 * Checks that the history keeps the newest texts in a set number of slots, with index 0 the latest
 * and an empty text for an index that holds nothing.
 */
#include "email/net/response_history.h"

#include <gtest/gtest.h>

namespace {

TEST(ResponseHistory, PushKeepsTheSlotCountNewestFirst) {
  email::ResponseHistory h;
  h.Resize(3);
  h.Push("a");
  h.Push("b");
  h.Push("c");
  h.Push("d");
  EXPECT_EQ(h.Size(), 3);
  EXPECT_EQ(h.At(0), "d");
  EXPECT_EQ(h.At(2), "b");
  EXPECT_EQ(h.At(3), "");
  EXPECT_EQ(h.At(-1), "");
}

TEST(ResponseHistory, ResizeNeverEmptiesAndDropsTheOldest) {
  email::ResponseHistory h;
  h.Resize(10);
  for (const char* t : {"1", "2", "3"}) h.Push(t);
  // Counts of zero or less are ignored: the ten slots stay.
  h.Resize(0);
  h.Resize(-4);
  EXPECT_EQ(h.Size(), 10);
  h.Resize(2);
  EXPECT_EQ(h.At(0), "3");
  EXPECT_EQ(h.At(1), "2");
  // Growing again does not bring back "1", dropped at two slots.
  h.Resize(4);
  EXPECT_EQ(h.At(2), "");
  EXPECT_EQ(h.Size(), 4);
}

TEST(ResponseHistory, WithoutSlotsNothingIsKept) {
  email::ResponseHistory h;
  h.Push("x");
  EXPECT_EQ(h.Size(), 0);
  EXPECT_EQ(h.At(0), "");
}

}  // namespace
