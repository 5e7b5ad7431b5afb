#include "store/storeuploads/storeuploads.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_set>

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
constexpr std::string_view kFolderKeyPrefix = "id.";
constexpr std::string_view kSetAsidePrefix = ".deleted.";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr const char* kImageFolder = "projectimage";
constexpr const char* kUploadFolder = "uploads";
constexpr std::size_t kMaxFileNameBytes = 120;
constexpr mode_t kFolderMode = 0750;
constexpr mode_t kFileMode = 0640;
constexpr int kMaxNumberTries = 100000;

struct DataURL {
  std::string mediaType;  // lower case, without parameters
  std::string_view content;
};

// Whether the source begins with the scheme "data:", in any case (as every
// scheme of a URL is read).
bool IsDataURL(std::string_view source) { return base::EqualFoldAscii(source.substr(0, 5), "data:"); }

// "data:<media type>[;<parameter>...][;base64],<content>". The content holds
// no comma (Base64 has none).
Result<DataURL> ParseDataURL(std::string_view source) {
  if (!IsDataURL(source)) return Error("malformed data URL: it does not begin with \"data:\"");
  const auto comma = source.find(',');
  if (comma == std::string_view::npos) return Error("malformed data URL: no comma after the header");
  if (source.find(',', comma + 1) != std::string_view::npos) return Error("malformed data URL: more than one comma");
  std::string_view header = source.substr(5, comma - 5);
  DataURL url;
  url.mediaType = base::ToLowerAscii(header.substr(0, header.find(';')));
  url.content = source.substr(comma + 1);
  return url;
}

// The image type whose signature the bytes begin with, as the file's
// extension; none for bytes of no type an image is taken in.
std::optional<std::string_view> ImageTypeOf(std::string_view bytes);

// Whether the bytes begin with the signature of the image type: what
// every reader of the format looks for first. Bytes of another kind (a
// page, a script, a file of another type) would replace a good image with
// one that no browser shows.
bool IsImageOf(std::string_view bytes, std::string_view extension) {
  if (extension == "png") return bytes.starts_with("\x89PNG\r\n\x1a\n");
  if (extension == "jpeg") return bytes.starts_with("\xFF\xD8\xFF");
  if (extension == "gif") return bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a");
  if (extension == "webp") return bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP";
  return false;
}

std::optional<std::string_view> ImageTypeOf(std::string_view bytes) {
  for (std::string_view ext : {"png", "jpeg", "gif", "webp"}) {
    if (IsImageOf(bytes, ext)) return ext;
  }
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

fs::path ProjectsFolder() { return fs::path(config::GetConfiguration().DataDir) / "projects"; }

// Writes take this lock shared, the end of a deleted project's files takes
// it alone: so no write falls between the test for a deleted project and
// its file, and no removal into the middle of a write. Without it an upload
// racing a deletion would make the deleted project's folder again.
// A remover first takes the turnstile, which every writer passes before it
// takes the lock: a steady stream of uploads can then never keep a
// deletion waiting (the system's reader-writer lock lets readers in ahead
// of a waiting writer).
struct FolderGuard {
  std::mutex turnstile;
  std::shared_mutex mu;
  std::unordered_set<int64_t> gone;  // row ids of deleted projects; a row id is never given again
};

FolderGuard& guard() {
  static FolderGuard g;
  return g;
}

std::shared_lock<std::shared_mutex> LockToWrite() {
  { std::lock_guard pass(guard().turnstile); }
  return std::shared_lock(guard().mu);
}

// The lock alone, after the turnstile.
class LockToRemove {
 public:
  LockToRemove() : pass_(guard().turnstile), lock_(guard().mu) {}

 private:
  std::lock_guard<std::mutex> pass_;
  std::unique_lock<std::shared_mutex> lock_;
};

Error goneError(const domain::project::Project& project) {
  return Error(fmt::format("the project {} was deleted", project.ID().String()), std::make_shared<ProjectGone>());
}

struct ProjectFolder {
  fs::path disk;       // below the data folder
  std::string served;  // below the server's root
};

Result<ProjectFolder> FolderOf(const domain::project::Project& project, std::string_view sub) {
  if (project.Id <= 0)
    return Error(fmt::format("the project {} is not stored and has no folder", project.ID().String()));
  const std::string key = ProjectFolderKey(project.Id);
  ProjectFolder f;
  f.disk = ProjectsFolder() / key / sub;
  f.served = fmt::format("{}/{}/{}", kServedRoot, key, sub);
  return f;
}

// A folder below the projects' folder as it is written there: relative,
// without empty, "." or ".." elements, so that nothing outside is reached.
Result<fs::path> Below(const std::string& folder) {
  if (folder.empty() || folder.front() == '/' || folder.find('\\') != std::string::npos ||
      folder.find('\0') != std::string::npos) {
    return Error(fmt::format("{} is no folder below the projects' folder", base::Quote(folder)));
  }
  for (const auto& part : fs::path(folder)) {
    if (part.empty() || part == "." || part == "..") {
      return Error(fmt::format("{} is no folder below the projects' folder", base::Quote(folder)));
    }
  }
  return ProjectsFolder() / folder;
}

Result<void> RemoveFolderUnlocked(const std::string& folder) {
  auto path = Below(folder);
  if (!path) return std::move(path).Err();
  std::error_code ec;
  fs::remove_all(*path, ec);
  if (ec) return Error(fmt::format("remove {}: {}", path->string(), ec.message()));
  return {};
}

// The directories directly in the folder, by name; none when it does not
// exist.
Result<std::vector<std::string>> SubFolders(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec == std::errc::no_such_file_or_directory) return names;
  if (ec) return Error(fmt::format("read {}: {}", folder.string(), ec.message()));
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return Error(fmt::format("read {}: {}", folder.string(), ec.message()));
    std::error_code kind;
    if (it->symlink_status(kind).type() == fs::file_type::directory) names.push_back(it->path().filename().string());
  }
  if (ec) return Error(fmt::format("read {}: {}", folder.string(), ec.message()));
  return names;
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
  if (out.empty()) out.push_back('_');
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
  if (!IsDataURL(imageSource)) return project.Image;
  const auto refused = [](const Error& cause) { return Error(cause.Message(), std::make_shared<RefusedImage>()); };
  auto url = ParseDataURL(imageSource);
  if (!url) return refused(url.Err());
  auto bytes = platform::crypto::Base64Decode(url->content);
  if (!bytes) return refused(bytes.Err());
  // Taken by what the bytes are, whatever type the URL declares (a browser
  // may declare none, or another): an image is an image, anything else is
  // refused rather than passed over.
  const auto ext = ImageTypeOf(*bytes);
  if (!ext) {
    return refused(Error(
        fmt::format("the content (declared as {}) is no PNG, JPEG, GIF or WebP image", base::Quote(url->mediaType))));
  }

  auto where = FolderOf(project, kImageFolder);
  if (!where) return std::move(where).Err();
  const ProjectFolder& folder = *where;
  auto lock = LockToWrite();
  if (guard().gone.contains(project.Id)) return goneError(project);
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
  const auto refused = [](const Error& cause) { return Error(cause.Message(), std::make_shared<RefusedUpload>()); };
  auto url = ParseDataURL(fileSource);
  if (!url) return refused(url.Err());
  auto bytes = platform::crypto::Base64Decode(url->content);
  if (!bytes) return refused(bytes.Err());

  auto where = FolderOf(project, kUploadFolder);
  if (!where) return std::move(where).Err();
  const ProjectFolder& folder = *where;
  auto lock = LockToWrite();
  if (guard().gone.contains(project.Id)) return goneError(project);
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

std::string ProjectFolderKey(int64_t projectRowID) { return fmt::format("{}{}", kFolderKeyPrefix, projectRowID); }

std::optional<int64_t> ProjectRowIDOfFolderKey(std::string_view key) {
  if (!key.starts_with(kFolderKeyPrefix)) return std::nullopt;
  const std::string_view digits = key.substr(kFolderKeyPrefix.size());
  // Only the one spelling that ProjectFolderKey writes: the folder checked
  // must be the folder that is read.
  if (digits.empty() || digits.front() < '1' || digits.front() > '9') return std::nullopt;
  int64_t id = 0;
  const auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  if (err != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return id;
}

Result<void> RemoveFilesOfDeletedProject(int64_t projectRowID, const std::vector<std::string>& folders) {
  LockToRemove lock;
  guard().gone.insert(projectRowID);
  Result<void> first;
  for (const auto& folder : folders) {
    if (auto r = RemoveFolderUnlocked(folder); !r && first) first = std::move(r);
  }
  return first;
}

Result<std::vector<int64_t>> ListProjectFolderKeys() {
  auto names = SubFolders(ProjectsFolder());
  if (!names) return std::move(names).Err();
  std::vector<int64_t> ids;
  for (const auto& name : *names) {
    if (auto id = ProjectRowIDOfFolderKey(name)) ids.push_back(*id);
  }
  return ids;
}

Result<void> RemoveProjectFolder(const std::string& folder) {
  LockToRemove lock;
  return RemoveFolderUnlocked(folder);
}

Result<void> RemoveUnfinishedWrites(int64_t projectRowID) {
  LockToRemove lock;
  for (const char* sub : {kImageFolder, kUploadFolder}) {
    const fs::path folder = ProjectsFolder() / ProjectFolderKey(projectRowID) / sub;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec == std::errc::no_such_file_or_directory) continue;
    if (ec) return Error(fmt::format("read {}: {}", folder.string(), ec.message()));
    std::vector<fs::path> unfinished;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) break;
      const std::string name = it->path().filename().string();
      if (name.starts_with('.') && name.ends_with(kTemporarySuffix)) unfinished.push_back(it->path());
    }
    if (ec) return Error(fmt::format("read {}: {}", folder.string(), ec.message()));
    for (const auto& path : unfinished) {
      if (::unlink(path.c_str()) != 0 && errno != ENOENT) return Error(ErrnoText("unlink", path, errno));
    }
  }
  return {};
}

Result<std::vector<SetAsideFolder>> ListSetAsideFolders() {
  std::vector<SetAsideFolder> found;
  auto owners = SubFolders(ProjectsFolder());
  if (!owners) return std::move(owners).Err();
  for (const auto& owner : *owners) {
    // Owner folders of names hold no "."; folder keys do.
    if (owner.find('.') != std::string::npos) continue;
    auto inside = SubFolders(ProjectsFolder() / owner);
    if (!inside) return std::move(inside).Err();
    for (const auto& name : *inside) {
      if (!name.starts_with(kSetAsidePrefix)) continue;
      // "<pid>.<n>.<project folder>"; a project folder holds no ".".
      std::string_view rest = std::string_view(name).substr(kSetAsidePrefix.size());
      const auto pidEnd = rest.find('.');
      const auto numberEnd = pidEnd == std::string_view::npos ? pidEnd : rest.find('.', pidEnd + 1);
      if (numberEnd == std::string_view::npos || numberEnd + 1 >= rest.size()) continue;
      const std::string_view project = rest.substr(numberEnd + 1);
      if (project.find('.') != std::string_view::npos) continue;
      found.push_back({owner, std::string(project), owner + "/" + name});
    }
  }
  return found;
}

Result<void> RestoreSetAsideFolder(const SetAsideFolder& folder) {
  LockToRemove lock;
  auto aside = Below(folder.aside);
  if (!aside) return std::move(aside).Err();
  auto original = Below(folder.ownerFolder + "/" + folder.projectFolder);
  if (!original) return std::move(original).Err();
  if (::rename(aside->c_str(), original->c_str()) == 0) return {};
  if (errno != EEXIST && errno != ENOTEMPTY) return Error(ErrnoText("rename", *aside, errno));

  // Written to again after it was set aside: the files come back beside
  // the newer ones, and a name taken by a newer file keeps the newer one.
  std::size_t kept = 0;
  std::error_code ec;
  std::vector<fs::path> files;
  for (fs::recursive_directory_iterator it(*aside, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (it->symlink_status(kind).type() == fs::file_type::regular) files.push_back(it->path());
  }
  if (ec) return Error(fmt::format("read {}: {}", aside->string(), ec.message()));
  for (const auto& file : files) {
    const fs::path target = *original / fs::relative(file, *aside);
    if (auto r = MakeFolders(target.parent_path()); !r) return r;
    // link and unlink, never rename: rename would replace a newer file.
    if (::link(file.c_str(), target.c_str()) != 0) {
      if (errno != EEXIST) return Error(ErrnoText("link", target, errno));
      ++kept;
      continue;
    }
    ::unlink(file.c_str());
  }
  if (kept > 0) {
    return Error(fmt::format("{} files stay in {}: newer files took their names", kept, aside->string()));
  }
  fs::remove_all(*aside, ec);
  if (ec) return Error(fmt::format("remove {}: {}", aside->string(), ec.message()));
  return {};
}

}  // namespace vnx::store::storeuploads
