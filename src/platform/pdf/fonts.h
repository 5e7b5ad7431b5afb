#pragma once

// The font files a document embeds: one TrueType file per face. Liberation
// Sans has the metrics of Arial and covers Latin (with Latin Extended-A),
// Greek and Cyrillic.

#include <memory>
#include <string>

#include "platform/base/result.h"

namespace vnx::platform::pdf {

struct FontFiles {
  std::string regular;
  std::string bold;
  std::string italic;
};

// The faces of Debian's fonts-liberation.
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

// Whether documents can be made with these fonts: each file loads into a
// document. The error names the first file that does not.
base::Result<void> CheckFonts(const FontFiles& fonts = LiberationSans());

}  // namespace vnx::platform::pdf
