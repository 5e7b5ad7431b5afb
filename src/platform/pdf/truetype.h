#pragma once

// A TrueType font program as the documents embed it: which glyph shows a
// character, how far each glyph advances, the figures a PDF font
// descriptor names, and subsets of the program that hold only the glyphs a
// document shows.
//
// The program is read once and then only looked at: a TrueTypeFont is
// immutable and may be shared by any number of documents and threads.
// Every offset the file gives is checked against its size, so a damaged
// file is an error or a glyph without outline, never a read out of bounds.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace vnx::platform::pdf {

class TrueTypeFont {
 public:
  // Figures in thousandths of the font size, as PDF wants them.
  struct Metrics {
    int ascent = 0;
    int descent = 0;
    int capHeight = 0;
    int bbox[4] = {0, 0, 0, 0};  // left, bottom, right, top
    double italicAngle = 0;
    bool fixedPitch = false;
  };

  // Reads the tables of a TrueType program with glyf outlines (of a
  // collection, its first font; no CFF outlines); an error says what is
  // missing or broken.
  static base::Result<std::shared_ptr<const TrueTypeFont>> Parse(std::shared_ptr<const std::string> program);

  // The glyph that shows the character, 0 (the missing-glyph box) when the
  // font has none.
  uint16_t Glyph(char32_t c) const;
  // The advance of the glyph in thousandths of the font size, rounded down
  // as libharu rounds the widths of the fonts it writes, so that text laid
  // out with either font measures the same.
  int Advance(uint16_t glyph) const;
  const Metrics& FontMetrics() const { return metrics_; }
  // The PostScript name, reduced to the characters a PDF name may hold
  // without escapes.
  const std::string& PostScriptName() const { return postScriptName_; }
  uint16_t GlyphCount() const { return numGlyphs_; }

  // A program holding glyph 0 and the glyphs given, renumbered: glyphs[i]
  // becomes glyph i + 1. The glyphs that composite ones are built of follow
  // after them, so that every outline is complete. The tables are those a
  // PDF reader needs of an embedded TrueType font for a CID font (no cmap:
  // the document maps its codes to glyphs itself).
  std::string Subset(const std::vector<uint16_t>& glyphs) const;

 private:
  struct Table {
    uint32_t offset = 0;
    uint32_t length = 0;
  };

  TrueTypeFont() = default;
  base::Result<void> read();
  std::string_view table(const Table& t) const;
  // The bytes of the glyph's outline, empty when it has none.
  std::string_view glyphData(uint16_t glyph) const;

  std::shared_ptr<const std::string> program_;
  Table head_, hhea_, maxp_, hmtx_, loca_, glyf_, cmap_, os2_, post_, name_, cvt_, fpgm_, prep_;
  uint16_t unitsPerEm_ = 0;
  uint16_t numGlyphs_ = 0;
  uint16_t numberOfHMetrics_ = 0;
  bool longLoca_ = false;
  // The Unicode subtable of the cmap: format 4 or 12, at this offset of the
  // program (0: none).
  uint16_t cmapFormat_ = 0;
  uint32_t cmapOffset_ = 0;
  uint32_t cmapLength_ = 0;
  Metrics metrics_;
  std::string postScriptName_;
};

}  // namespace vnx::platform::pdf
