#pragma once

// The parsed form of templates, shared by the parser, the escaper and the
// executor. Internal to the engine.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/template/value.h"

namespace vnx::platform::tmpl {

struct Pipeline;
struct Builtin;

// How an action's value is written, decided from its place in the HTML.
enum class Escaper : uint8_t {
  kElide,           // inside a comment: nothing is written
  kHTML,            // HTML text (trusted HTML raw)
  kRCDATA,          // <textarea>, <title>: escaped, trusted HTML too
  kElementName,     // continues an element name: letters and digits, no special element
  kAttrName,        // in a tag where an attribute name goes: plain names only
  kAttr,            // plain attribute value
  kURLStart,        // where a URL's scheme may stand: scheme filter, then normalised
  kURLPath,         // later in a URL before "?" or "#": normalised
  kURLQuery,        // in a URL's query or fragment: query-escaped
  kSrcset,          // in a srcset list: every URL filtered, normalised
  kJSValue,         // JavaScript outside strings: a JSON literal
  kJSString,        // inside a JavaScript string or template literal: string content
  kJSRegexp,        // inside a JavaScript regular expression literal
  kCSSValue,        // CSS outside strings: filtered
  kCSSStringStart,  // at the start of a CSS string: scheme filter, then escaped
  kCSSString,       // inside a CSS string: escaped
};

// The escaping applied afterwards for an attribute value.
enum class AttrQuote : uint8_t { kNone, kQuoted, kUnquoted };

struct Operand {
  enum class Kind : uint8_t { kDot, kField, kVariable, kNil, kBool, kInt, kFloat, kString, kFunction, kPipeline };
  Kind kind = Kind::kDot;
  std::string name;                 // variable ("$x", "$"), function or string literal
  std::vector<std::string> fields;  // field chain after the operand (a kField operand: its names)
  // For each field of the chain, the record field it was last found as
  // (set by the executor, read and written by every thread executing the
  // tree): the next record of the same table reaches it without a search.
  // As many as the fields, once the operand is parsed.
  mutable std::vector<std::atomic<const RecordField*>> found;
  bool boolean = false;
  int64_t integer = 0;
  double number = 0;
  Value constant;                    // the value of a literal
  const Builtin* builtin = nullptr;  // a built-in function
  std::unique_ptr<Pipeline> pipe;    // a parenthesised pipeline
};

struct Command {
  std::vector<Operand> args;
};

struct Pipeline {
  int line = 0;
  std::string source;             // the action's text, for error texts
  std::vector<std::string> decl;  // declared or assigned variables
  bool assign = false;            // "=" instead of ":="
  std::vector<Command> cmds;
};

struct Node {
  enum class Type : uint8_t { kText, kAction, kIf, kRange, kWith, kTemplate, kBreak, kContinue };
  Type type = Type::kText;
  int line = 0;
  // text: the (comment-free) text; template: the called name; an action
  // writing into an element or attribute name: the static start of that name
  std::string text;
  Pipeline pipe;
  bool hasPipe = false;  // template: a pipeline was given
  std::vector<Node> list;
  std::vector<Node> elseList;
  Escaper escaper = Escaper::kHTML;
  AttrQuote quote = AttrQuote::kNone;
};

// How long the last output of a tree was: the next execution reserves that
// much at once instead of growing its text step by step (each step a new
// block and a copy of everything written so far). Copies start from the
// same hint.
class SizeHint {
 public:
  SizeHint() = default;
  SizeHint(const SizeHint& other) : bytes_(other.Get()) {}
  SizeHint& operator=(const SizeHint& other) {
    Set(other.Get());
    return *this;
  }
  std::size_t Get() const { return bytes_.load(std::memory_order_relaxed); }
  void Set(std::size_t bytes) const { bytes_.store(bytes, std::memory_order_relaxed); }

 private:
  mutable std::atomic<std::size_t> bytes_{0};
};

struct Tree {
  std::string name;
  std::shared_ptr<const std::string> file;
  std::vector<Node> root;
  bool empty = true;
  std::vector<std::string> functions;  // non-built-in functions called
  SizeHint outputSize;
};

// A built-in function. Functions marked lazy (and, or) get their operands
// unevaluated and are handled by the executor.
struct Builtin {
  const char* name;
  Result (*fn)(Args args);
  bool lazy;
  // The comparisons of two operands also take them by reference (what fn
  // gives for those two, or its error), so that the executor can compare
  // values where they stand.
  base::Result<bool> (*compare)(const Value& a, const Value& b) = nullptr;
};
const Builtin* FindBuiltin(std::string_view name);

// Parses one file's text into trees (the main one first). Functions named
// in `known` (besides the built-ins) may be called.
base::Result<std::vector<std::shared_ptr<Tree>>> ParseFile(const std::string& fileName, std::string_view text,
                                                           const FuncMap& known);

// Decides the escaping of every action of the tree and removes HTML
// comments from its text; fails when the tree does not start and end in
// HTML text or branches end in different places.
base::Result<void> EscapeTree(Tree& tree);

class Set;
class Template;
// Reaches a template's tree.
class TemplateAccess {
 public:
  static const Tree* Get(const Template& t);
  // The set's template of that name, or nullptr; valid while the set is.
  static const Tree* Find(const Set& set, std::string_view name);
};
// Executes the template with the set's templates and functions.
// `fingerprint` tells the template and the set's templates apart from
// others (the output reserved ahead is that of the last execution with the
// same fingerprint).
base::Result<void> ExecuteTree(const Set& set, const Template& t, uint64_t fingerprint, const Value& data,
                               std::string& out);

// Writes the value as the action's escaper and quoting say (a name
// escaper continues the name in the action's text). Fails only for a
// value that has no form there (a record without JSON in a script).
base::Result<void> WriteEscaped(std::string& out, const Value& v, const Node& action);

// What an attribute's value holds, decided from the attribute's name (any
// case; `inMeta`: the attribute belongs to a <meta> element).
enum class AttrType : uint8_t { kPlain, kURL, kSrcset, kJS, kCSS, kMetaContent };
AttrType AttrTypeOf(std::string_view name, bool inMeta = false);
// Whether an element of that name (any case) changes how its content is
// read: script, style, the text-only and raw-text elements, meta, svg and
// math.
bool IsSpecialElement(std::string_view name);

}  // namespace vnx::platform::tmpl
