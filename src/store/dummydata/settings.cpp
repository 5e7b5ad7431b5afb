/*
 * Reads the settings record from an INI file through quindle: the record is registered first, then
 * Init and Load run, and the first error ends the call.
 */
#include "store/dummydata/settings.h"

#include "quindle/sources/ini/ini.h"

namespace vnx::store::dummydata {

namespace base = platform::base;

base::Result<Settings> LoadSettings(const std::string& path) {
  Settings settings;
  auto q = quindle::New("dummydata", {quindle::sources::ini::FromFile(path)});
  q.Using(&settings);
  if (auto r = q.Init(); !r) return r.Err();
  if (auto r = q.Load(); !r) return r.Err();
  return settings;
}

}  // namespace vnx::store::dummydata
