// The TrueType reader and subsetter on the fonts the documents embed, and
// on damaged copies of them.

#include "platform/pdf/truetype.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/pdf/font_subset.h"
#include "platform/pdf/fonts.h"

namespace vnx::platform::pdf {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// at() throws beyond the end, so a wrong offset in a subset fails the test, where the reader's own
// helpers would give 0.
uint32_t Read32(std::string_view d, std::size_t at) {
  uint32_t v = 0;
  for (std::size_t k = 0; k < 4; ++k) v = (v << 8) | static_cast<unsigned char>(d.at(at + k));
  return v;
}
uint16_t Read16(std::string_view d, std::size_t at) {
  return static_cast<uint16_t>((static_cast<unsigned char>(d.at(at)) << 8) | static_cast<unsigned char>(d.at(at + 1)));
}

// Sums big-endian words modulo 2^32, the last one filled up with zeros, without calling the
// subsetter's own checksum.
uint32_t Sum(std::string_view d) {
  uint32_t sum = 0;
  for (std::size_t i = 0; i < d.size(); i += 4) {
    uint32_t word = 0;
    for (std::size_t k = 0; k < 4; ++k)
      word = (word << 8) | (i + k < d.size() ? static_cast<unsigned char>(d[i + k]) : 0u);
    sum += word;
  }
  return sum;
}

// The tables of a program by tag, each checked against its checksum.
std::map<std::string, std::string_view> Tables(std::string_view program) {
  // The values are views into program, whose bytes must outlive the use of the map.
  std::map<std::string, std::string_view> tables;
  const uint16_t count = Read16(program, 4);
  for (uint16_t i = 0; i < count; ++i) {
    const std::size_t entry = 12 + std::size_t(i) * 16;
    const std::string tag(program.substr(entry, 4));
    const uint32_t offset = Read32(program, entry + 8);
    const uint32_t length = Read32(program, entry + 12);
    EXPECT_LE(uint64_t(offset) + length, program.size()) << tag;
    EXPECT_EQ(offset % 4, 0u) << tag;
    const std::string_view data = program.substr(offset, length);
    // The entry for head holds the sum taken while its adjustment field was 0, so it does not
    // match the finished table. The sum over the whole file covers head instead.
    if (tag != "head") {
      EXPECT_EQ(Sum(data), Read32(program, entry + 4)) << tag;
    }
    tables[tag] = data;
  }
  return tables;
}

// Records a failure and gives null when the font cannot be loaded, so callers assert the pointer
// before they go on with it.
std::shared_ptr<const TrueTypeFont> Load(const std::string& path) {
  auto font = LoadFont(path);
  EXPECT_TRUE(font.Ok()) << font.Err().Message();
  return font.Ok() ? *font : nullptr;
}

TEST(TrueTypeFont, FindsTheGlyphsOfEachFontsScripts) {
  const FontFiles files = LiberationSans();
  // An assertion rather than an expectation, because both fallbacks are indexed below.
  ASSERT_EQ(files.fallbacks.size(), 2u);
  const auto liberation = Load(files.regular);
  const auto dejaVu = Load(files.fallbacks[0].regular);
  const auto cjk = Load(files.fallbacks[1].regular);
  ASSERT_TRUE(liberation && dejaVu && cjk);

  EXPECT_EQ(liberation->PostScriptName(), "LiberationSans");
  EXPECT_EQ(Load(files.bold)->PostScriptName(), "LiberationSans-Bold");
  for (char32_t c : {U'A', U'é', U'Ω', U'Ж', U'€', U'≤'}) EXPECT_NE(liberation->Glyph(c), 0) << uint32_t(c);
  // The last two lie beyond the Unicode range, and they too have to end as glyph 0.
  for (char32_t c : {U'✓', U'中', U'\uFFFD', U'\U0001F600', char32_t(0x110000), char32_t(0xFFFFFFFF)}) {
    EXPECT_EQ(liberation->Glyph(c), 0) << uint32_t(c);
  }
  // Beyond the plane through the font's format 12 table.
  for (char32_t c : {U'✓', U'☐', U'\uFFFD', U'\U0001F600'}) EXPECT_NE(dejaVu->Glyph(c), 0) << uint32_t(c);
  for (char32_t c : {U'中', U'ロ', U'한'}) EXPECT_NE(cjk->Glyph(c), 0) << uint32_t(c);

  // Advances as libharu rounds them: 1366 of 2048 units for "A".
  EXPECT_EQ(liberation->Advance(liberation->Glyph(U'A')), 1366 * 1000 / 2048);
  // An ideograph fills the whole em, which is 1000 thousandths.
  EXPECT_EQ(cjk->Advance(cjk->Glyph(U'中')), 1000);
  EXPECT_GT(liberation->FontMetrics().ascent, 0);
  EXPECT_LT(liberation->FontMetrics().descent, 0);
  EXPECT_LT(Load(files.italic)->FontMetrics().italicAngle, 0);
}

TEST(TrueTypeFont, SubsetHoldsTheGlyphsAskedForAndWhatTheyAreBuiltOf) {
  const auto font = Load(LiberationSans().regular);
  ASSERT_TRUE(font);
  const std::vector<uint16_t> asked = {font->Glyph(U'Ǻ'), font->Glyph(U'A'), font->Glyph(U'é')};
  const std::string program = font->Subset(asked);
  // The bound shows that the outlines of the other glyphs stayed behind.
  EXPECT_LT(program.size(), 8u * 1024);
  EXPECT_EQ(Sum(program), 0xB1B0AFBAu);  // the whole file, through head's adjustment

  auto tables = Tables(program);
  for (const char* tag : {"head", "hhea", "maxp", "hmtx", "loca", "glyf", "post"}) {
    EXPECT_TRUE(tables.contains(tag)) << tag;
  }
  EXPECT_FALSE(tables.contains("cmap"));
  const uint16_t glyphs = Read16(tables["maxp"], 4);
  // Glyph 0 and the three asked for; components that were not asked for come on top.
  EXPECT_GE(glyphs, 4);
  EXPECT_EQ(Read16(tables["hhea"], 34), glyphs);
  EXPECT_EQ(Read16(tables["head"], 50), 1);  // long offsets
  // Subset writes advance and bearing for each glyph, with no shortened entries at the end.
  EXPECT_EQ(tables["hmtx"].size(), 4u * glyphs);
  ASSERT_EQ(tables["loca"].size(), 4u * (glyphs + 1u));
  // Glyph 2 is the "A" asked for second, with the advance it has in the font.
  EXPECT_EQ(Read16(tables["hmtx"], 2 * 4) * 1000 / 2048, font->Advance(font->Glyph(U'A')));

  // Every outline lies in glyf, and every component of a composite one is
  // a glyph of the subset; "Ǻ" is built of others in this font.
  const std::string_view glyf = tables["glyf"];
  int composites = 0;
  for (uint16_t g = 0; g < glyphs; ++g) {
    const uint32_t start = Read32(tables["loca"], 4 * g);
    const uint32_t end = Read32(tables["loca"], 4 * (g + 1));
    ASSERT_LE(start, end);
    ASSERT_LE(end, glyf.size());
    // Skips glyphs too short for the 10-byte header, empty ones among them, and simple ones, whose
    // contour count is not negative.
    if (end - start < 10 || static_cast<int16_t>(Read16(glyf, start)) >= 0) continue;
    ++composites;
    for (std::size_t pos = start + 10;;) {
      const uint16_t flags = Read16(glyf, pos);
      EXPECT_LT(Read16(glyf, pos + 2), glyphs);
      // Steps to the next record by the same rules as ForEachComponent: flags 0x21 mean word
      // arguments, no scale and more to come, so 4 + 4 = 8 bytes.
      pos += 4 + ((flags & 1) ? 4 : 2) + ((flags & 8) ? 2 : (flags & 0x40) ? 4 : (flags & 0x80) ? 8 : 0);
      if ((flags & 0x20) == 0) break;
    }
  }
  // Without a composite glyph the component checks above would pass without having looked at
  // anything.
  EXPECT_GE(composites, 1);
}

// Damaged or foreign programs are an error or glyphs without outlines,
// never a read beyond the bytes.
TEST(TrueTypeFont, RefusesOrSurvivesDamagedPrograms) {
  auto original = FontProgram(LiberationSans().regular);
  ASSERT_TRUE(original.Ok());
  const std::string& good = **original;
  // Copies the good program and lets change edit the table with this tag; it gets the copy, the
  // position of the directory entry, and the table's offset and length. A tag that is not found
  // leaves the copy as it was.
  auto withTable = [&good](const std::string& tag, auto change) {
    std::string copy = good;
    const uint16_t count = Read16(copy, 4);
    for (uint16_t i = 0; i < count; ++i) {
      const std::size_t entry = 12 + std::size_t(i) * 16;
      if (copy.compare(entry, 4, tag) == 0) change(copy, entry, Read32(copy, entry + 8), Read32(copy, entry + 12));
    }
    return copy;
  };
  auto fill = [](std::string& c, std::size_t, uint32_t offset, uint32_t length) {
    for (uint32_t k = 0; k < length; ++k) c[offset + k] = '\xFF';
  };
  // parses tells whether Parse has to accept the program. It does not look into loca or glyf
  // beyond their sizes, so filling them passes: loca then has equal offsets and no outlines, while
  // glyf turns into composites whose component 0xFFFF no font can have, and which Subset sets to
  // 0.
  struct {
    const char* name;
    std::string program;
    bool parses;
  } cases[] = {
      {"Empty", "", false},
      {"Text", "this is no TrueType font, just text long enough to be read as a table directory", false},
      {"CffOutlines", std::string("OTTO") + std::string(200, '\0'), false},
      {"Collection", std::string("ttcf") + std::string(200, '\0'), false},
      {"CutDirectory", good.substr(0, 40), false},
      {"CutTables", good.substr(0, good.size() / 2), false},
      {"TableBeyondTheEnd",
       withTable("glyf", [](std::string& c, std::size_t entry, uint32_t, uint32_t) { c[entry + 8] = '\x7F'; }), false},
      {"NoGlyphs",
       withTable("maxp",
                 [](std::string& c, std::size_t, uint32_t offset, uint32_t) { c[offset + 4] = c[offset + 5] = 0; }),
       false},
      {"LocaFilled", withTable("loca", fill), true},
      {"GlyfFilled", withTable("glyf", fill), true},
      {"CmapSubtablesFilled",
       withTable("cmap",
                 [](std::string& c, std::size_t, uint32_t offset, uint32_t length) {
                   // The table header and the first record stay, but the subtable's format becomes
                   // 0xFFFF and further records point beyond the table, so no subtable scores.
                   for (uint32_t k = 12; k < length; ++k) c[offset + k] = '\xFF';
                 }),
       false},
      // The segments of the format 4 table, after its header, filled.
      {"CmapSegmentsFilled",
       withTable("cmap",
                 [](std::string& c, std::size_t, uint32_t offset, uint32_t length) {
                   const uint16_t subtables = Read16(c, offset + 2);
                   for (uint16_t i = 0; i < subtables; ++i) {
                     const uint32_t at = offset + Read32(c, offset + 4 + 8 * i + 4);
                     if (Read16(c, at) != 4) continue;
                     // The header with its length is kept, so the subtable is still accepted. Its
                     // segments now all start and end at 0xFFFF, so a format 4 lookup of "A" finds
                     // none that holds it and gives 0.
                     for (uint32_t k = at + 14; k < offset + length; ++k) c[k] = '\xFF';
                   }
                 }),
       true},
      {"HmtxCut",
       withTable("hmtx",
                 [](std::string& c, std::size_t entry, uint32_t, uint32_t) {
                   // Sets the length to 8, room for two entries of 4 bytes, which is less than the
                   // metric count in hhea calls for.
                   c[entry + 12] = c[entry + 13] = c[entry + 14] = 0;
                   c[entry + 15] = 8;
                 }),
       false},
  };
  for (const auto& c : cases) {
    auto font = TrueTypeFont::Parse(std::make_shared<const std::string>(c.program));
    ASSERT_EQ(font.Ok(), c.parses) << c.name << (font.Ok() ? "" : ": " + font.Err().Message());
    if (!font.Ok()) continue;
    std::vector<uint16_t> glyphs;
    for (char32_t ch : {U'A', U'é', U'Ǻ', U'Ω', U'\U0001F600'}) {
      const uint16_t g = (*font)->Glyph(ch);
      EXPECT_LT(g, (*font)->GlyphCount()) << c.name;
      (*font)->Advance(g);
      glyphs.push_back(g);
    }
    // A glyph count has 16 bits, so 0xFFFF is beyond the last glyph of any font and Subset has to
    // put glyph 0 in its place.
    glyphs.push_back(0xFFFF);
    EXPECT_EQ(Sum((*font)->Subset(glyphs)), 0xB1B0AFBAu) << c.name;
  }
}

TEST(FontSubset, GivesEachCharacterACodeAndMapsItBack) {
  const FontFiles files = LiberationSans();
  const auto font = Load(files.fallbacks[0].regular);
  ASSERT_TRUE(font);
  FontSubset subset(font);
  // Codes start at 1 and follow the order of first use; asking again gives the same code.
  EXPECT_EQ(subset.Code(U'✓'), 1);
  EXPECT_EQ(subset.Code(U'\U0001F600'), 2);
  EXPECT_EQ(subset.Code(U'✓'), 1);
  EXPECT_EQ(subset.Code(U'→'), 3);

  const std::string cmap = subset.ToUnicode();
  // Characters beyond U+FFFF are written as surrogate pairs: 0x1F600 - 0x10000 is 0xF600, whose
  // upper ten bits 0x3D make D83D and whose lower ten 0x200 make DE00.
  EXPECT_THAT(cmap, HasSubstr("3 beginbfchar\n<0001> <2713>\n<0002> <D83DDE00>\n<0003> <2192>\nendbfchar\n"));
  EXPECT_THAT(cmap, Not(HasSubstr("cidrange")));
  EXPECT_EQ(subset.Widths(),
            (std::vector<int>{font->Advance(font->Glyph(U'✓')), font->Advance(font->Glyph(U'\U0001F600')),
                              font->Advance(font->Glyph(U'→'))}));
  // Two bytes for each code from 0 on. The length is given because the literal holds zero bytes
  // that would otherwise end it.
  EXPECT_EQ(subset.CidToGidMap(), std::string("\0\0\0\1\0\2\0\3", 8));
  EXPECT_EQ(Read16(Tables(subset.Program())["maxp"], 4), 4);

  const std::string tag = subset.Tag();
  EXPECT_THAT(tag, ::testing::MatchesRegex("[A-Z]{6}"));
  FontSubset same(font);
  for (char32_t c : {U'✓', U'\U0001F600', U'→'}) same.Code(c);
  // The tag depends on the characters used and not on the object, and one more character changes
  // it.
  EXPECT_EQ(same.Tag(), tag);
  same.Code(U'★');
  EXPECT_NE(same.Tag(), tag);
}

// "-" and the soft hyphen share a glyph in Liberation Sans, but not a
// code, so that each reads back as itself.
TEST(FontSubset, CharactersSharingAGlyphKeepCodesOfTheirOwn) {
  const auto font = Load(LiberationSans().regular);
  ASSERT_TRUE(font);
  // The premise of the test: without a shared glyph the checks below would mean nothing.
  ASSERT_EQ(font->Glyph(U'-'), font->Glyph(U'\u00AD'));
  FontSubset subset(font);
  EXPECT_EQ(subset.Code(U'-'), 1);
  EXPECT_EQ(subset.Code(U'\u00AD'), 2);
  EXPECT_EQ(subset.Code(U'Ω'), 3);
  EXPECT_THAT(subset.ToUnicode(), HasSubstr("<0001> <002D>\n<0002> <00AD>\n<0003> <03A9>\n"));
  // Codes 0 to 3 show glyphs 0, 1, 1 and 2 of the subset, which has three.
  EXPECT_EQ(subset.CidToGidMap(), std::string("\0\0\0\1\0\1\0\2", 8));
  EXPECT_EQ(Read16(Tables(subset.Program())["maxp"], 4), 3);
}

TEST(FontSubset, ManyCharactersEachGetTheirOwnBlockedMapping) {
  const auto font = Load(LiberationSans().fallbacks[1].regular);
  ASSERT_TRUE(font);
  FontSubset subset(font);
  for (char32_t c = 0x4E00; c < 0x4E00 + 250; ++c) subset.Code(c);
  const std::string cmap = subset.ToUnicode();
  // A CMap block holds at most 100 mappings.
  EXPECT_THAT(cmap, HasSubstr("100 beginbfchar\n<0001> <4E00>\n"));
  // The 250 codes split into blocks of 100, 100 and 50. The third begins with code 201, or 0x00C9,
  // for U+4E00 + 200 = U+4EC8, and the last code is 250, or 0x00FA.
  EXPECT_THAT(cmap, HasSubstr("50 beginbfchar\n<00C9> <4EC8>\n"));
  EXPECT_THAT(cmap, HasSubstr("<00FA> <4EF9>\nendbfchar\nendcmap"));
  EXPECT_LT(subset.Program().size(), 100u * 1024);
}

}  // namespace
}  // namespace vnx::platform::pdf
