#include "platform/pdf/fonts.h"

#include "platform/pdf/document.h"

namespace vnx::platform::pdf {

namespace {
constexpr const char* kLiberationFolder = "/usr/share/fonts/truetype/liberation/";
}  // namespace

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
