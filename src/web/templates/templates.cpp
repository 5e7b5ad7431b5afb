#include "web/templates/templates.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "config/config.h"
#include "platform/base/abort.h"
#include "platform/base/log.h"

namespace vnx::web::templates {

namespace base = platform::base;

namespace {

// The parsed files by template name; entries are added on first use and
// never removed. One lock guards every lookup, read, parse and store.
std::mutex lock;
std::map<std::string, tmpl::Set, std::less<>>& Cache() {
  static auto* cache = new std::map<std::string, tmpl::Set, std::less<>>();
  return *cache;
}
std::atomic<int64_t> fileReads{0};

std::string getTemplateFile(std::string_view name) {
  return config::GetBasePath() + "/templates/" + std::string(name) + ".tmpl";
}

base::Result<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return base::Errorf("open {}: {}", path, std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return base::Errorf("read {}: {}", path, std::strerror(errno));
  return text.str();
}

// The parsed file of the name, from the cache or read and parsed now. It
// is parsed with the functions of the base, which decide only whether its
// calls are allowed: the parsed templates are the same whoever parses the
// file, and only they are taken from the cache. A file that calls a
// function the parsing set lacks fails and is not cached.
base::Result<tmpl::Set> parseSingleTemplate(const tmpl::Set* base, std::string_view name) {
  std::lock_guard<std::mutex> guard(lock);
  auto& cache = Cache();
  if (auto it = cache.find(name); it != cache.end()) return it->second;
  std::string path = getTemplateFile(name);
  base::Result<std::string> text = ReadFile(path);
  if (!text.Ok()) return std::move(text).Err();
  ++fileReads;
  tmpl::Set parsed;
  if (base != nullptr) parsed.AddFuncs(base->Funcs());
  if (base::Result<void> ok = parsed.Parse(path, *text); !ok.Ok()) return ok.Err();
  cache.emplace(std::string(name), parsed);
  return parsed;
}

// Adds the templates of the appendix to the set: those with content, and,
// with `withEmpty`, the empty ones too where the set has none of that name
// (a file's own main template may be empty). Refused, with the log line,
// when one calls a function the set does not carry.
base::Result<void> addTemplates(tmpl::Set& set, const tmpl::Set& appendix, bool withEmpty) {
  for (const tmpl::Template& t : appendix.Templates()) {
    if (t.IsEmpty() && (!withEmpty || set.Has(t.Name()))) continue;
    base::Result<void> added = set.AddTemplate(t);
    if (!added.Ok()) {
      base::LogPrintf("Failed to combine templates {} and {} because {}", set.Describe(), appendix.Describe(),
                      added.Err().Message());
      return added;
    }
  }
  return base::Success();
}

// The base (or a new empty set) with the files' templates added in order;
// its main template is the first file's unless the base names one. The
// result carries the base's functions and nothing of the parse that put a
// file into the cache, so it is the same whichever request read a file
// first.
base::Result<tmpl::Set> appendFiles(const tmpl::Set* base, const Names& names) {
  tmpl::Set result = base != nullptr ? *base : tmpl::Set();
  if (names.empty()) return result;
  std::string mainName = result.Name();
  for (std::size_t i = 0; i < names.size(); ++i) {
    base::Result<tmpl::Set> parsed = parseSingleTemplate(base, names[i]);
    if (!parsed.Ok()) return std::move(parsed).Err();
    if (i == 0 && mainName.empty()) mainName = parsed->Name();
    if (auto added = addTemplates(result, *parsed, i == 0); !added.Ok()) return std::move(added).Err();
  }
  return result.Named(mainName);
}

}  // namespace

tmpl::Set Append(const tmpl::Set* base, const Names& names) {
  base::Result<tmpl::Set> set = appendFiles(base, names);
  if (!set.Ok()) throw base::AbortWithError(std::move(set).Err());
  return std::move(*set);
}

tmpl::Set Get(const Names& names) { return Append(nullptr, names); }

LoadedTemplate Load(const Names& names) { return LoadedTemplate(Get(names), std::make_shared<tmpl::FuncMap>()); }

LoadedTemplate LoadedTemplate::Append(const Names& names) const {
  if (failure_ != nullptr) return *this;
  tmpl::Set base;
  base.AddFuncs(*funcs_);
  base::Result<tmpl::Set> appended = appendFiles(&base, names);
  tmpl::Set combined = tmpl_;
  if (appended.Ok()) {
    if (auto added = addTemplates(combined, *appended, false); !added.Ok()) appended = std::move(added).Err();
  }
  if (!appended.Ok()) {
    LoadedTemplate failed(tmpl_, funcs_);
    failed.failure_ = std::make_shared<const base::Error>(std::move(appended).Err());
    return failed;
  }
  return LoadedTemplate(std::move(combined), funcs_);
}

LoadedTemplate LoadedTemplate::Clone() const { return *this; }

LoadedTemplate LoadedTemplate::Funcs(const tmpl::FuncMap& funcs) const {
  for (const auto& [name, fn] : funcs) (*funcs_)[name] = fn;
  LoadedTemplate tree = *this;
  tree.tmpl_.AddFuncs(funcs);
  return tree;
}

tmpl::Set LoadedTemplate::Get() const {
  if (failure_ != nullptr) throw base::AbortWithError(*failure_);
  return tmpl_;
}

std::optional<LoadedTemplate> LoadedTemplate::Lookup(std::string_view name) const {
  if (failure_ != nullptr) return *this;
  if (!tmpl_.Has(name)) return std::nullopt;
  return LoadedTemplate(tmpl_.Named(name), funcs_);
}

int64_t FileReads() { return fileReads.load(); }

}  // namespace vnx::web::templates
