#pragma once

// The image and upload files of projects. Both arrive as Base64 data URLs
// and are written below the configured data folder, in the project's folder
// "projects/<folder key>/" (ProjectFolderKey) with its folders
// "projectimage" and "uploads". The paths given back are the ones the
// server serves them under, relative to its root: "data/projects/<folder
// key>/...". A write needs the project's row id (Project::Id); one for a
// project that was never stored, or whose files went with its deletion, is
// an error and writes nothing.
//
// Folders are made with mode 0750, files with 0640. A file is never left
// half-written: the content is decoded completely before anything is
// written, and a failed write removes what it wrote.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/project/project.h"
#include "platform/base/result.h"

namespace vnx::store::storeuploads {

namespace base = vnx::platform::base;

// The image a project without an image file shows.
inline constexpr const char* kPlaceholderImage = "static/img/placeholder.svg";

// The detail of the error of an image source that cannot be used: a
// malformed data URL, a media type that is no allowed image type, content
// that is no Base64 or no image of that type. The client's fault, found
// before anything is written.
class RefusedImage final : public base::ErrorDetail {};

// Writes the project's image. A source that is no data URL (one that does
// not begin with "data:" in any case, such as the stored path sent back, or
// nothing) writes nothing and gives the project's present Image. The
// content of a data URL is taken by its bytes, whatever media type the URL
// declares: it must begin with the signature of a PNG, JPEG, GIF or WebP
// image, and is written as "image.<type>" of that type; a new image of the
// same type replaces the old one whole. A source that cannot be used (no
// Base64, no image) is an error with the detail RefusedImage; a failure to
// write, one without.
base::Result<std::string> WriteProjectImageToFile(std::string_view imageSource,
                                                  const domain::project::Project& project);

// The detail of the error of an upload whose source is no Base64 data URL
// ("data:<type>;base64,<content>"): the client's fault, found before
// anything is written.
class RefusedUpload final : public base::ErrorDetail {};

// Writes an uploaded file as "<n>_<name>" into the project's uploads folder,
// n one above the number of entries there (or the next free number), name
// the client's file name reduced to a safe last path element. Two uploads
// never write the same file. A source that is no Base64 data URL is an
// error with the detail RefusedUpload; a failure to write, one without.
base::Result<std::string> WriteUploadToFile(std::string_view fileName, std::string_view fileSource,
                                            const domain::project::Project& project);

// The path itself, or the placeholder image when no file exists there (an
// empty path included).
std::string GetProjectImagePath(const std::string& path);

// The client's file name as it is written: its last path element without
// control characters, URL delimiters or leading dots and blanks, at most 120
// bytes; "upload" when nothing is left.
std::string SafeFileName(std::string_view name);

// The folder of a project's files below the projects' folder: "id.<row
// id>". The store never gives a row id twice, so no two projects share a
// folder, now or later, and no name can reach another project's files.
// Projects stored before folders were keyed so keep their files, and the
// paths stored to them, in the folder of their names ("<owner>/<project>"
// through FolderName, which never gives a "."): both forms are served.
std::string ProjectFolderKey(int64_t projectRowID);
// The row id of a folder key, exactly as ProjectFolderKey writes it; none
// for anything else.
std::optional<int64_t> ProjectRowIDOfFolderKey(std::string_view key);

// The detail of the error of a write for a project whose files were
// removed with its deletion: the project does not exist any more.
class ProjectGone final : public base::ErrorDetail {};

// Ends the files of a deleted project, once its records are gone: waits
// for the writes into its folder that are in flight, makes every later
// write for it fail with the detail ProjectGone, and removes the folders
// named (relative to the projects' folder: its own folder key, and a folder
// of its names that no other project shares) with everything in them. A
// folder that does not exist is no error.
base::Result<void> RemoveFilesOfDeletedProject(int64_t projectRowID, const std::vector<std::string>& folders);

// What start-up needs to bring the folders in line with the records after
// a process ended in the middle of its work.

// The row ids of the folders with a folder key.
base::Result<std::vector<int64_t>> ListProjectFolderKeys();
// Removes a folder (relative to the projects' folder) with everything in
// it; nothing when it does not exist.
base::Result<void> RemoveProjectFolder(const std::string& folder);
// Removes the half-written files that a write leaves when its process ends
// before it put them in place, in the project's folder.
base::Result<void> RemoveUnfinishedWrites(int64_t projectRowID);

// A folder of a project's names that a deletion of earlier versions moved
// aside (".deleted.<pid>.<n>.<project folder>" in the owner's folder) and
// never removed or put back, because its process ended in between.
struct SetAsideFolder {
  std::string ownerFolder;
  std::string projectFolder;
  std::string aside;  // relative to the projects' folder
};
base::Result<std::vector<SetAsideFolder>> ListSetAsideFolders();
// Puts it back: moved to its place, or, when a folder is there again, its
// files moved into that folder where their names are free (the others
// stay set aside, and an error says so).
base::Result<void> RestoreSetAsideFolder(const SetAsideFolder& folder);

// A project's owner or name as a folder name of projects stored before
// folders were keyed by row id: every "." becomes "-", and separators,
// control characters and URL delimiters become "_".
std::string FolderName(std::string_view name);

}  // namespace vnx::store::storeuploads
