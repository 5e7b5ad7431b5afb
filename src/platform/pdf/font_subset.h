#pragma once

// The characters that one document shows in one TrueType font, and the
// pieces of a PDF font (Type0 over CIDFontType2, Identity-H) made of them:
// the program of just those glyphs, the map from the document's codes to
// the glyphs of that program, the widths, and the map back to Unicode that
// text extraction reads.
//
// Each character gets a two-byte code of its own on its first use, from 1
// up, so that every code reads back as exactly one character even where a
// font shows several characters with one glyph.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/pdf/truetype.h"

namespace vnx::platform::pdf {

class FontSubset {
 public:
  explicit FontSubset(std::shared_ptr<const TrueTypeFont> font);

  const TrueTypeFont& Font() const { return *font_; }

  // The code that shows the character in this font, given on first use;
  // once all codes are taken, 0, the missing glyph.
  uint16_t Code(char32_t c);

  // Six capital letters for the name of the subset ("ABCDEF+Name"): the
  // same characters give the same tag, other characters another one.
  std::string Tag() const;
  // The font program of the glyphs of the codes given so far.
  std::string Program() const;
  // Two bytes per code from 0: the glyph of Program() that shows it.
  std::string CidToGidMap() const;
  // The ToUnicode CMap of the codes.
  std::string ToUnicode() const;
  // The advances of codes 1, 2, … in thousandths of the font size.
  std::vector<int> Widths() const;

 private:
  std::shared_ptr<const TrueTypeFont> font_;
  std::unordered_map<char32_t, uint16_t> codes_;
  std::vector<char32_t> characters_;  // of code i + 1
  std::vector<uint16_t> glyphs_;      // of code i + 1, in the whole font
};

}  // namespace vnx::platform::pdf
