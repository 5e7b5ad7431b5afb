#include "platform/pdf/fonts.h"

#include <fstream>
#include <map>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "platform/pdf/document.h"

namespace vnx::platform::pdf {

namespace {

constexpr const char* kLiberationFolder = "/usr/share/fonts/truetype/liberation/";
// Far above any TrueType font of the scripts printed here (Liberation Sans
// is below 200 KiB); a larger file is no font meant for these documents.
constexpr std::streamoff kMaxProgram = 32 << 20;

// The font files read so far, by path. Entries are added, never changed
// or removed, so a program handed out stays valid.
struct programCache {
  std::mutex mu;
  std::map<std::string, std::shared_ptr<const std::string>, std::less<>> programs;
};

programCache& cache() {
  static programCache c;
  return c;
}

base::Error unavailable(const std::string& path, std::string_view why) {
  auto detail = std::make_shared<FontUnavailable>();
  detail->path = path;
  return base::Error(fmt::format("the font file {} {}", path, why), std::move(detail));
}

}  // namespace

base::Result<std::shared_ptr<const std::string>> FontProgram(const std::string& path) {
  programCache& c = cache();
  {
    std::lock_guard lock(c.mu);
    if (auto it = c.programs.find(path); it != c.programs.end()) return it->second;
  }
  // Read outside the lock: two first readers of one file both read it, and
  // the first to finish is kept.
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return unavailable(path, "cannot be opened");
  const std::streamoff size = file.tellg();
  if (size <= 0 || size > kMaxProgram) return unavailable(path, "is no font file");
  std::string bytes(static_cast<std::size_t>(size), '\0');
  file.seekg(0);
  if (!file.read(bytes.data(), size)) return unavailable(path, "cannot be read");
  auto program = std::make_shared<const std::string>(std::move(bytes));
  std::lock_guard lock(c.mu);
  return c.programs.try_emplace(path, std::move(program)).first->second;
}

FontFiles LiberationSans() {
  const std::string folder = kLiberationFolder;
  return FontFiles{.regular = folder + "LiberationSans-Regular.ttf",
                   .bold = folder + "LiberationSans-Bold.ttf",
                   .italic = folder + "LiberationSans-Italic.ttf"};
}

base::Result<void> CheckFonts(const FontFiles& fonts) {
  auto doc = Document::New(fonts);
  if (!doc) return std::move(doc).Err();
  return base::Success();
}

}  // namespace vnx::platform::pdf
