#include "domain/contextdomain/contextdomain.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace vnx::domain::contextdomain {
namespace {

system::SystemSettings Settings(int64_t id, std::string message) {
  system::SystemSettings s;
  s.Id = id;
  s.GlobalMessage = std::move(message);
  return s;
}

// Runs first in this binary (tests run in the order they are defined).
TEST(GlobalSystemSettings, BeforeAnySettingGivesOneEmptyRecord) {
  auto first = GetGlobalSystemSettings();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(*first, system::SystemSettings{});
  EXPECT_EQ(GetGlobalSystemSettings(), first);
}

TEST(GlobalSystemSettings, SetReplacesTheRecordWhole) {
  auto mine = std::make_shared<const system::SystemSettings>(Settings(1, "hi"));
  SetGlobalSystemSettings(mine);
  EXPECT_EQ(GetGlobalSystemSettings(), mine);
  InitializeContextDomain();
  EXPECT_NE(GetGlobalSystemSettings(), mine);
  EXPECT_EQ(GetGlobalSystemSettings()->Id, 0);
  EXPECT_EQ(mine->GlobalMessage, "hi");  // the old record is untouched
}

TEST(GlobalSystemSettings, ReadersSeeTheOldOrTheNewRecordWhole) {
  // Each record's message and Id agree; a torn read would break that.
  std::atomic<bool> stop = false;
  std::thread writer([&] {
    for (int64_t i = 1; i <= 2000; ++i) {
      SetGlobalSystemSettings(Settings(i, std::to_string(i)));
    }
    stop = true;
  });
  std::vector<std::thread> readers;
  std::atomic<int> torn = 0;
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&] {
      while (!stop) {
        auto s = GetGlobalSystemSettings();
        if (s->Id != 0 && s->GlobalMessage != std::to_string(s->Id)) ++torn;
      }
    });
  }
  writer.join();
  for (auto& t : readers) t.join();
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(GetGlobalSystemSettings()->Id, 2000);
}

}  // namespace
}  // namespace vnx::domain::contextdomain
