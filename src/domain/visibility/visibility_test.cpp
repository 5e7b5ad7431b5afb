/*
 * Checks that form words match only in their exact spelling and that the JSON form is the bare
 * number.
 */
#include "domain/visibility/visibility.h"

#include <gtest/gtest.h>

namespace vnx::domain::visibility {
namespace {

TEST(StringToVis, MatchesTheFormWordsExactly) {
  EXPECT_EQ(*StringToVis("public"), Visibility::Public);
  EXPECT_EQ(*StringToVis("internal"), Visibility::Internal);
  EXPECT_EQ(*StringToVis("private"), Visibility::Private);
  // Case, surrounding space and the number written as text each make a word unknown.
  for (const char* word : {"Public", "public ", " private", "", "PRIVATE", "1"}) {
    EXPECT_FALSE(StringToVis(word).Ok()) << word;
  }
}

TEST(VisibilityJson, IsTheNumber) {
  EXPECT_EQ(ToJson(Visibility::Internal).dump(), "2");
  Visibility v = Visibility::Public;
  // 7 names no enumerator, yet it must come through the reading unchanged.
  ASSERT_TRUE(FromJson(id::Json(7), v).Ok());
  EXPECT_EQ(static_cast<int32_t>(v), 7);
  EXPECT_FALSE(FromJson(id::Json("public"), v).Ok());
}

}  // namespace
}  // namespace vnx::domain::visibility
