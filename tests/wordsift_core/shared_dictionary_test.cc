/*
 * Follows the process-wide dictionary through its life: starts and ends return the user count, the
 * first start creates the dictionary, and the end that brings the count to 0 removes it. The steps
 * depend on each other's count and must leave it at 0.
 */
#include "gtest/gtest.h"
#include "wordsift/dictionary.h"

namespace wordsift {
namespace {

TEST(SharedDictionaryTest, StartAppAndEndAppBalance) {
  ASSERT_EQ(nullptr, SharedDictionary());
  EXPECT_EQ(1, DictionaryStartApp());
  Dictionary* first = SharedDictionary();
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(2, DictionaryStartApp());
  EXPECT_EQ(first, SharedDictionary());
  first->AddWord("kept");
  EXPECT_EQ(1, DictionaryEndApp());
  ASSERT_EQ(first, SharedDictionary());
  EXPECT_TRUE(SharedDictionary()->IsCorrect("kept"));
  EXPECT_EQ(0, DictionaryEndApp());
  EXPECT_EQ(nullptr, SharedDictionary());
  EXPECT_EQ(0, DictionaryEndApp());  // unbalanced: stays at 0
  EXPECT_EQ(1, DictionaryStartApp());
  ASSERT_NE(nullptr, SharedDictionary());
  EXPECT_FALSE(SharedDictionary()->IsCorrect("kept"));
  EXPECT_TRUE(SharedDictionary()->FirstLoadPending());
  EXPECT_EQ(0, DictionaryEndApp());
  EXPECT_EQ(0, DictionaryUsers());
}

}  // namespace
}  // namespace wordsift
