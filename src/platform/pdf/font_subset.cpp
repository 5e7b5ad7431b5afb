/*
 * Numbers the characters a document uses and builds the parts of an embedded PDF font from that
 * numbering. Code() is the only method that changes state: it appends to characters_ and glyphs_
 * in step, so index i in both belongs to code i + 1. The other methods derive their results from
 * these lists on each call, so they describe the same font only if no new character gets a code
 * between them.
 */
#include "platform/pdf/font_subset.h"

#include <fmt/format.h>

#include <utility>

namespace vnx::platform::pdf {

namespace {

constexpr std::size_t kMaxCodes = 0xFFFF;
// A CMap lists at most 100 mappings per block.
constexpr std::size_t kMappingsPerBlock = 100;

// The character as UTF-16 in hexadecimal digits, as a ToUnicode CMap writes it.
void AppendUtf16Hex(std::string& out, char32_t c) {
  if (c >= 0x10000) {
    // U+1F600 leaves v = 0xF600: the high ten bits give D83D, the low ten DE00, written as
    // D83DDE00.
    const char32_t v = c - 0x10000;
    fmt::format_to(std::back_inserter(out), "{:04X}{:04X}", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
  } else {
    fmt::format_to(std::back_inserter(out), "{:04X}", static_cast<unsigned>(c));
  }
}

}  // namespace

FontSubset::FontSubset(std::shared_ptr<const TrueTypeFont> font) : font_(std::move(font)) {}

uint16_t FontSubset::Code(char32_t c) {
  if (auto it = codes_.find(c); it != codes_.end()) return it->second;
  // Tested before the lists grow, so the size taken as the code below stays within 1 to 0xFFFF and
  // fits uint16_t.
  if (characters_.size() >= kMaxCodes) return 0;
  characters_.push_back(c);
  glyphs_.push_back(font_->Glyph(c));
  const auto code = static_cast<uint16_t>(characters_.size());
  codes_.emplace(c, code);
  return code;
}

std::string FontSubset::Tag() const {
  // FNV-1a over the font's name and the characters in code order.
  uint64_t hash = 0xcbf29ce484222325ull;
  auto mix = [&hash](uint64_t byte) {
    hash ^= byte;
    hash *= 0x100000001b3ull;
  };
  for (char ch : font_->PostScriptName()) mix(static_cast<unsigned char>(ch));
  for (char32_t c : characters_) {
    for (int shift = 0; shift < 32; shift += 8) mix((c >> shift) & 0xFF);
  }
  std::string tag;
  // Base 26 digits, lowest first: a hash of 27 would give BBAAAA.
  for (int i = 0; i < 6; ++i) {
    tag += static_cast<char>('A' + hash % 26);
    hash /= 26;
  }
  return tag;
}

std::string FontSubset::Program() const {
  // Each glyph once, in the order of first use; CidToGidMap numbers alike.
  std::vector<uint16_t> unique;
  std::unordered_map<uint16_t, bool> seen;
  for (uint16_t g : glyphs_) {
    // Glyph 0 is left out here because CidToGidMap reserves number 0 for it.
    if (g != 0 && seen.emplace(g, true).second) unique.push_back(g);
  }
  return font_->Subset(unique);
}

std::string FontSubset::CidToGidMap() const {
  // Starting with glyph 0 makes the size the next free number. Glyphs 36, 0, 36, 68 map to 1, 0,
  // 1, 2, while Program() lists 36, 68.
  std::unordered_map<uint16_t, uint16_t> renumbered{{0, 0}};
  std::string out;
  out.reserve(2 * (glyphs_.size() + 1));
  out.append(2, '\0');  // code 0 shows glyph 0
  for (uint16_t g : glyphs_) {
    const uint16_t next = static_cast<uint16_t>(renumbered.size());
    const uint16_t glyph = renumbered.try_emplace(g, next).first->second;
    // High byte first, as PDF requires.
    out += static_cast<char>(glyph >> 8);
    out += static_cast<char>(glyph & 0xFF);
  }
  return out;
}

std::string FontSubset::ToUnicode() const {
  std::string out =
      "/CIDInit /ProcSet findresource begin\n"
      "12 dict begin\n"
      "begincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n"
      "/CMapType 2 def\n"
      "1 begincodespacerange\n"
      "<0000> <FFFF>\n"
      "endcodespacerange\n";
  // 250 characters make blocks of 100, 100 and 50.
  for (std::size_t first = 0; first < characters_.size(); first += kMappingsPerBlock) {
    const std::size_t count = std::min(kMappingsPerBlock, characters_.size() - first);
    fmt::format_to(std::back_inserter(out), "{} beginbfchar\n", count);
    for (std::size_t i = first; i < first + count; ++i) {
      fmt::format_to(std::back_inserter(out), "<{:04X}> <", i + 1);
      AppendUtf16Hex(out, characters_[i]);
      out += ">\n";
    }
    out += "endbfchar\n";
  }
  out +=
      "endcmap\n"
      "CMapName currentdict /CMap defineresource pop\n"
      "end\n"
      "end\n";
  return out;
}

std::vector<int> FontSubset::Widths() const {
  std::vector<int> widths;
  widths.reserve(glyphs_.size());
  // Uses the whole font's glyph numbers, not the renumbered ones, since font_ is asked.
  for (uint16_t g : glyphs_) widths.push_back(font_->Advance(g));
  return widths;
}

}  // namespace vnx::platform::pdf
