#pragma once

// A fresh database in a temporary folder, migrated from the repository's
// migration files, for the store tests.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "config/test_configuration.h"
#include "platform/base/log.h"
#include "platform/orm/engine.h"
#include "store/database.h"

namespace vnx::store::testing {

using config::SourceDir;

// For the tests of the layers above the stores, which open the database as
// the program does: a fresh folder `dir`, the configuration with the source
// tree and a data folder in it, and the database opened there, its engine
// given in `engine`.
inline void OpenProcessDatabase(const std::filesystem::path& dir, std::shared_ptr<platform::orm::Engine>& engine) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string data = (dir / "data").string();
  config::UseSourceTree(data);
  platform::base::ScopedLogCapture quiet;
  auto e = openDatabase(data, SourceDir());
  ASSERT_TRUE(e.Ok()) << e.Err().Message();
  engine = *e;
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("vnx-store-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    platform::base::ScopedLogCapture quiet;
    auto e = openDatabase(DataDir(), SourceDir());
    ASSERT_TRUE(e.Ok()) << e.Err().Message();
    engine_ = *e;
  }
  void TearDown() override {
    engine_.reset();
    std::filesystem::remove_all(dir_);
  }
  std::string DataDir() const { return (dir_ / "data").string(); }

  // The first column of the first row of a query, as text ("NULL" for NULL).
  std::string Scalar(const std::string& sql, const std::vector<platform::orm::Value>& args = {}) {
    std::string out = "<no row>";
    bool first = true;
    auto r = engine_->Query(sql, args, [&](const platform::orm::Record& rec) -> platform::base::Result<void> {
      if (!first) return {};
      first = false;
      const auto& v = rec.values.at(0);
      if (platform::orm::IsNull(v))
        out = "NULL";
      else if (auto* n = std::get_if<int64_t>(&v))
        out = std::to_string(*n);
      else if (auto* s = std::get_if<std::string>(&v))
        out = *s;
      else if (auto* b = std::get_if<platform::orm::Blob>(&v))
        out = std::string(b->begin(), b->end());
      return {};
    });
    EXPECT_TRUE(r.Ok()) << (r.Ok() ? std::string() : r.Err().Message());
    return out;
  }
  void Exec(const std::string& sql, const std::vector<platform::orm::Value>& args = {}) {
    auto r = engine_->Exec(sql, args);
    ASSERT_TRUE(r.Ok()) << sql << ": " << r.Err().Message();
  }

  std::filesystem::path dir_;
  std::shared_ptr<platform::orm::Engine> engine_;
};

}  // namespace vnx::store::testing
