#include "platform/http/file_server.h"

#include <sys/stat.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "platform/base/text.h"
#include "platform/base/time.h"

namespace vnx::platform::http {

namespace fs = std::filesystem;

namespace {

class FileCache;

constexpr std::string_view kNotFoundText = "404 page not found";
constexpr std::string_view kHTTPDateLayout = "Mon, 02 Jan 2006 15:04:05 GMT";
constexpr int64_t kSettledSeconds = 2;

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

// The relative path that `name` names below a folder ("a/b.css"), or none
// when the name could leave the folder: a ".." segment, a backslash or a NUL.
std::optional<std::string> RelativeName(std::string_view name) {
  if (name.find('\0') != std::string_view::npos || name.find('\\') != std::string_view::npos) return std::nullopt;
  std::string rel;
  while (!name.empty()) {
    std::string_view seg = name.substr(0, name.find('/'));
    name.remove_prefix(std::min(name.size(), seg.size() + 1));
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") return std::nullopt;
    if (!rel.empty()) rel += '/';
    rel += seg;
  }
  if (rel.empty()) return std::nullopt;
  return rel;
}

// The file below the folder that the relative name names, or nothing when it
// lies outside the folder or is no regular file.
std::optional<fs::path> Resolve(const fs::path& folder, const std::string& rel) {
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

// What identifies one state of a file: when any of it changes, the file is
// read anew.
struct Validator {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};

  static Validator Of(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_size, st.st_mtim}; }
  bool operator==(const Validator& o) const {
    return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec;
  }
};

// Text that compresses well: the styles, scripts, pages and data files.
bool Compressible(const TypeByExtension* type) {
  if (type == nullptr) return false;
  return type->type.starts_with("text/") || type->type == "application/json" || type->type == "image/svg+xml";
}

// Whether the "Accept-Encoding" value accepts gzip: named as gzip (or
// x-gzip) with a weight above zero, or left to "*" with one.
bool AcceptsGzip(std::string_view accepted) {
  std::optional<bool> named;
  std::optional<bool> any;
  for (const std::string& item : base::Split(accepted, ",")) {
    const std::vector<std::string> parts = base::Split(item, ";");
    const std::string_view coding = base::TrimSpace(parts.front());
    bool weighted = true;
    for (std::size_t i = 1; i < parts.size(); ++i) {
      const std::string_view param = base::TrimSpace(parts[i]);
      // q=0, q=0.0, q=0.000: refused; any other weight accepts.
      if (param.size() >= 2 && (param[0] == 'q' || param[0] == 'Q') && param[1] == '=')
        weighted = base::TrimSpace(param.substr(2)).find_first_of("123456789") != std::string_view::npos;
    }
    if (EqualFold(coding, "gzip") || EqualFold(coding, "x-gzip")) {
      named = named.value_or(false) || weighted;
    } else if (coding == "*") {
      any = weighted;
    }
  }
  if (named) return *named;
  return any.value_or(false);
}

// A file's bytes gzip-compressed, or none when that does not make them
// smaller.
std::optional<std::string> Gzip(std::string_view content) {
  z_stream z{};
  // 15 bits of window, +16 for the gzip wrapper; the most compression, since
  // a file is compressed once and sent many times.
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
  std::string out(deflateBound(&z, content.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  z.avail_in = static_cast<uInt>(content.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int done = deflate(&z, Z_FINISH);
  const std::size_t written = out.size() - z.avail_out;
  deflateEnd(&z);
  if (done != Z_STREAM_END || written >= content.size()) return std::nullopt;
  out.resize(written);
  return out;
}

// The compressed form of a kept file, made by the first request that
// accepts it and kept with the file.
struct Compressed {
  std::once_flag once;
  std::optional<std::string> bytes;
};

// One file as it is answered.
struct FileAnswer {
  Validator validator;
  std::string content;
  std::string lastModified;  // empty for files without a usable time
  base::Time modified;
  const TypeByExtension* type = nullptr;
  std::shared_ptr<Compressed> compressed = std::make_shared<Compressed>();
};

// The answer for the state `st` of the resolved file; none when it cannot be
// read.
std::optional<FileAnswer> ReadAnswer(const fs::path& file, const struct stat& st, bool& failed) {
  FileAnswer a;
  a.validator = Validator::Of(st);
  a.modified = base::Time::FromUnix(st.st_mtim.tv_sec);
  if (!a.modified.IsZero() && st.st_mtim.tv_sec > 0) a.lastModified = a.modified.Format(kHTTPDateLayout);
  a.type = FindType(file.filename().string());
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  a.content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    failed = true;
    return std::nullopt;
  }
  return a;
}

// Answers with the file; a kept file's content is shared with the answer,
// not copied.
void AnswerWithFile(ResponseWriter& w, const Request& r, const FileAnswer& file, const FileServerOptions& options,
                    const std::shared_ptr<const FileAnswer>& kept = nullptr) {
  w.Header().Set("X-Content-Type-Options", "nosniff");
  // The styles, scripts and pages of the program's own folder come
  // compressed to a client that accepts it; what is answered depends on
  // that header, so every answer of such a file names it.
  const bool compressible = !options.attachmentUnlessImage && Compressible(file.type);
  if (compressible) w.Header().Set("Vary", "Accept-Encoding");
  if (!file.lastModified.empty()) {
    w.Header().Set("Last-Modified", file.lastModified);
    std::string_view since = r.Header().Get("If-Modified-Since");
    if (!since.empty()) {
      auto t = base::Time::Parse(kHTTPDateLayout, since);
      if (t && !file.modified.After(*t)) {
        w.Header().Del("Content-Type");
        w.WriteHeader(kStatusNotModified);
        return;
      }
    }
  }
  if (options.attachmentUnlessImage && (file.type == nullptr || !file.type->image)) {
    // Not its own type: a script element, a style sheet or a frame of a
    // page in the same origin would run or apply a file served as script,
    // style or page, whatever its disposition; with nosniff none of them
    // takes this type.
    w.Header().Set("Content-Type", "application/octet-stream");
    w.Header().Set("Content-Disposition", "attachment");
  } else {
    w.Header().Set("Content-Type", file.type == nullptr ? "application/octet-stream" : std::string(file.type->type));
  }
  if (compressible && kept != nullptr && AcceptsGzip(r.Header().Get("Accept-Encoding"))) {
    Compressed& c = *kept->compressed;
    std::call_once(c.once, [&] { c.bytes = Gzip(kept->content); });
    if (c.bytes) {
      w.Header().Set("Content-Encoding", "gzip");
      w.WriteHeader(kStatusOK);
      w.WriteShared(std::shared_ptr<const std::string>(kept->compressed, &*c.bytes));
      return;
    }
  }
  w.WriteHeader(kStatusOK);
  if (kept != nullptr) {
    w.WriteShared(std::shared_ptr<const std::string>(kept, &kept->content));
  } else {
    w.Write(file.content);
  }
}

bool AllowedMethod(ResponseWriter& w, const Request& r) {
  if (r.Method() == "GET" || r.Method() == "HEAD") return true;
  w.Header().Set("Allow", "GET, HEAD");
  Error(w, "405 method not allowed", kStatusMethodNotAllowed);
  return false;
}

// Reads the file afresh: resolves the name, checks the folder's bounds.
void ServeFromDisk(ResponseWriter& w, const Request& r, const fs::path& folder, const std::string& rel,
                   const FileServerOptions& options, FileCache* cache);

// The small files of one folder, kept in memory with the state they were read
// in. Every request still looks at the file (one stat of its path): a file
// that changed, moved or went away is read or refused anew, so the cache
// never answers what the disk no longer holds. Only files that exist inside
// the folder are kept, each up to kMaxFileBytes and all together up to
// kMaxBytes, so no request can make it grow beyond the folder's own files.
class FileCache {
 public:
  static constexpr std::size_t kMaxFileBytes = 512 * 1024;
  static constexpr std::size_t kMaxBytes = 16 * 1024 * 1024;

  std::shared_ptr<const FileAnswer> Find(const std::string& rel) const {
    std::shared_lock lock(mu_);
    auto it = entries_.find(rel);
    return it == entries_.end() ? nullptr : it->second;
  }

  void Put(const std::string& rel, std::shared_ptr<const FileAnswer> answer) {
    if (answer->content.size() > kMaxFileBytes) return Drop(rel);
    std::unique_lock lock(mu_);
    auto it = entries_.find(rel);
    std::size_t old = it == entries_.end() ? 0 : it->second->content.size();
    if (bytes_ - old + answer->content.size() > kMaxBytes) return;
    bytes_ = bytes_ - old + answer->content.size();
    if (it == entries_.end()) {
      entries_.emplace(rel, std::move(answer));
    } else {
      it->second = std::move(answer);
    }
  }

  void Drop(const std::string& rel) {
    std::unique_lock lock(mu_);
    auto it = entries_.find(rel);
    if (it == entries_.end()) return;
    bytes_ -= it->second->content.size();
    entries_.erase(it);
  }

 private:
  mutable std::shared_mutex mu_;
  std::unordered_map<std::string, std::shared_ptr<const FileAnswer>> entries_;
  std::size_t bytes_ = 0;
};

void ServeFromDisk(ResponseWriter& w, const Request& r, const fs::path& folder, const std::string& rel,
                   const FileServerOptions& options, FileCache* cache) {
  auto file = Resolve(folder, rel);
  if (!file) {
    if (cache != nullptr) cache->Drop(rel);
    return NotFound(w);
  }
  struct stat st {};
  if (::stat(file->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return NotFound(w);
  bool failed = false;
  auto answer = ReadAnswer(*file, st, failed);
  if (failed) {
    Error(w, "500 Internal Server Error", kStatusInternalServerError);
    return;
  }
  if (!answer) return NotFound(w);
  // A file changed within the last moments may change again within the
  // same tick of the file system's clock, keeping its size and time: it is
  // kept only once it has been still for a while.
  bool settled = base::Time::Now().Unix() - st.st_mtim.tv_sec >= kSettledSeconds;
  if (cache == nullptr || !settled) {
    if (cache != nullptr) cache->Drop(rel);
    return AnswerWithFile(w, r, *answer, options);
  }
  auto shared = std::make_shared<const FileAnswer>(std::move(*answer));
  AnswerWithFile(w, r, *shared, options, shared);
  cache->Put(rel, std::move(shared));
}

void Serve(ResponseWriter& w, const Request& r, const fs::path& folder, std::string_view name,
           const FileServerOptions& options, FileCache* cache) {
  if (!AllowedMethod(w, r)) return;
  auto rel = RelativeName(name);
  if (!rel) return NotFound(w);
  if (cache != nullptr) {
    if (auto cached = cache->Find(*rel)) {
      // The path as named leads to the same file in the same state: the
      // bounds were checked when it was read, and a link changed since
      // leads to another file (or state) and is checked anew.
      std::string path = folder.native();
      path += '/';
      path += *rel;
      struct stat st {};
      if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && Validator::Of(st) == cached->validator) {
        return AnswerWithFile(w, r, *cached, options, cached);
      }
    }
  }
  ServeFromDisk(w, r, folder, *rel, options, cache);
}

}  // namespace

std::string_view ContentTypeByExtension(std::string_view fileName) {
  const TypeByExtension* t = FindType(fileName);
  return t == nullptr ? "application/octet-stream" : t->type;
}

void ServeFile(ResponseWriter& w, const Request& r, const fs::path& folder, std::string_view name,
               const FileServerOptions& options) {
  Serve(w, r, folder, name, options, nullptr);
}

Handler FileServer(fs::path folder, FileServerOptions options) {
  auto cache = std::make_shared<FileCache>();
  return [folder = std::move(folder), options, cache](ResponseWriter& w, Request& r) {
    Serve(w, r, folder, r.Path(), options, cache.get());
  };
}

Handler StripPrefixFileServer(std::string prefix, fs::path folder, FileServerOptions options) {
  auto cache = std::make_shared<FileCache>();
  return [prefix = std::move(prefix), folder = std::move(folder), options, cache](ResponseWriter& w, Request& r) {
    std::string_view path = r.Path();
    if (!path.starts_with(prefix)) return NotFound(w);
    Serve(w, r, folder, path.substr(prefix.size()), options, cache.get());
  };
}

}  // namespace vnx::platform::http
