#pragma once

// For tests: installs a configuration whose base folder is the source tree
// (VNX_SOURCE_DIR), before any test of the binary runs, so that every test
// can render the error pages also when it runs on its own.

#include <cstdlib>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "config/config.h"

namespace vnx::config {

// The source tree: VNX_SOURCE_DIR from the environment, else the folder the
// test was built from.
inline std::string SourceDir() {
  const char* dir = std::getenv("VNX_SOURCE_DIR");
#ifdef VNX_SOURCE_DIR
  return dir ? dir : VNX_SOURCE_DIR;
#else
  return dir ? dir : ".";
#endif
}

// Installs the default configuration with the source tree as its base
// folder and, when one is given, that data folder.
inline void UseSourceTree(std::string dataDir = {}) {
  Configuration c = DefaultConfiguration();
  c.BasePath = SourceDir();
  if (!dataDir.empty()) c.DataDir = std::move(dataDir);
  SetConfigurationForTesting(c);
}

class SourceTreeConfiguration : public ::testing::Environment {
 public:
  void SetUp() override { UseSourceTree(); }
};

// Registers the environment once per test binary that includes this header.
inline ::testing::Environment* const kSourceTreeConfiguration =
    ::testing::AddGlobalTestEnvironment(new SourceTreeConfiguration);

}  // namespace vnx::config
