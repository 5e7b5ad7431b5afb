/*
 * Builds the settings record in a process-wide State and hands out copies of it under a mutex.
 * LoadFrom picks the INI file, fills a working record from defaults, file and command line,
 * validates the values, enters the base folder and only then publishes the result. A bad value
 * comes back as an error and leaves the published settings as they were, while an unusable base
 * folder ends the process. The start folder is captured during static initialisation, because
 * loading changes the working folder that relative paths would otherwise depend on.
 */
#include "config/config.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "platform/base/log.h"
#include "platform/base/strconv.h"
#include "platform/base/text.h"
#include "platform/http/proxies.h"
#include "quindle/quindle.h"
#include "quindle/sources/flag/flag.h"
#include "quindle/sources/ini/ini.h"

namespace vnx::config {

namespace base = platform::base;
namespace fs = std::filesystem;
namespace flag = quindle::sources::flag;
namespace ini = quindle::sources::ini;
using base::Error;
using base::Errorf;
using base::Result;
using base::Success;

namespace {

constexpr const char* kVersion = "1.6.0-1";

constexpr const char* kBasePathUsage =
    "Defines the folder where VNX searches its resources. \n"
    "If this is not explicitly given VNX will try the directory it's executed in.";
constexpr const char* kPortUsage = "Defines the port number VNX will listen to.";
constexpr const char* kHostUsage =
    "Defines the host VNX will use.\n"
    "Default is the empty string which means VNX will listen to all interfaces.";
constexpr const char* kDataDirUsage =
    "Where transient data should be stored. This is were VNX will store projects, testcases, "
    "users, ... and so on.";
constexpr const char* kDebugUsage = "Enable this to get more detailed log output. Default is false.";
constexpr const char* kPublicURLUsage =
    "The address (http:// or https://) at which users reach VNX, printed and linked at the foot of every "
    "page of the protocol documents.\nDefault is the empty string, which prints no address.";
constexpr const char* kTrustedProxiesUsage =
    "The addresses and CIDR ranges (comma-separated, IPv4 or IPv6) of the proxies in front of VNX whose\n"
    "X-Forwarded-For header names the client, as 127.0.0.1,10.0.0.0/8. Sign-in limits and the other\n"
    "limits per client count by that client. Default is none: the header is ignored.";

constexpr const char* kConfigPathOption = "config-path";
constexpr const char* kPreFlagsName = "pre-flags";
constexpr const char* kMainName = "main";

// An empty result stands for a working folder that cannot be determined; the code that joins paths
// to the start folder tests for it first.
std::string CurrentFolder() {
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  return ec ? std::string() : cwd.string();
}

// The module's state: computed when the program starts, replaced by Load.
struct State {
  // Guards configuration and basePath, which are replaced together. The start folder and the two
  // defaults are set once in GetState and not changed afterwards. The loading record is filled
  // outside the lock, so two loads must not overlap.
  std::mutex mu;
  std::string startFolder;
  std::string defaultPath;     // the default INI file
  std::string defaultDataDir;  // the data folder's default
  Configuration configuration;
  std::string basePath;
  Configuration loading;  // the variables the sources write into
};

// The state is created on first use, so initialisers of other static objects may call in at any
// time, and it is never deleted, so it stays usable while static objects are being destroyed at
// exit.
State& GetState() {
  static State* state = [] {
    auto* s = new State();
    s->startFolder = CurrentFolder();
    s->defaultPath = (fs::path("/") / "etc" / "vnx" / "config.ini").string();
    s->defaultDataDir = s->startFolder.empty() ? std::string("data") : (fs::path(s->startFolder) / "data").string();
    s->configuration.BasePath = s->startFolder;
    s->configuration.DataDir = s->defaultDataDir;
    return s;
  }();
  return *state;
}

// The start folder is the working folder when the program starts.
[[maybe_unused]] const bool kStateAtStart = (GetState(), true);

std::string FolderList() { return fmt::format("[{}]", base::Join(NeededFolders(), " ")); }

std::string ConfigPathUsage(const std::string& defaultPath) {
  return "Can be used to set the source were VNX loads it's configuration from.\n"
         " Default is os depended. On windows it's the working directory (.\\config.ini). On all "
         "other platforms it's " +
         defaultPath + ".";
}

// Chooses the INI file: -config-path, when it stands before every other
// option, or the default file.
std::shared_ptr<ini::Source> GetIniSource(flag::FlagSet& commandLine, const std::vector<std::string>& arguments,
                                          const std::string& defaultPath, const std::string& startFolder) {
  auto configPath = std::make_shared<std::string>();
  auto value = std::make_shared<quindle::StringValue>(configPath.get(), defaultPath, configPath);
  std::string usage = ConfigPathUsage(defaultPath);

  // A first parse that knows just this one option, because the INI file must be chosen before the
  // full parse runs. With "-port 80 -config-path x.ini" it stops at the unknown -port and the
  // default file is used.
  flag::FlagSet preFlags(kPreFlagsName, flag::ErrorHandling::kContinueOnError);
  preFlags.SetOutput(nullptr);
  preFlags.Var(value, kConfigPathOption, usage);
  // An error is expected here whenever other options are given, as this set does not know them;
  // the full parse reports real mistakes.
  std::ignore = preFlags.Parse(arguments);

  // Known to the full parse too, so that it is accepted and listed.
  commandLine.Var(value, kConfigPathOption, usage);

  // A relative path is taken from the start folder, whatever the working
  // folder is by now.
  std::string path = *configPath;
  if (!path.empty() && path[0] != '/' && !startFolder.empty()) {
    path = (fs::path(startFolder) / path).string();
  }
  std::error_code ec;
  // Only a file that differs from the default is worth a message; a missing default file is passed
  // over silently. An error while looking counts as missing, since exists then returns false.
  if (!fs::exists(path, ec) && *configPath != defaultPath) {
    base::LogPrintf(
        "The configuration file specified by the {} argument doesn't exist. VNX will use the "
        "defaults instead.",
        kConfigPathOption);
  }
  return ini::FromFile(path);
}

// `path` made absolute against the current folder, "." parts dropped.
std::string MakeAbsolute(const std::string& path) {
  // Empty and already absolute paths are returned untouched, so an empty base path reaches
  // CheckBasePath and is refused there.
  if (path.empty() || path[0] == '/') return path;
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) return path;
  fs::path out;
  // Started in /srv, "./app/" becomes /srv/./app/ and then /srv/app: the "." and the empty part
  // after the last slash are dropped. Parts named ".." are kept for the system to resolve, which
  // matters when a symbolic link precedes them.
  for (const auto& part : absolute) {
    if (part.empty() || part == ".") continue;
    out /= part;
  }
  return out.string();
}

[[noreturn]] void ExitExplainingError(const std::string& basePath, const Error& err) {
  // The detail type tells a folder with missing contents from one that cannot be read, so the
  // advice about placing the folders appears only where it helps.
  if (err.As<RequiredFolderError>() != nullptr) {
    base::LogFatalf(
        "The given basepath ({}) doesn't contain the required folders ({}).\n"
        "Please make sure to place the required folders you got when downloading vnx into the "
        "basepath or change it to a different folder using the --basepath=<basepath> arguement.",
        basePath, FolderList());
  }
  base::LogFatalf("Unable to access given basePath '{}': {}", basePath, err.Message());
}

// Checks the base folder and makes it the working folder; ends the
// process when it cannot be used.
std::string InitBasePath(const std::string& loaded) {
  // Later file accesses join names to the base folder while the working
  // folder is already that folder: a relative one must become absolute
  // before the change.
  std::string basePath = MakeAbsolute(loaded);
  if (auto r = CheckBasePath(basePath); !r) ExitExplainingError(basePath, r.Err());
  if (::chdir(basePath.c_str()) != 0) {
    base::LogFatalf("Unable to change working directory to basepath '{}': {}", basePath, std::strerror(errno));
  }
  base::LogPrintf("Using '{}' as base path.", basePath);
  return basePath;
}

}  // namespace

Result<void> CheckPublicURL(std::string_view url) {
  if (url.empty()) return Success();
  const bool http = url.starts_with("http://") || url.starts_with("https://");
  const std::string_view rest = url.substr(url.find("//") + 2);
  // The bytes are taken as unsigned char so that UTF-8 bytes from 0x80 up are not negative and
  // mistaken for control characters.
  const bool plain = std::none_of(url.begin(), url.end(), [](unsigned char c) { return c <= ' ' || c == 0x7f; });
  if (!http || rest.empty() || rest.front() == '/' || !plain) {
    return Errorf("public-url must be an http:// or https:// address without spaces, not {}", base::Quote(url));
  }
  return Success();
}

const std::vector<std::string>& NeededFolders() {
  static const std::vector<std::string> folders = {"templates", "static"};
  return folders;
}

Result<void> CheckBasePath(const std::string& path) {
  std::error_code ec;
  fs::file_status status = fs::status(path, ec);
  if (ec) return Errorf("stat {}: {}", path, ec.message());
  if (!fs::is_directory(status)) return Errorf("basepath '{}' isn't a folder", path);

  std::vector<std::string> entries;
  std::vector<std::string> realFolders;
  fs::directory_iterator it(path, ec);
  if (ec) return Errorf("open {}: {}", path, ec.message());
  // When increment fails the iterator becomes the end iterator, so the loop stops and the error is
  // picked up by the test of ec after it.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    std::error_code typeEc;
    // symlink_status does not follow links, so a link to a folder has the type symlink and is not
    // counted. An entry whose type cannot be read is not counted either, but still appears among
    // the entries reported.
    if (it->symlink_status(typeEc).type() == fs::file_type::directory && !typeEc) {
      realFolders.push_back(name);
    }
    entries.push_back(std::move(name));
  }
  if (ec) return Errorf("readdir {}: {}", path, ec.message());

  for (const auto& needed : NeededFolders()) {
    if (std::find(realFolders.begin(), realFolders.end(), needed) == realFolders.end()) {
      auto detail = std::make_shared<RequiredFolderError>();
      detail->RequiredFolders = std::move(entries);
      return Error(fmt::format("basepath doesn't contain required folders {}", FolderList()), std::move(detail));
    }
  }
  return Success();
}

Configuration DefaultConfiguration() {
  State& state = GetState();
  Configuration c;
  c.BasePath = state.startFolder;
  c.DataDir = state.defaultDataDir;
  return c;
}

// The table of fields that quindle's Using reads.
auto QuindleFields(const Configuration*) {
  // The messages in CheckPublicURL and LoadFrom spell out public-url and trusted-proxies, so
  // renaming either field here means changing its message as well. A setting missing from this
  // table keeps its default.
  return std::tuple(
      VNX_QUINDLE_FIELD(Configuration, BasePath, quindle::FieldName("basepath"), quindle::FieldUsage(kBasePathUsage)),
      VNX_QUINDLE_FIELD(Configuration, Port, quindle::FieldName("port"), quindle::FieldUsage(kPortUsage)),
      VNX_QUINDLE_FIELD(Configuration, Host, quindle::FieldName("host"), quindle::FieldUsage(kHostUsage)),
      VNX_QUINDLE_FIELD(Configuration, DataDir, quindle::FieldName("data-dir"), quindle::FieldUsage(kDataDirUsage)),
      VNX_QUINDLE_FIELD(Configuration, Debug, quindle::FieldName("debug"), quindle::FieldUsage(kDebugUsage)),
      VNX_QUINDLE_FIELD(Configuration, PublicURL, quindle::FieldName("public-url"),
                        quindle::FieldUsage(kPublicURLUsage)),
      VNX_QUINDLE_FIELD(Configuration, TrustedProxies, quindle::FieldName("trusted-proxies"),
                        quindle::FieldUsage(kTrustedProxiesUsage)));
}

Result<void> LoadFrom(flag::FlagSet& commandLine, std::vector<std::string> arguments) {
  State& state = GetState();
  std::string defaultPath;
  std::string startFolder;
  {
    std::lock_guard lock(state.mu);
    defaultPath = state.defaultPath;
    startFolder = state.startFolder;
  }

  // Must come before the arguments are moved into the loader below, since it parses them itself,
  // and before the full parse, since it defines -config-path on commandLine.
  auto iniSource = GetIniSource(commandLine, arguments, defaultPath, startFolder);
  auto commandLineSource = flag::FromFlagSet(commandLine, [arguments = std::move(arguments)] { return arguments; });

  // Loaded into a record of its own, so that readers never see a half-loaded
  // one. It lives as long as the process: the option set keeps pointing at it.
  Configuration& configuration = state.loading;
  // Resets the record so that nothing from an earlier load remains where no source sets a value.
  configuration = DefaultConfiguration();
  auto q = quindle::New(kMainName, {commandLineSource, iniSource});
  q.Using(&configuration);
  if (auto r = q.Init(); !r) return r;
  if (auto r = q.Load(); !r) return r;
  if (auto r = CheckPublicURL(configuration.PublicURL); !r) return r;
  if (auto proxies = platform::http::TrustedProxies::Parse(configuration.TrustedProxies); !proxies) {
    return Errorf("invalid value {:?} for option -trusted-proxies: {}", configuration.TrustedProxies,
                  proxies.Err().Message());
  }

  // Comes after every check that can return an error, so a refused value leaves the working folder
  // unchanged. Only BasePath is made absolute; DataDir is left as given.
  std::string basePath = InitBasePath(configuration.BasePath);
  configuration.BasePath = basePath;

  std::lock_guard lock(state.mu);
  // Copied rather than moved, because the option set still points into the loading record.
  state.configuration = configuration;
  state.basePath = std::move(basePath);
  return Success();
}

Result<void> Load() { return LoadFrom(flag::CommandLine(), flag::StandardLoader()); }

Configuration GetConfiguration() {
  State& state = GetState();
  std::lock_guard lock(state.mu);
  return state.configuration;
}

// Empty until a load has succeeded or a test has installed a configuration, whereas
// GetConfiguration().BasePath already holds the start folder before that.
std::string GetBasePath() {
  State& state = GetState();
  std::lock_guard lock(state.mu);
  return state.basePath;
}

std::string GetProductVersion() { return kVersion; }

void SetConfigurationForTesting(Configuration configuration) {
  State& state = GetState();
  std::lock_guard lock(state.mu);
  // BasePath has to be copied out before the next line moves the configuration away.
  state.basePath = configuration.BasePath;
  state.configuration = std::move(configuration);
}

}  // namespace vnx::config
