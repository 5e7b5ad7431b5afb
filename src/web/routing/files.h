#pragma once

// The file routes of the outer router.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/id/id.h"
#include "domain/project/project.h"
#include "platform/base/result.h"
#include "platform/http/handler.h"

namespace vnx::web::routing {

namespace base = vnx::platform::base;
namespace http = vnx::platform::http;

// What the project files need of the project store.
class projectSource {
 public:
  virtual ~projectSource() = default;
  virtual base::Result<std::optional<domain::project::Project>> Get(const domain::id::ProjectID& id) const = 0;
  virtual base::Result<std::vector<domain::project::Project>> ListAll() const = 0;
};

// The files of the static folder that every page loads, relative to it.
// scripts/setup copies them into static/vendor from Debian's packages; the
// repository does not hold them.
const std::vector<std::string>& PageAssets();
// Those of PageAssets that the static folder lacks.
std::vector<std::string> MissingPageAssets(const std::filesystem::path& staticFolder);
// Logs a warning naming the missing page assets, when any is missing;
// whether one was.
bool WarnAboutMissingPageAssets(const std::filesystem::path& staticFolder);

// The owner's and the project's folder names of a file below the project
// files' folder: the path (relative, "/"-separated, decoded) is owner folder
// "/" project folder "/" the file's path in the project's folder. None for
// anything else, and for any empty, "." or ".." segment, a backslash or a
// NUL, so that the folder checked is the folder that is read.
std::optional<std::pair<std::string, std::string>> projectFolderOfFile(std::string_view path);

// The projects whose files live in the folder: folder names are the names
// with "." (and unsafe characters) replaced, so several projects may share
// one folder. A folder name that no replacement made is the name itself.
base::Result<std::vector<domain::project::Project>> projectsInFolder(const projectSource& projects,
                                                                     const std::string& ownerFolder,
                                                                     const std::string& projectFolder);

// Serves the files below `folder` (the catch-all "filepath" of the route) to
// a request whose user ("user", attached by the session step) may display
// the projects whose folder holds the file; anything else gets the 404
// page, so that a private project's files stay private. Images are served
// with their type, everything else as an attachment; every answer carries
// "Content-Security-Policy: sandbox" and "X-Content-Type-Options: nosniff".
http::Handler projectFiles(std::shared_ptr<const projectSource> projects, std::filesystem::path folder);

}  // namespace vnx::web::routing
