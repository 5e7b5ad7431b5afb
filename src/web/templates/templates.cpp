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

// The parsed file of the name, from the cache or read and parsed now (into
// a copy of the base, so that it carries the base's functions).
tmpl::Set parseSingleTemplate(const tmpl::Set* base, std::string_view name) {
  std::lock_guard<std::mutex> guard(lock);
  auto& cache = Cache();
  if (auto it = cache.find(name); it != cache.end()) return it->second;
  std::string path = getTemplateFile(name);
  base::Result<std::string> text = ReadFile(path);
  if (!text.Ok()) throw base::AbortWithError(text.Err());
  ++fileReads;
  tmpl::Set parsed = base != nullptr ? *base : tmpl::Set();
  base::Result<void> ok = parsed.Parse(path, *text);
  if (!ok.Ok()) throw base::AbortWithError(ok.Err());
  cache.emplace(std::string(name), parsed);
  return parsed;
}

// Adds every template of the appendix that has content to the base.
tmpl::Set combine(const tmpl::Set* base, const tmpl::Set& appendix) {
  if (base == nullptr) return appendix;
  tmpl::Set result = *base;
  for (const tmpl::Template& t : appendix.Templates()) {
    if (t.IsEmpty()) continue;
    base::Result<void> added = result.AddTemplate(t);
    if (!added.Ok()) {
      base::LogPrintf("Failed to combine templates {} and {} because {}", base->Describe(), appendix.Describe(),
                      added.Err().Message());
      throw base::AbortWithError(added.Err());
    }
  }
  return result;
}

}  // namespace

tmpl::Set Append(const tmpl::Set* base, const Names& names) {
  if (names.empty()) return base != nullptr ? *base : tmpl::Set();
  std::optional<tmpl::Set> result;
  for (const std::string& name : names) {
    tmpl::Set parsed = parseSingleTemplate(base, name);
    if (!result) result = std::move(parsed);
    else result = combine(&*result, parsed);
  }
  return std::move(*result);
}

tmpl::Set Get(const Names& names) { return Append(nullptr, names); }

LoadedTemplate Load(const Names& names) { return LoadedTemplate(Get(names), std::make_shared<tmpl::FuncMap>()); }

LoadedTemplate LoadedTemplate::Append(const Names& names) const {
  std::optional<tmpl::Set> base;
  if (!funcs_->empty()) {
    base.emplace();
    base->AddFuncs(*funcs_);
  }
  tmpl::Set appended = templates::Append(base ? &*base : nullptr, names);
  return LoadedTemplate(combine(&tmpl_, appended), funcs_);
}

LoadedTemplate LoadedTemplate::Clone() const { return LoadedTemplate(tmpl_, funcs_); }

LoadedTemplate LoadedTemplate::Funcs(const tmpl::FuncMap& funcs) const {
  for (const auto& [name, fn] : funcs) (*funcs_)[name] = fn;
  tmpl::Set set = tmpl_;
  set.AddFuncs(funcs);
  return LoadedTemplate(std::move(set), funcs_);
}

std::optional<LoadedTemplate> LoadedTemplate::Lookup(std::string_view name) const {
  if (!tmpl_.Has(name)) return std::nullopt;
  return LoadedTemplate(tmpl_.Named(name), funcs_);
}

int64_t FileReads() { return fileReads.load(); }

}  // namespace vnx::web::templates
