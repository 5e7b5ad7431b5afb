/*
 * Checks that a Result holds either a value or an Error, and that the detail of an Error can be
 * fetched by its concrete type.
 */
#include "platform/base/result.h"

#include <gtest/gtest.h>

namespace vnx::platform::base {
namespace {

struct Answer : ErrorDetail {
  int status = 0;
};

Result<int> Half(int n) {
  if (n % 2 != 0) return Errorf("{} is odd", n);
  return n / 2;
}

TEST(Result, CarriesValueOrError) {
  auto good = Half(8);
  ASSERT_TRUE(good.Ok());
  EXPECT_EQ(*good, 4);

  auto bad = Half(3);
  ASSERT_FALSE(bad.Ok());
  EXPECT_EQ(bad.Err().Message(), "3 is odd");
  // Errorf attaches no detail, so As gives nullptr here for whatever kind is asked.
  EXPECT_EQ(bad.Err().As<Answer>(), nullptr);
}

TEST(Result, ErrorDetailIsReachableByKind) {
  auto detail = std::make_shared<Answer>();
  detail->status = 400;
  Result<void> r = Error("bad input", detail);
  ASSERT_FALSE(r.Ok());
  ASSERT_NE(r.Err().As<Answer>(), nullptr);
  EXPECT_EQ(r.Err().As<Answer>()->status, 400);
  EXPECT_TRUE(Success().Ok());
}

}  // namespace
}  // namespace vnx::platform::base
