// Documents written by the layer and read back with Poppler's pdftotext and
// pdffonts, as a reader of the PDF would see them.

#include "platform/pdf/document.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/text.h"
#include "platform/pdf/encoding.h"
#include "platform/pdf/poppler_testing.h"

namespace vnx::platform::pdf {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr double kMargin = 25;
constexpr double kPointsPerMm = 72.0 / 25.4;

class DocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::PopplerAvailable()) GTEST_SKIP() << "skipped on this machine: pdftotext or pdffonts missing";
    auto d = Document::New();
    ASSERT_TRUE(d.Ok()) << d.Err().Message();
    doc_.emplace(std::move(*d));
    doc_->SetMargins(kMargin, 10, kMargin);
    doc_->SetAutoPageBreak(true, 20);
    doc_->SetCellMargin(1);
    doc_->AddPage();
    doc_->SetFont(Style::kRegular, 12);
  }

  std::string Finish() {
    auto bytes = doc_->Finish();
    EXPECT_TRUE(bytes.Ok()) << bytes.Err().Message();
    return bytes.Ok() ? *bytes : std::string();
  }

  // The lines of the text on all pages.
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (auto& line : base::Split(text, "\n")) {
      std::string kept;
      for (char c : line) {
        if (c != '\f') kept += c;
      }
      if (!kept.empty()) lines.push_back(kept);
    }
    return lines;
  }

  // The room of a line that starts at the left margin.
  double LineRoom() const { return doc_->PageWidth() - 2 * kMargin - 2 * 1; }

  std::optional<Document> doc_;
};

TEST_F(DocumentTest, WrapsAtTheLastBlankThatFits) {
  std::string text;
  for (int i = 0; i < 60; ++i) text += (i % 3 == 0 ? "alpha" : i % 3 == 1 ? "be" : "gammadelta") + std::string(" ");
  text.pop_back();
  doc_->Write(6, text);
  const auto lines = Lines(testing::PdfToText(Finish()));
  ASSERT_GT(lines.size(), 2u);
  EXPECT_EQ(base::Join(lines, " "), text);
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    const std::string next = lines[i + 1].substr(0, lines[i + 1].find(' '));
    EXPECT_LE(doc_->TextWidth(lines[i]), LineRoom()) << lines[i];
    EXPECT_GT(doc_->TextWidth(lines[i] + " " + next), LineRoom()) << lines[i] << " | " << next;
  }
}

TEST_F(DocumentTest, CutsAWordLongerThanALine) {
  const std::string word(400, 'x');
  doc_->Write(6, word);
  const auto lines = Lines(testing::PdfToText(Finish()));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(base::Join(lines, ""), word);
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    EXPECT_LE(doc_->TextWidth(lines[i]), LineRoom());
    EXPECT_GT(doc_->TextWidth(lines[i] + "x"), LineRoom());
  }
}

TEST_F(DocumentTest, TextWrittenBehindEarlierTextOnALineMovesWholeOrStays) {
  // Flowing text continues where the last text ended; a word that does not
  // fit behind it goes to the next line whole.
  // As long as fits on a line of its own, and no longer.
  const std::string word(std::size_t(LineRoom() / doc_->TextWidth("y")), 'y');
  doc_->Write(6, "Result: ");
  doc_->Write(6, "Pass\n");
  doc_->Write(6, "1. ");
  doc_->Write(6, word + "\n");
  doc_->Write(6, "end");
  EXPECT_THAT(Lines(testing::PdfToText(Finish())), ElementsAre("Result: Pass", "1.", word, "end"));
}

TEST_F(DocumentTest, LineBreaksEndLinesAndCarriageReturnsAreDropped) {
  doc_->Write(6, "one\r\ntwo\n\nthree\tfour\x01\n");
  EXPECT_DOUBLE_EQ(doc_->X(), kMargin);
  EXPECT_DOUBLE_EQ(doc_->Y(), 10 + 4 * 6);
  EXPECT_THAT(Lines(testing::PdfToText(Finish())), ElementsAre("one", "two", "three four"));
}

TEST_F(DocumentTest, BreaksThePageBeforeALinePassesTheLevelAndDrawsEveryFooter) {
  std::vector<int> footers;
  doc_->SetFooter([&](Document& d, int page) {
    footers.push_back(page);
    d.SetXY(d.LeftMargin(), d.PageHeight() - 15);
    d.SetFont(Style::kItalic, 8);
    d.Cell(0, 10, "Footer " + std::to_string(page));
  });
  // Lines of 10 from the top margin at 10: the 26th ends at 270, the 27th
  // would end at 280, below the level of 297 - 20.
  for (int i = 1; i <= 30; ++i) doc_->Write(10, "Line " + std::to_string(i) + "\n");
  EXPECT_EQ(doc_->PageNo(), 2);
  EXPECT_DOUBLE_EQ(doc_->Y(), 10 + 4 * 10);
  EXPECT_DOUBLE_EQ(doc_->TextWidth("Line"), Document::New()->TextWidth("Line"));  // the body font is back

  const auto pages = testing::Pages(testing::PdfToText(Finish()));
  EXPECT_THAT(footers, ElementsAre(1, 2));
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_THAT(pages[0], HasSubstr("Line 26\n"));
  EXPECT_THAT(pages[0], Not(HasSubstr("Line 27")));
  EXPECT_THAT(pages[1], HasSubstr("Line 27\n"));
  EXPECT_THAT(pages[0], HasSubstr("Footer 1"));
  EXPECT_THAT(pages[1], HasSubstr("Footer 2"));
}

TEST_F(DocumentTest, CellsAlignTheirTextAndLinkIt) {
  doc_->SetXY(kMargin, 100);
  doc_->Cell(0, 10, "left", Align::kLeft, "https://example.org/site");
  EXPECT_DOUBLE_EQ(doc_->X(), doc_->PageWidth() - kMargin);
  // No width left at the right margin: the text is centred on that line.
  doc_->Cell(0, 10, "centred", Align::kCenter);
  doc_->SetXY(kMargin, 120);
  doc_->Cell(60, 10, "boxed", Align::kCenter);
  EXPECT_DOUBLE_EQ(doc_->X(), kMargin + 60);
  const double centredWidth = doc_->TextWidth("centred");
  const double boxedWidth = doc_->TextWidth("boxed");
  const std::string bytes = Finish();

  // libharu writes the slashes of the address as octal escapes.
  EXPECT_NE(bytes.find("/URI (https:\\057\\057example.org\\057site)"), std::string::npos);
  const auto words = testing::Words(bytes);
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[0].text, "left");
  EXPECT_NEAR(words[0].xMin, (kMargin + 1) * kPointsPerMm, 0.5);
  EXPECT_EQ(words[1].text, "centred");
  EXPECT_NEAR(words[1].xMin, (doc_->PageWidth() - kMargin - centredWidth / 2) * kPointsPerMm, 0.5);
  EXPECT_NEAR(words[2].xMin, (kMargin + 30 - boxedWidth / 2) * kPointsPerMm, 0.5);
  // Vertically centred in the box from 100 to 110.
  EXPECT_NEAR((words[0].yMin + words[0].yMax) / 2, 105 * kPointsPerMm, 1.5);
}

TEST_F(DocumentTest, PrintsLatinGreekAndCyrillicAsTypedInEmbeddedFonts) {
  const std::string typed = "Grüße, Łódź, Şişli, Ωμέγα, Привет, Ґанок: 5 € – “ok”";
  doc_->Write(6, typed + "\n");
  doc_->SetFont(Style::kBold, 14);
  doc_->Write(8, "Ελληνικά bold\n");
  doc_->SetFont(Style::kItalic, 10);
  doc_->Write(6, "plain italic\n");
  const std::string bytes = Finish();
  EXPECT_THAT(Lines(testing::PdfToText(bytes)), ElementsAre(typed, "Ελληνικά bold", "plain italic"));

  const std::string fonts = testing::PdfFonts(bytes);
  for (const char* face : {"LiberationSans ", "LiberationSans-Bold", "LiberationSans-Italic"}) {
    EXPECT_THAT(fonts, HasSubstr(face));
  }
  // Every font row says "yes" for embedded; no row says "no" there.
  for (const auto& row : base::Split(fonts, "\n")) {
    if (row.find("Liberation") == std::string::npos) continue;
    EXPECT_THAT(row, ::testing::ContainsRegex("(CID TrueType|TrueType) +[A-Za-z-]+ +yes")) << row;
  }
}

TEST_F(DocumentTest, InvalidUtf8AndCharactersNoFontHasPrintAsReplacements) {
  // Thai, a private use character and one beyond the plane that none of
  // the fonts shows.
  doc_->Write(6,
              "a\xff"
              "b \xe2\x82 c \u0E01 \uE000 \U0001F9FF d\n");
  const std::string bytes = Finish();
  EXPECT_THAT(Lines(testing::PdfToText(bytes)), ElementsAre("a\uFFFDb \uFFFD\uFFFD c \uFFFD \uFFFD \uFFFD d"));
  if (testing::OtherReadersAvailable()) {
    EXPECT_EQ(testing::ReaderComplaints(bytes), "");
  }
}

// The scripts that testers write in, and the symbols they mark results
// with, print in the faces or in a fallback font, each embedded as the
// subset of the glyphs used, and every reader reads them without a warning.
TEST_F(DocumentTest, PrintsEveryScriptInSubsetsThatEveryReaderReads) {
  if (!testing::OtherReadersAvailable()) GTEST_SKIP() << "skipped on this machine: qpdf or mutool missing";
  const std::vector<std::string> typed = {
      "Latin: Grüße, Łódź, Şişli, 5 € – “ok”",
      "Ελληνικά: Ωμέγα",
      "Кириллица: Привет, Ґанок",
      "中文：登录页面显示产品名称",
      "日本語：ログイン画面を確認する",
      "한국어: 로그인 페이지 확인",
      "Symbols: ✓ ✔ ✗ ☐ ☑ → ★ ☺ ≤ ≠ ∞ ½ 😀",
      "Mixed: Ok ✓ 完了 Готово",
  };
  for (const std::string& line : typed) doc_->Write(6, line + "\n");
  doc_->SetFont(Style::kBold, 14);
  doc_->Write(8, "Fett ✓ 粗体 Жирный\n");
  doc_->SetFont(Style::kItalic, 10);
  doc_->Write(6, "Kursiv ✓ 斜体 Курсив\n");
  const std::string bytes = Finish();

  std::vector<std::string> want = typed;
  want.push_back("Fett ✓ 粗体 Жирный");
  want.push_back("Kursiv ✓ 斜体 Курсив");
  EXPECT_EQ(Lines(testing::PdfToText(bytes)), want);
  EXPECT_EQ(testing::ReaderComplaints(bytes), "");

  // name, type, encoding, embedded, subset, Unicode map: every font
  // embedded as a subset ("ABCDEF+Name"), those shown by glyph with a map
  // back to Unicode.
  const std::string fonts = testing::PdfFonts(bytes);
  int rows = 0;
  for (const auto& row : base::Split(fonts, "\n")) {
    if (row.empty() || row.starts_with("name") || row.starts_with("---")) continue;
    ++rows;
    EXPECT_THAT(row, ::testing::ContainsRegex("^[A-Z]{6}\\+[^ ]+ .* yes +yes +(yes|no) ")) << row;
    if (row.find("CID TrueType") != std::string::npos) {
      EXPECT_THAT(row, ::testing::ContainsRegex("Identity-H +yes +yes +yes ")) << row;
    }
  }
  for (const char* font : {"LiberationSans ", "DejaVuSans ", "DejaVuSans-Bold ", "WenQuanYiMicroHei"}) {
    EXPECT_THAT(fonts, HasSubstr(font));
  }
  EXPECT_GE(rows, 7);
  // The CJK fallback weighs 5 MB; the few glyphs used, a few kilobytes.
  EXPECT_LT(bytes.size(), 150u * 1024) << bytes.size();
}

TEST(DocumentFonts, AMissingOrBrokenFontFileIsAnErrorNamingIt) {
  const auto broken = std::filesystem::temp_directory_path() / ("vnx-not-a-font-" + std::to_string(::getpid()));
  std::ofstream(broken) << "this is no TrueType font, just text long enough to be read as a table directory";
  for (const std::string& path : {std::string("/nonexistent/Bold.ttf"), broken.string()}) {
    FontFiles fonts = LiberationSans();
    fonts.bold = path;
    auto doc = Document::New(fonts);
    ASSERT_FALSE(doc.Ok()) << path;
    const auto* detail = doc.Err().As<FontUnavailable>();
    ASSERT_NE(detail, nullptr) << path;
    EXPECT_EQ(detail->path, path);
    EXPECT_THAT(doc.Err().Message(), HasSubstr(path));
    EXPECT_FALSE(CheckFonts(fonts).Ok());
  }
  std::filesystem::remove(broken);
  EXPECT_TRUE(CheckFonts().Ok());
}

TEST(DocumentFinish, GivesACompleteDocumentOnceAndAPageWhenThereIsNone) {
  auto doc = Document::New();
  ASSERT_TRUE(doc.Ok());
  auto bytes = doc->Finish();
  ASSERT_TRUE(bytes.Ok()) << bytes.Err().Message();
  EXPECT_TRUE(bytes->starts_with("%PDF-"));
  EXPECT_THAT(*bytes, HasSubstr("%%EOF"));
  EXPECT_EQ(doc->PageNo(), 1);
  EXPECT_FALSE(doc->Finish().Ok());
}

TEST(DocumentThreads, DocumentsMadeAtOnceOnManyThreadsAreTheSame) {
  // Documents share nothing but the font programs: the same text gives the
  // same bytes on every thread, including the first readers of the files.
  auto make = [] {
    auto doc = Document::New();
    if (!doc) return std::string();
    doc->AddPage();
    doc->SetFont(Style::kBold, 14);
    doc->Write(8, "Ωμέγα Привет Grüße\n");
    doc->SetFont(Style::kItalic, 10);
    for (int i = 0; i < 40; ++i) doc->Write(6, "line " + std::to_string(i) + "\n");
    auto bytes = doc->Finish();
    return bytes ? *bytes : std::string();
  };
  std::vector<std::string> results(8);
  std::vector<std::thread> threads;
  for (auto& result : results) threads.emplace_back([&result, &make] { result = make(); });
  for (auto& t : threads) t.join();
  ASSERT_FALSE(results[0].empty());
  for (const auto& result : results) EXPECT_TRUE(result == results[0]);
}

TEST(Encoding, RunesAndTheTwoByteForms) {
  EXPECT_EQ(Runes("a\tb\r\nc\x7f\xc2\x85"), U"a b\nc");
  EXPECT_EQ(Runes("\xc3"), U"\uFFFD");
  std::string out;
  EXPECT_TRUE(EncodeWinAnsi(U"é€–Ÿ", out));
  EXPECT_EQ(out, "\xe9\x80\x96\x9f");
  out.clear();
  EXPECT_FALSE(EncodeWinAnsi(U"aΩ", out));
  EXPECT_EQ(EncodeUtf8(U"Ωé"), "Ωé");
}

}  // namespace
}  // namespace vnx::platform::pdf
