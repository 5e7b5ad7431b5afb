#pragma once

// The command line as a configuration source: every setting becomes an
// option of an option set, and loading parses the arguments with it.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quindle/source.h"
#include "quindle/sources/flag/flag_set.h"

namespace vnx::quindle::sources::flag {

// Gives the argument texts to parse.
using ArgLoader = std::function<std::vector<std::string>()>;

// The process's arguments after the program name.
std::vector<std::string> StandardLoader();

// A source over the process's own option set (CommandLine()) and its
// arguments; errors end the process with exit status 2.
std::shared_ptr<quindle::Source> New();
// A source over the given option set, which must outlive it.
std::shared_ptr<quindle::Source> FromFlagSet(FlagSet& set, ArgLoader loader);

}  // namespace vnx::quindle::sources::flag
