/*
 * Reads a TrueType program, answers character, width and outline lookups from its bytes, and
 * writes smaller programs with chosen glyphs. Parse hands the bytes to read(), which bounds the
 * tables, rejects counts that do not fit them and picks one Unicode subtable of the cmap. Glyph,
 * Advance and glyphData count on those checks having passed. Subset gives glyphs and their
 * components new numbers, rewrites the tables that depend on the numbering, and then writes the
 * directory, the data and last the checksum of the whole.
 */
#include "platform/pdf/truetype.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <utility>

namespace vnx::platform::pdf {

namespace {

// Big-endian reads that give 0 beyond the end, for tables whose size was
// checked before or where a short table simply means "nothing there".
uint16_t U16(std::string_view d, std::size_t at) {
  if (at > d.size() || d.size() - at < 2) return 0;
  // Without the casts a char of 0x80 or more may be negative and would fill the upper bits: 00 E9
  // would read as FFE9.
  return static_cast<uint16_t>((static_cast<unsigned char>(d[at]) << 8) | static_cast<unsigned char>(d[at + 1]));
}
int16_t S16(std::string_view d, std::size_t at) { return static_cast<int16_t>(U16(d, at)); }
uint32_t U32(std::string_view d, std::size_t at) { return (static_cast<uint32_t>(U16(d, at)) << 16) | U16(d, at + 2); }

void Put16(std::string& out, uint16_t v) {
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v & 0xFF);
}
void Put32(std::string& out, uint32_t v) {
  Put16(out, static_cast<uint16_t>(v >> 16));
  Put16(out, static_cast<uint16_t>(v & 0xFFFF));
}
void Set16(std::string& out, std::size_t at, uint16_t v) {
  if (at + 2 > out.size()) return;
  out[at] = static_cast<char>(v >> 8);
  out[at + 1] = static_cast<char>(v & 0xFF);
}
void Set32(std::string& out, std::size_t at, uint32_t v) {
  Set16(out, at, static_cast<uint16_t>(v >> 16));
  Set16(out, at + 2, static_cast<uint16_t>(v & 0xFFFF));
}

// Adds up big-endian 32-bit words modulo 2^32. A last word cut short counts as if filled with
// zeros, so a lone 01 adds 0x01000000, and the sum is the same with or without the padding Subset
// puts after a table.
uint32_t Checksum(std::string_view data) {
  uint32_t sum = 0;
  for (std::size_t i = 0; i < data.size(); i += 4) {
    uint32_t word = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      word = (word << 8) | (i + k < data.size() ? static_cast<unsigned char>(data[i + k]) : 0u);
    }
    sum += word;
  }
  return sum;
}

// Bits of the flags word that opens a component record. All but kMoreComponents decide its length:
// 4 bytes of flags and index, 2 or 4 of arguments, 0 to 8 of scale, so words with a two-by-two
// matrix take 4 + 4 + 8 = 16.
constexpr uint16_t kArgsAreWords = 0x0001;
constexpr uint16_t kHaveScale = 0x0008;
constexpr uint16_t kMoreComponents = 0x0020;
constexpr uint16_t kHaveXAndYScale = 0x0040;
constexpr uint16_t kHaveTwoByTwo = 0x0080;

// Calls f with the position of each component's glyph index in the outline
// of a composite glyph (none for a simple one).
template <class F>
void ForEachComponent(std::string_view glyph, F f) {
  if (glyph.size() < 10 || S16(glyph, 0) >= 0) return;
  std::size_t pos = 10;
  for (;;) {
    // Keeps flags and index inside the outline, so f may read or overwrite two bytes at the
    // position it gets. A round moves on by at least 6 bytes, so damaged data with kMoreComponents
    // set throughout still ends here.
    if (pos + 4 > glyph.size()) return;
    const uint16_t flags = U16(glyph, pos);
    f(pos + 2);
    pos += 4;
    pos += (flags & kArgsAreWords) != 0 ? 4 : 2;
    if ((flags & kHaveScale) != 0) {
      pos += 2;
    } else if ((flags & kHaveXAndYScale) != 0) {
      pos += 4;
    } else if ((flags & kHaveTwoByTwo) != 0) {
      pos += 8;
    }
    if ((flags & kMoreComponents) == 0) return;
  }
}

// A character a PDF name holds as it is, without "#" escapes.
bool IsPlainNameCharacter(char c) {
  return c > 0x20 && c < 0x7F && std::string_view("[](){}<>/%#").find(c) == std::string_view::npos;
}

constexpr std::size_t kMaxNameLength = 63;

}  // namespace

base::Result<std::shared_ptr<const TrueTypeFont>> TrueTypeFont::Parse(std::shared_ptr<const std::string> program) {
  // The private constructor rules out std::make_shared. The program must not be null, as read()
  // dereferences it.
  std::shared_ptr<TrueTypeFont> font(new TrueTypeFont());
  font->program_ = std::move(program);
  if (auto read = font->read(); !read) return std::move(read).Err();
  return std::shared_ptr<const TrueTypeFont>(std::move(font));
}

// The view points into program_ and is valid as long as that lives. substr throws for an offset
// beyond the end, so read() has to check the range first; a table the font lacks stays at offset
// 0, length 0 and comes out empty.
std::string_view TrueTypeFont::table(const Table& t) const {
  return std::string_view(*program_).substr(t.offset, t.length);
}

base::Result<void> TrueTypeFont::read() {
  const std::string_view file(*program_);
  if (file.size() < 12) return base::Error("it is too short for a font");
  // Of a collection, the first font; its tables lie anywhere in the file.
  std::size_t directory = 0;
  uint32_t version = U32(file, 0);
  if (version == 0x74746366) {  // "ttcf"
    if (U32(file, 8) == 0) return base::Error("it is a font collection without fonts");
    directory = U32(file, 12);
    if (directory > file.size() - 12) return base::Error("its first font lies beyond its end");
    version = U32(file, directory);
  }
  if (version == 0x4F54544F) return base::Error("its glyphs are CFF outlines, not TrueType ones");   // "OTTO"
  if (version != 0x00010000 && version != 0x74727565) return base::Error("it is no TrueType font");  // "true"

  const uint16_t numTables = U16(file, directory + 4);
  if (directory + 12 + std::size_t(numTables) * 16 > file.size()) return base::Error("its table directory is cut off");
  for (uint16_t i = 0; i < numTables; ++i) {
    const std::size_t entry = directory + 12 + std::size_t(i) * 16;
    const std::string_view tag = file.substr(entry, 4);
    Table t{U32(file, entry + 8), U32(file, entry + 12)};
    // Summed in 64 bits, because offset 0xFFFFFFF0 and length 0x20 would wrap to 0x10 in 32 and
    // pass. Tables with tags not listed below are checked too.
    if (uint64_t(t.offset) + t.length > file.size()) return base::Errorf("its table {} lies beyond its end", tag);
    static const std::pair<std::string_view, Table TrueTypeFont::*> kTables[] = {
        {"head", &TrueTypeFont::head_}, {"hhea", &TrueTypeFont::hhea_}, {"maxp", &TrueTypeFont::maxp_},
        {"hmtx", &TrueTypeFont::hmtx_}, {"loca", &TrueTypeFont::loca_}, {"glyf", &TrueTypeFont::glyf_},
        {"cmap", &TrueTypeFont::cmap_}, {"OS/2", &TrueTypeFont::os2_},  {"post", &TrueTypeFont::post_},
        {"name", &TrueTypeFont::name_}, {"cvt ", &TrueTypeFont::cvt_},  {"fpgm", &TrueTypeFont::fpgm_},
        {"prep", &TrueTypeFont::prep_}};
    for (const auto& [name, member] : kTables) {
      if (tag == name) this->*member = t;
    }
  }
  // The fixed reads below and the copies in Subset need these sizes; hhea, for one, has its metric
  // count in bytes 34 and 35.
  if (head_.length < 54 || hhea_.length < 36 || maxp_.length < 6) {
    return base::Error("its head, hhea or maxp table is missing or too short");
  }
  if (glyf_.length == 0 || loca_.length == 0 || hmtx_.length == 0 || cmap_.length == 0) {
    return base::Error("its glyf, loca, hmtx or cmap table is missing");
  }

  const std::string_view head = table(head_);
  unitsPerEm_ = U16(head, 18);
  if (unitsPerEm_ < 16 || unitsPerEm_ > 16384) return base::Error("its units per em are out of range");
  longLoca_ = S16(head, 50) == 1;
  numGlyphs_ = U16(table(maxp_), 4);
  if (numGlyphs_ == 0) return base::Error("it has no glyphs");
  numberOfHMetrics_ = U16(table(hhea_), 34);
  // Advance uses numberOfHMetrics_ - 1 as an index, so 0 must not pass, and that many 4-byte
  // entries must lie in hmtx.
  if (numberOfHMetrics_ == 0 || numberOfHMetrics_ > numGlyphs_ || std::size_t(numberOfHMetrics_) * 4 > hmtx_.length) {
    return base::Error("its horizontal metrics do not fit its glyphs");
  }
  // One entry more than there are glyphs, because a glyph ends where the next starts: 100 glyphs
  // with short offsets need 202 bytes.
  if ((std::size_t(numGlyphs_) + 1) * (longLoca_ ? 4 : 2) > loca_.length) {
    return base::Error("its loca table is shorter than its glyphs need");
  }

  // The Unicode subtable: the full repertoire (format 12) before the Basic
  // Multilingual Plane (format 4), Windows before Unicode platform ids.
  const std::string_view cmap = table(cmap_);
  // Scores run from 4 (Windows, format 12) down to 1 (Unicode platform, format 4). 0 means
  // unusable, and of equals the first stays.
  int best = 0;
  const uint16_t subtables = U16(cmap, 2);
  for (uint16_t i = 0; i < subtables; ++i) {
    const std::size_t record = 4 + std::size_t(i) * 8;
    if (record + 8 > cmap.size()) break;
    const uint16_t platform = U16(cmap, record);
    const uint16_t encoding = U16(cmap, record + 2);
    const uint32_t offset = U32(cmap, record + 4);
    if (offset >= cmap.size()) continue;
    const uint16_t format = U16(cmap, offset);
    uint32_t length = 0;
    int score = 0;
    if (format == 12) {
      length = U32(cmap, offset + 4);
      score = platform == 3 && encoding == 10 ? 4 : platform == 0 ? 3 : 0;
    } else if (format == 4) {
      length = U16(cmap, offset + 2);
      score = platform == 3 && encoding == 1 ? 2 : platform == 0 ? 1 : 0;
    }
    // A length of at least 16 within the table also makes cmapLength_ at least 16, which Glyph
    // needs to subtract 16 from the size without wrapping.
    if (score <= best || length < 16 || uint64_t(offset) + length > cmap.size()) continue;
    best = score;
    cmapFormat_ = format;
    cmapOffset_ = cmap_.offset + offset;
    // Large fonts overflow the 16-bit length of format 4, so the lookups
    // may read up to the end of the table.
    cmapLength_ = static_cast<uint32_t>(cmap.size() - offset);
  }
  if (best == 0) return base::Error("it has no Unicode cmap of format 4 or 12");

  const double scale = 1000.0 / unitsPerEm_;
  auto scaled = [scale](int v) { return static_cast<int>(v * scale); };
  const std::string_view hhea = table(hhea_);
  metrics_.ascent = scaled(S16(hhea, 4));
  metrics_.descent = scaled(S16(hhea, 6));
  metrics_.bbox[0] = scaled(S16(head, 36));
  metrics_.bbox[1] = scaled(S16(head, 38));
  metrics_.bbox[2] = scaled(S16(head, 40));
  metrics_.bbox[3] = scaled(S16(head, 42));
  const std::string_view os2 = table(os2_);
  // The cap height is read from OS/2 version 2 on. Otherwise 70% of the ascent stands in, 633 for
  // an ascent of 905; a missing table reads as version 0 and ends up there too.
  metrics_.capHeight = U16(os2, 0) >= 2 && os2.size() >= 90 ? scaled(S16(os2, 88)) : metrics_.ascent * 7 / 10;
  const std::string_view post = table(post_);
  if (post.size() >= 16) {
    // A signed 16.16 fixed-point number: 0xFFF40000 is -786432 and gives -12 degrees.
    metrics_.italicAngle = static_cast<int32_t>(U32(post, 4)) / 65536.0;
    metrics_.fixedPitch = U32(post, 12) != 0;
  }

  // The PostScript name (name 6), from a Windows or a Macintosh record.
  const std::string_view names = table(name_);
  const uint16_t count = U16(names, 2);
  const std::size_t storage = U16(names, 4);
  for (uint16_t i = 0; i < count && postScriptName_.empty(); ++i) {
    const std::size_t record = 6 + std::size_t(i) * 12;
    if (record + 12 > names.size()) break;
    const uint16_t platform = U16(names, record);
    if (U16(names, record + 6) != 6 || (platform != 1 && platform != 3)) continue;
    const std::string_view bytes =
        names.substr(std::min(names.size(), storage + U16(names, record + 10)), U16(names, record + 8));
    const std::size_t step = platform == 3 ? 2 : 1;
    // Windows names are UTF-16, so k walks the low bytes and characters with a high byte other
    // than 0 are left out: 00 41 00 72 gives "Ar".
    for (std::size_t k = step - 1; k < bytes.size() && postScriptName_.size() < kMaxNameLength; k += step) {
      if (step == 2 && bytes[k - 1] != 0) continue;
      if (IsPlainNameCharacter(bytes[k])) postScriptName_ += bytes[k];
    }
  }
  if (postScriptName_.empty()) postScriptName_ = "Font";
  return base::Success();
}

uint16_t TrueTypeFont::Glyph(char32_t c) const {
  const std::string_view sub = std::string_view(*program_).substr(cmapOffset_, cmapLength_);
  uint32_t glyph = 0;
  if (cmapFormat_ == 12) {
    uint32_t lo = 0;
    uint32_t hi = std::min<uint32_t>(U32(sub, 12), static_cast<uint32_t>((sub.size() - 16) / 12));
    while (lo < hi) {
      const uint32_t mid = lo + (hi - lo) / 2;
      const std::size_t group = 16 + std::size_t(mid) * 12;
      if (c > U32(sub, group + 4)) {
        lo = mid + 1;
      } else if (c < U32(sub, group)) {
        hi = mid;
      } else {
        // Glyphs run on with the characters of a group: if U+4E00 starts it with glyph 100, U+4E05
        // gets 105.
        glyph = U32(sub, group + 8) + (c - U32(sub, group));
        break;
      }
    }
  } else if (cmapFormat_ == 4 && c <= 0xFFFF) {
    // Four arrays of segX2 bytes each follow, with 2 bytes between ends and starts. For 4 segments
    // segX2 is 8, and they lie at 14, 24, 32 and 40.
    const std::size_t segX2 = U16(sub, 6);
    const std::size_t segments = std::min(segX2 / 2, (sub.size() - 16) / 8);
    const std::size_t ends = 14;
    const std::size_t starts = 16 + segX2;
    const std::size_t deltas = 16 + 2 * segX2;
    const std::size_t ranges = 16 + 3 * segX2;
    std::size_t lo = 0;
    std::size_t hi = segments;
    while (lo < hi) {  // the first segment whose end is not below c
      const std::size_t mid = lo + (hi - lo) / 2;
      if (U16(sub, ends + 2 * mid) < c) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    if (lo < segments && U16(sub, starts + 2 * lo) <= c) {
      const uint16_t start = U16(sub, starts + 2 * lo);
      const uint16_t delta = U16(sub, deltas + 2 * lo);
      const uint16_t rangeOffset = U16(sub, ranges + 2 * lo);
      if (rangeOffset == 0) {
        // The delta counts modulo 65536 and so can step down: 0x41 + 0xFFE3 is 0x10024, of which
        // 0x24 remains.
        glyph = (c + delta) & 0xFFFF;
      } else {
        // The range offset counts from its own place in the ranges array. A 0 found there means no
        // glyph and must not get the delta added; a place beyond the end reads as 0 too.
        const uint16_t g = U16(sub, ranges + 2 * lo + rangeOffset + 2 * (c - start));
        glyph = g == 0 ? 0 : (g + delta) & 0xFFFF;
      }
    }
  }
  return glyph < numGlyphs_ ? static_cast<uint16_t>(glyph) : 0;
}

int TrueTypeFont::Advance(uint16_t glyph) const {
  // Glyphs from numberOfHMetrics_ on have no advance of their own and share that of the last
  // entry.
  const std::size_t metric = std::min<std::size_t>(glyph, numberOfHMetrics_ - 1u);
  return static_cast<int>(static_cast<unsigned>(U16(table(hmtx_), metric * 4)) * 1000u / unitsPerEm_);
}

std::string_view TrueTypeFont::glyphData(uint16_t glyph) const {
  if (glyph >= numGlyphs_) return {};
  const std::string_view loca = table(loca_);
  const uint32_t start = longLoca_ ? U32(loca, 4 * std::size_t(glyph)) : 2u * U16(loca, 2 * std::size_t(glyph));
  const uint32_t end =
      longLoca_ ? U32(loca, 4 * (std::size_t(glyph) + 1)) : 2u * U16(loca, 2 * (std::size_t(glyph) + 1));
  // Equal offsets mark a glyph without outline, such as a space; reversed ones or an end beyond
  // glyf are treated alike.
  if (start >= end || end > glyf_.length) return {};
  return table(glyf_).substr(start, end - start);
}

std::string TrueTypeFont::Subset(const std::vector<uint16_t>& glyphs) const {
  // The new numbers: 0 for the missing-glyph box, then the glyphs in the
  // order given, then the components that these are built of.
  std::vector<uint16_t> order;
  order.reserve(glyphs.size() + 1);
  order.push_back(0);
  std::unordered_map<uint16_t, uint16_t> renumbered{{0, 0}};
  constexpr std::size_t kMaxGlyphs = 0xFFFF;
  // The place in order is the new number. A glyph given twice gets two places but keeps its first
  // number for components: {5, 5} makes 0, 5, 5 and maps 5 to 1. Glyphs over the limit are
  // dropped, so the count fits 16 bits.
  auto add = [&](uint16_t glyph) {
    if (order.size() >= kMaxGlyphs) return;
    renumbered.try_emplace(glyph, static_cast<uint16_t>(order.size()));
    order.push_back(glyph);
  };
  // An unknown glyph takes a place as glyph 0, since skipping it would shift the numbers after it.
  for (uint16_t g : glyphs) add(g < numGlyphs_ ? g : 0);
  // order grows while the loop runs, so components of components are found too. Those with a
  // number already are not added again, which ends the loop even for glyphs that refer to each
  // other.
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::string_view data = glyphData(order[i]);
    ForEachComponent(data, [&](std::size_t at) {
      const uint16_t component = U16(data, at);
      if (component < numGlyphs_ && !renumbered.contains(component)) add(component);
    });
  }
  const auto n = static_cast<uint16_t>(order.size());

  std::string glyf;
  std::string loca;
  std::string hmtx;
  const std::string_view metrics = table(hmtx_);
  for (uint16_t old : order) {
    Put32(loca, static_cast<uint32_t>(glyf.size()));
    const std::size_t at = glyf.size();
    const std::string_view data = glyphData(old);
    glyf.append(data);
    // Positions in the old outline hold for its copy, which starts at at. A component without a
    // new number becomes glyph 0.
    ForEachComponent(data, [&](std::size_t pos) {
      const auto it = renumbered.find(U16(data, pos));
      Set16(glyf, at + pos, it != renumbered.end() ? it->second : 0);
    });
    while (glyf.size() % 4 != 0) glyf += '\0';
    const std::size_t metric = std::min<std::size_t>(old, numberOfHMetrics_ - 1u);
    Put16(hmtx, U16(metrics, metric * 4));
    // Each glyph gets a full entry here, so hhea can name n of them. In the old table glyphs past
    // the full entries have just a side bearing: after 100 entries, that of glyph 103 lies at 400
    // + 2 * 3 = 406.
    Put16(hmtx, old < numberOfHMetrics_
                    ? U16(metrics, std::size_t(old) * 4 + 2)
                    : U16(metrics, std::size_t(numberOfHMetrics_) * 4 + 2 * (std::size_t(old) - numberOfHMetrics_)));
  }
  Put32(loca, static_cast<uint32_t>(glyf.size()));

  std::string head(table(head_).substr(0, 54));
  Set32(head, 8, 0);   // checkSumAdjustment, set below
  Set16(head, 50, 1);  // long loca offsets
  std::string hhea(table(hhea_).substr(0, 36));
  Set16(hhea, 34, n);
  std::string maxp(table(maxp_));
  Set16(maxp, 4, n);
  // Format 3: no glyph names, which the renumbered glyphs would not match.
  std::string post(32, '\0');
  post.replace(0, std::min<std::size_t>(32, post_.length), table(post_).substr(0, 32));
  Set32(post, 0, 0x00030000);

  std::vector<std::pair<std::string_view, std::string>> tables = {
      {"OS/2", std::string(table(os2_))}, {"cvt ", std::string(table(cvt_))}, {"fpgm", std::string(table(fpgm_))},
      {"glyf", std::move(glyf)},          {"head", std::move(head)},          {"hhea", std::move(hhea)},
      {"hmtx", std::move(hmtx)},          {"loca", std::move(loca)},          {"maxp", std::move(maxp)},
      {"post", std::move(post)},          {"prep", std::string(table(prep_))}};
  std::erase_if(tables, [](const auto& t) { return t.second.empty(); });
  // The directory is sorted by tag, as readers look tables up by bisection.
  std::sort(tables.begin(), tables.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  const auto count = static_cast<uint16_t>(tables.size());
  // Ends as the largest power of two up to count: 11 tables give power 8 and log2 3, and so the
  // fields 128, 3 and 48.
  uint16_t power = 1;
  uint16_t log2 = 0;
  while (power * 2 <= count) power *= 2, ++log2;
  std::string out;
  Put32(out, 0x00010000);
  Put16(out, count);
  Put16(out, static_cast<uint16_t>(power * 16));
  Put16(out, log2);
  Put16(out, static_cast<uint16_t>(count * 16 - power * 16));
  // Offsets are fixed before the data is written, so the rounding below has to match the padding
  // of the second loop. A table of 5 bytes is listed as 5 and takes up 8.
  std::size_t offset = 12 + std::size_t(count) * 16;
  std::size_t headAt = 0;
  for (const auto& [tag, data] : tables) {
    out.append(tag);
    Put32(out, Checksum(data));
    Put32(out, static_cast<uint32_t>(offset));
    Put32(out, static_cast<uint32_t>(data.size()));
    if (tag == "head") headAt = offset;
    offset += (data.size() + 3) / 4 * 4;
  }
  for (const auto& [tag, data] : tables) {
    out += data;
    while (out.size() % 4 != 0) out += '\0';
  }
  // The field was 0 while the file was summed, so storing the difference brings the sum of the
  // finished file to 0xB1B0AFBA. This has to be the last change; the directory keeps the checksum
  // head had with the field at 0.
  Set32(out, headAt + 8, 0xB1B0AFBAu - Checksum(out));
  return out;
}

}  // namespace vnx::platform::pdf
