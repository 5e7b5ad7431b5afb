#pragma once

// Serving files of a folder. Only regular files are served; a folder or
// anything else is 404 and never listed. The name is taken after decoding
// and must stay inside the folder: "..", backslashes, NUL bytes or a link
// leading out give 404.

#include <filesystem>
#include <string_view>

#include "platform/http/handler.h"

namespace vnx::platform::http {

struct FileServerOptions {
  // For files that anybody may have put there (uploads): only the raster
  // image types are served as themselves; everything else (scripts, pages,
  // SVG, style sheets, unknown names) as "application/octet-stream" with
  // "Content-Disposition: attachment", so that no file runs in the pages'
  // origin, neither opened nor named by a script or style element.
  bool attachmentUnlessImage = false;
};

// Answers with the file `name` (decoded, "/"-separated, relative) of the
// folder: Content-Type by extension, Last-Modified, a 304 for a matching
// If-Modified-Since, "X-Content-Type-Options: nosniff". GET and HEAD only
// (other methods: 405).
void ServeFile(ResponseWriter& w, const Request& r, const std::filesystem::path& folder, std::string_view name,
               const FileServerOptions& options = {});

// A handler that serves the request's decoded path below the folder.
Handler FileServer(std::filesystem::path folder, FileServerOptions options = {});

// A handler that strips the prefix from the decoded path and serves the rest
// below the folder; a path without the prefix is 404.
Handler StripPrefixFileServer(std::string prefix, std::filesystem::path folder, FileServerOptions options = {});

// The Content-Type for a file name's extension ("application/octet-stream"
// when unknown).
std::string_view ContentTypeByExtension(std::string_view fileName);

}  // namespace vnx::platform::http
