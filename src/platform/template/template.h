#pragma once

// A compact HTML template engine with named template sets, function maps
// and contextual escaping.
//
// Language. Text with actions in {{ }}; "{{- " trims the white space
// before an action, " -}}" the white space after it; {{/* comments */}}.
//   {{pipeline}}                       writes the value, escaped for its place
//   {{if p}} … {{else if q}} … {{else}} … {{end}}
//   {{range p}} … {{else}} … {{end}}   lists, maps (key order) and integers n
//   {{range $i, $e := p}} … {{end}}    {{break}} and {{continue}} inside
//   {{with p}} … {{else}} … {{end}}
//   {{define "name"}} … {{end}}   {{template "name" p}}   {{block "name" p}} … {{end}}
//   $x := p   $x = p   $ (the data the template was executed with)
//   .Field.Chain   $x.Field   (p).Field   f a b   p | f a b   (f a) b
//   literals: "text" `raw` 'c' 12 0x1F 1.5 true false nil
// Built-in functions: and or not eq (several arguments) ne lt le gt ge len
// index slice print printf println html js urlquery; further functions come
// from the set's function map. A call of a function the set lacks is an
// error when the text is parsed.
//
// Escaping is decided when a file is parsed, from where each action stands:
// HTML text; element and attribute names (a value only continues a name
// into one of the same kind); quoted and unquoted attribute values, read
// with their character references decoded; URLs in URL attributes, srcset
// lists, meta refresh content, CSS strings and url() (wherever a scheme
// may start, only http, https, mailto and relative URLs pass; then
// percent-encoding); JavaScript in <script> and on* attributes (values as
// JSON literals with "<", ">" and "&" escaped; escaped content inside
// strings, template literals and regular expressions; nothing in
// comments); CSS in <style> and style attributes (values filtered);
// <textarea> and <title> content. HTML comments are removed from the
// output, and a "<" that starts no tag is written as "&lt;". Trusted HTML
// is written as it is only in HTML text. Every template starts and ends in
// HTML text, and {{template}} may only be called there. A template whose
// text leaves the place of an action in doubt (a "/" that may start a
// division or a regular expression, branches or loop exits that end in
// different places, a name that goes on after a value) is refused when it
// is parsed, with the file, line and template named.
//
// A file's text outside {{define}} is its main template, named after the
// file's last path element ("modal/error.tmpl" → "error.tmpl"). A later
// definition of a name replaces an earlier one, unless it is empty (only
// white space and comments).
//
// Sets are values: copying one copies a few pointers, the parsed trees are
// immutable and shared. Execution never changes a set, so copies of a set
// (and one set) may execute on several threads at once.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/template/value.h"

namespace vnx::platform::tmpl {

struct Tree;

// One parsed template, shared and immutable.
class Template {
 public:
  const std::string& Name() const;
  // The file it was defined in.
  const std::string& File() const;
  // Only white space and comments.
  bool IsEmpty() const;
  // The non-built-in functions it calls.
  const std::vector<std::string>& Functions() const;

 private:
  friend class Set;
  friend class TemplateAccess;
  explicit Template(std::shared_ptr<const Tree> tree) : tree_(std::move(tree)) {}
  std::shared_ptr<const Tree> tree_;
};

class Set {
 public:
  Set() = default;

  // The name of the set's main template: that of the first file parsed
  // into it ("" for a set without files).
  const std::string& Name() const { return name_; }
  // A copy of the set whose main template is `name`.
  Set Named(std::string_view name) const {
    Set copy = *this;
    copy.name_ = std::string(name);
    return copy;
  }

  // Parses the text of the file `fileName` (used for the main template's
  // name and in error texts) into the set. The set's functions decide which
  // calls are allowed. On failure the set is unchanged; the error text names
  // the file and line.
  base::Result<void> Parse(std::string_view fileName, std::string_view text);

  // Adds functions; one of the same name is replaced.
  void AddFuncs(const FuncMap& funcs);
  const FuncMap& Funcs() const;

  // Adds a template under its own name, replacing one of that name (the
  // set's main template stays what it was). Refused
  // when the template calls a function that the set does not carry.
  base::Result<void> AddTemplate(const Template& t);

  // The template of that name.
  std::optional<Template> Lookup(std::string_view name) const;
  bool Has(std::string_view name) const { return Lookup(name).has_value(); }
  std::vector<Template> Templates() const;
  std::vector<std::string> Names() const;

  // Executes the template `name` with the data, appending to `out`. On
  // failure (a missing template, a field a value lacks, a bad index, a
  // failing function) `out` is left as it was and the error names the
  // template, file, line and action.
  base::Result<void> Execute(std::string_view name, const Value& data, std::string& out) const;
  base::Result<std::string> Execute(std::string_view name, const Value& data) const;
  // Executes the main template.
  base::Result<void> Execute(const Value& data, std::string& out) const { return Execute(name_, data, out); }

  // A printout for log texts: the name, the templates and the functions.
  std::string Describe() const;

 private:
  friend class TemplateAccess;
  using Trees = std::map<std::string, std::shared_ptr<const Tree>, std::less<>>;
  Trees& MutableTrees();
  FuncMap& MutableFuncs();

  // Folds the trees the set holds into treesPrint_; called whenever they change.
  void Reprint();

  std::string name_;
  std::shared_ptr<Trees> trees_;
  std::shared_ptr<FuncMap> funcs_;
  // Which parsed trees the set holds, as one word: the set's part of the
  // fingerprint of an execution, kept so that executing walks no tree.
  uint64_t treesPrint_ = 0;
};

// The escapers, also offered as the built-in functions html, js, urlquery.
// HTML text and quoted attribute values: & < > " ' and NUL.
std::string HTMLEscape(std::string_view s);
// The content of a JavaScript string: quotes, backslash, < > &, controls,
// line separators.
std::string JSEscape(std::string_view s);
// A URL query component: all but letters, digits and "-._~" as %XX.
std::string URLQueryEscape(std::string_view s);

}  // namespace vnx::platform::tmpl
