/*
 * Serves the uploaded files of projects and reports page assets missing on disk. For a file, the
 * request path is first turned into a project folder, then into the projects that own it, and the
 * file is sent only when the user may display each of them. A refused path, a folder without a
 * project and a project closed to the user all end in the same not-found answer. The asset check
 * stands apart from this and needs only the static folder.
 */
#include "web/routing/files.h"

#include <fmt/format.h>

#include "platform/base/log.h"
#include "platform/http/file_server.h"
#include "store/storeuploads/storeuploads.h"
#include "web/errors/errors.h"
#include "web/middleware/context.h"
#include "web/routing/handlers.h"

namespace vnx::web::routing {

using domain::project::Project;

const std::vector<std::string>& PageAssets() {
  static const std::vector<std::string> assets = {
      "vendor/bootstrap/css/bootstrap.min.css",
      "vendor/bootstrap/js/bootstrap.bundle.min.js",
      "vendor/bootstrap-icons/bootstrap-icons.min.css",
  };
  return assets;
}

std::vector<std::string> MissingPageAssets(const std::filesystem::path& staticFolder) {
  std::vector<std::string> missing;
  for (const std::string& asset : PageAssets()) {
    std::error_code ec;
    // With the error code the call returns false where it would otherwise throw, so a file that
    // cannot be examined counts as missing, as does a directory of that name.
    if (!std::filesystem::is_regular_file(staticFolder / asset, ec)) missing.push_back(asset);
  }
  return missing;
}

bool WarnAboutMissingPageAssets(const std::filesystem::path& staticFolder) {
  std::vector<std::string> missing = MissingPageAssets(staticFolder);
  if (missing.empty()) return false;
  base::LogPrintf(
      "Warning: the page assets {} are missing in '{}'. The pages will be served without their styles and scripts. "
      "Run scripts/setup, which copies them into static/vendor.",
      fmt::join(missing, ", "), staticFolder.string());
  return true;
}

namespace {

// Empty parts are kept, so "a//b" gives "a", "" and "b", and the caller can refuse doubled,
// leading and trailing slashes. The parts are views into path and must not outlive it.
std::vector<std::string_view> segments(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    std::size_t slash = path.find('/', start);
    out.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) return out;
    start = slash + 1;
  }
}

}  // namespace

// Accepts a folder key followed by a file, or owner and project folder followed by a file;
// "ann/shop/x.png" gives the folders ann and shop unless ann reads as a key.
std::optional<projectFileFolder> projectFolderOfFile(std::string_view path) {
  // Parts are split at "/" only, while Windows also separates at a backslash, and a NUL ends a
  // path in C file calls; either could make the file opened differ from the path checked.
  if (path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos) return std::nullopt;
  std::vector<std::string_view> parts = segments(path);
  for (std::string_view part : parts) {
    if (part.empty() || part == "." || part == "..") return std::nullopt;
  }
  projectFileFolder folder;
  if (parts.size() >= 2) {
    folder.rowID = store::storeuploads::ProjectRowIDOfFolderKey(parts[0]);
    if (folder.rowID) return folder;
  }
  // A folder of names never holds a ".", so no folder key is taken for one.
  if (parts.size() < 3 || parts[0].find('.') != std::string_view::npos) return std::nullopt;
  folder.ownerFolder = parts[0];
  folder.projectFolder = parts[1];
  return folder;
}

// A row ID leads to one project at most, a pair of folder names possibly to several. A project
// that does not exist gives an empty list, not an error.
base::Result<std::vector<Project>> projectsInFolder(const projectSource& projects, const projectFileFolder& folder) {
  if (!folder.rowID) return projects.InNameFolder(folder.ownerFolder, folder.projectFolder);
  auto project = projects.GetByRowID(*folder.rowID);
  if (!project) return std::move(project).Err();
  std::vector<Project> found;
  if (project->has_value()) found.push_back(std::move(**project));
  return found;
}

http::Handler projectFiles(std::shared_ptr<const projectSource> projects, std::filesystem::path folder) {
  return [projects = std::move(projects), folder = std::move(folder)](http::ResponseWriter& w, http::Request& r) {
    const std::string& name = r.PathValue("filepath");
    auto where = projectFolderOfFile(name);
    if (!where) {
      notFound(w, r);
      return;
    }
    auto owners = projectsInFolder(*projects, *where);
    if (!owners) {
      errors::Handle(owners.Err(), w, r);
      return;
    }
    // Every project sharing the folder must be open to the user.
    auto user = middleware::FromContext<domain::user::User>(r, middleware::kUserKey);
    // Starts false for a folder without projects, because the loop would otherwise have nothing to
    // refuse and the file would be served.
    bool allowed = !owners->empty();
    for (const Project& p : *owners) {
      allowed = allowed && domain::project::GetPermissions(&p, user.get()).DisplayProject;
    }
    if (!allowed) {
      notFound(w, r);
      return;
    }
    // A browser that opens the file as a page runs no scripts in it and gives it an origin of its
    // own, which matters for images such as SVG that can hold scripts.
    w.Header().Set("Content-Security-Policy", "sandbox");
    http::ServeFile(w, r, folder, name, {.attachmentUnlessImage = true});
  };
}

}  // namespace vnx::web::routing
