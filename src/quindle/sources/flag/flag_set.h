#pragma once

// The command-line option parser.
//
// Options are written with one or two leading dashes, as name=value or as
// name followed by its value in the next argument. A boolean option alone
// means true and takes a value only as name=value. Parsing stops at the
// first argument that is not an option ("-" alone is none) or after a lone
// "--"; the rest is left in Args(). "-h" and "-help" ask for the usage
// listing unless the program defines options of those names.

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/result.h"
#include "quindle/value.h"

namespace vnx::quindle::sources::flag {

// What Parse does on an error.
enum class ErrorHandling {
  kContinueOnError,  // return it
  kExitOnError,      // end the process with exit status 2 (also after -h)
};

// One defined option.
struct Flag {
  std::string Name;
  std::string Usage;
  std::shared_ptr<vnx::quindle::Value> Value;
  std::string DefValue;  // the value's text when the option was defined
};

// The error Parse returns for -h / -help (the listing is already written).
inline constexpr std::string_view kHelpRequested = "flag: help requested";

class FlagSet {
 public:
  FlagSet(std::string name, ErrorHandling handling);

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  // Where error lines and the usage listing go: standard error unless set;
  // nullptr writes nothing.
  void SetOutput(std::ostream* output) { output_ = output; }

  // Defines an option bound to `value`; its default text is the value's
  // String now. Defining a name twice is a programming error (message on
  // standard error, then abort).
  void Var(std::shared_ptr<vnx::quindle::Value> value, std::string name, std::string usage);
  // Typed definitions over a variable of the caller, which receives `value`
  // now and must outlive the parse.
  void BoolVar(bool& variable, std::string name, bool value, std::string usage);
  void IntVar(int32_t& variable, std::string name, int32_t value, std::string usage);
  void StringVar(std::string& variable, std::string name, std::string value, std::string usage);

  const Flag* Lookup(std::string_view name) const;

  // Parses the arguments (without the program name).
  platform::base::Result<void> Parse(const std::vector<std::string>& arguments);
  bool Parsed() const { return parsed_; }
  // The arguments left after the options.
  const std::vector<std::string>& Args() const { return rest_; }

  // "Usage of <name>:" and every option in name order with its usage text
  // and its default unless that is empty, zero or false.
  std::string Usage() const;
  void PrintUsage() const;

 private:
  // One step of the parse: false when the options have ended.
  platform::base::Result<bool> ParseOne();
  platform::base::Error Fail(std::string message);
  void Write(std::string_view text) const;

  std::string name_;
  ErrorHandling handling_;
  std::ostream* output_;
  std::map<std::string, Flag, std::less<>> flags_;
  bool parsed_ = false;
  std::vector<std::string> args_;
  std::vector<std::string> rest_;
  std::size_t next_ = 0;
};

// The process's own option set, named after the program. ExitOnError.
FlagSet& CommandLine();
// Hands the process's arguments to the library: the program name names
// CommandLine() in its listing, the rest is what the standard loader
// returns. main calls it first.
void InitProcessArguments(int argc, const char* const* argv);
// The process's arguments after the program name.
const std::vector<std::string>& ProcessArguments();

}  // namespace vnx::quindle::sources::flag
