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

constexpr const char* kFullEntry = "header";
constexpr const char* kFragmentEntry = "tab-content";

// A full page is the frame without side bar around the files; a fragment
// is the files alone, on the base tree.
enum class PageShape { Full, Fragment };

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
    std::string key = shape == PageShape::Fragment ? "fragment" : "full";
    for (const std::string& name : files) (key += '\n') += name;
    {
      std::shared_lock lock(mu_);
      if (auto it = trees_.find(key); it != trees_.end()) return it->second;
    }
    templates::LoadedTemplate tree =
        shape == PageShape::Fragment ? GetBaseTree().Append(files) : GetNoSideBarTree().Append(files);
    if (tree.Failure() != nullptr) return tree;
    std::unique_lock lock(mu_);
    return trees_.emplace(std::move(key), std::move(tree)).first->second;
  }

 private:
  std::shared_mutex mu_;
  std::unordered_map<std::string, templates::LoadedTemplate> trees_;
};

PageTrees& Trees() {
  static auto* trees = new PageTrees();
  return *trees;
}

}  // namespace

void RenderProjectPage(const context::Context& data, const templates::Names& pageFiles, http::ResponseWriter& w,
                       const http::Request& r) {
  if (httputil::IsFragmentRequest(r)) {
    PrintTmpl(data, Trees().Get(PageShape::Fragment, pageFiles), kFragmentEntry, w, r);
    return;
  }
  templates::Names fullFiles;
  fullFiles.reserve(pageFiles.size() + 1);
  fullFiles.push_back(kProjectTabs);
  fullFiles.insert(fullFiles.end(), pageFiles.begin(), pageFiles.end());
  PrintTmpl(data, Trees().Get(PageShape::Full, fullFiles), kFullEntry, w, r);
}

}  // namespace vnx::web::handler
