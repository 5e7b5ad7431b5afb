#pragma once

// For tests: installs a configuration whose base folder is the source tree
// (VNX_SOURCE_DIR), before any test of the binary runs, so that every test
// can render the error pages also when it runs on its own.

#include <cstdlib>

#include <gtest/gtest.h>

#include "config/config.h"

namespace vnx::config {

class SourceTreeConfiguration : public ::testing::Environment {
 public:
  void SetUp() override {
    Configuration c = DefaultConfiguration();
    const char* dir = std::getenv("VNX_SOURCE_DIR");
#ifdef VNX_SOURCE_DIR
    c.BasePath = dir ? dir : VNX_SOURCE_DIR;
#else
    c.BasePath = dir ? dir : ".";
#endif
    SetConfigurationForTesting(c);
  }
};

// Registers the environment once per test binary that includes this header.
inline ::testing::Environment* const kSourceTreeConfiguration =
    ::testing::AddGlobalTestEnvironment(new SourceTreeConfiguration);

}  // namespace vnx::config
