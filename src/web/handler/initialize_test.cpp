#include "web/handler/initialize.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "config/test_configuration.h"
#include "store/dummydata/dummydata.h"
#include "store/dummydata/settings.h"

namespace vnx::web::handler {
namespace {

namespace dummydata = store::dummydata;
namespace fs = std::filesystem;

// The only test of the binary that builds the process's demonstration set.
TEST(Initialize, BuildsTheDemoSetOnceWithTheSettingsOfTheBaseFolder) {
  config::UseSourceTree();
  Initialize();
  Initialize();

  // Asked again with other settings, the module gives the set it built
  // during the initialisation, with the base folder's passwords.
  const fs::path other = fs::temp_directory_path() / ("vnx-initialize-" + std::to_string(::getpid()) + ".ini");
  std::ofstream(other) << "default-password = not-the-demo-one\n";
  const dummydata::DataSet& set = dummydata::Build(other.string());
  fs::remove(other);

  auto demo = dummydata::LoadSettings((fs::path(config::SourceDir()) / dummydata::kSettingsFile).string());
  ASSERT_TRUE(demo.Ok()) << demo.Err().Message();
  ASSERT_FALSE(set.Users.empty());
  EXPECT_EQ(set.Users[0].Password, demo->DefaultPassword);
  EXPECT_EQ(set.Users.size(), 5u);
}

}  // namespace
}  // namespace vnx::web::handler
