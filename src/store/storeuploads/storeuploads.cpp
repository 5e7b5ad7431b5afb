#include "store/storeuploads/storeuploads.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "config/config.h"
#include "platform/base/strconv.h"
#include "platform/base/text.h"
#include "platform/crypto/base64.h"

namespace vnx::store::storeuploads {

using base::Error;
using base::Result;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kServedRoot = "data/projects";
constexpr std::size_t kMaxFileNameBytes = 120;
constexpr mode_t kFolderMode = 0750;
constexpr mode_t kFileMode = 0640;
constexpr int kMaxNumberTries = 100000;

struct DataURL {
  std::string mediaType;  // lower case, without parameters
  std::string_view content;
};

// "data:<media type>[;<parameter>...][;base64],<content>". The content holds
// no comma (Base64 has none).
Result<DataURL> ParseDataURL(std::string_view source) {
  if (!source.starts_with("data:")) return Error("malformed data URL: it does not begin with \"data:\"");
  const auto comma = source.find(',');
  if (comma == std::string_view::npos) return Error("malformed data URL: no comma after the header");
  if (source.find(',', comma + 1) != std::string_view::npos) return Error("malformed data URL: more than one comma");
  std::string_view header = source.substr(5, comma - 5);
  DataURL url;
  url.mediaType = base::ToLowerAscii(header.substr(0, header.find(';')));
  url.content = source.substr(comma + 1);
  return url;
}

std::optional<std::string_view> ImageExtension(std::string_view mediaType) {
  if (mediaType == "image/png") return "png";
  if (mediaType == "image/jpeg") return "jpeg";
  if (mediaType == "image/gif") return "gif";
  if (mediaType == "image/webp") return "webp";
  return std::nullopt;
}

std::string ErrnoText(std::string_view what, const fs::path& path, int err) {
  return fmt::format("{} {}: {}", what, path.string(), std::strerror(err));
}

// Makes the folder and its missing parents, each new one with kFolderMode.
Result<void> MakeFolders(const fs::path& folder) {
  fs::path built;
  for (const auto& part : folder) {
    built /= part;
    if (part.empty() || part == "/") continue;
    if (::mkdir(built.c_str(), kFolderMode) != 0 && errno != EEXIST) return Error(ErrnoText("mkdir", built, errno));
  }
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return Error(fmt::format("mkdir {}: not a folder", folder.string()));
  return {};
}

Result<void> WriteAll(int fd, const fs::path& path, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error(ErrnoText("write", path, errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Writes the bytes into a file that this call creates, never into an
// existing one: false when the name is taken. On failure nothing stays.
Result<bool> WriteNewFile(const fs::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    return Error(ErrnoText("open", path, errno));
  }
  auto w = WriteAll(fd, path, bytes);
  if (::close(fd) != 0 && w) w = Error(ErrnoText("close", path, errno));
  if (!w) {
    ::unlink(path.c_str());
    return std::move(w).Err();
  }
  return true;
}

struct ProjectFolder {
  fs::path disk;       // below the data folder
  std::string served;  // below the server's root
};

ProjectFolder FolderOf(const domain::project::Project& project, std::string_view sub) {
  const std::string owner = FolderName(project.Owner.Actor());
  const std::string name = FolderName(project.Name);
  ProjectFolder f;
  f.disk = fs::path(config::GetConfiguration().DataDir) / "projects" / owner / name / sub;
  f.served = fmt::format("{}/{}/{}/{}", kServedRoot, owner, name, sub);
  return f;
}

bool Unsafe(unsigned char c) { return c < 0x20 || c == 0x7f || c == '%' || c == '?' || c == '#'; }

}  // namespace

std::string FolderName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (unsigned char c : name) {
    if (c == '.') {
      out.push_back('-');
    } else if (c == '/' || c == '\\' || Unsafe(c)) {
      out.push_back('_');
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  if (out.empty()) out = "_";
  return out;
}

std::string SafeFileName(std::string_view name) {
  const auto cut = name.find_last_of("/\\");
  if (cut != std::string_view::npos) name.remove_prefix(cut + 1);
  std::string out;
  for (unsigned char c : name) {
    if (Unsafe(c)) continue;
    if (out.empty() && (c == '.' || c == ' ')) continue;
    out.push_back(static_cast<char>(c));
  }
  if (out.size() > kMaxFileNameBytes) {
    // Cut at a rune boundary.
    std::size_t end = 0;
    while (end < out.size()) {
      const auto r = base::DecodeRune(std::string_view(out).substr(end));
      if (end + static_cast<std::size_t>(r.size) > kMaxFileNameBytes) break;
      end += static_cast<std::size_t>(r.size);
    }
    out.resize(end);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  if (out.empty()) out = "upload";
  return out;
}

Result<std::string> WriteProjectImageToFile(std::string_view imageSource, const domain::project::Project& project) {
  if (!imageSource.starts_with("data:image")) return project.Image;
  const auto refused = [](const Error& cause) { return Error(cause.Message(), std::make_shared<RefusedImage>()); };
  auto url = ParseDataURL(imageSource);
  if (!url) return refused(url.Err());
  const auto ext = ImageExtension(url->mediaType);
  if (!ext) return refused(Error(fmt::format("unsupported image type {}", base::Quote(url->mediaType))));
  auto bytes = platform::crypto::Base64Decode(url->content);
  if (!bytes) return refused(bytes.Err());

  const auto folder = FolderOf(project, "projectimage");
  if (auto r = MakeFolders(folder.disk); !r) return std::move(r).Err();
  const std::string fileName = fmt::format("image.{}", *ext);
  // Written beside and then put in place, so that a reader sees the old
  // image or the new one, never a part.
  std::optional<fs::path> temp;
  for (int i = 0; i < kMaxNumberTries && !temp; ++i) {
    fs::path candidate = folder.disk / fmt::format(".{}.{}.{}.tmp", fileName, ::getpid(), i);
    auto w = WriteNewFile(candidate, *bytes);
    if (!w) return std::move(w).Err();
    if (*w) temp = candidate;
  }
  if (!temp) return Error(fmt::format("no free temporary name in {}", folder.disk.string()));
  if (::rename(temp->c_str(), (folder.disk / fileName).c_str()) != 0) {
    const int err = errno;
    ::unlink(temp->c_str());
    return Error(ErrnoText("rename", folder.disk / fileName, err));
  }
  return folder.served + "/" + fileName;
}

Result<std::string> WriteUploadToFile(std::string_view fileName, std::string_view fileSource,
                                      const domain::project::Project& project) {
  auto url = ParseDataURL(fileSource);
  if (!url) return std::move(url).Err();
  auto bytes = platform::crypto::Base64Decode(url->content);
  if (!bytes) return std::move(bytes).Err();

  const auto folder = FolderOf(project, "uploads");
  std::size_t entries = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder.disk, ec), end; !ec && it != end; it.increment(ec)) ++entries;

  if (auto r = MakeFolders(folder.disk); !r) return std::move(r).Err();
  const std::string safe = SafeFileName(fileName);
  for (int i = 0; i < kMaxNumberTries; ++i) {
    const std::string name = fmt::format("{}_{}", entries + 1 + static_cast<std::size_t>(i), safe);
    auto w = WriteNewFile(folder.disk / name, *bytes);
    if (!w) return std::move(w).Err();
    if (*w) return folder.served + "/" + name;
  }
  return Error(fmt::format("no free file name in {}", folder.disk.string()));
}

std::string GetProjectImagePath(const std::string& path) {
  if (path.empty()) return kPlaceholderImage;
  fs::path disk;
  const std::string prefix = std::string(kServedRoot) + "/";
  if (path.starts_with(prefix)) {
    disk = fs::path(config::GetConfiguration().DataDir) / "projects" / path.substr(prefix.size());
  } else {
    disk = fs::path(config::GetBasePath()) / path;
  }
  std::error_code ec;
  const auto st = fs::status(disk, ec);
  if (st.type() == fs::file_type::not_found) return kPlaceholderImage;
  return path;
}

Result<SetAsideFolder> SetProjectFolderAside(const domain::id::ProjectID& project) {
  const fs::path ownerFolder = fs::path(config::GetConfiguration().DataDir) / "projects" / FolderName(project.Owner());
  const fs::path folder = ownerFolder / FolderName(project.Project());
  // FolderName turns every "." into "-", so no project's folder begins
  // with a dot and the aside name can never be a project's.
  for (int i = 0; i < kMaxNumberTries; ++i) {
    const fs::path aside = ownerFolder / fmt::format(".deleted.{}.{}.{}", ::getpid(), i, FolderName(project.Project()));
    std::error_code ec;
    if (fs::symlink_status(aside, ec).type() != fs::file_type::not_found) continue;
    if (::rename(folder.c_str(), aside.c_str()) == 0) return SetAsideFolder(folder.string(), aside.string());
    const int err = errno;
    if (err == ENOENT) return SetAsideFolder();
    return Error(ErrnoText("rename", folder, err));
  }
  return Error(fmt::format("no free name to set {} aside", folder.string()));
}

Result<void> SetAsideFolder::Discard() {
  if (aside_.empty()) return {};
  std::error_code ec;
  fs::remove_all(aside_, ec);
  if (ec) return Error(fmt::format("remove {}: {}", aside_, ec.message()));
  aside_.clear();
  return {};
}

Result<void> SetAsideFolder::Restore() {
  if (aside_.empty()) return {};
  if (::rename(aside_.c_str(), original_.c_str()) != 0) return Error(ErrnoText("rename", aside_, errno));
  aside_.clear();
  return {};
}

}  // namespace vnx::store::storeuploads
