#pragma once

// The page templates: files below the folder "templates" of the base
// folder, one per template name ("tab-project/testcases/show" is the file
// templates/tab-project/testcases/show.tmpl). Each file is read and parsed
// once per run and kept in a process-wide cache; pages combine parsed files
// into template trees and execute a copy of the result:
//
//   LoadedTemplate tree = templates::Load({})
//                             .Funcs(pageFunctions)
//                             .Append({"static/header", "static/footer"})
//                             .Append({"tab-project/testcases/show"});
//   tmpl::Set set = tree.Get();
//   set.Execute("header", data, buffer);
//
// A parsed file is cached by its name alone: what is kept is its
// templates, which are the same whoever reads the file first; a set built
// from cached files carries the functions of the tree it is built for, and
// nothing of the parse that put a file into the cache.
//
// A template file that is missing or cannot be parsed, and templates that
// cannot be combined (one calls a function the tree lacks), abort the
// request (base::AbortWithError); nothing is cached then, so the next
// request tries again. A tree keeps such a failure of Append instead of
// throwing it, so that the page it was meant for can answer it as a page
// that could not be printed; Get of that tree aborts with it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/template/template.h"

namespace vnx::web::templates {

namespace tmpl = platform::tmpl;

using Names = std::vector<std::string>;

// A template tree: a set of parsed templates and the functions it carries.
class LoadedTemplate {
 public:
  // Adds the files' templates; a later file's definition of a name replaces
  // an earlier one. The tree it is called on must not be used afterwards
  // (the result may share its set). A failure is kept in the result (and
  // in every tree made from it), not thrown.
  LoadedTemplate Append(const Names& names) const;
  // A tree of a copy of the set; the function map is shared.
  LoadedTemplate Clone() const;
  // Adds the functions to the tree's function map (same names replaced)
  // and to its set.
  LoadedTemplate Funcs(const tmpl::FuncMap& funcs) const;
  // A fresh copy of the set, ready to execute; aborts with the failure of
  // a tree that could not be built.
  tmpl::Set Get() const;
  // The template of that name as a tree whose main template it is, or none;
  // a tree that could not be built gives itself, failure and all.
  std::optional<LoadedTemplate> Lookup(std::string_view name) const;
  // Why the tree could not be built, or nullptr.
  const platform::base::Error* Failure() const { return failure_.get(); }

 private:
  friend LoadedTemplate Load(const Names& names);
  LoadedTemplate(tmpl::Set set, std::shared_ptr<tmpl::FuncMap> funcs)
      : tmpl_(std::move(set)), funcs_(std::move(funcs)) {}

  tmpl::Set tmpl_;
  std::shared_ptr<tmpl::FuncMap> funcs_;
  std::shared_ptr<const platform::base::Error> failure_;
};

// A tree of the files' templates with a new, empty function map.
LoadedTemplate Load(const Names& names);
// The files' templates combined (Append without a base).
tmpl::Set Get(const Names& names);
// The base (or a new empty set) with the files' templates combined into a
// copy of it, in order.
tmpl::Set Append(const tmpl::Set* base, const Names& names);

// How many template files have been read and parsed in this run.
int64_t FileReads();

}  // namespace vnx::web::templates
