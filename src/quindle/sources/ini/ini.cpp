/*
 * Loads settings from an INI file and can write their defaults out in the same format. Load reads
 * the file anew each time, parses it into a map from section to keys, picks this source's section
 * and hands the texts to the settings' values. Reading and parsing finish before the first value
 * is stored, so a malformed file changes no setting. WriteDefaults lists the settings remembered
 * from Init, or inherited from the source on which Section was called.
 */
#include "quindle/sources/ini/ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <ini.h>

#include "platform/base/strconv.h"

namespace vnx::quindle::sources::ini {

namespace base = platform::base;
using base::Error;
using base::Errorf;
using base::Result;
using base::Success;

namespace {

// The name of the section whose keys belong to the top level.
constexpr std::string_view kDefaultSection = "DEFAULT";

using Section = std::map<std::string, std::string, std::less<>>;
using Document = std::map<std::string, Section, std::less<>>;

std::string SystemError(int err) { return std::strerror(err); }

// The whole file, or nullopt when it does not exist.
Result<std::optional<std::string>> ReadFile(const std::string& path) {
  // Non-blocking, so that a pipe without a writer cannot hang start-up.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    int err = errno;
    // A missing file is no error at this level: the empty optional lets LoadIni decide by the
    // loose flag. Other failures, such as a denied permission, are reported even in loose mode.
    if (err == ENOENT) return std::optional<std::string>();
    return Errorf("open {}: {}", path, SystemError(err));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved first, because close may overwrite errno before the message is built.
    int err = errno;
    ::close(fd);
    return Errorf("stat {}: {}", path, SystemError(err));
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return Errorf("read {}: is a directory", path);
  }
  // Regular files go back to blocking reads, so EAGAIN below concerns pipes and other special
  // files.
  if (S_ISREG(st.st_mode)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::string content;
  char buffer[8192];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Nothing to read right now, as on a pipe whose writer has sent nothing yet. What has
      // arrived so far is taken as the whole content.
      if (errno == EAGAIN) break;
      int err = errno;
      ::close(fd);
      return Errorf("read {}: {}", path, SystemError(err));
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return std::optional<std::string>(std::move(content));
}

// The parser calls this for each key it reads, and the non-zero result tells it to go on. A key
// repeated within a section overwrites the earlier one.
int CollectKey(void* user, const char* section, const char* name, const char* value) {
  auto& document = *static_cast<Document*>(user);
  std::string_view sectionName = section;
  // Keys ahead of the first header arrive with an empty section name, so they and those under
  // [DEFAULT] merge into one entry.
  if (sectionName == kDefaultSection) sectionName = "";
  document[std::string(sectionName)][name] = value;
  return 1;
}

// Parses INI text. Lines may be of any length; an indented line is a line
// of its own, not the continuation of the value above.
Result<Document> ParseDocument(const std::string& path, const std::string& content) {
  // The parser gets a C string, which would end at the NUL and silently drop the rest of the file.
  if (content.find('\0') != std::string::npos) {
    return Errorf("{}: holds a NUL byte", path);
  }
  ini_use_stack = false;
  ini_allow_realloc = true;
  ini_max_line = 1 << 20;
  ini_allow_multiline = false;
  Document document;
  int line = ::ini_parse_string(content.c_str(), CollectKey, &document);
  // A positive result is the number of the first bad line; a single one rejects the whole
  // document.
  if (line > 0) return Errorf("{}:{}: malformed line", path, line);
  if (line < 0) return Errorf("{}: out of memory", path);
  return document;
}

class IniSource final : public Source {
 public:
  IniSource(std::string path, std::string section, bool looseLoad, Settings defaults)
      : path_(std::move(path)), section_(std::move(section)), looseLoad_(looseLoad), defaults_(std::move(defaults)) {}

  Result<void> Init(const Settings& settings) override {
    defaults_ = settings;
    return Success();
  }

  Result<void> Load(const Settings& settings) override {
    auto document = LoadIni();
    if (!document) {
      return Errorf("ini-source: couldn't load the ini-file because: {}", document.Err().Message());
    }
    // "DEFAULT" and "" both look up the entry that CollectKey keeps under the empty name.
    auto section = document->find(section_ == kDefaultSection ? std::string_view() : section_);
    if (section == document->end()) return Success();
    // Goes by the registered settings, so keys in the file without a setting are ignored and
    // settings without a key keep their values.
    for (const auto& [name, setting] : settings) {
      auto key = section->second.find(name);
      if (key == section->second.end()) continue;
      // A rejected text stops the load, but settings earlier in name order have their new values
      // by then.
      if (auto r = setting.Value->Set(key->second); !r) {
        return Errorf("ini-source: couldn't read setting {} in section {}: {}", base::Quote(name),
                      base::Quote(section_), r.Err().Message());
      }
    }
    return Success();
  }

  // The new source copies the path, loose flag and defaults as they are now; later changes to this
  // one do not reach it.
  std::shared_ptr<Source> Section(std::string name) const override {
    return std::make_shared<IniSource>(path_, std::move(name), looseLoad_, defaults_);
  }

  Source& SetLooseLoad(bool loose) override {
    looseLoad_ = loose;
    return *this;
  }

  Result<void> WriteDefaults(std::ostream& out) const override {
    std::string text;
    if (!section_.empty()) text += fmt::format("[{}]\n", section_);
    for (const auto& [name, setting] : defaults_) {
      if (!setting.Usage.empty()) {
        std::string_view usage = setting.Usage;
        while (true) {
          auto nl = usage.find('\n');
          // A usage text of "a\nb" becomes "; a" and "; b". Without a further break nl is npos,
          // and substr takes all that is left.
          text += fmt::format("; {}\n", usage.substr(0, nl));
          if (nl == std::string_view::npos) break;
          usage.remove_prefix(nl + 1);
        }
      }
      text += fmt::format("{} = {}\n", name, setting.DefValue);
    }
    out << text;
    // Flushed before the check, because a buffered stream may not show a failed write until then.
    out.flush();
    if (!out) return Error("ini-source: couldn't write the defaults");
    return Success();
  }

 private:
  Result<Document> LoadIni() const {
    auto content = ReadFile(path_);
    if (!content) return content.Err();
    if (!content->has_value()) {
      if (looseLoad_) return Document();
      // The empty optional carries no error code, so the system's text is rebuilt from ENOENT.
      return Errorf("open {}: {}", path_, SystemError(ENOENT));
    }
    return ParseDocument(path_, **content);
  }

  std::string path_;     // the file read
  std::string section_;  // empty: the top level
  bool looseLoad_;
  Settings defaults_;
};

}  // namespace

std::shared_ptr<Source> FromFile(std::string path) {
  // Starts at the top level in loose mode: a missing file counts as empty unless
  // SetLooseLoad(false) is called.
  return std::make_shared<IniSource>(std::move(path), "", true, Settings());
}

}  // namespace vnx::quindle::sources::ini
