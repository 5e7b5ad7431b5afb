/*
 * Makes an option set usable as a configuration source. Init turns the registered settings into
 * options that share their Value objects, so when Load parses the loader's arguments, the values
 * land directly in the settings' variables.
 */
#include "quindle/sources/flag/flag.h"

#include <utility>

namespace vnx::quindle::sources::flag {

using platform::base::Result;
using platform::base::Success;

namespace {

class FlagSource final : public quindle::Source {
 public:
  FlagSource(FlagSet& set, ArgLoader loader) : set_(set), loader_(std::move(loader)) {}

  Result<void> Init(const Settings& settings) override {
    // Var aborts on a name the set already has, so a second Init with a setting registered ends
    // the process.
    for (const auto& [name, setting] : settings) set_.Var(setting.Value, name, setting.Usage);
    return Success();
  }

  Result<void> Load(const Settings&) override { return set_.Parse(loader_()); }

 private:
  FlagSet& set_;
  ArgLoader loader_;
};

}  // namespace

std::vector<std::string> StandardLoader() { return ProcessArguments(); }

std::shared_ptr<quindle::Source> New() { return FromFlagSet(CommandLine(), StandardLoader); }

std::shared_ptr<quindle::Source> FromFlagSet(FlagSet& set, ArgLoader loader) {
  return std::make_shared<FlagSource>(set, std::move(loader));
}

}  // namespace vnx::quindle::sources::flag
