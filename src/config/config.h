#pragma once

// The program's settings and their loading at start-up.
//
// Load layers the built-in defaults, the INI file named by -config-path
// (default /etc/vnx/config.ini) and the command line, checks the base
// folder and makes it the working folder. It runs once, first thing, on the
// main thread; afterwards the rest of the system only reads the results.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "quindle/sources/flag/flag_set.h"

namespace vnx::config {

// The program's settings, in the order of the option listing's source.
struct Configuration {
  std::string BasePath;  // basepath: the folder with templates/, static/, migrations/
  int32_t Port = 8080;   // port
  std::string Host;      // host: empty listens on every interface
  std::string DataDir;   // data-dir: database and uploaded files
  bool Debug = false;    // debug: log lines carry file and line
  // public-url: the address the system is reached at, which the printed
  // documents name and link; empty (the default) prints none. Only an
  // http:// or https:// address is accepted.
  std::string PublicURL;
  // trusted-proxies: the addresses and CIDR ranges, comma-separated, of the
  // proxies whose X-Forwarded-For names the client (platform/http/proxies.h);
  // empty: none. Load refuses a list that is not one.
  std::string TrustedProxies;
};

// The built-in defaults: the start folder as base folder, the start folder
// joined with "data" as data folder (just "data" when the start folder
// cannot be determined), port 8080, every interface, no debug output, no
// public address.
Configuration DefaultConfiguration();

// Loads the configuration from the process's arguments (handed over by
// quindle::sources::flag::InitProcessArguments) and the INI file, then
// checks and enters the base folder. Returns an error when the INI file
// cannot be read or holds a value its setting rejects; a bad command line
// ends the process with exit status 2 after the usage listing, and a base
// folder that cannot be used ends it with a fatal log line (status 1).
//
// A program may define options of its own on
// quindle::sources::flag::CommandLine() before calling Load; the full parse
// then accepts them and the listing shows them.
platform::base::Result<void> Load();
// The same over the given option set and arguments (without the program
// name) instead of the process's own.
platform::base::Result<void> LoadFrom(quindle::sources::flag::FlagSet& commandLine, std::vector<std::string> arguments);

// A copy of the loaded configuration (the defaults before Load).
Configuration GetConfiguration();
// The verified base folder, absolute.
std::string GetBasePath();
// The product version, fixed when the program is built.
std::string GetProductVersion();

// For tests and tools: installs a configuration as if loaded, without
// reading the command line or an INI file and without checking or entering
// the base folder; the base folder becomes configuration.BasePath.
void SetConfigurationForTesting(Configuration configuration);

// Whether `url` may be the public address: empty, or http:// or https://
// with a host, without spaces or control characters.
platform::base::Result<void> CheckPublicURL(std::string_view url);

// The folders a base folder must hold, in this order.
const std::vector<std::string>& NeededFolders();

// The error of a base folder that lacks a needed folder. `RequiredFolders`
// are the entries found in the base folder.
struct RequiredFolderError : platform::base::ErrorDetail {
  std::vector<std::string> RequiredFolders;
};

// Checks that `path` is a folder holding the needed folders as real
// folders (a symbolic link does not count).
platform::base::Result<void> CheckBasePath(const std::string& path);

}  // namespace vnx::config
