// Execution of a set's templates. Failures inside the executor are thrown
// as ExecError and turned into the returned error at the set's boundary.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>

#include <boost/container/flat_map.hpp>
#include <boost/container/small_vector.hpp>
#include <fmt/format.h>
#include <sys/mman.h>

#include "platform/template/template.h"
#include "platform/template/tree.h"

namespace vnx::platform::tmpl {

namespace {

// Deep enough for any page, shallow enough for the request thread's stack.
constexpr int kMaxTemplateDepth = 200;

// The most an execution reserves for its output ahead of writing it.
constexpr std::size_t kMaxReserved = 64 * 1024;

constexpr std::uintptr_t kHugePage = 2 * 1024 * 1024;

// A page of megabytes is written into memory fresh from the system (a block
// that large is mapped for it and unmapped once the answer is sent), and a
// fault for every 4 kB page of it cost more than writing the page: the
// whole huge pages inside the reserved block are marked for huge pages, so
// that 28 MB take a dozen faults instead of seven thousand. A page only
// takes the huge pages it reaches, so a short page in a long page's
// reservation holds one at most.
void AdviseHugePages(std::string& out) {
  if (out.capacity() < 2 * kHugePage) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(out.data());
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + out.capacity()) & ~(kHugePage - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

struct ExecError {
  std::string message;
};

[[noreturn]] void Fail(std::string message) { throw ExecError{std::move(message)}; }

enum class Flow : uint8_t { kNormal, kBreak, kContinue };

// The methods a point in time offers to templates.
Value TimeMethod(const base::Time& t, std::string_view name, Args args) {
  auto none = [&] {
    if (!args.empty()) Fail(fmt::format("method {} of time takes no arguments", name));
  };
  auto other = [&]() -> const base::Time& {
    if (args.size() != 1 || args[0].GetKind() != Value::Kind::kTime)
      Fail(fmt::format("method {} of time takes one time", name));
    return args[0].AsTime();
  };
  if (name == "Format") {
    if (args.size() != 1 || args[0].GetKind() != Value::Kind::kString)
      Fail("method Format of time takes one layout text");
    return Value(t.Format(args[0].AsString()));
  }
  if (name == "Before") return Value(t.Before(other()));
  if (name == "After") return Value(t.After(other()));
  if (name == "Equal") return Value(t.Equal(other()));
  none();
  if (name == "Year") return Value(t.Year());
  if (name == "Month") return Value(t.Month());
  if (name == "Day") return Value(t.Day());
  if (name == "Hour") return Value(t.Hour());
  if (name == "Minute") return Value(t.Minute());
  if (name == "Second") return Value(t.Second());
  if (name == "Weekday") return Value(t.Weekday());
  if (name == "YearDay") return Value(t.YearDay());
  if (name == "Unix") return Value(t.Unix());
  if (name == "UnixNano") return Value(t.UnixNano());
  if (name == "UTC") return Value(t.UTC());
  if (name == "Local") return Value(t.Local());
  if (name == "IsZero") return Value(t.IsZero());
  if (name == "RFC3339") return Value(t.RFC3339());
  if (name == "String") return Value(Value(t).Print());
  Fail(fmt::format("can't evaluate field {} in type time", name));
}

class Executor {
 public:
  Executor(const Set& set, std::string& out) : set_(set), out_(out) {}

  void Run(const Tree& tree, const Value& data) {
    tree_ = &tree;
    vars_.emplace_back("$", data);
    Walk(tree.root, data);
  }

  std::string Where(std::string_view message) const {
    if (tree_ == nullptr) return std::string(message);
    if (pipe_ == nullptr)
      return fmt::format("template: {}:{}: executing {:?}: {}", *tree_->file, line_, tree_->name, message);
    return fmt::format("template: {}:{}: executing {:?} at <{}>: {}", *tree_->file, pipe_->line, tree_->name,
                       pipe_->source, message);
  }

 private:
  Flow Walk(const std::vector<Node>& list, const Value& dot) {
    size_t mark = vars_.size();
    Flow flow = Flow::kNormal;
    for (const Node& n : list) {
      flow = Step(n, dot);
      if (flow != Flow::kNormal) break;
    }
    vars_.resize(mark);
    return flow;
  }

  Flow Step(const Node& n, const Value& dot) {
    switch (n.type) {
      case Node::Type::kText:
        out_.append(n.text);
        return Flow::kNormal;
      case Node::Type::kAction: {
        if (!n.pipe.decl.empty()) {
          Declare(n.pipe, dot);
          return Flow::kNormal;
        }
        // Written at once: a variable, or an element of a list a variable
        // holds, is read in place.
        if (const Value* named = Named(n.pipe, dot, true)) {
          Write(*named, n);
        } else if (const Value* element = IndexedInPlace(n.pipe, dot)) {
          Write(*element, n);
        } else if (const Operand* chain = Chain(n.pipe, true)) {
          Value holder;
          Write(*ChainInPlace(*chain, dot, holder), n);
        } else {
          Write(EvalPipeline(n.pipe, dot, false), n);
        }
        return Flow::kNormal;
      }
      case Node::Type::kIf:
      case Node::Type::kWith: {
        // An if over a comparison of values in place (each test of an
        // if/else-if chain over a variable) builds no value on its way.
        if (n.type == Node::Type::kIf && n.pipe.decl.empty() && n.pipe.cmds.size() == 1) {
          const Command& cmd = n.pipe.cmds.front();
          pipe_ = &n.pipe;
          if (std::optional<bool> holds =
                  CompareInPlace(cmd.args.front(), std::span(cmd.args.data() + 1, cmd.args.size() - 1), dot))
            return Walk(*holds ? n.list : n.elseList, dot);
        }
        // The body may declare variables (moving those already declared),
        // so only the dot and literals are read in place.
        if (const Value* named = n.pipe.decl.empty() ? Named(n.pipe, dot, false) : nullptr)
          return Branch(n, dot, *named);
        if (const Operand* chain = n.pipe.decl.empty() ? Chain(n.pipe, false) : nullptr) {
          Value holder;
          return Branch(n, dot, *ChainInPlace(*chain, dot, holder));
        }
        size_t mark = vars_.size();
        Flow flow = Branch(n, dot, EvalPipeline(n.pipe, dot, true));
        vars_.resize(mark);
        return flow;
      }
      case Node::Type::kRange:
        return Range(n, dot);
      case Node::Type::kTemplate:
        CallTemplate(n, dot);
        return Flow::kNormal;
      case Node::Type::kBreak:
        return Flow::kBreak;
      case Node::Type::kContinue:
        return Flow::kContinue;
    }
    return Flow::kNormal;
  }

  void Write(const Value& v, const Node& action) {
    base::Result<void> written = WriteEscaped(out_, v, action);
    if (!written.Ok()) Fail(written.Err().Message());
  }

  // The body of an if or with whose pipeline gave v, or its else branch.
  Flow Branch(const Node& n, const Value& dot, const Value& v) {
    if (v.Truth()) return Walk(n.list, n.type == Node::Type::kWith ? v : dot);
    return Walk(n.elseList, dot);
  }

  // Runs the body once with the element (and key) bound; false to stop.
  bool RangeStep(const Node& n, const Value& key, const Value& elem) {
    size_t mark = vars_.size();
    if (n.pipe.decl.size() == 1) {
      vars_.emplace_back(n.pipe.decl[0], elem);
    } else if (n.pipe.decl.size() == 2) {
      vars_.emplace_back(n.pipe.decl[0], key);
      vars_.emplace_back(n.pipe.decl[1], elem);
    }
    Flow flow = Walk(n.list, elem);
    vars_.resize(mark);
    return flow != Flow::kBreak;
  }

  Flow Range(const Node& n, const Value& dot) {
    // The body may assign the variable ranged over: it is held by a copy.
    if (const Value* named = Named(n.pipe, dot, false)) return RangeOver(n, dot, *named);
    if (const Operand* chain = n.pipe.decl.empty() ? Chain(n.pipe, false) : nullptr) {
      Value holder;
      return RangeOver(n, dot, *ChainInPlace(*chain, dot, holder));
    }
    return RangeOver(n, dot, EvalPipeline(n.pipe, dot, false));
  }

  Flow RangeOver(const Node& n, const Value& dot, const Value& v) {
    bool any = false;
    switch (v.GetKind()) {
      case Value::Kind::kList: {
        const List& list = v.AsList();
        for (size_t i = 0; i < list.size(); ++i) {
          any = true;
          if (!RangeStep(n, Value(static_cast<int64_t>(i)), list[i])) break;
        }
        break;
      }
      case Value::Kind::kMap:
        for (const auto& [k, e] : v.AsMap()) {
          any = true;
          if (!RangeStep(n, Value(k), e)) break;
        }
        break;
      case Value::Kind::kInt:
        if (n.pipe.decl.size() == 2) Fail("can't use two variables when ranging over an integer");
        for (int64_t i = 0; i < v.AsInt(); ++i) {
          any = true;
          if (!RangeStep(n, Value(i), Value(i))) break;
        }
        break;
      case Value::Kind::kNull:
        break;
      default:
        pipe_ = &n.pipe;
        Fail(fmt::format("range can't iterate over {}", v.Print()));
    }
    if (!any) return Walk(n.elseList, dot);
    return Flow::kNormal;
  }

  void CallTemplate(const Node& n, const Value& dot) {
    if (!n.hasPipe) {
      Call(n, Value());
    } else if (const Value* named = Named(n.pipe, dot, false)) {
      Call(n, *named);
    } else {
      Call(n, EvalPipeline(n.pipe, dot, false));
    }
  }

  void Call(const Node& n, const Value& data) {
    const Tree* called = Called(n);
    line_ = n.line;
    pipe_ = nullptr;
    if (called == nullptr) Fail(fmt::format("no such template {:?}", n.text));
    if (++depth_ > kMaxTemplateDepth) Fail(fmt::format("exceeded the maximum template depth ({})", kMaxTemplateDepth));
    const Tree* outer = tree_;
    size_t outerBase = base_;
    base_ = vars_.size();
    vars_.emplace_back("$", data);
    tree_ = called;
    Walk(tree_->root, data);
    vars_.resize(base_);
    base_ = outerBase;
    tree_ = outer;
    --depth_;
  }

  // The template a {{template}} node calls in this set. The set does not
  // change while it executes: each node is looked up once.
  const Tree* Called(const Node& n) {
    auto it = called_.find(&n);
    if (it != called_.end()) return it->second;
    const Tree* tree = TemplateAccess::Find(set_, n.text);
    called_.emplace(&n, tree);
    return tree;
  }

  // The value of a pipeline that is a single operand naming an existing
  // value: the dot, a literal, and where `variables` allows, a variable
  // without fields; nullptr for any other pipeline. The pipeline declares
  // nothing.
  const Value* Named(const Pipeline& pipe, const Value& dot, bool variables) {
    if (pipe.cmds.size() == 1 && pipe.cmds.front().args.size() == 1) {
      const Operand& op = pipe.cmds.front().args.front();
      switch (op.kind) {
        case Operand::Kind::kDot:
          pipe_ = &pipe;
          return &dot;
        case Operand::Kind::kBool:
        case Operand::Kind::kInt:
        case Operand::Kind::kFloat:
        case Operand::Kind::kString:
          pipe_ = &pipe;
          return &op.constant;
        case Operand::Kind::kVariable:
          if (variables && op.fields.empty()) {
            pipe_ = &pipe;
            return &Variable(op.name);
          }
          break;
        default:
          break;
      }
    }
    return nullptr;
  }

  // The operand of a pipeline that is a single field chain of the dot
  // (or, where `variables` allows, of a variable), or nullptr; the
  // pipeline declares nothing. Sets the pipeline for error texts.
  const Operand* Chain(const Pipeline& pipe, bool variables) {
    if (pipe.cmds.size() != 1 || pipe.cmds.front().args.size() != 1) return nullptr;
    const Operand& op = pipe.cmds.front().args.front();
    if (op.fields.empty()) return nullptr;
    if (op.kind != Operand::Kind::kField && !(variables && op.kind == Operand::Kind::kVariable)) return nullptr;
    pipe_ = &pipe;
    return &op;
  }

  // The value of the field chain, as FieldChain gives it: where it stands
  // while each step is a key of a map (a map's values live as long as the
  // value that holds it, which the dot or a variable holds), else built
  // into `holder`. No copy is made of a text or list read from the page's
  // maps. Only the body of an action may read a variable's map in place:
  // a body of if, with or range may assign the variable and free it.
  const Value* ChainInPlace(const Operand& op, const Value& dot, Value& holder) {
    return Steps(op.kind == Operand::Kind::kField ? dot : Variable(op.name), op, op.fields.size(), holder);
  }

  // The first `count` fields of the operand's chain, from `from`: in place
  // through maps, built into `holder` from records and times.
  const Value* Steps(const Value& from, const Operand& op, size_t count, Value& holder) {
    const Value* target = &from;
    for (size_t i = 0; i < count; ++i) {
      if (target->GetKind() == Value::Kind::kMap) {
        const Map& map = target->AsMap();
        auto it = map.find(op.fields[i]);
        if (it != map.end()) {
          target = &it->second;
          continue;
        }
        holder = Value();
      } else {
        Value next = Field(*target, op, i, {});
        holder = std::move(next);
      }
      target = &holder;
    }
    return target;
  }

  // The operand's value where it stands (InPlace), or for a field chain of
  // the dot or a variable, as ChainInPlace gives it; nullptr for other
  // operands. Such operands declare nothing, so no variable moves while
  // they are read; the value is for use at once.
  const Value* ArgInPlace(const Operand& op, const Value& dot, Value& holder) {
    if (!op.fields.empty() && (op.kind == Operand::Kind::kField || op.kind == Operand::Kind::kVariable))
      return ChainInPlace(op, dot, holder);
    return InPlace(op, dot);
  }

  // Whether ArgInPlace gives the operand's value.
  static bool Placeable(const Operand& op) {
    switch (op.kind) {
      case Operand::Kind::kVariable:
      case Operand::Kind::kField:
      case Operand::Kind::kDot:
      case Operand::Kind::kNil:
      case Operand::Kind::kBool:
      case Operand::Kind::kInt:
      case Operand::Kind::kFloat:
      case Operand::Kind::kString:
        return true;
      default:
        return false;
    }
  }

  static const Builtin* IndexBuiltin() {
    static const Builtin* index = FindBuiltin("index");
    return index;
  }

  // The element that a pipeline `index $list key` (or `index . key`) gives,
  // where it stands in the list: a page that writes one of a few pieces
  // printed beforehand for each of its many cells copies none of them.
  // nullptr for any other pipeline, and for one whose call would fail or
  // give something else than a list's element (the call then evaluates
  // it as usual, error and all). The key is a field, variable or literal:
  // it declares nothing, so the list stays where it was found.
  const Value* IndexedInPlace(const Pipeline& pipe, const Value& dot) {
    if (pipe.cmds.size() != 1) return nullptr;
    const std::vector<Operand>& args = pipe.cmds.front().args;
    if (args.size() != 3 || args[0].kind != Operand::Kind::kFunction || args[0].builtin != IndexBuiltin())
      return nullptr;
    const Operand::Kind key = args[2].kind;
    if (key == Operand::Kind::kPipeline || key == Operand::Kind::kFunction) return nullptr;
    if (args[1].kind == Operand::Kind::kVariable ? !args[1].fields.empty() : args[1].kind != Operand::Kind::kDot)
      return nullptr;
    pipe_ = &pipe;
    // In the order the call evaluates them: the list, then the key.
    const Value* list = InPlace(args[1], dot);
    if (list == nullptr || list->GetKind() != Value::Kind::kList) return nullptr;
    const Value n = EvalArg(args[2], dot);
    if (n.GetKind() != Value::Kind::kInt || n.AsInt() < 0 || static_cast<uint64_t>(n.AsInt()) >= list->AsList().size())
      return nullptr;
    return &list->AsList()[static_cast<std::size_t>(n.AsInt())];
  }

  Value EvalPipeline(const Pipeline& pipe, const Value& dot, bool bind) {
    pipe_ = &pipe;
    if (pipe.cmds.size() == 1 && (pipe.decl.empty() || !bind)) return EvalCommand(pipe.cmds.front(), dot, nullptr);
    Value value = EvalCommands(pipe, dot);
    if (bind) {
      for (const std::string& name : pipe.decl) {
        if (pipe.assign)
          Variable(name) = value;
        else
          vars_.emplace_back(name, value);
      }
    }
    return value;
  }

  // An action that only declares or assigns: its value goes into the one
  // variable it names without a copy (a text copied is a text allocated).
  void Declare(const Pipeline& pipe, const Value& dot) {
    pipe_ = &pipe;
    if (pipe.decl.size() != 1) {
      EvalPipeline(pipe, dot, true);
      return;
    }
    Value value = EvalCommands(pipe, dot);
    if (pipe.assign)
      Variable(pipe.decl.front()) = std::move(value);
    else
      vars_.emplace_back(pipe.decl.front(), std::move(value));
  }

  // The commands of the pipeline, each one's value handed to the next.
  Value EvalCommands(const Pipeline& pipe, const Value& dot) {
    if (pipe.cmds.size() == 1) return EvalCommand(pipe.cmds.front(), dot, nullptr);
    Value value;
    bool haveFinal = false;
    for (const Command& cmd : pipe.cmds) {
      value = EvalCommand(cmd, dot, haveFinal ? &value : nullptr);
      haveFinal = true;
      pipe_ = &pipe;
    }
    return value;
  }

  Value& Variable(std::string_view name) {
    for (size_t i = vars_.size(); i > base_; --i)
      if (vars_[i - 1].first == name) return vars_[i - 1].second;
    Fail(fmt::format("undefined variable: {}", name));
  }

  Value EvalCommand(const Command& cmd, const Value& dot, const Value* final) {
    const Operand& head = cmd.args.front();
    std::span<const Operand> rest(cmd.args.data() + 1, cmd.args.size() - 1);
    switch (head.kind) {
      case Operand::Kind::kField:
        return FieldChain(dot, head, rest, dot, final);
      case Operand::Kind::kVariable:
        if (head.fields.empty()) return Variable(head.name);
        return FieldChain(Variable(head.name), head, rest, dot, final);
      case Operand::Kind::kPipeline: {
        Value v = EvalPipeline(*head.pipe, dot, true);
        if (head.fields.empty()) return v;
        return FieldChain(v, head, rest, dot, final);
      }
      case Operand::Kind::kFunction:
        return CallFunction(head, rest, dot, final);
      default:
        return EvalArg(head, dot);
    }
  }

  Value EvalArg(const Operand& op, const Value& dot) {
    switch (op.kind) {
      case Operand::Kind::kDot:
        return dot;
      case Operand::Kind::kNil:
        return Value();
      case Operand::Kind::kBool:
      case Operand::Kind::kInt:
      case Operand::Kind::kFloat:
      case Operand::Kind::kString:
        return op.constant;
      case Operand::Kind::kField:
        return FieldChain(dot, op, {}, dot, nullptr);
      case Operand::Kind::kVariable:
        if (op.fields.empty()) return Variable(op.name);
        return FieldChain(Variable(op.name), op, {}, dot, nullptr);
      case Operand::Kind::kPipeline: {
        Value v = EvalPipeline(*op.pipe, dot, true);
        if (op.fields.empty()) return v;
        return FieldChain(v, op, {}, dot, nullptr);
      }
      case Operand::Kind::kFunction:
        return CallFunction(op, {}, dot, nullptr);
    }
    return Value();
  }

  using ArgValues = boost::container::small_vector<Value, 4>;

  ArgValues EvalArgs(std::span<const Operand> args, const Value& dot, const Value* final) {
    ArgValues values;
    values.reserve(args.size() + (final != nullptr ? 1 : 0));
    for (const Operand& a : args) values.push_back(EvalArg(a, dot));
    if (final != nullptr) values.push_back(*final);
    return values;
  }

  // receiver.f1.f2…fn of the operand, the last one called with the arguments.
  Value FieldChain(const Value& receiver, const Operand& op, std::span<const Operand> args, const Value& dot,
                   const Value* final) {
    const size_t last = op.fields.size() - 1;
    Value holder;
    const Value* target = Steps(receiver, op, last, holder);
    if (args.empty() && final == nullptr) return Field(*target, op, last, {});
    // A parenthesised argument may declare or assign variables, moving
    // the receiver or freeing what it holds: it is held by a copy then.
    if (target != &holder &&
        std::any_of(args.begin(), args.end(), [](const Operand& a) { return a.kind == Operand::Kind::kPipeline; })) {
      holder = *target;
      target = &holder;
    }
    ArgValues values = EvalArgs(args, dot, final);
    return Field(*target, op, last, Args(values.data(), values.size()));
  }

  // The field `i` of the operand's chain, of the receiver.
  Value Field(const Value& receiver, const Operand& op, size_t i, Args args) {
    const std::string& name = op.fields[i];
    if (receiver.GetKind() == Value::Kind::kRecord && i < op.found.size()) {
      // The record field found for this place last time, when the record
      // is of the same table; else found by name and kept for next time.
      const Record& record = receiver.AsRecord();
      std::atomic<const RecordField*>& kept = op.found[i];
      const RecordField* field = kept.load(std::memory_order_relaxed);
      if (field == nullptr || field->table != record.Table()) {
        field = record.FindField(name);
        if (field != nullptr) kept.store(field, std::memory_order_relaxed);
      }
      if (field != nullptr) {
        Result r = record.CallField(*field, name, args);
        if (!r.Ok()) Fail(r.Err().Message());
        return std::move(r).Value();
      }
    }
    return Field(receiver, name, args);
  }

  Value Field(const Value& receiver, const std::string& name, Args args) {
    switch (receiver.GetKind()) {
      case Value::Kind::kRecord: {
        Result r = receiver.AsRecord().Call(name, args);
        if (!r.Ok()) Fail(r.Err().Message());
        return std::move(r).Value();
      }
      case Value::Kind::kMap: {
        if (!args.empty()) Fail(fmt::format("{} is a key of a map, not a method", name));
        const Map& map = receiver.AsMap();
        auto it = map.find(name);
        return it == map.end() ? Value() : it->second;
      }
      case Value::Kind::kTime:
        return TimeMethod(receiver.AsTime(), name, args);
      case Value::Kind::kNull:
        Fail(fmt::format("nil pointer evaluating field {}", name));
      default:
        Fail(fmt::format("can't evaluate field {} in type {}", name, receiver.KindName()));
    }
  }

  static const Builtin* LenBuiltin() {
    static const Builtin* len = FindBuiltin("len");
    return len;
  }

  // len of a field chain: a record tells the length of a list or map it
  // holds without building it.
  Value LenOfField(const Operand& fn, const Operand& arg, const Value& dot) {
    const Value* target = arg.kind == Operand::Kind::kField ? &dot : &Variable(arg.name);
    Value current;
    for (size_t i = 0; i + 1 < arg.fields.size(); ++i) {
      current = Field(*target, arg, i, {});
      target = &current;
    }
    if (target->GetKind() == Value::Kind::kRecord) {
      if (std::optional<std::size_t> n = target->AsRecord().Len(arg.fields.back()))
        return Value(static_cast<int64_t>(*n));
    }
    Value v = Field(*target, arg, arg.fields.size() - 1, {});
    Result r = fn.builtin->fn(Args(&v, 1));
    if (!r.Ok()) Fail(fmt::format("error calling {}: {}", fn.name, r.Err().Message()));
    return std::move(r).Value();
  }

  Value CallFunction(const Operand& fn, std::span<const Operand> args, const Value& dot, const Value* final) {
    if (fn.builtin != nullptr && fn.builtin->lazy) {
      // and / or: evaluate from the left, stop at the first false / true.
      bool isAnd = fn.name == "and";
      size_t count = args.size() + (final != nullptr ? 1 : 0);
      if (count < 1) Fail(fmt::format("wrong number of arguments for {}: want at least 1, got 0", fn.name));
      Value v;
      for (size_t i = 0; i < count; ++i) {
        v = i < args.size() ? EvalArg(args[i], dot) : *final;
        if (v.Truth() != isAnd) break;
      }
      return v;
    }
    if (fn.builtin == LenBuiltin() && args.size() == 1 && final == nullptr && !args[0].fields.empty() &&
        (args[0].kind == Operand::Kind::kField || args[0].kind == Operand::Kind::kVariable))
      return LenOfField(fn, args[0], dot);
    if (final == nullptr)
      if (std::optional<bool> holds = CompareInPlace(fn, args, dot)) return Value(*holds);
    // A single argument that stands somewhere already (the value piped
    // in, the dot, a variable, a literal) is handed over where it stands.
    Value holder;
    const Value* single = final != nullptr ? (args.empty() ? final : nullptr)
                                           : (args.size() == 1 ? ArgInPlace(args[0], dot, holder) : nullptr);
    ArgValues values = single == nullptr ? EvalArgs(args, dot, final) : ArgValues();
    Args span = single != nullptr ? Args(single, 1) : Args(values.data(), values.size());
    Result r = Value();
    if (fn.builtin != nullptr) {
      r = fn.builtin->fn(span);
    } else {
      const Function* f = Func(fn);
      if (f == nullptr) Fail(fmt::format("function {:?} not defined", fn.name));
      r = (*f)(span);
    }
    if (!r.Ok()) Fail(fmt::format("error calling {}: {}", fn.name, r.Err().Message()));
    return std::move(r).Value();
  }

  // A comparison of two variables, literals, the dot or field chains of
  // them, which copies neither of them (a field of a record is built, a
  // key of a map read where it stands); none for any other call. Both
  // must be of those kinds: evaluating a call or a parenthesised pipeline
  // could declare a variable and move the first.
  std::optional<bool> CompareInPlace(const Operand& fn, std::span<const Operand> args, const Value& dot) {
    if (fn.builtin == nullptr || fn.builtin->compare == nullptr || args.size() != 2) return std::nullopt;
    if (!Placeable(args[0]) || !Placeable(args[1])) return std::nullopt;
    Value holderA;
    Value holderB;
    const Value* a = ArgInPlace(args[0], dot, holderA);
    const Value* b = ArgInPlace(args[1], dot, holderB);
    base::Result<bool> c = fn.builtin->compare(*a, *b);
    if (!c.Ok()) Fail(fmt::format("error calling {}: {}", fn.name, c.Err().Message()));
    return *c;
  }

  // The operand's value where it already stands (the dot, a literal, a
  // variable without fields), or nullptr.
  const Value* InPlace(const Operand& op, const Value& dot) {
    switch (op.kind) {
      case Operand::Kind::kDot:
        return &dot;
      case Operand::Kind::kNil:
      case Operand::Kind::kBool:
      case Operand::Kind::kInt:
      case Operand::Kind::kFloat:
      case Operand::Kind::kString:
        return &op.constant;
      case Operand::Kind::kVariable:
        return op.fields.empty() ? &Variable(op.name) : nullptr;
      default:
        return nullptr;
    }
  }

  // The set's function that the operand calls, or nullptr. Like the called
  // templates, each operand is looked up by name once.
  const Function* Func(const Operand& fn) {
    auto it = funcs_.find(&fn);
    if (it != funcs_.end()) return it->second;
    const FuncMap& funcs = set_.Funcs();
    auto found = funcs.find(fn.name);
    const Function* f = found == funcs.end() || !found->second ? nullptr : &found->second;
    funcs_.emplace(&fn, f);
    return f;
  }

  const Set& set_;
  std::string& out_;
  // What the page's nodes and operands were found as: a page calls a few
  // dozen, kept beside the executor rather than allocated as they come.
  template <class K, class V>
  using Found = boost::container::flat_map<K, V, std::less<K>, boost::container::small_vector<std::pair<K, V>, 32>>;
  Found<const Node*, const Tree*> called_;
  Found<const Operand*, const Function*> funcs_;
  std::vector<std::pair<std::string_view, Value>> vars_;
  size_t base_ = 0;
  int depth_ = 0;
  const Tree* tree_ = nullptr;
  const Pipeline* pipe_ = nullptr;
  int line_ = 0;
};

// The length of the last output of each template executed in a set of
// the same templates, in a small table indexed by a fingerprint of the two:
// a page is always executed from the same entry in a set of the same parsed
// files, so its last length is the best guess of the next one. A slot holds
// the upper half of the fingerprint and the length in one word; two kinds
// of output that share a slot only make each other's guess worse.
class OutputSizes {
 public:
  std::size_t Get(uint64_t fingerprint) const {
    const uint64_t word = Slot(fingerprint).load(std::memory_order_relaxed);
    if ((word >> 32) != (fingerprint >> 32)) return 0;
    return static_cast<std::size_t>(word & 0xFFFFFFFF);
  }
  void Set(uint64_t fingerprint, std::size_t bytes) {
    const uint64_t length = std::min<uint64_t>(bytes, 0xFFFFFFFF);
    const uint64_t word = (fingerprint & ~uint64_t{0xFFFFFFFF}) | length;
    std::atomic<uint64_t>& slot = Slot(fingerprint);
    if (slot.load(std::memory_order_relaxed) != word) slot.store(word, std::memory_order_relaxed);
  }

 private:
  static constexpr std::size_t kSlots = 256;
  std::atomic<uint64_t>& Slot(uint64_t fingerprint) const { return slots_[fingerprint % kSlots]; }
  mutable std::array<std::atomic<uint64_t>, kSlots> slots_{};
};

OutputSizes& LastOutputSizes() {
  static OutputSizes* sizes = new OutputSizes();
  return *sizes;
}

}  // namespace

base::Result<void> ExecuteTree(const Set& set, const Template& t, uint64_t fingerprint, const Value& data,
                               std::string& out) {
  size_t size = out.size();
  const Tree& tree = *TemplateAccess::Get(t);
  // The last output of the same template in the same set, and a little
  // beyond it for pages that grow slightly. Without one, the last output of
  // the tree in any set, but never more than kMaxReserved: an entry
  // template is shared by pages of every size, and one long page must not
  // make every later short one hold as much while it is sent.
  std::size_t hint = LastOutputSizes().Get(fingerprint);
  if (hint == 0) hint = std::min(tree.outputSize.Get(), kMaxReserved);
  if (hint > 0 && out.capacity() < size + hint) {
    out.reserve(size + hint + hint / 8);
    AdviseHugePages(out);
  }
  Executor exec(set, out);
  try {
    exec.Run(tree, data);
    tree.outputSize.Set(out.size() - size);
    LastOutputSizes().Set(fingerprint, out.size() - size);
    return base::Success();
  } catch (const ExecError& e) {
    out.resize(size);
    return base::Error(exec.Where(e.message));
  }
}

}  // namespace vnx::platform::tmpl
