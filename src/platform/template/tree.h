#pragma once

// The parsed form of templates, shared by the parser, the escaper and the
// executor. Internal to the engine.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/template/value.h"

namespace vnx::platform::tmpl {

struct Pipeline;
struct Builtin;

// How an action's value is written, decided from its place in the HTML.
enum class Escaper : uint8_t {
  kElide,      // inside a comment: nothing is written
  kHTML,       // HTML text (trusted HTML raw)
  kRCDATA,     // <textarea>, <title>: escaped, trusted HTML too
  kAttrName,   // in a tag where an attribute name goes: plain names only
  kAttr,       // plain attribute value
  kURLStart,   // start of a URL: scheme filter, then normalised
  kURLPath,    // later in a URL before "?" or "#": normalised
  kURLQuery,   // in a URL's query or fragment: query-escaped
  kJSValue,    // JavaScript outside strings: a JSON literal
  kJSString,   // inside a JavaScript string: string content
  kCSSValue,   // CSS outside strings: filtered
  kCSSString,  // inside a CSS string: escaped
};

// The escaping applied afterwards for an attribute value.
enum class AttrQuote : uint8_t { kNone, kQuoted, kUnquoted };

struct Operand {
  enum class Kind : uint8_t { kDot, kField, kVariable, kNil, kBool, kInt, kFloat, kString, kFunction, kPipeline };
  Kind kind = Kind::kDot;
  std::string name;                 // variable ("$x", "$"), function or string literal
  std::vector<std::string> fields;  // field chain after the operand (a kField operand: its names)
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
  std::string text;  // text: the (comment-free) text; template: the called name
  Pipeline pipe;
  bool hasPipe = false;  // template: a pipeline was given
  std::vector<Node> list;
  std::vector<Node> elseList;
  Escaper escaper = Escaper::kHTML;
  AttrQuote quote = AttrQuote::kNone;
};

struct Tree {
  std::string name;
  std::shared_ptr<const std::string> file;
  std::vector<Node> root;
  bool empty = true;
  std::vector<std::string> functions;  // non-built-in functions called
};

// A built-in function. Functions marked lazy (and, or) get their operands
// unevaluated and are handled by the executor.
struct Builtin {
  const char* name;
  Result (*fn)(Args args);
  bool lazy;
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
};
// Executes the template with the set's templates and functions.
base::Result<void> ExecuteTree(const Set& set, const Template& t, const Value& data, std::string& out);

// Writes the value as the escaper and quoting say; fails only for a
// value that has no form there (a record without JSON in a script).
base::Result<void> WriteEscaped(std::string& out, const Value& v, Escaper escaper, AttrQuote quote);

}  // namespace vnx::platform::tmpl
