#pragma once

// The image and upload files of projects. Both arrive as Base64 data URLs
// and are written below the configured data folder, in the project's folder
// "projects/<owner>/<project>/" with its folders "projectimage" and
// "uploads". The paths given back are the ones the server serves them
// under, relative to its root: "data/projects/<owner>/<project>/...".
//
// Folders are made with mode 0750, files with 0640. A file is never left
// half-written: the content is decoded completely before anything is
// written, and a failed write removes what it wrote.

#include <string>
#include <utility>
#include <string_view>

#include "domain/project/project.h"
#include "platform/base/result.h"

namespace vnx::store::storeuploads {

namespace base = vnx::platform::base;

// The image a project without an image file shows.
inline constexpr const char* kPlaceholderImage = "static/img/placeholder.svg";

// The detail of the error of an image source that cannot be used: a
// malformed data URL, a media type that is no allowed image type, content
// that is no Base64. The client's fault, found before anything is written.
class RefusedImage final : public base::ErrorDetail {};

// Writes the project's image. A source that is no image data URL (one that
// does not begin with "data:image", such as the stored path sent back)
// writes nothing and gives the project's present Image. The file is
// "image.<type>" of the media type, which must be one of image/png,
// image/jpeg, image/gif and image/webp; a new image of the same type
// replaces the old one whole. A source that cannot be used is an error with
// the detail RefusedImage; a failure to write, one without.
base::Result<std::string> WriteProjectImageToFile(std::string_view imageSource,
                                                  const domain::project::Project& project);

// Writes an uploaded file as "<n>_<name>" into the project's uploads folder,
// n one above the number of entries there (or the next free number), name
// the client's file name reduced to a safe last path element. Two uploads
// never write the same file.
base::Result<std::string> WriteUploadToFile(std::string_view fileName, std::string_view fileSource,
                                            const domain::project::Project& project);

// The path itself, or the placeholder image when no file exists there (an
// empty path included).
std::string GetProjectImagePath(const std::string& path);

// The client's file name as it is written: its last path element without
// control characters, URL delimiters or leading dots and blanks, at most 120
// bytes; "upload" when nothing is left.
std::string SafeFileName(std::string_view name);

// The project's folder with its image and uploads, moved aside so that
// nothing serves or finds it any more, to be removed (Discard) once the
// project's deletion holds, or put back (Restore) when it fails. No folder
// is no error: there is nothing to move.
class SetAsideFolder {
 public:
  SetAsideFolder() = default;
  SetAsideFolder(std::string original, std::string aside) : original_(std::move(original)), aside_(std::move(aside)) {}

  // Removes the moved folder and everything in it.
  base::Result<void> Discard();
  // Moves the folder back to its place.
  base::Result<void> Restore();

 private:
  std::string original_;
  std::string aside_;  // empty: nothing was moved
};

base::Result<SetAsideFolder> SetProjectFolderAside(const domain::id::ProjectID& project);

// A project's owner or name as a folder name: every "." becomes "-", and
// separators, control characters and URL delimiters become "_".
std::string FolderName(std::string_view name);

}  // namespace vnx::store::storeuploads
