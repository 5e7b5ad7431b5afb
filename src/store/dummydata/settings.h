#pragma once

// The settings the demonstration set is built with: the passwords of its
// five accounts. They are not part of the program; the demonstration values
// are in the INI file kSettingsFile of the base folder, one top-level key
// per account. A setting the file does not hold stays empty.

#include <string>
#include <string_view>
#include <tuple>

#include "platform/base/result.h"
#include "quindle/quindle.h"

namespace vnx::store::dummydata {

// The file the demonstration settings are read from, in the base folder.
inline constexpr std::string_view kSettingsFile = "dummydata.ini";

// One password per account, in the order of the accounts. The record is
// never logged: nothing formats it.
struct Settings {
  std::string DefaultPassword;
  std::string AdminPassword;
  std::string PietHollowayPassword;
  std::string GretaLundqvistPassword;
  std::string OttoMarshPassword;
};

// The table of fields that quindle's Using reads.
inline auto QuindleFields(const Settings*) {
  return std::tuple(
      VNX_QUINDLE_FIELD(Settings, DefaultPassword, quindle::FieldName("default-password"),
                        quindle::FieldUsage("The password of the demonstration account \"default\".")),
      VNX_QUINDLE_FIELD(Settings, AdminPassword, quindle::FieldName("admin-password"),
                        quindle::FieldUsage("The password of the demonstration account \"admin\".")),
      VNX_QUINDLE_FIELD(Settings, PietHollowayPassword, quindle::FieldName("pietholloway-password"),
                        quindle::FieldUsage("The password of the demonstration account \"pietholloway\".")),
      VNX_QUINDLE_FIELD(Settings, GretaLundqvistPassword, quindle::FieldName("gretalundqvist-password"),
                        quindle::FieldUsage("The password of the demonstration account \"gretalundqvist\".")),
      VNX_QUINDLE_FIELD(Settings, OttoMarshPassword, quindle::FieldName("ottomarsh-password"),
                        quindle::FieldUsage("The password of the demonstration account \"ottomarsh\".")));
}

// The settings from the INI file at `path`, over empty defaults. A missing
// file gives the defaults; a file that cannot be read or parsed gives the
// INI source's error, whose text names the file and line but never a value.
platform::base::Result<Settings> LoadSettings(const std::string& path);

}  // namespace vnx::store::dummydata
