/*
 * Holds named template trees together with the functions they may call, and runs them by name.
 * Parse and AddTemplate put shared trees into the set's map and then call Reprint, which keeps a
 * running hash of the trees held; Execute combines that hash with the chosen tree and passes the
 * result to ExecuteTree. Trees and functions are copied on write, so sets that share a map stay
 * independent once one of them changes. Functions must be added before a text that uses them is
 * parsed, because unknown names are refused at parse time.
 */
#include "platform/template/template.h"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "platform/template/tree.h"

namespace vnx::platform::tmpl {

namespace {
// The map is deliberately not freed, so the reference stays valid even during static destruction.
const FuncMap& NoFuncs() {
  static const FuncMap* none = new FuncMap();
  return *none;
}

// Spreads every bit of x over the whole word.
uint64_t Mix(uint64_t x) {
  // The addition keeps zero from mapping to zero. Unsigned arithmetic wraps, so overflow is well
  // defined.
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}
}  // namespace

const Tree* TemplateAccess::Get(const Template& t) { return t.tree_.get(); }

// The pointer is borrowed from the set and is null when the name is unknown.
const Tree* TemplateAccess::Find(const Set& set, std::string_view name) {
  if (set.trees_ == nullptr) return nullptr;
  auto it = set.trees_->find(name);
  return it == set.trees_->end() ? nullptr : it->second.get();
}

const std::string& Template::Name() const { return tree_->name; }
const std::string& Template::File() const { return *tree_->file; }
bool Template::IsEmpty() const { return tree_->empty; }
const std::vector<std::string>& Template::Functions() const { return tree_->functions; }

// Every change to the trees must go through here. A map shared with another set is copied first;
// only the pointers are copied, so both sets still share the trees.
Set::Trees& Set::MutableTrees() {
  if (trees_ == nullptr)
    trees_ = std::make_shared<Trees>();
  else if (trees_.use_count() > 1)
    trees_ = std::make_shared<Trees>(*trees_);
  return *trees_;
}

FuncMap& Set::MutableFuncs() {
  if (funcs_ == nullptr)
    funcs_ = std::make_shared<FuncMap>();
  else if (funcs_.use_count() > 1)
    funcs_ = std::make_shared<FuncMap>(*funcs_);
  return *funcs_;
}

const FuncMap& Set::Funcs() const { return funcs_ == nullptr ? NoFuncs() : *funcs_; }

void Set::AddFuncs(const FuncMap& funcs) {
  // Returning early avoids copying a shared map for no change. Otherwise a new function replaces
  // one of the same name.
  if (funcs.empty()) return;
  FuncMap& mine = MutableFuncs();
  for (const auto& [name, fn] : funcs) mine[name] = fn;
}

base::Result<void> Set::Parse(std::string_view fileName, std::string_view text) {
  auto parsed = ParseFile(std::string(fileName), text, Funcs());
  // Nothing in the set has changed yet, so a failed parse leaves it as it was.
  if (!parsed.Ok()) return parsed.Err();
  std::string mainName = parsed->front()->name;
  Trees& trees = MutableTrees();
  for (std::shared_ptr<Tree>& tree : *parsed) {
    auto it = trees.find(tree->name);
    // An empty definition does not replace one with content.
    if (it != trees.end() && tree->empty) continue;
    trees[tree->name] = std::move(tree);
  }
  // The set keeps the name from the first file parsed into it.
  if (name_.empty()) name_ = std::move(mainName);
  Reprint();
  return base::Success();
}

base::Result<void> Set::AddTemplate(const Template& t) {
  // The tree was checked against another set's functions, so its calls are checked again here
  // before it is shared.
  for (const std::string& fn : t.Functions()) {
    if (!Funcs().contains(fn))
      return base::Errorf("template: {}: template {:?} calls the function {:?}, which this set does not carry",
                          t.File(), t.Name(), fn);
  }
  MutableTrees()[t.Name()] = t.tree_;
  Reprint();
  return base::Success();
}

std::optional<Template> Set::Lookup(std::string_view name) const {
  if (trees_ == nullptr) return std::nullopt;
  auto it = trees_->find(name);
  if (it == trees_->end()) return std::nullopt;
  return Template(it->second);
}

std::vector<Template> Set::Templates() const {
  std::vector<Template> out;
  if (trees_ != nullptr)
    for (const auto& [name, tree] : *trees_) out.push_back(Template(tree));
  return out;
}

std::vector<std::string> Set::Names() const {
  std::vector<std::string> out;
  if (trees_ != nullptr)
    for (const auto& [name, tree] : *trees_) out.push_back(name);
  return out;
}

base::Result<void> Set::Execute(std::string_view name, const Value& data, std::string& out) const {
  std::optional<Template> t = Lookup(name);
  if (!t) {
    if (trees_ == nullptr || trees_->empty())
      return base::Errorf("template: {:?} is an incomplete or empty template", name);
    return base::Errorf("template: no template {:?} associated with template {:?}", name, name_);
  }
  // The parsed trees are immutable and kept as long as a set holds them:
  // which ones the set holds, and which one is executed, tell one kind of
  // output from another.
  const uint64_t fingerprint = Mix(treesPrint_ ^ reinterpret_cast<uintptr_t>(TemplateAccess::Get(*t)));
  return ExecuteTree(*this, *t, fingerprint, data, out);
}

void Set::Reprint() {
  uint64_t print = 0;
  // Chains the addresses, so replacing a tree changes the value even when the names stay the same.
  // An empty set gives zero.
  if (trees_ != nullptr)
    for (const auto& [treeName, tree] : *trees_) print = Mix(print ^ reinterpret_cast<uintptr_t>(tree.get()));
  treesPrint_ = print;
}

base::Result<std::string> Set::Execute(std::string_view name, const Value& data) const {
  std::string out;
  base::Result<void> r = Execute(name, data, out);
  // On failure, output written so far is dropped with the local string.
  if (!r.Ok()) return r.Err();
  return out;
}

std::string Set::Describe() const {
  std::string out = fmt::format("template set {:?} {{templates:", name_);
  if (trees_ != nullptr)
    for (const auto& [name, tree] : *trees_) out += fmt::format(" {:?} ({})", name, *tree->file);
  out += "; functions:";
  for (const auto& [name, fn] : Funcs()) out += " " + name;
  out += "}";
  return out;
}

}  // namespace vnx::platform::tmpl
