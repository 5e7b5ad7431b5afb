#include "platform/http/file_server.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "platform/base/time.h"

namespace vnx::platform::http {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNotFoundText = "404 page not found";
constexpr std::string_view kHTTPDateLayout = "Mon, 02 Jan 2006 15:04:05 GMT";

struct TypeByExtension {
  std::string_view extension;
  std::string_view type;
  bool image;
};

constexpr std::array<TypeByExtension, 27> kTypes = {{
    {".html", "text/html; charset=utf-8", false},
    {".htm", "text/html; charset=utf-8", false},
    {".css", "text/css; charset=utf-8", false},
    {".js", "text/javascript; charset=utf-8", false},
    {".mjs", "text/javascript; charset=utf-8", false},
    {".json", "application/json", false},
    {".map", "application/json", false},
    {".txt", "text/plain; charset=utf-8", false},
    {".md", "text/markdown; charset=utf-8", false},
    {".xml", "text/xml; charset=utf-8", false},
    {".pdf", "application/pdf", false},
    {".zip", "application/zip", false},
    {".wasm", "application/wasm", false},
    {".woff", "font/woff", false},
    {".woff2", "font/woff2", false},
    {".ttf", "font/ttf", false},
    {".otf", "font/otf", false},
    {".eot", "application/vnd.ms-fontobject", false},
    {".svg", "image/svg+xml", false},  // may carry scripts: not treated as an image
    {".png", "image/png", true},
    {".jpg", "image/jpeg", true},
    {".jpeg", "image/jpeg", true},
    {".gif", "image/gif", true},
    {".webp", "image/webp", true},
    {".ico", "image/x-icon", true},
    {".bmp", "image/bmp", true},
    {".avif", "image/avif", true},
}};

const TypeByExtension* FindType(std::string_view fileName) {
  std::size_t slash = fileName.rfind('/');
  std::string_view base = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
  std::size_t dot = base.rfind('.');
  if (dot == std::string_view::npos) return nullptr;
  std::string_view ext = base.substr(dot);
  for (const auto& t : kTypes) {
    if (EqualFold(t.extension, ext)) return &t;
  }
  return nullptr;
}

void NotFound(ResponseWriter& w) { Error(w, kNotFoundText, kStatusNotFound); }

// The file below the folder that `name` names, or nothing when the name
// could leave the folder or names no regular file.
std::optional<fs::path> Resolve(const fs::path& folder, std::string_view name) {
  if (name.find('\0') != std::string_view::npos || name.find('\\') != std::string_view::npos) return std::nullopt;
  fs::path rel;
  while (!name.empty()) {
    std::string_view seg = name.substr(0, name.find('/'));
    name.remove_prefix(std::min(name.size(), seg.size() + 1));
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") return std::nullopt;
    rel /= fs::path(std::string(seg));
  }
  if (rel.empty()) return std::nullopt;
  std::error_code ec;
  fs::path root = fs::canonical(folder, ec);
  if (ec) return std::nullopt;
  fs::path file = fs::canonical(root / rel, ec);
  if (ec) return std::nullopt;
  // A link may lead anywhere; only what lies inside the folder is served.
  auto [rootEnd, fileIt] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
  if (rootEnd != root.end() || fileIt == file.end()) return std::nullopt;
  if (!fs::is_regular_file(file, ec) || ec) return std::nullopt;
  return file;
}

}  // namespace

std::string_view ContentTypeByExtension(std::string_view fileName) {
  const TypeByExtension* t = FindType(fileName);
  return t == nullptr ? "application/octet-stream" : t->type;
}

void ServeFile(ResponseWriter& w, const Request& r, const fs::path& folder, std::string_view name,
               const FileServerOptions& options) {
  if (r.Method() != "GET" && r.Method() != "HEAD") {
    w.Header().Set("Allow", "GET, HEAD");
    Error(w, "405 method not allowed", kStatusMethodNotAllowed);
    return;
  }
  auto file = Resolve(folder, name);
  if (!file) return NotFound(w);

  struct stat st {};
  if (::stat(file->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return NotFound(w);
  base::Time modified = base::Time::FromUnix(st.st_mtim.tv_sec);

  w.Header().Set("X-Content-Type-Options", "nosniff");
  if (!modified.IsZero() && st.st_mtim.tv_sec > 0) {
    w.Header().Set("Last-Modified", modified.Format(kHTTPDateLayout));
    std::string_view since = r.Header().Get("If-Modified-Since");
    if (!since.empty()) {
      auto t = base::Time::Parse(kHTTPDateLayout, since);
      if (t && !modified.After(*t)) {
        w.Header().Del("Content-Type");
        w.WriteHeader(kStatusNotModified);
        return;
      }
    }
  }

  std::ifstream in(*file, std::ios::binary);
  if (!in) return NotFound(w);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    Error(w, "500 Internal Server Error", kStatusInternalServerError);
    return;
  }

  const TypeByExtension* type = FindType(file->filename().string());
  w.Header().Set("Content-Type", type == nullptr ? "application/octet-stream" : std::string(type->type));
  if (options.attachmentUnlessImage && (type == nullptr || !type->image)) {
    w.Header().Set("Content-Disposition", "attachment");
  }
  w.WriteHeader(kStatusOK);
  w.Write(content);
}

Handler FileServer(fs::path folder, FileServerOptions options) {
  return [folder = std::move(folder), options](ResponseWriter& w, Request& r) {
    ServeFile(w, r, folder, r.Path(), options);
  };
}

Handler StripPrefixFileServer(std::string prefix, fs::path folder, FileServerOptions options) {
  return [prefix = std::move(prefix), folder = std::move(folder), options](ResponseWriter& w, Request& r) {
    std::string_view path = r.Path();
    if (!path.starts_with(prefix)) return NotFound(w);
    ServeFile(w, r, folder, path.substr(prefix.size()), options);
  };
}

}  // namespace vnx::platform::http
