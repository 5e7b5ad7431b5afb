#include "platform/base/cpus.h"

#include <sched.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace vnx::platform::base {
namespace {

// Confined to one CPU, a thread counts one; the count comes back with the
// thread's first mask.
TEST(UsableCPUs, CountsTheCPUsOfTheAffinityMask) {
  const std::size_t all = UsableCPUs();
  EXPECT_GE(all, 1u);
  EXPECT_LE(all, std::max(1u, std::thread::hardware_concurrency()));
  std::thread([&] {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    ASSERT_EQ(sched_getaffinity(0, sizeof(mask), &mask), 0);
    int first = 0;
    while (!CPU_ISSET(first, &mask)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    EXPECT_EQ(UsableCPUs(), 1u);
  }).join();
  EXPECT_EQ(UsableCPUs(), all);
}

}  // namespace
}  // namespace vnx::platform::base
