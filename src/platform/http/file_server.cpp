#include "platform/http/file_server.h"

namespace vnx::platform::http {

void ServeFile(ResponseWriter& w, const Request&, const std::filesystem::path&, std::string_view,
               const FileServerOptions&) {
  Error(w, "404 page not found", kStatusNotFound);
}

Handler FileServer(std::filesystem::path folder, FileServerOptions options) {
  return [folder = std::move(folder), options](ResponseWriter& w, Request& r) {
    ServeFile(w, r, folder, r.Path(), options);
  };
}

Handler StripPrefixFileServer(std::string prefix, std::filesystem::path folder, FileServerOptions options) {
  return [prefix = std::move(prefix), folder = std::move(folder), options](ResponseWriter& w, Request& r) {
    std::string_view path = r.Path();
    if (!path.starts_with(prefix)) {
      Error(w, "404 page not found", kStatusNotFound);
      return;
    }
    ServeFile(w, r, folder, path.substr(prefix.size()), options);
  };
}

std::string_view ContentTypeByExtension(std::string_view) { return "application/octet-stream"; }

}  // namespace vnx::platform::http
