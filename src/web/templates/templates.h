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
// A template file that is missing or cannot be parsed, and templates that
// cannot be combined, abort the request (base::AbortWithError); nothing is
// cached then, so the next request tries again.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/template/template.h"

namespace vnx::web::templates {

namespace tmpl = platform::tmpl;

using Names = std::vector<std::string>;

// A template tree: a set of parsed templates and the functions it carries.
class LoadedTemplate {
 public:
  // Adds the files' templates; a later file's definition of a name replaces
  // an earlier one. The tree it is called on must not be used afterwards
  // (the result may share its set).
  LoadedTemplate Append(const Names& names) const;
  // A tree of a copy of the set; the function map is shared.
  LoadedTemplate Clone() const;
  // Adds the functions to the tree's function map (same names replaced)
  // and to its set.
  LoadedTemplate Funcs(const tmpl::FuncMap& funcs) const;
  // A fresh copy of the set, ready to execute.
  tmpl::Set Get() const { return tmpl_; }
  // The template of that name as a tree whose main template it is, or none.
  std::optional<LoadedTemplate> Lookup(std::string_view name) const;

 private:
  friend LoadedTemplate Load(const Names& names);
  LoadedTemplate(tmpl::Set set, std::shared_ptr<tmpl::FuncMap> funcs)
      : tmpl_(std::move(set)), funcs_(std::move(funcs)) {}

  tmpl::Set tmpl_;
  std::shared_ptr<tmpl::FuncMap> funcs_;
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
