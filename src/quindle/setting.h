#pragma once

#include <map>
#include <memory>
#include <string>

#include "quindle/value.h"

namespace vnx::quindle {

// One registered setting. Its name is also the option name on the command
// line and the key in an INI file.
struct Setting {
  std::string Name;
  std::string Usage;
  std::shared_ptr<vnx::quindle::Value> Value;
  // The variable's text form at registration: the default.
  std::string DefValue;
};

// Every registered setting by name.
using Settings = std::map<std::string, Setting, std::less<>>;

}  // namespace vnx::quindle
