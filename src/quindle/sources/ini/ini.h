#pragma once

// An INI file as a configuration source. Keys are the settings' names, case
// sensitive. The top level (section name empty) holds the keys before any
// section header together with those of a section headed "DEFAULT".

#include <memory>
#include <ostream>
#include <string>

#include "platform/base/result.h"
#include "quindle/source.h"

namespace vnx::quindle::sources::ini {

class Source : public quindle::Source {
 public:
  // Keeps the settings for WriteDefaults.
  platform::base::Result<void> Init(const Settings& settings) override = 0;
  // Reads the file and sets every setting whose name is a key of the
  // section. A missing file in loose mode reads as empty; any other failure
  // to read it is "ini-source: couldn't load the ini-file because: ...", a
  // rejected value "ini-source: couldn't read setting "x" in section "": ...".
  platform::base::Result<void> Load(const Settings& settings) override = 0;

  // A new source over the same file, mode and defaults that reads the named
  // section instead.
  virtual std::shared_ptr<Source> Section(std::string name) const = 0;
  // Sets whether a missing file reads as an empty one; returns this source.
  virtual Source& SetLooseLoad(bool loose) = 0;
  // Writes an INI document with one key per setting seen by Init, in this
  // source's section, its default as value and its usage as comment.
  virtual platform::base::Result<void> WriteDefaults(std::ostream& out) const = 0;
};

// A source reading the file at `path`, at the top level, in loose mode.
std::shared_ptr<Source> FromFile(std::string path);

}  // namespace vnx::quindle::sources::ini
