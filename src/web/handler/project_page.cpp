#include "web/handler/project_page.h"

#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "web/handler/page_tree.h"
#include "web/httputil/httputil.h"

namespace vnx::web::handler {

namespace http = platform::http;

namespace {

// The project's tab bar, the first file of every full page below a project.
constexpr const char* kProjectTabs = "tab-project/content-project-tabs";

constexpr std::string_view kFullEntry = "header";
constexpr std::string_view kPrintEntry = "header-print";
constexpr std::string_view kFragmentEntry = "tab-content";

// The trees a page may be shown in.
enum class PageShape { Full, Print, Fragment };

// The page trees of these pages, by their files. Template files are read
// and parsed once per run and never change afterwards (web/templates), so
// the tree combined from the same files is the same on every view; combining
// it anew took the template cache's lock once per file and copied every set
// on each view. The keys are the handlers' own file lists, so the map stays
// as small as the number of pages. A tree whose files fail to load is
// answered and not kept, so that a file put right is read on the next view.
class PageTrees {
 public:
  templates::LoadedTemplate Get(PageShape shape, const templates::Names& files) {
    std::string key = shape == PageShape::Fragment ? "fragment" : shape == PageShape::Print ? "print" : "full";
    for (const std::string& name : files) (key += '\n') += name;
    {
      std::shared_lock lock(mu_);
      if (auto it = trees_.find(key); it != trees_.end()) return it->second;
    }
    templates::LoadedTemplate tree = frame(shape).Append(files);
    if (tree.Failure() != nullptr) return tree;
    std::unique_lock lock(mu_);
    return trees_.emplace(std::move(key), std::move(tree)).first->second;
  }

 private:
  static templates::LoadedTemplate frame(PageShape shape) {
    switch (shape) {
      case PageShape::Full:
        return GetNoSideBarTree();
      case PageShape::Print:
        return GetPrintTree();
      case PageShape::Fragment:
        break;
    }
    return GetBaseTree();
  }

  std::shared_mutex mu_;
  std::unordered_map<std::string, templates::LoadedTemplate> trees_;
};

PageTrees& Trees() {
  static auto* trees = new PageTrees();
  return *trees;
}

}  // namespace

PageTree ProjectPageTree(const http::Request& r, const templates::Names& pageFiles, FullPage full) {
  if (httputil::IsFragmentRequest(r)) return {Trees().Get(PageShape::Fragment, pageFiles), kFragmentEntry};
  if (full == FullPage::Print) return {Trees().Get(PageShape::Print, pageFiles), kPrintEntry};
  templates::Names fullFiles;
  fullFiles.reserve(pageFiles.size() + 1);
  fullFiles.push_back(kProjectTabs);
  fullFiles.insert(fullFiles.end(), pageFiles.begin(), pageFiles.end());
  return {Trees().Get(PageShape::Full, fullFiles), kFullEntry};
}

void RenderProjectPage(const context::Context& data, const templates::Names& pageFiles, http::ResponseWriter& w,
                       const http::Request& r, FullPage full, std::source_location where) {
  const PageTree page = ProjectPageTree(r, pageFiles, full);
  PrintTmpl(data, page.tree, page.entry, w, r, where);
}

}  // namespace vnx::web::handler
