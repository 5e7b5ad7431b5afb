#pragma once

#include "platform/base/result.h"
#include "quindle/setting.h"

namespace vnx::quindle {

// A source of configuration: the command line, an INI file, ...
// Init sees the registered settings before anything is loaded; Load writes
// the values the source holds into the settings' variables.
class Source {
 public:
  virtual ~Source() = default;
  virtual platform::base::Result<void> Init(const Settings& settings) = 0;
  virtual platform::base::Result<void> Load(const Settings& settings) = 0;
};

}  // namespace vnx::quindle
