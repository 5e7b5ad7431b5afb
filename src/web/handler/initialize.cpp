#include "web/handler/initialize.h"

#include <filesystem>

#include "config/config.h"
#include "store/dummydata/dummydata.h"
#include "store/dummydata/settings.h"
#include "web/errors/errors.h"
#include "web/handler/error_pages.h"

namespace vnx::web::handler {

void Initialize() {
  errors::SetPageFrame(&FrameErrorPage);
  // The set is built and kept by the module itself, once; nothing here
  // reads it.
  (void)store::dummydata::Build(
      (std::filesystem::path(config::GetBasePath()) / store::dummydata::kSettingsFile).string());
}

}  // namespace vnx::web::handler
