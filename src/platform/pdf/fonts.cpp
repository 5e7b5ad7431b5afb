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
constexpr const char* kDejaVuFolder = "/usr/share/fonts/truetype/dejavu/";
constexpr const char* kCjkFont = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
// Far above any TrueType font of the scripts printed here (Liberation Sans
// is below 200 KiB, the CJK fallback 5 MiB); a larger file is no font meant
// for these documents.
constexpr std::streamoff kMaxProgram = 32 << 20;

// The font files read so far, by path, as bytes and as fonts. Entries are
// added, never changed or removed, so a program handed out stays valid.
struct programCache {
  std::mutex mu;
  std::map<std::string, std::shared_ptr<const std::string>, std::less<>> programs;
  std::map<std::string, std::shared_ptr<const TrueTypeFont>, std::less<>> fonts;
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

base::Result<std::shared_ptr<const TrueTypeFont>> LoadFont(const std::string& path) {
  programCache& c = cache();
  {
    std::lock_guard lock(c.mu);
    if (auto it = c.fonts.find(path); it != c.fonts.end()) return it->second;
  }
  auto program = FontProgram(path);
  if (!program) return std::move(program).Err();
  // Parsed outside the lock, as the file is read: the first font kept wins.
  auto font = TrueTypeFont::Parse(std::move(*program));
  if (!font) return unavailable(path, "cannot be embedded: " + font.Err().Message());
  std::lock_guard lock(c.mu);
  return c.fonts.try_emplace(path, std::move(*font)).first->second;
}

FontFiles LiberationSans() {
  const std::string liberation = kLiberationFolder;
  const std::string dejaVu = kDejaVuFolder;
  return FontFiles{.regular = liberation + "LiberationSans-Regular.ttf",
                   .bold = liberation + "LiberationSans-Bold.ttf",
                   .italic = liberation + "LiberationSans-Italic.ttf",
                   // Symbols stand upright in italic text: the oblique face is
                   // not in fonts-dejavu-core.
                   .fallbacks = {{.regular = dejaVu + "DejaVuSans.ttf",
                                  .bold = dejaVu + "DejaVuSans-Bold.ttf",
                                  .italic = dejaVu + "DejaVuSans.ttf"},
                                 {.regular = kCjkFont, .bold = kCjkFont, .italic = kCjkFont}}};
}

base::Result<void> CheckFonts(const FontFiles& fonts) {
  auto doc = Document::New(fonts);
  if (!doc) return std::move(doc).Err();
  for (const FaceFiles& family : fonts.fallbacks) {
    for (const std::string* path : {&family.regular, &family.bold, &family.italic}) {
      if (auto font = LoadFont(*path); !font) return std::move(font).Err();
    }
  }
  return base::Success();
}

}  // namespace vnx::platform::pdf
