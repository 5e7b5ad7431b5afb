/*
 * Parses command-line arguments against a table of named options and writes the results into the
 * variables bound to them. Options must be defined before Parse, which steps through a copy of the
 * arguments with ParseOne; a shared index marks the next unread one, and what lies beyond it at
 * the end becomes Args(). Errors are written with the usage listing before they are returned or
 * the process exits. A separate store keeps the process's arguments, which InitProcessArguments
 * must fill before the standard loader reads them.
 */
#include "quindle/sources/flag/flag_set.h"

#include <cstdlib>
#include <iostream>
#include <utility>

#include <fmt/format.h>

#include "platform/base/strconv.h"
#include "quindle/quindle.h"

namespace vnx::quindle::sources::flag {

namespace base = platform::base;
using base::Error;
using base::Errorf;
using base::Result;

FlagSet::FlagSet(std::string name, ErrorHandling handling)
    : name_(std::move(name)), handling_(handling), output_(&std::cerr) {}

void FlagSet::Var(std::shared_ptr<vnx::quindle::Value> value, std::string name, std::string usage) {
  if (flags_.contains(name)) {
    AbortProgrammingError(name_.empty() ? fmt::format("option redefined: {}", name)
                                        : fmt::format("{} option redefined: {}", name_, name));
  }
  // Taken before `value` is moved away in the next line. Later changes to the variable do not
  // alter this text.
  std::string defValue = value->String();
  Flag flag{name, std::move(usage), std::move(value), std::move(defValue)};
  flags_.emplace(std::move(name), std::move(flag));
}

void FlagSet::BoolVar(bool& variable, std::string name, bool value, std::string usage) {
  Var(std::make_shared<BoolValue>(&variable, value), std::move(name), std::move(usage));
}

void FlagSet::IntVar(int32_t& variable, std::string name, int32_t value, std::string usage) {
  Var(std::make_shared<IntValue>(&variable, value), std::move(name), std::move(usage));
}

void FlagSet::StringVar(std::string& variable, std::string name, std::string value, std::string usage) {
  Var(std::make_shared<StringValue>(&variable, std::move(value)), std::move(name), std::move(usage));
}

const Flag* FlagSet::Lookup(std::string_view name) const {
  auto it = flags_.find(name);
  return it == flags_.end() ? nullptr : &it->second;
}

void FlagSet::Write(std::string_view text) const {
  if (output_ != nullptr) {
    *output_ << text;
    output_->flush();
  }
}

namespace {

// The default texts the listing leaves out: those of a zero value.
bool IsZeroDefault(std::string_view text) { return text.empty() || text == "0" || text == "false" || text == "0s"; }

}  // namespace

std::string FlagSet::Usage() const {
  std::string out = name_.empty() ? "Usage:\n" : fmt::format("Usage of {}:\n", name_);
  for (const auto& [name, flag] : flags_) {
    out += fmt::format("  -{}", name);
    if (!flag.Value->IsBoolFlag()) out += fmt::format(" {}", flag.Value->TypeName());
    out += "\n      ";
    for (char c : flag.Usage) {
      out += c;
      // Further lines of the usage text get the same six-space indent, so they align under the
      // first.
      if (c == '\n') out += "      ";
    }
    if (!IsZeroDefault(flag.DefValue)) {
      if (flag.Value->TypeName() == "string") {
        out += fmt::format(" (default {})", base::Quote(flag.DefValue));
      } else {
        out += fmt::format(" (default {})", flag.DefValue);
      }
    }
    out += "\n";
  }
  return out;
}

void FlagSet::PrintUsage() const { Write(Usage()); }

// Failed steps other than the help request end here. The message is moved into the error last,
// because Write still needs it.
Error FlagSet::Fail(std::string message) {
  Write(message + "\n");
  PrintUsage();
  return Error(std::move(message));
}

Result<bool> FlagSet::ParseOne() {
  if (next_ >= args_.size()) return false;
  const std::string& arg = args_[next_];
  // An empty argument and "-" end the options without being consumed, so they stay in Args().
  if (arg.size() < 2 || arg[0] != '-') return false;
  std::size_t dashes = 1;
  if (arg[1] == '-') {
    dashes = 2;
    if (arg.size() == 2) {  // "--" ends the options
      ++next_;
      return false;
    }
  }
  // The name and value are views into args_, which must not change while this step runs.
  std::string_view name = std::string_view(arg).substr(dashes);
  if (name.empty() || name[0] == '-' || name[0] == '=') {
    return Fail(fmt::format("bad option syntax: {}", arg));
  }
  // Consumed before the lookup: an undefined option is not left in Args(), whereas an argument
  // with bad syntax still is.
  ++next_;

  bool hasValue = false;
  std::string_view value;
  // Splits at the first '=': "-host=a=b" gives host the text "a=b", and "-host=" gives it an empty
  // text instead of taking the next argument.
  if (auto eq = name.find('='); eq != std::string_view::npos) {
    value = name.substr(eq + 1);
    name = name.substr(0, eq);
    hasValue = true;
  }

  auto it = flags_.find(name);
  if (it == flags_.end()) {
    if (name == "help" || name == "h") {
      PrintUsage();
      return Error(std::string(kHelpRequested));
    }
    return Fail(fmt::format("option provided but not defined: -{}", name));
  }
  Flag& flag = it->second;

  if (flag.Value->IsBoolFlag()) {
    if (!hasValue) value = "true";
    if (auto r = flag.Value->Set(value); !r) {
      return Fail(fmt::format("invalid boolean value {} for -{}: {}", base::Quote(value), name, r.Err().Message()));
    }
    return true;
  }

  if (!hasValue) {
    if (next_ >= args_.size()) return Fail(fmt::format("option needs an argument: -{}", name));
    // Taken whatever it looks like: "-host -port" sets host to "-port".
    value = args_[next_++];
  }
  if (auto r = flag.Value->Set(value); !r) {
    return Fail(fmt::format("invalid value {} for option -{}: {}", base::Quote(value), name, r.Err().Message()));
  }
  return true;
}

Result<void> FlagSet::Parse(const std::vector<std::string>& arguments) {
  parsed_ = true;
  args_ = arguments;
  next_ = 0;
  Result<bool> step = true;
  while (true) {
    step = ParseOne();
    if (!step || !*step) break;
  }
  // Filled after a failure too. Options ahead of the failing one keep the values they have stored
  // by then.
  rest_.assign(args_.begin() + static_cast<std::ptrdiff_t>(next_), args_.end());
  if (step) return base::Success();
  if (handling_ == ErrorHandling::kExitOnError) std::exit(2);
  return std::move(step).Err();
}

namespace {

std::vector<std::string>& ProcessArgumentsStore() {
  // Built on the first call, so it can be used whatever the order in which static objects are
  // initialised.
  static std::vector<std::string> arguments;
  return arguments;
}

std::string BaseName(std::string_view path) {
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

FlagSet& CommandLine() {
  static FlagSet set("", ErrorHandling::kExitOnError);
  return set;
}

void InitProcessArguments(int argc, const char* const* argv) {
  auto& arguments = ProcessArgumentsStore();
  arguments.clear();
  // "/opt/bin/vnx" names the set "vnx"; with argc 0 the name stays as it was.
  if (argc > 0 && argv[0] != nullptr) CommandLine().SetName(BaseName(argv[0]));
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
}

const std::vector<std::string>& ProcessArguments() { return ProcessArgumentsStore(); }

}  // namespace vnx::quindle::sources::flag
