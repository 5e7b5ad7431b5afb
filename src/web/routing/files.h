#pragma once

// The file routes of the outer router.

#include <cstdint>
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
  // The project of a folder key; none when no project has that row id.
  virtual base::Result<std::optional<domain::project::Project>> GetByRowID(int64_t id) const = 0;
  // The projects whose files lie in a folder of names.
  virtual base::Result<std::vector<domain::project::Project>> InNameFolder(const std::string& ownerFolder,
                                                                           const std::string& projectFolder) const = 0;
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

// The project folder of a file below the project files' folder. The path
// (relative, "/"-separated, decoded) is either a folder key, "/" and the
// file's path in the project's folder, or, for the projects stored before
// folders were keyed, owner folder "/" project folder "/" the file's path.
struct projectFileFolder {
  std::optional<int64_t> rowID;  // the folder key's row id
  std::string ownerFolder;       // without a folder key: the folder of names
  std::string projectFolder;
};

// None for any other path, and for any empty, "." or ".." segment, a
// backslash or a NUL, so that the folder checked is the folder that is read.
std::optional<projectFileFolder> projectFolderOfFile(std::string_view path);

// The projects that hold the files of the folder: the one of its row id, or
// every one of the folder of names (several projects may share one).
base::Result<std::vector<domain::project::Project>> projectsInFolder(const projectSource& projects,
                                                                     const projectFileFolder& folder);

// Serves the files below `folder` (the catch-all "filepath" of the route) to
// a request whose user ("user", attached by the session step) may display
// the projects whose folder holds the file; anything else gets the 404
// page, so that a private project's files stay private. Images are served
// with their type, everything else as an attachment; every answer carries
// "Content-Security-Policy: sandbox" and "X-Content-Type-Options: nosniff".
http::Handler projectFiles(std::shared_ptr<const projectSource> projects, std::filesystem::path folder);

}  // namespace vnx::web::routing
