#include "platform/pdf/document.h"

#include <hpdf.h>
// Below the documented interface: loading a font program from memory.
#include <hpdf_doc.h>
#include <hpdf_fontdef.h>
#include <hpdf_streams.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "platform/base/text.h"
#include "platform/pdf/encoding.h"

namespace vnx::platform::pdf {

namespace {

constexpr double kPointsPerMm = 72.0 / 25.4;
constexpr double kA4Width = 210.0;
constexpr double kA4Height = 297.0;
// Where the baseline sits below the middle of a cell, in font sizes: about
// half the height of a capital, so that the text looks centred.
constexpr double kBaselineBelowMiddle = 0.3;
// Glyph widths are kept for the characters below this one, which covers
// Latin, Greek and Cyrillic; others are asked of libharu each time.
constexpr char32_t kCachedWidths = 0x0500;
// The tags of the embedded subsets of the regular, bold and italic faces.
constexpr const char* kFaceTags[3] = {"HPDFAA", "HPDFAB", "HPDFAC"};

// A font program read as a libharu stream.
struct programReader {
  std::shared_ptr<const std::string> program;
  std::size_t pos = 0;

  static programReader& of(HPDF_Stream stream) { return *static_cast<programReader*>(stream->attr); }

  static HPDF_STATUS Read(HPDF_Stream stream, HPDF_BYTE* out, HPDF_UINT* size) {
    programReader& r = of(stream);
    const std::size_t n = std::min<std::size_t>(*size, r.program->size() - r.pos);
    std::memcpy(out, r.program->data() + r.pos, n);
    r.pos += n;
    if (n < *size) {
      *size = static_cast<HPDF_UINT>(n);
      return HPDF_STREAM_EOF;
    }
    return HPDF_OK;
  }
  static HPDF_STATUS Seek(HPDF_Stream stream, HPDF_INT pos, HPDF_WhenceMode mode) {
    programReader& r = of(stream);
    const int64_t base = mode == HPDF_SEEK_SET ? 0 : mode == HPDF_SEEK_CUR ? static_cast<int64_t>(r.pos)
                                                                            : static_cast<int64_t>(r.program->size());
    const int64_t target = base + pos;
    if (target < 0 || target > static_cast<int64_t>(r.program->size())) return HPDF_STREAM_EOF;
    r.pos = static_cast<std::size_t>(target);
    return HPDF_OK;
  }
  static HPDF_INT32 Tell(HPDF_Stream stream) { return static_cast<HPDF_INT32>(of(stream).pos); }
  static HPDF_UINT32 Size(HPDF_Stream stream) { return static_cast<HPDF_UINT32>(of(stream).program->size()); }
};

// One face: libharu's name for the loaded font program and the two fonts
// made from it. Text that CP1252 can encode prints in the simple TrueType
// font; other text in the Unicode (Type0) font, which libharu makes
// expensively, so only for the faces that need it.
struct Face {
  const char* name = nullptr;
  HPDF_Font winAnsi = nullptr;
  HPDF_Font unicode = nullptr;
  std::array<int16_t, kCachedWidths> widths{};
};

}  // namespace

struct Document::State {
  HPDF_Doc pdf = nullptr;
  std::optional<base::Error> error;

  std::array<Face, 3> faces;
  std::array<programReader, 3> readers;
  bool utfEncodings = false;

  HPDF_Page page = nullptr;
  int pageNo = 0;
  HPDF_Font pageFont = nullptr;  // what the page's text state holds
  double pageFontSize = 0;

  Style style = Style::kRegular;
  double sizePt = 12;
  double x = 10;
  double y = 10;
  double leftMargin = 10;
  double topMargin = 10;
  double rightMargin = 10;
  bool autoPageBreak = true;
  double bottomMargin = 20;
  double cellMargin = 1;
  Footer footer;
  bool inFooter = false;
  bool finished = false;
  std::string encoded;  // drawText's buffer, kept for the next text

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    if (pdf != nullptr) HPDF_Free(pdf);
  }

  // libharu's error handler, called from inside the library, which is C:
  // it records and returns, never throws.
  static void OnError(HPDF_STATUS code, HPDF_STATUS detail, void* data) {
    static_cast<State*>(data)->fail(
        fmt::format("the PDF writer failed with error 0x{:04X} (detail {})", code, detail));
  }

  bool ok() const { return !error.has_value() && !finished; }
  void fail(std::string message) {
    if (!error) error = base::Error(std::move(message));
  }

  Face& face() { return faces[static_cast<std::size_t>(style)]; }
  double fontSizeMm() const { return sizePt / kPointsPerMm; }
  double pageBreakLevel() const { return kA4Height - bottomMargin; }

  // The advance of the character in thousandths of the font size.
  int glyphWidth(Face& f, char32_t r) {
    if (r < kCachedWidths) {
      int16_t& w = f.widths[r];
      if (w == 0) w = static_cast<int16_t>(HPDF_Font_GetUnicodeWidth(f.winAnsi, static_cast<HPDF_UNICODE>(r)) + 1);
      return w - 1;
    }
    return HPDF_Font_GetUnicodeWidth(f.winAnsi, static_cast<HPDF_UNICODE>(r));
  }

  double width(std::u32string_view runes) {
    Face& f = face();
    int64_t units = 0;
    for (char32_t r : runes) units += glyphWidth(f, r);
    return static_cast<double>(units) * sizePt / 1000.0 / kPointsPerMm;
  }

  // The face from its font program, as libharu's loading from a file would
  // do it, but reading the bytes that every document shares instead of the
  // file: that halves what the three faces cost a document. libharu reads
  // the program again when it writes the subset, so the reader lives as
  // long as the document.
  const char* loadFace(std::size_t face, std::shared_ptr<const std::string> program, const char* tag) {
    programReader& reader = readers[face];
    reader = {std::move(program), 0};
    HPDF_Stream stream = HPDF_CallbackReader_New(pdf->mmgr, programReader::Read, programReader::Seek,
                                                 programReader::Tell, programReader::Size, &reader);
    if (stream == nullptr) return nullptr;
    HPDF_FontDef def = HPDF_TTFontDef_Load(pdf->mmgr, stream, HPDF_TRUE);
    if (def == nullptr) return nullptr;
    // The subset's tag ("HPDFAA+LiberationSans"), one per face.
    HPDF_TTFontDef_SetTagName(def, const_cast<char*>(tag));
    if (HPDF_Doc_RegisterFontDef(pdf, def) != HPDF_OK) {
      HPDF_FontDef_Free(def);
      return nullptr;
    }
    return def->base_font;
  }

  HPDF_Font unicodeFont(Face& f) {
    if (f.unicode != nullptr) return f.unicode;
    if (!utfEncodings) {
      if (HPDF_UseUTFEncodings(pdf) != HPDF_OK) return nullptr;
      utfEncodings = true;
    }
    // The Unicode font maps every code of the plane to a glyph, a table of
    // 128 KiB that is mostly zeros: that one is worth deflating.
    HPDF_SetCompressionMode(pdf, HPDF_COMP_METADATA);
    f.unicode = HPDF_GetFont(pdf, f.name, "UTF-8");
    HPDF_SetCompressionMode(pdf, HPDF_COMP_NONE);
    return f.unicode;
  }

  // Text at x with its baseline at y (both in millimetres from the top left).
  void drawText(double xMm, double baselineMm, std::u32string_view runes) {
    Face& f = face();
    HPDF_Font font = f.winAnsi;
    encoded.clear();
    if (!EncodeWinAnsi(runes, encoded)) {
      font = unicodeFont(f);
      if (font == nullptr) return;
      encoded = EncodeUtf8(runes);
    }
    if (font != pageFont || sizePt != pageFontSize) {
      if (HPDF_Page_SetFontAndSize(page, font, static_cast<HPDF_REAL>(sizePt)) != HPDF_OK) return;
      pageFont = font;
      pageFontSize = sizePt;
    }
    HPDF_Page_BeginText(page);
    HPDF_Page_TextOut(page, static_cast<HPDF_REAL>(xMm * kPointsPerMm),
                      static_cast<HPDF_REAL>((kA4Height - baselineMm) * kPointsPerMm), encoded.c_str());
    HPDF_Page_EndText(page);
  }

  void link(double xMm, double yMm, double wMm, double hMm, std::string_view target) {
    const HPDF_Rect rect{static_cast<HPDF_REAL>(xMm * kPointsPerMm),
                         static_cast<HPDF_REAL>((kA4Height - yMm - hMm) * kPointsPerMm),
                         static_cast<HPDF_REAL>((xMm + wMm) * kPointsPerMm),
                         static_cast<HPDF_REAL>((kA4Height - yMm) * kPointsPerMm)};
    const std::string uri(target);
    HPDF_Annotation annotation = HPDF_Page_CreateURILinkAnnot(page, rect, uri.c_str());
    if (annotation != nullptr) HPDF_LinkAnnot_SetBorderStyle(annotation, 0, 0, 0);
  }
};

base::Result<Document> Document::New(const FontFiles& fonts) {
  auto s = std::make_unique<State>();
  s->pdf = HPDF_New(State::OnError, s.get());
  if (s->pdf == nullptr) return base::Error("the PDF writer could not make a document");
  // Streams stay uncompressed. libharu deflates each stream with a zlib
  // state of its own (a quarter megabyte, allocated and freed per stream);
  // for the documents here that costs more than the rest of the document
  // together, for files about twice as small.
  HPDF_SetCompressionMode(s->pdf, HPDF_COMP_NONE);

  const std::array<const std::string*, 3> paths{&fonts.regular, &fonts.bold, &fonts.italic};
  for (std::size_t i = 0; i < paths.size(); ++i) {
    auto program = FontProgram(*paths[i]);
    if (!program) return std::move(program).Err();
    Face& f = s->faces[i];
    f.name = s->loadFace(i, std::move(*program), kFaceTags[i]);
    if (f.name != nullptr) f.winAnsi = HPDF_GetFont(s->pdf, f.name, "WinAnsiEncoding");
    if (f.winAnsi == nullptr) {
      auto detail = std::make_shared<FontUnavailable>();
      detail->path = *paths[i];
      std::string why = s->error ? s->error->Message() : std::string("no font");
      return base::Error(fmt::format("the font file {} cannot be embedded: {}", *paths[i], why), std::move(detail));
    }
  }
  return Document(std::move(s));
}

Document::Document(std::unique_ptr<State> state) : s_(std::move(state)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

void Document::SetMargins(double left, double top, double right) {
  s_->leftMargin = left;
  s_->topMargin = top;
  s_->rightMargin = right;
}

void Document::SetAutoPageBreak(bool on, double margin) {
  s_->autoPageBreak = on;
  s_->bottomMargin = margin;
}

void Document::SetCellMargin(double margin) { s_->cellMargin = margin; }

void Document::SetFooter(Footer footer) { s_->footer = std::move(footer); }

void Document::closePage() {
  State& s = *s_;
  if (s.page == nullptr || !s.footer || !s.ok()) return;
  const Style style = s.style;
  const double size = s.sizePt;
  s.inFooter = true;
  s.footer(*this, s.pageNo);
  s.inFooter = false;
  s.style = style;
  s.sizePt = size;
}

void Document::AddPage() {
  State& s = *s_;
  if (!s.ok()) return;
  closePage();
  if (!s.ok()) return;
  HPDF_Page page = HPDF_AddPage(s.pdf);
  if (page == nullptr) return;
  HPDF_Page_SetWidth(page, static_cast<HPDF_REAL>(kA4Width * kPointsPerMm));
  HPDF_Page_SetHeight(page, static_cast<HPDF_REAL>(kA4Height * kPointsPerMm));
  s.page = page;
  s.pageFont = nullptr;
  ++s.pageNo;
  s.x = s.leftMargin;
  s.y = s.topMargin;
}

void Document::SetFont(Style style, double sizePt) {
  s_->style = style;
  s_->sizePt = sizePt;
}

void Document::Cell(double w, double h, std::string_view text, Align align, std::string_view link) {
  cell(w, h, Runes(text), align, link);
}

void Document::cell(double w, double h, std::u32string_view text, Align align, std::string_view link) {
  State& s = *s_;
  if (!s.ok()) return;
  if (s.page == nullptr) AddPage();
  if (s.autoPageBreak && !s.inFooter && s.y + h > s.pageBreakLevel()) {
    const double x = s.x;
    AddPage();
    s.x = x;
  }
  if (!s.ok()) return;
  if (w == 0) w = kA4Width - s.rightMargin - s.x;
  if (!text.empty()) {
    const double textWidth = s.width(text);
    const double dx = align == Align::kCenter ? (w - textWidth) / 2 : s.cellMargin;
    s.drawText(s.x + dx, s.y + h / 2 + kBaselineBelowMiddle * s.fontSizeMm(), text);
    if (!link.empty() && s.ok()) {
      s.link(s.x + dx, s.y + (h - s.fontSizeMm()) / 2, textWidth, s.fontSizeMm(), link);
    }
  }
  s.x += w;
}

void Document::Write(double h, std::string_view text) {
  State& s = *s_;
  if (!s.ok()) return;
  if (s.page == nullptr) AddPage();
  const std::u32string runes = Runes(text);
  const std::u32string_view all(runes);
  const double unitsPerMm = 1000.0 * kPointsPerMm / s.sizePt;

  // The room of the line being filled, in thousandths of the font size.
  auto room = [&] { return (kA4Width - s.rightMargin - s.x - 2 * s.cellMargin) * unitsPerMm; };
  auto newLine = [&] {
    s.x = s.leftMargin;
    s.y += h;
  };

  std::size_t start = 0;               // first character of the line being filled
  std::size_t blank = std::u32string::npos;  // its last blank so far
  double filled = 0;                   // its width so far
  double available = room();
  for (std::size_t i = 0; i < all.size() && s.ok();) {
    const char32_t r = all[i];
    if (r == U'\n') {
      cell(0, h, all.substr(start, i - start), Align::kLeft, {});
      newLine();
      start = ++i;
      blank = std::u32string::npos;
      filled = 0;
      available = room();
      continue;
    }
    if (r == U' ') blank = i;
    filled += s.glyphWidth(s.face(), r);
    if (filled <= available) {
      ++i;
      continue;
    }
    if (blank == std::u32string::npos) {
      if (s.x > s.leftMargin) {
        // The line holds earlier text: the word moves to the next line
        // whole, and is cut there only when it is longer than a line.
        newLine();
        i = start;
      } else {
        if (i == start) ++i;  // at least one character per line
        cell(0, h, all.substr(start, i - start), Align::kLeft, {});
        newLine();
        start = i;
      }
    } else {
      cell(0, h, all.substr(start, blank - start), Align::kLeft, {});
      newLine();
      i = start = blank + 1;
    }
    blank = std::u32string::npos;
    filled = 0;
    available = room();
  }
  if (start < all.size() && s.ok()) {
    const std::u32string_view last = all.substr(start);
    cell(s.width(last) + 2 * s.cellMargin, h, last, Align::kLeft, {});
  }
}

void Document::SetXY(double x, double y) {
  s_->x = x;
  s_->y = y;
}

double Document::X() const { return s_->x; }
double Document::Y() const { return s_->y; }
int Document::PageNo() const { return s_->pageNo; }
double Document::PageWidth() const { return kA4Width; }
double Document::PageHeight() const { return kA4Height; }
double Document::LeftMargin() const { return s_->leftMargin; }
double Document::RightMargin() const { return s_->rightMargin; }

double Document::TextWidth(std::string_view text) const { return s_->width(Runes(text)); }

base::Result<void> Document::Status() const {
  if (s_->error) return *s_->error;
  return base::Success();
}

base::Result<std::string> Document::Finish() {
  State& s = *s_;
  if (s.ok() && s.page == nullptr) AddPage();
  closePage();
  if (s.error) return *s.error;
  if (s.finished) return base::Error("the PDF document is finished already");
  s.finished = true;
  if (HPDF_SaveToStream(s.pdf) != HPDF_OK) {
    return s.error ? *s.error : base::Error("the PDF writer could not save the document");
  }
  HPDF_UINT32 size = HPDF_GetStreamSize(s.pdf);
  std::string bytes(size, '\0');
  HPDF_UINT32 read = size;
  const HPDF_STATUS status = HPDF_ReadFromStream(s.pdf, reinterpret_cast<HPDF_BYTE*>(bytes.data()), &read);
  // Reading to the very end reports the end of the stream.
  if ((status != HPDF_OK && status != HPDF_STREAM_EOF) || read != size) {
    return s.error ? *s.error : base::Error("the PDF writer could not hand out the document");
  }
  return bytes;
}

}  // namespace vnx::platform::pdf
