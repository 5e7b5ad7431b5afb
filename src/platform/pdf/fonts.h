#pragma once

// The font files a document embeds: one TrueType file per face, and
// families to fall back on for the characters that those faces lack.
// Liberation Sans has the metrics of Arial and covers Latin (with Latin
// Extended-A), Greek and Cyrillic; DejaVu Sans adds symbols, arrows,
// dingbats such as check marks, box drawing, the other European scripts
// and some emoji as plain glyphs; WenQuanYi Micro Hei adds Chinese,
// Japanese and Korean.

#include <memory>
#include <string>
#include <vector>

#include "platform/base/result.h"
#include "platform/pdf/truetype.h"

namespace vnx::platform::pdf {

// One file per face; a family with a single face names it three times.
struct FaceFiles {
  std::string regular;
  std::string bold;
  std::string italic;
};

struct FontFiles {
  std::string regular;
  std::string bold;
  std::string italic;
  // Asked in order for a character that the faces above lack; a fallback
  // file is read only when a document needs it.
  std::vector<FaceFiles> fallbacks;
};

// The faces of Debian's fonts-liberation, falling back on fonts-dejavu-core
// and fonts-wqy-microhei.
FontFiles LiberationSans();

// The detail of the error of a font file that cannot be opened or is no
// TrueType font libharu can embed.
struct FontUnavailable : base::ErrorDetail {
  std::string path;
};

// The contents of a font file, read once per process and shared by every
// document after: a font file that later changes or goes keeps serving as
// it was first read. A file that cannot be read is an error with the
// detail FontUnavailable, and is tried again at the next call.
base::Result<std::shared_ptr<const std::string>> FontProgram(const std::string& path);

// The font file read as a TrueType font, once per process like its
// contents; an error with the detail FontUnavailable when it cannot be.
base::Result<std::shared_ptr<const TrueTypeFont>> LoadFont(const std::string& path);

// Whether documents can be made with these fonts: each face loads into a
// document and each fallback file reads as a TrueType font. The error
// names the first file that does not.
base::Result<void> CheckFonts(const FontFiles& fonts = LiberationSans());

}  // namespace vnx::platform::pdf
